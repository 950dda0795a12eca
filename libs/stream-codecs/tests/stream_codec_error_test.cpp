/*
 * Pins the exact wording of codec errors, both through text() and through the free formatting
 * function, so changing a message breaks these checks.
 */
#include "stream-codecs/stream_codec_error.hpp"

#include <gtest/gtest.h>

namespace varnosta::codecs {
namespace {

TEST(StreamCodecError, Texts) {
  EXPECT_EQ(StreamCodecError::corrupt("LZWDecode", "code 300 not in table (next 260)").text(),
            "LZWDecode: corrupt data: code 300 not in table (next 260)");
  EXPECT_EQ(StreamCodecError::output_limit(268435456).text(),
            "decoded output exceeds the limit of 268435456 bytes");
  EXPECT_EQ(StreamCodecError::unsupported("DCTDecode").text(), "unsupported filter: DCTDecode");
  EXPECT_EQ(StreamCodecError::budget().text(), "more image decoding than one operation may do");
  // The largest 64-bit unsigned value: it would print differently if the limit passed through a
  // signed or narrower type.
  EXPECT_EQ(fmt_stream_codec_error(StreamCodecError::output_limit(18446744073709551615u)),
            "decoded output exceeds the limit of 18446744073709551615 bytes");
}

}  // namespace
}  // namespace varnosta::codecs
