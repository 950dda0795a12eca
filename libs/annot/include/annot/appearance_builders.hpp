#pragma once

#include "annot/appearance_inputs.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <string_view>

// The appearance builders of each comment kind. Those that answer a flag
// append their drawing to the parts and leave the Form XObject to the
// dispatcher (false: the comment gets no appearance); the others build it.
namespace varnosta::annot {

bool line_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool text_markup_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool polyline_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool redaction_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool shape_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool caret_appearance(const AppearanceContext& context, AppearanceParts& parts);
bool ink_appearance(const AppearanceContext& context, AppearanceParts& parts);

// A squiggle's zigzags end past this many points in all: such a comment
// gets no appearance.
inline constexpr std::uint64_t max_squiggle_points = 1048576;

// The icon of a sticky note ("Note") or file attachment (any other default
// name) in a 20 by 20 box.
pdf::CosStream icon_appearance(const AppearanceContext& context, std::string_view default_name,
                               const Colour& default_colour, AppearanceParts parts);
std::optional<pdf::CosStream> stamp_appearance(const AppearanceContext& context,
                                               AppearanceParts parts);
std::optional<pdf::CosStream> build_free_text_appearance(const AppearanceContext& context,
                                                         AppearanceParts parts,
                                                         fonts::StandardFont font_hint);

}  // namespace varnosta::annot
