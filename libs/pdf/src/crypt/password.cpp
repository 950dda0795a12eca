/*
 * Turns a UTF-8 password into the bytes that key derivation expects. For Aes256 it is normalised
 * with SASLprep and cut to 127 bytes; for the other kinds it is converted to PDFDocEncoding, at
 * most 32 bytes, and padded where a fixed length is needed.
 */
#include "pdf/crypt.hpp"

#include "base/utf8.hpp"
#include "pdf/sasl_prep.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace varnosta::pdf {
namespace {

// The characters that PDFDocEncoding places at 0x18 to 0x1F.
constexpr char32_t accents_18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// The characters that PDFDocEncoding places at 0x80 to 0xA0; 0 where the
// encoding leaves the code undefined.
constexpr char32_t upper_80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

std::optional<std::uint8_t> pdfdoc_byte(char32_t c) {
  // These ranges have the same code in both encodings. 0xA0 is left out because PDFDocEncoding has
  // the euro sign there, the last entry of upper_80.
  if (c <= 0x17 || (c >= 0x20 && c <= 0x7F) || (c >= 0xA1 && c <= 0xFF)) {
    return static_cast<std::uint8_t>(c);
  }
  for (std::size_t i = 0; i < std::size(accents_18); ++i) {
    if (accents_18[i] == c) return static_cast<std::uint8_t>(0x18 + i);
  }
  for (std::size_t i = 0; i < std::size(upper_80); ++i) {
    if (upper_80[i] != 0 && upper_80[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

constexpr std::size_t max_sasl_bytes = 127;

base::SecureBytes sasl_password(ByteSpan utf8) {
  std::optional<base::SecureBytes> prepared = sasl_prep(utf8);
  // If preparation fails, the password is used as it was given.
  base::SecureBytes out = prepared ? std::move(*prepared) : base::SecureBytes(utf8);
  // The limit counts bytes, so a multi-byte character may be cut.
  if (out.size() > max_sasl_bytes) out.resize(max_sasl_bytes);
  return out;
}

}  // namespace

PdfDocPassword pdfdoc_password(ByteSpan utf8) {
  PdfDocPassword result;
  result.bytes = base::SecureBytes(32);
  std::size_t produced = 0;
  const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // An ill-formed sequence decodes to U+FFFD, which has no byte.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const std::optional<std::uint8_t> byte = pdfdoc_byte(c);
    if (!byte) {
      result.has_unmapped = true;
      // Skipped without a placeholder: three characters with an unmapped one in the middle give
      // two bytes.
      continue;
    }
    // The loop goes on past 32 bytes so that has_unmapped covers the whole password.
    if (produced < 32) result.bytes[produced++] = *byte;
  }
  result.bytes.resize(produced);
  return result;
}

// A 5-byte password is followed by the first 27 padding bytes, an empty one becomes the padding
// itself, and 32 bytes pass unchanged.
base::SecureBytes pad_password(ByteSpan prepared) {
  base::SecureBytes out(32);
  const std::size_t n = std::min<std::size_t>(prepared.size(), 32);
  std::copy_n(prepared.begin(), n, out.data());
  std::copy_n(password_padding.begin(), 32 - n, out.data() + n);
  return out;
}

// Leaves the result unpadded, whereas padded_password gives exactly 32 bytes for kinds other than
// Aes256.
base::SecureBytes prepare_password(SecurityKind kind, ByteSpan utf8) {
  if (kind == SecurityKind::Aes256) return sasl_password(utf8);
  return pdfdoc_password(utf8).bytes;
}

base::SecureBytes padded_password(SecurityKind kind, ByteSpan utf8) {
  if (kind == SecurityKind::Aes256) return sasl_password(utf8);
  const base::SecureBytes prepared = pdfdoc_password(utf8).bytes;
  return pad_password(prepared.span());
}

}  // namespace varnosta::pdf
