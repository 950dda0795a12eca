/*
 * Checks the three ways a signature label becomes page content: Helvetica text, the embedded Inter
 * font, and outlines taken from a script face. Each way yields a layer of content bytes and
 * resources, which the tests search for operators and, for Inter, also save into a PDF that
 * outside tools read back. The Inter and face ways fall back to Helvetica with an English label
 * chosen by a state number when the label cannot be shaped. The last test starts one step earlier,
 * with the choice of the font for a set of labels.
 */
#include "sign/label_text.hpp"

#include "fonts/script_runs.hpp"
#include "sign/marks.hpp"
#include "sign/signature_appearance.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

std::string text(const pdf::ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(LabelText, StandardWayFitsTheLabel) {
  // A = 6.614; size = min(18.6, 141 / 6.614) = 18.6; x = 4.5;
  // y = (30 - 13.392) / 2 = 8.304.
  const sign::LabelLayer layer = sign::standard_label_content("Signature valid", {0, 0, 150, 30});
  // A is the width of the label at size 1 by the Helvetica metrics, and 141 is the box width less
  // 4.5 on both sides. At 18.6 the text is about 123 wide, so here the height sets the size and
  // not the width.
  EXPECT_EQ(text(layer.content), "BT\n/Cap 18.6 Tf\n0 g\n1 0 0 1 4.5 8.304 Tm\n(Signature valid) Tj\nET\n");
  const pdf::CosObject* fonts = layer.resources.get("Font");
  ASSERT_NE(fonts, nullptr);
  const pdf::CosObject* cap = fonts->as_dictionary()->get("Cap");
  ASSERT_NE(cap, nullptr);
  EXPECT_TRUE(cap->as_dictionary()->get("BaseFont")->is_name("Helvetica"));
  EXPECT_TRUE(cap->as_dictionary()->get("Encoding")->is_name("WinAnsiEncoding"));
}

TEST(LabelText, TooSmallABoxDrawsNothingButKeepsTheFont) {
  const sign::LabelLayer layer = sign::standard_label_content("Signature valid", {0, 0, 150, 1.5});
  // Text scaled as above, 18.6 for a height of 30, would be only about 0.93 high in this box. The
  // layer then has no operators, yet its resources stay the same in kind, so they can be used
  // without a special case.
  EXPECT_TRUE(layer.content.empty());
  EXPECT_NE(layer.resources.get("Font"), nullptr);
}

// The single WinAnsi byte E1, which the writer puts in octal.
TEST(LabelText, NonAsciiLettersAreWinAnsiBytes) {
  // C3 A1 is the UTF-8 form of U+00E1, two bytes that have to become one. The hex escape ends
  // before the l, which is no hex digit.
  const sign::LabelLayer layer = sign::standard_label_content("Assinatura v\xC3\xA1lida", {0, 0, 150, 30});
  // The doubled backslash looks for the four characters \341 in the content, not for the byte
  // itself.
  EXPECT_NE(text(layer.content).find("(Assinatura v\\341lida) Tj"), std::string::npos) << text(layer.content);
}

TEST(LabelText, NumberOperands) {
  // Whole numbers become integers and the rest are rounded to four decimals, with halves going
  // away from zero: -0.00005 gives -0.0001. A whole number as large as 2e15 stays a real.
  EXPECT_EQ(sign::label_number(18.0), pdf::CosObject::integer(18));
  EXPECT_EQ(sign::label_number(8.30449), pdf::CosObject::real(8.3045));
  EXPECT_EQ(sign::label_number(-0.00005), pdf::CosObject::real(-0.0001));
  EXPECT_EQ(sign::label_number(2e15), pdf::CosObject::real(2e15));
}

}  // namespace

#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fstream>
#include <iterator>

namespace {

// A Cyrillic label drawn the Inter way, as the content of a page saved as an
// incremental update: pdftotext reads it back (through ActualText and the
// embedded font's Unicode map) and pdffonts lists Inter as embedded.
TEST(LabelText, InterWayCarriesACyrillicLabel) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  const std::string label = "\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C \xD0\xB4\xD0\xB5\xD0\xB9\xD1\x81"
                            "\xD1\x82\xD0\xB2\xD0\xB8\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB0";  // Подпись действительна
  // The bodies are numbered from 1 in this order, which makes the page object 3, the one replaced
  // below.
  const std::string base = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 60] >>",
  });
  pdf::CosDocument document = varnosta::pdf_testing::open_text(base);
  const sign::InterLabel shaped = sign::shape_inter_label(document, label);
  ASSERT_FALSE(shaped.no_font);
  const sign::LabelLayer layer = sign::inter_label_content(shaped, label, 0, {0, 0, 300, 60});
  ASSERT_FALSE(layer.content.empty());
  // The Span dictionary opens the marked content that carries ActualText, from which a reader
  // takes the label instead of guessing it from the glyphs.
  EXPECT_NE(std::string(layer.content.begin(), layer.content.end()).find("/Span <<"), std::string::npos);
  // The content stream is added first, because the page needs its object number for the Contents
  // reference.
  const pdf::CosObjectId content = pdf::add_new_object(
      document, pdf::CosObject::stream(pdf::new_stream(pdf::CosDictionary{}, layer.content)));
  // The page is copied, extended and stored again under its own number, so that the Kids array
  // still points to it and the entries it already had, such as MediaBox, are kept.
  pdf::CosDictionary page = pdf::clone_dict_entries(*pdf::get_object(document, 3, 0)->as_dictionary());
  pdf::dict_set(page, "Contents", pdf::CosObject::reference(content.number, content.generation));
  pdf::dict_set(page, "Resources", pdf::CosObject::dictionary(pdf::clone_dict_entries(layer.resources)));
  pdf::set_object(document, 3, 0, pdf::CosObject::dictionary(std::move(page)));
  const auto saved = pdf::save_incremental(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  // An incremental save only appends, so the file has to begin with the untouched bytes of the
  // base.
  ASSERT_TRUE(std::equal(base.begin(), base.end(), saved->begin()));

  base_testing::TempDir dir("label-text");
  const std::string path = (dir.path() / "label.pdf").string();
  // The stream is a temporary that is closed at the end of this statement. Held in a variable it
  // could still have unwritten data when pdftotext opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                               static_cast<std::streamsize>(saved->size()));
  const auto text = base_testing::run_command("pdftotext " + base_testing::shell_quote(path) + " -");
  EXPECT_NE(text.output.find(label), std::string::npos) << text.output;
  const auto fonts = base_testing::run_command("pdffonts " + base_testing::shell_quote(path));
  bool embedded_inter = false;
  std::istringstream lines(fonts.output);
  for (std::string line; std::getline(lines, line);) {
    // pdffonts prints one row per font with yes and no columns. Both words are looked for in the
    // same row, so the yes of another font does not count.
    if (line.find("Inter") != std::string::npos && line.find(" yes ") != std::string::npos) embedded_inter = true;
  }
  EXPECT_TRUE(embedded_inter) << fonts.output;

  // A label that shapes to nothing is drawn in Helvetica with the English label.
  const sign::InterLabel empty = sign::shape_inter_label(document, "");
  EXPECT_TRUE(empty.no_font);
  // The state number picks the English label: 2 gives "Signature invalid", and 1 gives "Validity
  // unknown" in the face test below.
  const sign::LabelLayer fallback = sign::inter_label_content(empty, "", 2, {0, 0, 300, 60});
  EXPECT_NE(std::string(fallback.content.begin(), fallback.content.end()).find("(Signature invalid) Tj"),
            std::string::npos);
}

}  // namespace

namespace {

// A missing file does not throw: the stream fails to open and the result is empty, which the
// caller takes as the face not being installed.
std::vector<std::uint8_t> read_face(const char* name) {
  const std::string path = std::string("/usr/share/fonts/truetype/noto/") + name;
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The largest x of the drawn points (every "m" and "l" operation).
double right_edge(const std::string& content) {
  // With no points drawn this value comes back unchanged and fails the lower bound of the caller,
  // so an empty drawing cannot pass as right-aligned.
  double right = -1e9;
  std::istringstream ops(content);
  for (std::string line; std::getline(ops, line);) {
    // The operands come before the operator, so the operator ends the line and x is the first
    // number: "12.5 3 l" gives 12.5. Curves are not counted.
    if (!line.ends_with(" m") && !line.ends_with(" l")) continue;
    right = std::max(right, std::stod(line.substr(0, line.find(' '))));
  }
  return right;
}

// The face way, through the Noto faces of fonts-noto-core: Thai drawn as
// outlines from the left with ActualText; Arabic right-aligned.
TEST(LabelText, FaceWayDrawsOutlines) {
  const auto thai = read_face("NotoSansThai-Regular.ttf");
  const auto arabic = read_face("NotoSansArabic-Regular.ttf");
  TOLVANESK_REQUIRE(!thai.empty() && !arabic.empty(), "the Noto Sans Thai and Arabic faces (fonts-noto-core)");
  const std::string thai_label = "\xE0\xB8\xA5\xE0\xB8\xB2\xE0\xB8\xA2\xE0\xB9\x80\xE0\xB8\x8B\xE0\xB9\x87\xE0\xB8\x99";
  const sign::LabelLayer drawn = sign::face_label_content(thai, false, thai_label, 0, {0, 0, 200, 40});
  const std::string content(drawn.content.begin(), drawn.content.end());
  EXPECT_TRUE(content.starts_with("/Span <<")) << content.substr(0, 80);
  // The fill, the restored graphics state and the end of the marked content close what the Span
  // opened at the start.
  EXPECT_TRUE(content.ends_with("f\nQ\nEMC\n"));
  // Outlines are plain paths and need no font resource.
  EXPECT_TRUE(drawn.resources.empty());
  const std::string arabic_label = "\xD8\xAA\xD9\x88\xD9\x82\xD9\x8A\xD8\xB9";  // توقيع
  const sign::LabelLayer right = sign::face_label_content(arabic, true, arabic_label, 0, {0, 0, 200, 40});
  const double edge = right_edge(std::string(right.content.begin(), right.content.end()));
  // The text should end at 200 - 6 = 194, where 6 is the same share of the height 40 as 4.5 is of
  // 30. Half a unit above is allowed for rounding, and ten below for the space beside the last
  // glyph and for curves that right_edge leaves out.
  EXPECT_LE(edge, 200 - 6 + 0.5);
  EXPECT_GT(edge, 200 - 6 - 10);
  // A face that cannot shape the label: Helvetica with the English label.
  const sign::LabelLayer fallback = sign::face_label_content(thai, false, "", 1, {0, 0, 200, 40});
  EXPECT_NE(std::string(fallback.content.begin(), fallback.content.end()).find("(Validity unknown) Tj"),
            std::string::npos);
}

}  // namespace

namespace {

// Labels in Arabic, Thai and Japanese take the built-in faces, and are drawn
// as their outlines with the label as ActualText, not as the English label.
TEST(LabelText, ScriptLabelsTakeTheBuiltinFaces) {
  // Without the script faces in the build there is nothing to choose, so the test is skipped and
  // does not fail.
  if (!varnosta::fonts::build_has_font_checkout()) GTEST_SKIP() << "built without the script faces";
  const struct {
    std::array<std::string, 3> labels;
    bool arabic;
  } cases[] = {
      {{"\u062A\u0648\u0642\u064A\u0639 \u0635\u0627\u0644\u062D", "\u063A\u064A\u0631 \u0645\u0639\u0631\u0648\u0641",
        "\u062A\u0648\u0642\u064A\u0639 \u063A\u064A\u0631 \u0635\u0627\u0644\u062D"},
       true},
      {{"\u0E25\u0E32\u0E22\u0E40\u0E0B\u0E47\u0E19\u0E43\u0E0A\u0E49\u0E44\u0E14\u0E49",
        "\u0E44\u0E21\u0E48\u0E17\u0E23\u0E32\u0E1A", "\u0E25\u0E32\u0E22\u0E40\u0E0B\u0E47\u0E19\u0E44\u0E21\u0E48\u0E16\u0E39\u0E01"},
       false},
      {{"\u7F72\u540D\u306F\u6709\u52B9\u3067\u3059", "\u4E0D\u660E", "\u7F72\u540D\u306F\u7121\u52B9\u3067\u3059"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels[0]);
    // A new context for each case keeps the face and labels chosen for one script from being seen
    // by the next.
    varnosta::sign::MarkContext context;
    varnosta::sign::choose_label_font(c.labels, context);
    ASSERT_EQ(context.label_font, varnosta::sign::LabelFontKind::Face);
    EXPECT_EQ(context.face_is_arabic, c.arabic);
    // The labels have to come through as given, since a fallback would put other words in their
    // place.
    EXPECT_EQ(context.labels, c.labels);
    const varnosta::sign::LabelLayer layer =
        varnosta::sign::face_label_content(context.face, c.arabic, c.labels[0], 0, {0, 0, 200, 40});
    const std::string content(layer.content.begin(), layer.content.end());
    EXPECT_NE(content.find("/Span <</ActualText "), std::string::npos) << content.substr(0, 200);
    EXPECT_NE(content.find(" l\n"), std::string::npos) << content.substr(0, 200);  // the outlines
    // Helvetica text would show its label in plain letters, so finding the English words would
    // mean that the face had been given up.
    EXPECT_EQ(content.find("Signature valid"), std::string::npos);
  }
}

}  // namespace
