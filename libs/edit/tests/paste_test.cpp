// Pasting copied page content: the object and position limits (a refusal
// leaves the document as it was), the temporary form's name, the copy of
// the resources into another document with duplicates merged, and a paste
// within one unchanged document that copies nothing.
#include "content/pages.hpp"
#include "edit/paste.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using pdf_testing::make_pdf;
using pdf_testing::open_text;

std::string stream(const std::string& entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

constexpr const char* helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Two pages: the first with a line of text and a filled square, the second
// blank with the given resources. Objects: 1 catalog, 2 pages, 3 and 4 the
// pages, 5 the font, 6 the first page's content, then `extra`.
std::string two_pages(const std::string& second_resources, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << " + second_resources + " >> >>", helvetica,
      stream("", "BT /F1 12 Tf 20 200 Td (Copied words) Tj ET 0 0 1 rg 20 20 50 50 re f")};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return make_pdf(bodies);
}

std::shared_ptr<const pdf::CosDocument> shared(pdf::CosDocument document) {
  return std::make_shared<const pdf::CosDocument>(std::move(document));
}

// The page's effective resources.
pdf::CosDictionary resources_of(const pdf::CosDocument& document, std::uint64_t page) {
  const auto pages = content::list_pages(document);
  const pdf::SharedObject r = pdf::resolve_object(document, *pages.at(page).dictionary.get("Resources"));
  return r && r->as_dictionary() ? *r->as_dictionary() : pdf::CosDictionary();
}

// The reference a page's /Font /F1 (or its renamed copy) holds.
std::vector<pdf::CosObjectId> font_references(const pdf::CosDocument& document, std::uint64_t page) {
  std::vector<pdf::CosObjectId> out;
  const pdf::CosDictionary r = resources_of(document, page);
  const pdf::SharedObject fonts = r.get("Font") ? pdf::resolve_object(document, *r.get("Font")) : nullptr;
  if (fonts && fonts->as_dictionary()) {
    for (const auto& e : fonts->as_dictionary()->entries()) {
      if (e.value.as_reference()) out.push_back(*e.value.as_reference());
    }
  }
  return out;
}

// Resources reaching `count` objects: a /Properties entry naming an array
// of count - 1 references to integers.
std::string counted_objects_file(std::uint64_t count) {
  std::string array = "[";
  for (std::uint64_t i = 0; i + 1 < count; ++i) array += fmt::format("{} 0 R ", 8 + i);
  array += "]";
  std::vector<std::string> extra = {array};
  for (std::uint64_t i = 0; i + 1 < count; ++i) extra.push_back(std::to_string(i));
  return two_pages("/Properties << /Many 7 0 R >>", extra);
}

TEST(Paste, ObjectLimitCountsEveryReachableObjectOnce) {
  constexpr std::string_view too_many =
      "the copied objects can't be pasted: it uses more than 20000 objects or 256 MB of fonts, images and other "
      "data; copy fewer objects at a time";
  for (const std::uint64_t count : {std::uint64_t{20000}, std::uint64_t{20001}}) {
    SCOPED_TRACE(count);
    pdf::CosDocument document = open_text(counted_objects_file(count));
    auto copied = copy_whole_page(shared(document), 1);
    ASSERT_TRUE(copied) << copied.error().text();
    copied->box = {0, 0, 10, 10};
    auto reached = walk_copied_objects(*copied->source, copied->resources);
    if (count == 20001) {
      ASSERT_FALSE(reached);
      EXPECT_EQ(reached.error().text(), too_many);
    } else {
      ASSERT_TRUE(reached) << reached.error().text();
      EXPECT_EQ(reached->size(), 20000u);
    }
    // Into another document, so that every object is copied.
    pdf::CosDocument target = open_text(two_pages(""));
    const pdf::DocumentSnapshot before = pdf::take_snapshot(target);
    auto pasted = paste_copied_objects(target, 1, *copied, 0, 0);
    if (count == 20001) {
      ASSERT_FALSE(pasted);
      EXPECT_EQ(pasted.error().text(), too_many);
      EXPECT_TRUE(pdf::snapshot_matches(before, target));
    } else {
      EXPECT_TRUE(pasted) << pasted.error().text();
    }
  }
}

TEST(Paste, StreamDataOverTheLimitIsRefused) {
  // Two references to one large stream count its data once; two streams
  // of half the limit plus one byte pass it.
  pdf::CosDocument source = pdf::new_document();
  const std::uint64_t half = paste_data_limit / 2 + 1;
  const auto big = std::make_shared<const pdf::ByteBuffer>(half, std::uint8_t{'x'});
  const pdf::CosObjectId a =
      pdf::add_new_object(source, pdf::CosObject::stream(pdf::CosStream{{}, pdf::SharedBytes(big, 0, half)}));
  const pdf::CosObjectId b =
      pdf::add_new_object(source, pdf::CosObject::stream(pdf::CosStream{{}, pdf::SharedBytes(big, 0, half)}));
  pdf::CosDictionary once, twice;
  pdf::dict_set(once, "A", pdf::CosObject::reference(a.number, a.generation));
  pdf::dict_set(once, "B", pdf::CosObject::reference(a.number, a.generation));
  pdf::dict_set(twice, "A", pdf::CosObject::reference(a.number, a.generation));
  pdf::dict_set(twice, "B", pdf::CosObject::reference(b.number, b.generation));
  EXPECT_TRUE(walk_copied_objects(source, once));
  auto refused = walk_copied_objects(source, twice);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("more than 20000 objects or 256 MB"), std::string::npos);
}

TEST(Paste, PositionsOutOfRangeAreRefusedAndChangeNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr const char* out_of_range = "the paste position is out of range";
  struct Case {
    double dx, dy;
    std::array<double, 4> box;
    std::string refusal;  // empty when it pastes
  };
  const std::vector<Case> cases = {
      {1e9, 0, {0, 0, 10, 10}, out_of_range},  // x1 moved past 1e9
      {0, -1e9 - 1, {0, 0, 1, 1}, out_of_range},  // the offset itself
      {nan, 0, {0, 0, 10, 10}, out_of_range},
      {0, inf, {0, 0, 10, 10}, out_of_range},
      {0, 0, {5, 0, 5, 10}, out_of_range},   // no width
      {0, 0, {0, 10, 10, 0}, out_of_range},  // upside down
      // The box stays within, but the page's objects listed afterwards
      // lie too far out: the listing's refusal passes up.
      {1e9, 0, {-20, 0, -10, 10}, "an object has invalid geometry"},
      {72, -36, {0, 0, 300, 300}, ""},
  };
  const std::string file = two_pages("");
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} [{} {} {} {}]", c.dx, c.dy, c.box[0], c.box[1], c.box[2], c.box[3]));
    pdf::CosDocument document = open_text(file);
    auto copied = copy_whole_page(shared(document), 0);
    ASSERT_TRUE(copied);
    copied->box = c.box;
    const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
    auto pasted = paste_copied_objects(document, 1, *copied, c.dx, c.dy);
    EXPECT_EQ(pasted ? std::string() : pasted.error().text(), c.refusal);
    if (!c.refusal.empty()) EXPECT_TRUE(pdf::snapshot_matches(before, document));
  }
}

TEST(Paste, MissingPageAndUngroupingRefusals) {
  pdf::CosDocument document = open_text(two_pages(""));
  auto copied = copy_whole_page(shared(document), 0);
  ASSERT_TRUE(copied);
  auto missing = paste_copied_objects(document, 2, *copied, 0, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "page 3 does not exist");

  // Content that leaves its text object open can't become page content.
  copied->content = std::make_shared<const pdf::ByteBuffer>(pdf::ByteBuffer{'B', 'T', ' ', '/', 'F', '1', ' ', '1',
                                                                            '2', ' ', 'T', 'f'});
  const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
  auto open = paste_copied_objects(document, 1, *copied, 0, 0);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().text().rfind("the copied objects can't be pasted here: ", 0), 0u) << open.error().text();
  EXPECT_EQ(open.error().text().find("this artwork can't be ungrouped"), std::string::npos);
  EXPECT_TRUE(pdf::snapshot_matches(before, document));
}

TEST(Paste, TemporaryFormNameIsTheFirstFreeAndLeavesNoTrace) {
  // VNPaste1 and VNPaste2 are the page's own; the form takes VNPaste3.
  pdf::CosDocument document = open_text(two_pages(
      "/XObject << /VNPaste1 7 0 R /VNPaste2 7 0 R >>",
      {stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80")}));
  auto copied = copy_whole_page(shared(document), 0);
  ASSERT_TRUE(copied);
  ASSERT_TRUE(paste_copied_objects(document, 1, *copied, 0, 0));
  const pdf::CosDictionary r = resources_of(document, 1);
  const pdf::SharedObject x = pdf::resolve_object(document, *r.get("XObject"));
  ASSERT_TRUE(x && x->as_dictionary());
  std::vector<std::string> names;
  for (const auto& e : x->as_dictionary()->entries()) names.push_back(e.key);
  EXPECT_EQ(names, (std::vector<std::string>{"VNPaste1", "VNPaste2"}));
}

TEST(Paste, SameUnchangedDocumentCopiesNothingOtherDocumentsMergeDuplicates) {
  const std::string file = two_pages("");
  {
    // Within one unchanged document: the font is the same object.
    pdf::CosDocument document = open_text(file);
    auto copied = copy_whole_page(shared(document), 0);
    ASSERT_TRUE(copied);
    const auto numbers_before = pdf::list_object_numbers(document).size();
    ASSERT_TRUE(paste_copied_objects(document, 1, *copied, 0, 0));
    EXPECT_EQ(font_references(document, 1), (std::vector<pdf::CosObjectId>{{5, 0}}));
    // Only the pasted content stream is new.
    EXPECT_EQ(pdf::list_object_numbers(document).size(), numbers_before + 1);
  }
  {
    // The source's font changed in the document since the copy: copied.
    pdf::CosDocument document = open_text(file);
    auto copied = copy_whole_page(shared(document), 0);
    ASSERT_TRUE(copied);
    pdf::CosDictionary courier;
    pdf::dict_set(courier, "Type", pdf::new_name_object("Font"));
    pdf::dict_set(courier, "Subtype", pdf::new_name_object("Type1"));
    pdf::dict_set(courier, "BaseFont", pdf::new_name_object("Courier"));
    pdf::set_object(document, 5, 0, pdf::CosObject::dictionary(std::move(courier)));
    ASSERT_TRUE(paste_copied_objects(document, 1, *copied, 0, 0));
    const auto fonts = font_references(document, 1);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_NE(fonts[0], (pdf::CosObjectId{5, 0}));
    const pdf::SharedObject font = pdf::get_object(document, fonts[0].number, fonts[0].generation);
    EXPECT_EQ(pdf::dict_get_name(*font->as_dictionary(), "BaseFont"), "Helvetica");
  }
  {
    // Into another document that holds the same font already: merged onto it.
    pdf::CosDocument target = open_text(make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /G 4 0 R >> >> >>", helvetica}));
    auto copied = copy_whole_page(shared(open_text(file)), 0);
    ASSERT_TRUE(copied);
    ASSERT_TRUE(paste_copied_objects(target, 0, *copied, 0, 0));
    for (const pdf::CosObjectId& id : font_references(target, 0)) EXPECT_EQ(id, (pdf::CosObjectId{4, 0}));
    EXPECT_EQ(font_references(target, 0).size(), 2u);
  }
}

TEST(Paste, PatternsFollowTheOffset) {
  // A tiling pattern keeps its cells where the pasted fill puts them: its
  // copy carries the offset in its matrix and is stored as an object.
  pdf::CosDocument document = open_text(make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources << /Pattern << /P 6 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << >> >>",
       stream("", "/Pattern cs /P scn 0 0 100 100 re f"),
       stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 5 0] "
              "/Resources << >>",
              "0 0 5 5 re f")}));
  auto copied = copy_whole_page(shared(document), 0);
  ASSERT_TRUE(copied);
  ASSERT_TRUE(paste_copied_objects(document, 1, *copied, 7, -3));
  const pdf::CosDictionary r = resources_of(document, 1);
  const pdf::SharedObject patterns = r.get("Pattern") ? pdf::resolve_object(document, *r.get("Pattern")) : nullptr;
  ASSERT_TRUE(patterns && patterns->as_dictionary());
  // The source's own pattern beside its moved copy.
  ASSERT_EQ(patterns->as_dictionary()->size(), 2u);
  const pdf::CosObject* copy = nullptr;
  for (const auto& e : patterns->as_dictionary()->entries()) {
    ASSERT_NE(e.value.as_reference(), nullptr) << e.key;
    if (*e.value.as_reference() != pdf::CosObjectId{6, 0}) copy = &e.value;
  }
  ASSERT_NE(copy, nullptr);
  const pdf::CosObject& entry = *copy;
  const pdf::SharedObject pattern = pdf::resolve_object(document, entry);
  ASSERT_TRUE(pattern && pattern->as_stream());
  const pdf::SharedObject matrix = pdf::resolve_object(document, *pattern->as_stream()->dict.get("Matrix"));
  ASSERT_TRUE(matrix && matrix->as_array() && matrix->as_array()->size() == 6);
  const auto number = [&](std::size_t i) {
    const pdf::CosObject& v = (*matrix->as_array())[i];
    return v.as_real() ? *v.as_real() : static_cast<double>(*v.as_integer());
  };
  EXPECT_DOUBLE_EQ(number(4), 12);
  EXPECT_DOUBLE_EQ(number(5), -3);
}

}  // namespace
}  // namespace varnosta::edit
