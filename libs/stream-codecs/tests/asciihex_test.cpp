/*
 * Runs the hexadecimal decoder over a table of inputs, checking the outcome text and the bytes
 * kept on success and on failure.
 */
#include "stream-codecs/asciihex.hpp"

#include "codec_test_support.hpp"

#include <gtest/gtest.h>

namespace varnosta::codecs {
namespace {

using test_support::bytes;
using test_support::no_cap;
using test_support::outcome;
using test_support::text;

struct HexCase {
  const char* input;
  // An explicit length is needed for input with a zero byte, where strlen would stop early.
  std::size_t input_length;  // 0: strlen
  std::uint64_t cap;
  Bytes output;
  std::string error;
};

TEST(AsciiHex, Cases) {
  // The literal with the zero byte is split because "\042" would be read as one octal escape. A
  // last odd digit is padded with 0, so "6" gives 0x60, and that byte counts towards the cap. A
  // digit still waiting for its pair is dropped when a fault follows, as in "4G".
  const HexCase cases[] = {
      {"61 62 6", 0, no_cap, bytes({0x61, 0x62, 0x60}), "ok"},
      {"4G", 0, no_cap, bytes({}),
       "ASCIIHexDecode: corrupt data: invalid character 0x47 at offset 1"},
      {"414>4z", 0, no_cap, bytes({0x41, 0x40}), "ok"},
      {"aBcD eF\t\r\n\f", 0, no_cap, bytes({0xAB, 0xCD, 0xEF}), "ok"},
      {"41\0"
       "42",
       5, no_cap, bytes({0x41, 0x42}), "ok"},
      {"4142 ~", 0, no_cap, bytes({0x41, 0x42}),
       "ASCIIHexDecode: corrupt data: invalid character 0x7e at offset 5"},
      {"", 0, no_cap, {}, "ok"},
      {">", 0, no_cap, {}, "ok"},
      {"414243", 0, 3, bytes({0x41, 0x42, 0x43}), "ok"},
      {"414243", 0, 2, {}, "decoded output exceeds the limit of 2 bytes"},
      {"41424", 0, 2, {}, "decoded output exceeds the limit of 2 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Bytes input = c.input_length != 0 ? Bytes(c.input, c.input + c.input_length) : text(c.input);
    CodecResult r = decode_ascii_hex(input, c.cap);
    EXPECT_EQ(outcome(r), c.error);
    EXPECT_EQ(r.data, c.output);
  }
}

}  // namespace
}  // namespace varnosta::codecs
