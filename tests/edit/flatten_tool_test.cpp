// varnosta-edit flatten on named corpus files, judged by qpdf --check, the
// renders of pdftoppm and mutool draw beside the original's render with its
// annotations, Poppler's annotation list (python3-gi) and qpdf's JSON of
// the form.
#include "flatten_judge.hpp"

#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

using namespace flatten_judge;

TEST(FlattenTool, NamedFilesLookTheSameAndLoseTheirAnnotations) {
  for (const char* program : {"qpdf", "pdftoppm", "mutool"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c \"import gi; gi.require_version('Poppler', '0.18')\"").status == 0,
                    "python3-gi with Poppler");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  // 024's three comments have no appearance and are written inline: the
  // comment builders draw them, where the renderers draw looks of their own
  // for comments without one (a known difference in the pictures).
  for (const std::string name :
       {"qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf", "qpdf/qpdf/qtest/qpdf/annotations-rotated-180.pdf",
        "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf", "qpdf/qpdf/qtest/qpdf/form-filled-by-acrobat.pdf",
        "pypdf/024-annotations/annotated_pdf.pdf"}) {
    SCOPED_TRACE(name);
    const std::string file = corpus(name);
    TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
    const bool own_looks = name.starts_with("pypdf/024");
    const double floor = own_looks ? 28.0 : 38.0;
    const auto out = dir / "flat.pdf";
    const auto r = run_command(fmt::format("{} flatten {} {} --comments --fields", tool(), q(file), q(out)), 120,
                               base_testing::ErrorOutput::merged);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, run_command("qpdf --check " + q(file), 60).status);
    const int pages = page_count(file);
    EXPECT_GE(lowest_psnr(dir.path(), file, out.string(), pages, false), floor);
    EXPECT_GE(lowest_psnr(dir.path(), file, out.string(), pages, true), floor);
    const auto before = poppler_annotations(dir.path(), file), after = poppler_annotations(dir.path(), out.string());
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t p = 0; p < before.size(); ++p) {
      // Only the links stay.
      EXPECT_EQ(after[p].size(), after[p].count("link")) << "page " << p + 1;
      EXPECT_EQ(after[p].count("link"), before[p].count("link")) << "page " << p + 1;
    }
    EXPECT_TRUE(field_pages(out.string()).empty());
    const auto shown = run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60);
    EXPECT_NE(shown.status, 2);
    std::ifstream in(dir / "qdf.pdf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("/VNMark /Flattened"), std::string::npos);
    EXPECT_NE(text.find("/VNFl0 Do"), std::string::npos);
  }
}

// A form as LibreOffice writes it (NeedAppearances, the typed values
// "Alice" and "Bob", appearances that draw nothing): flattened, its fields
// are gone and the pages show the values, as readers showed them.
TEST(FlattenTool, TypedValuesOfAFormThatAsksReadersToDrawIt) {
  for (const char* program : {"pdftotext", "qpdf"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  const base_testing::TempDir dir;
  const std::string file = corpus("pypdf/012-libreoffice-form/libreoffice-form.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
  const auto out = dir / "flat.pdf";
  const auto r = run_command(fmt::format("{} flatten {} {} --fields", tool(), q(file), q(out)), 120,
                             base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(field_pages(out.string()).empty());
  const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_NE(text.find("Alice"), std::string::npos) << text;
  EXPECT_NE(text.find("Bob"), std::string::npos) << text;
}

TEST(FlattenTool, OnePageAloneKeepsTheOthers) {
  for (const char* program : {"qpdf"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c \"import gi; gi.require_version('Poppler', '0.18')\"").status == 0,
                    "python3-gi with Poppler");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  // Page 1 of fields-two-pages alone: page 2's fields stay.
  const std::string fields = corpus("qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf");
  const auto one = dir / "one.pdf";
  auto r = run_command(fmt::format("{} flatten {} {} --fields --pages 1", tool(), q(fields), q(one)), 120,
                       base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::multiset<int> kept = field_pages(one.string());
  EXPECT_EQ(kept.count(1), 0u);
  EXPECT_EQ(kept.count(2), field_pages(fields).count(2));
  EXPECT_GT(kept.count(2), 0u);

  // Pages 3 and 4 of rotated-shared-annotations-1 list one Annots array:
  // page 3 flattened alone leaves page 4's comments.
  const std::string shared = corpus("qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf");
  const auto third = dir / "third.pdf";
  r = run_command(fmt::format("{} flatten {} {} --comments --fields --pages 3", tool(), q(shared), q(third)), 120,
                  base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(third), 60).status, 0);
  const auto before = poppler_annotations(dir.path(), shared), after = poppler_annotations(dir.path(), third.string());
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2], (std::multiset<std::string>{"link"}));
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[1], before[1]);
}

TEST(FlattenTool, AnUndrawableTextIsRefusedAndNothingWritten) {
  const base_testing::TempDir dir;
  const std::string page =
      "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
      "4 0 obj << /Type /Annot /Subtype /FreeText /Rect [10 10 150 40] /DA (/Helv 12 Tf 0 g) "
      "/Contents <FEFF4E2D> >> endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
  std::ofstream(dir / "in.pdf", std::ios::binary) << page;
  const auto out = dir / "out.pdf";
  const auto r = run_command(fmt::format("{} flatten {} {} --comments", tool(), q(dir / "in.pdf"), q(out)), 60,
                             base_testing::ErrorOutput::merged);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("can't flatten a comment on page 1: it shows ? in place of"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A Helvetica field whose value holds "π", in a form that asks readers to
// draw it: flattened, the value is on the page, the "π" drawn from a
// fallback face (pdftotext reads it, pdftoppm puts ink where it stands),
// and a named qpdf form with "π" in its values flattens too.
TEST(FlattenTool, ACharacterTheFieldFontLacksIsDrawnFromAFallbackFace) {
  for (const char* program : {"pdftotext", "pdftoppm", "qpdf"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  const base_testing::TempDir dir;
  const std::string page =
      "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true "
      "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
      "4 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (pi) /P 3 0 R /Rect [20 100 180 130] /F 4 "
      "/DA (/Helv 12 Tf 0 g) /V <FEFF03C00020003D00200033002C00310034> >> endobj\n"
      "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> endobj\n"
      "trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n";
  std::ofstream(dir / "in.pdf", std::ios::binary) << page;
  const auto out = dir / "out.pdf";
  const auto r = run_command(fmt::format("{} flatten {} {} --fields", tool(), q(dir / "in.pdf"), q(out)), 60,
                             base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(field_pages(out.string()).empty());
  const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_NE(text.find("\xCF\x80 = 3,14"), std::string::npos) << text;
  ASSERT_EQ(run_command(fmt::format("pdftoppm -r 72 {} {}", q(out), q(dir / "page")), 60).status, 0);
  const auto picture = base_testing::read_ppm(dir / "page-1.ppm");
  ASSERT_TRUE(picture.has_value());
  // The "π" sits in the first 10 points of the field's text, from x = 22.
  std::size_t ink = 0;
  for (int y = 70; y < 100; ++y) {
    for (int x = 21; x < 31; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * picture->width + x) * 3;
      if (picture->rgb[at] < 128 && picture->rgb[at + 1] < 128 && picture->rgb[at + 2] < 128) ++ink;
    }
  }
  EXPECT_GE(ink, 8u);

  const std::string qpdf_form = corpus("qpdf/qpdf/qtest/qpdf/field-types.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(qpdf_form), qpdf_form);
  const auto flat = dir / "field-types.pdf";
  const auto f = run_command(fmt::format("{} flatten {} {} --fields", tool(), q(qpdf_form), q(flat)), 120,
                             base_testing::ErrorOutput::merged);
  ASSERT_EQ(f.status, 0) << f.output;
  EXPECT_NE(run_command("pdftotext " + q(flat) + " -", 60).output.find("salad \xCF\x80"), std::string::npos);
}

}  // namespace
