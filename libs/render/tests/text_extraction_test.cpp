// The text device over small files, page jobs and their messages, and the
// extraction pool.
#include "text_support.hpp"

#include "render/extraction_pool.hpp"
#include "render/extraction_session.hpp"
#include "render/inspect/inspect_document.hpp"
#include "render/page_raster_size.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

namespace {

using namespace varnosta::render;
using namespace render_text_testing;

// Builds small PDF files as strings and checks what the reading code makes of them, from the
// glyphs of one page up to jobs shared out among threads. Page tests hand a file to page_text, or
// open an ExtractionSession where options, pixels or boxes matter. Job tests run a PageJob on a
// session and look at the error, text and pixels of the ExtractedPageResult. Pool tests send the
// same jobs through start_extraction_pool, and a hook, where used, is set before the first job.
// PDF objects refer to each other by number, so the order in which object bodies are listed
// matters.
struct TextCase {
  const char* name;
  std::string file;
  std::string expected;
};

// In a Differences array a number sets the code for the name after it. Code 160 (octal 240)
// becomes nbspace and code 65, the letter A, becomes fi, so the string (a\240bA) reads as a,
// U+00A0, b, fi.
const std::string differences_font =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
    "/BaseEncoding /WinAnsiEncoding /Differences [160 /nbspace 65 /fi] >> >>";

TEST(TextDevice, GlyphTexts) {
  const std::vector<TextCase> cases = {
      {"plain", one_page("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET"), "Hello world"},
      // WinAnsi 0xA0 reads as a space and 0xAD as a hyphen-minus.
      {"winansi_second_codes", one_page("BT /F1 12 Tf 72 700 Td (a\\240b\\255c) Tj ET"), "a b-c"},
      // A Differences entry naming nbspace gives U+00A0; fi expands.
      {"differences", one_page("BT /F1 12 Tf 72 700 Td (a\\240bA) Tj ET", "", {}, differences_font),
       "a\xc2\xa0" "bfi"},
      // Invisible text (mode 3) is text.
      {"invisible_mode", one_page("BT 3 Tr /F1 12 Tf 72 700 Td (hidden) Tj ET"), "hidden"},
      // A glyph outside the page is left out.
      {"outside_page", one_page("BT /F1 12 Tf 72 700 Td (in) Tj 2000 0 Td (out) Tj ET"), "in"},
      // Lines by position, whatever the drawing order.
      {"two_lines", one_page("BT /F1 12 Tf 72 600 Td (second) Tj ET BT /F1 12 Tf 72 700 Td (first) Tj ET"),
       "first\nsecond"},
      // Saves left open do not leak into the annotations.
      {"unbalanced_saves", one_page("q q q BT /F1 12 Tf 72 700 Td (x) Tj ET"), "x"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the streamed name
  // tells which it was.
  for (const TextCase& c : cases) EXPECT_EQ(page_text(c.file), c.expected) << c.name;
}

TEST(TextDevice, ReplacementTextSpans) {
  // ActualText over glyphs in one run: the replacement text stands for them.
  const std::string over_glyphs =
      one_page("BT /F1 12 Tf 72 700 Td /Span << /ActualText (fish) >> BDC (f\\256sh) Tj EMC ET");
  // The second code drawn is octal 256, not a letter i, so the glyphs read one by one would not
  // spell "fish". The result can only come from the ActualText.
  EXPECT_EQ(page_text(over_glyphs), "fish");
  // Replacement text of control characters only removes the glyphs.
  const std::string control =
      one_page("BT /F1 12 Tf 72 700 Td (a) Tj /Span << /ActualText (\\001) >> BDC (bc) Tj EMC ET");
  // The a stands before BDC and survives. Both b and c go, and the control character itself leaves
  // no trace in the text.
  EXPECT_EQ(page_text(control), "a");
  // A span with one glyph off the page keeps its visible glyphs as drawn.
  const std::string outside =
      one_page("BT /F1 12 Tf 72 700 Td /Span << /ActualText (zz) >> BDC (ab) Tj 3000 0 Td (c) Tj EMC ET");
  // The second Td moves 3000 units from the line's start at 72, which puts c at 3072, far beyond
  // the page. One missing glyph is enough to give up the replacement, so "zz" must not appear.
  EXPECT_EQ(page_text(outside), "ab");
}

// The copies lie 0.3 units apart (72 and 72.3), and the second is drawn after EMC. It carries no
// replacement text of its own and has to be matched by its place to the glyphs of the span.
TEST(TextDevice, RepeatedDrawingsTakeTheReplacementText) {
  // Drawn twice for a bold look, once inside the span: both read as the
  // replacement text, which the layout then writes once.
  const std::string twice = one_page(
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText (fish) >> BDC (f\\256sh) Tj EMC ET "
      "BT /F1 12 Tf 72.3 700 Td (f\\256sh) Tj ET");
  EXPECT_EQ(page_text(twice), "fish");
  // Replacement text of control characters removes the repeated drawing.
  const std::string control = one_page(
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText (\\001) >> BDC (ab) Tj EMC ET "
      "BT /F1 12 Tf 72.3 700 Td (ab) Tj ET BT /F1 12 Tf 72 650 Td (kept) Tj ET");
  // If the repeated "ab" were not removed with the first, it would come out as a line before
  // "kept". The third text sits 50 units lower, so it is no copy of anything.
  EXPECT_EQ(page_text(control), "kept");
}

TEST(TextDevice, ReplacementTextAsPdftotextPrintsIt) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string file =
      one_page("BT /F1 12 Tf 72 700 Td /Span << /ActualText (office) >> BDC (o\\256ce) Tj EMC ET");
  // The directory object has to live until the command has run, because the file that pdftotext
  // reads lies inside it.
  base_testing::TempDir dir("render-text");
  const std::string path = (dir.path() / "span.pdf").string();
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the next line starts another program on it.
  std::ofstream(path, std::ios::binary) << file;
  // The final "-" sends the text to standard output, and -raw keeps it in content stream order.
  const auto out = base_testing::run_command("pdftotext -raw " + base_testing::shell_quote(path) + " -");
  ASSERT_EQ(out.status, 0);
  // pdftotext ends a page with line feeds and a form feed, which page_text does not give. They are
  // stripped from the end only, so line breaks inside the text would still count in the
  // comparison.
  std::string expected = out.output;
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\f')) expected.pop_back();
  EXPECT_EQ(page_text(file), expected);
}

TEST(TextDevice, Annotations) {
  // The two blanks after ET bring the stream to the 34 bytes that Length states, so a change to
  // the text needs a change there too. The BBox is 100 by 20, the same size as the annotation's
  // Rect, so the form is placed without scaling.
  const std::string ap = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >> "
                         "/Length 34 >>\nstream\nBT /F1 10 Tf 2 5 Td (note) Tj ET  \nendstream";
  // The extra text goes straight into the dictionary and carries what a case varies, such as the
  // flags or the reply entries. The appearance is passed as an object number because it is a
  // separate object of the file.
  const auto annot = [&](const std::string& subtype, const std::string& extra, int ap_obj) {
    return "<< /Type /Annot /Subtype /" + subtype + " /Rect [72 600 172 620] /AP << /N " +
           std::to_string(ap_obj) + " 0 R >> " + extra + " >>";
  };
  struct Case {
    const char* name;
    std::vector<std::string> annots;
    std::string expected;
  };
  // Flag value 2 hides an annotation of either kind. Flag value 1 concerns kinds the reader does
  // not know, so Stamp is still read while Foo is not. A reply is left out unless its RT is Group.
  const std::vector<Case> cases = {
      {"shown", {annot("FreeText", "", 9)}, "body\nnote"},
      {"hidden_flag", {annot("FreeText", "/F 2", 9)}, "body"},
      {"invisible_standard_kind", {annot("Stamp", "/F 1", 9)}, "body\nnote"},
      {"invisible_unknown_kind", {annot("Foo", "/F 1", 9)}, "body"},
      {"reply", {annot("Text", "/IRT << >>", 9)}, "body"},
      {"reply_group", {annot("Text", "/IRT << >> /RT /Group", 9)}, "body\nnote"},
      {"popup", {annot("Popup", "", 9)}, "body"},
  };
  for (const Case& c : cases) {
    std::string refs;
    std::vector<std::string> more;
    for (std::size_t i = 0; i < c.annots.size(); ++i) {
      // Added objects are numbered from 6, in the order of the list passed to one_page, so
      // annotation i is object 6 + i.
      refs += std::to_string(6 + i) + " 0 R ";
      more.push_back(c.annots[i]);
    }
    while (more.size() < 3) more.push_back("null");
    // Padding the list to three entries keeps the appearance at object 9, the number the cases
    // pass. With one annotation the objects are 6 for it, 7 and 8 null, and 9 for the form. A case
    // with more than three annotations would move the form.
    more.push_back(ap);
    const std::string file = one_page("BT /F1 12 Tf 72 700 Td (body) Tj ET", "/Annots [" + refs + "]", more);
    EXPECT_EQ(page_text(file), c.expected) << c.name;
  }
}

// Read as the printed page shows them, comments set to print and not to
// be viewed are read, whether Annots refers to them or holds them in
// place; the viewer's reading leaves them out, and a hidden one stays out
// of both.
TEST(TextDevice, CommentsThatPrintUnviewed) {
  const std::string ap =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >> "
      "/Length 34 >>\nstream\nBT /F1 10 Tf 2 5 Td (note) Tj ET  \nendstream";
  // The appearance is object 7 in each case, because object 6 is filled either with the annotation
  // or with null.
  const auto annot = [](const std::string& flags) {
    return "<< /Type /Annot /Subtype /FreeText /Rect [72 600 172 620] /AP << /N 7 0 R >> /F " +
           flags + " >>";
  };
  struct Case {
    const char* name;
    std::string flags;
    bool in_place;
    const char* viewed;
    const char* printed;
  };
  // The flags are sums of 2 for hidden, 4 for print and 32 for no view. So 36 is print and no
  // view, and 38 adds hidden to it. With 32 alone the comment is neither viewed nor printed.
  const Case cases[] = {
      {"print_no_view", "36", false, "body", "body\nnote"},
      {"print_no_view_in_place", "36", true, "body", "body\nnote"},
      {"hidden_too", "38", true, "body", "body"},
      {"no_view_unprinted", "32", true, "body", "body"},
      {"printed_and_viewed", "4", true, "body\nnote", "body\nnote"},
  };
  for (const Case& c : cases) {
    // An annotation written in place has no object number of its own, so this checks that the
    // reader does not depend on having a reference.
    const std::string annots = c.in_place ? "/Annots [" + annot(c.flags) + "]" : "/Annots [6 0 R]";
    const std::string file = one_page("BT /F1 12 Tf 72 700 Td (body) Tj ET", annots,
                                      {c.in_place ? "null" : annot(c.flags), ap});
    EXPECT_EQ(page_text(file), c.viewed) << c.name;
    TextExtractor printed;
    printed.printed_comments_shown = true;
    ExtractionSession session(shared(file), printed);
    auto text = session.extract_page_text(0);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(join_span_text(**text, 0, (*text)->spans.size()), c.printed) << c.name;
    // The raster of the page, by the same rule: the comment's ink shows in
    // its rectangle (x 72 to 172, y 172 to 192 from the top) exactly where
    // its text is read.
    PageJob raster = text_job(0);
    // With text set to 0 the same job asks for pixels in place of text.
    raster.text = 0;
    const ExtractedPageResult drawn = extract_page_text_on(session, raster);
    ASSERT_FALSE(drawn.error) << c.name << ": " << *drawn.error;
    // The pixel index below multiplies by this width, so a wrong one stops the test before the
    // buffer is read.
    ASSERT_EQ(drawn.width, 612u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(drawn.pixels.data());
    bool ink = false;
    // Rows count from the top of a page 792 high, so Rect's y range 600 to 620 becomes rows 172 to
    // 192. The word "body" has its baseline at row 92 and cannot be taken for the comment's ink.
    for (std::size_t y = 172; y < 192; ++y) {
      // Each pixel is four bytes, and a first byte below 128 is dark against the white page. The
      // first one looked at is (172 * 612 + 72) * 4 = 421344.
      for (std::size_t x = 72; x < 172; ++x) ink = ink || bytes[(y * drawn.width + x) * 4] < 128;
    }
    EXPECT_EQ(ink, std::string_view(c.printed).find("note") != std::string_view::npos) << c.name;
  }
}

// A Highlight without appearance fills its quadrilaterals. Text only sees
// that inside a replacement span, here one an earlier appearance opened and
// left open: the span's text takes the box of what was filled.
TEST(TextDevice, HighlightWithoutAppearanceInsideAReplacementSpan) {
  const std::string opener = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 8 0 R >> >>";
  // The stream opens a span with BDC and has no EMC, so the span is still open when the next
  // annotation is drawn. The content is exactly the 36 bytes given as Length.
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 36 >>\nstream\n"
                           "/Span << /ActualText (marked) >> BDC\nendstream";
  // Eight numbers make one quadrilateral. The first covers x 100 to 200 and y 480 to 500, the
  // second x 100 to 250 and y 440 to 460.
  const std::string two_quads = "/QuadPoints [100 500 200 500 100 480 200 480 100 460 250 460 100 440 250 440]";
  struct Case {
    const char* name;
    std::string highlight;
    bool marked;
  };
  // A highlight is drawn whole or not at all. Twelve numbers hold one complete quadrilateral and
  // half of another, and even the complete one is not filled. Colours of one and three numbers are
  // accepted, two or none are not.
  const std::vector<Case> cases = {
      {"two_quads_rgb", two_quads + " /C [1 1 0]", true},
      {"gray_and_opacity", two_quads + " /C [0.5] /CA 0.3", true},
      {"twelve_numbers", "/QuadPoints [100 500 200 500 100 480 200 480 1 2 3 4] /C [1 1 0]", false},
      {"no_colour", two_quads, false},
      {"two_colour_numbers", two_quads + " /C [1 0]", false},
      {"quad_not_a_number", "/QuadPoints [100 500 200 500 100 480 200 /x] /C [1 1 0]", false},
      {"empty_quads", "/QuadPoints [] /C [1 1 0]", false},
  };
  for (const Case& c : cases) {
    const std::string highlight = "<< /Type /Annot /Subtype /Highlight /Rect [90 430 260 510] " + c.highlight + " >>";
    // The opener has to come first in Annots, since annotations are drawn in that order and the
    // highlight must find the span already open. The list makes them objects 6 and 7, with the
    // opener's form as object 8.
    const std::string file =
        one_page("BT /F1 12 Tf 72 700 Td (body) Tj ET", "/Annots [6 0 R 7 0 R]", {opener, highlight, form});
    ExtractionSession session(shared(file), {});
    auto text = session.extract_page_text(0);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    const std::vector<TextSpan>& spans = (*text)->spans;
    const auto marked = std::find_if(spans.begin(), spans.end(), [](const TextSpan& s) { return s.text == "marked"; });
    // This has to be an ASSERT, as the box check below dereferences the iterator whenever the case
    // expects a match.
    ASSERT_EQ(marked != spans.end(), c.marked) << c.name << ": " << join_span_text(**text, 0, spans.size());
    if (c.marked) {
      // Both quadrilaterals, in view space (y down from the page top at 792).
      const std::array<float, 4> box{100, 292, 250, 352};
      // The box is the union of both quadrilaterals, with y turned over: the highest edge gives
      // 792 - 500 = 292 and the lowest 792 - 440 = 352. The wider second one sets the right edge
      // at 250.
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(marked->box[k], box[k]) << c.name << " " << k;
    }
  }
}

// N holds a dictionary of states here, not a form. Without an AS entry to name the current state,
// On is not picked even though it is the only one.
TEST(TextDevice, StatesWithoutAsGiveNoText) {
  const std::string file = one_page(
      "BT /F1 12 Tf 72 700 Td (body) Tj ET", "/Annots [6 0 R]",
      {"<< /Type /Annot /Subtype /Widget /Rect [72 600 172 620] /AP << /N << /On 7 0 R >> >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >> /Length 30 >>"
       "\nstream\nBT /F1 10 Tf 2 5 Td (on) Tj ET\nendstream"});
  EXPECT_EQ(page_text(file), "body");
}

TEST(PageJobs, Messages) {
  const std::string file = one_page("BT /F1 12 Tf 72 700 Td (x) Tj ET");
  // Bytes that cannot be parsed do not fail the construction. The session exists, and the job run
  // on it reports the failure.
  ExtractionSession broken(shared("not a pdf"), {});
  const ExtractedPageResult r0 = extract_page_text_on(broken, text_job(0));
  EXPECT_EQ(r0.error, "the document could not be parsed");
  EXPECT_FALSE(r0.text);
  EXPECT_TRUE(r0.pixels.empty());

  ExtractionSession session(shared(file), {});
  // Jobs count pages from 0 and messages count from 1, so index 2 is reported as page 3.
  EXPECT_EQ(extract_page_text_on(session, text_job(2)).error, "page 3 does not exist");
  PageJob raster = text_job(0);
  raster.text = 0;
  // A raster job draws the page: a US Letter page at scale 1 is 612 x 792
  // pixels on opaque white, with the glyph's ink somewhere.
  const ExtractedPageResult drawn = extract_page_text_on(session, raster);
  // The streamed operand is evaluated only when the assertion fails, which is when there is an
  // error to dereference.
  ASSERT_FALSE(drawn.error) << *drawn.error;
  // One element of pixels is one whole pixel. The byte view below therefore covers four times this
  // number.
  ASSERT_EQ(drawn.pixels.size(), std::size_t{drawn.width} * drawn.height);
  EXPECT_EQ(drawn.width, 612u);
  EXPECT_EQ(drawn.height, 792u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(drawn.pixels.data());
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[3], 255);
  bool ink = false;
  for (std::size_t k = 0; k < drawn.pixels.size() * 4; k += 4) ink = ink || bytes[k] < 128;
  EXPECT_TRUE(ink);
  raster.page_index = 5;
  EXPECT_EQ(extract_page_text_on(session, raster).error, "page 6 does not exist");

  TextExtractor strict;
  strict.strict_scale = true;
  ExtractionSession strict_session(shared(file), strict);
  // The job still carries index 5 from the check above, which would give the missing page message
  // instead of the scale message.
  raster.page_index = 0;
  raster.scale = 100;
  // The longer side sets the limit: 8192 / 792 is about 10.343434. A strict session refuses scale
  // 100, where a session without that option lowers it.
  EXPECT_EQ(extract_page_text_on(strict_session, raster).error,
            "requested page 1 raster scale 100 exceeds renderer limits (maximum scale " +
                format_job_number(8192.0F / 792.0F) + ")");
  // Three jobs ran on this session, two of them for missing pages, and the file was still parsed
  // once.
  EXPECT_EQ(session.parse_count(), 1u);
}

TEST(PageJobs, Numbers) {
  // Numbers are written with no more digits than they need. 0.4F is stored as roughly 0.40000001
  // yet prints as "0.4", and 612 gets no decimal point.
  const std::vector<std::pair<float, std::string>> cases = {
      {612, "612"}, {0.25F, "0.25"}, {0.4F, "0.4"}, {10.343434F, "10.343434"}, {-1.5F, "-1.5"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(format_job_number(v), text);
}

// The sizing rule alone: the limits a whole page is lowered to, the
// clamps of a tile, and the failures with their messages.
TEST(PageJobs, RasterSizes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float width;
    float height;
    PageRasterRequest request;
    PageRasterSize expected;
  };
  // For a page of 100 by 200 the side limit gives 8192 / 200 = 40.96 and so 4096 by 8192 pixels.
  // At 8000 by 8000 the sides would allow 1.024, but the area limit of 64,000,000 pixels holds the
  // scale at 1. Tiles follow other limits: scale 1000 becomes 400, NaN becomes 0.01, and sides are
  // kept within 1 to 4096.
  const std::vector<Case> cases = {
      {"letter_at_1", 612, 792, {}, {612, 792, 1, 0, 0}},
      {"side_limit", 100, 200, {.scale = 100}, {4096, 8192, 40.96F, 0, 0}},
      {"no_scale_takes_the_limit", 100, 200, {.scale = 0}, {4096, 8192, 40.96F, 0, 0}},
      {"nan_takes_the_limit", 100, 200, {.scale = nan}, {4096, 8192, 40.96F, 0, 0}},
      {"area_limit", 8000, 8000, {.scale = 2}, {8000, 8000, 1, 0, 0}},
      {"small_scale_keeps_a_pixel", 612, 792, {.scale = 1e-6F}, {1, 1, 1e-6F, 0, 0}},
      {"tile", 612, 792, {.scale = 2, .tile = RasterTile{50, 250, 100, 100}}, {100, 100, 2, 50, 250}},
      {"tile_clamps", 612, 792, {.scale = 1000, .tile = RasterTile{0, 0, 0, 5000}}, {1, 4096, 400, 0, 0}},
      {"tile_nan_scale", 612, 792, {.scale = nan, .tile = RasterTile{1, 2, 3, 4}}, {3, 4, 0.01F, 1, 2}},
  };
  for (const Case& c : cases) {
    const auto size = page_raster_size(c.width, c.height, 1, c.request);
    ASSERT_TRUE(size) << c.name << ": " << size.error();
    EXPECT_EQ(size->width, c.expected.width) << c.name;
    EXPECT_EQ(size->height, c.expected.height) << c.name;
    // The scale comes from a division, so it is compared with a small tolerance, while the pixel
    // sizes and origins must match exactly.
    EXPECT_FLOAT_EQ(size->scale, c.expected.scale) << c.name;
    EXPECT_EQ(size->origin_x, c.expected.origin_x) << c.name;
    EXPECT_EQ(size->origin_y, c.expected.origin_y) << c.name;
  }

  struct Failure {
    float width;
    float height;
    PageRasterRequest request;
    std::string message;
  };
  // The page number passed in is 3 and the messages say page 3, so this function counts from 1,
  // unlike page_index in a job. Negative and NaN scales are refused with the same message as one
  // that is too large.
  const std::vector<Failure> failures = {
      {0.25F, 100, {}, "page 3 has an empty or invalid page box (0.25\u00d7100 pt)"},
      {nan, 100, {}, "page 3 has an empty or invalid page box (NaN\u00d7100 pt)"},
      {100, 200, {.scale = 41, .strict = true},
       "requested page 3 raster scale 41 exceeds renderer limits (maximum scale 40.96)"},
      {100, 200, {.scale = -1, .strict = true},
       "requested page 3 raster scale -1 exceeds renderer limits (maximum scale 40.96)"},
      {100, 200, {.scale = nan, .strict = true},
       "requested page 3 raster scale NaN exceeds renderer limits (maximum scale 40.96)"},
  };
  for (const Failure& f : failures) {
    const auto size = page_raster_size(f.width, f.height, 3, f.request);
    ASSERT_FALSE(size) << f.message;
    EXPECT_EQ(size.error(), f.message);
  }
  // A strict request at the limit itself is drawn.
  EXPECT_TRUE(page_raster_size(100, 200, 1, {.scale = 8192.0F / 200.0F, .strict = true}));
}

TEST(ExtractionPool, StartsWithTheFirstJob) {
  const std::string file = one_page("BT /F1 12 Tf 72 700 Td (pooled text) Tj ET");
  // The last argument asks for an inline pool. It outweighs the thread count, so four requested
  // threads still give no workers, and run does the work on the calling thread.
  auto inline_pool = start_extraction_pool(shared(file), 4, {}, true);
  EXPECT_EQ(inline_pool->worker_count(), 0u);
  // The session is made by the first job, so a pool that is never used does not parse the file.
  EXPECT_FALSE(inline_pool->has_inline_session());
  const ExtractedPageResult a = inline_pool->run(text_job(0));
  ASSERT_TRUE(a.text);
  EXPECT_TRUE(inline_pool->has_inline_session());
  EXPECT_EQ(join_span_text(*a.text, 0, a.text->spans.size()), "pooled text");

  auto idle = start_extraction_pool(shared(file), 3, {}, false);
  EXPECT_EQ(idle->started_threads(), 0u);
  idle.reset();  // no job, nothing to join

  auto pool = start_extraction_pool(shared(file), 2, {}, false);
  const ExtractedPageResult b = pool->run(text_job(0));
  ASSERT_TRUE(b.text);
  // One job starts both threads, not just the one needed to run it.
  EXPECT_EQ(pool->started_threads(), 2u);
  EXPECT_EQ(join_span_text(*b.text, 0, b.text->spans.size()), "pooled text");
  EXPECT_EQ(pool->run(text_job(4)).error, "page 5 does not exist");
  // A job withdrawn before it runs never delivers.
  pool->withdraw(text_job(0));
  EXPECT_FALSE(pool->take_result(std::chrono::milliseconds(50)));
  // The missing page above gave an error without harming the parse. Only a crash retires it, as
  // the next test shows.
  EXPECT_TRUE(pool->shared_parse_alive());
}

TEST(ExtractionPool, ACrashRetiresTheSharedParse) {
  // Both pages use the same content stream, object 5, and read "two". Whether a page works
  // therefore depends on the hook and not on what it contains.
  const std::string file = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>",
       "<< /Length 34 >>\nstream\nBT /F1 12 Tf 72 700 Td (two) Tj ET\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  auto pool = start_extraction_pool(shared(file), 2, {}, false);
  pool->set_job_hook([](const PageJob& job) {
    // The exception is thrown for the text job of the first page alone. Its raster job and the
    // second page pass through the hook untouched.
    if (job.page_index == 0 && job.text == 1) throw std::runtime_error("injected");
  });
  EXPECT_TRUE(pool->shared_parse_alive());
  EXPECT_EQ(pool->run(text_job(0)).error, "renderer crashed on page 1: injected");
  EXPECT_FALSE(pool->shared_parse_alive());
  // The page that crashed is not tried again; the other kind of job for it
  // and other pages run, on private parses.
  const ExtractedPageResult again = pool->run(text_job(0));
  EXPECT_EQ(again.error, "page 1 was skipped earlier because rendering failed or took too long");
  // Zero time shows that the answer came from the record of the crash, without another attempt at
  // the page.
  EXPECT_EQ(again.elapsed_ms, 0u);
  PageJob raster = text_job(0);
  raster.text = 0;
  // The record is kept by page and kind of job together, so a failed text job does not block
  // drawing the same page.
  const ExtractedPageResult drawn = pool->run(raster);
  EXPECT_FALSE(drawn.error) << *drawn.error;
  EXPECT_FALSE(drawn.pixels.empty());
  const ExtractedPageResult other = pool->run(text_job(1));
  ASSERT_TRUE(other.text) << other.error.value_or("");
  EXPECT_EQ(join_span_text(*other.text, 0, other.text->spans.size()), "two");
}

// A file of `count` pages, each showing its own number; page 1 draws its
// number `repeat` times over, which makes it slower than the others.
std::string numbered_pages(int count, int repeat) {
  // Objects 1 to 3 are fixed: catalog, page tree and font. The page tree is left empty for now,
  // because its list of pages is known only after the loop.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < count; ++i) {
    // Every page takes two objects, itself and then its content. The third page (i = 2) is object
    // 8 with its content in object 9, so the two push_back calls must keep their order.
    const int page = 4 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    std::string content;
    for (int r = 0; r < (i == 0 ? repeat : 1); ++r) {
      content += "BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 1) + ") Tj ET\n";
    }
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                     "/Contents " + std::to_string(page + 1) + " 0 R >>");
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  return varnosta::pdf_testing::make_pdf(bodies);
}

// Meant for text jobs: when there is no error, r.text is dereferenced unchecked. The prefix makes
// an unexpected error readable in the comparison.
std::string page_string_of(const ExtractedPageResult& r) {
  if (r.error) return "error: " + *r.error;
  return join_span_text(*r.text, 0, r.text->spans.size());
}

// A pool handed a parse reads its pages from it, inline or on workers,
// without parsing the bytes; only after a page crashed are they parsed
// again. The parse here is of another file than the bytes, so that the
// text tells which one was read.
TEST(ExtractionPool, AParseHandedOverIsReadInsteadOfTheBytes) {
  const auto two_pages = [](const std::string& word) {
    const std::string content = "BT /F1 12 Tf 72 700 Td (" + word + ") Tj ET";
    return varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> "
         ">> /Contents 5 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> "
         ">> /Contents 5 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  };
  const SharedBytes bytes = shared(two_pages("bytes"));
  // Each call parses anew, so no two pools share a parse and the crash at the end cannot affect
  // the earlier ones. On failure it returns null after the expectations have recorded it.
  const auto parse = [&] {
    auto inspected = inspect_pages_for_reading(shared(two_pages("parse")), std::nullopt);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(inspected ? inspected->pages.size() : 0u, 2u);
    return inspected ? inspected->parse : nullptr;
  };
  for (const std::size_t threads : {std::size_t{0}, std::size_t{2}}) {
    // With 0 threads the pool runs inline and with 2 it uses workers. Reading "parse" in both
    // shows that neither way goes back to the bytes.
    auto pool = start_extraction_pool(bytes, threads, {}, threads == 0, parse());
    EXPECT_EQ(page_string_of(pool->run(text_job(0))), "parse") << threads;
    EXPECT_EQ(page_string_of(pool->run(text_job(1))), "parse") << threads;
    // Without one, the pool parses the bytes.
    EXPECT_EQ(
        page_string_of(start_extraction_pool(bytes, threads, {}, threads == 0)->run(text_job(0))),
        "bytes");
  }
  auto pool = start_extraction_pool(bytes, 1, {}, false, parse());
  pool->set_job_hook([](const PageJob& job) {
    if (job.page_index == 0) throw std::runtime_error("injected");
  });
  EXPECT_EQ(pool->run(text_job(0)).error, "renderer crashed on page 1: injected");
  EXPECT_FALSE(pool->shared_parse_alive());
  // After the crash the handed parse is no longer used. The second page is read from a fresh parse
  // of the bytes, and the word changes accordingly.
  EXPECT_EQ(page_string_of(pool->run(text_job(1))), "bytes");
}

TEST(ExtractionPool, AJobWaitedForIsDeliveredPastAFullReadyList) {
  // Page 1 is slow; the other workers meanwhile finish every later page,
  // more than the ready list holds. The caller waits for page 1 first.
  constexpr int pages = 2 * static_cast<int>(ready_count_budget);
  auto pool = start_extraction_pool(shared(numbered_pages(pages, 1)), 4, {}, false);
  pool->set_job_hook([](const PageJob& job) {
    // The delay holds one worker on page 1 for half a second, long enough for the other three to
    // fill the ready list.
    if (job.page_index == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  // Pages are submitted from last to first, so page 1 is queued behind all the others. The call to
  // run that follows asks for a job already submitted.
  for (int p = pages; p > 0; --p) pool->submit(text_job(static_cast<std::uint64_t>(p - 1)));
  auto first = std::async(std::launch::async, [&] { return pool->run(text_job(0)); });
  // The wait happens on another thread so that a pool which never delivers ends in a failure
  // instead of hanging the test run.
  if (first.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the page waited for never came";
    std::fflush(nullptr);
    // Leaving normally would destroy the future from std::async, whose destructor waits for the
    // task that is stuck. _Exit skips destructors and does not flush stdio, hence the fflush
    // before it.
    std::_Exit(1);
  }
  EXPECT_EQ(page_string_of(first.get()), "page 1");
  // The other results are collected only now, so those that did not fit the ready list must still
  // be delivered, each with its own page's text.
  for (int p = 2; p <= pages; ++p) {
    EXPECT_EQ(page_string_of(pool->run(text_job(static_cast<std::uint64_t>(p - 1)))), "page " + std::to_string(p));
  }
}

TEST(ExtractionPool, RenderTextWithWorkersPrintsWhatOneThreadPrints) {
  base_testing::TempDir dir("render-text-workers");
  const std::string path = (dir.path() / "pages.pdf").string();
  // The first page draws its text 4000 times and tends to finish after its neighbours. Output
  // written in order of completion would differ from the single-threaded run.
  std::ofstream(path, std::ios::binary) << numbered_pages(80, 4000);
  const auto one = base_testing::run_command(render_text_tool() + " " + base_testing::shell_quote(path), 120);
  ASSERT_EQ(one.status, 0) << one.output;
  // Checking for 80 pages first keeps the comparisons below from passing on output that is equally
  // short in every run.
  ASSERT_EQ(split_pages(one.output).size(), 80u);
  for (const char* workers : {"1", "3", "8"}) {
    const auto many = base_testing::run_command(
        render_text_tool() + " " + base_testing::shell_quote(path) + " --workers " + workers, 120);
    EXPECT_EQ(many.status, 0) << workers;
    EXPECT_EQ(many.output, one.output) << workers;
  }
}

// A thread keeps its room for glyphs and each page's table of font codes
// between pages: what one page leaves behind must not reach the next.
TEST(ExtractionSession, PagesReadInTurnGiveWhatEachGivesAlone) {
  // Sixty lines from y 760 down to 52 fill the page with far more glyphs than the next two have,
  // so anything left behind would show there.
  std::string dense;
  for (int line = 0; line < 60; ++line) {
    dense += "BT /F1 9 Tf 40 " + std::to_string(760 - 12 * line) + " Td (AAAA line " + std::to_string(line) +
             " of the dense page) Tj ET\n";
  }
  const std::vector<std::string> contents = {dense, "BT /F1 12 Tf 72 700 Td (AA) Tj ET",
                                             "BT /F1 12 Tf 72 650 Td (A) Tj ET"};
  // Page 2's F1 is another font whose code A draws B.
  const std::vector<std::string> fonts = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Type /Encoding "
      "/BaseEncoding /WinAnsiEncoding /Differences [65 /B] >> >>"};
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>", fonts[0]};
  for (int i = 0; i < 3; ++i) {
    // Both fonts go by the name F1 in their page's resources. A table of codes kept under the name
    // alone would give page 2 the font of page 1.
    const std::string font = i == 1 ? "10 0 R" : "3 0 R";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font +
                     " >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    bodies.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                     "\nendstream");
  }
  // The second font must be added after the loop: three fixed objects and three pairs make nine,
  // so it becomes object 10, as page 2 expects.
  bodies.push_back(fonts[1]);
  const SharedBytes file = shared(varnosta::pdf_testing::make_pdf(bodies));
  // Boxes, quadrilaterals, attributes, line numbers and space flags are written out along with the
  // text, so a leftover that shifts only the layout is caught too.
  const auto spans_of = [](const ExtractedPageText& t) {
    std::string out;
    for (std::size_t k = 0; k < t.spans.size(); ++k) {
      const TextSpan& s = t.spans[k];
      out += s.text + "@";
      for (float v : s.box) out += std::to_string(v) + ",";
      for (float v : s.quad) out += std::to_string(v) + ",";
      out += std::to_string(s.attributes) + "/" + std::to_string(t.line_ids[k]) + "/" +
             std::to_string(t.space_before[k]) + "\n";
    }
    return out;
  };
  ExtractionSession in_turn(file, {});
  ASSERT_EQ(in_turn.page_count(), 3u);
  // Page 1 is read again at the end, so it is checked both in a new session and after smaller
  // pages with another font.
  for (std::uint64_t p : {0, 1, 2, 0}) {
    auto turn = in_turn.extract_page_text(p);
    ExtractionSession alone(file, {});
    auto own = alone.extract_page_text(p);
    ASSERT_TRUE(turn && own) << p;
    EXPECT_EQ(spans_of(**turn), spans_of(**own)) << "page " << p + 1;
  }
  auto second = in_turn.extract_page_text(1);
  ASSERT_TRUE(second);
  // The comparison above would miss a mistake that both readings share, so the texts are also
  // checked outright. Code A draws B on page 2 and A again on page 3.
  EXPECT_EQ(join_span_text(**second, 0, (*second)->spans.size()), "BB");
  auto third = in_turn.extract_page_text(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(join_span_text(**third, 0, (*third)->spans.size()), "A");
}

TEST(ExtractionPool, ResultCosts) {
  ExtractedPageResult r;
  // An empty result still costs 144, so results without pixels count against a budget too. Ten
  // pixels of four bytes add 40, which gives 184.
  EXPECT_EQ(result_cost(r), 144u);
  r.pixels.resize(10);
  EXPECT_EQ(result_cost(r), 184u);
}

}  // namespace
