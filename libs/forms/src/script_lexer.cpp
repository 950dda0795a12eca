/*
 * Splits script text into tokens and comment ranges, and reads and writes quoted script strings. A
 * Lexer runs once over the text: its main loop picks a branch by the byte at hand, and each token
 * goes through one push function that also tracks the open brackets and two flags about the newest
 * token. Those flags decide whether a following slash starts a regular expression or is an
 * operator, so a token added any other way would upset later slashes. Tokens and comments hold
 * byte offsets into the caller's text. An unclosed string, template or block comment ends the run,
 * and what was gathered until then is returned.
 */
#include "forms/script_lexer.hpp"

#include "text_util.hpp"

#include "base/script_escapes.hpp"
#include "base/utf8.hpp"

#include <array>
#include <string>

namespace varnosta::forms {
namespace {

// The length of a U+2028 or U+2029 at `pos` (3), else 0.
std::size_t separator_at(std::string_view text, std::size_t pos) {
  // Both characters are three bytes in UTF-8, E2 80 A8 and E2 80 A9. A sequence cut off by the end
  // of the text fails the length test and does not count.
  if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
      static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
       static_cast<unsigned char>(text[pos + 2]) == 0xA9)) {
    return 3;
  }
  return 0;
}

// The length of a line terminator at `pos`, else 0.
std::size_t line_terminator_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == '\n' || text[pos] == '\r') return 1;
  return separator_at(text, pos);
}

// The number of bytes to skip at `pos`, else 0. Line terminators count too, so they leave no
// token; line_break_since_last() finds them again by rescanning the gap.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return 1;
  return separator_at(text, pos);
}

// Needs `pos` inside the text. Every byte from 0x80 up counts unless a separator starts there,
// which keeps multi-byte letters whole without decoding them.
bool is_identifier_byte(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b >= 0x80) return separator_at(text, pos) == 0;
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '$' ||
         b == '_';
}

// Takes identifier bytes from `pos` (a U+2028 or U+2029 stops the run).
std::size_t identifier_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_identifier_byte(text, pos)) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0xE0 && separator_at(text, pos) != 0) break;
    ++pos;
  }
  return pos;
}

// Words after which an expression follows, so that the slash in "return /a/" opens a regular
// expression. "of" is not listed because it is a keyword only in a for head; push() settles that
// case by case.
constexpr std::array<std::string_view, 12> regex_keywords = {
    "return", "typeof", "case", "do", "else", "in", "new", "delete", "void", "throw", "instanceof", "yield"};

// An opening bracket still waiting for its closer.
struct Bracket {
  char open = 0;
  // Set for the parenthesis of if, while, for and with: what follows its closer is a statement,
  // not an operator.
  bool control = false;
  bool for_head = false;
  // True until a `;`, `=`, `in` or keyword `of` directly in the for head shows that the loop
  // variable has been read.
  bool for_active = false;
};

// Good for one run, since run() moves the result out. It keeps a view, so the text must outlive
// it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Each pass consumes at least one byte. The order of the tests matters: comments are tried
  // before a lone slash, and digits before identifiers, because is_identifier_byte() accepts
  // digits as well.
  ScriptLexResult run() {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      if (const std::size_t ws = white_space_at(text_, pos)) {
        pos += ws;
        continue;
      }
      const char c = text_[pos];
      if (c == '"' || c == '\'') {
        auto literal = read_script_string(text_, pos);
        if (!literal) break;
        ScriptToken token{pos, literal->second, ScriptTokenKind::StringLiteral, 0, std::move(literal->first)};
        push(std::move(token));
        pos = literal->second;
        continue;
      }
      if (c == '/' && pos + 1 < text_.size() && text_[pos + 1] == '*') {
        const std::size_t close = text_.find("*/", pos + 2);
        if (close == std::string_view::npos) {
          result_.comments.push_back({pos + 2, text_.size()});
          break;
        }
        result_.comments.push_back({pos + 2, close});
        pos = close + 2;
        continue;
      }
      if (c == '/' && pos + 1 < text_.size() && text_[pos + 1] == '/') {
        // The range stops before the line terminator, which the next pass skips as white space.
        std::size_t end = pos + 2;
        while (end < text_.size() && line_terminator_at(text_, end) == 0) ++end;
        result_.comments.push_back({pos + 2, end});
        pos = end;
        continue;
      }
      if (c == '/') {
        // A slash before the point where an earlier scan failed is taken as punctuation without
        // scanning again, which keeps the total work linear in the text.
        if (pos >= no_regex_before_ && regex_may_start()) {
          if (const auto end = scan_regex(pos)) {
            push({pos, *end, ScriptTokenKind::Other, 0, {}});
            pos = *end;
            continue;
          }
        }
        push_punct(pos);
        ++pos;
        continue;
      }
      if (c == '`') {
        std::size_t end = pos + 1;
        bool closed = false;
        while (end < text_.size()) {
          // A backslash hides the byte after it, so an escaped backtick does not close the
          // template. The step of two may pass the end of the text; the loop then stops with
          // `closed` still false.
          if (text_[end] == '\\') {
            end += 2;
            continue;
          }
          if (text_[end] == '`') {
            closed = true;
            break;
          }
          ++end;
        }
        if (!closed) break;
        push({pos, end + 1, ScriptTokenKind::Other, 0, {}});
        pos = end + 1;
        continue;
      }
      if ((c == '+' || c == '-') && pos + 1 < text_.size() && text_[pos + 1] == c) {
        // After an operand on the same line this is a postfix operator and becomes one Other
        // token, so the slash in "a++ / b" divides. Otherwise it is a prefix, and its signs are
        // pushed as punctuation, after which an expression may start.
        if (!result_.tokens.empty() && !regex_may_start() && !line_break_since_last(pos)) {
          push({pos, pos + 2, ScriptTokenKind::Other, 0, {}});
          pos += 2;
          continue;
        }
        push_punct(pos);
        ++pos;
        continue;
      }
      // Letters and dots are taken along, so "0xFF" and "1.5e3" are one token each. A signed
      // exponent is not: "1e+5" gives "1e", "+" and "5".
      if (c >= '0' && c <= '9') {
        std::size_t end = pos + 1;
        while (end < text_.size() && (text_[end] == '.' || is_identifier_byte(text_, end))) {
          if (separator_at(text_, end) != 0) break;
          ++end;
        }
        push({pos, end, ScriptTokenKind::Other, 0, {}});
        pos = end;
        continue;
      }
      if (is_identifier_byte(text_, pos)) {
        const std::size_t end = identifier_end(text_, pos);
        push({pos, end, ScriptTokenKind::Identifier, 0, {}});
        pos = end;
        continue;
      }
      push_punct(pos);
      ++pos;
    }
    return std::move(result_);
  }

 private:
  // Needs at least one token. The gap includes skipped comments, so a line break inside a block
  // comment counts as well.
  bool line_break_since_last(std::size_t pos) const {
    for (std::size_t p = result_.tokens.back().end; p < pos; ++p) {
      if (line_terminator_at(text_, p) != 0) return true;
    }
    return false;
  }

  // The offset after the closing slash and its flags, or nothing when the line or text ends first.
  // A slash inside a class does not close: "/[/]/g" at 0 closes at the slash at 4 and returns 6.
  std::optional<std::size_t> scan_regex(std::size_t pos) {
    std::size_t p = pos + 1;
    bool in_class = false;
    while (p < text_.size()) {
      if (line_terminator_at(text_, p) != 0) break;
      const char c = text_[p];
      if (c == '\\') {
        // A backslash cannot carry the expression over a line end, so the scan fails here.
        if (p + 1 >= text_.size() || line_terminator_at(text_, p + 1) != 0) {
          ++p;
          break;
        }
        p += 2;
        continue;
      }
      if (c == '[') in_class = true;
      else if (c == ']') in_class = false;
      else if (c == '/' && !in_class) return identifier_end(text_, p + 1);
      ++p;
    }
    no_regex_before_ = p;
    return std::nullopt;
  }

  // Tells property names from keywords: in "a.if(x)" the word before the parenthesis is a plain
  // name.
  bool previous_is_dot(std::size_t index) const {
    return index > 0 && result_.tokens[index - 1].kind == ScriptTokenKind::Punct &&
           result_.tokens[index - 1].punct == '.';
  }

  // Judges by the newest token: true at the start of the text, after an operator or an opening
  // bracket, and after a keyword that wants an expression; false after an operand.
  bool regex_may_start() const {
    if (result_.tokens.empty()) return true;
    const ScriptToken& last = result_.tokens.back();
    switch (last.kind) {
      case ScriptTokenKind::Punct:
        // "(a) / b" divides, while the slash in "if (a) /b/.test(c)" starts a statement.
        if (last.punct == ')') return closed_control_;
        return last.punct != ']' && last.punct != '}';
      case ScriptTokenKind::Identifier: {
        if (previous_is_dot(result_.tokens.size() - 1)) return false;
        const std::string_view word = token_text(text_, last);
        if (word == "of") return of_keyword_;
        for (std::string_view k : regex_keywords) {
          if (word == k) return true;
        }
        return false;
      }
      case ScriptTokenKind::StringLiteral:
      case ScriptTokenKind::Other:
        return false;
    }
    return false;
  }

  void push_punct(std::size_t pos) { push({pos, pos + 1, ScriptTokenKind::Punct, text_[pos], {}}); }

  // Bracket state and flags are worked out before the token is appended, so `index` is the place
  // it will take and `index - 1` is the token before it.
  void push(ScriptToken token) {
    const std::size_t index = result_.tokens.size();
    bool of_keyword = false;
    bool closed_control = false;
    // Only the innermost bracket counts: in "for (const [a = 1] of b)" the `=` lies in the square
    // bracket and leaves the for head waiting for its `of`.
    Bracket* head = (!stack_.empty() && stack_.back().for_head && stack_.back().for_active)
                        ? &stack_.back()
                        : nullptr;
    if (token.kind == ScriptTokenKind::Punct) {
      const char c = token.punct;
      if (c == '(' || c == '[' || c == '{') {
        Bracket b{c, false, false, false};
        if (c == '(' && index > 0) {
          const ScriptToken& prev = result_.tokens[index - 1];
          if (prev.kind == ScriptTokenKind::Identifier && !previous_is_dot(index - 1)) {
            const std::string_view word = token_text(text_, prev);
            if (word == "if" || word == "while" || word == "for" || word == "with") b.control = true;
            if (word == "for") b.for_head = true;
            // "for await (" puts one more word between the keyword and the parenthesis.
            if (word == "await" && index > 1) {
              const ScriptToken& before = result_.tokens[index - 2];
              if (before.kind == ScriptTokenKind::Identifier &&
                  token_text(text_, before) == "for" && !previous_is_dot(index - 2)) {
                b.control = true;
                b.for_head = true;
              }
            }
          }
          b.for_active = b.for_head;
        }
        stack_.push_back(b);
      } else if (c == ')' || c == ']' || c == '}') {
        const char open = c == ')' ? '(' : (c == ']' ? '[' : '{');
        // A closer that does not match the innermost bracket leaves the stack as it is.
        if (!stack_.empty() && stack_.back().open == open) {
          closed_control = c == ')' && stack_.back().control;
          stack_.pop_back();
        }
      } else if (head != nullptr && (c == ';' || c == '=')) {
        head->for_active = false;
      }
    } else if (token.kind == ScriptTokenKind::Identifier && head != nullptr && index > 0) {
      const std::string_view word = token_text(text_, token);
      const ScriptToken& prev = result_.tokens[index - 1];
      if (word == "of") {
        if (prev.kind == ScriptTokenKind::Identifier) {
          const std::string_view p = token_text(text_, prev);
          // Right after const, let or var the word is the variable's own name. In "for (const of
          // of list)" the first `of` is therefore a name and the second the keyword.
          of_keyword = p != "const" && p != "let" && p != "var";
        } else if (prev.kind == ScriptTokenKind::Punct) {
          of_keyword = prev.punct == ')' || prev.punct == ']' || prev.punct == '}';
        }
        if (of_keyword) head->for_active = false;
      } else if (word == "in" && !previous_is_dot(index)) {
        head->for_active = false;
      }
    }
    // Overwritten with every token, so both flags speak of the newest token alone.
    of_keyword_ = of_keyword;
    closed_control_ = closed_control;
    result_.tokens.push_back(std::move(token));
  }

  std::string_view text_;
  ScriptLexResult result_;
  std::vector<Bracket> stack_;
  std::size_t no_regex_before_ = 0;
  bool of_keyword_ = false;
  bool closed_control_ = false;
};

}  // namespace

// Returns the decoded text and the offset just past the closing quote. The byte at `quote` serves
// as the delimiter without a check. Nothing is returned when the offset is past the end or the
// closing quote is missing.
std::optional<std::pair<std::string, std::size_t>> read_script_string(std::string_view text,
                                                                      std::size_t quote) {
  if (quote >= text.size()) return std::nullopt;
  const char q = text[quote];
  std::string bytes;
  std::size_t pos = quote + 1;
  while (pos < text.size()) {
    const char c = text[pos];
    // The bytes are made valid UTF-8 once, at the end, so a character spread over several bytes is
    // judged whole.
    if (c == q) return std::pair{base::utf8_lossy(bytes), pos + 1};
    if (c != '\\') {
      bytes.push_back(c);
      ++pos;
      continue;
    }
    // An escape as a script reads it; one that does not end properly
    // makes the literal unreadable.
    const std::optional<std::size_t> next = base::read_script_escape(text, pos, bytes);
    if (!next) return std::nullopt;
    pos = *next;
  }
  return std::nullopt;
}

ScriptLexResult tokenize_script(std::string_view text) { return Lexer(text).run(); }

// The result is a double-quoted literal in plain ASCII: every character outside it, and every
// control character, becomes an escape.
std::string quote_script_string(std::string_view text) {
  std::string out = "\"";
  static constexpr char hex[] = "0123456789ABCDEF";
  auto unit = [&](unsigned u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(u >> shift) & 0xF]);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = detail::next_char(text, pos);
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xFFFF)) unit(static_cast<unsigned>(c));
    else if (c > 0xFFFF) {
      // Beyond U+FFFF a script needs a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
      // 0x3D give D83D and lower ten bits 0x200 give DE00.
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace varnosta::forms
