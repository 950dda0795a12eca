/*
 * Recognises the AF format calls in a field's script and turns their arguments into format values.
 * recognise_af_format asks find_call for one known function name after another; find_call matches
 * the name against the script's tokens and hands the text behind the opening bracket to
 * parse_call_arguments, which reads literals and nested arrays but no expressions. The arg_
 * helpers then turn the arguments into numbers, small codes and texts, with defaults for missing
 * ones. The script is read, not run, and a step that fails answers with an empty optional.
 */
#include "forms/af_calls.hpp"

#include "forms/script_lexer.hpp"
#include "text_util.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace varnosta::forms {
namespace {

// Bounds the recursion of parse_call_arguments: the call's own list has depth 0, 64 arrays may
// nest inside it, and one more makes the whole call unreadable.
constexpr unsigned argument_depth_limit = 64;

bool is_call_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_call_space(text[pos])) ++pos;
  return pos;
}

// A decimal floating-point number making up the whole text (an optional
// sign first); none for anything else.
std::optional<double> read_whole_double(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // std::from_chars accepts a leading minus but no plus, so one plus is taken off here. A second
  // sign behind it is refused, or "+-5" would read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// std::from_chars also reads words such as "inf" and "nan"; they are turned away here, so the
// callers see finite numbers or none.
std::optional<double> read_finite(std::string_view text) {
  const auto v = read_whole_double(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view word) {
  return text.substr(pos, word.size()) == word;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Writes the shortest digits that read back as the same number, without an exponent. The
// scientific form is taken apart and the point put back: 1234.5 gives "1.2345e+03", so digits
// 12345 and point 4, written "1234.5"; 0.05 gives "5e-02", so point -1 and one zero after "0.".
// Minus zero becomes "0".
std::string plain_shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return "0";
  std::string_view s(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // The exponent's plus sign is stepped over, as std::from_chars would refuse it; a minus is read
  // with the number.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Reads a comma-separated list up to `closing`. `position` must be just behind the opening
// bracket, and the position returned is just behind the closing one, where the caller goes on. One
// unreadable item, a variable or a sum for example, makes the whole list none.
std::optional<std::pair<ScriptArgList, std::size_t>> parse_call_arguments(std::string_view text,
                                                                          std::size_t position,
                                                                          char closing,
                                                                          unsigned depth) {
  ScriptArgList list;
  std::size_t pos = position;
  while (true) {
    pos = skip_space(text, pos);
    if (pos >= text.size()) return std::nullopt;
    // Testing for the end before an item lets an empty list through, and also a trailing comma:
    // "1,)" gives one argument.
    if (text[pos] == closing) return std::pair{std::move(list), pos + 1};
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      auto literal = read_script_string(text, pos);
      if (!literal) return std::nullopt;
      list.push_back({std::move(literal->first)});
      pos = literal->second;
    } else if (c == '[' || starts_with_at(text, pos, "new Array")) {
      std::size_t open = pos + 1;
      char close = ']';
      if (c != '[') {
        open = skip_space(text, pos + 9);
        if (open >= text.size() || text[open] != '(') return std::nullopt;
        ++open;
        close = ')';
      }
      if (depth >= argument_depth_limit) return std::nullopt;
      auto nested = parse_call_arguments(text, open, close, depth + 1);
      if (!nested) return std::nullopt;
      list.push_back({std::move(nested->first)});
      pos = nested->second;
    } else if (starts_with_at(text, pos, "true")) {
      list.emplace_back().value = true;
      // No word boundary is tested here; "trueish" still fails, because the character after an
      // item must be a comma or the closing bracket.
      pos += 4;
    } else if (starts_with_at(text, pos, "false")) {
      list.emplace_back().value = false;
      pos += 5;
    } else {
      // Takes the longest run of number characters and lets read_finite judge it whole, so "1+2"
      // is refused, not read as 1. strchr also finds the terminating zero of its list, hence the
      // separate test for a zero byte.
      std::size_t end = pos;
      while (end < text.size() && (std::strchr("0123456789+-.eE", text[end]) != nullptr && text[end] != 0)) ++end;
      const auto number = read_finite(text.substr(pos, end - pos));
      if (!number) return std::nullopt;
      list.emplace_back().value = *number;
      pos = end;
    }
    pos = skip_space(text, pos);
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == ',') {
      ++pos;
      continue;
    }
    if (text[pos] == closing) return std::pair{std::move(list), pos + 1};
    return std::nullopt;
  }
}

// Finds the first call of `name` and reads its arguments. The name has to start at an identifier
// token, end exactly where a token ends and be followed by an opening bracket.
std::optional<ScriptArgList> find_call(std::string_view text, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const ScriptLexResult lexed = tokenize_script(text);
  const std::vector<ScriptToken>& tokens = lexed.tokens;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const ScriptToken& candidate = tokens[i];
    if (candidate.kind != ScriptTokenKind::Identifier) continue;
    // A name behind a dot is a member of some other object, not the global function sought.
    if (i > 0 && tokens[i - 1].kind == ScriptTokenKind::Punct && tokens[i - 1].punct == '.') continue;
    if (text.substr(candidate.start, name.size()) != name) continue;
    const std::size_t target = candidate.start + name.size();
    // The match must not stop in the middle of a UTF-8 character.
    if (target < text.size() && is_continuation(static_cast<unsigned char>(text[target]))) continue;
    std::optional<std::size_t> ends_at;
    for (std::size_t j = i; j < tokens.size(); ++j) {
      if (tokens[j].end == target) {
        ends_at = j;
        break;
      }
      // The token runs on past the name: a search for AFDate_Format passes over AFDate_FormatEx
      // this way. Going through several tokens lets a name with a dot in it match as well.
      if (tokens[j].end > target) break;
    }
    if (!ends_at || *ends_at + 1 >= tokens.size()) continue;
    const ScriptToken& open = tokens[*ends_at + 1];
    if (open.kind != ScriptTokenKind::Punct || open.punct != '(') continue;
    auto args = parse_call_arguments(text, open.end, ')', 0);
    // The first real call decides: if its arguments cannot be read, later calls of the same name
    // are not tried.
    if (!args) return std::nullopt;
    return std::move(args->first);
  }
  return std::nullopt;
}

// A missing argument, an array and a text that is no number all count as 0, so callers can pass
// null for an absent position.
double arg_number(const ScriptArg* arg) {
  if (arg == nullptr) return 0;
  if (const double* d = std::get_if<double>(&arg->value)) return *d;
  if (const std::string* s = std::get_if<std::string>(&arg->value)) {
    return read_finite(detail::trim_space(*s)).value_or(0);
  }
  if (const bool* b = std::get_if<bool>(&arg->value)) return *b ? 1 : 0;
  return 0;
}

// Clamps before the cast, which is defined only for values that fit: -1 gives 0, 2.9 gives 2 and
// 300 gives 255.
std::uint8_t arg_code(const ScriptArg* arg) {
  const double v = arg_number(arg);
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

std::optional<std::string> arg_text(const ScriptArg& arg) {
  if (const std::string* s = std::get_if<std::string>(&arg.value)) return *s;
  if (const double* d = std::get_if<double>(&arg.value)) return plain_shortest_decimal(*d);
  return std::nullopt;
}

// The order of the tests decides, not the order in the script: with both a number and a date call
// present, the number format wins. A call with unreadable arguments counts as absent, and the next
// name is tried.
std::optional<AfFormat> recognise_af_format(std::string_view script) {
  auto at = [](const ScriptArgList& args, std::size_t i) -> const ScriptArg* {
    return i < args.size() ? &args[i] : nullptr;
  };
  if (auto args = find_call(script, "AFNumber_Format")) {
    AfNumberFormat f;
    f.decimals = arg_code(at(*args, 0));
    f.separator_style = arg_code(at(*args, 1));
    f.negative_style = arg_code(at(*args, 2));
    // The currency is the fifth argument; the fourth is not read. A boolean or an array here
    // leaves the currency empty.
    if (args->size() >= 5) f.currency = arg_text((*args)[4]).value_or("");
    if (args->size() >= 6) {
      // The sixth argument may have any type and is read as a truth value: a number other than 0,
      // or a text or array that is not empty, puts the currency in front.
      const auto& v = (*args)[5].value;
      if (const double* d = std::get_if<double>(&v)) f.currency_before = *d != 0;
      else if (const bool* b = std::get_if<bool>(&v)) f.currency_before = *b;
      else if (const std::string* s = std::get_if<std::string>(&v)) f.currency_before = !s->empty();
      else f.currency_before = !std::get<ScriptArgList>(v).empty();
    }
    return f;
  }
  if (auto args = find_call(script, "AFPercent_Format")) {
    return AfPercentFormat{arg_code(at(*args, 0)), arg_code(at(*args, 1))};
  }
  if (auto args = find_call(script, "AFDate_FormatEx")) {
    // A call that was found but has no usable picture ends the search; the kinds below are not
    // tried.
    if (args->empty()) return std::nullopt;
    auto text = arg_text((*args)[0]);
    if (!text) return std::nullopt;
    return AfDateFormat{std::move(*text)};
  }
  if (auto args = find_call(script, "AFDate_Format")) {
    const std::uint8_t index = arg_code(at(*args, 0));
    // An index beyond the last picture, 13 here and 3 for times, means no format. It must be
    // tested before the table is read; a missing or negative index has already become 0.
    if (index > 13) return std::nullopt;
    return AfDateFormat{af_date_pictures[index]};
  }
  if (auto args = find_call(script, "AFTime_FormatEx")) {
    if (args->empty()) return std::nullopt;
    auto text = arg_text((*args)[0]);
    if (!text) return std::nullopt;
    return AfTimeFormat{std::move(*text)};
  }
  if (auto args = find_call(script, "AFTime_Format")) {
    const std::uint8_t index = arg_code(at(*args, 0));
    if (index > 3) return std::nullopt;
    return AfTimeFormat{af_time_pictures[index]};
  }
  if (auto args = find_call(script, "AFSpecial_Format")) {
    const std::uint8_t code = arg_code(at(*args, 0));
    // Unlike the picture indexes above, a code that is too large is not refused but becomes 3.
    return AfSpecialFormat{static_cast<std::uint8_t>(code > 3 ? 3 : code)};
  }
  if (auto args = find_call(script, "AFSpecial_KeystrokeEx")) {
    if (args->empty()) return std::nullopt;
    auto text = arg_text((*args)[0]);
    if (!text) return std::nullopt;
    return AfSpecialMask{std::move(*text)};
  }
  return std::nullopt;
}

}  // namespace varnosta::forms
