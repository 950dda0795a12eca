#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"

#include "tovrin-syntax/object_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace tovrin::interpret
