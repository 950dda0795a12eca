#include "nesting_scan.hpp"

#include "pdf/content_operand.hpp"
#include "pdf/parser.hpp"

#include <array>

namespace varnosta::edit::detail {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_operand(std::uint8_t b) {
  return b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' || (b >= '0' && b <= '9');
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool is_hex_digit(std::uint8_t b) { return is_digit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

std::uint64_t regular_run_end(Bytes input, std::uint64_t at) {
  while (at < input.size() && pdf::is_pdf_regular(input[at])) ++at;
  return at;
}

// The end of the literal string whose "(" is at `at`; none when it runs to
// the end of the input. A backslash takes the byte after it whatever that
// is: the longer escapes go on with digits and line ends, never with a
// parenthesis or a backslash, so that the parser's string ends in the same
// place.
constexpr auto string_stops = [] {
  std::array<bool, 256> stops{};
  for (const char c : {'(', ')', '\\'}) stops[static_cast<std::uint8_t>(c)] = true;
  return stops;
}();

std::optional<std::uint64_t> literal_string_end(Bytes input, std::uint64_t at) {
  std::uint64_t depth = 1;
  std::uint64_t p = at + 1;
  const std::uint64_t size = input.size();
  while (p < size) {
    while (p < size && !string_stops[input[p]]) ++p;
    if (p >= size) break;
    const std::uint8_t b = input[p++];
    if (b == '\\') {
      if (p >= size) return std::nullopt;
      ++p;
    } else if (b == '(') {
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) return p;
    }
  }
  return std::nullopt;
}

// The end of the hex string whose "<" is at `at`; none when it holds a byte
// that is neither a hex digit nor white space, or does not end.
std::optional<std::uint64_t> hex_string_end(Bytes input, std::uint64_t at) {
  for (std::uint64_t p = at + 1; p < input.size(); ++p) {
    const std::uint8_t b = input[p];
    if (b == '>') return p + 1;
    if (!is_hex_digit(b) && !pdf::is_pdf_whitespace(b)) return std::nullopt;
  }
  return std::nullopt;
}

// The end of the number token at `at` when it is one that the parser reads
// as a number: ASCII with a point (always a real), or an optional sign and
// digits. Other tokens are left to the parser.
std::optional<std::uint64_t> plain_number_end(Bytes input, std::uint64_t at) {
  const std::uint64_t size = input.size();
  std::uint64_t p = at;
  if (p < size && (input[p] == '+' || input[p] == '-')) ++p;
  const std::uint64_t digits = p;
  while (p < size && is_digit(input[p])) ++p;
  if (p >= size || !pdf::is_pdf_regular(input[p])) {
    if (p > digits) return p;
    return std::nullopt;
  }
  // Not sign and digits alone: a real when the token holds a point and is
  // ASCII.
  bool point = false;
  for (; p < size && pdf::is_pdf_regular(input[p]); ++p) {
    if (input[p] >= 0x80) return std::nullopt;
    point = point || input[p] == '.';
  }
  for (std::uint64_t q = at; !point && q < digits; ++q) point = input[q] == '.';
  if (point) return p;
  return std::nullopt;
}

// Array items read quickly; past this many the parser's own count of
// objects decides.
constexpr std::uint64_t quick_array_items = 100000;

}  // namespace

NestingScanner::NestingScanner(std::span<const std::uint8_t> input, std::vector<std::uint64_t> part_ends)
    : input_(input), part_ends_(std::move(part_ends)) {
  part_flags_.assign(part_ends_.size(), {false, false});
}

// As the content reader marks them: the part separators within a comment
// read between operations.
void NestingScanner::mark_comment_parts(std::uint64_t from, std::uint64_t to) {
  while (part_cursor_ < part_ends_.size()) {
    const std::uint64_t pe = part_ends_[part_cursor_];
    const std::uint64_t separator = pe == 0 ? 0 : pe - 1;
    if (separator >= to) break;
    if (separator >= from) {
      const std::size_t k = part_cursor_;
      if (k < part_flags_.size()) part_flags_[k].second = true;
      if (k + 1 < part_flags_.size()) part_flags_[k + 1].first = true;
    }
    ++part_cursor_;
  }
}

void NestingScanner::skip_space() {
  std::uint64_t& p = position_;
  while (p < input_.size()) {
    if (pdf::is_pdf_whitespace(input_[p])) {
      ++p;
    } else if (input_[p] == '%') {
      const std::uint64_t from = p;
      while (p < input_.size() && input_[p] != '\r' && input_[p] != '\n') ++p;
      mark_comment_parts(from, p);
    } else {
      break;
    }
  }
}

void NestingScanner::stop_unreadable() {
  skipped_ = 1;
  finished_ = true;
}

// The operand as the content reader reads it: the object parser at `at`.
std::optional<NestingScanner::Operand> NestingScanner::parsed_operand(std::uint64_t at) const {
  pdf::CosLexer lexer(input_, at);
  lexer.objects = 0;
  auto object = pdf::parse_content_operand(lexer);
  if (!object) return std::nullopt;
  return Operand{lexer.pos, object->as_name() != nullptr};
}

// An array of numbers, names and strings, read quickly; anything else in
// it, and a damaged one, goes to the parser whole.
std::optional<NestingScanner::Operand> NestingScanner::array_operand(std::uint64_t at) const {
  const std::uint64_t size = input_.size();
  std::uint64_t p = at + 1;
  for (std::uint64_t items = 0;; ++items) {
    while (p < size) {
      if (pdf::is_pdf_whitespace(input_[p])) {
        ++p;
      } else if (input_[p] == '%') {
        while (p < size && input_[p] != '\r' && input_[p] != '\n') ++p;
      } else {
        break;
      }
    }
    if (p >= size || items > quick_array_items) return parsed_operand(at);
    const std::uint8_t b = input_[p];
    std::optional<std::uint64_t> end;
    if (b == ']') return Operand{p + 1, false};
    if (b == '(') {
      end = literal_string_end(input_, p);
    } else if (b == '/') {
      end = regular_run_end(input_, p + 1);
    } else if (b == '<' && !(p + 1 < size && input_[p + 1] == '<')) {
      end = hex_string_end(input_, p);
    } else if (is_digit(b) || b == '+' || b == '-' || b == '.') {
      end = plain_number_end(input_, p);
    }
    if (!end) return parsed_operand(at);
    p = *end;
  }
}

std::optional<NestingScanner::Operand> NestingScanner::operand(std::uint64_t at) const {
  const std::uint8_t b = input_[at];
  switch (b) {
    case '/': return Operand{regular_run_end(input_, at + 1), true};
    case '(': {
      const auto end = literal_string_end(input_, at);
      if (!end) return std::nullopt;
      return Operand{*end, false};
    }
    case '<': {
      if (at + 1 < input_.size() && input_[at + 1] == '<') return parsed_operand(at);
      const auto end = hex_string_end(input_, at);
      if (!end) return std::nullopt;
      return Operand{*end, false};
    }
    case '[': return array_operand(at);
    default: break;
  }
  if (const auto end = plain_number_end(input_, at)) return Operand{*end, false};
  return parsed_operand(at);
}

std::optional<NestingOp> NestingScanner::next() {
  if (finished_) return std::nullopt;
  NestingOp op;
  std::optional<std::uint64_t> pending_start;
  for (;;) {
    skip_space();
    std::uint64_t& p = position_;
    if (p >= input_.size()) {
      // Operands left without an operator are unreadable input.
      if (op.operands > 0) skipped_ = 1;
      finished_ = true;
      return std::nullopt;
    }
    const std::uint8_t b = input_[p];
    const std::uint64_t token = p;
    if (starts_operand(b)) {
      const std::optional<Operand> read = operand(p);
      if (!read) {
        stop_unreadable();
        return std::nullopt;
      }
      if (op.operands == 0) pending_start = token;
      ++op.operands;
      op.name_before_last = op.name_last;
      op.name_last = read->name;
      p = read->end;
      continue;
    }
    if (pdf::is_pdf_delimiter(b)) {
      stop_unreadable();
      return std::nullopt;
    }
    p = regular_run_end(input_, p);
    const std::string_view text(reinterpret_cast<const char*>(input_.data() + token), p - token);
    if (text == "true" || text == "false" || text == "null") {
      if (op.operands == 0) pending_start = token;
      ++op.operands;
      op.name_before_last = op.name_last;
      op.name_last = false;
      continue;
    }
    if (text == "BI") {
      gave_up_ = true;
      finished_ = true;
      return std::nullopt;
    }
    op.op = text;
    op.start = pending_start.value_or(token);
    op.end = p;
    return op;
  }
}

}  // namespace varnosta::edit::detail
