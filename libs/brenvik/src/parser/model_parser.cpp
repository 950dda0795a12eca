#include "brenvik/model_parser.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace brenvik {

namespace {

std::unexpected<ParseFailure> no_match() { return std::unexpected(ParseFailure::NoMatch); }
std::unexpected<ParseFailure> hard() { return std::unexpected(ParseFailure::Hard); }

template <class T>
ParseOutcome<T> matched(T value, std::string_view rest) {
  return ParseOk<T>{std::move(value), rest};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_white(char c) { return model_is_whitespace(static_cast<unsigned char>(c)); }

std::size_t digit_run(std::string_view input) {
  std::size_t n = 0;
  while (n < input.size() && is_digit(input[n])) ++n;
  return n;
}

// The value of a run of decimal digits when it fits in T.
template <class T>
std::optional<T> digits_value(std::string_view digits) {
  T value = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(value, T{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<T>(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

// One or more digits read as T; no match when the run does not fit.
template <class T>
ParseOutcome<T> parse_digits_as(std::string_view input) {
  const std::size_t n = digit_run(input);
  if (n == 0) return no_match();
  const auto value = digits_value<T>(input.substr(0, n));
  if (!value) return no_match();
  return matched(*value, input.substr(n));
}

}  // namespace

ParseOutcome<std::string_view> model_parse_tag(std::string_view input, std::string_view literal) {
  if (!input.starts_with(literal)) return no_match();
  return matched(input.substr(0, literal.size()), input.substr(literal.size()));
}

ParseOutcome<std::string_view> model_take(std::string_view input, std::size_t n) {
  if (input.size() < n) return no_match();
  return matched(input.substr(0, n), input.substr(n));
}

ParseOutcome<std::string_view> model_parse_eol(std::string_view input) {
  if (input.starts_with("\r\n")) return matched(input.substr(0, 2), input.substr(2));
  if (!input.empty() && (input[0] == '\n' || input[0] == '\r')) {
    return matched(input.substr(0, 1), input.substr(1));
  }
  return no_match();
}

ParseOutcome<std::string_view> model_parse_comment_text(std::string_view input) {
  std::size_t n = input.find_first_of("\r\n");
  if (n == std::string_view::npos) n = input.size();
  return matched(input.substr(0, n), input.substr(n));
}

std::string_view model_parse_space(std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    if (is_white(input[i])) {
      ++i;
      continue;
    }
    if (input[i] != '%') break;
    const std::size_t end = input.find_first_of("\r\n", i + 1);
    if (end == std::string_view::npos) break;  // a comment without its end-of-line stays
    i = end + ((input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n') ? 2 : 1);
  }
  return input.substr(i);
}

ParseOutcome<char> model_parse_sign(std::string_view input, std::string_view set) {
  if (input.empty() || set.find(input[0]) == std::string_view::npos) return no_match();
  return matched(input[0], input.substr(1));
}

ParseOutcome<std::uint32_t> model_parse_unsigned(std::string_view input) {
  return parse_digits_as<std::uint32_t>(input);
}

ParseOutcome<ObjectId> model_parse_object_id(std::string_view input) {
  auto number = model_parse_unsigned(input);
  if (!number) return no_match();
  auto generation = parse_digits_as<std::uint16_t>(model_parse_space(number->rest));
  if (!generation) return no_match();
  return matched(ObjectId{number->value, generation->value}, model_parse_space(generation->rest));
}

ParseOutcome<ObjectId> model_parse_reference(std::string_view input) {
  auto id = model_parse_object_id(input);
  if (!id || !id->rest.starts_with('R')) return no_match();
  return matched(id->value, id->rest.substr(1));
}

ParseOutcome<float> model_parse_real(std::string_view input) {
  std::size_t i = 0;
  if (i < input.size() && (input[i] == '+' || input[i] == '-')) ++i;
  const std::size_t sign_end = i;
  const std::size_t int_digits = digit_run(input.substr(i));
  i += int_digits;
  if (i >= input.size() || input[i] != '.') return no_match();
  ++i;
  const std::size_t frac_digits = digit_run(input.substr(i));
  i += frac_digits;
  if (int_digits == 0 && frac_digits == 0) return no_match();

  const bool negative = sign_end == 1 && input[0] == '-';
  // from_chars takes no plus sign.
  const std::size_t skip = input[0] == '+' ? 1 : 0;
  const std::string_view text = input.substr(skip, i - skip);
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: infinity when the integer part is not zero,
    // else a value too small to hold, which is zero.
    bool large = false;
    for (char c : input.substr(sign_end, int_digits)) large = large || c != '0';
    value = large ? std::numeric_limits<float>::infinity() : 0.0f;
    if (negative) value = -value;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return no_match();
  }
  return matched(value, input.substr(i));
}

ParseOutcome<std::int64_t> model_parse_integer(std::string_view input) {
  std::size_t i = 0;
  bool negative = false;
  if (i < input.size() && (input[i] == '+' || input[i] == '-')) {
    negative = input[i] == '-';
    ++i;
  }
  const std::size_t n = digit_run(input.substr(i));
  if (n == 0) return no_match();
  const auto magnitude = digits_value<std::uint64_t>(input.substr(i, n));
  if (!magnitude) return no_match();
  constexpr std::uint64_t max_positive = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  if (negative) {
    if (*magnitude > max_positive + 1) return no_match();
    value = *magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(*magnitude);
  } else {
    if (*magnitude > max_positive) return no_match();
    value = static_cast<std::int64_t>(*magnitude);
  }
  return matched(value, input.substr(i + n));
}

ParseOutcome<std::string> model_parse_name(std::string_view input) {
  if (input.empty() || input[0] != '/') return no_match();
  std::string name;
  std::size_t i = 1;
  while (i < input.size()) {
    const char c = input[i];
    if (c == '#') {
      // "#" and two hexadecimal digits give one byte; any other "#" ends
      // the name and stays in the input.
      const int hi = i + 1 < input.size() ? hex_value(input[i + 1]) : -1;
      const int lo = i + 2 < input.size() ? hex_value(input[i + 2]) : -1;
      if (hi < 0 || lo < 0) break;
      name.push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (model_is_whitespace(u) || model_is_delimiter(u)) break;
    name.push_back(c);
    ++i;
  }
  return matched(std::move(name), input.substr(i));
}

ParseOutcome<std::string> model_parse_literal_string(std::string_view input) {
  if (input.empty() || input[0] != '(') return no_match();
  std::string out;
  std::uint32_t depth = 0;  // levels of parentheses inside the outer pair
  std::size_t i = 1;
  while (i < input.size()) {
    const char c = input[i];
    if (c == '(') {
      if (depth >= model_string_nesting) return no_match();
      ++depth;
      out.push_back(c);
      ++i;
    } else if (c == ')') {
      ++i;
      if (depth == 0) return matched(std::move(out), input.substr(i));
      --depth;
      out.push_back(c);
    } else if (c == '\\') {
      if (i + 1 >= input.size()) return no_match();
      const char e = input[i + 1];
      i += 2;
      if (e >= '0' && e <= '7') {
        unsigned value = static_cast<unsigned>(e - '0');
        for (int k = 0; k < 2 && i < input.size() && input[i] >= '0' && input[i] <= '7'; ++k) {
          value = value * 8 + static_cast<unsigned>(input[i] - '0');
          ++i;
        }
        out.push_back(static_cast<char>(value & 0xFF));
      } else if (e == '\r') {
        if (i < input.size() && input[i] == '\n') ++i;
      } else if (e == '\n') {
        // the line continues
      } else if (e == 'n') {
        out.push_back('\n');
      } else if (e == 'r') {
        out.push_back('\r');
      } else if (e == 't') {
        out.push_back('\t');
      } else if (e == 'b') {
        out.push_back('\b');
      } else if (e == 'f') {
        out.push_back('\f');
      } else {
        out.push_back(e);
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return no_match();
}

ParseOutcome<std::string> model_parse_hex_string(std::string_view input) {
  if (input.empty() || input[0] != '<') return no_match();
  std::string out;
  bool high = true;
  std::size_t i = 1;
  for (;;) {
    while (i < input.size() && is_white(input[i])) ++i;
    if (i >= input.size()) break;
    const int v = hex_value(input[i]);
    if (v < 0) break;
    ++i;
    if (high) {
      out.push_back(static_cast<char>(v << 4));
    } else {
      out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | v);
    }
    high = !high;
  }
  if (i >= input.size() || input[i] != '>') return no_match();
  return matched(std::move(out), input.substr(i + 1));
}

ParseOutcome<ModelObject> model_parse_item(std::string_view input, ModelParseContext& context) {
  if (context.depth == 0) return hard();
  --context.depth;
  auto object = model_parse_direct_object(input, context);
  ++context.depth;
  if (!object) return std::unexpected(object.error());
  const std::string_view rest = model_parse_space(object->rest);
  if (context.budget == 0) return hard();
  --context.budget;
  return matched(std::move(object->value), rest);
}

ParseOutcome<ModelArray> model_parse_array(std::string_view input, ModelParseContext& context) {
  if (input.empty() || input[0] != '[') return no_match();
  std::string_view rest = model_parse_space(input.substr(1));
  ModelArray items;
  for (;;) {
    auto item = model_parse_item(rest, context);
    if (!item) {
      if (item.error() == ParseFailure::Hard) return hard();
      break;
    }
    items.push_back(std::move(item->value));
    rest = item->rest;
  }
  if (rest.empty() || rest[0] != ']') return no_match();
  return matched(std::move(items), rest.substr(1));
}

ParseOutcome<ModelDictionary> model_parse_dictionary(std::string_view input,
                                                     ModelParseContext& context) {
  if (!input.starts_with("<<")) return no_match();
  std::string_view rest = model_parse_space(input.substr(2));
  ModelDictionary dictionary;
  for (;;) {
    auto key = model_parse_name(rest);
    if (!key) break;
    auto value = model_parse_item(model_parse_space(key->rest), context);
    if (!value) {
      if (value.error() == ParseFailure::Hard) return hard();
      break;
    }
    dictionary.set(key->value, std::move(value->value));
    rest = value->rest;
  }
  if (!rest.starts_with(">>")) return no_match();
  return matched(std::move(dictionary), rest.substr(2));
}

ParseOutcome<ModelObject> model_parse_direct_object(std::string_view input,
                                                    ModelParseContext& context) {
  if (input.empty()) return no_match();
  switch (input[0]) {
    case 'n':
      if (input.starts_with("null")) return matched(ModelObject::null(), input.substr(4));
      return no_match();
    case 't':
      if (input.starts_with("true")) return matched(ModelObject::boolean(true), input.substr(4));
      return no_match();
    case 'f':
      if (input.starts_with("false")) return matched(ModelObject::boolean(false), input.substr(5));
      return no_match();
    case '/': {
      auto name = model_parse_name(input);
      if (!name) return no_match();
      return matched(ModelObject::name(std::move(name->value)), name->rest);
    }
    case '(': {
      auto text = model_parse_literal_string(input);
      if (!text) return no_match();
      return matched(ModelObject::string(std::move(text->value), ModelStringForm::Literal),
                     text->rest);
    }
    case '<': {
      if (auto text = model_parse_hex_string(input)) {
        return matched(ModelObject::string(std::move(text->value), ModelStringForm::Hexadecimal),
                       text->rest);
      }
      auto dictionary = model_parse_dictionary(input, context);
      if (!dictionary) return std::unexpected(dictionary.error());
      return matched(ModelObject::dictionary(std::move(dictionary->value)), dictionary->rest);
    }
    case '[': {
      auto items = model_parse_array(input, context);
      if (!items) return std::unexpected(items.error());
      return matched(ModelObject::array(std::move(items->value)), items->rest);
    }
    default: break;
  }
  if (is_digit(input[0])) {
    if (auto reference = model_parse_reference(input)) {
      return matched(ModelObject::reference(reference->value), reference->rest);
    }
  }
  if (is_digit(input[0]) || input[0] == '+' || input[0] == '-' || input[0] == '.') {
    if (auto real = model_parse_real(input)) return matched(ModelObject::real(real->value), real->rest);
    if (auto integer = model_parse_integer(input)) {
      return matched(ModelObject::integer(integer->value), integer->rest);
    }
  }
  return no_match();
}

ParseOutcome<ModelDictionary> model_parse_top_dictionary(std::string_view input) {
  ModelParseContext context;
  return model_parse_dictionary(input, context);
}

}  // namespace brenvik
