#pragma once

#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <cstdint>
#include <optional>
#include <utility>

// The readers of direct objects. Each answers its value or absent; none
// produces a message.
namespace tovrin::syntax {

// Nesting of arrays and dictionaries within one read.
inline constexpr std::uint32_t max_nesting = 128;

std::optional<SyntaxNumber> syntax_parse_number(SyntaxReader& reader);
// A number by the integer rule, absent outside [lo, hi] (the number is
// consumed then) or when no number is there.
std::optional<std::int64_t> syntax_read_integer_in(SyntaxReader& reader, std::int64_t lo, std::int64_t hi);
std::optional<std::int32_t> syntax_read_i32(SyntaxReader& reader);
std::optional<std::uint32_t> syntax_read_u32(SyntaxReader& reader);
std::optional<std::uint64_t> syntax_read_usize(SyntaxReader& reader);
std::optional<bool> syntax_read_bool(SyntaxReader& reader);
std::optional<SyntaxName> syntax_read_name(SyntaxReader& reader);
std::optional<SyntaxString> syntax_read_string(SyntaxReader& reader, const SyntaxContext& context);
std::optional<SyntaxArray> syntax_read_array(SyntaxReader& reader, const SyntaxContext& context);
std::optional<SyntaxRect> syntax_read_rect(SyntaxReader& reader, const SyntaxContext& context);
std::optional<SyntaxObject> syntax_read_object(SyntaxReader& reader, const SyntaxContext& context);
// Skips one object structurally; the reference form is tried first unless
// the context is in a content stream.
bool syntax_skip_object(SyntaxReader& reader, const SyntaxContext& context);
// The same with the reference form chosen by the caller.
bool syntax_skip_object_mode(SyntaxReader& reader, const SyntaxContext& context, bool references);

// "N G obj", both numbers signed 32-bit.
std::optional<ObjectId> syntax_parse_obj_keyword(SyntaxReader& reader);
// The same, or "N <any number> obj" read as generation 0.
std::optional<ObjectId> syntax_parse_obj_header(SyntaxReader& reader);
// "n g R" with both numbers read by the integer rule; nothing is consumed
// when it is not there.
std::optional<ObjectId> syntax_read_reference(SyntaxReader& reader);

// Converts a number by the integer rule: integers as they are, reals
// truncated toward zero with saturation, NaN as 0.
std::int64_t syntax_number_to_i64(const SyntaxNumber& number);

// Minimum and maximum that pass over a NaN operand.
double syntax_min_ignoring_nan(double a, double b);
double syntax_max_ignoring_nan(double a, double b);

// Decodes a name's escapes (#xx); absent for a malformed one.
std::optional<SyntaxBytes> syntax_decode_name_bytes(ByteView raw);

// The escapes and line ends of a literal string body.
std::vector<std::uint8_t> syntax_decode_literal_body(ByteView body);

}  // namespace tovrin::syntax
