#pragma once

#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The lexer and object parser: PDF bytes into CosObject values, under the
// nesting and object-count limits, lenient where files are commonly broken.
namespace varnosta::pdf {

// Nesting deeper than this fails with "nesting too deep".
inline constexpr unsigned max_parse_depth = 128;
// More parse_object calls than this on one lexer fail with "object too large".
inline constexpr std::uint64_t max_parse_objects = 4194304;

// One pass over bytes; never copies them.
struct CosLexer {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
  std::uint64_t objects = 0;
  // Where the arrays being read gather their items, one list a depth, kept
  // by the owner from one lexer to the next (none: each array grows on its
  // own). An array then takes its items at its size, in one allocation.
  std::vector<CosArray>* array_room = nullptr;

  explicit CosLexer(std::span<const std::uint8_t> bytes, std::uint64_t start = 0)
      : data(bytes), pos(start <= bytes.size() ? start : bytes.size()) {}
  bool at_end() const { return pos >= data.size(); }
};

namespace parser_detail {
// The class of every byte: white space, delimiter or regular. A table the
// compiler inlines, as the scans over whole files ask it once a byte.
enum class ByteClass : std::uint8_t { regular, whitespace, delimiter };
inline constexpr auto byte_classes = [] {
  std::array<ByteClass, 256> classes{};
  for (std::uint8_t b : {0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20}) classes[b] = ByteClass::whitespace;
  for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
    classes[static_cast<std::uint8_t>(c)] = ByteClass::delimiter;
  }
  return classes;
}();
}  // namespace parser_detail

inline bool is_pdf_whitespace(std::uint8_t b) {
  return parser_detail::byte_classes[b] == parser_detail::ByteClass::whitespace;
}
inline bool is_pdf_delimiter(std::uint8_t b) {
  return parser_detail::byte_classes[b] == parser_detail::ByteClass::delimiter;
}
inline bool is_pdf_regular(std::uint8_t b) {
  return parser_detail::byte_classes[b] == parser_detail::ByteClass::regular;
}

void skip_whitespace_and_comments(CosLexer& lexer);
std::span<const std::uint8_t> lex_take_while(CosLexer& lexer);
bool lex_keyword(CosLexer& lexer, std::string_view keyword);

// Reads one object at the lexer's position; depth is 0 at top level.
PdfResult<CosObject> parse_object(CosLexer& lexer, unsigned depth = 0);

struct ParsedIndirectObject {
  CosObjectId id;
  CosObject object;
};

// Resolves an indirect /Length: (number, generation) -> length, or nothing.
using LengthResolver = std::function<std::optional<std::int64_t>(std::uint32_t, std::uint16_t)>;

// The ascending offsets of every "endstream" keyword in one source buffer,
// where a stream whose declared length does not hold ends.
struct EndstreamOffsets {
  std::vector<std::uint64_t> offsets;
  // When set, the list is what this call answers and `offsets` is not used:
  // a document finds its offsets the first time a length fails, so that
  // reading a file whose lengths all hold never scans it whole.
  std::function<const std::vector<std::uint64_t>&()> find;

  const std::vector<std::uint64_t>& list() const { return find ? find() : offsets; }
};
EndstreamOffsets endstream_offsets(std::span<const std::uint8_t> source);

// Reads the indirect object whose header starts at `offset` in `data`. With a
// source buffer, `data` is its content and stream data is a view into it;
// otherwise stream data is copied. `resolver` may be empty (it then answers
// nothing). `body_end`, when below the data's length, bounds the parse of the
// object itself (not of stream data): the object must end before it, which
// lets the document layer stop a failing parse at the next object header.
PdfResult<ParsedIndirectObject> parse_indirect_object(
    std::span<const std::uint8_t> data, const SharedBuffer* source, std::uint64_t offset,
    const LengthResolver& resolver, const EndstreamOffsets* endstreams,
    std::uint64_t body_end = std::numeric_limits<std::uint64_t>::max());

// The parsed header of an object stream.
struct ObjectStreamIndex {
  // One element per header pair read: (object number, absolute offset in the
  // decoded data), or nothing for an unusable pair.
  std::vector<std::optional<std::pair<std::uint32_t, std::uint64_t>>> entries;
  SharedBuffer data;
  // Why its members can't be read (its /First falls inside its own table
  // of numbers and offsets, so every offset counts from the wrong place);
  // empty when nothing says so. The entries are read all the same.
  std::string damage;
};

ObjectStreamIndex read_object_stream_header(const CosDictionary& dict, SharedBuffer decoded);

// Where object `number` starts in the stream's data: at the place
// `index` of the header when that pair names it, else at the first pair
// that does (a cross-reference entry's index may be off); nothing when no
// pair names it.
std::optional<std::uint64_t> object_stream_member_offset(const ObjectStreamIndex& stream, std::uint32_t number,
                                                         std::uint64_t index);

}  // namespace varnosta::pdf
