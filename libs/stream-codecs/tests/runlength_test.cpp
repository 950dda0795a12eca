/*
 * Runs the run-length decoder over a table of inputs, each with an output cap, and checks the
 * outcome text, the decoded bytes and the reported byte count together. Failing rows are checked
 * the same way as good ones, so partial output is pinned too.
 */
#include "stream-codecs/runlength.hpp"

#include "codec_test_support.hpp"

#include <gtest/gtest.h>

namespace varnosta::codecs {
namespace {

using test_support::bytes;
using test_support::no_cap;
using test_support::outcome;

struct RunLengthCase {
  const char* name;
  Bytes input;
  std::uint64_t cap;
  Bytes output;  // the output, or the partial output of a failure
  std::string error;
};

TEST(RunLength, Cases) {
  // First row traced: 0x02 copies 2 + 1 = 3 bytes, 0xFD repeats 0x44 for 257 - 253 = 4 times, 0x80
  // ends the data and 0xFF is not looked at. Truncated rows keep what was decoded; rows over the
  // cap expect no output, even where a byte would have fitted.
  const RunLengthCase cases[] = {
      {"literal, repeat, end, ignored tail",
       bytes({0x02, 0x41, 0x42, 0x43, 0xFD, 0x44, 0x80, 0xFF}), no_cap,
       bytes({0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x44}), "ok"},
      {"truncated literal", bytes({0x05, 0x41, 0x42}), no_cap, bytes({0x41, 0x42}),
       "RunLengthDecode: corrupt data: truncated literal run"},
      {"truncated repeat", bytes({0x00, 0x41, 0xFE}), no_cap, bytes({0x41}),
       "RunLengthDecode: corrupt data: truncated repeat run"},
      {"no end marker", bytes({0x00, 0x41}), no_cap, bytes({0x41}), "ok"},
      {"empty", {}, no_cap, {}, "ok"},
      {"longest repeat", bytes({0x81, 0x07}), no_cap, Bytes(128, 0x07), "ok"},
      {"longest literal",
       [] {
         // 0x7F is the largest literal length: 127 + 1 = 128 bytes follow.
         Bytes b{0x7F};
         for (int i = 0; i < 128; ++i) b.push_back(static_cast<std::uint8_t>(i));
         return b;
       }(),
       no_cap,
       [] {
         Bytes b;
         for (int i = 0; i < 128; ++i) b.push_back(static_cast<std::uint8_t>(i));
         return b;
       }(),
       "ok"},
      {"exactly at the cap", bytes({0xFD, 0x44}), 4, bytes({0x44, 0x44, 0x44, 0x44}), "ok"},
      {"repeat over the cap",
       bytes({0x00, 0x41, 0xFD, 0x44}),
       4,
       {},
       "decoded output exceeds the limit of 4 bytes"},
      {"literal over the cap",
       bytes({0x02, 0x41, 0x42, 0x43}),
       2,
       {},
       "decoded output exceeds the limit of 2 bytes"},
      {"truncated literal over the cap",
       bytes({0x05, 0x41, 0x42}),
       1,
       {},
       "decoded output exceeds the limit of 1 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodecResult r = decode_run_length(c.input, c.cap);
    EXPECT_EQ(outcome(r), c.error);
    EXPECT_EQ(r.data, c.output);
    // Must hold on failure as well, where data may be partial or empty.
    EXPECT_EQ(r.produced, r.data.size());
  }
}

}  // namespace
}  // namespace varnosta::codecs
