#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The PDF/A checks that one object can be judged by: actions, annotations
// and their appearance dictionaries, widget and form-field actions, stream
// filters and external data, images, form, reference and PostScript
// XObjects, and embedded files. Fonts are judged by what text shows with
// them (font_checks.hpp).
namespace varnosta::preflight {

inline constexpr std::string_view forbidden_annotation_subtypes[] = {"Sound", "Movie", "Screen", "3D",
                                                                     "RichMedia"};
// The annotation types ISO 32000-1 defines; PDF/A allows no other.
inline constexpr std::string_view defined_annotation_subtypes[] = {
    "Text",      "Link",      "FreeText",       "Line",       "Square",     "Circle",   "Polygon",
    "PolyLine",  "Highlight", "Underline",      "Squiggly",   "StrikeOut",  "Stamp",    "Caret",
    "Ink",       "Popup",     "FileAttachment", "Sound",      "Movie",      "Widget",   "Screen",
    "PrinterMark", "TrapNet", "Watermark",      "3D",         "Redact"};
// At most this many action dictionaries are examined in one walk.
inline constexpr std::uint64_t max_examined_actions = 1024;

void check_pdfa_objects(const pdf::CosDocument& document, PdfaLevel level,
                        const pdf::CosDictionary& dictionary, const pdf::CosObject& object, bool on_page,
                        std::uint64_t page_index, std::vector<PdfaFinding>& findings);

// Whether a dictionary with an S entry counts as an action (a structure
// element's S is its type).
bool looks_like_action(const pdf::CosDictionary& dictionary);

// The name of the first forbidden action of the chain ("JavaScript",
// "Named Print"), "too deeply chained" when the walk grows too large, or
// nothing when the whole chain is allowed.
std::optional<std::string> find_forbidden_action(const pdf::CosDocument& document,
                                                 const pdf::CosDictionary& action);

bool is_annotation_dict(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                        std::optional<std::string_view> type_name,
                        std::optional<std::string_view> subtype_name, bool on_page);

// A file specification that embeds files: a dictionary with EF whose Type,
// when it has one, is Filespec. ISO 32000-1 requires the Type there, but
// readers (qpdf, pikepdf) extract the files of one without it.
bool embeds_files(const pdf::CosDictionary& dictionary);

// One of the multimedia types, or a type ISO 32000-1 doesn't define.
bool is_forbidden_annotation_subtype(std::string_view subtype);

// A form field's dictionary: one with a field type, or a named node of the
// field tree (a partial name with kids or a parent), as the fields between
// the form and its widgets are, which inherit their type from above.
bool is_form_field_dict(const pdf::CosDictionary& dictionary);

// The annotation flags that keep an annotation off the screen or the
// printed page: Invisible, Hidden, NoView and ToggleNoView.
inline constexpr std::int64_t annotation_hiding_flags = 1 | 2 | 32 | 256;

// The field type of a widget or field: its own FT, else its parent
// field's, up the chain.
std::optional<std::string> inherited_field_type(const pdf::CosDocument& document, const pdf::CosDictionary& field);

}  // namespace varnosta::preflight
