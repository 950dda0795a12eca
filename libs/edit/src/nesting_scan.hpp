#pragma once

#include "content/content_operation.hpp"
#include "edit/place.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// What the nesting analysis reads of a page's joined content: each
// operation's operator, how many operands it has and whether the last two
// are names, and where it lies. The scanner below reads that much without
// building the operands; the analysis takes it, or the content reader's
// operations, one at a time.
namespace varnosta::edit::detail {

struct NestingOp {
  std::string_view op;
  std::uint64_t operands = 0;
  bool name_before_last = false;
  bool name_last = false;
  // As ContentOperation's start and end.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The operations that content::read_content_operation reads from the same
// input, byte for byte the same places, part flags and verdict on whether
// anything was unreadable (`skipped` is 0 exactly when the reader's would
// be, and the scan stops at the first unreadable byte). An operand it has no
// quick reading for is read by the object parser itself. An inline image
// ends the scan with `gave_up`: its end is found by the content reader's own
// methods, and the caller reads the content with that reader instead.
class NestingScanner {
 public:
  NestingScanner(std::span<const std::uint8_t> input, std::vector<std::uint64_t> part_ends);

  std::optional<NestingOp> next();
  bool starts_in_comment(std::uint64_t part) const {
    return part < part_flags_.size() && part_flags_[part].first;
  }
  const content::PartFlags& part_flags() const { return part_flags_; }
  std::uint64_t skipped() const { return skipped_; }
  bool gave_up() const { return gave_up_; }

 private:
  struct Operand {
    std::uint64_t end = 0;
    bool name = false;
  };
  void skip_space();
  void mark_comment_parts(std::uint64_t from, std::uint64_t to);
  std::optional<Operand> operand(std::uint64_t at) const;
  std::optional<Operand> parsed_operand(std::uint64_t at) const;
  std::optional<Operand> array_operand(std::uint64_t at) const;
  void stop_unreadable();

  std::span<const std::uint8_t> input_;
  std::uint64_t position_ = 0;
  std::vector<std::uint64_t> part_ends_;
  std::size_t part_cursor_ = 0;
  content::PartFlags part_flags_;
  std::uint64_t skipped_ = 0;
  bool finished_ = false;
  bool gave_up_ = false;
};

// analyse_content_nesting with every operation read by the content reader,
// for the tests that hold the scanner's readings against it.
ContentNesting analyse_content_nesting_fully(const pdf::CosDocument& document,
                                            std::span<const pdf::CosObject> elements);

}  // namespace varnosta::edit::detail
