#include "tovrin-interpret/fonts.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"

namespace tovrin::interpret {

FontHandle load_font(const InterpContext& context, const syntax::SyntaxDict&) {
  context.report(InterpWarning::FontNotLoaded);
  return nullptr;
}

FontHandle default_font(const InterpContext&) { return nullptr; }

FontHandle standard_font_by_index(std::uint8_t) { return nullptr; }

std::optional<CMapData> embedded_cmap_archive_once(std::string_view name) {
  return (*default_cmap_resolver())(std::string(name));
}

}  // namespace tovrin::interpret
