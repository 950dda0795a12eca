/*
 * Turns objects into PDF syntax appended to a byte buffer. The public write functions wrap
 * write_any, except write_dictionary, which enters at write_entries; write_any switches on the
 * object's kind and recurses into the contents of arrays, dictionaries and streams. A RenumberMap
 * pointer travels down that recursion, so the same code serves plain and renumbered output, and
 * null means that references keep their numbers. References are printed and not followed, so
 * cycles between indirect objects cannot make the recursion endless.
 */
#include "pdf/object_writer.hpp"

#include "writer/output.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace varnosta::pdf {
namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Magnitudes up to this are written as integers when a real is integral.
constexpr double integer_form_limit = 2147483647.0;

// The longest 64-bit value is the lowest negative one with 20 characters, so to_chars cannot run
// out of room in 24 and its error code is not looked at. It writes no terminator; result.ptr marks
// the end of the digits.
void write_integer(std::int64_t value, ByteBuffer& out) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.insert(out.end(), buffer.data(), result.ptr);
}

// A byte that makes a string awkward to write literally.
bool is_awkward(std::uint8_t byte) {
  // Tab, line feed and carriage return do not count towards the switch to hex, as the literal form
  // spells them in two characters.
  if (byte == 0x09 || byte == 0x0A || byte == 0x0D) return false;
  return byte < 0x20 || byte > 0x7E;
}

void write_hex_string(std::string_view bytes, ByteBuffer& out) {
  out.reserve(out.size() + 2 * bytes.size() + 2);
  out.push_back('<');
  for (const char c : bytes) {
    // char may be signed, so without this cast a byte such as 0xE9 could be negative and the shift
    // below would give an index outside hex_digits.
    const auto byte = static_cast<std::uint8_t>(c);
    out.push_back(static_cast<std::uint8_t>(hex_digits[byte >> 4]));
    out.push_back(static_cast<std::uint8_t>(hex_digits[byte & 0x0F]));
  }
  out.push_back('>');
}

void write_literal_string(std::string_view bytes, ByteBuffer& out) {
  out.push_back('(');
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case 0x08: detail::append_text(out, "\\b"); break;
      case 0x09: detail::append_text(out, "\\t"); break;
      case 0x0A: detail::append_text(out, "\\n"); break;
      case 0x0C: detail::append_text(out, "\\f"); break;
      case 0x0D: detail::append_text(out, "\\r"); break;
      // Parentheses are escaped whether or not they balance, so no nesting count is needed to keep
      // the string from ending early.
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(byte);
        break;
      default:
        if (byte >= 0x20 && byte <= 0x7E) {
          out.push_back(byte);
        } else {
          // Three octal digits are written even for small values, so a digit that follows in the
          // text is not read as part of the escape. For example 0xE9 splits into 3, 5 and 1 and
          // becomes \351.
          out.push_back('\\');
          out.push_back(static_cast<std::uint8_t>('0' + (byte >> 6)));
          out.push_back(static_cast<std::uint8_t>('0' + ((byte >> 3) & 7)));
          out.push_back(static_cast<std::uint8_t>('0' + (byte & 7)));
        }
    }
  }
  out.push_back(')');
}

void write_string(const CosString& string, ByteBuffer& out) {
  std::size_t awkward = 0;
  for (const char c : string.bytes) awkward += is_awkward(static_cast<std::uint8_t>(c)) ? 1 : 0;
  // With 8 bytes the limit is 2: two awkward bytes still give a literal, three give hex. An empty
  // string has no awkward bytes, so it comes out as () unless its hex flag is set.
  const std::size_t length = string.bytes.empty() ? 1 : string.bytes.size();
  // Literal while at most a quarter of the bytes are awkward: 4 * awkward is
  // above the length exactly when awkward is above length / 4 rounded down.
  if (string.hex || awkward > length / 4) {
    write_hex_string(string.bytes, out);
  } else {
    write_literal_string(string.bytes, out);
  }
}

// Besides bytes outside the visible ASCII range, the escaped ones are those that would end the
// name or, for '#', be taken as the start of an escape. The space, 0x20, falls under the first
// test.
bool name_byte_needs_escape(std::uint8_t byte) {
  if (byte < 0x21 || byte > 0x7E) return true;
  switch (byte) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// The bytes are the name without its slash and without escapes: "A B" is written as /A#20B.
// Passing an already escaped name would escape its '#' again.
void write_name(std::string_view bytes, ByteBuffer& out) {
  out.push_back('/');
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (name_byte_needs_escape(byte)) {
      out.push_back('#');
      out.push_back(static_cast<std::uint8_t>(hex_digits[byte >> 4]));
      out.push_back(static_cast<std::uint8_t>(hex_digits[byte & 0x0F]));
    } else {
      out.push_back(byte);
    }
  }
}

void write_reference(const CosObjectId& id, ByteBuffer& out) {
  detail::append_format(out, "{} {} R", id.number, id.generation);
}

// The writers below take the renumbering to write references with, or none
// to write them as they are.
void write_any(const CosObject& object, const RenumberMap* map, ByteBuffer& out);

// Nothing separates a value from the next key, because that key begins with a slash, which ends
// the token before it. Entries keep the order in which the dictionary yields them.
void write_entries(const CosDictionary& dict, const RenumberMap* map, ByteBuffer& out) {
  detail::append_text(out, "<<");
  for (const auto& entry : dict.entries()) {
    write_name(entry.key, out);
    out.push_back(' ');
    write_any(entry.value, map, out);
  }
  detail::append_text(out, ">>");
}

// The dictionary with /Length set to the data's length, as dict_set would
// set it in a copy: in its place when the dictionary has one, else last.
void write_stream(const CosStream& stream, const RenumberMap* map, ByteBuffer& out) {
  const auto data = stream.data.bytes();
  const auto length = static_cast<std::int64_t>(data.size());
  detail::append_text(out, "<<");
  bool length_written = false;
  for (const auto& entry : stream.dict.entries()) {
    write_name(entry.key, out);
    out.push_back(' ');
    // The stored value is passed over even when it is a reference, so a stale length never reaches
    // the output and the renumbering is not consulted for it.
    if (entry.key == "Length") {
      write_integer(length, out);
      length_written = true;
    } else {
      write_any(entry.value, map, out);
    }
  }
  if (!length_written) {
    write_name("Length", out);
    out.push_back(' ');
    write_integer(length, out);
  }
  detail::append_text(out, ">>");
  detail::append_text(out, "\nstream\n");
  // The bytes go out as they are held, with no filter applied here, so the dictionary's /Filter
  // has to describe them already. The newline before endstream is not part of the length.
  detail::append_bytes(out, data);
  detail::append_text(out, "\nendstream");
}

// Each accessor is dereferenced without a check, which relies on kind() having named the matching
// case. A new kind needs a case here, since the switch has no default and would write nothing for
// it.
void write_any(const CosObject& object, const RenumberMap* map, ByteBuffer& out) {
  switch (object.kind()) {
    case CosKind::Null:
      detail::append_text(out, "null");
      break;
    case CosKind::Boolean:
      detail::append_text(out, *object.as_boolean() ? "true" : "false");
      break;
    case CosKind::Integer:
      write_integer(*object.as_integer(), out);
      break;
    case CosKind::Real:
      detail::append_text(out, format_real(*object.as_real()));
      break;
    case CosKind::String:
      write_string(*object.as_string(), out);
      break;
    case CosKind::Name:
      write_name(object.as_name()->bytes, out);
      break;
    case CosKind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : *object.as_array()) {
        // Without the space, neighbouring numbers would merge: 1 and 2 would read as 12.
        if (!first) out.push_back(' ');
        first = false;
        write_any(item, map, out);
      }
      out.push_back(']');
      break;
    }
    case CosKind::Dictionary:
      write_entries(*object.as_dictionary(), map, out);
      break;
    case CosKind::Stream:
      write_stream(*object.as_stream(), map, out);
      break;
    case CosKind::Reference: {
      if (map == nullptr) {
        write_reference(*object.as_reference(), out);
        break;
      }
      // As renumber_references: a reference without a new number is null.
      const auto it = map->find(*object.as_reference());
      if (it == map->end()) {
        detail::append_text(out, "null");
      } else {
        // Renumbered objects have generation 0, matching the header that
        // write_indirect_object_renumbered gives them.
        write_reference(CosObjectId{it->second, 0}, out);
      }
      break;
    }
  }
}

}  // namespace

std::string format_real(double value) {
  // PDF has no notation for infinities or NaN.
  if (!std::isfinite(value)) return "0";
  // The bound also keeps the conversion to an integer within range. Negative zero passes this test
  // and comes out as "0", without a sign.
  if (std::trunc(value) == value && std::fabs(value) <= integer_form_limit) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  // The shortest digits that read back as the same value, taken from the
  // scientific form and laid out in plain notation. (The fixed form of
  // to_chars prints large values exactly instead of in their shortest
  // digits: 1e23 would become 99999999999999991611392.)
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const bool negative = !text.empty() && text.front() == '-';
  const std::size_t e_position = text.find('e');
  const std::string_view mantissa = text.substr(negative ? 1 : 0, e_position - (negative ? 1 : 0));
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a '+' after the 'e' is stepped over;
  // otherwise the exponent would stay 0.
  std::from_chars(text.data() + e_position + 1 + (text[e_position + 1] == '+' ? 1 : 0),
                  text.data() + text.size(), exponent);
  // The digits without their point, to be read as first digit, point, rest, times ten to the
  // exponent. 1234.5 arrives as 1.2345e+03 and leaves "12345" with exponent 3.
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  std::string plain;
  if (negative) plain.push_back('-');
  const auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    // For 0.00125 the digits are "125" and the exponent is -3, so two zeros go between the point
    // and the digits.
    plain += "0.";
    plain.append(static_cast<std::size_t>(-exponent - 1), '0');
    plain += digits;
  } else if (exponent >= count - 1) {
    // The digits end at or before the units place, so zeros fill the rest: 1e23 has one digit and
    // gets 23 zeros.
    plain += digits;
    plain.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    // The point falls inside the digits, after exponent + 1 of them: "12345" with exponent 3
    // splits into 1234 and 5.
    plain.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    plain.push_back('.');
    plain.append(digits, static_cast<std::size_t>(exponent + 1));
  }
  if (plain == "-0") return "0";
  // Integral values above the integer limit get a trailing point, as in "10000000000.", so that
  // they read back as reals and not as integers too large for some readers.
  if (plain.find('.') == std::string::npos) plain.push_back('.');
  return plain;
}

void write_object(const CosObject& object, ByteBuffer& out) { write_any(object, nullptr, out); }

void write_object_renumbered(const CosObject& object, const RenumberMap& map, ByteBuffer& out) {
  write_any(object, &map, out);
}

void write_dictionary(const CosDictionary& dict, ByteBuffer& out) {
  write_entries(dict, nullptr, out);
}

void write_indirect_object(std::uint32_t number, std::uint16_t generation,
                           const CosObject& object, ByteBuffer& out) {
  detail::append_format(out, "{} {} obj\n", number, generation);
  write_any(object, nullptr, out);
  detail::append_text(out, "\nendobj\n");
}

// Takes the object's new number, already looked up by the caller; the map is applied only to the
// references inside the object.
void write_indirect_object_renumbered(std::uint32_t number, const CosObject& object,
                                      const RenumberMap& map, ByteBuffer& out) {
  detail::append_format(out, "{} 0 obj\n", number);
  write_any(object, &map, out);
  detail::append_text(out, "\nendobj\n");
}

}  // namespace varnosta::pdf
