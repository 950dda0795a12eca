/*
 * Reads annotation entries into plain values for the appearance code, turning absent or malformed
 * input into a default, a nullopt or an invalid marker. Most readers take only the dictionary, so
 * they work on values as stored there; only the font lookup has the document and follows
 * references. The curve sampler and the opacity states are helpers for the same drawing work.
 */
#include "annot/appearance_inputs.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/free_text_style.hpp"
#include "entry_numbers.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using entry_numbers::max_number;
using entry_numbers::min_number;
using entry_numbers::number_of;

// A value's dictionary: a Dictionary's, or a Stream's.
const pdf::CosDictionary* direct_dictionary(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  return value == nullptr ? nullptr : value->dictionary_or_stream_dict();
}

}  // namespace

// All or nothing: skipping a bad element would shift the x, y pairing of those after it. An empty
// span gives an empty vector, not nullopt.
std::optional<std::vector<double>> numbers_from_objects(std::span<const pdf::CosObject> objects) {
  std::vector<double> out;
  out.reserve(objects.size());
  for (const pdf::CosObject& o : objects) {
    auto v = number_of(o);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<std::vector<double>> read_number_array_entry(const pdf::CosDictionary& dict,
                                                           std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr || value->as_array() == nullptr) return std::nullopt;
  return numbers_from_objects(*value->as_array());
}

// Puts the lower corner first, whichever corners were stored: 300 200 100 50 becomes 100 50 300
// 200. Finiteness is left to the caller.
std::optional<Rect> read_normalised_rect(const pdf::CosDictionary& dict) {
  auto n = read_number_array_entry(dict, "Rect");
  if (!n || n->size() != 4) return std::nullopt;
  const auto& v = *n;
  return Rect{min_number(v[0], v[2]), min_number(v[1], v[3]), max_number(v[0], v[2]),
              max_number(v[1], v[3])};
}

double border_width(const pdf::CosDictionary& dict) {
  const pdf::CosObject* width = nullptr;
  // A BS dictionary wins outright: if it has no W the width is 1, and Border is not consulted.
  if (const pdf::CosDictionary* bs = direct_dictionary(dict, "BS")) {
    width = bs->get("W");
  } else if (const pdf::CosObject* border = dict.get("Border")) {
    if (const pdf::CosArray* items = border->as_array(); items != nullptr && items->size() >= 3) {
      width = &(*items)[2];
    }
  }
  if (width == nullptr) return 1;
  const auto v = number_of(*width);
  if (!v || !std::isfinite(*v) || *v < 0) return 1;
  // An explicit 0 stays 0, unlike bad values, which become 1. The comparison also turns negative
  // zero into plain zero.
  return *v == 0 ? 0.0 : *v;
}

// Keeps "no colour" (absent or empty array) apart from "invalid", as build_annotation_appearance
// gives up only on the latter.
ColourEntry read_colour_entry(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return ColourEntry::none();
  const pdf::CosArray* items = value->as_array();
  if (items == nullptr) return ColourEntry::invalid();
  std::vector<double> c;
  for (const pdf::CosObject& e : *items) {
    auto v = number_of(e);
    if (!v) {
      // Four-element arrays tolerate a non-number as 0, unless it is a reference; at other lengths
      // it spoils the entry.
      if (items->size() != 4 || e.as_reference() != nullptr) return ColourEntry::invalid();
      v = 0.0;
    }
    c.push_back(*v);
  }
  switch (c.size()) {
    case 0:
      return ColourEntry::none();
    case 1:
      return ColourEntry::colour({c[0], c[0], c[0]});
    case 3:
      return ColourEntry::colour({c[0], c[1], c[2]});
    case 4:
      // CMYK to RGB: 0.2 0 0 0.5 gives a red of 0.8 * 0.5 = 0.4, with green and blue at 0.5.
      return ColourEntry::colour(
          {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])});
    default:
      return ColourEntry::invalid();
  }
}

std::pair<bool, double> cloudy_border_effect(const pdf::CosDictionary& dict) {
  const pdf::CosDictionary* be = direct_dictionary(dict, "BE");
  if (be == nullptr) return {false, 0};
  const pdf::CosObject* style = be->get("S");
  if (style == nullptr || !style->is_name("C")) return {false, 0};
  double intensity = 0;
  if (const pdf::CosObject* i = be->get("I")) intensity = number_of(*i).value_or(0);
  // Written as a negation so that NaN fails as well. Style C with a missing or zero intensity
  // therefore counts as not cloudy; an intensity of 5 is cut to 2.
  if (!(intensity > 0) || !std::isfinite(intensity)) return {false, 0};
  return {true, std::min(intensity, 2.0)};
}

// One name other than None is enough. The extent code widens its margin on this answer.
bool has_line_ending(const pdf::CosDictionary& dict) {
  const pdf::CosObject* le = dict.get("LE");
  if (le == nullptr || le->as_array() == nullptr) return false;
  for (const pdf::CosObject& e : *le->as_array()) {
    if (const pdf::CosName* n = e.as_name(); n != nullptr && n->bytes != "None") return true;
  }
  return false;
}

std::optional<pdf::CosDictionary> opacity_ext_gstates(const CommentOpacity& opacity,
                                                      bool highlighter) {
  if (opacity.stroke >= 1 && opacity.fill >= 1 && opacity.text >= 1 && !highlighter) {
    return std::nullopt;
  }
  pdf::CosDictionary states;
  pdf::dict_set(states, "GS0",
                pdf::CosObject::dictionary(opacity_ext_gstate(highlighter, opacity.stroke, opacity.fill)));
  // GS1 exists only when text opacity differs from fill, so code that names it must make the same
  // test. With fill 0.5 and text 1, GS0 carries 0.5 and GS1 carries 1.
  if (opacity.text != opacity.fill) {
    pdf::dict_set(states, "GS1",
                  pdf::CosObject::dictionary(opacity_ext_gstate(highlighter, opacity.stroke, opacity.text)));
  }
  return states;
}

void sample_cubic_at(const Point& p0, const Point& p1, const Point& p2, const Point& p3,
                     std::span<const double> parameters, std::vector<Point>& points) {
  for (double t : parameters) {
    // Drops the ends, out-of-range roots from cubic_extremes, and NaN. At t = 0.5 the weights are
    // 1/8, 3/8, 3/8 and 1/8, so values 0, 1, 1, 0 give 0.75.
    if (!(t > 0 && t < 1)) continue;
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    points.emplace_back(a * p0.first + b * p1.first + c * p2.first + d * p3.first,
                        a * p0.second + b * p1.second + c * p2.second + d * p3.second);
  }
}

// Walks from the trailer through the form's default resources to the named font. A break in that
// path gives no_standard_font, while a font that is found but has no usable match gives Helvetica.
fonts::StandardFont free_text_standard_font(const pdf::CosDocument& document,
                                            const pdf::CosDictionary& dict) {
  const auto name = read_da_font_name(dict);
  if (!name) return fonts::no_standard_font;
  pdf::SharedObject holder;
  const pdf::CosDictionary* node = &document.trailer();
  for (std::string_view key : {std::string_view("Root"), std::string_view("AcroForm"),
                               std::string_view("DR"), std::string_view("Font"),
                               std::string_view(*name)}) {
    // The node may live inside the object in holder, so that one is released only after the next
    // step has been resolved from it.
    pdf::SharedObject next_holder;
    node = pdf::resolve_to_dictionary(document, node->get(key), next_holder);
    if (node == nullptr) return fonts::no_standard_font;
    holder = std::move(next_holder);
  }
  const auto base_font = pdf::dict_get_name(*node, "BaseFont");
  if (!base_font) return fonts::helvetica;
  const auto match = fonts::standard_font_for_name(*base_font);
  // Approximate matches and font indexes above 11 fall back to Helvetica.
  if (!match || match->approximate || match->font > 11) return fonts::helvetica;
  return match->font;
}

}  // namespace varnosta::annot
