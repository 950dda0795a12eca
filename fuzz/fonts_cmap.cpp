// Fuzzes the CMap readers: the encoding CMap of composite fonts and the
// ToUnicode reader, with lookups and encoding through the map read.
#include "fonts/cmap_text.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace varnosta::fonts;

// Reads the same text as both kinds of CMap and puts the two results into one composite font,
// which then splits, decodes and encodes text. Malformed text is expected; it aborts only if the
// code space is out of order or splitting loses or invents bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CidCmap cid = read_cid_cmap(text);
  for (std::size_t i = 1; i < cid.code_space.size(); ++i) {
    if (cid.code_space[i - 1].byte_count > cid.code_space[i].byte_count) std::abort();
  }
  PdfFont font = default_helvetica_font();
  font.is_cid = true;
  font.code_space.kind = cid.code_space.empty() ? CodeSpace::TwoByteIdentity : CodeSpace::Ranges;
  font.code_space.ranges = cid.code_space;
  // The ranges are ordered by byte count, as checked above, so the last one has the longest codes.
  font.code_length = cid.code_space.empty() ? 2 : cid.code_space.back().byte_count;
  font.unicode_map = {};
  font.reverse_map.clear();
  read_tounicode_cmap(text, font.unicode_map);
  std::uint64_t covered = 0;
  for (const CharCode& code : split_char_codes(font, text.substr(0, 64))) covered += code.length;
  // Bytes that match no range, or a code cut short at the end, must still be counted: three bytes
  // under two-byte codes have to add up to 3.
  if (covered != std::min<std::size_t>(size, 64)) std::abort();
  const std::string decoded = decode_font_text(font, text.substr(0, 256));
  (void)encode_text_for_font(font, decoded.substr(0, 64));
  (void)encode_text_for_font(font, "A\xEF\xBF\xBD\xF0\x9F\x98\x80");
  return 0;
}
