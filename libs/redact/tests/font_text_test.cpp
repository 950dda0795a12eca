// Redaction of text whose fonts read their codes through a CMap (composite
// fonts with a predefined or embedded encoding), of font maps that give the
// removed glyphs their text through ranges, and of form fields named after
// the removed word. Fixtures are made by font_text_fixtures.py; what is left
// is judged with pdftotext, mutool and a byte search of qpdf's output.
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/apply.hpp"
#include "redact/font_maps.hpp"
#include "redact/remaining_words.hpp"
#include "redact/shown_glyphs.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

class RedactFontText : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
  }
  fs::path make(const std::string& kind) {
    const fs::path file = dir / (kind + ".pdf");
    const std::string script = std::string(TOLVANESK_SOURCE_DIR) + "/libs/redact/tests/font_text_fixtures.py";
    const auto made = run_command("/usr/bin/python3 " + shell_quote(script) + " " + kind + " " + q(file), 120);
    EXPECT_EQ(made.status, 0) << kind << ": " << made.output;
    return file;
  }
  // Applies the file's marks and writes the result.
  std::optional<redact::RedactionReport> apply(const fs::path& in, const fs::path& out) {
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(in);
    pdf::CosDocument document = pdf_testing::open_text(std::string(bytes.begin(), bytes.end()));
    auto report = redact::apply_redaction_marks(document, std::nullopt);
    EXPECT_TRUE(report) << (report ? "" : report.error().text());
    if (!report) return std::nullopt;
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    EXPECT_TRUE(saved);
    if (!saved) return std::nullopt;
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    return *std::move(report);
  }
  static std::string readers_text(const fs::path& pdf) {
    return run_command("pdftotext " + q(pdf) + " -", 60).output + "\n" +
           run_command("mutool draw -q -F txt " + q(pdf), 60).output;
  }
  base_testing::TempDir dir{"redact-font-text"};
};

// Each file draws the removed word between kept text on one line; `after`
// is the kept text after the word and `x` where it starts.
struct CompositeCase {
  const char* kind;
  const char* word;
  const char* before;
  const char* after;
  double x;
  double word_x;  // where the word starts, as the search finds it
};

TEST_F(RedactFontText, TextOfCompositeFontsWithACMapIsCutAndTheLineKeepsItsLayout) {
  const CompositeCase cases[] = {
      {"unijis", "秘密", "公開", "公開", 152, 112},
      {"rksj", "秘密", "AB", "CD公開", 132, 92},
      {"embedded", "漢字", "ab", "cd", 132, 92},
      {"usecmap", "秘密", "AB", "CD公開", 132, 92},
  };
  for (const CompositeCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path in = make(c.kind);
    // The outside readers recover the word before, and the search finds it
    // where they do.
    ASSERT_NE(readers_text(in).find(c.word), std::string::npos);
    {
      const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(in);
      const pdf::CosDocument document = pdf_testing::open_text(std::string(bytes.begin(), bytes.end()));
      const auto glyphs = redact::list_shown_glyphs(document, 0);
      ASSERT_TRUE(glyphs);
      std::string line;
      std::optional<double> word_x;
      for (const redact::ShownGlyph& g : *glyphs) {
        if (!word_x && !g.text.empty() && std::string_view(c.word).starts_with(g.text)) word_x = g.box.x0;
        line += g.text;
      }
      EXPECT_TRUE(line.starts_with(std::string(c.before) + c.word + c.after)) << line;
      ASSERT_TRUE(word_x);
      EXPECT_NEAR(*word_x, c.word_x, 0.01);
    }
    const fs::path out = dir / (std::string(c.kind) + "-out.pdf");
    const auto report = apply(in, out);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->names_result.text_unknown);
    EXPECT_EQ(redact::remaining_total(report->names_result), 0u);
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const std::string text = readers_text(out);
    EXPECT_EQ(text.find(c.word), std::string::npos) << text;
    EXPECT_NE(text.find(c.before), std::string::npos) << text;
    EXPECT_NE(text.find(c.after), std::string::npos) << text;
    // The text after the cut stands where it stood, within the rounding.
    const std::string boxes = run_command("pdftotext -bbox " + q(out) + " -", 60).output;
    const std::size_t at = boxes.rfind(std::string(">") + c.after + "</word>");
    ASSERT_NE(at, std::string::npos) << boxes;
    const std::size_t open = boxes.rfind("xMin=\"", at);
    ASSERT_NE(open, std::string::npos);
    EXPECT_NEAR(std::strtod(boxes.c_str() + open + 6, nullptr), c.x, 0.5) << boxes;
  }
}

// A standard font without widths, embedded or not, measures a code whose
// glyph is no WinAnsi character by that glyph (nothing for a code the
// encoding leaves undefined), not by the WinAnsi glyph at the same column:
// the cut falls on the word the readers see, and its neighbours stay.
TEST_F(RedactFontText, StandardFontCodesOutsideWinAnsiKeepTheirOwnAdvance) {
  TOLVANESK_REQUIRE(fs::exists("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb"), "fonts-urw-base35");
  const fs::path in = make("standard-widths");
  const fs::path out = dir / "standard-widths-out.pdf";
  const auto report = apply(in, out);
  ASSERT_TRUE(report);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // Between "Ab " and the word: nothing, three fi ligatures, three dotless i.
  const char* const shown[] = {"", "fififi", "\xC4\xB1\xC4\xB1\xC4\xB1"};
  // Pages 1 to 3 in the font not embedded, 4 to 6 embedded.
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE(page);
    const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
    ASSERT_NE(run_command("pdftotext" + range + q(in) + " -", 60).output.find("Souza"), std::string::npos);
    const std::string text = run_command("pdftotext" + range + q(out) + " -", 60).output;
    for (char letter : std::string_view("Souza")) EXPECT_EQ(text.find(letter), std::string::npos) << text;
    for (const char* kept : {"Ab", shown[(page - 1) % 3], "end"}) EXPECT_NE(text.find(kept), std::string::npos) << text;
  }
}

// The word's UTF-16 digits as a map writes them, searched in qpdf's
// decoded output.
std::string map_digits_left(const fs::path& pdf) {
  return run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(pdf) +
                         " - | grep -a -i -c 005300450047005200450044004F",
                     60)
      .output;
}

TEST_F(RedactFontText, RangesOfAFontMapAreSplitAroundTheCodesNoLongerShown) {
  const fs::path in = make("ranges");
  ASSERT_EQ(map_digits_left(in), "3\n");
  ASSERT_NE(run_command("pdftotext " + q(in) + " -", 60).output.find("SEGREDO"), std::string::npos);
  const fs::path out = dir / "ranges-out.pdf";
  const auto report = apply(in, out);
  ASSERT_TRUE(report);
  // 80 and 90 of the simple font's ranges, 889F of the composite one's.
  EXPECT_EQ(report->font_map_entries_dropped, 3u);
  EXPECT_EQ(report->names_result.font_maps, 0u);
  EXPECT_EQ(redact::remaining_total(report->names_result), 0u);
  EXPECT_EQ(map_digits_left(out), "0\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // The codes around them keep their text: the second page reads as before.
  EXPECT_EQ(run_command("pdftotext -f 2 -l 2 " + q(out) + " -", 60).output, "SEGREDPSEGREDQ!\n\nASEGREDP\n\n\f");
  const std::string first = readers_text(out);
  EXPECT_EQ(first.find("SEGREDO"), std::string::npos) << first;
  EXPECT_NE(first.find("Texto publico"), std::string::npos) << first;

  // Shown again away from the marks, the codes keep their text and the
  // maps are counted; the one code no page shows any more still goes.
  const fs::path again = make("ranges-shown");
  const fs::path again_out = dir / "ranges-shown-out.pdf";
  const auto kept = apply(again, again_out);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->font_map_entries_dropped, 1u);
  EXPECT_EQ(kept->names_result.font_maps, 2u);
  EXPECT_EQ(map_digits_left(again_out), "2\n");
  EXPECT_NE(run_command("pdftotext -f 2 -l 2 " + q(again_out) + " -", 60).output.find("SEGREDO\n\nASEGREDO"),
            std::string::npos);
}

TEST_F(RedactFontText, FieldNamesTooltipsAndExportNamesLoseTheWordAndCalculationsFollow) {
  const fs::path in = make("field-names");
  const auto names = [&](const fs::path& pdf) {
    return run_command("/usr/bin/python3 -c " +
                           shell_quote("import pikepdf,sys\n"
                                       "p=pikepdf.open(sys.argv[1])\n"
                                       "def walk(f, path):\n"
                                       "  name = path + [str(f.T)] if '/T' in f else path\n"
                                       "  print('.'.join(name), '|', str(f.get('/TU', '-')), '|', str(f.get('/TM', '-')))\n"
                                       "  for k in f.get('/Kids', []): walk(k, name)\n"
                                       "for f in p.Root.AcroForm.Fields: walk(f, [])\n"
                                       "for f in p.Root.AcroForm.CO: print('calc', str(f.AA.C.JS))\n") +
                           " " + q(pdf),
                       60)
        .output;
  };
  ASSERT_NE(names(in).find("Maria Souza dados.cpf"), std::string::npos);
  const fs::path out = dir / "field-names-out.pdf";
  const auto report = apply(in, out);
  ASSERT_TRUE(report);
  EXPECT_EQ(redact::remaining_total(report->names_result), 0u);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // Each name that held the word has a neutral one of its own, none that
  // the form already had; the tooltip keeps what was beside the word, the
  // export name that was only the word goes; the calculation names the new
  // field; the other field is as it was.
  EXPECT_EQ(names(out),
            "field2 | Nome de | -\n"
            "field3 | - | -\n"
            "field3.cpf | - | -\n"
            "Total | - | -\n"
            "field1 | Dica publica | -\n"
            "calc AFSimple_Calculate(\"SUM\", new Array (\"field2\"));\n");
  EXPECT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) +
                            " - | grep -a -c -e Maria -e Souza",
                        60)
                .output,
            "0\n");
}

// Maps whose blocks the fonts would read otherwise than they are written
// (a range block cut short, nested arrays) are left as they are, and a
// range is only split where its code is shown by no font that uses it.
TEST(FontMapRanges, MapsThatCannotBeWrittenAgainAsReadStay) {
  const std::string word = "005300450047005200450044004F";
  const auto file = [&](const std::string& map, const std::string& content) {
    const std::string body = "/CIDInit /ProcSet findresource begin 1 begincodespacerange <00> <FF> endcodespacerange\n" +
                             map + "\nend";
    return pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream",
    });
  };
  const auto map_after = [&](const std::string& text) {
    const pdf::CosDocument document = pdf_testing::open_text(text);
    const pdf::SharedObject object = pdf::get_object(document, 6, 0);
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    auto decoded = pdf::decode_stream_budgeted(budget, document, *object->as_stream());
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
  };
  struct Case {
    std::string map;
    std::string content;
    std::uint64_t dropped;
  };
  const std::vector<Case> cases = {
      // Cut short: no end keyword.
      {"1 beginbfrange <80> <81> <" + word + ">", "BT /F1 9 Tf (A) Tj ET", 0},
      // A nested array among the elements.
      {"1 beginbfrange <80> <82> [<" + word + "> [<0041>] <0042>] endbfrange", "BT /F1 9 Tf (A) Tj ET", 0},
      // Shown: it stays.
      {"1 beginbfrange <80> <81> <" + word + "> endbfrange", "BT /F1 9 Tf (\\200) Tj ET", 0},
      // Not shown: the middle of a range goes, the ends stay.
      {"1 beginbfrange <7F> <81> <" + word.substr(0, word.size() - 4) + "004E> endbfrange", "BT /F1 9 Tf (A) Tj ET", 1},
      // A long range of two-byte codes whose last unit counts up from FD4F:
      // five of its codes read as the word, folded (U+FF2F and U+FF4F, the
      // wide O and o, then U+004F, U+006F and U+00BA past the wrap).
      {"1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <0FFF> <" +
           word.substr(0, word.size() - 4) + "FD4F> endbfrange",
       "BT /F1 9 Tf (A) Tj ET", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    pdf::CosDocument document = pdf_testing::open_text(file(c.map, c.content));
    const std::vector<std::string> removed = {"SEGREDO"};
    auto cut = redact::drop_unshown_font_map_words(document, removed, true);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->entries_dropped, c.dropped);
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved);
    const std::string after = map_after(std::string(saved->begin(), saved->end()));
    if (c.dropped == 0) {
      EXPECT_NE(after.find(c.map), std::string::npos) << after;
    } else if (c.map.find("<0FFF>") != std::string::npos) {
      EXPECT_NE(after.find("<0000> <01DF> <005300450047005200450044FD4F>\n<01E1> <01FF> "
                           "<005300450047005200450044FF30>\n<0201> <02FF> <005300450047005200450044FF50>\n"
                           "<0301> <031F> <0053004500470052004500440050>\n<0321> <036A> "
                           "<0053004500470052004500440070>\n<036C> <0FFF> <00530045004700520045004400BB>\n"),
                std::string::npos)
          << after;
    } else {
      EXPECT_NE(after.find("<7F> <7F> <005300450047005200450044004E>\n<81> <81> <0053004500470052004500440050>"),
                std::string::npos)
          << after;
      EXPECT_EQ(after.find(word), std::string::npos) << after;
    }
  }
  // A range longer than readers take is not read code by code: its map is
  // counted, whatever its codes say.
  const pdf::CosDocument long_range = pdf_testing::open_text(
      file("1 beginbfrange <000000> <0FFFFF> <00410042> endbfrange", "BT /F1 9 Tf (A) Tj ET"));
  const std::vector<std::string> removed = {"SEGREDO"};
  EXPECT_EQ(redact::find_remaining_redacted_words(long_range, removed, true).font_maps, 1u);
}

}  // namespace
