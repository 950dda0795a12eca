/*
 * Checks the limit on the number of segments in one decoding, first with a stream exactly at the
 * limit and then with one segment more.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <gtest/gtest.h>

#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::Bytes;

TEST(Jbig2EntryHeavy, TooManySegments) {
  // 1,048,576 segments (globals and page together) are accepted; one more
  // is not.
  const Bytes one = testing::segment(1, 52, {});
  const Bytes globals = testing::segment(0, 48, testing::page_information(10, 10));
  Bytes stream;
  stream.reserve(one.size() * 1048576);
  // Counts from 1 because the page information segment in the globals is the first of the total.
  for (std::uint32_t i = 1; i < 1048576; ++i) stream.insert(stream.end(), one.begin(), one.end());
  EXPECT_TRUE(decode_jbig2(stream, std::span<const std::uint8_t>(globals)));
  stream.insert(stream.end(), one.begin(), one.end());
  EXPECT_EQ(decode_jbig2(stream, std::span<const std::uint8_t>(globals)).error(),
            (Jbig2Error{Jbig2ErrorKind::Limit, 7}));
}

}  // namespace
}  // namespace tovrin::jbig2
