/*
 * Builds the content stream text for a line annotation: it validates L, the colour and LE, lets
 * line_geometry lay out the segments, then appends the strokes, the two endings and an optional
 * caption. Strokes and endings go to parts.graphics, while the caption goes to parts.text with its
 * font in parts.resources. A false return can come after parts.graphics has been written to, so
 * the parts are complete only on true.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/line_endings.hpp"
#include "annot/line_geometry.hpp"
#include "appearance/content_text.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"

#include <cmath>

namespace varnosta::annot {

using content_text::n;

bool line_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const auto l = read_number_array_entry(dict, "L");
  if (!l || l->size() != 4) return false;
  for (double v : *l) {
    if (!std::isfinite(v)) return false;
  }
  const auto colour = context.colour.get();
  if (!colour) return false;
  // A missing LE means None at both ends, but one that is present must be an array of exactly two
  // known names or the build fails.
  std::array<std::string, 2> endings{"None", "None"};
  if (const pdf::CosObject* le = dict.get("LE")) {
    const pdf::CosArray* items = le->as_array();
    if (items == nullptr) return false;
    const auto names = read_name_texts(*items);
    if (!names || names->size() != 2) return false;
    for (std::size_t k = 0; k < 2; ++k) {
      if (!is_known_line_ending((*names)[k])) return false;
      endings[k] = (*names)[k];
    }
  }
  const Colour ending_fill = *interior_colour_or(dict, colour);
  const double w = context.border_width;
  const LineGeometry g = line_geometry(dict, {(*l)[0], (*l)[1], (*l)[2], (*l)[3]}, w);

  std::string& out = parts.graphics;
  out += stroke_colour_operator(*colour) + fill_colour_operator(ending_fill);
  out += n(w) + " w 1 J 1 j\n";
  out += dash_operator(dict);
  for (const Segment& s : g.leader_segments) out += content_text::stroked_segment(s[0], s[1], s[2], s[3]);
  for (const Segment& s : g.line_segments) out += content_text::stroked_segment(s[0], s[1], s[2], s[3]);
  if (g.caption_leader) {
    const Segment& s = *g.caption_leader;
    out += content_text::stroked_segment(s[0], s[1], s[2], s[3]);
  }
  // The dash pattern is reset here so that the endings get solid outlines even on a dashed line.
  out += "[] 0 d\n";
  // Each ending takes its own end as the tip and the opposite end for direction. g.ends already
  // includes the leader offset, so the endings sit on the shifted line.
  if (!draw_line_ending(out, endings[0], g.ends[0], g.ends[1], w)) return false;
  if (!draw_line_ending(out, endings[1], g.ends[1], g.ends[0], w)) return false;

  if (g.caption) {
    const auto& m = g.caption->matrix;
    parts.text += fmt::format("q 0 g BT /Helv 10 Tf {} {} {} {} {} {} Tm {} Tj ET Q\n", n(m[0]),
                              n(m[1]), n(m[2]), n(m[3]), n(m[4]), n(m[5]),
                              fonts::pdf_literal_string(fonts::encode_win_ansi(g.caption->text)));
    pdf::dict_set(parts.resources, "Font",
                  pdf::CosObject::dictionary(standard_font_resource(fonts::helvetica)));
  }
  return true;
}

}  // namespace varnosta::annot
