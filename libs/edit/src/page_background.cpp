/*
 * Walks a page's content operations to find the one colour that fills the page box before other
 * painting, and the thin straight rules and coloured boxes drawn on the page. Both walks keep a
 * matrix and a fill colour that q saves and Q restores, and both read colours through
 * read_fill_colour. Points go through the matrix as they are read, so they can be compared with
 * the page box. The background walk ends at the first painting operator it knows, with a colour or
 * none, while the rulings walk goes on to the end or to its line limit. parse_page_content makes
 * the input, which both can share.
 */
#include "edit/page_background.hpp"

#include "content/content_operation.hpp"
#include "edit/colour.hpp"
#include "content/matrix.hpp"
#include "content/operands.hpp"
#include "edit/page_content.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

namespace varnosta::edit {
namespace {

using Point = std::array<double, 2>;
using Quad = std::array<Point, 4>;

// These bound the memory that a long or deeply nested content can take. Deeper q levels are
// counted instead of stored, one clip too many makes the clip unknown, and further path items are
// dropped.
constexpr std::size_t saved_state_limit = 64;
constexpr std::size_t clip_rect_limit = 64;
constexpr std::size_t path_item_limit = 4096;

// The matrix 2 0 0 3 10 20 takes the point (1, 1) to (12, 23).
Point apply(const content::Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// The corners go round the rectangle in order, which the edge loops below rely on. Each is mapped
// by itself, so a rotated or skewed rectangle keeps its true shape.
Quad rect_quad(const content::Matrix& m, const std::array<double, 4>& r) {
  const double x = r[0], y = r[1], w = r[2], h = r[3];
  return {apply(m, x, y), apply(m, x + w, y), apply(m, x + w, y + h), apply(m, x, y + h)};
}

// NaN is handled first because its comparisons are all false, and the clamp would let it through.
double clamp_unit(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

// The ink and the black each take away their share of the light: c 0.5 with k 0.2 leaves a red of
// 0.5 * 0.8 = 0.4.
std::array<double, 3> cmyk_to_rgb(double c, double m, double y, double k) {
  return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// Exactly `count` operands, every one a number.
std::optional<std::vector<double>> exact_numbers(std::span<const pdf::CosObject> operands, std::size_t count) {
  if (operands.size() != count) return std::nullopt;
  std::vector<double> out;
  for (const pdf::CosObject& o : operands) {
    const std::optional<double> v = content::operand_number(o);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// The last `count` operands as numbers.
std::optional<std::vector<double>> last_numbers(std::span<const pdf::CosObject> operands, std::size_t count) {
  // Extra operands in front are passed over, so "9 1 0 0 rg" reads 1 0 0. The size test comes
  // first because the subtraction would wrap.
  if (operands.size() < count) return std::nullopt;
  return exact_numbers(operands.subspan(operands.size() - count), count);
}

enum class ColourKind : std::uint8_t { Gray, Rgb, Cmyk, Other };

// The nonstroking colour, as RGB when its space is a device space or one
// the page's ColorSpace resources tell (ICC-based, calibrated, an ink); a
// pattern fills with no one colour, and counts as shading.
struct FillColour {
  // The defaults are the colour a PDF page starts with, black in DeviceGray, so a fill before any
  // colour operator is known.
  bool known = true;
  std::array<double, 3> colour{0, 0, 0};
  ColourKind kind = ColourKind::Gray;
  SharedColourSpace space;  // kind Other, read through the resources
};

// The page's ColorSpace resources, for walks that read colours in them.
struct ColourResources {
  const pdf::CosDocument& document;
  const pdf::CosDictionary& spaces;
};

// The grey a pattern's fill stands for: drawn, and no white.
constexpr std::array<double, 3> pattern_fill{0.5, 0.5, 0.5};
// The most calculator work one colour of the rulings walk may take.
constexpr std::uint64_t ruling_colour_work_limit = 4096;

// What q saves in the background walk. An empty clip list means no clipping yet. Once a soft mask
// or a special blend mode clears `plain`, just a Q back to an earlier state sets it again.
struct BackgroundState {
  FillColour fill;
  content::Matrix ctm;
  std::optional<std::vector<Quad>> clip = std::vector<Quad>{};  // none: unknown
  double fill_alpha = 1;
  bool plain = true;
};

// `positive` tells which way round the mapped rectangle runs, needed when several are filled by
// the nonzero rule.
struct PathRect {
  Quad corners;
  bool positive = false;
};

bool is_name(const pdf::CosObject* value, std::string_view a, std::string_view b) {
  if (value == nullptr) return false;
  const pdf::CosName* name = value->as_name();
  return name != nullptr && (name->bytes == a || name->bytes == b);
}

// The colour of `sc` or `scn` in a space read through the resources; none
// when it cannot be told.
std::optional<std::array<double, 3>> resource_colour(const ColourSpace& space,
                                                     std::span<const pdf::CosObject> operands) {
  if (space.kind == ColourSpaceKind::Pattern) {
    // A pattern's name selects it; an uncoloured one comes after its tints.
    if (!operands.empty() && operands.back().as_name() != nullptr) return pattern_fill;
    return std::nullopt;
  }
  // With no colour told here, the fill counts as unknown, and the rulings walk leaves out the
  // boxes it paints.
  if (space.kind == ColourSpaceKind::Indexed || !colour_space_evaluable(space) ||
      colour_space_work(space) > ruling_colour_work_limit) {
    return std::nullopt;
  }
  // exact_numbers then refuses a colour with a different number of operands, rather than reading
  // part of it.
  const std::size_t count = space.kind == ColourSpaceKind::DeviceRGB || space.kind == ColourSpaceKind::Lab ? 3
                            : space.kind == ColourSpaceKind::DeviceCMYK                                 ? 4
                            : space.kind == ColourSpaceKind::Separation ? space.component_count
                                                                        : 1;
  const auto v = exact_numbers(operands, count);
  if (!v) return std::nullopt;
  return colour_to_rgb(space, *v);
}

// Whether the operator sets the nonstroking colour, which it then reads;
// with `resources`, a space that is no device one is read through them.
bool read_fill_colour(std::string_view op, std::span<const pdf::CosObject> operands, FillColour& fill,
                      const ColourResources* resources = nullptr) {
  // The result says that the operator was a colour operator, even when its operands were unusable;
  // `known` is false then, so an old colour is not taken for the new one.
  if (op == "cs") {
    const pdf::CosObject* name = operands.empty() ? nullptr : &operands.back();
    fill.kind = is_name(name, "G", "DeviceGray")      ? ColourKind::Gray
                : is_name(name, "RGB", "DeviceRGB")   ? ColourKind::Rgb
                : is_name(name, "CMYK", "DeviceCMYK") ? ColourKind::Cmyk
                                                      : ColourKind::Other;
    // The old space must go with the old kind, or a later sc would be read in a space no longer
    // selected.
    fill.space.reset();
    if (fill.kind == ColourKind::Other && resources != nullptr && name != nullptr) {
      fill.space = std::make_shared<const ColourSpace>(
          parse_colour_space(resources->document, *name, resources->spaces));
    }
    // The colour stays unknown until an operator after cs gives one.
    fill.known = false;
  } else if (op == "g") {
    // g, rg and k select a space as well as a colour, so a later sc expects the matching number of
    // operands: one after g, three after rg, four after k.
    fill.kind = ColourKind::Gray;
    const auto v = last_numbers(operands, 1);
    fill.known = v.has_value();
    if (v) fill.colour = {(*v)[0], (*v)[0], (*v)[0]};
  } else if (op == "rg") {
    fill.kind = ColourKind::Rgb;
    const auto v = last_numbers(operands, 3);
    fill.known = v.has_value();
    if (v) fill.colour = {(*v)[0], (*v)[1], (*v)[2]};
  } else if (op == "k") {
    fill.kind = ColourKind::Cmyk;
    const auto v = last_numbers(operands, 4);
    fill.known = v.has_value();
    if (v) fill.colour = cmyk_to_rgb((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  } else if ((op == "sc" || op == "scn") && fill.kind == ColourKind::Other && fill.space) {
    const auto v = resource_colour(*fill.space, operands);
    fill.known = v.has_value();
    if (v) fill.colour = *v;
  } else if (op == "sc" || op == "scn") {
    const std::size_t count = fill.kind == ColourKind::Gray   ? 1
                              : fill.kind == ColourKind::Rgb  ? 3
                              : fill.kind == ColourKind::Cmyk ? 4
                                                              : 0;
    // Kind Other without a space that was read has a count of 0, which makes the colour unknown.
    const auto v = count > 0 ? exact_numbers(operands, count) : std::nullopt;
    fill.known = v.has_value();
    if (v) {
      const std::vector<double>& n = *v;
      fill.colour = count == 1   ? std::array<double, 3>{n[0], n[0], n[0]}
                    : count == 3 ? std::array<double, 3>{n[0], n[1], n[2]}
                                 : cmyk_to_rgb(n[0], n[1], n[2], n[3]);
    }
  } else {
    return false;
  }
  return true;
}

// The changes of a named graphics state to the fill alpha and the plain flag.
void apply_ext_gstate(const pdf::CosDocument& document, const pdf::CosDictionary* states,
                      std::span<const pdf::CosObject> operands, BackgroundState& state) {
  if (states == nullptr || operands.empty() || operands.back().as_name() == nullptr) return;
  pdf::SharedObject holder;
  const pdf::CosDictionary* gs =
      pdf::resolve_to_dictionary(document, states->get(operands.back().as_name()->bytes), holder);
  if (gs == nullptr) return;
  if (const pdf::CosObject* ca = gs->get("ca")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *ca);
    if (const std::optional<double> v = content::operand_number(*value)) {
      // An alpha that is not finite becomes 0 and so fails the opacity test of the background
      // walk. A value that is no number leaves the alpha as it was.
      state.fill_alpha = std::isfinite(*v) ? *v : 0;
    }
  }
  if (const pdf::CosObject* smask = gs->get("SMask")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *smask);
    if (!is_name(value.get(), "None", "None")) state.plain = false;
  }
  if (const pdf::CosObject* bm = gs->get("BM")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *bm);
    bool normal = is_name(value.get(), "Normal", "Compatible");
    // For a list of blend modes the first one decides. An empty list is no name and counts as not
    // normal.
    if (const pdf::CosArray* list = value->as_array(); list != nullptr && !list->empty()) {
      const pdf::SharedObject first = pdf::resolve_object(document, list->front());
      normal = is_name(first.get(), "Normal", "Compatible");
    }
    if (!normal) state.plain = false;
  }
}

// Declared ahead because the public functions call it before its definition further down.
std::expected<PageRulings, EditError> page_rulings(const ParsedPageContent& own, const ColourResources* resources);

// What holds a page's resource dictionary and one of its entries while
// they are read.
struct PageResource {
  // The dictionary pointer that page_resource returns may lie in these holders, so they have to
  // live as long as it is used.
  pdf::SharedObject resources;
  pdf::SharedObject entry;
};

// The dictionary of the page's Resources entry `key`, resolved; none when
// either is missing or no dictionary.
const pdf::CosDictionary* page_resource(const pdf::CosDocument& document, const content::PageEntry& page,
                                        std::string_view key, PageResource& held) {
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), held.resources);
  return resources != nullptr ? pdf::resolve_to_dictionary(document, resources->get(key), held.entry) : nullptr;
}

bool is_fill(std::string_view op) { return op == "f" || op == "F" || op == "B" || op == "f*" || op == "B*"; }
// b and b* are listed here and not in is_fill, so they end the background search without a colour.
bool ends_without_background(std::string_view op) {
  return op == "S" || op == "s" || op == "b" || op == "b*" || op == "sh" || op == "BI" || op == "Do" ||
         op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

}  // namespace

// A rule is at most 2 units thick and more than 2 long. From (10, 100) to (200, 100) the box is
// 190 by 0 and counts; a slanted segment of 50 by 40 does not, nor does a dot of 2 by 2.
std::optional<RuledLine> segment_as_ruled_line(double x0, double y0, double x1, double y1) {
  const RuledLine box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1)) {
    return std::nullopt;
  }
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (!(std::min(w, h) <= 2.0) || !(std::max(w, h) > 2.0)) return std::nullopt;
  return box;
}

// Tests whether the box, drawn in by 0.5 percent on each side, lies within the quad. For a box of
// 600 by 800 at the origin the inner one runs from 3 to 597 and 4 to 796, so a rectangle from (2,
// 2) to (598, 798) covers it and one starting at x = 4 does not. The quad must be convex, as a
// mapped rectangle is.
bool quad_covers_box(const Quad& quad, const std::array<double, 4>& box) {
  double area = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& p = quad[i];
    const Point& q = quad[(i + 1) % 4];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    area += p[0] * q[1] - q[0] * p[1];
  }
  area /= 2;
  // A quad shrunk to a point gives cross products of 0, which would pass the side test below, so
  // it is refused by its area.
  if (!std::isfinite(area) || !(std::abs(area) >= std::ldexp(1.0, -52))) return false;
  const double dx = (box[2] - box[0]) * 0.005, dy = (box[3] - box[1]) * 0.005;
  const std::array<Point, 4> inner = {Point{box[0] + dx, box[1] + dy}, Point{box[2] - dx, box[1] + dy},
                                      Point{box[2] - dx, box[3] - dy}, Point{box[0] + dx, box[3] - dy}};
  // The sign of the area tells the direction of the corners, so that one side test serves both
  // directions.
  const double sign = area > 0 ? 1.0 : -1.0;
  for (const Point& pt : inner) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Point& p = quad[i];
      const Point& q = quad[(i + 1) % 4];
      const double cross = (q[0] - p[0]) * (pt[1] - p[1]) - (q[1] - p[1]) * (pt[0] - p[0]);
      // A point on the edge is inside. The test is written as a negation so that NaN fails it.
      if (!(cross * sign >= 0)) return false;
    }
  }
  return true;
}

std::expected<ParsedPageContent, EditError> parse_page_content(const pdf::CosDocument& document,
                                                               const content::PageEntry& page) {
  auto parts = read_page_content(document, page.dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  ParsedPageContent out;
  // Parts that are not intact are still joined and parsed; the flag leaves it to the caller
  // whether to use such a result.
  out.intact = std::all_of(parts->begin(), parts->end(),
                           [](const ContentPart& part) { return part.state == ContentPartState::Intact; });
  out.joined = read_content_parts(*parts);
  out.parsed = content::parse_content(out.joined.bytes, out.joined.part_ends);
  return out;
}

// A failure to read the content gives none, the same answer as a page without a background.
std::optional<std::array<double, 3>> find_page_background(const pdf::CosDocument& document,
                                                          const content::PageEntry& page) {
  const auto own = parse_page_content(document, page);
  if (!own) return std::nullopt;
  return find_page_background(document, page, *own);
}

// On a page box of 0 0 612 792, "1 1 0 rg 0 0 612 792 re f" gives 1, 1, 0. Where a condition for
// the fill cannot be shown to hold, the answer is none.
std::optional<std::array<double, 3>> find_page_background(const pdf::CosDocument& document,
                                                          const content::PageEntry& page,
                                                          const ParsedPageContent& own) {
  const content::Rect r = content::page_box(page.dictionary, document);
  const std::array<double, 4> box{r.x0, r.y0, r.x1, r.y1};
  PageResource states_held;
  const pdf::CosDictionary* states = page_resource(document, page, "ExtGState", states_held);
  const content::ParsedContent& parsed = own.parsed;

  BackgroundState state;
  std::vector<BackgroundState> saved;
  // Counts the q levels past the limit so that each Q still meets its own q: after 66 of them, 64
  // states are saved and this is 2, and the third Q is the first to restore one.
  std::uint64_t extra_levels = 0;
  std::vector<PathRect> path;
  bool other_segments = false;
  bool clip_pending = false;
  for (const content::ContentOperation& operation : parsed.operations) {
    const std::string_view op = operation.op;
    const std::span<const pdf::CosObject> operands = operation.operands;
    if (op == "q") {
      if (saved.size() < saved_state_limit) {
        saved.push_back(state);
      } else if (extra_levels < std::numeric_limits<std::uint64_t>::max()) {
        ++extra_levels;
      }
    } else if (op == "Q") {
      if (extra_levels > 0) {
        --extra_levels;
      } else if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (op == "cm") {
      // The new matrix acts before the current one, so it goes first. Operands that make no matrix
      // leave the state unchanged.
      if (const auto m = content::matrix_from_operands(operands)) state.ctm = content::concat_matrix(*m, state.ctm);
    } else if (read_fill_colour(op, operands, state.fill)) {
    } else if (op == "gs") {
      apply_ext_gstate(document, states, operands, state);
    } else if (op == "re") {
      if (const auto v = content::last_operands_as_rect(operands); v && path.size() < path_item_limit) {
        const content::Matrix& m = state.ctm;
        // A mirroring matrix, a negative width and a negative height each turn the direction
        // round, so the sign of the product gives the final one.
        path.push_back({rect_quad(m, *v), (m.a * m.d - m.b * m.c) * (*v)[2] * (*v)[3] > 0});
      }
    } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
      other_segments = true;
    } else if (op == "W" || op == "W*") {
      // In PDF a clip takes effect after the operator that ends the path, so it is just noted here
      // and applied at n.
      clip_pending = true;
    } else if (op == "n") {
      // A single rectangle joins the list, where each entry narrows the clip further. Another
      // shape makes the clip unknown until a Q brings back an earlier state.
      if (clip_pending && state.clip) {
        if (path.size() == 1 && !other_segments && state.clip->size() < clip_rect_limit) {
          state.clip->push_back(path.front().corners);
        } else {
          state.clip.reset();
        }
      }
      path.clear();
      other_segments = false;
      clip_pending = false;
    } else if (is_fill(op)) {
      const bool nonzero = op == "f" || op == "F" || op == "B";
      // The fill must be opaque, with a known colour, an unmasked normal blend and a path of
      // rectangles alone.
      if (!state.fill.known || !state.plain || !(state.fill_alpha >= 0.999) || clip_pending ||
          path.empty() || other_segments || !state.clip) {
        return std::nullopt;
      }
      // Overlapping rectangles can leave holes under the even-odd rule, and under the nonzero rule
      // when they run in opposite directions. Several are accepted just for nonzero fills that all
      // run the same way.
      if (path.size() > 1) {
        if (!nonzero) return std::nullopt;
        for (const PathRect& p : path) {
          if (p.positive != path.front().positive) return std::nullopt;
        }
      }
      // A clip smaller than the page would let the fill show on part of it.
      for (const Quad& q : *state.clip) {
        if (!quad_covers_box(q, box)) return std::nullopt;
      }
      // One rectangle must cover the box by itself; two halves side by side give none.
      const bool covers =
          std::any_of(path.begin(), path.end(), [&](const PathRect& p) { return quad_covers_box(p.corners, box); });
      if (!covers) return std::nullopt;
      return std::array<double, 3>{clamp_unit(state.fill.colour[0]),
                                   clamp_unit(state.fill.colour[1]),
                                   clamp_unit(state.fill.colour[2])};
    } else if (ends_without_background(op)) {
      // Something else is painted first, so a later fill would cover it and be no background.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<RuledLine>, EditError> find_ruled_lines(const pdf::CosDocument& document,
                                                                  const content::PageEntry& page) {
  auto own = parse_page_content(document, page);
  if (!own) return std::unexpected(std::move(own.error()));
  return find_ruled_lines(*own);
}

std::expected<std::vector<RuledLine>, EditError> find_ruled_lines(const ParsedPageContent& own) {
  auto rulings = find_page_rulings(own);
  if (!rulings) return std::unexpected(std::move(rulings.error()));
  return std::move(rulings->lines);
}

// Without the resources, colours outside the device spaces stay unknown, and boxes filled with
// them are missing from the result. The lines do not depend on the colour.
std::expected<PageRulings, EditError> find_page_rulings(const ParsedPageContent& own) {
  return page_rulings(own, nullptr);
}

std::expected<PageRulings, EditError> find_page_rulings(const pdf::CosDocument& document,
                                                        const content::PageEntry& page,
                                                        const ParsedPageContent& own) {
  // The holder and the empty dictionary must outlive the call below, since `lookup` keeps
  // references and not copies.
  PageResource spaces_held;
  const pdf::CosDictionary* spaces = page_resource(document, page, "ColorSpace", spaces_held);
  const pdf::CosDictionary none;
  const ColourResources lookup{document, spaces != nullptr ? *spaces : none};
  return page_rulings(own, &lookup);
}

namespace {

std::expected<PageRulings, EditError> page_rulings(const ParsedPageContent& own, const ColourResources* resources) {
  // A list taken from partly decoded content would look complete, so the call fails instead.
  if (!own.intact) {
    return std::unexpected(
        EditError::with_message("page content could not be completely decoded; cannot extract its ruled lines safely"));
  }
  const content::ParsedContent& parsed = own.parsed;

  content::Matrix ctm;
  FillColour fill;
  std::vector<std::pair<content::Matrix, FillColour>> saved;
  std::uint64_t extra_levels = 0;
  // `start` is where the current subpath began and closing returns to it. `current` is empty when
  // the last point could not be read, and no segment is drawn from there.
  std::optional<Point> current, start;
  std::vector<std::array<Point, 2>> segments;
  std::vector<Quad> rects;
  std::vector<RuledLine> lines;
  std::vector<RuledLine> filled_boxes;
  const auto add = [&](std::optional<RuledLine> line) {
    if (line && lines.size() < ruled_line_limit) lines.push_back(*line);
  };
  // With `limited` false, the closing segment of s, b and b* is stored even when the path is at
  // its item limit.
  const auto close_path = [&](bool limited) {
    if (current && start) {
      if (!limited || segments.size() < path_item_limit) segments.push_back({*current, *start});
      current = start;
    } else {
      current = start;
    }
  };
  // A rectangle is stroked as its four edges. One of 100 by 1 gives two rules, the long edges; the
  // short ones are not over 2 units long.
  const auto stroke = [&] {
    for (const auto& s : segments) add(segment_as_ruled_line(s[0][0], s[0][1], s[1][0], s[1][1]));
    for (const Quad& q : rects) {
      for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = q[i];
        const Point& n = q[(i + 1) % 4];
        add(segment_as_ruled_line(p[0], p[1], n[0], n[1]));
      }
    }
  };
  const auto clear = [&] {
    segments.clear();
    rects.clear();
  };
  for (const content::ContentOperation& operation : parsed.operations) {
    if (lines.size() >= ruled_line_limit) break;
    const std::string_view op = operation.op;
    const std::span<const pdf::CosObject> operands = operation.operands;
    if (op == "q") {
      if (saved.size() < saved_state_limit) {
        saved.emplace_back(ctm, fill);
      } else if (extra_levels < std::numeric_limits<std::uint64_t>::max()) {
        ++extra_levels;
      }
    } else if (op == "Q") {
      if (extra_levels > 0) {
        --extra_levels;
      } else if (!saved.empty()) {
        std::tie(ctm, fill) = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm") {
      if (const auto m = content::matrix_from_operands(operands)) ctm = content::concat_matrix(*m, ctm);
    } else if (read_fill_colour(op, operands, fill, resources)) {
      // The colour the filled boxes below take.
    } else if (op == "m") {
      const auto p = content::read_trailing_number_pair(operands);
      // The point is mapped now because a later cm must not move points already placed.
      current = p ? std::optional<Point>(apply(ctm, p->first, p->second)) : std::nullopt;
      start = current;
    } else if (op == "l") {
      if (const auto p = content::read_trailing_number_pair(operands)) {
        const Point to = apply(ctm, p->first, p->second);
        if (current && segments.size() < path_item_limit) segments.push_back({*current, to});
        current = to;
      } else {
        // The next l then gives no segment and just sets a new current point.
        current.reset();
      }
    } else if (op == "c" || op == "v" || op == "y") {
      // Curves give no rules; their end point is kept so that a straight line after them starts in
      // the right place.
      const std::size_t need = op == "c" ? 6 : 4;
      if (operands.size() >= need && last_numbers(operands, need)) {
        const auto p = content::read_trailing_number_pair(operands);
        current = apply(ctm, p->first, p->second);
      } else {
        current.reset();
      }
    } else if (op == "h") {
      close_path(true);
    } else if (op == "re") {
      if (const auto v = content::last_operands_as_rect(operands)) {
        const Quad q = rect_quad(ctm, *v);
        if (rects.size() < path_item_limit) rects.push_back(q);
        // After re the current point is the rectangle's first corner, from which a following l
        // goes on.
        current = q[0];
        start = q[0];
      }
    } else if (op == "s" || op == "b" || op == "b*") {
      // These operators close the subpath before painting, so the closing edge has to be added
      // before the stroke.
      close_path(false);
      stroke();
      clear();
    } else if (op == "S" || op == "B" || op == "B*") {
      // B and B* also fill, but are read here for their edges and add no filled box.
      stroke();
      clear();
    } else if (op == "f" || op == "F" || op == "f*") {
      for (const Quad& q : rects) {
        // Two neighbouring sides are enough, as the opposite ones run parallel. A quarter turn
        // passes, a turn by 45 degrees does not.
        const auto axis = [](const Point& a, const Point& b) {
          return std::abs(b[0] - a[0]) <= 0.01 || std::abs(b[1] - a[1]) <= 0.01;
        };
        if (!axis(q[0], q[1]) || !axis(q[1], q[2])) continue;
        // Starting from NaN lets the first real coordinate be taken as it is. If all are NaN the
        // result stays NaN and the test below drops the rectangle.
        double x0 = std::numeric_limits<double>::quiet_NaN(), y0 = x0, x1 = x0, y1 = x0;
        // std::fmin and fmax pass over a NaN coordinate.
        for (const Point& p : q) {
          x0 = std::fmin(x0, p[0]), x1 = std::fmax(x1, p[0]);
          y0 = std::fmin(y0, p[1]), y1 = std::fmax(y1, p[1]);
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
        const double w = x1 - x0, h = y1 - y0;
        // A fill of 200 by 0.5 is a rule. One of 200 by 20 is a box when its colour is known and a
        // component is below 0.99: a grey of 0.9 counts, white does not.
        if (std::min(w, h) <= 2.0 && std::max(w, h) > 2.0) {
          add(RuledLine{x0, y0, x1, y1});
        } else if (std::min(w, h) > 2.0 && filled_boxes.size() < ruled_line_limit && fill.known &&
                   std::any_of(fill.colour.begin(), fill.colour.end(),
                               [](double c) { return c < 0.99; })) {
          filled_boxes.push_back(RuledLine{x0, y0, x1, y1});
        }
      }
      clear();
    } else if (op == "n") {
      // The path ends unpainted, as after a clip, so its edges must not reach the next stroke.
      clear();
    }
  }
  if (lines.size() > ruled_line_limit) lines.resize(ruled_line_limit);
  return PageRulings{std::move(lines), std::move(filled_boxes)};
}

}  // namespace

}  // namespace varnosta::edit
