// One set of system font searches shared by many threads, as a pool's
// workers share it: every thread gets the same file and face, and each file
// is read once.
#include "text/system_fonts.hpp"

#include "tovrin-interpret/fonts.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace ti = tovrin::interpret;
namespace text = varnosta::render::text;
using tovrin::cmap::Collection;

TEST(SystemFontsThreads, EightThreadsShareOneSearch) {
  TOLVANESK_REQUIRE(std::filesystem::exists("/usr/share/fonts/truetype/nanum/NanumGothic.ttf") &&
                        std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"),
                    "the CJK font packages of scripts/deps");
  constexpr std::array collections = {Collection::AdobeJapan1, Collection::AdobeGB1, Collection::AdobeCNS1,
                                      Collection::AdobeKorea1};
  auto caches = std::make_shared<text::SystemFontCaches>();
  const auto fallback = std::make_shared<const ti::FontResolver>(&ti::default_font_resolver);
  constexpr std::size_t threads = 8;
  // Per thread, per collection and weight: the bytes answered and the face.
  std::vector<std::array<std::pair<const void*, std::uint32_t>, 8>> seen(threads);
  {
    std::vector<std::jthread> running;
    for (std::size_t t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        const auto resolver = text::system_font_resolver(fallback, true, caches);
        for (int round = 0; round < 4; ++round) {
          for (std::size_t k = 0; k < 8; ++k) {
            ti::FontQuery q;
            tovrin::cmap::CidSystemInfo info;
            info.collection = collections[(k + t) % 4];
            q.collection = info;
            q.bold = ((k + t) / 4) % 2 == 1;
            const auto answer = resolver(q);
            const std::size_t slot = std::size_t((k + t) % 4) * 2 + (q.bold ? 1 : 0);
            seen[t][slot] = {answer ? answer->bytes.get() : nullptr, answer ? answer->face_index : 99};
          }
        }
      });
    }
  }
  for (std::size_t t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]) << t;
  for (const auto& [bytes, face] : seen[0]) EXPECT_NE(bytes, nullptr);
  // Japanese takes its first candidate; the two Chinese collections share
  // one list, so their files are read once for both.
  EXPECT_LE(caches->files_read(), 2 * (4 + 10 + 4));
  EXPECT_EQ(seen[0][2], seen[0][4]);  // simplified and traditional Chinese: the same file and face
}

}  // namespace
