/*
 * Reads numbers, names, quads and dictionaries out of PDF objects, and turns numbers and points
 * back into content text or arrays. The list readers look alike but treat bad entries differently:
 * some skip them, some reject the whole list, and one puts zero in their place, so they are not
 * interchangeable. The page walk and the annotation scan keep their progress in state owned by the
 * caller.
 */
#include "annot/comment_access.hpp"

#include "entry_numbers.hpp"
#include "fonts/shaped_type3.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace varnosta::annot {
namespace {

using entry_numbers::number_of;

std::string_view trim_ascii(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> parse_decimal(std::string_view text) {
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars does not accept a leading plus, so it is stepped over here.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // Demanding that end reaches last rejects trailing text: "12px" gives nothing instead of 12.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

}  // namespace

// The result refers either to value itself or to the object kept alive by holder, so both must
// outlive its use. For a direct value holder is left untouched.
const pdf::CosObject& followed_object(const pdf::CosDocument& document, const pdf::CosObject& value,
                                      pdf::SharedObject& holder) {
  if (value.as_reference() == nullptr) return value;
  holder = pdf::resolve_object(document, value);
  return *holder;
}

// Returns a copy. An object that is not a dictionary or stream gives an empty dictionary, which
// callers cannot tell from a real empty one.
pdf::CosDictionary load_annotation_dict(const pdf::CosDocument& document, std::uint32_t number,
                                        std::uint16_t generation) {
  const pdf::SharedObject object = pdf::get_object(document, number, generation);
  if (const pdf::CosDictionary* dict = object->dictionary_or_stream_dict()) return *dict;
  return {};
}

// Follows a reference to the array itself, but leaves the entries as stored, so they may still be
// references.
std::vector<pdf::CosObject> page_annotation_refs(const pdf::CosDocument& document,
                                                 pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return {};
  const auto at = pdf::dict_find(*dict, "Annots");
  if (!at) return {};
  const pdf::SharedObject array = pdf::resolve_object(document, *dict->value_at(*at));
  if (const pdf::CosArray* items = array->as_array()) return *items;
  return {};
}

std::optional<pdf::CosObjectId> next_page_ref(PageTreeWalk& walk) {
  // With repeat_pages set, a step without an id ends the walk for good: inline_page records it,
  // and later calls stop here without moving the walker. With it clear, such steps and repeated
  // pages are passed over.
  if (walk.inline_page && walk.repeat_pages) return std::nullopt;
  while (auto step = walk.walker.next()) {
    if (!step->id) {
      if (!walk.repeat_pages) continue;
      walk.inline_page = true;
      return std::nullopt;
    }
    if (step->again && !walk.repeat_pages) continue;
    return *step->id;
  }
  return std::nullopt;
}

// Drops entries that are not numbers, so positions in the result may not match those in the input.
std::vector<double> collect_numbers(std::span<const pdf::CosObject> entries) {
  std::vector<double> out;
  out.reserve(entries.size());
  for (const pdf::CosObject& e : entries) {
    if (auto v = number_of(e)) out.push_back(*v);
  }
  return out;
}

// One entry that does not resolve to a number rejects the list, so a result has the same length
// and order as the input.
std::optional<std::vector<double>> read_resolved_numbers(const pdf::CosDocument& document,
                                                         std::span<const pdf::CosObject> entries) {
  std::vector<double> out;
  out.reserve(entries.size());
  for (const pdf::CosObject& e : entries) {
    const pdf::SharedObject value = pdf::resolve_object(document, e);
    auto v = number_of(*value);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// A reference rejects the list, while another non-number becomes 0 to keep later positions in
// place: 1, /X, 3 reads as 1, 0, 3.
std::optional<std::vector<double>> read_direct_numbers(std::span<const pdf::CosObject> entries) {
  std::vector<double> out;
  out.reserve(entries.size());
  for (const pdf::CosObject& e : entries) {
    if (e.as_reference() != nullptr) return std::nullopt;
    out.push_back(number_of(e).value_or(0.0));
  }
  return out;
}

std::optional<float> resolve_number_f32(const pdf::CosDocument& document,
                                        const pdf::CosObject& object) {
  const pdf::SharedObject value = pdf::resolve_object(document, object);
  if (auto v = number_of(*value)) return static_cast<float>(*v);
  return std::nullopt;
}

std::vector<Quad> read_quads(const pdf::CosDocument& document,
                             std::span<const pdf::CosObject> entries) {
  std::vector<Quad> out;
  out.reserve(entries.size() / 8);
  // Takes full groups of eight: 19 entries give two groups and the last three are ignored. A bad
  // group is left out without affecting its neighbours.
  for (std::size_t start = 0; start + 8 <= entries.size(); start += 8) {
    Quad quad{};
    bool ok = true;
    for (std::size_t k = 0; k < 8 && ok; ++k) {
      const pdf::CosObject& e = entries[start + k];
      std::optional<double> v = number_of(e);
      if (!v && e.as_reference() != nullptr) v = number_of(*pdf::resolve_object(document, e));
      if (!v) {
        ok = false;
        break;
      }
      // Rounded to single precision first: a value too large for it
      // rejects the whole group.
      const float f = static_cast<float>(*v);
      if (!std::isfinite(f)) {
        ok = false;
        break;
      }
      quad[k] = f;
    }
    if (ok) out.push_back(quad);
  }
  return out;
}

std::optional<LineEnding> line_ending_from_name(std::string_view name) {
  for (std::size_t i = 0; i < line_ending_names.size(); ++i) {
    // The cast needs the LineEnding values to follow the order of line_ending_names.
    if (line_ending_names[i] == name) return static_cast<LineEnding>(i);
  }
  return std::nullopt;
}

std::optional<std::vector<LineEnding>> read_line_endings(std::span<const pdf::CosObject> entries) {
  std::vector<LineEnding> out;
  for (const pdf::CosObject& e : entries) {
    const pdf::CosName* name = e.as_name();
    if (name == nullptr) return std::nullopt;
    auto style = line_ending_from_name(name->bytes);
    if (!style) return std::nullopt;
    out.push_back(*style);
  }
  return out;
}

std::optional<std::vector<std::string>> read_name_list(std::span<const pdf::CosObject> entries) {
  std::vector<std::string> out;
  for (const pdf::CosObject& e : entries) {
    const pdf::CosName* name = e.as_name();
    if (name == nullptr) return std::nullopt;
    out.push_back(name->bytes);
  }
  return out;
}

std::optional<pdf::CosObject> next_non_link_annotation(const pdf::CosDocument& document,
                                                       std::span<const pdf::CosObject> entries,
                                                       std::size_t& position) {
  while (position < entries.size()) {
    // The position moves on before the entry is examined, so the next call resumes after the one
    // returned. An entry that is not a dictionary cannot be recognised as a link and is returned
    // too.
    const pdf::CosObject& entry = entries[position++];
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = followed_object(document, entry, holder).dictionary_or_stream_dict();
    if (dict != nullptr) {
      const pdf::CosObject* subtype = dict->get("Subtype");
      if (subtype != nullptr && subtype->is_name("Link")) continue;
    }
    return entry;
  }
  return std::nullopt;
}

// The parameter first is the index that entries[0] has in the full array; parity decides between
// dx and dy, so a slice starting at 3 begins with a y. Unless all is set, just positions 0 to 3
// move: 10 20 30 40 50 with dx = 5 and dy = 7 becomes 15 27 35 47 50. Moved numbers become reals.
std::vector<pdf::CosObject> shift_coordinate_array(std::span<const pdf::CosObject> entries,
                                                   std::size_t first, double dx, double dy,
                                                   bool all) {
  std::vector<pdf::CosObject> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t position = first + i;
    const auto v = number_of(entries[i]);
    if (v && (all || position < 4)) {
      out.push_back(pdf::CosObject::real(*v + (position % 2 == 0 ? dx : dy)));
    } else {
      out.push_back(entries[i]);
    }
  }
  return out;
}

// Empty text passes, so a caller that needs digits must check the length as well.
bool is_hex_text(std::string_view text) {
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Plain values count out of 255 and percentages out of 100: "51" and "20%" both give 0.2. Results
// are clamped, so "300" gives 1.
std::optional<double> colour_component_from_text(std::string_view piece) {
  piece = trim_ascii(piece);
  double divisor = 255;
  if (!piece.empty() && piece.back() == '%') {
    piece = trim_ascii(piece.substr(0, piece.size() - 1));
    divisor = 100;
  }
  const auto value = parse_decimal(piece);
  if (!value) return std::nullopt;
  const double q = *value / divisor;
  // from_chars also reads "inf" and "nan", and clamp would hand a NaN through.
  if (!std::isfinite(q)) return std::nullopt;
  return std::clamp(q, 0.0, 1.0);
}

std::string format_appearance_number(double value) { return fonts::short_decimal(value); }

// The curve starts at the current point, so an m or an earlier segment must come before it.
std::string curve_to_text(double x1, double y1, double x2, double y2, double x3, double y3) {
  return fmt::format("{} {} {} {} {} {} c\n", format_appearance_number(x1),
                     format_appearance_number(y1), format_appearance_number(x2),
                     format_appearance_number(y2), format_appearance_number(x3),
                     format_appearance_number(y3));
}

// The first point gets m and later ones l, so the texts of one call form a subpath of their own.
std::vector<std::string> polyline_point_texts(std::span<const Point> points) {
  std::vector<std::string> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.push_back(fmt::format("{} {} {}", format_appearance_number(points[i].first),
                              format_appearance_number(points[i].second), i == 0 ? "m" : "l"));
  }
  return out;
}

std::vector<double> flatten_points(std::span<const Point> points) {
  std::vector<double> out;
  out.reserve(points.size() * 2);
  for (const Point& p : points) {
    out.push_back(p.first);
    out.push_back(p.second);
  }
  return out;
}

std::vector<std::pair<float, float>> points_as_f32(std::span<const Point> points) {
  std::vector<std::pair<float, float>> out;
  out.reserve(points.size());
  for (const Point& p : points) {
    out.emplace_back(static_cast<float>(p.first), static_cast<float>(p.second));
  }
  return out;
}

pdf::CosArray reals_array(std::span<const double> values) {
  pdf::CosArray out;
  out.reserve(values.size());
  for (double v : values) out.push_back(pdf::CosObject::real(v));
  return out;
}

}  // namespace varnosta::annot
