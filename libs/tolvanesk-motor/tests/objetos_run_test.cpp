// objetos, editar-objetos and converter-cores through `tolvanesk-motor run`,
// their outputs judged by pdftotext, pdfimages, mutool and pdftoppm.
#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Ends in a slash because the callers append a relative path to it as plain text.
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
// The refusal texts below depend on its four pages ("o documento tem 4"), and several tests
// compare an edited page with its text as it was, so it is only ever an input.
const std::string four_pages = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";

// Paths end up inside shell command lines, so each is quoted before it is joined; a temporary
// directory with a space in its name would otherwise split into two arguments.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// What one run left behind. The status is 0 for success and 2 for the refusals tested below; the
// report holds the parsed answer of a success, and the output keeps the raw text, which is what
// the refusal tests compare and what the assertions print when a run fails unexpectedly.
struct Run {
  int status;
  nlohmann::json report;
  std::string output;
};

// The operation over the document and the pictures sent after it.
Run run(const std::string& op, const std::string& options, const fs::path& in, const fs::path& out,
        const std::vector<fs::path>& pictures = {}) {
  // The document comes first among the inputs and the pictures follow in order. The "arquivo"
  // option counts only the pictures, from 1, so "arquivo":1 is the first entry of pictures and not
  // the document.
  std::string command = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + op +
                        " --opcoes " + shell_quote(options) + " --saida " + q(out) + " " + q(in);
  for (const fs::path& p : pictures) command += " " + q(p);
  const auto r = run_command(command, 300);
  // The last two arguments of parse mean no callback and no exceptions. A refusal is a plain line
  // and not JSON, so it yields a discarded value here and the test can still look at the status
  // and the output.
  return {r.status, nlohmann::json::parse(r.output, nullptr, false), r.output};
}

// A 40 by 20 PNG of one colour.
void write_png(const fs::path& p, const std::string& rgb) {
  // The colour is spliced into a Python list as text, so it has to look like "255,0,0". Each of
  // the 20 rows is a filter byte of 0 followed by 40 copies of that colour, and the chunk lengths
  // and checksums are computed by the script, so the file is a complete PNG.
  const auto r = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import zlib,struct,sys\n"
                  "w,h=40,20\n"
                  "raw=b''.join(b'\\x00'+bytes([" +
                  rgb +
                  "]*w) for _ in range(h))\n"
                  "def ch(t,d): return "
                  "struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
                  "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>"
                  "IIBBBBB',w,h,8,2,0,0,0))"
                  "+ch(b'IDAT',zlib.compress(raw))+ch(b'IEND',b''))\n") +
      " " + q(p));
  // The output of the script is attached, so a Python error shows in the test log. ASSERT needs a
  // function that returns void, and it ends only this helper.
  ASSERT_EQ(r.status, 0) << r.output;
}

// Where mutool draws the page's images: x0 y0 x1 y1 from the top left.
std::vector<std::array<double, 4>> image_boxes(const fs::path& file, int page = 1) {
  // The trace lists each drawing call of the page with the matrix it is drawn under, so the place
  // of an image is read from numbers and does not depend on a rendering.
  const auto r = run_command("mutool trace " + q(file) + " " + std::to_string(page));
  std::vector<std::array<double, 4>> boxes;
  const std::regex image(
      R"re(<fill_image[^>]*transform="([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)")re");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), image);
       it != std::sregex_iterator(); ++it) {
    // The six numbers map the unit square, in which an image is drawn, to the page. The corners
    // are (e, f), (e+a, f+b), (e+c, f+d) and (e+a+c, f+b+d); taking the least and greatest of the
    // four also works for images that are turned or mirrored, where a side is zero or negative.
    // With 80 0 0 -80 300 192 the box is 300, 112, 380, 192.
    double m[6];
    for (int k = 0; k < 6; ++k) m[k] = std::stod((*it)[k + 1]);
    const double xs[4] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
    const double ys[4] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
    boxes.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                     *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
  }
  // The boxes are in the order of drawing, and each is the whole image: a clip that hides part of
  // it does not make its box smaller.
  return boxes;
}

// Allows one point on each edge. The number printed on a failure tells the edge: 0 left, 1 top, 2
// right, 3 bottom.
void expect_box(const std::array<double, 4>& got, const std::array<double, 4>& want) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1.0) << k;
}

// First and last page are the same, so only that page is read, and the final "-" sends the words
// to standard output, where run_command collects them.
std::string text_of(const fs::path& file, int page = 1) {
  const std::string p = std::to_string(page);
  return run_command("pdftotext -f " + p + " -l " + p + " " + q(file) + " -").output;
}

// The file's bytes as written and every revision of it as qpdf expands it
// (each stream decoded, object streams undone), where a word any revision
// still holds shows.
std::string bytes_and_expanded(const fs::path& pdf, const fs::path& scratch) {
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The search text starts with the untouched bytes, so a word that stands uncompressed in the
  // file is found even where qpdf would drop the object that holds it.
  const std::string bytes = read(pdf);
  std::string out = bytes;
  const fs::path revision = scratch.string() + ".revision.pdf";
  // An edit can be appended to a file and leave the older revisions in front of it, and qpdf
  // expands only the newest state it sees. Each %%EOF closes one revision, so the file is cut
  // right after each marker (its five characters) and expanded again, which makes every earlier
  // state the newest one once.
  for (std::size_t end = bytes.find("%%EOF"); end != std::string::npos; end = bytes.find("%%EOF", end + 1)) {
    std::ofstream(revision, std::ios::binary) << bytes.substr(0, end + 5) << "\n";
    // Exit status 2 means qpdf met errors; status 3 means warnings only and is accepted. The
    // scratch file is overwritten in each round, so it has to be read before the next one begins.
    EXPECT_NE(run_command("qpdf --qdf --object-streams=disable " + q(revision) + " " + q(scratch)).status, 2);
    out += read(scratch);
  }
  return out;
}

// The page's lines of `pdfimages -list` after its two heading lines.
std::vector<std::string> listed_images(const fs::path& file) {
  const auto r = run_command("pdfimages -list " + q(file));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Counts lines to step over the two headings. When the last line has no newline, find gives
  // npos, the rest of the output is taken as the line and the loop ends there.
  for (int n = 0; start < r.output.size(); ++n) {
    const std::size_t end = r.output.find('\n', start);
    const std::string line =
        r.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (n >= 2 && !line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A page with a red square, green words and a blue picture drawn in it;
// a blank page after it when asked.
std::string colour_page(bool blank_after = false) {
  // Three zero bytes a pixel are black; setting each third byte, from index 2 on, to 255 turns all
  // 64 pixels blue.
  std::string image(8 * 8 * 3, '\0');
  for (std::size_t k = 2; k < image.size(); k += 3) image[k] = static_cast<char>(255);
  // PDF counts y from the bottom, the tests from the top. The picture covers y 600 to 680 of a
  // page 792 high, which is 112 to 192 in the tests' coordinates; the square covers 600 to 700,
  // which is 92 to 192.
  const std::string content =
      "1 0 0 rg 72 600 100 100 re f BT /F1 24 Tf 0 0.6 0 rg 72 550 Td (Verde) Tj ET q 80 0 0 80 "
      "300 600 cm /Im1 Do Q";
  // The references in the bodies count objects by their place in this list, from 1: the page is 3,
  // its content 4, the font 5 and the image 6. A body put in anywhere but at the end shifts the
  // later ones and breaks the references to them.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      blank_after ? "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
       "/XObject << /Im1 6 0 R >> >> "
       "/Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
       "/BitsPerComponent 8 /Length " +
           std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream"};
  // This becomes object 7, the number the two-page Kids entry above already names, so it has to be
  // added right after the six bodies.
  if (blank_after) bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return varnosta::pdf_testing::make_pdf(bodies);
}

// The largest difference between the channels of one pixel, 0 to 1.
double most_chroma(const base_testing::PpmImage& picture) {
  // Grey has three equal channels and gives 0, pure red gives 255 - 0 and so 1.0. One coloured
  // pixel is enough to raise the result. A picture without pixels gives 0 too.
  int most = 0;
  for (std::size_t k = 0; k + 2 < picture.rgb.size(); k += 3) {
    // The braces matter: with a list, minmax returns the two values themselves and not references
    // to temporaries.
    const auto [lo, hi] = std::minmax({picture.rgb[k], picture.rgb[k + 1], picture.rgb[k + 2]});
    most = std::max(most, hi - lo);
  }
  return most / 255.0;
}

// Gives each test a temporary directory of its own with a red and a blue picture in it. Tests hand
// files on by name within that directory, often using the output of one run as the input of the
// next, and nothing passes from one test to another.
class ObjectsRun : public testing::Test {
 protected:
  void SetUp() override {
    // The programs are checked before anything is made, since write_png below already runs
    // python3.
    TOLVANESK_REQUIRE_PROGRAM("pdftotext");
    TOLVANESK_REQUIRE_PROGRAM("pdfimages");
    TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
    TOLVANESK_REQUIRE_PROGRAM("mutool");
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("python3");
    TOLVANESK_REQUIRE_CORPUS();
    write_png(dir_ / "red.png", "255,0,0");
    write_png(dir_ / "blue.png", "0,0,255");
  }
  base_testing::TempDir dir_{"motor-objetos"};
};

// A text box and a picture added are read back by pdftotext and pdfimages,
// listed by objetos, then resized, changed and removed.
TEST_F(ObjectsRun, TextBoxesAndPicturesAreAddedChangedAndRemoved) {
  // Works on page 2, so an edit that ignored the page number and went to the first page would be
  // noticed.
  const auto added = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-texto","pagina":2,"retangulo":[72,72,300,120],"texto":"Caixa acrescentada: olá","fonte":"times","negrito":true,"italico":true,"tamanho":14,"alinhamento":"direita","cor":"#0000ff"},
                                       {"tipo":"adicionar-imagem","pagina":2,"arquivo":1,"retangulo":[100,200,180,240]}]})",
      four_pages, dir_ / "added.pdf", {dir_ / "red.png"});
  ASSERT_EQ(added.status, 0) << added.output;
  // Counts the entries that were carried out, here the box and the picture.
  EXPECT_EQ(added.report["feitas"], 2);
  EXPECT_NE(text_of(dir_ / "added.pdf", 2).find("Caixa acrescentada: olá"), std::string::npos);
  const auto images = listed_images(dir_ / "added.pdf");
  // The list covers the whole document, and its one line is the added picture, so the document
  // brought no images of its own.
  ASSERT_EQ(images.size(), 1u);
  // Page 2, first image, 40 by 20 pixels: the PNG keeps its own pixels although it is drawn 80 by
  // 40 points large.
  EXPECT_TRUE(std::regex_search(images[0], std::regex(R"(^ +2 +0 image +40 +20 +rgb)")))
      << images[0];
  ASSERT_EQ(image_boxes(dir_ / "added.pdf", 2).size(), 1u);
  // The rectangles in the options and the boxes read from mutool both count points from the top
  // left, so they are compared without conversion.
  expect_box(image_boxes(dir_ / "added.pdf", 2)[0], {100, 200, 180, 240});

  // Listing only reads. It is given an output path like any other run, and the test checks further
  // down that no file appeared there.
  const auto listed = run("objetos", R"({"pagina":2})", dir_ / "added.pdf", dir_ / "unused.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const auto& objects = listed.report["objetos"];
  // Added items come before the page's own objects, in the order they were added: the box is 0,
  // the picture 1, and the document's text starts at 2. These places are the numbers that later
  // edits use.
  ASSERT_GE(objects.size(), 3u);
  EXPECT_EQ(objects[0]["tipo"], "item");
  EXPECT_EQ(objects[0]["imagem"], false);
  EXPECT_EQ(objects[0]["texto"], "Caixa acrescentada: olá");
  // The box's lettering, as editar-objetos takes it back.
  for (const auto& [key, value] :
       std::initializer_list<std::pair<const char*, nlohmann::json>>{{"fonte", "times"},
                                                                     {"tamanho", 14.0},
                                                                     {"cor", "#0000ff"},
                                                                     {"negrito", true},
                                                                     {"italico", true},
                                                                     {"alinhamento", "direita"}})
    EXPECT_EQ(objects[0][key], value) << key;
  EXPECT_EQ(objects[1]["imagem"], true);
  EXPECT_EQ(objects[1]["retangulo"], nlohmann::json::parse("[100.0,200.0,180.0,240.0]"));
  EXPECT_EQ(objects[2]["tipo"], "texto");
  EXPECT_FALSE(fs::exists(dir_ / "unused.pdf"));

  // Each entry names an item and only what changes about it: new words for the box, which gives no
  // rectangle, and a new rectangle for the picture, which gives no file.
  const auto changed =
      run("editar-objetos",
          R"({"acoes":[{"tipo":"mudar-item","pagina":2,"item":0,"texto":"Outro texto"},
                                         {"tipo":"mudar-item","pagina":2,"item":1,"retangulo":[50,300,250,400]}]})",
          dir_ / "added.pdf", dir_ / "changed.pdf");
  ASSERT_EQ(changed.status, 0) << changed.output;
  EXPECT_NE(text_of(dir_ / "changed.pdf", 2).find("Outro texto"), std::string::npos);
  EXPECT_EQ(text_of(dir_ / "changed.pdf", 2).find("Caixa acrescentada"), std::string::npos);
  // The box's old words are not left in the revision before either.
  EXPECT_NE(bytes_and_expanded(dir_ / "added.pdf", dir_ / "expanded.pdf").find("acrescentada"), std::string::npos);
  // The same search finds the word in added.pdf just above, so finding nothing here means that it
  // left the file and not that the search cannot see it.
  EXPECT_EQ(bytes_and_expanded(dir_ / "changed.pdf", dir_ / "expanded.pdf").find("acrescentada"), std::string::npos);
  ASSERT_EQ(image_boxes(dir_ / "changed.pdf", 2).size(), 1u);
  expect_box(image_boxes(dir_ / "changed.pdf", 2)[0], {50, 300, 250, 400});

  // The higher number goes first. Deleting item 0 first would make the picture item 0, and the
  // second entry would then name an item 1 that no longer exists.
  const auto removed = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"apagar-item","pagina":2,"item":1},{"tipo":"apagar-item","pagina":2,"item":0}]})",
      dir_ / "changed.pdf", dir_ / "removed.pdf");
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_TRUE(listed_images(dir_ / "removed.pdf").empty());
  // With both items gone the page reads exactly as in the document the test started from.
  EXPECT_EQ(text_of(dir_ / "removed.pdf", 2), text_of(four_pages, 2));
}

// Within one batch an added item is named by its place after the entries
// before it: a box deleted or changed earlier is not brought back, and an
// entry that can no longer name its box is refused with nothing written.
TEST_F(ObjectsRun, AnItemNamedAfterAnEarlierEntryIsTheOneLeft) {
  // The page's own word "Verde" stays in each output, which is why the words read back are
  // filtered below.
  std::ofstream(dir_ / "colour.pdf", std::ios::binary) << colour_page();
  // Makes the input of all cases: "Primeira" is item 0 and "Segunda", lower on the page, is item
  // 1.
  const auto boxes = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[72,100,300,130],"texto":"Primeira"},
                   {"tipo":"adicionar-texto","pagina":1,"retangulo":[72,200,300,230],"texto":"Segunda"}]})",
      dir_ / "colour.pdf", dir_ / "boxes.pdf");
  ASSERT_EQ(boxes.status, 0) << boxes.output;
  struct Case {
    const char* actions;
    std::vector<std::string> shown;  // the boxes' words pdftotext reads, in order
    const char* refusal;             // or the refusal, nothing written
  };
  // The cases below hold a pointer into this string, so it has to be declared before them and stay
  // unchanged while they are used.
  const std::string changed_before =
      "opcoes: acoes[1].item: as caixas de texto e imagens acrescentadas da página 1 mudaram numa "
      "ação anterior desta lista; mande esta mudança numa lista à parte\n";
  // In the first two cases item 0 is deleted, so "Segunda" moves up to 0 and is the one changed to
  // "Mudada". In the third the box keeps its new word when it is then moved to y 300, so it reads
  // after "Segunda" at 200. In the fourth only one item is left and number 1 is out of range. A
  // move or an addition before the entry, as in the last two, makes the whole list refused.
  const Case cases[] = {
      {R"({"tipo":"apagar-item","pagina":1,"item":0},{"tipo":"mudar-item","pagina":1,"item":0,"texto":"Mudada"})",
       {"Mudada"}, nullptr},
      {R"({"tipo":"apagar","pagina":1,"objetos":[{"tipo":"item","indice":0}]},{"tipo":"mudar-item","pagina":1,"item":0,"texto":"Mudada"})",
       {"Mudada"}, nullptr},
      {R"({"tipo":"mudar-item","pagina":1,"item":0,"texto":"Nova"},{"tipo":"mudar-item","pagina":1,"item":0,"retangulo":[72,300,300,330]})",
       {"Segunda", "Nova"}, nullptr},
      {R"({"tipo":"apagar-item","pagina":1,"item":0},{"tipo":"apagar-item","pagina":1,"item":1})", {},
       "opcoes: acoes[1].item: a página 1 tem 1 caixa(s) de texto ou imagem(ns) acrescentada(s)\n"},
      {R"({"tipo":"mover","pagina":1,"deslocamento":[0,10],"objetos":[{"tipo":"item","indice":0}]},{"tipo":"mudar-item","pagina":1,"item":0,"texto":"Mudada"})",
       {}, changed_before.c_str()},
      {R"({"tipo":"adicionar-texto","pagina":1,"retangulo":[72,300,300,330],"texto":"Terceira"},{"tipo":"apagar-item","pagina":1,"item":0})",
       {}, changed_before.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    // Each case writes to the same name, so the output of the case before is removed; otherwise
    // the check that a refusal wrote nothing would find the old file.
    fs::remove(dir_ / "out.pdf");
    const auto r = run("editar-objetos", std::string(R"({"acoes":[)") + c.actions + "]}", dir_ / "boxes.pdf",
                       dir_ / "out.pdf");
    if (c.refusal != nullptr) {
      EXPECT_EQ(r.status, 2);
      // The whole output is compared: a refusal prints its one line and nothing else.
      EXPECT_EQ(r.output, c.refusal);
      EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream text(text_of(dir_ / "out.pdf"));
    std::vector<std::string> shown;
    // Only the words a box can hold in these cases are kept, in reading order, so the text of the
    // page itself does not matter.
    for (std::string word; text >> word;) {
      if (word == "Primeira" || word == "Segunda" || word == "Mudada" || word == "Nova") shown.push_back(word);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// Where pdftoppm draws red on page 1: x0 y0 x1 y1 in points from the top
// left, at 72 dpi.
std::array<int, 4> red_box(const fs::path& file, const fs::path& dir) {
  // With -singlefile the output is named after the stem, with no page number, so the picture is
  // red.ppm. At 72 dpi one pixel is one point, and pixel positions can be used as page
  // coordinates.
  EXPECT_EQ(run_command("pdftoppm -r 72 -singlefile " + q(file) + " " + q(dir / "red")).status, 0);
  const auto picture = base_testing::read_ppm(dir / "red.ppm");
  // Starts inside out, so the first red pixel sets all four sides. When nothing red is drawn, or
  // the picture cannot be read, the box stays that way and no comparison with a real rectangle can
  // pass.
  std::array<int, 4> box{1 << 30, 1 << 30, -1, -1};
  if (!picture) return box;
  for (int y = 0; y < picture->height; ++y) {
    for (int x = 0; x < picture->width; ++x) {
      const auto* px = &picture->rgb[3 * (static_cast<std::size_t>(y) * picture->width + x)];
      // White has a high red channel too, so the green channel has to be low as well. The right
      // and bottom sides get one more than the pixel's position, since a pixel covers the point up
      // to its far edge.
      if (px[0] > 200 && px[1] < 50)
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
               std::max(box[3], y + 1)};
    }
  }
  return box;
}

// The measured sides are whole pixels, so an edge may fall one off; the extra hundredth keeps a
// difference of exactly one from failing through rounding.
void expect_near_box(const std::array<int, 4>& got, const std::array<double, 4>& want) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1.01) << k;
}

// On a page turned a quarter, rectangles, offsets and the objects listed are
// the page as shown: pdftoppm draws an added picture and a moved image of the
// page's content where they were asked to go.
TEST_F(ObjectsRun, OnATurnedPageEverythingIsThePageAsShown) {
  // A red image this time, since red_box looks for red pixels.
  std::string red(8 * 8 * 3, '\0');
  for (std::size_t k = 0; k < red.size(); k += 3) red[k] = static_cast<char>(255);
  const std::string content = "q 80 0 0 40 300 600 cm /Im1 Do Q";
  // The same turned page with or without the drawing: an empty string gives a page that has the
  // image among its resources but does not draw it.
  auto turned = [&](const std::string& drawn) {
    return varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources << /XObject "
         "<< /Im1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         "<< /Length " + std::to_string(drawn.size()) + " >>\nstream\n" + drawn + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Length " +
             std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream"});
  };
  std::ofstream(dir_ / "blank.pdf", std::ios::binary) << turned("");
  // The rectangle is 80 wide and 40 high as the page is shown. If it were read in the unturned
  // page, pdftoppm would draw the picture upright and somewhere else.
  const auto added = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"retangulo":[100,200,180,240]}]})",
      dir_ / "blank.pdf", dir_ / "added.pdf", {dir_ / "red.png"});
  ASSERT_EQ(added.status, 0) << added.output;
  // After an edit the report lists the objects of the changed page again, under the page number as
  // text, so the new numbers and places are known without another run.
  EXPECT_EQ(added.report["objetos"]["1"][0]["retangulo"],
            nlohmann::json::parse("[100.0,200.0,180.0,240.0]"));
  // Joining an empty name turns the temporary directory into a path. Each call writes red.ppm
  // there anew.
  expect_near_box(red_box(dir_ / "added.pdf", dir_ / ""), {100, 200, 180, 240});

  std::ofstream(dir_ / "drawn.pdf", std::ios::binary) << turned(content);
  const auto listed = run("objetos", R"({"pagina":1})", dir_ / "drawn.pdf", dir_ / "unused.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The width is that of the turned page, so it is the 792 of the MediaBox height.
  EXPECT_EQ(listed.report["largura"], 792);
  // Under a quarter turn clockwise the distance from the bottom becomes x and the distance from
  // the left becomes y. The image lies at x 300 to 380 and y 600 to 640 in the content, so it is
  // shown at 600, 300, 640, 380.
  EXPECT_EQ(listed.report["objetos"][0]["retangulo"],
            nlohmann::json::parse("[600.0,300.0,640.0,380.0]"));
  expect_near_box(red_box(dir_ / "drawn.pdf", dir_ / ""), {600, 300, 640, 380});
  // The target is wide where the shown image is high, so this edit changes both its place and its
  // proportions.
  const auto moved = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"mover","retangulo":[100,200,180,240]}]})",
      dir_ / "drawn.pdf", dir_ / "moved.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  expect_near_box(red_box(dir_ / "moved.pdf", dir_ / ""), {100, 200, 180, 240});
  // Starts again from drawn.pdf and not from the moved file: 10 to the right and 20 down take 600,
  // 300 to 610, 320.
  const auto shifted = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"mover","pagina":1,"objetos":[{"tipo":"imagem","indice":0}],"deslocamento":[10,20]}]})",
      dir_ / "drawn.pdf", dir_ / "shifted.pdf");
  ASSERT_EQ(shifted.status, 0) << shifted.output;
  EXPECT_EQ(shifted.report["objetos"]["1"][0]["retangulo"],
            nlohmann::json::parse("[610.0,320.0,650.0,400.0]"));
  expect_near_box(red_box(dir_ / "shifted.pdf", dir_ / ""), {610, 320, 650, 400});
}

// Words the standard fonts lack are drawn with the script faces and read
// back as they were written.
TEST_F(ObjectsRun, TextBoxesInOtherScriptsReadBack) {
  // Cyrillic, Greek, Chinese, Thai and accented Latin in one line. The search below wants the
  // whole string, so the order, the spaces and the dots between the scripts have to survive, and
  // the line must not be broken.
  const std::string words = "Привет мир · ελληνικά · 中文 · ไทย · Ações";
  const auto added = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[72,72,540,140],"texto":")" +
          words + R"(","fonte":"courier","italico":true,"tamanho":16}]})",
      four_pages, dir_ / "scripts.pdf");
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_NE(text_of(dir_ / "scripts.pdf").find(words), std::string::npos)
      << text_of(dir_ / "scripts.pdf");
  // Status 0 from qpdf --check means neither errors nor warnings, so the added fonts left a
  // well-formed file.
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "scripts.pdf")).status, 0);
}

// A picture without a rectangle keeps its shape and lies on the page.
TEST_F(ObjectsRun, PictureWithoutRectangleFitsThePage) {
  // Sends two pictures and asks for the second, so a run that took the first, or counted the
  // document as a file, would differ from what was asked; the shape alone cannot tell, as both are
  // 40 by 20.
  const auto added =
      run("editar-objetos", R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":2}]})",
          four_pages, dir_ / "fit.pdf", {dir_ / "red.png", dir_ / "blue.png"});
  ASSERT_EQ(added.status, 0) << added.output;
  const auto boxes = image_boxes(dir_ / "fit.pdf");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_GE(boxes[0][0], 0);
  EXPECT_GE(boxes[0][1], 0);
  // 596 and 842 are the sides of an A4 page in points, rounded up.
  EXPECT_LE(boxes[0][2], 596);
  EXPECT_LE(boxes[0][3], 842);
  // The width rules out a picture shrunk to nothing, which would also lie on the page; the
  // proportion of 40 by 20 pixels has to come out as 2.
  EXPECT_GT(boxes[0][2] - boxes[0][0], 10);
  EXPECT_NEAR((boxes[0][2] - boxes[0][0]) / (boxes[0][3] - boxes[0][1]), 2.0, 0.05);
}

// Images of the page's own content moved, turned, mirrored, cropped and
// replaced land where they were asked to, as mutool draws them.
TEST_F(ObjectsRun, ImageEditsLandWhereTheyWereAsked) {
  std::ofstream(dir_ / "colour.pdf", std::ios::binary) << colour_page();
  // The picture is at 300..380 from the left, 112..192 from the top.
  expect_box(image_boxes(dir_ / "colour.pdf")[0], {300, 112, 380, 192});
  // From here each step edits the output of the one before, so the image goes through three edits
  // and keeps being named as image 0. The target changes the square into 60 by 30.
  const auto moved = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"mover","retangulo":[100,400,160,430]}]})",
      dir_ / "colour.pdf", dir_ / "moved.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  expect_box(image_boxes(dir_ / "moved.pdf")[0], {100, 400, 160, 430});

  const auto turned =
      run("editar-objetos",
          R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"girar","voltas":1}]})",
          dir_ / "moved.pdf", dir_ / "turned.pdf");
  ASSERT_EQ(turned.status, 0) << turned.output;
  // A quarter turn about the centre (130, 415): 30 wide and 60 high.
  expect_box(image_boxes(dir_ / "turned.pdf")[0], {115, 385, 145, 445});

  // The selection edit gives an offset and no rectangle. A negative second number goes up: 115 +
  // 20 is 135 and 385 - 10 is 375, and the size stays 30 by 60.
  const auto selection = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"mover","pagina":1,"objetos":[{"tipo":"imagem","indice":0}],"deslocamento":[20,-10]}]})",
      dir_ / "turned.pdf", dir_ / "selection.pdf");
  ASSERT_EQ(selection.status, 0) << selection.output;
  expect_box(image_boxes(dir_ / "selection.pdf")[0], {135, 375, 165, 435});

  // Two entries on the same image in one list: mirroring it does not change its number, so the
  // second entry still finds it as image 0.
  const auto replaced = run("editar-objetos",
                            R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"espelhar"},
                                          {"tipo":"imagem","pagina":1,"imagem":0,"modo":"substituir","arquivo":1}]})",
                            dir_ / "colour.pdf", dir_ / "replaced.pdf", {dir_ / "red.png"});
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  const auto images = listed_images(dir_ / "replaced.pdf");
  ASSERT_EQ(images.size(), 1u);
  // The image was 8 by 8 pixels and is now 40 by 20, so it is the sent PNG; there is one image in
  // the list, so the old one did not stay beside it.
  EXPECT_TRUE(std::regex_search(images[0], std::regex(R"(^ +1 +0 image +40 +20 )"))) << images[0];

  // The rectangle is the part to keep, here the left half of 300 to 380. The result is judged by
  // pixels because the box mutool gives would be the whole image.
  const auto cropped = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"cortar","retangulo":[300,112,340,192]}]})",
      dir_ / "colour.pdf", dir_ / "cropped.pdf");
  ASSERT_EQ(cropped.status, 0) << cropped.output;
  ASSERT_EQ(
      run_command("pdftoppm -r 72 -singlefile " + q(dir_ / "cropped.pdf") + " " + q(dir_ / "c"))
          .status,
      0);
  const auto picture = base_testing::read_ppm(dir_ / "c.ppm");
  ASSERT_TRUE(picture);
  // Reads the blue channel of a pixel. Blue and white both have it high, so for the cropped half
  // the test also has to look at the red channel, which is 255 in white and 0 in blue.
  auto at = [&](int x, int y) { return picture->rgb[3 * (y * picture->width + x) + 2]; };
  EXPECT_GT(at(320, 150), 200);  // the kept half is blue
  EXPECT_GT(at(360, 150), 200);  // the cropped half shows the white page...
  EXPECT_LT(picture->rgb[3 * (150 * picture->width + 360)], 255 + 1);
  EXPECT_EQ(picture->rgb[3 * (150 * picture->width + 360)], 255);  // ...not blue
}

// Text, images and added items of a selection deleted; added items and a
// whole page pasted again at an offset.
TEST_F(ObjectsRun, SelectionsAreDeletedAndPasted) {
  std::ofstream(dir_ / "colour.pdf", std::ios::binary) << colour_page();
  // Each kind has a count of its own, so the word and the picture are both number 0, told apart by
  // "tipo". Both numbers refer to the page as it was before the deletion.
  const auto deleted = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"apagar","pagina":1,"objetos":[{"tipo":"texto","indice":0},{"tipo":"imagem","indice":0}]}]})",
      dir_ / "colour.pdf", dir_ / "deleted.pdf");
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_EQ(text_of(dir_ / "deleted.pdf").find("Verde"), std::string::npos);
  EXPECT_TRUE(image_boxes(dir_ / "deleted.pdf").empty());

  // The picture is added first and so is item 0, the box is item 1; the paste below names both.
  const auto box = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"retangulo":[100,200,180,240]},
                                     {"tipo":"adicionar-texto","pagina":1,"retangulo":[72,700,250,730],"texto":"Caixa copiada"}]})",
      four_pages, dir_ / "box.pdf", {dir_ / "red.png"});
  ASSERT_EQ(box.status, 0) << box.output;
  // The first entry copies within page 1 and so needs an offset, 100 points down; the second
  // copies a whole page and names its source with "dePagina".
  const auto pasted = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"colar","pagina":1,"objetos":[{"tipo":"item","indice":0},{"tipo":"item","indice":1}],"deslocamento":[0,100]},
                                        {"tipo":"colar-pagina","pagina":2,"dePagina":1}]})",
      dir_ / "box.pdf", dir_ / "pasted.pdf");
  ASSERT_EQ(pasted.status, 0) << pasted.output;
  const auto boxes = image_boxes(dir_ / "pasted.pdf");
  ASSERT_EQ(boxes.size(), 2u);
  expect_box(boxes[0], {100, 200, 180, 240});
  // The copy keeps the size and lies 100 lower, and it is drawn after the original.
  expect_box(boxes[1], {100, 300, 180, 340});
  const std::string page1 = text_of(dir_ / "pasted.pdf");
  // The first and the last place of the words differ only when they occur at least twice. If they
  // were missing, both searches would give npos and the check would fail as well.
  EXPECT_NE(page1.find("Caixa copiada"), page1.rfind("Caixa copiada")) << page1;
  // Page 2 now also shows what page 1 showed: the blind text's "Kjift" of
  // both pages.
  auto count = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("Kjift"); at != std::string::npos;
         at = text.find("Kjift", at + 1))
      ++n;
    return n;
  };
  // The expected number comes from the untouched document, so the test holds whatever the exact
  // number of such words is. Page 2 has to show its own and those of page 1, no more and no fewer.
  EXPECT_EQ(count(text_of(dir_ / "pasted.pdf", 2)),
            count(text_of(four_pages, 1)) + count(text_of(four_pages, 2)));
  EXPECT_EQ(image_boxes(dir_ / "pasted.pdf", 2).size(), 1u);

}

// An image deleted or replaced leaves the file, not only the page: the raw
// bytes (the input's own revision included) and qpdf's expanded copy hold
// nothing of it, while an image another use on the page or another page
// still draws stays.
TEST_F(ObjectsRun, ADeletedImageLeavesTheFile) {
  std::string image(8 * 8 * 3, '\0');
  for (std::size_t k = 2; k < image.size(); k += 3) image[k] = static_cast<char>(255);
  // One or two pages over one resource dictionary (object 4); the first page
  // draws the marked image once or twice.
  const auto file = [&](bool twice, bool two_pages) {
    // The second drawing is smaller and elsewhere on the page, but it uses the same name and so
    // the same image object.
    const std::string content = std::string("BT /F1 24 Tf 72 550 Td (Verde) Tj ET q 80 0 0 80 300 600 cm /Im1 Do Q") +
                                (twice ? " q 40 0 0 40 100 100 cm /Im1 Do Q" : "");
    const std::string other = "q 80 0 0 80 300 600 cm /Im1 Do Q";
    // The mark sits in the image's dictionary and not in its pixels. Dictionary text stays
    // searchable once qpdf has undone the object streams, so finding it means that the image
    // object is still in the file.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        two_pages ? "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 5 0 R >>",
        "<< /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Note (IMGSECRET) /Length " + std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream"};
    if (two_pages) {
      // Objects 8 and 9, the page named in the two-page Kids entry and its content. It shares
      // resource dictionary 4, so the name /Im1 has to stay defined there when the first page
      // stops drawing it.
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 9 0 R >>");
      bodies.push_back("<< /Length " + std::to_string(other.size()) + " >>\nstream\n" + other + "\nendstream");
    }
    return varnosta::pdf_testing::make_pdf(bodies);
  };
  // Looks in the raw bytes and in the expanded copy. The first shows what earlier revisions still
  // hold, the second what is hidden in compressed object streams.
  const auto holds_secret = [&](const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path expanded = dir_ / "expanded.pdf";
    run_command("qpdf --qdf --object-streams=disable " + q(pdf) + " " + q(expanded));
    std::ifstream qin(expanded, std::ios::binary);
    const std::string qdf((std::istreambuf_iterator<char>(qin)), std::istreambuf_iterator<char>());
    return raw.find("IMGSECRET") != std::string::npos || qdf.find("IMGSECRET") != std::string::npos;
  };
  const auto images_on = [&](const fs::path& pdf, int page) {
    const auto r = run_command("pdfimages -list -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + q(pdf));
    // One line for each image after two heading lines, so the number of newlines less 2 is the
    // number of images; a page without images gives 0.
    return static_cast<int>(std::count(r.output.begin(), r.output.end(), '\n')) - 2;
  };
  struct Case {
    const char* name;
    bool twice, two_pages;
    const char* action;
    bool secret_stays;
    int images_page1, images_page2;
  };
  // The mark may stay only where something still draws the image: the second use on page 1, or
  // page 2. After a replacement the mark is gone but page 1 still lists one image, the new one.
  const Case cases[] = {
      {"deleted", false, false, R"({"tipo":"apagar","pagina":1,"objetos":[{"tipo":"imagem","indice":0}]})", false, 0, 0},
      {"deleted by the image edit", false, false, R"({"tipo":"imagem","pagina":1,"imagem":0,"modo":"apagar"})", false, 0, 0},
      {"replaced", false, false, R"({"tipo":"imagem","pagina":1,"imagem":0,"modo":"substituir","arquivo":1})", false, 1, 0},
      {"one of two uses deleted", true, false, R"({"tipo":"apagar","pagina":1,"objetos":[{"tipo":"imagem","indice":0}]})", true, 1, 0},
      {"deleted where another page draws it", false, true, R"({"tipo":"apagar","pagina":1,"objetos":[{"tipo":"imagem","indice":0}]})", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ / "in.pdf", std::ios::binary) << file(c.twice, c.two_pages);
    // The red picture is sent along in every case although only the replacement uses it.
    const auto r = run("editar-objetos", std::string(R"({"acoes":[)") + c.action + "]}", dir_ / "in.pdf", dir_ / "out.pdf",
                       {dir_ / "red.png"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(holds_secret(dir_ / "out.pdf"), c.secret_stays);
    EXPECT_EQ(images_on(dir_ / "out.pdf", 1), c.images_page1);
    // Only the two-page file has a page 2 to ask about; in the other cases the expected number is
    // not read.
    if (c.two_pages) EXPECT_EQ(images_on(dir_ / "out.pdf", 2), c.images_page2);
    EXPECT_NE(text_of(dir_ / "out.pdf").find("Verde"), std::string::npos);
    EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "out.pdf")).status, 0);
  }
}

// What the structure tree says of a deleted object leaves with it: the
// alternate description, actual text, expansion and title of the element
// that held it and of its ancestors, and the marked content of a deleted
// form, while the elements of what stays keep theirs. The output and qpdf's expanded copy are searched for each word.
TEST_F(ObjectsRun, ADeletedObjectLeavesTheStructureTree) {
  // Three marked pieces, numbered 0 to 2: a word, a blue square and a word that stays. A form is
  // drawn after them, outside any mark of the page.
  const std::string content =
      "/P <</MCID 0>> BDC BT /F1 24 Tf 72 600 Td (Segredo) Tj ET EMC "
      "/Figure <</MCID 1>> BDC 0 0 1 rg 72 400 100 100 re f EMC "
      "/P <</MCID 2>> BDC BT /F1 24 Tf 72 300 Td (Fica) Tj ET EMC q 1 0 0 1 72 100 cm /Fm1 Do Q";
  // The numbering of marks starts again inside the form. Its mark 0 is a different one from mark 0
  // of the page, so the two must not be confused when one of them is removed.
  const std::string form = "/P <</MCID 0>> BDC BT /F1 12 Tf 0 10 Td (Formulado) Tj ET EMC";
  // The objects that matter are 6, 7 and 10, the elements of the page's marks 0, 1 and 2, and 12,
  // the element of the form's mark. In the parent tree key 0 is the page and key 1 the form, as
  // their /StructParents say. Element 6 hangs under the division 9, whose title also speaks of the
  // deleted word and has to go with it.
  const std::string tagged = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 8 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/XObject << /Fm1 11 0 R >> >> /Contents 4 0 R /StructParents 0 >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /StructElem /S /P /P 9 0 R /Pg 3 0 R /K 0 /Alt (AltSegredo) /ActualText (AtSegredo) "
      "/E (ExpSegredo) >>",
      "<< /Type /StructElem /S /Figure /P 8 0 R /Pg 3 0 R /K 1 /Alt (AltQuadrado) >>",
      "<< /Type /StructTreeRoot /K [9 0 R 7 0 R 10 0 R 12 0 R] "
      "/ParentTree << /Nums [0 [6 0 R 7 0 R 10 0 R] 1 [12 0 R]] >> >>",
      "<< /Type /StructElem /S /Div /P 8 0 R /K [6 0 R] /T (TituloSegredo) >>",
      "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K 2 /ActualText (AtFica) >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] /StructParents 1 /Resources << /Font << /F1 5 0 R >> >> "
      "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
      "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K << /Type /MCR /Stm 11 0 R /MCID 0 >> "
      "/Alt (AltFormulado) >>"});
  std::ofstream(dir_ / "tagged.pdf", std::ios::binary) << tagged;
  const auto expanded = [&](const fs::path& pdf) { return bytes_and_expanded(pdf, dir_ / "expanded.pdf"); };
  struct Case {
    const char* object;
    std::vector<std::string> gone, kept;
  };
  // The kept words are as important as the gone ones: deleting one object must not empty the
  // descriptions of the others. A form drawn with Do is chosen as "imagem", like a picture.
  const Case cases[] = {
      {R"({"tipo":"texto","indice":0})",
       {"AltSegredo", "AtSegredo", "ExpSegredo", "TituloSegredo", "(Segredo)"},
       {"AltQuadrado", "AtFica", "(Fica)", "AltFormulado", "(Formulado)"}},
      {R"({"tipo":"desenho","indice":0})",
       {"AltQuadrado"},
       {"AltSegredo", "AtSegredo", "ExpSegredo", "TituloSegredo", "AtFica", "AltFormulado"}},
      // The form's own marked content names it: left in the tree, the form
      // and its words would stay in the file.
      {R"({"tipo":"imagem","indice":0})",
       {"AltFormulado", "(Formulado)"},
       {"AltSegredo", "AltQuadrado", "AtFica"}},
  };
  // The expanded text before the edit is the control. Each word that should disappear is first
  // looked for here, so a misspelt word cannot pass as deleted.
  const std::string before = expanded(dir_ / "tagged.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const auto r = run("editar-objetos",
                       std::string(R"({"acoes":[{"tipo":"apagar","pagina":1,"objetos":[)") + c.object + "]}]}",
                       dir_ / "tagged.pdf", dir_ / "out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string after = expanded(dir_ / "out.pdf");
    for (const std::string& word : c.gone) {
      EXPECT_NE(before.find(word), std::string::npos) << word;
      EXPECT_EQ(after.find(word), std::string::npos) << word;
    }
    for (const std::string& word : c.kept) EXPECT_NE(after.find(word), std::string::npos) << word;
    // The word that stays is read back in each case, which shows that the content is still drawn
    // and not only described.
    EXPECT_NE(text_of(dir_ / "out.pdf").find("Fica"), std::string::npos);
    EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "out.pdf")).status, 0);
  }
}

// The marked content that held a deleted object keeps its tag but not the
// words that describe what it held, written in the content or named from
// the page's properties; the marks of what stays keep theirs.
TEST_F(ObjectsRun, ADeletedObjectLeavesNoDescriptionInItsMarks) {
  // Each mark holds one object: an image, two drawings, an inline image and a word. The second
  // mark takes its description from the page's /Properties under the name P1, the others write it
  // in place. The pixel of the inline image contains a zero byte, so it is built with an explicit
  // length; as a plain literal it would end there.
  const std::string content =
      std::string("/Figure <</Alt (AltFoto) /ActualText (AtFoto)>> BDC q 80 0 0 80 300 600 cm /Im1 Do Q EMC "
      "/Figure /P1 BDC 0 0 1 rg 72 400 50 50 re f EMC "
      "/Span <</ActualText (AtVerde) /Lang (pt)>> BDC 0 1 0 rg 172 400 50 50 re f EMC "
      "/Figure <</Alt (AltEmbutida)>> BDC q 20 0 0 20 300 300 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID ") +
      std::string("\xff\x00\xff", 3) +
      " EI Q EMC "
      "/Span <</Alt (AltPalavra)>> BDC BT /F1 24 Tf 72 200 Td (Palavra) Tj ET EMC "
      "BT /F1 24 Tf 72 100 Td (Fica) Tj ET";
  // Four red pixels, the image of the first mark.
  std::string image(2 * 2 * 3, '\0');
  for (std::size_t k = 0; k < image.size(); k += 3) image[k] = static_cast<char>(255);
  std::ofstream(dir_ / "marked.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/XObject << /Im1 6 0 R >> /Properties << /P1 << /Alt (AltAzul) >> >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
          std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream"});
  struct Case {
    const char* object;
    std::vector<std::string> gone;
  };
  // All descriptions on the page. Every case goes through this whole list, so the words of the
  // marks that were not touched are checked as well.
  const std::vector<std::string> words = {"AltFoto", "AtFoto", "AltAzul", "AtVerde", "AltEmbutida", "AltPalavra"};
  // The two drawings are numbered apart from the image and the inline image, so "desenho" 0 and 1
  // are the second and the third mark.
  const Case cases[] = {
      {R"({"tipo":"imagem","indice":0})", {"AltFoto", "AtFoto"}},
      {R"({"tipo":"desenho","indice":0})", {"AltAzul"}},
      {R"({"tipo":"desenho","indice":1})", {"AtVerde"}},
      {R"({"tipo":"imagem-embutida","indice":0})", {"AltEmbutida"}},
      {R"({"tipo":"texto","indice":0})", {"AltPalavra", "(Palavra)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const auto r = run("editar-objetos",
                       std::string(R"({"acoes":[{"tipo":"apagar","pagina":1,"objetos":[)") + c.object + "]}]}",
                       dir_ / "marked.pdf", dir_ / "out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string after = bytes_and_expanded(dir_ / "out.pdf", dir_ / "expanded.pdf");
    for (const std::string& word : words) {
      // Turned into one comparison: a word listed as gone has to be missing and any other word has
      // to be present.
      const bool gone = std::find(c.gone.begin(), c.gone.end(), word) != c.gone.end();
      EXPECT_EQ(after.find(word) == std::string::npos, gone) << word;
    }
    // The language of the third mark is no description of its content, so it has to stay in each
    // case, also when the drawing in that mark is deleted.
    EXPECT_NE(after.find("/Lang (pt)"), std::string::npos);
    EXPECT_NE(text_of(dir_ / "out.pdf").find("Fica"), std::string::npos);
    EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "out.pdf")).status, 0);
  }
}

// Text drawn invisibly (render mode 3, as a scan's recognised words) is
// listed as text that is not seen; the text beside it is not.
TEST_F(ObjectsRun, InvisibleTextIsListedAsSuch) {
  // The render mode outlives ET, so the second text sets it back to 0 itself; without that both
  // words would be invisible.
  const std::string content =
      "BT 3 Tr /F1 24 Tf 72 600 Td (Escondido) Tj ET BT 0 Tr /F1 24 Tf 72 300 Td (Visto) Tj ET";
  std::ofstream(dir_ / "layer.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto listed = run("objetos", R"({"pagina":1})", dir_ / "layer.pdf", dir_ / "unused.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::vector<std::pair<std::string, bool>> texts;
  // The key "invisivel" may be missing for text that is seen, so its absence counts as false.
  // Objects of other kinds are passed over.
  for (const auto& o : listed.report["objetos"]) {
    if (o["tipo"] == "texto") texts.emplace_back(o["texto"], o.value("invisivel", false));
  }
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, bool>>{{"Escondido", true}, {"Visto", false}}));
}

// A signed file keeps the revisions its signature covers: what a deletion
// took is still there, and the report says so; a move takes nothing out.
TEST_F(ObjectsRun, WhatASignedFileKeepsOfADeletionIsSaid) {
  // Signed, so the bytes its signature covers have to stay as they are and an edit can only be
  // added after them.
  const std::string signed_file = corpus + "signed/pyhanko-sig-with-ski-sid.pdf";
  // Compared as a whole, so this has to match the warning letter for letter.
  const std::string kept = "O que foi tirado continua nas versões anteriores do arquivo, guardadas pela assinatura.";
  const auto says_kept = [&](const nlohmann::json& report) {
    return std::any_of(report["avisos"].begin(), report["avisos"].end(),
                       [&](const nlohmann::json& a) { return a.value("texto", "") == kept; });
  };
  const auto deleted = run("editar-objetos",
                           R"({"acoes":[{"tipo":"apagar","pagina":1,"objetos":[{"tipo":"texto","indice":0}]}]})",
                           signed_file, dir_ / "deleted.pdf");
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_EQ(text_of(dir_ / "deleted.pdf").find("Hello World"), std::string::npos);
  // The word is gone from the page as it is shown now but still stands in the earlier revision,
  // which bytes_and_expanded opens by itself. That is the state the warning describes.
  EXPECT_NE(bytes_and_expanded(dir_ / "deleted.pdf", dir_ / "expanded.pdf").find("Hello World"), std::string::npos);
  EXPECT_TRUE(says_kept(deleted.report)) << deleted.output;
  // The control: a move on the same signed file must not bring the warning, so it is tied to the
  // deletion and not to the signature alone.
  const auto moved = run("editar-objetos",
                         R"({"acoes":[{"tipo":"mover","pagina":1,"deslocamento":[5,5],"objetos":[{"tipo":"texto","indice":0}]}]})",
                         signed_file, dir_ / "moved.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_FALSE(says_kept(moved.report)) << moved.output;
}

// The page's own words and picture copied within the page and onto another
// page: pdftotext reads the words at their new place, pdfimages the one
// image object twice, and the report lists the copies for choosing.
TEST_F(ObjectsRun, PageObjectsAreCopiedAndPasted) {
  std::ofstream(dir_ / "colour.pdf", std::ios::binary) << colour_page();
  // Without "pagina_destino" the copy goes to the same page, moved by the offset.
  const auto copied = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"colar","pagina":1,"objetos":[{"tipo":"texto","indice":0},{"tipo":"imagem","indice":0}],"deslocamento":[20,300]}]})",
      dir_ / "colour.pdf", dir_ / "copied.pdf");
  ASSERT_EQ(copied.status, 0) << copied.output;
  const auto words = run_command("pdftotext -bbox " + q(dir_ / "copied.pdf") + " -").output;
  // With -bbox pdftotext gives each word with its box; the left and the top side are captured.
  const std::regex verde(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>Verde<)re");
  std::vector<std::pair<double, double>> at;
  for (auto it = std::sregex_iterator(words.begin(), words.end(), verde); it != std::sregex_iterator(); ++it)
    at.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  ASSERT_EQ(at.size(), 2u) << words;
  // Only the distance between the two words is checked, so it does not matter where the font's box
  // puts the first one.
  EXPECT_NEAR(at[1].first - at[0].first, 20, 1);
  EXPECT_NEAR(at[1].second - at[0].second, 300, 1);
  const auto images = listed_images(dir_ / "copied.pdf");
  ASSERT_EQ(images.size(), 2u);
  // The eleventh column of the list is the object number. Equal numbers mean that the copy draws
  // the same image object and the pixels are not stored a second time. A line with fewer columns
  // gives an empty string.
  const auto object_of = [](const std::string& line) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    return f.size() > 10 ? f[10] : std::string();
  };
  EXPECT_EQ(object_of(images[0]), object_of(images[1]));
  const auto boxes = image_boxes(dir_ / "copied.pdf");
  ASSERT_EQ(boxes.size(), 2u);
  // Expected from the first box and not from fixed numbers: the copy lies 20 to the right and 300
  // lower, with the same size.
  expect_box(boxes[1], {boxes[0][0] + 20, boxes[0][1] + 300, boxes[0][2] + 20, boxes[0][3] + 300});
  const auto& listed = copied.report["objetos"]["1"];
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const nlohmann::json& o) { return o.value("texto", "") == "Verde"; }),
            2);

  // Onto page 2, where they stood, with a picture added on page 1.
  std::ofstream(dir_ / "two.pdf", std::ios::binary) << colour_page(true);
  const auto box = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"retangulo":[100,400,180,440]}]})",
      dir_ / "two.pdf", dir_ / "box.pdf", {dir_ / "red.png"});
  ASSERT_EQ(box.status, 0) << box.output;
  // No offset is given, which is accepted because the copy goes to another page. One selection
  // mixes three kinds: the page's word, its image and the added picture.
  const auto moved = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"colar","pagina":1,"pagina_destino":2,"objetos":[{"tipo":"texto","indice":0},{"tipo":"imagem","indice":0},{"tipo":"item","indice":0}]}]})",
      dir_ / "box.pdf", dir_ / "moved.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_NE(text_of(dir_ / "moved.pdf", 2).find("Verde"), std::string::npos);
  const auto first = image_boxes(dir_ / "moved.pdf", 1), second = image_boxes(dir_ / "moved.pdf", 2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // Drawn at the same places and in the same order as on page 1.
  for (std::size_t k = 0; k < 2; ++k) expect_box(second[k], first[k]);
  const auto all = listed_images(dir_ / "moved.pdf");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(object_of(all[0]), object_of(all[2]));
  EXPECT_EQ(object_of(all[1]), object_of(all[3]));
  EXPECT_EQ(moved.report["objetos"]["2"].size(), 3u);
}

// A chart drawn with path operators in the page content (two stroked
// axes and three filled bars, by reportlab) under a title, and a second
// page with words only.
void write_chart(const fs::path& p) {
  // reportlab counts from the bottom left, like PDF. A bar that stands on y 400 and is 150 high
  // covers 400 to 550, which is 242 to 392 from the top of the 792 points; the tests below use
  // these numbers.
  const auto r = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import sys\n"
                  "from reportlab.pdfgen import canvas\n"
                  "c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))\n"
                  "c.setFont('Helvetica', 18)\n"
                  "c.drawString(72, 720, 'Vendas por mes')\n"
                  "c.setLineWidth(2)\n"
                  "c.line(72, 400, 540, 400)\n"
                  "c.line(72, 400, 72, 680)\n"
                  "for x, h, rgb in ((100, 150, (1, 0, 0)), (200, 250, (0, 0.6, 0)), (300, 100, (0, 0, 1))):\n"
                  "    c.setFillColorRGB(*rgb)\n"
                  "    c.rect(x, 400, 40, h, stroke=0, fill=1)\n"
                  "c.showPage()\n"
                  "c.setFont('Helvetica', 18)\n"
                  "c.drawString(72, 720, 'Segunda pagina')\n"
                  "c.showPage()\n"
                  "c.save()\n") +
      " " + q(p));
  ASSERT_EQ(r.status, 0) << r.output;
}

// The page drawn by pdftoppm at 36 dots an inch: half a pixel a point.
base_testing::PpmImage half_scale(const fs::path& file, int page, const fs::path& stem) {
  const std::string p = std::to_string(page);
  // The fixed page number together with -singlefile makes the output name just the stem, whatever
  // page is drawn.
  EXPECT_EQ(run_command("pdftoppm -r 36 -f " + p + " -l " + p + " -singlefile " + q(file) + " " +
                        q(stem))
                .status,
            0);
  auto image = base_testing::read_ppm(stem.string() + ".ppm");
  // When there is no picture to read, an empty one comes back and the test goes on; colour_at then
  // answers with a colour that no expectation contains.
  return image ? *image : base_testing::PpmImage{};
}

// The colour at a point of the view (points from the top left).
std::array<int, 3> colour_at(const base_testing::PpmImage& image, double x, double y) {
  // At 36 dpi two points share a pixel, so the coordinates are halved and rounded down: the point
  // 420, 317 is pixel 210, 158.
  const auto at = (static_cast<std::size_t>(y / 2) * image.width + static_cast<std::size_t>(x / 2)) * 3;
  // A point below the picture, or any point of an empty one, gives -1 for the three channels and
  // so cannot equal a real colour.
  if (at + 2 >= image.rgb.size()) return {-1, -1, -1};
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// The picture with the view's rectangles (points, grown by 2) painted white.
base_testing::PpmImage without(base_testing::PpmImage image,
                               const std::vector<std::array<double, 4>>& boxes) {
  // Used on two pictures with the same rectangles, so that the rest can be compared. The extra
  // border is 2 pixels, or 4 points, and covers the smoothed edges; 100 to 140 across blanks
  // pixels 48 to 71. The picture is passed by value, so the caller's stays as it was.
  for (const auto& b : boxes) {
    for (int y = std::max(0, static_cast<int>(b[1] / 2) - 2);
         y < std::min(image.height, static_cast<int>(b[3] / 2) + 2); ++y) {
      for (int x = std::max(0, static_cast<int>(b[0] / 2) - 2);
           x < std::min(image.width, static_cast<int>(b[2] / 2) + 2); ++x) {
        for (int k = 0; k < 3; ++k) image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + k] = 255;
      }
    }
  }
  return image;
}

// Builds the text the tests compare with, such as "fill 1 0 0 at 400 400". The numbers stay as
// mutool prints them, so a green of 0.6 reads ".6".
std::string fmt_path(const std::string& kind, const std::string& colour, const std::string& x,
                     const std::string& y) {
  return kind + " " + colour + " at " + x + " " + y;
}

// The paths mutool traces on the page: their kind, colour and first point.
std::vector<std::string> traced_paths(const fs::path& file, int page) {
  const auto r = run_command("mutool trace " + q(file) + " " + std::to_string(page));
  std::vector<std::string> out;
  // Takes only the first point after each fill or stroke. The point is the one written in the
  // path, counted from the bottom of the page, so a bar shown from 392 upwards from the top reads
  // as y 400 here.
  const std::regex path(
      R"re(<(fill|stroke)_path[^>]*color="([^"]*)"[^>]*>\s*<moveto x="([-0-9.]+)" y="([-0-9.]+)")re");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), path);
       it != std::sregex_iterator(); ++it) {
    out.push_back(fmt_path((*it)[1], (*it)[2], (*it)[3], (*it)[4]));
  }
  return out;
}

// Paths, text and pictures of a page drawn in its content: a bar moved, one
// deleted and one copied onto the next page, judged by mutool's path
// coordinates, pdftoppm's pixels and pdftotext's words.
TEST_F(ObjectsRun, DrawingsAreMovedDeletedAndCopied) {
  write_chart(dir_ / "chart.pdf");
  const auto listed = run("objetos", R"({"pagina":1})", dir_ / "chart.pdf", dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::vector<nlohmann::json> drawings;
  for (const auto& o : listed.report["objetos"]) {
    if (o["tipo"] == "desenho") drawings.push_back(o);
  }
  // Two axes and three bars; the title is text and not counted.
  ASSERT_EQ(drawings.size(), 5u) << listed.output;
  // The bar whose box starts at x0 (points of the view), its index.
  const auto bar = [&](double x0) {
    // Finds a bar by its left side and by being filled but not stroked, so that an axis cannot be
    // taken for it. The answer is the number that edits use, or -1, which the assertions below
    // turn into a failure.
    for (const auto& d : drawings) {
      if (std::abs(d["retangulo"][0].get<double>() - x0) < 1 && d["preenchimento"] == true &&
          d["traco"] == false)
        return d["indice"].get<int>();
    }
    return -1;
  };
  const int red = bar(100), green = bar(200), blue = bar(300);
  ASSERT_GE(red, 0);
  ASSERT_GE(green, 0);
  ASSERT_GE(blue, 0);
  // The first drawing is the horizontal axis from 72 to 540 at y 400, shown at 392 from the top.
  // Its line is 2 wide, so the box reaches one point further on each side: 71, 391, 541, 393.
  expect_box({drawings[0]["retangulo"][0], drawings[0]["retangulo"][1], drawings[0]["retangulo"][2],
              drawings[0]["retangulo"][3]},
             {71, 391, 541, 393});
  EXPECT_EQ(drawings[0]["traco"], true);

  const std::string words = text_of(dir_ / "chart.pdf");
  const auto before = half_scale(dir_ / "chart.pdf", 1, dir_ / "before");
  // In points from the top left. The bars stand on 392; the red one is 150 high and the green one
  // 250.
  const std::array<double, 4> red_box{100, 242, 140, 392}, red_moved{400, 242, 440, 392},
      green_box{200, 142, 240, 392};
  // Each edit starts from the untouched chart, so the numbers found above stay right for all
  // three. The words of page 1 have to be the same after each, since only drawings are edited.
  const auto edit = [&](const std::string& actions, const fs::path& out) {
    const auto r = run("editar-objetos", R"({"acoes":[)" + actions + "]}", dir_ / "chart.pdf", out);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(text_of(out), words);
    return r;
  };

  // Moved 300 points to the right.
  const auto moved = edit(R"({"tipo":"mover","pagina":1,"objetos":[{"tipo":"desenho","indice":)" +
                              std::to_string(red) + R"(}],"deslocamento":[300,0]})",
                          dir_ / "moved.pdf");
  const auto after_move = half_scale(dir_ / "moved.pdf", 1, dir_ / "moved");
  // The middle of the bar at its new place, then at its old one.
  EXPECT_EQ(colour_at(after_move, 420, 317), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(after_move, 120, 317), (std::array<int, 3>{255, 255, 255}));
  // Both pictures have the old and the new place painted over, so what is compared is the part of
  // the page that should not have changed.
  EXPECT_GE(base_testing::psnr(without(before, {red_box, red_moved}),
                               without(after_move, {red_box, red_moved})),
            30);
  const auto paths = traced_paths(dir_ / "moved.pdf", 1);
  // Besides the pixels, the path itself is looked at: the red fill now begins at x 400, and none
  // begins at 100 any more.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "fill 1 0 0 at 400 400"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "fill 1 0 0 at 100 400"), paths.end());
  const auto& relisted = moved.report["objetos"]["1"];
  // Listed once at its new place, so the list was made after the move.
  EXPECT_EQ(std::count_if(relisted.begin(), relisted.end(),
                          [](const nlohmann::json& o) {
                            return o["tipo"] == "desenho" &&
                                   std::abs(o["retangulo"][0].get<double>() - 400) < 1;
                          }),
            1);

  // Deleted: the green bar's ink is gone, the rest of the page is as it was.
  edit(R"({"tipo":"apagar","pagina":1,"objetos":[{"tipo":"desenho","indice":)" +
           std::to_string(green) + "}]}",
       dir_ / "deleted.pdf");
  const auto after_delete = half_scale(dir_ / "deleted.pdf", 1, dir_ / "deleted");
  // The middle of the green bar, which reached from 142 to 392.
  EXPECT_EQ(colour_at(after_delete, 220, 267), (std::array<int, 3>{255, 255, 255}));
  EXPECT_GE(base_testing::psnr(without(before, {green_box}), without(after_delete, {green_box})), 30);
  const auto kept = traced_paths(dir_ / "deleted.pdf", 1);
  // Five paths less the deleted one, and none of those left is green.
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                          [](const std::string& p) { return p.starts_with("fill 0 .6 0"); }),
            0);

  // Copied onto page 2 where it stood, with its colour.
  const auto copied = edit(
      R"({"tipo":"colar","pagina":1,"pagina_destino":2,"objetos":[{"tipo":"desenho","indice":)" +
          std::to_string(blue) + "}]}",
      dir_ / "copied.pdf");
  EXPECT_NE(text_of(dir_ / "copied.pdf", 2).find("Segunda pagina"), std::string::npos);
  const auto second = traced_paths(dir_ / "copied.pdf", 2);
  // Page 2 held words only, so the copied bar has to be its single path, with the colour and the
  // first point it had on page 1.
  EXPECT_EQ(second, std::vector<std::string>{"fill 0 0 1 at 300 400"});
  // Copying leaves the source page with the same paths in the same order.
  EXPECT_EQ(traced_paths(dir_ / "copied.pdf", 1), traced_paths(dir_ / "chart.pdf", 1));
  const auto page2 = half_scale(dir_ / "copied.pdf", 2, dir_ / "copied");
  // The blue bar is 100 high, from 292 to 392, so its middle is at 342.
  EXPECT_EQ(colour_at(page2, 320, 342), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(std::count_if(copied.report["objetos"]["2"].begin(), copied.report["objetos"]["2"].end(),
                          [](const nlohmann::json& o) { return o["tipo"] == "desenho"; }),
            1);
}

// An image written inline in the page content (BI … ID … EI) beside a
// word, and a blank page: listed for choosing, moved, deleted and copied
// onto the next page, as mutool draws it and pdftotext reads the word.
TEST_F(ObjectsRun, InlineImagesAreMovedDeletedAndCopied) {
  // Four red pixels for an image of 2 by 2. The length is given because each pixel contains zero
  // bytes, at which a plain literal would end.
  std::string pixels;
  for (int k = 0; k < 4; ++k) pixels += std::string("\xff\x00\x00", 3);
  const std::string content = "BT /F1 24 Tf 72 550 Td (Embutida) Tj ET q 40 0 0 40 100 600 cm "
                              "BI /W 2 /H 2 /CS /RGB /BPC 8 ID " + pixels + " EI Q";
  // Object 6 is the blank second page that the copy goes to.
  std::ofstream(dir_ / "inline.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  // mutool reports an inline image like any other, so image_boxes can judge it. This also makes
  // sure the test starts from a page that really draws it.
  ASSERT_EQ(image_boxes(dir_ / "inline.pdf").size(), 1u);
  const auto listed = run("objetos", R"({"pagina":1})", dir_ / "inline.pdf", dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const auto found = std::find_if(listed.report["objetos"].begin(), listed.report["objetos"].end(),
                                  [](const nlohmann::json& o) { return o["tipo"] == "imagem-embutida"; });
  ASSERT_NE(found, listed.report["objetos"].end()) << listed.output;
  EXPECT_EQ((*found)["indice"], 0);
  // The image is 40 points high from y 600, so its top is 792 - 640, or 152 from the top of the
  // page.
  EXPECT_EQ((*found)["retangulo"], nlohmann::json::parse("[100,152,140,192]"));
  const std::string words = text_of(dir_ / "inline.pdf");
  // The same selection goes into all three edits, so they differ only in what is done with it.
  const std::string chosen = R"("objetos":[{"tipo":"imagem-embutida","indice":0}])";
  const auto edit = [&](const std::string& action, const fs::path& out) {
    const auto r = run("editar-objetos", R"({"acoes":[)" + action + "]}", dir_ / "inline.pdf", out);
    EXPECT_EQ(r.status, 0) << r.output;
    // The word beside the image has to survive each edit; it stands in the same stream as the raw
    // image bytes, which a careless reading could run past.
    EXPECT_EQ(text_of(out), words);
    return r;
  };

  const auto moved = edit(R"({"tipo":"mover","pagina":1,"deslocamento":[200,100],)" + chosen + "}",
                          dir_ / "moved.pdf");
  ASSERT_EQ(image_boxes(dir_ / "moved.pdf").size(), 1u);
  expect_box(image_boxes(dir_ / "moved.pdf")[0], {300, 252, 340, 292});
  // After the move the image is the last entry of the page's list. The offset 200, 100 takes 100,
  // 152 to 300, 252.
  EXPECT_EQ(moved.report["objetos"]["1"].back()["retangulo"], nlohmann::json::parse("[300,252,340,292]"));

  edit(R"({"tipo":"apagar","pagina":1,)" + chosen + "}", dir_ / "deleted.pdf");
  EXPECT_TRUE(image_boxes(dir_ / "deleted.pdf").empty());

  const auto copied =
      edit(R"({"tipo":"colar","pagina":1,"pagina_destino":2,)" + chosen + "}", dir_ / "copied.pdf");
  // The source page keeps its image, since copying takes nothing away.
  ASSERT_EQ(image_boxes(dir_ / "copied.pdf", 1).size(), 1u);
  ASSERT_EQ(image_boxes(dir_ / "copied.pdf", 2).size(), 1u);
  expect_box(image_boxes(dir_ / "copied.pdf", 2)[0], {100, 152, 140, 192});
  // Page 2 was blank, so the copy is its only object.
  EXPECT_EQ(copied.report["objetos"]["2"].size(), 1u);
  // pdftoppm draws the copy red where the image stood.
  const auto page2 = half_scale(dir_ / "copied.pdf", 2, dir_ / "copied2");
  EXPECT_EQ(colour_at(page2, 120, 172), (std::array<int, 3>{255, 0, 0}));
}

// One q cm block that draws a red picture (an image object, or written
// inline) and a blue bar beside it under a clip, a half opacity and a fill
// colour. Moving or deleting one of the two changes no pixel of the other
// as pdftoppm draws the page, and what moved is drawn at its new place with
// the block's state still in force: half opacity, and cut off below the
// clip.
TEST_F(ObjectsRun, APictureAndABarSharingABlockMoveApart) {
  std::string pixels;
  for (int k = 0; k < 4; ++k) pixels += std::string("\xff\x00\x00", 3);
  // One clip, one opacity, one fill colour and one matrix hold for both objects, so none of them
  // can be changed to move just one. The matrix puts the unit square at x 100 to 300 and y 500 to
  // 600, which is 192 to 292 from the top.
  const std::string state = "q 0 350 612 442 re W n /GS1 gs 0 0 1 rg 200 0 0 100 100 500 cm ";
  // Written in the units of the matrix: 1.2 times 200 plus 100 is 340, and a width of 0.3 is 60
  // points, so the bar reaches from 340 to 400 at the height of the picture.
  const std::string bar = " 1.2 0 0.3 1 re f ";
  const std::string inline_picture = " BI /W 2 /H 2 /CS /RGB /BPC 8 ID " + pixels + " EI ";
  struct Block {
    const char* name;
    std::string content;
    const char* kind;  // of the picture, as objetos lists it
  };
  // Both orders are tried because the object that follows the edited one needs the state put back
  // for it, while the one before it must not be affected at all.
  const std::vector<Block> blocks = {
      {"picture, then bar", state + "/Im1 Do" + bar + "Q", "imagem"},
      {"bar, then picture", state + bar + "/Im1 Do Q", "imagem"},
      {"inline picture, then bar", state + inline_picture + bar + "Q", "imagem-embutida"},
      {"bar, then inline picture", state + bar + inline_picture + "Q", "imagem-embutida"},
  };
  // In the view (points from the top left): the picture and the bar, and
  // both 200 points lower; the clip ends at 442 from the top.
  const std::array<double, 4> picture{100, 192, 300, 292}, picture_moved{100, 392, 300, 492},
      bar_box{340, 192, 400, 292}, bar_moved{340, 392, 400, 492};
  // Half of a full colour over white: the other channels come out at 127.5, drawn as 128.
  const std::array<int, 3> half_red{255, 128, 128}, half_blue{128, 128, 255}, white{255, 255, 255};
  // A difference of 3 in a channel is let through, so rounding in the blending does not fail the
  // test.
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(got[k] - want[k]) > 3) return false;
    }
    return true;
  };
  const auto centre = [](const std::array<double, 4>& b) {
    return std::pair{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
  };
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.name);
    const fs::path in = dir_ / "shared.pdf";
    std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 6 0 "
         "R >> "
         "/ExtGState << /GS1 5 0 R >> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(block.content.size()) + " >>\nstream\n" + block.content +
             "\nendstream",
         "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
         "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Length 12 >>\nstream\n" +
             pixels + "\nendstream"});
    const auto before = half_scale(in, 1, dir_ / "before");
    // The starting picture is checked first. If the page were not drawn as described, the
    // comparisons after the edits would mean nothing.
    ASSERT_TRUE(near(colour_at(before, centre(picture).first, centre(picture).second), half_red));
    ASSERT_TRUE(near(colour_at(before, centre(bar_box).first, centre(bar_box).second), half_blue));
    const auto listed = run("objetos", R"({"pagina":1})", in, dir_ / "none.pdf");
    ASSERT_EQ(listed.status, 0) << listed.output;
    int bar_index = -1;
    // The bar is found by its left side at 340 and not assumed to be drawing 0.
    for (const auto& o : listed.report["objetos"]) {
      if (o["tipo"] == "desenho" && std::abs(o["retangulo"][0].get<double>() - 340) < 1)
        bar_index = o["indice"].get<int>();
    }
    ASSERT_GE(bar_index, 0) << listed.output;
    const std::string picture_chosen =
        std::string(R"("objetos":[{"tipo":")") + block.kind + R"(","indice":0}])";
    const std::string bar_chosen =
        R"("objetos":[{"tipo":"desenho","indice":)" + std::to_string(bar_index) + "}]";

    // One edit and what it should do: where the object was, where it goes, the colour to expect
    // there, and whether it was the picture or the bar. With no target it was deleted.
    struct Edit {
      std::string action;
      std::array<double, 4> from;
      std::optional<std::array<double, 4>> to;  // none: deleted
      std::array<int, 3> colour;                // of what moved
      bool picture;
    };
    // The picture and the bar are each moved and deleted, so each of them is once the object that
    // has to stay as it was.
    std::vector<Edit> edits = {
        {R"({"tipo":"mover","pagina":1,"deslocamento":[0,200],)" + picture_chosen + "}", picture,
         picture_moved, half_red, true},
        {R"({"tipo":"apagar","pagina":1,)" + picture_chosen + "}", picture, std::nullopt, half_red,
         true},
        {R"({"tipo":"mover","pagina":1,"deslocamento":[0,200],)" + bar_chosen + "}", bar_box,
         bar_moved, half_blue, false},
        {R"({"tipo":"apagar","pagina":1,)" + bar_chosen + "}", bar_box, std::nullopt, half_blue,
         false},
    };
    // Moving to a rectangle goes through the image edit, which takes an image object by number.
    // The target is the old place 200 points lower, so the same result is expected as from the
    // offset.
    if (std::string_view(block.kind) == "imagem") {
      edits.push_back(
          {R"({"tipo":"imagem","pagina":1,"imagem":0,"modo":"mover","retangulo":[100,392,300,492]})",
           picture, picture_moved, half_red, true});
    }
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.action);
      const fs::path out = dir_ / "edited.pdf";
      const auto r = run("editar-objetos", R"({"acoes":[)" + e.action + "]}", in, out);
      ASSERT_EQ(r.status, 0) << r.output;
      const auto after = half_scale(out, 1, dir_ / "after");
      // The places where a change is allowed; they are painted over in both pictures before the
      // comparison.
      std::vector<std::array<double, 4>> changed{e.from};
      if (e.to) changed.push_back(*e.to);
      // Everything but what was edited: the other object's pixels too.
      EXPECT_GE(base_testing::psnr(without(before, changed), without(after, changed)), 50);
      // The old place has to show the page again, both after a move and after a deletion.
      EXPECT_TRUE(near(colour_at(after, centre(e.from).first, centre(e.from).second), white));
      const auto boxes = image_boxes(out);
      if (e.to) {
        // Above the clip's edge the colour under half opacity, below it
        // the page.
        EXPECT_TRUE(near(colour_at(after, centre(*e.to).first, e.to->at(1) + 20), e.colour));
        // The moved object reaches from 392 to 492 and the clip ends at 442. The point 20 below
        // its top is at 412 and has the colour; the point 20 above its bottom is at 472, cut off
        // by the clip, and has to be white.
        EXPECT_TRUE(near(colour_at(after, centre(*e.to).first, e.to->at(3) - 20), white));
      }
      // mutool gives the box of the whole picture, so after the move it is the full target
      // although its lower part is hidden by the clip.
      if (e.picture && e.to) {
        ASSERT_EQ(boxes.size(), 1u);
        expect_box(boxes[0], *e.to);
      } else if (e.picture) {
        EXPECT_TRUE(boxes.empty());
      } else {
        // When the bar was edited, the picture is still drawn once and where it stood.
        ASSERT_EQ(boxes.size(), 1u);
        expect_box(boxes[0], picture);
      }
    }
  }
}

// A page whose content stream is cut off partway through its compressed
// data (qpdf warns of it): the picture goes on, and the report says the
// page's objects could not be listed again, so that the page shows no list
// whose numbers would be stale.
TEST_F(ObjectsRun, AnEditWhoseObjectsCannotBeListedAgainSaysSo) {
  // The PDF is put together by hand because the damage has to stay in it: the stream holds half of
  // its compressed data, and /Length is the length of that half, so the file around it is
  // consistent.
  const auto made = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import zlib, sys\n"
                  "body = zlib.compress(b'0 0 1 rg 10 10 50 50 re f\\n' * 200)\n"
                  "data = body[: len(body) // 2]\n"
                  "objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
                  "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',\n"
                  "        b'<< /Length %d /Filter /FlateDecode >>\\nstream\\n' % len(data) + data + b'\\nendstream']\n"
                  "out = bytearray(b'%PDF-1.7\\n')\n"
                  "offsets = []\n"
                  "for i, o in enumerate(objs, 1):\n"
                  "    offsets.append(len(out))\n"
                  "    out += b'%d 0 obj\\n' % i + o + b'\\nendobj\\n'\n"
                  "x = len(out)\n"
                  "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
                  "for off in offsets: out += b'%010d 00000 n \\n' % off\n"
                  "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, x)\n"
                  "open(sys.argv[1], 'wb').write(out)\n") +
      " " + q(dir_ / "cut.pdf"));
  ASSERT_EQ(made.status, 0) << made.output;
  const auto added = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"retangulo":[100,200,180,240]}]})",
      dir_ / "cut.pdf", dir_ / "added.pdf", {dir_ / "red.png"});
  // Adding a picture succeeds although the page's content cannot be read to its end; only listing
  // the objects afterwards fails.
  ASSERT_EQ(added.status, 0) << added.output;
  // Page 1 is left out altogether and not given an empty list, which would read as a page without
  // objects.
  EXPECT_EQ(added.report["objetos"], nlohmann::json::object());
  // Exactly one warning, with a sentence for the reader and the reason the engine gave.
  EXPECT_EQ(
      added.report["avisos"],
      nlohmann::json::parse(
          R"([{"texto":"Os objetos da página 1 não puderam ser listados de novo para escolher.","mensagem":"a page content stream is damaged partway"}])"));
  ASSERT_EQ(image_boxes(dir_ / "added.pdf").size(), 1u);
  expect_box(image_boxes(dir_ / "added.pdf")[0], {100, 200, 180, 240});
}

// A page whose Flate content stops right after a sync flush, without its
// last block or checksum, as Acrobat writes some streams (qpdf warns; poppler
// and mutool draw it whole): its text and a drawing are moved, and the page
// keeps every operator it had, read again by qpdf, pdftotext and mutool. The
// same data cut off inside a block, or with bytes after the flush, is still
// refused as damaged.
TEST_F(ObjectsRun, AContentStreamThatStopsAfterAFlushIsEdited) {
  // pikepdf is asked for here and not in the fixture, since few tests use it.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  // Twenty words, each on a line of its own, and twenty squares. The sync flush ends the data on a
  // whole byte but never writes the closing block. The second argument picks one of three forms:
  // as flushed, cut in half, or with two bytes after the flush.
  const std::string make =
      "import zlib, sys\n"
      "content = b''.join(b'BT /F1 12 Tf 72 %d Td (Linha %d) Tj ET\\n0 0 1 rg %d 100 20 20 re f\\n'\n"
      "                   % (700 - 14 * k, k, 20 + 25 * k) for k in range(20))\n"
      "writer = zlib.compressobj()\n"
      "flushed = writer.compress(content) + writer.flush(zlib.Z_SYNC_FLUSH)\n"
      "data = {'whole': flushed, 'cut': flushed[: len(flushed) // 2], 'garbage': flushed + b'xy'}[sys.argv[2]]\n"
      "objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
      "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R'\n"
      "        b' /Resources << /Font << /F1 5 0 R >> >> >>',\n"
      "        b'<< /Length %d /Filter /FlateDecode >>\\nstream\\n' % len(data) + data + b'\\nendstream',\n"
      "        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']\n"
      "out = bytearray(b'%PDF-1.7\\n')\n"
      "offsets = []\n"
      "for i, o in enumerate(objs, 1):\n"
      "    offsets.append(len(out))\n"
      "    out += b'%d 0 obj\\n' % i + o + b'\\nendobj\\n'\n"
      "x = len(out)\n"
      "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
      "for off in offsets: out += b'%010d 00000 n \\n' % off\n"
      "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, x)\n"
      "open(sys.argv[1], 'wb').write(out)\n";
  // The operators of the first page of each file, as pikepdf counts them.
  const std::string count =
      "import pikepdf, sys, collections\n"
      "for path in sys.argv[1:]:\n"
      "    pdf = pikepdf.open(path)\n"
      "    ops = collections.Counter(str(op) for _, op in pikepdf.parse_content_stream(pdf.pages[0]))\n"
      "    print(' '.join('%s=%d' % kv for kv in sorted(ops.items())))\n";
  // A move has to take the content stream apart, unlike adding a picture, so damage in it leads to
  // a refusal here.
  const std::string move =
      R"({"acoes":[{"tipo":"mover","pagina":1,"objetos":[{"tipo":"texto","indice":0},{"tipo":"desenho","indice":0}],"deslocamento":[10,20]}]})";
  for (const char* mode : {"whole", "cut", "garbage"}) {
    const fs::path in = dir_ / (std::string(mode) + ".pdf");
    const fs::path out = dir_ / (std::string(mode) + "-moved.pdf");
    ASSERT_EQ(run_command("/usr/bin/python3 -c " + shell_quote(make) + " " + q(in) + " " + mode).status, 0) << mode;
    const auto moved = run("editar-objetos", move, in, out);
    // Both damaged forms fail with the engine's reason, and there is no output to look at.
    if (std::string_view(mode) != "whole") {
      EXPECT_NE(moved.status, 0) << mode;
      EXPECT_NE(moved.output.find("a page content stream is damaged partway"), std::string::npos)
          << mode << ": " << moved.output;
      continue;
    }
    ASSERT_EQ(moved.status, 0) << moved.output;
    // The first word stood at x 72 and was moved 10 to the right.
    EXPECT_DOUBLE_EQ(moved.report["objetos"]["1"][0]["retangulo"][0].get<double>(), 82.0);
    const auto checked = run_command("qpdf --check " + q(out));
    EXPECT_EQ(checked.status, 0) << checked.output;
    // Two independent programs read the output. Their messages are thrown away so that only the
    // text is searched. The newline in the search keeps "Linha 1" from being found in "Linha 10".
    for (const std::string& reader : {"pdftotext " + q(out) + " -", "mutool draw -F txt -o - " + q(out)}) {
      const std::string text = run_command(reader + " 2>/dev/null").output;
      for (int k = 0; k < 20; ++k)
        EXPECT_NE(text.find("Linha " + std::to_string(k) + "\n"), std::string::npos) << reader << ": " << k;
    }
    // Every operator the page had is still there (the move adds its own).
    const auto counted = run_command("/usr/bin/python3 -c " + shell_quote(count) + " " + q(in) + " " + q(out));
    ASSERT_EQ(counted.status, 0) << counted.output;
    // The counting script prints one line for each file, the input first.
    std::istringstream lines(counted.output);
    std::string before, after;
    std::getline(lines, before);
    std::getline(lines, after);
    // Checks the input before it is used as the measure: each of the eight operators occurs twenty
    // times, so pikepdf read the unfinished stream to its end.
    ASSERT_EQ(before, "BT=20 ET=20 Td=20 Tf=20 Tj=20 f=20 re=20 rg=20");
    // Each entry such as "BT=20" has to appear in the second line with spaces around it, so
    // "BT=200" would not pass. The move may bring other operators, but the numbers of these have
    // to stay the same.
    std::istringstream words(before);
    for (std::string word; words >> word;)
      EXPECT_NE((" " + after + " ").find(" " + word + " "), std::string::npos) << word << " in " << after;
  }
}

// A blank page as pikepdf writes it: a content stream of no bytes that
// claims a filter. qpdf, poppler and mutool draw it blank; its objects are
// listed (none), and a picture put on it is listed again with the page.
TEST_F(ObjectsRun, AnEmptyContentStreamUnderAFilterIsAnEmptyPage) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const auto made = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import pikepdf, sys\n"
                  "pdf = pikepdf.new()\n"
                  "pdf.add_blank_page(page_size=(612, 792))\n"
                  "pdf.pages[0].Contents = pdf.make_stream(b'', Filter=pikepdf.Name.FlateDecode)\n"
                  "pdf.save(sys.argv[1], compress_streams=False)\n") +
      " " + q(dir_ / "blank.pdf"));
  ASSERT_EQ(made.status, 0) << made.output;
  // Reads the file back to make sure it is the case meant: a stream with no bytes that still names
  // the filter. Had saving changed the stream, the rest would test an ordinary page.
  const auto raw = run_command("/usr/bin/python3 -c " +
                               shell_quote("import pikepdf, sys\n"
                                           "p = pikepdf.open(sys.argv[1])\n"
                                           "c = p.pages[0].Contents\n"
                                           "print(len(c.read_raw_bytes()), c.Filter)\n") +
                               " " + q(dir_ / "blank.pdf"));
  EXPECT_EQ(raw.output, "0 /FlateDecode\n");
  const auto listed = run("objetos", R"({"pagina":1})", dir_ / "blank.pdf", dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  // An empty list and a success, not an error: a page with nothing on it has been read completely.
  EXPECT_EQ(listed.report["objetos"], nlohmann::json::array());
  const auto added = run(
      "editar-objetos",
      R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"retangulo":[100,200,180,240]}]})",
      dir_ / "blank.pdf", dir_ / "added.pdf", {dir_ / "red.png"});
  ASSERT_EQ(added.status, 0) << added.output;
  // No warnings may be said by leaving the key out or by an empty list; both are accepted.
  EXPECT_FALSE(added.report.contains("avisos") && !added.report["avisos"].empty()) << added.output;
  // The page could be listed again, and the picture just added is its only object.
  ASSERT_EQ(added.report["objetos"]["1"].size(), 1u) << added.output;
  EXPECT_EQ(added.report["objetos"]["1"][0]["tipo"], "item");
  ASSERT_EQ(image_boxes(dir_ / "added.pdf").size(), 1u);
  expect_box(image_boxes(dir_ / "added.pdf")[0], {100, 200, 180, 240});
}

// Pages that remap their device colours with /DefaultRGB: a blue square
// and a word on pages 1 and 2 (the same calibrated space), on page 3 (another
// one) and on page 4 (none). A copy goes where the default spaces are the
// same, on its own page or another; where they differ it is refused, since
// it would draw in other colours there.
TEST_F(ObjectsRun, PastesKeepTheirColoursUnderThePagesDefaultSpaces) {
  const std::string content = "0 0 1 rg 72 600 100 100 re f BT /F1 24 Tf 72 550 Td (Azul) Tj ET";
  // The two spaces have the same white point and differ only in the gamma, so telling them apart
  // takes more than looking at their kind.
  const std::string cal = "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]";
  const std::string other = "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]";
  // The four pages share one content stream and one font, so the same operators are drawn and only
  // the default space differs.
  const auto page = [&](const std::string& spaces) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >>" +
           spaces + " >> /Contents 3 0 R >>";
  };
  std::ofstream(dir_ / "defaults.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R 8 0 R] /Count 4 >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       page(" /ColorSpace << /DefaultRGB " + cal + " >>"), page(" /ColorSpace << /DefaultRGB " + cal + " >>"),
       page(" /ColorSpace << /DefaultRGB " + other + " >>"), page("")});
  struct Case {
    std::string name, action;
    // A refused paste writes no file, so the page and the number of squares are only read where
    // the refusal is empty.
    int page;            // where the copy lands
    std::size_t fills;   // blue squares mutool traces there after it
    std::string refusal; // empty when the paste goes on
  };
  // The square is first among the drawings and the word first among the texts, so both are number
  // 0.
  const std::string square = R"("objetos":[{"tipo":"desenho","indice":0},{"tipo":"texto","indice":0}])";
  const std::string refused = "edicao: o motor recusou a mudança: ";
  // Each page has one square of its own, so a paste that goes on leaves two. The last two cases
  // check both directions between a page with a default space and one without.
  const Case cases[] = {
      {"on its own page", R"({"tipo":"colar","pagina":1,"deslocamento":[200,0],)" + square + "}", 1, 2, ""},
      {"on a page with the same spaces", R"({"tipo":"colar","pagina":1,"pagina_destino":2,)" + square + "}", 2, 2, ""},
      {"on a page with other spaces", R"({"tipo":"colar","pagina":1,"pagina_destino":3,)" + square + "}", 3, 1, "/DefaultRGB"},
      {"from a page without them", R"({"tipo":"colar","pagina":4,"pagina_destino":1,)" + square + "}", 1, 1, "/DefaultRGB"},
      {"onto a page without them", R"({"tipo":"colar","pagina":1,"pagina_destino":4,)" + square + "}", 4, 1, "/DefaultRGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken away before each run, so the file found or missing afterwards belongs to this case.
    fs::remove(dir_ / "pasted.pdf");
    const auto r = run("editar-objetos", R"({"acoes":[)" + c.action + "]}", dir_ / "defaults.pdf",
                       dir_ / "pasted.pdf");
    if (c.refusal.empty()) {
      ASSERT_EQ(r.status, 0) << r.output;
      const auto paths = traced_paths(dir_ / "pasted.pdf", c.page);
      EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                    paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("fill 0 0 1 "); })),
                c.fills);
      EXPECT_NE(text_of(dir_ / "pasted.pdf", c.page).find("Azul"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 2) << r.output;
      // The beginning is fixed and the reason after it only has to name the space that differs.
      EXPECT_TRUE(r.output.starts_with(refused)) << r.output;
      EXPECT_NE(r.output.find(c.refusal), std::string::npos) << r.output;
      EXPECT_FALSE(fs::exists(dir_ / "pasted.pdf"));
    }
  }
}

// A photograph of a few hundred thousand pixels, as scanners and cameras
// make, is converted too: its decoder is given the memory its frame needs
// (it was refused, so the photo kept its colour and the answer said there
// was nothing to convert).
TEST_F(ObjectsRun, ColourConversionToGreyTakesPhotographs) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  // With 2x2 the colour of the photograph is stored at half the width and height, with 1x1 in
  // full, so the frame is laid out differently in the two rounds.
  for (const char* sampling : {"2x2", "1x1"}) {
    SCOPED_TRACE(sampling);
    const fs::path jpeg = dir_ / "photo.jpg";
    ASSERT_EQ(run_command(std::string("convert -size 1200x900 gradient:red-blue -sampling-factor ") + sampling + " " +
                          q(jpeg))
                  .status,
              0);
    // The photograph is the document of this run, and "criar" makes the PDF that the conversion
    // then reads.
    const auto made = run("criar", R"({"nome":"photo.jpg"})", jpeg, dir_ / "photo.pdf");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto grey = run("converter-cores", R"({"para":"cinza"})", dir_ / "photo.pdf", dir_ / "photo-grey.pdf");
    ASSERT_EQ(grey.status, 0) << grey.output;
    EXPECT_FALSE(grey.report.contains("avisos")) << grey.report;
    const auto list = run_command("pdfimages -list " + q(dir_ / "photo-grey.pdf")).output;
    // The colour column of the list has to say gray, so the image itself was converted and not
    // only drawn without colour.
    EXPECT_NE(list.find(" gray "), std::string::npos) << list;
    ASSERT_EQ(run_command("pdftoppm -r 20 -singlefile " + q(dir_ / "photo-grey.pdf") + " " + q(dir_ / "photo-grey"))
                  .status,
              0);
    // A little room is left here, where a photograph is decoded and drawn again.
    EXPECT_LE(most_chroma(*base_testing::read_ppm(dir_ / "photo-grey.ppm")), 0.02);
  }
}

// The inks of print files turned grey: a spot colour and two inks whose
// tint transforms are calculators, and a CMYK photograph stored as YCCK.
// The answer warns of nothing, mutool traces only grey and pdfimages lists
// a grey image, and each keeps the lightness poppler drew it with (the
// spot colour used to print black and the photograph to keep its colour).
// An ink whose tint transform is sampled keeps its colour, and the answer
// says so.
// A tax form whose first page is cut into eight content streams between
// tokens ("/Caption <</MCID " ending one, "70 >>BDC" beginning the next):
// turned grey, the page has no colour left. It kept its colours, with a
// success.
TEST_F(ObjectsRun, ColourConversionReadsAPageCutIntoStreams) {
  // Only page 1 is converted, and only page 1 is drawn and judged below.
  const auto grey = run("converter-cores", R"({"para":"cinza","paginas":[1]})",
                        corpus + "xfa/pikepdf-form_210966.pdf", dir_ / "form-grey.pdf");
  ASSERT_EQ(grey.status, 0) << grey.output;
  ASSERT_EQ(run_command("pdftoppm -r 40 -f 1 -l 1 -singlefile " + q(dir_ / "form-grey.pdf") + " " +
                        q(dir_ / "form-grey"))
                .status,
            0);
  // Exactly 0, with no room for rounding: one coloured pixel left on the page fails the test.
  EXPECT_EQ(most_chroma(*base_testing::read_ppm(dir_ / "form-grey.ppm")), 0.0);
}

// Judged in three ways: by the colour spaces mutool traces, by the kind of image in the list, and
// by how light each pixel is before and after. The second half uses a function that is not
// converted and expects a warning in place of grey.
TEST_F(ObjectsRun, ColourConversionOfPrintInks) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  ASSERT_EQ(run_command("convert -size 8x8 xc:red -colorspace CMYK -quality 95 " + q(dir_ / "red.jpg")).status, 0);
  std::ifstream jpeg_file(dir_ / "red.jpg", std::ios::binary);
  const std::string jpeg{std::istreambuf_iterator<char>(jpeg_file), {}};
  // Puts a stream body together and computes its /Length from the data, so the functions, the
  // content and the JPEG can be changed without counting bytes.
  const auto stream = [](const std::string& entries, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
  };
  // Only the function of the spot colour changes from file to file; the rest of the page is the
  // same in both halves of the test.
  const auto file = [&](const std::string& spot_function) {
    // The page is 200 by 200 and each quarter holds one case: the spot colour in full, the same at
    // 0.4, a mixture of two inks, and the photograph. The function of the mixture turns red r and
    // green g into cyan g, magenta r and yellow g + r; 1 and 0.5 give 0.5, 1 and 1.5, and the last
    // is cut to 1 by its /Range.
    const std::string content =
        "/Spot cs 1 scn 0 0 100 100 re f 0.4 scn 100 0 100 100 re f /Inks cs 1 0.5 scn 0 100 100 100 re f "
        "q 100 0 0 100 100 100 cm /Im0 Do Q";
    return varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ColorSpace << "
         "/Spot [/Separation /Red /DeviceCMYK 5 0 R] /Inks [/DeviceN [/Red /Green] /DeviceCMYK 6 0 R] >> "
         "/XObject << /Im0 7 0 R >> >> >>",
         stream("", content), spot_function,
         stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ exch 2 copy add 0 }"),
         stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                "/Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0]",
                jpeg)});
  };
  // Drawn in grey at 18 dpi, the page is 50 by 50 pixels with one byte each, so the two files can
  // be compared byte by byte.
  const auto grey_picture = [&](const fs::path& pdf, const std::string& name) {
    EXPECT_EQ(run_command("pdftoppm -r 18 -gray -singlefile " + q(pdf) + " " + q(dir_ / name)).status, 0);
    std::ifstream in(dir_ / (name + ".pgm"), std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };

  // A calculator function: from a tint t it leaves 0, t, t and 0, which is magenta and yellow
  // without cyan or black, so the full tint is red.
  std::ofstream(dir_ / "inks.pdf", std::ios::binary)
      << file(stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 exch dup 0 }"));
  const auto grey = run("converter-cores", R"({"para":"cinza"})", dir_ / "inks.pdf", dir_ / "inks-grey.pdf");
  ASSERT_EQ(grey.status, 0) << grey.output;
  EXPECT_FALSE(grey.report.contains("avisos")) << grey.report;
  const std::string trace = run_command("mutool trace " + q(dir_ / "inks-grey.pdf") + " 1").output;
  // Goes through each colour space named in the trace. The 22 characters compared are the
  // attribute name, the equals sign, the quote and "DeviceGray".
  for (std::size_t at = trace.find("colorspace=\""); at != std::string::npos; at = trace.find("colorspace=\"", at + 1)) {
    EXPECT_EQ(trace.substr(at, 22), "colorspace=\"DeviceGray") << trace;
  }
  // The photograph is still drawn, so the trace is not grey just because the image was dropped.
  EXPECT_NE(trace.find("fill_image"), std::string::npos) << trace;
  EXPECT_NE(run_command("pdfimages -list " + q(dir_ / "inks-grey.pdf")).output.find(" gray "), std::string::npos);
  const std::string before = grey_picture(dir_ / "inks.pdf", "before");
  const std::string after = grey_picture(dir_ / "inks-grey.pdf", "after");
  // Equal sizes are needed before the loop below may use one index for both.
  ASSERT_EQ(before.size(), after.size());
  int worst = 0;
  // Starts past the short text header of the PGM file and keeps the largest difference of any
  // pixel, which may be 4 out of 255.
  for (std::size_t i = 15; i < before.size(); ++i) {
    const int was = static_cast<unsigned char>(before[i]);
    const int is = static_cast<unsigned char>(after[i]);
    worst = std::max(worst, std::abs(was - is));
  }
  EXPECT_LE(worst, 4);

  // A sampled function in the place of the calculator: two samples of four outputs, one byte each,
  // so eight bytes. They contain zero bytes, hence the explicit length.
  std::ofstream(dir_ / "sampled.pdf", std::ios::binary)
      << file(stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                     std::string("\0\0\0\0\0\xff\xff\0", 8)));
  const auto left = run("converter-cores", R"({"para":"cinza"})", dir_ / "sampled.pdf", dir_ / "sampled-grey.pdf");
  // The run still succeeds, because the other parts of the page were converted; what was left is
  // told in the warning.
  ASSERT_EQ(left.status, 0) << left.output;
  ASSERT_TRUE(left.report.contains("avisos")) << left.report;
  EXPECT_NE(left.report["avisos"][0]["mensagem"].get<std::string>().find("1 shadings, patterns, inline images, inks of "
                                                                         "unknown colour"),
            std::string::npos)
      << left.report;
  // The spot colour is still drawn in its own space, which agrees with what the warning says.
  EXPECT_NE(run_command("mutool trace " + q(dir_ / "sampled-grey.pdf") + " 1").output.find("Separation"),
            std::string::npos);
}

// Grey output leaves no colour in pdftoppm's picture; CMYK and RGB keep
// the page's look.
TEST_F(ObjectsRun, ColourConversionToGreyLeavesNoChroma) {
  std::ofstream(dir_ / "colour.pdf", std::ios::binary) << colour_page();
  ASSERT_EQ(
      run_command("pdftoppm -r 50 -singlefile " + q(dir_ / "colour.pdf") + " " + q(dir_ / "before"))
          .status,
      0);
  // The page has to show strong colour before the conversion, otherwise finding none afterwards
  // would prove nothing. The picture is used again for the CMYK comparison below.
  EXPECT_GT(most_chroma(*base_testing::read_ppm(dir_ / "before.ppm")), 0.9);
  const auto grey =
      run("converter-cores", R"({"para":"cinza"})", dir_ / "colour.pdf", dir_ / "grey.pdf");
  ASSERT_EQ(grey.status, 0) << grey.output;
  EXPECT_EQ(grey.report["paginas"], 1);
  ASSERT_EQ(
      run_command("pdftoppm -r 50 -singlefile " + q(dir_ / "grey.pdf") + " " + q(dir_ / "grey"))
          .status,
      0);
  EXPECT_LE(most_chroma(*base_testing::read_ppm(dir_ / "grey.ppm")), 0.02);
  EXPECT_FALSE(grey.report.contains("avisos")) << grey.report;
  // A shading keeps its colours, and the answer says so.
  const std::string content = "1 0 0 rg 72 600 100 100 re f q 300 600 100 100 re W n /Sh0 sh Q";
  // The red square can be converted and the shading, from red at the left to blue at the right,
  // cannot, so the conversion of this page is partly done.
  std::ofstream(dir_ / "shaded.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << /Sh0 << /ShadingType 2 "
       "/ColorSpace /DeviceRGB /Coords [300 0 400 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 "
       "[0 0 1] /N 1 >> >> >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  const auto shaded = run("converter-cores", R"({"para":"cinza"})", dir_ / "shaded.pdf", dir_ / "shaded-grey.pdf");
  ASSERT_EQ(shaded.status, 0) << shaded.output;
  ASSERT_TRUE(shaded.report.contains("avisos")) << shaded.report;
  // The warning counts by kind: no images were left and one shading was.
  EXPECT_NE(shaded.report["avisos"][0]["mensagem"].get<std::string>().find("0 images that could not be converted, 1 "
                                                                            "shadings"),
            std::string::npos)
      << shaded.report;
  ASSERT_EQ(run_command("pdftoppm -r 50 -singlefile " + q(dir_ / "shaded-grey.pdf") + " " + q(dir_ / "shaded"))
                .status,
            0);
  // Plenty of colour remains, and it can only be the shading's if the square turned grey.
  EXPECT_GT(most_chroma(*base_testing::read_ppm(dir_ / "shaded.ppm")), 0.5);
  // The second run is given the grey output of the first. With nothing to convert it is refused,
  // so a success always means that something changed.
  EXPECT_EQ(
      run("converter-cores", R"({"para":"cinza"})", dir_ / "grey.pdf", dir_ / "again.pdf").output,
      "edicao: o motor recusou a mudança: nothing on those pages needed converting\n");

  const auto cmyk = run("converter-cores", R"({"para":"cmyk","paginas":[1]})", dir_ / "colour.pdf",
                        dir_ / "cmyk.pdf");
  ASSERT_EQ(cmyk.status, 0) << cmyk.output;
  ASSERT_EQ(
      run_command("pdftoppm -r 50 -singlefile " + q(dir_ / "cmyk.pdf") + " " + q(dir_ / "cmyk"))
          .status,
      0);
  // Compared with the picture of the same page drawn at the same 50 dpi before the conversion:
  // CMYK may shift the colours a little but not the look.
  EXPECT_GT(base_testing::psnr(*base_testing::read_ppm(dir_ / "before.ppm"),
                               *base_testing::read_ppm(dir_ / "cmyk.ppm")),
            25);
  // The look alone would also pass if nothing had been done, so the expanded file has to name the
  // CMYK space.
  EXPECT_NE(run_command("qpdf --qdf --object-streams=disable " + q(dir_ / "cmyk.pdf") + " -")
                .output.find("DeviceCMYK"),
            std::string::npos);
}

// Each case holds one mistake, and the whole line printed is compared, so the sentence, the path
// to the option and the numbers in it are all fixed here. The checks run against the four-page
// document without any picture sent.
TEST_F(ObjectsRun, BadOptionsAreOptionErrors) {
  struct Case {
    std::string op, options, refusal;
  };
  // Used by two cases: a rectangle with three numbers, and one that is only half a point wide,
  // from 1 to 1.5.
  const std::string rect =
      "retangulo: 4 números, em pontos a partir do canto de cima à esquerda (x0, y0, x1, y1), com "
      "ao menos 1 ponto de largura e de altura";
  // The refusals are written without their "opcoes: " beginning, except those that start with
  // "edicao", which come from the engine when it tries the edit. Those count images from 1, so
  // option 3 is reported as image 4. With no picture sent, the range for "arquivo" reads "de 1 a
  // 0".
  const Case cases[] = {
      {"editar-objetos", "", "acoes: uma lista de mudanças nos objetos da página"},
      {"editar-objetos", R"({"acoes":[{"tipo":"pintar","pagina":1}]})",
       "acoes[0].tipo: \"pintar\" (adicionar-texto, adicionar-imagem, mudar-item, apagar-item, "
       "imagem, mover, apagar, "
       "colar ou colar-pagina)"},
      {"editar-objetos", R"({"acoes":[{"tipo":"apagar","pagina":9,"objetos":[]}]})",
       "acoes[0].pagina: a página 9 não existe (o documento tem 4)"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,3],"texto":"a"}]})",
       "acoes[0]." + rect},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,1.5,40],"texto":"a"}]})",
       "acoes[0]." + rect},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40]}]})",
       "acoes[0].texto: o texto da caixa, de 1 a 20000 bytes"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40],"texto":"a","fonte":"Arial"}]})",
       "acoes[0].fonte: \"Arial\" (helvetica, times ou courier)"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40],"texto":"a","tamanho":0}]})",
       "acoes[0].tamanho: o tamanho da letra, de 1 a 500 pontos"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40],"texto":"a","alinhamento":"meio"}]})",
       "acoes[0].alinhamento: \"meio\" (esquerda, centro, direita ou justificado)"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40],"texto":"a","negrito":"sim"}]})",
       "acoes[0].negrito: true ou false"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[1,2,30,40],"texto":"a","italico":1}]})",
       "acoes[0].italico: true ou false"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"espelhar","horizontal":"false"}]})",
       "acoes[0].horizontal: true ou false"},
      {"editar-objetos", R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1}]})",
       "acoes[0].arquivo: o número da imagem entre os arquivos enviados depois do documento, de 1 "
       "a 0"},
      {"editar-objetos", R"({"acoes":[{"tipo":"apagar-item","pagina":1,"item":0}]})",
       "acoes[0].item: a página 1 tem 0 caixa(s) de texto ou imagem(ns) acrescentada(s)"},
      {"editar-objetos", R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"pintar"}]})",
       "acoes[0].modo: \"pintar\" (mover, girar, espelhar, cortar, substituir, apagar ou "
       "tirar-corte)"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"girar","voltas":0.5}]})",
       "acoes[0].voltas: quantos quartos de volta, no sentido do relógio (negativo ao contrário)"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"mover","pagina":1,"objetos":[{"tipo":"linha","indice":0}],"deslocamento":[1,1]}]})",
       "acoes[0].objetos[0].tipo: item, texto, imagem, desenho ou imagem-embutida"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"mover","pagina":1,"objetos":[{"tipo":"texto","indice":0}],"deslocamento":[0,0]}]})",
       "acoes[0].deslocamento: [dx, dy] em pontos, para a direita e para baixo, não ambos 0"},
      {"editar-objetos", R"({"acoes":[{"tipo":"colar-pagina","pagina":1,"dePagina":5}]})",
       "acoes[0].dePagina: o número da página copiada, de 1 a 4"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"colar","pagina":1,"pagina_destino":5,"objetos":[{"tipo":"texto","indice":0}]}]})",
       "acoes[0].pagina_destino: o número da página onde colar, de 1 a 4"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"colar","pagina":1,"pagina_destino":1.5,"objetos":[{"tipo":"texto","indice":0}]}]})",
       "acoes[0].pagina_destino: o número da página onde colar, de 1 a 4"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"colar","pagina":1,"objetos":[{"tipo":"texto","indice":0}]}]})",
       "acoes[0].deslocamento: [dx, dy] em pontos, para a direita e para baixo, não ambos 0"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"colar","pagina":1,"pagina_destino":2,"objetos":[{"tipo":"imagem","indice":7}]}]})",
       "edicao: o motor recusou a mudança: a selected object no longer exists; select the objects again"},
      {"editar-objetos", R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":3,"modo":"apagar"}]})",
       "edicao: o motor recusou a mudança: page 1 has no image 4"},
      {"objetos", R"({"pagina":0})", "pagina: o número da página, de 1 a 4"},
      {"converter-cores", "", "para: nada (cinza, rgb ou cmyk)"},
      {"converter-cores", R"({"para":"cinza","paginas":[7]})",
       "paginas: a página 7 não existe (o documento tem 4)"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.op, c.options, four_pages, dir_ / "none.pdf");
    EXPECT_EQ(r.status, 2) << c.options;
    // Adds the beginning that the table leaves out, and the newline that ends each refusal.
    EXPECT_EQ(r.output,
              (c.refusal.starts_with("edicao") ? c.refusal : "opcoes: " + c.refusal) + "\n")
        << c.options;
  }
  // All cases name the same output, so one look at the end covers them all.
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

// Numbers no whole-number option can take: each is refused with the option's
// own sentence, and a page to paste to on an entry that pastes nothing is
// left unread whatever it holds.
TEST_F(ObjectsRun, HostileNumbersAreRefusedOrLeftUnread) {
  // A fraction, a negative number, one far too large for any integer, and the edges of 64 bits:
  // 18446744073709551616 is one more than an unsigned number holds and 9223372036854775808 one
  // more than a signed one.
  const char* const hostile[] = {"0.5", "-1", "1e300", "18446744073709551616", "-9223372036854775808",
                                 "9223372036854775808", "18446744073709551615"};
  const std::string turns =
      "opcoes: acoes[0].voltas: quantos quartos de volta, no sentido do relógio (negativo ao contrário)\n";
  for (const char* n : hostile) {
    // -1 is a proper number of turns, one quarter back, so it is left out of this half.
    if (std::string_view(n) != "-1") {
      const auto r = run("editar-objetos",
                         R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"girar","voltas":)" + std::string(n) + "}]}",
                         four_pages, dir_ / "none.pdf");
      EXPECT_EQ(r.status, 2) << n;
      EXPECT_EQ(r.output, turns) << n;
    }
    // Deleting an image pastes nothing, so the page to paste to is not looked at. The refusal is
    // about the missing image, and it is the same for each number; a complaint about
    // "pagina_destino" would show that it was read.
    const auto r = run("editar-objetos",
                       R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":3,"modo":"apagar","pagina_destino":)" + std::string(n) + "}]}",
                       four_pages, dir_ / "none.pdf");
    EXPECT_EQ(r.status, 2) << n;
    EXPECT_EQ(r.output, "edicao: o motor recusou a mudança: page 1 has no image 4\n") << n;
  }
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

}  // namespace
