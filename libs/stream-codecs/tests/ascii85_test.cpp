/*
 * Runs the ASCII85 decoder over a table of inputs and compares both the outcome text and the
 * bytes. The cases cover the optional markers, white space, short final groups, faults and the
 * output cap.
 */
#include "stream-codecs/ascii85.hpp"

#include "codec_test_support.hpp"

#include <gtest/gtest.h>

namespace varnosta::codecs {
namespace {

using test_support::bytes;
using test_support::no_cap;
using test_support::outcome;
using test_support::text;

// The output is checked on failure too: corrupt data keeps the groups decoded before the fault,
// while passing the cap leaves nothing.
struct A85Case {
  const char* input;
  std::uint64_t cap;
  Bytes output;
  std::string error;
};

TEST(Ascii85, Cases) {
  // A final group of four characters gives three bytes. "s8W-!" is 2^32 - 1, the largest group,
  // and one step more in its last character fails. Fault positions count from after the opening
  // "<~", so the second z of "<~9jqo^z9z~>" is at 7, not 9.
  const A85Case cases[] = {
      {"<~z~>", no_cap, bytes({0, 0, 0, 0}), "ok"},
      {"<~9jqo~>", no_cap, bytes({0x4D, 0x61, 0x6E}), "ok"},
      {"9jqo^", no_cap, bytes({0x4D, 0x61, 0x6E, 0x20}), "ok"},
      {"  \n<~9j qo\n^~>", no_cap, bytes({0x4D, 0x61, 0x6E, 0x20}), "ok"},
      {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", no_cap, text("Man is distinguished"), "ok"},
      {"9~>", no_cap, {}, "ASCII85Decode: corrupt data: final group has a single character"},
      {"uuuuu", no_cap, {}, "ASCII85Decode: corrupt data: group ending at 4 exceeds 2^32"},
      {"s8W-!", no_cap, bytes({0xFF, 0xFF, 0xFF, 0xFF}), "ok"},
      {"s8W-\"", no_cap, {}, "ASCII85Decode: corrupt data: group ending at 4 exceeds 2^32"},
      {"uuuu~>", no_cap, {}, "ASCII85Decode: corrupt data: final group exceeds 2^32"},
      {"<~9jqo^z9z~>", no_cap, bytes({0x4D, 0x61, 0x6E, 0x20, 0, 0, 0, 0}),
       "ASCII85Decode: corrupt data: 'z' inside a group at 7"},
      {"<~9jqo^v", no_cap, bytes({0x4D, 0x61, 0x6E, 0x20}),
       "ASCII85Decode: corrupt data: invalid character 0x76 at 5"},
      {"9jqo~ junk after the end", no_cap, bytes({0x4D, 0x61, 0x6E}), "ok"},
      {"", no_cap, {}, "ok"},
      {"<~~>", no_cap, {}, "ok"},
      {"zz", 8, bytes({0, 0, 0, 0, 0, 0, 0, 0}), "ok"},
      {"zz", 7, {}, "decoded output exceeds the limit of 7 bytes"},
      {"9jqo^9jqo", 6, {}, "decoded output exceeds the limit of 6 bytes"},
      {"9jqo^9jqo", 7, bytes({0x4D, 0x61, 0x6E, 0x20, 0x4D, 0x61, 0x6E}), "ok"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since the cases share the same checks.
    SCOPED_TRACE(c.input);
    CodecResult r = decode_ascii85(text(c.input), c.cap);
    EXPECT_EQ(outcome(r), c.error);
    EXPECT_EQ(r.data, c.output);
  }
}

}  // namespace
}  // namespace varnosta::codecs
