/*
 * Keeps the table that links stamp numbers to captions and names, and writes the PDF operators for
 * framed captions, picture placement and simple marks. The caption writer draws the frame first,
 * then measures the text and shrinks it to the width left inside. The marks leave colour and line
 * width to the caller, which must have written them already. A quarter turn is applied last, to a
 * finished stream whose content was laid out in a box starting at the origin.
 */
#include "annot/standard_stamps.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_text.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::annot {
namespace {

struct StampEntry {
  std::string_view caption;
  std::string_view name;
};

// The position is the StampKind value. Inserting or moving a row also affects the colour table and
// the 12 to 16 tag test in stamp_appearance.cpp. Captions repeat, as APPROVED does at 0 and 17, so
// the name is what identifies a row.
constexpr StampEntry stamps[stamp_kind_count] = {
    {"APPROVED", "Approved"},
    {"COMPLETED", "VNCompleted"},
    {"CONFIDENTIAL", "Confidential"},
    {"DRAFT", "Draft"},
    {"FINAL", "Final"},
    {"FOR COMMENT", "ForComment"},
    {"FOR PUBLIC RELEASE", "ForPublicRelease"},
    {"INFORMATION ONLY", "VNInformationOnly"},
    {"NOT APPROVED", "NotApproved"},
    {"NOT FOR PUBLIC RELEASE", "NotForPublicRelease"},
    {"PRELIMINARY RESULTS", "VNPreliminaryResults"},
    {"VOID", "VNVoid"},
    {"ACCEPTED", "VNAccepted"},
    {"INITIAL HERE", "VNInitialHere"},
    {"REJECTED", "VNRejected"},
    {"SIGN HERE", "VNSignHere"},
    {"WITNESS", "VNWitness"},
    {"APPROVED", "VNDynApproved"},
    {"CONFIDENTIAL", "VNDynConfidential"},
    {"RECEIVED", "VNDynReceived"},
    {"REVIEWED", "VNDynReviewed"},
    {"REVISED", "VNDynRevised"},
};

std::string n(double v) { return format_appearance_number(v); }

std::string literal(std::string_view text) {
  return fonts::pdf_literal_string(fonts::encode_win_ansi(text));
}

// Handle length, as a share of the radius, with which a cubic curve closely follows a quarter
// circle.
constexpr double kappa = 0.55228475;

}  // namespace

// Does no range check, so kind must be below stamp_kind_count.
std::string_view stamp_caption(StampKind kind) { return stamps[kind].caption; }

std::string_view stamp_name(StampKind kind) { return stamps[kind].name; }

std::optional<StampKind> stamp_kind_for_name(std::string_view name) {
  for (StampKind k = 0; k < stamp_kind_count; ++k) {
    if (stamps[k].name == name) return k;
  }
  return std::nullopt;
}

// Names a standard Type1 font without embedding it. The encoding must stay in step with literal(),
// which writes WinAnsi bytes.
pdf::CosDictionary stamp_font_resource(std::string_view base_font) {
  pdf::CosDictionary f;
  pdf::dict_set(f, "Type", pdf::CosObject::name("Font"));
  pdf::dict_set(f, "Subtype", pdf::CosObject::name("Type1"));
  pdf::dict_set(f, "BaseFont", pdf::CosObject::name(std::string(base_font)));
  pdf::dict_set(f, "Encoding", pdf::CosObject::name("WinAnsiEncoding"));
  return f;
}

pdf::CosStream write_stamp_text_appearance(std::string_view caption, bool tag_frame,
                                           const std::array<double, 4>& rect,
                                           const std::array<double, 3>& colour, double opacity,
                                           const std::optional<std::string>& by_line,
                                           pdf::CosDictionary resources) {
  const auto [x0, y0, x1, y1] = rect;
  const double H = y1 - y0;
  std::string content;
  // The resources passed in must already define GS0, since this function adds nothing but the Font
  // entry to them.
  if (opacity < 1) content += "/GS0 gs\n";
  const double bw = std::min(3.0, std::max(1.0, 0.07 * H));
  // Half the stroke falls outside the path, so the path is set in by that half plus 0.5. A height
  // of 30 gives bw = 2.1 and i = 1.55.
  const double i = bw / 2 + 0.5;
  double margin = 0;
  Colour text_colour = colour;
  if (tag_frame) {
    content += fill_colour_operator(colour) + stroke_colour_operator(colour);
    content += fmt::format("{} w 1 j\n{} {} m {} {} l {} {} l {} {} l {} {} l h B\n", n(bw),
                           n(x0 + i), n(y0 + H / 2), n(x0 + 0.45 * H), n(y1 - i), n(x1 - i),
                           n(y1 - i), n(x1 - i), n(y0 + i), n(x0 + 0.45 * H), n(y0 + i));
    margin = 0.45 * H;
    text_colour = {1, 1, 1};
  } else {
    // Mixes 12 percent of the colour into white: a component of 0.1 becomes 0.892.
    const Colour tint{1 - 0.12 * (1 - colour[0]), 1 - 0.12 * (1 - colour[1]),
                      1 - 0.12 * (1 - colour[2])};
    const double r = std::min(0.2 * H, 8.0);
    const double k = kappa * r;
    const double L = x0 + i;
    const double B = y0 + i;
    const double Rt = x1 - i;
    const double T = y1 - i;
    content += fill_colour_operator(tint) + stroke_colour_operator(colour) +
               fmt::format("{} w\n", n(bw));
    // Runs counterclockwise from the bottom edge. Every curve starts where the line before it
    // ended, so these calls cannot be reordered.
    content += fmt::format("{} {} m\n{} {} l\n", n(L + r), n(B), n(Rt - r), n(B));
    content += curve_to_text(Rt - r + k, B, Rt, B + r - k, Rt, B + r);
    content += fmt::format("{} {} l\n", n(Rt), n(T - r));
    content += curve_to_text(Rt, T - r + k, Rt - r + k, T, Rt - r, T);
    content += fmt::format("{} {} l\n", n(L + r), n(T));
    content += curve_to_text(L + r - k, T, L, T - r + k, L, T - r);
    content += fmt::format("{} {} l\n", n(L), n(B + r));
    content += curve_to_text(L, B + r - k, L + r - k, B, L + r, B);
    content += "h B\n";
    margin = 2 * bw;
  }
  const double left = x0 + margin;
  const double wa = (x1 - 2 * bw) - left;
  const double available = wa - 4;

  const double f0 = by_line ? 0.5 * H : 0.52 * H;
  const double w0 = comment_text_width(caption, fonts::helvetica, f0);
  // The width comes from helvetica but the caption is drawn with HelvB, hence the factor 1.12.
  // With available = 184.8 and w0 = 200 the text needs 224, so the font shrinks to 0.825 of f0.
  const double f = available < 1.12 * w0 ? f0 * available / (1.12 * w0) : f0;
  const double w = comment_text_width(caption, fonts::helvetica, f);
  const double x = left + (wa - 1.12 * w) / 2;
  const double y = by_line ? y0 + 0.48 * H : y0 + (H - 0.72 * f) / 2;
  content += fmt::format("BT\n{}/HelvB {} Tf\n1 0 0 1 {} {} Tm {} Tj\n",
                         fill_colour_operator(text_colour), n(f), n(x), n(y), literal(caption));
  if (by_line) {
    const double bf0 = 0.22 * H;
    const double bw0 = comment_text_width(*by_line, fonts::helvetica, bf0);
    // No 1.12 here, because the by-line is drawn in the same face that was measured.
    const double bf = available < bw0 ? bf0 * available / bw0 : bf0;
    const double bwidth = comment_text_width(*by_line, fonts::helvetica, bf);
    content += fmt::format("/Helv {} Tf\n1 0 0 1 {} {} Tm {} Tj\n", n(bf),
                           n(left + (wa - bwidth) / 2), n(y0 + 0.18 * H), literal(*by_line));
  }
  content += "ET\n";
  pdf::CosDictionary font;
  pdf::dict_set(font, "HelvB", pdf::CosObject::dictionary(stamp_font_resource("Helvetica-Bold")));
  pdf::dict_set(font, "Helv", pdf::CosObject::dictionary(stamp_font_resource("Helvetica")));
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font)));
  return make_appearance_xobject(rect, content, std::move(resources));
}

// An image fills a unit square, so its factors are the target sides; other content is scaled from
// its own size, and a side of 50 in a width of 200 gives 4. The axes scale separately, so the
// aspect ratio may change.
std::optional<std::string> picture_placement(const std::array<double, 4>& rect, bool is_image,
                                             const std::optional<std::array<double, 2>>& size) {
  const double w = rect[2] - rect[0];
  const double h = rect[3] - rect[1];
  double a = w;
  double d = h;
  if (!is_image) {
    if (!size || !((*size)[0] > 0) || !((*size)[1] > 0)) return std::nullopt;
    a = w / (*size)[0];
    d = h / (*size)[1];
  }
  return fmt::format("{} 0 0 {} {} {} cm", n(a), n(d), n(rect[0]), n(rect[1]));
}

// Positions are fractions of the rectangle with y pointing up. Each stroke opens with its own m
// operator, which keeps the two arms of the cross apart. Dot adds no stroke and yields a bare S,
// so named_stamp fills its dot without this function.
std::string mark_strokes(const std::array<double, 4>& rect, MarkKind kind) {
  const auto [x0, y0, x1, y1] = rect;
  const double w = x1 - x0;
  const double h = y1 - y0;
  const double ym = y0 + h / 2;
  std::vector<std::vector<Point>> lines;
  switch (kind) {
    case MarkKind::Check:
      lines.push_back({{x0 + 0.15 * w, ym}, {x0 + 0.4 * w, y0 + 0.2 * h}, {x0 + 0.88 * w, y0 + 0.85 * h}});
      break;
    case MarkKind::Cross:
      lines.push_back({{x0 + 0.18 * w, y0 + 0.18 * h}, {x1 - 0.18 * w, y1 - 0.18 * h}});
      lines.push_back({{x0 + 0.18 * w, y1 - 0.18 * h}, {x1 - 0.18 * w, y0 + 0.18 * h}});
      break;
    case MarkKind::Dot:
      break;
    case MarkKind::Line:
      lines.push_back({{x0, ym}, {x1, ym}});
      break;
  }
  std::string points;
  for (const auto& line : lines) {
    for (const std::string& p : polyline_point_texts(line)) {
      if (!points.empty()) points.push_back(' ');
      points += p;
    }
  }
  return points + " S\n";
}

// Expects 0, 90, 180 or 270; another angle gets just the shift. For 90 and a rectangle of 100, 50,
// 180, 80 the content box is 30 by 80: its corner (0, 0) goes to (180, 50) and (30, 80) goes to
// (100, 80), filling the rectangle exactly.
pdf::CosStream apply_quarter_turn(pdf::CosStream stream, int angle,
                                  const std::array<double, 4>& rect) {
  if (angle == 0) return stream;
  const auto [x0, y0, x1, y1] = rect;
  std::array<double, 6> m{1, 0, 0, 1, x0, y0};
  if (angle == 90) m = {0, 1, -1, 0, x1, y0};
  if (angle == 180) m = {-1, 0, 0, -1, x1, y1};
  if (angle == 270) m = {0, -1, 1, 0, x0, y1};
  pdf::dict_set(stream.dict, "Matrix", pdf::CosObject::array(reals_array(m)));
  return stream;
}

}  // namespace varnosta::annot
