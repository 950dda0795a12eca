/*
 * Copies chosen objects from a PDF page, pastes them at an offset or onto another page, and judges
 * the result by text, images and pixels as well as by the exact content the copy holds. A Python
 * script makes the source file, which the fixture opens for each test and shares as a const
 * document. Each paste goes into a fresh copy of that document, which is saved and read back
 * through external programs by the helper functions. Boxes and offsets measure y upwards while
 * words and pixels measure it downwards, so the signs in the checks differ. The last test builds
 * its pages in memory and runs no programs.
 */
#include "edit/group_selection.hpp"
#include "edit/paste.hpp"
#include "page_fixture.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <base_testing/test_paths.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using base_testing::shell_quote;
using edit::ObjectKey;
using edit::ObjectKind;

// Page 1: a paragraph of two lines, an image clipped by a circle, a form
// drawing a red box crossed by a dashed blue line, and, left alone, a green
// bar and the words "Stay here". Page 2: "Page two" in Courier under the
// font name page 1 gives Helvetica, so that the copy's font name clashes.
constexpr const char* fixture_script = R"(
import sys
import pikepdf
from PIL import Image
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

out = sys.argv[1]
picture = Image.new("RGB", (16, 16))
for x in range(16):
    for y in range(16):
        picture.putpixel((x, y), (x * 16, y * 16, 128))
c = canvas.Canvas(out, pagesize=(612, 792), pageCompression=0)
c.setFont("Helvetica", 12)
t = c.beginText(72, 700)
t.setLeading(14)
t.textLine("Copied words stay text")
t.textLine("and so does this line")
c.drawText(t)
c.saveState()
p = c.beginPath()
p.circle(122, 570, 50)
c.clipPath(p, stroke=0, fill=0)
c.drawImage(ImageReader(picture), 72, 520, 100, 100)
c.restoreState()
c.beginForm("shape", 0, 0, 120, 80)
c.setFillColorRGB(0.9, 0.1, 0.1)
c.rect(0, 0, 120, 80, stroke=0, fill=1)
c.setStrokeColorRGB(0, 0, 0.8)
c.setLineWidth(4)
c.setDash(6, 3)
c.line(0, 0, 120, 80)
c.endForm()
c.saveState()
c.translate(72, 350)
c.doForm("shape")
c.restoreState()
c.setFillColorRGB(0.1, 0.7, 0.1)
c.rect(350, 200, 80, 40, stroke=0, fill=1)
c.setFillColorRGB(0, 0, 0)
c.drawString(350, 100, "Stay here")
c.showPage()
c.setFont("Courier", 12)
c.drawString(72, 100, "Page two")
c.showPage()
c.save()

pdf = pikepdf.open(out, allow_overwriting_input=True)
first = pdf.pages[0].Resources.Font
helvetica = [k for k in first.keys() if str(first[k].BaseFont) == "/Helvetica"][0]
page = pdf.pages[1]
fonts = page.Resources.Font
courier = [k for k in fonts.keys() if str(fonts[k].BaseFont) == "/Courier"][0]
page.Contents = pdf.make_stream(page.Contents.read_bytes().replace(courier.encode() + b" ", helvetica.encode() + b" "))
page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary({helvetica: fonts[courier]}))
pdf.save(out)
)";

// The stream is a temporary, closed and flushed at the end of the statement, so the file is
// complete before any program is started on it. Binary mode keeps the bytes from being translated.
void write_file(const std::filesystem::path& path, const pdf::ByteBuffer& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Since y runs from the top here, text pasted dy points higher on the page has a y0 that is dy
// smaller.
struct Word {
  int page = 0;  // from 1
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // y from the top
};

// The words pdftotext -bbox reads, with their pages.
std::vector<Word> words_of(const std::filesystem::path& pdf) {
  const auto run = base_testing::run_command("pdftotext -bbox " + shell_quote(pdf.string()) + " -",
                                             60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(run.status, 0);
  std::vector<Word> out;
  int page = 0;
  // Groups 1 to 4 are the box and group 5 the text, in the order the fields of Word are filled.
  // The raw string needs its own delimiter because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain one.
  const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::size_t at = 0;
  const std::string& text = run.output;
  while (at < text.size()) {
    // For a last line without a newline, find gives npos, which min turns into the text's size; at
    // then becomes size + 1 and the loop ends.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // A page's opening tag comes before its words, so the first page raises the count to 1 and
    // every word takes the number of the page it stands in.
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word)) {
      out.push_back(
          {page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return out;
}

// (page, object number) of every image pdfimages -list reads.
std::vector<std::pair<int, int>> images_of(const std::filesystem::path& pdf) {
  const auto run = base_testing::run_command("pdfimages -list " + shell_quote(pdf.string()), 60,
                                             base_testing::ErrorOutput::discarded);
  EXPECT_EQ(run.status, 0);
  std::vector<std::pair<int, int>> out;
  std::istringstream in(run.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // The table's heading and its row of dashes do not start with a digit and are dropped. The
    // size test comes first, so that f[0] and f[10] exist when they are read; the eleventh column
    // is the object number. The cast keeps isdigit within the range it accepts.
    if (f.size() < 11 || !std::isdigit(static_cast<unsigned char>(f[0][0]))) continue;
    out.emplace_back(std::stoi(f[0]), std::stoi(f[10]));
  }
  return out;
}

// One page drawn by pdftoppm at 72 dpi: a pixel is a point.
base_testing::PpmImage drawn(const std::filesystem::path& pdf, int page,
                             const base_testing::TempDir& dir, const std::string& name) {
  // With -singlefile pdftoppm adds no page number to the name, so the picture is found at the
  // given name plus .ppm. A name used again overwrites the earlier picture, which is harmless as
  // the pixels have been read into memory by then.
  const std::string out = (dir / name).string();
  const auto run = base_testing::run_command(
      "pdftoppm -r 72 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
      " " + shell_quote(pdf.string()) + " " + shell_quote(out));
  EXPECT_EQ(run.status, 0) << run.output;
  auto image = base_testing::read_ppm(out + ".ppm");
  EXPECT_TRUE(image);
  // A picture that cannot be read is reported by the expectation above, and an empty one is
  // returned so that the caller need not handle a null.
  return image ? *image : base_testing::PpmImage{};
}

// The pixels of a box of the page (points, y up on a 792 pt page).
base_testing::PpmImage cut(const base_testing::PpmImage& image, const std::array<double, 4>& box) {
  // Rounds outwards and then clamps to the picture, so pixels the box only partly covers are
  // included. The box 70.2, 348.5, 172.6, 430 gives columns 70 to 172, and rows from 792 - 430 =
  // 362 up to but not including ceil(443.5) = 444: 103 by 82 pixels.
  const int x0 = std::max(0, static_cast<int>(std::floor(box[0]))),
            x1 = std::min(image.width, static_cast<int>(std::ceil(box[2])));
  const int y0 = std::max(0, static_cast<int>(std::floor(792 - box[3]))),
            y1 = std::min(image.height, static_cast<int>(std::ceil(792 - box[1])));
  base_testing::PpmImage out;
  out.width = std::max(0, x1 - x0);
  out.height = std::max(0, y1 - y0);
  for (int y = y0; y < y1; ++y) {
    // Three bytes a pixel, rows from the top without padding. The cast comes before the
    // multiplication so that the offset is worked out in the wide type.
    const auto row = image.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x0) * 3;
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::ptrdiff_t>(out.width) * 3);
  }
  return out;
}

// The picture with a box of the page painted white.
base_testing::PpmImage blanked(base_testing::PpmImage image, const std::array<double, 4>& box) {
  // Takes the picture by value, so the caller's stays as it was. The ends are cut to whole numbers
  // and one is added, so a partly covered last pixel is painted, and a whole-numbered edge paints
  // one pixel more than cut would take: an edge at 174 paints column 174, where cut stops at 173.
  for (int y = std::max(0, static_cast<int>(792 - box[3]));
       y < std::min(image.height, static_cast<int>(792 - box[1]) + 1); ++y) {
    for (int x = std::max(0, static_cast<int>(box[0]));
         x < std::min(image.width, static_cast<int>(box[2]) + 1); ++x) {
      std::fill_n(image.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x) * 3, 3,
                  std::uint8_t{255});
    }
  }
  return image;
}

// Both the check in SetUp and the drawing of the pasted page use this path, so they cannot
// disagree on which program is meant.
std::string renderer() {
  return (std::filesystem::path(base_testing::paths::bin_dir()) / "tovrin-render").string();
}

// Googletest makes a new fixture object for every test, so each one generates and opens its own
// source file and no test sees another's output.
class CopyObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs are asked for before any work is done, so that a missing one is named here and
    // not met later as an empty word list or picture.
    TOLVANESK_REQUIRE(std::filesystem::exists(renderer()), "our renderer " << renderer());
    TOLVANESK_REQUIRE_PROGRAM("pdftotext");
    TOLVANESK_REQUIRE_PROGRAM("pdfimages");
    TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
    const std::filesystem::path script = dir_ / "fixture.py";
    // The temporary stream closes at the end of this statement, so Python finds the whole script
    // when it starts.
    std::ofstream(script) << fixture_script;
    const auto made = base_testing::run_command("/usr/bin/python3 " + shell_quote(script.string()) +
                                                " " + shell_quote(source_path().string()));
    // The script exits with a non-zero status when an import fails, so a missing Python package
    // shows up here, with the interpreter's message attached.
    TOLVANESK_REQUIRE(made.status == 0, "reportlab and pikepdf (" << made.output << ")");
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(source_path());
    auto opened =
        pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                           pdf::SecurityCredentials::none());
    ASSERT_TRUE(opened) << opened.error().text();
    // Held as shared and const because copy_selected_objects takes the pointer itself, while
    // pastes change a document and therefore work on copies of this one.
    source_ = std::make_shared<const pdf::CosDocument>(std::move(*opened));
  }

  std::filesystem::path source_path() const { return dir_ / "source.pdf"; }

  // The paragraph, the image and the form of page 1 with their boxes.
  std::vector<edit::SelectableObject> chosen() const {
    // Keeps the order of the listing. The image and the form are both listed as Artwork; the green
    // bar is not, which is why filtering by kind leaves it out, while the words "Stay here" fail
    // the test on the text. If listing fails, the result is empty and the callers' size checks
    // stop the test.
    auto listed = edit::select_objects_together(*source_, 0);
    EXPECT_TRUE(listed);
    std::vector<edit::SelectableObject> out;
    if (!listed) return out;
    for (const edit::SelectableObject& o : *listed) {
      const bool paragraph =
          o.kind == ObjectKind::Text && o.text && o.text->starts_with("Copied words");
      if (paragraph || o.kind == ObjectKind::Artwork) out.push_back(o);
    }
    return out;
  }

  base_testing::TempDir dir_;
  // Null until SetUp has succeeded; the tests read it and do not change it.
  std::shared_ptr<const pdf::CosDocument> source_;
};

// The three objects are copied once and the same copy is pasted twice, so the test also shows that
// a paste does not use the copy up.
TEST_F(CopyObjects, TextImageAndDrawingLandAtTheOffsetAsTheyWere) {
  const std::vector<edit::SelectableObject> objects = chosen();
  ASSERT_EQ(objects.size(), 3u) << "a paragraph, an image and a form";
  std::vector<ObjectKey> keys;
  // Starts from the first box and grows to the union of all three; the size check above guarantees
  // there is a first one. Starting from zeros instead would pull the area to the page's corner.
  std::array<double, 4> area = objects.front().box;
  for (const edit::SelectableObject& o : objects) {
    keys.push_back({o.kind, o.index});
    area = {std::min(area[0], o.box[0]), std::min(area[1], o.box[1]), std::max(area[2], o.box[2]),
            std::max(area[3], o.box[3])};
  }
  auto copied = edit::copy_selected_objects(source_, 0, keys);
  ASSERT_TRUE(copied) << copied.error().text();
  // Compared exactly, without a tolerance: the copy's box has to be the plain minimum and maximum
  // of the boxes the listing gave.
  EXPECT_EQ(copied->box, area);
  // Only what the chosen objects name is carried.
  EXPECT_EQ(copied->resources.size(), 2u) << "Font and XObject";

  const std::vector<Word> before_words = words_of(source_path());
  const auto source_word = std::find_if(before_words.begin(), before_words.end(),
                                        [](const Word& w) { return w.text == "Copied"; });
  ASSERT_NE(source_word, before_words.end());
  const std::vector<std::pair<int, int>> before_images = images_of(source_path());
  ASSERT_EQ(before_images.size(), 1u);
  const base_testing::PpmImage source_page = drawn(source_path(), 1, dir_, "source-1");

  // The offsets are in points with y upwards. For 300 and 20, the word "Copied" is expected 300
  // further right and, measured from the top, 20 less far down.
  struct Case {
    const char* name;
    std::uint64_t page;  // from 0
    double dx, dy;
  };
  // The first case moves the copy clear of its original on the same page. The second keeps the
  // position but changes the page, which brings in the clash of font names the fixture prepares.
  for (const Case& c : {Case{"within the page", 0, 300, 20}, Case{"onto page 2", 1, 0, 0}}) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so that the second paste does not find the first one's objects in
    // the document and the counts below hold.
    pdf::CosDocument document = *source_;
    auto pasted = edit::paste_copied_objects(document, c.page, *copied, c.dx, c.dy);
    ASSERT_TRUE(pasted) << pasted.error().text();
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << saved.error().text();
    const std::filesystem::path after =
        dir_ / (std::string("after-") + std::to_string(c.page) + ".pdf");
    write_file(after, *saved);
    // The library counts pages from 0, the external programs from 1.
    const int page = static_cast<int>(c.page) + 1;

    // The copied text is text where it was put; nothing left alone came along.
    const std::vector<Word> words = words_of(after);
    std::vector<Word> copies;
    for (const Word& w : words) {
      // On page 1 the original word is still there, so the one within half a point of its old
      // place is left out. Page 2 had no such word, and there every match counts.
      if (w.text == "Copied" && w.page == page &&
          !(page == 1 && std::abs(w.x0 - source_word->x0) < 0.5 &&
            std::abs(w.y0 - source_word->y0) < 0.5)) {
        copies.push_back(w);
      }
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NEAR(copies.front().x0, source_word->x0 + c.dx, 1);
    EXPECT_NEAR(copies.front().y0, source_word->y0 - c.dy, 1);
    EXPECT_NEAR(copies.front().x1, source_word->x1 + c.dx, 1);
    // Counted over both pages. "line" ends the paragraph's second line, so finding it twice shows
    // that the whole paragraph was copied; "Stay" was not chosen and must remain single. "two"
    // must still be readable on page 2, where the pasted font's name clashes with the font already
    // there.
    for (const char* word : {"line", "Stay", "two"}) {
      const auto count =
          std::count_if(words.begin(), words.end(), [&](const Word& w) { return w.text == word; });
      EXPECT_EQ(count, std::string_view(word) == "line" ? 2 : 1) << word;
    }

    // The copied image is the same image object (the save numbers the
    // objects afresh).
    const std::vector<std::pair<int, int>> images = images_of(after);
    // Two entries with one object number mean the picture is used twice but stored once. The
    // numbers are compared within the saved file, since those of the source file no longer apply.
    // For a paste on page 1 both entries are on that page; otherwise each page has one.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].second, images[1].second);
    EXPECT_EQ(
        std::count_if(images.begin(), images.end(), [&](const auto& i) { return i.first == page; }),
        page == 1 ? 2 : 1);

    // The copies are page objects that can be chosen again.
    auto listed = edit::select_objects_together(document, c.page);
    ASSERT_TRUE(listed) << listed.error().text();
    const auto artworks = std::count_if(
        listed->begin(), listed->end(),
        [](const edit::SelectableObject& o) { return o.kind == ObjectKind::Artwork; });
    // Page 1 had two artworks, the image and the form, and gains two more; page 2 had none.
    EXPECT_EQ(artworks, page == 1 ? 4 : 2);

    // The page away from the pasted area is drawn as before, and the pasted
    // area as the area it was copied from.
    const std::array<double, 4> target = {area[0] + c.dx - 2, area[1] + c.dy - 2,
                                          area[2] + c.dx + 2, area[3] + c.dy + 2};
    const base_testing::PpmImage before_page = drawn(source_path(), page, dir_, "before");
    const base_testing::PpmImage after_page = drawn(after, page, dir_, "after");
    // The limit is in decibels, where a higher value means more alike: it leaves room for small
    // differences in smoothing but not for an object lost or moved.
    EXPECT_GE(base_testing::psnr(blanked(before_page, target), blanked(after_page, target)), 30.0);
    // Our renderer draws the pasted page as pdftoppm does away from the
    // pasted area too.
    const std::string ours = (dir_ / "ours.ppm").string();
    ASSERT_EQ(base_testing::run_command(renderer() + " page " + shell_quote(after.string()) + " " +
                                        std::to_string(page) + " --dpi 72 -o " + shell_quote(ours))
                  .status,
              0);
    const auto our_page = base_testing::read_ppm(ours);
    ASSERT_TRUE(our_page);
    EXPECT_GE(base_testing::psnr(blanked(*our_page, target), blanked(after_page, target)), 30.0);
    // The target moved back by the offset, which is the copied area with the same margin. Both
    // offsets are whole points and a pixel is a point, so the two cuts round alike and have the
    // same size, and smoothing falls on the same pixels in both.
    const std::array<double, 4> from = {target[0] - c.dx, target[1] - c.dy, target[2] - c.dx,
                                        target[3] - c.dy};
    const double same = base_testing::psnr(cut(source_page, from), cut(after_page, target));
    EXPECT_GE(same, 30.0) << area[0] << " " << area[1] << " " << area[2] << " " << area[3];
  }
}

// Refusals come back as errors with a message for the user. The check on chosen first shows that
// page 1 can be listed, so that the errors below are owed to the keys and not to an unreadable
// page.
TEST_F(CopyObjects, Refusals) {
  const std::vector<edit::SelectableObject> objects = chosen();
  ASSERT_FALSE(objects.empty());
  struct Case {
    const char* name;
    std::vector<ObjectKey> keys;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nothing chosen", {}, "choose from 1 to 1000 objects to copy"},
      {"an added item",
       {{ObjectKind::AddedItem, 0}},
       "added text boxes and pictures are copied as items, not as page content"},
      {"an object the page lacks",
       {{ObjectKind::Artwork, 40}},
       "a selected object no longer exists; select the objects again"},
  };
  for (const Case& c : cases) {
    auto copied = edit::copy_selected_objects(source_, 0, c.keys);
    ASSERT_FALSE(copied) << c.name;
    EXPECT_EQ(copied.error().text(), c.message) << c.name;
  }
  // The document has two pages, so index 5 names none. The key is an ordinary one, which leaves
  // the page as the reason; the wording is not checked here.
  auto missing =
      edit::copy_selected_objects(source_, 5, std::vector<ObjectKey>{{ObjectKind::Text, 0}});
  EXPECT_FALSE(missing);
}

// What the copy draws: the chosen operations under the state in force
// where they are drawn, and nothing else.
TEST(CopiedContent, KeepsTheStateOfWhatIsChosenOnly) {
  // The first extra object a page gets is number 6, which is what /Im1 and /Im2 in the resources
  // below refer to.
  const std::string image = edit_testing::stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent "
      "8",
      "\x80");
  struct Case {
    const char* name;
    std::string content;
    ObjectKey key;
    std::string expected;
    std::string resources = "";  // the categories carried, when not just the one the object names
  };
  // A clip that was also filled ends in n, so it still limits the image but paints nothing. State
  // changes after the chosen object stay, such as the final rg, though what they coloured is gone.
  // In the fourth row the leading Q has no partner and is dropped, the inner q to Q draws nothing
  // and goes whole, and the open q gets a Q at the end.
  const std::vector<Case> cases = {
      {"text after text left out starts where it started",
       "BT /F1 12 Tf 72 700 Td (Left) Tj 300 0 Td (Right) Tj ET 0 0 1 rg 10 10 50 50 re f",
       {ObjectKind::Text, 1},
       "/F1 12 Tf\nBT\n1 0 0 1 372 700 Tm\n(Right) Tj\nET\n0 0 1 rg\n"},
      {"lines shown with quotes",
       "BT /F1 12 Tf 14 TL 72 700 Td (First) Tj 2 1 (Second) \" ET",
       {ObjectKind::Text, 0},
       "/F1 12 Tf\n14 TL\nBT\n1 0 0 1 72 700 Tm\n(First) Tj\n1 0 0 1 72 686 Tm\n2 Tw\n1 "
       "Tc\n(Second) Tj\nET\n"},
      {"a clip kept without its fill, other paintings left out",
       "q 0 0 100 100 re W f 1 0 0 rg q 10 0 0 10 5 5 cm /Im1 Do Q Q 0 1 0 rg 200 200 50 50 re f",
       {ObjectKind::Artwork, 0},
       "q\n0 0 100 100 re\nW\nn\n1 0 0 rg\nq\n10 0 0 10 5 5 cm\n/Im1 Do\nQ\nQ\n0 1 0 rg\n"},
      {"states closed and unmatched restores dropped",
       "Q q 0.5 g q 0 0 1 rg Q 10 0 0 10 0 0 cm /Im1 Do",
       {ObjectKind::Artwork, 0},
       "q\n0.5 g\n10 0 0 10 0 0 cm\n/Im1 Do\nQ\n"},
      {"marked content and a graphics state carried with their resources",
       "/OC /L1 BDC /G1 gs q 10 0 0 10 0 0 cm /Im1 Do Q EMC /G1 gs /Im2 Do",
       {ObjectKind::Artwork, 0},
       "/OC /L1 BDC\n/G1 gs\nq\n10 0 0 10 0 0 cm\n/Im1 Do\nQ\nEMC\n/G1 gs\n",
       "ExtGState Properties XObject"},
  };
  for (const Case& c : cases) {
    // Every row has the same resources, among them /G2 and /L2, which no content names. A category
    // that the copied content does not use must not be carried along.
    auto document = std::make_shared<const pdf::CosDocument>(edit_testing::page_document(
        c.content,
        "/XObject << /Im1 6 0 R /Im2 6 0 R >> /ExtGState << /G1 << /CA 1 >> /G2 << /CA 0.5 >> >> "
        "/Properties << /L1 << /Type /OCG /Name (Layer) >> /L2 << /Type /OCG /Name (Other) >> >>",
        {image}));
    const std::vector<ObjectKey> keys = {c.key};
    auto copied = edit::copy_selected_objects(document, 0, keys);
    ASSERT_TRUE(copied) << c.name << ": " << copied.error().text();
    const std::string text(copied->content->begin(), copied->content->end());
    EXPECT_EQ(text, c.expected) << c.name;
    std::string carried;
    // The categories are joined in the order the dictionary gives them, so the expected string
    // fixes that order too.
    for (const pdf::DictEntry& entry : copied->resources.entries()) {
      carried += (carried.empty() ? "" : " ") + entry.key;
    }
    if (c.resources.empty()) {
      EXPECT_EQ(copied->resources.size(), 1u) << c.name << ": " << carried;
    } else {
      EXPECT_EQ(carried, c.resources) << c.name;
    }
  }
}

}  // namespace
