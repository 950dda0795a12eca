// Documents set in DejaVu Sans, Liberation Serif, Noto Sans Thai and Noto
// Sans Arabic, made into PDF by LibreOffice (a private profile) and again by
// pdftocairo: varnosta-fonts's text equals pdftotext's.
#include "../text_compare.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

// Writes small flat OpenDocument files, one for each font family, has LibreOffice convert them to
// PDF and pdftocairo rewrite those, then compares the text of both PDFs with pdftotext's. Each
// step reads the file the step before it wrote, so a failed conversion ends the test. The sizes
// returned by the comparisons are added up to show that enough text was really compared.
std::string flat_document(const std::string& family, const std::string& text) {
  // Family and text go in unescaped, so neither may hold XML markup characters such as & or <. The
  // font is named for Western, complex and Asian script alike, since Thai and Arabic take the
  // complex setting. The XML declaration must be the very first characters of the file, hence no
  // line break after the opening parenthesis.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="F" svg:font-family="')" +
         family + R"('"/></office:font-face-decls>
<office:styles><style:style style:name="Standard" style:family="paragraph">
<style:text-properties style:font-name="F" style:font-name-complex="F" style:font-name-asian="F"
 fo:font-size="14pt" style:font-size-complex="14pt"/></style:style></office:styles>
<office:body><office:text><text:p text:style-name="Standard">)" +
         text + R"(</text:p></office:text></office:body></office:document>
)";
}

TEST(FontsTextHeavy, LibreOfficeAndCairoDocuments) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftocairo");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const struct {
    const char* family;
    const char* text;
  } documents[] = {
      {"DejaVu Sans", "The quick brown fox \u2014 \u00E7a va, \u0127\u0153 \u03A9\u03BC\u03AD\u03B3\u03B1 "
                      "\u041F\u0440\u0438\u0432\u0435\u0442 fi fl ffi"},
      {"Liberation Serif", "Efficient offices \u201Cquoted\u201D \u00BD \u20AC 12,50 \u2013 na\u00EFve caf\u00E9"},
      {"Noto Sans Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A "
                         "\u0E01\u0E35\u0E48\u0E02\u0E31\u0E49\u0E19 \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"},
      {"Noto Sans Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
                           "\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
  };
  base_testing::TempDir dir("fonts-office");
  // UserInstallation takes a URL, not a plain path. A profile of its own keeps the run apart from
  // the user's settings and from an office already running.
  const std::string profile = "file://" + (dir / "profile").string();
  std::size_t compared = 0;
  for (std::size_t i = 0; i < std::size(documents); ++i) {
    const std::string name = "doc" + std::to_string(i);
    {
      // The inner block closes the stream, so the document is fully on disk before soffice opens
      // it.
      std::ofstream out(dir / (name + ".fodt"));
      out << flat_document(documents[i].family, documents[i].text);
    }
    // Without an output directory soffice writes the PDF into the current one, hence the cd. For i
    // = 0, doc0.fodt becomes doc0.pdf.
    const auto converted = run_command(
        "cd " + shell_quote(dir.path().string()) + " && soffice -env:UserInstallation=" +
            shell_quote(profile) + " --headless --norestore --convert-to pdf " + shell_quote(name + ".fodt"),
        180);
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::string office = (dir / (name + ".pdf")).string();
    const std::string cairo = (dir / (name + "-cairo.pdf")).string();
    // If soffice reports success but leaves no PDF, the test stops here, as pdftocairo has no
    // input.
    ASSERT_EQ(run_command("pdftocairo -pdf " + shell_quote(office) + " " + shell_quote(cairo)).status, 0);
    for (const std::string& file : {office, cairo}) {
      SCOPED_TRACE(std::string(documents[i].family) + " " + file);
      using namespace varnosta::fonts_text;
      // The flag does nothing to the Latin, Greek, Cyrillic and Thai texts: it only turns
      // characters from U+0590 to U+08FF, and Thai starts at U+0E00.
      compared += compare_with_pdftotext(file, RightToLeftAsPoppler);
    }
  }
  // The sum counts UTF-8 bytes without white space, not characters: the 23 Arabic letters come to
  // 46 bytes in each PDF, the 24 Thai characters to 72.
  EXPECT_GE(compared, 200u);
}

}  // namespace
