/*
 * Pins the names given to annotations to exact values, so that a seed and a counter keep producing
 * the same UUIDs. The mixing step is checked first, then a name built from its outputs, and last
 * the counter that a batch context carries from one name to the next.
 */
#include "engine/annotation_identity.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace {

using namespace varnosta::engine;

TEST(AnnotationIdentity, SplitMixReference) {
  // The first outputs of SplitMix64 from state 0, as its reference
  // implementation gives them.
  EXPECT_EQ(splitmix64_mix(0x9E3779B97F4A7C15ULL), 0xE220A8397B1DCDAFULL);
  // The state grows by the same increment before each output, so the second output is the mix of
  // twice the increment.
  EXPECT_EQ(splitmix64_mix(2 * 0x9E3779B97F4A7C15ULL), 0x6E789E6AA1B965F4ULL);
}

TEST(AnnotationIdentity, NameFromSeedZero) {
  const std::uint64_t a = 0xE220A8397B1DCDAFULL;
  const std::uint64_t b = 0x6E789E6AA1B965F4ULL;
  const std::string expected =
      fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFF,
                  ((b >> 48) & 0x3FFF) | 0x8000, b & 0xFFFFFFFFFFFFULL);
  EXPECT_EQ(annotation_identity_name(0, 0), expected);
  // The top digit of cdaf gives way to the version 4, giving 4daf. In 6e78 the two highest bits
  // are replaced: 0x6E78 & 0x3FFF = 0x2E78, and with 0x8000 that is ae78.
  EXPECT_EQ(expected, "e220a839-7b1d-4daf-ae78-9e6aa1b965f4");
}

// Lower-case hex in groups 8-4-4-4-12, version digit 4, variant 8 to b.
bool is_uuid_v4(const std::string& name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return name[14] == '4' && std::string("89ab").find(name[19]) != std::string::npos;
}

TEST(AnnotationIdentity, FreshNamesAndTheCounter) {
  BatchContext context;
  context.seed = 0x0123456789ABCDEFULL;
  context.modification_date = "D:20240102030405Z";
  const AnnotationIdentity first = new_annotation_identity(context);
  const AnnotationIdentity second = new_annotation_identity(context);
  // A name uses two counter steps, so two names leave it at 4.
  EXPECT_EQ(context.counter, 4u);
  EXPECT_NE(first.name, second.name);
  EXPECT_EQ(first.name.size(), 36u);
  EXPECT_TRUE(is_uuid_v4(first.name)) << first.name;
  EXPECT_TRUE(is_uuid_v4(second.name)) << second.name;
  EXPECT_EQ(first.modification_date, "D:20240102030405Z");
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    EXPECT_TRUE(is_uuid_v4(annotation_identity_name(seed * 7919, seed)));
  }
  BatchContext no_clock;
  // Without a date in the context the identity has none either.
  EXPECT_FALSE(new_annotation_identity(no_clock).modification_date);
}

}  // namespace
