#pragma once

#include "tovrin-interpret/glyph_names.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-cmap/cmap.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The entries simple fonts share: widths, encoding, the description used to
// choose a substitute, and the ToUnicode map every font kind reads. Every
// reader is lenient: a missing or malformed entry gives an empty or default
// value.
namespace tovrin::interpret {

struct SimpleWidths {
  // Empty (no table) or 256 entries by code; none marks a missing width.
  std::vector<std::optional<float>> widths;
  float missing_width = 0;
};

struct SimpleEncoding {
  BaseEncoding base = BaseEncoding::BuiltIn;
  std::map<std::uint8_t, std::string> differences;
  // The name a code has by its differences, else by the base encoding when
  // that is not the program's own.
  std::optional<std::string_view> name_of(std::uint8_t code) const;
};

enum class FontStretch : std::uint8_t {
  Normal = 0, UltraCondensed, ExtraCondensed, Condensed, SemiCondensed, SemiExpanded, Expanded, ExtraExpanded,
  UltraExpanded
};

struct FontDescription {
  std::optional<std::string> name;       // BaseFont without its subset tag
  std::optional<std::string> font_name;  // the descriptor's FontName without its subset tag
  std::optional<std::string> family;
  std::optional<cmap::CidSystemInfo> cid_system_info;
  FontStretch stretch = FontStretch::Normal;
  std::uint32_t weight = 400;
  bool monospaced = false;
  bool serif = false;
  bool italic = false;
  bool bold = false;
  bool small_caps = false;
};

// "ABCDEF+Name" gives "Name": only when the first "+" is the seventh byte.
std::string_view strip_subset_tag(std::string_view name);

SimpleWidths read_simple_widths(const syntax::SyntaxDict& font, const syntax::SyntaxDict* descriptor);
SimpleEncoding read_simple_encoding(const syntax::SyntaxDict& font);
BaseEncoding base_encoding_by_name(const syntax::SyntaxDict& dict, std::string_view key);
FontDescription describe_font(const syntax::SyntaxDict& font, const syntax::SyntaxDict* descriptor);
std::optional<cmap::CMap> read_to_unicode(const syntax::SyntaxDict& font, const cmap::CMapResolver& resolver);

// The CMap resolver of a run's settings: the built-in archive for the
// default settings (with its shared parses), else the settings' own.
cmap::CMapResolver cmap_resolver_of(const InterpSettings& settings);
// The settings' default CMap resolver: the built-in archive, by name.
const std::shared_ptr<const CMapResolver>& default_cmap_resolver();

}  // namespace tovrin::interpret
