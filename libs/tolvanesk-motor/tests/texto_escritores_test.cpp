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

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// The blocks of a file's first page, as the worker lists them.
Json blocks_of(const std::string& pdf) {
  const ProcessResult listed =
      run_process(worker_path(), {"run", "blocos-de-texto", "--opcoes", Json{{"pagina", 1}}.dump(), pdf}, {});
  EXPECT_EQ(listed.code(), 0) << listed.err;
  return Json::parse(listed.out_text())["blocos"];
}

// The first block whose text starts so.
std::optional<Json> block_starting(const Json& blocks, std::string_view start) {
  for (const Json& b : blocks) {
    if (b["texto"].get<std::string>().starts_with(start)) return b;
  }
  return std::nullopt;
}

// A word as pdftotext -bbox reads it (page space from the top left).
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<Word> page_words(const std::string& pdf) {
  const std::string html =
      base_testing::run_command("pdftotext -f 1 -l 1 -bbox " + shell_quote(pdf) + " -").output;
  const std::regex re(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                       std::stod((*it)[4])});
  }
  return out;
}

// The words of one stretch of the page's reading, from the word `first`
// to the word `last`, both included.
std::vector<Word> words_between(const std::vector<Word>& words, const std::string& first,
                                const std::string& last) {
  std::vector<Word> out;
  for (const Word& w : words) {
    if (out.empty() && w.text != first) continue;
    out.push_back(w);
    if (w.text == last) break;
  }
  return out;
}

// LibreOffice pages: a paragraph whose first row is set in by
// 1.25 cm (over three times its size) is one block, and an edit that grows
// its first row keeps the indent and the margins; a paragraph of one row
// right above a ruled table does not take the first cell in; a title of
// one row centred in the first of two columns stays centred in it.
TEST(HeavyRealWriterEdits, IndentsTablesAndColumns) {
  for (const char* tool : {"soffice", "pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import docx'").status == 0,
                    "python3-docx");
  base_testing::TempDir tmp;
  const auto made = base_testing::run_command(
      "/usr/bin/python3 " + shell_quote(test_file("texto_escritores.py")) + " " +
          shell_quote(tmp.path().string()) + " layout",
      900);
  ASSERT_EQ(made.status, 0) << made.output;
  const auto edit = [&](const std::string& in, const Json& block, const std::string& old_word,
                        const std::string& new_word, const std::string& out) {
    std::string text = block["texto"];
    const std::size_t at = text.find(old_word);
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos) return Json();
    text.replace(at, old_word.size(), new_word);
    const Json options{
        {"pagina", 1}, {"bloco", block["indice"]}, {"original", block["texto"]}, {"texto", text}};
    const ProcessResult r = run_process(
        worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(
        base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1").status,
        0);
    return Json::parse(r.out_text());
  };

  const std::string indent = (tmp / "indent.pdf").string();
  const Json blocks = blocks_of(indent);
  // Each part runs on when another fails.
  [&] {
    SCOPED_TRACE("first row set in");
    const auto block = block_starting(blocks, "O contrato de prestação");
    ASSERT_TRUE(block) << blocks.dump();
    EXPECT_TRUE((*block)["texto"].get<std::string>().ends_with("jurídico responsável."))
        << (*block)["texto"];
    const std::vector<Word> before = words_between(page_words(indent), "O", "responsável.");
    ASSERT_GE(before.size(), 3u);
    double left = 1e9, right = 0;
    for (const Word& w : before) left = std::min(left, w.x0), right = std::max(right, w.x1);
    const std::string out = (tmp / "indent-out.pdf").string();
    edit(indent, *block, "revisto", "revisto e aprovado", out);
    const std::vector<Word> after = words_between(page_words(out), "O", "responsável.");
    ASSERT_GE(after.size(), before.size() + 2);
    EXPECT_NEAR(after.front().x0, before.front().x0, 1.0);  // the indent kept
    bool at_margin = false;
    for (const Word& w : after) {
      EXPECT_GE(w.x0, left - 1) << w.text;
      EXPECT_LE(w.x1, right + 1) << w.text;  // no row past the margin
      at_margin = at_margin || std::abs(w.x0 - left) < 1;
    }
    EXPECT_TRUE(at_margin);
  }();
  [&] {
    SCOPED_TRACE("a row above a table");
    const auto above = block_starting(blocks, "Parágrafo antes");
    ASSERT_TRUE(above) << blocks.dump();
    EXPECT_EQ((*above)["texto"], "Parágrafo antes da tabela, de uma linha só.");
    const auto cell = block_starting(blocks, "Célula 00");
    ASSERT_TRUE(cell) << blocks.dump();
    EXPECT_EQ((*cell)["texto"], "Célula 00 do quadro");
  }();
  [&] {
    SCOPED_TRACE("centred in its column");
    const std::string columns = (tmp / "columns.pdf").string();
    const auto block = block_starting(blocks_of(columns), "Título");
    ASSERT_TRUE(block);
    const auto centre = [](const std::vector<Word>& words) {
      double l = 1e9, r = 0;
      for (const Word& w : words) l = std::min(l, w.x0), r = std::max(r, w.x1);
      return (l + r) / 2;
    };
    const std::vector<Word> before = words_between(page_words(columns), "Título", "coluna");
    ASSERT_EQ(before.size(), 4u);
    const std::string out = (tmp / "columns-out.pdf").string();
    edit(columns, *block, "centrado", "bem centrado", out);
    const std::vector<Word> after = words_between(page_words(out), "Título", "coluna");
    ASSERT_EQ(after.size(), 5u);
    EXPECT_NEAR(centre(after), centre(before), 1.5);
  }();
}

// A paragraph of a TeX page (Computer Modern, whose code 32 is no space)
// rewritten in its own font: poppler and MuPDF both read it with its
// spaces, as typed, and no U+FFFD; it fills the rows it filled, from its
// indent to the right margin, its words cut at the rows' ends where TeX
// cut them: both read it as they read TeX's own page (pdftotext joins
// "adip-" and "iscing", MuPDF's words keep them apart).
TEST(HeavyRealWriterEdits, TexParagraphKeepsItsSpacesAndRows) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fitz'").status == 0,
                    "python3-fitz");
  const std::string in =
      std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/026-latex-multicolumn/multicolumn.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(in), "the shared corpus");
  const auto block = block_starting(blocks_of(in), "Lorem ipsum dolor sit amet, consectetuer");
  ASSERT_TRUE(block);
  const std::string old_text = (*block)["texto"];
  std::string text = old_text;
  text.replace(text.find("dolor"), 5, "dolus");
  base_testing::TempDir tmp;
  const std::string out = (tmp / "out.pdf").string();
  const Json options{
      {"pagina", 1}, {"bloco", (*block)["indice"]}, {"original", old_text}, {"texto", text}};
  const ProcessResult r = run_process(
      worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
  ASSERT_EQ(r.code(), 0) << r.err;

  // The page's words in MuPDF's reading: the rewrite's as the input's, but
  // for the word typed.
  const std::string script =
      "import fitz,sys\n"
      "d=fitz.open(sys.argv[1])\n"
      "print(' '.join(w[4] for w in d[0].get_text('words')))\n";
  const auto mupdf = [&](const std::string& pdf) {
    const auto read =
        base_testing::run_command("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(pdf));
    EXPECT_EQ(read.status, 0) << read.output;
    return read.output;
  };
  std::string expected = mupdf(in);
  ASSERT_NE(expected.find("dolor sit"), std::string::npos);
  expected.replace(expected.find("dolor sit"), 5, "dolus");
  const std::string got = mupdf(out);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.find("\ufffd"), std::string::npos) << got;
  // poppler's plain reading joins the cut words: the paragraph as typed.
  std::string plain = base_testing::run_command("pdftotext -f 1 -l 1 " + shell_quote(out) + " -").output;
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  EXPECT_NE(plain.find(text), std::string::npos) << plain;

  // The paragraph's words as poppler lays them out: before and after, those
  // in its box, row by row: the same rows, the first from its indent, each
  // but the last justified to the margin, and nothing of it past the box.
  const Json& box = (*block)["caixa"];
  const double left = box[0], top = box[1], right = box[2], bottom = box[3];
  const auto inside = [&](const Word& w) {
    return w.x0 >= left - 1 && w.x1 <= right + 1 && w.y0 >= top - 1 && w.y0 <= bottom + 1;
  };
  const auto rows = [&](const std::vector<Word>& words) {
    std::vector<std::pair<double, double>> out;  // top, right end
    for (const Word& w : words) {
      if (!inside(w)) continue;
      if (out.empty() || std::abs(w.y0 - out.back().first) > 1) out.emplace_back(w.y0, w.x1);
      out.back().second = std::max(out.back().second, w.x1);
    }
    return out;
  };
  const std::vector<Word> words_in = page_words(in), words_out = page_words(out);
  const auto rows_before = rows(words_in), rows_after = rows(words_out);
  ASSERT_EQ(rows_after.size(), rows_before.size());
  const auto first = std::find_if(words_out.begin(), words_out.end(), inside);
  ASSERT_NE(first, words_out.end());
  EXPECT_NEAR(first->x0, std::find_if(words_in.begin(), words_in.end(), inside)->x0, 0.5);
  for (std::size_t i = 0; i < rows_after.size(); ++i) {
    EXPECT_NEAR(rows_after[i].first, rows_before[i].first, 0.5) << i;
    if (i + 1 < rows_after.size()) EXPECT_NEAR(rows_after[i].second, right, 0.5) << i;
  }
  EXPECT_EQ(std::count_if(words_out.begin(), words_out.end(), inside),
            std::count_if(words_in.begin(), words_in.end(), inside));
}

}  // namespace

namespace {

// LibreOffice pages as people make them: a heading, a one-column ruled
// table with a shaded header row right under body text, a short row over
// a longer first cell, a bulleted list, a footnote, paragraphs a small
// space apart, a title centred in a column. Each paragraph is a block of
// its own; an edit that shortens a paragraph, lengthens it by a few words
// or by a row reads as typed, MuPDF finds every other word and drawing
// where it stood or moved straight down by the one growth, no two words
// overlap, and qpdf finds the file sound. A centred title that grows stays
// centred, wrapping at its column's width.
TEST(HeavyRealWriterEdits, OfficePagesKeepTheirParagraphsApart) {
  for (const char* tool : {"soffice", "pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  TOLVANESK_REQUIRE(
      base_testing::run_command("/usr/bin/python3 -c 'import docx, fitz'").status == 0,
      "python3-docx and python3-fitz");
  base_testing::TempDir tmp;
  const auto made = base_testing::run_command(
      "/usr/bin/python3 " + shell_quote(test_file("texto_escritores.py")) + " " +
          shell_quote(tmp.path().string()) + " office",
      900);
  ASSERT_EQ(made.status, 0) << made.output;
  const auto file = [&](const char* name) { return (tmp / name).string(); };

  const struct {
    const char* file;
    const char* text;  // a whole block's
  } apart[] = {
      {"office.pdf", "Relatório da coordenação"},
      {"office.pdf", "Corpo logo acima do quadro de uma coluna, sem espaço depois."},
      {"office.pdf", "Cabeçalho do quadro"},
      {"office.pdf", "Primeira linha do quadro com um texto mais comprido"},
      {"office.pdf", "Curto."},
      {"office.pdf", "Uma célula primeira bem mais longa que o parágrafo curto acima dela"},
      {"office.pdf", "\uf0b7 Primeiro item da lista de tarefas"},
      {"office.pdf", "\uf0b7 Terceiro item"},
      {"note.pdf", "1O prazo corre a partir da assinatura."},
  };
  for (const auto& c : apart) {
    const std::string text = c.text;
    const auto block = block_starting(blocks_of(file(c.file)), text.substr(0, 12));
    EXPECT_TRUE(block && (*block)["texto"] == text)
        << c.file << ": " << (block ? (*block)["texto"] : Json());
  }
  {
    const auto block = block_starting(blocks_of(file("note.pdf")), "O contrato");
    ASSERT_TRUE(block);
    EXPECT_TRUE((*block)["texto"].get<std::string>().ends_with("que vale para todos."))
        << (*block)["texto"];
  }

  const std::string a_row =
      " Acrescenta-se aqui uma frase inteira, longa o bastante para ocupar mais uma linha do "
      "parágrafo editado.";
  enum class Change { Shorter, Longer, Row };
  const struct {
    const char* file;
    const char* block;  // how its text starts
    Change change;
  } edits[] = {
      {"office.pdf", "O contrato", Change::Row},  // the tables and the list move down under it
      {"office.pdf", "O contrato", Change::Shorter}, {"office.pdf", "Corpo logo", Change::Longer},
      {"office.pdf", "Relatório", Change::Longer},   {"office.pdf", "\uf0b7 Segundo", Change::Row},
      {"note.pdf", "O contrato", Change::Row},       {"note.pdf", "O contrato", Change::Longer},
  };
  const std::regex judged(R"(reads (\d) moved (\d+) shifts (\d+) drawings (\d+) overlaps (\d+))");
  const std::string bottom_margin = "the new text runs into the page's bottom margin";
  for (const auto& c : edits) {
    SCOPED_TRACE(std::string(c.file) + " " + c.block + " " +
                 std::to_string(static_cast<int>(c.change)));
    const std::string in = file(c.file), out = (tmp / "edited.pdf").string();
    const auto block = block_starting(blocks_of(in), c.block);
    if (!block) {
      ADD_FAILURE() << "no block";
      continue;
    }
    const std::string old_text = (*block)["texto"];
    std::string text = old_text;
    if (c.change == Change::Shorter) {
      text = text.substr(0, text.rfind(' ', text.rfind(' ') - 1)) + ".";
    } else {
      text += c.change == Change::Longer ? " e mais três" : a_row;
    }
    const Json options{
        {"pagina", 1}, {"bloco", (*block)["indice"]}, {"original", old_text}, {"texto", text}};
    const ProcessResult r = run_process(
        worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(Json::parse(r.out_text())["naoDesceu"], false) << r.out_text();
    EXPECT_EQ(r.out_text().find(bottom_margin), std::string::npos) << r.out_text();
    EXPECT_EQ(
        base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1").status,
        0);
    const Json& box = (*block)["caixa"];
    const std::string old_box =
        fmt::format("{},{},{},{}", box[0].get<double>(), box[1].get<double>(), box[2].get<double>(),
                    box[3].get<double>());
    const auto judge = base_testing::run_command(
        "/usr/bin/python3 " + shell_quote(test_file("texto_judge.py")) + " placed " +
        shell_quote(in) + " " + shell_quote(out) + " " + old_box + " " + shell_quote(text));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(judge.output, m, judged)) << judge.output;
    EXPECT_EQ(m[1], "1") << judge.output;           // reads as typed
    EXPECT_EQ(m[2], "0") << judge.output;           // nothing else moved but down
    EXPECT_LE(std::stoi(m[3]), 1) << judge.output;  // by one growth
    EXPECT_EQ(m[4], "0") << judge.output;           // the drawings with it
    EXPECT_EQ(m[5], "0") << judge.output;           // and nothing overlaps
  }

  // The footnote, the page's lowest text, grown by a row: it has nowhere
  // to go but the bottom margin, and the answer says so. It wraps at the
  // body's column: MuPDF finds no word past the page's right text edge.
  {
    const auto note = block_starting(blocks_of(file("note.pdf")), "1O prazo");
    ASSERT_TRUE(note);
    const Json options{{"pagina", 1},
                       {"bloco", (*note)["indice"]},
                       {"original", (*note)["texto"]},
                       {"texto", (*note)["texto"].get<std::string>() + a_row + a_row}};
    const ProcessResult r = run_process(
        worker_path(),
        {"run", "editar-texto", "--opcoes", options.dump(), "--saida", (tmp / "note-out.pdf").string(), file("note.pdf")},
        {});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out_text().find(bottom_margin), std::string::npos) << r.out_text();
    const auto reach = base_testing::run_command(
        "/usr/bin/python3 " + shell_quote(test_file("texto_judge.py")) + " reach " +
        shell_quote(file("note.pdf")) + " " + shell_quote((tmp / "note-out.pdf").string()));
    EXPECT_NE(reach.output.find(" beyond 0 "), std::string::npos) << reach.output;
  }

  // A LibreOffice paragraph whose word a soft hyphen cut at a row's end,
  // a word of its first row changed: the rewrite cuts that word where
  // LibreOffice did, so it keeps its rows, MuPDF reads its words as it
  // read LibreOffice's but the one typed, and pdftotext reads it as typed.
  {
    const std::string soft = file("soft.pdf");
    const auto block = block_starting(blocks_of(soft), "O contrato");
    ASSERT_TRUE(block);
    const std::string old_text = (*block)["texto"];
    std::string text = old_text;
    text.replace(text.find("revisto"), 7, "relido");
    const std::string out = (tmp / "soft-out.pdf").string();
    const Json options{{"pagina", 1}, {"bloco", (*block)["indice"]}, {"original", old_text}, {"texto", text}};
    const ProcessResult r =
        run_process(worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, soft}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json edited = Json::parse(r.out_text())["bloco"];
    EXPECT_EQ(edited["linhas"].size(), (*block)["linhas"].size()) << edited.dump();
    EXPECT_NE((*block)["textoDoEditor"].get<std::string>().find("-\n"), std::string::npos) << *block;
    const std::string script =
        "import fitz,sys\n"
        "d=fitz.open(sys.argv[1])\n"
        "print(' '.join(w[4] for w in d[0].get_text('words')))\n";
    const auto mupdf = [&](const std::string& pdf) {
      return base_testing::run_command("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(pdf)).output;
    };
    std::string expected = mupdf(soft);
    ASSERT_NE(expected.find("revisto"), std::string::npos) << expected;
    expected.replace(expected.find("revisto"), 7, "relido");
    EXPECT_EQ(mupdf(out), expected);
    std::string plain = base_testing::run_command("pdftotext " + shell_quote(out) + " -").output;
    std::replace(plain.begin(), plain.end(), '\n', ' ');
    EXPECT_NE(plain.find(text), std::string::npos) << plain;
  }

  // The highlighted paragraph edited twice: the boxes LibreOffice drew
  // behind its rows, which stay as they were when the rows are laid out
  // again, still read as its highlight, so the second edit finds the
  // paragraph whole.
  {
    std::string in = file("soft.pdf");
    for (const auto& [old_words, new_words] :
         {std::pair{"depois da leitura em voz alta, como manda o regimento interno da casa, e da conferência de "
                    "cada anexo",
                    "depois da conferência"},
          std::pair{"segue", "vai"}}) {
      SCOPED_TRACE(old_words);
      const auto block = block_starting(blocks_of(in), "Marcado:");
      ASSERT_TRUE(block);
      const std::string old_text = (*block)["texto"];
      EXPECT_TRUE(old_text.ends_with("setor jurídico responsável.")) << old_text;
      std::string text = old_text;
      ASSERT_NE(text.find(old_words), std::string::npos) << text;
      text.replace(text.find(old_words), std::string_view(old_words).size(), new_words);
      const std::string out = (tmp / (std::string("marked-") + std::to_string(text.size()) + ".pdf")).string();
      const Json options{{"pagina", 1}, {"bloco", (*block)["indice"]}, {"original", old_text}, {"texto", text}};
      const ProcessResult r =
          run_process(worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
      ASSERT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(Json::parse(r.out_text())["bloco"]["texto"], text) << r.out_text();
      in = out;
    }
  }

  // The title grown past its width, then past its column's.
  const std::string titles = file("titles.pdf");
  const auto title = block_starting(blocks_of(titles), "Título");
  ASSERT_TRUE(title);
  const std::vector<Word> words = page_words(titles);
  const std::vector<Word> before = words_between(words, "Título", "coluna");
  ASSERT_EQ(before.size(), 3u);
  double column_left = 1e9, column_right = 0;
  for (const Word& w : words) {
    if (w.y0 > before.front().y1 + 1 && w.x1 < 306) {
      column_left = std::min(column_left, w.x0);
      column_right = std::max(column_right, w.x1);
    }
  }
  const double centre = (before.front().x0 + before.back().x1) / 2;
  for (const auto& [grown, last_word, rows] :
       {std::tuple{"Título na coluna agora bem mais comprido", "comprido", 1u},
        std::tuple{"Título na coluna agora muito mais comprido do que a própria coluna permite ter",
                   "ter", 2u}}) {
    SCOPED_TRACE(grown);
    const std::string out = (tmp / "title.pdf").string();
    const Json options{{"pagina", 1},
                       {"bloco", (*title)["indice"]},
                       {"original", (*title)["texto"]},
                       {"texto", grown}};
    const ProcessResult r = run_process(
        worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, titles},
        {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const std::vector<Word> after = words_between(page_words(out), "Título", last_word);
    ASSERT_GE(after.size(), 5u);
    // Rows by the middles of their words (a word in a completion font
    // stands a little higher or lower than its neighbours).
    std::vector<double> middles;
    double left = 1e9, right = 0;
    for (const Word& w : after) {
      middles.push_back((w.y0 + w.y1) / 2);
      left = std::min(left, w.x0);
      right = std::max(right, w.x1);
      EXPECT_GE(w.x0, column_left - 1) << w.text;  // within its column
      EXPECT_LE(w.x1, column_right + 1) << w.text;
    }
    std::sort(middles.begin(), middles.end());
    std::size_t counted = 1;
    for (std::size_t i = 1; i < middles.size(); ++i)
      counted += middles[i] - middles[i - 1] > 6 ? 1 : 0;
    EXPECT_EQ(counted, rows);
    if (rows == 1) EXPECT_NEAR((left + right) / 2, centre, 1.5);
  }
}

}  // namespace
