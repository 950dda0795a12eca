#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// Splits text in PostScript syntax (CMaps) into raw tokens. The scanner
// knows no operators and builds no objects: numbers, names, the undecoded
// bodies of strings and arrays, and the start of a procedure.
namespace tovrin::postscript {

using PsBytes = std::span<const std::uint8_t>;

struct PsScanner {
  PsBytes data;
  std::size_t position = 0;
};

// An integer (signed 32 bits) or a real (single precision), kept apart.
struct PsNumber {
  std::variant<std::int32_t, float> value;
  bool is_integer() const { return value.index() == 0; }
  std::int32_t integer() const { return std::get<0>(value); }
  float real() const { return std::get<1>(value); }
  friend bool operator==(const PsNumber&, const PsNumber&) = default;
};

struct PsName {
  PsBytes raw;           // escapes not decoded
  bool literal = false;  // written with a leading slash
};

enum class PsStringForm : std::uint8_t { Literal, Hex, Ascii85 };

struct PsString {
  PsStringForm form = PsStringForm::Literal;
  PsBytes body;  // between the delimiters, undecoded
};

struct PsArray {
  PsBytes body;  // between "[" and its matching "]"
};

struct PsProcedureStart {};

struct PsToken {
  std::variant<PsNumber, PsName, PsString, PsArray, PsProcedureStart> value;

  const PsNumber* as_number() const { return std::get_if<PsNumber>(&value); }
  const PsName* as_name() const { return std::get_if<PsName>(&value); }
  const PsString* as_string() const { return std::get_if<PsString>(&value); }
  const PsArray* as_array() const { return std::get_if<PsArray>(&value); }
  bool is_procedure_start() const { return value.index() == 4; }
};

void ps_skip_whitespace_and_comments(PsScanner& scanner);
std::optional<PsToken> ps_scanner_next(PsScanner& scanner);
std::optional<PsNumber> ps_next_number(PsScanner& scanner);
std::optional<PsString> ps_next_string(PsScanner& scanner);
std::optional<PsName> ps_next_name(PsScanner& scanner);
// As ps_scanner_next, but the position always moves on (unless the input is
// exhausted), so a loop over it ends.
std::optional<PsToken> ps_next_token_advancing(PsScanner& scanner);

// Decodes a string body into `out` (cleared first); false for a malformed
// body.
bool ps_decode_string(PsStringForm form, PsBytes body, std::vector<std::uint8_t>& out);
// Decodes a name's "#xx" escapes; absent for a malformed one.
std::optional<std::vector<std::uint8_t>> ps_decode_name(PsBytes raw);

// The decoders behind ps_decode_string, shared with the PDF syntax layer.
// Each appends to `out`; ASCII85 stops once `out` holds `limit` bytes.
bool ps_decode_literal(PsBytes body, std::vector<std::uint8_t>& out);
bool ps_decode_hex(PsBytes body, std::vector<std::uint8_t>& out);
bool ps_decode_ascii85(PsBytes body, std::vector<std::uint8_t>& out,
                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace tovrin::postscript
