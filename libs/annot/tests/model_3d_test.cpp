/*
 * Builds small PDFs in memory, adds a 3D model to them and reads the resulting objects back to
 * compare them as text. page_doc supplies a one-page document, add_3d_model changes it in place,
 * and catalog or get_object then fetches what was written. Model bytes are placeholders with just
 * the leading signature, since detection is tested on the first bytes. The poster builders are
 * also called directly, without a document, so that their drawing operators can be compared
 * exactly.
 */
#include "annot/comment_access.hpp"
#include "annot/model_3d.hpp"
#include "annot_fixtures.hpp"
#include "pdf/filters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::content_of;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

const NewAnnotationMeta meta{"5f0e6c1a-93b2-4c1d-8a7e-0b9f2d3c4e5f", "D:20240102030405Z"};

// The order of the bodies fixes the object numbers the tests rely on: 1 is the catalog, 2 the page
// tree, 3 the page, and entries of more follow from 4. The header text replaces the three
// characters after "%PDF-", so it must be three characters long too, or the bytes behind it shift.
pdf::CosDocument page_doc(const std::string& catalog_extra = "", const std::string& header = "1.4",
                          const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  std::string file = varnosta::pdf_testing::make_pdf(bodies);
  file.replace(5, 3, header);
  return varnosta::pdf_testing::open_text(file);
}

pdf::SharedBuffer bytes(std::string_view s) {
  return std::make_shared<const pdf::ByteBuffer>(s.begin(), s.end());
}

// The explicit length 4 keeps the NUL byte, which is part of the signature; building the string
// from the bare literal would stop before it. With the padding the model is 64 bytes long.
const std::string u3d = std::string("U3D\0", 4) + std::string(60, 'x');

// The span borrows the string's memory, so the string must outlive it.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Returns a copy, so the result stays usable after the fetched object is released, but it won't
// show later changes to the document.
pdf::CosDictionary catalog(const pdf::CosDocument& d) {
  return *pdf::get_object(d, 1, 0)->as_dictionary();
}

TEST(Detect3dFormat, ByTheFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<ModelFormat> format;
  };
  const Case cases[] = {
      {u3d, ModelFormat::U3D},
      {std::string("U3D\0", 4), ModelFormat::U3D},
      {"U3Dx and more", std::nullopt},
      {"U3D", std::nullopt},
      {"PRC", ModelFormat::PRC},
      {"PRC\x01\x02", ModelFormat::PRC},
      {"PR", std::nullopt},
      {"", std::nullopt},
  };
  // U3D needs its fourth byte to be NUL, so "U3Dx" and the three-byte "U3D" are both refused,
  // while PRC is accepted from exactly three bytes.
  for (const Case& c : cases) {
    const auto found = detect_3d_format(span_of(c.bytes));
    if (c.format) {
      ASSERT_TRUE(found) << c.bytes;
      EXPECT_EQ(*found, *c.format);
    } else {
      ASSERT_FALSE(found) << c.bytes;
      EXPECT_EQ(found.error().text(), "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)");
    }
  }
}

TEST(Add3dModel, WritesStreamAnnotationAndPoster) {
  pdf::CosDocument d = page_doc();
  Model3dSpec spec;
  // The corners are given in reverse order on purpose: the annotation must come out with the lower
  // left corner first, as [100 200 300 400].
  spec.rect = {300, 400, 100, 200};
  spec.model = bytes(u3d);
  spec.activation = 1;
  const auto position = add_3d_model(d, spec, meta);
  ASSERT_TRUE(position) << position.error().text();
  // The position is the zero-based index in the page's annotation list, which was empty before.
  EXPECT_EQ(*position, 0u);
  const std::vector<pdf::CosObject> annots = page_annotation_refs(d, {3, 0});
  ASSERT_EQ(annots.size(), 1u);
  const pdf::CosObjectId id = *annots[0].as_reference();
  const pdf::CosDictionary a = *pdf::get_object(d, id.number, 0)->as_dictionary();
  EXPECT_EQ(text(*a.get("Subtype")), "/3D");
  EXPECT_EQ(text(*a.get("Rect")), "[100 200 300 400]");
  EXPECT_EQ(text(*a.get("3DA")), annot_test::canonical("<< /A /PO >>"));
  EXPECT_EQ(a.get("Contents"), nullptr);
  EXPECT_EQ(text(*a.get("M")), "(D:20240102030405Z)");
  const pdf::CosObjectId stream = *a.get("3DD")->as_reference();
  const pdf::CosStream& s = *pdf::get_object(d, stream.number, 0)->as_stream();
  EXPECT_EQ(text(*s.dict.get("Subtype")), "/U3D");
  EXPECT_EQ(content_of(s), u3d);
  // The header says 1.4 and U3D needs 1.6, so the catalog overrides the header. No extension entry
  // is needed for U3D.
  EXPECT_EQ(text(*catalog(d).get("Version")), "/1.6");
  EXPECT_EQ(catalog(d).get("Extensions"), nullptr);
  // The default poster of a 200 x 200 box carries the caption at 14.
  const pdf::CosObjectId poster = *a.get("AP")->as_dictionary()->get("N")->as_reference();
  const std::string drawn = content_of(*pdf::get_object(d, poster.number, 0)->as_stream());
  // The one-point frame line is inset by half its width: 100 + 0.5 = 100.5 and 200 - 1 = 199, so
  // the stroke stays inside the box.
  EXPECT_NE(drawn.find("0.94 g 100 200 200 200 re f\n0.45 G 1 w 100.5 200.5 199 199 re S\n"), std::string::npos);
  EXPECT_NE(drawn.find("/Helv 14 Tf"), std::string::npos);
  EXPECT_NE(drawn.find("(3D model) Tj ET"), std::string::npos);
}

TEST(Add3dModel, VersionsAndExtensions) {
  struct Case {
    const char* what;
    std::string catalog_extra;
    std::string header;
    std::string model;
    const char* version;     // the catalog's Version afterwards, "" for none
    const char* extensions;  // the Extensions written, "" for none
  };
  const Case cases[] = {
      {"PRC on 1.4", "", "1.4", "PRC", "/1.7", "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 1 >> >>"},
      {"PRC on 2.0", "", "2.0", "PRC", "", ""},
      {"PRC with level 3", "/Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>", "1.4", "PRC", "/1.7",
       "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>"},
      {"PRC with a catalog 2.0", "/Version /2.0", "1.4", "PRC", "/2.0", ""},
      {"U3D on 1.7", "", "1.7", u3d, "", ""},
      {"U3D on 1.4 with a catalog 1.5", "/Version /1.5", "1.4", u3d, "/1.6", ""},
  };
  // The effective version may come from the header or the catalog, and it is raised but not
  // lowered. PRC on 1.4 gets 1.7 plus extension level 1; a level 3 already present is kept, and a
  // 2.0 document is left alone.
  for (const Case& c : cases) {
    pdf::CosDocument d = page_doc(c.catalog_extra, c.header);
    Model3dSpec spec;
    spec.rect = {0, 0, 100, 50};
    spec.model = bytes(c.model);
    ASSERT_TRUE(add_3d_model(d, spec, meta)) << c.what;
    const pdf::CosDictionary cat = catalog(d);
    // A missing key is compared as an empty string, so "" in the table means that the entry must
    // be absent.
    EXPECT_EQ(cat.get("Version") ? text(*cat.get("Version")) : "", c.version) << c.what;
    EXPECT_EQ(cat.get("Extensions") ? text(*cat.get("Extensions")) : "",
              *c.extensions ? annot_test::canonical(c.extensions) : "") << c.what;
  }
}

TEST(Add3dModel, Refusals) {
  const std::string bad_rect = "invalid rectangle for the 3D model (each side at least 1 pt)";
  const std::string outside = "the poster must fit inside the 3D model's rectangle";
  struct Case {
    const char* what;
    std::array<double, 4> rect;
    std::string model;
    std::uint64_t page;
    PosterPicture poster;
    std::string error;  // empty: accepted
  };
  const PosterPicture none{};
  const PosterPicture image{{9, 0}, 0, 0, {10, 10, 50, 40}, 1};
  // Overshooting the rectangle by 1e-10 is taken as rounding noise and accepted, while one_beyond,
  // a whole point outside, is refused.
  const PosterPicture just_beyond{{9, 0}, 0, 0, {-1e-10, 0, 50, 40}, 1};
  const PosterPicture one_beyond{{9, 0}, 0, 0, {-1, 0, 50, 40}, 1};
  const PosterPicture flat{{9, 0}, 0, 0, {10, 10, 10, 40}, 1};
  // The last field is 0 here, which selects drawing at natural size. That divides by the picture's
  // own width and height, so a width of 0 has to be refused.
  const PosterPicture sizeless{{9, 0}, 0, 20, {10, 10, 50, 40}, 0};
  const Case cases[] = {
      {"half a point wide", {0, 0, 0.5, 10}, u3d, 0, none, bad_rect},
      {"one point wide", {0, 0, 1, 10}, u3d, 0, none, ""},
      {"at the coordinate limit", {0, 0, 10000000, 10}, u3d, 0, none, bad_rect},
      {"not finite", {0, 0, NAN, 10}, u3d, 0, none, bad_rect},
      {"not a model", {0, 0, 100, 100}, "U3Dx", 0, none,
       "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
      {"no such page", {0, 0, 100, 100}, u3d, 1, none, "page 2 does not exist"},
      {"image", {0, 0, 100, 100}, u3d, 0, image, ""},
      {"1e-10 beyond", {0, 0, 100, 100}, u3d, 0, just_beyond, ""},
      {"1 beyond", {0, 0, 100, 100}, u3d, 0, one_beyond, outside},
      {"empty placement", {0, 0, 100, 100}, u3d, 0, flat, outside},
      {"natural size without a size", {0, 0, 100, 100}, u3d, 0, sizeless, "the poster picture has no size"},
  };
  // Side lengths run from 1 point, inclusive, up to the coordinate limit, where 10000000 itself is
  // already refused. Page indexes count from zero but messages count from one, so index 1 reports
  // page 2.
  for (const Case& c : cases) {
    pdf::CosDocument d = page_doc();
    const auto before = d.objects().size();
    Model3dSpec spec;
    spec.rect = c.rect;
    spec.model = bytes(c.model);
    spec.page = c.page;
    spec.poster = c.poster;
    const auto result = add_3d_model(d, spec, meta);
    if (c.error.empty()) {
      // The error text is evaluated just when the expectation fails, so error() isn't called on a
      // successful result.
      EXPECT_TRUE(result) << c.what << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().text(), c.error) << c.what;
      // A refusal must come before anything is added: the object count has to match the one taken
      // before the call.
      EXPECT_EQ(d.objects().size(), before) << c.what;
    }
  }
}

TEST(Posters, PictureAndDefault) {
  // A stretched image over the clipped placement.
  const PosterPicture image{{9, 0}, 0, 0, {-1e-10, 10, 50, 40}, 1};
  auto poster = poster_from_picture({0, 0, 100, 100}, image);
  ASSERT_TRUE(poster);
  // The left edge -1e-10 is clipped to 0, giving a width of 50 - 0 = 50 and a height of 40 - 10 =
  // 30, placed at 0, 10.
  EXPECT_EQ(content_of(*poster), "q 50 0 0 30 0 10 cm /Pic Do Q\n");
  EXPECT_EQ(text(*poster->dict.get("Resources")), annot_test::canonical("<< /XObject << /Pic 9 0 R >> >>"));
  // A natural-size picture divides by its own size.
  const PosterPicture form{{9, 0}, 25, 15, {10, 10, 60, 40}, 0};
  poster = poster_from_picture({0, 0, 100, 100}, form);
  ASSERT_TRUE(poster);
  // The placement is 50 x 30 and the picture 25 x 15, so both scales are 2.
  EXPECT_EQ(content_of(*poster), "q 2 0 0 2 10 10 cm /Pic Do Q\n");

  // 10 x 4: the caption would be below 2 points, so there is none, and no font.
  const pdf::CosStream small = default_poster({0, 0, 10, 4});
  EXPECT_EQ(content_of(small), "0.94 g 0 0 10 4 re f\n0.45 G 1 w 0.5 0.5 9 3 re S\n");
  // By width alone the caption size would be 0.8 x 10 / 4.28, about 1.9, with Helvetica widths,
  // which is already under the limit of 2.
  EXPECT_TRUE(small.dict.get("Resources")->as_dictionary()->empty());
  // 100 x 50: min(0.8 x 100 / c, 20, 14) = 14 with c = width of "3D model" at 1.
  const std::string wide = content_of(default_poster({0, 0, 100, 50}));
  EXPECT_NE(wide.find("BT 0.3 g /Helv 14 Tf "), std::string::npos) << wide;
}

}  // namespace
