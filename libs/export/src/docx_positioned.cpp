#include "export/docx.hpp"
#include "export/package_parts.hpp"
#include "export/text_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::exports {

namespace {

double clamped(double v) { return std::clamp(v, -1584.0, 1584.0); }

// The run's text as Word runs, one a style and a direction it holds.
std::string runs_xml(const ExportTextItem& r, bool rtl_paragraph) {
  std::string out;
  for (const StyledText& piece : styled_pieces(r, r.text)) {
    out += docx_directed_runs_xml(piece.text, piece.bold, piece.italic, r.colour, piece.font_size, piece.position,
                                  rtl_paragraph);
  }
  return out;
}

// A side: clamped, at least 1, 1 when not finite.
double side(double v) { return std::isfinite(v) ? std::max(clamped(v), 1.0) : 1.0; }

// The angle negated and clamped, in 0 <= deg < 360; 0 when not finite.
double turn(double angle) {
  if (!std::isfinite(angle)) return 0;
  double deg = std::fmod(clamped(-angle), 360.0);
  if (deg < 0) deg += 360;
  if (deg >= 360) deg = 0;
  return deg;
}

std::uint64_t next_shape(std::uint64_t& shapes) {
  if (shapes < std::numeric_limits<std::uint64_t>::max()) ++shapes;
  return shapes;
}

// The z-index below which text boxes lie under every picture (Word writes
// its shapes behind the text from here; our pictures count up from 2).
constexpr std::int64_t behind_pictures = -251658240;

std::int64_t emu_of(double points) { return std::isfinite(points) ? points_to_emu(clamped(points)) : 0; }

}  // namespace

std::string write_positioned_page(const ExportPageObject& page, DocxMedia& media, std::uint64_t& shapes) {
  std::string out =
      "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr>";
  const double body = std::max(body_text_size(std::span<const ExportPageObject>(&page, 1)), 1.0);
  const double angle = dominant_text_angle(page.texts);
  std::vector<PlacedItem> placed;
  placed.reserve(page.texts.size());
  for (const ExportTextItem& r : page.texts) {
    const Box b = rotated_bounds({r.x0, r.y0, r.x1, r.y1}, angle);
    double size = r.font_size;
    if (!std::isnan(size)) size = std::clamp(size, 1.0, 200.0);
    placed.push_back({b.x0, b.y0, b.x1, b.y1, size, PageBreak{}});
  }
  // The text boxes that lie under the pictures.
  std::string behind;
  const auto unseen = static_cast<std::int64_t>(
      std::count_if(page.texts.begin(), page.texts.end(), [](const ExportTextItem& r) { return r.invisible; }));
  std::int64_t behind_count = 0;
  for (const std::size_t i : reading_order(placed)) {
    const ExportTextItem& r = page.texts[i];
    const std::string_view direction = docx_paragraph_direction(r.text);
    const std::uint64_t c = next_shape(shapes);
    const double deg = turn(r.angle);
    const double w = side(r.x1 - r.x0);
    const double h = side(r.y1 - r.y0);
    double box_w = w;
    double box_h = h;
    if (std::fabs(r.angle) > 0.1) {
      box_h = std::isfinite(r.font_size) ? std::max(clamped(r.font_size), 1.0) : 1.0;
      const double rad = deg * 0.017453292519943295;
      const double cs = std::fabs(std::cos(rad));
      const double sn = std::fabs(std::sin(rad));
      box_w = cs >= sn ? (w - sn * box_h) / cs : (h - cs * box_h) / sn;
    }
    box_w = std::isfinite(box_w) ? std::max(clamped(box_w), 1.0) : 1.0;
    double left = r.x0 + (w - box_w) / 2;
    double top = (page.view_height - r.y1) + (h - box_h) / 2;
    // A box of one line is a quarter wider than its run, past the run's end:
    // the font that lays it out may set the text wider than the PDF's widths
    // (a substitute, metrics the PDF gives wrong), and a line that does not
    // fit would break inside a word, its last letters cut off a turned box.
    // (An upright paragraph of several lines keeps its width, and so where
    // its lines break; a turned run is always one line.) The box turns
    // about its middle, so a turned box's middle moves half the extra width
    // along the text's direction, keeping where its text begins.
    const bool turned = std::fabs(r.angle) > 0.1;
    if (std::isfinite(r.x1 - r.x0) && (turned ? std::isfinite(r.y1 - r.y0) : r.y1 - r.y0 < 2 * r.font_size)) {
      const double wider = std::max(clamped(box_w * 1.25), 1.0);
      const double half_extra = (wider - box_w) / 2;
      const double rad = deg * 0.017453292519943295;
      left += half_extra * std::cos(rad) - half_extra;
      top += half_extra * std::sin(rad);
      box_w = wider;
    }
    left = std::isfinite(left) ? clamped(left) : 0;
    top = std::isfinite(top) ? clamped(top) : 0;
    // Invisible text (an OCR layer over its scan) lies under every picture:
    // a search still finds it, and the page shows what the PDF shows.
    // Each its own z-index: LibreOffice draws the first of equal ones on top.
    const std::int64_t z = r.invisible ? behind_pictures - unseen + behind_count++
                                       : std::isnan(r.font_size) || r.font_size < 2 * body ? 1 : -2;
    const std::string style = fmt::format(
        "position:absolute;margin-left:{:.3f}pt;margin-top:{:.3f}pt;width:{:.3f}pt;height:{:.3f}pt;rotation:{:.3f};"
        "z-index:{};mso-position-horizontal-relative:page;mso-position-vertical-relative:page",
        left, top, box_w, box_h, deg, z);
    (r.invisible ? behind : out) += fmt::format(
        "<w:r><w:pict><v:rect id=\"Text{}\" style=\"{}\" filled=\"f\" stroked=\"f\"><v:textbox inset=\"0,0,0,0\" "
        "style=\"mso-fit-shape-to-text:t\"><w:txbxContent><w:p><w:pPr>{}<w:spacing w:before=\"0\" "
        "w:after=\"0\"/></w:pPr>{}</w:p></w:txbxContent></v:textbox><w10:wrap type=\"none\"/></v:rect></w:pict></w:r>",
        c, style, direction, runs_xml(r, !direction.empty()));
  }
  for (const ExportImage& image : page.images) {
    if (!media.admit(image)) continue;
    next_shape(shapes);
    const std::uint64_t n = media.entries.size() + 1;
    const std::string name = media_file_name(n, image.format);
    const double w = side(image.width);
    const double h = side(image.height);
    const std::int64_t x = emu_of(((image.x0 + image.x1) - w) / 2);
    const std::int64_t y = emu_of(page.view_height - (image.y0 + image.y1 + h) / 2);
    const double deg = turn(image.angle);
    const std::int64_t cx = points_to_emu(w);
    const std::int64_t cy = points_to_emu(h);
    out += fmt::format(
        "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
        "relativeHeight=\"{}\" behindDoc=\"1\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" "
        "y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>{}</wp:posOffset></wp:positionH><wp:positionV "
        "relativeFrom=\"page\"><wp:posOffset>{}</wp:posOffset></wp:positionV><wp:extent cx=\"{}\" "
        "cy=\"{}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>{}</wp:anchor></w:drawing></w:r>",
        n + 1, x, y, cx, cy, docx_picture_xml(n, name, cx, cy, deg));
    media.entries.emplace_back(name, &image);
    media.bytes += image_bytes(image).size();
  }
  // What lies under the pictures comes first, after the paragraph's own
  // properties.
  out.insert(out.find("</w:pPr>") + 8, behind);
  out += "</w:p>";
  return out;
}

}  // namespace varnosta::exports
