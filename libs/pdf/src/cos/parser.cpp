#include "pdf/parser.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <locale.h>
#include <stdlib.h>

#include <new>
#include <string>
#include <system_error>

// The lexer and parse_object: one direct object of any kind at the lexer's
// position, under the nesting and object-count limits.
namespace varnosta::pdf {

PdfResult<CosObject> parse_any(CosLexer& lexer, unsigned depth, bool references);

namespace {

std::unexpected<PdfError> syntax_error(std::string message, std::uint64_t offset) {
  return std::unexpected(PdfError::syntax(std::move(message), offset));
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

int hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

std::uint8_t peek(const CosLexer& lexer) { return lexer.data[lexer.pos]; }

// The lexer's fields are open to callers; a position set past the data is
// taken as the end of the data, so that no read goes past it.
void clamp_position(CosLexer& lexer) {
  if (lexer.pos > lexer.data.size()) lexer.pos = lexer.data.size();
}

// The C locale for number conversion, whatever the process's locale is.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Making the C locale fails only when memory runs out.
  if (locale == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
  return locale;
}

// The standard decimal-to-double conversion of `text`, which must be a
// complete decimal number; values beyond the range of a double give an
// infinity, values below it zero or a subnormal.
std::optional<double> decimal_to_double(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, c_locale());
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::size_t scan_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(static_cast<std::uint8_t>(s[i]))) ++i;
  return i;
}

// The decimal exponent ("e", an optional sign, digits) at i, or i itself
// when no digit follows the "e" and its sign.
std::size_t scan_exponent(std::string_view s, std::size_t i) {
  if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return i;
  std::size_t j = i + 1;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  const std::size_t k = scan_digits(s, j);
  return k > j ? k : i;
}

// A token that holds a point: always a Real.
double read_real_token(std::string_view token) {
  // The usual token ("-12.5") is a whole decimal number as it stands: its
  // value is the same correctly rounded one, read without a copy. Any
  // other (a sign doubled, a "+", junk after the number, a value out of
  // range) is read as below.
  {
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc() && end == token.data() + token.size()) return value;
  }
  while (!token.empty() && token.front() == '+') token.remove_prefix(1);
  std::string text;
  text.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    text.push_back(token[i]);
    if (token[i] == '-' && i + 1 < token.size() && token[i + 1] == '-') ++i;
  }
  // The longest prefix: sign, digits, point and digits, then an exponent
  // when a digit follows it.
  const std::string_view s(text);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_start = i;
  i = scan_digits(s, i);
  std::size_t digits = i - int_start;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_start = ++i;
    i = scan_digits(s, i);
    digits += i - frac_start;
  }
  if (digits == 0) return 0.0;
  i = scan_exponent(s, i);
  return decimal_to_double(text.substr(0, i)).value_or(0.0);
}

// A token without a point that is not a 64-bit integer: a decimal number
// in exponent form or beyond the integer range, as a double.
std::optional<double> read_double_token(std::string_view rest) {
  std::size_t i = 0;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
  const std::size_t digits_start = i;
  i = scan_digits(rest, i);
  if (i == digits_start) return std::nullopt;
  i = scan_exponent(rest, i);
  if (i != rest.size()) return std::nullopt;
  return decimal_to_double(std::string(rest));
}

std::optional<std::int64_t> read_i64(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // An optional "-", then digits only; a "+" is stripped by the caller.
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

bool all_digits(std::span<const std::uint8_t> run) {
  if (run.empty()) return false;
  for (const auto b : run) {
    if (!is_digit(b)) return false;
  }
  return true;
}

// After an Integer of 0 or more: "G R" makes it a Reference; otherwise the
// lexer goes back to right after the integer.
CosObject reference_or_integer(CosLexer& lexer, std::int64_t value, bool references) {
  const std::uint64_t after = lexer.pos;
  if (!references) return CosObject::integer(value);
  skip_whitespace_and_comments(lexer);
  if (!lexer.at_end() && is_digit(peek(lexer))) {
    const auto run = lex_take_while(lexer);
    if (all_digits(run) && lex_keyword(lexer, "R") && value <= 4294967295) {
      std::uint32_t generation = 0;
      const auto text = as_chars(run);
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), generation);
      if (ec != std::errc() || ptr != text.data() + text.size()) generation = 0;
      return CosObject::reference(static_cast<std::uint32_t>(value),
                                  static_cast<std::uint16_t>(std::min<std::uint32_t>(generation, 65535)));
    }
  }
  lexer.pos = after;
  return CosObject::integer(value);
}

PdfResult<CosObject> parse_number(CosLexer& lexer, bool references) {
  const std::uint64_t start = lexer.pos;
  const auto token = as_chars(lex_take_while(lexer));
  if (!base::is_valid_utf8(token)) return syntax_error("bad number", lexer.pos);
  if (token.find('.') != std::string_view::npos) return CosObject::real(read_real_token(token));

  std::string_view rest = token;
  while (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.starts_with("--")) rest.remove_prefix(1);
  if (const auto value = read_i64(rest)) {
    if (*value >= 0) return reference_or_integer(lexer, *value, references);
    return CosObject::integer(*value);
  }
  if (const auto value = read_double_token(rest)) return CosObject::real(*value);
  return syntax_error(fmt::format("bad number {}", token), start);
}

// After the "/": the run of regular bytes with #xx escapes decoded.
std::string read_name(CosLexer& lexer) {
  const auto run = lex_take_while(lexer);
  std::string name;
  name.reserve(run.size());
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (run[i] == '#' && i + 2 < run.size()) {
      const int hi = hex_value(run[i + 1]);
      const int lo = hex_value(run[i + 2]);
      if (hi >= 0 && lo >= 0) {
        name.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
        continue;
      }
    }
    name.push_back(static_cast<char>(run[i]));
  }
  return name;
}

PdfResult<CosObject> parse_literal_string(CosLexer& lexer) {
  const auto data = lexer.data;
  const std::uint64_t size = data.size();
  std::uint64_t& pos = lexer.pos;
  std::string out;
  std::uint64_t depth = 1;
  while (true) {
    if (pos >= size) return syntax_error("unterminated string", size);
    const std::uint8_t b = data[pos++];
    switch (b) {
      case '(':
        ++depth;
        out.push_back('(');
        break;
      case ')':
        if (--depth == 0) return CosObject::string(std::move(out), false);
        out.push_back(')');
        break;
      case '\r':
        out.push_back('\n');
        if (pos < size && data[pos] == '\n') ++pos;
        break;
      case '\\': {
        if (pos >= size) return syntax_error("unterminated string", size);
        const std::uint8_t c = data[pos++];
        switch (c) {
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case '\n': break;
          case '\r':
            if (pos < size && data[pos] == '\n') ++pos;
            break;
          default:
            if (c >= '0' && c <= '7') {
              unsigned value = c - '0';
              for (int k = 0; k < 2 && pos < size && data[pos] >= '0' && data[pos] <= '7'; ++k) {
                value = value * 8 + (data[pos++] - '0');
              }
              out.push_back(static_cast<char>(value & 0xff));
            } else {
              out.push_back(static_cast<char>(c));
            }
        }
        break;
      }
      default: {
        // The run of plain bytes up to the next one that means something.
        const std::uint64_t start = pos - 1;
        while (pos < size && data[pos] != '(' && data[pos] != ')' && data[pos] != '\\' && data[pos] != '\r') ++pos;
        out.append(reinterpret_cast<const char*>(data.data() + start), pos - start);
      }
    }
  }
}

PdfResult<CosObject> parse_hex_string(CosLexer& lexer) {
  const auto data = lexer.data;
  const std::uint64_t size = data.size();
  std::uint64_t& pos = lexer.pos;
  std::string out;
  int high = -1;
  while (true) {
    if (pos >= size) return syntax_error("unterminated hex string", size);
    const std::uint8_t b = data[pos++];
    if (is_pdf_whitespace(b)) continue;
    if (b == '>') {
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      return CosObject::string(std::move(out), true);
    }
    const int v = hex_value(b);
    if (v < 0) return syntax_error("invalid hex digit", pos);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
}

PdfResult<CosObject> parse_array(CosLexer& lexer, unsigned depth, bool references) {
  CosArray own;
  // The items gather in the room of this depth where the lexer has one (an
  // array inside this one gathers in the next, which may move the lists
  // but not their items).
  std::vector<CosArray>* room = lexer.array_room;
  if (room != nullptr) {
    if (room->size() <= depth) room->resize(depth + 1);
    (*room)[depth].clear();
  }
  const auto items = [&]() -> CosArray& { return room != nullptr ? (*room)[depth] : own; };
  while (true) {
    skip_whitespace_and_comments(lexer);
    if (lexer.at_end()) return syntax_error("unterminated array", lexer.data.size());
    if (peek(lexer) == ']') {
      ++lexer.pos;
      if (room == nullptr) return CosObject::array(std::move(own));
      CosArray& gathered = items();
      CosArray taken(std::make_move_iterator(gathered.begin()),
                     std::make_move_iterator(gathered.end()));
      gathered.clear();
      return CosObject::array(std::move(taken));
    }
    if (depth + 1 > max_parse_depth) {
      // An item here is too deep to read and reading it moves nothing:
      // step over the byte without building the error (a run of "[[[[..."
      // past the limit would build one a byte).
      ++lexer.pos;
      continue;
    }
    const std::uint64_t start = lexer.pos;
    auto item = parse_any(lexer, depth + 1, references);
    if (item) {
      items().push_back(std::move(*item));
    } else if (lexer.objects > max_parse_objects || lexer.pos != start) {
      return std::unexpected(std::move(item.error()));
    } else {
      ++lexer.pos;  // nothing was read: step over the byte that stopped it
    }
  }
}

bool at_dict_end(const CosLexer& lexer) {
  return lexer.pos + 1 < lexer.data.size() && lexer.data[lexer.pos] == '>' &&
         lexer.data[lexer.pos + 1] == '>';
}

PdfResult<CosObject> parse_dictionary(CosLexer& lexer, unsigned depth, bool references) {
  CosDictionary dict;
  while (true) {
    skip_whitespace_and_comments(lexer);
    if (lexer.at_end()) return syntax_error("unterminated dictionary", lexer.data.size());
    if (peek(lexer) == '/') {
      ++lexer.pos;
      std::string key = read_name(lexer);
      skip_whitespace_and_comments(lexer);
      if (at_dict_end(lexer)) {
        dict_set(dict, std::move(key), CosObject::null());
        continue;
      }
      auto value = parse_any(lexer, depth + 1, references);
      if (!value) return std::unexpected(std::move(value.error()));
      dict_set(dict, std::move(key), std::move(*value));
    } else if (at_dict_end(lexer)) {
      lexer.pos += 2;
      return CosObject::dictionary(std::move(dict));
    } else {
      // Junk where a key belongs: read it and throw it away. Past the
      // nesting limit nothing can be read; the byte is stepped over.
      if (depth + 1 > max_parse_depth) {
        ++lexer.pos;
        continue;
      }
      const std::uint64_t start = lexer.pos;
      (void)parse_any(lexer, depth + 1, references);
      if (lexer.objects > max_parse_objects) return syntax_error("object too large", lexer.pos);
      if (lexer.pos == start) ++lexer.pos;
    }
  }
}

}  // namespace

void skip_whitespace_and_comments(CosLexer& lexer) {
  clamp_position(lexer);
  const auto data = lexer.data;
  std::uint64_t pos = lexer.pos;
  while (pos < data.size()) {
    const std::uint8_t b = data[pos];
    if (is_pdf_whitespace(b)) {
      ++pos;
    } else if (b == '%') {
      while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
  lexer.pos = pos;
}

std::span<const std::uint8_t> lex_take_while(CosLexer& lexer) {
  clamp_position(lexer);
  const std::uint64_t start = lexer.pos;
  std::uint64_t pos = start;
  while (pos < lexer.data.size() && is_pdf_regular(lexer.data[pos])) ++pos;
  lexer.pos = pos;
  return lexer.data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
}

bool lex_keyword(CosLexer& lexer, std::string_view keyword) {
  skip_whitespace_and_comments(lexer);
  const std::uint64_t left = lexer.data.size() - lexer.pos;
  if (left < keyword.size()) return false;
  const auto here = as_chars(lexer.data.subspan(static_cast<std::size_t>(lexer.pos), keyword.size()));
  if (here != keyword) return false;
  const std::uint64_t after = lexer.pos + keyword.size();
  if (after < lexer.data.size() && is_pdf_regular(lexer.data[after])) return false;
  lexer.pos = after;
  return true;
}

// One object; with `references` off, "1 0 R" is not an indirect reference.
PdfResult<CosObject> parse_any(CosLexer& lexer, unsigned depth, bool references) {
  clamp_position(lexer);
  if (depth > max_parse_depth) return syntax_error("nesting too deep", lexer.pos);
  lexer.objects = base::saturating_add<std::uint64_t>(lexer.objects, 1);
  if (lexer.objects > max_parse_objects) return syntax_error("object too large", lexer.pos);
  skip_whitespace_and_comments(lexer);
  if (lexer.at_end()) return syntax_error("unexpected end of data", lexer.pos);

  const std::uint8_t b = peek(lexer);
  switch (b) {
    case '(':
      ++lexer.pos;
      return parse_literal_string(lexer);
    case '<':
      if (lexer.pos + 1 < lexer.data.size() && lexer.data[lexer.pos + 1] == '<') {
        lexer.pos += 2;
        return parse_dictionary(lexer, depth, references);
      }
      ++lexer.pos;
      return parse_hex_string(lexer);
    case '[':
      ++lexer.pos;
      return parse_array(lexer, depth, references);
    case '/':
      ++lexer.pos;
      return CosObject::name(read_name(lexer));
    default:
      break;
  }
  if (is_digit(b) || b == '+' || b == '-' || b == '.') return parse_number(lexer, references);

  const std::uint64_t start = lexer.pos;
  const auto run = as_chars(lex_take_while(lexer));
  if (run.empty()) {
    ++lexer.pos;
    return syntax_error(fmt::format("unexpected byte 0x{:02x}", b), start);
  }
  if (run == "true") return CosObject::boolean(true);
  if (run == "false") return CosObject::boolean(false);
  if (run == "null") return CosObject::null();
  return syntax_error("unexpected keyword " + base::utf8_lossy(run), start);
}

PdfResult<CosObject> parse_object(CosLexer& lexer, unsigned depth) {
  return parse_any(lexer, depth, true);
}

PdfResult<CosObject> parse_content_operand(CosLexer& lexer) { return parse_any(lexer, 0, false); }

}  // namespace varnosta::pdf
