// A paragraph rewritten with letters its font lacks keeps that font for the
// letters it has. The fixtures are made here with ReportLab, which embeds a
// subset of DejaVu Serif Bold holding only the letters the page shows; one
// of them then gets the whole program under the same subset name. MuPDF
// tells which font draws each letter of the result, pdftotext reads it.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string bin(const char* name) { return std::string(TOLVANESK_BIN_DIR) + "/" + name; }

constexpr const char* python = "/usr/bin/python3";
constexpr const char* serif_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

// A title and a line in DejaVu Serif Bold, subset by ReportLab; with
// `whole`, the font's program is the whole face, its name still tagged.
constexpr const char* make_title = R"(
import sys, pikepdf
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
out, face, whole = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
pdfmetrics.registerFont(TTFont('SerifBold', face))
c = canvas.Canvas(out, pagesize=(612, 792))
c.setFont('SerifBold', 24)
c.drawString(72, 700, 'Estrategia de Marketing')
c.setFont('SerifBold', 12)
c.drawString(72, 600, 'Outra linha do documento.')
c.save()
if whole:
    pdf = pikepdf.open(out, allow_overwriting_input=True)
    fonts = pdf.pages[0].Resources.Font
    font = [fonts[k] for k in fonts.keys() if 'DejaVu' in str(fonts[k].BaseFont)][0]
    data = open(face, 'rb').read()
    font.FontDescriptor.FontFile2 = pdf.make_stream(data)
    font.FontDescriptor.FontFile2.Length1 = len(data)
    pdf.save(out)
)";

// Each run of the page's first line with the font MuPDF names for it.
constexpr const char* runs_of_title = R"(
import sys, fitz
document = fitz.open(sys.argv[1])
line = document[0].get_text('dict')['blocks'][0]['lines'][0]
for span in line['spans']:
    print(span['font'] + '\t' + span['text'])
)";

TEST(KeepFontTool, LettersTheSubsetLacksAloneLeaveItsFont) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command(std::string(python) + " -c 'import reportlab, pikepdf, fitz'").status == 0,
                    "python3-reportlab, python3-pikepdf and python3-fitz");
  TOLVANESK_REQUIRE(std::filesystem::exists(serif_bold), serif_bold);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir("keep-font");
  const std::string typed = "Estrat\u00E9gia de a\u00E7\u00E3o";
  const struct {
    const char* name;
    bool whole;
    // The runs of the new title: font, letters.
    const char* runs;
  } cases[] = {
      // The subset has no é, ç or ã: those alone come from Times-Bold.
      {"subset", false,
       "DejaVuSerif-Bold\tEstrat\nTimes-Bold\t\u00E9\nDejaVuSerif-Bold\tgia de a\nTimes-Bold\t\u00E7\u00E3\n"
       "DejaVuSerif-Bold\to\n"},
      // The program holds them: the whole title stays in the face, its
      // program embedded again under the font's own name.
      {"whole program", true, "DejaVuSerif-Bold\tEstrat\u00E9gia de a\u00E7\u00E3o\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = (dir.path() / "in.pdf").string();
    const std::string out = (dir.path() / "out.pdf").string();
    ASSERT_EQ(run_command(std::string(python) + " -c " + shell_quote(make_title) + " " + shell_quote(in) + " " +
                          serif_bold + " " + (c.whole ? "1" : "0"))
                  .status,
              0);
    const auto rewritten =
        run_command(bin("varnosta-edit") + " rewrite " + shell_quote(in) + " 1 1 " + shell_quote(typed) + " " + shell_quote(out));
    ASSERT_EQ(rewritten.status, 0) << rewritten.output;
    EXPECT_EQ(run_command(std::string(python) + " -c " + shell_quote(runs_of_title) + " " + shell_quote(out) + " 2>/dev/null")
                  .output,
              c.runs);
    const auto text = run_command("pdftotext -q -l 1 " + shell_quote(out) + " -");
    EXPECT_EQ(text.output.substr(0, text.output.find('\n')), typed);
    EXPECT_NE(text.output.find("Outra linha do documento."), std::string::npos) << text.output;
  }
}

}  // namespace
