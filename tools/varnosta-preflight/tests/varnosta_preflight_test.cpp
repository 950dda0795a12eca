// varnosta-preflight run as a program: the clause fixtures and a named
// sample of the corpus converted, each result judged by outside tools.
#include "preflight_tool_checks.hpp"

#include <base_testing/corpus.hpp>

#include <fstream>
#include <set>

namespace {

using namespace preflight_tool_test;
using preflight_test::outside_files;

// Needs neither the corpus nor the outside fixtures: the only input is what the tool makes itself,
// plus names of files the test never creates. Status 2 stands for a usage error and for a file
// that can't be read alike, so where the two could be confused the message is checked as well.
TEST(VarnostaPreflight, ProfileAndUsage) {
  base_testing::TempDir dir;
  const auto written = preflight("profile " + (dir / "p.icc").string());
  ASSERT_EQ(written.status, 0) << written.output;
  const std::string bytes = base_testing::read_file_text(dir / "p.icc");
  // Asserted before the bytes are looked at. The same size decides in judge_converted whether a
  // converted file's profile must equal the tool's own byte for byte.
  ASSERT_EQ(bytes.size(), 2524u);
  // An ICC profile opens with its own size as a big-endian 32-bit number: 0x09DC is 9 * 256 + 220
  // = 2524, the size asserted above. The explicit length 4 is needed because the literal starts
  // with NUL bytes, at which a plain C string would end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x09\xDC", 4));
  EXPECT_EQ(preflight("").status, 2);
  EXPECT_EQ(preflight("check").status, 2);
  EXPECT_EQ(preflight("check x.pdf --level 1b").status, 2);
  const auto missing = preflight("check " + (dir / "none.pdf").string());
  EXPECT_EQ(missing.status, 2);
  // The message can be looked for in output because preflight() merges the error stream into it.
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
  const auto help = preflight("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: varnosta-preflight")) << help.output;
  const auto password = preflight("convert a.pdf b.pdf --password secret");
  EXPECT_EQ(password.status, 2);
  EXPECT_NE(password.output.find("is not available in this build"), std::string::npos) << password.output;
}

TEST(VarnostaPreflight, CheckLinesAndJson) {
  PREFLIGHT_REQUIRE_OUTSIDE_FILES();
  const auto clean = preflight("check " + outside_files().export2b().string());
  // Exit statuses of check: 0 without findings, when nothing is printed either, and 1 with
  // findings.
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(clean.output, "");
  const auto three = preflight("check " + outside_files().export3b().string() + " --level 3b");
  EXPECT_EQ(three.status, 0) << three.output;
  const std::string font = outside_files().fixture("unembedded_helvetica").string();
  const auto found = preflight("check " + font);
  EXPECT_EQ(found.status, 1);
  // One line for each finding: clause, page and message, split by tabs. A dash fills the page
  // column when the finding belongs to the document and not to a page.
  EXPECT_EQ(found.output, "6.2.11.4.1\t-\tThe font Helvetica isn't embedded\n");
  // pdffonts, which judges converted files, says so too; a clean export's
  // fonts all pass.
  EXPECT_EQ(unembedded_fonts(font).size(), 1u);
  // Compared with an empty list rather than by size, so that a failure prints the pdffonts lines
  // at fault.
  EXPECT_EQ(unembedded_fonts(outside_files().export2b()), std::vector<std::string>{});
  const auto json = preflight("check " + outside_files().fixture("page_aa").string() + " --json");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.output.find("\"clause\": \"6.5.2\""), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"page\": 1"), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"message\": \"Page 1 has additional actions\""), std::string::npos) << json.output;
  // An encrypted file opened with its user password.
  const auto encrypted = preflight("check " + outside_files().fixture("encrypted").string() + " --password ''");
  // Status 1 and not 2: the file was opened, and its encryption is itself the finding.
  EXPECT_EQ(encrypted.status, 1);
  EXPECT_EQ(encrypted.output, "6.1.3\t-\tThe document is encrypted\n");
}

// The look for names PDF/A forbids in `mutool show` output takes whole
// names only.
TEST(ToolChecks, ForbiddenNamesAsWholeTokens) {
  // Each text is searched for /AA. In "/AAB 1" the match is followed by B, a regular character, so
  // the name goes on and the search finds no other; in "/AA" the text ends right after the match,
  // which counts as a whole token.
  const std::pair<std::string, bool> cases[] = {
      {"<</AA<</O 3 0 R>>>>", true},          {"<</AA <<", true},   {"/AA", true},
      {"/BaseFont/AAAAAA+ArialMT/Type", false}, {"/AAB 1", false}, {"<</S/JavaScript/JS 4 0 R>>", false},
  };
  for (const auto& [text, found] : cases) EXPECT_EQ(holds_name(text, "/AA"), found) << text;
  // The same text as the last case above, which holds no /AA: here the slash of /JS ends the name.
  EXPECT_TRUE(holds_name("<</S/JavaScript/JS 4 0 R>>", "/JavaScript"));
  // A name may carry its value along; the space between them is matched as written, and the token
  // must end after the value.
  EXPECT_TRUE(holds_name("/NeedAppearances true>>", "/NeedAppearances true"));
}

TEST(VarnostaPreflight, PlanWritesNothing) {
  PREFLIGHT_REQUIRE_OUTSIDE_FILES();
  const std::string file = outside_files().fixture("hidden_annotation").string();
  // The file's bytes are read before the run and compared afterwards, which shows that plan left
  // its input alone.
  const std::string before = base_testing::read_file_text(file);
  const auto plan = preflight("plan " + file);
  EXPECT_EQ(plan.status, 0) << plan.output;
  // A repair on a page is led by the page's number and a colon, one to the whole file has no
  // prefix. The output is compared whole, so the order of the lines counts too.
  EXPECT_EQ(plan.output, "Identified the file as PDF/A-2b in its XMP metadata\n1: showed annotations that were hidden\n");
  EXPECT_EQ(base_testing::read_file_text(file), before);
  const auto cmyk = preflight("plan " + outside_files().fixture("device_cmyk").string());
  EXPECT_EQ(cmyk.status, 0);
  EXPECT_EQ(cmyk.output,
            "Identified the file as PDF/A-2b in its XMP metadata\n"
            "1: gave device colour a colour space the output intent allows\n");
}

// A fixture's name and the PDF/A part to convert it to. The part is a bare digit because it serves
// twice: with "b" added it is the --level argument, and judge_converted looks for it alone in
// exiftool's Part line.
struct Fixable {
  const char* name;
  const char* part;
};

// The fixtures whose breach the conversion repairs.
const Fixable fixable[] = {
    {"js_open_action", "2"},  {"catalog_aa", "2"},         {"page_aa", "2"},          {"need_appearances", "2"},
    {"screen_annotation", "2"}, {"hidden_annotation", "2"}, {"interpolated_image", "2"}, {"opi_image", "2"},
    {"no_metadata", "2"},     {"part_three", "2"},         {"differing_title", "2"},  {"title_attribute", "2"},
    {"extension_without_bag", "2"}, {"header", "2"},        {"encrypted", "2"},        {"embedded_file_3b", "3"},
    {"unembedded_helvetica", "2"}, {"device_cmyk", "2"},     {"lzw_stream", "2"},
};

TEST(VarnostaPreflight, ConvertedFixturesPassTheOutsideTools) {
  PREFLIGHT_REQUIRE_OUTSIDE_FILES();
  for (const char* program : {"exiftool", "xmllint", "rapper", "mutool", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(program);
  for (const Fixable& f : fixable) {
    // A fresh directory for each fixture: judge_converted leaves packet.xml and profile.icc in it
    // and takes an existing profile.icc for the one of the file at hand.
    base_testing::TempDir dir;
    const std::filesystem::path in = outside_files().fixture(f.name);
    const std::filesystem::path out = dir / "out.pdf";
    const auto converted = preflight("convert " + in.string() + " " + out.string() + " --level " + f.part + "b");
    // A fixture that isn't converted ends the whole test, as there is no output to judge; problems
    // found in a converted one are only added up, and the loop goes on.
    ASSERT_EQ(converted.status, 0) << f.name << ": " << converted.output;
    // The 0 is the qpdf status granted to the input, so any other status for the output is a
    // problem.
    for (const std::string& p : judge_converted(in, out, f.part, 0, dir)) ADD_FAILURE() << f.name << ": " << p;
  }
}

// What the conversion can't mend: a PostScript XObject, Type 3 glyphs
// whose widths differ from the font's.
TEST(VarnostaPreflight, RefusalsWriteNothing) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::filesystem::path graphics = base_testing::corpus_dir() / "pdfa/PDF_A-2b/6.2_Graphics";
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {graphics / "6.2.9_XObjects/6.2.9.3_PostScript_XObjects/veraPDF test suite 6-2-9-3-t01-fail-a.pdf",
       "the document can't be saved as PDF/A-2b: 6.2.9.3 PostScript XObjects aren't allowed\n"},
      {graphics / "6.2.11_Fonts/6.2.11.5_Font_metrics/veraPDF test suite 6-2-11-5-t01-fail-c.pdf",
       "the document can't be saved as PDF/A-2b: 6.2.11.5 A Type 3 font's widths don't match its glyph procedures\n"},
  };
  // The corpus names hold spaces, hence shell_quote around them.
  for (const auto& [name, text] : cases) {
    base_testing::TempDir dir;
    const auto converted = preflight("convert " + shell_quote(name.string()) + " " + (dir / "out.pdf").string());
    EXPECT_EQ(converted.status, 2) << name;
    EXPECT_EQ(converted.output, text) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << name;
    // The plan lists the finding left, without the refusal's words.
    const auto plan = preflight("plan " + shell_quote(name.string()));
    EXPECT_EQ(plan.status, 1) << name;
    const std::string finding = std::string(text).substr(std::string_view(text).find(": ") + 2);
    const std::size_t space = finding.find(' ');
    // Only the end is compared, so other lines may come before the finding. The newline kept from
    // the refusal's text makes it the last line.
    EXPECT_TRUE(plan.output.ends_with(finding.substr(0, space) + "\t-\t" + finding.substr(space + 1)))
        << plan.output;
  }
}

// Five corpus files: a LibreOffice and a pdfTeX file, a form, an
// attachment and a file with an image.
const char* const corpus_sample[] = {
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
    "pypdf/025-attachment/with-attachment.pdf",
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/019-grayscale-image/grayscale-image.pdf",
};

TEST(VarnostaPreflight, CorpusSampleConverts) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"qpdf", "exiftool", "xmllint", "rapper", "mutool", "pdftotext", "pdffonts"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  // judge_converted and compare_pages both run Python scripts that import pikepdf.
  TOLVANESK_REQUIRE(preflight_test::have_pikepdf(), "python3-pikepdf");
  // Counts the sample files met in the corpus list. Without the comparison at the end, a path that
  // is no longer listed would go unjudged and the test would still pass.
  std::size_t found = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (std::find_if(std::begin(corpus_sample), std::end(corpus_sample),
                     [&](const char* p) { return file.path == p; }) == std::end(corpus_sample)) {
      continue;
    }
    ++found;
    // With true the pages are rendered and compared too, after the outside tools have judged the
    // file.
    for (const std::string& p : convert_corpus_file(file, true)) ADD_FAILURE() << file.path << ": " << p;
  }
  EXPECT_EQ(found, std::size(corpus_sample));
}

}  // namespace
