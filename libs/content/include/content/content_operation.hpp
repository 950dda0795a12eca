#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Content streams as lists of operations: the reader, which never fails and
// counts what it could not read, and the writer of the exact byte form.
namespace varnosta::content {

// The entries between BI and ID, keys as written, and the still-encoded data.
struct InlineImage {
  pdf::CosDictionary entries;
  pdf::ByteBuffer data;
};

struct ContentOperation {
  std::string op;  // the operator keyword as read ("cm", "Tj", "'", "BI")
  std::vector<pdf::CosObject> operands;
  std::optional<InlineImage> inline_image;
  // Offsets in the parsed buffer: the first operand (or the operator; for an
  // inline image "BI" or the first operand discarded before it), and just
  // past the operator (past "EI" for an inline image). 0 and 0 when built in
  // memory.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Per part end: (the part starts inside a comment begun in an earlier part,
// the part ends inside a comment that runs on into the next part).
using PartFlags = std::vector<std::pair<bool, bool>>;

// The reading state over one buffer, owned by one caller.
struct ContentLexer {
  std::span<const std::uint8_t> input;
  std::uint64_t position = 0;
  std::vector<pdf::CosObject> pending;
  std::optional<std::uint64_t> pending_start;
  std::vector<std::uint64_t> part_ends;
  std::size_t part_cursor = 0;
  PartFlags part_flags;
  // Input that could not be read (bytes passed over, plus one per operand
  // left without an operator at the end).
  std::uint64_t skipped = 0;
  // Inline images whose end the strict method did not confirm, or dropped.
  std::uint64_t uncertain_inline_images = 0;
  // Bytes read by operand parses that failed and were then read again from
  // the next byte. Past an allowance proportional to the input, a failed
  // operand is passed over whole instead, so that nests which never close
  // cost linear time rather than a re-parse from every byte.
  std::uint64_t reread = 0;
  bool finished = false;
  // Where the operands' arrays gather their items as they are read.
  std::vector<pdf::CosArray> array_room;
  // Leaves the render-side probe out, so that tests reach the fallback
  // methods of finding an inline image's end.
  bool skip_probe_for_testing = false;
};

struct ParsedContent {
  std::vector<ContentOperation> operations;
  PartFlags part_flags;
  std::uint64_t skipped = 0;
  std::uint64_t uncertain_inline_images = 0;
  // The content holds more operations than the caller keeps; the rest
  // were not read.
  bool truncated = false;
};

ContentLexer new_content_lexer(std::span<const std::uint8_t> input,
                               std::vector<std::uint64_t> part_ends);
// The next operation, or nothing at the end of the input (and from then on).
std::optional<ContentOperation> read_content_operation(ContentLexer& lexer);
// At most `max_operations` operations are kept: a reader of outside input
// passes its bound, so that a short stream of many tiny operations cannot
// make it hold more than that.
ParsedContent parse_content(std::span<const std::uint8_t> input,
                            std::vector<std::uint64_t> part_ends,
                            std::uint64_t max_operations = UINT64_MAX);

pdf::ByteBuffer write_content(std::span<const ContentOperation> operations);
void write_content_operation(const ContentOperation& operation, pdf::ByteBuffer& out);
ContentOperation new_content_operation(std::string_view op, std::vector<pdf::CosObject> operands);
PartFlags resize_part_flags(const PartFlags& flags, std::size_t count);

// Where an inline image's data ends: the data span and the end of the
// operation, as offsets into the input.
struct InlineImageSpan {
  std::uint64_t data_start = 0;
  std::uint64_t data_end = 0;
  std::uint64_t end = 0;
};
// The render-side parser's reading of the inline image at `bi` ("BI"),
// accepted only when its data is a slice of `input` ending in "EI".
std::optional<InlineImageSpan> probe_inline_image(std::span<const std::uint8_t> input,
                                                  std::uint64_t bi);
// The first "EI" at or after `from` that stands as an end marker: (data end,
// end).
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_inline_image_end(
    std::span<const std::uint8_t> input, std::uint64_t from, std::string_view marker = {});

}  // namespace varnosta::content
