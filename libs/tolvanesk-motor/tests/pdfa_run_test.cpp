// converter-pdfa and verificar-pdfa through the worker's command line, the
// files judged by the outside tools: a file with a font it doesn't embed,
// device CMYK and a text attachment converts; the notes of what left it or
// was embedded reach the report in Portuguese; the check lists its findings
// in Portuguese with what the conversion mends.
#include "funcoes/pdfa_textos.hpp"
#include "motor_run.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "preflight/document_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::run_motor;
using nlohmann::json;
namespace preflight = varnosta::preflight;

// Returns the body of a stream object. /Length counts the data alone, not the newlines around it:
// "/P Do" gives /Length 5. An empty dict leaves a dictionary that holds just /Length.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page of Helvetica text in CMYK black, with a text file attached.
std::string ordinary_file() {
  // The objects refer to one another by their place in this list: the page's /Contents 5 0 R is
  // the fifth string, the filespec's 7 0 R the seventh. A string put in the middle shifts the
  // numbers after it, and the references must follow.
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(nota.txt) 6 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream("", "0 0 0 1 k BT /F1 24 Tf 72 700 Td (Relatorio anual de vendas) Tj ET"),
      "<< /Type /Filespec /F (nota.txt) /EF << /F 7 0 R >> >>",
      stream("/Type /EmbeddedFile", "texto simples"),
  });
}

// A page that draws a PostScript XObject, which the conversion can't mend.
std::string postscript_file() {
  // The page reaches the PostScript object by name: /P in the content stream is looked up in
  // /Resources, which points at 5 0 R, the last string here.
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /P 5 0 R >> >> >>",
      stream("", "/P Do"),
      stream("/Type /XObject /Subtype /PS", "0 0 moveto"),
  });
}

// GoogleTest builds a new fixture object for each test, so each has a directory of its own and
// names such as in.pdf and out.pdf can recur between tests.
class PdfaRun : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the path goes to the worker. Binary mode keeps line ends as they are, which the /Length
    // values count on.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  base_testing::TempDir dir_;
};

// Both languages must match within one entry of avisos: the English as a fragment of mensagem, the
// Portuguese as the whole of texto. A fragment is enough to pin a name, such as Helvetica, that
// the Portuguese sentence leaves out.
bool has_note(const json& report, std::string_view english, std::string_view texto) {
  // The report is const, and operator[] on a const json must not be given a key that isn't there,
  // so the key is looked for first.
  if (!report.contains("avisos")) return false;
  for (const json& a : report["avisos"]) {
    const std::string m = a.value("mensagem", "");
    if (m.find(english) != std::string::npos && a.value("texto", "") == texto) return true;
  }
  return false;
}

TEST_F(PdfaRun, ConvertedFilesPassTheOutsideTools) {
  for (const char* program : {"qpdf", "exiftool", "pdffonts", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(program);
  // The input names Helvetica without embedding it, so the worker needs a system font to embed in
  // its place. Nimbus Sans is the URW counterpart of Helvetica.
  TOLVANESK_REQUIRE(fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"), "fonts-urw-base35");
  const fs::path in = write("in.pdf", ordinary_file());
  // Typed as std::string, not const char*, so that the joins, the substr and the comparisons with
  // == below work on text and not on pointers.
  for (const std::string level : {"2b", "3b", "2u"}) {
    const fs::path out = dir_.path() / ("out-" + level + ".pdf");
    const auto ran = run_motor("converter-pdfa", R"({"nivel":")" + level + R"(","nome":"in.pdf"})", in, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.report["nivel"], level);
    EXPECT_TRUE(has_note(ran.report, "for the font Helvetica",
                         "Uma fonte que o documento não embutia foi embutida no PDF/A a partir das fontes do sistema."))
        << ran.output;
    const std::string o = shell_quote(out.string());
    EXPECT_EQ(run_command("qpdf --check " + o).status, 0) << level;
    const auto id = run_command("exiftool -XMP-pdfaid:all " + o);
    // exiftool pads the tag's name before the colon, so the spaces are part of what is matched.
    // The part is the level's first character: "3b" gives 3.
    EXPECT_NE(id.output.find("Part                            : " + level.substr(0, 1)), std::string::npos) << id.output;
    EXPECT_NE(id.output.find(std::string("Conformance                     : ") + (level == "2u" ? "U" : "B")),
              std::string::npos)
        << id.output;
    // One modification date, in Info and in the packet.
    const auto dates = run_command("exiftool -a -G1 -s3 -ModifyDate " + o);
    // One line from Info and one from the XMP packet. The comparison below reads exactly two
    // lines, each a group in brackets, a space and the date.
    EXPECT_EQ(std::count(dates.output.begin(), dates.output.end(), '\n'), 2) << dates.output;
    // The groups differ, so each line is compared from its first space on. For "[A] x\n[B] x\n",
    // first is 3 and second is 9, and both pieces are " x".
    const std::size_t first = dates.output.find(' ');
    const std::size_t second = dates.output.find(' ', dates.output.find('\n'));
    EXPECT_EQ(dates.output.substr(first, dates.output.find('\n') - first),
              dates.output.substr(second, dates.output.find('\n', second) - second))
        << dates.output;
    // pdffonts: one font, embedded (the emb column, fifth from the end).
    const auto fonts = run_command("pdffonts " + o);
    std::istringstream lines(fonts.output);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      rows.push_back(std::move(w));
    }
    // pdffonts prints two heading lines, the names and the dashes, before its fonts, so three rows
    // mean one font and rows[2] is that font.
    ASSERT_EQ(rows.size(), 3u) << fonts.output;
    ASSERT_GE(rows[2].size(), 7u) << fonts.output;
    // Counted from the end because a font's type can be one word or more. The tail is steady: emb,
    // sub, uni, then the object's number and generation. In "F Type 1C WinAnsi yes yes yes 4 0",
    // nine words, index 4 is emb.
    EXPECT_EQ(rows[2][rows[2].size() - 5], "yes") << fonts.output;
    // Split into words, since the spacing, line ends and form feed that pdftotext adds are no part
    // of the text under test.
    std::istringstream text(run_command("pdftotext " + o + " -").output);
    std::vector<std::string> words;
    for (std::string w; text >> w;) words.push_back(w);
    EXPECT_EQ(words, (std::vector<std::string>{"Relatorio", "anual", "de", "vendas"}));
    const auto document = varnosta::pdf_testing::open_text(base_testing::read_file_text(out));
    // Any level other than 3b and 2u is checked as 2b, so a level added to the loop needs its own
    // arm here, and a look at the Conformance and attachment checks too.
    const preflight::PdfaLevel checked = level == "3b"   ? preflight::PdfaLevel::Pdfa3b
                                         : level == "2u" ? preflight::PdfaLevel::Pdfa2u
                                                         : preflight::PdfaLevel::Pdfa2b;
    EXPECT_TRUE(preflight::check_pdfa_document(document, checked).empty()) << level;
    // PDF/A-2 keeps no attachment that isn't PDF/A, and says so; PDF/A-3
    // keeps it.
    const auto attachments = run_command("qpdf --list-attachments " + o);
    if (level != "3b") {
      EXPECT_EQ(attachments.output.find("nota.txt"), std::string::npos) << attachments.output;
      EXPECT_TRUE(has_note(ran.report, "Removed the attachment nota.txt",
                           "Um anexo que não é PDF/A foi retirado: o PDF/A-2 só aceita anexos PDF/A (o PDF/A-3b os "
                           "mantém)."))
          << ran.output;
    } else {
      EXPECT_NE(attachments.output.find("nota.txt"), std::string::npos) << attachments.output;
    }
  }
}

// An edit of a file that declares PDF/A: one that draws in a font it does
// not embed leaves the claim standing over a file outside the norm, which
// the report says; one that keeps the file conformant, or takes the claim
// away, says nothing of it. pdffonts and exiftool judge the file.
TEST_F(PdfaRun, AnEditThatLeavesTheNormSaysSo) {
  for (const char* program : {"exiftool", "pdffonts"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"),
                    "fonts-urw-base35");
  const fs::path pdfa = dir_.path() / "pdfa.pdf";
  // No level is given, and the edits below count on the default being PDF/A-2b. The file is
  // converted once, and each edit starts from it rather than from the edit before.
  ASSERT_EQ(run_motor("converter-pdfa", "{}", write("in.pdf", ordinary_file()), pdfa).status, 0);
  struct Edit {
    const char* operation;
    const char* options;
    bool claimed;            // the new file still declares PDF/A-2b
    const char* unembedded;  // the font pdffonts finds not embedded, if any
  };
  // The first case names no font and gets Helvetica, the second asks for Courier; both keep the
  // claim and so must be told. The note keeps the claim and adds no unembedded font, and removing
  // the metadata takes the claim away, so neither is told.
  const Edit edits[] = {
      {"marcas", R"({"cabecalho":["","{pagina}",""]})", true, "Helvetica"},
      {"marcas", R"({"rodape":["RASCUNHO","",""],"fonte":"Courier"})", true, "Courier"},
      {"editar-comentarios",
       R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"nota","pontos":[[30,30]],"conteudo":"ok"}]})",
       true, nullptr},
      {"sanitizar", R"({"categorias":["metadata"]})", false, nullptr},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(std::string(e.operation) + " " + e.options);
    const fs::path out = dir_.path() / "out.pdf";
    const auto ran = run_motor(e.operation, e.options, pdfa, out);
    // out.pdf is written again in each round, so a failed run has to stop the test here, before
    // the tools judge the file of the round before.
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::string o = shell_quote(out.string());
    const auto id = run_command("exiftool -XMP-pdfaid:Part " + o);
    // Compared as two booleans, so a claim that should have gone fails as well as one that is
    // missing.
    EXPECT_EQ(id.output.find("Part                            : 2") != std::string::npos, e.claimed)
        << id.output;
    // pdffonts: emb is the first of the three yes/no columns.
    const auto fonts = run_command("pdffonts " + o);
    std::istringstream lines(fonts.output);
    std::string missing;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      const auto yes_no = [&](std::size_t i) {
        return i < w.size() && (w[i] == "yes" || w[i] == "no");
      };
      // Finds the columns from the left, as the first three yes/no words in a row. "Helvetica Type
      // 1 WinAnsi no no no 9 0" matches at i = 4 and gives Helvetica; the heading lines never
      // match. Writing i + 2 < w.size() rather than subtracting from the size keeps an empty row
      // from wrapping round.
      for (std::size_t i = 1; i + 2 < w.size(); ++i) {
        if (yes_no(i) && yes_no(i + 1) && yes_no(i + 2)) {
          if (w[i] == "no") missing = w[0];
          break;
        }
      }
    }
    // A null unembedded stands for no such font and becomes an empty string here, since a
    // std::string can't be compared with a null pointer.
    EXPECT_EQ(missing, e.unembedded ? e.unembedded : "") << fonts.output;
    bool told = false;
    for (const json& a : ran.report.value("avisos", json::array())) {
      // Matched by its opening words, so a note that gives some other reason still counts as told
      // and then fails the comparison of the whole sentence.
      if (a.value("texto", "")
              .starts_with("O PDF se declara PDF/A-2b, mas a mudança o deixou fora dessa norma:")) {
        told = true;
        EXPECT_EQ(
            a["texto"],
            std::string(
                "O PDF se declara PDF/A-2b, mas a mudança o deixou fora dessa norma: A fonte ") +
                missing + " não está embutida.");
        EXPECT_EQ(a["mensagem"],
                  "the document declares PDF/A-2b, and the change left it short of it: The font " +
                      missing + " isn't embedded");
      }
    }
    EXPECT_EQ(told, e.claimed && e.unembedded != nullptr) << ran.output;
  }
}

TEST_F(PdfaRun, LevelsThisBuildLacksAreSaid) {
  const fs::path in = write("in.pdf", ordinary_file());
  const fs::path out = dir_.path() / "out.pdf";
  // 1b is a level the worker knows by name but can't produce, while the number 2 is no level at
  // all, so the two get different messages from both operations.
  for (const char* operation : {"converter-pdfa", "verificar-pdfa"}) {
    const auto one = run_motor(operation, R"({"nivel":"1b"})", in, out);
    EXPECT_NE(one.status, 0);
    EXPECT_NE(one.output.find("PDF/A-1b is not available in this build"), std::string::npos) << one.output;
    const auto wrong = run_motor(operation, R"({"nivel":2})", in, out);
    EXPECT_NE(wrong.output.find("opcoes: nivel: 1b, 2b, 2u ou 3b"), std::string::npos) << wrong.output;
  }
  // Looked at after all the runs, since they share one output path: none of them may leave a file
  // behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PdfaRun, CheckListsFindingsWithWhatTheConversionMends) {
  TOLVANESK_REQUIRE(fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"), "fonts-urw-base35");
  const fs::path none = dir_.path() / "none.pdf";
  const auto ordinary = run_motor("verificar-pdfa", "{}", write("in.pdf", ordinary_file()), none);
  // Findings are a result and not a failure: the check exits with 0 for a file that doesn't
  // conform, and conforme carries the verdict.
  ASSERT_EQ(ordinary.status, 0) << ordinary.output;
  const json& r = ordinary.report;
  EXPECT_EQ(r["nivel"], "2b");
  EXPECT_EQ(r["conforme"], false);
  EXPECT_EQ(r["convertivel"], true);
  EXPECT_EQ(r["total"], r["achados"].size());
  bool font = false;
  for (const json& a : r["achados"]) {
    // The report calls the file convertible, so each single finding must be one the conversion
    // mends.
    EXPECT_EQ(a["corrigivel"], true) << a.dump();
    EXPECT_TRUE(a["texto"].is_string() && !a["texto"].get<std::string>().empty()) << a.dump();
    if (a["clausula"] == "6.2.11.4.1") {
      // The loop would pass just as well without this finding, so the flag proves that it was
      // there. The font's finding belongs to no page, hence the null pagina.
      font = true;
      EXPECT_EQ(a["texto"], "A fonte Helvetica não está embutida.");
      EXPECT_EQ(a["mensagem"], "The font Helvetica isn't embedded");
      EXPECT_TRUE(a["pagina"].is_null());
    }
  }
  EXPECT_TRUE(font) << r.dump();
  EXPECT_FALSE(fs::exists(none));

  const auto left = run_motor("verificar-pdfa", R"({"nivel":"3b"})", write("ps.pdf", postscript_file()), none);
  ASSERT_EQ(left.status, 0) << left.output;
  // One finding that can't be mended is enough to make the whole file not convertible. The loop
  // looks at the PostScript clause alone and leaves the file's other findings unjudged.
  EXPECT_EQ(left.report["convertivel"], false);
  bool postscript = false;
  for (const json& a : left.report["achados"]) {
    if (a["clausula"] != "6.2.9.3") continue;
    postscript = true;
    EXPECT_EQ(a["corrigivel"], false);
    EXPECT_EQ(a["texto"], "O arquivo tem objetos PostScript, que o PDF/A não aceita.");
  }
  EXPECT_TRUE(postscript) << left.report.dump();

  // A converted file is clean.
  const fs::path converted = dir_.path() / "converted.pdf";
  // Reads the in.pdf written at the start of this test, so that write has to come first.
  ASSERT_EQ(run_motor("converter-pdfa", "{}", dir_.path() / "in.pdf", converted).status, 0);
  const auto clean = run_motor("verificar-pdfa", "{}", converted, none);
  EXPECT_EQ(clean.report["conforme"], true) << clean.output;
  EXPECT_EQ(clean.report["total"], 0);
  EXPECT_TRUE(clean.report["achados"].empty());
}

// Every finding the check gives on the corpus's PDF/A clause files has a
// sentence of its own, not only its clause's.
TEST(HeavyPdfaTexts, EveryCorpusFindingHasItsSentence) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t files = 0;
  std::set<std::string> missing;
  for (const auto& entry : fs::recursive_directory_iterator(base_testing::corpus_dir() / "pdfa")) {
    if (entry.path().extension() != ".pdf") continue;
    auto document = varnosta::pdf::open_document(varnosta::pdf_testing::bytes(base_testing::read_file_text(entry.path())),
                                                 varnosta::pdf::SecurityCredentials::none());
    // A file that won't open without a password, or at all, is passed over and not counted, so the
    // count below speaks of files that were really checked.
    if (!document) continue;
    ++files;
    for (const auto level : {preflight::PdfaLevel::Pdfa2b, preflight::PdfaLevel::Pdfa3b}) {
      for (const preflight::PdfaFinding& f : preflight::check_pdfa_document(*document, level)) {
        // Looked up by the template, with its {} still unfilled, so the names in a given file
        // don't matter. The set lists a missing template once, however many files show it.
        if (!tolvanesk::motor::pdfa_sentence_template(f.template_text)) missing.insert(std::string(f.template_text));
      }
    }
  }
  // Without this, an empty folder or one whose files don't open would leave missing empty and the
  // test would pass having checked nothing.
  EXPECT_GT(files, 100u);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace

namespace {

// The findings on composite fonts and their CMaps, which no corpus file
// shows, each have a sentence of their own with the same placeholders.
TEST(PdfaTexts, CompositeFontFindingsHaveTheirSentences) {
  // The findings come in pairs: one with a place for the font's name, and one for when there is no
  // name to give.
  const std::string_view templates[] = {
      "The TrueType CIDFont of the font {} has no CIDToGIDMap stream or Identity",
      "A TrueType CIDFont has no CIDToGIDMap stream or Identity",
      "The CIDSystemInfo of the font {} doesn't name the character collection of its CMap",
      "A CIDFont's CIDSystemInfo doesn't name the character collection of its CMap",
      "The WMode of the CMap of the font {} differs from its program's",
      "The WMode of a font's CMap differs from its program's",
      "The font {} uses a CMap that is neither embedded nor a standard one",
      "A font uses a CMap that is neither embedded nor a standard one",
  };
  const auto holes = [](std::string_view text) {
    std::size_t n = 0;
    // The search goes on two characters past each match, just after the closing brace. "The font
    // {} uses a CMap" counts 1, "A font uses a CMap" counts 0.
    for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
    return n;
  };
  for (const std::string_view message : templates) {
    // The result may be empty, so it is asserted before it is dereferenced below; the first
    // template without a sentence ends the test.
    const auto texto = tolvanesk::motor::pdfa_sentence_template(message);
    ASSERT_TRUE(texto) << message;
    EXPECT_EQ(holes(*texto), holes(message)) << message;
  }
}

}  // namespace
