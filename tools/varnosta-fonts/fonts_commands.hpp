#pragma once

#include "fonts/pdf_font.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The commands of varnosta-fonts, shared with the tests that compare what
// they read with outside tools.
namespace varnosta::fonts_tool {

// One font resource of a page: its name and its dictionary.
struct PageFont {
  std::string resource;
  pdf::CosDictionary dictionary;
};

// The page's Resources, inherited along /Parent when the page has none.
pdf::CosDictionary page_resources(const pdf::CosDocument& document, pdf::CosObjectId page);
// The entries of a resources dictionary's /Font that resolve to
// dictionaries, in order.
std::vector<PageFont> resource_fonts(const pdf::CosDocument& document,
                                     const pdf::CosDictionary& resources);

// Every page font as load_pdf_font reads it, one line each.
std::expected<std::string, std::string> list_fonts(const pdf::CosDocument& document);

// One string a page shows: the font it is shown in, its bytes and its text.
struct ShownString {
  std::shared_ptr<const fonts::PdfFont> font;
  std::string bytes;
  std::string text;
};

// The strings that Tj, TJ, ' and " show on each page (form XObjects
// entered), in content order.
std::expected<std::vector<std::vector<ShownString>>, std::string> page_strings(
    const pdf::CosDocument& document);

// The decoded text of every string the pages show, one entry a page.
std::expected<std::vector<std::string>, std::string> page_texts(const pdf::CosDocument& document);

// check_font_for_embedding's message, or the family and PostScript names.
std::expected<std::string, std::string> check_font(std::span<const std::uint8_t> font);

// A one-page document showing the text in the font, embedded whole.
std::expected<pdf::ByteBuffer, std::string> embed_text_page(std::span<const std::uint8_t> font,
                                                            std::string_view text);

// shape_thai_text as JSON: the advance and the glyphs with their texts and
// positions.
std::expected<std::string, std::string> shape_json(std::span<const std::uint8_t> font,
                                                   std::string_view text, bool full_font);

}  // namespace varnosta::fonts_tool
