// The decoder on small streams put together in the test: every refusal
// with its kind, the admission limits, the damage that is tolerated, and
// the values of reconstruction.
#include "jpeg/jpeg.hpp"

#include "decoder_state.hpp"
#include "stream_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace jpeg_test;
using varnosta::jpeg::decode_jpeg;
using varnosta::jpeg::JpegErrorKind;
using varnosta::jpeg::JpegImage;
using varnosta::jpeg::JpegLimits;

// Room for 2^30 pixels and 4 GiB, so the small streams here never meet a limit; the admission test
// passes its own limits to decode_jpeg.
constexpr JpegLimits roomy{1u << 30, std::uint64_t{1} << 32};

// decode_jpeg takes the Adobe flag and transform from its caller, so the tests set them as
// arguments and need no Adobe segment in the stream.
std::expected<JpegImage, varnosta::jpeg::JpegError> decode(const Bytes& data, bool adobe_present = false,
                                                           std::uint8_t adobe_transform = 0) {
  return decode_jpeg(data, roomy, adobe_present, adobe_transform);
}

// Holds for 8-bit images only: std::get throws std::bad_variant_access when the samples are the
// 16-bit vector of a 12-bit image.
const std::vector<std::uint8_t>& narrow(const JpegImage& image) {
  return std::get<std::vector<std::uint8_t>>(image.samples);
}

// One 8x8 gray block: DC difference `dc`, no AC coefficients.
Bytes one_block(std::int32_t dc, std::uint8_t q = 1) {
  // With only a DC, the block is flat at dc x q / 8 + 128, since c0 squared is an eighth; dc 16
  // with q 1 gives 130.
  return cat({gray_head(8, 8, q), BitWriter().dc(dc).eob().finish(), eoi()});
}

// A progressive gray head: SOI, DQT, SOF2, DHT.
Bytes progressive_head(std::uint16_t height, std::uint16_t width, std::uint8_t q = 1) {
  // Ends before any SOS, because a progressive stream needs several scans with parameters of their
  // own and the tests add those themselves.
  return cat({soi(), dqt(0, q), gray_sof(0xC2, height, width), dht_dc(0), dht_ac(0)});
}

// Sampling 0x11 is H = 1 and V = 1, so no component is subsampled and an interleaved MCU takes one
// block from each component of the scan.
const Bytes three_components = sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});

// One stream that must fail. Both the kind and the exact message are compared, so a changed
// wording in the decoder has to be changed here too.
struct Refusal {
  const char* name;
  Bytes data;
  JpegErrorKind kind;
  std::string message;
};

// A stream that decodes is reported and skipped, because error() may not be called on a result
// that holds an image; the remaining cases still run.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    const auto result = decode(c.data);
    if (result) {
      ADD_FAILURE() << c.name << ": decoded";
      continue;
    }
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
}

// The decoder stops at its first error, so each stream is kept sound up to the flaw it is named
// for, and the message tells which check fired.
TEST(JpegDecoder, RefusesBadStreamsAndSegments) {
  constexpr auto M = JpegErrorKind::Malformed;
  // Has no Huffman tables: the scan header cases built on it must be refused for their component
  // or table ids before a missing table could matter.
  const Bytes head = cat({soi(), dqt(0, 1), gray_sof(0xC0, 8, 8)});
  // Class 0, slot 0, then the sixteen counts. They add up to 3 while one byte is left after the
  // first 17, so read_dht fails before building a table.
  Bytes short_table = {0x00, 3};
  short_table.insert(short_table.end(), 15, 0);
  short_table.push_back(7);  // three symbols counted, one present
  // The symbols are all present here, so the length check passes and build_huffman_table is the
  // one to refuse: code reaches 3 where length 1 allows 2.
  Bytes three_codes_of_length_one = {0x00, 3};
  three_codes_of_length_one.insert(three_codes_of_length_one.end(), 15, 0);
  three_codes_of_length_one.insert(three_codes_of_length_one.end(), {0, 1, 2});
  // One code of length 1 with its symbol, a table that builds without error, which leaves the
  // class nibble 2 as the only thing to refuse.
  Bytes class_two = {0x20, 1};
  class_two.insert(class_two.end(), 15, 0);
  class_two.push_back(0);
  // The same sound table with class 0 and slot 4, one past the last slot.
  Bytes slot_four = class_two;
  slot_four[0] = 0x04;
  // The precision nibble 0 asks for 64 bytes of values and three follow.
  const Bytes short_dqt = segment(0xDB, {0x00, 1, 2, 3});
  // Some rows depend on byte layout. DAC value 0x12 is U = 1 under L = 2, while the slot 4 rows
  // carry valid values so that the id is what fails. The frame header stores height before width,
  // but the zero width message prints width first, hence 0x8.
  expect_refusals({
      {"empty", {}, M, "not a JPEG stream"},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xD8}, M, "not a JPEG stream"},
      {"SOI alone", soi(), M, "no frame header"},
      {"SOI and EOI", cat({soi(), eoi()}), M, "no frame header"},
      {"frame without scans", cat({head, eoi()}), M, "the file ends before any image data"},
      {"segment length 1", cat({soi(), {0xFF, 0xE0, 0x00, 0x01}}), M, "bad marker segment length"},
      {"segment past the end", cat({soi(), {0xFF, 0xE0, 0x00, 0x10, 1, 2}}), M,
       "marker segment runs past the end of the file"},
      {"short DRI", cat({soi(), segment(0xDD, {0x00})}), M, "segment too short"},
      {"short DQT", cat({soi(), short_dqt}), M, "segment too short"},
      {"frame without its component count", cat({soi(), segment(0xC0, {8, 0, 8, 0, 8})}), M,
       "segment too short"},
      {"scan without Ss, Se and AhAl", cat({head, dht_dc(0), dht_ac(0), segment(0xDA, {1, 1, 0x00})}), M,
       "segment too short"},
      {"quantization table 4", cat({soi(), dqt(4, 1)}), M, "bad quantization table id"},
      {"Huffman table of 10 bytes", cat({soi(), segment(0xC4, Bytes(10, 0))}), M, "Huffman table too short"},
      {"Huffman symbols missing", cat({soi(), segment(0xC4, short_table)}), M, "Huffman table too short"},
      {"three codes of length 1", cat({soi(), segment(0xC4, three_codes_of_length_one)}), M,
       "Huffman table has too many codes"},
      {"Huffman class 2", cat({soi(), segment(0xC4, class_two)}), M, "bad Huffman table id"},
      {"Huffman slot 4", cat({soi(), segment(0xC4, slot_four)}), M, "bad Huffman table id"},
      {"odd DAC", cat({soi(), segment(0xCC, {0x00})}), M, "DAC segment too short"},
      {"DAC L above U", cat({soi(), segment(0xCC, {0x00, 0x12})}), M, "DAC conditioning has L > U"},
      {"DAC Kx 0", cat({soi(), segment(0xCC, {0x10, 0})}), M, "DAC Kx out of range"},
      {"DAC Kx 64", cat({soi(), segment(0xCC, {0x10, 64})}), M, "DAC Kx out of range"},
      {"DAC DC slot 4", cat({soi(), segment(0xCC, {0x04, 0x10})}), M, "bad DAC table id"},
      {"DAC AC slot 4", cat({soi(), segment(0xCC, {0x14, 5})}), M, "bad DAC table id"},
      {"DAC class 2", cat({soi(), segment(0xCC, {0x20, 5})}), M, "bad DAC table class"},
      {"H of 0", cat({soi(), sof(0xC0, 8, 8, 8, {{1, 0x01, 0}})}), M, "bad component sampling factors or table"},
      {"V of 5", cat({soi(), sof(0xC0, 8, 8, 8, {{1, 0x15, 0}})}), M, "bad component sampling factors or table"},
      {"Tq of 4", cat({soi(), sof(0xC0, 8, 8, 8, {{1, 0x11, 4}})}), M, "bad component sampling factors or table"},
      {"zero width", cat({soi(), gray_sof(0xC0, 8, 0)}), M, "zero-sized image 0x8"},
      {"scan first", cat({soi(), sos({{1, 0}})}), M, "scan before the frame header"},
      {"no scan components", cat({head, segment(0xDA, {0, 0, 63, 0})}), M, "bad number of scan components"},
      {"five scan components", cat({head, segment(0xDA, {5, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 63, 0})}), M,
       "bad number of scan components"},
      {"unknown component", cat({head, sos({{9, 0x00}})}), M, "scan names an unknown component"},
      {"DC table 4", cat({head, sos({{1, 0x40}})}), M, "bad entropy table id"},
      {"AC table 4", cat({head, sos({{1, 0x04}})}), M, "bad entropy table id"},
  });
}

// These are forms of JPEG the decoder recognises and declines, so the kind is Unsupported and not
// Malformed. A height of 0 belongs here because it announces a DNL marker, whereas a width of 0
// has no such meaning and counts as malformed above.
TEST(JpegDecoder, RefusesWhatItDoesNotDecode) {
  constexpr auto U = JpegErrorKind::Unsupported;
  // Already holds a frame header, so the one appended in the last case is the second.
  const Bytes frame = cat({soi(), dqt(0, 1), gray_sof(0xC0, 8, 8)});
  expect_refusals({
      {"lossless", cat({soi(), gray_sof(0xC3, 8, 8)}), U, "lossless JPEG is not supported"},
      {"arithmetic lossless", cat({soi(), gray_sof(0xCB, 8, 8)}), U, "lossless JPEG is not supported"},
      {"hierarchical", cat({soi(), gray_sof(0xC5, 8, 8)}), U, "hierarchical JPEG is not supported"},
      {"hierarchical arithmetic", cat({soi(), gray_sof(0xCF, 8, 8)}), U, "hierarchical JPEG is not supported"},
      {"16-bit", cat({soi(), gray_sof(0xC1, 8, 8, 16)}), U, "16-bit DCT JPEG is not supported"},
      {"height in DNL", cat({soi(), gray_sof(0xC0, 0, 8)}), U,
       "JPEG with the height in a DNL marker is not supported"},
      {"two components", cat({soi(), sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}})}), U,
       "JPEG with 2 components is not supported"},
      {"second frame", cat({frame, gray_sof(0xC0, 8, 8)}), U, "JPEG with more than one frame is not supported"},
  });
}

// Having a decoded image does not excuse these: a bad frame, table or scan header is still
// refused. Contrast ToleratesDamageOnceImageDataIsDecoded, where a well-formed scan header naming
// an undefined table only marks the image incomplete.
TEST(JpegDecoder, ErrorsAfterADecodedScanStayFatal) {
  // One whole block is one completed MCU, the point from which damage in scan data starts to be
  // tolerated.
  const Bytes decoded = cat({gray_head(8, 8), BitWriter().dc(0).eob().finish()});
  expect_refusals({
      {"second frame", cat({decoded, gray_sof(0xC0, 8, 8), eoi()}), JpegErrorKind::Unsupported,
       "JPEG with more than one frame is not supported"},
      {"bad table", cat({decoded, dqt(4, 1), eoi()}), JpegErrorKind::Malformed, "bad quantization table id"},
      {"bad scan header", cat({decoded, sos({{9, 0}}), eoi()}), JpegErrorKind::Malformed,
       "scan names an unknown component"},
  });
}

TEST(JpegDecoder, ChecksProgressiveScanParameters) {
  // Tables and component ids are valid, so the scan parameters are all that is left to refuse.
  const Bytes frame = cat({soi(), dqt(0, 1), sof(0xC2, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                           dht_dc(0), dht_ac(0)});
  // The arguments after the components are Ss, Se and the AhAl byte. A DC scan must have Se = 0,
  // an AC scan may name one component only, and 0x0E is Ah = 0 with Al = 14, one above the largest
  // shift allowed.
  const std::vector<std::pair<const char*, Bytes>> scans = {
      {"Se below Ss", sos({{1, 0}}, 5, 3)},
      {"Se of 64", sos({{1, 0}}, 1, 64)},
      {"DC scan with a band", sos({{1, 0}}, 0, 5)},
      {"AC scan of two components", sos({{1, 0}, {2, 0}}, 1, 5)},
      {"Al of 14", sos({{1, 0}}, 1, 5, 0x0E)},
  };
  // No entropy-coded data follows these headers, so the refusal has to come from the header
  // itself.
  for (const auto& [name, scan] : scans) {
    const auto result = decode(cat({frame, scan, eoi()}));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().message, "bad progressive scan parameters") << name;
  }
  // The same bytes mean nothing in a sequential frame.
  const Bytes sequential =
      cat({soi(), dqt(0, 1), three_components, dht_dc(0), dht_ac(0), sos({{1, 0}, {2, 0}}, 1, 5, 0x0E),
           BitWriter().dc(0).eob().dc(0).eob().finish(), sos({{3, 0}}), BitWriter().dc(0).eob().finish(), eoi()});
  // The first scan interleaves components 1 and 2 and the second brings component 3. A complete
  // result shows that Ss = 1, Se = 5 and Al = 14 were ignored, for the DC values were read as
  // usual.
  const auto result = decode(sequential);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->incomplete);
}

TEST(JpegDecoder, RefusesBadEntropyCodedData) {
  constexpr auto M = JpegErrorKind::Malformed;
  // Stops before the Huffman tables, so that the cases can leave out either one.
  const Bytes tables = cat({soi(), dqt(0, 1), gray_sof(0xC0, 8, 8)});
  // A whole, valid block: in the cases about undefined tables the data itself gives no reason to
  // fail.
  const Bytes block = BitWriter().dc(0).eob().finish();
  // Progressive scans that fail must come first: after a completed MCU a
  // failing scan is tolerated.
  const Bytes refine_frame = progressive_head(8, 8);
  // Run 15 plus a value moves on sixteen coefficients, so the four values aim at 16, 32, 48 and
  // 64, and the last lies outside the block.
  const Bytes past_block = BitWriter().dc(0).ac(15, 1).ac(15, 1).ac(15, 1).ac(15, 1).finish();
  // bits(16, 5) is the five-bit code of category 16, and bits(31, 5) matches no code. In the band
  // 1 to 2 a run of 2 lands on coefficient 3. In the refinement of band 1 to 1 a run of 1 passes
  // coefficient 1 and leaves no place for the new value; a refinement symbol may only have size 0
  // or 1.
  expect_refusals({
      {"no quantization table", cat({soi(), gray_sof(0xC0, 8, 8), dht_dc(0), dht_ac(0), sos({{1, 0}}), block}), M,
       "scan uses an undefined quantization table"},
      {"no DC table", cat({tables, dht_ac(0), sos({{1, 0}}), block}), M, "scan uses an undefined DC Huffman table"},
      {"no AC table", cat({tables, dht_dc(0), sos({{1, 0}}), block}), M, "scan uses an undefined AC Huffman table"},
      {"AC table of slot 1", cat({tables, dht_dc(0), dht_ac(0), sos({{1, 0x01}}), block}), M,
       "scan uses an undefined AC Huffman table"},
      {"progressive AC scan without its table",
       cat({soi(), dqt(0, 1), gray_sof(0xC2, 8, 8), dht_dc(0), sos({{1, 0}}, 1, 63), block}), M,
       "scan uses an undefined AC Huffman table"},
      {"DC code not in the table", cat({gray_head(8, 8), BitWriter().bits(31, 5).finish()}), M, "bad Huffman code"},
      {"DC category 16", cat({gray_head(8, 8), BitWriter().bits(16, 5).finish()}), M, "bad DC difference category"},
      {"AC run past coefficient 63", cat({gray_head(8, 8), past_block, eoi()}), M,
       "AC coefficient past the end of the block"},
      {"AC run past the band",
       cat({refine_frame, sos({{1, 0}}, 1, 2),
            BitWriter().ac(2, 1).finish(), eoi()}),
       M, "AC coefficient past the end of the band"},
      {"refinement of size 2",
       cat({refine_frame, sos({{1, 0}}, 1, 5, 0x10),
            BitWriter().symbol(0x02).finish(), eoi()}),
       M, "bad AC refinement category"},
      {"refinement value past the band",
       cat({refine_frame, sos({{1, 0}}, 1, 1, 0x10),
            BitWriter().symbol(0x11).bits(1, 1).finish(), eoi()}),
       M, "AC refinement past the band"},
      {"data cut in the first block", cat({gray_head(8, 8), BitWriter().bits(2, 5).finish(), eoi()}), M,
       "entropy-coded data ends before the scan does"},
  });
  // Arithmetic data (the bytes of the first three were found by a search
  // over short random data).
  const Bytes arithmetic = cat({soi(), dqt(0, 1), gray_sof(0xC9, 8, 8), sos({{1, 0}})});
  // No table segments besides DQT are needed: arithmetic coding uses no Huffman tables, and
  // without a DAC the initial conditioning applies. These byte sequences are tied to that
  // conditioning and to the one-block frame; changing either changes what they decode to.
  expect_refusals({
      {"DC magnitude of 15 doublings", cat({arithmetic, {0xD2, 0xF1, 0x78, 0x91}, eoi()}), M,
       "DC difference out of range"},
      {"AC magnitude of 14 doublings", cat({arithmetic, {0xD5, 0x08, 0xBB, 0x0F, 0x97}, eoi()}), M,
       "AC coefficient out of range"},
      {"AC run past coefficient 63", cat({arithmetic, {0xCB, 0x33, 0x02}, eoi()}), M,
       "AC coefficient past the end of the band"},
      {"data cut at the end of the file", cat({arithmetic, {0x00}}), M,
       "entropy-coded data ends before the scan does"},
  });
}

TEST(JpegDecoder, AProgressiveDcScanNeedsNoAcTable) {
  // Ss and Se are both 0, so the scan carries no AC symbols and the missing table must not be
  // asked for. The other 63 coefficients stay zero and the block is flat.
  const auto result = decode(cat({soi(), dqt(0, 8), gray_sof(0xC2, 8, 8), dht_dc(0), sos({{1, 0}}, 0, 0),
                                  BitWriter().dc(16).finish(), eoi()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(narrow(*result)[0], 144);
}

TEST(JpegDecoder, AdmitsFramesWithinTheLimits) {
  // There are no tables and no scan, so the frame header alone must trigger the refusal.
  const Bytes big = cat({soi(), gray_sof(0xC0, 4096, 4096), eoi()});
  // The byte limit is set far out of reach, which leaves 4096 x 4096 = 16777216 pixels as the only
  // excess.
  auto result = decode_jpeg(big, {16'000'000, std::uint64_t{1} << 40}, false, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, JpegErrorKind::LimitExceeded);
  EXPECT_EQ(result.error().message, "16777216 pixels exceed max 16000000");

  // 100 x 100 pixels equal the pixel limit of 10000 and pass, as limits are inclusive. Three
  // components of two bytes, since 12-bit samples are output as 16-bit words, make 60000 bytes,
  // one over.
  const Bytes rgb = cat({soi(), sof(0xC1, 12, 100, 100, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}), eoi()});
  result = decode_jpeg(rgb, {10'000, 59'999}, false, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, JpegErrorKind::LimitExceeded);
  EXPECT_EQ(result.error().message, "60000 bytes exceed max_alloc 59999");

  // 64 x 64 gray: 4096 output bytes, 64 blocks of 8 x 64 bytes, and 24
  // bytes for each of 64 columns and 64 rows.
  const Bytes gray = cat({soi(), gray_sof(0xC0, 64, 64), eoi()});
  // 4096 + 64 x 512 + 24 x 128 = 39936, one byte above this limit.
  result = decode_jpeg(gray, {4096, 39'935}, false, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, JpegErrorKind::LimitExceeded);
  EXPECT_EQ(result.error().message, "39936 bytes of decoder buffers and output exceed the limit of 39935");
  // At exactly the needed size the frame is admitted; the error is now the missing scan, which
  // proves decoding went past the limit check.
  result = decode_jpeg(gray, {4096, 39'936}, false, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the file ends before any image data");
}

TEST(JpegDecoder, ToleratesDamageOnceImageDataIsDecoded) {
  // Two blocks side by side.
  const Bytes head = gray_head(8, 16, 8);
  // The second value is a difference, 16 - 16 = 0, so the blocks come out at 144 and 128 and a
  // lost or swapped block would show.
  const Bytes both = BitWriter().dc(16).eob().dc(-16).eob().finish();
  const auto whole = decode(cat({head, both, eoi()}));
  ASSERT_TRUE(whole) << whole.error().message;
  ASSERT_FALSE(whole->incomplete);
  struct Case {
    const char* name;
    Bytes data;
    bool incomplete;
  };
  // A marker whose length field is missing or partial takes nothing from the image, so it counts
  // as complete. A segment that declares 0x20 bytes and is cut short marks it incomplete. The same
  // cut before any scan is fatal in RefusesBadStreamsAndSegments.
  const std::vector<Case> cases = {
      {"no EOI", cat({head, both}), false},
      {"a marker code without its length", cat({head, both, {0xFF, 0xE1}}), false},
      {"a marker code with one length byte", cat({head, both, {0xFF, 0xE1, 0x00}}), false},
      {"a segment cut in its payload", cat({head, both, {0xFF, 0xE1, 0x00, 0x20, 1, 2, 3}}), true},
      {"junk and fill bytes between segments",
       cat({soi(), {0x12, 0x34, 0xFF, 0xFF, 0xFF}, dqt(0, 8), {0x00, 0xFF, 0xFF}, gray_sof(0xC0, 8, 16), dht_dc(0),
            dht_ac(0), sos({{1, 0}}), both, {0xFF, 0xFF}, eoi()}),
       false},
  };
  // The samples must equal those of the undamaged stream even where the incomplete flag is set.
  for (const Case& c : cases) {
    const auto result = decode(c.data);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->incomplete, c.incomplete) << c.name;
    EXPECT_EQ(narrow(*result), narrow(*whole)) << c.name;
  }

  // The second block cut after its DC category and one bit of the
  // difference (2 of 3, with a filler bit): the first block stays, and so
  // does what the second had decoded.
  const auto cut = decode(cat({head, BitWriter().dc(16).eob().bits(2, 5).bits(1, 1).finish(), eoi()}));
  // The first block is a finished MCU, which is what turns the failure into an incomplete image.
  // The second block's DC is 16 + 2 = 18, hence 18 x 8 / 8 + 128 = 146; its AC coefficients stay
  // zero.
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_TRUE(cut->incomplete);
  EXPECT_EQ(narrow(*cut)[0], 144);
  EXPECT_EQ(narrow(*cut)[8], 146);
  // A failing second scan is dropped too.
  const auto failed = decode(cat({head, both, sos({{1, 0x01}}), both, eoi()}));
  // The second scan names AC slot 1, which no DHT filled. As a first scan this is an error; here
  // the image of the first scan is returned unchanged.
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_TRUE(failed->incomplete);
  EXPECT_EQ(narrow(*failed), narrow(*whole));
}

TEST(JpegDecoder, StopsAtTheScanBudget) {
  // One block: 64 blocks' worth of scans are decoded, the next is not.
  const auto stream = [](int refinements) {
    // The first scan sends the DC without its lowest bit (Al = 1), so 8 is stored as 16.
    Bytes data = cat({progressive_head(8, 8, 8), sos({{1, 0}}, 0, 0, 0x01), BitWriter().dc(8).finish()});
    for (int i = 0; i < refinements; ++i) {
      // Ah = 1 and Al = 0: a single bit per block sets the lowest bit of the DC. Setting it again
      // changes nothing, so the value stays 17 however many of these scans follow.
      data = cat({data, sos({{1, 0}}, 0, 0, 0x10), BitWriter().bits(1, 1).finish()});
    }
    return cat({data, eoi()});
  };
  // 1 + 63 scans of one block use up the budget of 64 exactly, and the image is complete.
  auto result = decode(stream(63));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->incomplete);
  EXPECT_EQ(narrow(*result)[0], 145);  // 8 << 1, refined to 17
  // The 65th scan is over the budget. It is left out without an error, and the incomplete flag is
  // the only sign of it.
  result = decode(stream(64));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->incomplete);
  EXPECT_EQ(narrow(*result)[0], 145);
}

TEST(JpegDecoder, FollowsRestartMarkers) {
  // The DRI payload {0, 1} sets an interval of one MCU, so a restart is due before the second and
  // the third block.
  const Bytes head = cat({soi(), dqt(0, 8), gray_sof(0xC0, 8, 24), dht_dc(0), dht_ac(0), segment(0xDD, {0, 1}),
                          sos({{1, 0}})});
  // Each interval has a writer of its own, since a restart marker must begin on a byte boundary.
  const auto block = [](std::int32_t dc) { return BitWriter().dc(dc).eob().finish(); };
  // The row is 24 samples wide, so indices 0, 8 and 16 are the top left samples of the three
  // blocks.
  const auto samples = [](const JpegImage& image) {
    return std::vector<int>{narrow(image)[0], narrow(image)[8], narrow(image)[16]};
  };
  // Out of order numbers are accepted; each interval starts a new prediction.
  auto result = decode(cat({head, block(1), {0xFF, 0xD5}, block(2), {0xFF, 0xD3}, block(-3), eoi()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->incomplete);
  // Without the reset of the prediction the values would add up to 1, 3 and 0 and give 129, 131,
  // 128.
  EXPECT_EQ(samples(*result), (std::vector<int>{129, 130, 125}));
  // A missing RSTn: the search passes over the next interval's data; with
  // no marker left, the last block fails as cut.
  result = decode(cat({head, block(1), block(2), {0xFF, 0xD1}, block(4), eoi()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->incomplete);
  // The restart before block two skips the data of block(2) and stops after 0xD1, so block(4)
  // lands in the second place as 132. The restart before block three meets EOI and finds no data,
  // and that block keeps the level shift of 128.
  EXPECT_EQ(samples(*result), (std::vector<int>{129, 132, 128}));
}

// Progressive streams give the same samples as a sequential stream of the
// same coefficients.
TEST(JpegDecoder, ProgressiveScansBuildTheSequentialCoefficients) {
  // Block one: DC -3, AC 1 = 3, AC 18 = 1; block two: DC 5, AC 2 = -4;
  // block three: DC 0.
  BitWriter sequential;
  // The ZRL symbol 0xF0 passes the sixteen zeros 2 to 17, so the next value falls on AC 18.
  sequential.dc(-3).ac(0, 3).symbol(0xF0).ac(0, 1).eob();
  // DC values are sent as differences: -3 + 8 = 5, and below 5 - 5 = 0.
  sequential.dc(8).ac(1, -4).eob();
  sequential.dc(-5).eob();
  const auto expected = decode(cat({gray_head(8, 24, 4), sequential.finish(), eoi()}));
  ASSERT_TRUE(expected) << expected.error().message;

  // In a refinement scan, correction bits follow the symbol that passes over their coefficients.
  // Of the two final zero bits, the first therefore belongs to the EOB run, making its length 2 +
  // 0, and the second corrects AC 2.
  BitWriter refinement;
  // Block one: a ZRL passes AC 1 (correction bit 1: 2 becomes 3) and the
  // sixteen zero-history coefficients 2..17; AC 18 gets the new value +1.
  refinement.symbol(0xF0).bits(1, 1).ac(0, 1).eob();
  // Block two: an EOB run of two blocks; AC 2 keeps -4 (correction bit 0).
  refinement.symbol(0x10).bits(0, 1).bits(0, 1);
  // DC values are shifted down, so -3, 5, 0 become -2, 2, 0, sent as differences -2, 4, -2. AC
  // values are halved towards zero: 3 becomes 1 and -4 becomes -2, while AC 18 = 1 becomes 0 and
  // is first seen in the refinement. The scans must stay in this order, as each refinement builds
  // on the scan before it.
  const Bytes progressive = cat({
      progressive_head(8, 24, 4),
      // DC with Al = 1: -3 is first -4 and refined to -3, 5 is 4 and then 5.
      sos({{1, 0}}, 0, 0, 0x01),
      BitWriter().dc(-2).dc(4).dc(-2).finish(),
      sos({{1, 0}}, 0, 0, 0x10),
      BitWriter().bits(1, 1).bits(1, 1).bits(0, 1).finish(),
      // AC with Al = 1: AC 1 = 1 << 1 in block one; AC 2 = -2 << 1 in block
      // two, whose EOB run of two leaves block three's band untouched.
      sos({{1, 0}}, 1, 63, 0x01),
      BitWriter().ac(0, 1).eob().ac(1, -2).symbol(0x10).bits(0, 1).finish(),
      sos({{1, 0}}, 1, 63, 0x10),
      refinement.finish(),
      eoi(),
  });
  const auto result = decode(progressive);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->incomplete);
  EXPECT_EQ(narrow(*result), narrow(*expected));
}

TEST(JpegDecoder, ReconstructsKnownValues) {
  // DC 16 with q 8: 16 x 8 / 8 + 128.
  auto result = decode(one_block(16, 8));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(narrow(*result), std::vector<std::uint8_t>(64, 144));
  // All coefficients zero: the level shift, at 8 and at 12 bits.
  result = decode(one_block(0));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(narrow(*result), std::vector<std::uint8_t>(64, 128));
  // The level shift at 12 bits is 2048, and output is stretched to the full 16-bit range: 2048 x
  // 65535 / 4095 = 32775.5, rounded to 32776.
  result = decode(cat({soi(), dqt(0, 1), gray_sof(0xC1, 8, 8, 12), dht_dc(0), dht_ac(0), sos({{1, 0}}),
                       BitWriter().dc(0).eob().finish(), eoi()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(std::get<std::vector<std::uint16_t>>(result->samples), std::vector<std::uint16_t>(64, 32776));
  // 16-bit quantization values (any non-zero precision nibble).
  Bytes wide = {0x20};
  // Each value is the big-endian pair 0x0008. Read as single bytes they would alternate between 0
  // and 8, and the DC would be multiplied by 0.
  for (int k = 0; k < 64; ++k) wide.insert(wide.end(), {0x00, 0x08});
  result = decode(cat({soi(), segment(0xDB, wide), gray_sof(0xC0, 8, 8), dht_dc(0), dht_ac(0), sos({{1, 0}}),
                       BitWriter().dc(16).eob().finish(), eoi()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(narrow(*result)[0], 144);
}

TEST(JpegDecoder, RoundsOutputSamples) {
  using varnosta::jpeg::detail::output_sample_12;
  using varnosta::jpeg::detail::output_sample_8;
  // Halves round up, and just below a half rounds down.
  EXPECT_EQ(output_sample_8(127.5f), 128);
  EXPECT_EQ(output_sample_8(127.49f), 127);
  EXPECT_EQ(output_sample_8(-3.0f), 0);
  // Out-of-range values clamp at both ends; 255.7 would otherwise round to 256 and not fit a byte.
  EXPECT_EQ(output_sample_8(255.7f), 255);
  EXPECT_EQ(output_sample_12(4095.0f), 65535);
  EXPECT_EQ(output_sample_12(0.0f), 0);
  EXPECT_EQ(output_sample_12(2048.0f), 32776);
}

TEST(JpegDecoder, MapsSubsampledComponentsCentred) {
  using varnosta::jpeg::detail::sample_map;
  // A chroma component of half width beside full-width luma (4:2:0).
  const auto half = sample_map(16, 1, 2, 8);
  // The position is (i + 0.5) / 2 - 0.5. Column 0 gives -0.25, raised to 0; columns 1 and 2 give
  // 0.25 and 0.75, both between samples 0 and 1.
  EXPECT_EQ(half[0].first, 0u);
  EXPECT_EQ(half[0].weight, 0.0f);
  EXPECT_EQ(half[1].first, 0u);
  EXPECT_EQ(half[1].second, 1u);
  EXPECT_EQ(half[1].weight, 0.25f);
  EXPECT_EQ(half[2].first, 0u);
  EXPECT_EQ(half[2].second, 1u);
  EXPECT_EQ(half[2].weight, 0.75f);
  EXPECT_EQ(half[15].first, 7u);  // the last column reads the last sample only
  // Column 15 is at 7.25, but second is held at the last sample, so the leftover weight mixes
  // sample 7 with itself.
  EXPECT_EQ(half[15].second, 7u);
  // Full size maps every column to itself.
  const auto full = sample_map(5, 3, 3, 5);
  for (std::uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(full[x].first, x);
    EXPECT_EQ(full[x].weight, 0.0f);
  }
}

TEST(JpegDecoder, DecidesTheColourTransform) {
  // The first component's blocks come out at 144, the others at 128.
  const auto image = [](std::vector<std::uint8_t> ids) {
    // The component ids are the only thing that varies in the stream, so a change in the pixel
    // comes from the ids or the Adobe arguments.
    std::vector<Component> components;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> scan;
    BitWriter data;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      components.push_back({ids[i], 0x11, 0});
      scan.emplace_back(ids[i], 0x00);
      // DC prediction is kept per component, so the 16 of the first does not carry over to the
      // others.
      data.dc(i == 0 ? 16 : 0).eob();
    }
    return cat({soi(), dqt(0, 8), sof(0xC0, 8, 8, 8, components), dht_dc(0), dht_ac(0), sos(scan), data.finish(),
                eoi()});
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ids;
    bool adobe_present;
    std::uint8_t adobe_transform;
    std::vector<std::uint8_t> pixel;
  };
  // Chroma at 128 is neutral, so a transformed pixel is 144 in all colours and an untransformed
  // one keeps 128. Either Adobe transform 0 or the ids R, G, B is enough to prevent the transform.
  // Four components without it are inverted, 255 - 144 = 111 and 255 - 128 = 127; with transform 2
  // only the fourth is inverted.
  const std::vector<Case> cases = {
      {"YCbCr", {1, 2, 3}, false, 0, {144, 144, 144}},
      {"YCbCr with Adobe transform 1", {1, 2, 3}, true, 1, {144, 144, 144}},
      {"Adobe transform 0", {1, 2, 3}, true, 0, {144, 128, 128}},
      {"ids R, G, B", {'R', 'G', 'B'}, false, 0, {144, 128, 128}},
      {"ids R, G, B with Adobe transform 1", {'R', 'G', 'B'}, true, 1, {144, 128, 128}},
      {"CMYK without an Adobe segment", {1, 2, 3, 4}, false, 0, {111, 127, 127, 127}},
      {"Adobe CMYK", {1, 2, 3, 4}, true, 0, {111, 127, 127, 127}},
      {"YCCK", {1, 2, 3, 4}, true, 2, {144, 144, 144, 127}},
  };
  for (const Case& c : cases) {
    const auto result = decode(image(c.ids), c.adobe_present, c.adobe_transform);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->components, c.ids.size()) << c.name;
    const auto& samples = narrow(*result);
    // Must hold before the first pixel is copied out below, as the iterators would otherwise run
    // past the end.
    ASSERT_EQ(samples.size(), 64 * c.ids.size()) << c.name;
    // One pixel is enough, since DC-only blocks are flat.
    EXPECT_EQ(std::vector<std::uint8_t>(samples.begin(), samples.begin() + c.ids.size()), c.pixel) << c.name;
  }
}

}  // namespace
