/*
 * Measures a distance, perimeter or area from page points and stores it as a comment whose
 * dictionary also carries the scale and the display text. measure_annotation runs the whole path:
 * measured_value checks the geometry and the scale and computes the number, the text is formatted,
 * annot::create_annotation places a plain comment, and that comment is then reopened, given its
 * measurement keys, written back and redrawn. The checks on the request come before the first
 * change to the document. Dictionaries are handed out as copies, so an edit takes effect only
 * through replace_annotation_dictionary.
 */
#include "measure/measure_annotation.hpp"

#include "annot/create.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "measure/number_format.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::measure {
namespace {

constexpr double coordinate_limit = 1e9;
// Measured in page units, before any scale factor is applied; two vertices closer than this count
// as the same point.
constexpr double vertex_gap = 1e-6;
// Compared with the cross product of two segment vectors, not with an angle.
constexpr double parallel_limit = 1e-12;

std::unexpected<MeasurementError> refuse(const char* text) {
  return std::unexpected(MeasurementError::message(text));
}

double distance(const MeasurementPoint& a, const MeasurementPoint& b) {
  return std::hypot(b.first - a.first, b.second - a.second);
}

// Whether the closed segments A-B and C-D meet (parallel ones never do).
bool segments_meet(const MeasurementPoint& a, const MeasurementPoint& b, const MeasurementPoint& c,
                   const MeasurementPoint& d) {
  const double rx = b.first - a.first;
  const double ry = b.second - a.second;
  const double sx = d.first - c.first;
  const double sy = d.second - c.second;
  const double qx = c.first - a.first;
  const double qy = c.second - a.second;
  const double denom = rx * sy - ry * sx;
  if (!std::isfinite(denom) || std::fabs(denom) < parallel_limit) return false;
  const double t = (sy * qx - sx * qy) / denom;
  const double u = (ry * qx - rx * qy) / denom;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// Tests each pair of edges that share no vertex, where edge i runs from p[i] to the next point and
// the last edge returns to p[0]. The work grows with the square of the count, about two million
// pairs at 2048 vertices, so the vertex limit has to be checked first.
bool crosses_itself(std::span<const MeasurementPoint> p) {
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Starts at i + 2 because edge i + 1 begins where edge i ends, and that shared vertex would
    // count as a meeting.
    for (std::size_t j = i + 2; j < n; ++j) {
      // The closing edge ends at p[0], where edge 0 begins, so these two are neighbours as well. A
      // triangle therefore has no pair left to test.
      if (i == 0 && j == n - 1) continue;
      if (segments_meet(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
    }
  }
  return false;
}

// The value of the IT entry. Area leaves the switch and takes the final return, so the function
// returns on every path.
std::string_view intent_of(MeasurementKind kind) {
  switch (kind) {
    case MeasurementKind::Distance:
      return "LineDimension";
    case MeasurementKind::Perimeter:
      return "PolyLineDimension";
    case MeasurementKind::Area:
      break;
  }
  return "PolygonDimension";
}

std::string_view subject_of(MeasurementKind kind) {
  switch (kind) {
    case MeasurementKind::Distance:
      return "distance";
    case MeasurementKind::Perimeter:
      return "perimeter";
    case MeasurementKind::Area:
      break;
  }
  return "area";
}

// Expects a spec that measured_value has accepted: front() and back() need a point to exist, and
// for Distance they are exactly the two given points. Style values left unset are passed on unset.
annot::CommentRecord comment_of(const MeasurementSpec& spec, std::string contents) {
  annot::CommentRecord c;
  switch (spec.kind) {
    case MeasurementKind::Distance:
      c.kind = annot::CommentKind::Line;
      c.points = {spec.points.front(), spec.points.back()};
      break;
    case MeasurementKind::Perimeter:
      c.kind = annot::CommentKind::ConnectedLines;
      c.points.assign(spec.points.begin(), spec.points.end());
      break;
    case MeasurementKind::Area:
      c.kind = annot::CommentKind::Polygon;
      c.points.assign(spec.points.begin(), spec.points.end());
      break;
  }
  c.page = spec.page;
  c.colour = spec.style.colour;
  c.fill = spec.style.fill;
  c.opacity = spec.style.opacity;
  c.fill_opacity = spec.style.fill_opacity;
  c.width = spec.style.width;
  c.contents = std::move(contents);
  c.author = spec.author;
  return c;
}

void set_text(pdf::CosDictionary& dict, std::string key, std::string_view text) {
  pdf::dict_set_string(dict, std::move(key), pdf::encode_text_string(text));
}

// The four direct numbers of Rect, if that is what it holds.
std::optional<std::array<double, 4>> rect_numbers(const pdf::CosDictionary& dict) {
  const pdf::CosObject* rect = dict.get("Rect");
  const pdf::CosArray* items = rect != nullptr ? rect->as_array() : nullptr;
  if (items == nullptr || items->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Reals and integers may be mixed, as in [0 0 612 792.5]; any other entry, an indirect
    // reference included, gives up on the whole rectangle.
    if (const auto* r = (*items)[i].as_real()) {
      out[i] = *r;
    } else if (const auto* n = (*items)[i].as_integer()) {
      out[i] = static_cast<double>(*n);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::expected<void, MeasurementError> validate_measurement_geometry(std::span<const MeasurementPoint> points) {
  // The isfinite test refuses NaN and infinity; the bound keeps the products of coordinate
  // differences far from overflow in the later geometry.
  const auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) <= coordinate_limit; };
  const bool bounded = points.size() <= measurement_vertex_limit &&
                       std::all_of(points.begin(), points.end(),
                                   [&](const MeasurementPoint& p) { return ok(p.first) && ok(p.second); });
  if (!bounded) {
    return refuse("measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices");
  }
  return {};
}

std::vector<MeasurementPoint> drop_closing_vertex(std::span<const MeasurementPoint> points) {
  std::vector<MeasurementPoint> out(points.begin(), points.end());
  // Four points are required so that at least three remain: a square given as five points becomes
  // four, while (0,0), (1,0), (0,0) stays as it is and is refused later for its repeated vertex.
  if (out.size() >= 4 && distance(out.back(), out.front()) < vertex_gap) out.pop_back();
  return out;
}

std::expected<double, MeasurementError> measured_value(std::span<const MeasurementPoint> given,
                                                       MeasurementKind kind, const MeasurementScale& scale) {
  if (auto ok = validate_measurement_geometry(given); !ok) return std::unexpected(std::move(ok.error()));
  const bool area = kind == MeasurementKind::Area;
  const std::vector<MeasurementPoint> points =
      area ? drop_closing_vertex(given) : std::vector<MeasurementPoint>(given.begin(), given.end());
  if (area && points.size() < 3) return refuse("area needs at least three points");
  if (kind == MeasurementKind::Perimeter && points.size() < 2) return refuse("perimeter needs at least two points");
  if (kind == MeasurementKind::Distance && points.size() != 2) return refuse("distance needs exactly two points");
  const std::size_t n = points.size();
  // Covers only consecutive points; the edge from the last point back to the first exists for Area
  // alone and is checked after the loop.
  for (std::size_t i = 1; i < n; ++i) {
    if (distance(points[i - 1], points[i]) < vertex_gap) {
      return refuse("adjacent measurement vertices must be distinct");
    }
  }
  if (area && distance(points.back(), points.front()) < vertex_gap) {
    return refuse("adjacent measurement vertices must be distinct");
  }
  // The area sum below gives regions of opposite winding opposite signs, so a figure of eight
  // would partly cancel itself out.
  if (area && crosses_itself(points)) return refuse("area boundary must not intersect itself");
  if (auto ok = validate_measurement_scale(scale); !ok) return std::unexpected(std::move(ok.error()));

  const double xf = scale.x_factor;
  const double yf = scale.y_factor;
  // Each axis is scaled before the length is taken, since x and y may have different factors. With
  // both at 1/72, a step of (216, 288) becomes (3, 4) and has length 5.
  const auto edge = [&](const MeasurementPoint& a, const MeasurementPoint& b) {
    return std::hypot((b.first - a.first) * xf, (b.second - a.second) * yf);
  };
  double value = 0;
  if (area) {
    // The shoelace sum is taken relative to the first point, which keeps the products small for a
    // shape far from the origin. A rectangle of 72 by 144 gives a sum of 20736, half of it is
    // 10368, and factors of 1/72 on both axes make that 2. The absolute value makes the winding
    // direction irrelevant.
    const auto [x0, y0] = points.front();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const MeasurementPoint& p = points[i];
      const MeasurementPoint& q = points[(i + 1) % n];
      sum += (p.first - x0) * (q.second - y0) - (q.first - x0) * (p.second - y0);
    }
    value = std::fabs(sum * 0.5) * xf * yf * scale.area_factor;
  } else {
    double length = 0;
    // Adds the edges between consecutive points only, so a perimeter is not closed back to its
    // first point.
    for (std::size_t i = 1; i < n; ++i) length += edge(points[i - 1], points[i]);
    value = length * scale.distance_factor;
  }
  // Bounded coordinates can still overflow once multiplied by large scale factors.
  if (!std::isfinite(value)) return refuse("measurement overflows its scale");
  return value;
}

std::expected<MeasurementPage, MeasurementError> measurement_page(const pdf::CosDocument& document,
                                                                 std::uint64_t page) {
  // The page readers number so, as comments are placed.
  const auto id = annot::page_id_by_index(document, page);
  if (!id) return refuse("measurement page does not exist");
  const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return refuse("measurement page does not exist");
  return MeasurementPage{*id, *dict};
}

std::expected<OpenedAnnotation, MeasurementError> open_measurement_annotation(const pdf::CosDocument& document,
                                                                             std::uint64_t page,
                                                                             std::uint64_t position) {
  auto found = measurement_page(document, page);
  if (!found) return std::unexpected(std::move(found.error()));
  const pdf::CosObject* annots = found->dictionary.get("Annots");
  if (annots == nullptr) return refuse("page has no annotations");
  // The entry is resolved first, because a page may hold Annots as a reference to an array.
  const pdf::SharedObject list = pdf::resolve_object(document, *annots);
  const pdf::CosArray* items = list ? list->as_array() : nullptr;
  if (items == nullptr || position >= items->size()) return refuse("measurement annotation does not exist");
  // An entry written directly in the array has no object number, which
  // replace_annotation_dictionary needs to store an edit.
  const pdf::CosObjectId* ref = (*items)[position].as_reference();
  if (ref == nullptr) return refuse("inline measurement annotations cannot be edited yet");
  const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return refuse("invalid annotation dictionary");
  return OpenedAnnotation{*ref, *dict};
}

std::expected<void, MeasurementError> replace_annotation_dictionary(pdf::CosDocument& document,
                                                                    pdf::CosObjectId id,
                                                                    pdf::CosDictionary dictionary) {
  // The current object is read again to learn its form: a stream is copied and only its dictionary
  // exchanged, a plain dictionary is replaced whole, and anything else is an error.
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject updated;
  if (object && object->as_stream() != nullptr) {
    pdf::CosStream stream = *object->as_stream();
    stream.dict = std::move(dictionary);
    updated = pdf::CosObject::stream(std::move(stream));
  } else if (object && object->as_dictionary() != nullptr) {
    updated = pdf::CosObject::dictionary(std::move(dictionary));
  } else {
    return std::unexpected(pdf_error_to_measurement_error(pdf::PdfError::not_a_dictionary(id)));
  }
  if (auto written = pdf::replace_object(document, id.number, id.generation, std::move(updated)); !written) {
    return std::unexpected(pdf_error_to_measurement_error(written.error()));
  }
  return {};
}

pdf::CosArray reals_array(std::span<const double> numbers) {
  pdf::CosArray out;
  out.reserve(numbers.size());
  for (double v : numbers) out.push_back(pdf::CosObject::real(v));
  return out;
}

std::expected<std::uint64_t, MeasurementError> measure_annotation(pdf::CosDocument& document,
                                                                  const MeasurementSpec& spec,
                                                                  const annot::NewAnnotationMeta& meta) {
  const auto value = measured_value(spec.points, spec.kind, spec.scale);
  if (!value) return std::unexpected(std::move(value.error()));
  const std::string text = format_measured_value(*value, spec.kind, spec.scale);
  // Distinct vertices can still enclose nothing: (0,0), (1,0), (2,0) passes the geometry checks as
  // an area of 0 and is refused here.
  if (!(*value > 0)) return refuse("measurement must have a positive length or area");
  // The limit counts bytes, so a character encoded in several bytes uses up several of the 512.
  if (spec.label.size() > measurement_text_limit || spec.author.size() > measurement_text_limit) {
    return refuse("measurement label and author must be at most 512 bytes");
  }
  // The first change to the document; a failure in a later step leaves the new comment in place
  // without all of its measurement entries.
  const auto position = annot::create_annotation(document, comment_of(spec, text), meta);
  if (!position) return std::unexpected(MeasurementError::annotation(std::move(position.error())));

  auto opened = open_measurement_annotation(document, spec.page, *position);
  if (!opened) return std::unexpected(std::move(opened.error()));
  pdf::CosDictionary& dict = opened->dictionary;
  pdf::dict_set(dict, "IT", pdf::new_name_object(intent_of(spec.kind)));
  auto measure = build_measure_dictionary(spec.scale);
  if (!measure) return std::unexpected(std::move(measure.error()));
  pdf::dict_set(dict, "Measure", pdf::CosObject::dictionary(std::move(*measure)));
  set_text(dict, "Subj", subject_of(spec.kind));
  // The label is kept only in this entry, while the value text is also the comment's contents.
  set_text(dict, "VNMeasureLabel", spec.label);
  set_text(dict, "VNMeasureValue", text);
  // Arrowheads at both ends and a caption above the line, which are set for a distance only.
  if (spec.kind == MeasurementKind::Distance) {
    pdf::dict_set(dict, "LE", pdf::CosObject::array({pdf::new_name_object("OpenArrow"),
                                                      pdf::new_name_object("OpenArrow")}));
    pdf::dict_set(dict, "Cap", pdf::CosObject::boolean(true));
    pdf::dict_set(dict, "CP", pdf::new_name_object("Top"));
  }
  if (const auto r = rect_numbers(dict)) {
    // Allows 6 units for each byte of text, at least 40 in all, centred on the rectangle, and adds
    // 16 at the top. For "12.35 ft", 8 bytes give 48, so [100 200 110 210] becomes [81 200 129
    // 226]. The min and max keep the sides of a rectangle that is already wider.
    const double half = std::max(6.0 * static_cast<double>(text.size()), 40.0) * 0.5;
    const double cx = ((*r)[0] + (*r)[2]) * 0.5;
    const std::array<double, 4> widened{std::min((*r)[0], cx - half), (*r)[1], std::max((*r)[2], cx + half),
                                        (*r)[3] + 16};
    pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(widened)));
  }
  const pdf::CosObjectId id = opened->id;
  if (auto stored = replace_annotation_dictionary(document, id, std::move(dict)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Has to follow the write, because the redraw is given only the object's number and finds the
  // entries in the document.
  if (auto drawn = annot::redraw_annotation_appearance(document, id.number, id.generation); !drawn) {
    return std::unexpected(MeasurementError::annotation(std::move(drawn.error())));
  }
  return *position;
}

}  // namespace varnosta::measure
