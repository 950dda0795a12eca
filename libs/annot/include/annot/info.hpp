#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of comment dictionaries. They only read, and an entry that is
// missing or of the wrong kind gives a neutral answer.
namespace varnosta::annot {

// No for 3D, Link, Popup, Movie, Widget, Screen, TrapNet, RichMedia,
// Watermark and PrinterMark; yes for every other name.
bool is_markup_subtype(std::string_view subtype);
// FreeText, Polygon, Square and Circle.
bool is_fillable_subtype(std::string_view subtype);
// Whether the annotation is a fill-and-sign item.
bool classify_annotation_kind(const pdf::CosDocument& document,
                              const pdf::CosDictionary& annotation);
// A String (as a text string) or a Name, NULs removed at both ends and
// white space trimmed (not for a typewriter text's Contents); nothing when
// empty.
std::optional<std::string> read_annotation_text(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view key);
// F as an integer (a Real with an integral value counts); 0 otherwise.
std::int64_t read_annotation_flags(const pdf::CosDocument& document,
                                   const pdf::CosDictionary& annotation);

}  // namespace varnosta::annot
