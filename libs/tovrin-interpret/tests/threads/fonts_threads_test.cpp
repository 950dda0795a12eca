#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"

#include "tovrin-cmap/cmap.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tovrin::interpret {
namespace {

// Threads meet the process-wide parts of the font side at once: the CMap
// archive and its shared parses, the built-in programs, and one program
// blob shared between them (the thread-sanitizer build checks the locking).
TEST(FontsBetweenThreads, SharedTablesAndPrograms) {
  const FontHandle shared = standard_font_by_index(8);
  ASSERT_TRUE(shared);
  const FontBlob blob = shared->type1->program;
  std::vector<std::jthread> threads;
  std::vector<int> drawn(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const auto cmap = cmap::predefined_cmap(static_cast<std::uint8_t>(t % 2 == 0 ? 64 : 58));
      EXPECT_TRUE(cmap);
      auto context = context_new(Matrix::identity(), Rect{0, 0, 10, 10}, nullptr, default_settings(),
                                 create_shared_caches());
      const FontHandle font = fallback_font(*context).font;
      EXPECT_TRUE(font);
      for (std::uint32_t code = 'A'; code <= 'Z'; ++code) {
        if (font && !glyph_outline(*font, font_code_to_glyph(*font, code), code).empty()) ++drawn[t];
        const auto g = blob->glyph_by_unicode(static_cast<char32_t>(code));
        if (g) (void)blob->outline(*g);
      }
    });
  }
  threads.clear();
  for (const int n : drawn) EXPECT_EQ(n, 26);
}

}  // namespace
}  // namespace tovrin::interpret
