// tarjar on names drawn letter-spaced: a glyph a text run, kerning numbers,
// character spacing, turned, split between text objects, in small caps and
// ligatures, by hand and by real writers (Ghostscript, LibreOffice,
// Chromium). What pdftotext (plain, -layout, -raw), mutool and fitz read in
// the input decides what the search must find; after it, none of them may
// read the name, and the answer's counts must agree.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::MotorRun;
namespace fs = std::filesystem;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_letras_espacadas.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// The term's words, lower case.
std::vector<std::string> words_of(const std::string& term) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : term + " ") {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  }
  return out;
}

// What each reader reads in the file (NFKC, case folded, spaces collapsed).
nlohmann::json read_by_readers(const fs::path& pdf) {
  const auto r = run_command("/usr/bin/python3 " + q(fixtures) + " ler " + q(pdf), 120);
  nlohmann::json read = nlohmann::json::parse(r.output, nullptr, false);
  EXPECT_TRUE(read.is_object()) << r.output;
  return read.is_object() ? read : nlohmann::json{{"(unread)", ""}};
}

// The readers that read one of the words as a word.
std::vector<std::string> readers_of(const fs::path& pdf, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  const nlohmann::json read = read_by_readers(pdf);
  for (const auto& [reader, text] : read.items()) {
    const std::string t = " " + text.get<std::string>() + " ";
    if (std::any_of(words.begin(), words.end(), [&](const std::string& w) {
          return t.find(" " + w + " ") != std::string::npos;
        }))
      out.push_back(reader);
  }
  return out;
}

// The readers that still read a word anywhere, its letters apart or not.
std::vector<std::string> leaks_of(const fs::path& pdf, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  const nlohmann::json read = read_by_readers(pdf);
  for (const auto& [reader, text] : read.items()) {
    std::string t = text.get<std::string>();
    std::erase(t, ' ');
    if (std::any_of(words.begin(), words.end(),
                    [&](const std::string& w) { return t.find(w) != std::string::npos; }))
      out.push_back(reader + ": " + text.get<std::string>());
  }
  return out;
}

struct Shape {
  const char* fixture;  // the script's command and its arguments
  const char* term;
  bool read;   // a reader reads one of the term's words in the input
  bool found;  // the search finds the term
};

class TarjarLetrasEspacadas : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "pdftotext", "mutool", "gs"})
      TOLVANESK_REQUIRE_PROGRAM(p);
  }
  fs::path make(const std::string& command, const std::string& name) {
    const fs::path file = dir / name;
    EXPECT_EQ(
        run_command("/usr/bin/python3 " + q(fixtures) + " " + command + " " + q(file), 120).status,
        0)
        << command;
    return file;
  }
  // Redacts the shape's term from `in` and judges the answer and the file.
  void judge(const Shape& s, const fs::path& in) {
    SCOPED_TRACE(s.fixture);
    const std::vector<std::string> words = words_of(s.term);
    EXPECT_EQ(!readers_of(in, words).empty(), s.read)
        << "what the readers read in the input changed";
    const fs::path out = dir / (in.stem().string() + "-out.pdf");
    const MotorRun r =
        motor_testing::run_motor("tarjar", nlohmann::json{{"termos", {s.term}}}.dump(), in, out);
    if (!s.found) {
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("nenhuma ocorrência"), std::string::npos) << r.output;
      return;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GE(r.report["ocorrencias"], 1) << r.output;
    EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
    EXPECT_EQ(r.report["restantes"], nlohmann::json::array()) << r.output;
    EXPECT_EQ(leaks_of(out, words), std::vector<std::string>{});
  }
  base_testing::TempDir dir{"tarjar-letras-espacadas"};
};

TEST_F(TarjarLetrasEspacadas, ShapesOfOneName) {
  const Shape shapes[] = {
      // A glyph a text run, letters 0.15 to 0.38 em apart: poppler reads
      // the word (on a line of its own, or the word of the line whose
      // letters it reads apart) where the other readers read its letters.
      {"glifos 0.15", "Maria Souza", true, true},
      {"glifos 0.2", "Maria Souza", true, true},
      {"glifos 0.33", "Maria Souza", true, true},
      {"glifos 0.38", "Maria", true, true},
      {"glifos_apos 0.3", "Maria Souza", true, true},
      {"kerning_apos 0.25", "Maria Souza", true, true},
      {"girado 0.25", "Maria Souza", true, true},
      {"tc 0.3", "Maria Souza", false, true},
      {"objetos", "Maria Souza", true, true},
      {"lacuna", "Maria Souza", true, true},
      {"versaletes", "Maria Souza", true, true},
      {"ligaduras", "Sofia Aflalo", true, true},
      {"ligaduras_mapa", "Sofia Aflalo", true, true},
      {"postscript", "Maria Souza", true, true},
      // Apart by half an em, or two words 0.6 em apart: no reader reads
      // the name, and neither does the search.
      {"glifos 0.5", "Maria", false, false},
      {"separado", "Maria", false, false},
  };
  int n = 0;
  for (const Shape& s : shapes) judge(s, make(s.fixture, "shape-" + std::to_string(n++) + ".pdf"));
}

TEST_F(TarjarLetrasEspacadas, LettersTypedWithSpaces) {
  // One line, a space glyph between the letters: pdftotext reads them as a
  // word where the stretch of the line that holds them (up to about an em
  // of gap) has no word of more than a glyph, and -raw where the space
  // leaves up to 0.15 em; mutool and fitz read the letters.
  const Shape shapes[] = {
      {"linha 278 \"(M a r i a) Tj\"", "Maria", true, true},
      {"linha 278 \"(M a r i a  S o u z a) Tj\"", "Maria Souza", true, true},
      {"linha 400 \"(M a r i a) Tj\"", "Maria", true, true},
      {"linha 278 \"-2 Tw (M a r i a) Tj\"", "Maria", true, true},
      {"linha 150 \"(Nome:  M a r i a) Tj\"", "Maria", true, true},
      {"linha 278 \"(Nome:) Tj 47.34 0 Td (M a r i a) Tj\"", "Maria", true, true},
      // Half an em of space, or a word of letters on the stretch: every
      // reader reads the letters apart, ordinary one-letter words too.
      {"linha 500 \"(M a r i a) Tj\"", "Maria", false, false},
      {"linha 278 \"(Nome: M a r i a) Tj\"", "Maria", false, false},
      {"linha 278 \"(Eu e o Joao a e i) Tj\"", "eo", false, false},
      {"linha 278 \"(Eu e o Joao a e i) Tj\"", "aei", false, false},
  };
  int n = 0;
  for (const Shape& s : shapes) judge(s, make(s.fixture, "typed-" + std::to_string(n++) + ".pdf"));
}

TEST_F(TarjarLetrasEspacadas, KernedWordsAreVisibleFinds) {
  // Words parted by a kerning number: pdftotext reads a space from a
  // tenth of an em, mutool and fitz from about 0.15 em. What a reader
  // reads with its space is found, and found where it shows.
  const Shape shapes[] = {
      {"linha 278 \"[(Maria) -100 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"[(Maria) -130 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"[(Maria) -250 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"0.5 Tc [(Maria) -110 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"[(Nome: Maria) -120 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"0 1 -1 0 300 300 Tm [(Maria) -110 (Souza)] TJ\"", "Maria Souza", true, true},
      {"linha 278 \"[(Maria) -90 (Souza)] TJ\"", "Maria Souza", false, false},
  };
  int n = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.fixture);
    const fs::path in = make(s.fixture, "kerned-" + std::to_string(n++) + ".pdf");
    const MotorRun found = motor_testing::run_motor(
        "localizar", nlohmann::json{{"termos", {s.term}}}.dump(), in, dir / "unused.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.report["ocorrencias"].size(), s.found ? 1U : 0U) << found.output;
    for (const auto& o : found.report["ocorrencias"])
      EXPECT_FALSE(o.contains("oculta")) << found.output;
    judge(s, in);
  }
}

TEST_F(TarjarLetrasEspacadas, ALetterSpacedCopyOnAnotherPageIsCounted) {
  const fs::path in = make("duas_paginas", "two.pdf");
  const fs::path out = dir / "two-out.pdf";
  // Page 1 only: the copy drawn a glyph a run on page 2 is what is left.
  const MotorRun first =
      motor_testing::run_motor("tarjar", R"({"termos":["Maria Souza"],"paginas":[1]})", in, out);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.report["ocorrencias"], 1) << first.output;
  EXPECT_EQ(first.report["ainda_em"]["conteudo"], 1) << first.output;
  EXPECT_EQ(first.report["ainda_em"]["total"], 1) << first.output;
  EXPECT_EQ(readers_of(out, {"maria"}),
            (std::vector<std::string>{"pdftotext", "pdftotext -layout"}));
  // Both pages: both copies found, nothing left.
  judge({"duas_paginas", "Maria Souza", true, true}, in);
}

TEST_F(TarjarLetrasEspacadas, ACopyTypedWithSpacesOnAnotherPageIsCounted) {
  const fs::path in =
      make("paginas 278 \"(Maria Souza) Tj\" \"(M a r i a  S o u z a) Tj\"", "typed-two.pdf");
  const fs::path out = dir / "typed-two-out.pdf";
  // Page 1 only: the copy typed with spaces on page 2 is what is left.
  const MotorRun first =
      motor_testing::run_motor("tarjar", R"({"termos":["Maria Souza"],"paginas":[1]})", in, out);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.report["ocorrencias"], 1) << first.output;
  EXPECT_EQ(first.report["ainda_em"]["conteudo"], 1) << first.output;
  EXPECT_EQ(first.report["ainda_em"]["total"], 1) << first.output;
  EXPECT_EQ(readers_of(out, {"maria"}),
            (std::vector<std::string>{"pdftotext", "pdftotext -layout"}));
  judge({"paginas", "Maria Souza", true, true}, in);
}

// How many times pdftotext and Ghostscript's txtwrite each read the name
// in the file, white space left out: a name whose letters they read apart
// is still the name.
std::vector<int> name_read_apart(const fs::path& pdf) {
  std::vector<int> out;
  for (const std::string& reader :
       {"pdftotext " + q(pdf) + " -",
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -o - " + q(pdf)}) {
    const auto r = run_command(reader, 120, base_testing::ErrorOutput::discarded);
    EXPECT_EQ(r.status, 0) << reader;
    std::string t;
    for (const char c : r.output) {
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f')
        t.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    int n = 0;
    for (std::size_t at = t.find("mariasouza"); at != std::string::npos;
         at = t.find("mariasouza", at + 1))
      ++n;
    out.push_back(n);
  }
  return out;
}

TEST_F(TarjarLetrasEspacadas, TheOrderTheLettersAreDrawnInDecidesNothing) {
  // The readers read a line in the order its glyphs stand, whatever order
  // the content draws them in: the search finds, and the count of what is
  // left counts, the same in every order. The name is also on the line
  // above, typed whole.
  struct Row {
    const char* gap;
    int found;  // what the search finds, pdftotext reading the name as words
  };
  const Row rows[] = {
      {"0.25", 2},  // evenly apart under 0.4 em: read as the name
      {"0.5", 1},   // apart by half an em: read as letters
      {"p8", 1},    // a letter every 8 points: uneven gaps, "Ma r i a So u z a"
  };
  const std::string area = R"({"pagina":1,"retangulo":[60,77,260,104]})";  // the drawn line
  for (const char* order : {"adiante", "de_tras", "alternada"}) {
    for (const Row& row : rows) {
      const std::string fixture = std::string("ordem ") + order + " " + row.gap;
      SCOPED_TRACE(fixture);
      const fs::path in = make(fixture, std::string(order) + "-" + row.gap + ".pdf");
      EXPECT_EQ(name_read_apart(in), (std::vector<int>{2, 2}));
      const MotorRun found = motor_testing::run_motor("localizar", R"({"termos":["Maria Souza"]})",
                                                      in, dir / "unused.pdf");
      ASSERT_EQ(found.status, 0) << found.output;
      EXPECT_EQ(found.report["ocorrencias"].size(), static_cast<std::size_t>(row.found))
          << found.output;
      // What the search leaves, the readers still read, and the count says so.
      const fs::path out = dir / (std::string(order) + "-" + row.gap + "-out.pdf");
      const MotorRun cut =
          motor_testing::run_motor("tarjar", R"({"termos":["Maria Souza"]})", in, out);
      ASSERT_EQ(cut.status, 0) << cut.output;
      EXPECT_EQ(cut.report["ocorrencias"], row.found) << cut.output;
      const int left = 2 - row.found;
      EXPECT_EQ(name_read_apart(out), (std::vector<int>{left, left}));
      EXPECT_EQ(cut.report["ainda_em"]["conteudo"], left) << cut.output;
      EXPECT_EQ(cut.report["ainda_em"]["total"], left) << cut.output;
      // A mark over the drawn line takes the rest.
      const fs::path marked = dir / (std::string(order) + "-" + row.gap + "-marked.pdf");
      const MotorRun all = motor_testing::run_motor(
          "tarjar", R"({"termos":["Maria Souza"],"areas":[)" + area + "]}", in, marked);
      ASSERT_EQ(all.status, 0) << all.output;
      EXPECT_EQ(all.report["ainda_em"]["total"], 0) << all.output;
      EXPECT_EQ(name_read_apart(marked), (std::vector<int>{0, 0}));
      EXPECT_EQ(leaks_of(marked, {"maria", "souza"}), std::vector<std::string>{});
    }
  }
}

// The real writers that take seconds each.
TEST_F(TarjarLetrasEspacadas, HeavyOfficeAndBrowserWriters) {
  for (const char* p : {"soffice", "chromium"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const fs::path word = make("docx", "spaced.docx");
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
                            " soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                            " --headless --convert-to pdf spaced.docx",
                        300)
                .status,
            0);
  // LibreOffice sets the spaced letters apart by kerning numbers after
  // "Nome: ", which every reader reads as letters.
  judge({"LibreOffice", "Maria Souza", true, true}, dir / "spaced.pdf");
  const fs::path page = make("html", "spaced.html");
  const fs::path printed = dir / "printed.pdf";
  ASSERT_EQ(run_command("HOME=" + q(dir.path()) +
                            " chromium --headless --no-sandbox --disable-gpu "
                            "--no-pdf-header-footer --print-to-pdf=" +
                            q(printed) + " " + q(page),
                        300)
                .status,
            0);
  // Chromium draws a glyph a text run.
  judge({"Chromium", "Maria Souza", true, true}, printed);
}

}  // namespace
