/*
 * Turns borders, lines, static text and pictures into page items. Borders, lines and pictures are
 * handed to push_page_item, text to draw_text_runs, and the first error is returned to the caller.
 * Text and picture sizes are added to running totals in the layout state, so the limits hold for
 * the whole form rather than for one element. Coordinates grow downwards from the top of the page.
 */
#include "xfa/layout_draws.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xfa/layout_admission.hpp"
#include "xfa/layout_fields.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/picture_probe.hpp"

#include <cmath>

namespace varnosta::xfa {

namespace {

// Keeps widths between 0.1 and 20. A NaN becomes 20, because fmin returns its other argument.
double stroke_width(double t) { return std::fmax(0.1, std::fmin(20.0, t)); }

XfaColor edge_colour(const Edge& e) {
  return e.stroke == StrokeKind::Raised ? XfaColor{0.55, 0.55, 0.55} : e.color;
}

bool dashed_edge(const Edge& e) { return e.stroke == StrokeKind::Dashed || e.stroke == StrokeKind::Dotted; }

// Counts decoded characters, not bytes, and at least 1, so empty text still costs something each
// time it is charged.
std::uint64_t character_count(const std::vector<RichParagraph>& paragraphs) {
  std::uint64_t n = 0;
  for (const RichParagraph& p : paragraphs) {
    for (const RichRun& r : p.runs) {
      std::size_t pos = 0;
      while (pos < r.text.size()) {
        base::decode_utf8_lossy(r.text, pos);
        ++n;
      }
    }
  }
  return std::max<std::uint64_t>(n, 1);
}

// The sum saturates, so a huge count can't wrap round to a small total and pass the check.
std::expected<void, XfaError> count_text(LayoutState& state, std::uint64_t n) {
  state.drawn_chars = base::saturating_add(state.drawn_chars, n);
  return check_text_budget(state.drawn_chars);
}

}  // namespace

std::expected<void, XfaError> draw_border(LayoutState& state, const Border& border, const TextBox& box) {
  const std::array<std::uint8_t, 4> mask = border_edge_mask(border);
  const bool hidden = border.presence != PresenceKind::Visible;
  // Half the shorter side is the largest radius that fits. In a box of 100 by 30, a radius of 40
  // is cut to 15.
  const double half = std::fmax(std::fmin(box.w, box.h) / 2, 0.0);
  double radii[4] = {0, 0, 0, 0};
  bool rounded = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const Corner& c = border.corners[i];
    if (hidden || c.presence != PresenceKind::Visible || !std::isfinite(c.radius)) continue;
    radii[i] = std::fmin(half, std::fmax(c.radius, 0.0));
    rounded = rounded || radii[i] > 0;
  }
  const bool none_visible = !mask[0] && !mask[1] && !mask[2] && !mask[3];
  const bool all_same = mask[0] && mask[1] && mask[2] && mask[3] && border.edges[0] == border.edges[1] &&
                        border.edges[0] == border.edges[2] && border.edges[0] == border.edges[3];
  const bool filled = !hidden && border.fill.has_value();
  // One rounded shape can carry just one stroke, so it is used when the four edges are equal or
  // none is drawn. With mixed edges the radii are ignored and the border is made of a rectangle
  // and separate lines.
  if (rounded && (none_visible || all_same)) {
    auto record = std::make_unique<RoundedBoxRecord>();
    record->fill = filled;
    if (filled) {
      record->fill_r = border.fill->r;
      record->fill_g = border.fill->g;
      record->fill_b = border.fill->b;
    }
    const Edge& top = border.edges[0];
    if (none_visible) {
      // Style 2 draws no stroke; 0 is solid and 1 dashed.
      record->stroke_style = 2;
    } else {
      record->stroke_style = dashed_edge(top) ? 1 : 0;
      record->stroke_thickness = stroke_width(top.thickness);
      const XfaColor c = edge_colour(top);
      record->stroke_r = c.r;
      record->stroke_g = c.g;
      record->stroke_b = c.b;
    }
    record->x = box.x;
    record->y = box.y;
    record->w = box.w;
    record->h = box.h;
    for (std::size_t i = 0; i < 4; ++i) {
      record->radii[i] = radii[i];
      record->inverted[i] = border.corners[i].inverted ? 1 : 0;
    }
    return push_page_item(state, PageItem{RoundedBox{std::move(record)}});
  }
  // The fill is pushed before the edges, so it precedes them in the page's item order.
  if (filled) {
    const XfaColor f = *border.fill;
    if (auto pushed = push_page_item(state, PageItem{FillRect{box.x, box.y, box.w, box.h, f.r, f.g, f.b}}); !pushed) {
      return pushed;
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!mask[i]) continue;
    const Edge& e = border.edges[i];
    const double t = stroke_width(e.thickness);
    // Lines are centred on their path, so they are moved inwards by half their width to stay
    // inside the box: a top edge 2 thick on a box at y 10 runs at y 11. The edges are in the order
    // top, right, bottom, left.
    const double k = t / 2;
    const XfaColor c = edge_colour(e);
    Line line{0, 0, 0, 0, t, c.r, c.g, c.b, static_cast<std::uint8_t>(dashed_edge(e) ? 1 : 0)};
    switch (i) {
      case 0: line.x1 = box.x; line.y1 = box.y + k; line.x2 = box.x + box.w; line.y2 = box.y + k; break;
      case 1: line.x1 = box.x + box.w - k; line.y1 = box.y; line.x2 = box.x + box.w - k; line.y2 = box.y + box.h; break;
      case 2: line.x1 = box.x; line.y1 = box.y + box.h - k; line.x2 = box.x + box.w; line.y2 = box.y + box.h - k; break;
      default: line.x1 = box.x + k; line.y1 = box.y; line.x2 = box.x + k; line.y2 = box.y + box.h; break;
    }
    if (auto pushed = push_page_item(state, PageItem{line}); !pushed) return pushed;
  }
  return {};
}

std::expected<void, XfaError> draw_line(LayoutState& state, const TemplateLine& line, const TextBox& box) {
  const Edge& e = line.edge;
  // Written as a negation so that a NaN thickness is skipped as well.
  if (e.presence != PresenceKind::Visible || !(e.thickness > 0)) return {};
  Line item{box.x, box.y, box.x + box.w, box.y + box.h, stroke_width(e.thickness), e.color.r, e.color.g, e.color.b,
            static_cast<std::uint8_t>(e.stroke == StrokeKind::Dashed ? 1 : 0)};
  // The default runs from top left to bottom right. A rising line in a box at y 10 with height 5
  // goes from y 15 to y 10.
  if (line.rising) {
    item.y1 = box.y + box.h;
    item.y2 = box.y;
  }
  return push_page_item(state, PageItem{item});
}

// Breaks the text into lines and shrinks it when it is too tall for its box. Measuring is charged
// like drawing, so text of n characters costs up to 7n before its references are counted: one
// first measure, five trial scales and the final break.
std::expected<void, XfaError> lay_out_text_draw(LayoutState& state, const TemplateValue& value, const TextBox& box,
                                                const InheritedStyle& style) {
  if (!std::holds_alternative<std::string>(value) && !std::holds_alternative<std::vector<RichParagraph>>(value)) {
    return {};
  }
  const std::vector<RichParagraph> paragraphs = value_paragraphs(value);
  const std::uint64_t n = character_count(paragraphs);
  const FontMetrics metrics = font_metrics(style.font);
  const ReferenceResolver measuring = measure_reference_resolver(state);
  double scale = 1;
  // Boxes lower than 4 skip the fitting and keep full size.
  if (box.h >= 4) {
    if (auto counted = count_text(state, n); !counted) return counted;
    const double natural = text_block_height(paragraphs, style.para, metrics, measuring, box.w);
    if (!(natural <= box.h + 1)) {
      // This is the floor, used without measuring when none of the larger scales fits.
      scale = 0.7;
      for (const double s : {0.95, 0.9, 0.85, 0.8, 0.75}) {
        if (auto counted = count_text(state, n); !counted) return counted;
        // Shrinking is tested by enlarging the box instead of the font. At 0.8, a box of 100 by 40
        // is measured as 125 by 50, with 1 of slack in height.
        if (text_block_height(paragraphs, style.para, metrics, measuring, box.w / s) <= box.h / s + 1) {
          scale = s;
          break;
        }
      }
    }
  }
  if (auto counted = count_text(state, n); !counted) return counted;
  const std::optional<std::string_view> context =
      style.som_path.empty() ? std::nullopt : std::optional<std::string_view>(style.som_path);
  // The context borrows from style and the state is captured by reference, so this resolver must
  // not outlive the call.
  const ReferenceResolver counting = [&state, context](std::string_view reference, std::uint64_t budget) {
    return count_display_text(state, context, reference, budget);
  };
  const TextBlockLayout layout = break_text_into_lines(
      paragraphs, TextBox{box.x, box.y, box.w / scale, std::fmax(box.h / scale, 0.0)}, style.para, metrics, counting);
  // Text put in for references is counted while the lines are broken, so the total is checked
  // again before runs are built.
  if (auto budget = check_text_budget(state.drawn_chars); !budget) return budget;
  std::vector<DrawnTextRun> runs;
  runs.reserve(layout.runs.size());
  for (const PlacedTextRun& p : layout.runs) {
    TextRun run;
    run.text = p.text;
    run.font_size = p.font.size;
    run.r = p.font.r;
    run.g = p.font.g;
    run.b = p.font.b;
    run.horizontal_scale = p.font.scale;
    run.family = static_cast<std::uint8_t>(p.font.family);
    run.bold = p.font.weight == 1 ? 1 : 0;
    run.italic = p.font.posture == 1 ? 1 : 0;
    run.x = p.x;
    run.baseline = p.y;
    run.link = p.link;
    if (scale < 1) {
      // Maps the enlarged layout back about the box's corner: with the box at x 100 and scale 0.8,
      // a run at 150 moves to 140.
      run.x = (p.x - box.x) * scale + box.x;
      run.baseline = (p.y - box.y) * scale + box.y;
      run.font_size = p.font.size * scale;
    }
    runs.push_back(DrawnTextRun{std::move(run), p.font.underline == 1});
  }
  return draw_text_runs(state, std::move(runs));
}

std::expected<void, XfaError> place_image(LayoutState& state, std::shared_ptr<const pdf::ByteBuffer> bytes,
                                          std::string name, const TextBox& box) {
  const std::uint64_t size = bytes ? bytes->size() : 0;
  // A picture is counted at each placement, even when its bytes are shared. Null bytes count as 0,
  // and the item is still pushed.
  state.picture_bytes = base::saturating_add(state.picture_bytes, size);
  if (state.picture_bytes > picture_bytes_limit) {
    return std::unexpected(XfaError::with_message("the form's pictures are too large together to lay out"));
  }
  TextBox placed = box;
  if (bytes) {
    const std::optional<PixelSize> px = checked_image_pixel_size(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (px && box.w > 0 && box.h > 0) {
      // The smaller ratio keeps the proportions: 400 by 100 pixels in a box of 200 by 100 gives
      // 200 by 50, at the box's top left. Without a readable size the whole box is used.
      const double s = std::fmin(box.w / px->width, box.h / px->height);
      placed.w = px->width * s;
      placed.h = std::fmax(px->height * s, 0.0);
    }
  }
  return push_page_item(state, PageItem{Image{std::move(name), std::move(bytes), placed.x, placed.y, placed.w, placed.h}});
}

}  // namespace varnosta::xfa
