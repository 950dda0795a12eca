/*
 * Builds small TIFF files in memory with TiffBuilder, reads one directory of each with
 * read_tiff_ifd and compares the decoded entries, sub-directories, next offset or error. The
 * builder hands back a directory's offset once it is written, so children are built before the
 * parent that names them, and loops need their offsets worked out beforehand. Limits begin at
 * their defaults and each case tightens what it is about. The last two tests need no file: they
 * make entries by hand and check the helpers that read numbers out of them.
 */
#include "tiff/tiff_structure_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tiff_testing/tiff_builder.hpp"

namespace varnosta::tiff {
namespace {

using tiff_test::ascii;
using tiff_test::Field;
using tiff_test::longs;
using tiff_test::shorts;
using tiff_test::TiffBuilder;
using tiff_test::typed;

// Tags whose numbers the reader follows to further directories. The first may list several; the
// other three fill one pointer each.
constexpr std::uint16_t sub_ifds = 330;
constexpr std::uint16_t exif_ifd = 34665;
constexpr std::uint16_t gps_ifd = 34853;
constexpr std::uint16_t interop_ifd = 40965;

// The default limits, as a starting point: a test changes the field it is about and leaves the
// others wide enough not to interfere. They still bound the bytes of values, as the default budget
// test shows.
TiffReadLimits loose() { return TiffReadLimits{}; }

// Keeps the order of the entries, so comparing the result checks order as well as presence.
std::vector<std::uint16_t> tags_of(const TiffIfd& ifd) {
  std::vector<std::uint16_t> tags;
  for (const auto& e : ifd.entries) tags.push_back(e.tag);
  return tags;
}

// The two choices that change how the bytes are laid out: byte order, and classic or BigTIFF field
// widths.
struct Layout {
  bool big_endian;
  bool bigtiff;
};

class EveryLayout : public ::testing::TestWithParam<Layout> {};

// One directory holds an entry of each type, so that a wrong size or sign in one decoder shows up
// beside its neighbours. The expected values are the same in all four layouts; the offsets checked
// at the end are not.
TEST_P(EveryLayout, DecodesEveryFieldType) {
  const Layout layout = GetParam();
  TiffBuilder b(layout.big_endian, layout.bigtiff);
  // The builder writes integer units, so floating point values are handed over as their bit
  // patterns.
  const auto f = std::bit_cast<std::uint32_t>(1.25f);
  const auto d = std::bit_cast<std::uint64_t>(-2.5);
  // The 1234 after the fields is the link to the next directory. Nothing is stored there: the
  // reader has to report the number without following it.
  const std::uint64_t first = b.add_ifd(
      {
          typed(256, 1, {1, 2, 255}),
          ascii(269, std::string("ab\0\0\0", 5)),
          shorts(300, {1, 65535}),
          longs(301, {4000000000u}),
          typed(302, 5, {72, 1, 1, 3}),
          typed(303, 6, {0xFF, 5}),
          typed(304, 7, {0, 1, 2, 3, 4, 5}),
          typed(305, 8, {0xFFFF, 7}),
          typed(306, 9, {0xFFFFFFFF}),
          typed(307, 10, {0xFFFFFFFF, 2}),
          typed(308, 11, {f}),
          typed(309, 12, {d}),
          typed(310, 13, {8}),
          typed(311, 16, {std::uint64_t{1} << 40}),
          typed(312, 17, {~std::uint64_t{0}}),
          typed(313, 18, {16}),
      },
      1234);
  b.set_first(first);
  auto read = read_tiff_ifd(b.bytes(), first, layout.big_endian, layout.bigtiff, loose());
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->next_offset, 1234u);
  EXPECT_EQ(read->ifd.offset, first);
  const auto& e = read->ifd.entries;
  ASSERT_EQ(e.size(), 16u);
  EXPECT_EQ(e[0].value, TiffValue(TiffBytes{{1, 2, 255}}));
  // Five bytes were stored, "ab" and three NULs. The NULs at the end are dropped.
  EXPECT_EQ(e[1].value, TiffValue(TiffText{"ab"}));
  EXPECT_EQ(e[2].value, TiffValue(TiffShorts{{1, 65535}}));
  EXPECT_EQ(e[3].value, TiffValue(TiffLongs{{4000000000u}}));
  EXPECT_EQ(e[4].value, TiffValue(TiffRationals{{{72, 1}, {1, 3}}}));
  // The unit 0xFF is one byte wide here and has to come back as -1, not 255. The wider signed
  // types below check the same at their own widths.
  EXPECT_EQ(e[5].value, TiffValue(TiffSignedBytes{{-1, 5}}));
  EXPECT_EQ(e[6].value, TiffValue(TiffUndefined{{0, 1, 2, 3, 4, 5}}));
  EXPECT_EQ(e[7].value, TiffValue(TiffSignedShorts{{-1, 7}}));
  EXPECT_EQ(e[8].value, TiffValue(TiffSignedLongs{{-1}}));
  EXPECT_EQ(e[9].value, TiffValue(TiffSignedRationals{{{-1, 2}}}));
  EXPECT_EQ(e[10].value, TiffValue(TiffFloats{{1.25f}}));
  EXPECT_EQ(e[11].value, TiffValue(TiffDoubles{{-2.5}}));
  EXPECT_EQ(e[12].value, TiffValue(TiffIfdOffsets{{8}}));
  EXPECT_EQ(e[13].value, TiffValue(TiffLongs8{{std::uint64_t{1} << 40}}));
  EXPECT_EQ(e[14].value, TiffValue(TiffSignedLongs8{{-1}}));
  EXPECT_EQ(e[15].value, TiffValue(TiffIfd8Offsets{{16}}));
  EXPECT_EQ(tiff_value_type(e[9].value), TiffFieldType::SRational);
  // The file declared a count of 5 for this entry. The count is worked out from the decoded text,
  // so the surplus NULs are gone from it.
  EXPECT_EQ(tiff_value_count(e[1].value), 3u) << "text: its length plus one";
  // Four units were written, but a numerator and its denominator make one element.
  EXPECT_EQ(tiff_value_count(e[4].value), 2u);

  // Inline values point at the entry's own value field; others at their data.
  const std::uint64_t count_size = layout.bigtiff ? 8 : 2;
  // An entry is tag (2), type (2), count and value field, the last two being 4 bytes each in
  // classic files and 8 in BigTIFF. That puts the value field 8 or 12 bytes into the entry.
  const std::uint64_t entry_size = layout.bigtiff ? 20 : 12;
  const std::uint64_t value_field = layout.bigtiff ? 12 : 8;
  // Three bytes fit inline in both forms. In a classic file the directory starts at 8, so the
  // value is at 8 + 2 + 8 = 18; in BigTIFF it is at 16 + 8 + 12 = 36.
  EXPECT_EQ(e[0].value_offset, first + count_size + value_field);
  // The two rationals take 16 bytes, too many for either value field, so the field of the fifth
  // entry holds an offset. In a classic file that field is at 8 + 2 + 4 * 12 + 8 = 66.
  const std::uint64_t rational_field = first + count_size + 4 * entry_size + value_field;
  const auto& bytes = b.bytes();
  // Puts the offset together from the raw bytes in the file's byte order, so that the expectation
  // does not come from the reader under test. In a big-endian classic file the first byte is
  // shifted by 24, the last by 0.
  std::uint64_t stored = 0;
  for (unsigned i = 0; i < (layout.bigtiff ? 8u : 4u); ++i) {
    unsigned shift = layout.big_endian ? 8 * ((layout.bigtiff ? 7 : 3) - i) : 8 * i;
    stored |= static_cast<std::uint64_t>(bytes[rational_field + i]) << shift;
  }
  EXPECT_EQ(e[4].value_offset, stored);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, EveryLayout,
                         ::testing::Values(Layout{false, false}, Layout{true, false},
                                           Layout{false, true}, Layout{true, true}),
                         [](const auto& test_info) {
                           // The names become part of the test names, so the four combinations
                           // have to differ.
                           const Layout& l = test_info.param;
                           return std::string(l.big_endian ? "BigEndian" : "LittleEndian") +
                                  (l.bigtiff ? "BigTiff" : "Classic");
                         });

// The directories that fail, with their exact errors.
TEST(TiffStructureReader, FailuresOfTheDirectoryAskedFor) {
  // Each case gives the error twice, as a value and as text, so that neither the kind nor the
  // wording can change unnoticed.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint64_t offset;
    TiffReadLimits limits;
    TiffStructureError error;
    std::string text;
  };
  std::vector<Case> cases;
  {
    TiffBuilder b(false, false);
    // A count of zero is an error of its own, naming the offset, and is not taken for a truncated
    // directory.
    std::uint64_t at = b.add_ifd({});
    cases.push_back({"no entries", b.bytes(), at, loose(), TiffStructureError::empty(at),
                     "empty IFD at " + std::to_string(at)});
  }
  {
    TiffBuilder b(false, false);
    // The file is a bare header of 8 bytes. A count at offset 7 needs bytes 7 and 8, and the
    // second lies outside.
    cases.push_back({"count outside the data", b.bytes(), 7, loose(),
                     TiffStructureError::truncated(), "truncated TIFF directory"});
    // Adding the size of the count to this offset wraps around to 1, so a bounds check done by
    // plain addition would accept it.
    cases.push_back({"offset far outside", b.bytes(), ~std::uint64_t{0}, loose(),
                     TiffStructureError::truncated(), "truncated TIFF directory"});
  }
  {
    TiffBuilder b(true, false);
    std::uint64_t at = b.add_ifd({shorts(256, {1})});
    auto data = b.bytes();
    // With one more byte the entry would be whole and the read could succeed, even without the
    // link after it.
    data.resize(at + 2 + 11);  // the count, then one byte short of an entry
    cases.push_back({"not one entry fits", data, at, loose(), TiffStructureError::truncated(),
                     "truncated TIFF directory"});
  }
  {
    TiffBuilder b(false, true);
    std::uint64_t at = b.add_ifd({shorts(256, {1}), shorts(257, {1})});
    TiffReadLimits no_ifds = loose();
    // The directory asked for counts against the limit too, so zero leaves no room even for the
    // root.
    no_ifds.ifd_count = 0;
    cases.push_back({"IFD count 0", b.bytes(), at, no_ifds, TiffStructureError::limit("IFD count"),
                     "TIFF structure limit exceeded: IFD count"});
    TiffReadLimits one_entry = loose();
    // Two entries against a total of one: for the directory asked for this is an error, not a
    // shortened result.
    one_entry.total_entries = 1;
    cases.push_back({"entry count", b.bytes(), at, one_entry,
                     TiffStructureError::limit("entry count"),
                     "TIFF structure limit exceeded: entry count"});
    TiffReadLimits none_per_ifd = loose();
    // Unlike the total, the limit per directory only cuts how many entries are looked at. Cut to
    // none, the directory fails like one whose data ends before the first entry.
    none_per_ifd.entries_per_ifd = 0;
    cases.push_back({"no entry looked at", b.bytes(), at, none_per_ifd,
                     TiffStructureError::truncated(), "truncated TIFF directory"});
  }
  for (const Case& c : cases) {
    // The version 43 is in byte 2 of a little-endian file and byte 3 of a big-endian one. Classic
    // files have 42 there, so testing both bytes is enough.
    auto read = read_tiff_ifd(c.data, c.offset, c.data[0] == 'M', c.data[2] == 43 || c.data[3] == 43,
                              c.limits);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
    EXPECT_EQ(read.error().text(), c.text) << c.what;
  }
}

TEST(TiffStructureReader, EntriesThatAreSkipped) {
  TiffBuilder b(false, false);
  // Types 0, 14 and 19 are outside the set that the reader decodes. Each costs its own entry and
  // leaves the rest of the directory readable.
  Field bad_type{260, 14, 1, {0}, {}};
  Field past_end = shorts(261, {1, 2, 3, 4});
  // Four shorts take 8 bytes, too many for the value field, so the field is read as an offset, and
  // this one points past the end.
  past_end.forced_offset = 100000;
  // The size is 4 * 0xFFFFFFFF bytes. In 32 bits that product wraps to 0xFFFFFFFC, so it has to be
  // worked out in a wider type before it is compared with the data.
  Field huge_count{262, 4, 0xFFFFFFFF, {}, {}};
  huge_count.forced_offset = 8;
  Field type_zero{263, 0, 1, {}, {}};
  Field type_19{264, 19, 1, {}, {}};
  std::uint64_t at = b.add_ifd({shorts(256, {10}), bad_type, past_end, huge_count, type_zero,
                                type_19, shorts(257, {20}), shorts(256, {99})});
  auto read = read_tiff_ifd(b.bytes(), at, false, false, loose());
  ASSERT_TRUE(read.has_value());
  // The entry after the bad ones is still found, and the second 256 adds no entry.
  EXPECT_EQ(tags_of(read->ifd), (std::vector<std::uint16_t>{256, 257}));
  EXPECT_EQ(read->ifd.entries[0].value, TiffValue(TiffShorts{{10}}))
      << "of two entries with one tag the earlier one stays";
}

TEST(TiffStructureReader, TextIsLossyUtf8WithoutTrailingNuls) {
  TiffBuilder b(true, false);
  // The strings are given with explicit lengths, since a plain literal would end at its first NUL.
  std::uint64_t at = b.add_ifd({ascii(269, std::string("abc\0\0\0", 6)),
                                ascii(270, std::string("a\xFF\xC3z\0", 5)),
                                ascii(271, std::string("\0in\0side", 8)), ascii(272, "")});
  auto read = read_tiff_ifd(b.bytes(), at, true, false, loose());
  ASSERT_TRUE(read.has_value());
  const auto& e = read->ifd.entries;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].value, TiffValue(TiffText{"abc"}));
  // 0xFF can't occur in UTF-8, and 0xC3 opens a two-byte sequence that z does not continue. Each
  // becomes one replacement character, and the z is kept.
  EXPECT_EQ(e[1].value, TiffValue(TiffText{"a\uFFFD\uFFFDz"}));
  // NULs at the start and in the middle are part of the text.
  EXPECT_EQ(e[2].value, TiffValue(TiffText{std::string("\0in\0side", 8)}));
  // A count of zero gives an entry with empty text; the entry is not skipped.
  EXPECT_EQ(e[3].value, TiffValue(TiffText{""}));
}

TEST(TiffStructureReader, DeclaredEntriesBeyondTheData) {
  TiffBuilder b(false, false);
  std::vector<Field> fields;
  for (std::uint16_t t = 0; t < 10; ++t) fields.push_back(shorts(static_cast<std::uint16_t>(300 + t), {t}));
  // The directory claims 100 entries but holds ten. Its shorts all fit inline, so no values follow
  // the directory.
  std::uint64_t at = b.add_ifd(fields, 0, 100);
  auto data = b.bytes();
  data.resize(at + 2 + 10 * 12 + 3);  // ten entries and a partial eleventh
  auto read = read_tiff_ifd(data, at, false, false, loose());
  ASSERT_TRUE(read.has_value());
  // The whole entries are kept and the partial one is dropped without an error.
  EXPECT_EQ(read->ifd.entries.size(), 10u);
  // After 100 entries the link would be at 8 + 2 + 1200 = 1210, far outside these 133 bytes. Zero
  // ends the chain; the bytes after the tenth entry must not be taken for a link.
  EXPECT_EQ(read->next_offset, 0u);
}

TEST(TiffStructureReader, NextOffset) {
  struct Case {
    const char* what;
    std::uint64_t entries_per_ifd;
    std::size_t cut;  // bytes removed from the end
    std::uint64_t next;
  };
  const std::vector<Case> cases = {
      {"all entries looked at", 8192, 0, 4242},
      {"entries per IFD cut the directory", 1, 0, 0},
      {"the offset lies outside the data", 8192, 1, 0},
  };
  for (const Case& c : cases) {
    TiffBuilder b(true, false);
    std::uint64_t at = b.add_ifd({shorts(256, {1}), shorts(257, {2})}, 4242);
    auto data = b.bytes();
    data.resize(data.size() - c.cut);
    TiffReadLimits limits = loose();
    limits.entries_per_ifd = c.entries_per_ifd;
    auto read = read_tiff_ifd(data, at, true, false, limits);
    ASSERT_TRUE(read.has_value()) << c.what;
    EXPECT_EQ(read->next_offset, c.next) << c.what;
    EXPECT_EQ(read->ifd.entries.size(), std::min<std::uint64_t>(2, c.entries_per_ifd)) << c.what;
  }
}

TEST(TiffStructureReader, SubDirectories) {
  TiffBuilder b(false, false);
  // Children come first, because a parent can name them only once their offsets are known.
  std::uint64_t interop = b.add_ifd({ascii(1, "R98")});
  std::uint64_t exif = b.add_ifd({shorts(0xA002, {640}), longs(interop_ifd, {interop})});
  std::uint64_t gps = b.add_ifd({typed(0, 1, {2, 3, 0, 0})});
  std::uint64_t sub_a = b.add_ifd({shorts(256, {10})});
  std::uint64_t sub_b = b.add_ifd({shorts(256, {20})});
  // The two SubIFDs are listed against their order in the file, which tells list order from offset
  // order.
  std::uint64_t root = b.add_ifd({shorts(256, {100}), typed(sub_ifds, 13, {sub_b, sub_a}),
                                  longs(exif_ifd, {exif}), longs(gps_ifd, {gps})});
  auto read = read_tiff_ifd(b.bytes(), root, false, false, loose());
  ASSERT_TRUE(read.has_value());
  const TiffIfd& ifd = read->ifd;
  ASSERT_EQ(ifd.sub_ifds.size(), 2u);
  EXPECT_EQ(ifd.sub_ifds[0].offset, sub_b) << "in the order the entry lists them";
  EXPECT_EQ(ifd.sub_ifds[1].offset, sub_a);
  ASSERT_NE(ifd.exif, nullptr);
  EXPECT_EQ(ifd.exif->offset, exif);
  ASSERT_NE(ifd.exif->interop, nullptr);
  // The reader goes on into the directories it finds: root to Exif to Interop is two levels.
  EXPECT_EQ(ifd.exif->interop->entries[0].value, TiffValue(TiffText{"R98"}));
  ASSERT_NE(ifd.gps, nullptr);
  // The Interop pointer stands in the Exif directory, so the result hangs there and not on the
  // root.
  EXPECT_EQ(ifd.interop, nullptr);

  TiffReadLimits flat = loose();
  // Turning this off leaves the entries readable as plain numbers; just the directories behind
  // them are not read.
  flat.follow_sub_ifds = false;
  auto not_followed = read_tiff_ifd(b.bytes(), root, false, false, flat);
  ASSERT_TRUE(not_followed.has_value());
  EXPECT_TRUE(not_followed->ifd.sub_ifds.empty());
  EXPECT_EQ(not_followed->ifd.exif, nullptr);

  TiffReadLimits depth0 = loose();
  // A depth of 0 gives the same result as not following, without an error. The limit prunes the
  // tree and does not fail the read.
  depth0.nesting_depth = 0;
  auto top_only = read_tiff_ifd(b.bytes(), root, false, false, depth0);
  ASSERT_TRUE(top_only.has_value());
  EXPECT_TRUE(top_only->ifd.sub_ifds.empty());
  EXPECT_EQ(top_only->ifd.exif, nullptr);
  EXPECT_EQ(top_only->ifd.gps, nullptr);

  TiffReadLimits depth1 = loose();
  depth1.nesting_depth = 1;
  auto one_level = read_tiff_ifd(b.bytes(), root, false, false, depth1);
  ASSERT_TRUE(one_level.has_value());
  ASSERT_NE(one_level->ifd.exif, nullptr);
  EXPECT_EQ(one_level->ifd.exif->interop, nullptr) << "level 2 is beyond the depth";
}

TEST(TiffStructureReader, PointersThatAreNoOffsets) {
  TiffBuilder b(false, false);
  // This directory starts at 8, a number small enough for the signed 16-bit pointer used below.
  std::uint64_t exif = b.add_ifd({shorts(1, {1})});
  // As a signed LONG this is -1. Taken as unsigned it would be an offset near 4 GiB.
  std::uint64_t root = b.add_ifd({typed(exif_ifd, 9, {0xFFFFFFFF}),
                                  ascii(gps_ifd, "12"),
                                  typed(interop_ifd, 8, {exif}),
                                  typed(sub_ifds, 9, {exif, 0xFFFFFFFF, exif})});
  auto read = read_tiff_ifd(b.bytes(), root, false, false, loose());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ifd.exif, nullptr) << "a negative SLONG is no offset";
  EXPECT_EQ(read->ifd.gps, nullptr) << "text is no offset";
  ASSERT_NE(read->ifd.interop, nullptr) << "a positive SSHORT is";
  // The list is offset, -1, offset: the valid third number is not reached. The Interop pointer
  // names the same directory, and that repeat does not stop the SubIFD from being read.
  EXPECT_EQ(read->ifd.sub_ifds.size(), 1u) << "the list ends before the first negative number";
}

TEST(TiffStructureReader, LoopsAreLeftOut) {
  TiffBuilder b(true, false);
  // The root names itself as a SubIFD and as its Exif directory.
  std::uint64_t root = b.next_position();
  // The directory contains its own offset, so that offset had to be asked for before writing. Its
  // next link also names itself.
  b.add_ifd({shorts(256, {1}), longs(sub_ifds, {root}), longs(exif_ifd, {root})}, root);
  auto read = read_tiff_ifd(b.bytes(), root, true, false, loose());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->ifd.sub_ifds.empty());
  EXPECT_EQ(read->ifd.exif, nullptr);
  // Loops are cut among sub-directories, not along the chain, so code that follows next_offset has
  // to notice a repeated offset itself.
  EXPECT_EQ(read->next_offset, root) << "the chain is the caller's to walk";
  // The error that left them out, as its text reads.
  EXPECT_EQ(TiffStructureError::loop(root).text(), "IFD loop at " + std::to_string(root));

  // Two directories that name each other: the second is read, its pointer
  // back to the first is left out.
  TiffBuilder c(false, false);
  std::uint64_t first = c.next_position();
  // The size of the first directory: count, two entries and link, with all values inline. From 8
  // this gives 38, an even number, so the builder adds no padding.
  std::uint64_t second = first + 2 + 2 * 12 + 4;
  c.add_ifd({shorts(256, {1}), longs(exif_ifd, {second})});
  // Confirms the computed offset. If the builder's layout changed, the test would stop here and
  // not check a pair that isn't one.
  ASSERT_EQ(c.add_ifd({shorts(256, {2}), longs(gps_ifd, {first})}), second);
  auto pair = read_tiff_ifd(c.bytes(), first, false, false, loose());
  ASSERT_TRUE(pair.has_value());
  ASSERT_NE(pair->ifd.exif, nullptr);
  // The loop is found through the chain of parents: first is already open when its child names it.
  EXPECT_EQ(pair->ifd.exif->gps, nullptr);
}

TEST(TiffStructureReader, ADirectoryReusedOnOneLevelIsChargedAgain) {
  TiffBuilder b(false, false);
  std::uint64_t exif = b.add_ifd({shorts(1, {7}), shorts(2, {8})});
  // Two siblings name one directory. That is no loop, since neither contains the other, so both
  // pointers are filled if the limits allow it.
  std::uint64_t root = b.add_ifd({longs(exif_ifd, {exif}), longs(gps_ifd, {exif})});
  struct Case {
    const char* what;
    TiffReadLimits limits;
    bool gps_read;
  };
  TiffReadLimits enough = loose();
  // Exactly enough: the root and two readings of the child make 3 directories, with 2 + 2 + 2 = 6
  // entries.
  enough.ifd_count = 3;
  enough.total_entries = 6;
  TiffReadLimits two_ifds = loose();
  two_ifds.ifd_count = 2;
  TiffReadLimits five_entries = loose();
  five_entries.total_entries = 5;
  TiffReadLimits value_bytes = loose();
  // The root's two longs cost 8 bytes and each reading of the child 4, so both need 16 and this is
  // one short. After the first reading 3 bytes remain, enough for one short of the second, yet
  // that directory is left out whole.
  value_bytes.value_bytes = 4 + 4 + 2 * 2 + 2 * 2 - 1;
  const std::vector<Case> cases = {
      {"limits that hold both", enough, true},
      {"IFD count", two_ifds, false},
      {"entry count", five_entries, false},
      {"value bytes", value_bytes, false},
  };
  for (const Case& c : cases) {
    auto read = read_tiff_ifd(b.bytes(), root, false, false, c.limits);
    ASSERT_TRUE(read.has_value()) << c.what;
    ASSERT_NE(read->ifd.exif, nullptr) << c.what;
    EXPECT_EQ(read->ifd.gps != nullptr, c.gps_read) << c.what;
    if (read->ifd.gps) {
      EXPECT_EQ(read->ifd.gps->entries, read->ifd.exif->entries);
    }
  }
}

TEST(TiffStructureReader, IfdCountBoundsTheDirectoriesRead) {
  TiffBuilder b(false, false);
  std::vector<std::uint64_t> subs;
  // Each directory gets its own offset, so the count limit alone ends the list, and not a repeat.
  for (int i = 0; i < 1100; ++i) subs.push_back(b.add_ifd({shorts(256, {static_cast<std::uint64_t>(i)})}));
  std::uint64_t root = b.add_ifd({typed(sub_ifds, 4, subs)});
  TiffReadLimits limits = loose();
  limits.ifd_count = 1024;
  auto read = read_tiff_ifd(b.bytes(), root, false, false, limits);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ifd.sub_ifds.size(), 1023u) << "the root is one of the 1024";
  // The list is cut at its end: indexes 0 to 1022 are read and the remaining 77 are left out
  // without an error.
  EXPECT_EQ(read->ifd.sub_ifds.back().offset, subs[1022]);
}

TEST(TiffStructureReader, ValueBudget) {
  TiffBuilder b(true, false);
  std::uint64_t root = b.add_ifd({shorts(256, {1, 2, 3}), shorts(257, {1}), longs(258, {5, 6})});
  struct Case {
    std::uint64_t budget;
    std::vector<std::uint16_t> tags;
  };
  // Each entry costs its size, inline or not: 6, 2 and 8 bytes.
  const std::vector<Case> cases = {
      {16, {256, 257, 258}}, {15, {256, 257}}, {7, {256}}, {5, {257}}, {0, {}},
  };
  for (const Case& c : cases) {
    TiffReadLimits limits = loose();
    limits.value_bytes = c.budget;
    auto read = read_tiff_ifd(b.bytes(), root, true, false, limits);
    ASSERT_TRUE(read.has_value()) << c.budget;
    EXPECT_EQ(tags_of(read->ifd), c.tags) << c.budget;
  }
}

TEST(TiffStructureReader, DefaultValueBudgetIsEightTimesTheDataAndAMebibyte) {
  // Twenty entries each name nearly the whole 2 MiB of data: the default
  // budget (8 × 2 MiB + 1 MiB) pays for eight of them.
  TiffBuilder b(false, false);
  std::vector<Field> fields;
  const std::uint64_t data_size = 2 << 20;
  for (std::uint16_t t = 0; t < 20; ++t) {
    // Every value starts at offset 0 and so covers the header and the directory itself. Overlap is
    // allowed; it is the budget that keeps a small file from being copied many times over.
    Field f{static_cast<std::uint16_t>(1000 + t), 7, data_size - 1000, {}, 0};
    fields.push_back(f);
  }
  std::uint64_t root = b.add_ifd(fields);
  // The file grows to its full size after the directory is written. Before that, the values would
  // lie outside the data and be skipped for that reason.
  b.bytes().resize(data_size);
  auto read = read_tiff_ifd(b.bytes(), root, false, false, loose());
  ASSERT_TRUE(read.has_value());
  // One value is 2,096,152 bytes. Eight take 16,769,216 of the 17,825,792 allowed, and the
  // 1,056,576 left are too few for a ninth.
  EXPECT_EQ(read->ifd.entries.size(), 8u);
}

TEST(TiffEntries, UnsignedViews) {
  struct Case {
    const char* what;
    TiffValue value;
    std::vector<std::uint64_t> list;
  };
  const std::vector<Case> cases = {
      {"bytes", TiffBytes{{1, 255}}, {1, 255}},
      {"undefined", TiffUndefined{{9}}, {9}},
      {"shorts", TiffShorts{{3, 65535}}, {3, 65535}},
      {"longs", TiffLongs{{4000000000u}}, {4000000000u}},
      {"ifd offsets", TiffIfdOffsets{{8, 16}}, {8, 16}},
      {"longs8", TiffLongs8{{~std::uint64_t{0}}}, {~std::uint64_t{0}}},
      {"ifd8 offsets", TiffIfd8Offsets{{5}}, {5}},
      {"signed until the first negative", TiffSignedShorts{{1, 2, -3, 4}}, {1, 2}},
      {"signed bytes", TiffSignedBytes{{0, 127}}, {0, 127}},
      {"signed longs", TiffSignedLongs{{-1}}, {}},
      {"signed longs8", TiffSignedLongs8{{7}}, {7}},
      {"text", TiffText{"12"}, {}},
      {"rationals", TiffRationals{{{1, 2}}}, {}},
      {"signed rationals", TiffSignedRationals{{{1, 2}}}, {}},
      {"floats", TiffFloats{{1.0f}}, {}},
      {"doubles", TiffDoubles{{1.0}}, {}},
  };
  for (const Case& c : cases) {
    TiffIfdEntry entry{1, c.value, 0};
    EXPECT_EQ(ifd_entry_unsigned_list(entry), c.list) << c.what;
    // Index 99 is past the end of each list here and gives no value instead of reading out of
    // bounds.
    EXPECT_EQ(ifd_entry_unsigned(entry, 99), std::nullopt) << c.what;
  }
}

TEST(TiffEntries, OrientationAndBitsPerSample) {
  struct Case {
    const char* what;
    std::vector<TiffIfdEntry> entries;
    std::optional<std::uint16_t> orientation;
  };
  const std::vector<Case> cases = {
      {"SHORT 6", {{274, TiffShorts{{6}}, 0}}, 6},
      {"SSHORT -1", {{274, TiffSignedShorts{{-1}}, 0}}, std::nullopt},
      {"LONG 70000", {{274, TiffLongs{{70000}}, 0}}, 65535},
      {"missing", {{273, TiffShorts{{6}}, 0}, {275, TiffShorts{{6}}, 0}}, std::nullopt},
      {"empty", {{274, TiffShorts{}, 0}}, std::nullopt},
      {"rational", {{274, TiffRationals{{{6, 1}}}, 0}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tiff_orientation(c.entries), c.orientation) << c.what;

  std::vector<TiffIfdEntry> entries = {{256, TiffShorts{{1}}, 0}, {258, TiffShorts{{8, 8, 8}}, 0}};
  EXPECT_EQ(tiff_bits_per_sample(entries), (std::vector<std::uint64_t>{8, 8, 8}));
  // The first entry alone has tag 256, so there is no list at all, which differs from an empty
  // one.
  EXPECT_EQ(tiff_bits_per_sample(std::span(entries).first(1)), std::nullopt);
  // 257 falls between the two tags present, where a search by position could land on a neighbour.
  EXPECT_EQ(find_ifd_entry(entries, 257), nullptr);
  ASSERT_NE(find_ifd_entry(entries, 258), nullptr);
  EXPECT_EQ(find_ifd_entry(entries, 258)->tag, 258);
}

}  // namespace
}  // namespace varnosta::tiff
