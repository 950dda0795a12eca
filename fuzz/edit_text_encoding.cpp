// Fuzzes the writing mode of a composite font's CMap chain and the text of
// codes: the input, cut at 0xFF bytes, is up to eight CMap programs; a
// piece's first byte says whether its dictionary names the next piece
// through UseCMap and what its WMode entry is. The pieces are also read as
// a ToUnicode CMap whose codes are then looked up.
#include "edit/text_encoding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using fuzz_pdf::make_pdf;
using fuzz_pdf::stream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && pieces.size() < 8) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  // Objects: 1 catalogue, 2 pages, 3 the font, 4.. the CMaps.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                     "<< /Type /Font /Subtype /Type0 /Encoding 4 0 R >>"};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const unsigned flags = pieces[i].empty() ? 0 : static_cast<unsigned char>(pieces[i][0]);
    std::string entries;
    if (flags & 1) entries += " /UseCMap " + std::to_string(4 + (i + 1 + (flags >> 4)) % pieces.size()) + " 0 R";
    if (flags & 2) entries += " /WMode " + std::to_string((flags >> 2) & 3);
    if (flags & 8) entries += " /UseCMap /Identity-V";
    bodies.push_back("<< /Length " + std::to_string(pieces[i].size()) + entries + " >>\nstream\n" + pieces[i] +
                     "\nendstream");
  }
  const std::string text = make_pdf(bodies);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  const pdf::SharedObject font = pdf::resolve_object(*document, pdf::CosObject::reference(3, 0));
  if (!font || font->as_dictionary() == nullptr) std::abort();
  (void)edit::read_text_encoding(*document, *font->as_dictionary());

  fonts::PdfFont reader = fonts::default_helvetica_font();
  fonts::read_tounicode_cmap(pieces[0], reader.unicode_map);
  for (std::uint32_t code : {0u, 0x20u, 0x41u, 0xFFu, 0x100u, 0xFFFFu, 0x10000u, 0x12345u, 0xFFFFFFFFu}) {
    (void)edit::unicode_text_for_code(reader, code);
  }
  return 0;
}
