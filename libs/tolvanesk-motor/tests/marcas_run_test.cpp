// marcas and tirar-marcas through `tolvanesk-motor run` on named corpus
// files and fixtures: the marks' places from pdftotext -bbox, renders by
// pdftoppm compared by ImageMagick, qpdf --check and pdfsig.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// These strings are built at start-up in the order they stand: qpdf_files reads corpus, and the
// table of named files further down reads both, so none may move above what it uses.
const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
const std::string qpdf_files = corpus + "qpdf/qpdf/qtest/qpdf/";

// Each command goes to run_command as one line of text, so a path must be quoted to stay one word
// when the folder's name holds a space.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// The order of the inputs carries meaning: the document comes first, and a picture that the
// options name by number follows it. Error output is merged into the result so that a failed
// status assertion can print the reason. The signature test parses that same text as JSON, so a
// successful run has to print its report and nothing else.
base_testing::CommandResult run(const std::string& op, const std::string& options, const std::vector<fs::path>& in,
                                const fs::path& out) {
  std::string command = motor + " run " + op + " --opcoes " + shell_quote(options) + " --saida " + q(out);
  for (const fs::path& p : in) command += " " + q(p);
  return run_command(command, 300, base_testing::ErrorOutput::merged);
}

int qpdf_check(const fs::path& file) { return run_command("qpdf --check " + q(file) + " >/dev/null 2>&1", 120).status; }

// Good (0) or warnings (3) only where the input had them too.
void expect_check_as_good(const fs::path& out, const fs::path& in) {
  // The input is the yardstick because some corpus files already draw warnings. An input at 0 must
  // give 0; an input at 3 may give 3 or come out mended at 0, but an output at 2, qpdf's status
  // for errors, fails.
  const int before = qpdf_check(in);
  const int after = qpdf_check(out);
  if (before == 0) {
    EXPECT_EQ(after, 0) << out;
  } else {
    EXPECT_TRUE(after == 0 || after == before) << out << ": " << after << " after " << before;
  }
}

// Where qpdf prints no number, atoi gives 0. A caller must assert that the count is above zero, or
// its loops over the pages would run no checks and pass.
int page_count(const fs::path& file) {
  return std::atoi(run_command("qpdf --show-npages " + q(file) + " 2>/dev/null").output.c_str());
}

// Binary mode keeps the bytes as they are on disk, which the comparison of a signed file with its
// updated copy depends on. A file that can't be opened reads as an empty string.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The box is in points as pdftotext gives it, with y growing downward from the top of the page: y0
// is the upper edge and y1 the lower.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

struct PageWords {
  double width = 0, height = 0;
  std::vector<Word> words;
  // Gives the first word whose whole text is equal, or null. The pointer leads into words, so it
  // holds only while this object lives and its list is left alone; don't call it on a temporary.
  const Word* find(const std::string& text) const {
    for (const Word& w : words) {
      if (w.text == text) return &w;
    }
    return nullptr;
  }
};

// The page's words in display space and its displayed size.
PageWords page_words(const fs::path& file, int page) {
  PageWords out;
  // First and last page are the same number, so the text holds one page element and the first
  // match of the size pattern is the page asked for. Without a match the size stays 0 by 0.
  const auto text = run_command(fmt::format("pdftotext -q -f {0} -l {0} -bbox {1} -", page, q(file)), 60).output;
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re"))) {
    out.width = std::stod(m[1]);
    out.height = std::stod(m[2]);
  }
  // The words' boxes are in display space while the page element's size is taken as the unturned
  // one, so a quarter turn swaps the sides: 612 by 792 with rot 90 becomes 792 by 612. A turn of
  // 180 keeps them, which is why the pattern looks for 90 and 270 only.
  const auto info = run_command(fmt::format("pdfinfo -f {0} -l {0} {1}", page, q(file)), 60).output;
  if (std::regex_search(info, m, std::regex(R"re(rot:\s+(90|270)\b)re"))) std::swap(out.width, out.height);
  // The coordinates may carry a minus sign, for a word that starts beyond the page's left or top
  // edge. The iterator below keeps pointers to both the text and this pattern, so both need names
  // that outlive the loop.
  const std::regex word_re(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word_re); it != std::sregex_iterator(); ++it) {
    out.words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return out;
}

// The PSNR of the renders of one page of two files; infinity when equal.
double page_psnr(const fs::path& dir, const fs::path& a, const fs::path& b, int page, int dpi = 50) {
  // Both renders go to fixed names, a.png and b.png, which each call overwrites. The folder must
  // therefore belong to one test, and hold no pictures of its own under those names.
  for (const auto& [file, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    run_command(fmt::format("pdftoppm -q -r {0} -f {1} -l {1} -singlefile -png {2} {3}", dpi, page, q(file),
                            q(dir / name)),
                120);
  }
  // ImageMagick's compare writes the metric to its error output, hence the redirection; null:
  // throws the difference picture away.
  const auto out =
      run_command("compare -metric PSNR " + q(dir / "a.png") + " " + q(dir / "b.png") + " null: 2>&1", 60).output;
  if (out.starts_with("inf")) return INFINITY;
  // atof reads the leading number and ignores what follows it. An error message starts with no
  // number and gives 0, which falls below the thresholds the tests ask for.
  return std::atof(out.c_str());
}

// Each list holds the left, centre and right text of its line. The watermark is left unturned so
// that pdftotext reads it as one word with an upright box, whose middle the test can measure.
const char* const all_marks =
    R"({"cabecalho":["","{pagina} de {total}",""],"rodape":["{bates}","",""],"bates":{"inicio":42,"prefixo":"ABC"},)"
    R"("marca_dagua":{"texto":"CONFIDENCIAL","rotacao":0},"fundo":{"cor":"#FFFFCC"}})";

// Where user_unit is set, the marks must still be found on each page, but their places aren't
// measured, since the distances expected below are in plain points.
struct Named {
  std::string path;
  bool user_unit;
};

const Named named[] = {
    {qpdf_files + "rotated.pdf", false},
    {qpdf_files + "split-content-stream.pdf", false},
    {qpdf_files + "fx-overlay-56.pdf", true},
    {corpus + "pypdf/015-arabic/habibi-rotated.pdf", false},
    {corpus + "pypdf/001-trivial/minimal-document.pdf", false},
};

// Each file goes through the whole round: marks put on, found and measured page by page, taken
// off, compared with the input, and taken off once more.
TEST(MarcasRun, NamedFilesTakeTheMarksWhereTheyBelongAndLoseThemAgain) {
  for (const char* program : {"qpdf", "pdftotext", "pdfinfo", "pdftoppm", "compare"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE_CORPUS();
  for (const Named& file : named) {
    SCOPED_TRACE(file.path);
    const base_testing::TempDir dir;
    const auto marked = run("marcas", all_marks, {file.path}, dir / "marked.pdf");
    ASSERT_EQ(marked.status, 0) << marked.output;
    // The match is on the report's literal text, so the order of the three names counts as well as
    // their presence.
    EXPECT_NE(marked.output.find(R"("feitas":["cabecalho-rodape","marca-dagua","fundo"])"), std::string::npos)
        << marked.output;
    expect_check_as_good(dir / "marked.pdf", file.path);
    // The count comes from the input, not from the marked file, so a page lost in marking shows up
    // as a page without its marks.
    const int n = page_count(file.path);
    ASSERT_GT(n, 0);
    for (int k = 1; k <= n; ++k) {
      SCOPED_TRACE(fmt::format("page {}", k));
      const PageWords page = page_words(dir / "marked.pdf", k);
      // Numbering starts at 42, so page 1 expects 41 + 1, written ABC000042, and page 2 expects
      // ABC000043.
      const std::string bates = fmt::format("ABC{:06}", 41 + k);
      const Word* de = nullptr;
      // The word "de" may also stand in the page's own text, so it counts only between the page's
      // number and the total. Starting at 1 and testing i + 1 < size keeps both neighbours inside
      // the list; size() - 1 would wrap round on a page without words.
      for (std::size_t i = 1; i + 1 < page.words.size(); ++i) {
        if (page.words[i].text == "de" && page.words[i - 1].text == std::to_string(k) &&
            page.words[i + 1].text == std::to_string(n)) {
          de = &page.words[i];
          // The middle of the whole phrase, from the left edge of the number to the right edge of
          // the total. The middle of "de" alone would drift when the two numbers differ in width,
          // as in "1 de 10".
          const double centre = (page.words[i - 1].x0 + page.words[i + 1].x1) / 2;
          if (!file.user_unit) {
            EXPECT_NEAR(centre, page.width / 2, 1.0);
          }
        }
      }
      ASSERT_NE(de, nullptr) << fmt::format("no \"{} de {}\"", k, n);
      const Word* number = page.find(bates);
      ASSERT_NE(number, nullptr) << "no " << bates;
      const Word* word = page.find("CONFIDENCIAL");
      ASSERT_NE(word, nullptr);
      if (file.user_unit) continue;
      // With y counted from the top, y0 is the header's distance below the upper edge, and height
      // minus y1 is the footer's gap above the lower one: on a page 792 high, a y1 of 756 gives
      // 36.
      EXPECT_GE(de->y0, 36);
      EXPECT_LE(de->y0, 49.5);
      EXPECT_NEAR(number->x0, 72, 0.5);
      EXPECT_NEAR(page.height - number->y1, 36, 3);
      EXPECT_NEAR((word->x0 + word->x1) / 2, page.width / 2, 1.5);
    }

    // Removal gives the pages back as they rendered and read.
    const auto removed = run("tirar-marcas", "{}", {dir / "marked.pdf"}, dir / "clean.pdf");
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_NE(removed.output.find(R"("tiradas":["cabecalho-rodape","marca-dagua","fundo"])"), std::string::npos)
        << removed.output;
    expect_check_as_good(dir / "clean.pdf", file.path);
    for (int k = 1; k <= n; ++k) {
      // Infinity, for equal renders, passes too. The threshold leaves room for tiny differences in
      // the pixels, while the text compared below must be the same to the byte.
      EXPECT_GE(page_psnr(dir.path(), file.path, dir / "clean.pdf", k), 60) << "page " << k;
    }
    EXPECT_EQ(run_command("pdftotext -q " + q(file.path) + " -").output,
              run_command("pdftotext -q " + q(dir / "clean.pdf") + " -").output);
    // A second removal finds nothing; the file, written anew by the save,
    // is not byte for byte the input, so it comes back with nothing removed.
    const auto again = run("tirar-marcas", "{}", {dir / "clean.pdf"}, dir / "again.pdf");
    // Finding nothing to take off is a success with an empty list here, not a refusal.
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find(R"("tiradas":[])"), std::string::npos) << again.output;
  }
}

TEST(MarcasRun, TurnedWatermarkReadsInMutool) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const std::string in = corpus + "pypdf/001-trivial/minimal-document.pdf";
  // At 45 degrees an upright box says little about the place, so this asks only that a second
  // reader gets the word whole.
  const auto r = run("marcas", R"({"marca_dagua":{"texto":"CONFIDENCIAL","rotacao":45}})", {in}, dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(run_command("mutool draw -q -F txt " + q(dir / "out.pdf") + " 2>/dev/null").output.find("CONFIDENCIAL"),
            std::string::npos);
}

TEST(MarcasRun, BackgroundShowsUnderAWhitePageFill) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  // The import is tried with the same interpreter, by its full path, that later runs the script;
  // another python on the path might have other modules.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const base_testing::TempDir dir;
  // The page paints itself white from edge to edge before it draws a black square. A background
  // simply put beneath the content would be hidden by that fill, so the colour shows only if the
  // marking deals with it.
  const std::string script = fmt::format(
      "import pikepdf\n"
      "pdf = pikepdf.new()\n"
      "pdf.add_blank_page(page_size=(612, 792))\n"
      "page = pdf.pages[0]\n"
      "page.obj.Contents = pdf.make_stream(b'1 1 1 rg 0 0 612 792 re f 0 g 72 72 100 100 re f')\n"
      "pdf.save({})\n",
      "'" + (dir / "white.pdf").string() + "'");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before python opens it.
  std::ofstream(dir / "make.py") << script;
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir / "make.py")).status, 0);
  const auto r = run("marcas", R"({"fundo":{"cor":"#FFFFCC"}})", {dir / "white.pdf"}, dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // At 72 dpi one pixel is one point. Pixel 300,150 lies 642 points above the bottom edge, clear
  // of the black square that spans 72 to 172.
  ASSERT_EQ(run_command("pdftoppm -q -r 72 -singlefile " + q(dir / "out.pdf") + " " + q(dir / "page")).status, 0);
  EXPECT_EQ(run_command("convert " + q(dir / "page.ppm") + " -format '%[pixel:p{300,150}]' info:").output,
            "srgb(255,255,204)");
  // Taking it off brings the white fill back.
  ASSERT_EQ(run("tirar-marcas", "{}", {dir / "out.pdf"}, dir / "clean.pdf").status, 0);
  // Nothing short of equal renders passes here, unlike the thresholds used elsewhere.
  EXPECT_EQ(page_psnr(dir.path(), dir / "white.pdf", dir / "clean.pdf", 1), INFINITY);
}

TEST(MarcasRun, PictureWatermarks) {
  for (const char* program : {"convert", "pdfimages", "gs", "qpdf", "compare"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const std::string four = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  // The size serves to recognise the picture: the rows of the image list are matched by 300 by
  // 200.
  ASSERT_EQ(run_command("convert -size 300x200 xc:red " + q(dir / "red.png")).status, 0);
  const auto png = run("marcas", R"({"paginas":[1,3],"marca_dagua":{"imagem":1}})", {four, dir / "red.png"},
                       dir / "png.pdf");
  ASSERT_EQ(png.status, 0) << png.output;
  const std::string images = run_command("pdfimages -list " + q(dir / "png.pdf")).output;
  // A row gives page, number, type, width and height. The leading line break ties the first number
  // to the start of a row, and the type "image" leaves out soft masks of the same size.
  const std::regex row(R"re(\n\s+(\d+)\s+\d+\s+image\s+300\s+200\s)re");
  std::vector<int> pages;
  for (auto it = std::sregex_iterator(images.begin(), images.end(), row); it != std::sregex_iterator(); ++it) {
    pages.push_back(std::stoi((*it)[1]));
  }
  // Equality also catches repeats: a picture listed twice on page 1 would give 1, 1, 3.
  EXPECT_EQ(pages, (std::vector<int>{1, 3})) << images;

  // A PDF picture the size of the pages at opacity 1 and scale 1 draws as
  // qpdf's overlay of it.
  const std::string letter = corpus + "pypdf/001-trivial/minimal-document.pdf";
  const std::string size = run_command("pdfinfo " + shell_quote(letter) + " | grep 'Page size'").output;
  std::smatch m;
  // The sizes are handed on as the text pdfinfo printed, with no conversion to a number and back,
  // so the picture is made to the same measure as the page. The matches point into size, which
  // must stay alive until they are used.
  ASSERT_TRUE(std::regex_search(size, m, std::regex(R"(([0-9.]+) x ([0-9.]+) pts)"))) << size;
  ASSERT_EQ(run_command(fmt::format("gs -q -o {} -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS={} -dDEVICEHEIGHTPOINTS={} "
                                    "-dFIXEDMEDIA -c '0 0 1 setrgbcolor 100 100 200 150 rectfill "
                                    "/Helvetica findfont 30 scalefont setfont 120 400 moveto (PICTURE) show showpage'",
                                    q(dir / "pic.pdf"), std::string(m[1]), std::string(m[2])))
                .status,
            0);
  // Opacity and scale are spelled out so that the picture is neither faded nor shrunk, as an
  // overlay of equal size wouldn't be.
  const auto pdf = run("marcas", R"({"marca_dagua":{"imagem":1,"opacidade":1,"escala":1}})", {letter, dir / "pic.pdf"},
                       dir / "pdfpic.pdf");
  ASSERT_EQ(pdf.status, 0) << pdf.output;
  ASSERT_EQ(run_command("qpdf " + shell_quote(letter) + " --overlay " + q(dir / "pic.pdf") + " --repeat=1 -- " +
                        q(dir / "ref.pdf"))
                .status,
            0);
  // The two files are built by different programs, so the renders need only be nearly equal.
  EXPECT_GE(page_psnr(dir.path(), dir / "ref.pdf", dir / "pdfpic.pdf", 1, 72), 50);
}

// Writes the script to the folder and runs it with the system's python.
void run_python(const base_testing::TempDir& dir, const std::string& script) {
  // Each call overwrites make.py, so a second script in the same folder replaces the first.
  std::ofstream(dir / "make.py") << script;
  const auto r = run_command("/usr/bin/python3 " + q(dir / "make.py"), 120, base_testing::ErrorOutput::merged);
  // A script that ends with raise SystemExit and a text exits with status 1 and prints that text,
  // which the merged output brings into the failure. The assertion leaves only this helper; the
  // calling test is marked as failed but goes on.
  ASSERT_EQ(r.status, 0) << r.output;
}

// A removed watermark, a picture or a text, can't be read back from any
// revision or object of the file, while the page's own logo form, a
// header (whose font the text watermark shares) and the page text stay.
TEST(MarcasRun, RemovedWatermarkLeavesNothingToRecover) {
  for (const char* program : {"/usr/bin/python3", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const base_testing::TempDir dir;
  run_python(dir, fmt::format(R"(import pikepdf
from pikepdf import Dictionary, Name, Array
def font(pdf):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
pic = pikepdf.new()
pic.add_blank_page(page_size=(300, 200))
pic.pages[0].obj.Resources = Dictionary(Font=Dictionary(F1=font(pic)))
pic.pages[0].obj.Contents = pic.make_stream(b'BT /F1 30 Tf 20 90 Td (PICTWORD) Tj ET')
pic.save('{0}/pic.pdf')
pdf = pikepdf.new()
f = font(pdf)
logo = pdf.make_stream(b'BT /F1 12 Tf 0 0 Td (LOGOWORD) Tj ET', Type=Name.XObject, Subtype=Name.Form,
                       BBox=Array([0, 0, 100, 20]), Resources=Dictionary(Font=Dictionary(F1=f)))
for i in range(2):
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[i].obj
    page.Resources = Dictionary(Font=Dictionary(F1=f), XObject=Dictionary(VNLogo=logo))
    page.Contents = pdf.make_stream(b'BT /F1 24 Tf 72 700 Td (PAGEWORD) Tj ET q 1 0 0 1 72 600 cm /VNLogo Do Q')
pdf.save('{0}/plain.pdf')
)",
                              dir.path().string()));
  // Both watermarks show the same word, so one set of searches serves the picture and the text.
  // The picture file is passed in both rounds, though only the first round's options name it.
  for (const char* watermark : {R"({"imagem":1})", R"({"texto":"PICTWORD","rotacao":0})"}) {
    SCOPED_TRACE(watermark);
    // Doubled braces come out of fmt as single ones, and the watermark's own object fills the
    // remaining pair: the first round sends "marca_dagua":{"imagem":1}. The python scripts in this
    // test go through fmt too, so a literal brace there is doubled as well.
    ASSERT_EQ(run("marcas", fmt::format(R"({{"cabecalho":["HEADWORD","",""],"marca_dagua":{}}})", watermark),
                  {dir / "plain.pdf", dir / "pic.pdf"}, dir / "marked.pdf")
                  .status,
              0);
    // The word must be readable before the removal, or its absence afterwards would prove nothing.
    ASSERT_NE(run_command("pdftotext -q " + q(dir / "marked.pdf") + " -").output.find("PICTWORD"), std::string::npos);
    // Naming the one kind keeps the header in the file, so the test can see that what the header
    // still uses wasn't taken away with the watermark.
    const auto removed = run("tirar-marcas", R"({"tipos":["marca-dagua"]})", {dir / "marked.pdf"}, dir / "clean.pdf");
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_NE(removed.output.find(R"("tiradas":["marca-dagua"])"), std::string::npos) << removed.output;
    // Two independent readers are asked, so that a word one of them passes over can still be
    // caught by the other.
    for (const std::string& text : {run_command("pdftotext -q " + q(dir / "clean.pdf") + " -").output,
                                    run_command("mutool draw -q -F txt " + q(dir / "clean.pdf") + " 2>/dev/null").output}) {
      EXPECT_EQ(text.find("PICTWORD"), std::string::npos) << text;
      for (const char* kept : {"PAGEWORD", "LOGOWORD", "HEADWORD"}) EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    // Every stream in the bytes, earlier revisions and unused objects
    // included, and every object pikepdf finds.
    run_python(dir, fmt::format(R"(import re, zlib, pikepdf
raw = open('{0}/clean.pdf', 'rb').read()
found = []
for m in re.finditer(rb'stream\r?\n(.*?)endstream', raw, re.S):
    data = m.group(1)
    try:
        data = zlib.decompressobj().decompress(data)
    except zlib.error:
        pass
    if b'PICTWORD' in data or b'/Watermark' in data:
        found.append(data[:60])
pdf = pikepdf.open('{0}/clean.pdf')
for o in pdf.objects:
    if isinstance(o, pikepdf.Stream) and b'PICTWORD' in o.read_bytes():
        found.append(o.objgen)
if found:
    raise SystemExit('still in the file: %r' % found)
# Every font, state and form the kept content names is still there.
for page in pdf.pages:
    data = b''.join(c.read_bytes() for c in page.obj.Contents) if isinstance(page.obj.Contents, pikepdf.Array) \
        else page.obj.Contents.read_bytes()
    res = page.obj.Resources
    for name, op in re.findall(rb'/([A-Za-z0-9_]+)\s+(?:[-0-9.]+\s+)?(Tf|gs|Do)\b', data):
        category = {{b'Tf': '/Font', b'gs': '/ExtGState', b'Do': '/XObject'}}[op]
        if category not in res or ('/' + name.decode()) not in res[category]:
            raise SystemExit('missing %s %s' % (category, name))
)",
                                dir.path().string()));
  }
}

TEST(MarcasRun, SignedFileKeepsItsSignature) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const fs::path in = qpdf_files + "digitally-signed.pdf";
  const auto r = run("marcas", R"({"cabecalho":["","{pagina}",""]})", {in}, dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string before = file_bytes(in);
  const std::string after = file_bytes(dir / "out.pdf");
  ASSERT_GT(after.size(), before.size());
  // The signature covers bytes at fixed places, so the input must stand unchanged at the head of
  // the output, with the marks in an update appended after it.
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  // One update: one more startxref after the input's bytes.
  std::size_t updates = 0;
  // The search starts where the input ended, so the startxref entries of the input's own revisions
  // aren't counted.
  for (std::size_t at = after.find("startxref", before.size()); at != std::string::npos;
       at = after.find("startxref", at + 1)) {
    ++updates;
  }
  EXPECT_EQ(updates, 1u);
  const std::string sig = run_command("pdfsig " + q(dir / "out.pdf") + " 2>&1").output;
  EXPECT_NE(sig.find("Signature is Valid."), std::string::npos) << sig;
  // With an update appended, the signature no longer reaches the end of the file, so pdfsig must
  // not say that the total document is signed.
  EXPECT_EQ(sig.find("Total document signed"), std::string::npos) << sig;
  // The bytes still verify, but the header changed the signed page: the
  // report says so before the person saves.
  const nlohmann::json report = nlohmann::json::parse(r.output, nullptr, false);
  // The parse is told not to throw: text that isn't JSON gives a discarded value, which is no
  // object, and the assertion then prints the output.
  ASSERT_TRUE(report.is_object()) << r.output;
  ASSERT_TRUE(report.contains("avisos")) << r.output;
  const nlohmann::json expected = {
      {"mensagem",
       "The document has been altered since this signature was applied in ways it does not permit (page content)."},
      {"texto", "A assinatura digital «Signature2» deixa de valer no PDF novo: a mudança a invalida."}};
  // Whole objects are compared, so both texts must match exactly and the notice may hold no other
  // key; other notices may stand beside it.
  EXPECT_NE(std::find(report["avisos"].begin(), report["avisos"].end(), expected), report["avisos"].end())
      << r.output;
}

TEST(MarcasRun, DamagedContentTakesMarksAndLosesThem) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const fs::path in = qpdf_files + "content-stream-errors.pdf";
  const auto r = run("marcas", R"({"cabecalho":["MARKED","",""],"marca_dagua":{"texto":"WATER"}})", {in},
                     dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string text = run_command("pdftotext -q " + q(dir / "out.pdf") + " -").output;
  EXPECT_NE(text.find("MARKED"), std::string::npos);
  ASSERT_EQ(run("tirar-marcas", "{}", {dir / "out.pdf"}, dir / "clean.pdf").status, 0);
  // The damaged stream's own text is the measure: whatever pdftotext makes of the input, it must
  // make of the file once the marks are off.
  EXPECT_EQ(run_command("pdftotext -q " + q(dir / "clean.pdf") + " -").output,
            run_command("pdftotext -q " + q(in) + " -").output);
}

}  // namespace
