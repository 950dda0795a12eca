// Pages written by LibreOffice, Chromium and Ghostscript, one word of a
// block replaced as the editor replaces it, judged with poppler and qpdf:
// every other word of the file still read, in its order, plain and laid
// out; the page outside the old and the new box unchanged; the input's
// fonts all still there; and an answer that says so whenever letters came
// out in a font the file did not have.
#include "worker_process.hpp"

#include "base/utf8.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string test_file(const char* name) {
  return std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/" + name;
}

// The rows of pdffonts: name, type and whether the program is embedded.
std::set<std::string> font_rows(const std::string& pdf) {
  std::istringstream lines(base_testing::run_command("pdffonts " + shell_quote(pdf), 120,
                                                     base_testing::ErrorOutput::discarded)
                               .output);
  std::set<std::string> rows;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    // name (37 columns), type (18), encoding (17), then emb.
    if (n >= 2 && line.size() > 75) rows.insert(line.substr(0, 55) + line.substr(72, 4));
  }
  return rows;
}

std::set<char32_t> characters(std::string_view text) {
  std::set<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.insert(base::decode_utf8_lossy(text, pos));
  return out;
}

TEST(HeavyRealWriterEdits, OneWordReplacedLeavesTheRestOfTheFile) {
  for (const char* tool : {"soffice", "chromium", "gs", "pdftotext", "pdffonts", "pdftoppm", "qpdf",
                           "convert", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import docx'").status == 0,
                    "python3-docx");
  base_testing::TempDir tmp;
  const auto made = base_testing::run_command("/usr/bin/python3 " +
                                                  shell_quote(test_file("texto_escritores.py")) +
                                                  " " + shell_quote(tmp.path().string()),
                                              900);
  ASSERT_EQ(made.status, 0) << made.output;

  const struct {
    const char* file;
    const char* block;  // how the block's text starts
    const char* old_word;
    const char* new_word;
  } cases[] = {
      // A line of three fonts: its bold run, then its italic one.
      {"writer.pdf", "O contrato principal", "principal", "central"},
      {"writer.pdf", "O contrato principal", "Paulo", "Paulista"},
      // A justified paragraph of several lines, a shorter word.
      {"writer.pdf", "O contrato segue", "várias", "três"},
      {"writer.pdf", "célula 10", "contrato", "acordo"},
      {"writer.pdf", "Cabeçalho", "anual", "mensal"},
      {"writer.pdf", "Rodapé", "número", "nº"},
      {"writer.pdf", "VERSALETE", "CONTRATO", "ACORDO"},
      // Words drawn with the "ff" ligature of a subset without "f" stay in
      // their font when another word of the line changes.
      {"ligature.pdf", "The official", "this", "that"},
      // Letter spacing, and spans of other fonts and colours in one line.
      {"chrome.pdf", "Spaced", "contrato", "contratação"},
      {"chrome.pdf", "Inline", "mono", "fixa"},
      {"chrome.pdf", "Inline", "bold", "negrito"},
      {"ghost.pdf", "Ghost", "contrato", "ação"},
      {"ghost.pdf", "Second", "contrato", "€ßç"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.old_word + " -> " + c.new_word);
    const std::string in = (tmp / c.file).string();
    const ProcessResult listed = run_process(
        worker_path(), {"run", "blocos-de-texto", "--opcoes", Json{{"pagina", 1}}.dump(), in}, {});
    ASSERT_EQ(listed.code(), 0) << listed.err;
    const Json blocks = Json::parse(listed.out_text())["blocos"];
    const Json* chosen = nullptr;
    for (const Json& b : blocks) {
      if (chosen == nullptr && b["texto"].get<std::string>().starts_with(c.block)) chosen = &b;
    }
    ASSERT_NE(chosen, nullptr) << blocks.dump();
    std::string text = (*chosen)["texto"];
    const std::size_t at = text.find(c.old_word);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::string_view(c.old_word).size(), c.new_word);
    const std::string out = (tmp / "out.pdf").string();
    const Json options{{"pagina", 1},
                       {"bloco", (*chosen)["indice"]},
                       {"original", (*chosen)["texto"]},
                       {"texto", text}};
    const ProcessResult r = run_process(
        worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());

    // The one word changed, and nothing else, in both of poppler's orders.
    const auto words =
        base_testing::run_command("/usr/bin/python3 " + shell_quote(test_file("texto_judge.py")) +
                                  " words " + shell_quote(in) + " " + shell_quote(out));
    ASSERT_EQ(words.status, 0) << words.output;
    EXPECT_EQ(words.output, std::string("plain ") + c.old_word + " -> " + c.new_word + "\nlayout " +
                                c.old_word + " -> " + c.new_word + "\nstretches 2\n");

    // Outside the two boxes the page is the same to the pixel at 100 dpi:
    // the edit redraws nothing else (measured: no pixel differs).
    std::ofstream(tmp / "r.json") << r.out_text();
    const Json& old = (*chosen)["caixa"];
    const std::string old_box = Json(old[0]).dump() + "," + Json(old[1]).dump() + "," +
                                Json(old[2]).dump() + "," + Json(old[3]).dump();
    const auto judged = base_testing::run_command(
        "/usr/bin/python3 " + shell_quote(test_file("texto_judge.py")) + " edited " +
        shell_quote((tmp / "r.json").string()) + " " + shell_quote(in) + " " + shell_quote(out) +
        " " + old_box + " " + shell_quote(text));
    ASSERT_EQ(judged.status, 0) << judged.output;
    EXPECT_NE(judged.output.find("reads 1 psnr inf"), std::string::npos) << judged.output;

    // Every font of the input still there, embedded as it was.
    const std::set<std::string> before = font_rows(in), after = font_rows(out);
    for (const std::string& row : before) EXPECT_TRUE(after.contains(row)) << row;
    EXPECT_EQ(
        base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1").status,
        0);

    // A face the input did not have draws letters only when the answer
    // names them, each a letter of the block's new text (the same face in
    // another encoding is no other face).
    const auto names = [](const std::set<std::string>& rows) {
      std::set<std::string> out;
      for (const std::string& row : rows) out.insert(row.substr(0, row.find(' ')));
      return out;
    };
    const std::set<std::string> names_before = names(before), names_after = names(after);
    const bool fresh_font = !std::includes(names_before.begin(), names_before.end(),
                                           names_after.begin(), names_after.end());
    const std::string missing = report["letrasSemFonte"];
    EXPECT_EQ(fresh_font, !missing.empty()) << report.dump();
    // A new word whose letters the block's fonts have takes no other face.
    if (std::string_view(c.new_word) == "that") EXPECT_EQ(missing, "") << report.dump();
    EXPECT_EQ(report["fonte"] == "mesma", missing.empty()) << report.dump();
    const std::set<char32_t> allowed = characters(text);
    for (const char32_t ch : characters(missing))
      EXPECT_TRUE(allowed.contains(ch)) << static_cast<std::uint32_t>(ch);
  }
}

}  // namespace
