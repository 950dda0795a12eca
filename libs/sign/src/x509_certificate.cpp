/*
 * Parses DER certificates, names and public keys into values whose fields are mostly views into
 * one shared copy of the input. A certificate is read field by field in its encoded order, then
 * its extensions one by one through apply_certificate_extension, and its validity times last. When
 * that fails, read_certificate tries again without the times and, failing that, extracts only an
 * identity. Names also get a canonical form, with case, spacing and string type evened out, and it
 * is this form that name equality, names_match and name_within_subtree compare.
 */
#include "sign/x509_certificate.hpp"

#include "base/utf8.hpp"
#include "pkcs7/der_encoder.hpp"
#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace varnosta::sign {
namespace {

using pkcs7::Bytes;
using pkcs7::DerElement;

// Converts to any std::expected whose error is SignError, so functions with different result types
// can all return it.
std::unexpected<SignError> malformed(std::string message) {
  return std::unexpected(SignError::malformed(std::move(message)));
}

// Views into the one buffer a certificate is parsed from.
class BufferViews {
 public:
  explicit BufferViews(pdf::SharedBuffer buffer) : buffer_(std::move(buffer)) {}
  const pdf::SharedBuffer& buffer() const { return buffer_; }
  Bytes whole() const { return Bytes(*buffer_); }
  // The part must lie inside buffer_, because its place is found by pointer difference: a part
  // that starts 4 bytes in and is 10 long becomes the range 4 to 14. A span of another buffer
  // would give a meaningless offset.
  pdf::SharedBytes view(Bytes part) const {
    const auto start = static_cast<std::uint64_t>(part.data() - buffer_->data());
    return pdf::SharedBytes(buffer_, start, start + part.size());
  }

 private:
  // The views are built with this shared buffer, which is how a certificate's fields outlive the
  // BufferViews that parsed it.
  pdf::SharedBuffer buffer_;
};

// Lossy, so fit for display only: different invalid bytes may give the same text. Comparisons go
// through comparable_text instead.
std::string text_of(Bytes bytes) {
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads big-endian 16-bit units and joins surrogate pairs, as in UTF-16. The bytes D8 3D DE 00
// give the units 0xD83D and 0xDE00, and so 0x10000 + 0xF400 + 0x200 = 0x1F600. An odd last byte is
// ignored.
std::string bmp_text(Bytes bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // The test of i + 1 keeps the read of the second unit inside the bytes.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char32_t low = static_cast<char32_t>(bytes[2 * i + 2] << 8 | bytes[2 * i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate that gets here has no partner and is no character by itself.
    base::append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? base::replacement_char : unit);
  }
  return out;
}

// The tags are the ASN.1 string types: 12 UTF8String, 19 PrintableString, 20 TeletexString, 22
// IA5String and 30 BMPString. Teletex bytes are taken as Latin-1, so 0xE9 becomes U+00E9. Any
// other type gives an empty text, not an error.
std::string attribute_text(const DerElement& value) {
  switch (value.tag) {
    case 12:
    case 19:
    case 22: return text_of(value.contents);
    case 20: {
      std::string out;
      for (std::uint8_t b : value.contents) base::append_utf8(out, b);
      return out;
    }
    case 30: return bmp_text(value.contents);
    default: return {};
  }
}

// The text of a string value in the types names compare as text, as UTF-8;
// none for another type or for bytes that do not decode, so that lossy
// decoding never makes two values one.
std::optional<std::string> comparable_text(const DerElement& value) {
  const Bytes bytes = value.contents;
  // These types are defined for ASCII alone. A byte of 0x80 or more has no agreed meaning in them,
  // so the value is left to be compared as encoded.
  const auto ascii = [&]() -> std::optional<std::string> {
    if (std::ranges::any_of(bytes, [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  };
  std::string out;
  switch (value.tag) {
    case 12: {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (!base::is_valid_utf8(text)) return std::nullopt;
      return std::string(text);
    }
    case 19:
    case 22:
    case 26: return ascii();
    case 20:
      for (std::uint8_t b : bytes) base::append_utf8(out, b);
      return out;
    case 30: {
      if (bytes.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          // Refuses a low surrogate that comes first, and a high one without two more bytes after
          // it.
          if (unit > 0xDBFF || i + 3 >= bytes.size()) return std::nullopt;
          const char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          base::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          // Together with the loop's own step this passes the four bytes of the pair.
          i += 2;
          continue;
        }
        base::append_utf8(out, unit);
      }
      return out;
    }
    // UniversalString, four bytes to a character. Each byte is widened before its shift, since a
    // shift by 24 could overflow an int.
    case 28: {
      if (bytes.size() % 4 != 0) return std::nullopt;
      for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const char32_t c = static_cast<char32_t>(bytes[i]) << 24 | static_cast<char32_t>(bytes[i + 1]) << 16 |
                           static_cast<char32_t>(bytes[i + 2]) << 8 | static_cast<char32_t>(bytes[i + 3]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        base::append_utf8(out, c);
      }
      return out;
    }
    default: return std::nullopt;
  }
}

// The text with white space trimmed from its ends, each inner run of it
// made one space, and ASCII letters in lower case.
std::string folded(std::string_view text) {
  // The white space set is the space and the characters from tab to carriage return, tested by
  // value so that the locale has no say.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::string out;
  bool pending_space = false;
  for (const char c : text) {
    if (space(c)) {
      // Stays false while nothing has been written, which drops leading space. Trailing space is
      // dropped because the flag is acted on only before a further character: "  North \t Sea "
      // becomes "north sea".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // Bytes of non-ASCII characters pass unchanged, so accented capitals and their small letters
    // stay different.
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The comparison form of a Name: each attribute's type with its text value
// folded as a UTF8String (any other value as encoded), the attributes of
// each RDN sorted, in the RDNs' order. An attribute that is not a type and
// a value stays as encoded.
std::optional<std::vector<std::uint8_t>> canonical_name(const DerElement& element) {
  if (element.tag != 0x30) return std::nullopt;
  auto rdns = read_children(element);
  if (!rdns) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (const DerElement& rdn : *rdns) {
    auto atvs = read_children(rdn);
    if (!atvs) return std::nullopt;
    std::vector<std::vector<std::uint8_t>> items;
    for (const DerElement& atv : *atvs) {
      auto parts = read_children(atv);
      if (!parts) return std::nullopt;
      // Copied whole, so it can match only an attribute with the same encoding.
      if (parts->size() != 2 || (*parts)[0].tag != 0x06) {
        items.emplace_back(atv.encoding.begin(), atv.encoding.end());
        continue;
      }
      const Bytes type = (*parts)[0].encoding;
      // Text of every comparable type is encoded again under one tag: a PrintableString "Example"
      // and a UTF8String "EXAMPLE" both become 0C 07 followed by "example".
      const std::optional<std::string> text = comparable_text((*parts)[1]);
      std::vector<std::uint8_t> value;
      if (text) {
        const std::string fold = folded(*text);
        const auto* data = reinterpret_cast<const std::uint8_t*>(fold.data());
        value = pkcs7::encode_der_element(12, std::span(data, fold.size()));
      } else {
        // The encoding includes the tag, so a value that is not comparable text equals only its
        // byte-for-byte twin.
        value.assign((*parts)[1].encoding.begin(), (*parts)[1].encoding.end());
      }
      const std::vector<std::uint8_t> pair[] = {{type.begin(), type.end()}, std::move(value)};
      items.push_back(pkcs7::encode_der_sequence(pair));
    }
    // An RDN is a set, so the order of its attributes carries no meaning and must not make two
    // names differ. The RDNs themselves keep their order, which does carry meaning.
    std::ranges::sort(items);
    std::vector<std::uint8_t> set;
    for (const auto& item : items) set.insert(set.end(), item.begin(), item.end());
    const std::vector<std::uint8_t> encoded = pkcs7::encode_der_element(rdn.tag, set);
    out.insert(out.end(), encoded.begin(), encoded.end());
  }
  return pkcs7::encode_der_element(0x30, out);
}

// The element must have been read from the buffer of views, since the name's der is a view into
// it. The canonical form is newly encoded and gets a buffer of its own.
std::expected<X509Name, SignError> parse_name_in(const BufferViews& views, const DerElement& element) {
  auto name = expect_tag(element, 0x30, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto rdns = read_children(element);
  if (!rdns) return std::unexpected(std::move(rdns.error()));
  X509Name result;
  for (const DerElement& rdn : *rdns) {
    auto atvs = read_children(rdn);
    if (!atvs) return std::unexpected(std::move(atvs.error()));
    for (const DerElement& atv : *atvs) {
      auto parts = read_children(atv);
      if (!parts) return std::unexpected(std::move(parts.error()));
      // Left out of the attributes for display, but canonical_name still keeps its encoding, so it
      // counts when names are compared.
      if (parts->size() != 2) continue;
      auto type = read_oid((*parts)[0]);
      if (!type) return std::unexpected(std::move(type.error()));
      result.attributes.emplace_back(std::move(*type), attribute_text((*parts)[1]));
    }
  }
  result.der = views.view(element.encoding);
  auto canonical = canonical_name(element);
  if (!canonical) return malformed("Name");
  result.canonical = pdf::SharedBytes::from_bytes(std::move(*canonical));
  return result;
}

// The contents of an INTEGER without its first octet when that is a
// padding zero.
Bytes unpadded(Bytes contents) {
  // DER puts a zero before an unsigned number whose top bit is set: 00 C1 is the number C1. The
  // size test keeps the number zero, a single 00, from becoming empty.
  if (contents.size() > 1 && contents[0] == 0) return contents.subspan(1);
  return contents;
}

// Sorts the key by its algorithm. A key of an unknown algorithm or curve is no error: it keeps its
// whole encoding in spki and a description, so that the certificate still reads and can be shown.
std::expected<PublicKey, SignError> parse_key_in(const BufferViews& views, const DerElement& element) {
  auto children = read_children(element);
  if (!children) return std::unexpected(std::move(children.error()));
  if (children->size() != 2) return malformed("SubjectPublicKeyInfo");
  auto algorithm = read_children((*children)[0]);
  if (!algorithm) return std::unexpected(std::move(algorithm.error()));
  if (algorithm->empty()) return malformed("key algorithm");
  auto oid = read_oid((*algorithm)[0]);
  if (!oid) return std::unexpected(std::move(oid.error()));
  auto bits = read_bit_string_bytes((*children)[1]);
  if (!bits) return std::unexpected(std::move(bits.error()));
  PublicKey key;
  // For RSA the bit string holds DER of its own, a sequence of the modulus and the exponent, and
  // needs a second round of parsing.
  if (*oid == oids::rsa_encryption) {
    auto rsa = read_der_strict(*bits);
    if (!rsa) return std::unexpected(std::move(rsa.error()));
    auto integers = read_children(*rsa);
    if (!integers) return std::unexpected(std::move(integers.error()));
    if (integers->size() != 2) return malformed("RSAPublicKey");
    key.kind = PublicKeyKind::Rsa;
    key.modulus = views.view(unpadded((*integers)[0].contents));
    key.exponent = views.view(unpadded((*integers)[1].contents));
    return key;
  }
  if (*oid == oids::ec_public_key) {
    // Set before the curve is known, for the two outcomes below that have nothing else to identify
    // the key by.
    key.spki = views.view(element.encoding);
    if (algorithm->size() < 2) {
      key.description = "elliptic curve ?";
      return key;
    }
    auto curve = read_oid((*algorithm)[1]);
    if (!curve) return std::unexpected(std::move(curve.error()));
    static constexpr std::pair<std::string_view, PublicKeyKind> curves[] = {
        {oids::prime256v1, PublicKeyKind::EcP256},
        {oids::secp384r1, PublicKeyKind::EcP384},
        {oids::secp521r1, PublicKeyKind::EcP521},
        {oids::brainpool_p256r1, PublicKeyKind::EcBrainpoolP256r1},
        {oids::brainpool_p384r1, PublicKeyKind::EcBrainpoolP384r1},
        {oids::brainpool_p512r1, PublicKeyKind::EcBrainpoolP512r1}};
    for (const auto& [known, kind] : curves) {
      if (*curve == known) {
        key.kind = kind;
        key.point = views.view(*bits);
        // The curve and the point now say everything, so the encoding set above is taken back.
        // Left in place, it would take part in the comparison of keys.
        key.spki = {};
        return key;
      }
    }
    key.description = "elliptic curve " + *curve;
    return key;
  }
  if (*oid == oids::ed25519) {
    key.kind = PublicKeyKind::Ed25519;
    key.point = views.view(*bits);
    return key;
  }
  key.description = "public key algorithm " + *oid;
  key.spki = views.view(element.encoding);
  return key;
}

// A validity time in the one form RFC 5280 (4.1.2.5) gives it: with the
// seconds and without a fraction of them.
std::expected<DerTime, SignError> read_certificate_time(const DerElement& element) {
  auto time = read_der_time(element);
  if (!time) return time;
  // YYMMDDHHMMSSZ in a UTCTime (tag 0x17) is 13 characters, YYYYMMDDHHMMSSZ in a GeneralizedTime
  // is 15. A time without seconds is shorter and one with a fraction is longer.
  if (element.contents.size() != (element.tag == 0x17 ? 13u : 15u)) {
    return malformed("a certificate's times must give seconds and no fraction");
  }
  return time;
}

// With `read_times` false the validity's times are left unread (at their
// defaults): what a certificate whose times do not read still says.
std::expected<X509Certificate, SignError> parse_certificate_in(const BufferViews& views,
                                                               bool read_times = true) {
  auto outer = read_der_strict(views.whole());
  if (!outer) return std::unexpected(std::move(outer.error()));
  auto certificate = expect_tag(*outer, 0x30, "Certificate");
  if (!certificate) return std::unexpected(std::move(certificate.error()));
  auto parts = read_children(*outer);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // The part that is signed, the signature algorithm and the signature value.
  if (parts->size() != 3) return malformed("Certificate");
  auto tbs = read_children((*parts)[0]);
  if (!tbs) return std::unexpected(std::move(tbs.error()));
  X509Certificate cert;
  // Set first: extension values are viewed through it.
  cert.der = views.view(views.whole());
  std::size_t at = 0;
  // Hands out the fields in their encoded order and null past the last. Each call moves on by one,
  // so the calls below must keep the order of the standard: one added or left out would shift
  // every later field.
  auto next = [&]() -> const DerElement* { return at < tbs->size() ? &(*tbs)[at++] : nullptr; };
  // The version is optional and marked by its tag. One that is present but does not read counts as
  // 2, the encoding of version 3.
  if (!tbs->empty() && (*tbs)[0].tag == 0xA0) {
    const std::optional<DerElement> inner = optional_explicit_inner(&(*tbs)[0]);
    cert.version = optional_small_integer(inner ? &*inner : nullptr).value_or(2);
    ++at;
  }
  const DerElement* serial = next();
  if (serial == nullptr) return malformed("serial");
  if (auto tagged = expect_tag(*serial, 0x02, "serial"); !tagged) return std::unexpected(std::move(tagged.error()));
  cert.serial = views.view(serial->contents);
  const DerElement* tbs_algorithm = next();
  if (tbs_algorithm == nullptr) return malformed("signature algorithm");
  // A certificate names its signature algorithm twice, here inside the signed part and again
  // outside it. Both are kept as encoded so that they can be compared.
  cert.tbs_signature_algorithm_der = views.view(tbs_algorithm->encoding);
  const DerElement* issuer = next();
  if (issuer == nullptr) return malformed("issuer");
  auto issuer_name = parse_name_in(views, *issuer);
  if (!issuer_name) return std::unexpected(std::move(issuer_name.error()));
  cert.issuer = std::move(*issuer_name);
  // Only the shape is checked here. The times themselves are read at the very end.
  const DerElement* validity = next();
  if (validity == nullptr) return malformed("validity");
  auto times = read_children(*validity);
  if (!times) return std::unexpected(std::move(times.error()));
  if (times->size() != 2) return malformed("validity");
  const DerElement* subject = next();
  if (subject == nullptr) return malformed("subject");
  auto subject_name = parse_name_in(views, *subject);
  if (!subject_name) return std::unexpected(std::move(subject_name.error()));
  cert.subject = std::move(*subject_name);
  const DerElement* key = next();
  if (key == nullptr) return malformed("public key");
  auto public_key = parse_key_in(views, *key);
  if (!public_key) return std::unexpected(std::move(public_key.error()));
  cert.public_key = std::move(*public_key);
  std::vector<Oid> seen_extensions;
  for (const DerElement* field = next(); field != nullptr; field = next()) {
    // The optional unique identifiers may stand between the key and the extensions; they are
    // passed over.
    if (field->tag != 0xA3) continue;
    auto list = read_explicit_inner(*field);
    if (!list) return std::unexpected(std::move(list.error()));
    auto extensions = read_children(*list);
    if (!extensions) return std::unexpected(std::move(extensions.error()));
    for (const DerElement& extension : *extensions) {
      auto items = read_children(extension);
      if (!items) return std::unexpected(std::move(items.error()));
      if (items->empty()) continue;
      const std::optional<Oid> oid = optional_oid(&(*items)[0]);
      if (!oid) continue;
      // RFC 5280 (4.2) allows one instance of each extension. With two,
      // readers pick different ones (the first, the last): a key usage or
      // a basic constraints read one way here would be read another way by
      // the issuer's software, so the certificate says nothing certain.
      if (std::ranges::find(seen_extensions, *oid) != seen_extensions.end()) {
        return malformed("the certificate has the extension " + *oid + " more than once");
      }
      // Noted before the value is looked at, so a repeat counts even when one of the two has a
      // value of the wrong type.
      seen_extensions.push_back(*oid);
      // The critical flag between identifier and value is optional, so the value is second or
      // third but always the last.
      const DerElement& value = items->back();
      if (value.tag != 0x04) continue;
      // An absent flag means not critical. DER writes true as FF, but anything other than a single
      // 00 counts as true here, which errs on the strict side.
      const bool critical = items->size() == 3 && (*items)[1].tag == 0x01 &&
                            !((*items)[1].contents.size() == 1 && (*items)[1].contents[0] == 0x00);
      // Recorded and not refused: the certificate still parses, and its user decides what the
      // unknown extension means.
      if (critical && !oids::is_recognised_extension(*oid)) cert.unknown_critical_extensions.push_back(*oid);
      apply_certificate_extension(cert, *oid, value.contents);
      if (*oid == oids::ext_key_usage) cert.extended_key_usage_critical = critical;
    }
  }
  // Header included, for the issuer's signature is computed over exactly these bytes.
  cert.tbs_der = views.view((*parts)[0].encoding);
  cert.signature_algorithm_der = views.view((*parts)[1].encoding);
  auto signature = read_bit_string_bytes((*parts)[2]);
  if (!signature) return std::unexpected(std::move(signature.error()));
  cert.signature = views.view(*signature);
  // With the times read last, an error in them means that all else has read. A second call that
  // skips them then succeeds, which read_certificate relies on.
  if (!read_times) return cert;
  auto not_before = read_certificate_time((*times)[0]);
  if (!not_before) return std::unexpected(std::move(not_before.error()));
  auto not_after = read_certificate_time((*times)[1]);
  if (!not_after) return std::unexpected(std::move(not_after.error()));
  cert.not_before = *not_before;
  cert.not_after = *not_after;
  return cert;
}

// The shared view of a part of an extension value: inside the
// certificate's buffer when the value lies there, else a copy.
pdf::SharedBytes view_of(const X509Certificate& certificate, Bytes part) {
  const Bytes whole = certificate.der.bytes();
  if (certificate.der.buffer() != nullptr && !whole.empty() && part.data() >= whole.data() &&
      part.data() + part.size() <= whole.data() + whole.size()) {
    // The certificate may itself start inside a larger buffer, so its own start is added: a part
    // 20 bytes into a certificate that starts at 100 begins at 120.
    const auto start = certificate.der.start() + static_cast<std::uint64_t>(part.data() - whole.data());
    return pdf::SharedBytes(certificate.der.buffer(), start, start + part.size());
  }
  return pdf::SharedBytes::from_bytes(pdf::ByteBuffer(part.begin(), part.end()));
}

void apply_basic_constraints(X509Certificate& cert, Bytes value) {
  // Set before the value is read. An extension that is present but does not read therefore makes
  // the certificate one that is no CA, instead of one that says nothing.
  cert.has_basic_constraints = true;
  cert.is_ca = false;
  cert.path_len_constraint.reset();
  auto sequence = read_der_strict(value);
  if (!sequence) return;
  auto items = read_children(*sequence);
  if (!items) return;
  if (!items->empty() && (*items)[0].tag == 0x01) {
    const Bytes flag = (*items)[0].contents;
    cert.is_ca = !(flag.size() == 1 && flag[0] == 0x00);
  }
  for (const DerElement& item : *items) {
    if (item.tag != 0x02) continue;
    const std::optional<std::uint64_t> length = optional_small_integer(&item);
    // A length that does not read becomes 0, the strictest limit, and one too large for 32 bits
    // becomes the largest value.
    cert.path_len_constraint =
        length ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*length, 0xFFFFFFFFu)) : 0u;
    break;
  }
}

void apply_key_usage(X509Certificate& cert, Bytes value) {
  // A key usage that does not read stays at 0, with no use allowed.
  cert.key_usage = 0;
  auto bits = read_der_strict(value);
  if (!bits) return;
  // The first octet of a BIT STRING's contents is the count of unused bits, so the flags start at
  // c[1].
  const Bytes c = bits->contents;
  std::uint16_t usage = 0;
  for (std::size_t octet = 0; octet < 2 && octet + 1 < c.size(); ++octet) {
    for (unsigned i = 0; i < 8; ++i) {
      // ASN.1 numbers bits from the top of an octet, the result from the bottom. Contents of 05 A0
      // have bits 0 and 2 set, so usage is 1 + 4 = 5; the top bit of a second octet becomes bit 8.
      if (c[octet + 1] & (0x80 >> i)) usage |= static_cast<std::uint16_t>(1u << (8 * octet + i));
    }
  }
  cert.key_usage = usage;
}

void apply_authority_key_id(X509Certificate& cert, Bytes value) {
  auto sequence = read_der_strict(value);
  if (!sequence) return;
  auto items = read_children(*sequence);
  if (!items) {
    cert.authority_key_id.reset();
    return;
  }
  cert.authority_key_id.reset();
  for (const DerElement& item : *items) {
    // The key identifier has the context tag 0, in primitive or constructed form. Its contents are
    // the bare identifier, in the same form as subject_key_id, so the two can be compared
    // directly.
    if (item.tag == 0x80 || item.tag == 0xA0) {
      cert.authority_key_id = view_of(cert, item.contents);
      return;
    }
  }
}

void apply_crl_points(X509Certificate& cert, Bytes value) {
  auto sequence = read_der_strict(value);
  if (!sequence) return;
  auto points = read_children(*sequence);
  if (!points) return;
  // A point that does not read is skipped, and the others still give their addresses.
  for (const DerElement& point : *points) {
    auto fields = read_children(point);
    if (!fields) continue;
    for (const DerElement& field : *fields) {
      if (field.tag != 0xA0) continue;
      auto name = read_explicit_inner(field);
      if (!name || name->tag != 0xA0) continue;
      // The names stand one after another with no sequence header of their own, so they are read
      // in turn from what remains. One that does not read ends the list, but addresses already
      // found are kept.
      Bytes rest = name->contents;
      while (!rest.empty()) {
        auto general = read_element(rest);
        if (!general) break;
        if (general->element.tag == 0x86) cert.crl_urls.push_back(text_of(general->element.contents));
        rest = general->rest;
      }
    }
  }
}

void apply_authority_info(X509Certificate& cert, Bytes value) {
  auto sequence = read_der_strict(value);
  if (!sequence) return;
  auto descriptions = read_children(*sequence);
  if (!descriptions) return;
  for (const DerElement& description : *descriptions) {
    auto items = read_children(description);
    if (!items || items->size() < 2) continue;
    const std::optional<Oid> method = optional_oid(&(*items)[0]);
    // Takes only OCSP responders given as a URI (tag 0x86). Other access methods are passed over.
    if (method && *method == oids::ad_ocsp && (*items)[1].tag == 0x86) {
      cert.ocsp_urls.push_back(text_of((*items)[1].contents));
    }
  }
}

// The identity of a certificate, read leniently and no deeper than the
// serial, the issuer and the extensions' identifiers and key identifier.
std::optional<CertificateIdentity> read_identity(Bytes der) {
  auto outer = pkcs7::read_der_element(der, true, 0);
  if (!outer || outer->element.tag != 0x30) return std::nullopt;
  auto parts = read_children(outer->element);
  if (!parts || parts->empty()) return std::nullopt;
  auto tbs = read_children((*parts)[0]);
  if (!tbs) return std::nullopt;
  // The index of the serial. With a version present it is 1, which puts the issuer at 3, the
  // validity at 4 and the subject at 5; without one, each is one lower.
  std::size_t at = !tbs->empty() && (*tbs)[0].tag == 0xA0 ? 1 : 0;
  // The serial, the signature algorithm, the issuer.
  if (at + 2 >= tbs->size() || (*tbs)[at].tag != 0x02 || (*tbs)[at + 2].tag != 0x30)
    return std::nullopt;
  const Bytes serial = (*tbs)[at].contents;
  const Bytes issuer = (*tbs)[at + 2].encoding;
  // The identity holds copies, not views, so it does not depend on the caller's bytes.
  CertificateIdentity identity{
      {issuer.begin(), issuer.end()}, {serial.begin(), serial.end()}, std::nullopt, {}};
  // After the validity, the subject.
  if (at + 4 < tbs->size() && (*tbs)[at + 4].tag == 0x30) {
    const Bytes subject = (*tbs)[at + 4].encoding;
    identity.subject.assign(subject.begin(), subject.end());
  }
  for (std::size_t i = at + 3; i < tbs->size(); ++i) {
    if ((*tbs)[i].tag != 0xA3) continue;
    auto list = read_explicit_inner((*tbs)[i]);
    // From here on a failure only ends the search: the serial and issuer already found are still
    // returned.
    if (!list) break;
    auto extensions = read_children(*list);
    if (!extensions) break;
    for (const DerElement& extension : *extensions) {
      auto items = read_children(extension);
      if (!items || items->empty() || items->back().tag != 0x04) continue;
      const std::optional<Oid> oid = optional_oid(&(*items)[0]);
      if (!oid || *oid != oids::subject_key_identifier) continue;
      auto key_id = pkcs7::read_der_element(items->back().contents, true, 0);
      if (key_id)
        identity.subject_key_id.emplace(key_id->element.contents.begin(),
                                        key_id->element.contents.end());
    }
  }
  return identity;
}

}  // namespace

bool same_bytes(const pdf::SharedBytes& a, const pdf::SharedBytes& b) {
  return std::ranges::equal(a.bytes(), b.bytes());
}

// Equal names may differ in encoding, such as in case or string type. The attributes' display text
// plays no part, because it is decoded lossily.
bool operator==(const X509Name& a, const X509Name& b) { return same_bytes(a.canonical, b.canonical); }

// Equal bytes match at once, even when they would not pass the strict reader. Otherwise the
// encoded name is brought to canonical form, and one that does not read matches nothing.
bool names_match(pkcs7::Bytes encoded, const X509Name& name) {
  if (std::ranges::equal(encoded, name.der.bytes())) return true;
  const auto element = read_der_strict(encoded);
  if (!element) return false;
  const auto canonical = canonical_name(*element);
  return canonical && std::ranges::equal(*canonical, name.canonical.bytes());
}

// Each kind of key fills only some of the fields and leaves the rest at their defaults, so
// comparing all of them works for every kind. Keys that are not supported are told apart by spki.
bool operator==(const PublicKey& a, const PublicKey& b) {
  return a.kind == b.kind && same_bytes(a.modulus, b.modulus) && same_bytes(a.exponent, b.exponent) &&
         same_bytes(a.point, b.point) && a.description == b.description && same_bytes(a.spki, b.spki);
}

bool operator==(const X509Certificate& a, const X509Certificate& b) { return same_bytes(a.der, b.der); }

// Copies the input first, so the caller may release its bytes once this returns.
std::expected<X509Certificate, SignError> parse_certificate(pkcs7::Bytes der) {
  return parse_certificate_in(BufferViews(std::make_shared<const pdf::ByteBuffer>(der.begin(), der.end())));
}

// Falls back in steps, so that a certificate that fails to read can still be named in a report or
// recognised as an issuer. The error kept is that of the first, full attempt.
std::expected<X509Certificate, UnreadCertificate> read_certificate(pkcs7::Bytes der) {
  const BufferViews views(std::make_shared<const pdf::ByteBuffer>(der.begin(), der.end()));
  auto read = parse_certificate_in(views);
  if (read) return std::move(*read);
  UnreadCertificate unread{std::move(read.error()), std::nullopt, std::nullopt};
  // Succeeds just when the times were the only trouble, since nothing else differs between the two
  // passes.
  if (auto rest = parse_certificate_in(views, false)) {
    unread.without_times = std::move(*rest);
  } else {
    unread.identity = read_identity(der);
  }
  return std::unexpected(std::move(unread));
}

// The element is copied and read again from the copy, for the views of the result must point into
// a buffer they share. The new reading keeps the element's own leniency.
std::expected<X509Name, SignError> parse_name(const pkcs7::DerElement& element) {
  const BufferViews views(std::make_shared<const pdf::ByteBuffer>(element.encoding.begin(), element.encoding.end()));
  auto copy = pkcs7::read_der_element(views.whole(), element.lenient, 0);
  if (!copy) return std::unexpected(SignError::from_der(std::move(copy.error())));
  return parse_name_in(views, copy->element);
}

std::expected<PublicKey, SignError> parse_public_key_info(const pkcs7::DerElement& element) {
  const BufferViews views(std::make_shared<const pdf::ByteBuffer>(element.encoding.begin(), element.encoding.end()));
  auto copy = pkcs7::read_der_element(views.whole(), element.lenient, 0);
  if (!copy) return std::unexpected(SignError::from_der(std::move(copy.error())));
  return parse_key_in(views, copy->element);
}

// A name is within the subtree when its leading RDNs equal all those of the base: C=SE, O=North,
// CN=A is within C=SE, O=north, but not the other way round. If either does not read, the answer
// is false.
bool name_within_subtree(pkcs7::Bytes name, pkcs7::Bytes base) {
  const auto rdns_of =
      [](pkcs7::Bytes encoded,
         std::vector<std::uint8_t>& canonical) -> std::optional<std::vector<DerElement>> {
    const auto element = read_der_strict(encoded);
    if (!element) return std::nullopt;
    auto folded_name = canonical_name(*element);
    if (!folded_name) return std::nullopt;
    // The elements returned point into this buffer, so it belongs to the caller and must outlive
    // them. That is why both vectors are declared outside the lambda.
    canonical = std::move(*folded_name);
    auto sequence = read_der_strict(canonical);
    if (!sequence) return std::nullopt;
    auto rdns = read_children(*sequence);
    if (!rdns) return std::nullopt;
    return std::move(*rdns);
  };
  std::vector<std::uint8_t> base_canonical;
  std::vector<std::uint8_t> name_canonical;
  const auto base_rdns = rdns_of(base, base_canonical);
  const auto name_rdns = rdns_of(name, name_canonical);
  if (!base_rdns || !name_rdns || base_rdns->size() > name_rdns->size()) return false;
  return std::ranges::equal(*base_rdns, std::span(*name_rdns).first(base_rdns->size()),
                            [](const DerElement& a, const DerElement& b) {
                              return std::ranges::equal(a.encoding, b.encoding);
                            });
}

// Expects certificate.der to be set already, or the values are copied instead of viewed.
// Alternative names, name constraints and addresses are added to what is there, while the other
// extensions replace it. An identifier not listed here is ignored.
void apply_certificate_extension(X509Certificate& certificate, const Oid& oid, pkcs7::Bytes value) {
  if (oid == oids::subject_alt_name) {
    certificate.subject_alt_names.push_back(view_of(certificate, value));
  } else if (oid == oids::name_constraints) {
    certificate.name_constraints.push_back(view_of(certificate, value));
  } else if (oid == oids::basic_constraints) {
    apply_basic_constraints(certificate, value);
  } else if (oid == oids::key_usage) {
    apply_key_usage(certificate, value);
  } else if (oid == oids::subject_key_identifier) {
    // The value is an OCTET STRING inside the extension's own, so its header is taken off to leave
    // the bare identifier.
    if (auto element = read_der_strict(value)) certificate.subject_key_id = view_of(certificate, element->contents);
  } else if (oid == oids::authority_key_identifier) {
    apply_authority_key_id(certificate, value);
  } else if (oid == oids::ext_key_usage) {
    // Assigned even when the value does not read, and then empty: the extension counts as present
    // but allows no purpose.
    std::vector<Oid> purposes;
    if (auto sequence = read_der_strict(value); sequence && sequence->tag == 0x30) {
      if (auto items = read_children(*sequence)) {
        if (auto list = collect_oids(*items)) purposes = std::move(*list);
      }
    }
    certificate.extended_key_usage = std::move(purposes);
  } else if (oid == oids::crl_distribution_points) {
    apply_crl_points(certificate, value);
  } else if (oid == oids::authority_info_access) {
    apply_authority_info(certificate, value);
  }
}

// Gives the contents of the key's bit string without the algorithm around it. An RSA key is
// encoded anew from its two numbers, other supported keys return their point, and the rest are
// read out of spki. The result is empty when that does not read.
std::vector<std::uint8_t> public_key_bytes(const PublicKey& key) {
  if (key.kind == PublicKeyKind::Rsa) {
    const std::vector<std::uint8_t> items[] = {pkcs7::encode_der_unsigned_integer(key.modulus.bytes()),
                                               pkcs7::encode_der_unsigned_integer(key.exponent.bytes())};
    return pkcs7::encode_der_sequence(items);
  }
  if (key.kind != PublicKeyKind::Unsupported) {
    const Bytes bytes = key.point.bytes();
    return {bytes.begin(), bytes.end()};
  }
  auto spki = read_der_strict(key.spki.bytes());
  if (!spki) return {};
  auto children = read_children(*spki);
  if (!children || children->size() < 2) return {};
  auto bits = read_bit_string_bytes((*children)[1]);
  if (!bits) return {};
  return {bits->begin(), bits->end()};
}

}  // namespace varnosta::sign
