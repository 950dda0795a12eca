/*
 * Turns the PDF dictionaries of a simple font, one whose codes are single bytes, into plain
 * records: widths, encoding, description and the ToUnicode map. The dictionary readers treat an
 * entry they cannot get in the expected type as absent and go on with defaults. An encoding read
 * here is later asked through name_of, where the font's own differences come before the base
 * table. The last two functions choose where predefined CMaps come from, and their result is the
 * resolver that read_to_unicode takes.
 */
#include "tovrin-interpret/font_dict.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin::interpret {

namespace {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxName;

std::optional<std::string> name_entry(const SyntaxDict& dict, std::string_view key) {
  auto name = syntax::syntax_dict_get_typed<SyntaxName>(dict, key);
  if (!name) return std::nullopt;
  return std::string(name->text());
}

// A number as an integer: reals truncated toward zero, NaN as 0, saturated.
std::int64_t truncated(const syntax::SyntaxNumber& n) {
  if (n.is_integer()) return n.integer();
  const double d = n.real();
  if (std::isnan(d)) return 0;
  // Casting a double outside the int64 range, about 9.223e18, is undefined, so both limits lie
  // just inside it. 9.3e18 gives the maximum, while 65.9 reaches the cast and gives 65.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

// The view can point into the differences map, so it lasts only while this encoding lives and that
// entry is unchanged.
std::optional<std::string_view> SimpleEncoding::name_of(std::uint8_t code) const {
  if (const auto it = differences.find(code); it != differences.end()) return std::string_view(it->second);
  if (base == BaseEncoding::BuiltIn) return std::nullopt;
  return glyph_name_of_code(base, code);
}

std::string_view strip_subset_tag(std::string_view name) {
  // Only the position of the first plus sign counts, not what stands before it: ABCDEF+Arial
  // becomes Arial, AB+Arial stays whole.
  if (name.find('+') == 6) return name.substr(7);
  return name;
}

SimpleWidths read_simple_widths(const SyntaxDict& font, const SyntaxDict* descriptor) {
  SimpleWidths out;
  if (descriptor) {
    if (auto w = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(*descriptor, "MissingWidth")) {
      out.missing_width = static_cast<float>(w->as_double());
    }
  }
  const auto first = syntax::syntax_dict_get_typed<std::uint64_t>(font, "FirstChar");
  const auto last = syntax::syntax_dict_get_typed<std::uint64_t>(font, "LastChar");
  auto widths = syntax::syntax_dict_get_typed<SyntaxArray>(font, "Widths");
  // All three entries are needed to place a width. Otherwise the vector stays empty, which callers
  // must test before indexing; when filled it has exactly 256 slots.
  if (!first || !last || !widths) return out;
  out.widths.assign(256, std::nullopt);
  // The cap keeps the index inside the vector whatever LastChar says. A FirstChar above 255 leaves
  // every slot unset.
  const std::uint64_t end = std::min<std::uint64_t>(*last, 255);
  syntax::SyntaxArrayIter iter(*widths);
  for (std::uint64_t code = *first; code <= end; ++code) {
    if (iter.at_end()) break;
    const auto element = syntax::syntax_array_next_typed<syntax::SyntaxObject>(iter);
    if (!element) break;
    // An element that is not a number still uses up its code: with FirstChar 65 and the elements
    // 500, a name, 600, code 66 stays unset and 67 gets 600.
    if (const auto* n = element->as_number()) out.widths[code] = static_cast<float>(n->as_double());
  }
  return out;
}

BaseEncoding base_encoding_by_name(const SyntaxDict& dict, std::string_view key) {
  const auto name = syntax::syntax_dict_get_typed<SyntaxName>(dict, key);
  if (!name) return BaseEncoding::BuiltIn;
  static constexpr std::pair<std::string_view, BaseEncoding> names[] = {
      {"StandardEncoding", BaseEncoding::Standard},
      {"MacRomanEncoding", BaseEncoding::MacRoman},
      {"WinAnsiEncoding", BaseEncoding::WinAnsi},
      {"MacExpertEncoding", BaseEncoding::MacExpert}};
  for (const auto& [text, base] : names) {
    if (name->text() == text) return base;
  }
  return BaseEncoding::BuiltIn;
}

SimpleEncoding read_simple_encoding(const SyntaxDict& font) {
  SimpleEncoding out;
  const auto encoding = syntax::syntax_dict_get_typed<SyntaxDict>(font, "Encoding");
  if (!encoding) {
    out.base = base_encoding_by_name(font, "Encoding");
    return out;
  }
  if (auto differences = syntax::syntax_dict_get_typed<SyntaxArray>(*encoding, "Differences")) {
    syntax::SyntaxArrayIter iter(*differences);
    std::int64_t code = 0;
    // A number sets the current code, and each name takes that code and moves it on by one: 65 /A
    // /B 200 /C gives 65 A, 66 B and 200 C. A later name for the same code replaces the earlier
    // one.
    while (!iter.at_end()) {
      const auto element = syntax::syntax_array_next_typed<syntax::SyntaxObject>(iter);
      if (!element) break;
      if (const auto* n = element->as_number()) {
        code = truncated(*n);
      } else if (const auto* name = element->as_name()) {
        // Names outside 0 to 255 are dropped but still counted, so -1 /x /y puts y at code 0.
        if (code >= 0 && code < 256) out.differences[static_cast<std::uint8_t>(code)] = std::string(name->text());
        // A saturated number can leave code at the int64 maximum, where one more step would
        // overflow.
        if (code < std::numeric_limits<std::int64_t>::max()) ++code;
      }
    }
  }
  out.base = base_encoding_by_name(*encoding, "BaseEncoding");
  return out;
}

FontDescription describe_font(const SyntaxDict& font, const SyntaxDict* descriptor) {
  FontDescription d;
  if (auto base = name_entry(font, "BaseFont")) d.name = std::string(strip_subset_tag(*base));
  if (descriptor) {
    if (auto n = name_entry(*descriptor, "FontName")) d.font_name = std::string(strip_subset_tag(*n));
    d.family = name_entry(*descriptor, "FontFamily");
    // Position plus one is cast to the enum, so this order must match FontStretch: Condensed at
    // position 2 becomes 3. An unlisted name leaves the default.
    static constexpr std::string_view stretches[] = {"UltraCondensed", "ExtraCondensed", "Condensed",
                                                     "SemiCondensed",  "SemiExpanded",   "Expanded",
                                                     "ExtraExpanded",  "UltraExpanded"};
    if (auto s = name_entry(*descriptor, "FontStretch")) {
      for (std::size_t i = 0; i < std::size(stretches); ++i) {
        if (*s == stretches[i]) d.stretch = static_cast<FontStretch>(i + 1);
      }
    }
    if (auto w = syntax::syntax_dict_get_typed<std::int64_t>(*descriptor, "FontWeight")) {
      // Clamping before the cast makes a negative weight 0 instead of letting it wrap to a huge
      // unsigned value.
      d.weight = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*w, 0, 0xFFFFFFFF));
    }
    if (auto f = syntax::syntax_dict_get_typed<std::int64_t>(*descriptor, "Flags")) {
      d.monospaced = (*f & 1) != 0;
      d.serif = (*f & 2) != 0;
      d.italic = (*f & 64) != 0;
      d.small_caps = (*f & 0x20000) != 0;
    }
  }
  // The BaseFont name can add italic to what Flags said but cannot clear it, and it is the only
  // source of bold here. The search is case-sensitive, and SemiBold counts as bold too.
  if (d.name) {
    d.italic = d.italic || d.name->find("Italic") != std::string::npos;
    d.bold = d.name->find("Bold") != std::string::npos;
  }
  return d;
}

std::optional<cmap::CMap> read_to_unicode(const SyntaxDict& font, const cmap::CMapResolver& resolver) {
  if (auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(font, "ToUnicode")) {
    auto bytes = syntax::syntax_stream_decoded_bytes(*stream);
    if (!bytes) return std::nullopt;
    // The view points into bytes, which has to stay alive until parse_cmap returns.
    const auto view = bytes->view();
    return cmap::parse_cmap(cmap::ByteView(view.data(), view.size()), resolver);
  }
  if (auto name = syntax::syntax_dict_get_typed<SyntaxName>(font, "ToUnicode")) {
    if (!resolver) return std::nullopt;
    const auto found = resolver->bytes(cmap::predefined_cmap_id(name->text()));
    if (!found) return std::nullopt;
    return cmap::parse_cmap(found->bytes, resolver);
  }
  return std::nullopt;
}

const std::shared_ptr<const CMapResolver>& default_cmap_resolver() {
  // One instance serves the whole process, because cmap_resolver_of recognises the default by
  // comparing pointers.
  static const std::shared_ptr<const CMapResolver> resolver =
      std::make_shared<const CMapResolver>([](const std::string& name) -> std::optional<CMapData> {
        const auto bytes = cmap::embedded_cmap_archive_once(cmap::predefined_cmap_id(name));
        if (!bytes) return std::nullopt;
        return std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end());
      });
  return resolver;
}

cmap::CMapResolver cmap_resolver_of(const InterpSettings& settings) {
  if (!settings.cmap_resolver || settings.cmap_resolver == default_cmap_resolver()) {
    return cmap::embedded_cmap_resolver();
  }
  const auto callable = settings.cmap_resolver;
  // The shared pointer is captured by value, so the callable stays alive even if the settings go
  // away first.
  return cmap::make_cmap_resolver([callable](const cmap::CMapName& name) -> std::optional<cmap::CMapBytes> {
    const std::string text = name.predefined() ? std::string(cmap::predefined_cmap_name(name.index))
                                               : std::string(name.bytes.begin(), name.bytes.end());
    if (!*callable) return std::nullopt;
    auto data = (*callable)(text);
    if (!data || !*data) return std::nullopt;
    // Moving the shared pointer into the result leaves the vector where it is, so a view taken
    // beforehand stays valid for as long as the owner stored beside it.
    const cmap::ByteView view(**data);
    return cmap::CMapBytes{view, std::move(*data)};
  });
}

}  // namespace tovrin::interpret
