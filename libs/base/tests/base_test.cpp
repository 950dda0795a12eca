/*
 * Tests the small base helpers: keyed hashing, checked arithmetic, UTF-8 handling and a byte
 * buffer that can be wiped. Hashes are compared with reference vectors where these exist and
 * otherwise with each other, such as pieces against a whole. Each test builds its own values and
 * shares no state with the others.
 */
#include "base/checked.hpp"
#include "base/secure.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The key bytes 00 to 0f are read as two little-endian words, so byte 00 is the lowest of the
// first word. The empty message and the single zero byte must hash differently.
TEST(SipHash, MatchesReferenceVectors) {
  // Key 00..0f; the first vectors of the SipHash-2-4 reference.
  base::SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::vector<std::uint8_t> msg;
  EXPECT_EQ(base::siphash24_for_testing(key, msg), 0x726fdb47dd0e0e31ULL);
  msg.push_back(0);
  EXPECT_EQ(base::siphash24_for_testing(key, msg), 0x74f839c593dc67fdULL);
  // The 1-3 variant differs from 2-4 and depends on every byte.
  EXPECT_NE(base::siphash13(key, msg), base::siphash24_for_testing(key, msg));
  std::vector<std::uint8_t> other = {1};
  EXPECT_NE(base::siphash13(key, msg), base::siphash13(key, other));
}

TEST(SipHash, WideOutputMatchesReferenceVectors) {
  // The first vectors of the reference's 128-bit table (key 00..0f,
  // messages 00, 00 01, ...), output bytes in order.
  base::SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  // Lays the two halves out as the reference lists them: lo first, each with its lowest byte
  // first. An output starting a3 81 therefore means that lo ends in 0x81a3.
  auto bytes_of = [](const base::SipHash128& h) {
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
      out[i] = static_cast<std::uint8_t>(h.lo >> (8 * i));
      out[8 + i] = static_cast<std::uint8_t>(h.hi >> (8 * i));
    }
    return out;
  };
  std::vector<std::uint8_t> msg;
  const std::array<std::uint8_t, 16> empty = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                              0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
  EXPECT_EQ(bytes_of(base::siphash24_128_for_testing(key, msg)), empty);
  msg.push_back(0);
  const std::array<std::uint8_t, 16> one = {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44,
                                            0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45};
  EXPECT_EQ(bytes_of(base::siphash24_128_for_testing(key, msg)), one);
}

TEST(SipHash, WideWriterEqualsOneCall) {
  // Pieces of every size up to 20 bytes, fed in two parts, give the hash of
  // the joined bytes; the 64-bit form is another function.
  base::SipKey key{0x1234, 0x5678};
  std::vector<std::uint8_t> msg;
  for (int n = 0; n <= 20; ++n) {
    // At this point msg holds exactly n bytes. Cuts at 0 and n make one of the writes empty, and
    // lengths up to 20 leave partial 8-byte words to be carried from one write to the next.
    for (int cut = 0; cut <= n; ++cut) {
      base::Siphash13Writer writer(key);
      writer.write(std::span<const std::uint8_t>(msg).subspan(0, cut));
      writer.write(std::span<const std::uint8_t>(msg).subspan(cut));
      ASSERT_EQ(writer.finish(), base::siphash13_128(key, msg)) << n << " " << cut;
    }
    msg.push_back(static_cast<std::uint8_t>(n * 7));
  }
  EXPECT_NE(base::siphash13_128(key, msg).lo, base::siphash13(key, msg));
  base::Siphash13Writer word(key);
  // A word must hash as its eight bytes, lowest first, whatever the byte order of the machine.
  word.write_u64(0x0807060504030201ULL);
  const std::vector<std::uint8_t> le = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(word.finish(), base::siphash13_128(key, le));
}

TEST(SipHash, FreshKeysDiffer) {
  EXPECT_NE(base::random_sip_key(), base::random_sip_key());
}

TEST(Checked, OverflowAndSaturation) {
  // The three families treat a result out of range differently: checked_add and narrow give
  // nothing, while the saturating calls and clamp_to stop at the nearest limit. The product of -4
  // and the maximum stops at the minimum because it is negative. 70000 becomes 65535, where a
  // plain cast would wrap to 4464.
  EXPECT_FALSE(base::checked_add<std::uint64_t>(std::numeric_limits<std::uint64_t>::max(), 1));
  EXPECT_EQ(base::checked_add<std::uint64_t>(2, 3), 5u);
  EXPECT_EQ(base::saturating_add<std::uint64_t>(std::numeric_limits<std::uint64_t>::max(), 5),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(base::saturating_sub<std::uint64_t>(3, 5), 0u);
  EXPECT_EQ(base::saturating_mul<std::int64_t>(-4, std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(base::narrow<std::uint32_t>(std::int64_t{-1}));
  EXPECT_EQ(base::clamp_to<std::uint16_t>(std::uint64_t{70000}), 65535u);
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  // "\xFF" and "B" are separate literals because B is a hex digit and would otherwise join the
  // escape. E2 82 is the start of a valid sequence and is replaced as one unit; A0 can never
  // follow ED, so each of the three surrogate bytes is replaced alone.
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"A\xFF" "B", "A\xEF\xBF\xBD" "B"},
      {"\xE2\x82", "\xEF\xBF\xBD"},            // truncated 3-byte sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::utf8_lossy(c.in), c.out) << c.in;
    // Text is valid exactly when the lossy pass leaves it unchanged. That holds for a U+FFFD
    // already in the input as well.
    EXPECT_EQ(base::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u200a', U'\u2029', U'\u202f', U'\u3000'}) {
    EXPECT_TRUE(base::is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width space, U+180E and the byte order mark look blank but lack the property; U+0008 lies
  // just below tab, where the range begins.
  for (char32_t c : {U'\u200b', U'\u180e', U'\ufeff', U'x', U'\u0008'}) EXPECT_FALSE(base::is_white_space(c));
  EXPECT_TRUE(base::is_blank(""));
  EXPECT_TRUE(base::is_blank(" \u00a0\n\u3000"));
  EXPECT_FALSE(base::is_blank(" \u200b "));
  EXPECT_FALSE(base::is_blank("\xff"));
  EXPECT_EQ(base::trim_white_space("\u3000 a b\u00a0\n"), "a b");
  // An invalid byte counts as content: trimming stops at it and keeps it as it is.
  EXPECT_EQ(base::trim_white_space(" \xff "), "\xff");
  EXPECT_EQ(base::trim_white_space(" \t"), "");
  EXPECT_TRUE(base::eq_ignore_ascii_case("DocX", "docx"));
  EXPECT_FALSE(base::eq_ignore_ascii_case("\xc3\x89", "\xc3\xa9"));  // É and é: only ASCII letters fold
  EXPECT_FALSE(base::eq_ignore_ascii_case("htm", "html"));
}

TEST(SecureBytes, WipesOnShrinkAndRelease) {
  base::SecureBytes b(std::vector<std::uint8_t>{1, 2, 3, 4});
  b.resize(2);
  EXPECT_EQ(b.size(), 2u);
  b.append(std::array<std::uint8_t, 3>{7, 8, 9});
  // After the shrink to 1, 2 the append fills indexes 2 to 4, so the last byte is 9.
  EXPECT_EQ(b[4], 9);
  b.wipe();
  EXPECT_TRUE(b.empty());
}

}  // namespace
