/*
 * Feeds hand-assembled TIFF files to the parser and checks what it makes of their structure:
 * header, directories, the links between them, the choice of main page and the orientation.
 * TiffBuilder needs a directory's offset before another directory can name it, so nested
 * directories are built from the innermost outwards and chains are linked by patching afterwards.
 * The finished bytes mostly go through probe_tiff_header. An unreadable header or first directory
 * is an error there, while damage further on keeps the pages already found and clears the complete
 * flag.
 */
#include "image-codecs/tiff.hpp"

#include "tiff_test_support.hpp"

namespace {

using namespace varnosta::image;
using tiff_test::Bytes;
using tiff_test::longs;
using tiff_test::shorts;
using tiff_test::TiffBuilder;
using tiff_test::typed;

// Takes ints so that character literals and plain numbers can share one list; each is narrowed to
// a byte.
Bytes bytes_of(std::initializer_list<int> v) {
  Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(TiffHeader, AcceptsClassicAndBigTiffOnly) {
  struct Case {
    const char* name;
    Bytes bytes;
    // 0 is classic, 1 is BigTIFF and 2 is a refused header. In rows with 2 the fields little and
    // first are fillers.
    std::uint8_t bigtiff;
    bool little;
    std::uint64_t first;
  };
  // The offsets show both byte order and width. In the big-endian row 0, 0, 1, 0 reads as 256. The
  // BigTIFF row sets the lowest and the highest of its eight offset bytes, so a reader that took
  // only four of them would return 16.
  const Case cases[] = {
      {"classic little", bytes_of({'I', 'I', 42, 0, 8, 0, 0, 0}), 0, true, 8},
      {"classic big", bytes_of({'M', 'M', 0, 42, 0, 0, 1, 0}), 0, false, 256},
      {"bigtiff", bytes_of({'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 1}), 1, true, 0x0100000000000010},
      {"bigtiff with offset size 4", bytes_of({'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}), 2, true, 0},
      {"bigtiff with a reserved half-word", bytes_of({'I', 'I', 43, 0, 8, 0, 1, 0, 16, 0, 0, 0, 0, 0, 0, 0}), 2, true, 0},
      {"bigtiff of 15 bytes", bytes_of({'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0}), 2, true, 0},
      {"mixed byte order", bytes_of({'I', 'M', 42, 0, 8, 0, 0, 0}), 2, true, 0},
      {"seven bytes", bytes_of({'I', 'I', 42, 0, 8, 0, 0}), 2, true, 0},
      {"version 41", bytes_of({'I', 'I', 41, 0, 8, 0, 0, 0}), 2, true, 0},
  };
  for (const Case& c : cases) {
    const TiffHeader h = parse_tiff_header(c.bytes);
    EXPECT_EQ(h.bigtiff, c.bigtiff) << c.name;
    if (h.is_tiff()) {
      EXPECT_EQ(h.little_endian, c.little) << c.name;
      EXPECT_EQ(h.first_offset, c.first) << c.name;
    }
  }
  EXPECT_EQ(probe_tiff_header(bytes_of({'I', 'M', 42, 0, 8, 0, 0, 0})).error().message, "not a TIFF or BigTIFF header");
  // Eight bytes whose first directory's count field lies past the end.
  const auto cut = probe_tiff_header(bytes_of({'I', 'I', 42, 0, 8, 0, 0, 0}));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ImageErrorKind::Malformed);
  EXPECT_EQ(cut.error().message, "the first image directory is missing or cut off");
}

TEST(TiffStructure, ReadsEntriesAndPageSummaries) {
  // The four combinations of byte order and offset width store the same page differently, so one
  // set of expectations serves them all.
  for (const bool big_endian : {false, true}) {
    for (const bool bigtiff : {false, true}) {
      TiffBuilder b(big_endian, bigtiff);
      // Tag 324 makes the page tiled, and value 2 in tag 284 makes it planar. Ten fields go in,
      // one of them with a type the reader does not know.
      const std::uint64_t first = b.add_ifd({longs(256, {70}), longs(257, {46}), shorts(258, {16, 16, 16}),
                                             shorts(259, {5}), shorts(262, {2}), shorts(277, {3}), shorts(284, {2}),
                                             shorts(339, {3}), longs(324, {1}), typed(999, 14, {1})});
      b.set_first(first);
      std::vector<std::uint8_t> file = b.bytes();
      const TiffHeader h = parse_tiff_header(file);
      const auto dir = read_tiff_directory(h, first);
      ASSERT_TRUE(dir);
      // The entry of unknown type 14 is dropped.
      ASSERT_EQ(dir->entries.size(), 9U);
      // Tag 258 holds three values, so index 2 is the last one and index 3 must give no value
      // instead of reading on.
      EXPECT_EQ(tiff_entry_uint(h, *dir->find(258), 2), 16U);
      EXPECT_FALSE(tiff_entry_uint(h, *dir->find(258), 3));
      const auto s = probe_tiff_header(file);
      ASSERT_TRUE(s);
      ASSERT_EQ(s->pages.size(), 1U);
      const TiffPageInfo& p = s->pages[0];
      EXPECT_EQ(s->bigtiff, bigtiff);
      EXPECT_EQ(s->little_endian, !big_endian);
      EXPECT_TRUE(s->complete);
      EXPECT_EQ(p.width, 70U);
      EXPECT_EQ(p.height, 46U);
      EXPECT_EQ(p.photometric, 2);
      EXPECT_EQ(p.samples_per_pixel, 3);
      EXPECT_EQ(p.bits_per_sample, 16);
      EXPECT_EQ(p.sample_format, 3);
      EXPECT_EQ(p.compression, 5);
      EXPECT_TRUE(p.tiled);
      EXPECT_TRUE(p.planar);
      EXPECT_EQ(p.kind, SubfileKind::FullImage);
    }
  }
}

// A chain of directories; `links[i]` is the next offset of directory i
// as an index into the chain (-1: the end).
Bytes chain(const std::vector<std::vector<tiff_test::Field>>& dirs, const std::vector<int>& links) {
  // Needs at least one directory and one link for each. The builder is fixed to little-endian
  // classic TIFF because the patch below relies on that layout.
  TiffBuilder b(false, false);
  std::vector<std::uint64_t> at;
  for (const auto& fields : dirs) at.push_back(b.add_ifd(fields, 0));
  // Links are written in a second pass, since a directory may point to one added after it. The
  // field lies behind a 2-byte count and 12 bytes per entry: with two entries, 26 bytes into the
  // directory.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (links[i] < 0) continue;
    // The next-directory field follows the entries.
    b.patch(at[i] + 2 + 12 * dirs[i].size(), at[static_cast<std::size_t>(links[i])], 4);
  }
  b.set_first(at[0]);
  return b.bytes();
}

TEST(TiffStructure, LoopsAndBadLinksEndTheWalkIncomplete) {
  const std::vector<tiff_test::Field> page{longs(256, {4}), longs(257, {4})};
  // The last directory points back to the first. Each page is still listed once, and the flag
  // reports that the chain had no proper end.
  const auto loop = probe_tiff_header(chain({page, page, page}, {1, 2, 0}));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->pages.size(), 3U);
  EXPECT_FALSE(loop->complete);

  Bytes past = chain({page, page}, {1, -1});
  // The second directory's next field points past the end of the file.
  const std::uint64_t second = probe_tiff_header(past)->pages[1].offset;
  // The link was zero, so setting its two low bytes makes it 0xFFF0, or 65520, far beyond this
  // small file.
  past[second + 2 + 12 * 2] = 0xF0;
  past[second + 2 + 12 * 2 + 1] = 0xFF;
  const auto cut = probe_tiff_header(past);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pages.size(), 2U);
  EXPECT_FALSE(cut->complete);

  // The same two pages with intact links, to show that the flag was cleared by the damage above
  // and not by the chain itself.
  const auto fine = probe_tiff_header(chain({page, page}, {1, -1}));
  EXPECT_TRUE(fine->complete);
}

TEST(TiffStructure, SubIfdsAreBoundedInCountAndDepth) {
  // 300 SubIFD offsets (some zero) to one small directory each.
  TiffBuilder b(false, false);
  std::vector<std::uint64_t> subs;
  // Every 50th value from 7 on is zero. That makes six zeros, but the one at 257 lies beyond the
  // first 256 values and does not affect the count below.
  for (int i = 0; i < 300; ++i) subs.push_back(i % 50 == 7 ? 0 : b.add_ifd({longs(256, {1}), shorts(254, {1})}));
  b.set_first(b.add_ifd({longs(256, {8}), longs(257, {8}), longs(330, subs)}));
  const auto wide = probe_tiff_header(b.bytes());
  ASSERT_TRUE(wide);
  // The first 256 values, less the zeros among them.
  EXPECT_EQ(wide->pages.size(), 1U + 256 - 5);  // zeros at 7, 57, 107, 157, 207
  // The 44 offsets past the limit were not followed, which is what makes this walk incomplete.
  EXPECT_FALSE(wide->complete);
  EXPECT_EQ(wide->pages[1].parent, 0U);
  EXPECT_EQ(wide->pages[1].kind, SubfileKind::ReducedResolution);

  // Zeros alone do not make the walk incomplete.
  TiffBuilder z(false, false);
  const std::uint64_t one = z.add_ifd({longs(256, {1})});
  z.set_first(z.add_ifd({longs(256, {8}), longs(257, {8}), longs(330, {0, one, 0})}));
  const auto zeros = probe_tiff_header(z.bytes());
  EXPECT_EQ(zeros->pages.size(), 2U);
  EXPECT_TRUE(zeros->complete);

  // Five levels: levels 1 to 4 are walked, the fifth is not.
  TiffBuilder d(false, false);
  // Built from the deepest level upwards, since each parent stores its child's offset. Every width
  // equals its level, and the top page has width 9.
  std::uint64_t below = d.add_ifd({longs(256, {5})});
  for (int level = 4; level >= 1; --level) below = d.add_ifd({longs(256, {static_cast<std::uint64_t>(level)}), longs(330, {below})});
  d.set_first(d.add_ifd({longs(256, {9}), longs(257, {9}), longs(330, {below})}));
  const auto deep = probe_tiff_header(d.bytes());
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->pages.size(), 5U);
  EXPECT_FALSE(deep->complete);
  // Index 4 is the level 4 page and index 3 its parent at level 3; parents are indexes into the
  // page list, not file offsets.
  EXPECT_EQ(deep->pages[4].parent, 3U);

  // SubIFDs of SHORT type, and a second SubIFDs entry.
  TiffBuilder s(false, false);
  const std::uint64_t sub = s.add_ifd({longs(256, {1})});
  s.set_first(s.add_ifd({longs(256, {8}), shorts(330, {sub})}));
  EXPECT_FALSE(probe_tiff_header(s.bytes())->complete);
  TiffBuilder t(false, false);
  const std::uint64_t sub2 = t.add_ifd({longs(256, {1})});
  // Both entries name the same directory, so two pages are expected whichever entry is followed;
  // the cleared flag shows that the repetition was noticed.
  t.set_first(t.add_ifd({longs(256, {8}), longs(330, {sub2}), longs(330, {sub2})}));
  const auto twice = probe_tiff_header(t.bytes());
  EXPECT_EQ(twice->pages.size(), 2U);
  EXPECT_FALSE(twice->complete);
}

TEST(TiffStructure, TheEntryBudgetFollowsTheFileLength) {
  // A directory claiming 5000 entries in a file far too short for them.
  TiffBuilder b(false, false);
  // One entry is written but the count says 5000, which would need 60,000 bytes. As this is the
  // first directory, the probe fails outright instead of returning an incomplete list.
  const std::uint64_t first = b.add_ifd({longs(256, {1})}, 0, 5000);
  b.set_first(first);
  const auto r = probe_tiff_header(b.bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the first image directory is missing or cut off");
}

TEST(TiffStructure, MainPageAndOrientation) {
  const auto page = [](std::uint64_t kind, std::uint64_t w) {
    return std::vector<tiff_test::Field>{shorts(254, {kind}), longs(256, {w}), longs(257, {5})};
  };
  const auto reduced_first = probe_tiff_header(chain({page(1, 5), page(0, 5)}, {1, -1}));
  // A reduced page is passed over even when it comes first in the file.
  EXPECT_EQ(find_main_tiff_page(reduced_first->pages), 1U);
  const auto mask_only = probe_tiff_header(chain({page(4, 5)}, {-1}));
  EXPECT_EQ(mask_only->pages[0].kind, SubfileKind::TransparencyMask);
  // With no full image to prefer, the choice falls back to the first page instead of giving no
  // answer.
  EXPECT_EQ(find_main_tiff_page(mask_only->pages), 0U);
  const auto no_width = probe_tiff_header(chain({{longs(257, {5})}, page(0, 5)}, {1, -1}));
  EXPECT_EQ(no_width->pages[0].width, 0U);
  EXPECT_EQ(find_main_tiff_page(no_width->pages), 1U);
  EXPECT_FALSE(find_main_tiff_page({}));
  // The old SubfileType 2 is a reduced image too.
  const auto old = probe_tiff_header(chain({{shorts(255, {2}), longs(256, {5}), longs(257, {5})}}, {-1}));
  EXPECT_EQ(old->pages[0].kind, SubfileKind::ReducedResolution);

  struct Case {
    const char* name;
    tiff_test::Field orientation;
    std::uint16_t expected;
  };
  // An orientation counts here when it is a single SHORT or LONG from 1 to 8. The other rows fall
  // back to 1, the upright position.
  const Case cases[] = {
      {"short 6", shorts(274, {6}), 6},   {"long 8", longs(274, {8}), 8},
      {"byte 6", typed(274, 1, {6}), 1},  {"two values", shorts(274, {6, 6}), 1},
      {"nine", shorts(274, {9}), 1},      {"zero", shorts(274, {0}), 1},
  };
  for (const Case& c : cases) {
    // The tagged page comes second, behind a reduced one without the tag. Asking for no page must
    // therefore find page 1 as the main page, while page 0 and the absent page 7 give the default.
    const Bytes file = chain({page(1, 5), {longs(256, {5}), longs(257, {5}), c.orientation}}, {1, -1});
    EXPECT_EQ(tiff_page_orientation(file), c.expected) << c.name;
    EXPECT_EQ(tiff_page_orientation(file, 1), c.expected) << c.name;
    EXPECT_EQ(tiff_page_orientation(file, 0), 1) << c.name;
    EXPECT_EQ(tiff_page_orientation(file, 7), 1) << c.name;
  }
  // Four bytes are too short for a header; the result is again the default and not an error.
  EXPECT_EQ(tiff_page_orientation(bytes_of({'I', 'I', 42, 0})), 1);
}

}  // namespace
