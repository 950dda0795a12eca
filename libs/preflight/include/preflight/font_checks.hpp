#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interpret {
class ProgramBlob;
}

// The PDF/A checks of the fonts text is shown in, against their embedded
// programs: embedding, a glyph for every code shown (ISO 19005-2,
// 6.2.11.4.1), the glyph map of TrueType CIDFonts (6.2.11.3.2), CMaps against their CIDFonts
// (6.2.11.3.1, 6.2.11.3.3), CharSet and CIDSet (6.2.11.4.2), widths (6.2.11.5) and the
// encodings of TrueType fonts (6.2.11.6).
namespace varnosta::preflight {

inline constexpr std::uint64_t font_program_budget = 268435456;
inline constexpr std::uint64_t font_program_limit = 33554432;
// Widths that differ by no more than this (in thousandths of text space
// units per unit of font size) agree.
inline constexpr double width_tolerance = 1.0;

void check_fonts(const pdf::CosDocument& document, const std::vector<FontUse>& fonts,
                 std::vector<PdfaFinding>& findings);

// The program of a font's descriptor (for a Type0 font, its descendant's),
// opened; none when there is no program or it does not open. `present` is
// set when the descriptor names one.
std::shared_ptr<const tovrin::interpret::ProgramBlob> open_font_program(const pdf::CosDocument& document,
                                                                        const pdf::CosDictionary& font,
                                                                        pdf::DecodeBudget& budget, bool& present);

// Whether a CIDFont dictionary's CIDToGIDMap is a stream or the name
// Identity, as a TrueType CIDFont's must be.
bool cid_to_gid_map_given(const pdf::CosDocument& document, const pdf::CosDictionary& cid_font);

// A character collection as a CIDSystemInfo gives it.
struct CidCollection {
  std::string registry;
  std::string ordering;
  std::optional<std::int64_t> supplement;
};

// The collection a Type0 font's CMap maps codes into: a standard CMap's by
// its name (its supplement not known), an embedded one's by its
// CIDSystemInfo; none for Identity-H and Identity-V, other names and an
// embedded CMap that doesn't say.
std::optional<CidCollection> cmap_collection(const pdf::CosDocument& document, const pdf::CosDictionary& type0);
// The CIDSystemInfo of a dictionary (a CIDFont's or a CMap stream's); empty
// texts and no supplement where it doesn't give them.
CidCollection cid_font_collection(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary);
// A CIDFont's collection may take a CMap's CIDs: the same registry and
// ordering, and a supplement no lower where the CMap's is known.
bool collection_agrees(const CidCollection& font, const CidCollection& cmap);

// The descriptor of a font: its own, or for a Type0 font its first
// descendant's; none without one.
std::optional<pdf::CosDictionary> font_descriptor(const pdf::CosDocument& document, const pdf::CosDictionary& font);

}  // namespace varnosta::preflight
