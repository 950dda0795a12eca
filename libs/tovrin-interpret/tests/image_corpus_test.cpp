/*
 * Checks image decoding on corpus PDFs in two ways: a short list of files against the output of
 * pdfimages, and the images drawn by one file through the cached decoders against the uncached
 * ones. Both tests go on after a mismatch and end with a floor on how many images were handled, so
 * that an empty run cannot pass.
 */
#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "image_compare_support.hpp"
#include "interpret_test_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "tovrin-syntax/document.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tovrin::interpret {
namespace {

using testing::compare_file_images;

TEST(InterpImageCorpus, SampleImagesMatchPdfimages) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_CORPUS();
  const std::vector<std::string> files = {
      "pypdf/003-pdflatex-image/pdflatex-image.pdf",
      "pypdf/007-imagemagick-images/imagemagick-images.pdf",
      "pypdf/007-imagemagick-images/imagemagick-ASCII85Decode.pdf",
      "pypdf/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf",
      "pypdf/007-imagemagick-images/imagemagick-lzw.pdf",
      "pypdf/018-base64-image/base64image.pdf",
      "pypdf/019-grayscale-image/grayscale-image.pdf",
      "pypdf/023-cmyk-image/cmyk-image.pdf",
  };
  std::size_t compared = 0;
  for (const std::string& name : files) {
    const auto result = compare_file_images((base_testing::corpus_dir() / name).string());
    compared += result.compared;
    for (const auto& d : result.differences) ADD_FAILURE() << name << " " << d;
  }
  EXPECT_GE(compared, 8u);
}

TEST(InterpImageCorpus, InlineImagesDecodeAlikeThroughTheCache) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto path = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/inline-images.pdf";
  auto doc = syntax::syntax_pdf_open(
      std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(path)), {});
  ASSERT_TRUE(doc);
  // Keeps a copy of each image drawn, stencil masks included, so that decoding can wait until the
  // pages have run.
  struct Collect : NullDevice {
    std::vector<InterpImage> images;
    void draw_image(const InterpImage& image, const Matrix&) { images.push_back(image); }
    void draw_stencil_mask(const InterpImage& image, const Matrix&, const InterpPaint&) { images.push_back(image); }
  };
  // One set of caches serves the pages of the file, so images from different pages meet in the
  // same cache.
  auto caches = create_shared_caches();
  Collect collect;
  for (const auto& page : doc->pages) {
    auto context = page_context(page, doc->xref, default_settings(), caches);
    run_page_content(*context, page, collect);
  }
  EXPECT_GE(collect.images.size(), 2867u);
  std::size_t decoded = 0;
  for (const InterpImage& image : collect.images) {
    if (image.decodes_as_mask) {
      EXPECT_EQ(decode_alpha_mask(image), decode_alpha_mask_uncached(image));
    } else {
      const auto cached = decode_interp_image(image);
      // This also holds when neither way decodes the image, so successful decodes are counted
      // apart and checked below.
      EXPECT_EQ(cached, decode_interp_image_uncached(image));
      if (cached) ++decoded;
    }
  }
  EXPECT_GE(decoded, 2000u);
}

}  // namespace
}  // namespace tovrin::interpret
