/*
 * Checks how a laid-out form becomes PDF pages, from single drawing items through whole pages,
 * links and widgets to the changes in the catalog. A PageWriter gathers one page's content and
 * annotations, while a FormWriteContext carries what the pages share, such as warnings, relevance
 * groups and field parents, so tests that reuse a context depend on the order of calls. Layout
 * positions run down from the top of the page and PDF positions run up, so expected heights are
 * the page height less y. Many checks compare exact text or key order.
 */
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "xfa/form_fonts.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/writer_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

using pdf::CosObject;
using pdf_testing::make_pdf;
using pdf_testing::open_text;

// The size is fixed at 10 and the colour is left at its default, black, so expected texts begin
// with "10 Tf 0 0 0 rg". baseline is measured down from the top of the page.
PageItem text_run(std::string text, double x, double baseline, double scale = 1, std::uint8_t family = 0,
                  std::uint8_t bold = 0) {
  TextRun run;
  run.text = std::move(text);
  run.font_size = 10;
  run.horizontal_scale = scale;
  run.family = family;
  run.bold = bold;
  run.x = x;
  run.baseline = baseline;
  return PageItem{run};
}

// The wrapper owns the inner item. One flag true and the other false makes the item screen-only or
// print-only.
PageItem limited(PageItem inner, bool screen, bool print) {
  return PageItem{ViewLimited{std::make_unique<PageItem>(std::move(inner)), std::uint8_t(screen), std::uint8_t(print)}};
}

// The colour is always red, which shows as "1 0 0 rg" in the expected texts.
PageItem fill(double x, double y, double w, double h) { return PageItem{FillRect{x, y, w, h, 1, 0, 0}}; }

// Writes one item into a fresh PageWriter and returns the text. Passing a shared context lets
// warnings build up over several calls. Limited items and rotated groups are not handled here and
// give an empty string; they are tested through write_form_page.
std::string run_text(const PageItem& item, double height, FormWriteContext* shared = nullptr) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext own(doc);
  FormWriteContext& ctx = shared ? *shared : own;
  PageWriter writer;
  if (const auto* r = std::get_if<TextRun>(&item.item)) (void)write_text_run(writer, ctx, height, *r);
  if (const auto* f = std::get_if<FillRect>(&item.item)) write_fill_rect(writer, height, *f);
  if (const auto* l = std::get_if<Line>(&item.item)) write_line(writer, height, *l);
  if (const auto* b = std::get_if<RoundedBox>(&item.item)) write_box(writer, height, *b->box);
  return writer.content;
}

// Whatever isn't set here keeps the record's defaults, so a test changes just the members it is
// about.
RoundedBoxRecord box(double x, double y, double w, double h) {
  RoundedBoxRecord b;
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  return b;
}

PageItem boxed(RoundedBoxRecord b) { return PageItem{RoundedBox{std::make_unique<RoundedBoxRecord>(b)}}; }

TEST(StaticFormItems, DrawingTextsAreExact) {
  RoundedBoxRecord white = box(0, 0, 100, 50);
  white.fill = true;
  white.fill_r = white.fill_g = white.fill_b = 1;
  // Stroke style 2 draws no outline: this box gives its fill alone, and the next one, without a
  // fill, gives no text at all.
  white.stroke_style = 2;
  RoundedBoxRecord nothing = box(0, 0, 100, 50);
  nothing.stroke_style = 2;
  RoundedBoxRecord thin = box(10, 10, 1, 20);
  // The outline runs half a stroke inside the box: the left edge is 10 + 1.5 = 11.5, the top 100 -
  // 10 - 1.5 = 88.5, and the height 20 - 3 = 17, down to 71.5.
  thin.stroke_thickness = 3;
  thin.radii[0] = 4;
  RoundedBoxRecord dashed = box(0, 0, 100, 50);
  dashed.stroke_thickness = 2;
  // Style 1 is the dashed one and adds "[2 2] 0 d" after the width, as the dashed flag does for a
  // line.
  dashed.stroke_style = 1;
  dashed.radii[0] = 5;
  dashed.inverted[0] = 1;
  dashed.radii[1] = 5;
  struct Case {
    const char* what;
    PageItem item;
    double height;
    std::string want;
  };
  Line solid{10, 100, 110, 100, 0.5, 0, 0, 0, 0};
  Line dash = solid;
  dash.dashed = 1;
  std::vector<Case> cases;
  // A baseline 100 below the top of a 792 pt page is 692 above its bottom.
  cases.push_back({"text", text_run("Total", 72, 100), 792, "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 72 692 Tm (Total) Tj ET\n"});
  // Tz is part of the graphics state and outlasts the text object, so scaled text is wrapped in q
  // and Q to keep the scale from the text that follows.
  cases.push_back({"scaled text", text_run("Total", 72, 100, 0.9), 792,
                   "q BT /Helv 10 Tf 0 0 0 rg 90 Tz 1 0 0 1 72 692 Tm (Total) Tj ET Q\n"});
  // A scale this near to 1 counts as 1 and needs neither Tz nor the wrapping; the next case, ten
  // millionths over, does.
  cases.push_back({"scale within a millionth", text_run("a", 0, 0, 1.0000005), 10, "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 0 10 Tm (a) Tj ET\n"});
  cases.push_back({"scale just over", text_run("a", 0, 0, 1.00001), 10,
                   "q BT /Helv 10 Tf 0 0 0 rg 100.001 Tz 1 0 0 1 0 10 Tm (a) Tj ET Q\n"});
  // Parentheses and backslashes are escaped because they have a meaning in a PDF string, and the
  // tab becomes a blank.
  cases.push_back({"parentheses and tab", text_run("f(x)\tg\\", 1, 2, 1, 1, 1), 12,
                   "BT /CoBo 10 Tf 0 0 0 rg 1 0 0 1 1 10 Tm (f\\(x\\) g\\\\) Tj ET\n"});
  // A PDF rectangle is given by its lower left corner, so y is 800 - 20 - 40 = 740.
  cases.push_back({"fill", fill(10, 20, 30, 40), 800, "1 0 0 rg 10 740 30 40 re f\n"});
  cases.push_back({"line", PageItem{solid}, 800, "q 0 0 0 RG 0.5 w 10 700 m 110 700 l S Q\n"});
  cases.push_back({"dashed line", PageItem{dash}, 800, "q 0 0 0 RG 0.5 w [2 2] 0 d 10 700 m 110 700 l S Q\n"});
  cases.push_back({"white box", boxed(white), 800, "1 1 1 rg 0 800 m 100 800 l 100 750 l 0 750 l h f\n"});
  cases.push_back({"nothing to draw", boxed(nothing), 800, ""});
  // Width 1 under a 3 pt stroke: the inset is 0 wide and m is 0.
  cases.push_back({"inset of width 0", boxed(thin), 100, "q 0 0 0 RG 3 w 11.5 88.5 m 11.5 88.5 l 11.5 71.5 l 11.5 71.5 l h S Q\n"});
  // Inverted radius 5 under 2 pt gives 6, the plain one 4; dashed style.
  cases.push_back({"inverted and plain corners", boxed(dashed), 100,
                   "q 0 0 0 RG 2 w [2 2] 0 d 1 93 m 4.314 93 7 95.686 7 99 c 95 99 l 97.209 99 99 97.209 99 95 c "
                   "99 51 l 1 51 l h S Q\n"});
  for (const Case& c : cases) EXPECT_EQ(run_text(c.item, c.height), c.want) << c.what;
}

TEST(StaticFormItems, BoxPathsOpenAndRounded) {
  BoxOutline b{0, 0, 100, 50, {0, 0, 0, 0}, {0, 0, 0, 0}, 800, false, false};
  EXPECT_EQ(box_path(b), "0 800 m 100 800 l 100 750 l 0 750 l h ");
  // With top and bottom both open, the sides are two separate strokes with a move between them.
  b.open_top = b.open_bottom = true;
  EXPECT_EQ(box_path(b), "0 800 m 0 750 l 100 800 m 100 750 l ");
  b.open_bottom = false;
  // With one end open the path is a single stroke that starts and stops at the missing edge. It
  // has no closing h, which would draw that edge.
  EXPECT_EQ(box_path(b), "100 800 m 100 750 l 0 750 l 0 800 l ");
  b.open_top = false;
  b.open_bottom = true;
  EXPECT_EQ(box_path(b), "0 750 m 0 800 l 100 800 l 100 750 l ");
  BoxOutline r{0, 0, 100, 50, {10, 0, 0, 0}, {0, 0, 0, 0}, 800, false, false};
  const std::string path = box_path(r);
  // The path starts below the rounded corner, at 800 - 10 = 790. The control points lie 0.5523 of
  // the radius from the ends of the curve, which gives 790 + 5.523 and 10 - 5.523.
  EXPECT_TRUE(path.starts_with("0 790 m 0 795.523 4.477 800 10 800 c ")) << path;
  // Numbers are rounded to three decimals and lose trailing zeros: 800 - 796.85841 is 3.14159,
  // written 3.142, and 12.0004 becomes 12.
  EXPECT_EQ(page_point(800, 12.0004, 796.85841), "12 3.142");
}

TEST(StaticFormItems, UndrawableCharactersWarnOncePerForm) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  // A tab becomes a blank; a line feed or a carriage return becomes a question mark, but doesn't
  // count as a character the fonts lack, so no warning follows.
  EXPECT_EQ(run_text(text_run("a\tb\nc\r", 0, 0), 10, &ctx), "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 0 10 Tm (a b?c?) Tj ET\n");
  EXPECT_TRUE(ctx.warnings.empty());
  EXPECT_EQ(run_text(text_run("x\xe2\x82\xac\xe4\xb8\xad", 0, 0), 10, &ctx),  // the euro sign has a code
            "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 0 10 Tm (x\x80?) Tj ET\n");
  // The context already holds a warning, so this character adds none, and the text goes on naming
  // the first one found.
  run_text(text_run("\xcc\x81", 0, 0), 10, &ctx);  // a second page's combining accent
  ASSERT_EQ(ctx.warnings.size(), 1u);
  EXPECT_EQ(ctx.warnings[0],
            "some of the form's text has characters the standard fonts can't draw (the first is \"\xe4\xb8\xad\" "
            "(U+4E2D)); they are shown as ? until Varnosta can embed fonts for them");
  // The first 68 characters are the same for each code point and are cut off. A combining accent
  // is shown as an escape, since on its own it would join the quotation mark before it. The escape
  // isn't padded, while the U+ form has at least four digits.
  EXPECT_EQ(undrawable_char_warning(0x301).substr(68), " (the first is \"\\u{301}\" (U+0301)); they are shown as ? until Varnosta can embed fonts for them");
  EXPECT_NE(undrawable_char_warning(0x7).find("\"\\u{7}\" (U+0007)"), std::string::npos);
}

TEST(StaticFormItems, UnderlineKeepsToItsRun) {
  const PageItem run = text_run("Go", 20, 100);
  struct Case {
    Line line;
    const PageItem* next;
    bool want;
  };
  // A run limited to screen or print still has its underline found, so the check must look inside
  // the wrapper.
  const PageItem shown_once = limited(text_run("Go", 20, 100), true, false);
  const PageItem other = fill(0, 0, 1, 1);
  // The accepted line is level, starts at the run's x and lies 1 pt under its baseline. A start
  // 0.02 to the right, a slant of half a point, a distance of 2 pt, a neighbour that isn't text,
  // or no neighbour each turn it down.
  const Case cases[] = {
      {{20, 101, 60, 101, 0.5, 0, 0, 0, 0}, &run, true},
      {{20, 101, 60, 101, 0.5, 0, 0, 0, 0}, &shown_once, true},
      {{20.02, 101, 60, 101, 0.5, 0, 0, 0, 0}, &run, false},
      {{20, 101, 60, 101.5, 0.5, 0, 0, 0, 0}, &run, false},
      {{20, 102, 60, 102, 0.5, 0, 0, 0, 0}, &run, false},
      {{20, 101, 60, 101, 0.5, 0, 0, 0, 0}, &other, false},
      {{20, 101, 60, 101, 0.5, 0, 0, 0, 0}, nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(underlines_next_run(c.line, c.next), c.want) << c.line.x1 << " " << c.line.y2;
}

// Contents must be a reference to a stream, and the decoded text may take up to 1 MiB. If decoding
// fails, the test is marked as failed and an empty string comes back.
std::string page_content(const pdf::CosDocument& doc, pdf::CosObjectId page) {
  const pdf::CosDictionary* d = pdf::get_object(doc, page.number, 0)->dictionary_or_stream_dict();
  const auto contents = pdf::dict_get_reference(*d, "Contents");
  const pdf::SharedObject stream = pdf::get_object(doc, contents->number, 0);
  auto data = pdf::decode_stream(*stream->as_stream(), 1 << 20);
  EXPECT_TRUE(data);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// The items are ordered so that sections have to open, continue and close: two neighbours for
// print, one for the screen, plain text, print again, and a rotated group with a print item
// inside.
TEST(StaticFormPage, SectionsGroupsAndFonts) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  LaidOutPage page;
  page.height = 800;
  page.area_name = "Page1";
  auto group = std::make_unique<RotatedGroupRecord>();
  group->anchor_x = 100;
  group->anchor_y = 100;
  // Two quarter turns are a half turn about the anchor, which is (100, 700) in PDF positions. Each
  // point (x, y) goes to (200 - x, 1400 - y), hence the matrix -1 0 0 -1 200 1400.
  group->quarter_turns = 2;
  group->items.push_back(limited(fill(0, 0, 1, 1), false, true));
  page.items.push_back(limited(text_run("a", 0, 10, 1, 0, 1), false, true));
  page.items.push_back(limited(fill(0, 0, 1, 1), false, true));
  page.items.push_back(limited(fill(0, 0, 1, 1), true, false));
  page.items.push_back(text_run("b", 0, 10, 1, 1));
  page.items.push_back(limited(fill(0, 0, 1, 1), false, true));
  page.items.push_back(PageItem{RotatedGroup{std::move(group)}});
  page.items.push_back(text_run("c", 0, 10));
  page.items.push_back(text_run("d", 0, 10, 1, 1));
  auto id = write_form_page(ctx, page, {3, 0});
  ASSERT_TRUE(id);
  const std::string fill_text = "1 0 0 rg 0 799 1 1 re f\n";
  // Neighbours with the same limit share one marked section, so "a" and the first fill stand
  // inside a single BDC and EMC. The print section is closed before the group's q and opened again
  // inside it, which keeps the marks and the saved graphics states properly nested.
  EXPECT_EQ(page_content(doc, *id),
            "/OC /VNXfaPrint BDC\nBT /HeBo 10 Tf 0 0 0 rg 1 0 0 1 0 790 Tm (a) Tj ET\n" + fill_text +
                "EMC\n/OC /VNXfaScreen BDC\n" + fill_text + "EMC\nBT /Cour 10 Tf 0 0 0 rg 1 0 0 1 0 790 Tm (b) Tj ET\n" +
                "/OC /VNXfaPrint BDC\n" + fill_text + "EMC\nq -1 0 0 -1 200 1400 cm\n/OC /VNXfaPrint BDC\n" +
                fill_text + "EMC\nQ\nBT /Helv 10 Tf 0 0 0 rg 1 0 0 1 0 790 Tm (c) Tj ET\n" +
                "BT /Cour 10 Tf 0 0 0 rg 1 0 0 1 0 790 Tm (d) Tj ET\n");
  const pdf::CosDictionary* d = pdf::get_object(doc, id->number, 0)->dictionary_or_stream_dict();
  std::vector<std::string> keys;
  for (const auto& e : d->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Parent", "MediaBox", "Resources", "Contents", "VNXfaArea"}));
  const pdf::CosDictionary* res = d->get("Resources")->as_dictionary();
  std::vector<std::string> fonts;
  for (const auto& e : res->get("Font")->as_dictionary()->entries()) fonts.push_back(e.key);
  // The fonts are listed by name and not in order of use, and Cour appears once although two runs
  // use it.
  EXPECT_EQ(fonts, (std::vector<std::string>{"Cour", "HeBo", "Helv"}));
  // One property for each relevance group the page uses, screen and print.
  EXPECT_EQ(res->get("Properties")->as_dictionary()->size(), 2u);
  EXPECT_TRUE(ctx.relevance_used[0] && ctx.relevance_used[1]);

  // The next page reuses the groups; an empty page has only an empty Font.
  const auto before = ctx.relevance_ocgs;
  LaidOutPage second;
  second.items.push_back(limited(fill(0, 0, 1, 1), false, true));
  ASSERT_TRUE(write_form_page(ctx, second, {3, 0}));
  // The groups live in the context, so further pages refer to the same objects and a viewer
  // switches the whole form together.
  EXPECT_EQ(ctx.relevance_ocgs, before);
  auto empty = write_form_page(ctx, LaidOutPage{}, {3, 0});
  ASSERT_TRUE(empty);
  EXPECT_EQ(page_content(doc, *empty), "");
  const pdf::CosDictionary* ed = pdf::get_object(doc, empty->number, 0)->dictionary_or_stream_dict();
  // Properties is written when a page has limited items; without them, Font is the only resource.
  EXPECT_EQ(ed->get("Resources")->as_dictionary()->size(), 1u);
  EXPECT_TRUE(ed->get("Resources")->as_dictionary()->get("Font")->as_dictionary()->empty());
  EXPECT_EQ(ed->get("Annots"), nullptr);
  // The page has no area name, so the entry is left out instead of being written empty.
  EXPECT_EQ(ed->get("VNXfaArea"), nullptr);
}

// Declared ahead because the link test uses both before their definitions further down.
std::vector<std::string> keys_of(const pdf::CosDictionary& d);
std::vector<double> numbers(const CosObject* array);

// Takes a run from text_run and gives it a target; the run shares ownership of the string.
PageItem linked(std::string text, double x, double baseline, std::string target) {
  PageItem item = text_run(std::move(text), x, baseline);
  std::get<TextRun>(item.item).link = std::make_shared<const std::string>(std::move(target));
  return item;
}

// Copies each annotation's dictionary, so the results don't depend on the objects they were read
// from. Elements of Annots must be references. A page without Annots gives an empty list.
std::vector<pdf::CosDictionary> annots_of(const pdf::CosDocument& doc, pdf::CosObjectId page) {
  std::vector<pdf::CosDictionary> out;
  const pdf::SharedObject held = pdf::get_object(doc, page.number, 0);
  const CosObject* annots = held->as_dictionary()->get("Annots");
  if (annots == nullptr) return out;
  for (const CosObject& a : *annots->as_array()) {
    const pdf::SharedObject o = pdf::get_object(doc, a.as_reference()->number, 0);
    out.push_back(pdf::clone_dict_entries(*o->as_dictionary()));
  }
  return out;
}

TEST(StaticFormPage, LinksInText) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  LaidOutPage page;
  page.height = 800;
  // "Total" is 22.23 wide at 10 pt; the second run starts where it ends,
  // after the underline the layout puts before a run.
  page.items.push_back(linked("  Total", 100, 100, " https://example.org/a "));
  // The line starts at the second run's x and 1 pt under its baseline, so it counts as that run's
  // underline and doesn't split the link in two.
  page.items.push_back(PageItem{Line{122.23 + 5.56, 101, 150, 101, 0.5, 0, 0, 0, 0}});
  // The target equals the first run's once the blanks around that one are dropped, so both runs
  // become one link.
  page.items.push_back(linked("Total", 122.23 + 5.56, 100, "https://example.org/a"));
  page.items.push_back(linked("ftp", 0, 200, "ftp://example.org"));
  page.items.push_back(linked("file", 0, 220, "file:///etc/passwd"));
  // 14 characters plus 2035 make 2049, one more than a target may have.
  page.items.push_back(linked("long", 0, 240, "https://e.org/" + std::string(2035, 'a')));
  page.items.push_back(limited(linked("mail", 0, 300, "mailto:a@b.org"), false, true));
  auto group = std::make_unique<RotatedGroupRecord>();
  group->anchor_x = 100;
  group->anchor_y = 400;
  group->quarter_turns = 1;
  group->items.push_back(linked("Total", 100, 400, "https://example.org/g"));
  page.items.push_back(PageItem{RotatedGroup{std::move(group)}});
  auto id = write_form_page(ctx, page, {3, 0});
  ASSERT_TRUE(id) << fmt_xfa_error(id.error());
  const auto links = annots_of(doc, *id);
  // Seven linked runs give three annotations: the joined pair, the mail address and the one in the
  // rotated group. The ftp, file and overlong targets stay plain text.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(keys_of(links[0]), (std::vector<std::string>{"Type", "Subtype", "Rect", "P", "F", "Border", "A"}));
  EXPECT_EQ(links[0].get("A")->as_dictionary()->get("URI")->as_string()->bytes, "https://example.org/a");
  // Widened over both runs: from the first's text after its blanks.
  const std::vector<double> rect = numbers(links[0].get("Rect"));
  ASSERT_EQ(rect.size(), 4u);
  const double lead = 2 * 2.78;
  // Leading blanks are not part of the clickable area; each of the two is 2.78 wide at 10 pt.
  EXPECT_NEAR(rect[0], 100 + lead, 1e-9);
  // The area reaches 2 below the baseline and 8 above it at this size: the baseline is 800 - 100 =
  // 700, so it runs from 698 to 708.
  EXPECT_NEAR(rect[1], 698, 1e-9);
  EXPECT_NEAR(rect[2], 122.23 + 5.56 + 22.23, 1e-9);
  EXPECT_NEAR(rect[3], 708, 1e-9);
  EXPECT_EQ(pdf::dict_get_integer(links[0], "F"), 4);
  EXPECT_EQ(pdf::dict_get_integer(links[1], "F"), 36);  // print only
  // Turned 90 degrees about (100, 400): x from 92 to 102, y from 400 to 422.23.
  const std::vector<double> turned = numbers(links[2].get("Rect"));
  // Before the turn the area reaches 22.23 to the right of the anchor, 2 below it and 8 above. The
  // quarter turn makes right into up and up into left, so 8 above becomes 100 - 8 = 92, and 2
  // below becomes 102.
  EXPECT_NEAR(turned[0], 92, 1e-9);
  EXPECT_NEAR(turned[1], 400, 1e-9);
  EXPECT_NEAR(turned[2], 102, 1e-9);
  EXPECT_NEAR(turned[3], 422.23, 1e-9);
  // Three targets were refused, yet the form gets one warning.
  EXPECT_EQ(ctx.warnings, std::vector<std::string>{"a link in the form's text was left as plain text: Varnosta makes links "
                                                   "only of web (http, https) and email (mailto) addresses"});
}

// All widgets share this place and the name f, so tests that need distinct paths or names set them
// afterwards.
WidgetRecord widget(WidgetKind kind, std::string som = "form1[0].f[0]") {
  WidgetRecord w;
  w.x = 10;
  w.y = 20;
  w.w = 100;
  w.h = 15;
  w.kind.kind = kind;
  w.som_path = std::move(som);
  w.field_name = "f";
  return w;
}

struct WrittenWidget {
  pdf::CosDictionary dict;
  std::uint64_t flags = 0;
};

// Writes the widgets on one page; the dictionaries of the widgets.
std::vector<pdf::CosDictionary> write_widgets(FormWriteContext& ctx, const std::vector<WidgetRecord>& widgets,
                                              double height = 792) {
  PageWriter writer;
  // The page id is only a number for the P entry; no such object has to exist.
  writer.page_id = {50, 0};
  std::vector<pdf::CosDictionary> out;
  for (const WidgetRecord& w : widgets) {
    auto done = write_widget_annotation(writer, ctx, height, w);
    EXPECT_TRUE(done) << (done ? "" : done.error().text());
    // The annotation just written is the last one in the writer. Its dictionary is copied, so a
    // later write to the document can't change what the test looks at.
    const auto id = *writer.annots.back().as_reference();
    out.push_back(pdf::clone_dict_entries(*pdf::get_object(ctx.document, id.number, 0)->as_dictionary()));
  }
  return out;
}

std::vector<std::string> keys_of(const pdf::CosDictionary& d) {
  std::vector<std::string> keys;
  for (const auto& e : d.entries()) keys.push_back(e.key);
  return keys;
}

// Accepts integers and reals alike, so a check doesn't depend on which of the two the writer
// chose. The value must be an array.
std::vector<double> numbers(const CosObject* array) {
  std::vector<double> out;
  for (const CosObject& o : *array->as_array()) out.push_back(o.as_real() ? *o.as_real() : double(*o.as_integer()));
  return out;
}

// A missing entry or one that is no string gives "?", so a comparison fails with a message instead
// of reading through a null pointer.
std::string text_of(const CosObject* o) { return o && o->as_string() ? pdf::decode_text_string(o->as_string()->bytes) : "?"; }

TEST(StaticFormFields, AnnotationHalf) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  WidgetRecord plain = widget(WidgetKind::Text);
  plain.tooltip = "Your name";
  // The blue part and the thickness are both out of range on purpose: blue is held to 1 and the
  // thickness to 12.
  plain.border = {XfaColor{1, 0, 0}, XfaColor{0, 0, 2}, 20, 1};
  WidgetRecord screen = widget(WidgetKind::Text);
  screen.print = 0;
  screen.border = {XfaColor{1, 0, 0}, std::nullopt, 0.05, 0};
  WidgetRecord printed = widget(WidgetKind::Text);
  printed.screen = 0;
  printed.border.thickness = 0.05;
  printed.border.mode = 2;
  WidgetRecord hidden = widget(WidgetKind::CheckBox);
  hidden.screen = hidden.print = 0;
  hidden.kind.round = 1;
  WidgetRecord round_text = widget(WidgetKind::Text);
  round_text.kind.round = 1;
  const auto d = write_widgets(ctx, {plain, screen, printed, hidden, round_text});
  EXPECT_EQ(keys_of(d[0]), (std::vector<std::string>{"Type", "Subtype", "F", "P", "Rect", "DA", "TU", "VNSom", "BS", "FT",
                                                     "MK", "T"}));
  // On a page 792 high the box from 20 to 35 below the top lies between 757 and 772.
  EXPECT_EQ(numbers(d[0].get("Rect")), (std::vector<double>{10, 757, 110, 772}));
  EXPECT_EQ(d[0].get("DA")->as_string()->bytes, "/Helv 10 Tf 0 0 0 rg");
  // 4 is Print, and 36 adds NoView (32) for a field that shows on paper alone. Shown on the screen
  // alone is 0, and shown on neither is Hidden, 2.
  const std::vector<std::int64_t> flags{4, 0, 36, 2, 4};
  // The first is cut from 20 to 12. In mode 0 a thickness of 0.05 gives no border at all, while in
  // mode 2 it is raised to 0.1.
  const std::vector<double> widths{12, 0, 0.1, 0, 0};
  const std::vector<std::string> styles{"S", "S", "U", "S", "S"};
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(pdf::dict_get_integer(d[i], "F"), flags[i]) << i;
    EXPECT_EQ(*d[i].get("BS")->as_dictionary()->get("W")->as_real(), widths[i]) << i;
    EXPECT_EQ(pdf::dict_get_name(*d[i].get("BS")->as_dictionary(), "S"), styles[i]) << i;
  }
  const pdf::CosDictionary* mk = d[0].get("MK")->as_dictionary();
  EXPECT_EQ(numbers(mk->get("BC")), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(numbers(mk->get("BG")), (std::vector<double>{0, 0, 1}));  // clamped
  EXPECT_EQ(d[1].get("MK"), nullptr);  // mode 0: no BC
  // The mark for a round button belongs to check boxes; the text field with the same flag set
  // doesn't get it.
  EXPECT_NE(d[3].get("VNXfaRound"), nullptr);
  EXPECT_EQ(d[4].get("VNXfaRound"), nullptr);
  EXPECT_EQ(ctx.top_level_fields.size(), 5u);
  EXPECT_EQ(ctx.fields_written, 5u);
}

TEST(StaticFormFields, TextChoiceAndCheckEntries) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  WidgetRecord long_text = widget(WidgetKind::Text);
  // Above the limit for MaxLen, which is held to 100,000.
  long_text.max_length = 250000;
  long_text.align = 2;
  long_text.multi_line = long_text.no_scroll = long_text.read_only = long_text.required = 1;
  long_text.value = "Ann";
  long_text.default_value = "B\xc3\xa9";
  WidgetRecord date = widget(WidgetKind::DateTime);
  // The quotation mark and the tab have to be escaped before the picture goes into a script.
  date.kind.date_format = "yyyy\"mm\tdd";
  WidgetRecord multi = widget(WidgetKind::Choice);
  multi.kind.options = {{"A", "A"}, {"B", "Bee"}, {"C", "C"}};
  multi.kind.multi_select = 1;
  multi.value = "B\n\nA\nB";
  WidgetRecord single_line = multi;
  // One line is left after the empty ones are dropped, so V is a plain string instead of an array.
  single_line.value = "\nC\n";
  WidgetRecord no_match = widget(WidgetKind::Choice);
  no_match.kind.options = {{"A", "A"}};
  no_match.kind.editable = 1;
  // A value that matches no option is kept in V and gets no I, as there is no position to name.
  no_match.value = "Z";
  WidgetRecord list_box = no_match;
  list_box.kind.list_box = 1;
  WidgetRecord check = widget(WidgetKind::CheckBox);
  check.kind.on_value = "a b/c";
  check.value = "a b/c";
  // The default is given as a state name and not as the on value. Both come down to a_b_c, so the
  // box is on by default.
  check.default_value = "a_b_c";
  check.items = {"a b/c", "0"};
  WidgetRecord off = widget(WidgetKind::CheckBox);
  // Off is the name of the unchecked state in a PDF, so an on value that trims to it is replaced
  // by Yes. The field has no value and starts unchecked.
  off.kind.on_value = " Off ";
  const auto d = write_widgets(ctx, {long_text, date, multi, single_line, no_match, list_box, check, off});
  EXPECT_EQ(pdf::dict_get_integer(d[0], "MaxLen"), 100000);
  EXPECT_EQ(pdf::dict_get_integer(d[0], "Q"), 2);
  // ReadOnly, Required, Multiline and DoNotScroll, in that order.
  EXPECT_EQ(pdf::dict_get_integer(d[0], "Ff"), 1 + 2 + 4096 + 8388608);
  EXPECT_EQ(text_of(d[0].get("V")), "Ann");
  EXPECT_EQ(text_of(d[0].get("DV")), "B\xc3\xa9");
  // Left alignment and flags of 0 are the PDF defaults, so neither entry is written.
  EXPECT_EQ(d[1].get("Q"), nullptr);
  EXPECT_EQ(d[1].get("Ff"), nullptr);
  const pdf::CosDictionary* aa = d[1].get("AA")->as_dictionary();
  EXPECT_EQ(aa->get("F")->as_dictionary()->get("JS")->as_string()->bytes, "AFDate_FormatEx(\"yyyy\\\"mm\\u0009dd\");");
  EXPECT_EQ(aa->get("K")->as_dictionary()->get("JS")->as_string()->bytes, "AFDate_KeystrokeEx(\"yyyy\\\"mm\\u0009dd\");");
  EXPECT_NE(d[1].get("VNXfaDate"), nullptr);
  // Combo (131072) with MultiSelect (2097152).
  EXPECT_EQ(pdf::dict_get_integer(d[2], "Ff"), 131072 + 2097152);
  const pdf::CosArray* v = d[2].get("V")->as_array();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ((std::vector<std::string>{text_of(&(*v)[0]), text_of(&(*v)[1]), text_of(&(*v)[2])}),
            (std::vector<std::string>{"B", "A", "B"}));
  EXPECT_EQ(numbers(d[2].get("I")), (std::vector<double>{0, 1}));
  const pdf::CosArray* opt = d[2].get("Opt")->as_array();
  EXPECT_EQ(text_of(&(*opt)[0]), "A");
  // An option whose value and label differ is a pair of value and label; equal ones are a single
  // string, as with A above.
  EXPECT_EQ(text_of(&(*(*opt)[1].as_array())[1]), "Bee");
  EXPECT_EQ(text_of(d[3].get("V")), "C");
  EXPECT_EQ(numbers(d[3].get("I")), (std::vector<double>{2}));
  EXPECT_EQ(text_of(d[4].get("V")), "Z");
  EXPECT_EQ(d[4].get("I"), nullptr);
  // Combo with Edit (262144).
  EXPECT_EQ(pdf::dict_get_integer(d[4], "Ff"), 131072 + 262144);
  // As a list box the same field loses Combo, and Edit goes with it although the record is still
  // editable; Edit has a meaning for combo boxes alone.
  EXPECT_EQ(d[5].get("Ff"), nullptr);
  EXPECT_EQ(pdf::dict_get_name(d[6], "V"), "a_b_c");
  EXPECT_EQ(pdf::dict_get_name(d[6], "AS"), "a_b_c");
  EXPECT_EQ(pdf::dict_get_name(d[6], "DV"), "a_b_c");
  EXPECT_EQ(keys_of(*d[6].get("AP")->as_dictionary()->get("N")->as_dictionary()), (std::vector<std::string>{"a_b_c", "Off"}));
  EXPECT_EQ(d[6].get("VNItems")->as_array()->size(), 2u);
  EXPECT_EQ(pdf::dict_get_name(d[7], "V"), "Off");
  EXPECT_EQ(keys_of(*d[7].get("AP")->as_dictionary()->get("N")->as_dictionary()), (std::vector<std::string>{"Yes", "Off"}));
  // Text, date and combo fields get no appearance stream here; the check boxes need one for their
  // state names.
  for (std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_EQ(d[i].get("AP"), nullptr) << i;
}

TEST(StaticFormFields, NamesAndQuotes) {
  struct Case {
    const char* value;
    const char* state;
  };
  // Blanks are trimmed first, among them the no-break space and the em space. Then characters that
  // are awkward in a PDF name become an underscore each, so "x(1)%#" gives x_1___, while letters
  // outside ASCII stay. A name that ends up empty or as Off becomes Yes.
  const Case states[] = {{" Off ", "Yes"}, {"", "Yes"}, {"a b/c", "a_b_c"}, {"x(1)%#", "x_1___"}, {"\xc2\xa0on\xe2\x80\x83", "on"},
                         {"Yes", "Yes"}, {"caf\xc3\xa9\x01", "caf\xc3\xa9_"}};
  for (const Case& c : states) EXPECT_EQ(state_name_from_value(c.value), c.state) << c.value;
  EXPECT_EQ(quote_js_string("a\"b\\c\x1f\xe2\x80\xa8\xc3\xa9"), "\"a\\\"b\\\\c\\u001f\\u2028\xc3\xa9\"");
  struct Target {
    const char* target;
    bool usable;
  };
  // The prefix is 14 characters long, so this target has exactly 2048, the most allowed; one
  // character more is refused below.
  const std::string long_target = "https://e.org/" + std::string(2048 - 14, 'a');
  // The scheme is matched without regard to case. A web address needs a host: "user@:80" has a
  // user and a port but none. A mail address can't be empty, and control characters are refused,
  // U+0085 among them.
  const Target targets[] = {{"https://example.org/x", true}, {"HTTP://EXAMPLE.ORG", true}, {"http:/example.org", false},
                            {"http:", false}, {"http:///x", false}, {"https://user@:80/", false}, {"https://[::1]/", true},
                            {"mailto:a@b.org", true}, {"MailTo:a@b.org", true}, {"mailto:", false}, {"ftp://e.org", false},
                            {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"https://e.org/\t", false},
                            {"https://e.org/\xc2\x85", false}, {"noscheme", false}};
  for (const Target& t : targets) EXPECT_EQ(is_usable_link_target(t.target), t.usable) << t.target;
  EXPECT_TRUE(is_usable_link_target(long_target));
  EXPECT_FALSE(is_usable_link_target(long_target + "a"));
}

TEST(StaticFormFields, RadioGroupsAndSignatureParents) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  WidgetRecord first = widget(WidgetKind::Radio, "form1[0].g[0].a[0]");
  first.kind.group_name = "g";
  first.kind.on_value = "1";
  WidgetRecord second = first;
  second.som_path = "form1[0].g[0].b[0]";
  second.kind.on_value = "2";
  second.value = "2";
  // Set on the second button alone, to check that the flag reaches the parent after the first
  // button has already created it.
  second.required = 1;
  const auto radios = write_widgets(ctx, {first, second});
  ASSERT_EQ(ctx.radio_groups.entries().size(), 1u);
  const FieldGroup& group = ctx.radio_groups.entries()[0].second;
  EXPECT_EQ(group.kids.size(), 2u);
  const pdf::CosDictionary* parent = pdf::get_object(doc, group.parent.number, 0)->as_dictionary();
  // Radio (32768) and NoToggleToOff (16384) make 49152; Required adds 2.
  EXPECT_EQ(pdf::dict_get_integer(*parent, "Ff"), 49152 + 2);
  // The group's path is the button's path without its last part.
  EXPECT_EQ(text_of(parent->get("VNSom")), "form1[0].g[0]");
  EXPECT_EQ(parent->get("DA")->as_string()->bytes, "/Helv 10 Tf 0 0 0 rg");
  // Name and default appearance stand on the parent. A name on the button itself would make it a
  // field of its own.
  EXPECT_EQ(radios[0].get("DA"), nullptr);
  EXPECT_EQ(radios[0].get("T"), nullptr);
  EXPECT_EQ(pdf::dict_get_name(radios[0], "AS"), "Off");
  EXPECT_EQ(pdf::dict_get_name(radios[1], "AS"), "2");
  EXPECT_EQ(ctx.radio_values.at("g"), "2");
  // Two buttons of one group count as one field.
  EXPECT_EQ(ctx.fields_written, 1u);

  // A signature is placed under a chain of parent fields, one for each part of its path but the
  // last. The second signature shares the first one's chain.
  WidgetRecord sig = widget(WidgetKind::Signature, "form1[0].page1[0].Sig[0]");
  WidgetRecord sig2 = widget(WidgetKind::Signature, "form1[0].page1[0].Sig2[0]");
  WidgetRecord empty_part = widget(WidgetKind::Signature, "form1[0]..Sig[0]");
  WidgetRecord one_part = widget(WidgetKind::Signature, "Sig[0]");
  std::string deep_path = "a";
  // Gives 33 parts, more than a signature's path may have for parents to be made.
  for (int i = 0; i < 32; ++i) deep_path += ".a";
  WidgetRecord deep = widget(WidgetKind::Signature, deep_path);
  WidgetRecord taken = widget(WidgetKind::Signature, "other[0].Sig[0]");
  // A name already taken at the top level can't become a new parent, or two fields would share it.
  ctx.names_in_use.insert("other[0]");
  const auto sigs = write_widgets(ctx, {sig, sig2, empty_part, one_part, deep, taken});
  // form1[0] and page1[0] below it. The four other signatures created no parents.
  ASSERT_EQ(ctx.field_parents.entries().size(), 2u);
  EXPECT_EQ(ctx.field_parents.entries()[0].first, "form1[0]");
  EXPECT_EQ(ctx.field_parents.entries()[1].first, "form1[0].page1[0]");
  EXPECT_EQ(ctx.field_parents.entries()[1].second.kids.size(), 2u);
  EXPECT_EQ(text_of(sigs[0].get("T")), "Sig[0]");
  EXPECT_EQ(*sigs[0].get("Parent")->as_reference(), ctx.field_parents.entries()[1].second.parent);
  // Without a chain of parents the signature falls back to its plain field name.
  for (std::size_t i = 2; i < sigs.size(); ++i) EXPECT_EQ(text_of(sigs[i].get("T")), "f") << i;
  const pdf::CosDictionary* node = pdf::get_object(doc, ctx.field_parents.entries()[1].second.parent.number, 0)->as_dictionary();
  EXPECT_NE(node->get("VNXfaNode"), nullptr);
  EXPECT_EQ(text_of(node->get("T")), "page1[0]");
}

TEST(StaticFormFields, RadioParentThatIsNoDictionary) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  const pdf::CosObjectId number = pdf::add_new_object(doc, CosObject::integer(7));
  // Planted so that the group seems to exist already, but its parent object is a number.
  ctx.radio_groups["g"] = FieldGroup{number, {}};
  WidgetRecord radio = widget(WidgetKind::Radio);
  radio.kind.group_name = "g";
  // Required has to be added to the parent's flags, which can't be done on a number.
  radio.required = 1;
  PageWriter writer;
  auto done = write_widget_annotation(writer, ctx, 792, radio);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "object " + std::to_string(number.number) + " 0 R is not a dictionary");
  // The failure comes before the annotation is listed, so the page isn't left with half a button.
  EXPECT_TRUE(writer.annots.empty());
}

TEST(StaticFormFields, ButtonActionsOnlyOpenWebAndMail) {
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  struct Case {
    ButtonActionKind kind;
    const char* text;
    std::vector<std::string> action;  // S, then N or URI; empty: no A
    bool click;
  };
  // A target that isn't web or mail gives no action. Like a script, it leaves the mark VNXfaClick
  // in the file instead, while a button with nothing to do gets neither.
  const Case cases[] = {
      {ButtonActionKind::Reset, "", {"ResetForm"}, false},
      {ButtonActionKind::Print, "", {"Named", "Print"}, false},
      {ButtonActionKind::SaveAs, "", {"Named", "SaveAs"}, false},
      {ButtonActionKind::OpenUrl, " https://example.org/a ", {"URI", "https://example.org/a"}, false},
      {ButtonActionKind::OpenUrl, "javascript:app.alert(1)", {}, true},
      {ButtonActionKind::OpenUrl, "file:///etc/passwd", {}, true},
      {ButtonActionKind::Script, "xfa.host.beep()", {}, true},
      {ButtonActionKind::None, "", {}, false},
  };
  for (const Case& c : cases) {
    WidgetRecord button = widget(WidgetKind::PushButton);
    button.kind.label = "Go";
    button.action = {c.kind, c.text};
    const pdf::CosDictionary d = write_widgets(ctx, {button})[0];
    EXPECT_EQ(pdf::dict_get_integer(d, "Ff"), 65536) << c.text;
    EXPECT_EQ(text_of(d.get("MK")->as_dictionary()->get("CA")), "Go");
    EXPECT_EQ(d.get("VNXfaClick") != nullptr, c.click) << c.text;
    const CosObject* a = d.get("A");
    // Both ways are checked: an expected action must be there, and an unexpected one must not.
    ASSERT_EQ(a != nullptr, !c.action.empty()) << c.text;
    if (a == nullptr) continue;
    EXPECT_EQ(pdf::dict_get_name(*a->as_dictionary(), "S"), c.action[0]);
    if (c.action.size() > 1 && c.action[0] == "Named") {
      EXPECT_EQ(pdf::dict_get_name(*a->as_dictionary(), "N"), c.action[1]);
    }
    if (c.action[0] == "URI") {
      EXPECT_EQ(a->as_dictionary()->get("URI")->as_string()->bytes, c.action[1]);
    }
  }
}

TEST(StaticFormHelpers, FontsAppearancesAndNames) {
  // Family 7 isn't one of the numbers 0 to 2 and ends up as Times.
  EXPECT_EQ(standard_font_resource_name(7, 0, 1), "TiIt");
  EXPECT_EQ(standard_font_base_name(7, 0, 1), "Times-Italic");
  EXPECT_EQ(standard_font_resource_name(1, 0, 0), "Cour");
  EXPECT_EQ(standard_font_base_name(0, 1, 1), "Helvetica-BoldOblique");
  EXPECT_EQ(default_appearance({10, 0, 0, 0.5, 0, 1, 0}), "/HeBo 10 Tf 0 0 0.5 rg");
  // Numbers are rounded to three decimals, so a size of 0.00049 is written as 0.
  EXPECT_EQ(default_appearance({0.00049, 0, 0, 0, 2, 1, 1}), "/TiBI 0 Tf 0 0 0 rg");
  EXPECT_EQ(default_appearance({12.5, 1, 1, 1, 0, 0, 0}), "/Helv 12.5 Tf 1 1 1 rg");
  // Takes the scheme without its colon, in upper or lower case.
  EXPECT_TRUE(is_mailto("MAILTO"));
  EXPECT_TRUE(is_mailto("mailTo"));
  EXPECT_FALSE(is_mailto("mailto:"));
  EXPECT_FALSE(is_mailto("http"));
  std::vector<std::string> w{"a", "a", "b", "a", "a", "a", "c"};
  // Removes equal neighbours only, so the a after b stays. A caller that wants each string once
  // must sort first.
  dedup_sorted_strings(w);
  EXPECT_EQ(w, (std::vector<std::string>{"a", "b", "a", "c"}));
}

TEST(StaticFormHelpers, ObjectUpdates) {
  pdf::CosDocument doc = open_text(make_pdf({"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields 3 0 R >>", "[5 0 R]", "42"}));
  pdf::CosDictionary acro = pdf::clone_dict_entries(*pdf::get_object(doc, 2, 0)->as_dictionary());
  // 5 is in the array already and is also listed twice here, so 7 is the single addition.
  const pdf::CosObjectId ids[] = {{5, 0}, {7, 0}, {5, 0}};
  add_refs_to_array_entry(doc, acro, "Fields", ids);
  // The entry stays a reference and the array object behind it is changed, so others that refer to
  // it see the new field.
  EXPECT_NE(acro.get("Fields")->as_reference(), nullptr);
  const pdf::CosArray* fields = pdf::get_object(doc, 3, 0)->as_array();
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ(*(*fields)[1].as_reference(), (pdf::CosObjectId{7, 0}));
  // A missing entry is created as a direct array; the second 5 is dropped here too.
  add_refs_to_array_entry(doc, acro, "Other", ids);
  EXPECT_EQ(acro.get("Other")->as_array()->size(), 2u);

  EXPECT_TRUE(update_link_rect(doc, 2, {1, 2, 3, 4}));
  EXPECT_EQ(pdf::get_object(doc, 2, 0)->as_dictionary()->get("Rect")->as_array()->size(), 4u);
  // Object 4 is a number and object 9 doesn't exist; both are reported in the same words.
  for (std::uint32_t n : {4u, 9u}) {
    auto bad = update_link_rect(doc, n, {1, 2, 3, 4});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "object " + std::to_string(n) + " 0 R is not a dictionary");
  }
}

TEST(StaticFormHelpers, UsageRightsRemoval) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    bool removed;
    const char* perms_after;  // "gone", "ref" or "direct"
    std::vector<std::string> keys_left;
  };
  const Case cases[] = {
      {"UR3 only", {"<< /Type /Catalog /Perms << /UR3 3 0 R >> >>"}, true, "gone", {}},
      {"UR and DocMDP, indirect", {"<< /Type /Catalog /Perms 2 0 R >>", "<< /UR 3 0 R /DocMDP 4 0 R >>"}, true, "ref", {"DocMDP"}},
      {"UR3 and DocMDP, direct", {"<< /Type /Catalog /Perms << /DocMDP 4 0 R /UR3 3 0 R >> >>"}, true, "direct", {"DocMDP"}},
      {"neither", {"<< /Type /Catalog /Perms << /DocMDP 4 0 R >> >>"}, false, "direct", {"DocMDP"}},
      {"an integer", {"<< /Type /Catalog /Perms 2 0 R >>", "7"}, false, "ref", {}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument doc = open_text(make_pdf(c.bodies));
    pdf::CosDictionary catalog = pdf::clone_dict_entries(*pdf::get_object(doc, 1, 0)->as_dictionary());
    // Works on the caller's copy of the catalog: a direct Perms changes in that copy, an indirect
    // one in its own object in the document.
    EXPECT_EQ(remove_usage_rights(doc, catalog), c.removed) << c.what;
    const CosObject* perms = catalog.get("Perms");
    // Once its last entry is taken out, Perms itself goes.
    if (std::string_view(c.perms_after) == "gone") {
      EXPECT_EQ(perms, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(perms, nullptr) << c.what;
    EXPECT_EQ(perms->as_reference() != nullptr, std::string_view(c.perms_after) == "ref") << c.what;
    const pdf::SharedObject held = pdf::resolve_object(doc, *perms);
    // Also skips the case where Perms is a number, which has no keys to read.
    if (c.keys_left.empty()) continue;
    std::vector<std::string> keys;
    for (const auto& e : held->as_dictionary()->entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, c.keys_left) << c.what;
  }
}

LaidOutForm form_with(std::vector<PageItem> items) {
  LaidOutForm form;
  form.pages.emplace_back();
  form.pages[0].items = std::move(items);
  return form;
}

// The result points into an object the document holds, so it has to be fetched again after another
// write.
const pdf::CosDictionary& catalog_of(const pdf::CosDocument& doc) {
  const auto root = pdf::dict_get_reference(doc.trailer(), "Root");
  return *pdf::get_object(doc, root->number, root->generation)->dictionary_or_stream_dict();
}

// Takes a direct array or a reference to one, and gives an empty list for a missing entry. The
// elements must be references.
std::vector<pdf::CosObjectId> refs(const pdf::CosDocument& doc, const CosObject* value) {
  std::vector<pdf::CosObjectId> out;
  if (value == nullptr) return out;
  const pdf::SharedObject a = pdf::resolve_object(doc, *value);
  for (const CosObject& o : *a->as_array()) out.push_back(*o.as_reference());
  return out;
}

TEST(StaticFormWriter, OptionalContentFromNothingAndAgain) {
  pdf::CosDocument doc = open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}));
  const LaidOutForm form = form_with({limited(fill(0, 0, 1, 1), true, false), limited(fill(0, 0, 1, 1), false, true)});
  auto summary = write_form_pages(doc, form);
  ASSERT_TRUE(summary) << fmt_xfa_error(summary.error());
  EXPECT_EQ(summary->pages_written, 1u);
  EXPECT_FALSE(summary->usage_rights_removed);
  const pdf::CosDictionary& catalog = catalog_of(doc);
  const pdf::CosDictionary* oc = catalog.get("OCProperties")->as_dictionary();
  ASSERT_NE(oc, nullptr);
  std::vector<std::string> keys;
  for (const auto& e : oc->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"OCGs", "D"}));
  // The screen group comes first and the print group second; the checks below rely on that order.
  const auto groups = refs(doc, oc->get("OCGs"));
  ASSERT_EQ(groups.size(), 2u);
  const pdf::CosDictionary* screen = pdf::get_object(doc, groups[0].number, 0)->as_dictionary();
  EXPECT_EQ(pdf::dict_get_name(*screen, "VNXfaRelevant"), "Screen");
  EXPECT_EQ(pdf::decode_text_string(screen->get("Name")->as_string()->bytes), "Form: screen only");
  const pdf::CosDictionary* d = oc->get("D")->as_dictionary();
  keys.clear();
  for (const auto& e : d->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"OFF", "AS"}));
  // The print group is off by default, so a viewer that ignores the AS entries still shows the
  // form as it should look on screen.
  EXPECT_EQ(refs(doc, d->get("OFF")), std::vector<pdf::CosObjectId>{groups[1]});
  // One entry for viewing and one for printing; each lets the viewer set the groups by their
  // usage.
  const pdf::CosArray* as = d->get("AS")->as_array();
  ASSERT_EQ(as->size(), 2u);
  EXPECT_EQ(pdf::dict_get_name(*(*as)[0].as_dictionary(), "Event"), "View");
  EXPECT_EQ(refs(doc, (*as)[1].as_dictionary()->get("OCGs")), groups);
  const pdf::CosDictionary& pages = *pdf::get_object(doc, 2, 0)->as_dictionary();
  EXPECT_EQ(pdf::dict_get_integer(pages, "Count"), 1);
  // The file's old page is replaced by the form's page, not kept beside it.
  EXPECT_NE(refs(doc, pages.get("Kids"))[0], (pdf::CosObjectId{3, 0}));

  // Again: the same groups, no second AS entry, no second OFF entry.
  ASSERT_TRUE(write_form_pages(doc, form));
  const pdf::CosDictionary* oc2 = catalog_of(doc).get("OCProperties")->as_dictionary();
  EXPECT_EQ(refs(doc, oc2->get("OCGs")), groups);
  EXPECT_EQ(oc2->get("D")->as_dictionary()->get("AS")->as_array()->size(), 2u);
  EXPECT_EQ(refs(doc, oc2->get("D")->as_dictionary()->get("OFF")).size(), 1u);
}

TEST(StaticFormWriter, OptionalContentInWhatTheFileHolds) {
  // BaseState OFF lists the screen group in ON; a View entry of two
  // categories is not reused; the print group goes nowhere.
  pdf::CosDocument doc = open_text(make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /OCGs [4 0 R] /D << /BaseState /OFF /AS 5 0 R >> >>", "<< /Type /OCG /Name (mine) >>",
       "[<< /Event /View /OCGs [4 0 R] /Category [/View /Print] >>]"}));
  ASSERT_TRUE(write_form_pages(doc, form_with({limited(fill(0, 0, 1, 1), true, false), limited(fill(0, 0, 1, 1), false, true)})));
  const pdf::CosDictionary& catalog = catalog_of(doc);
  EXPECT_NE(catalog.get("OCProperties")->as_reference(), nullptr);
  const pdf::CosDictionary* oc = pdf::get_object(doc, 3, 0)->as_dictionary();
  const auto groups = refs(doc, oc->get("OCGs"));
  ASSERT_EQ(groups.size(), 3u);
  const pdf::CosDictionary* d = oc->get("D")->as_dictionary();
  // With BaseState OFF a group is hidden unless it is listed in ON. The print group is therefore
  // off already and needs no entry.
  EXPECT_EQ(refs(doc, d->get("ON")), std::vector<pdf::CosObjectId>{groups[1]});
  EXPECT_EQ(d->get("OFF"), nullptr);
  EXPECT_NE(d->get("AS")->as_reference(), nullptr);
  const pdf::CosArray* as = pdf::get_object(doc, 5, 0)->as_array();
  // The file's own entry and two new ones, added to the array object that AS refers to.
  ASSERT_EQ(as->size(), 3u);
  // The file's entry still lists its own group alone; adding the form's groups would have tied
  // them to its two categories.
  EXPECT_EQ(refs(doc, (*as)[0].as_dictionary()->get("OCGs")).size(), 1u);

  // A form without relevance leaves OCProperties alone.
  pdf::CosDocument plain = open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  ASSERT_TRUE(write_form_pages(plain, form_with({fill(0, 0, 1, 1)})));
  EXPECT_EQ(catalog_of(plain).get("OCProperties"), nullptr);
}

TEST(StaticFormWriter, AcroFormResourcesAndRecord) {
  pdf::CosDocument doc = open_text(make_pdf(
      {"<< /Type /Catalog /AcroForm 2 0 R /Perms << /UR3 5 0 R >> >>",
       "<< /Fields [4 0 R] /DA (/Cour 9 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Arial >>",
       "<< /T (old) /FT /Tx >>", "<< >>"}));
  // A private-use character, which no built-in face draws: the one warning.
  auto summary = write_form_pages(doc, form_with({text_run("\xee\x84\xa3", 0, 10)}));
  ASSERT_TRUE(summary) << fmt_xfa_error(summary.error());
  // UR3 was the only entry in Perms, so the whole dictionary is dropped.
  EXPECT_TRUE(summary->usage_rights_removed);
  ASSERT_EQ(summary->warnings.size(), 1u);
  const pdf::CosDictionary& catalog = catalog_of(doc);
  EXPECT_EQ(catalog.get("Perms"), nullptr);
  EXPECT_NE(pdf::dict_get_reference(catalog, "Pages"), std::nullopt);  // a new pages root
  const pdf::CosDictionary* acro = pdf::get_object(doc, 2, 0)->as_dictionary();
  // A default appearance the file already has is kept.
  EXPECT_EQ(acro->get("DA")->as_string()->bytes, "/Cour 9 Tf 0 g");
  const pdf::CosDictionary* font = acro->get("DR")->as_dictionary()->get("Font")->as_dictionary();
  std::vector<std::string> names;
  for (const auto& e : font->entries()) {
    names.push_back(e.key);
    // Each font is a reference, the added ones included.
    EXPECT_NE(e.value.as_reference(), nullptr) << e.key;
  }
  // The file's Helv stays first and the missing standard fonts are added behind it.
  EXPECT_EQ(names, (std::vector<std::string>{"Helv", "HeBo", "HeOb", "HeBO", "Cour", "CoBo", "CoOb", "CoBO", "TiRo",
                                             "TiBo", "TiIt", "TiBI", "ZaDb"}));
  // Kept although its base font is Arial: fields already in the file may depend on that name.
  EXPECT_EQ(*pdf::dict_get_reference(*font, "Helv"), (pdf::CosObjectId{3, 0}));
  const pdf::CosDictionary* record = acro->get("VNXfaLayout")->as_dictionary();
  EXPECT_EQ(pdf::dict_get_integer(*record, "Pages"), 1);
  EXPECT_EQ(pdf::dict_get_integer(*record, "Fields"), 0);
  EXPECT_EQ(record->get("Warnings")->as_array()->size(), 1u);
  // The form has no widgets, and the old field stays listed.
  EXPECT_EQ(refs(doc, acro->get("Fields")).size(), 1u);

  pdf::CosDocument direct = open_text(make_pdf({"<< /Type /Catalog >>"}));
  ASSERT_TRUE(write_form_pages(direct, form_with({})));
  const pdf::CosDictionary* acro2 = catalog_of(direct).get("AcroForm")->as_dictionary();
  ASSERT_NE(acro2, nullptr);
  // Without an AcroForm one is created inside the catalog. Size 0 in the default appearance lets
  // the viewer choose the size.
  EXPECT_EQ(acro2->get("DA")->as_string()->bytes, "/Helv 0 Tf 0 g");
}

TEST(StaticFormWriter, RefusesWhatItCannotWriteInto) {
  pdf::CosDocument no_root = pdf::new_document();
  // A new document comes with a catalog, so the entry has to be taken out for this case.
  no_root.remove_trailer_entry("Root");
  auto none = write_form_pages(no_root, form_with({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(fmt_xfa_error(none.error()), "the XFA template could not be read: the document has no catalog");
  pdf::CosDocument bad = pdf::new_document();
  // The second case has a Root that leads to an object, but one of the wrong type, and must be
  // told apart from a missing one.
  const pdf::CosObjectId array = pdf::add_new_object(bad, CosObject::array({}));
  bad.set_trailer_entry("Root", CosObject::reference(array.number, 0));
  auto not_dict = write_form_pages(bad, form_with({}));
  ASSERT_FALSE(not_dict);
  EXPECT_EQ(fmt_xfa_error(not_dict.error()), "the XFA template could not be read: the catalog is not a dictionary");
}

}  // namespace
}  // namespace varnosta::xfa
