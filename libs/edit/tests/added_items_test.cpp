/*
 * Checks added items from end to end on small PDFs built in memory: how their records are read,
 * how items are stored, edited and deleted, and how text is broken into lines and placed. The
 * helpers turn a list of object bodies into a document, and a body's position decides its object
 * number, so the numbers in the tests hold only while that order does. Stored items are checked by
 * listing them again, by decoding their content streams and by looking up the page's fonts.
 * Refusals are checked by their exact message, and in the table-driven cases also by comparing the
 * document with a snapshot.
 */
#include "edit/added/layout.hpp"
#include "edit/added/store.hpp"

#include "base_testing/require.hpp"
#include "fonts/standard_fonts.hpp"
#include "page_fixture.hpp"
#include "pdf/filters.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "script_faces_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::ScriptFaces;
using edit_testing::stream_object;

// A document of `count` pages (3, 4, ... in the page tree under 2): each
// page 612 by 792 with its own content stream; `page_entries` goes into the
// first page, and further objects follow the pages and their streams.
std::string pages_pdf(std::size_t count, const std::string& page_entries = "",
                      const std::vector<std::string>& extra = {}, const std::string& tree_entries = "") {
  // Pages are numbered from 3, after the catalog and the page tree: a count of 3 gives "3 0 R 4 0
  // R 5 0 R ".
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " " +
                                         tree_entries + " >>"};
  for (std::size_t i = 0; i < count; ++i) {
    // A first page that brings its own Contents must not get the default entry too, or its
    // dictionary would hold the key twice. Its default stream is still written below, so later
    // object numbers don't shift.
    const bool own_contents = i == 0 && page_entries.find("/Contents") != std::string::npos;
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
                     (own_contents ? std::string() : "/Contents " + std::to_string(3 + count + i) + " 0 R ") +
                     (i == 0 ? page_entries : "") + " >>");
  }
  // The streams take numbers 3 + count onwards, so the extra bodies start at 3 + 2 * count: object
  // 5 for one page, object 13 for five.
  for (std::size_t i = 0; i < count; ++i) bodies.push_back(stream_object("", "0 0 1 rg 10 10 50 50 re f"));
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::make_pdf(bodies);
}

// One page (object 3) whose Contents are the streams 4, 5, ... made of the
// given dictionary entries, all indirect.
pdf::CosDocument marked_streams(const std::vector<std::string>& dicts, const std::string& page_entries = "") {
  // The streams are numbered while the list for Contents is built, and the page body, at index 2,
  // is filled in last because it needs the finished list.
  std::string contents;
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     ""};
  for (std::size_t i = 0; i < dicts.size(); ++i) {
    contents += std::to_string(4 + i) + " 0 R ";
    bodies.push_back(stream_object(dicts[i], "q Q"));
  }
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + contents + "] " + page_entries +
              " >>";
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

// VNMark and the item's record are separate entries: a stream can carry the mark and still be no
// item, when the record inside VNAdded is broken.
std::string added(const std::string& entries) { return "/VNMark /Added /VNAdded << " + entries + " >>"; }

// The rectangle is left, bottom, right, top. Layout hangs the text from the top edge, so the
// default 700 is what the expected baselines are counted from, while the given bottom of 600 gives
// way to the height of the lines.
AddedText text_item(std::string text, std::array<double, 4> rect = {72, 600, 300, 700}, double size = 10) {
  AddedText t;
  t.text = std::move(text);
  t.rect = rect;
  t.size = size;
  return t;
}

// Failures come back as text in parentheses instead of a null or an abort, so a comparison with
// the expected stream fails and shows the reason.
std::string stream_text(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->as_stream() == nullptr) return "(no stream)";
  auto decoded = pdf::decode_stream(*object->as_stream(), 1 << 20);
  if (!decoded) return "(undecodable)";
  return std::string(decoded->begin(), decoded->end());
}

// Returns null when the page's Resources don't resolve to a dictionary. page_index must name an
// existing page, since it indexes the list unchecked.
const pdf::CosDictionary* page_fonts(const pdf::CosDocument& document, std::uint64_t page_index,
                                     pdf::SharedObject& holder) {
  const auto pages = content::list_pages(document);
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, pages[page_index].dictionary.get("Resources"), holder);
  if (resources == nullptr) return nullptr;
  return pdf::resolve_to_dictionary(document, resources->get("Font"), holder);
}

TEST(AddedItemRecords, ReadingTakesDefaultsAndLeavesOutWhatIsNoItem) {
  // The entries in dict become the dictionary of stream 4, the sole content stream of a one-page
  // document, and check gets the items read from it.
  struct Case {
    const char* name;
    std::string dict;
    std::function<void(const std::vector<AddedItem>&)> check;
  };
  // Hands out a reference, so the value for the failing path has to outlive the call and is
  // static. A wrong count or kind is recorded as a failure, and the caller's checks then run on
  // defaults instead of on a null pointer. one_image works the same way.
  const auto one_text = [](const std::vector<AddedItem>& items) -> const AddedText& {
    static const AddedText none;
    if (items.size() != 1 || items[0].text() == nullptr) {
      ADD_FAILURE() << "expected one text item, got " << items.size();
      return none;
    }
    return *items[0].text();
  };
  const auto one_image = [](const std::vector<AddedItem>& items) -> const AddedImage& {
    static const AddedImage none;
    if (items.size() != 1 || items[0].image() == nullptr) {
      ADD_FAILURE() << "expected one image item, got " << items.size();
      return none;
    }
    return *items[0].image();
  };
  const auto no_item = [](const std::vector<AddedItem>& items) { EXPECT_TRUE(items.empty()); };
  const std::vector<Case> cases = {
      {"three numbers", added("/Kind /Text /Rect [1 2 3]"), no_item},
      {"five numbers", added("/Kind /Text /Rect [1 2 3 4 5]"), no_item},
      {"kind Picture", added("/Kind /Picture /Rect [1 2 3 4]"), no_item},
      {"image as direct dictionary", added("/Kind /Image /Image << >> /Rect [1 2 3 4]"), no_item},
      {"defaults", added("/Kind /Text /Rect [1 2 3 4] /Color [1 0]"),
       [&](const auto& items) {
         const AddedText& t = one_text(items);
         EXPECT_EQ(t.text, "");
         EXPECT_EQ(t.size, 12);
         // Color [1 0] has two numbers instead of three, so it is passed over and the text stays
         // black; the item itself is kept.
         EXPECT_EQ(t.colour, (std::array<double, 3>{0, 0, 0}));
         EXPECT_EQ(t.family, standard_family::helvetica);
         EXPECT_EQ(t.rect, (std::array<double, 4>{1, 2, 3, 4}));  // not normalised
       }},
      {"aligns", added("/Kind /Text /Rect [1 2 3 4] /Text (a\nb\nc) /Align 0 /Aligns [2 7 /x 3]"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).aligns, (std::vector<std::uint8_t>{2})); }},
      {"font", added("/Kind /Text /Rect [1 2 3 4] /Font /Times-BoldItalic /Text <FEFF00E7>"),
       [&](const auto& items) {
         const AddedText& t = one_text(items);
         // The one name Times-BoldItalic is taken apart into a family and two style flags.
         EXPECT_EQ(t.family, standard_family::times);
         EXPECT_TRUE(t.bold && t.italic);
         // FEFF is the UTF-16BE byte order mark, so 00E7 is read as one character and compared
         // here in UTF-8.
         EXPECT_EQ(t.text, "\u00E7");
       }},
      {"rotate -90", added("/Kind /Image /Image 9 0 R /Rect [1 2 3 4] /Rotate -90"),
       [&](const auto& items) { EXPECT_EQ(one_image(items).quarter_turns, 3); }},
      {"rotate 45", added("/Kind /Image /Image 9 0 R /Rect [1 2 3 4] /Rotate 45"),
       [&](const auto& items) { EXPECT_EQ(one_image(items).quarter_turns, 0); }},
      {"rotate 135, flips, crop", added("/Kind /Image /Image 9 0 R /Rect [1 2 3 4] /Rotate 135 /FlipH true /FlipV 1 "
                                        "/Crop [0.6 0 0.6 0]"),
       [&](const auto& items) {
         // FlipV is the number 1 and not a boolean, so it doesn't count as a flip. The crop is
         // returned as recorded although left and right add up to 1.2. The document has no object
         // 9 either: reading takes the reference as it stands and doesn't look for the image.
         const AddedImage& i = one_image(items);
         EXPECT_EQ(i.quarter_turns, 1);
         EXPECT_TRUE(i.flip_horizontal);
         EXPECT_FALSE(i.flip_vertical);
         EXPECT_EQ(i.crop, (std::array<double, 4>{0.6, 0, 0.6, 0}));
         EXPECT_EQ(i.image, (pdf::CosObjectId{9, 0}));
       }},
      {"gray kept", added("/Kind /Text /Rect [1 2 3 4] /Color [0.5 0.5 0.5] /Gray 0.5"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).exact_colour.kind, ExactColour::Kind::Gray); }},
      {"gray dropped", added("/Kind /Text /Rect [1 2 3 4] /Color [0.4 0.5 0.5] /Gray 0.5"),
       [&](const auto& items) {
         // Red is 0.4 and Gray says 0.5. When the two disagree, Color wins and the exact colour is
         // dropped.
         EXPECT_EQ(one_text(items).exact_colour.kind, ExactColour::Kind::None);
         EXPECT_EQ(one_text(items).colour, (std::array<double, 3>{0.4, 0.5, 0.5}));
       }},
      {"gray rounded", added("/Kind /Text /Rect [1 2 3 4] /Color [0.12345 0.12345 0.12345] /Gray 0.12345"),
       [&](const auto& items) {
         // Both forms are rounded to three decimals, 0.12345 to 0.123, so they still agree after
         // rounding.
         const AddedText& t = one_text(items);
         EXPECT_EQ(t.exact_colour.values[0], 0.123);
         EXPECT_EQ(t.colour, (std::array<double, 3>{0.123, 0.123, 0.123}));
       }},
      {"cmyk", added("/Kind /Text /Rect [1 2 3 4] /Color [0 0.1 0.1] /CMYK [0.2 0 0 0.9]"),
       [&](const auto& items) {
         // The CMYK value is kept because it converts to the recorded Color. Each component is 1 -
         // min(1, ink + black): red is 1 - min(1, 0.2 + 0.9) = 0, green and blue are 1 - 0.9 =
         // 0.1. That last subtraction isn't exact in binary, hence the tolerance.
         const AddedText& t = one_text(items);
         EXPECT_EQ(t.exact_colour.kind, ExactColour::Kind::Cmyk);
         EXPECT_NEAR(t.colour[0], 0, 1e-12);
         EXPECT_NEAR(t.colour[1], 0.1, 1e-12);
       }},
      {"gray out of range", added("/Kind /Text /Rect [1 2 3 4] /Color [1 1 1] /Gray 1.5 /CMYK [0 0 0 0]"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).exact_colour.kind, ExactColour::Kind::None); }},
      {"user unit 0.5", added("/Kind /Text /Rect [1 2 3 4] /Size 10 /UserUnit 0.5"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).size, 10); }},
      {"user unit string", added("/Kind /Text /Rect [1 2 3 4] /Size 10 /UserUnit (2)"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).size, 10); }},
      {"user unit 100000", added("/Kind /Text /Rect [1 2 3 4] /Size 75000 /UserUnit 100000"),
       [&](const auto& items) { EXPECT_EQ(one_text(items).size, 1); }},
      {"spacing not finite", added("/Kind /Text /Rect [1 2 3 4] /CharSpacing (x) /Align 9"),
       [&](const auto& items) {
         // A spacing that is no number and an alignment out of range fall back to their defaults
         // one by one, without costing the item.
         EXPECT_EQ(one_text(items).char_spacing, 0);
         EXPECT_EQ(one_text(items).align, TextAlign::Left);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pdf::CosDocument document = marked_streams({c.dict});
    const AddedItemsRead read = read_added_items(document);
    c.check(read.items);
    // The stream's object number is what identifies an item, so even a record read mostly from
    // defaults must carry it.
    for (const AddedItem& item : read.items) EXPECT_EQ(item.stream, (pdf::CosObjectId{4, 0}));
  }
}

TEST(AddedItemRecords, ReaderKeepsOrderKindsAndSkipsBrokenNeighbours) {
  // A broken item between two good ones, a watermark, and a direct Added
  // stream that is no item (its place has no identity).
  // pages_pdf numbers the page 3 and its stream 4; the extra bodies are 5 to 8.
  const pdf::CosDocument document = pdf_testing::open_text(pages_pdf(
      1, "/Contents [5 0 R 6 0 R 7 0 R 8 0 R << /VNMark /Watermark >> << /VNMark /Added /VNAdded << /Kind /Text /Rect [0 0 1 1] >> >>]",
      {stream_object(added("/Kind /Text /Rect [1 2 3 4] /Text (first)"), "q Q"),
       stream_object(added("/Kind /Text /Rect [1 2 3]"), "q Q"), stream_object("/VNMark /Background", "q Q"),
       stream_object(added("/Kind /Text /Rect [1 2 3 4] /Text (second)"), "q Q")}));
  const AddedItemsRead read = read_added_items(document);
  // The broken record in object 6 is passed over and reading goes on, so the item in object 8
  // comes second in the list.
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].text()->text, "first");
  EXPECT_EQ(read.items[1].text()->text, "second");
  EXPECT_EQ(read.items[1].stream, (pdf::CosObjectId{8, 0}));
  // Marks other than Added are reported by kind, and for these a direct dictionary in Contents
  // counts as well. Added is not in the list, though three streams with a broken or unidentified
  // neighbour among them carry it.
  EXPECT_EQ(read.kinds, (std::vector<MarkKind>{MarkKind::Background, MarkKind::Watermark}));
}

TEST(AddedItemRecords, UserUnitOfThePageScalesTheItem) {
  const std::string item = added("/Kind /Text /Rect [10 20 30 40] /Size 10 /CharSpacing 1 /UserUnit 2");
  const pdf::CosDocument same = marked_streams({item}, "/UserUnit 2");
  // Record and page have the same unit, so the factor is 1 and the values come back as written.
  ASSERT_EQ(list_added_items(same).size(), 1u);
  EXPECT_EQ(list_added_items(same)[0].text()->size, 10);
  const pdf::CosDocument larger = marked_streams({item}, "/UserUnit 4");
  // The factor is the page's unit divided by the record's, here 4 / 2 = 2, and it applies to size,
  // spacing and rectangle alike. The item is copied because the list it comes from is a temporary
  // that ends with this statement.
  const AddedText t = *list_added_items(larger)[0].text();
  EXPECT_EQ(t.size, 20);
  EXPECT_EQ(t.char_spacing, 2);
  EXPECT_EQ(t.rect, (std::array<double, 4>{20, 40, 60, 80}));

  // Written on a page of UserUnit 2, the record says so and reads back the
  // same there.
  pdf::CosDocument document = pdf_testing::open_text(pages_pdf(1, "/UserUnit 2"));
  AddedText text = text_item("Hi");
  ASSERT_TRUE(add_added_item(document, 0, {text, 0, {}}));
  const AddedItem back = list_added_items(document).at(0);
  EXPECT_EQ(back.text()->size, 10);
  const pdf::SharedObject stream = pdf::get_object(document, back.stream.number, back.stream.generation);
  pdf::SharedObject holder;
  const pdf::CosDictionary* record = pdf::resolve_to_dictionary(document, stream->as_stream()->dict.get("VNAdded"), holder);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->get("UserUnit"), nullptr);
  // The unit has to be in the record: a reader that took it as 1 would scale the size by the
  // page's 2 and get 20 instead of 10.
  EXPECT_EQ(*record->get("UserUnit"), pdf::CosObject::real(2));
}

TEST(AddedItemRecords, CropIsNormalisedForDrawingOnly) {
  // Left and right of 0.6 would cut away 1.2 of the width. Both are scaled by 0.95 / 1.2, which
  // gives 0.475 each and leaves 0.05 of the image to draw.
  EXPECT_EQ(normalise_crop({0.6, 0, 0.6, 0}), (std::array<double, 4>{0.475, 0, 0.475, 0}));
  // A negative or NaN share counts as 0, and shares that leave enough of the image are untouched.
  EXPECT_EQ(normalise_crop({-1, NAN, 0.2, 0.3}), (std::array<double, 4>{0, 0, 0.2, 0.3}));
  // Without an Aligns entry the list is empty, and the paragraphs then follow the item's own
  // alignment.
  EXPECT_EQ(read_line_aligns(pdf::CosDocument(), nullptr, "a"), std::vector<std::uint8_t>{});
}

// The streams the store writes, byte for byte.
TEST(AddedItemStore, ContentStreamsAndResources) {
  // With one page, the image is object 5. Its data begins with a zero byte, so the string is built
  // with an explicit length; without it the data would end before the first byte.
  pdf::CosDocument document = pdf_testing::open_text(pages_pdf(
      1, "/Resources << /XObject << /Im0 5 0 R >> >>",
      {stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string("\x00\xff\xff\x00", 4))}));
  AddedText text = text_item("Hello (you)\n\nfa\u00E7ade");
  text.colour = {0.5, 0.5, 0.5};
  // The exact gray must agree with colour above; it is what makes the stream say "0.5 g".
  text.exact_colour = {ExactColour::Kind::Gray, {0.5, 0, 0, 0}};
  text.family = standard_family::courier;
  text.char_spacing = 0.5;
  // The value returned is the item's index on the page, counted from 0, so the three calls in this
  // test give 0, 1 and 2.
  ASSERT_EQ(add_added_item(document, 0, {text, 0, {}}), 0u);
  AddedImage image;
  image.rect = {300, 300, 100, 200};  // stored normalised
  image.image = {5, 0};
  image.quarter_turns = 1;
  image.flip_horizontal = true;
  ASSERT_EQ(add_added_item(document, 0, {image, 0, {}}), 1u);
  image.quarter_turns = 0;
  image.flip_horizontal = false;
  image.crop = {0.25, 0, 0, 0};
  ASSERT_EQ(add_added_item(document, 0, {image, 0, {}}), 2u);

  const std::vector<AddedItem> items = list_added_items(document);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(stream_text(document, items[0].stream),
            "q 1 0 0 1 0 0 cm\nBT /VNFCourier 10 Tf 0.5 g\n0.5 Tc\n"
            "1 0 0 1 72 690.5 Tm 0 Tw (Hello \\(you\\)) Tj\n"
            "1 0 0 1 72 678.5 Tm 0 Tw () Tj\n"
            "1 0 0 1 72 666.5 Tm 0 Tw (fa\xE7" "ade) Tj\nET\nQ\n");
  // The bottom edge is worked out from the lines and not taken from the input: 700 - 3 * 12 = 664.
  EXPECT_EQ(items[0].text()->rect, (std::array<double, 4>{72, 664, 300, 700}));
  EXPECT_EQ(items[0].text()->exact_colour.kind, ExactColour::Kind::Gray);
  // The clip is the normalised rectangle as x, y, width and height. The matrix sends the image's
  // unit square to x = 300 - 200y and y = 300 - 100x, which fills 100 to 300 across and 200 to 300
  // up.
  EXPECT_EQ(stream_text(document, items[1].stream),
            "q 1 0 0 1 0 0 cm\n100 200 200 100 re W n 0 -100 -200 0 300 300 cm /VNImg5 Do\nQ\n");
  EXPECT_EQ(items[1].image()->rect, (std::array<double, 4>{100, 200, 300, 300}));
  // With a quarter cut off the left, the visible 200 points are 0.75 of the width, so the image is
  // drawn 200 / 0.75 = 266.667 wide. It starts at 100 - 0.25 * 266.667 = 33.333, and the clip
  // hides the part left of 100.
  EXPECT_EQ(stream_text(document, items[2].stream),
            "q 1 0 0 1 0 0 cm\n100 200 200 100 re W n 266.667 0 0 100 33.333 200 cm /VNImg5 Do\nQ\n");

  pdf::SharedObject holder;
  const pdf::CosDictionary* fonts = page_fonts(document, 0, holder);
  ASSERT_NE(fonts, nullptr);
  const pdf::CosDictionary* courier = fonts->get("VNFCourier")->as_dictionary();
  ASSERT_NE(courier, nullptr);
  EXPECT_EQ(pdf::dict_get_name(*courier, "Encoding"), "WinAnsiEncoding");  // the ç

  // Plain ASCII Courier needs no encoding.
  pdf::CosDocument ascii = pdf_testing::open_text(pages_pdf(1));
  AddedText plain = text_item("plain");
  plain.family = standard_family::courier;
  ASSERT_TRUE(add_added_item(ascii, 0, {plain, 0, {}}));
  const pdf::CosDictionary* ascii_fonts = page_fonts(ascii, 0, holder);
  ASSERT_NE(ascii_fonts, nullptr);
  // The font entry depends on the characters used: an encoding is written once a character outside
  // ASCII needs it, as in the first document.
  EXPECT_EQ(ascii_fonts->get("VNFCourier")->as_dictionary()->get("Encoding"), nullptr);
}

std::string refusal_text(const EditError& error) { return error.text(); }

TEST(AddedItemStore, ValidationRefusesInOrderAndChangesNothing) {
  // Five pages are built so that page index 7 is past the end and index 4 is the last one that
  // exists.
  const std::string text = pages_pdf(
      5, "",
      {stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string(1, '\x80')),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")});
  // Pages 3..7, contents 8..12; the image 13, a font 14, a form 15.
  const auto image_at = [](std::array<double, 4> rect, std::uint32_t object = 13) {
    AddedImage i;
    i.rect = rect;
    i.image = {object, 0};
    return AddedItem{i, 0, {}};
  };
  const auto text_at = [](AddedText t) { return AddedItem{std::move(t), 0, {}}; };
  AddedText nan_box = text_item("x", {NAN, 0, 10, 10});
  AddedText small = text_item("x");
  small.size = 0.5;
  AddedText large = text_item("x");
  large.size = 600;
  AddedText spaced = text_item("x");
  // Half a point past the limit of -500, which itself passes further down.
  spaced.char_spacing = -500.5;
  AddedText grey = text_item("x");
  grey.exact_colour = {ExactColour::Kind::Cmyk, {0, 0, 0, 1.5}};
  struct Case {
    const char* name;
    AddedItem item;
    std::uint64_t page;
    std::string message;
  };
  // Page indexes count from 0 and messages from 1, so index 7 is reported as "page 8". An image
  // reference has to lead to an image XObject: a font dictionary and a form XObject are refused
  // with the same words.
  const std::vector<Case> cases = {
      {"invalid position", text_at(nan_box), 0, "invalid position"},
      {"blank", text_at(text_item("   \n")), 0, "type some text first"},
      {"size 0.5", text_at(small), 0, "the font size must be between 1 and 500 points"},
      {"size 600", text_at(large), 0, "the font size must be between 1 and 500 points"},
      {"spacing", text_at(spaced), 0, "the character spacing must be between -500 and 500 points"},
      {"exact colour", text_at(grey), 0, "a gray level and each CMYK value must be from 0 to 1"},
      {"narrow", text_at(text_item("x", {100, 0, 100.5, 10})), 0, "the text box is too narrow"},
      {"unassigned", text_at(text_item("\u0378")), 0,
       "none of the fonts built into this program can draw \"\u0378\" (U+0378)"},
      {"letter mark", text_at(text_item("a\u061C")), 0,
       "the standard fonts can't draw \"\u061C\" (U+061C); only Western European characters can be added as text "
       "for now"},
      {"page past the end before the characters", text_at(text_item("x")), 7, "page 8 does not exist"},
      {"image too small", image_at({0, 0, 100, 0.5}), 0, "the image is too small"},
      {"image page past the end", image_at({0, 0, 100, 100}), 7, "page 8 does not exist"},
      {"font as image", image_at({0, 0, 100, 100}, 14), 0, "not an image"},
      {"form as image", image_at({0, 0, 100, 100}, 15), 0, "not an image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is opened afresh for each case, so what one case does can't hide or cause a
    // change in another.
    pdf::CosDocument document = pdf_testing::open_text(text);
    const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
    AddedItem item = c.item;
    auto stored = add_added_item(document, c.page, item);
    ASSERT_FALSE(stored);
    EXPECT_EQ(refusal_text(stored.error()), c.message);
    if (c.page == 7) {
      EXPECT_EQ(stored.error().kind, EditErrorKind::MissingPage);
    }
    // A refusal must come before the first write: an object or a font entry left behind would show
    // up here.
    EXPECT_TRUE(pdf::snapshot_matches(before, document));
  }

  // The limits themselves pass, and a reversed box is stored left to right.
  pdf::CosDocument document = pdf_testing::open_text(text);
  // The size of 500 and the spacing of -500 are the ends of the allowed ranges and must be
  // accepted; 200 and 100 are swapped on storing.
  AddedText limit = text_item("x", {200, 600, 100, 700}, 500);
  limit.char_spacing = -500;
  ASSERT_TRUE(add_added_item(document, 4, {limit, 0, {}}));
  const AddedItem back = list_added_items(document).at(0);
  EXPECT_EQ(back.page_index, 4u);
  EXPECT_EQ(back.text()->rect[0], 100);
  EXPECT_EQ(back.text()->rect[2], 200);
  auto missing = edit_added_item(document, 7, 0, back);
  ASSERT_FALSE(missing);
  // Editing on a page that doesn't exist is reported as a missing item, not as a missing page.
  // Both numbers count from 1.
  EXPECT_EQ(missing.error().text(), "page 8 has no added item 1");
}

TEST(AddedItemStore, AddEditDeleteKeepIdentityAndOrder) {
  // Resources inherited from the page tree.
  pdf::CosDocument document = pdf_testing::open_text(
      pages_pdf(1, "", {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
                "/Resources << /Font << /F9 5 0 R >> >>"));
  ASSERT_EQ(add_added_item(document, 0, {text_item("one"), 0, {}}), 0u);
  ASSERT_EQ(add_added_item(document, 0, {text_item("two"), 0, {}}), 1u);
  pdf::SharedObject holder;
  const pdf::CosDictionary* fonts = page_fonts(document, 0, holder);
  ASSERT_NE(fonts, nullptr);
  // A page's own Resources replace the inherited ones as a whole. The page therefore needs a copy
  // of the tree's entries beside the new font, or its old text would lose F9.
  EXPECT_NE(fonts->get("F9"), nullptr);
  EXPECT_NE(fonts->get("VNFHelvetica"), nullptr);
  const pdf::SharedObject page = pdf::get_object(document, 3, 0);
  ASSERT_NE(page->as_dictionary()->get("Resources")->as_dictionary(), nullptr);  // direct, on the page

  std::vector<AddedItem> items = list_added_items(document);
  ASSERT_EQ(items.size(), 2u);
  // Indexes shift when an item is deleted, so the object ids are noted now to tell the items apart
  // later.
  const pdf::CosObjectId first = items[0].stream, second = items[1].stream;
  AddedItem changed = items[0];
  changed.text()->text = "uno";
  ASSERT_TRUE(edit_added_item(document, 0, 0, changed));
  items = list_added_items(document);
  // An edit writes into the same stream object and leaves the neighbour and the order alone.
  EXPECT_EQ(items[0].stream, first);
  EXPECT_EQ(items[0].text()->text, "uno");
  EXPECT_EQ(items[1].stream, second);

  AddedImage image;
  image.rect = {0, 0, 10, 10};
  // The new image has no image object set, yet the message is about the change of kind, so that
  // check comes first.
  auto kind_change = edit_added_item(document, 0, 0, {image, 0, {}});
  ASSERT_FALSE(kind_change);
  EXPECT_EQ(kind_change.error().text(), "an item can't change between text and image");

  ASSERT_TRUE(delete_added_item(document, 0, 0));
  items = list_added_items(document);
  ASSERT_EQ(items.size(), 1u);
  // The second item has moved up to index 0 and kept its stream. An index is good only until the
  // next deletion, and index 1 is now past the end.
  EXPECT_EQ(items[0].stream, second);
  auto gone = delete_added_item(document, 0, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "page 1 has no added item 2");
}

TEST(AddedTextLayout, BreaksAlignsAndStoredBox) {
  // "mmmmmmm aaaaaair" is exactly 100 points wide in Helvetica at 10.
  ASSERT_EQ(fonts::standard_text_width(fonts::helvetica, "mmmmmmm aaaaaair", 10), 100);
  struct Case {
    const char* name;
    AddedText item;
    std::vector<std::string> lines;
  };
  // The size is raised by a thousandth, which makes the same words 100.01 points wide, just over
  // the box of 100.
  AddedText wider = text_item("mmmmmmm aaaaaair", {0, 0, 100, 10}, 10.001);
  // "i i" is 8.66 points wide at 12: it fits the 12 points the box gets.
  AddedText narrow = text_item("i i", {0, 0, 1, 10}, 12);
  // A word wider than the box gets a line of its own and is not cut. Runs of spaces shrink to one
  // and disappear at the ends of a line, while an empty paragraph still takes up a line.
  const std::vector<Case> cases = {
      {"100.0 fits", text_item("mmmmmmm aaaaaair", {0, 0, 100, 10}), {"mmmmmmm aaaaaair"}},
      {"100.01 breaks", wider, {"mmmmmmm", "aaaaaair"}},
      {"long word stays whole", text_item("a incomprehensibilities b", {0, 0, 20, 10}),
       {"a", "incomprehensibilities", "b"}},
      {"spaces collapse", text_item("  a  b  ", {0, 0, 100, 10}), {"a b"}},
      {"blank paragraph", text_item("a\n\nb", {0, 0, 100, 10}), {"a", "", "b"}},
      {"narrow box as wide as the size", narrow, {"i i"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const BrokenLine& line : break_text_lines(c.item)) got.push_back(line.text);
    EXPECT_EQ(got, c.lines);
  }
  const AddedText blank = text_item("a\n\nb", {0, 0, 100, 700});
  // The blank line counts towards the height: three lines of 12 under 700 end at 664.
  EXPECT_EQ(laid_out_text_rect(blank, break_text_lines(blank).size()), (std::array<double, 4>{0, 664, 100, 700}));

  // Four lines at 10 under a top edge of 700.
  AddedText four = text_item("a\nb\nc\nd", {72, 0, 300, 700});
  const std::vector<BrokenLine> lines = break_text_lines(four);
  const std::array<double, 4> box = laid_out_text_rect(four, lines.size());
  EXPECT_EQ(box[1], 652);
  std::vector<double> baselines;
  // Only the baseline is read here, so a width of 0 will do for this left-aligned text.
  for (std::size_t i = 0; i < lines.size(); ++i) baselines.push_back(line_start_and_spacing(four, lines, i, 0, box).baseline);
  EXPECT_EQ(baselines, (std::vector<double>{690.5, 678.5, 666.5, 654.5}));

  // Per-paragraph alignment [2] under centre.
  AddedText aligned = text_item("ab\ncd", {0, 0, 100, 100});
  aligned.align = TextAlign::Centre;
  aligned.aligns = {2};
  const std::vector<BrokenLine> two = break_text_lines(aligned);
  const std::array<double, 4> b2 = laid_out_text_rect(aligned, two.size());
  EXPECT_EQ(line_start_and_spacing(aligned, two, 0, 10, b2).x, 90);
  EXPECT_EQ(line_start_and_spacing(aligned, two, 1, 10, b2).x, 45);

  // Justified: every line but a paragraph's last spreads its spaces.
  AddedText justified = text_item("aa bb cc dd ee ff\nx y", {0, 0, 40, 100});
  justified.align = TextAlign::Justify;
  const std::vector<BrokenLine> jl = break_text_lines(justified);
  // At least one line has to wrap, or the loop would meet last lines only and never check any
  // spreading. "aa bb cc" is 37.8 points wide and a fourth word doesn't fit into 40.
  ASSERT_GE(jl.size(), 3u);
  const std::array<double, 4> jb = laid_out_text_rect(justified, jl.size());
  for (std::size_t i = 0; i < jl.size(); ++i) {
    SCOPED_TRACE(jl[i].text);
    const double width = added_line_width(justified, jl[i]);
    const LinePlacement at = line_start_and_spacing(justified, jl, i, width, jb);
    // A line ends its paragraph when nothing follows it or when the next line belongs to another
    // paragraph.
    const bool last = i + 1 == jl.size() || jl[i + 1].paragraph != jl[i].paragraph;
    const auto spaces = static_cast<double>(std::count(jl[i].text.begin(), jl[i].text.end(), ' '));
    EXPECT_EQ(at.x, 0);
    if (last || spaces == 0) {
      EXPECT_EQ(at.word_spacing, 0);
    } else {
      // The slack is shared equally among the spaces so that the line ends at the right edge. For
      // "aa bb cc" it is 40 - 37.8 = 2.2 over two spaces, which is 1.1 each.
      EXPECT_NEAR(at.x + width + spaces * at.word_spacing, 40, 1e-9);
    }
  }
}

// A build without a Hebrew face refuses Hebrew text for that font.
constexpr const char* hebrew_font_message =
    "Hebrew text needs Varnosta's Hebrew font, which this build doesn't include (to build it in, set "
    "VARNO_FONTS_DIR to a varno-fonts checkout that has a Hebr face)";

TEST(AddedTextLayout, ShapedScriptsWithTheFaces) {
  ScriptFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
  pdf::CosDocument document = pdf_testing::open_text(pages_pdf(1));
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 abc";
  ASSERT_EQ(add_added_item(document, 0, {text_item(thai), 0, {}}), 0u);
  ASSERT_EQ(add_added_item(document, 0, {text_item(arabic), 0, {}}), 1u);
  const std::vector<AddedItem> items = list_added_items(document);
  ASSERT_EQ(items.size(), 2u);
  const std::string thai_stream = stream_text(document, items[0].stream);
  // ActualText holds the ten Thai characters as UTF-16BE after the mark FEFF, so the text can be
  // read back without relying on the glyphs.
  EXPECT_NE(thai_stream.find("/Span <</ActualText <FEFF0E2A0E270E310E2A0E140E350E040E230E310E1A>>> BDC\n"),
            std::string::npos)
      << thai_stream;
  // The names are taken now, because the stream they are read from belongs to the item deleted
  // further down.
  const std::vector<std::string> names = shaped_font_names_in_stream(document, items[0].stream);
  ASSERT_FALSE(names.empty());
  pdf::SharedObject holder;
  const pdf::CosDictionary* fonts = page_fonts(document, 0, holder);
  ASSERT_NE(fonts, nullptr);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with("VNAr"));
    ASSERT_NE(fonts->get(name), nullptr);
    // Shaped fonts hang on the page as references, while VNFCourier in the store test is read as a
    // direct dictionary.
    EXPECT_NE(fonts->get(name)->as_reference(), nullptr);
  }
  // A right-to-left line's glyphs stand in visual order, each with its
  // text, and the line goes without ActualText (extractors would turn it
  // round once more).
  const std::string arabic_stream = stream_text(document, items[1].stream);
  EXPECT_NE(arabic_stream.find("/VNFHelvetica 10 Tf 0 Tw"), std::string::npos) << arabic_stream;  // "abc"
  EXPECT_NE(arabic_stream.find("/VNAr"), std::string::npos) << arabic_stream;
  EXPECT_EQ(arabic_stream.find("ActualText"), std::string::npos) << arabic_stream;

  // Deleting the Thai item takes its shaped fonts off the page; the
  // standard font stays for the other item.
  ASSERT_TRUE(delete_added_item(document, 0, 0));
  // The deletion changes the page's resources, so the font dictionary has to be looked up again
  // before it is used.
  fonts = page_fonts(document, 0, holder);
  for (const std::string& name : names) EXPECT_EQ(fonts->get(name), nullptr) << name;
  EXPECT_NE(fonts->get("VNFHelvetica"), nullptr);

  // Thai text breaks between its words and stays left to right.
  AddedText lines = text_item(thai + thai + thai, {0, 0, 80, 100});
  // Thai puts no spaces between words, so the breaks can't come from spaces. The joined lines must
  // equal the input, which shows that no character is lost or added at a break.
  const std::vector<BrokenLine> broken = break_text_lines(lines);
  EXPECT_GT(broken.size(), 1u);
  std::string joined;
  for (const BrokenLine& line : broken) {
    EXPECT_FALSE(line.right_to_left);
    joined += line.text;
  }
  EXPECT_EQ(joined, thai + thai + thai);
  // An Arabic paragraph is right to left.
  EXPECT_TRUE(break_text_lines(text_item(arabic)).at(0).right_to_left);

  // Hebrew is shaped with the Hebrew face, right to left.
  auto hebrew = add_added_item(document, 0, {text_item("\u05E9\u05DC\u05D5\u05DD abc"), 0, {}});
  ASSERT_TRUE(hebrew) << hebrew.error().text();
  // The index returned by the add counts items on the page. With a single page it also fits the
  // list for the whole document.
  const std::string hebrew_stream = stream_text(document, list_added_items(document).at(*hebrew).stream);
  EXPECT_NE(hebrew_stream.find("/VNAr"), std::string::npos) << hebrew_stream;
  EXPECT_EQ(hebrew_stream.find("ActualText"), std::string::npos) << hebrew_stream;
}

TEST(AddedTextLayout, GreekCyrillicAndCjkFromTheFallbackFaces) {
  pdf::CosDocument document = pdf_testing::open_text(pages_pdf(1));
  const std::string text = "\u03A9\u03BC\u03AD\u03B3\u03B1 \u041F\u0440\u0438\u0432\u0435\u0442 ok";
  AddedText serif = text_item(text);
  serif.family = standard_family::times;
  ASSERT_EQ(add_added_item(document, 0, {serif, 0, {}}), 0u);
  const std::string japanese = "\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3092\u66F8\u304F";
  ASSERT_EQ(add_added_item(document, 0, {text_item(japanese + "\u2192"), 0, {}}), 1u);
  const std::vector<AddedItem> items = list_added_items(document);
  pdf::SharedObject holder;
  const pdf::CosDictionary* fonts = page_fonts(document, 0, holder);
  ASSERT_NE(fonts, nullptr);
  // The letters come from Noto Serif, the rest of the words from Times.
  const std::string serif_stream = stream_text(document, items[0].stream);
  EXPECT_NE(serif_stream.find("/VNFTimesRoman 10 Tf"), std::string::npos) << serif_stream;
  // Both words and the space between them stand in one UTF-16BE string: Greek, 0020, then
  // Cyrillic.
  EXPECT_NE(serif_stream.find("FEFF03A903BC03AD03B303B10020041F04400438043204350442"), std::string::npos);
  const std::vector<std::string> serif_names = shaped_font_names_in_stream(document, items[0].stream);
  // One face covers the Greek and the Cyrillic letters, so the stream names a single shaped font.
  ASSERT_EQ(serif_names.size(), 1u);
  // The font and its descriptor get a holder each, so that looking up the second doesn't replace
  // the object that serif_font points into.
  pdf::SharedObject font_holder;
  const pdf::CosDictionary* serif_font = pdf::resolve_to_dictionary(document, fonts->get(serif_names[0]), font_holder);
  ASSERT_NE(serif_font, nullptr);
  pdf::SharedObject descriptor_holder;
  const pdf::CosDictionary* descriptor =
      pdf::resolve_to_dictionary(document, serif_font->get("FontDescriptor"), descriptor_holder);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(pdf::dict_get_name(*descriptor, "FontName"), "NotoSerif-Regular");
  // Japanese and the arrow from the CJK face, which holds both.
  const std::vector<std::string> cjk_names = shaped_font_names_in_stream(document, items[1].stream);
  ASSERT_EQ(cjk_names.size(), 1u);
  EXPECT_NE(fonts->get(cjk_names[0]), nullptr);

  // CJK text breaks between its characters; the lines hold it all.
  const std::vector<BrokenLine> broken = break_text_lines(text_item(japanese + japanese, {0, 0, 60, 100}));
  // Eighteen characters, each as wide as the size of 10, need 180 points, which is at least three
  // lines of 60.
  EXPECT_GT(broken.size(), 2u);
  std::string joined;
  for (const BrokenLine& line : broken) joined += line.text;
  EXPECT_EQ(joined, japanese + japanese);

  // Deleting an item takes its fallback fonts off the page.
  ASSERT_TRUE(delete_added_item(document, 0, 1));
  // Looked up again after the deletion. The font of the Japanese item must be gone, and that of
  // the other item must still be there.
  fonts = page_fonts(document, 0, holder);
  EXPECT_EQ(fonts->get(cjk_names[0]), nullptr);
  EXPECT_NE(fonts->get(serif_names[0]), nullptr);
}

TEST(AddedTextLayout, WithoutFacesScriptsAreRefusedAndEditsKeepTheirWords) {
  // Declared first, so it lasts for the whole test; the block below brings the faces back for one
  // addition only.
  const edit_testing::WithoutFontCheckout no_faces;
  pdf::CosDocument document = pdf_testing::open_text(pages_pdf(1));
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  {
    // The Arabic item has to be stored while its face is at hand. Once the block ends, the
    // document holds words that can no longer be shaped, which is the state the rest of the test
    // needs.
    ScriptFaces faces;
    TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
    ASSERT_TRUE(add_added_item(document, 0, {text_item(arabic), 0, {}}));
  }
  // The order of the checks shows in the mixed texts. Arabic with an omega is refused for the
  // omega, not for the missing Arabic font, and Arabic with Hebrew is refused for the Hebrew font.
  // The ç in the second text is no obstacle, as the standard fonts can draw it.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"\u0E2A\u0E27\u0E31\u0E2A",
       "Thai text needs a Thai font, and this build has none; rebuild with VARNO_FONTS_DIR pointing to a "
       "varno-fonts checkout with a Thai face"},
      {"\u0645\u0631\u062D\u0628\u0627 \u00E7",
       "Arabic text needs Varnosta's Arabic font, which this build doesn't include (to build it in, set "
       "VARNO_FONTS_DIR to a varno-fonts checkout that has an Arab face)"},
      {"\u0645 \u03A9",
       "the standard fonts can't draw \"\u03A9\" (U+03A9); only Western European characters can be added as text "
       "for now"},
      // Hebrew, alone or after Arabic: refused for its missing font.
      {"\u05E9\u05DC\u05D5\u05DD", hebrew_font_message},
      {"\u0645 \u05E9\u05DC\u05D5\u05DD", hebrew_font_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Taken after the Arabic item was stored and compared once at the end of the round, so it
    // covers both the refused addition and the refused edit.
    const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
    auto added_one = add_added_item(document, 0, {text_item(c.text), 0, {}});
    ASSERT_FALSE(added_one);
    EXPECT_EQ(added_one.error().text(), c.message);
    // The existing Arabic item edited into the same text is refused too.
    AddedItem changed = list_added_items(document).at(0);
    changed.text()->text = c.text;
    auto edited = edit_added_item(document, 0, 0, changed);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().text(), c.message);
    EXPECT_TRUE(pdf::snapshot_matches(before, document));
  }
  // Editing only the size of the Arabic item is refused as well: its words
  // are never written as "?".
  AddedItem resized = list_added_items(document).at(0);
  // The words stay as they were, but an edit writes the stream anew and so needs the face again.
  // The refusal is therefore the one for Arabic text, cases[1].
  resized.text()->size = 14;
  auto edited = edit_added_item(document, 0, 0, resized);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().text(), cases[1].message);
  // Looks at the stored stream after the refusal: it must still be the one written with the face.
  EXPECT_EQ(stream_text(document, resized.stream).find('?'), std::string::npos);
}

}  // namespace
}  // namespace varnosta::edit
