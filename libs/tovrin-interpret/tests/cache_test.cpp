/*
 * Checks that cache keys follow an object's content, and that the cache runs a computation once
 * per key. The first test compares keys of values taken from one dictionary; the second passes
 * counting callbacks to cache_get_or_insert and reads the counter, the shared pointers and the
 * final size.
 */
#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"

#include "interpret_test_support.hpp"


namespace tovrin::interpret {
namespace {

TEST(InterpObjectCache, KeysOfObjects) {
  testing::ObjectFile file({{5, "<< /A [/ICCBased 9 0 R] /B [/ICCBased 9 0 R] /C [/ICCBased 8 0 R] /I 1 /R 1.0 "
                                "/N /abc /S (abc) /T true /F false /Z null >>"}});
  auto dict = file.object(5);
  ASSERT_NE(dict.as_dict(), nullptr);
  auto key = [&](const char* name) {
    return object_cache_key(syntax::syntax_dict_get_typed<syntax::SyntaxObject>(*dict.as_dict(), name).value());
  };
  // Objects 8 and 9 are not among the objects given, so A and C differ by the number in the
  // reference, not by what it points to.
  EXPECT_EQ(key("A"), key("B")) << "byte-identical arrays";
  EXPECT_NE(key("A"), key("C"));
  EXPECT_EQ(key("I"), key("R")) << "1 and 1.0";
  EXPECT_EQ(key("N"), key("S")) << "a name and a string with the same bytes";
  EXPECT_NE(key("T"), key("F"));
  EXPECT_EQ(object_cache_key(syntax::SyntaxObject{}), key("Z"));
  // The fixed hash is the same in every run: SipHash-1-3 with a zero key
  // over the length and the bytes.
  EXPECT_EQ(fixed_hash_bytes(std::string_view("abc")), key("N"));
  // The order of the fields counts: the same two numbers swapped must not collide.
  EXPECT_NE(fixed_hash_record(syntax::ObjectId{9, 0}), fixed_hash_record(syntax::ObjectId{0, 9}));
  const std::string_view flate[] = {"FlateDecode"};
  EXPECT_NE(fixed_hash_record(flate, key("N")), fixed_hash_record({}, key("N")));
}

TEST(InterpObjectCache, StoresResultsAndFailuresByKind) {
  InterpObjectCache cache;
  // Shared by build and failing, so it reads 1 after the lookups of a and 2 after those of b.
  int computed = 0;
  const CacheKey a = fixed_hash_bytes(std::string_view("a"));
  auto build = [&] {
    ++computed;
    return std::optional<ColorSpaceHandle>(new_device_rgb());
  };
  auto first = cache_get_or_insert<ColorSpaceHandle>(cache, a, build);
  auto second = cache_get_or_insert<ColorSpaceHandle>(cache, a, build);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get()) << "one shared value";
  EXPECT_EQ(computed, 1);
  // The entry under a holds a color space, so asking for an int yields nothing, although the
  // callback offers 3.
  EXPECT_FALSE(cache_get_or_insert<int>(cache, a, [] { return std::optional<int>(3); })) << "another kind";

  const CacheKey b = fixed_hash_bytes(std::string_view("b"));
  auto failing = [&] {
    ++computed;
    return std::optional<ColorSpaceHandle>();
  };
  EXPECT_FALSE(cache_get_or_insert<ColorSpaceHandle>(cache, b, failing));
  EXPECT_FALSE(cache_get_or_insert<ColorSpaceHandle>(cache, b, failing));
  EXPECT_EQ(computed, 2) << "a failure is remembered";
  // A computation may use the cache itself.
  const CacheKey c = fixed_hash_bytes(std::string_view("c"));
  // The callback for c looks up a while c is still being computed, and both keys then share one
  // handle.
  auto outer = cache_get_or_insert<ColorSpaceHandle>(cache, c, [&] {
    return cache_get_or_insert<ColorSpaceHandle>(cache, a, build);
  });
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->get(), first->get());
  // One entry each for a, b and c: the remembered failure counts, the int request added none.
  EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace tovrin::interpret
