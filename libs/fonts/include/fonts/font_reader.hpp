#pragma once

#include "fonts/cmap_text.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading a font dictionary of a document into a PdfFont: the metrics of
// every font kind, the code-to-Unicode map, and what the reader adds around
// them. Reading never fails; what cannot be read keeps the fallback values.
namespace varnosta::fonts {

// The state of reading one font: the document, the operation's budget, and
// whether a stream of this font was refused because the budget ran out.
struct FontReadContext {
  const pdf::CosDocument& document;
  pdf::DecodeBudget& budget;
  bool budget_exhausted = false;
};

// The metric side of a font dictionary (widths, code space, CID ranges and
// widths, Type 3 scale and extent, style flags, ascent and descent, the
// nearest standard font).
PdfFont read_font_metrics(const pdf::CosDictionary& font, FontReadContext& context);

// /BaseFont as text (invalid UTF-8 replaced); for a Type3 font without one
// the descriptor's /FontName; otherwise empty.
std::string font_base_name(const pdf::CosDocument& document, const pdf::CosDictionary& font);

// A stream of the font decoded under the context's budget with an output
// cap; none on failure, marking the context when the budget refused it.
std::optional<pdf::ByteBuffer> decode_font_stream(FontReadContext& context,
                                                  const pdf::CosStream& stream,
                                                  std::uint64_t cap);

// The dictionary (a stream's dictionary for a stream) that the value
// resolves to, as a copy; none for anything else.
std::optional<pdf::CosDictionary> resolve_optional_dictionary(const pdf::CosDocument& document,
                                                              const pdf::CosObject* value);

// The code-to-Unicode map: ToUnicode, then for simple fonts the encoding,
// the embedded program's glyph names and Differences.
UnicodeMap read_font_unicode_map(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                                 bool composite, FontReadContext& context);

// Adds the singles and ranges of a ToUnicode CMap's text to the map and
// rebuilds its lookup tables.
void read_tounicode_cmap(std::string_view text, UnicodeMap& map);

// The code space and code-to-CID ranges of a predefined CMap named as a
// composite font's encoding, its own ranges before those of the CMaps it
// uses; none for Identity-H and Identity-V (two-byte codes that are their
// CIDs) and for a name no predefined CMap has.
std::optional<CidCmap> predefined_encoding_cmap(std::string_view name);

// The character collection (the Ordering of Adobe's Japan1, GB1, CNS1 or
// Korea1) whose CIDs a predefined CMap gives; none for any other.
std::optional<std::string> predefined_encoding_ordering(std::string_view name);

// Whether a composite font over a predefined Unicode CMap (UniGB-UTF16-H,
// UniJIS-UCS2-H, ...) draws the character with a glyph of its collection:
// the character's code in the CMap's form goes to a CID other than 0. A
// character the CMap gives no CID (U+10FFFD, or U+00EB in UniGB-UTF16-H)
// would draw the notdef glyph; false as well for a character the form
// cannot write and for a name no predefined CMap has.
bool unicode_cmap_draws(std::string_view cmap_name, char32_t c);

// Adds to the map, for a composite font whose codes go to CIDs through its
// encoding CMap (the font's CID ranges), the text of each code in the
// collection's own CID-to-Unicode map; nothing for any other collection.
// The codes read (at most 262,144) are paid from the budget as the bytes of
// a map; false, with nothing added, when it cannot pay.
bool add_collection_texts(const PdfFont& font, std::string_view ordering, UnicodeMap& map, pdf::DecodeBudget& budget);

// The ToUnicode CMap text that maps every two-byte code outside the control
// and surrogate ranges to the character of the same value.
const std::string& identity_tounicode_text();

// The whole font: metrics, name and its classification, the glyph set of a
// subset composite font, the code length, the Unicode map, widths from an
// embedded program, the reverse map and the legacy Devanagari mark.
PdfFont read_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                      pdf::DecodeBudget& budget);

// read_pdf_font with a fresh budget without a byte limit.
PdfFont load_pdf_font(const pdf::CosDocument& document, const pdf::CosDictionary& font);

// Whether /Encoding resolves to the name Identity-H.
bool is_identity_h_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font);

// The budget of the one-font readers: no byte limit.
pdf::DecodeBudget unlimited_decode_budget();

}  // namespace varnosta::fonts
