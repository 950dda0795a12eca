#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/icc.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/object_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace tovrin::interpret {
namespace {

// Eight threads share one cache (the thread-sanitizer build checks the
// locking).
TEST(InterpObjectCache, SharedBetweenThreads) {
  InterpObjectCache cache;
  std::atomic<int> computed = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 200; ++k) {
          const CacheKey key = fixed_hash_bytes(std::to_string((k * 7 + t) % 50));
          auto v = cache_get_or_insert<ColorSpaceHandle>(cache, key, [&] {
            ++computed;
            return std::optional<ColorSpaceHandle>(new_device_cmyk());
          });
          EXPECT_TRUE(v && (*v)->family == ColorFamily::DeviceCMYK);
        }
      });
    }
  }
  EXPECT_EQ(cache.size(), 50u);
  EXPECT_GE(computed.load(), 50);
}

// Eight threads read one profile stream through a shared cache and convert
// through the shared record: its byte transform, its float transform made
// on first use, and the built-in CMYK profile with its inverse.
TEST(InterpIccProfileThreads, SharedProfileConverts) {
  const auto bytes = builtin_cmyk_profile_bytes();
  const std::string text = "<< /N 4 /Length " + std::to_string(bytes.size()) + " >>\nstream\n" +
                           std::string(bytes.begin(), bytes.end()) + "\nendstream";
  syntax::SyntaxReader reader(syntax::as_bytes(text));
  auto object = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  ASSERT_TRUE(object.has_value() && object->as_stream());
  InterpObjectCache cache;
  std::atomic<int> good = 0;
  std::vector<IccProfileHandle> seen(8);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const IccOutcome outcome = icc_space_by_content(*object->as_stream(), &cache, 4);
        if (outcome.kind != IccOutcome::Kind::IccBased) return;
        seen[static_cast<std::size_t>(t)] = outcome.profile;
        InterpColorSpace space;
        space.family = ColorFamily::IccBased;
        space.params = IccParams{outcome.profile};
        RunLimits limits;
        for (int k = 0; k < 50; ++k) {
          const float c = static_cast<float>((k + t) % 10) / 10.0F;
          std::uint8_t a[3] = {};
          std::uint8_t b[3] = {};
          const float components[4] = {c, 0.2F, 0.1F, 0};
          const bool bytes_ok = convert_color_components(limits, space, components, 1).has_value();
          const bool floats_ok = convert_components_to_rgb8(limits, space, components, a);
          const bool device_ok =
              convert_components_to_rgb8(limits, *new_device_cmyk(), components, b);
          InterpColor rgb{new_device_rgb(), {}, 1};
          for (float v : {c, 0.5F, 0.25F}) rgb.components.push_back(v);
          if (bytes_ok && floats_ok && device_ok && color_to_cmyk(limits, rgb)) ++good;
        }
      });
    }
  }
  EXPECT_EQ(good.load(), 400);
  // Every thread that missed computed its own record; all are usable and
  // the cache holds one entry.
  EXPECT_EQ(cache.size(), 1U);
  for (const auto& p : seen) EXPECT_NE(p, nullptr);
}

// One function built once and evaluated from eight threads.
TEST(InterpFunctionThreads, SharedFunctionEvaluates) {
  const std::string text =
      "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1] /Length 16 >>\nstream\n{dup 1 exch sub}\nendstream";
  syntax::SyntaxReader reader(syntax::as_bytes(text));
  auto object = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  ASSERT_TRUE(object.has_value());
  auto f = build_function_fresh(*object);
  ASSERT_TRUE(f.has_value());
  std::atomic<int> good = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 500; ++k) {
          const float x = static_cast<float>((k + t) % 100) / 100.0F;
          auto out = evaluate_function(*f, std::span<const float>(&x, 1));
          if (out && out->size() == 2 && (*out)[0] == x) ++good;
        }
      });
    }
  }
  EXPECT_EQ(good.load(), 8 * 500);
}

// Two documents measured at once on two threads, one run's decoding budget
// spent and the other's whole: the Type 3 widths each asks for are charged
// to its own run, so the spent one is refused every time and the other
// measures every time.
TEST(InterpRunLimitsThreads, Type3WidthsSpendTheAskingRunsLimits) {
  const std::string text =
      "<< /Filter /ASCIIHexDecode /Length 17 >>\nstream\n3235302030206430>\nendstream";
  syntax::SyntaxReader reader(syntax::as_bytes(text));
  auto object = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  ASSERT_TRUE(object.has_value() && object->as_stream());
  const syntax::SyntaxStream procedure = *object->as_stream();
  constexpr int rounds = 200;
  std::array<int, 2> measured{};
  std::array<std::unique_ptr<InterpContext>, 2> runs;
  for (auto& run : runs) {
    run = context_new(Matrix::identity(), Rect{0, 0, 10, 10}, nullptr, default_settings(), create_shared_caches());
  }
  runs[0]->limits().decode_budget = 0;
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < rounds; ++k) {
          // A font of its own each round, so that every round measures.
          auto type3 = std::make_shared<Type3Font>();
          type3->encoding.differences[65] = "a";
          type3->char_procs.emplace("a", procedure);
          InterpFont font;
          font.kind = FontKind::Type3;
          font.type3 = type3;
          if (glyph_width(font, 65, runs[t]->shared_limits()) == 250) ++measured[t];
        }
      });
    }
  }
  EXPECT_EQ(measured[0], 0);
  EXPECT_TRUE(runs[0]->limits().limit_flag);
  EXPECT_EQ(measured[1], rounds);
  EXPECT_FALSE(runs[1]->limits().limit_flag);
  EXPECT_EQ(runs[1]->limits().decode_charged, std::uint64_t{rounds} * 8);
}

}  // namespace
}  // namespace tovrin::interpret
