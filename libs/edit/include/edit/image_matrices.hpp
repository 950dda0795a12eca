#pragma once

#include "content/matrix.hpp"
#include "edit/images.hpp"

#include <cstdint>
#include <optional>

// The matrices the image edits concatenate to turn an image about the
// centre of its box, and how much of a placed image its clips leave.
namespace varnosta::edit {

// A clockwise turn by the angle (degrees, in y-up page space) about the
// rectangle's centre; none for an angle that is not finite.
std::optional<content::Matrix> rotate_about_rect_centre(const content::Rect& rect, double degrees);

// Clockwise quarter turns (the count's two low bits) about the centre,
// exact: no trigonometry.
content::Matrix quarter_turn_about_rect_centre(const content::Rect& rect, std::uint64_t turns);

// The placement's box cut down by the tight box of each clip in force, in
// order; none when some cut leaves nothing (or nothing finite).
std::optional<content::Rect> clipped_image_rect(const ImagePlacement& placement);

}  // namespace varnosta::edit
