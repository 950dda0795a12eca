/*
 * Builds a PowerPoint package with one slide per page. For each page write_pptx takes out the
 * tables and a title run, groups the remaining text into blocks, sorts blocks, tables and pictures
 * into reading order, and stacks them down the slide as shapes of its own sizing instead of at
 * their page positions. A running y and shape id are carried from shape to shape. The slides' XML,
 * their relationships and the list of pictures are collected first; the package with its master,
 * layout and theme is put together after the last page.
 */
#include "export/package_parts.hpp"
#include "export/pptx.hpp"
#include "export/text_helpers.hpp"
#include "export/writers.hpp"

#include "unicode_text.hpp"
#include "xml/xml_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::exports {

namespace {

// The largest extent a shape is given, in EMU: about 78740 points. It keeps the sums of heights
// far from the int64 limit.
constexpr std::int64_t cap = 1000000000;
constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view namespaces =
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
// The group at the root of the shape tree, shared by slides, layout and master. It takes shape id
// 1, which is why the shapes of a slide are numbered from 2.
constexpr std::string_view empty_tree =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";
// Borders 1 point wide on the four sides of a cell. The text has to begin with the bare a:tcPr
// tag, 8 characters long: write_pptx replaces just those characters when it shrinks a table.
constexpr std::string_view cell_properties =
    R"(<a:tcPr><a:lnL w="12700" cmpd="s"><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:lnL><a:lnR w="12700" cmpd="s"><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:lnR><a:lnT w="12700" cmpd="s"><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:lnT><a:lnB w="12700" cmpd="s"><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:lnB></a:tcPr>)";
// The fill, line, effect and background lists hold three entries each because the DrawingML schema
// asks for at least three.
constexpr std::string_view theme_body =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme"><a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)";

std::string part(std::string_view body) {
  std::string out(declaration);
  out += '\n';
  out += body;
  return out;
}

// round(v) as EMU clamped to 0..cap: an infinite value gives cap when
// positive and 0 otherwise, NaN 0.
std::int64_t clamp_emu(double v) {
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) return v > 0 ? cap : 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(cap)) return cap;
  return r <= 0 ? 0 : static_cast<std::int64_t>(r);
}

// Adds and stops at the int64 limits. A sum can overflow only when both numbers have the same
// sign, so the sign of b alone tells which limit applies.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

// A side that is not a positive finite number takes the fallback. Others are held between 914400
// and 51206400 EMU, 1 to 56 inches, the sizes PowerPoint accepts.
std::int64_t slide_side(double points, std::int64_t fallback) {
  if (!std::isfinite(points) || !(points > 0)) return fallback;
  return std::clamp<std::int64_t>(points_to_emu(points), 914400, 51206400);
}

// A finished slide kept until the package is put together. The relationship ids used in the XML
// must be the ones in the list.
struct Slide {
  std::string xml;
  std::vector<packages::OpcRelationship> relationships;
};

}  // namespace

// Margins are a sixteenth of each side, within 360000 to 914400 EMU. A page of 720 by 540 points
// gives 9144000 by 6858000, margins of 571500 and 428625, and a content width of 8001000, or 630
// points. Even the narrowest slide, 914400, keeps 194400 between its margins.
PptxGeometry pptx_geometry(double width, double height) {
  PptxGeometry g;
  g.width = slide_side(width, 9144000);
  g.height = slide_side(height, 6858000);
  g.margin_x = std::clamp<std::int64_t>(g.width / 16, 360000, 914400);
  g.margin_y = std::clamp<std::int64_t>(g.height / 16, 360000, 914400);
  g.content_width = g.width - 2 * g.margin_x;
  return g;
}

std::string run_properties_xml(std::string_view text, double size, bool bold, bool italic,
                               const std::array<double, 3>& colour, std::int8_t position) {
  // Sizes are written in hundredths of a point, so 10.5 becomes 1050, and are held between 1 and
  // 4000 points; a size that is not finite becomes 12 points. The inner clamp comes before the
  // cast so that a huge size cannot leave the int64 range.
  const std::int64_t sz = std::isfinite(size) ? std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(std::round(size * 100), -1e18, 1e18)), 100, 400000) : 1200;
  std::string attributes = fmt::format(" sz=\"{}\"", sz);
  if (bold) attributes += " b=\"1\"";
  if (italic) attributes += " i=\"1\"";
  // The baseline is in thousandths of a percent of the text size: 30 percent up or 25 percent
  // down.
  if (position != 0) attributes += position > 0 ? " baseline=\"30000\"" : " baseline=\"-25000\"";
  std::string fill;
  // Black text gets no fill and so takes the theme's text colour.
  if (const auto hex = colour_hex_unless_black(colour)) fill = "<a:solidFill><a:srgbClr val=\"" + *hex + "\"/></a:solidFill>";
  std::string out = "<a:r><a:rPr" + attributes + ">" + fill + "</a:rPr><a:t>";
  xml::xml_escape_text_into(out, text);
  out += "</a:t></a:r>";
  return out;
}

namespace {

// The start of a paragraph of the text: one that reads right to left is
// marked so and set against the right edge, as PowerPoint writes it.
std::string_view paragraph_start(std::string_view text) {
  // The paragraph is left open: the caller adds the runs and the closing tag. write_pptx also
  // compares the result with the bare a:p tag to learn the direction, so a change to that form has
  // to be made there too.
  return detail::reads_right_to_left(text) ? "<a:p><a:pPr algn=\"r\" rtl=\"1\"/>" : "<a:p>";
}

}  // namespace

// Picks the largest run that is neither used nor blank. Of equal sizes the later one wins: with
// 12, 24 and 24 points the third run is taken. The used list may be shorter than the runs; those
// past its end count as unused. Without a candidate there is no title.
std::optional<std::size_t> pptx_title_run(std::span<const ExportTextItem> runs, const std::vector<bool>& used) {
  std::optional<std::size_t> title;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i < used.size() && used[i]) continue;
    if (detail::trim(runs[i].text).empty()) continue;
    if (!title || !total_less(runs[i].font_size, runs[*title].font_size)) title = i;
  }
  return title;
}

namespace {

// The points a paragraph's box takes: a line for every 60 bytes of text, at
// 1.3 times its largest size (10 at least), and 6 points after it.
double estimated_height(const ExportPageObject& page, const ExportBlock& block) {
  // For example, 130 bytes at 12 points make 3 lines and 3 * 12 * 1.3 + 6 = 52.8 points. Bytes are
  // UTF-8 units, not characters, so text outside ASCII counts as longer. The spans must belong to
  // the given page, since their page number is not looked at here.
  std::uint64_t bytes = 0;
  double largest = 10.0;
  for (const ExportSpan& s : block.spans) {
    const ExportTextItem& r = page.texts[s.run];
    bytes = bytes > std::numeric_limits<std::uint64_t>::max() - s.text.size() ? std::numeric_limits<std::uint64_t>::max()
                                                                              : bytes + s.text.size();
    // fmax passes over a NaN size and keeps the largest so far.
    largest = std::fmax(largest, r.font_size);
  }
  const double lines = std::max(std::ceil(static_cast<double>(bytes) / 60.0), 1.0);
  return lines * largest * 1.3 + 6.0;
}

}  // namespace

ExportBytes write_pptx(std::span<const edit::ExportPageObject> input, std::string_view title,
                       const packages::ZipEntryWriter& write_entry) {
  // A presentation made from no pages still gets one slide, built from a default page. The page
  // lives as long as the function, because the span below and the picture list may point into it.
  const ExportPageObject default_page;
  const std::span<const ExportPageObject> pages = input.empty() ? std::span<const ExportPageObject>(&default_page, 1) : input;
  // A presentation has a single slide size, so the first page sets it for the whole deck and later
  // pages are laid out in the same frame.
  const PptxGeometry g = pptx_geometry(pages.front().view_width, pages.front().view_height);
  const double content_points = static_cast<double>(g.content_width) / 12700.0;
  const double body = body_text_size(input);
  // Pictures of the whole deck, by file name. The pointers lead into the pages, which must stay in
  // place until the bytes are copied at the end.
  std::vector<std::pair<std::string, const ExportImage*>> media;
  std::vector<Slide> slides;

  for (std::size_t p = 0; p < pages.size(); ++p) {
    const ExportPageObject& page = pages[p];
    PageTables tables = layout_page_objects(page.texts, page.ruled_lines);
    const std::optional<std::size_t> title_run = pptx_title_run(page.texts, tables.used);
    // The title is marked as used along with the table text, so that the grouping below does not
    // put it into a text box a second time. This has to follow the choice of title, which needs
    // the flags without it.
    std::vector<bool> flags = tables.used;
    if (title_run) {
      if (flags.size() <= *title_run) flags.resize(*title_run + 1, false);
      flags[*title_run] = true;
    }
    std::vector<PlacedItem> items;
    for (auto& group : layout_group_items(page.texts, flags, body, p)) {
      const ExportTextItem& first = page.texts[group.front().run];
      PlacedItem item{first.x0, first.y0, first.x1, first.y1, first.font_size, ExportBlock{}};
      // The box starts as that of the first run and is widened to the rightmost run of the group.
      // It must be done before the group is moved into the item.
      for (const ExportSpan& s : group) item.x1 = std::fmax(item.x1, page.texts[s.run].x1);
      item.item = ExportBlock{std::move(group), 0};
      items.push_back(std::move(item));
    }
    // Tables and pictures have no text size of their own but are sorted together with text. A
    // table counts as 11 points, a picture as its height, 11 at least.
    for (ExportTable& t : tables.tables) items.push_back({t.x0, t.y0, t.x1, t.y1, 11.0, std::move(t)});
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const ExportImage& image = page.images[i];
      items.push_back({image.x0, image.y0, image.x1, image.y1, std::fmax(image.y1 - image.y0, 11.0), ImageRef{p, i}});
    }
    const double angle = dominant_text_angle(page.texts);
    // From here on the item's size and box serve the reading order alone; the shapes take their
    // text sizes, picture sizes and column edges from the page's own objects. A picture 500 points
    // tall counts as 200. The boxes are turned by the page's main text angle before reading_order
    // compares them.
    for (PlacedItem& item : items) {
      if (!std::isnan(item.font_size)) item.font_size = std::clamp(item.font_size, 1.0, 200.0);
      const Box b = rotated_bounds({item.x0, item.y0, item.x1, item.y1}, angle);
      item.x0 = b.x0;
      item.y0 = b.y0;
      item.x1 = b.x1;
      item.y1 = b.y1;
    }
    const std::vector<std::size_t> order = reading_order(items);

    // Id 1 belongs to the root group. A title takes 2 and leaves 3 for the next shape; without one
    // the first shape below gets 2.
    std::uint64_t id = 2;
    std::int64_t y = g.margin_y;
    std::string shapes;
    Slide slide;
    // Targets are relative to the folder of the slide, hence the step up out of ppt/slides.
    slide.relationships.push_back({"rIdLayout1", std::string(office_relationship_base) + "slideLayout",
                                   "../slideLayouts/slideLayout1.xml"});
    if (title_run) {
      const ExportTextItem& r = page.texts[*title_run];
      const double s = r.font_size;
      // The title's box is 1.5 times its text size and at least 36 points high: 40-point text
      // gives 60 points, or 762000 EMU. A size that is infinite gives the cap.
      const double points = std::isnan(s) ? 36.0 : std::max(s * 1.5, 36.0);
      const double emu = points * 12700;
      const std::int64_t height = std::isfinite(emu) ? std::min<std::int64_t>(points_to_emu(points), cap) : cap;
      std::string title_runs;
      for (const StyledText& styled : styled_pieces(r, r.text)) {
        title_runs += run_properties_xml(styled.text, styled.font_size, styled.bold, styled.italic, r.colour,
                                         styled.position);
      }
      shapes += fmt::format(
          "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"Title {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>"
          "<a:xfrm><a:off x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
          "</a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr>"
          "<a:lstStyle/>{6}{5}</a:p></p:txBody></p:sp>",
          id, g.margin_x, y, g.content_width, height, title_runs, paragraph_start(r.text));
      // The title starts at the top margin, and what follows is set 228600 EMU, or 18 points,
      // below its box.
      y = add_sat(add_sat(g.margin_y, height), 228600);
      id = 3;
    }
    // A picture's size, before the slide's pictures are made smaller
    // together (below).
    const auto picture_size = [&](const ExportImage& image, double scale) {
      // One factor serves both sides, so the proportions hold, and it never exceeds 1 before the
      // scale is applied. With 630 points of content width, a picture of 1260 by 400 becomes 630
      // by 200. The minimum of 1 point keeps the division away from zero.
      const double w = std::fmax(image.x1 - image.x0, 1.0);
      const double h = image.y1 - image.y0;
      double f = std::fmin(content_points / w, 1.0);
      if (std::isnan(f)) f = 1.0;
      f *= scale;
      return std::pair{std::min(clamp_emu(w * f * 12700), g.content_width), clamp_emu(std::fmax(h, 1.0) * f * 12700)};
    };
    // Text boxes shrink to the room left, but pictures keep their size: a
    // slide whose pictures and text do not fit together would have its
    // pictures push what follows them below the slide, out of sight. The
    // pictures are then made smaller together, to the room that the text,
    // the tables and the gaps leave them.
    double picture_scale = 1.0;
    {
      // A first pass over the items in EMU that adds up heights and gaps as the drawing loop below
      // will spend them. A change to a gap or row height there has to be made here as well.
      double fixed = 0, pictures = 0;
      for (std::size_t j = 0; j < order.size(); ++j) {
        const ExportItem& item = items[order[j]].item;
        if (const auto* block = std::get_if<ExportBlock>(&item)) {
          fixed += estimated_height(page, *block) * 12700;
          // Neighbouring blocks share one text box, so the gap of 12 points is counted once, after
          // the last of them.
          if (j + 1 == order.size() || !std::holds_alternative<ExportBlock>(items[order[j + 1]].item)) fixed += 152400;
        } else if (const auto* ref = std::get_if<ImageRef>(&item)) {
          pictures += static_cast<double>(picture_size(page.images[ref->image], 1.0).second);
          fixed += 152400;
        } else if (const auto* table = std::get_if<ExportTable>(&item)) {
          fixed += static_cast<double>(std::min<std::int64_t>(static_cast<std::int64_t>(table->rows.size()) * 304800, cap)) + 152400;
        }
      }
      // No gap follows the last shape. Only a slide whose shapes would pass
      // its foot is changed; its pictures then keep to its bottom margin.
      if (!order.empty()) fixed -= 152400;
      if (pictures > 0 && fixed + pictures > static_cast<double>(g.height - y)) {
        // Say the slide is 6858000 high and y and the margin are 428625 each, with 1500750 of
        // fixed height: 4500000 remain, and pictures adding up to 9000000 are halved. The room is
        // negative when text and tables alone overfill the slide; the lower bound of 0.1 then
        // still leaves the pictures a size.
        const double room = static_cast<double>(g.height - g.margin_y - y) - fixed;
        picture_scale = std::clamp(room / pictures, 0.1, 1.0);
      }
    }
    std::size_t slide_images = 0;
    // The loop has no step of its own. Text boxes move k past the blocks they take in, pictures
    // step it before continuing, and tables reach the step at the end.
    for (std::size_t k = 0; k < order.size();) {
      const ExportItem& item = items[order[k]].item;
      if (std::holds_alternative<ExportBlock>(item)) {
        std::string paragraphs;
        double height = 0;
        bool after_rtl = false;
        for (; k < order.size() && std::holds_alternative<ExportBlock>(items[order[k]].item); ++k) {
          const ExportBlock& block = std::get<ExportBlock>(items[order[k]].item);
          std::string text;
          for (const ExportSpan& s : block.spans) text += s.text;
          // A paragraph after a right-to-left one in the box says it reads
          // left to right: LibreOffice carries the direction on otherwise.
          const std::string_view start = paragraph_start(text);
          paragraphs += after_rtl && start == "<a:p>" ? std::string_view("<a:p><a:pPr rtl=\"0\"/>") : start;
          // Once set, the mark stays for the rest of the box, so later left-to-right paragraphs
          // state their direction as well.
          after_rtl = after_rtl || start != "<a:p>";
          for (const ExportSpan& s : block.spans) {
            const ExportTextItem& r = page.texts[s.run];
            for (const StyledText& styled : styled_pieces(r, s.text)) {
              paragraphs += run_properties_xml(styled.text, styled.font_size, styled.bold, styled.italic, r.colour,
                                               styled.position);
            }
          }
          paragraphs += "</a:p>";
          height += estimated_height(page, block);
        }
        // The box keeps to the slide: text taller than the room left is
        // shrunk to fit it.
        const double room = std::fmax(static_cast<double>(g.height - g.margin_y - y) / 12700.0, 36.0);
        // By default the shape fits itself to its text. The room worked out above is never under
        // 36 points, even when y has already passed the bottom margin.
        std::string fit = "<a:spAutoFit/>";
        if (height > room) {
          // The font scale is in thousandths of a percent and is cut down to a whole percent: 200
          // points of room for 300 points of text gives 66666 and then 66000. Text is not scaled
          // below 25 percent.
          const auto scale = static_cast<std::int64_t>(std::fmax(room / height, 0.25) * 100000.0);
          fit = fmt::format("<a:normAutofit fontScale=\"{}\" lnSpcReduction=\"10000\"/>", scale / 1000 * 1000);
          // The box takes the height it was shrunk to, and y moves on by that height.
          height = room;
        }
        const std::int64_t cy = clamp_emu(height * 12700);
        shapes += fmt::format(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"TextBox {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
            "<p:spPr><a:xfrm><a:off x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" "
            "rtlCol=\"0\">{6}</a:bodyPr><a:lstStyle/>{5}</p:txBody></p:sp>",
            id, g.margin_x, y, g.content_width, cy, paragraphs, fit);
        y = add_sat(add_sat(y, cy), 152400);
        ++id;
        // k is left alone, as it already stands on the first item after the blocks.
        continue;
      }
      if (const auto* ref = std::get_if<ImageRef>(&item)) {
        const ExportImage& image = page.images[ref->image];
        // File names are numbered through the whole deck, because the slides share one media
        // folder. The relationship ids just below start again on every slide, as they only have to
        // be unique within it.
        const std::size_t n = media.size() + 1;
        const std::string name = media_file_name(n, image.format);
        media.emplace_back(name, &image);
        const std::string rel = fmt::format("rIdImg{}", ++slide_images);
        slide.relationships.push_back({rel, std::string(office_relationship_base) + "image", "../media/" + name});
        const auto [cx, cy] = picture_size(image, picture_scale);
        // Centres the picture. picture_size holds cx to the content width, so x does not fall left
        // of the margin.
        const std::int64_t x = g.margin_x + (g.content_width - cx) / 2;
        shapes += fmt::format(
            "<p:pic><p:nvPicPr><p:cNvPr id=\"{0}\" name=\"Picture {0}\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
            "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"{1}\"/><a:stretch><a:fillRect/></a:stretch>"
            "</p:blipFill><p:spPr><a:xfrm><a:off x=\"{2}\" y=\"{3}\"/><a:ext cx=\"{4}\" cy=\"{5}\"/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
            id, rel, x, y, cx, cy);
        y = add_sat(add_sat(y, cy), 152400);
        ++id;
        ++k;
        continue;
      }
      if (const auto* table = std::get_if<ExportTable>(&item)) {
        std::vector<double> widths;
        for (std::size_t i = 0; i < table->column_edges.size(); ++i) {
          // A column reaches to the next column's left edge, and the last one to the right side
          // found by last_column_right. Columns are at least 20 points wide: edges at 50 and 150
          // with a right side at 160 give widths of 100 and 20.
          const double next = i + 1 < table->column_edges.size() ? table->column_edges[i + 1] : last_column_right(*table, slide_cell_padding);
          const double d = next - table->column_edges[i];
          widths.push_back(std::isnan(d) ? 20.0 : std::max(d, 20.0));
        }
        double total = 0;
        for (const double w : widths) total += w;
        // Wide tables are scaled down to the content width; narrow ones are not stretched.
        double scale = total > 0 ? std::fmin(static_cast<double>(g.content_width) / (total * 12700), 1.0) : 1.0;
        if (std::isnan(scale)) scale = 1.0;
        std::string grid;
        std::int64_t cx = 0;
        for (const double w : widths) {
          const std::int64_t e = std::max<std::int64_t>(points_to_emu(w * scale), 127000);
          grid += fmt::format("<a:gridCol w=\"{}\"/>", e);
          // The frame's width is summed from the widths as written, after rounding and the minimum
          // of 10 points, so that frame and grid agree.
          cx = add_sat(cx, e);
        }
        // A table that would run past the slide's foot has its lower rows
        // out of sight: its rows and their text are made smaller together to
        // the room left above the bottom margin (a quarter at least), and its
        // cells lose their top and bottom margins so that a row holds its
        // line.
        const double natural = static_cast<double>(table->rows.size()) * 304800.0;
        const double room_left = static_cast<double>(g.height - g.margin_y - y);
        // Thirty rows of 24 points need 9144000 EMU. With 6000750 left above the margin the factor
        // is 0.65625, and a row is 200025 high.
        const double shrink =
            natural > static_cast<double>(g.height - y) ? std::clamp(room_left / natural, 0.25, 1.0) : 1.0;
        const std::int64_t row_height = static_cast<std::int64_t>(std::round(304800.0 * shrink));
        std::string table_cells(cell_properties);
        // Swaps the 8 characters of the opening tag for one with zero top and bottom margins; the
        // borders after it stay.
        if (shrink < 1.0) table_cells.replace(0, 8, "<a:tcPr marT=\"0\" marB=\"0\">");
        std::string rows;
        for (const auto& row : table->rows) {
          rows += fmt::format("<a:tr h=\"{}\">", row_height);
          // Counts the grid columns that the row has covered so far, to tell how many blank cells
          // must be added.
          std::uint64_t spanned = 0;
          for (const ExportCell& cell : row) {
            const std::string r = run_properties_xml(cell.text, cell.font_size * shrink, cell.bold, cell.italic, cell.colour);
            if (cell.column_span < 2) {
              rows += fmt::format("<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>{}{}</a:p></a:txBody>{}</a:tc>",
                                  paragraph_start(cell.text), r, table_cells);
            } else {
              rows += fmt::format("<a:tc gridSpan=\"{}\"><a:txBody><a:bodyPr/><a:lstStyle/>{}{}</a:p></a:txBody>{}</a:tc>",
                                  cell.column_span, paragraph_start(cell.text), r, table_cells);
              // A merged cell is followed by a placeholder for each further column it covers: a
              // span of 3 writes the cell itself and two hMerge cells.
              for (std::uint64_t m = 1; m < std::min<std::uint64_t>(cell.column_span, 64); ++m) {
                rows += fmt::format("<a:tc hMerge=\"1\"><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody>{}</a:tc>", table_cells);
              }
            }
            spanned += cell.column_span;
          }
          // Fills a short row up to the grid. With three columns and one cell spanning two, a
          // single blank cell is added.
          for (; spanned < widths.size(); ++spanned) {
            rows += fmt::format("<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody>{}</a:tc>", table_cells);
          }
          rows += "</a:tr>";
        }
        const std::int64_t cy = std::min<std::int64_t>(static_cast<std::int64_t>(table->rows.size()) * row_height, cap);
        shapes += fmt::format(
            "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"{0}\" name=\"Table {0}\"/><p:cNvGraphicFramePr>"
            "<a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off "
            "x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></p:xfrm><a:graphic><a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/><a:tblGrid>{5}</a:tblGrid>"
            "{6}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>",
            id, g.margin_x, y, cx, cy, grid, rows);
        y = add_sat(add_sat(y, cy), 152400);
        ++id;
      }
      ++k;
    }
    slide.xml = part(fmt::format("<p:sld {}><p:cSld><p:spTree>{}{}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/>"
                                 "</p:clrMapOvr></p:sld>",
                                 namespaces, empty_tree, shapes));
    slides.push_back(std::move(slide));
  }

  // The slides are complete here. What follows adds the parts and ties them together by
  // relationship ids, which must match the r:id values in the XML.
  packages::OpcPackage package = start_office_package("ppt/presentation.xml");
  std::vector<packages::OpcRelationship> presentation_rels{
      {"rIdMaster1", std::string(office_relationship_base) + "slideMaster", "slideMasters/slideMaster1.xml"}};
  std::string slide_ids;
  for (std::size_t i = 1; i <= slides.size(); ++i) {
    presentation_rels.push_back(
        {fmt::format("rIdSld{}", i), std::string(office_relationship_base) + "slide", fmt::format("slides/slide{}.xml", i)});
    // Slide ids start at 256, the lowest the format allows, so the first slide gets 255 + 1.
    slide_ids += fmt::format("<p:sldId id=\"{}\" r:id=\"rIdSld{}\"/>", 255 + i, i);
  }
  packages::opc_set_part_relationships(package, "ppt/presentation.xml", presentation_rels);
  const std::vector<packages::OpcRelationship> master_rels{
      {"rIdLayout1", std::string(office_relationship_base) + "slideLayout", "../slideLayouts/slideLayout1.xml"},
      {"rIdTheme1", std::string(office_relationship_base) + "theme", "../theme/theme1.xml"}};
  packages::opc_set_part_relationships(package, "ppt/slideMasters/slideMaster1.xml", master_rels);
  packages::OpcRelationshipSet layout_rels;
  packages::opc_add_relationship(layout_rels, "slideMaster", "../slideMasters/slideMaster1.xml");
  packages::opc_set_part_relationships(package, "ppt/slideLayouts/slideLayout1.xml", layout_rels.relationships);
  // This is the part that start_office_package has already linked from the root.
  packages::opc_add_typed_part(package, "docProps/core.xml", core_properties_content_type, write_core_properties(title));
  packages::opc_add_typed_part(
      package, "ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
      part(fmt::format("<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdMaster1\"/>"
                       "</p:sldMasterIdLst><p:sldIdLst>{}</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz "
                       "cx=\"6858000\" cy=\"9144000\"/></p:presentation>",
                       namespaces, slide_ids, g.width, g.height)));
  // The master's own id and its layout's id come from one number range and must differ: the
  // presentation lists the master as 2147483648, and the master lists the layout as 2147483649.
  packages::opc_add_typed_part(
      package, "ppt/slideMasters/slideMaster1.xml",
      "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml",
      part(fmt::format("<p:sldMaster {}><p:cSld><p:spTree>{}</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" "
                       "bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
                       "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                       "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdLayout1\"/>"
                       "</p:sldLayoutIdLst></p:sldMaster>",
                       namespaces, empty_tree)));
  packages::opc_add_typed_part(
      package, "ppt/slideLayouts/slideLayout1.xml",
      "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml",
      part(fmt::format("<p:sldLayout {} type=\"blank\"><p:cSld><p:spTree>{}</p:spTree></p:cSld></p:sldLayout>", namespaces,
                       empty_tree)));
  packages::opc_add_typed_part(package, "ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml",
                               part(theme_body));
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string name = fmt::format("ppt/slides/slide{}.xml", i + 1);
    // The XML is moved out of the slide, which is not read for it again; the relationships are
    // then set under the same part name.
    packages::opc_add_typed_part(package, name, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml",
                                 std::move(slides[i].xml));
    packages::opc_set_part_relationships(package, name, slides[i].relationships);
  }
  for (const auto& [name, image] : media) {
    const auto bytes = image_bytes(*image);
    // The package gets its own copy of the bytes, since image_bytes only lends them. An image
    // without data is still added, as an empty part, because its slide refers to it.
    packages::opc_add_media_part(package, "ppt/media/" + name, image_mime_type(image->format),
                                 std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  return package_bytes(std::move(package), write_entry);
}

}  // namespace varnosta::exports
