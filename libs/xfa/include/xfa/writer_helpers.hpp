#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// Box outlines, colours and object updates shared by the static form's
// page writer and form writer. Points are top-down; H is the page height.
namespace varnosta::xfa {

// A box with corners numbered 0 top left, 1 top right, 2 bottom right,
// 3 bottom left.
struct BoxOutline {
  double x = 0, y = 0, w = 0, h = 0;
  std::array<double, 4> radii{0, 0, 0, 0};
  std::array<std::uint8_t, 4> inverted{0, 0, 0, 0};
  double page_height = 0;
  bool open_top = false;
  bool open_bottom = false;
};

// "x H-y".
std::string page_point(double page_height, double x, double y);
// One Bezier curve round corner i ("x1 y1 x2 y2 x3 y3 c "); empty for a
// corner above 3 or of radius 0 or less.
std::string corner_arc_segment(const BoxOutline& box, std::size_t corner);
// For each corner: a line to its start point, then its curve.
std::string corner_path_segments(const BoxOutline& box, std::span<const std::size_t> corners);
// The path operators of the box (no painting operator); an open edge and
// its corners are left out.
std::string box_path(const BoxOutline& box);

// "r g b".
std::string format_colour(double r, double g, double b);

struct AppearanceFont {
  double size = 0;
  double r = 0, g = 0, b = 0;
  std::uint8_t family = 0;
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
};
// "/HeBo 10 Tf 0 0 0.5 rg".
std::string default_appearance(const AppearanceFont& font);
// The same with the font named by its resource (an embedded face).
std::string default_appearance(std::string_view resource, const AppearanceFont& font);

// (category, << /state_key /state_name >>) for an optional content group's
// Usage dictionary.
std::pair<std::string, pdf::CosObject> usage_entry(std::string_view category, std::string_view state_key,
                                                   std::string_view state_name);

// Sets Rect of object (number, 0) to the four numbers as reals.
std::expected<void, pdf::PdfError> update_link_rect(pdf::CosDocument& document, std::uint32_t number,
                                                    std::array<double, 4> rect);

// Appends a reference to each id the array under `key` (followed through a
// reference; anything else counts as empty) lacks, storing it back where
// it was held.
void add_refs_to_array_entry(pdf::CosDocument& document, pdf::CosDictionary& dict, std::string_view key,
                             std::span<const pdf::CosObjectId> ids);

// "mailto" in any ASCII case, exactly.
bool is_mailto(std::string_view scheme);
std::string image_decode_warning(std::string_view detail);

}  // namespace varnosta::xfa
