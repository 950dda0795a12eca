/*
 * Reads and skips the objects of the document syntax: numbers, names, strings, arrays,
 * dictionaries with their streams, references and object headers. Readers return a value, whereas
 * skippers find where an object ends. An array read uses the skippers to find the closing bracket
 * and keeps the bytes between as a view, to be parsed when it is iterated. All of them advance the
 * shared position in the reader, and not every one puts it back on failure, so a caller that wants
 * to try something else has to save it. References are not seen by the plain object read and must
 * be tried first.
 */
#include "tovrin-syntax/object_reader.hpp"

#include "tovrin-postscript/ps_scanner.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/security_handler.hpp"
#include "tovrin-syntax/xref.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tovrin::syntax {
namespace {

constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                   1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The table covers the powers that a double holds exactly; above 1e19 std::pow takes over and may
// return infinity, which syntax_parse_number allows for.
double power_of_ten(std::uint64_t n) {
  if (n < std::size(exact_powers)) return exact_powers[n];
  return std::pow(10.0, static_cast<double>(n));
}

// Restores the reader's position when it goes out of scope, unless kept.
class PositionGuard {
 public:
  explicit PositionGuard(SyntaxReader& reader) : reader_(reader), saved_(reader.position) {}
  ~PositionGuard() {
    if (!kept_) reader_.position = saved_;
  }
  // A copy would put the position back a second time, perhaps after the first guard was told to
  // keep it.
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  SyntaxReader& reader_;
  std::size_t saved_;
  bool kept_ = false;
};

// True at the end of the data too, so a number may be the last thing in the input. Used to refuse
// a number that runs into letters, such as "12ab".
bool follows_token(SyntaxReader& reader) {
  auto c = reader.peek();
  return !c || !is_regular(*c);
}

// A run of digits and "-" bytes; false when empty.
bool skip_digit_run(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  for (;;) {
    auto c = reader.peek();
    if (!c || !(is_digit(*c) || *c == '-')) break;
    ++reader.position;
  }
  return reader.position > start;
}

// The number grammar of structural skips.
bool skip_number(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  int signs = 0;
  while (signs < 2) {
    auto c = reader.peek();
    if (!c || (*c != '+' && *c != '-')) break;
    // A "-" may also begin the digit run; the sign is taken when what
    // follows could not start a run without it.
    ++reader.position;
    ++signs;
  }
  const std::size_t after_signs = reader.position;
  bool ok = false;
  if (skip_digit_run(reader)) {
    ok = true;
    if (reader.peek_is('.')) {
      ++reader.position;
      // The result is not needed here: "5." with no digits after the point is accepted, while a
      // lone "." fails in the branch below.
      skip_digit_run(reader);
    }
  } else if (reader.peek_is('.')) {
    ++reader.position;
    ok = skip_digit_run(reader);
  }
  if (!ok) {
    reader.position = after_signs;
    // One or two signs without digits still pass as a number when the data ends there or white
    // space, "(" or "<" follows.
    if (signs > 0) {
      auto c = reader.peek();
      if (!c || is_whitespace(*c) || *c == '(' || *c == '<') return true;
    }
    reader.position = start;
    return false;
  }
  if (!follows_token(reader)) {
    reader.position = start;
    return false;
  }
  return true;
}

// Whether one of the eight bytes of w is b.
constexpr bool word_has_byte(std::uint64_t w, std::uint8_t b) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // The exclusive or turns each byte equal to b into zero. Subtracting one from a zero byte
  // borrows and sets its top bit, which ~x lets through. For b = 0x28 a byte 0x28 becomes 0x00,
  // then 0xFF, and its top bit survives the mask.
  const std::uint64_t x = w ^ (ones * b);
  return ((x - ones) & ~x & highs) != 0;
}

// Reads a literal string's bytes from `i` up to `limit`, keeping the depth
// of parentheses; true (with `i` past the closing ")") when it closes there.
bool read_literal(ByteView d, std::size_t& i, std::size_t& nesting, std::size_t limit) {
  while (i < limit) {
    // Eight bytes at a time past the bytes that are none of \ ( ): a long
    // string is read once per test parse of an inline image's end, up to
    // 256 times.
    if (limit - i >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, d.data() + i, 8);
      if (!word_has_byte(w, '\\') && !word_has_byte(w, '(') && !word_has_byte(w, ')')) {
        i += 8;
        continue;
      }
    }
    // Else the eight bytes one by one before the next look: a short
    // string (most of those shown in a page's text) ends inside them.
    const std::size_t stop = std::min(limit, i + 8);
    while (i < stop) {
      const std::uint8_t c = d[i];
      if (c == '\\') {
        // Steps over the backslash, and the increment at the loop's end steps over the byte after
        // it, so an escaped parenthesis does not count. A backslash as the last byte before limit
        // leaves i at limit + 1, which is why the loops compare with "<".
        ++i;
      } else if (c == '(') {
        ++nesting;
      } else if (c == ')') {
        if (--nesting == 0) {
          ++i;
          return true;
        }
      }
      ++i;
    }
  }
  return false;
}

// A reader with remembered skips reads a string's first bytes, and looks up
// where a longer one ends instead of reading on.
constexpr std::size_t literal_read_before_lookup = 256;

// On success the position is past the closing ")". An unclosed string takes the reader to the end
// of the data and sets hit_end, so the caller can tell that the input ran out.
bool skip_literal_string(SyntaxReader& reader) {
  const ByteView d = reader.data;
  const std::size_t start = reader.position;
  // Remembered skips count only when they were made for these same bytes, since the lookup goes by
  // offset.
  const bool remembered =
      reader.skips != nullptr && reader.skips->covers(d) && start < d.size() && d[start] == '(';
  const std::size_t limit =
      remembered ? std::min(d.size(), start + literal_read_before_lookup) : d.size();
  std::size_t nesting = 0;
  std::size_t i = start;
  bool closed = read_literal(d, i, nesting, limit);
  // If i has already reached the end of the data, the whole string was read without closing and a
  // lookup could add nothing. The lookup starts from the opening parenthesis, so the depth reached
  // so far is not needed.
  if (!closed && remembered && i < d.size()) {
    if (auto end = reader.skips->literal_string_end(start, d.size())) {
      i = *end;
      closed = true;
    }
  }
  if (closed) {
    reader.position = i;
    return true;
  }
  reader.position = d.size();
  reader.hit_end = true;
  return false;
}

// White space between the digits is allowed; another byte that is no hex digit fails the string
// and leaves the position just after that byte.
bool skip_hex_string(SyntaxReader& reader) {
  ++reader.position;  // "<"
  for (;;) {
    auto c = reader.peek();
    if (!c) return false;
    ++reader.position;
    if (*c == '>') return true;
    if (!is_whitespace(*c) && hex_value(*c) < 0) return false;
  }
}

bool skip_regular_run(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  for (;;) {
    auto c = reader.peek();
    if (!c || !is_regular(*c)) break;
    ++reader.position;
  }
  return reader.position > start;
}

// The depth is raised while the elements are skipped and lowered again on each way out after that,
// so sibling arrays do not add up. Without the limit, a long run of "[" would recurse until the
// stack is exhausted. A failure leaves the position where the skipping stopped.
bool skip_array(SyntaxReader& reader, const SyntaxContext& context, bool references) {
  if (!reader.peek_is('[')) return false;
  if (reader.depth > max_nesting - 1) return false;
  ++reader.depth;
  ++reader.position;
  for (;;) {
    syntax_skip_whitespace_and_comments(reader);
    auto c = reader.peek();
    if (!c) break;
    if (*c == ']') {
      ++reader.position;
      --reader.depth;
      return true;
    }
    if (!syntax_skip_object_mode(reader, context, references)) break;
  }
  --reader.depth;
  return false;
}

// The integer of the reference form in skips: a sign, digits, no "." after
// them, and a byte that ends the token.
bool skip_reference_integer(SyntaxReader& reader) {
  if (reader.peek_is('+') || reader.peek_is('-')) ++reader.position;
  const std::size_t digits = reader.position;
  while (true) {
    auto c = reader.peek();
    if (!c || !is_digit(*c)) break;
    ++reader.position;
  }
  // No digits, as in a lone "+", is no integer. The position is not put back here; the guard in
  // skip_reference does that.
  if (reader.position == digits) return false;
  return follows_token(reader);
}

// Moves past a form like "12 0 R" as a whole, or not at all: for "12 0 5" the guard returns to the
// "1", and the caller then skips 12 as a plain number.
bool skip_reference(SyntaxReader& reader) {
  PositionGuard guard(reader);
  if (!skip_reference_integer(reader)) return false;
  syntax_skip_whitespace_and_comments(reader);
  if (!skip_reference_integer(reader)) return false;
  syntax_skip_whitespace_and_comments(reader);
  if (!reader.peek_is('R')) return false;
  ++reader.position;
  guard.keep();
  return true;
}

// A backslash starts an escape and a line end may be normalized, so a body with none of these
// bytes already is its own decoded value and can be borrowed. The empty case returns first because
// the view's data pointer may be null, which memchr must not be given.
bool body_needs_decoding(ByteView body) {
  if (body.empty()) return false;
  return std::memchr(body.data(), '\\', body.size()) != nullptr ||
         std::memchr(body.data(), '\r', body.size()) != nullptr ||
         std::memchr(body.data(), '\n', body.size()) != nullptr;
}

// Decrypts a string read inside an indirect object of an encrypted document.
SyntaxString maybe_decrypt(SyntaxString string, const SyntaxContext& context) {
  const SyntaxXRef* doc = context.document();
  // Strings in a content stream are not encrypted on their own: the stream was decrypted as a
  // whole, and a second pass would garble them.
  if (doc == nullptr || context.in_content_stream() || context.no_decryption()) return string;
  const auto current = context.current_object();
  if (!current || doc->security().is_none()) return string;
  // The object's number and generation go into the decryption, so the context must name the object
  // the string was read in.
  auto plain = decrypt_object_bytes(doc->security(), static_cast<std::uint32_t>(current->number),
                                    current->generation, string.bytes.bytes(),
                                    SyntaxDecryptTarget::string());
  // When decryption fails the string is kept with its bytes as they were read.
  if (!plain) return string;
  return SyntaxString{SyntaxBytes::owned(std::move(*plain))};
}

}  // namespace

// Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
std::int64_t syntax_number_to_i64(const SyntaxNumber& number) {
  if (number.is_integer()) return number.integer();
  const double r = number.real();
  if (std::isnan(r)) return 0;
  // The bounds are 2^63 and -2^63, both exact as doubles. Converting a double outside the
  // integer's range is undefined in C++, so values beyond them are clamped and NaN becomes 0
  // before the cast.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Collects the digits in a 64-bit mantissa and counts separately how far the decimal point is off.
// "4.25" gives mantissa 425 with two fraction digits, then 425 / 100. A number without a point
// that fits stays an integer; "4." is a real. On failure the position is put back to the start.
std::optional<SyntaxNumber> syntax_parse_number(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  bool negative = false;
  bool took_minus_or_point = false;
  // At most two signs are taken, and a "-" among them makes the number negative: "+-5" and "--5"
  // both read as -5.
  for (int k = 0; k < 2; ++k) {
    auto c = reader.peek();
    if (!c || (*c != '+' && *c != '-')) break;
    if (*c == '-') {
      negative = true;
      took_minus_or_point = true;
    }
    ++reader.position;
  }
  std::uint64_t mantissa = 0;
  std::uint32_t exponent = 0;
  std::uint64_t fraction_digits = 0;
  std::uint64_t digits = 0;
  bool point = false;
  bool dropped = false;
  for (;;) {
    auto c = reader.peek();
    if (!c) break;
    if (is_digit(*c)) {
      ++digits;
      const auto d = static_cast<std::uint64_t>(*c - '0');
      std::uint64_t next = 0;
      const bool fits = !__builtin_mul_overflow(mantissa, 10u, &next) &&
                        !__builtin_add_overflow(next, d, &next);
      // A digit before the point that would overflow the mantissa is dropped and counted in
      // exponent instead. For 1 followed by 20 zeros, the mantissa stops at 10^19, the last zero
      // raises exponent to 1, and the result is 10^19 * 10. A digit after the point that does not
      // fit is dropped without a count, as it would alter only the lowest places.
      if (fits) {
        mantissa = next;
        if (point) ++fraction_digits;
      } else if (!point) {
        dropped = true;
        if (exponent != std::numeric_limits<std::uint32_t>::max()) ++exponent;
      }
      ++reader.position;
    } else if (*c == '.' && !point) {
      point = true;
      took_minus_or_point = true;
      ++reader.position;
    } else {
      break;
    }
  }
  // A "-" after the digits ends the value but not the token: "12-34" reads as 12 and the reader
  // moves past "-34".
  if (digits > 0 && reader.peek_is('-')) {
    for (;;) {
      auto c = reader.peek();
      if (!c || !(is_digit(*c) || *c == '-')) break;
      ++reader.position;
    }
  }
  if (digits == 0) {
    // A lone "-", "." or "-." reads as the integer 0, and the reader stays past it. A lone "+" is
    // refused.
    if (took_minus_or_point) return SyntaxNumber{std::int64_t{0}};
    reader.position = start;
    return std::nullopt;
  }
  // What ended the loop must end the token too, so "1.2.3" and "12ab" are no numbers.
  if (!follows_token(reader)) {
    reader.position = start;
    return std::nullopt;
  }
  if (!point && !dropped) {
    constexpr std::uint64_t int_max = std::numeric_limits<std::int64_t>::max();
    if (mantissa <= int_max) {
      const auto v = static_cast<std::int64_t>(mantissa);
      return SyntaxNumber{negative ? -v : v};
    }
    // The magnitude of the smallest integer, 9223372036854775808, does not fit a positive int64,
    // so it cannot be negated like the others and is returned directly.
    if (negative && mantissa == int_max + 1) return SyntaxNumber{std::numeric_limits<std::int64_t>::min()};
  }
  double value = static_cast<double>(mantissa) * power_of_ten(exponent);
  // Clamped before the division: a very long fraction can make the divisor infinite, and infinity
  // divided by infinity would be NaN. With a finite value the quotient is just 0.
  if (std::isinf(value)) value = std::numeric_limits<double>::max();
  value /= power_of_ten(fraction_digits);
  return SyntaxNumber{negative ? -value : value};
}

// Reals are accepted and cut toward zero, so "3.7" reads as 3. A number outside lo to hi gives
// nothing but stays consumed, and a caller that needs the old position must restore it.
std::optional<std::int64_t> syntax_read_integer_in(SyntaxReader& reader, std::int64_t lo, std::int64_t hi) {
  auto number = syntax_parse_number(reader);
  if (!number) return std::nullopt;
  const std::int64_t v = syntax_number_to_i64(*number);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Yields the other argument when one is NaN, and NaN only when both are. std::min alone would give
// a result that depends on the argument order.
double syntax_min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

double syntax_max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

std::optional<std::int32_t> syntax_read_i32(SyntaxReader& reader) {
  auto v = syntax_read_integer_in(reader, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> syntax_read_u32(SyntaxReader& reader) {
  auto v = syntax_read_integer_in(reader, 0, std::numeric_limits<std::uint32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The upper bound is the int64 maximum, so the accepted values use just the lower half of the
// unsigned range.
std::optional<std::uint64_t> syntax_read_usize(SyntaxReader& reader) {
  auto v = syntax_read_integer_in(reader, 0, std::numeric_limits<std::int64_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

std::optional<bool> syntax_read_bool(SyntaxReader& reader) {
  if (reader.take("true")) return true;
  if (reader.take("false")) return false;
  return std::nullopt;
}

// A name without "#" is borrowed from the input and stays valid only as long as that does; one
// with escapes is decoded into its own storage, and nothing is returned when the decoding fails.
std::optional<SyntaxBytes> syntax_decode_name_bytes(ByteView raw) {
  bool escaped = false;
  for (const std::uint8_t c : raw) escaped = escaped || c == '#';
  if (!escaped) return SyntaxBytes::borrowed(raw);
  auto decoded = postscript::ps_decode_name(raw);
  if (!decoded) return std::nullopt;
  return SyntaxBytes::owned(std::move(*decoded));
}

// A "/" with no regular byte after it gives an empty name, not a failure. When decoding fails the
// reader is already past the name.
std::optional<SyntaxName> syntax_read_name(SyntaxReader& reader) {
  if (!reader.peek_is('/')) return std::nullopt;
  ++reader.position;
  const std::size_t start = reader.position;
  skip_regular_run(reader);
  auto bytes = syntax_decode_name_bytes(reader.data.subspan(start, reader.position - start));
  if (!bytes) return std::nullopt;
  return SyntaxName{std::move(*bytes)};
}

std::vector<std::uint8_t> syntax_decode_literal_body(ByteView body) {
  std::vector<std::uint8_t> out;
  out.reserve(body.size());
  postscript::ps_decode_literal(body, out);
  return out;
}

std::optional<SyntaxString> syntax_read_string(SyntaxReader& reader, const SyntaxContext& context) {
  auto c = reader.peek();
  if (!c) return std::nullopt;
  if (*c == '(') {
    const std::size_t open = reader.position;
    if (!skip_literal_string(reader)) return std::nullopt;
    // Drops both parentheses: for "(abc)" at offset 0 the position is 5 and the body is 3 bytes
    // from offset 1. The hex branch below does the same with its angle brackets.
    const ByteView body = reader.data.subspan(open + 1, reader.position - open - 2);
    SyntaxString s;
    s.bytes = body_needs_decoding(body) ? SyntaxBytes::owned(syntax_decode_literal_body(body))
                                        : SyntaxBytes::borrowed(body);
    return maybe_decrypt(std::move(s), context);
  }
  // "<<" opens a dictionary, so it is refused here before the reader moves.
  if (*c != '<' || reader.peek_is('<', 1)) return std::nullopt;
  const std::size_t open = reader.position;
  if (!skip_hex_string(reader)) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Two digits make one byte, so half the length with brackets is enough: "<48656C>" reserves 4
  // for 3 bytes, and "<486>", with an odd digit, reserves 2.
  out.reserve((reader.position - open) / 2);
  postscript::ps_decode_hex(reader.data.subspan(open + 1, reader.position - open - 2), out);
  return maybe_decrypt(SyntaxString{SyntaxBytes::owned(std::move(out))}, context);
}

// Parses no elements; it checks that they can be skipped and keeps a view of the bytes inside the
// brackets with the context needed to read them later. The input must outlive the array.
std::optional<SyntaxArray> syntax_read_array(SyntaxReader& reader, const SyntaxContext& context) {
  const std::size_t start = reader.position;
  if (!skip_array(reader, context, !context.in_content_stream())) {
    reader.position = start;
    return std::nullopt;
  }
  return SyntaxArray{context, reader.data.subspan(start + 1, reader.position - start - 2)};
}

// Expects the reader on the object's first byte, as leading white space is not skipped here. A
// reference is not recognized: "5 0 R" gives the number 5.
std::optional<SyntaxObject> syntax_read_object(SyntaxReader& reader, const SyntaxContext& context) {
  auto c = reader.peek();
  if (!c) return std::nullopt;
  switch (*c) {
    case '(': {
      auto s = syntax_read_string(reader, context);
      if (!s) return std::nullopt;
      return SyntaxObject{std::move(*s)};
    }
    case '<': {
      auto next = reader.peek(1);
      if (!next) return std::nullopt;
      if (*next != '<') {
        auto s = syntax_read_string(reader, context);
        if (!s) return std::nullopt;
        return SyntaxObject{std::move(*s)};
      }
      const std::size_t start = reader.position;
      auto dict = syntax_read_dict(reader, context);
      if (!dict) return std::nullopt;
      // Looks for the keyword on a copy, so that when no stream follows, the reader stays directly
      // behind the dictionary.
      SyntaxReader look = reader;
      syntax_skip_whitespace_and_comments(look);
      if (look.looking_at("stream")) {
        // The flag may have been set on the copy while it looked ahead and would be lost with it.
        reader.hit_end = reader.hit_end || look.hit_end;
        auto stream = syntax_read_stream_after_dict(reader, context, std::move(*dict), start);
        if (!stream) return std::nullopt;
        return SyntaxObject{std::move(*stream)};
      }
      reader.hit_end = reader.hit_end || look.hit_end;
      return SyntaxObject{std::move(*dict)};
    }
    case '[': {
      auto a = syntax_read_array(reader, context);
      if (!a) return std::nullopt;
      return SyntaxObject{std::move(*a)};
    }
    case '/': {
      auto n = syntax_read_name(reader);
      if (!n) return std::nullopt;
      return SyntaxObject{std::move(*n)};
    }
    case 't':
    case 'f': {
      auto b = syntax_read_bool(reader);
      if (!b) return std::nullopt;
      return SyntaxObject{*b};
    }
    case 'n':
      if (reader.take("null")) return SyntaxObject{};
      return std::nullopt;
    default:
      break;
  }
  if (*c == '+' || *c == '-' || *c == '.' || is_digit(*c)) {
    auto n = syntax_parse_number(reader);
    if (!n) return std::nullopt;
    return SyntaxObject{*n};
  }
  // An unknown word is consumed and read as a null object, so one stray keyword does not end the
  // reading. Words starting with t, f or n do not get here: they must be true, false or null, or
  // the read fails.
  if (is_regular(*c)) {
    skip_regular_run(reader);
    return SyntaxObject{};
  }
  return std::nullopt;
}

bool syntax_skip_object(SyntaxReader& reader, const SyntaxContext& context) {
  // A content stream holds operands and operators, not references, and there the operands before
  // an operator such as RG could pass for one: "0 0 RG" begins with "0 0 R".
  return syntax_skip_object_mode(reader, context, !context.in_content_stream());
}

// Moves past one object without building it. The references flag is handed down to nested arrays
// and dictionaries, so the whole object is skipped under one rule. False does not promise that the
// position was restored.
bool syntax_skip_object_mode(SyntaxReader& reader, const SyntaxContext& context, bool references) {
  // Comes before the switch, which would take the first number of "5 0 R" as a complete object.
  if (references && skip_reference(reader)) return true;
  auto c = reader.peek();
  if (!c) return false;
  const std::size_t start = reader.position;
  bool ok = false;
  switch (*c) {
    case '(':
      ok = skip_literal_string(reader);
      break;
    case '<': {
      auto next = reader.peek(1);
      if (!next) return false;
      ok = *next == '<' ? syntax_skip_dict(reader, context, references) : skip_hex_string(reader);
      break;
    }
    case '[':
      ok = skip_array(reader, context, references);
      break;
    case '/':
      ++reader.position;
      skip_regular_run(reader);
      ok = true;
      break;
    case 't':
      ok = reader.take("true");
      break;
    case 'f':
      ok = reader.take("false");
      break;
    case 'n':
      ok = reader.take("null");
      break;
    default:
      if (*c == '+' || *c == '-' || *c == '.' || is_digit(*c)) {
        ok = skip_number(reader);
      } else {
        ok = skip_regular_run(reader);
      }
  }
  // Success must have moved the reader, otherwise the loop in skip_array could turn forever on the
  // same byte.
  if (!ok || reader.position > reader.data.size() || reader.position == start) return false;
  return true;
}

namespace {

// Two signed 32-bit integers, each followed by white space and comments:
// the start of a header or a reference.
std::optional<ObjectId> read_number_pair(SyntaxReader& reader) {
  auto number = syntax_read_i32(reader);
  if (!number) return std::nullopt;
  syntax_skip_whitespace_and_comments(reader);
  auto generation = syntax_read_i32(reader);
  if (!generation) return std::nullopt;
  syntax_skip_whitespace_and_comments(reader);
  return ObjectId{*number, *generation};
}

}  // namespace

// Reads "7 0 obj" in full or leaves the position where it was.
std::optional<ObjectId> syntax_parse_obj_keyword(SyntaxReader& reader) {
  PositionGuard guard(reader);
  auto id = read_number_pair(reader);
  if (!id || !reader.take("obj")) return std::nullopt;
  guard.keep();
  return id;
}

// Tries the strict form first, then one where the generation need only be skippable as a number
// and is taken as 0. "7 99999999999 obj" fails the first way, as the generation exceeds 32 bits,
// and gives object 7, generation 0 the second way.
std::optional<ObjectId> syntax_parse_obj_header(SyntaxReader& reader) {
  {
    SyntaxReader copy = reader;
    if (auto id = syntax_parse_obj_keyword(copy)) {
      reader = copy;
      return id;
    }
    // The failed try ran on a copy; its position is discarded, but the fact that it met the end of
    // the data is kept.
    reader.hit_end = reader.hit_end || copy.hit_end;
  }
  PositionGuard guard(reader);
  auto number = syntax_read_i32(reader);
  if (!number) return std::nullopt;
  syntax_skip_whitespace_and_comments(reader);
  if (!skip_number(reader)) return std::nullopt;
  syntax_skip_whitespace_and_comments(reader);
  if (!reader.take("obj")) return std::nullopt;
  guard.keep();
  return ObjectId{*number, 0};
}

std::optional<ObjectId> syntax_read_reference(SyntaxReader& reader) {
  auto c = reader.peek();
  // Turns away what cannot start a number before any parsing, since callers try a reference in
  // front of objects of every kind.
  if (!c || !(is_digit(*c) || *c == '+' || *c == '-' || *c == '.')) return std::nullopt;
  PositionGuard guard(reader);
  auto id = read_number_pair(reader);
  if (!id || !reader.peek_is('R')) return std::nullopt;
  ++reader.position;
  guard.keep();
  return id;
}

}  // namespace tovrin::syntax
