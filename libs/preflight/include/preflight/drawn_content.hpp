#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/resource_scans.hpp"
#include "preflight/transparency.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovrin::cmap {
struct CMap;
}

// What a document draws, as the PDF/A checks of colour, fonts and inline
// images need it: the content of every page, of the form XObjects, patterns
// and Type 3 glyphs the content paints with, and of the annotations' normal
// appearances, interpreted as far as those checks go. Resources that no
// content paints with are not looked at.
namespace varnosta::preflight {

enum class ColourFamily : std::uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };
// How a device colour space was met: as the colour space itself, as the
// alternate space of a Separation or DeviceN space, or as the base of an
// Indexed space.
enum class ColourRole : std::uint8_t { Direct = 0, Alternate = 1, IndexedBase = 2 };

inline constexpr std::size_t colour_family_count = 3;
inline constexpr std::size_t colour_role_count = 3;

// A device colour family painted with where no Default colour space of the
// family was in force, by role.
struct ColourUse {
  std::array<std::array<bool, colour_role_count>, colour_family_count> uncovered{};
  std::array<bool, colour_family_count> used{};
  bool any_uncovered(ColourFamily family) const;
};

// The resources in force where some device colour was painted without a
// Default colour space: the object whose Resources entry they are (a page,
// a form XObject, a pattern, an appearance stream, a Type 3 font).
struct UncoveredScope {
  ColourFamily family = ColourFamily::Gray;
  pdf::CosObjectId owner;
};

// A transparency group that blends in a device colour space.
struct GroupSpaceUse {
  ColourFamily family = ColourFamily::Gray;
  bool covered = false;  // a Default colour space of the family was in force
};

// One font that text was shown in.
struct FontUse {
  std::optional<pdf::CosObjectId> id;  // none for a font written directly
  pdf::CosDictionary dictionary;       // a copy
  bool rendered = false;               // shown in a rendering mode other than 3 (invisible)
  bool composite = false;              // Type0
  // Simple fonts: the codes shown visibly. Composite fonts: the CIDs shown
  // visibly, and whether some shown bytes formed no code of the encoding.
  std::bitset<256> codes;
  std::set<std::uint32_t> cids;
  bool unmapped_code = false;
  // Every code (simple fonts) or CID (composite fonts) shown in any
  // rendering mode, invisible text included: what text extraction reads.
  std::bitset<256> text_codes;
  std::set<std::uint32_t> text_cids;
  // A composite font's shown bytes that its CMap doesn't read (or it has
  // none that can be read), in any rendering mode.
  bool text_unread = false;
};

struct DrawnContent {
  ColourUse colour;
  std::vector<UncoveredScope> uncovered_scopes;  // each (family, owner) once
  std::vector<GroupSpaceUse> group_spaces;
  // An ICCBased CMYK colour space painted in while overprinting was on for
  // that painting and the overprint mode was 1.
  bool icc_cmyk_overprint = false;
  // An inline image compressed with LZW.
  bool inline_lzw = false;
  // An inline image that asks to be interpolated (I true).
  bool inline_interpolate = false;
  // A hexadecimal string written with an odd number of digits or with bytes
  // other than digits and white space.
  bool malformed_hex_string = false;
  // The rendering intents content sets with ri, or inline images give, that
  // aren't one of the four standard names, and whether one isn't a name.
  std::set<std::string> rendering_intents;
  bool rendering_intent_not_name = false;
  // Content that had to be read could not be decoded, or the walk's budget
  // ran out: what the walk reports may then be incomplete.
  bool unreadable = false;
  std::vector<FontUse> fonts;
  // The ICCBased profile streams of the colour spaces painted in.
  std::set<pdf::CosObjectId> icc_profiles;
  // The content streams the survey read.
  std::set<pdf::CosObjectId> read_streams;
  // For each page in order, the transparency and the blend modes of what it
  // paints: the graphics states its content sets, the images, transparency
  // groups, patterns and glyphs it draws, its annotations' appearances.
  // Graphics states and forms that resources name but nothing paints with
  // add nothing. Shorter than the page list when the walk stopped early.
  std::vector<TransparencySummary> page_transparency;
};

// The limits of one walk.
struct DrawnContentLimits {
  std::uint64_t decode_bytes = 1073741824;
  std::uint64_t operations = 50000000;
  std::uint32_t depth = 32;
};

DrawnContent survey_drawn_content(const pdf::CosDocument& document, const DrawnContentLimits& limits = {});

// The content that the survey didn't read, as it isn't painted (forms,
// patterns and glyph procedures that resources name but content doesn't
// use, or that nothing names), judged once each for what a file's content
// answers to whether it is painted or not: hexadecimal strings (6.1.6) and
// inline images compressed with LZW (6.1.10). What depends on painting,
// colour, fonts and transparency, is not asked of it.
void judge_unpainted_content(const pdf::CosDocument& document, const ObjectList& objects, DrawnContent& drawn);

// The encoding CMap of a composite font (a predefined or embedded CMap,
// Identity-H and Identity-V); none when it can't be read.
std::shared_ptr<const tovrin::cmap::CMap> font_encoding_cmap(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& font);

// The CIDs of a shown string in a composite font; `unmapped` is set when
// some bytes form no code of the CMap's code space.
std::vector<std::uint32_t> shown_cids(const tovrin::cmap::CMap& cmap, std::string_view bytes, bool& unmapped);

}  // namespace varnosta::preflight
