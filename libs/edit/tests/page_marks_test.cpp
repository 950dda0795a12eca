/*
 * Checks the pieces from which page marks are built: placeholder text, the matrix that shrinks a
 * page to make room for header and footer, printer mark paths, and the search for a white fill or
 * image at the start of a page. Most tests build a small PDF in memory with the fixture, list its
 * pages and pass the page dictionary to the function under test. The fixture puts the page's
 * content stream in object 4 and a font in object 5, so extra objects handed to it are numbered
 * from 6, and the references in the test strings depend on that order. Small helpers such as
 * shrink and scan hide the setup, while tables of cases pin the accepted and refused inputs side
 * by side.
 */
#include "edit/page_fill.hpp"
#include "edit/page_mark_helpers.hpp"

#include "content/pages.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace varnosta::edit {
namespace {

using pdf::CosObject;

// A placeholder that is not recognised stays in the text as written, and matching is case
// sensitive, so <<page 1>> is left alone. After a failed match the search moves on by a single
// character: in <<<1>> the first bracket is copied and the remaining <<1>> becomes 7.
TEST(MarkText, Placeholders) {
  const MarkDate march{2024, 3, 5};
  const struct {
    const char* text;
    std::uint32_t page;
    const char* expected;
  } cases[] = {
      {"Page <<1>> of <<n>>", 3, "Page 3 of 10"},
      {"<<Page 1 of n>>", 3, "Page 3 of 10"},
      {"<<1/n>> <<1 of n>> <<Page 1>>", 3, "3/10 3 of 10 Page 3"},
      {"no placeholders", 3, "no placeholders"},
      {"open << and never closed", 3, "open << and never closed"},
      {"<<x>>", 7, "<<x>>"},
      {"<<<1>>", 7, "<7"},
      {"<<page 1>>", 7, "<<page 1>>"},
      {"<<d.m.yy>>|<<dd.mm.yy>>|<<mm/dd/yyyy>>", 1, "5.3.24|05.03.24|03/05/2024"},
      {"<<mmmm d, yyyy>>|<<yyyy-mm-dd>>|<<m/d>>", 1, "March 5, 2024|2024-03-05|3/5"},
      {"<<d/m/yy>> <<m/d/yyyy>> <<d/m/yyyy>> <<yyyy/m/d>> <<d.m.yyyy>>", 1, "5/3/24 3/5/2024 5/3/2024 2024/3/5 5.3.2024"},
      {"<<mm/dd/yy>> <<dd/mm/yyyy>> <<dd.mm.yyyy>> <<yyyy/mm/dd>>", 1, "03/05/24 05/03/2024 05.03.2024 2024/03/05"},
      {"<<Bates Number#6#1#ABC#-X>>", 1, "ABC000042-X"},
      {"<<Bates Number>>", 1, "000042"},
      {"<<Bates Number#0>>", 1, "42"},
      {"<<Bates Number#+3#x#P>>", 1, "P042"},
      {"<<Bates Number#20>>", 1, "000000000000042"},
      {"<<Bates Number#abc>>", 1, "000042"},
      {"<<Bates Number#99999999999999999999999>>", 1, "000042"},
  };
  // The arguments 10 and 42 are the page count and the number printed by the Bates placeholder; a
  // start field inside the placeholder does not change it. The first field is the digit count: +3
  // gives 042, 0 gives 42, and 20 is cut to 15 digits. A missing, unreadable or overflowing count
  // falls back to six digits.
  for (const auto& c : cases) EXPECT_EQ(mark_text_for_page(c.text, c.page, 10, 42, march), c.expected) << c.text;
  EXPECT_EQ(mark_text_for_page("<<m/d/yy>>", 1, 1, 1, {2005, 1, 2}), "1/2/05");
  // Two-digit years wrap into the range 0 to 99 even for a negative year, so -1 prints as 99 and
  // not with a minus sign.
  EXPECT_EQ(mark_text_for_page("<<d.m.yy>>", 1, 1, 1, {-1, 1, 2}), "2.1.99");
  // Months outside 1 to 12 are clamped before the name is looked up, so 0 gives January and 13
  // gives December instead of an index outside the month names.
  EXPECT_EQ(mark_text_for_page("<<mmmm d, yyyy>>", 1, 1, 1, {2024, 0, 2}), "January 2, 2024");
  EXPECT_EQ(mark_text_for_page("<<mmmm d, yyyy>>", 1, 1, 1, {2024, 13, 2}), "December 2, 2024");
  // The page number is unsigned: the largest prints as itself.
  EXPECT_EQ(mark_text_for_page("<<1>>", 4294967295U, 1, 1, march), "4294967295");
}

TEST(MarkText, SplitLines) {
  // A line break ends a line and does not open a new one, so a final break adds no empty line,
  // while an empty line in the middle is kept. A carriage return is dropped only in front of a
  // line feed.
  EXPECT_TRUE(split_mark_lines("").empty());
  EXPECT_EQ(split_mark_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_mark_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_mark_lines("a\rb"), (std::vector<std::string>{"a\rb"}));
}

// One filled slot on each side is enough to reserve a band. With these values the header takes 20
// + 15 = 35 points and the footer 20 + 13 = 33, the numbers the shrink tests rely on.
HeaderFooterSettings one_line_each() {
  HeaderFooterSettings s;
  s.header = {"left", "", ""};
  s.footer = {"", "centre", ""};
  s.font_size = 10;
  s.header_margin = 20;
  s.footer_margin = 20;
  s.shrink_content = true;
  return s;
}

// The result has two layers: the outer one tells success from error, the inner one whether there
// is a matrix at all. Both must be filled here; otherwise the test is marked failed and a default
// matrix is returned so that the caller can finish.
content::Matrix shrink(const pdf::CosDocument& document, const HeaderFooterSettings& s) {
  const auto pages = content::list_pages(document);
  auto m = shrink_page_for_margins(s, document, pages, 0);
  EXPECT_TRUE(m) << (m ? "" : m.error().text());
  EXPECT_TRUE(m && *m);
  return m && *m ? **m : content::Matrix{};
}

TEST(PageShrink, LetterPageWithOneLineHeaderAndFooter) {
  const pdf::CosDocument document = edit_testing::page_document("");
  // Margins 20: bands 35 and 33, 724 of 792 points left; margins 36:
  // bands 51 and 49, 692 left.
  const struct {
    double margin, room, footer_band;
  } cases[] = {{20, 724, 33}, {36, 692, 49}};
  for (const auto& c : cases) {
    HeaderFooterSettings settings = one_line_each();
    settings.header_margin = c.margin;
    settings.footer_margin = c.margin;
    const content::Matrix m = shrink(document, settings);
    // The scale comes from the height alone and is used for both axes. For 724 points it is 724 /
    // 792 = 0.9141, which makes the content 559.45 wide and leaves 26.27 points on each side. The
    // vertical offset is the footer band, so the content rests on top of the footer.
    const double s = c.room / 792.0;
    EXPECT_NEAR(m.a, s, 1e-12) << c.margin;
    EXPECT_NEAR(m.b, 0, 1e-12) << c.margin;
    EXPECT_NEAR(m.c, 0, 1e-12) << c.margin;
    EXPECT_NEAR(m.d, s, 1e-12) << c.margin;
    EXPECT_NEAR(m.e, (612 - 612 * s) / 2, 1e-9) << c.margin;
    EXPECT_NEAR(m.f, c.footer_band, 1e-9) << c.margin;
  }

  // With shrinking switched off the call succeeds but yields no matrix, which is different from
  // yielding an identity matrix.
  HeaderFooterSettings off = one_line_each();
  off.shrink_content = false;
  const auto pages = content::list_pages(document);
  auto none = shrink_page_for_margins(off, document, pages, 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Slots holding only spaces or tabs count as empty, so no band is reserved even though the
  // margins are still 20. A matrix is still returned, and it changes nothing.
  HeaderFooterSettings blank = one_line_each();
  blank.header = {"", " ", "\t"};
  blank.footer = {"", "", ""};
  const content::Matrix identity = shrink(document, blank);
  EXPECT_NEAR(identity.a, 1, 1e-12);
  EXPECT_NEAR(identity.e, 0, 1e-9);
  EXPECT_NEAR(identity.f, 0, 1e-9);

  // Two margins of 400 exceed the page height of 792, so no positive scale is left and the call
  // reports an error.
  HeaderFooterSettings huge = one_line_each();
  huge.header_margin = 400;
  huge.footer_margin = 400;
  auto refused = shrink_page_for_margins(huge, document, pages, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the header and footer margins leave no room for the page content to shrink into");
}

// The bands belong to the top and bottom as the reader sees them, so the scale must be worked out
// after rotation and then carried back to user space.
TEST(PageShrink, RotatedPagesScaleInDisplaySpace) {
  for (int rotate : {90, 180, 270}) {
    const pdf::CosDocument document = edit_testing::page_document("", "", {}, "/Rotate " + std::to_string(rotate));
    const content::Matrix m = shrink(document, one_line_each());
    // Display point (x, y) maps through V⁻¹·S·V; check a corner of the
    // shrunk area: display (t, 33) must come from display (0, 0).
    const auto pages = content::list_pages(document);
    const content::Matrix v = content::page_matrix(pages[0].dictionary, document);
    const auto [w, h] = content::page_display_size(pages[0].dictionary, document);
    // The 68 is the header band of 35 plus the footer band of 33. On a letter page turned by 90
    // degrees the shown size is 792 by 612, so s = 544 / 612 = 0.8889 and the side gap t is (792 -
    // 704) / 2 = 44.
    const double s = (h - 68) / h;
    // User point of display (0, 0), moved by M, is the user point of
    // display (t, 33).
    const double ux = v.e, uy = v.f;
    const double mx = m.a * ux + m.c * uy + m.e, my = m.b * ux + m.d * uy + m.f;
    const double t = (w - w * s) / 2;
    EXPECT_NEAR(mx, v.a * t + v.c * 33 + v.e, 1e-6) << rotate;
    EXPECT_NEAR(my, v.b * t + v.d * 33 + v.f, 1e-6) << rotate;
  }
}

// The slots of a header stand side by side, so the tallest one decides: the counts here are 1, 3
// and 2, giving 3. Text made only of blanks gives no count, not zero.
TEST(PageShrink, HeaderLineCount) {
  const std::vector<std::string> texts = {"one", "a\nb\nc\n", "x\r\ny"};
  EXPECT_EQ(header_line_count(texts), 3U);
  const std::vector<std::string> blank = {"", "  ", "\n"};
  EXPECT_FALSE(header_line_count(blank));
}

// The circle is four Bézier curves whose control points lie 4 * 0.5523 = 2.2092 from the axes,
// written with three decimals as 102.209. The cross lines reach 6.4 from the centre, 1.6 times the
// radius.
TEST(PrinterMarks, RegistrationTarget) {
  std::string out;
  printer_mark_paths(4, 4 * 0.5523, out, 100, 50);
  EXPECT_EQ(out,
            "104 50 m 104 52.209 102.209 54 100 54 c 97.791 54 96 52.209 96 50 c 96 47.791 97.791 46 100 46 c "
            "102.209 46 104 47.791 104 50 c S\n"
            "93.6 50 m 106.4 50 l S\n"
            "100 43.6 m 100 56.4 l S\n");
  // Around the origin, rounding can leave a negative zero, which must be written as plain 0.
  std::string origin;
  printer_mark_paths(4, 2.2092, origin, 0, 0);
  EXPECT_EQ(origin.find("-0 "), std::string::npos) << origin;
  EXPECT_EQ(origin.substr(0, 8), "4 0 m 4 ");
}

// Operands are taken as x, y pairs, so dx and dy alternate. Whole results become integers and the
// others are rounded to four decimals: 10 + 0.33333 gives 10.3333.
TEST(MovedPaths, OffsetPointOperands) {
  const std::vector<double> m = {10, 20};
  EXPECT_EQ(offset_point_operands(m, 5, -2.5), (std::vector<CosObject>{CosObject::integer(15), CosObject::real(17.5)}));
  const std::vector<double> c = {0, 0, 10, 10, 20, 0};
  EXPECT_EQ(offset_point_operands(c, 0.33333, 0),
            (std::vector<CosObject>{CosObject::real(0.3333), CosObject::integer(0), CosObject::real(10.3333),
                                    CosObject::integer(10), CosObject::real(20.3333), CosObject::integer(0)}));
  // The sum is a whole number here too, but too large for the integer form, so it stays real.
  const std::vector<double> big = {2e15, 0};
  EXPECT_EQ(offset_point_operands(big, 1, 0)[0].kind(), pdf::CosKind::Real);
}

// The document is destroyed on return, so the tests look only at what the result itself holds.
std::optional<LeadingFillScan> scan(const std::string& content, const std::string& resources = "",
                                    const std::vector<std::string>& extra = {}, const std::string& page = "") {
  const pdf::CosDocument document = edit_testing::page_document(content, resources, extra, page);
  const auto pages = content::list_pages(document);
  return find_leading_page_fill(document, pages[0].dictionary);
}

// The fill must be nearly white, cover the page to within about a point, and come before other
// painting. So 0.98 passes and 0.97 does not, and a rectangle one point short on every side passes
// while one starting at 1.5 does not. Sizes count after the matrix: 1224 by 1584 at half scale is
// exactly 612 by 792.
TEST(LeadingFill, TableOfPages) {
  const struct {
    const char* content;
    bool found;
  } cases[] = {
      {"1 1 1 rg 0 0 612 792 re f", true},
      {"0.97 0.97 0.97 rg 0 0 612 792 re f", false},
      {"0.98 g 0 0 612 792 re f", true},
      {"0 0 0 0 k 0 0 612 792 re f", true},
      {"q 0.5 0 0 0.5 0 0 cm 1 g 0 0 1224 1584 re f Q", true},
      {"0.7071 0.7071 -0.7071 0.7071 0 0 cm 1 g 0 0 612 792 re f", false},
      {"1 g 1 1 610 790 re f", true},
      {"1 g 1.5 0 610.5 792 re f", false},
      {"BT /F1 12 Tf (x) Tj ET 1 g 0 0 612 792 re f", false},
      {"1 g 0 0 612 792 re W n 0 0 612 792 re f", true},
      {"1 g 0 0 100 100 re W n 0 0 612 792 re f", false},
      {"1 g 0 0 m 612 0 l 612 792 l h f", false},
      {"/DeviceRGB cs 1 1 1 sc 0 0 612 792 re f", true},
      {"/Pattern cs 1 1 1 sc 0 0 612 792 re f", false},
      {"1 g Q 0 0 612 792 re f", false},
      {"1 g 0 0 612 792 re 0 0 10 10 re f", false},
  };
  for (const auto& c : cases) {
    const auto found = scan(c.content);
    EXPECT_EQ(found.has_value(), c.found) << c.content;
    if (found && c.found) {
      // Kind 0 is a filled path and kind 1, tested further down, an image. fill_end lies one past
      // the painting operator, so the character before it is f.
      EXPECT_EQ(found->kind, 0);
      EXPECT_EQ(found->text.substr(found->fill_end - 1, 1), "f") << c.content;
    }
  }
  const auto first = scan("1 1 1 rg 0 0 612 792 re f");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text.substr(first->fill_start, first->fill_end - first->fill_start), "f");
  EXPECT_EQ(first->parts.size(), 1U);
  EXPECT_EQ(first->part_ends, (std::vector<std::uint64_t>{first->text.size()}));
}

TEST(LeadingFill, GraphicsStatesImagesAndStreams) {
  // Fine spells out values that have no effect, so it must not block the match, while half
  // opacity, a blend mode or a name that cannot be found each does.
  const std::string gs = "/ExtGState << /Half << /ca 0.5 >> /Mul << /BM /Multiply >> /Fine << /ca 1 /BM /Compatible "
                         "/SMask /None /TR /Identity >> >>";
  EXPECT_FALSE(scan("/Half gs 1 g 0 0 612 792 re f", gs));
  EXPECT_FALSE(scan("/Mul gs 1 g 0 0 612 792 re f", gs));
  EXPECT_TRUE(scan("/Fine gs 1 g 0 0 612 792 re f", gs));
  EXPECT_FALSE(scan("/Missing gs 1 g 0 0 612 792 re f", gs));

  const std::string image = "/XObject << /Im 6 0 R >>";
  const std::string jpeg = edit_testing::stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
  // An image fills the unit square, so the matrix alone gives its size: 612 by 792 covers the
  // page, 300 by 792 does not.
  const auto covered = scan("q 612 0 0 792 0 0 cm /Im Do Q", image, {jpeg});
  ASSERT_TRUE(covered);
  EXPECT_EQ(covered->kind, 1);
  EXPECT_FALSE(scan("q 300 0 0 792 0 0 cm /Im Do Q", image, {jpeg}));
  const std::string masked = edit_testing::stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1", "x");
  EXPECT_FALSE(scan("q 612 0 0 792 0 0 cm /Im Do Q", image, {masked}));

  // A stream of the engine's own marks is passed over; the next is read.
  const std::string marked = edit_testing::stream_object("/VNMark /Background", "0 g 0 0 612 792 re f");
  const std::string own = edit_testing::stream_object("", "1 g 0 0 612 792 re f");
  const auto skipped = scan("", "", {marked, own}, "/Contents [6 0 R 7 0 R]");
  ASSERT_TRUE(skipped);
  ASSERT_EQ(skipped->parts.size(), 1U);
  // The position counts entries of the Contents array, including the skipped one, so the second
  // stream has position 1 although it is the only part.
  EXPECT_EQ(skipped->parts[0].position, 1U);
  EXPECT_EQ(skipped->parts[0].id, (pdf::CosObjectId{7, 0}));
  // The same stream twice in Contents: not accepted.
  EXPECT_FALSE(scan("", "", {own}, "/Contents [6 0 R 6 0 R]"));
  // A direct stream in Contents, or a stream with /F: nothing.
  EXPECT_FALSE(scan("", "", {edit_testing::stream_object("/F (x)", "1 g 0 0 612 792 re f")}, "/Contents [6 0 R]"));
}

TEST(LeadingFill, OverrideDataIsRead) {
  const pdf::CosDocument document = edit_testing::page_document("0 g 0 0 612 792 re f");
  const auto pages = content::list_pages(document);
  EXPECT_FALSE(find_leading_page_fill(document, pages[0].dictionary));
  const std::string white = "1 g 0 0 612 792 re f";
  // The replacement is keyed by object 4, the page's content stream, and its bytes are read
  // instead of the stored black fill.
  const ContentOverride replacement{{4, 0}, pdf::ByteBuffer(white.begin(), white.end())};
  EXPECT_TRUE(find_leading_page_fill(document, pages[0].dictionary, &replacement));
}

// Each input ends in a fill that would otherwise match, so the refusal comes from a limit: on
// nested saves, on operators, and on bytes, where even blanks count.
TEST(LeadingFill, BoundedWork) {
  std::string saves;
  for (int i = 0; i < 65; ++i) saves += "q ";
  EXPECT_FALSE(scan(saves + "1 g 0 0 612 792 re f"));
  std::string ops;
  for (int i = 0; i < 4100; ++i) ops += "0 w ";
  EXPECT_FALSE(scan(ops + "1 g 0 0 612 792 re f"));
  EXPECT_FALSE(scan(std::string(70000, ' ') + "1 g 0 0 612 792 re f"));
}

TEST(MarkChecks, BackdropAndFontReuse) {
  const std::string backdrop = edit_testing::stream_object("/VNBackdrop true", "");
  const std::string background = edit_testing::stream_object("/VNMark /Background", "");
  const std::string other = edit_testing::stream_object("/VNMark /Watermark", "");
  const auto check = [](const std::vector<std::string>& extra, const std::string& contents) {
    const pdf::CosDocument document = edit_testing::page_document("", "", extra, contents);
    return page_has_unmarked_backdrop(document, content::list_pages(document)[0].dictionary);
  };
  EXPECT_TRUE(check({backdrop}, "/Contents [6 0 R]"));
  EXPECT_TRUE(check({backdrop}, "/Contents 6 0 R"));
  // A Background mark on the page accounts for the backdrop; a Watermark mark does not.
  EXPECT_FALSE(check({backdrop, background}, "/Contents [6 0 R 7 0 R]"));
  EXPECT_TRUE(check({backdrop, other}, "/Contents [6 0 R 7 0 R]"));
  EXPECT_FALSE(check({background}, "/Contents [6 0 R]"));

  const pdf::CosDocument document = edit_testing::page_document(
      "", "", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Name /F2 >>"});
  const auto page = content::list_pages(document)[0].dictionary;
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
  pdf::SharedObject font_holder;
  // The font dictionary is copied so that F2 can be added locally before the checks.
  pdf::CosDictionary fonts_dict = *pdf::resolve_to_dictionary(document, resources->get("Font"), font_holder);
  pdf::dict_set(fonts_dict, "F2", CosObject::reference(6, 0));
  EXPECT_TRUE(font_resource_reusable(fonts_dict, document, "F1", "Helvetica"));
  EXPECT_FALSE(font_resource_reusable(fonts_dict, document, "F1", "Helvetica-Bold"));
  // F2 has the right base font and is still refused, so a matching name alone is not enough. F3 is
  // not in the dictionary, so that name is free to use.
  EXPECT_FALSE(font_resource_reusable(fonts_dict, document, "F2", "Helvetica"));
  EXPECT_TRUE(font_resource_reusable(fonts_dict, document, "F3", "Helvetica"));

  EXPECT_EQ(read_mark_name(document, CosObject::name("x")), std::nullopt);
  pdf::CosDictionary marked;
  pdf::dict_set(marked, "VNMark", CosObject::name("Header"));
  EXPECT_EQ(read_mark_name(document, CosObject::dictionary(marked)), "Header");
}

TEST(MarkChecks, SmallReaders) {
  const std::vector<std::string> parts = {"ab", "", "c"};
  const JoinedStrings joined = concat_string_list(parts);
  // A space follows each part, even an empty one, so that the last token of a stream cannot run
  // into the first of the next. The ends include that space: 3, then 4, then 6.
  EXPECT_EQ(joined.text, "ab  c ");
  EXPECT_EQ(joined.ends, (std::vector<std::uint64_t>{3, 4, 6}));
  pdf::CosDictionary image;
  pdf::dict_set(image, "IM", CosObject::boolean(true));
  EXPECT_TRUE(inline_image_is_mask(image));
  EXPECT_FALSE(inline_image_is_mask(pdf::CosDictionary{}));
}

}  // namespace
}  // namespace varnosta::edit
