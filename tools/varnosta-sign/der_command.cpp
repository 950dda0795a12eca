/*
 * Prints a DER structure as an indented text tree, one line per element with its offset, depth,
 * header length, content length, name and value. The outermost element is read first, and a
 * recursive walk then lists each constructed element's children before going on to the next
 * sibling. All lines gather in one string, and offsets are pointer distances from the start of the
 * input, so the elements must be views into that same buffer. The first malformed element stops
 * the walk, and the caller gets the error without the lines gathered so far.
 */
#include "sign_commands.hpp"

#include "pkcs7/der_element.hpp"
#include "sign/der_reader.hpp"
#include "sign/oid.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace sign_tool {
namespace {

using varnosta::pkcs7::Bytes;
using varnosta::pkcs7::DerElement;

// The low five bits are the tag number and the top two the class: 0x30 gives number 16, SEQUENCE,
// and 0xA0 gives "cont [ 0 ]". The constructed bit 0x20 is in neither mask, so it doesn't change
// the name.
std::string tag_name(std::uint8_t tag) {
  static constexpr std::array<std::string_view, 31> universal = {
      "EOC",       "BOOLEAN",   "INTEGER",         "BIT STRING",     "OCTET STRING",  "NULL",
      "OBJECT",    "OBJECT DESCRIPTOR", "EXTERNAL", "REAL",          "ENUMERATED",    "<ASN1 11>",
      "UTF8STRING", "<ASN1 13>", "<ASN1 14>",       "<ASN1 15>",      "SEQUENCE",      "SET",
      "NUMERICSTRING", "PRINTABLESTRING", "T61STRING", "VIDEOTEXSTRING", "IA5STRING", "UTCTIME",
      "GENERALIZEDTIME", "GRAPHICSTRING", "VISIBLESTRING", "GENERALSTRING", "UNIVERSALSTRING", "<ASN1 29>",
      "BMPSTRING"};
  const unsigned number = tag & 0x1F;
  switch (tag & 0xC0) {
    case 0x00: return std::string(universal[number]);
    case 0x40: return fmt::format("appl [ {} ]", number);
    case 0x80: return fmt::format("cont [ {} ]", number);
    default: return fmt::format("priv [ {} ]", number);
  }
}

std::string hex_upper(Bytes bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

// The value shown after the name, with its colon; empty for none.
std::string value_text(const DerElement& element) {
  const Bytes c = element.contents;
  const std::string_view text(reinterpret_cast<const char*>(c.data()), c.size());
  switch (element.tag) {
    // The byte is shown as a decimal number, so a true value encoded as FF reads ":255".
    case 0x01: return c.size() == 1 ? fmt::format(":{}", c[0]) : std::string();
    case 0x02: {
      if (c.empty()) return {};
      if (c[0] & 0x80) {
        // A negative value: its magnitude, the two's complement undone.
        std::vector<std::uint8_t> magnitude(c.begin(), c.end());
        // Inverts the bytes, then adds one from the last byte on. FF 7F becomes 00 80, then 00 81,
        // and prints ":-81", which is -129.
        for (std::uint8_t& b : magnitude) b = static_cast<std::uint8_t>(~b);
        for (std::size_t i = magnitude.size(); i-- > 0;) {
          // The carry goes on only while a byte wraps to zero: FF 00 inverts to 00 FF, and adding
          // one gives 01 00.
          if (++magnitude[i] != 0) break;
        }
        std::size_t first = 0;
        while (first + 1 < magnitude.size() && magnitude[first] == 0) ++first;
        return ":-" + hex_upper(Bytes(magnitude).subspan(first));
      }
      // Drops the leading zeros, such as the one that keeps a number positive, but never the last
      // byte: 00 80 prints ":80" and a lone 00 prints ":00".
      std::size_t first = 0;
      while (first + 1 < c.size() && c[first] == 0) ++first;
      return ":" + hex_upper(c.subspan(first));
    }
    case 0x06: {
      auto oid = varnosta::sign::read_oid(element);
      return oid ? ":" + *oid : std::string();
    }
    case 0x0C: case 0x12: case 0x13: case 0x14: case 0x16: case 0x17: case 0x18: case 0x1A:
      return ":" + std::string(text);
    default: return {};
  }
}

struct Walk {
  const std::uint8_t* base;
  bool strict;
  std::string out;

  void line(std::size_t offset, unsigned depth, std::size_t header, std::optional<std::size_t> length,
            bool constructed, const std::string& name, const std::string& value) {
    out += fmt::format("{:5}:d={:<2} hl={} ", offset, depth, header);
    out += length ? fmt::format("l={:4} ", *length) : std::string("l=inf  ");
    out += constructed ? "cons: " : "prim: ";
    out += std::string(depth, ' ');
    out += fmt::format("{:<18}", name);
    out += value;
    out += "\n";
  }

  std::expected<void, std::string> element(const DerElement& e, unsigned depth) {
    const auto offset = static_cast<std::size_t>(e.encoding.data() - base);
    const bool indefinite = e.indefinite();
    // The header is what remains of the encoding without the contents and, for an indefinite
    // length, without the two closing zero bytes. 30 80 02 01 05 00 00 gives 7 - 3 - 2 = 2.
    const std::size_t header = e.encoding.size() - e.contents.size() - (indefinite ? 2 : 0);
    line(offset, depth, header, indefinite ? std::nullopt : std::optional<std::size_t>(e.contents.size()),
         e.constructed(), tag_name(e.tag), e.constructed() ? std::string() : value_text(e));
    if (!e.constructed()) return {};
    auto children = varnosta::pkcs7::read_der_children(e);
    if (!children) return std::unexpected("malformed data: " + children.error().message);
    for (const DerElement& child : *children) {
      if (auto walked = element(child, depth + 1); !walked) return walked;
    }
    if (indefinite) {
      // The end marker gets its own line, one level down like the children. In the seven-byte
      // example above it lies at offset 5 from the element's start.
      line(offset + e.encoding.size() - 2, depth + 1, 2, 0, false, "EOC", "");
    }
    return {};
  }
};

}  // namespace

std::expected<std::string, std::string> der_tree(std::span<const std::uint8_t> der, bool strict) {
  auto first = varnosta::pkcs7::read_der_element(der, !strict, 0);
  if (!first) return std::unexpected("malformed data: " + first.error().message);
  Walk walk{der.data(), strict, {}};
  if (auto walked = walk.element(first->element, 0); !walked) return std::unexpected(walked.error());
  return std::move(walk.out);
}

}  // namespace sign_tool
