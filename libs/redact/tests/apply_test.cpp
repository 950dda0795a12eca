#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"
#include "forms/read_form_fields.hpp"
#include "redact/apply.hpp"
#include "redact/hidden_info.hpp"
#include "redact/interp.hpp"
#include "redact/marks.hpp"
#include "redact/redaction_error.hpp"
#include "redact/sanitize.hpp"
#include "redact/shown_glyphs.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;
using redact::Rect;

std::string stream_body(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// "Ann Smith secret" in Helvetica 12 at (72, 700); "Ann Smith" runs from
// x 72 to 127.356 and "secret" starts at 130.692. Objects: 1 catalog, 2
// pages, 3 page one, 4 its content, 5 font, 6 info, then `extra` from 7.
std::string text_file(const std::string& page_extra, const std::vector<std::string>& extra,
                      const std::string& resources_extra = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> " + resources_extra + " >> " + page_extra + " >>",
      stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Title (Report on Ann Smith) /Producer (Writer 7) >>",
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::make_pdf(bodies, "/Info 6 0 R");
}

const std::string redact_over_name =
    "<< /Type /Annot /Subtype /Redact /QuadPoints [70 712 128.5 712 70 695 128.5 695] "
    "/Rect [70 695 128.5 712] /IC [0 0 1] /OverlayText (XX) >>";

std::string save_to(const pdf::CosDocument& document, const base_testing::TempDir& dir, const std::string& name) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text());
  const std::string path = dir.file(name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  return path;
}

TEST(ApplyRedactions, TheMarkedWordsLeaveTheFileAndTheOverlayIsDrawn) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  pdf::CosDocument document = pdf_testing::open_text(text_file("/Annots [7 0 R]", {redact_over_name}));
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->placed_overlays.size(), 1u);
  EXPECT_TRUE(redact::list_redaction_marks(document).empty());
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0);
  const auto text = run_command("pdftotext " + shell_quote(out) + " -");
  EXPECT_EQ(text.output.find("Ann"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("Smith"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("secret"), std::string::npos) << text.output;
  // Not in any string or stream of the file either.
  const auto qdf = run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) +
                               " - | grep -a -c 'Smith'");
  EXPECT_EQ(qdf.output, "0\n");
  const auto info = run_command("pdfinfo " + shell_quote(out));
  EXPECT_EQ(info.output.find("Report on Ann Smith"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Writer 7"), std::string::npos) << info.output;
  const auto annots = run_command("/usr/bin/python3 -c \"import pikepdf,sys; pdf = pikepdf.open(sys.argv[1]); "
                                  "print(sum(1 for p in pdf.pages for a in p.obj.get('/Annots', []) "
                                  "if a.get('/Subtype') == '/Redact'))\" " + shell_quote(out));
  EXPECT_EQ(annots.output, "0\n");
  // The fill colour at the middle of the area (x 99, y 703.5 from the
  // bottom, 88.5 from the top at 72 dpi).
  const auto pixel = run_command("pdftoppm -r 72 -x 99 -y 88 -W 1 -H 1 " + shell_quote(out) +
                                 " | tail -c 3 | od -An -tu1");
  EXPECT_EQ(pixel.output, "   0   0 255\n");
}

// An image drawn through the line "Ann Smith secret" (Helvetica 40 at
// (20, 100): "Smith" runs from x 102.28 to 204.52, the line ends at 324.56)
// set in a rendering mode that clips, or invisibly. Readers clip with the
// glyphs a text object shows and with nothing when it shows none, so a cut
// that takes every clipping glyph must leave a clip that lets nothing
// through: outside the mark pdftoppm's page stays as it was (but for the
// antialiased edges of the words after the cut, which the rounded gap
// moves by a fraction of a point, and the image cells the mark touches),
// inside it only the overlay shows.
TEST(ApplyRedactions, TextThatClipsKeepsItsClipOutsideTheMark) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  struct Case {
    const char* name;
    std::string text;  // the text object
    Rect mark;
    std::vector<std::string> kept;  // the words pdftotext still reads
  };
  const Rect name_only{101, 95, 204.6, 135};
  const Rect whole_line{15, 90, 330, 140};
  const std::vector<Case> cases = {
      {"name among other words",
       "BT /F1 40 Tf 7 Tr 20 100 Td (Ann Smith secret) Tj ET",
       name_only,
       {"Ann", "secret"}},
      {"every glyph", "BT /F1 40 Tf 7 Tr 20 100 Td (Ann Smith secret) Tj ET", whole_line, {}},
      {"every glyph, filled too",
       "BT /F1 40 Tf 4 Tr 20 100 Td [(Ann Smith) -10 ( secret)] TJ ET",
       whole_line,
       {}},
      // The words that do not clip are cut with the rest: only the name
      // clipped, and the clip it leaves is empty all the same.
      {"every clipping glyph among words that do not",
       "BT /F1 40 Tf 3 Tr 20 100 Td (Ann ) Tj 7 Tr (Smith) Tj 3 Tr ( secret) Tj ET",
       name_only,
       {"Ann", "secret"}},
      {"invisible text", "BT /F1 40 Tf 3 Tr 20 100 Td (Ann Smith secret) Tj ET", whole_line, {}},
      // Readers accept a new BT before the ET, and clip at the ET that
      // follows with the glyphs of both.
      {"every glyph, a new BT before the ET",
       "BT /F1 40 Tf 7 Tr 20 100 Td (Ann Smith secret) Tj BT ET",
       whole_line,
       {}},
      {"the name, a new BT before the ET",
       "BT /F1 40 Tf 7 Tr 20 100 Td (Ann Smith secret) Tj BT 0 Tr ET",
       name_only,
       {"Ann", "secret"}},
  };
  std::string pixels;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) pixels += fmt::format("{:02x}{:02x}80", x * 4, y * 16);
  }
  base_testing::TempDir dir;
  const auto render = [&](const std::string& path) {
    const std::string ppm = path + ".ppm";
    EXPECT_EQ(run_command("pdftoppm -r 72 " + shell_quote(path) + " > " + shell_quote(ppm)).status,
              0);
    return base_testing::read_ppm(ppm);
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Annots [7 0 R] "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        stream_body("", "q " + c.text +
                            " 360 0 0 60 10 85 cm /Im1 Do Q BT /F1 12 Tf 20 40 Td (below) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream_body("/Type /XObject /Subtype /Image /Width 64 /Height 16 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                    pixels + ">"),
        fmt::format("<< /Type /Annot /Subtype /Redact /Rect [{} {} {} {}] /IC [0 0 1] >>",
                    c.mark.x0, c.mark.y0, c.mark.x1, c.mark.y1),
    });
    const std::string in = dir.file(fmt::format("in{}.pdf", n)).string();
    std::ofstream(in, std::ios::binary) << file;
    pdf::CosDocument document = pdf_testing::open_text(file);
    auto report = redact::apply_redaction_marks(document, std::nullopt);
    ASSERT_TRUE(report) << report.error().text();
    const std::string out = save_to(document, dir, fmt::format("out{}.pdf", n++));
    const std::string text = run_command("pdftotext " + shell_quote(out) + " -").output;
    EXPECT_EQ(text.find("Smith"), std::string::npos) << text;
    for (const std::string& word : c.kept) EXPECT_NE(text.find(word), std::string::npos) << text;
    if (c.kept.empty()) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) +
                          " - | grep -a -c Smith")
                  .output,
              "0\n");
    const auto before = render(in);
    const auto after = render(out);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, 400);
    ASSERT_EQ(after->height, before->height);
    // Pixel (x, y) from the top left covers the page from (x, 199 - y).
    const double margin = 7;  // an image cell and a pixel
    int changed = 0;
    int not_overlay = 0;
    for (int y = 0; y < before->height; ++y) {
      for (int x = 0; x < before->width; ++x) {
        const double px = x + 0.5;
        const double py = 199.5 - y;
        const std::size_t at = (static_cast<std::size_t>(y) * before->width + x) * 3;
        if (px > c.mark.x0 + 1 && px < c.mark.x1 - 1 && py > c.mark.y0 + 1 && py < c.mark.y1 - 1) {
          not_overlay +=
              after->rgb[at] != 0 || after->rgb[at + 1] != 0 || after->rgb[at + 2] != 255;
        } else if (px < c.mark.x0 - margin || px > c.mark.x1 + margin || py < c.mark.y0 - margin ||
                   py > c.mark.y1 + margin) {
          for (int k = 0; k < 3; ++k)
            changed += std::abs(int{before->rgb[at + k]} - int{after->rgb[at + k]}) > 80;
        }
      }
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(not_overlay, 0);
  }
}

// "Ann Smith secret" in Helvetica 40 at (20, 100): "Smith " runs from x
// 102.28 to 215.64, where "secret" starts. Its gap, 2834 thousandths, is
// written rounded to the gap step of 6 at this size: the nearest, 2832,
// would draw "secret" 0.08 left of where it stood. A mark ending less than
// that before the glyph's tolerance (a point into the "s") would then hold
// it, and the check refuse the redaction: the kept word must stay clear of
// the mark, less than a gap step from where it stood, whether the gap ends
// its operation or stands inside it. A second mark 0.95 into the "t" that
// ends the line (324.56) holds it once it stands those 0.16 right: the "t"
// steps back a gap step, and the "secre" before it in the same string stays
// where the first gap put it, clear of the first mark.
TEST(ApplyRedactions, AKeptGlyphAFractionFromAMarkStaysOutOfIt) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const double s_left = 215.64;
  const double t_right = 324.56;
  const std::vector<const char*> texts = {"(Ann Smith secret) Tj", "(Ann Smith ) Tj (secret) Tj"};
  // How far the mark's right edge stands short of a point into the "s".
  const std::vector<double> short_of = {0.001, 0.02, 0.079, 0.5};
  base_testing::TempDir dir;
  int n = 0;
  for (const bool mark_on_t : {false, true}) {
    for (const char* text : texts) {
      for (const double d : short_of) {
        SCOPED_TRACE(fmt::format("{}, {} short{}", text, d, mark_on_t ? ", a mark on the t" : ""));
        const std::string file = pdf_testing::make_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
                        "/Annots [6 0 R{}] /Resources << /Font << /F1 5 0 R >> >> >>",
                        mark_on_t ? " 7 0 R" : ""),
            stream_body("", fmt::format("BT /F1 40 Tf 20 100 Td {} ET", text)),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            fmt::format("<< /Type /Annot /Subtype /Redact /Rect [102 90 {:.3f} 140] >>",
                        s_left + 1 - d),
            fmt::format("<< /Type /Annot /Subtype /Redact /Rect [{:.3f} 90 380 140] >>",
                        t_right - 0.95),
        });
        pdf::CosDocument document = pdf_testing::open_text(file);
        auto report = redact::apply_redaction_marks(document, std::nullopt);
        ASSERT_TRUE(report) << report.error().text();
        const std::string out = save_to(document, dir, fmt::format("out{}.pdf", n++));
        EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) +
                              " - | grep -a -c Smith")
                      .output,
                  "0\n");
        const std::string boxes = run_command("pdftotext -bbox " + shell_quote(out) + " -").output;
        const auto word = boxes.find(">secret<");
        ASSERT_NE(word, std::string::npos) << boxes;
        const auto at = boxes.rfind("xMin=\"", word);
        ASSERT_NE(at, std::string::npos) << boxes;
        const double x = std::stod(boxes.substr(at + 6));
        EXPECT_GT(x, s_left - d);
        EXPECT_LT(std::fabs(x - s_left), 6 * 0.04);
        const auto end = boxes.find("xMax=\"", at);
        ASSERT_NE(end, std::string::npos) << boxes;
        const double x_max = std::stod(boxes.substr(end + 6));
        EXPECT_LT(std::fabs(x_max - t_right), 6 * 0.04);
        // Never more than the point of tolerance under the second mark.
        if (mark_on_t) EXPECT_LT(x_max, t_right + 0.05);
        EXPECT_NE(boxes.find(">Ann<"), std::string::npos) << boxes;
      }
    }
  }
}

// A refusal leaves the document as it was: its saved bytes do not change.
// qpdf and pikepdf write a blank page's content as a Flate stream of no
// bytes at all: the page is redacted and sanitised like any blank page, not
// refused as unreadable.
TEST(ApplyRedactions, AContentStreamWithoutBytesIsAnEmptyPage) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string file = text_file("/Contents [4 0 R 8 0 R] /Annots [7 0 R]",
                                     {redact_over_name, stream_body("/Filter /FlateDecode", "")});
  pdf::CosDocument redacted = pdf_testing::open_text(file);
  auto report = redact::apply_redaction_marks(redacted, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  base_testing::TempDir dir;
  const std::string out = save_to(redacted, dir, "out.pdf");
  const std::string text = run_command("pdftotext -q " + shell_quote(out) + " -").output;
  EXPECT_EQ(text.find("Ann Smith"), std::string::npos) << text;
  EXPECT_NE(text.find("secret"), std::string::npos) << text;

  pdf::CosDocument sanitised = pdf_testing::open_text(file);
  auto removed = redact::sanitize_all(sanitised);
  ASSERT_TRUE(removed) << removed.error().text();
}

TEST(ApplyRedactions, RefusalsLeaveTheDocumentUnchanged) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::vector<std::uint64_t>> pages;
    redact::ApplyOptions options;
    std::string text;
  };
  const std::string page_two_snowman =
      pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                             "<< /Type /Annot /Subtype /Redact /Rect [0 0 10 10] /OverlayText <FEFF2603> >>"});
  const std::string tiled = "BT /F1 9 Tf 1 1 Td (Tiled) Tj ET";
  const std::string page_two_pattern = pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [5 0 R] "
       "/Resources << /Font << /F1 7 0 R >> /Pattern << /P1 8 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Redact /Rect [70 690 200 720] >>",
       stream_body("", "/Pattern cs /P1 scn 0 0 300 300 re f BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 20] /XStep 40 /YStep 20 "
                   "/Resources << /Font << /F1 7 0 R >> >>",
                   tiled)});
  // "Ann Smith" marked on both pages.
  const std::string two_marked_pages = pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Annots [7 0 R] "
       "/Resources << /Font << /F1 6 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Annots [8 0 R] "
       "/Resources << /Font << /F1 6 0 R >> >> >>",
       stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       redact_over_name, redact_over_name});
  const std::vector<Case> cases = {
      // The page list stops after the root and page one: page two's mark
      // would be passed over.
      {"a page list cut short", two_marked_pages, std::nullopt,
       redact::ApplyOptions{.page_list = {2, content::page_list_copy_budget}},
       "the page tree lists more than 2 nodes and pages, more than the page list reads, so not "
       "every page's marks "
       "can be applied; the redaction was refused"},
      {"a mark without area",
       text_file("/Annots [7 0 R 8 0 R]",
                 {redact_over_name, "<< /Type /Annot /Subtype /Redact /Rect [0 0 1] >>"}),
       std::nullopt,
       {},
       "1 redaction mark(s) have no readable area (neither usable QuadPoints nor a usable Rect), "
       "so the text under "
       "them can't be known; nothing was redacted. Remove those marks or mark the text again, then "
       "apply again"},
      {"no mark on the selected pages",
       text_file("/Annots [7 0 R]", {redact_over_name}),
       std::vector<std::uint64_t>{1},
       {},
       "there are no redaction marks to apply"},
      {"a snowman in the overlay text on page 2",
       page_two_snowman,
       std::nullopt,
       {},
       "the standard fonts can't draw \"\u2603\" (U+2603) in the overlay text of a redaction mark "
       "on page 2; only "
       "Western European characters can be written there for now; change or clear that mark's "
       "overlay text, then "
       "apply again (nothing was redacted)"},
      // "Ann Smith" and the space after it, which the mark reaches into.
      {"the content pass skipped",
       text_file("/Annots [7 0 R]", {redact_over_name}),
       std::nullopt,
       {true},
       "redaction could not be verified: 10 item(s) were still found under the marks, so nothing "
       "was changed"},
      // 8 a tiling pattern that shows text, which the page paints with
      // (page two of two, the mark on it).
      {"a marked page whose pattern shows text",
       page_two_pattern,
       std::nullopt,
       {},
       "page 2 cannot be redacted safely: a tiling pattern carries text or images that cannot be "
       "removed safely; "
       "nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixed offsets do not matter here: the object layer rebuilds a table
    // that does not fit.
    pdf::CosDocument document = pdf_testing::open_text(c.file);
    const auto before = pdf::save_document(document, pdf::SaveOptions{});
    auto report = redact::apply_redaction_marks(document, c.pages, c.options);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().text(), c.text);
    EXPECT_EQ(pdf::save_document(document, pdf::SaveOptions{}), before);
  }
}

// Images under the marks that the operation's content budget can't decode
// refuse only after every page was walked.
TEST(ApplyRedactions, ASpentImageBudgetRefuses) {
  const std::string gray(10000, '\x80');
  const std::string file = pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
       "/Resources << /XObject << /Im1 5 0 R >> >> >>",
       stream_body("", "q 100 0 0 100 72 600 cm /Im1 Do Q"),
       stream_body("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8",
                   gray),
       "<< /Type /Annot /Subtype /Redact /Rect [72 600 122 700] >>"});
  pdf::CosDocument document = pdf_testing::open_text(file);
  pdf::ImageDecodeBudget budget{100, 0};
  auto refused = redact::apply_redactions(document, std::nullopt, budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "the images under these marks are more than one redaction can decode, so nothing was changed; redact "
            "fewer pages at a time");
  pdf::CosDocument fresh = pdf_testing::open_text(file);
  pdf::ImageDecodeBudget enough = redact::new_content_budget(fresh);
  auto applied = redact::apply_redactions(fresh, std::nullopt, enough);
  EXPECT_TRUE(applied) << applied.error().text();
}

TEST(ApplyRedactions, AnnotationsUnderTheMarksGoWithTheirPopupsAndReplies) {
  // 7 the mark; 8 a link overlapping it; 9 a link touching its left edge; 10
  // a note under it with its pop-up 11; 12 a reply on page two (13).
  std::string file = text_file(
      "/Annots [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R]",
      {redact_over_name, "<< /Type /Annot /Subtype /Link /Rect [100 700 200 710] >>",
       "<< /Type /Annot /Subtype /Link /Rect [20 700 70 710] >>",
       "<< /Type /Annot /Subtype /Text /Rect [80 700 90 710] /Popup 11 0 R /Contents (note) >>",
       "<< /Type /Annot /Subtype /Popup /Rect [300 300 400 400] /Parent 10 0 R >>",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 10 0 R /Contents (reply) >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>"});
  file.replace(file.find("/Kids [3 0 R] /Count 1"), 22, "/Kids [3 0 R 13 0 R] /Count 2");
  pdf::CosDocument document = pdf_testing::open_text(file);
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  std::vector<std::vector<std::string>> left;
  for (const auto& page : content::list_pages(document)) {
    left.emplace_back();
    for (const pdf::CosObject& entry : redact::read_page_annots(document, page.dictionary)) {
      left.back().push_back(entry.as_reference() != nullptr ? entry.as_reference()->text() : "direct");
    }
  }
  EXPECT_EQ(left, (std::vector<std::vector<std::string>>{{"9 0 R"}, {}}));
}

TEST(ApplyRedactions, AFieldWhoseWidgetIsUnderAMarkGoesAndTheXfaFormWithIt) {
  // 8 a text field that is its own widget, under the mark; 9 one beside
  // it; 10 the XFA packet.
  std::string file = text_file(
      "/Annots [7 0 R 8 0 R 9 0 R]",
      {redact_over_name,
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann Smith) /Rect [72 698 126 710] /P 3 0 R >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Oslo) /Rect [300 698 400 710] /P 3 0 R >>",
       stream_body("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><field>Ann Smith</field></xdp:xdp>")});
  file.replace(file.find("<< /Type /Catalog /Pages 2 0 R >>"), 33,
               "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] /XFA 10 0 R >> >>");
  pdf::CosDocument document = pdf_testing::open_text(file);
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  std::vector<std::string> names;
  for (const auto& field : forms::read_form_fields(document).fields) names.push_back(field.full_name);
  EXPECT_EQ(names, std::vector<std::string>{"city"});
  const pdf::SharedObject catalog = pdf::resolve_object(document, *document.trailer().get("Root"));
  const pdf::SharedObject form = pdf::resolve_object(document, *catalog->as_dictionary()->get("AcroForm"));
  EXPECT_EQ(form->as_dictionary()->get("XFA"), nullptr);
}

// A field with a widget under the mark goes whole, from a tagged file too:
// the tags lose both widgets, and the section that held them loses the
// description that told the value, so no string of the file keeps it.
TEST(ApplyRedactions, ATaggedFieldUnderAMarkLeavesNoTraceOfItsValue) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // 8 the widget under the mark, 9 one beside it, 10 their field; 11 the
  // tree, 12 the section, 13 and 14 the widgets' elements, 15 a paragraph.
  std::string file = text_file(
      "/Annots [7 0 R 8 0 R 9 0 R] /StructParents 2",
      {redact_over_name,
       "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [72 698 126 710] /P 3 0 R /StructParent 0 >>",
       "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [300 698 400 710] /P 3 0 R /StructParent 1 >>",
       "<< /FT /Tx /T (name) /V (Kari Nordmann) /Kids [8 0 R 9 0 R] >>",
       "<< /Type /StructTreeRoot /K 12 0 R /ParentTree << /Nums [0 13 0 R 1 14 0 R 2 [15 0 R]] >> "
       "/ParentTreeNextKey 3 >>",
       "<< /Type /StructElem /S /Sect /P 11 0 R /Alt (Kari Nordmann) /K [13 0 R 14 0 R 15 0 R] >>",
       "<< /Type /StructElem /S /Form /P 12 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 8 0 R >> >>",
       "<< /Type /StructElem /S /Form /P 12 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 9 0 R >> >>",
       "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K 0 >>"});
  file.replace(file.find("<< /Type /Catalog /Pages 2 0 R >>"), 33,
               "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> /StructTreeRoot 11 0 R "
               "/MarkInfo << /Marked true >> >>");
  pdf::CosDocument document = pdf_testing::open_text(file);
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_TRUE(forms::read_form_fields(document).fields.empty());
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0);
  const auto qdf = run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) +
                               " - | grep -a -c 'Nordmann'");
  EXPECT_EQ(qdf.output, "0\n");
  const auto tags = run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) +
                                " - | grep -a -c '/OBJR'");
  EXPECT_EQ(tags.output, "0\n");
}

}  // namespace

namespace {

// `pages` pages that inherit their resources from the page tree's root and
// draw one shared content stream ("Ann Smith secret"); the pages named in
// `marked` (from 0) carry a mark over "Ann Smith". Objects: 1 catalog, 2
// pages, 3 the content, 4 the font, then each page and its mark.
std::string shared_content_file(int pages, const std::vector<int>& marked) {
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
          " /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>",
      stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  for (int p = 0; p < pages; ++p) {
    const bool with_mark = std::find(marked.begin(), marked.end(), p) != marked.end();
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents 3 0 R" +
                     (with_mark ? " /Annots [" + std::to_string(6 + 2 * p) + " 0 R]" : std::string()) + " >>");
    bodies.push_back(redact_over_name);
  }
  return pdf_testing::make_pdf(bodies, "");
}

}  // namespace

// The pages are listed once for the whole apply; each is read again as the
// rewrites before it left it. Marked pages that share one content stream
// and inherit their resources each lose the word, and the unmarked page
// between them still draws it.
TEST(ApplyRedactions, MarkedPagesSharingContentAndResourcesEachLoseTheWord) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  pdf::CosDocument document = pdf_testing::open_text(shared_content_file(3, {0, 2}));
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->placed_overlays.size(), 2u);
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0);
  for (const auto& [page, marked] : std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, true}}) {
    const auto text = run_command("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                  shell_quote(out) + " -");
    EXPECT_EQ(text.output.find("Ann Smith") == std::string::npos, marked) << "page " << page << ": " << text.output;
    EXPECT_NE(text.output.find("secret"), std::string::npos) << "page " << page << ": " << text.output;
  }
}

namespace {

// `pages` pages, each with a content stream of its own ("Ann Smith
// secret") and a mark over "Ann Smith".
std::string own_content_pages(int pages) {
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 3 * p) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  for (int p = 0; p < pages; ++p) {
    const int page = 4 + 3 * p;
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                     std::to_string(page + 1) + " 0 R /Annots [" + std::to_string(page + 2) + " 0 R] >>");
    bodies.push_back(stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"));
    bodies.push_back(redact_over_name);
  }
  return pdf_testing::make_pdf(bodies, "");
}

// Kids [A A B]: page numbers are the readers', A being pages 1 and 2. The
// glyphs of each page number are its object's, and a refusal over B's
// unreadable content names page 3, where readers show B.
TEST(ApplyRedactions, APageListedTwiceKeepsTheReadersPageNumbers) {
  const auto file = [](const std::string& b_contents) {
    return pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R /Annots [8 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream_body("", "BT /F1 12 Tf 72 700 Td (Alpha) Tj ET"),
        b_contents,
        "<< /Type /Annot /Subtype /Redact /Rect [60 690 200 720] >>",
    });
  };
  const pdf::CosDocument document =
      pdf_testing::open_text(file(stream_body("", "BT /F1 12 Tf 72 700 Td (Bravo) Tj ET")));
  const auto text_of = [](const std::expected<std::vector<redact::ShownGlyph>, redact::RedactionError>& glyphs) {
    std::string out;
    if (!glyphs) return glyphs.error().text();
    for (const redact::ShownGlyph& g : *glyphs) out += g.text;
    return out;
  };
  redact::ShownGlyphsAhead ahead(document, {0, 1, 2}, 2);
  for (const auto& [page, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, "Alpha"}, {1, "Alpha"}, {2, "Bravo"}, {3, "page 4 has content that can't be read, so it can't be "
                                                    "redacted safely"}}) {
    EXPECT_EQ(text_of(redact::list_shown_glyphs(document, page)), text) << "page " << page + 1;
    EXPECT_EQ(text_of(ahead.page_glyphs(page)), text) << "page " << page + 1;
  }

  pdf::CosDocument unreadable =
      pdf_testing::open_text(file(stream_body("/Filter /FlateDecode", "not zlib data at all")));
  auto refused = redact::apply_redaction_marks(unreadable, std::vector<std::uint64_t>{2});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "page 3 has content that can't be read, so it can't be redacted safely");
  auto hidden = redact::remove_hidden_content(unreadable, true, false, true);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().text(), "page 3 has content that can't be read, so it can't be redacted safely");
}

// The text a Type 3 glyph's procedure shows through the glyphs of other
// Type 3 fonts, each shown by the one before, is read down to eight
// procedures; a ninth, or a font whose glyph shows itself, leaves the page
// unread rather than its text unsearched.
TEST(ShownGlyphs, TextInsideNestedTypeThreeProceduresIsReadToALimit) {
  // Fonts 6, 8, 10, ...: font k's glyph shows the next font's, the last
  // one's shows "Deep" in Helvetica.
  const auto file = [](std::size_t fonts, bool itself) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /T 6 0 R >> >> /Contents 4 0 R >>",
        stream_body("", "BT /T 12 Tf 72 700 Td (a) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    for (std::size_t k = 0; k < fonts; ++k) {
      const std::size_t self = 6 + 2 * k;
      const bool last = k + 1 == fonts && !itself;
      const std::size_t next = itself ? self : last ? 5 : self + 2;
      bodies.push_back(
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
          "0] "
          "/CharProcs << /a " +
          std::to_string(self + 1) +
          " 0 R >> /Encoding << /Type /Encoding "
          "/Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font "
          "<< "
          "/N " +
          std::to_string(next) + " 0 R >> >> >>");
      bodies.push_back(stream_body(
          "", last ? "1000 0 d0 BT /N 1000 Tf (Deep) Tj ET" : "1000 0 d0 BT /N 1000 Tf (a) Tj ET"));
    }
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  };
  const auto text_of = [](const pdf::CosDocument& document) {
    const auto glyphs = redact::list_shown_glyphs(document, 0);
    if (!glyphs) return glyphs.error().text();
    std::string out;
    for (const redact::ShownGlyph& g : *glyphs) out += g.text;
    return out;
  };
  const std::string unread =
      "page 1 has content that can't be read, so it can't be redacted safely";
  EXPECT_EQ(text_of(file(2, false)), "aaDeep");
  EXPECT_EQ(text_of(file(8, false)), "aaaaaaaaDeep");
  EXPECT_EQ(text_of(file(9, false)), unread);
  EXPECT_EQ(text_of(file(1, true)), unread);
}

// The same code in different fonts is each font's own letter, however
// many fonts the page takes turns with, and a font shown again after others
// still reads as itself.
TEST(ApplyRedactions, AShownGlyphsTextIsItsOwnFontsForTheSameCode) {
  const std::string letters = "BCDEFGHIJKLM";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
  };
  std::string fonts;
  std::string content = "BT 72 700 Td";
  std::string expected;
  for (std::size_t f = 0; f < letters.size(); ++f) {
    fonts += "/F" + std::to_string(f) + " " + std::to_string(5 + f) + " 0 R ";
  }
  bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts +
                   ">> >> /Contents 4 0 R >>");
  // Every font in turn, then back to the first ones: (A) in each, and a
  // code no font maps.
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t f = 0; f < letters.size(); ++f) {
      content += " /F" + std::to_string(f) + " 12 Tf (A) Tj";
      expected += letters[f];
    }
  }
  content += " /F0 12 Tf <01> Tj ET";
  bodies.push_back(stream_body("", content));
  for (const char letter : letters) {
    bodies.push_back(
        std::string(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding ") +
        "/BaseEncoding /WinAnsiEncoding /Differences [65 /" + letter + " 1 /.notdef] >> >>");
  }
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const auto glyphs = redact::list_shown_glyphs(document, 0);
  ASSERT_TRUE(glyphs) << glyphs.error().text();
  std::string text;
  for (const redact::ShownGlyph& g : *glyphs) text += g.text;
  EXPECT_EQ(text, expected);
  EXPECT_EQ(glyphs->size(), expected.size() + 1);
  EXPECT_EQ(glyphs->back().text, "");
}

// Vertical writing lays its glyphs down the column: each hangs from the
// current point by its position vector (W2's, for a CID it lists one by one
// or in a range, else half its width across and DW2's down), and the text
// moves down by its vertical advance and by the TJ numbers.
TEST(ApplyRedactions, ShownGlyphsOfVerticalWritingStandDownTheirColumn) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /V1 5 0 R >> >> /Contents 4 0 R >>",
      stream_body("", "BT /V1 10 Tf 100 500 Td [<00010002> 200 <00030004>] TJ ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [6 0 R] "
      ">>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering "
      "(Identity) /Supplement 0 >> /DW 1000 /DW2 [900 -1100] /W2 [2 [-500 300 700] 4 5 -800 200 "
      "600] >>",
  };
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const auto glyphs = redact::list_shown_glyphs(document, 0);
  ASSERT_TRUE(glyphs) << glyphs.error().text();
  ASSERT_EQ(glyphs->size(), 4u);
  struct Expected {
    double y;      // the origin, down the column at x 100
    double left;   // the box's left edge
    double hangs;  // how far the position vector takes the box down, points
  };
  const Expected expected[] = {{500, 95, 9}, {489, 97, 7}, {482, 95, 9}, {471, 98, 6}};
  const double top =
      (*glyphs)[0].box.y1 - (*glyphs)[0].y + 9;  // the box's top above the glyph's own origin
  for (std::size_t i = 0; i < 4; ++i) {
    const redact::ShownGlyph& g = (*glyphs)[i];
    SCOPED_TRACE(i);
    EXPECT_TRUE(g.vertical);
    EXPECT_NEAR(g.x, 100, 1e-9);
    EXPECT_NEAR(g.y, expected[i].y, 1e-9);
    EXPECT_NEAR(g.box.x0, expected[i].left, 1e-9);
    EXPECT_NEAR(g.box.x1 - g.box.x0, 10, 1e-9);
    EXPECT_NEAR(g.box.y1 - g.y, top - expected[i].hangs, 1e-9);
  }
}

// Each glyph tells where its operation starts at every level drawn down to
// it, however deep: the page, then each form by its own bytes.
TEST(ApplyRedactions, AShownGlyphsPlaceListsEveryFormDrawnDownToIt) {
  const std::vector<std::string> letters = {"A", "B", "C", "D", "E", "F"};
  std::vector<std::string> contents;
  for (std::size_t level = 0; level < letters.size(); ++level) {
    std::string c = "BT /F1 12 Tf 72 " + std::to_string(700 - 20 * level) + " Td (" +
                    letters[level] + ") Tj ET";
    if (level + 1 < letters.size()) c += " /X" + std::to_string(level + 1) + " Do";
    contents.push_back(c);
  }
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /X1 6 0 R >> "
      ">> "
      "/Contents 5 0 R >>",
      stream_body("", contents[0]),
  };
  for (std::size_t level = 1; level < letters.size(); ++level) {
    std::string resources = "/Resources << /Font << /F1 3 0 R >> ";
    if (level + 1 < letters.size()) {
      resources += "/XObject << /X" + std::to_string(level + 1) + " " + std::to_string(6 + level) +
                   " 0 R >> ";
    }
    bodies.push_back(stream_body(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources + ">>", contents[level]));
  }
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const auto glyphs = redact::list_shown_glyphs(document, 0);
  ASSERT_TRUE(glyphs) << glyphs.error().text();
  ASSERT_EQ(glyphs->size(), letters.size());
  std::vector<std::uint64_t> expected;
  for (std::size_t level = 0; level < letters.size(); ++level) {
    const redact::ShownGlyph& g = (*glyphs)[level];
    EXPECT_EQ(g.text, letters[level]);
    std::vector<std::uint64_t> want = expected;
    want.push_back(contents[level].find("(" + letters[level] + ")"));
    EXPECT_EQ(std::vector<std::uint64_t>(g.place.begin(), g.place.end()), want)
        << "glyph " << letters[level];
    if (level + 1 < letters.size())
      expected.push_back(contents[level].find("/X" + std::to_string(level + 1)));
  }
}

}  // namespace

// The rewritten pages' content is compressed after the walk, several
// streams at once: on a file with enough pages for that, every page's
// content is Flate again, and every page lost the word and kept the rest.
TEST(ApplyRedactions, ManyRewrittenPagesEachKeepCompressedContent) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  constexpr int pages = 48;
  pdf::CosDocument document = pdf_testing::open_text(own_content_pages(pages));
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->placed_overlays.size(), static_cast<std::size_t>(pages));
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0);
  const auto text = run_command("pdftotext " + shell_quote(out) + " - | grep -c secret");
  EXPECT_EQ(text.output, std::to_string(pages) + "\n");
  EXPECT_EQ(run_command("pdftotext " + shell_quote(out) + " - | grep -c Smith").output, "0\n");
  // Every content stream that holds the page's text (not the overlays nor
  // their q/Q wraps) is Flate.
  const auto filters = run_command(
      "/usr/bin/python3 -c \"import pikepdf,sys; pdf = pikepdf.open(sys.argv[1]); "
      "print(sorted({str(c.get('/Filter')) for p in pdf.pages for c in "
      "(p.obj.Contents if isinstance(p.obj.Contents, pikepdf.Array) else [p.obj.Contents]) "
      "if b'secret' in c.read_bytes()}))\" " +
      shell_quote(out));
  EXPECT_EQ(filters.output, "['/FlateDecode']\n");
}

// A stream whose compression waits comes out as compressing it at once
// gives; one replaced meanwhile is left as it now stands, whether it was
// replaced before the compression began or while it ran on its threads.
TEST(ApplyRedactions, DeferredCompressionGivesWhatCompressingAtOnceGives) {
  for (const bool started_first : {false, true}) {
    pdf::CosDocument document = pdf_testing::open_text(own_content_pages(1));
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 2000; ++i) {
      const std::string line = "BT /F1 12 Tf 72 " + std::to_string(i % 700) + " Td (line " +
                               std::to_string(i) + ") Tj ET\n";
      data.insert(data.end(), line.begin(), line.end());
    }
    pdf::CosDictionary dict;
    pdf::dict_set(dict, "Filter", pdf::CosObject::name("ASCIIHexDecode"));
    pdf::dict_set(dict, "DecodeParms", pdf::CosObject::dictionary({}));
    pdf::dict_set(dict, "VNKept", pdf::CosObject::integer(1));
    const pdf::CosObjectId at_once = redact::add_content_stream(document, dict, data, nullptr);
    std::vector<redact::DeferredStream> pending;
    std::vector<pdf::CosObjectId> later;
    for (int i = 0; i < 40; ++i)
      later.push_back(redact::add_content_stream(document, dict, data, &pending));
    ASSERT_EQ(pending.size(), later.size());
    // Until then the stream is read as it stands.
    const pdf::SharedObject waiting =
        pdf::get_object(document, later[0].number, later[0].generation);
    ASSERT_NE(waiting->as_stream(), nullptr);
    EXPECT_EQ(waiting->as_stream()->dict.get("Filter"), nullptr);
    const pdf::CosObject replaced = pdf::CosObject::stream(pdf::new_stream({}, {'q', ' ', 'Q'}));
    if (started_first) {
      redact::StreamCompression compression(std::move(pending));
      ASSERT_TRUE(pdf::replace_object(document, later[1].number, later[1].generation, replaced));
      ASSERT_TRUE(compression.store(document));
    } else {
      ASSERT_TRUE(pdf::replace_object(document, later[1].number, later[1].generation, replaced));
      ASSERT_TRUE(redact::compress_deferred_streams(document, std::move(pending)));
    }
    const pdf::SharedObject expected =
        pdf::get_object(document, at_once.number, at_once.generation);
    for (std::size_t i = 0; i < later.size(); ++i) {
      const pdf::SharedObject now = pdf::get_object(document, later[i].number, later[i].generation);
      EXPECT_TRUE(pdf::object_eq(*now, i == 1 ? replaced : *expected))
          << "stream " << i << ", " << started_first;
    }
  }
}

// The check after the cut reads many pages at once; it still finds what
// every page left under its mark, as reading one page finds it. Left
// uncut here, each page's "Ann Smith" counts once per page.
TEST(ApplyRedactions, TheCheckOverManyPagesFindsWhatEachPageLeft) {
  const auto left = [](int pages) -> std::uint64_t {
    pdf::CosDocument document = pdf_testing::open_text(own_content_pages(pages));
    redact::ApplyOptions options;
    options.skip_content_removal = true;
    auto report = redact::apply_redaction_marks(document, std::nullopt, options);
    EXPECT_FALSE(report);
    if (report) return 0;
    EXPECT_EQ(report.error().kind, redact::RedactionErrorKind::StillUnderMarks);
    return report.error().number;
  };
  const std::uint64_t one = left(1);
  EXPECT_GT(one, 0u);
  EXPECT_EQ(left(64), 64 * one);
}

// Pages read ahead on threads give what reading each page alone gives,
// whatever the order they are then asked for in.
TEST(ShownGlyphs, PagesReadAheadAreThePagesAskedFor) {
  constexpr int pages = 24;
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  for (int p = 0; p < pages; ++p) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                     std::to_string(5 + 2 * p) + " 0 R >>");
    bodies.push_back(stream_body("", "BT /F1 12 Tf 72 700 Td (page " + std::to_string(p) + ") Tj ET"));
  }
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies, ""));
  const auto text_of = [](const std::expected<std::vector<redact::ShownGlyph>, redact::RedactionError>& glyphs) {
    std::string out;
    if (!glyphs) return std::string("error");
    for (const redact::ShownGlyph& g : *glyphs) out += g.text;
    return out;
  };
  std::vector<std::uint64_t> order;
  for (std::uint64_t p = 0; p < pages; ++p) order.push_back(p);
  redact::ShownGlyphsAhead ahead(document, order, 4);
  // Each page digested where it was read, told its own index.
  redact::DigestedGlyphsAhead<std::string> digested(
      document, order, 4, [&](std::uint64_t p, std::vector<redact::ShownGlyph>&& glyphs) {
        return std::to_string(p) + ": " + text_of(std::move(glyphs));
      });
  // In order, then a page asked for again, one skipped back to, one past
  // the end.
  std::vector<std::uint64_t> asked = {0, 1, 2, 3, 5, 5, 4, 9, 23, 10, 11, 40};
  for (const std::uint64_t p : asked) {
    const std::string alone = text_of(redact::list_shown_glyphs(document, p));
    EXPECT_EQ(alone, p < pages ? "page " + std::to_string(p) : std::string("error"));
    EXPECT_EQ(text_of(ahead.page_glyphs(p)), alone) << "page index " << p;
    const auto made = digested.page(p);
    EXPECT_EQ(made ? *made : std::string("error"), p < pages ? std::to_string(p) + ": " + alone : alone)
        << "page index " << p;
  }
}

// A thumbnail shared by a marked page and an unmarked one shows the marked
// page (or holds what it showed) on both: it goes from every page that uses
// it, while a thumbnail of an unmarked page alone stays.
TEST(ApplyRedactions, AThumbnailAMarkedPageUsesGoesFromEveryPage) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string thumb = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                            "/ColorSpace /DeviceGray";
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R] /Count 3 /MediaBox [0 0 612 792] "
      "/Resources << /Font << /F1 4 0 R >> >> >>",
      stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Annots [8 0 R] /Thumb 9 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Thumb 9 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Thumb 10 0 R >>",
      redact_over_name,
      stream_body(thumb, "ShownSmith"),
      stream_body(thumb, "OtherThumb"),
  });
  pdf::CosDocument document = pdf_testing::open_text(file);
  auto report = redact::apply_redaction_marks(document, std::nullopt);
  ASSERT_TRUE(report) << report.error().text();
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  const std::string qdf = "qpdf --qdf --object-streams=disable " + shell_quote(out) + " - | grep -a -c ";
  EXPECT_EQ(run_command(qdf + "ShownSmith").output, "0\n");
  EXPECT_EQ(run_command(qdf + "OtherThumb").output, "1\n");
  EXPECT_EQ(run_command(qdf + "/Thumb").output, "1\n");
  const auto text = run_command("pdftotext -f 2 -l 2 " + shell_quote(out) + " -");
  EXPECT_NE(text.output.find("Ann Smith"), std::string::npos) << text.output;
}

// A Type 3 glyph is judged by what its procedure paints as well as by its
// advance box: one painting five ems away from its origin (with d0, or
// with d1 beyond its declared box, or through a form of the page's, the
// font having no resources) goes when a mark covers the painting, and so
// does one whose ink overhangs its advance by a fifth of an em into the
// mark. A glyph whose ink overhangs by a hair, or whose d1 box alone
// reaches into the mark, stays beside it.
TEST(ApplyRedactions, AType3GlyphGoesWhereItPaints) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange "
      "<00> <FF> endcodespacerange 2 beginbfchar <61> <0053> <62> <0042> endbfchar endcmap CMapName currentdict "
      "/CMap defineresource pop end end";
  struct Case {
    std::string glyph_a;
    std::string glyph_b;
    std::string shown;
  };
  // b stands at 133 with an advance to 145, where the mark begins.
  const std::string hair = "600 0 0 0 620 700 d1 0 0 620 700 re f";
  const std::string in_box = "600 0 0 0 600 700 d1 0 0 600 700 re f";
  const std::vector<Case> cases = {
      {"600 0 d0 5000 0 600 700 re f", hair, "B"},
      {"600 0 0 0 600 700 d1 5000 0 600 700 re f", hair, "B"},
      {"600 0 d0 q 1 0 0 1 5000 0 cm 0 0 m 600 0 l 600 700 l f Q", hair, "B"},
      {"600 0 d0 /Fx Do", hair, "B"},
      {in_box, hair, "SB"},
      {in_box, "600 0 0 0 800 700 d1 0 0 800 700 re f", "S"},
      {in_box, "600 0 d0 0 0 800 700 re f", "S"},
      {in_box, "600 0 0 0 800 700 d1 0 0 600 700 re f", "SB"},
  };
  for (const Case& c : cases) {
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [5 0 R] "
        "/Resources << /Font << /T3 6 0 R >> /XObject << /Fx 10 0 R >> >> >>",
        stream_body("", "BT /T3 20 Tf 50 100 Td (a) Tj 83 0 Td (b) Tj ET"),
        "<< /Type /Annot /Subtype /Redact /Rect [145 95 165 120] "
        "/QuadPoints [145 120 165 120 145 95 165 95] >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 800 700] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 7 0 R /b 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
        "/FirstChar 97 /LastChar 98 /Widths [600 600] /ToUnicode 9 0 R >>",
        stream_body("", c.glyph_a),
        stream_body("", c.glyph_b),
        stream_body("", cmap),
        stream_body("/Type /XObject /Subtype /Form /BBox [0 0 600 700] /Matrix [1 0 0 1 5000 0]",
                    "0 0 600 700 re f"),
    });
    pdf::CosDocument document = pdf_testing::open_text(file);
    auto report = redact::apply_redaction_marks(document, std::nullopt);
    ASSERT_TRUE(report) << report.error().text();
    base_testing::TempDir dir;
    const std::string out = save_to(document, dir, "out.pdf");
    std::string text = run_command("pdftotext " + shell_quote(out) + " -").output;
    std::erase_if(text, [](char ch) { return ch == '\n' || ch == ' ' || ch == '\f'; });
    EXPECT_EQ(text, c.shown) << c.glyph_a << " / " << c.glyph_b;
  }
}

// The hidden-text removal takes a Type 3 glyph whose box lies off the page
// only when what it paints lies off the page too: one painting five ems
// onto the page is seen, and stays.
// Text that only clips (7 Tr) is hidden when nothing is painted through
// its clip; when a picture is, the glyphs show in its colours and stay, and
// the page draws as it did. Invisible text (3 Tr) goes. "Smith" is the
// word, "below" ordinary text after the picture.
TEST(RemoveHiddenContent, TextThatClipsWhatIsDrawnThroughItStays) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* name;
    std::string content;
    bool stays;
  };
  const std::string picture = "q 360 0 0 60 10 85 cm /Im1 Do Q";
  const std::string below = " BT /F1 12 Tf 20 40 Td (below) Tj ET";
  const std::vector<Case> cases = {
      {"a picture drawn through the clip",
       "q BT /F1 40 Tf 7 Tr 20 100 Td (Smith) Tj ET " + picture + " Q" + below, true},
      {"a picture drawn through the clip after a new BT",
       "q BT /F1 40 Tf 7 Tr 20 100 Td (Smith) Tj BT ET " + picture + " Q" + below, true},
      {"a rectangle filled through the clip",
       "q BT /F1 40 Tf 7 Tr 20 100 Td (Smith) Tj ET 0 0 1 rg 0 0 400 200 re f Q" + below, true},
      {"the clip taken away before the picture",
       "q q BT /F1 40 Tf 7 Tr 20 100 Td (Smith) Tj ET Q " + picture + " Q" + below, false},
      {"nothing drawn after the clip",
       picture + below + " BT /F1 40 Tf 7 Tr 20 100 Td (Smith) Tj ET", false},
      {"invisible text before the picture",
       "q BT /F1 40 Tf 3 Tr 20 100 Td (Smith) Tj ET " + picture + " Q" + below, false},
  };
  std::string pixels;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) pixels += fmt::format("{:02x}{:02x}80", x * 4, y * 16);
  }
  base_testing::TempDir dir;
  const auto render = [&](const std::string& path) {
    const std::string ppm = path + ".ppm";
    EXPECT_EQ(run_command("pdftoppm -r 72 " + shell_quote(path) + " > " + shell_quote(ppm)).status,
              0);
    return base_testing::read_ppm(ppm);
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        stream_body("", c.content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream_body("/Type /XObject /Subtype /Image /Width 64 /Height 16 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                    pixels + ">"),
    });
    const std::string in = dir.file(fmt::format("hidden-in{}.pdf", n)).string();
    std::ofstream(in, std::ios::binary) << file;
    pdf::CosDocument counted = pdf_testing::open_text(file);
    auto count = redact::remove_hidden_content(counted, true, false, false);
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_EQ(count->count, c.stays ? 0u : 5u);
    pdf::CosDocument document = pdf_testing::open_text(file);
    auto removed = redact::remove_hidden_content(document, true, false, true);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(removed->count, c.stays ? 0u : 5u);
    const std::string out = save_to(document, dir, fmt::format("hidden-out{}.pdf", n++));
    const std::string text = run_command("pdftotext " + shell_quote(out) + " -").output;
    EXPECT_EQ(text.find("Smith") != std::string::npos, c.stays) << text;
    EXPECT_NE(text.find("below"), std::string::npos) << text;
    const auto before = render(in);
    const auto after = render(out);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->rgb.size(), after->rgb.size());
    int changed = 0;
    for (std::size_t i = 0; i < before->rgb.size(); ++i) changed += before->rgb[i] != after->rgb[i];
    EXPECT_EQ(changed, 0);
  }
}

TEST(RemoveHiddenContent, AType3GlyphPaintingOnThePageStays) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
      "/Resources << /Font << /T3 5 0 R >> >> >>",
      stream_body("", "BT /T3 40 Tf -150 100 Td (a) Tj 0 50 Td (b) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
      "/FirstChar 97 /LastChar 98 /Widths [600 600] >>",
      stream_body("", "600 0 d0 5000 0 600 700 re f"),
      stream_body("", "600 0 0 0 600 700 d1 0 0 600 700 re f"),
  });
  pdf::CosDocument document = pdf_testing::open_text(file);
  auto removed = redact::remove_hidden_content(document, true, false, true);
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(removed->count, 1u);
  base_testing::TempDir dir;
  const std::string out = save_to(document, dir, "out.pdf");
  const std::string qdf = "qpdf --qdf --object-streams=disable " + shell_quote(out) + " - | grep -a -c ";
  EXPECT_EQ(run_command(qdf + "'(a)'").output, "1\n");
  EXPECT_EQ(run_command(qdf + "'(b)'").output, "0\n");
}

namespace {

// `pages` marked pages of several kinds, each with "Ann Smith secret" and
// a mark over "Ann Smith": content of its own; a form that every page of
// the kind draws (each copies it); a content stream shared by every page of
// the kind, then one of its own; resources inherited from the tree; a
// picture under part of the mark (each draws it again); and, on page 14, a
// comment whose appearance is page 13. Objects: 1 catalog, 2 pages, 3
// font, 4 the shared form, 5 the shared content, 6 the picture, then four
// for every page.
std::string pages_of_every_kind(int pages) {
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(7 + 4 * p) + " 0 R ";
  const std::string text = "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
          " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>", text),
      stream_body("", "BT /F1 12 Tf 72 650 Td (shared line) Tj ET"),
      stream_body("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string(64, '\x40')),
  };
  const std::string fonts = "/Font << /F1 3 0 R >>";
  for (int p = 0; p < pages; ++p) {
    const int page = 7 + 4 * p;
    const std::string own = std::to_string(page + 1) + " 0 R";
    const std::string annot = std::to_string(page + 2) + " 0 R";
    std::string entries;
    std::string content = text;
    switch (p % 5) {
      case 0: entries = "/Resources << " + fonts + " >> /Contents " + own; break;
      case 1:
        entries = "/Resources << /XObject << /Fm1 4 0 R >> >> /Contents " + own;
        content = "q /Fm1 Do Q";
        break;
      case 2: entries = "/Resources << " + fonts + " >> /Contents [5 0 R " + own + "]"; break;
      case 3: entries = "/Contents " + own; break;
      default:
        entries = "/Resources << " + fonts + " /XObject << /Im1 6 0 R >> >> /Contents " + own;
        content = "q 60 0 0 30 90 690 cm /Im1 Do Q " + text;
        break;
    }
    bodies.push_back("<< /Type /Page /Parent 2 0 R " + entries + " /Annots [" + annot + " " +
                     std::to_string(page + 3) + " 0 R] >>");
    bodies.push_back(stream_body("", content));
    bodies.push_back(redact_over_name);
    // Page 14's comment has page 13 for its appearance: what page 13's
    // rewrite changes, page 14's could read.
    const std::string appearance = p == 13 ? " /AP << /N " + std::to_string(page - 4) + " 0 R >>" : "";
    bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [500 500 520 520] /Contents (note) /P " +
                     std::to_string(page) + " 0 R" + appearance + " >>");
  }
  return pdf_testing::make_pdf(bodies, "");
}

std::string saved_without_id(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text());
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  for (std::size_t at = text.find("/ID"); at != std::string::npos; at = text.find("/ID", at + 3)) {
    const std::size_t end = text.find(']', at);
    if (end != std::string::npos) text.replace(at, end - at + 1, "/ID []");
  }
  return text;
}

}  // namespace

// The marked pages are rewritten several at a time: the file comes out,
// byte for byte, as rewriting them one after another gives, whatever each
// page shares with the pages before it, and each page lost the word.
TEST(ApplyRedactions, PagesRewrittenTogetherComeOutAsRewrittenInTurn) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  for (const auto& [name, file, pages] : std::vector<std::tuple<std::string, std::string, int>>{
           {"own content", own_content_pages(40), 40}, {"every kind", pages_of_every_kind(40), 40}}) {
    pdf::CosDocument together = pdf_testing::open_text(file);
    auto report = redact::apply_redaction_marks(together, std::nullopt);
    ASSERT_TRUE(report) << name << ": " << report.error().text();
    pdf::CosDocument in_turn = pdf_testing::open_text(file);
    redact::ApplyOptions options;
    options.pages_in_turn = true;
    auto expected = redact::apply_redaction_marks(in_turn, std::nullopt, options);
    ASSERT_TRUE(expected) << name << ": " << expected.error().text();
    EXPECT_EQ(report->names_result.page_content, expected->names_result.page_content) << name;
    const std::string saved = saved_without_id(together);
    EXPECT_TRUE(saved == saved_without_id(in_turn)) << name;
    // The marks read by the caller beforehand are the ones applied.
    pdf::CosDocument read_before = pdf_testing::open_text(file);
    const redact::MarkReading marks = redact::read_redaction_marks(read_before);
    ASSERT_EQ(marks.marks.size(), static_cast<std::size_t>(pages)) << name;
    redact::ApplyOptions given;
    given.marks = &marks;
    auto from_given = redact::apply_redaction_marks(read_before, std::nullopt, given);
    ASSERT_TRUE(from_given) << name << ": " << from_given.error().text();
    EXPECT_TRUE(saved == saved_without_id(read_before)) << name;
    base_testing::TempDir dir;
    const std::string out = save_to(together, dir, "out.pdf");
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0) << name;
    EXPECT_EQ(run_command("pdftotext " + shell_quote(out) + " - | grep -c secret").output,
              std::to_string(pages) + "\n")
        << name;
    EXPECT_EQ(run_command("pdftotext " + shell_quote(out) + " - | grep -c Smith").output, "0\n") << name;
  }
}
