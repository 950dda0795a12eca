// Added text boxes and images through the batch runner, judged by qpdf,
// poppler, mutool and ImageMagick on the saved files.

#include "base_testing/require.hpp"
#include "brenvik/open_error.hpp"
#include "content/matrix.hpp"
#include "edit/added/store.hpp"
#include "edit/place.hpp"
#include "engine/image_reuse.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace engine_test {
namespace {

namespace edit = varnosta::edit;
using varnosta::pdf::CosObjectId;
using namespace varnosta::engine;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

// The rectangle is left, bottom, right, top in points, with y growing upwards. Everything else
// keeps its default, so a test sets alignment or colour on the returned item.
edit::AddedText text_item(std::string text, std::array<double, 4> rect, double size = 12) {
  edit::AddedText t;
  t.text = std::move(text);
  t.rect = rect;
  t.size = size;
  return t;
}

// A failed open is recorded as a test failure and gives an empty document, so the caller goes on
// without reading a result that holds no value.
varnosta::pdf::CosDocument open_saved(const varnosta::pdf::SharedBuffer& bytes) {
  auto opened = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(opened.has_value());
  return opened ? std::move(*opened) : varnosta::pdf::CosDocument();
}

// Lists the items from saved bytes rather than from the session's live document, so it shows what
// really reached the file.
std::vector<edit::AddedItem> items_of(const varnosta::pdf::SharedBuffer& bytes) {
  return edit::list_added_items(open_saved(bytes));
}

// A word's box as poppler gives it: y is measured downwards from the top of the displayed page,
// the opposite of the rectangles given to text_item.
struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
};
// The size is that of the page as displayed, after the swap at the end of bbox_page, so it can be
// used with the words' coordinates.
struct BboxPage {
  double width = 0, height = 0;
  std::vector<Word> words;
};

// pdftotext -bbox of one page; entities as poppler writes them.
BboxPage bbox_page(const std::string& file, int page) {
  // The page number is given as both first and last page, so the output holds this page alone and
  // the first size found belongs to it.
  const ToolResult r = run_tool("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " -bbox " + base_testing::shell_quote(file) + " -");
  EXPECT_EQ(r.status, 0) << r.output;
  BboxPage out;
  std::smatch m;
  if (std::regex_search(r.output, m, std::regex("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""))) {
    out.width = std::stod(m[1]);
    out.height = std::stod(m[2]);
  }
  // The word's text can be matched up to the next "<" because poppler writes a literal one as an
  // entity.
  const std::regex word(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), word); it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[5];
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
    }
    out.words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), text});
  }
  // pdftotext gives the unrotated page size beside words in display space.
  const ToolResult info = run_tool("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                   base_testing::shell_quote(file));
  // A 612 by 792 page turned by 90 or 270 becomes 792 wide and 612 high here. Without the swap the
  // conversion from top-based to bottom-based y would be 180 points off on such pages.
  if (std::regex_search(info.output, m, std::regex("rot:\\s+(90|270)\\b"))) std::swap(out.width, out.height);
  return out;
}

// Adds the same text to twenty pages in one batch, then finds it again on each displayed page. The
// box is given in display space, so a page's rotation must not move or turn the text for the
// reader.
TEST(AddedItemEdits, TextOnEveryPageOfRotatedPdf) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string path = corpus + "qpdf/qpdf/qtest/qpdf/rotated.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(path), "the corpus file " << path);
  OpenedSession s = open_bytes(shared(read_file(path)), "rotated.pdf");
  // The accented letters and the euro sign lie outside ASCII, so the comparison at the end also
  // covers how the text is encoded and mapped back to Unicode.
  const std::string text = "A\u00E7\u00E3o \u00E0 vista, 12 \u20AC";
  // The box 72 600 300 700 in display space; a page turned a quarter is
  // 612 high as displayed, so there the box stands 200 lower.
  const ToolResult info = run_tool("pdfinfo -f 1 -l 20 " + base_testing::shell_quote(path));
  std::array<double, 20> bottom{};
  for (int page = 1; page <= 20; ++page) {
    // The space and "rot" after the number keep page 1 from matching the lines of pages 10 to 19.
    const std::regex turned("Page +" + std::to_string(page) + " rot: +(90|270)\\b");
    // A box from 600 to 700 would pass the top of a page 612 high; from 400 to 500 it fits.
    bottom[page - 1] = std::regex_search(info.output, turned) ? 400 : 600;
  }
  std::vector<EditAction> actions;
  for (std::uint64_t page = 0; page < 20; ++page) {
    const double y0 = bottom[page];
    actions.emplace_back(AddText{page, {text_item(text, {72, y0, 300, y0 + 100}), 0, {}}});
  }
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"Add text", std::move(actions)}));
  TempDir dir;
  write_file(dir.file("out.pdf"), s.document().committed_bytes);
  int turned_pages = 0;
  for (int page = 1; page <= 20; ++page) {
    SCOPED_TRACE(page);
    const double y0 = bottom[page - 1], y1 = y0 + 100;
    // Both values come from the same whole numbers, so the exact comparison holds and counts the
    // pages where the lower box was used.
    turned_pages += y0 == 400;
    const BboxPage got = bbox_page(dir.file("out.pdf").string(), page);
    std::string joined;
    for (const Word& w : got.words) {
      // Words centred in the box; the page's own text lies elsewhere.
      const double x = (w.x0 + w.x1) / 2, y = got.height - (w.y0 + w.y1) / 2;
      if (x < 72 || x > 300 || y < y0 || y > y1) continue;
      // Joining with single spaces makes the final comparison check the order of the words too,
      // and that no stray word lies in the box.
      joined += (joined.empty() ? "" : " ") + w.text;
      // One point of tolerance on each side lets a glyph box reach slightly over the edge without
      // failing the test.
      EXPECT_GE(w.x0, 72 - 1);
      EXPECT_LE(w.x1, 300 + 1);
      EXPECT_GE(got.height - w.y1, y0 - 1);
      EXPECT_LE(got.height - w.y0, y1 + 1);
    }
    EXPECT_EQ(joined, text);
  }
  // Without this the test could pass on a file with no turned page and prove nothing about
  // rotation.
  EXPECT_GE(turned_pages, 4);  // the file turns pages by 90 and 270
}

// Groups the words into lines and looks at the right edge of the last word in each. Lines inside a
// paragraph must reach the edge of the box at 400, while the last line of a paragraph stays
// ragged.
TEST(AddedItemEdits, JustifiedLinesEndAtTheRightEdge) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  edit::AddedText t = text_item(
      "Justified text spreads the spaces of every line but the last of its paragraph across the box so that the "
      "lines end together.\nA second paragraph of two lines at least, for the rule again here.",
      {100, 300, 400, 700}, 12);
  t.align = edit::TextAlign::Justify;
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AddText{0, {t, 0, {}}}));
  TempDir dir;
  write_file(dir.file("out.pdf"), s.document().committed_bytes);
  const BboxPage got = bbox_page(dir.file("out.pdf").string(), 1);
  // Lines by baseline, with the last word's right edge.
  std::vector<std::pair<double, Word>> lines;
  for (const Word& w : got.words) {
    // Words that start left of the box, which begins at 100, are not part of the added text.
    if (w.x0 < 99) continue;
    // A bottom edge more than one point from that of the current line starts a new one. This
    // relies on pdftotext giving the words line by line.
    if (lines.empty() || std::fabs(lines.back().first - w.y1) > 1) lines.emplace_back(w.y1, w);
    // Each further word replaces the one before, so the line ends up holding its rightmost word,
    // as the words come from left to right.
    lines.back().second = w;
  }
  ASSERT_GE(lines.size(), 5u);
  int at_edge = 0;
  for (const auto& [y, last] : lines) {
    // The text has two full stops, one at the end of each paragraph, so a last word with a full
    // stop marks a paragraph's last line.
    const bool paragraph_end = last.text.ends_with(".");
    if (paragraph_end) {
      EXPECT_LT(last.x1, 399) << last.text;
    } else {
      EXPECT_NEAR(last.x1, 400, 0.5) << last.text;
      ++at_edge;
    }
  }
  // At least five lines less the two paragraph ends leave three that must be justified, so this
  // proves the stricter branch really ran.
  EXPECT_GE(at_edge, 3);
}

// A 1000 by 800 PNG at 72 dpi with a varying alpha, made by ImageMagick.
std::string make_png(const TempDir& dir) {
  const std::string png = dir.file("picture.png").string();
  // The first gradient gives the colours and the second, through copy_opacity, the alpha. The
  // png32 prefix forces a file with an alpha channel. At 72 dpi a pixel is one point, so the
  // picture is 1000 by 800 points and has to be scaled down to fit a page.
  const ToolResult made = run_tool("convert -size 1000x800 gradient:red-blue \\( -size 1000x800 gradient:white-black "
                                   "\\) -alpha off -compose copy_opacity -composite -units PixelsPerInch -density 72 "
                                   "png32:" + png);
  EXPECT_EQ(made.status, 0) << made.output;
  return png;
}

// The transform of every fill_image of page 1 in mutool trace, and whether
// a clip path comes before them.
struct Trace {
  std::vector<std::array<double, 6>> images;
  bool clipped = false;
};
Trace trace_page(const std::string& file) {
  const ToolResult r = run_tool("mutool trace " + base_testing::shell_quote(file) + " 1");
  EXPECT_EQ(r.status, 0) << r.output;
  Trace out;
  out.clipped = r.output.find("<clip_path") != std::string::npos;
  // Excluding ">" keeps the match inside one tag, so a transform is never taken from a later
  // element.
  const std::regex image("<fill_image [^>]*transform=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), image); it != std::sregex_iterator(); ++it) {
    std::istringstream in((*it)[1].str());
    std::array<double, 6> m{};
    // The transform is six numbers separated by spaces, read in the order a, b, c, d, e, f that
    // expect_matrix compares.
    for (double& v : m) in >> v;
    out.images.push_back(m);
  }
  return out;
}

// The tolerance of 0.01 absorbs the rounding of numbers written to the PDF and printed by mutool.
// The index in the message tells which of the six entries is wrong.
void expect_matrix(const std::array<double, 6>& got, const varnosta::content::Matrix& want) {
  const double w[6] = {want.a, want.b, want.c, want.d, want.e, want.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], w[i], 0.01) << i;
}

// Follows one image through fitting, turning, flipping and cropping, and compares the matrix that
// mutool really draws with one worked out by hand. The pixels are also extracted and compared with
// the source, so neither placement nor data is taken on the engine's word.
TEST(AddedItemEdits, ImageFittedTurnedFlippedCroppedAndExtracted) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  TempDir dir;
  const std::string png = make_png(dir);
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  // No box is given, so the engine chooses the place: the picture is fitted to the page and
  // centred.
  AddImage add;
  add.page = 0;
  add.file_name = "picture.png";
  add.picture = shared(read_file(png));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, add));
  write_file(dir.file("fitted.pdf"), s.document().committed_bytes);

  // mutool's transform: the image's own row flip, the item's matrix and the
  // page's flip to device space.
  using varnosta::content::concat_matrix;
  using varnosta::content::Matrix;
  // The first matrix maps y to 1 - y inside the unit square, the second y to 792 - y on a page 792
  // high.
  const Matrix rows{1, 0, 0, -1, 0, 1}, device{1, 0, 0, -1, 0, 792};
  // The width is 1000 x 0.4896 = 489.6, which is 80% of 612, and the height 800 x 0.4896 = 391.68.
  // The offsets centre it: (612 - 489.6) / 2 = 61.2 and (792 - 391.68) / 2 = 200.16.
  const Matrix placed{489.6, 0, 0, 391.68, 61.2, 200.16};  // scale 0.4896, centred
  Trace fitted = trace_page(dir.file("fitted.pdf").string());
  ASSERT_EQ(fitted.images.size(), 1u);
  // The leftmost matrix is applied first. The two flips cancel, so d is +391.68 again, and f is
  // 792 - (200.16 + 391.68) = 200.16.
  expect_matrix(fitted.images[0], concat_matrix(concat_matrix(rows, placed), device));

  // The colours and the alpha come back exactly.
  ASSERT_EQ(run_tool("cd " + dir.path().string() + " && pdfimages -png fitted.pdf x").status, 0);
  // A PDF keeps the alpha as a separate soft mask, which pdfimages writes as a second file. The
  // source is split the same way, so x-000 can be compared with the colours and x-001 with the
  // alpha.
  ASSERT_EQ(run_tool("convert " + png + " -alpha off png24:" + dir.file("rgb.png").string()).status, 0);
  ASSERT_EQ(run_tool("convert " + png + " -alpha extract png8:" + dir.file("alpha.png").string()).status, 0);
  // The AE metric counts the pixels that differ. ImageMagick prints it on the error stream, hence
  // the redirection, and "0" means that no pixel changed.
  const ToolResult colour = run_tool("compare -metric AE " + dir.file("rgb.png").string() + " " +
                                     dir.file("x-000.png").string() + " null: 2>&1");
  EXPECT_EQ(colour.output, "0") << colour.output;
  const ToolResult alpha = run_tool("compare -metric AE " + dir.file("alpha.png").string() + " " +
                                    dir.file("x-001.png").string() + " null: 2>&1");
  EXPECT_EQ(alpha.output, "0") << alpha.output;

  // One quarter turn and a horizontal flip, then a crop from the left.
  edit::AddedItem item = edit::list_added_items(*s.document().document).at(0);
  // The listed item is changed and sent back whole. The same object serves the later edits too, so
  // what is set here stays until it is reset.
  item.image()->quarter_turns = 1;
  item.image()->flip_horizontal = true;
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditAddedItem{0, 0, item}));
  write_file(dir.file("turned.pdf"), s.document().committed_bytes);
  // The flip maps x to 1 - x and the turn maps (x, y) to (1 - y, x). Both keep the unit square in
  // place, so the item's box stays the same.
  const Matrix flip{-1, 0, 0, 1, 1, 0}, turn{0, 1, -1, 0, 1, 0};
  const Trace turned = trace_page(dir.file("turned.pdf").string());
  ASSERT_EQ(turned.images.size(), 1u);
  // The flip comes before the turn. In the other order the picture would end up mirrored along the
  // other axis and the matrices would differ.
  expect_matrix(turned.images[0],
                concat_matrix(concat_matrix(concat_matrix(concat_matrix(rows, flip), turn), placed), device));

  // The turn and the flip are undone first, so the next matrix differs from the fitted one by the
  // crop alone.
  item.image()->quarter_turns = 0;
  item.image()->flip_horizontal = false;
  item.image()->crop = {0.25, 0, 0, 0};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditAddedItem{0, 0, item}));
  write_file(dir.file("cropped.pdf"), s.document().committed_bytes);
  const Trace cropped = trace_page(dir.file("cropped.pdf").string());
  ASSERT_EQ(cropped.images.size(), 1u);
  EXPECT_TRUE(cropped.clipped);
  // The remaining three quarters fill the box, so the whole image is drawn 489.6 x 4 / 3 = 652.8
  // wide. Its cropped quarter, 163.2, hangs out on the left, which puts the origin at 61.2 - 163.2
  // = -102, and the clip hides that part.
  EXPECT_NEAR(cropped.images[0][0], 489.6 * 4 / 3, 0.01);
  EXPECT_NEAR(cropped.images[0][4], 61.2 - 489.6 / 3, 0.01);
}

// The listing names the content streams of each page by object number, so two equal listings mean
// the same streams in the same order.
std::string contents_of_page(const std::string& file) {
  const ToolResult r = run_tool("qpdf --show-pages " + base_testing::shell_quote(file));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// Takes a text and an image through their whole life: add, save, edit, replace, paste and delete.
// The steps build on each other in one session, so the item indexes used below depend on what ran
// before.
TEST(AddedItemEdits, RoundTripIdentityDeleteRenderPasteAndReplace) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  TempDir dir;
  const std::string jpeg = dir.file("photo.jpg").string();
  ASSERT_EQ(run_tool("convert -size 64x48 plasma:fractal -seed 7 -quality 90 " + jpeg).status, 0);
  const std::string other = dir.file("other.jpg").string();
  ASSERT_EQ(run_tool("convert -size 32x32 xc:green -quality 90 " + other).status, 0);
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  // Kept as the reference for the last step, where the pages without their items must render just
  // as these do.
  write_file(dir.file("before.pdf"), s.document().committed_bytes);

  edit::AddedText t = text_item("Round trip\nsecond line", {72, 500, 300, 700}, 14);
  // Values other than the defaults, so that a setting lost in the saved record shows up in the
  // comparison below.
  t.colour = {0.2, 0.4, 0.6};
  t.align = edit::TextAlign::Centre;
  t.aligns = {2};
  t.char_spacing = 0.25;
  // The box is 128 by 96, the same 4 to 3 shape as the 64 by 48 picture.
  AddImage image{0, "photo.jpg", shared(read_file(jpeg)), 1, {100, 100, 228, 196}};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"Add", {AddText{0, {t, 0, {}}}, image}}));
  const auto first = s.document().committed_bytes;
  const std::vector<edit::AddedItem> listed = items_of(first);
  ASSERT_EQ(listed.size(), 2u);

  // A save and a new open give the same records.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AddText{1, {text_item("page two", {72, 600, 300, 700}), 0, {}}}));
  std::vector<edit::AddedItem> again = items_of(s.document().committed_bytes);
  ASSERT_EQ(again.size(), 3u);
  // The item on the second page is listed last; without it the list lines up with the one read
  // before.
  again.pop_back();
  for (std::size_t i = 0; i < 2; ++i) {
    edit::AddedItem a = listed[i], b = again[i];
    // Object numbers are not part of what has to survive, so the references to the stream and the
    // image are cleared on both sides. The remaining fields must be equal.
    a.stream = b.stream = {};
    if (a.image()) a.image()->image = b.image()->image = {};
    EXPECT_EQ(a, b) << i;
  }
  EXPECT_EQ(again[0].text()->aligns, (std::vector<std::uint8_t>{2}));

  // An edit keeps the stream's number and its place in Contents.
  write_file(dir.file("added.pdf"), s.document().committed_bytes);
  const std::string pages_before = contents_of_page(dir.file("added.pdf").string());
  edit::AddedItem changed = edit::list_added_items(*s.document().document).at(0);
  const CosObjectId stream = changed.stream;
  changed.text()->text = "Edited";
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditAddedItem{0, 0, changed}));
  // The same object number means that the edit rewrote the existing stream instead of adding
  // another.
  EXPECT_EQ(edit::list_added_items(*s.document().document).at(0).stream, stream);
  write_file(dir.file("edited.pdf"), s.document().committed_bytes);
  EXPECT_EQ(contents_of_page(dir.file("edited.pdf").string()), pages_before);

  // Replacing the image keeps its box; pasting the picture the document
  // holds adds no image.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, ReplaceImage{0, 1, "other.jpg", shared(read_file(other))}));
  // Index 1 is the image: the text was added first and is item 0 of this page.
  const edit::AddedItem replaced = edit::list_added_items(*s.document().document).at(1);
  EXPECT_EQ(replaced.image()->rect, (std::array<double, 4>{100, 100, 228, 196}));
  write_file(dir.file("replaced.pdf"), s.document().committed_bytes);
  // The first two lines of the list are its heading. Columns 11 and 12 are the object number and
  // generation, so sorting without duplicates counts an image once even when several pages draw
  // it.
  const auto image_count = [&](const std::string& file) {
    // Images by object, however many times the pages draw them.
    const ToolResult r =
        run_tool("pdfimages -list " + file + " 2>/dev/null | tail -n +3 | awk '{print $11, $12}' | sort -u | wc -l");
    return r.output;
  };
  const std::string count_before = image_count(dir.file("replaced.pdf").string());
  // The first paste names the image object it came from. The second leaves that out, so the engine
  // has to find the object by comparing the picture's bytes.
  PasteItem paste{1, replaced, PastedPicture{"other.jpg", shared(read_file(other))}, replaced.image()->image};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, paste));
  paste.source_image.reset();  // found again among the items
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, paste));
  write_file(dir.file("pasted.pdf"), s.document().committed_bytes);
  EXPECT_EQ(image_count(dir.file("pasted.pdf").string()), count_before);
  const std::vector<edit::AddedItem> pasted = edit::list_added_items(*s.document().document);
  // Two items on the first page, the text on the second and two pastes there make five.
  ASSERT_EQ(pasted.size(), 5u);
  // The list goes page by page: 0 and 1 are on the first page, 2 is the text on the second, and 3
  // and 4 are the pastes.
  EXPECT_EQ(pasted[3].image()->image, replaced.image()->image);
  EXPECT_EQ(pasted[4].image()->image, replaced.image()->image);

  // Deleting every item gives back the pages' renders exactly.
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(apply_batch_with_history(s.session, s.id, DeleteAddedItem{0, 0}));
  // The item at index 0 is deleted each time, because those that remain move down by one.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(apply_batch_with_history(s.session, s.id, DeleteAddedItem{1, 0}));
  EXPECT_TRUE(edit::list_added_items(*s.document().document).empty());
  write_file(dir.file("deleted.pdf"), s.document().committed_bytes);
  ASSERT_EQ(run_tool("pdftoppm -r 72 -png " + dir.file("before.pdf").string() + " " + dir.file("b").string()).status, 0);
  ASSERT_EQ(run_tool("pdftoppm -r 72 -png " + dir.file("deleted.pdf").string() + " " + dir.file("d").string()).status, 0);
  for (const char* page : {"-1.png", "-2.png"}) {
    // The PSNR of two images is infinite just when all their pixels are equal, so "inf" asks for
    // an exact match and not a close one.
    const ToolResult psnr = run_tool("compare -metric PSNR " + dir.file(std::string("b") + page).string() + " " +
                                     dir.file(std::string("d") + page).string() + " null: 2>&1");
    EXPECT_EQ(psnr.output, "inf") << page;
  }
}

// Sends actions that must be refused to one shared session and compares the file's bytes after
// each, so a refusal that leaves something behind shows up at the case that caused it.
TEST(AddedItemEdits, RunnerRefusalsLeaveTheBytes) {
  std::string nested;
  // The openings and closings balance, so the depth of nesting is the one thing unusual about this
  // content.
  for (int i = 0; i < 10001; ++i) nested += "/P BMC\n";
  for (int i = 0; i < 10001; ++i) nested += "EMC\n";
  OpenedSession s = open_bytes(shared(simple_document(5).build()));
  const auto committed = s.document().committed_bytes;
  edit::AddedImage picture;
  picture.rect = {0, 0, 100, 100};
  picture.image = {1, 0};  // the catalogue
  // The message is matched as a prefix. This lets the "a.jpg: " case pin the file name without
  // fixing the decoder's wording after it. Actions count pages and items from 0 and messages from
  // 1, so page 7 is reported as page 8.
  const struct {
    EditAction action;
    const char* message;
  } cases[] = {
      {AddText{0, {text_item("  \n", {0, 0, 100, 100}), 0, {}}}, "type some text first"},
      {AddText{7, {text_item("x", {0, 0, 100, 100}), 0, {}}}, "page 8 does not exist"},
      {EditAddedItem{7, 0, {text_item("x", {0, 0, 100, 100}), 0, {}}}, "page 8 has no added item 1"},
      {DeleteAddedItem{0, 0}, "page 1 has no added item 1"},
      {ReplaceImage{0, 0, "a.png", shared("x")}, "that item is not an image"},
      {PasteItem{0, {picture, 0, {}}, std::nullopt, std::nullopt}, "a pasted image needs its picture"},
      {PasteItem{0, {picture, 0, {}}, PastedPicture{"a.jpg", shared("not a picture")}, std::nullopt},
       "a.jpg: "},
      {AddImage{7, "a.png", shared("x"), 0, {}}, "page 8 does not exist"},
      {AddText{0, {text_item("\u0378", {0, 0, 100, 100}), 0, {}}},
       "none of the fonts built into this program can draw \"\u0378\" (U+0378)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = apply_batch_with_history(s.session, s.id, c.action);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text().starts_with(c.message)) << result.error().text();
    EXPECT_EQ(text_of(s.document().committed_bytes), text_of(committed));
  }

  // A page whose marked content nests 10,001 deep takes nothing on top.
  PdfBuilder deep_document;
  // Objects are numbered in the order they are added: the catalogue is 1, the page tree 2, the
  // nested content 3 and the page 4.
  deep_document.add("<< /Type /Catalog /Pages 2 0 R >>");
  deep_document.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  deep_document.add(stream_body("", nested));
  deep_document.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
  OpenedSession d = open_bytes(shared(deep_document.build()));
  const auto deep_bytes = d.document().committed_bytes;
  auto refused = apply_batch_with_history(d.session, d.id, AddText{0, {text_item("x", {0, 0, 100, 100}), 0, {}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), std::string(edit::nested_too_deeply_message));
  EXPECT_EQ(text_of(d.document().committed_bytes), text_of(deep_bytes));
}

// Checks when a picture file counts as the same image as one in the document. Equal dimensions are
// not enough: the JPEG, its blue twin and the GIF are all 40 by 30, and only the file that was
// added may match.
TEST(ImageReuse, MatchesOnlyTheVeryPicture) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TempDir dir;
  const std::string jpeg = dir.file("photo.jpg").string();
  ASSERT_EQ(run_tool("convert -size 40x30 plasma:fractal -seed 3 " + jpeg).status, 0);
  const std::string same_size = dir.file("same.jpg").string();
  ASSERT_EQ(run_tool("convert -size 40x30 xc:blue " + same_size).status, 0);
  const std::string gif = dir.file("photo.gif").string();
  ASSERT_EQ(run_tool("convert -size 40x30 xc:red " + gif).status, 0);
  static constexpr char jpx_bytes[] = "\x00\x00\x00\x0cjP  \r\n\x87\n-jpx-bytes";
  // The length is given because the data starts with a zero byte; built from the pointer alone,
  // the string would be empty.
  const std::string jpx_data(jpx_bytes, sizeof jpx_bytes - 1);

  // A page that draws a JPEG 2000 image (object 4).
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /J 4 0 R >> >> "
        "/Contents 5 0 R >>");
  // The data is stored under JPXDecode just as it is, so the stream's bytes and the file's bytes
  // can be compared directly.
  b.add(stream_body("/Type /XObject /Subtype /Image /Width 40 /Height 30 /Filter /JPXDecode", jpx_data));
  b.add(stream_body("", "q 40 0 0 30 0 0 cm /J Do Q"));
  OpenedSession s = open_bytes(shared(b.build()));
  const auto bytes = [](const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  {
    // The reference stays inside this block, and the document is fetched from the session again
    // after the batch below.
    const varnosta::pdf::CosDocument& original = *s.document().document;
    EXPECT_TRUE(image_xobject_matches_file(original, 4, 0, bytes(jpx_data)));
    // One extra byte at the end is enough to make it a different picture.
    EXPECT_FALSE(image_xobject_matches_file(original, 4, 0, bytes(jpx_data + "x")));
    // A JPEG 2000 image is exported as its stored bytes without being encoded again, so the export
    // equals the data put in.
    auto exported = export_image_xobject(original, {4, 0});
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->extension, "jp2");
    EXPECT_EQ(exported->bytes, bytes(jpx_data));
  }
  AddImage add{0, "photo.jpg", shared(read_file(jpeg)), 0, {}};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, add));
  const varnosta::pdf::CosDocument& document = *s.document().document;
  const edit::AddedItem item = edit::list_added_items(document).at(0);
  const CosObjectId id = item.image()->image;
  const std::vector<std::uint8_t> photo = bytes(read_file(jpeg));
  EXPECT_TRUE(image_xobject_matches_file(document, id.number, id.generation, photo));
  // The number alone would match; the generation has to match as well.
  EXPECT_FALSE(image_xobject_matches_file(document, id.number, id.generation + 1, photo));  // changed generation
  EXPECT_FALSE(image_xobject_matches_file(document, id.number, id.generation, bytes(read_file(same_size))));
  // A readable image of the right size but in another format is refused like any other picture.
  EXPECT_FALSE(image_xobject_matches_file(document, id.number, id.generation, bytes(read_file(gif))));
  EXPECT_FALSE(image_xobject_matches_file(document, id.number, id.generation, bytes("not an image at all")));
  EXPECT_FALSE(image_xobject_matches_file(document, 1, 0, photo));  // the catalogue
  // The search goes from the picture's bytes back to the object, which is how a paste finds an
  // image that it was not told about.
  EXPECT_EQ(find_added_image_with_picture(document, photo), id);
  EXPECT_EQ(find_added_image_with_picture(document, bytes(read_file(gif))), std::nullopt);

}

}  // namespace
}  // namespace engine_test
