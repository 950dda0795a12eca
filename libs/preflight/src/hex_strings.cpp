/*
 * Scans PDF bytes token by token and tells whether a hexadecimal string among them has an odd
 * number of digits, a stray byte or no closing ">". Comments, literal strings and names are
 * stepped over whole, so a "<" inside one isn't taken for a string. The helpers move one shared
 * lexer and must be entered with its position on the opening byte.
 */
#include "preflight/hex_strings.hpp"

#include "pdf/parser.hpp"

#include <string_view>

namespace varnosta::preflight {
namespace {

bool is_hex_digit(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

// Past a literal string whose "(" is at the lexer's position.
void skip_literal_string(pdf::CosLexer& lexer) {
  // The loop counts the opening "(" too: "(a(b)c)" goes 1, 2, 1, 0.
  std::uint64_t depth = 0;
  while (!lexer.at_end()) {
    const std::uint8_t b = lexer.data[lexer.pos++];
    if (b == '\\') {
      if (!lexer.at_end()) ++lexer.pos;
    } else if (b == '(') {
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) return;
    }
  }
}

// Past a hexadecimal string whose "<" is at the lexer's position; whether
// it is well formed.
bool hex_string_well_formed(pdf::CosLexer& lexer) {
  ++lexer.pos;
  std::uint64_t digits = 0;
  bool good = true;
  while (!lexer.at_end()) {
    const std::uint8_t b = lexer.data[lexer.pos++];
    // "<41 4>" has three digits and fails; "<>" has none and passes.
    if (b == '>') return good && digits % 2 == 0;
    if (is_hex_digit(b)) {
      ++digits;
    } else if (!pdf::is_pdf_whitespace(b)) {
      good = false;
    }
  }
  return false;
}

}  // namespace

bool has_malformed_hex_string(std::span<const std::uint8_t> bytes, bool stop_at_inline_data) {
  pdf::CosLexer lexer(bytes);
  while (true) {
    pdf::skip_whitespace_and_comments(lexer);
    if (lexer.at_end()) return false;
    const std::uint8_t b = lexer.data[lexer.pos];
    if (b == '(') {
      skip_literal_string(lexer);
    } else if (b == '<') {
      if (lexer.pos + 1 < bytes.size() && bytes[lexer.pos + 1] == '<') {
        lexer.pos += 2;
      } else if (!hex_string_well_formed(lexer)) {
        return true;
      }
    } else if (b == '/') {
      // With the slash taken here, the name /ID isn't compared with the ID operator below.
      ++lexer.pos;
      (void)pdf::lex_take_while(lexer);
    } else if (pdf::is_pdf_delimiter(b)) {
      ++lexer.pos;
    } else {
      const auto run = pdf::lex_take_while(lexer);
      if (run.empty()) {
        // An empty run moves nothing, so without this step the loop would not end.
        ++lexer.pos;
      } else if (stop_at_inline_data &&
                 std::string_view(reinterpret_cast<const char*>(run.data()), run.size()) == "ID") {
        return false;
      }
    }
  }
}

}  // namespace varnosta::preflight
