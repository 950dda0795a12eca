/*
 * Builds the PDF objects that annotation appearances are made of (Form XObjects, colour operators,
 * font and opacity resources, a circle path) and reads quads and interior colours from annotation
 * dictionaries. The text helpers return content-stream operators to be joined into one string,
 * which make_appearance_xobject then wraps together with its resources. A font's resource key
 * comes from standard_font_resource_name, so a Tf operator written with that name finds its entry.
 */
#include "annot/appearance_objects.hpp"

#include "annot/comment_access.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace varnosta::annot {
namespace {

std::string colour_operator(const Colour& c, std::string_view op) {
  return fmt::format("{} {} {} {}\n", format_appearance_number(c[0]), format_appearance_number(c[1]),
                     format_appearance_number(c[2]), op);
}

}  // namespace

pdf::CosStream make_appearance_xobject(const Rect& bbox, std::string_view content,
                                       pdf::CosDictionary resources) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", pdf::CosObject::name("Form"));
  pdf::dict_set(dict, "FormType", pdf::CosObject::integer(1));
  pdf::dict_set(dict, "BBox", pdf::CosObject::array(reals_array(bbox)));
  pdf::dict_set(dict, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  return pdf::new_flate_stream(std::move(dict), std::span<const std::uint8_t>(bytes, content.size()));
}

std::string fill_colour_operator(const Colour& colour) { return colour_operator(colour, "rg"); }

std::string stroke_colour_operator(const Colour& colour) { return colour_operator(colour, "RG"); }

std::string_view standard_font_resource_name(fonts::StandardFont font) {
  // The order is the font index: blocks of four for Helvetica, Times and Courier, where +1 is bold
  // and +2 is slanted. read_free_text_style computes indices by the same rule, so 4 + 1 + 2 = 7
  // has to stay TiBI.
  static constexpr std::string_view names[] = {"Helv", "HeBo", "HeOb", "HeBO", "TiRo", "TiBo",
                                               "TiIt", "TiBI", "Cour", "CoBo", "CoOb", "CoBO"};
  return font < 12 ? names[font] : "Helv";
}

pdf::CosDictionary standard_font_resource(fonts::StandardFont font) {
  pdf::CosDictionary f;
  pdf::dict_set(f, "Type", pdf::CosObject::name("Font"));
  pdf::dict_set(f, "Subtype", pdf::CosObject::name("Type1"));
  pdf::dict_set(f, "BaseFont", pdf::CosObject::name(std::string(fonts::standard_font_name(
                                   font < fonts::no_standard_font ? font : fonts::helvetica))));
  pdf::dict_set(f, "Encoding", pdf::CosObject::name("WinAnsiEncoding"));
  // The result is the value of a Font resource entry, mapping name to font, not the font
  // dictionary itself.
  pdf::CosDictionary out;
  pdf::dict_set(out, std::string(standard_font_resource_name(font)),
                pdf::CosObject::dictionary(std::move(f)));
  return out;
}

pdf::CosDictionary opacity_ext_gstate(bool multiply, double stroke, double fill) {
  pdf::CosDictionary gs;
  pdf::dict_set(gs, "Type", pdf::CosObject::name("ExtGState"));
  if (multiply) pdf::dict_set(gs, "BM", pdf::CosObject::name("Multiply"));
  pdf::dict_set(gs, "CA", pdf::CosObject::real(stroke));
  pdf::dict_set(gs, "ca", pdf::CosObject::real(fill));
  return gs;
}

std::optional<std::vector<Quad>> read_quad_points(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& dict) {
  const pdf::CosObject* value = dict.get("QuadPoints");
  if (value == nullptr) return std::nullopt;
  // holder has to stay in scope while items and entries are used, since they may point into an
  // object reached through a reference.
  pdf::SharedObject holder;
  const pdf::CosArray* items = followed_object(document, *value, holder).as_array();
  if (items == nullptr) return std::nullopt;
  // A file's QuadPoints is read no further than the comment readers' bound.
  const std::span<const pdf::CosObject> entries(
      items->data(), std::min(items->size(), max_quad_point_entries));
  std::vector<Quad> quads = read_quads(document, entries);
  // A list without a usable quad counts as absent, so a returned vector is not empty.
  if (quads.empty()) return std::nullopt;
  return quads;
}

std::optional<Colour> interior_colour_or(const pdf::CosDictionary& dict,
                                         std::optional<Colour> fallback) {
  if (auto ic = read_colour_entry(dict, "IC").get()) return ic;
  return fallback;
}

std::optional<std::vector<std::string>> read_name_texts(std::span<const pdf::CosObject> elements) {
  return read_name_list(elements);
}

// Four Bézier quarter arcs, anticlockwise from the rightmost point, around (a, 10) with radius b.
// With a = 10 and b = 5, k is 2.7615 and the first arc runs from (15, 10) with controls (15,
// 12.7615) and (12.7615, 15) to (10, 15). The path is closed but not painted, which is left to the
// caller.
std::string icon_circle(double a, double b) {
  const double k = 0.5523 * b;
  auto n = [](double v) { return format_appearance_number(v); };
  return fmt::format(
      "{} 10 m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c h",
      n(a + b), n(a + b), n(10 + k), n(a + k), n(10 + b), n(a), n(10 + b), n(a - k), n(10 + b),
      n(a - b), n(10 + k), n(a - b), n(10), n(a - b), n(10 - k), n(a - k), n(10 - b), n(a),
      n(10 - b), n(a + k), n(10 - b), n(a + b), n(10 - k), n(a + b), n(10));
}

}  // namespace varnosta::annot
