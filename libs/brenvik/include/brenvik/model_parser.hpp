#pragma once

#include "brenvik/model_object.hpp"
#include "brenvik/object_id.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The model's lexer and object parser over a borrowed slice of bytes. Every
// parser either matches a prefix of its input, giving the value and the rest,
// or does not match (the caller may try another form at the same place), or
// fails hard when a nesting or item limit is reached (every enclosing parser
// then fails at once). The parser raises no ModelError of its own.
namespace brenvik {

enum class ParseFailure : std::uint8_t { NoMatch, Hard };

template <class T>
struct ParseOk {
  T value;
  std::string_view rest;
};

template <class T>
using ParseOutcome = std::expected<ParseOk<T>, ParseFailure>;

// Shared by one top-level parse: the items still allowed (array elements
// and dictionary values of every level) and the nesting levels left.
struct ModelParseContext {
  std::uint64_t budget = 4194303;
  std::uint32_t depth = 100;
};

inline constexpr std::uint32_t model_parse_depth = 100;
inline constexpr std::uint64_t model_parse_budget = 4194303;
// Levels of balanced parentheses allowed inside a literal string.
inline constexpr std::uint32_t model_string_nesting = 100;

// NUL, TAB, LF, FF, CR and SPACE.
constexpr bool model_is_whitespace(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
// ( ) < > [ ] { } / %
constexpr bool model_is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

ParseOutcome<std::string_view> model_parse_tag(std::string_view input, std::string_view literal);
ParseOutcome<std::string_view> model_take(std::string_view input, std::size_t n);
// CR LF, else LF, else CR.
ParseOutcome<std::string_view> model_parse_eol(std::string_view input);
ParseOutcome<std::string_view> model_parse_comment_text(std::string_view input);
// Whitespace and comments; never fails. A comment without an end-of-line at
// the end of the input is left in place.
std::string_view model_parse_space(std::string_view input);
ParseOutcome<char> model_parse_sign(std::string_view input, std::string_view set);
ParseOutcome<std::uint32_t> model_parse_unsigned(std::string_view input);
// Number, space, generation, space.
ParseOutcome<ObjectId> model_parse_object_id(std::string_view input);

ParseOutcome<std::int64_t> model_parse_integer(std::string_view input);
ParseOutcome<float> model_parse_real(std::string_view input);
ParseOutcome<ObjectId> model_parse_reference(std::string_view input);
ParseOutcome<std::string> model_parse_name(std::string_view input);
ParseOutcome<std::string> model_parse_literal_string(std::string_view input);
ParseOutcome<std::string> model_parse_hex_string(std::string_view input);
ParseOutcome<ModelArray> model_parse_array(std::string_view input, ModelParseContext& context);
ParseOutcome<ModelDictionary> model_parse_dictionary(std::string_view input,
                                                     ModelParseContext& context);
// One array element or dictionary value with the space after it; costs one
// item of the context's budget.
ParseOutcome<ModelObject> model_parse_item(std::string_view input, ModelParseContext& context);
// Any direct object, without space before or after it.
ParseOutcome<ModelObject> model_parse_direct_object(std::string_view input,
                                                    ModelParseContext& context);
// A dictionary with a fresh context.
ParseOutcome<ModelDictionary> model_parse_top_dictionary(std::string_view input);

// The bytes of a buffer as the parser reads them.
inline std::string_view model_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace brenvik
