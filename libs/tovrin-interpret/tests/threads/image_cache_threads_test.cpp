/*
 * Decodes sixteen inline images from eight threads through one shared cache and compares every
 * result with pixels decoded beforehand without the cache. The images come from running a content
 * stream into a collecting device.
 */
#include "tovrin-interpret/interpret.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovrin::interpret {
namespace {

// Inline images of a content stream, kept by the device.
struct Collect : NullDevice {
  std::vector<InterpImage> images;
  void draw_image(const InterpImage& image, const Matrix&) { images.push_back(image); }
};

TEST(InterpImageCacheThreads, EightThreadsShareOneCache) {
  std::string content;
  for (int k = 0; k < 16; ++k) {
    content += "BI /W 4 /H 4 /CS /G /BPC 8 ID ";
    // Sixteen bytes fill a 4 by 4 gray image, and each image repeats a different letter, so a
    // mixed-up entry shows as wrong pixels.
    content += std::string(16, static_cast<char>('A' + k));
    content += " EI ";
  }
  auto caches = create_shared_caches();
  auto context = context_new(Matrix::identity(), Rect{0, 0, 10, 10}, nullptr, default_settings(), caches);
  Collect collect;
  syntax::SyntaxContentParser parser(syntax::as_bytes(content));
  run_content_ops(parser, syntax::SyntaxResources(), *context, collect);
  ASSERT_EQ(collect.images.size(), 16u);
  std::vector<std::vector<std::uint8_t>> expected;
  for (const auto& image : collect.images) expected.push_back(decode_interp_image_uncached(image)->pixels);
  std::vector<int> mismatches(8, 0);
  {
    // The enclosing block joins the threads before the counts are read. Each thread writes only
    // its own slot.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 50; ++round) {
          for (std::size_t k = 0; k < collect.images.size(); ++k) {
            auto decoded = decode_interp_image(collect.images[(k + t) % collect.images.size()]);
            if (!decoded || decoded->pixels != expected[(k + t) % collect.images.size()]) ++mismatches[t];
          }
        }
      });
    }
  }
  for (int m : mismatches) EXPECT_EQ(m, 0);
  EXPECT_LE(caches->images->entries.size(), 16u);
}

}  // namespace
}  // namespace tovrin::interpret
