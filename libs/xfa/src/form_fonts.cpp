#include "xfa/form_fonts.hpp"

#include <array>

namespace varnosta::xfa {

namespace {

struct FontNames {
  std::string_view resource;
  std::string_view base;
};

constexpr std::array<FontNames, 12> font_table{{
    {"Helv", "Helvetica"},   {"HeBo", "Helvetica-Bold"}, {"HeOb", "Helvetica-Oblique"}, {"HeBO", "Helvetica-BoldOblique"},
    {"Cour", "Courier"},     {"CoBo", "Courier-Bold"},   {"CoOb", "Courier-Oblique"},   {"CoBO", "Courier-BoldOblique"},
    {"TiRo", "Times-Roman"}, {"TiBo", "Times-Bold"},     {"TiIt", "Times-Italic"},      {"TiBI", "Times-BoldItalic"},
}};

const FontNames& font_entry(std::uint8_t family, std::uint8_t bold, std::uint8_t italic) {
  const std::size_t row = family == 0 ? 0 : family == 1 ? 1 : 2;
  const std::size_t style = (bold != 0 ? 1 : 0) + (italic != 0 ? 2 : 0);
  return font_table[row * 4 + style];
}

}  // namespace

std::string_view standard_font_base_name(std::uint8_t family, std::uint8_t bold, std::uint8_t italic) {
  return font_entry(family, bold, italic).base;
}

std::string_view standard_font_resource_name(std::uint8_t family, std::uint8_t bold, std::uint8_t italic) {
  return font_entry(family, bold, italic).resource;
}

pdf::CosObject standard_font_dict(std::string_view base_font) {
  pdf::CosDictionary d;
  pdf::dict_set(d, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(d, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(d, "BaseFont", pdf::new_name_object(base_font));
  pdf::dict_set(d, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
  return pdf::CosObject::dictionary(std::move(d));
}

bool remove_usage_rights(pdf::CosDocument& document, pdf::CosDictionary& catalog) {
  const pdf::CosObject* entry = catalog.get("Perms");
  if (entry == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *entry);
  const pdf::CosDictionary* perms = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (perms == nullptr) return false;
  if (!pdf::dict_find(*perms, "UR3") && !pdf::dict_find(*perms, "UR")) return false;
  pdf::CosDictionary copy = pdf::clone_dict_entries(*perms);
  pdf::dict_remove(copy, "UR3");
  pdf::dict_remove(copy, "UR");
  if (copy.empty()) {
    pdf::dict_remove(catalog, "Perms");
  } else if (const pdf::CosObjectId* id = entry->as_reference()) {
    pdf::set_object(document, id->number, id->generation, pdf::CosObject::dictionary(std::move(copy)));
  } else {
    pdf::dict_set(catalog, "Perms", pdf::CosObject::dictionary(std::move(copy)));
  }
  return true;
}

}  // namespace varnosta::xfa
