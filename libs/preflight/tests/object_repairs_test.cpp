/*
 * Builds small PDF files in memory, runs repair_pdfa_objects over them and checks both the changed
 * objects and the returned counts. repair_file puts a catalog, a page tree and one page in front
 * of the objects a test supplies. The repair changes the open document in place, and dict_of reads
 * objects back from that same document with no save between. Checking counts and objects together
 * catches a repair that is made but not counted, or counted but not made.
 */
#include "pdf/document.hpp"
#include "preflight/object_repairs.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace preflight_test;

// Objects: 1 catalog, 2 pages, 3 page naming annotation 4 (and `annots`),
// then the extra objects from 4 on.
pdf::CosDocument repair_file(const std::vector<std::string>& extra, const std::string& annots = "[4 0 R]",
                             const std::string& page_extra = "") {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots " + annots + " " +
                                      page_extra + " >>"};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return open_file(pdf_file(bodies, ""));
}

// The reference points into the object that holder shares, so holder must outlive its use, and
// loading another object into the same holder may leave an earlier result dangling. The object
// must be a dictionary or a stream, as the pointer is followed untested.
const pdf::CosDictionary& dict_of(const pdf::CosDocument& document, std::uint32_t number,
                                  pdf::SharedObject& holder) {
  holder = pdf::get_object(document, number, 0);
  return *holder->dictionary_or_stream_dict();
}

// nullopt stands for both a missing F and an F that isn't an integer. When the repair fails,
// counted keeps the caller's value.
std::optional<std::int64_t> flags_after(const std::string& annotation, std::uint64_t* counted = nullptr) {
  pdf::CosDocument document = repair_file({annotation});
  auto counts = preflight::repair_pdfa_objects(document, PdfaLevel::Pdfa2b);
  // EXPECT, since the bare return in ASSERT doesn't compile in a function that returns a value.
  EXPECT_TRUE(counts);
  if (counted != nullptr && counts) *counted = counts->flags_set;
  pdf::SharedObject holder;
  const pdf::CosObject* f = dict_of(document, 4, holder).get("F");
  if (f == nullptr || f->as_integer() == nullptr) return std::nullopt;
  return *f->as_integer();
}

TEST(RepairPdfaObjects, FlagValues) {
  struct Case {
    std::string f;
    std::optional<std::int64_t> after;
    std::uint64_t counted;
  };
  // The repair sets bit 4 and clears bits 1, 2 and 32, but keeps 128: 35 is 32 + 2 + 1 and ends as
  // 4, while 128 becomes 128 + 4 = 132. An F that is already 4 isn't counted.
  const Case cases[] = {
      {"", 4, 1}, {"/F 4", 4, 0}, {"/F 2", 4, 1}, {"/F 6", 4, 1}, {"/F 128", 132, 1}, {"/F 35", 4, 1},
  };
  for (const Case& c : cases) {
    std::uint64_t counted = 0;
    EXPECT_EQ(flags_after("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] " + c.f + " >>", &counted), c.after) << c.f;
    EXPECT_EQ(counted, c.counted) << c.f;
  }
  // Popups are exempt: an F of 2 stays, and a missing F isn't added.
  EXPECT_EQ(flags_after("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /F 2 >>"), 2);
  EXPECT_EQ(flags_after("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>"), std::nullopt);
}

TEST(RepairPdfaObjects, NotAnAnnotationUnlessAWidget) {
  // Not on a page, no P, no Type Annot.
  pdf::CosDocument document = repair_file({"<< /Subtype /Text /Rect [0 0 1 1] /F 2 >>",
                                           "<< /Subtype /Widget /Rect [0 0 1 1] /F 2 >>"},
                                          "[]");
  // The Subtype Text alone doesn't make object 4 an annotation, so its F stays 2; the Subtype
  // Widget is enough for object 5.
  ASSERT_TRUE(preflight::repair_pdfa_objects(document, PdfaLevel::Pdfa2b));
  pdf::SharedObject h;
  EXPECT_EQ(*dict_of(document, 4, h).get("F")->as_integer(), 2);
  EXPECT_EQ(*dict_of(document, 5, h).get("F")->as_integer(), 4);
}

TEST(RepairPdfaObjects, ActionsAndMultimedia) {
  // 4: link with AA and a forbidden A by reference to 5; 5: JavaScript
  // action; 6: Screen annotation on the page; a Sound annotation written
  // directly into the array.
  pdf::CosDocument document = repair_file(
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /F 4 /AA << /E 5 0 R >> /A 5 0 R >>",
       "<< /S /JavaScript /JS (x) >>", "<< /Type /Annot /Subtype /Screen /Rect [0 0 1 1] >>",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /F 4 /A 9 0 R >>"},
      "[4 0 R 6 0 R << /Type /Annot /Subtype /Sound /Rect [0 0 1 1] >> 7 0 R]", "/AA << /O 5 0 R >>");
  auto counts = preflight::repair_pdfa_objects(document, PdfaLevel::Pdfa2b);
  ASSERT_TRUE(counts);
  // The page's AA, the link (AA and A once), the dangling A of 7, the
  // action object 5.
  EXPECT_EQ(counts->removed_actions, 4u);
  // The Screen annotation, object 6, and the Sound dictionary in the array. Neither has an F, but
  // they are removed, not given one, so flags_set stays 0.
  EXPECT_EQ(counts->multimedia_removed, 2u);
  EXPECT_EQ(counts->flags_set, 0u);
  pdf::SharedObject h;
  const pdf::CosDictionary& link = dict_of(document, 4, h);
  EXPECT_EQ(link.get("AA"), nullptr);
  EXPECT_EQ(link.get("A"), nullptr);
  EXPECT_TRUE(pdf::get_object(document, 5, 0)->is_null());
  EXPECT_TRUE(pdf::get_object(document, 6, 0)->is_null());
  EXPECT_EQ(dict_of(document, 7, h).get("A"), nullptr);
  const pdf::CosDictionary& page = dict_of(document, 3, h);
  EXPECT_EQ(page.get("AA"), nullptr);
  const pdf::CosArray* annots = page.get("Annots")->as_array();
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->size(), 2u);
  EXPECT_EQ(annots->at(0).as_reference()->number, 4u);
  EXPECT_EQ(annots->at(1).as_reference()->number, 7u);
}

TEST(RepairPdfaObjects, ImagesAndEmbeddedFiles) {
  const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const auto run = [&](PdfaLevel level) {
    pdf::CosDocument document = repair_file(
        {stream(image + " /Interpolate true /OPI << >>", "\x80"), stream(image + " /Interpolate false", "\x80"),
         "<< /Type /Filespec /F (a) /EF << /F 8 0 R >> >>", "<< /Type /Filespec /F (b) /EF << /F 8 0 R >> /AFRelationship /Data >>",
         stream("/Type /EmbeddedFile", "x")},
        "[]");
    auto counts = preflight::repair_pdfa_objects(document, level);
    EXPECT_TRUE(counts);
    // A failed repair yields zero counts, so the callers' comparisons fail instead of reading an
    // empty result.
    return std::make_pair(std::move(document), counts.value_or(preflight::PdfaRepairCounts{}));
  };
  {
    auto [document, counts] = run(PdfaLevel::Pdfa2b);
    // Object 4 loses OPI and has Interpolate turned to false, yet counts once; object 5 already
    // complies and isn't counted.
    EXPECT_EQ(counts.images_cleared, 1u);
    EXPECT_EQ(counts.embedded_files_marked, 0u);
    pdf::SharedObject h;
    const pdf::CosDictionary& cleared = dict_of(document, 4, h);
    EXPECT_EQ(cleared.get("OPI"), nullptr);
    EXPECT_FALSE(*cleared.get("Interpolate")->as_boolean());
    EXPECT_EQ(dict_of(document, 6, h).get("AFRelationship"), nullptr);
  }
  {
    auto [document, counts] = run(PdfaLevel::Pdfa3b);
    // Only object 6 lacks an AFRelationship; object 7 keeps its Data.
    EXPECT_EQ(counts.embedded_files_marked, 1u);
    pdf::SharedObject h;
    EXPECT_EQ(dict_of(document, 6, h).get("AFRelationship")->as_name()->bytes, "Unspecified");
    EXPECT_EQ(dict_of(document, 7, h).get("AFRelationship")->as_name()->bytes, "Data");
  }
}

}  // namespace
