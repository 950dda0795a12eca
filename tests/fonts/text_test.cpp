// varnosta-fonts's text beside pdftotext -raw on files of the corpus, and
// every decoded character encoding back to a code that shows it.
#include "fonts_commands.hpp"

#include "base_testing/require.hpp"
#include "base_testing/temp_dir.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "text_compare.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace varnosta;
using fonts_text::compare_with_pdftotext;

// Checks text extraction in two ways: corpus files are compared with pdftotext, and a small PDF
// built in memory is checked against a fixed string before it gets the same comparison. The fixed
// string pins which font each shown string uses.
TEST(FontsText, CorpusFilesReadAsPdftotextDoes) {
  using namespace fonts_text;
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // The flags adjust the compared texts, so a file carries only those for differences it really
  // has.
  const std::pair<const char*, unsigned> files[] = {
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", None},
      {"pypdf/012-libreoffice-form/libreoffice-form.pdf", FieldValuesDrawn},
      {"pypdf/011-google-doc-document/google-doc-document.pdf", ActualTextFlags},
      {"pypdf/015-arabic/habibi.pdf", RightToLeftAsPoppler},
      {"pypdf/022-pdfkit/pdfkit.pdf", None},
      {"pypdf/024-annotations/annotated_pdf.pdf", None},
  };
  std::size_t characters = 0;
  for (const auto& [relative, known] : files) {
    characters += compare_with_pdftotext((base_testing::corpus_dir() / relative).string(), known);
    // Mismatches found by EXPECT don't stop the loop, so the remaining files are still compared.
    // Only a fatal failure or a skip ends it.
    if (HasFatalFailure() || IsSkipped()) return;
  }
  EXPECT_GE(characters, 500u);
}

// The font is part of the graphics state: Q gives back the font of its q, and
// a form shows its strings in the font current where it is painted.
TEST(FontsText, FontFollowsSavedStatesAndForms) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // F2 maps code 120 (x) to A and 121 (y) to B, while F1 leaves them as they are. After Q, xyxy
  // must therefore read ABAB; if F1 stayed current it would read xyxy.
  const std::string page =
      "BT /F2 12 Tf 72 700 Td q /F1 12 Tf (plain xy ) Tj Q (xyxy) Tj ET /Fm0 Do";
  // The form sets no font, so yx reads BA through the F2 current at Do.
  const std::string form = "BT 72 600 Td (yx) Tj ET";
  const auto stream = [](const std::string& entries, const std::string& data) {
    // Length covers the data alone, without the line break before endstream.
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  // References such as 6 0 R count positions in this list from 1, so moving an entry means
  // renumbering them.
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources "
      "<< /Font << /F1 4 0 R /F2 5 0 R >> /XObject << /Fm0 7 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
      "<< /BaseEncoding /WinAnsiEncoding /Differences [120 /A /B] >> >>",
      stream("", page),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", form),
  });
  const pdf::CosDocument document = pdf_testing::open_text(file);
  const auto texts = fonts_tool::page_texts(document);
  ASSERT_TRUE(texts) << texts.error();
  ASSERT_EQ(texts->size(), 1u);
  EXPECT_EQ(texts->front(), "plain xy ABABBA");
  base_testing::TempDir dir("fonts-text");
  const std::string path = (dir / "states.pdf").string();
  // The temporary stream closes at the end of this statement, before the file is read back.
  std::ofstream(path, std::ios::binary) << file;
  // Without its two spaces the expected text is plainxyABABBA, 13 bytes.
  EXPECT_GE(compare_with_pdftotext(path), 13u);
}

}  // namespace
