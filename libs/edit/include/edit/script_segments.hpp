#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "fonts/script_runs.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Lines of added text (text boxes, marks) cut into segments in drawing
// order: plain text for a standard font, glyphs shaped with the script face
// of Arabic, Hebrew or Thai, or characters from a fallback face.
namespace varnosta::edit {

struct ShapedSegment {
  fonts::ShapingScript script = fonts::ShapingScript::Thai;
  // Advances per unit of font size.
  std::vector<fonts::ShapedCluster> clusters;
};
// Characters that neither a standard font nor a script face draws, drawn
// as glyphs of a fallback face (the advances of the style).
struct FallbackSegment {
  std::string text;
};
using ScriptSegment = std::variant<std::string, ShapedSegment, FallbackSegment>;

struct ScriptSegments {
  std::vector<ScriptSegment> segments;
  double width = 0;
};

// Cuts one line by the bidirectional algorithm at the given base direction
// and by script; the first segment a face cannot shape refuses the line.
// Characters that the style has fallback advances for form fallback
// segments.
std::expected<ScriptSegments, EditError> shape_script_segments(const AddedTextStyle& style,
                                                               std::string_view text, bool right_to_left);
// The width of the segments, or of the whole text in the standard font when
// they are refused.
double shaped_line_width(const AddedTextStyle& style, std::string_view text, bool right_to_left);
// The width of characters drawn from the fallback face: their advances at
// the style's size, and the character spacing for each but a variation
// selector.
double fallback_text_width(const AddedTextStyle& style, std::string_view text);

EditError arabic_face_error(fonts::ScriptShapingFailure failure, std::string_view text);
EditError hebrew_face_error(fonts::ScriptShapingFailure failure, std::string_view text);

// The width of a text, its Thai parts shaped with the Thai face where they
// shape, the rest in Helvetica.
double measure_shaped_text(std::string_view text, double size);
// The largest measure_shaped_text of the lines at size 1; 0 for none.
double widest_shaped_line(std::span<const std::string> lines);

}  // namespace varnosta::edit
