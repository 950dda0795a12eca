// Fuzzes read_pdf_font on the font dictionaries of a document: every
// dictionary that names a font kind is read under a small budget, its codes
// split, measured, decoded and encoded, and its program returned for reuse.
#include "fonts/font_program.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(source, pdf::SecurityCredentials::none(), 64u << 20);
  if (!document) return 0;
  int fonts_read = 0;
  for (const std::uint32_t number : pdf::list_object_numbers(*document)) {
    if (fonts_read >= 16) break;
    const pdf::SharedObject object =
        pdf::get_object(*document, number, pdf::object_generation(*document, number));
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr || dict->get("Subtype") == nullptr) continue;
    ++fonts_read;
    pdf::DecodeBudget budget = pdf::new_decode_budget(32u << 20, 1000);
    const fonts::PdfFont font = fonts::read_pdf_font(*document, *dict, budget);
    const std::string shown = "\x00\x41\x01\x02\x81\x40 abc";
    for (const fonts::CharCode& code : fonts::split_char_codes(font, shown)) {
      (void)fonts::font_code_width(font, code.code);
    }
    const std::string text = fonts::decode_font_text(font, shown);
    (void)fonts::encode_text_for_font(font, text);
    (void)fonts::encode_text_for_font(font, "Hello");
    pdf::DecodeBudget program_budget = pdf::new_decode_budget(32u << 20, 1000);
    (void)fonts::read_embedded_font_program(*document, *dict, program_budget);
  }
  return 0;
}
