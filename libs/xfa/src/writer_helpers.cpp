/*
 * Produces fragments of PDF for a form writer: path operators for box outlines, appearance
 * strings, and edits to link and array entries in a document. Box geometry is worked out with y
 * growing downward from the top of the page and flipped as each point is printed. An outline is
 * joined corner by corner, each piece drawing on from the point where the piece before it stopped.
 */
#include "xfa/writer_helpers.hpp"

#include "xfa/form_fonts.hpp"
#include "xfa/page_item.hpp"

#include <fmt/format.h>

#include <cctype>

namespace varnosta::xfa {

namespace {

// Distance of a Bezier control point from its end of the arc, as a share of the radius: with
// radius 10 it lies 5.523 away.
constexpr double arc_k = 0.5523;

struct Pt {
  double x, y;
};

struct ArcPoints {
  Pt start, end, p1, p2;
};

// Corners run from top left (0) by top right and bottom right to bottom left (3), and each arc
// runs the same way round. For a box at 0,0 with radius 10, corner 0 goes from 0,10 to 10,0 with
// control points 0,4.477 and 4.477,0. Inverted, these become 5.523,10 and 10,5.523, which bends
// the arc into the box.
ArcPoints corner_points(const BoxOutline& b, std::size_t i) {
  const double left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
  const double r = i < 4 ? b.radii[i] : 0;
  const double kr = arc_k * r;
  const bool inv = i < 4 && b.inverted[i] != 0;
  switch (i) {
    case 0:
      return {{left, top + r}, {left + r, top},
              inv ? Pt{left + kr, top + r} : Pt{left, top + r - kr},
              inv ? Pt{left + r, top + kr} : Pt{left + r - kr, top}};
    case 1:
      return {{right - r, top}, {right, top + r},
              inv ? Pt{right - r, top + kr} : Pt{right - r + kr, top},
              inv ? Pt{right - kr, top + r} : Pt{right, top + r - kr}};
    case 2:
      return {{right, bottom - r}, {right - r, bottom},
              inv ? Pt{right - kr, bottom - r} : Pt{right, bottom - r + kr},
              inv ? Pt{right - r, bottom - kr} : Pt{right - r + kr, bottom}};
    default:
      return {{left + r, bottom}, {left, bottom - r},
              inv ? Pt{left + r, bottom - kr} : Pt{left + r - kr, bottom},
              inv ? Pt{left + kr, bottom - r} : Pt{left, bottom - r + kr}};
  }
}

std::string point(const BoxOutline& b, Pt p) { return page_point(b.page_height, p.x, p.y); }

}  // namespace

// PDF counts y upward from the bottom edge: on a page 792 high, a y of 100 is written as 692.
std::string page_point(double page_height, double x, double y) {
  return fmt_pdf_real_trimmed(x) + " " + fmt_pdf_real_trimmed(page_height - y);
}

std::string corner_arc_segment(const BoxOutline& box, std::size_t corner) {
  // The range test must come before the array access. The negated comparison also turns away a NaN
  // radius.
  if (corner > 3 || !(box.radii[corner] > 0)) return {};
  const ArcPoints c = corner_points(box, corner);
  // The "c" operator starts from the current point, so the path must already stand at this
  // corner's start.
  return point(box, c.p1) + " " + point(box, c.p2) + " " + point(box, c.end) + " c ";
}

std::string corner_path_segments(const BoxOutline& box, std::span<const std::size_t> corners) {
  std::string out;
  for (std::size_t i : corners) {
    // A corner above 3 has radius 0: its start is the corner point of the
    // last row of the table.
    out += point(box, corner_points(box, i).start) + " l " + corner_arc_segment(box, i);
  }
  return out;
}

std::string box_path(const BoxOutline& b) {
  const double left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
  if (!b.open_top && !b.open_bottom) {
    static constexpr std::size_t one[] = {1}, two[] = {2}, three[] = {3};
    // Starts where the left side meets corner 0; "h" then draws that side up from the end of
    // corner 3.
    return page_point(b.page_height, left, top + b.radii[0]) + " m " + corner_arc_segment(b, 0) +
           corner_path_segments(b, one) + corner_path_segments(b, two) + corner_path_segments(b, three) + "h ";
  }
  if (b.open_top && !b.open_bottom) {
    static constexpr std::size_t lower[] = {2, 3};
    // Without "h" the path stays open, as closing it would draw the top side. Corners 0 and 1 take
    // no part.
    return page_point(b.page_height, right, top) + " m " + corner_path_segments(b, lower) +
           page_point(b.page_height, left, top) + " l ";
  }
  if (!b.open_top) {
    static constexpr std::size_t upper[] = {0, 1};
    return page_point(b.page_height, left, bottom) + " m " + corner_path_segments(b, upper) +
           page_point(b.page_height, right, bottom) + " l ";
  }
  // Two separate vertical lines, so no corner is drawn and the radii have no effect.
  return page_point(b.page_height, left, top) + " m " + page_point(b.page_height, left, bottom) + " l " +
         page_point(b.page_height, right, top) + " m " + page_point(b.page_height, right, bottom) + " l ";
}

std::string format_colour(double r, double g, double b) {
  return fmt::format("{} {} {}", fmt_pdf_real_trimmed(r), fmt_pdf_real_trimmed(g), fmt_pdf_real_trimmed(b));
}

std::string default_appearance(const AppearanceFont& font) {
  return default_appearance(standard_font_resource_name(font.family, font.bold, font.italic), font);
}

std::string default_appearance(std::string_view resource, const AppearanceFont& font) {
  // The slash is added here, so the resource name must come without one.
  return fmt::format("/{} {} Tf {} rg", resource, fmt_pdf_real_trimmed(font.size), format_colour(font.r, font.g, font.b));
}

std::pair<std::string, pdf::CosObject> usage_entry(std::string_view category, std::string_view state_key,
                                                   std::string_view state_name) {
  pdf::CosDictionary d;
  pdf::dict_set(d, std::string(state_key), pdf::new_name_object(state_name));
  return {std::string(category), pdf::CosObject::dictionary(std::move(d))};
}

std::expected<void, pdf::PdfError> update_link_rect(pdf::CosDocument& document, std::uint32_t number,
                                                    std::array<double, 4> rect) {
  const pdf::SharedObject stored = pdf::get_object(document, number, 0);
  // Works on a copy, as the stored object is shared; the document changes only through
  // replace_object. A missing object becomes null and ends in the not-a-dictionary error below.
  pdf::CosObject copy = stored ? *stored : pdf::CosObject::null();
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (pdf::CosStream* s = copy.as_stream()) dict = &s->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary({number, 0}));
  pdf::CosArray numbers;
  for (double v : rect) numbers.push_back(pdf::CosObject::real(v));
  pdf::dict_set(*dict, "Rect", pdf::CosObject::array(std::move(numbers)));
  return pdf::replace_object(document, number, 0, std::move(copy));
}

void add_refs_to_array_entry(pdf::CosDocument& document, pdf::CosDictionary& dict, std::string_view key,
                             std::span<const pdf::CosObjectId> ids) {
  const pdf::CosObject* value = dict.get(key);
  std::optional<pdf::CosObjectId> held;
  // Remembers where an indirect array is stored, so that the longer list goes back to that object
  // and the entry keeps its reference. A direct or missing entry is set in the dictionary itself.
  if (value != nullptr && value->as_reference() != nullptr) held = *value->as_reference();
  pdf::CosArray list;
  if (value != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (resolved != nullptr) {
      if (const pdf::CosArray* a = resolved->as_array()) list = pdf::clone_objects(*a);
    }
  }
  for (const pdf::CosObjectId& id : ids) {
    bool present = false;
    // The list grows during the loop, so a repeat within ids is caught too: 5 0 R held, with 5, 7
    // and 7 to add, gives 5 0 R and 7 0 R.
    for (const pdf::CosObject& o : list) {
      const pdf::CosObjectId* r = o.as_reference();
      if (r != nullptr && *r == id) {
        present = true;
        break;
      }
    }
    if (!present) list.push_back(pdf::CosObject::reference(id.number, id.generation));
  }
  if (held) {
    pdf::set_object(document, held->number, held->generation, pdf::CosObject::array(std::move(list)));
  } else {
    pdf::dict_set(dict, std::string(key), pdf::CosObject::array(std::move(list)));
  }
}

bool is_mailto(std::string_view scheme) {
  constexpr std::string_view word = "mailto";
  if (scheme.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // tolower is undefined for negative char values, hence the cast to unsigned char.
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != word[i]) return false;
  }
  return true;
}

std::string image_decode_warning(std::string_view detail) {
  return "an image could not be decoded and is left out: " + std::string(detail);
}

}  // namespace varnosta::xfa
