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

// A bare CFF program shared between threads: its glyph-name map is built
// once on the first lookup by name, whichever thread asks first, and a
// font record's names flag is worked out once.
TEST(FontsBetweenThreads, SharedCffProgramAndFlags) {
  const FontHandle symbol = standard_font_by_index(13);
  ASSERT_TRUE(symbol);
  const FontBlob program = open_cff_program(symbol->type1->program->data());
  ASSERT_TRUE(program);
  Type1Font record;
  record.variant = Type1Program::Cff;
  record.program = program;
  record.encoding.differences[65] = "g65";
  std::vector<std::jthread> threads;
  std::vector<int> found(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (const char* name : {"alpha", "beta", "gamma", "Omega", "summation"}) {
        if (const auto g = program->glyph_by_name(name); g && !program->outline(*g).empty()) ++found[t];
      }
      EXPECT_TRUE(type1_names_describe_codes(record));
    });
  }
  threads.clear();
  for (const int n : found) EXPECT_EQ(n, 5);
}

}  // namespace
}  // namespace tovrin::interpret
