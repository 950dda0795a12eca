// TIFF files into prepared images: one per page, thumbnails left out,
// pages turned upright, samples reduced to the layouts PDF images take.
#include "create/images_to_pdf.hpp"

#include "pdf/open_document.hpp"
#include "tiff_testing/tiff_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
using tiff_test::Field;
using tiff_test::longs;
using tiff_test::shorts;

struct TiffPage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t photometric = 1;
  std::vector<std::uint64_t> bits = {8};
  std::vector<std::uint8_t> strip;
  std::vector<Field> extra;
};

// An uncompressed TIFF, one strip per page, pages chained in the given order.
std::vector<std::uint8_t> tiff_file(const std::vector<TiffPage>& pages, bool big_endian = false) {
  tiff_test::TiffBuilder builder(big_endian, false);
  std::vector<std::uint64_t> strip_at;
  for (const TiffPage& p : pages) {
    auto& out = builder.bytes();
    if (out.size() & 1) out.push_back(0);
    strip_at.push_back(out.size());
    out.insert(out.end(), p.strip.begin(), p.strip.end());
  }
  std::uint64_t next = 0;
  for (std::size_t i = pages.size(); i-- > 0;) {
    const TiffPage& p = pages[i];
    std::vector<Field> fields = {
        longs(256, {p.width}),
        longs(257, {p.height}),
        shorts(258, p.bits),
        shorts(259, {1}),
        shorts(262, {p.photometric}),
        longs(273, {strip_at[i]}),
        shorts(277, {p.bits.size()}),
        longs(278, {p.height}),
        longs(279, {p.strip.size()}),
    };
    fields.insert(fields.end(), p.extra.begin(), p.extra.end());
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    next = builder.add_ifd(fields, next);
  }
  builder.set_first(next);
  return builder.bytes();
}

const Field thumbnail = longs(254, {1});

std::string colour_space(const PreparedImage& image) {
  return std::string(pdf::dict_get_name(image.dictionary, "ColorSpace").value_or(""));
}
std::int64_t bits(const PreparedImage& image) {
  return pdf::dict_get_integer(image.dictionary, "BitsPerComponent").value_or(-1);
}

TEST(TiffPages, PagesInFileOrderWithoutThumbnails) {
  // A 10-pixel bilevel page (two bytes a row), an RGB thumbnail, a CMYK page.
  const std::vector<std::uint8_t> bilevel = {0xB0, 0xC0, 0x0F, 0x80};
  const std::vector<std::uint8_t> cmyk = {1, 2, 3, 4, 250, 251, 252, 253};
  const auto file = tiff_file({
      {10, 2, 1, {1}, bilevel, {}},
      {1, 1, 2, {8, 8, 8}, {9, 9, 9}, {thumbnail}},
      {2, 1, 5, {8, 8, 8, 8}, cmyk, {}},
  });
  auto pages = images_to_pdf("scan.tif", file);
  ASSERT_TRUE(pages) << pages.error().message;
  ASSERT_EQ(pages->size(), 2u);
  const PreparedImage& first = (*pages)[0];
  EXPECT_EQ(colour_space(first), "DeviceGray");
  EXPECT_EQ(bits(first), 1);
  EXPECT_EQ(first.data, bilevel);
  EXPECT_EQ(first.width, 10u);
  EXPECT_FALSE(first.already_encoded);
  EXPECT_FALSE(first.icc_profile);
  const PreparedImage& second = (*pages)[1];
  EXPECT_EQ(colour_space(second), "DeviceCMYK");
  EXPECT_EQ(bits(second), 8);
  EXPECT_EQ(second.data, cmyk);
  EXPECT_DOUBLE_EQ(second.x_resolution, 72);

  auto limited = images_to_pdf("scan.tif", file, 1);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 1u);

  // The same pages in big-endian byte order.
  auto big = images_to_pdf("scan.tif", tiff_file({{10, 2, 1, {1}, bilevel, {}}}, true));
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_EQ(big->front().data, bilevel);
}

TEST(TiffPages, Layouts) {
  struct Case {
    const char* name;
    TiffPage page;
    std::string space;
    int bpc;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> alpha;  // empty: no soft mask
  };
  const Field unassociated = shorts(338, {2});
  const std::vector<Case> cases = {
      // 0x12AB and 0x3400, little-endian: the high bytes stay.
      {"gray16", {2, 1, 1, {16}, {0xAB, 0x12, 0x00, 0x34}, {}}, "DeviceGray", 8, {0x12, 0x34}, {}},
      // Only black and white, but 8 bits stored: stays 8-bit.
      {"gray8 two-tone", {2, 1, 1, {8}, {0, 255}, {}}, "DeviceGray", 8, {0, 255}, {}},
      // MinIsWhite bilevel: a stored 1 is black, so its bit is cleared.
      {"white-is-zero", {8, 1, 0, {1}, {0xF0}, {}}, "DeviceGray", 1, {0x0F}, {}},
      {"gray+alpha", {2, 1, 1, {8, 8}, {10, 255, 20, 128}, {unassociated}}, "DeviceGray", 8, {10, 20}, {255, 128}},
      {"rgba gray opaque", {2, 1, 2, {8, 8, 8, 8}, {7, 7, 7, 255, 9, 9, 9, 255}, {unassociated}}, "DeviceGray", 8,
       {7, 9}, {}},
      {"rgba colour", {1, 1, 2, {8, 8, 8, 8}, {1, 2, 3, 4}, {unassociated}}, "DeviceRGB", 8, {1, 2, 3}, {4}},
      {"rgb of gray pixels", {2, 1, 2, {8, 8, 8}, {7, 7, 7, 9, 9, 9}, {}}, "DeviceRGB", 8, {7, 7, 7, 9, 9, 9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = images_to_pdf("x.tif", tiff_file({c.page}));
    ASSERT_TRUE(pages) << pages.error().message;
    ASSERT_EQ(pages->size(), 1u);
    const PreparedImage& p = pages->front();
    EXPECT_EQ(colour_space(p), c.space);
    EXPECT_EQ(bits(p), c.bpc);
    EXPECT_EQ(p.data, c.data);
    EXPECT_EQ(p.smask_dictionary.has_value(), !c.alpha.empty());
    EXPECT_EQ(p.smask_data, c.alpha);
  }
}

TEST(TiffPages, OrientationTurnsPixelsAndResolution) {
  // Two pixels side by side, Orientation 6: one column of two, the
  // resolutions exchanged.
  const TiffPage page{2,
                      1,
                      2,
                      {8, 8, 8},
                      {1, 2, 3, 4, 5, 6},
                      {shorts(274, {6}), tiff_test::typed(282, 5, {100, 1}), tiff_test::typed(283, 5, {200, 1}),
                       shorts(296, {2})}};
  auto pages = images_to_pdf("x.tif", tiff_file({page}));
  ASSERT_TRUE(pages) << pages.error().message;
  const PreparedImage& p = pages->front();
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.height, 2u);
  EXPECT_EQ(p.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_NEAR(p.x_resolution, 200, 1e-3);
  EXPECT_NEAR(p.y_resolution, 100, 1e-3);
  // Orientation 3 turns half round: the pixels swap, the size stays.
  TiffPage half = page;
  half.extra = {shorts(274, {3})};
  auto turned = images_to_pdf("x.tif", tiff_file({half}));
  ASSERT_TRUE(turned) << turned.error().message;
  EXPECT_EQ(turned->front().width, 2u);
  EXPECT_EQ(turned->front().data, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
}

TEST(TiffPages, FailuresAndEmptyFiles) {
  const TiffPage gray{1, 1, 1, {8}, {5}, {}};
  const TiffPage lab{1, 1, 8, {8, 8, 8}, {50, 0, 0}, {}};
  // A bad page anywhere fails the whole file: nothing partly produced.
  auto failed = images_to_pdf("x.tif", tiff_file({gray, lab}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().file_name, "x.tif");
  EXPECT_EQ(failed.error().message, "Lab TIFF images aren't supported yet");
  // The limit stops before the bad page is reached.
  EXPECT_TRUE(images_to_pdf("x.tif", tiff_file({gray, lab}), 1));

  // A file of thumbnails only has no pages.
  TiffPage small = gray;
  small.extra = {thumbnail};
  const auto thumbs = tiff_file({small});
  auto none = images_to_pdf("x.tif", thumbs);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  pdf::CosDocument document = pdf::new_document();
  auto inserted = insert_image_file(document, "thumb.tif", thumbs);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), (CreateError{"thumb.tif", "the file has no image"}));

  // A transparency mask (bit 2) is a page even with bit 0 set.
  small.extra = {longs(254, {5})};
  auto mask = images_to_pdf("x.tif", tiff_file({small}));
  ASSERT_TRUE(mask) << mask.error().message;
  EXPECT_EQ(mask->size(), 1u);

  // A header whose first directory lies past the end: the decoder's text.
  std::vector<std::uint8_t> broken = {'I', 'I', 42, 0, 0xF0, 0, 0, 0};
  auto bad = images_to_pdf("x.tif", broken);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
}

}  // namespace

namespace {

TEST(ImageFiles, FileByFileUntilTheFirstFailure) {
  const auto two_pages = tiff_file({{1, 1, 1, {8}, {5}, {}}, {1, 1, 1, {8}, {6}, {}}});
  const std::vector<std::uint8_t> junk = {'n', 'o', 'p', 'e'};
  const std::vector<ImageFileInput> good = {{"a.tif", two_pages}, {"b.tif", two_pages}};
  auto prepared = image_files_to_prepared(good);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->size(), 2u);
  EXPECT_EQ((*prepared)[1].size(), 2u);
  const std::vector<ImageFileInput> bad = {{"a.tif", two_pages}, {"b.txt", junk}, {"c.tif", junk}};
  auto failed = image_files_to_prepared(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (CreateError{"b.txt", "use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image"}));

  // One page per image in the new document.
  auto document = images_document(std::move((*prepared)[0]), "scan");
  ASSERT_TRUE(document) << document.error();
  const auto root = pdf::dict_get_reference(document->trailer(), "Root");
  ASSERT_TRUE(root);
  const auto catalog = pdf::get_object(*document, root->number, root->generation);
  const auto pages_ref = pdf::dict_get_reference(*catalog->as_dictionary(), "Pages");
  ASSERT_TRUE(pages_ref);
  const auto pages = pdf::get_object(*document, pages_ref->number, pages_ref->generation);
  EXPECT_EQ(pdf::dict_get_integer(*pages->as_dictionary(), "Count"), 2);
}

}  // namespace
