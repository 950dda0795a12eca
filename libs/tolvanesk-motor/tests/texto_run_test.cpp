// The text block operations run as the editor runs them, judged with
// poppler, qpdf and ImageMagick on real files.
#include "worker_process.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string corpus(const std::string& rel) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + rel; }

std::string judge() { return std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/texto_judge.py"; }

ProcessResult motor(const std::string& operation, const Json& options, const std::string& in,
                    const std::string& out = "") {
  std::vector<std::string> args = {"run", operation, "--opcoes", options.dump()};
  if (!out.empty()) args.insert(args.end(), {"--saida", out});
  args.push_back(in);
  return run_process(worker_path(), args, {});
}

void require_tools() {
  for (const char* tool : {"pdftotext", "pdffonts", "pdftoppm", "qpdf", "convert", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  TOLVANESK_REQUIRE(std::filesystem::exists(corpus("pypdf/001-trivial/minimal-document.pdf")), "the shared corpus");
}

std::set<std::string> font_names(const std::string& pdf) {
  std::istringstream lines(base_testing::run_command("pdffonts " + shell_quote(pdf), 60, base_testing::ErrorOutput::discarded).output);
  std::set<std::string> names;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n >= 2) names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

const char* const six[] = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "pypdf/013-reportlab-overlay/reportlab-overlay.pdf",
    "pypdf/021-pdfa/crazyones-pdfa.pdf",
    "pypdf/022-pdfkit/pdfkit.pdf",
};

TEST(TextBlocksRun, BlocksReadAsPopplerReadsThePage) {
  require_tools();
  base_testing::TempDir tmp;
  for (const char* file : six) {
    SCOPED_TRACE(file);
    const ProcessResult r = motor("blocos-de-texto", Json{{"pagina", 1}}, corpus(file));
    ASSERT_EQ(r.code(), 0) << r.err;
    const std::string text = r.out_text();
    EXPECT_TRUE(text.starts_with(R"({"altura":)")) << text.substr(0, 40);
    const Json report = Json::parse(text);
    EXPECT_EQ(report["pagina"], 1);
    ASSERT_FALSE(report["blocos"].empty());
    std::ofstream(tmp / "r.json") << text;
    // Poppler gives the emoji flags of 011, Type 3 glyphs, the height of
    // their font's box (35 pt), not that of the line they stand on.
    const std::string known = std::string_view(file).find("011-") != std::string_view::npos
                                  ? " \U0001F1EE\U0001F1E9 \U0001F1E9\U0001F1EA \U0001F1E6\U0001F1F9 \U0001F1FB\U0001F1E6"
                                  : "";
    const auto judged = base_testing::run_command(
        "/usr/bin/python3 " + shell_quote(judge()) + " blocks " + shell_quote((tmp / "r.json").string()) + " " +
        shell_quote(corpus(file)) + known);
    ASSERT_EQ(judged.status, 0) << judged.output;
    double ratio = 0, inside = 0;
    std::istringstream(judged.output.substr(6)) >> ratio;
    std::istringstream(judged.output.substr(judged.output.find("inside") + 7)) >> inside;
    EXPECT_GE(ratio, 0.98) << judged.output;
    EXPECT_GE(inside, 0.98) << judged.output;
    EXPECT_EQ(judged.output.find("words 0 "), std::string::npos) << judged.output;
  }
}

TEST(TextBlocksRun, FontProgramsAndSummariesAgreeWithPikepdf) {
  require_tools();
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf, fontTools'").status == 0,
                    "python3-pikepdf and fonttools");
  base_testing::TempDir tmp;
  std::size_t programs = 0;
  for (const char* file : six) {
    SCOPED_TRACE(file);
    const ProcessResult r = motor("blocos-de-texto", Json{{"pagina", 1}, {"fontes", true}}, corpus(file));
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    std::ofstream(tmp / "r.json") << r.out_text();
    const auto judged = base_testing::run_command("/usr/bin/python3 " + shell_quote(judge()) + " fonts " +
                                                  shell_quote((tmp / "r.json").string()) + " " + shell_quote(corpus(file)));
    ASSERT_EQ(judged.status, 0) << judged.output;
    EXPECT_NE(judged.output.find(" bad 0"), std::string::npos) << judged.output;
    // Every visible block's font has its summary, and every `recurso`
    // names an entry of its own font.
    EXPECT_FALSE(report["assinaturas"].empty());
    programs += report["fontes"].size();
    for (const Json& b : report["blocos"]) {
      if (b["recurso"].is_null()) continue;
      const std::size_t i = b["recurso"];
      ASSERT_LT(i, report["fontes"].size());
    }
    // The faces are those pdffonts names.
    const std::set<std::string> names = font_names(corpus(file));
    for (const Json& f : report["fontes"]) EXPECT_TRUE(names.contains(f["face"].get<std::string>())) << f["face"];
  }
  EXPECT_GT(programs, 0u);
}

TEST(TextBlocksRun, TypeThreeTextIsDrawn) {
  require_tools();
  const ProcessResult r =
      motor("blocos-de-texto", Json{{"pagina", 1}}, corpus("pypdf/011-google-doc-document/google-doc-document.pdf"));
  ASSERT_EQ(r.code(), 0) << r.err;
  const Json report = Json::parse(r.out_text());
  bool drawn = false;
  for (const Json& b : report["blocos"]) {
    const std::string t = b["texto"];
    if (t.starts_with("Example document")) {
      EXPECT_FALSE(b["desenhada"].get<bool>());
    }
    // The flags of the countries are the emoji font's Type 3 glyphs.
    if (t.find("Indonesia") != std::string::npos) drawn = drawn || b["desenhada"].get<bool>();
  }
  EXPECT_TRUE(drawn);
}

TEST(TextBlocksRun, Refusals) {
  require_tools();
  base_testing::TempDir tmp;
  const std::string plain = corpus("pypdf/001-trivial/minimal-document.pdf");
  const std::string locked = (tmp / "locked.pdf").string();
  ASSERT_EQ(base_testing::run_command("qpdf --encrypt '' o 256 --extract=n -- " + shell_quote(plain) + " " +
                                      shell_quote(locked))
                .status,
            0);
  struct Case {
    Json options;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {Json::parse(R"({"pagina":1.0})"), plain, "pagina: falta o número da página"},
      {Json{{"pagina", 0}}, plain, "pagina: a página 0 não existe (o documento tem 1)"},
      {Json{{"pagina", "1"}}, plain, "pagina: falta o número da página"},
      {Json{{"pagina", 1}}, locked, "nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = motor("blocos-de-texto", c.options, c.file);
    EXPECT_EQ(r.code(), 2) << c.options;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options << ": " << r.err;
  }
}

std::string reversed_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::string out;
  for (auto it = words.rbegin(); it != words.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
  return out;
}

TEST(EditTextRun, OneFontBlockWithItsWordsReversed) {
  require_tools();
  base_testing::TempDir tmp;
  const char* const files[] = {six[0], six[1], six[2], six[5]};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const ProcessResult listed = motor("blocos-de-texto", Json{{"pagina", 1}}, corpus(file));
    ASSERT_EQ(listed.code(), 0) << listed.err;
    const Json blocks = Json::parse(listed.out_text())["blocos"];
    // A block of one font, else (022, whose one block mixes DejaVuSans and
    // its bold) the first block of several words.
    const Json* chosen = nullptr;
    for (const std::size_t fonts : {std::size_t{1}, std::size_t{8}}) {
      for (const Json& b : blocks) {
        const std::string t = b["texto"];
        if (chosen == nullptr && b["fontes"].size() <= fonts && t.find_first_of(" \t") != std::string::npos &&
            !b["desenhada"].get<bool>()) {
          chosen = &b;
        }
      }
    }
    ASSERT_NE(chosen, nullptr);
    const std::string fresh = reversed_words((*chosen)["texto"]);
    const std::string out = (tmp / "out.pdf").string();
    std::filesystem::remove(out);
    const ProcessResult r = motor("editar-texto",
                                  Json{{"pagina", 1},
                                       {"bloco", (*chosen)["indice"]},
                                       {"original", (*chosen)["texto"]},
                                       {"texto", fresh},
                                       {"empurrar", false}},
                                  corpus(file), out);
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    if (std::string_view(file).find("022-") != std::string_view::npos) {
      // The bold subset of 022 has no D, E, b or space (its rows part
      // their words with tabs): reversed, its words need them, and the
      // engine draws them in another face.
      EXPECT_EQ(report["fonte"], "substituida");
      EXPECT_EQ(report["letrasSemFonte"], " DEb");
      EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
      continue;
    }
    EXPECT_EQ(report["fonte"], "mesma");
    EXPECT_EQ(report["letrasSemFonte"], "");
    EXPECT_EQ(report["empurrados"], 0);
    EXPECT_EQ(report["naoDesceu"], false);
    ASSERT_TRUE(report["bloco"].is_object()) << report;
    // Known difference: CMR10's subset in 001 has no space, and the engine
    // draws the new spaces in Helvetica.
    std::set<std::string> fonts = font_names(out);
    if (std::string_view(file).find("001-") != std::string_view::npos) fonts.erase("Helvetica");
    EXPECT_EQ(fonts, font_names(corpus(file)));
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
    std::ofstream(tmp / "r.json") << r.out_text();
    const Json& old = (*chosen)["caixa"];
    const std::string old_box = Json(old[0]).dump() + "," + Json(old[1]).dump() + "," + Json(old[2]).dump() + "," +
                                Json(old[3]).dump();
    const auto judged = base_testing::run_command("/usr/bin/python3 " + shell_quote(judge()) + " edited " +
                                                  shell_quote((tmp / "r.json").string()) + " " +
                                                  shell_quote(corpus(file)) + " " + shell_quote(out) + " " +
                                                  old_box + " " + shell_quote(fresh));
    ASSERT_EQ(judged.status, 0) << judged.output;
    EXPECT_NE(judged.output.find("reads 1"), std::string::npos) << judged.output;
    const std::string psnr = judged.output.substr(judged.output.find("psnr") + 5);
    if (!psnr.starts_with("inf")) {
      EXPECT_GE(std::stod(psnr), 50.0) << judged.output;
    }
  }
}

// "Lorem ÆØ €" in 002, whose DejaVuSans subset has none of Æ, Ø and €: plain,
// with a completion font that has them, with a font file of its own, and
// with the page's own program given as the font file.
TEST(EditTextRun, CompletionFontsAndFontFiles) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pyftsubset");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  TOLVANESK_REQUIRE(std::filesystem::exists(dejavu) && std::filesystem::exists(bold), "fonts-dejavu-core");
  base_testing::TempDir tmp;
  const std::string in = corpus(six[1]);
  const auto subset = [&](const std::string& font, const std::string& text, const std::string& name) {
    const std::string path = (tmp / name).string();
    const auto made = base_testing::run_command("pyftsubset " + shell_quote(font) + " --text=" + shell_quote(text) +
                                                " --name-IDs='*' --output-file=" + shell_quote(path));
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
  };
  const std::string own = (tmp / "own.ttf").string();
  ASSERT_EQ(base_testing::run_command(
                "/usr/bin/python3 -c " +
                shell_quote("import pikepdf,sys\nd=pikepdf.open(sys.argv[1])\n"
                            "open(sys.argv[2],'wb').write(d.pages[0].Resources.Font.F1.FontDescriptor.FontFile2.read_bytes())\n") +
                " " + shell_quote(in) + " " + shell_quote(own))
                .status,
            0);
  const auto file_option = [](const std::string& path, const std::string& name) {
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    return Json{{"nome", name}, {"dados", base::base64_encode(bytes)}};
  };
  Json completion = file_option(subset(dejavu, "ÆØ€", "d.ttf"), "d.ttf");
  completion["para"] = "DejaVuSans";
  struct Case {
    const char* what;
    std::string text;
    Json extra;
    std::string word;
    std::string foreign;     // every one of these is in letrasSemFonte
    std::size_t more_fonts;  // fonts pdffonts lists beyond the input's
  };
  const Case cases[] = {
      {"plain", "Lorem ÆØ €", Json::object(), "substituida", "ÆØ€", 1},
      {"a completion font", "Lorem ÆØ €", {{"completar", Json::array({completion})}}, "completada", "", 1},
      {"a font file", "Lorem ÆØ €", {{"fonte", file_option(subset(bold, "Lorem ÆØ€", "b.ttf"), "b.ttf")}}, "mesma", "",
       1},
      {"the page's own program", "Lorem", {{"fonte", file_option(own, "o.ttf")}}, "mesma", "", 0},
  };
  const std::size_t fonts_before = font_names(in).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = (tmp / "out.pdf").string();
    std::filesystem::remove(out);
    Json options = {{"pagina", 1}, {"bloco", 0}, {"texto", c.text}, {"empurrar", false}};
    options.update(c.extra);
    const ProcessResult r = motor("editar-texto", options, in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    EXPECT_EQ(report["fonte"], c.word);
    const std::string foreign = report["letrasSemFonte"];
    if (c.foreign.empty()) {
      EXPECT_EQ(foreign, "");
    }
    for (std::size_t pos = 0; pos < c.foreign.size();) {
      const std::size_t at = pos;
      base::decode_utf8_lossy(c.foreign, pos);
      EXPECT_NE(foreign.find(c.foreign.substr(at, pos - at)), std::string::npos) << foreign;
    }
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
    EXPECT_EQ(font_names(out).size(), fonts_before + c.more_fonts);
    const std::string read = base_testing::run_command("pdftotext -l 1 " + shell_quote(out) + " -").output;
    EXPECT_EQ(read.substr(0, read.find('\n')), c.text);
  }
}

// 022's block "Foo: bar ABC: DEF" mixes DejaVuSans-Bold ("Foo:", "ABC:") and
// DejaVuSans; reversed, its bold places take D, E and b, which the bold
// subset lacks. Of two completion fonts, the one whose `para` names the bold
// font draws them, though it comes second.
TEST(EditTextRun, CompletionFontNamedByTheOldFont) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pyftsubset");
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  TOLVANESK_REQUIRE(std::filesystem::exists(dir + "DejaVuSerif.ttf") && std::filesystem::exists(dir + "DejaVuSansMono-Bold.ttf"),
                    "fonts-dejavu-core");
  base_testing::TempDir tmp;
  const std::string in = corpus(six[5]);
  const ProcessResult listed = motor("blocos-de-texto", Json{{"pagina", 1}}, in);
  ASSERT_EQ(listed.code(), 0) << listed.err;
  const Json blocks = Json::parse(listed.out_text())["blocos"];
  const Json* chosen = nullptr;
  for (const Json& b : blocks) {
    if (b["texto"].get<std::string>().find("Foo:") != std::string::npos) chosen = &b;
  }
  ASSERT_NE(chosen, nullptr);
  const auto completion = [&](const std::string& font, const std::string& name, const std::string& para) {
    const std::string path = (tmp / name).string();
    const auto made = base_testing::run_command("pyftsubset " + shell_quote(dir + font) +
                                                " --text=DEb --name-IDs='*' --output-file=" + shell_quote(path));
    EXPECT_EQ(made.status, 0) << made.output;
    return Json{{"nome", name}, {"dados", base::base64_encode(base_testing::read_file_bytes(path))}, {"para", para}};
  };
  const std::string fresh = reversed_words((*chosen)["texto"]);
  const std::string out = (tmp / "out.pdf").string();
  const ProcessResult r =
      motor("editar-texto",
            Json{{"pagina", 1},
                 {"bloco", (*chosen)["indice"]},
                 {"original", (*chosen)["texto"]},
                 {"texto", fresh},
                 {"empurrar", false},
                 {"completar", Json::array({completion("DejaVuSerif.ttf", "r.ttf", "DejaVuSans"),
                                            completion("DejaVuSansMono-Bold.ttf", "b.ttf", "ABCDEF+DejaVuSans-Bold")})}},
            in, out);
  ASSERT_EQ(r.code(), 0) << r.err;
  const Json report = Json::parse(r.out_text());
  EXPECT_EQ(report["fonte"], "completada");
  EXPECT_EQ(report["letrasSemFonte"], "");
  EXPECT_EQ(report["completarCom"], Json::array({"r.ttf", "b.ttf"}));
  EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
  std::set<std::string> added;
  for (const std::string& f : font_names(out)) {
    if (!font_names(in).contains(f)) added.insert(f.size() > 7 && f[6] == '+' ? f.substr(7) : f);
  }
  // The engine names the completion font by its family.
  EXPECT_TRUE(added.contains("DejaVuSansMono")) << testing::PrintToString(added);
  for (const std::string& f : added) EXPECT_FALSE(f.starts_with("DejaVuSerif")) << f;
  std::string read = base_testing::run_command("pdftotext -l 1 " + shell_quote(out) + " -").output;
  std::string squeezed;
  for (const char c : read) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\f') squeezed.push_back(c);
  }
  std::string want;
  for (const char c : fresh) {
    if (c != ' ' && c != '\n' && c != '\t') want.push_back(c);
  }
  EXPECT_NE(squeezed.find(want), std::string::npos) << read;
}

// 026's second block (the author and the date under the title) is set in
// CMR12, a Type 1 subset whose program has no I, p
// or s although its built-in encoding gives them codes: the new text must
// not be drawn with those codes (the letters would come out blank), but in
// another face, and say so; letters the subset has stay in it.
TEST(EditTextRun, LettersMissingFromAKeptSubsetProgram) {
  require_tools();
  base_testing::TempDir tmp;
  const std::string in = corpus("pypdf/026-latex-multicolumn/multicolumn.pdf");
  const struct {
    std::string text;
    std::string word;
    std::string foreign;
  } cases[] = {
      {"January 3, 2024 Your Name", "mesma", ""},
      {"January 3, 2024 Your Name Ipsum", "substituida", "Ips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = (tmp / "out.pdf").string();
    std::filesystem::remove(out);
    const ProcessResult r =
        motor("editar-texto", Json{{"pagina", 1}, {"bloco", 1}, {"texto", c.text}, {"empurrar", false}}, in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    EXPECT_EQ(report["fonte"], c.word);
    const std::string foreign = report["letrasSemFonte"];
    EXPECT_EQ(foreign.empty(), c.foreign.empty()) << foreign;
    for (const char letter : c.foreign) EXPECT_NE(foreign.find(letter), std::string::npos) << foreign;
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
    const std::string read = base_testing::run_command("pdftotext -l 1 " + shell_quote(out) + " -").output;
    // Under the title, whose line stays as it was, in the block's width.
    const std::size_t second = read.find('\n') + 1;
    EXPECT_EQ(read.substr(0, second), "Two-Column Document with Lorem Ipsum\n") << read;
    std::string block = read.substr(second, read.find("\n\n", second) - second);
    std::replace(block.begin(), block.end(), '\n', ' ');
    EXPECT_EQ(block, c.text) << read;
  }
}

// Every stream of the file, earlier revisions and unreferenced objects
// included, inflated where it inflates: the words any tool can still read.
std::string every_stream_text(const std::string& pdf) {
  return base_testing::run_command(
             "/usr/bin/python3 -c " +
             shell_quote("import re,sys,zlib\nd=open(sys.argv[1],'rb').read()\n"
                         "for m in re.finditer(rb'stream\\r?\\n(.*?)endstream',d,re.S):\n"
                         " b=m.group(1)\n try: b=zlib.decompressobj().decompress(b)\n except Exception: pass\n"
                         " sys.stdout.write(b.decode('latin-1'))\n") +
             " " + shell_quote(pdf))
      .output;
}

// A file whose text an incremental update changed: the words the edit
// replaces, and those the update replaced before it, must not stay in the
// file. A signed file keeps its signed revision, and the answer says so.
TEST(EditTextRun, ReplacedWordsLeaveEveryRevision) {
  require_tools();
  base_testing::TempDir tmp;
  const auto page = [](const std::string& words) {
    const std::string ops = "BT /F1 14 Tf 72 700 Td (" + words + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  std::string file = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       page("Alpha firstword gamma"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const std::size_t prev = std::stoull(file.substr(file.rfind("startxref") + 9));
  const std::size_t at = file.size();
  file += "4 0 obj\n" + page("Alpha secondword gamma") + "\nendobj\n";
  const std::size_t xref = file.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  file += std::string("xref\n0 1\n0000000000 65535 f \n4 1\n") + entry + "trailer\n<< /Size 6 /Root 1 0 R /Prev " +
          std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string in = (tmp / "updated.pdf").string();
  std::ofstream(in, std::ios::binary) << file;
  ASSERT_NE(every_stream_text(in).find("secondword"), std::string::npos);

  const std::string out = (tmp / "out.pdf").string();
  const ProcessResult r = motor(
      "editar-texto", Json{{"pagina", 1}, {"bloco", 0}, {"texto", "Alpha thirdword gamma"}, {"empurrar", false}}, in,
      out);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(base_testing::run_command("pdftotext " + shell_quote(out) + " -").output, "Alpha thirdword gamma\n\n\f");
  const std::string streams = every_stream_text(out);
  EXPECT_NE(streams.find("thirdword"), std::string::npos);
  for (const char* old : {"firstword", "secondword"}) EXPECT_EQ(streams.find(old), std::string::npos) << old;
  EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
  EXPECT_FALSE(Json::parse(r.out_text()).contains("avisos")) << r.out_text();

  const std::string signed_in = corpus("qpdf/qpdf/qtest/qpdf/digitally-signed.pdf");
  std::filesystem::remove(out);
  const ProcessResult s =
      motor("editar-texto", Json{{"pagina", 1}, {"bloco", 0}, {"texto", "Changed words"}, {"empurrar", false}},
            signed_in, out);
  ASSERT_EQ(s.code(), 0) << s.err;
  const std::string sent = base_testing::read_file_text(signed_in);
  EXPECT_EQ(base_testing::read_file_text(out).substr(0, sent.size()), sent);
  EXPECT_NE(Json::parse(s.out_text())["avisos"].dump().find(
                "O texto antigo continua nas versões anteriores do arquivo, guardadas pela assinatura."),
            std::string::npos)
      << s.out_text();
}

// A line whose text an ActualText span gives: once the line is rewritten,
// its span must not go on reading the old words for the new ones. The
// span's other entries, and the spans of lines left alone, stay.
TEST(EditTextRun, RewrittenSpanDropsItsActualText) {
  require_tools();
  base_testing::TempDir tmp;
  const struct {
    const char* name;
    std::string properties;  // the span's
    std::string resources;   // the page's Properties
    const char* read;        // what poppler reads of the span, which named properties do not reach
  } cases[] = {
      {"inline", "<< /ActualText (Oldword) /Lang (en) >>", "", "Oldword"},
      {"named", "/P1", "/Properties << /P1 << /ActualText (Oldword) /Lang (en) >> >>", "Spanned line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ops = "/P << /MCID 0 >> BDC BT /F1 14 Tf 72 700 Td (Tagged first line) Tj ET EMC\n"
                            "/Span << /ActualText (Kept reading) >> BDC BT /F1 14 Tf 72 650 Td (Keptglyphs) Tj ET EMC\n"
                            "/Span " + c.properties + " BDC BT /F1 14 Tf 72 600 Td (Spanned line) Tj ET EMC";
    const std::string in = (tmp / (std::string(c.name) + ".pdf")).string();
    std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> " + c.resources + " >> >>",
         "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    ASSERT_EQ(base_testing::run_command("pdftotext -raw " + shell_quote(in) + " -").output,
              "Tagged first line\nKept reading\n" + std::string(c.read) + "\n\f");
    const ProcessResult listed = motor("blocos-de-texto", Json{{"pagina", 1}}, in);
    ASSERT_EQ(listed.code(), 0) << listed.err;
    const Json blocks = Json::parse(listed.out_text())["blocos"];
    const auto spanned = std::find_if(blocks.begin(), blocks.end(), [](const Json& b) { return b["texto"] == "Oldword"; });
    ASSERT_NE(spanned, blocks.end()) << blocks;

    const std::string out = (tmp / "out.pdf").string();
    std::filesystem::remove(out);
    const ProcessResult r = motor("editar-texto",
                                  Json{{"pagina", 1},
                                       {"bloco", (*spanned)["indice"]},
                                       {"original", "Oldword"},
                                       {"texto", "Newword here"},
                                       {"empurrar", false}},
                                  in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    ASSERT_TRUE(report["bloco"].is_object()) << report;
    EXPECT_EQ(report["bloco"]["texto"], "Newword here");
    EXPECT_EQ(base_testing::run_command("pdftotext -raw " + shell_quote(out) + " -").output,
              "Tagged first line\nKept reading\nNewword here\n\f");
    const std::string content =
        base_testing::run_command("qpdf --qdf --object-streams=disable " + shell_quote(out) + " -").output;
    // The span is written with its own properties, less the ActualText.
    EXPECT_EQ(every_stream_text(out).find("Oldword"), std::string::npos);
    EXPECT_EQ(content.find("Oldword"), std::string::npos) << content;
    EXPECT_EQ(content.find("/P1 BDC"), std::string::npos) << content;
    for (const char* kept : {"/MCID 0", "/Span <</Lang (en)>> BDC", "/ActualText (Kept reading)"}) {
      EXPECT_NE(content.find(kept), std::string::npos) << kept << "\n" << content;
    }
  }
}

// A line drawn by a form: the form's text is drawn into the page for the
// edit, and a form that nothing draws any more must not keep the old words
// in the file. A form that another page, or a form the page leaves whole,
// still draws stays as it was for it.
TEST(EditTextRun, OldFormTextLeavesTheFile) {
  require_tools();
  base_testing::TempDir tmp;
  const auto stream = [](const std::string& dict, const std::string& ops) {
    return "<< " + dict + " /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 300 80] /Resources << /Font << /F1 5 0 R >> ";
  const std::string page_dict = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> ";
  const std::string page_content = "q 1 0 0 1 72 700 cm /X1 Do Q BT /F1 14 Tf 72 500 Td (Page line) Tj ET";
  const std::string old_form = stream(form_dict + ">>", "BT /F1 14 Tf 0 0 Td (Oldword in form) Tj ET");
  const struct {
    const char* name;
    std::vector<std::string> objects;  // from 3: the first page, 4 its content, 5 the font, 6 on
    std::string pages;
    std::string first_page_after;
    std::string second_page_reads;  // nothing for a one-page file
  } cases[] = {
      {"once",
       {"<< " + page_dict + "/XObject << /X1 6 0 R >> >> /Contents 4 0 R >>", stream("", page_content), font, old_form},
       "[3 0 R]", "Newword in form\nPage line\n\f", ""},
      {"nested",
       {"<< " + page_dict + "/XObject << /X1 6 0 R >> >> /Contents 4 0 R >>", stream("", page_content), font,
        stream(form_dict + "/XObject << /I 7 0 R >> >>", "q 1 0 0 1 0 40 cm /I Do Q"), old_form},
       "[3 0 R]", "Newword in form\nPage line\n\f", ""},
      {"two pages",
       {"<< " + page_dict + "/XObject << /X1 6 0 R >> >> /Contents 4 0 R >>", stream("", page_content), font, old_form,
        "<< " + page_dict + "/XObject << /X1 6 0 R >> >> /Contents 8 0 R >>", stream("", "q 1 0 0 1 72 700 cm /X1 Do Q")},
       "[3 0 R 7 0 R]", "Newword in form\nPage line\n\f", "Oldword in form\n\f"},
      // N has no resources of its own and draws itself, so it is left
      // whole: it draws X1 through the page's resources.
      {"drawn through the page by a form left whole",
       {"<< " + page_dict + "/XObject << /X1 6 0 R /N 7 0 R >> >> /Contents 4 0 R >>",
        stream("", page_content + " q 1 0 0 1 72 300 cm /N Do Q"), font, old_form,
        stream("/Type /XObject /Subtype /Form /BBox [0 0 300 80]", "/X1 Do q 0.5 0 0 0.5 0 0 cm /N Do Q")},
       "[3 0 R]", "Newword in form\nPage line\nOldword in form\n\f", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids " + c.pages + " /Count " +
                                            std::to_string(c.second_page_reads.empty() ? 1 : 2) + " >>"};
    objects.insert(objects.end(), c.objects.begin(), c.objects.end());
    const std::string in = (tmp / "in.pdf").string();
    std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf(objects);
    const std::string out = (tmp / "out.pdf").string();
    std::filesystem::remove(out);
    const ProcessResult r = motor("editar-texto",
                                  Json{{"pagina", 1},
                                       {"bloco", 0},
                                       {"original", "Oldword in form"},
                                       {"texto", "Newword in form"},
                                       {"empurrar", false}},
                                  in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(base_testing::run_command("pdftotext -l 1 -raw " + shell_quote(out) + " -").output, c.first_page_after);
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
    if (!c.second_page_reads.empty()) {
      EXPECT_EQ(base_testing::run_command("pdftotext -f 2 -raw " + shell_quote(out) + " -").output,
                c.second_page_reads);
    } else if (c.first_page_after.find("Oldword") == std::string::npos) {
      EXPECT_EQ(every_stream_text(out).find("Oldword"), std::string::npos) << every_stream_text(out);
    }
  }
}

// A script that writes a page of one line: "Type the " in Times-Roman and
// "ls dash la here" in a TrueType font named by its second argument, with
// the descriptor flags of its third.
void write_two_font_page_script(const std::filesystem::path& path) {
  std::ofstream(path)
      << "import pikepdf,sys\n"
         "pdf=pikepdf.new()\n"
         "pdf.add_blank_page(page_size=(612,792))\n"
         "cmap=b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 "
         "begincodespacerange <00> <FF> "
         "endcodespacerange 3 beginbfrange <20> <20> <0020> <41> <5A> <0041> <61> <7A> <0061> "
         "endbfrange endcmap "
         "CMapName currentdict /CMap defineresource pop end end'\n"
         "name,flags='/'+sys.argv[2],int(sys.argv[3])\n"
         "d=pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor,FontName=pikepdf.Name(name),Flags="
         "flags,"
         "FontBBox=[0,-200,600,800],ItalicAngle=0,Ascent=800,Descent=-200,CapHeight=700,StemV=80)\n"
         "f2=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,Subtype=pikepdf.Name."
         "TrueType,"
         "BaseFont=pikepdf.Name(name),FirstChar=32,LastChar=122,Widths=[600]*91,ToUnicode=pdf.make_"
         "stream(cmap),"
         "FontDescriptor=pdf.make_indirect(d)))\n"
         "f1=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,Subtype=pikepdf.Name."
         "Type1,"
         "BaseFont=pikepdf.Name('/Times-Roman'),Encoding=pikepdf.Name.WinAnsiEncoding))\n"
         "p=pdf.pages[0]\n"
         "p.Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=f1,F2=f2))\n"
         "p.Contents=pdf.make_stream(b'BT /F1 12 Tf 72 700 Td (Type the ) Tj /F2 12 Tf (ls dash la "
         "here) Tj ET')\n"
         "pdf.save(sys.argv[1])\n";
}

// A line that starts in Times and goes on in another font, which lacks the
// "é" of its new word: the letter falls back to a standard font of that
// font's own family, by its name and its descriptor's FixedPitch and Serif
// flags, as pdffonts lists the file and MuPDF reads the letter's span.
TEST(EditTextRun, AFallbackTakesTheFamilyOfTheEditedSpan) {
  for (const char* tool : {"pdffonts", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const base_testing::TempDir tmp;
  write_two_font_page_script(tmp / "make.py");
  std::ofstream(tmp / "span_font.py") << "import fitz,sys\n"
                                         "d=fitz.open(sys.argv[1])\n"
                                         "for b in d[0].get_text('dict')['blocks']:\n"
                                         "  for l in b['lines']:\n"
                                         "    for s in l['spans']:\n"
                                         "      if '\\u00e9' in s['text']: print(s['font'])\n";
  const struct {
    const char* font;
    int flags;
    const char* fallback;
  } cases[] = {
      {"ABCDEF+LetterGothic", 1 | 32, "Courier"},     // fixed pitch by its flags alone
      {"ABCDEF+Consolas", 32, "Courier"},             // by its name
      {"ABCDEF+Baskerville", 2 | 32, "Times-Roman"},  // serif by its flags
      {"ABCDEF+FreeSans", 2 | 32, "Helvetica"},       // a name that says sans wins over the flags
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    const std::string in = (tmp / "in.pdf").string(), out = (tmp / "out.pdf").string();
    ASSERT_EQ(base_testing::run_command(
                  "/usr/bin/python3 " + shell_quote((tmp / "make.py").string()) + " " +
                  shell_quote(in) + " " + c.font + " " + std::to_string(c.flags))
                  .status,
              0);
    const ProcessResult r = motor("editar-texto",
                                  Json{{"pagina", 1},
                                       {"bloco", 0},
                                       {"original", "Type the ls dash la here"},
                                       {"texto", "Type the ls dash l\u00e9 here"}},
                                  in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_TRUE(font_names(out).contains(c.fallback)) << r.out_text();
    EXPECT_EQ(base_testing::run_command("/usr/bin/python3 " +
                                        shell_quote((tmp / "span_font.py").string()) + " " +
                                        shell_quote(out))
                  .output,
              std::string(c.fallback) + "\n");
    EXPECT_EQ(base_testing::run_command("pdftotext " + shell_quote(out) + " -").output,
              "Type the ls dash l\u00e9 here\n\n\f");
  }
}

// A bold stretch of that line is set in the standard font of the family of
// its own font, not of the line's first font, as MuPDF reads the word's
// span and pdffonts lists the file.
TEST(EditTextRun, ABoldStretchTakesTheFamilyOfItsOwnFont) {
  for (const char* tool : {"pdffonts", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const base_testing::TempDir tmp;
  write_two_font_page_script(tmp / "make.py");
  std::ofstream(tmp / "span_font.py") << "import fitz,sys\n"
                                         "d=fitz.open(sys.argv[1])\n"
                                         "for b in d[0].get_text('dict')['blocks']:\n"
                                         "  for l in b['lines']:\n"
                                         "    for s in l['spans']:\n"
                                         "      if sys.argv[2] in s['text']: print(s['font'])\n";
  const struct {
    const char* font;
    std::size_t start, end;
    const char* word;
    const char* styled;
  } cases[] = {
      {"ABCDEF+Consolas", 12, 16, "dash", "Courier-Bold"},
      {"ABCDEF+FreeSans", 12, 16, "dash", "Helvetica-Bold"},
      {"ABCDEF+Consolas", 0, 4, "Type", "Times-Bold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + std::string(" in ") + c.font);
    const std::string in = (tmp / "in.pdf").string(), out = (tmp / "out.pdf").string();
    ASSERT_EQ(
        base_testing::run_command("/usr/bin/python3 " + shell_quote((tmp / "make.py").string()) +
                                  " " + shell_quote(in) + " " + c.font + " 32")
            .status,
        0);
    const ProcessResult r =
        motor("editar-texto",
              Json{{"pagina", 1},
                   {"bloco", 0},
                   {"original", "Type the ls dash la here"},
                   {"texto", "Type the ls dash la here"},
                   {"estilos",
                    Json::array({Json{{"inicio", c.start}, {"fim", c.end}, {"negrito", true}}})}},
              in, out);
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_TRUE(font_names(out).contains(c.styled)) << r.out_text();
    EXPECT_EQ(base_testing::run_command("/usr/bin/python3 " +
                                        shell_quote((tmp / "span_font.py").string()) + " " +
                                        shell_quote(out) + " " + c.word)
                  .output,
              std::string(c.styled) + "\n");
    EXPECT_EQ(base_testing::run_command("pdftotext " + shell_quote(out) + " -").output,
              "Type the ls dash la here\n\n\f");
  }
}

// A script that writes a page of Courier (every letter 6 pt wide at 10 pt):
// a paragraph justified to 300 pt by word spacing, its last row short, and
// one of three rows right-aligned at 540, as a writer sets them.
void write_aligned_page_script(const std::filesystem::path& path) {
  std::ofstream(path)
      << "import pikepdf,sys\n"
         "def rows(words,width):\n"
         "  out,row=[],[]\n"
         "  for w in words:\n"
         "    if row and len(' '.join(row+[w]))*6>width: out.append(row); row=[]\n"
         "    row.append(w)\n"
         "  return out+[row]\n"
         "ops=['BT /F1 10 Tf']\n"
         "y=700\n"
         "j=rows('the parties agree that every clause of this contract binds them and their heirs "
         "for as long as the contract stands in force'.split(),300)\n"
         "for i,r in enumerate(j):\n"
         "  t=' '.join(r)\n"
         "  tw=(300-len(t)*6)/(len(r)-1) if i+1<len(j) else 0\n"
         "  ops.append('%.4f Tw 1 0 0 1 72 %d Tm (%s) Tj'%(tw,y,t)); y-=12\n"
         "ops.append('0 Tw'); y-=24\n"
         "for r in rows('signed in the city of lisbon on the second day of january by both "
         "parties'.split(),200):\n"
         "  t=' '.join(r)\n"
         "  ops.append('1 0 0 1 %d %d Tm (%s) Tj'%(540-len(t)*6,y,t)); y-=12\n"
         "ops.append('ET')\n"
         "pdf=pikepdf.new()\n"
         "pdf.add_blank_page(page_size=(612,792))\n"
         "f=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,Subtype=pikepdf.Name.Type1,"
         "BaseFont=pikepdf.Name.Courier,Encoding=pikepdf.Name.WinAnsiEncoding))\n"
         "p=pdf.pages[0]\n"
         "p.Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=f))\n"
         "p.Contents=pdf.make_stream('\\n'.join(ops).encode())\n"
         "pdf.save(sys.argv[1])\n";
}

// An edit that rewraps a justified or a right-aligned paragraph, with no
// alignment asked (the editor's "the paragraph's own"), keeps the
// alignment its block shows: every row but the last ends at the justified
// edge, every row at the right edge, as pdftotext lays the rows out. The
// rewrite took both as laid out from the left, and the answer said done.
TEST(EditTextRun, ARewrappedParagraphKeepsItsOwnAlignment) {
  for (const char* tool : {"pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const base_testing::TempDir tmp;
  write_aligned_page_script(tmp / "make.py");
  const std::string in = (tmp / "in.pdf").string(), out = (tmp / "out.pdf").string();
  const auto made = base_testing::run_command(
      "/usr/bin/python3 " + shell_quote((tmp / "make.py").string()) + " " + shell_quote(in));
  ASSERT_EQ(made.status, 0) << made.output;
  std::ofstream(tmp / "rows.py")
      << "import re,subprocess,sys\n"
         "h=subprocess.run(['pdftotext','-bbox-layout',sys.argv[1],'-'],"
         "capture_output=True,text=True).stdout\n"
         "for m in re.finditer(r'<line xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" "
         "xMax=\"([\\d.]+)\"',h):\n"
         "  print(m.group(1),m.group(2))\n";
  const struct {
    int block;
    const char* alignment;
    const char* old_word;
    const char* new_words;
    bool justified;
    double right;  // where the rows end on the page
  } cases[] = {
      {0, "justificado", "clause", "single clause and every annex", true, 372},
      {1, "direita", "lisbon", "lisbon in portugal", false, 540},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    const ProcessResult listed = motor("blocos-de-texto", Json{{"pagina", 1}}, in);
    ASSERT_EQ(listed.code(), 0) << listed.err;
    const Json block = Json::parse(listed.out_text())["blocos"][c.block];
    ASSERT_EQ(block["alinhamento"], c.alignment) << block.dump();
    std::string text = block["texto"];
    text.replace(text.find(c.old_word), std::string_view(c.old_word).size(), c.new_words);
    const ProcessResult r = motor(
        "editar-texto",
        Json{{"pagina", 1}, {"bloco", c.block}, {"original", block["texto"]}, {"texto", text}}, in,
        out);
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    EXPECT_EQ(report["fonte"], "mesma") << report.dump();
    EXPECT_EQ(report["bloco"]["alinhamento"], c.alignment) << report.dump();
    EXPECT_EQ(
        base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1").status,
        0);
    // The rows of the edited block, by pdftotext's own line boxes.
    std::istringstream rows(base_testing::run_command("/usr/bin/python3 " +
                                                      shell_quote((tmp / "rows.py").string()) +
                                                      " " + shell_quote(out))
                                .output);
    // The justified block's rows start at 72, the right-aligned one's past
    // the middle of the page.
    std::vector<double> ends;
    for (double l = 0, right = 0; rows >> l >> right;) {
      if (c.justified ? std::abs(l - 72) < 1 : l > 306) ends.push_back(right);
    }
    ASSERT_GE(ends.size(), 3u);
    if (c.justified) ends.pop_back();  // a justified paragraph's last row is short
    for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(ends[i], c.right, 0.6) << i;
  }
}

TEST(EditTextRun, RefusalsWriteNothing) {
  require_tools();
  base_testing::TempDir tmp;
  const std::string plain = corpus("pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf");
  const std::string locked = (tmp / "locked.pdf").string();
  ASSERT_EQ(base_testing::run_command("qpdf --encrypt '' o 256 --extract=n -- " + shell_quote(plain) + " " +
                                      shell_quote(locked))
                .status,
            0);
  // A page whose only text is an invisible layer, as a recognised scan has.
  const std::string ocr = (tmp / "ocr.pdf").string();
  const auto made = base_testing::run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import fitz,sys\nd=fitz.open()\np=d.new_page()\n"
                  "p.insert_text((72,100),'camada escondida',render_mode=3)\nd.save(sys.argv[1])\n") +
      " " + shell_quote(ocr));
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    Json options;
    std::string file;
    std::string message;
  };
  const Json base = {{"pagina", 1}, {"bloco", 0}, {"texto", "novo"}};
  const auto with = [&](const Json& extra) {
    Json o = base;
    o.update(extra);
    return o;
  };
  const Case cases[] = {
      {Json{{"pagina", 1}, {"texto", "x"}}, plain, "bloco: falta o número do parágrafo"},
      {with({{"bloco", -1}}), plain, "bloco: falta o número do parágrafo"},
      {with({{"original", "um texto que a página não tem"}}), plain,
       "o parágrafo mudou desde que foi aberto: clique nele de novo"},
      {with({{"bloco", 999}}), plain, "o parágrafo mudou desde que foi aberto: clique nele de novo"},
      {Json{{"pagina", 1}, {"bloco", 0}}, plain, "texto: falta o texto novo"},
      {with({{"tamanho", "12"}}), plain, "tamanho: \"12\" não é um número"},
      {with({{"cor", "azul"}}), plain, "cor: \"azul\" não é uma cor #RRGGBB"},
      {with({{"alinhamento", "Centro"}}), plain, "alinhamento: Centro não existe"},
      {with({{"fonte", {{"padrao", "Times"}}}}), plain, "fonte: Times não é uma das padrão (helvetica, times, courier)"},
      {with({{"fonte", {{"nome", "x.ttf"}}}}), plain, "fonte: falta a fonte (dados em base64)"},
      {with({{"completar", Json::array({{{"dados", "QU*D"}}})}}), plain, "completar: a fonte não está em base64"},
      {base, ocr, "esse texto é a camada de um OCR: use o editar escaneado"},
      {base, locked, "nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens"},
  };
  const std::string out = (tmp / "out.pdf").string();
  for (const Case& c : cases) {
    const ProcessResult r = motor("editar-texto", c.options, c.file, out);
    EXPECT_EQ(r.code(), 2) << c.options;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.options;
  }
}

}  // namespace
