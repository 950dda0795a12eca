/*
 * Checks RC4 against published key stream and against itself. The cipher XORs its key stream onto
 * the data, so enciphering zeros lays the stream bare, and a second pass with the same key
 * restores the input. An Rc4 object carries its place in the stream from one apply to the next,
 * while each rc4 call starts afresh.
 */
#include "pdf/rc4.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

// An odd last digit is dropped: "abc" gives the single byte ab.
std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct KeyStreamCase {
  std::string key;
  std::size_t offset;
  std::string expected;  // 16 bytes of key stream at the offset
};

// RFC 6229, test vectors for the 40-bit and 128-bit keys.
const KeyStreamCase rfc6229_cases[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 496, "42b7d0cdd918a8a33dd51781c81f4041"},
    {"0102030405", 1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce30107681515 49f3873f"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

TEST(Rc4, KeyStreamMatchesRfc6229) {
  for (const KeyStreamCase& c : rfc6229_cases) {
    std::string expected = c.expected;
    // hex takes characters two by two and skips none, so a space would shift the pairs after it.
    std::erase(expected, ' ');
    // At offset 240 this makes 256 zeros, and the window is bytes 240 to 255.
    const std::vector<std::uint8_t> zeros(c.offset + 16, 0);
    const std::vector<std::uint8_t> stream = rc4(hex(c.key), zeros);
    const std::vector<std::uint8_t> window(stream.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                           stream.end());
    EXPECT_EQ(window, hex(expected)) << c.key << " at " << c.offset;
  }
}

TEST(Rc4, PiecewiseEqualsWholeAndDecryptInverts) {
  const std::vector<std::uint8_t> key = hex("0102030405060708090a0b0c0d0e0f10");
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> whole = rc4(key, data);

  std::vector<std::uint8_t> pieces = data;
  Rc4 cipher(key);
  // Pieces of 3, 500 and 497 bytes, in order; a cipher that restarted at a cut would differ from
  // there on.
  cipher.apply(std::span<std::uint8_t>(pieces).first(3));
  cipher.apply(std::span<std::uint8_t>(pieces).subspan(3, 500));
  cipher.apply(std::span<std::uint8_t>(pieces).subspan(503));
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(rc4(key, whole), data);
}

TEST(Rc4, EmptyKeyLeavesDataUnchanged) {
  const std::vector<std::uint8_t> data = {1, 2, 3};
  EXPECT_EQ(rc4({}, data), data);
}

}  // namespace
}  // namespace varnosta::pdf
