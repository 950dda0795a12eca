// Stamps that other programs wrote with only a name get an appearance in the
// display copy, never in the committed file; the appearances are kept for
// the next commit.
#include "engine/display_copy.hpp"

#include "annot/comment_access.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace annot = varnosta::annot;
namespace forms = varnosta::forms;

// Bodies become objects in list order, numbered from 1: the catalog comes first and names its page
// tree as 2 0 R. Inserting a body in the middle shifts every later number, so the references in
// the text must shift with it.
std::string make_pdf(const std::vector<std::string>& bodies) {
  engine_test::PdfBuilder b;
  for (const std::string& body : bodies) b.add(body);
  return b.build();
}

// A failed open is recorded by EXPECT_TRUE and yields an empty document, so the caller goes on and
// reports its own failures too.
pdf::CosDocument open_text(const std::string& text) {
  auto opened = pdf::open_document(engine_test::shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(opened);
  return opened ? std::move(*opened) : pdf::CosDocument();
}

// Page 3 lists stamps 5 to 11; page 4 lists 5 again. 5: Approved, 6: no
// Name, 7: TopSecret in blue, 8: a custom name at half opacity, 9: half a
// point wide, 10: the engine's own (VNStamp), 11: already drawn.
std::string stamps_file() {
  // The twelfth body is the form XObject that stamp 11 names as 12 0 R. Its stream has no content,
  // so stamp 11 counts as drawn while adding no text to the page.
  return make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 650 250 700] /Name /Approved >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 550 250 600] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 450 250 500] /Name /TopSecret /C [0 0 1] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 350 250 400] /Name /Custom /CA 0.5 >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 250 50.5 300] /Name /Approved >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 150 250 200] /Name /Final /VNStamp true >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 50 250 100] /Name /Final /AP << /N 12 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream",
  });
}

// Everything one commit needs, kept together so that a second build sees the same two caches as
// the first.
struct Built {
  pdf::CosDocument document;
  pdf::SharedBuffer committed;
  pdf::SharedBuffer display;
  forms::AppearanceCache form_appearances;
  AppearanceCache appearances;
};

// Both caches go in by reference and are filled or read by the build, so calling this twice on one
// Built imitates two commits in a row. The signature list is empty, which leaves stamps and
// comments as the only things these tests give it to draw.
pdf::SharedBuffer build(Built& b) {
  std::vector<varnosta::sign::SignatureReport> signatures;
  return build_display_copy(b.document, b.committed, signatures, ValidityLabels{}, b.form_appearances,
                            b.appearances);
}

// The first build runs here, so a test receives caches that already hold its results. The document
// is parsed from the same text as the committed buffer.
Built open_built(const std::string& text) {
  Built b;
  b.committed = engine_test::shared(text);
  b.document = open_text(text);
  b.display = build(b);
  return b;
}

// Follows AP, then N, to a stream and returns its decoded bytes, at most 1 << 20 (1048576) of
// them. An empty string stands for a missing AP, a missing N, an N that is no stream, a failed
// decode or a stream without content. ap_holder stays in scope for as long as ap is read.
std::string normal_content(const pdf::CosDocument& document, std::uint32_t number) {
  const pdf::CosDictionary dict = annot::load_annotation_dict(document, number, 0);
  pdf::SharedObject ap_holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict.get("AP"), ap_holder);
  if (ap == nullptr || ap->get("N") == nullptr) return {};
  const pdf::SharedObject normal = pdf::resolve_object(document, *ap->get("N"));
  const pdf::CosStream* stream = normal->as_stream();
  if (stream == nullptr) return {};
  auto decoded = pdf::decode_stream(*stream, 1 << 20);
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

TEST(DisplayCopyStamps, DrawsNamedStampsOnlyInTheDisplayCopy) {
  Built b = open_built(stamps_file());
  // Buffers are shared pointers, so this compares identity: a different pointer means that a
  // separate copy was made.
  ASSERT_NE(b.display, b.committed);
  auto opened = pdf::open_document(b.display, pdf::SecurityCredentials::none());
  ASSERT_TRUE(opened);
  const struct {
    std::uint32_t number;
    bool drawn;
    const char* starts;
  } cases[] = {
      {5, true, ""}, {6, true, ""}, {7, true, ""}, {8, true, "/GS0 gs\n0.45 0.45 0.45 RG\n1 w\n50.5 350.5 199 49 re\n"},
      {9, false, ""}, {10, false, ""},
  };
  for (const auto& c : cases) {
    const std::string content = normal_content(*opened, c.number);
    EXPECT_EQ(!content.empty(), c.drawn) << c.number;
    EXPECT_EQ(content.substr(0, std::string(c.starts).size()), c.starts) << c.number << "\n" << content;
  }
  // The stamp of pages 3 and 4 is drawn once; four generations in all.
  EXPECT_EQ(b.appearances.generations, 4u);
  // One kept entry for each of stamps 5 to 8. Stamp 9 is only 50.5 - 50 = 0.5 wide, 10 carries
  // VNStamp and 11 has its own AP, so none of those three is generated.
  EXPECT_EQ(b.appearances.entries.size(), 4u);
  // TopSecret keeps its own blue.
  EXPECT_NE(normal_content(*opened, 7).find("0 0 1 RG"), std::string::npos) << normal_content(*opened, 7);
  // The parsed document itself gained nothing.
  EXPECT_TRUE(normal_content(b.document, 5).empty());

  // The checks above need no outside program; the ones below read the text back through pdftotext.
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  base_testing::TempDir dir("display-stamps");
  const auto path = dir.path() / "display.pdf";
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before pdftotext opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.display->data()), static_cast<std::streamsize>(b.display->size()));
  const std::string text =
      base_testing::run_command("pdftotext -f 1 -l 1 " + base_testing::shell_quote(path.string()) + " -", 60).output;
  // Stamp 6 has no Name and is drawn as DRAFT, the default name for stamps in PDF.
  for (const char* caption : {"APPROVED", "DRAFT", "TOP SECRET"}) {
    EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
  }
  // Stamps 10 and 11 are both named Final, so this word on the page would mean that one of them
  // had been drawn after all.
  EXPECT_EQ(text.find("FINAL"), std::string::npos) << text;

  // The next commit reuses every kept appearance.
  const pdf::SharedBuffer again = build(b);
  EXPECT_EQ(b.appearances.generations, 4u);
  EXPECT_EQ(b.appearances.reuses, 4u);
  // Compares bytes, not pointers: the same input and kept appearances must give an identical file.
  EXPECT_EQ(*again, *b.display);
}

// A free-text comment without an appearance, which pdftoppm and mutool
// draw from its /DA and text: the display copy draws it, in red as its /DA
// asks. It was not drawn.
TEST(DisplayCopyStamps, FreeTextWithoutAppearanceIsDrawn) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // The fourth body is the comment itself, object 4, which normal_content looks up below.
  Built b = open_built(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [20 80 280 120] /DA (/Helv 18 Tf 1 0 0 rg) "
      "/Contents (Nota sem aparencia) /F 4 >>",
  }));
  ASSERT_NE(b.display, b.committed);
  EXPECT_TRUE(normal_content(b.document, 4).empty()) << "the parsed document gains nothing";
  base_testing::TempDir dir("display-free-text");
  const auto path = dir.path() / "display.pdf";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.display->data()), static_cast<std::streamsize>(b.display->size()));
  const std::string q = base_testing::shell_quote(path.string());
  EXPECT_NE(base_testing::run_command("pdftotext " + q + " -", 60).output.find("Nota sem aparencia"), std::string::npos);
  const std::string out = (dir.path() / "page").string();
  // At 36 dots per inch a point is half a pixel, so the 300 by 200 page becomes 150 by 100 pixels.
  // With -singlefile the name gets no page number, which is why page.ppm is read next.
  ASSERT_EQ(base_testing::run_command("pdftoppm -r 36 -singlefile " + q + " " + base_testing::shell_quote(out), 60).status,
            0);
  const auto picture = base_testing::read_ppm(out + ".ppm");
  ASSERT_TRUE(picture);
  int red = 0;
  for (std::size_t i = 0; i + 2 < picture->rgb.size(); i += 3) {
    // Only strongly red pixels count. A glyph edge half covered over white is about (255, 128,
    // 128) and is left out, so the threshold below rests on solid strokes.
    if (picture->rgb[i] > 150 && picture->rgb[i + 1] < 100 && picture->rgb[i + 2] < 100) ++red;
  }
  EXPECT_GT(red, 50);

}

// A link, a square and a stamp with /VNOutline all lack an AP, yet none of them is drawn.
TEST(DisplayCopyStamps, NothingToDrawKeepsTheCommittedBuffer) {
  Built b = open_built(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /VNOutline [0 0 1 1 0 1] >>",
  }));
  // The same pointer must come back, not an equal copy, so a document with nothing to draw costs
  // no second buffer.
  EXPECT_EQ(b.display, b.committed);
  EXPECT_EQ(b.appearances.generations, 0u);
}

}  // namespace
