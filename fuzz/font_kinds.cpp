// Loads a TrueType, CID-keyed or Type 3 font made from the input and shows
// codes with it: the first byte chooses. 0: the rest is a FontFile2
// program under one of five Flags values; otherwise the input up to its
// first zero byte is the font dictionary (object 5) and what follows it the
// data of stream object 6, which the dictionary may name as its CMap,
// CIDToGIDMap, program or glyph procedure.
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes the font under test into a minimal PDF, opens that file again and loads object 5 through
// the interpreter's own font loader. The font is then exercised twice: over all one-byte codes,
// and over a short string split by the font's own code rules. Files that do not open and fonts
// that do not load end the run quietly, and no result is compared with an expected one.
std::string pdf_of(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::map<int, std::size_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  // The table runs to the highest object number, so the map must not be empty. Numbers may have
  // gaps, as object 4 does here.
  const int size = objects.rbegin()->first + 1;
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n";
  for (int n = 0; n < size; ++n) {
    char line[32];
    const auto it = offsets.find(n);
    if (it == offsets.end()) {
      // Entry 0 heads the free list with generation 65535, and a gap is written as free with
      // generation 0. Both formats give the 20 bytes that a table entry must have.
      std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
    } else {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    }
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

std::string stream(const std::string& data) {
  // The length is the real byte count, so it stays right for data that holds zero bytes or the
  // word endstream.
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  // At least one byte must follow the selector, since the TrueType branch reads data[1].
  if (size < 2 || size > 1 << 20) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {3, "<< /Type /Page /MediaBox [0 0 10 10] >>"}};
  if (data[0] == 0) {
    static const char* const flags[] = {"", "/Flags 4", "/Flags 32", "/Flags 36", "/Flags 160"};
    objects[5] = "<< /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>";
    // The first byte of the font program also chooses the flags: 'O' is 79, and 79 % 5 picks
    // "/Flags 160". Index 0 leaves the Flags entry out.
    objects[7] = std::string("<< /Type /FontDescriptor ") + flags[data[1 % size] % 5] + " /FontFile2 6 0 R >>";
    objects[6] = stream(input);
  } else {
    // Without a zero byte, find returns npos and min turns it into the input's size, so everything
    // goes to the dictionary and the stream is empty. Only the first zero splits: later ones stay
    // in the stream data.
    const std::size_t zero = std::min(input.find('\0'), input.size());
    objects[5] = input.substr(0, zero);
    objects[6] = stream(zero < input.size() ? input.substr(zero + 1) : std::string());
  }
  const std::string text = pdf_of(objects);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  auto doc = syntax::syntax_pdf_open(bytes, {});
  if (!doc) return 0;
  // In the second form object 5 is raw input, so it may be missing or something other than a
  // dictionary.
  auto font_object = syntax::syntax_resolve_typed<syntax::SyntaxDict>(*doc->xref, {5, 0}, syntax::SyntaxContext(doc->xref));
  if (!font_object) return 0;
  // The caches are created anew for each input, so no font cached by one run can change the result
  // of the next.
  auto context = interpret::context_new(interpret::Matrix::identity(), interpret::Rect{0, 0, 10, 10}, doc->xref,
                                        interpret::default_settings(), interpret::create_shared_caches());
  const interpret::FontHandle font = interpret::load_font(*context, *font_object);
  if (!font) return 0;
  // Every one-byte code, then the input's last bytes as a shown string.
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::uint32_t glyph = interpret::font_code_to_glyph(*font, code);
    (void)interpret::glyph_width(*font, code, context->shared_limits());
    (void)interpret::glyph_text(*font, glyph);
    // Outlines are drawn for eight of the 256 codes: 0, 32 and so on up to 224.
    if (code % 32 == 0) (void)interpret::glyph_outline(*font, glyph, code);
  }
  // Taken from the whole input, so one of 24 bytes or fewer is shown entire, selector byte
  // included.
  const std::vector<std::uint8_t> shown(data + size - std::min<std::size_t>(size, 24), data + size);
  for (std::size_t at = 0; at < shown.size();) {
    const auto [code, length] = interpret::next_char_code(*font, shown, at);
    // A reported length of 0 still moves on by one byte, without which the loop would never end.
    at += std::max<std::uint32_t>(length, 1);
    const std::uint32_t glyph = interpret::font_code_to_glyph(*font, code);
    (void)interpret::glyph_width(*font, code, context->shared_limits());
    (void)interpret::vertical_origin_displacement(*font, code);
    (void)interpret::glyph_outline(*font, glyph, code);
    if (font->cid) (void)interpret::force_collection_unicode(*font->cid);
  }
  return 0;
}
