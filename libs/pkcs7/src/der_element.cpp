/*
 * Cuts one tag-length-contents element off the front of a byte span and builds the other readers
 * on that step. read_der_element and indefinite_contents_length call each other: the end of an
 * indefinite length is found by reading the inner elements one after another, with depth counting
 * the open levels. read_der_exact and read_der_children start that step again at depth 0, and the
 * OCTET STRING reader recurses over children under its own level limit. Since elements are spans,
 * the input must outlive them. A failure at any level is passed up as the result of the whole
 * call.
 */
#include "pkcs7/der_element.hpp"

#include <charconv>
#include <limits>

namespace varnosta::pkcs7 {
namespace {

std::unexpected<DerError> malformed(std::string message) {
  return std::unexpected(DerError::malformed(std::move(message)));
}

// The length of the contents of an indefinite-length element whose
// contents start `contents`: the octets up to its end-of-contents.
std::expected<std::size_t, DerError> indefinite_contents_length(Bytes contents, unsigned depth) {
  if (depth > max_indefinite_depth) return malformed("BER elements nested too deeply");
  Bytes rest = contents;
  while (true) {
    if (rest.empty()) return malformed("an indefinite length with no end-of-contents");
    // Tested only where an element would start, so zero octets inside an inner element's contents
    // do not end the scan. For 02 01 05 00 00 the first read leaves two octets, and 5 - 2 gives a
    // length of 3.
    if (rest.size() >= 2 && rest[0] == 0x00 && rest[1] == 0x00) return contents.size() - rest.size();
    // The larger depth matters only if the inner element is indefinite too; a definite one is
    // stepped over by its length without a look inside.
    auto inner = read_der_element(rest, true, depth + 1);
    if (!inner) return std::unexpected(std::move(inner.error()));
    rest = inner->rest;
  }
}

std::expected<OctetString, DerError> read_octet_string_at(const DerElement& element, std::string_view context,
                                                          unsigned level) {
  if (element.tag == 0x04) return OctetString(element.contents);
  if (element.tag == 0x24 && element.lenient) {
    if (level > max_octet_string_levels) {
      return malformed(std::string(context) + ": OCTET STRING segments nested too deeply");
    }
    auto segments = read_der_children(element);
    if (!segments) return std::unexpected(std::move(segments.error()));
    std::vector<std::uint8_t> joined;
    // An upper bound: the contents also hold the segments' headers, so the joined octets always
    // fit.
    joined.reserve(element.contents.size());
    for (const DerElement& segment : *segments) {
      auto part = read_octet_string_at(segment, context, level + 1);
      if (!part) return std::unexpected(std::move(part.error()));
      // The span may point into a buffer owned by part, so it has to be copied before this
      // iteration ends.
      const Bytes bytes = part->bytes();
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    return OctetString(std::move(joined));
  }
  return malformed(std::string(context) + ": expected an OCTET STRING, found tag " + tag_text(element.tag));
}

}  // namespace

std::string tag_text(std::uint8_t tag) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "0x";
  text.push_back(digits[tag >> 4]);
  text.push_back(digits[tag & 0x0F]);
  return text;
}

std::expected<DerRead, DerError> read_der_element(Bytes input, bool allow_indefinite, unsigned depth) {
  if (input.empty()) return malformed("truncated DER");
  const std::uint8_t tag = input[0];
  // Five low bits all set announce a tag number that continues in further octets, which the
  // one-octet tag field could not hold.
  if ((tag & 0x1F) == 0x1F) return malformed("multi-byte DER tags are not supported");
  if (input.size() < 2) return malformed("truncated DER length");
  const std::uint8_t first = input[1];
  std::size_t header = 2;
  std::uint64_t length = 0;
  std::uint64_t trailer = 0;  // the end-of-contents octets
  if (first < 0x80) {
    length = first;
  } else if (first == 0x80) {
    if (!allow_indefinite) return malformed("indefinite lengths are not allowed in DER");
    if ((tag & 0x20) == 0) return malformed("an indefinite length needs a constructed element");
    auto scanned = indefinite_contents_length(input.subspan(2), depth);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    length = *scanned;
    trailer = 2;
  } else {
    const std::size_t count = first - 0x80;
    // The size check above keeps the subtraction from wrapping. For 30 82 01 the count is 2 but
    // one octet is left, so the read fails here.
    if (count > 4 || input.size() - 2 < count) return malformed("unsupported DER length");
    // Big-endian: 82 01 2C gives (1 << 8) | 0x2C = 300. Padding zeros are accepted, so 83 00 00 01
    // gives 1.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | input[2 + i];
    header += count;
  }
  if (length > std::numeric_limits<std::uint64_t>::max() - trailer) return malformed("DER length overflows");
  const std::uint64_t total = length + trailer;
  // The header is known to lie within the input by now, so the right side cannot wrap.
  if (total > input.size() - header) return malformed("DER element runs past the end");
  const auto contents_length = static_cast<std::size_t>(length);
  // For 30 80 02 01 05 00 00 the header is 2, the length 3 and the trailer 2, so the element ends
  // at 7 and rest is empty.
  const std::size_t end = header + static_cast<std::size_t>(total);
  DerRead read;
  read.element.contents = input.subspan(header, contents_length);
  read.element.encoding = input.first(end);
  read.element.tag = tag;
  read.element.lenient = allow_indefinite;
  read.rest = input.subspan(end);
  return read;
}

std::expected<DerElement, DerError> read_der_exact(Bytes input, bool allow_indefinite) {
  auto read = read_der_element(input, allow_indefinite, 0);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->rest.empty()) return malformed("trailing bytes after DER element");
  return read->element;
}

std::expected<std::vector<DerElement>, DerError> read_der_children(const DerElement& element) {
  std::vector<DerElement> children;
  Bytes rest = element.contents;
  while (!rest.empty()) {
    // Depth starts again at 0 for each child. A successful read consumes at least two octets, so
    // the loop ends.
    auto child = read_der_element(rest, element.lenient, 0);
    if (!child) return std::unexpected(std::move(child.error()));
    children.push_back(child->element);
    rest = child->rest;
  }
  return children;
}

std::expected<std::uint64_t, DerError> read_small_integer(const DerElement& element) {
  const Bytes c = element.contents;
  // A first octet from 0x80 up means a negative number. Nine octets fit only when the first is the
  // 00 that keeps a 64-bit value positive.
  if (element.tag != 0x02 || c.empty() || c.size() > 9 || c[0] >= 0x80 || (c.size() == 9 && c[0] != 0x00)) {
    return malformed("expected a small non-negative INTEGER");
  }
  std::uint64_t value = 0;
  for (std::uint8_t b : c) value = (value << 8) | b;
  return value;
}

std::expected<OctetString, DerError> read_octet_string(const DerElement& element, std::string_view context) {
  return read_octet_string_at(element, context, 1);
}

std::expected<std::uint32_t, DerError> parse_time_field(std::string_view text, std::size_t start,
                                                        std::size_t end) {
  auto is_boundary = [&](std::size_t at) {
    // The end of the text is tested first, so text[at] is not read there. Octets of the form
    // 10xxxxxx continue a UTF-8 character and may not start or end a field.
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  };
  if (start > end || end > text.size() || !is_boundary(start) || !is_boundary(end)) return malformed("time");
  std::string_view digits = text.substr(start, end - start);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '-') return malformed("time");
  std::uint32_t value = 0;
  const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so "4x" would pass as 4 if the end
  // position were not compared. A value above 32 bits sets ec.
  if (ec != std::errc() || at != digits.data() + digits.size()) return malformed("time");
  return value;
}

}  // namespace varnosta::pkcs7
