#pragma once

#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// The font services the interpreter calls. This build loads no fonts: the
// services answer none (a font dictionary that cannot be loaded is
// reported as warning 5), so no text is shown.
namespace tovrin::interpret {

class InterpContext;
struct InterpFont;
using FontHandle = std::shared_ptr<const InterpFont>;

// A font for a font dictionary, through the document's font cache; none,
// with warning 5 reported, when it cannot be loaded.
FontHandle load_font(const InterpContext& context, const syntax::SyntaxDict& font_dict);
// The settings' font resolver's answer for standard font 0, as a font.
FontHandle default_font(const InterpContext& context);
// Standard fonts 0 to 13 (sans, fixed-width and serif families of four,
// dingbats, symbol).
FontHandle standard_font_by_index(std::uint8_t index);
// A predefined CMap by name.
std::optional<CMapData> embedded_cmap_archive_once(std::string_view name);

}  // namespace tovrin::interpret
