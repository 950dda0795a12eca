// Fonts of real PDFs recognised as the editor page asks: signatures read
// from the files by pikepdf (tests/escaneado/assinaturas.py), answered by
// the worker against the editor's catalogue; the refusals of both scanned
// page operations on the command line.
#include "worker_process.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string script(const std::string& name) { return std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/" + name; }

std::string catalogue_path() { return std::string(TOLVANESK_SOURCE_DIR) + "/web/public/fonts/editor/catalogo.json"; }

// The catalogue is read once per process, on first use, and indexed by `chave`, the key an answer
// uses to name its face. If two entries had the same key, the later one would stay.
const Json& catalogue_faces() {
  static const Json faces = [] {
    std::ifstream in(catalogue_path());
    const Json catalogue = Json::parse(in);
    Json by_key = Json::object();
    for (const Json& f : catalogue["fontes"]) by_key[f["chave"].get<std::string>()] = f;
    return by_key;
  }();
  return faces;
}

void require_tools() {
  // Importing the packages for real covers a missing interpreter and a missing package with one
  // status.
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import pikepdf, reportlab'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-pikepdf and python3-reportlab");
}

// Runs the script once for all the sources and parses what it prints. The sources are joined as
// they stand, so each must arrive already quoted for the shell; this also lets a bare option such
// as --desenhos travel in the list. Error output is discarded because the rest must parse as JSON.
// A failed run records a test failure and gives a null value, which the checking functions stop at
// with their first assertion.
Json recognised(const std::vector<std::string>& sources, const base_testing::TempDir& tmp) {
  std::string args;
  for (const std::string& s : sources) args += " " + s;
  const auto r = base_testing::run_command("/usr/bin/python3 " + shell_quote(script("assinaturas.py")) + " " +
                                               shell_quote(worker_path()) + " " + shell_quote(tmp.path().string()) +
                                               args,
                                           600, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status == 0 ? Json::parse(r.output) : Json();
}

// Gives the option and its quoted path as one piece of the command line, because `recognised` adds
// no quotes of its own.
std::string corpus(const std::string& file) {
  return "--pdf " + shell_quote(std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/" + file);
}

std::string system_font(const std::string& file) { return "--fonte " + shell_quote("/usr/share/fonts/truetype/" + file); }

// Each font answered with one of its families, with the same measures; a
// bold font with a face of weight 600 or more, an italic one with an italic
// face where the family has one.
void expect_families(const Json& j, const std::map<std::string, std::vector<std::string>>& expected) {
  ASSERT_TRUE(j.is_object());
  for (const auto& [font, families] : expected) {
    SCOPED_TRACE(font);
    std::string found;
    for (const auto& [name, answer] : j["fontes"].items()) {
      // Removes a subset tag: "ABCDEF+ArialMT" becomes "ArialMT". Without a plus sign, find gives
      // npos, and npos + 1 wraps to 0, so the whole name is kept.
      const std::string bare = name.substr(name.find('+') + 1);
      // The full name with its tag is kept, since both `fontes` and `assinaturas` are looked up by
      // it below.
      if (bare == font || bare == font + "-Regular") found = name;
    }
    ASSERT_FALSE(found.empty()) << j.dump();
    const Json answer = j["fontes"].value(found, Json::object());
    EXPECT_NE(std::find(families.begin(), families.end(), answer.value("familia", "")), families.end())
        << answer.dump();
    // Lookups fall back to an empty object, so an answer without a known face ends as a failed
    // expectation with the answer printed, and not as an exception. For a bold font the weight
    // then reads 0, below 600.
    const Json face = catalogue_faces().value(answer.value("chave", ""), Json::object());
    const Json asked = j["assinaturas"].value(found, Json::object());
    bool italic_face = false;
    const std::string family = answer.value("familia", "");
    // Looks through the whole catalogue, not only the face answered: an upright answer to an
    // italic font is accepted only when its family has no italic face at all.
    for (const auto& [key, f] : catalogue_faces().items()) {
      italic_face = italic_face || (f.value("familia", "") == family && f.value("italico", false));
    }
    // Checked in one direction only: a bold font needs a heavy face, but a regular font answered
    // with a heavy one is not caught by this test.
    if (asked.value("negrito", false)) {
      EXPECT_GE(face.value("peso", 0.0), 600) << answer.dump();
    }
    if (asked.value("italico", false) && italic_face) {
      EXPECT_TRUE(face.value("italico", false)) << answer.dump();
    }
    // Known difference: an italic font of a family whose catalogue has no
    // italic face (Noto Serif) gets the upright face, whose widths differ.
    if (!asked.value("italico", false) || italic_face) {
      EXPECT_EQ(answer["mesmasMedidas"], true) << answer.dump();
    }
  }
}

// pypdf's 002, 004 and 011: DejaVuSans, CMR10 and three Arials.
std::vector<std::string> corpus_font_files() {
  return {corpus("002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf"),
          corpus("004-pdflatex-4-pages/pdflatex-4-pages.pdf"),
          corpus("011-google-doc-document/google-doc-document.pdf")};
}

void expect_corpus_families(const Json& j) {
  // Both families are drawn to the widths of Arial, so a comparison of widths may settle on
  // either.
  const std::vector<std::string> arial{"Liberation Sans", "TeX Gyre Heros"};
  expect_families(j, {{"DejaVuSans", {"DejaVu Sans"}}, {"CMR10", {"Latin Modern Roman"}}, {"ArialMT", arial},
                      {"Arial-BoldMT", arial}});
}

TEST(FontRecognitionRun, CorpusFonts) {
  require_tools();
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir tmp("reconhecer-corpus");
  const Json j = recognised(corpus_font_files(), tmp);
  expect_corpus_families(j);
  // Known difference: the italic Arial of 011 shows five letters (g h i r
  // t), fewer than the six a width comparison needs, so it has no answer.
  for (const auto& [name, answer] : j["fontes"].items()) EXPECT_EQ(name.find("Arial-ItalicMT"), std::string::npos) << name;
}

// The shapes compared as the page does it: the first call asks for the
// drawings, each pair once; with the drawings FreeType made from the
// embedded programs and the face files, the second answers with `forma`.
void expect_drawings_conversation(const Json& j, std::size_t signatures) {
  // Fails here when the first call asked for nothing, which would leave the comparison of shapes
  // untested.
  ASSERT_TRUE(j.contains("precisa")) << j.dump();
  const Json& asked = j["precisa"];
  ASSERT_FALSE(asked["pdf"].empty()) << asked.dump();
  ASSERT_FALSE(asked["faces"].empty()) << asked.dump();
  // One set serves both lists. The "pdf" and "face" prefixes keep their entries apart, and insert
  // reports false for a pair asked twice.
  std::set<std::string> pairs;
  for (const Json& p : asked["pdf"]) {
    // `assinatura` is an index into the signatures sent: with the five of the corpus, 0 to 4 are
    // valid.
    EXPECT_LT(p["assinatura"].get<std::size_t>(), signatures) << p.dump();
    EXPECT_TRUE(pairs.insert("pdf " + p["assinatura"].dump() + " " + p["letra"].get<std::string>()).second) << p.dump();
  }
  for (const Json& f : asked["faces"]) {
    EXPECT_TRUE(pairs.insert("face " + f["face"].get<std::string>() + " " + f["letra"].get<std::string>()).second)
        << f.dump();
  }
  // Known difference: an italic font answered with an upright face (Noto
  // Serif has none in the catalogue) has other measures and other shapes.
  for (const auto& [name, answer] : j["fontes"].items()) {
    // Every font must carry a shape score, but its height is judged only where the measures agree.
    // A missing score would count as 0 there and fail.
    EXPECT_TRUE(answer.contains("forma")) << name << " " << answer.dump();
    if (answer["mesmasMedidas"] == true) {
      EXPECT_GT(answer.value("forma", 0.0), 0.9) << name << " " << answer.dump();
    }
  }
}

TEST(FontRecognitionRun, CorpusFontsWithDrawings) {
  require_tools();
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // Only the runs with drawings need freetype, so it is tested here and not in `require_tools`.
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import freetype'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-freetype");
  const base_testing::TempDir tmp("reconhecer-desenhos");
  std::vector<std::string> args = corpus_font_files();
  // The option goes in front of the files, and `recognised` passes it on unchanged.
  args.insert(args.begin(), "--desenhos");
  const Json j = recognised(args, tmp);
  expect_corpus_families(j);
  // 002's DejaVuSans, 004's CMR10 and 011's three Arials.
  expect_drawings_conversation(j, 5);
}

TEST(FontRecognitionRun, LiberationSerifFaces) {
  require_tools();
  const base_testing::TempDir tmp("reconhecer-serif");
  const Json j = recognised({system_font("liberation2/LiberationSerif-Regular.ttf"),
                             system_font("liberation2/LiberationSerif-Bold.ttf"),
                             system_font("liberation2/LiberationSerif-Italic.ttf")},
                            tmp);
  // The upright font may be reported with or without "-Regular"; `expect_families` takes both. The
  // other two also put its weight and italic checks to use.
  expect_families(j, {{"LiberationSerif", {"Liberation Serif"}},
                      {"LiberationSerif-Bold", {"Liberation Serif"}},
                      {"LiberationSerif-Italic", {"Liberation Serif"}}});
}

void expect_every_packaged_family(bool drawings) {
  require_tools();
  const base_testing::TempDir tmp(drawings ? "reconhecer-familias-desenhos" : "reconhecer-familias");
  // Each file, relative to the system's truetype directory, with the catalogue family that must
  // answer for it. A new row needs a file name with a four-character extension, as the names are
  // cut below.
  const std::vector<std::pair<std::string, std::string>> faces{
      {"liberation2/LiberationSans-Regular.ttf", "Liberation Sans"},
      {"liberation2/LiberationSans-Bold.ttf", "Liberation Sans"},
      {"liberation2/LiberationSans-Italic.ttf", "Liberation Sans"},
      {"liberation2/LiberationMono-Regular.ttf", "Liberation Mono"},
      {"liberation2/LiberationMono-Bold.ttf", "Liberation Mono"},
      {"crosextra/Carlito-Regular.ttf", "Carlito"},
      {"crosextra/Carlito-Bold.ttf", "Carlito"},
      {"crosextra/Caladea-Regular.ttf", "Caladea"},
      {"crosextra/Caladea-Italic.ttf", "Caladea"},
      {"dejavu/DejaVuSans.ttf", "DejaVu Sans"},
      {"dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans"},
      {"dejavu/DejaVuSerif.ttf", "DejaVu Serif"},
      {"dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono"},
      {"noto/NotoSans-Regular.ttf", "Noto Sans"},
      {"noto/NotoSans-Bold.ttf", "Noto Sans"},
      {"noto/NotoSerif-Regular.ttf", "Noto Serif"},
      {"noto/NotoSerif-Italic.ttf", "Noto Serif"},
  };
  std::vector<std::string> args;
  if (drawings) args.push_back("--desenhos");
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& [file, family] : faces) {
    args.push_back(system_font(file));
    // Derives the font name from the path: "noto/NotoSans-Bold.ttf" gives "NotoSans-Bold", and
    // "noto/NotoSans-Regular.ttf" loses its last 8 characters too and gives "NotoSans". The short
    // form is needed because `expect_families` adds "-Regular" itself when matching.
    std::string stem = file.substr(file.find('/') + 1);
    stem = stem.substr(0, stem.size() - 4);
    if (stem.ends_with("-Regular")) stem = stem.substr(0, stem.size() - 8);
    expected[stem] = {family};
  }
  const Json j = recognised(args, tmp);
  expect_families(j, expected);
  // One signature is expected per file, so the indices asked for must stay below the number of
  // rows.
  if (drawings) expect_drawings_conversation(j, faces.size());
}

TEST(HeavyFontRecognitionRun, EveryPackagedFamily) { expect_every_packaged_family(false); }

TEST(HeavyFontRecognitionRun, EveryPackagedFamilyWithDrawings) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  expect_every_packaged_family(true);
}

TEST(ScannedOperationsRun, RefusalsOnTheCommandLine) {
  const base_testing::TempDir tmp("escaneado-recusas");
  const auto options = tmp.file("o.json");
  const auto catalogue = tmp.file("c.json");
  // The array is closed by a brace, so the catalogue is not valid JSON.
  std::ofstream(catalogue) << R"({"fontes":[}})";
  const auto package = tmp.file("pacote.bin");
  // The package stays empty, yet the refusals expected with it all concern the options.
  std::ofstream(package) << "";
  Json lines = Json::array();
  // One line over the limit of 2000. Each text is a single letter, so the limit of 4000 characters
  // plays no part.
  for (int i = 0; i < 2001; ++i) {
    lines.push_back({{"texto", "a"}, {"caixa", {0, 0, 1, 1}}, {"tinta", {0, 0, 0}}, {"negrito", false}, {"tamanho", 10},
                     {"medidas", nullptr}});
  }
  Json too_many{{"assinaturas", Json::array()}};
  // One over the limit of 1000. The entries are empty objects, and the count is still what gets
  // reported.
  for (int i = 0; i < 1001; ++i) too_many["assinaturas"].push_back(Json::object());
  // `line` is the start of the expected error output. Where it ends in a newline it fixes the
  // whole first line; the catalogue case stops after the colon, leaving the parser's own words
  // free.
  struct Case {
    std::string op, options, file, line;
  };
  const Case cases[] = {
      {"aplicar-texto", "{}", package.string(), "opcoes: lido: falta a área lida\n"},
      {"aplicar-texto", R"({"lido":{"papel":"branco"}})", package.string(),
       "opcoes: papel: invalid type: string \"branco\", expected struct Cor\n"},
      {"aplicar-texto", Json{{"lido", {{"papel", {1, 1, 1}}, {"linhas", lines}}}}.dump(), package.string(),
       "opcoes: linhas: no máximo 2000, de até 4000 caracteres\n"},
      {"reconhecer-fontes", R"({"assinaturas":[]})", catalogue.string(), "opcoes: o catálogo não se lê: "},
      {"reconhecer-fontes", "{}", catalogue_path(), "opcoes: assinaturas: falta a lista\n"},
      {"reconhecer-fontes", too_many.dump(), catalogue_path(), "opcoes: assinaturas: no máximo 1000\n"},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the options are on disk before
    // the worker reads them. Opening it again truncates the previous case's text.
    std::ofstream(options) << c.options;
    std::vector<std::string> args{"run", c.op, "--opcoes", "@" + options.string()};
    if (!c.file.empty()) args.push_back(c.file);
    const ProcessResult r = run_process(worker_path(), args, {});
    // Refused options must end with exit code 2, and the reason must open the error output.
    EXPECT_EQ(r.code(), 2) << c.op << " " << c.line;
    EXPECT_TRUE(r.err.starts_with(c.line)) << r.err;
  }
}

}  // namespace
