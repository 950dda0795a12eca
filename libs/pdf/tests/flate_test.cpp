#include "pdf/flate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>

namespace varnosta::pdf {
namespace {

using codecs::Bytes;
using codecs::CodecParameters;
using codecs::CodecResult;
using codecs::StreamCodecError;

constexpr std::uint64_t no_cap = std::numeric_limits<std::uint64_t>::max();

std::string outcome(const CodecResult& r) { return r.ok() ? "ok" : r.error->text(); }

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Raw deflate (no zlib wrapper) of `data`.
Bytes raw_deflate(const Bytes& data, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zlib_of(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 6), Z_OK);
  out.resize(size);
  return out;
}

Bytes sample(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>("abcdefgh"[gen() % 8]);
  return out;
}

FlateStepResult step(const Bytes& input, std::uint64_t cap = no_cap,
                     CodecParameters parameters = {}, std::uint64_t pre = 0,
                     std::uint64_t room = unbounded_room, std::uint64_t limit = no_cap) {
  return decode_flate_step(input, cap, parameters, pre, room, limit, std::nullopt);
}

// A stored block of one byte 'A' then an empty final stored block. Its first
// two bytes, 78 01, pass the zlib header check, but read from byte 2 the
// block lengths do not match.
const Bytes header_lookalike =
    bytes({0x78, 0x01, 0x00, 0xFE, 0xFF, 0x41, 0x01, 0x00, 0x00, 0xFF, 0xFF});

TEST(Flate, HeaderAndRawDeflate) {
  const Bytes data = sample(10000);
  const Bytes wrapped = zlib_of(data);
  ASSERT_EQ(wrapped[0], 0x78);
  ASSERT_EQ(wrapped[1], 0x9C);
  FlateStepResult z = step(wrapped);
  EXPECT_EQ(outcome(z.result), "ok");
  EXPECT_EQ(z.result.data, data);
  EXPECT_FALSE(z.retried);

  FlateStepResult raw = step(raw_deflate(data));
  EXPECT_EQ(outcome(raw.result), "ok");
  EXPECT_EQ(raw.result.data, data);
  EXPECT_FALSE(raw.retried);
}

TEST(Flate, TrailerIsNeverChecked) {
  const Bytes data = sample(500);
  Bytes wrong_adler = zlib_of(data);
  wrong_adler.back() ^= 0xFF;
  EXPECT_EQ(step(wrong_adler).result.data, data);
  EXPECT_TRUE(step(wrong_adler).result.ok());

  Bytes garbage_after = zlib_of(data);
  garbage_after.insert(garbage_after.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
  EXPECT_EQ(step(garbage_after).result.data, data);

  Bytes no_trailer = zlib_of(data);
  no_trailer.resize(no_trailer.size() - 4);
  EXPECT_EQ(outcome(step(no_trailer).result), "ok");
}

TEST(Flate, PresetDictionaryRefused) {
  FlateStepResult r = step(bytes({0x78, 0xBB, 0x01, 0x02, 0x03, 0x04, 0x4B, 0x04, 0x00}));
  EXPECT_EQ(outcome(r.result),
            "FlateDecode: corrupt data: zlib preset dictionary is not allowed in PDF");
  EXPECT_TRUE(r.result.data.empty());
  EXPECT_FALSE(r.retried);
}

TEST(Flate, LookalikeHeaderIsRetriedAsRawDeflate) {
  FlateStepResult r = step(header_lookalike);
  EXPECT_EQ(outcome(r.result), "ok");
  EXPECT_EQ(r.result.data, bytes({0x41}));
  EXPECT_TRUE(r.retried);

  // When the retry fails with Corrupt too, the first failure stays.
  FlateStepResult both = step(bytes({0x78, 0x01, 0x07}));
  EXPECT_EQ(outcome(both.result),
            "FlateDecode: corrupt data: deflate decompression error: invalid block type");
  EXPECT_TRUE(both.retried);

  // A retry that is not affordable: room below twice the pre-charge.
  FlateStepResult poor = step(header_lookalike, no_cap, {}, 11, 21);
  EXPECT_EQ(outcome(poor.result), "more image decoding than one operation may do");
  EXPECT_TRUE(poor.retried);
  FlateStepResult enough = step(header_lookalike, no_cap, {}, 11, 23);
  EXPECT_EQ(outcome(enough.result), "ok");

  // The retry's cap is what the room leaves after both pre-charges, at most
  // the chain's limit.
  EXPECT_EQ(outcome(step(header_lookalike, no_cap, {}, 11, 23, 0).result),
            "decoded output exceeds the limit of 0 bytes");
  EXPECT_EQ(outcome(step(header_lookalike, no_cap, {}, 11, 22, 1).result),
            "decoded output exceeds the limit of 0 bytes");
  EXPECT_EQ(outcome(step(header_lookalike, no_cap, {}, 11, 23, 1).result), "ok");
}

TEST(Flate, DamagedData) {
  const Bytes data = sample(100000);
  Bytes cut = zlib_of(data);
  cut.resize(cut.size() / 2);
  FlateStepResult r = step(cut);
  EXPECT_EQ(outcome(r.result), "FlateDecode: corrupt data: unexpected end of deflate data");
  EXPECT_FALSE(r.result.data.empty());
  EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(r.result.data.size())),
            r.result.data);
  EXPECT_FALSE(r.retried);  // there was partial output

  // Block type 3 does not exist.
  EXPECT_EQ(outcome(step(bytes({0x07, 0x00})).result),
            "FlateDecode: corrupt data: deflate decompression error: invalid block type");
  EXPECT_EQ(outcome(step({}).result), "FlateDecode: corrupt data: unexpected end of deflate data");
}

// zlib data of `data` that stops after a flush of kind `flush`, with no last
// block and no Adler-32, as Acrobat leaves some of its streams.
Bytes flushed(const Bytes& data, int flush) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, flush), Z_OK);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Data that stops right after a sync or full flush is whole, with a zlib
// header or without, also when an end of line follows it; data cut off
// anywhere else, damaged before the flush, or with other bytes after it,
// stays damaged with what was read.
TEST(Flate, DataThatStopsAfterAFlush) {
  const Bytes data = sample(100000);
  const Bytes sync = flushed(data, Z_SYNC_FLUSH);
  ASSERT_TRUE(std::equal(sync.end() - 4, sync.end(), bytes({0x00, 0x00, 0xFF, 0xFF}).begin()));
  // Output that fills the first buffer (4096 bytes) exactly at the flush.
  const Bytes page = sample(4096);
  const Bytes page_sync = flushed(page, Z_SYNC_FLUSH);
  ASSERT_LE(page_sync.size() * 2, 4096u);
  const Bytes nothing;
  struct Case {
    const char* name;
    Bytes input;
    const Bytes* whole;  // what it decodes to when it is whole
  };
  const Case cases[] = {
      {"sync flush", sync, &data},
      {"full flush", flushed(data, Z_FULL_FLUSH), &data},
      {"raw deflate", Bytes(sync.begin() + 2, sync.end()), &data},
      {"end of line after", joined(sync, bytes({'\r', '\n'})), &data},
      {"output full at the flush", page_sync, &page},
      {"flush of nothing", flushed({}, Z_SYNC_FLUSH), &nothing},
      {"cut in the flush mark", Bytes(sync.begin(), sync.end() - 1), nullptr},
      {"cut before the flush mark", Bytes(sync.begin(), sync.end() - 4), nullptr},
      {"cut halfway",
       Bytes(sync.begin(), sync.begin() + static_cast<std::ptrdiff_t>(sync.size() / 2)), nullptr},
      {"garbage after", joined(sync, bytes({'x', 'y'})), nullptr},
      {"garbage then end of line", joined(sync, bytes({'x', '\n'})), nullptr},
      // White space that inflates to a byte, 'R', as a fixed block begun.
      {"white space that inflates", joined(sync, bytes({'\n', '\n'})), nullptr},
      // A block of the type that does not exist, then a flush mark.
      {"damaged before the flush", joined(sync, bytes({0x07, 0x00, 0x00, 0xFF, 0xFF})), nullptr},
  };
  for (const Case& c : cases) {
    FlateStepResult r = step(c.input);
    if (c.whole != nullptr) {
      EXPECT_EQ(outcome(r.result), "ok") << c.name;
      EXPECT_TRUE(r.result.data == *c.whole) << c.name;
      continue;
    }
    EXPECT_FALSE(r.result.ok()) << c.name;
    // What was read begins with the data, or is a beginning of it.
    const std::size_t common = std::min(r.result.data.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(common),
                           r.result.data.begin()))
        << c.name;
  }
  // Under a cap the flushed data fits exactly, and one byte short it does not.
  EXPECT_EQ(outcome(step(sync, data.size()).result), "ok");
  EXPECT_EQ(outcome(step(sync, data.size() - 1).result),
            "decoded output exceeds the limit of 99999 bytes");
}

TEST(Flate, OutputCap) {
  const Bytes data = sample(70000);
  const Bytes raw = raw_deflate(data);
  for (std::uint64_t cap : {std::uint64_t{70000}, std::uint64_t{70001}, no_cap}) {
    CodecResult r = inflate_raw(raw, cap);
    EXPECT_EQ(outcome(r), "ok") << cap;
    EXPECT_EQ(r.data, data);
  }
  for (std::uint64_t cap :
       {std::uint64_t{0}, std::uint64_t{4095}, std::uint64_t{4096}, std::uint64_t{69999}}) {
    CodecResult r = inflate_raw(raw, cap);
    EXPECT_EQ(outcome(r), "decoded output exceeds the limit of " + std::to_string(cap) + " bytes");
    EXPECT_TRUE(r.data.empty());
  }
  // An empty deflate stream under a cap of 0.
  EXPECT_EQ(outcome(inflate_raw(bytes({0x03, 0x00}), 0)), "ok");
  // A bomb: a megabyte of zeros from about a kilobyte stays within the cap.
  const Bytes bomb = raw_deflate(Bytes(1 << 20, 0), 9);
  ASSERT_LT(bomb.size(), 2000u);
  EXPECT_EQ(outcome(inflate_raw(bomb, 100000)), "decoded output exceeds the limit of 100000 bytes");
}

TEST(Flate, PredictorFollows) {
  CodecParameters p;
  p.predictor = 12;
  p.columns = 3;
  FlateStepResult r = step(zlib_of(bytes({2, 1, 1, 1, 2, 1, 1, 1})), no_cap, p);
  EXPECT_EQ(outcome(r.result), "ok");
  EXPECT_EQ(r.result.data, bytes({1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(r.result.produced, 8u);

  // Rows without their type bytes, noticed through the row hint.
  p.predictor = 15;
  p.columns = 4;
  const Bytes samples = sample(40);
  FlateStepResult hinted =
      decode_flate_step(zlib_of(samples), no_cap, p, 0, unbounded_room, no_cap, 10);
  EXPECT_EQ(outcome(hinted.result),
            "FlateDecode: corrupt data: PNG predictor 15 declared, but its 10 rows carry no "
            "filter-type bytes: read as unpredicted samples");
  EXPECT_EQ(hinted.result.data, samples);
}

TEST(Flate, CompressAtLevelSix) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
    const Bytes data = sample(n);
    const Bytes ours = zlib_compress(data);
    EXPECT_EQ(ours, zlib_of(data)) << n;  // compress2 at level 6 writes the same bytes
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(ours[0], 0x78);
    EXPECT_EQ(ours[1], 0x9C);
    FlateStepResult back = step(ours);
    EXPECT_EQ(outcome(back.result), "ok");
    EXPECT_EQ(back.result.data, data);
  }
}

}  // namespace
}  // namespace varnosta::pdf
