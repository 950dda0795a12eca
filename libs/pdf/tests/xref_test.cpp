/*
 * Checks cross-reference lookup from single sections up to whole documents. Tests build table text
 * or encoded stream rows, describe them with runs, and ask for an object's entry; table lookups
 * parse the source bytes afresh, while stream lookups read rows held by the section itself. Above
 * that level, a section pair lets a stream fill in for free or absent table entries, and the
 * section list lets newer pairs win over older ones. The later tests cover the byte search, the
 * object header reader and the generation check, whose caller keeps the reported set and notice
 * list between calls.
 */
#include "pdf/xref.hpp"

#include "pdf/xref_section.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;
using testing::table_entry;
using testing::XrefRow;

// The span borrows the string's storage, so the string must outlive it. A temporary such as
// text.substr(0, 50) works when passed straight to a call, because it lives until the full
// expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Builds a stream section by hand, without parsing a stream object. A run is {start in the data,
// bytes per entry, first object number, count}. Runs are not compared with the data here, which
// lets a test point one past the end of the rows.
XrefSection stream_section(std::array<int, 3> widths, const std::vector<XrefRow>& rows,
                           std::vector<XrefRun> runs) {
  XrefSection section;
  section.is_stream = true;
  section.widths = {static_cast<std::uint8_t>(widths[0]), static_cast<std::uint8_t>(widths[1]),
                    static_cast<std::uint8_t>(widths[2])};
  const std::string data = testing::encode_rows(widths, rows);
  section.data = std::make_shared<const ByteBuffer>(data.begin(), data.end());
  section.runs = std::move(runs);
  // The sum walks section.runs because the parameter was moved from just above. It counts declared
  // entries, even ones with no row behind them: runs of 4, 2 and 3 give 9.
  for (const XrefRun& run : section.runs) section.entry_count += run.count;
  return section;
}

// A compact table section read from `text` at `offset`.
XrefSection table_section(const std::string& text, std::uint64_t offset = 0) {
  XrefSource source = testing::source_of(text);
  auto read = read_xref_section(source, offset);
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void. The
  // outer result is tested before the optional inside it, and a failed read yields an empty
  // section so that the calling test can carry on.
  EXPECT_TRUE(read && read->has_value());
  return read && read->has_value() ? (*read)->section : XrefSection{};
}

TEST(XrefLookup, TableEntries) {
  const std::string text = "xref\n0 4\n" + table_entry(0, 65535, 'f') + table_entry(100, 2, 'n') +
                           table_entry(0, 0, 'n') + "0000000300 99999 n\r\n" + "9 1\n" +
                           "+0000000900 +0001 n\r\n" + "trailer\n<< >>\n";
  // Object 2's entry keeps this table out of the compact reader; the lookup
  // itself takes any runs.
  XrefSection section;
  // The first run starts at 9, after "xref\n" (5 bytes) and "0 4\n" (4 bytes). Four entries of 20
  // bytes end at 89 and "9 1\n" takes 4 more, hence 93. The second run holds one entry at index 0,
  // so its stride of 1 never moves the position, though the entry itself is 21 bytes long.
  section.runs = {{9, 20, 0, 4}, {93, 1, 9, 1}};
  const auto bytes = bytes_of(text);
  struct Case {
    std::uint32_t number;
    std::optional<XrefEntry> entry;
  };
  // Object 2 is marked in use at offset 0, which counts as no entry. Generation 99999 is capped at
  // 65535, and the plus signs of object 9 are accepted. Objects 4, 8 and 10 fall just outside the
  // runs.
  const std::vector<Case> cases = {
      {0, XrefFree{65535}},       {1, XrefInUse{100, 2}}, {2, std::nullopt},
      {3, XrefInUse{300, 65535}}, {4, std::nullopt},      {8, std::nullopt},
      {9, XrefInUse{900, 1}},     {10, std::nullopt},     {4294967295u, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(section_entry(section, c.number, bytes), c.entry);
  }
  // An entry whose text changed since the section was read is parsed anew.
  std::string changed = text;
  // Skips 9 header bytes, the 20 bytes of object 0, then 17 bytes into object 1's entry (10
  // digits, a space, 5 digits, a space), which lands on the type letter "n".
  changed.replace(9 + 20 + 17, 1, "x");
  EXPECT_EQ(section_entry(section, 1, bytes_of(changed)), std::nullopt);
  // A table lookup past the end of the source gives nothing.
  EXPECT_EQ(section_entry(section, 9, bytes_of(text.substr(0, 50))), std::nullopt);
}

TEST(XrefLookup, StreamEntries) {
  // Each row is {type, second field, third field}. Generation 70000 is capped at 65535, a type 1
  // row with offset 0 gives no entry, and neither does the unknown type 5.
  const std::vector<XrefRow> rows = {{0, 7, 70000}, {1, 0, 0}, {1, 500, 3},
                                     {2, 12, 4},    {5, 1, 1}, {1, 600, 0}};
  // Widths 1, 2 and 4 make rows of 7 bytes, so the six rows fill 42 bytes. Objects 0 to 3 use
  // bytes 0 to 27, objects 20 and 21 start at 28, and the run for object 40 starts exactly where
  // the data ends.
  const XrefSection section =
      stream_section({1, 2, 4}, rows, {{0, 7, 0, 4}, {28, 7, 20, 2}, {42, 7, 40, 3}});
  struct Case {
    std::uint32_t number;
    std::optional<XrefEntry> entry;
  };
  const std::vector<Case> cases = {
      {0, XrefFree{65535}},       {1, std::nullopt},  {2, XrefInUse{500, 3}},
      {3, XrefCompressed{12, 4}}, {4, std::nullopt},  {20, std::nullopt},
      {21, XrefInUse{600, 0}},    {40, std::nullopt},  // the run lies past the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // No source bytes are passed: the rows come from section.data, unlike in a table lookup.
    EXPECT_EQ(section_entry(section, c.number, {}), c.entry);
  }
  // Numbers are listed by the presence of a row, not by its meaning. Objects 1 and 20 appear
  // although their lookup gives nothing, while 40 to 42 have no bytes behind them and are left
  // out.
  EXPECT_EQ(section_object_numbers(section), (std::vector<std::uint32_t>{0, 1, 2, 3, 20, 21}));
}

TEST(XrefLookup, ObjectNumbersOfRuns) {
  XrefSection table;
  // The second run claims five objects from 4294967294, but numbering stops at the largest 32-bit
  // value instead of wrapping round to 0, so two of them are listed.
  table.runs = {{0, 20, 0, 2}, {100, 20, 4294967294u, 5}};
  EXPECT_EQ(section_object_numbers(table),
            (std::vector<std::uint32_t>{0, 1, 4294967294u, 4294967295u}));
  // With all widths zero an entry takes no bytes, so the data cannot bound the run's count of 3;
  // no numbers are reported.
  XrefSection no_width = stream_section({0, 0, 0}, {}, {{0, 1, 5, 3}});
  EXPECT_TRUE(section_object_numbers(no_width).empty());
}

TEST(XrefLookup, PairPrefersInUseAndCompressedOfTheTable) {
  // Table: 1 and 3 in use, 2 free, 4 absent; stream: 1 to 4 compressed.
  const std::string text = "xref\n1 3\n" + table_entry(100, 0, 'n') + table_entry(0, 0, 'f') +
                           table_entry(300, 0, 'n') + "trailer\n<< >>\n";
  XrefSectionPair pair{table_section(text), std::nullopt};
  const auto bytes = bytes_of(text);
  EXPECT_EQ(section_pair_entry(pair, 2, bytes), (XrefEntry{XrefFree{0}}));
  // The run maps the four 3-byte rows to objects 1 to 4. All are in stream 30, at index 0 to 3, so
  // the index in a result shows which row was used.
  pair.hybrid =
      stream_section({1, 1, 1}, {{2, 30, 0}, {2, 30, 1}, {2, 30, 2}, {2, 30, 3}}, {{0, 3, 1, 4}});
  EXPECT_EQ(section_pair_entry(pair, 1, bytes), (XrefEntry{XrefInUse{100, 0}}));
  // The table's free entry for object 2 yields to the stream, whereas the in-use entries of
  // objects 1 and 3 hold against it. Object 4 comes from the stream because the table lacks it.
  EXPECT_EQ(section_pair_entry(pair, 2, bytes), (XrefEntry{XrefCompressed{30, 1}}));
  EXPECT_EQ(section_pair_entry(pair, 3, bytes), (XrefEntry{XrefInUse{300, 0}}));
  EXPECT_EQ(section_pair_entry(pair, 4, bytes), (XrefEntry{XrefCompressed{30, 3}}));
  EXPECT_EQ(section_pair_entry(pair, 5, bytes), std::nullopt);
  // A free table entry stays when the stream gives nothing.
  pair.hybrid = stream_section({1, 1, 1}, {{3, 0, 0}}, {{0, 3, 2, 1}});
  EXPECT_EQ(section_pair_entry(pair, 2, bytes), (XrefEntry{XrefFree{0}}));
}

TEST(XrefLookup, NewerFreeEntryHidesOlderInUse) {
  const std::string newer = "xref\n4 1\n" + table_entry(0, 1, 'f') + "trailer\n<< >>\n";
  const std::string text = newer + "xref\n4 2\n" + table_entry(400, 0, 'n') +
                           table_entry(500, 0, 'n') + "trailer\n<< >>\n";
  XrefSections sections;
  // Pairs are ordered newest first, and lookup takes the first pair that knows the object.
  // Swapping these two lines would bring object 4 back as in use at 400.
  sections.pairs.push_back({table_section(text, 0), std::nullopt});
  sections.pairs.push_back({table_section(text, newer.size()), std::nullopt});
  const XrefData data = sections;
  EXPECT_EQ(find_xref_entry(data, 4, bytes_of(text)), (XrefEntry{XrefFree{1}}));
  // The newer section says nothing about object 5, so the search falls through to the older one. A
  // free entry is an answer and ends the search; an absent entry is not.
  EXPECT_EQ(find_xref_entry(data, 5, bytes_of(text)), (XrefEntry{XrefInUse{500, 0}}));
  EXPECT_EQ(find_xref_entry(data, 6, bytes_of(text)), std::nullopt);
}

TEST(XrefLookup, MapData) {
  const XrefData empty = empty_xref_map();
  EXPECT_EQ(find_xref_entry(empty, 0, {}), std::nullopt);
  EXPECT_EQ(max_object_number(empty), 0u);
  EXPECT_FALSE(has_entries(empty));
  // A default-made map without its shared parts behaves as empty.
  EXPECT_FALSE(has_entries(XrefData{XrefMapData{}}));

  auto entries = std::make_shared<XrefMap>();
  (*entries)[3] = XrefFree{2};
  (*entries)[9] = XrefCompressed{3, 0};
  // The second shared part may be null while the entries are present; lookups, the maximum and the
  // emptiness check still work from the map.
  const XrefData data = XrefMapData{entries, nullptr};
  EXPECT_EQ(find_xref_entry(data, 3, {}), (XrefEntry{XrefFree{2}}));
  EXPECT_EQ(find_xref_entry(data, 9, {}), (XrefEntry{XrefCompressed{3, 0}}));
  EXPECT_EQ(max_object_number(data), 9u);
  EXPECT_TRUE(has_entries(data));

  XrefSections sections;
  // For sections the maximum is the stored field, not a scan of entries. It can be 12 while there
  // are no pairs, and has_entries still reports false.
  sections.max_object = 12;
  EXPECT_EQ(max_object_number(XrefData{sections}), 12u);
  EXPECT_FALSE(has_entries(XrefData{sections}));
}

TEST(XrefLookup, FindBytes) {
  // The text is 40 bytes long: the header starts at 10, " obj" occurs at 22, 32 and 36, and the
  // last "obj" covers 37 to 39.
  const std::string junk = "0123456789%PDF-1.7\n1 0 obj\n% abc obj obj";
  const auto h = bytes_of(junk);
  struct Case {
    const char* name;
    std::string needle;
    std::uint64_t from;
    // The end is exclusive and bounds the whole needle, not just its first byte. "%PDF-" at 10 is
    // found with 15 but not with 12. Values past the text, such as 1024, are cut to its length.
    std::uint64_t to;
    std::optional<std::uint64_t> at;
  };
  const std::vector<Case> cases = {
      {"header after junk", "%PDF-", 0, 1024, 10},
      {"needle not before to", "%PDF-", 0, 12, std::nullopt},
      {"needle ending at to", "%PDF-", 0, 15, 10},
      {"from past the hit", "%PDF-", 11, 1024, std::nullopt},
      {"first of several", " obj", 0, 1024, 22},
      {"from skips the first", " obj", 23, 1024, 32},
      {"at the very end", "obj", 36, 1024, 37},
      {"end cut by to", "obj", 34, 39, std::nullopt},
      {"empty needle", "", 0, 1024, std::nullopt},
      {"empty window", "0", 5, 5, std::nullopt},
      {"from past the end", "0", 100, 1024, std::nullopt},
      {"needle longer than window", "0123", 0, 3, std::nullopt},
      {"single byte", "9", 0, 1024, 9},
      {"repeated rare byte", "%PDF-1", 0, 1024, 10},
      {"missing", "xref", 0, 1024, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_bytes(h, c.needle, c.from, c.to), c.at);
  }
  // A partial match before the real one.
  const std::string partial = "stastartstartxref";
  // The "start" at 3 matches five bytes and then meets "s" instead of "x". The search has to
  // resume inside the text already looked at to find the hit at 8.
  EXPECT_EQ(find_bytes(bytes_of(partial), "startxref", 0, 100), 8u);
}

TEST(XrefLookup, ReadObjectHeader) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t number;
    // The position is tried as given and also with this value added, for files with bytes before
    // their PDF header. In "junk12 0 obj" offset 0 fails and 0 + 4 succeeds.
    std::uint64_t header_offset;
    std::uint64_t offset;
    std::optional<std::pair<std::uint32_t, std::uint16_t>> header;
  };
  using P = std::pair<std::uint32_t, std::uint16_t>;
  // The edge numbers are picked to expose silent wrapping. 4294967308 is 2^32 + 12 and would pass
  // for 12 if cut to 32 bits; the largest 64-bit header offset plus 1 would wrap to 0, where a
  // matching header stands.
  const std::vector<Case> cases = {
      {"plain", "12 3 obj <<>>", 12, 0, 0, P{12, 3}},
      {"white space and comments first", " %c\r\n12\n0\tobj", 12, 0, 0, P{12, 0}},
      {"leading plus", "+12 +0 obj", 12, 0, 0, P{12, 0}},
      {"sign alone", "+ 12 0 obj", 12, 0, 0, std::nullopt},
      {"minus", "-12 0 obj", 12, 0, 0, std::nullopt},
      {"other number", "13 0 obj", 12, 0, 0, std::nullopt},
      {"generation past 16 bits", "12 65536 obj", 12, 0, 0, std::nullopt},
      {"generation 65535", "12 65535 obj", 12, 0, 0, P{12, 65535}},
      {"keyword not ended", "12 0 objx", 12, 0, 0, std::nullopt},
      {"keyword ended by a delimiter", "12 0 obj<<>>", 12, 0, 0, P{12, 0}},
      {"keyword at the end", "12 0 obj", 12, 0, 0, P{12, 0}},
      {"number past 32 bits", "4294967308 0 obj", 12, 0, 0, std::nullopt},
      {"offset past the end", "12 0 obj", 12, 0, 8, std::nullopt},
      {"relative to the header", "junk12 0 obj", 12, 4, 0, P{12, 0}},
      {"header offset not needed", "12 0 obj 13 0 obj", 12, 9, 0, P{12, 0}},
      {"header offset overflowing", "12 0 obj", 12, ~std::uint64_t{0}, 1, std::nullopt},
      {"a reference is no header", "12 0 R", 12, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_object_header(bytes_of(c.text), c.header_offset, c.number, c.offset), c.header);
  }
  // The header must stand within 128 bytes of the offset.
  const std::string far = std::string(120, ' ') + "12 0 obj";
  EXPECT_EQ(read_object_header(bytes_of(far), 0, 12, 0), (P{12, 0}));
  const std::string too_far = std::string(121, ' ') + "12 0 obj";
  EXPECT_EQ(read_object_header(bytes_of(too_far), 0, 12, 0), std::nullopt);
}

TEST(XrefLookup, GenerationCheckStopsAfter256Objects) {
  // 300 objects whose headers say generation 1 while the entries say 0.
  std::string text;
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t n = 1; n <= 300; ++n) {
    offsets.push_back(text.size());
    text += fmt::format("{} 1 obj null endobj\n", n);
  }
  const auto bytes = bytes_of(text);
  std::set<std::uint32_t> reported;
  std::vector<std::string> notices;
  std::uint32_t checked = 0;
  for (std::uint32_t n = 1; n <= 300; ++n) {
    ++checked;
    // A false result tells the caller to stop checking, so the loop must break on it.
    if (!note_generation_disagreement(bytes, 0, n, XrefInUse{offsets[n - 1], 0}, reported,
                                      notices)) {
      break;
    }
  }
  // The counter rises before each call, so it includes the refused one: 256 disagreements are
  // noted, and object 257 gets the closing notice and the false result.
  EXPECT_EQ(checked, 257u);
  ASSERT_EQ(notices.size(), 257u);
  EXPECT_EQ(notices[0], "object 1: xref generation 0 disagrees with object header generation 1");
  EXPECT_EQ(notices[255],
            "object 256: xref generation 0 disagrees with object header generation 1");
  EXPECT_EQ(notices[256],
            "additional xref/header generation disagreements omitted after 256 objects");
  // The object that triggers the closing notice is not added to the set.
  EXPECT_EQ(reported.size(), 256u);
}

TEST(XrefLookup, GenerationCheckPassesOverWhatItCannotCompare) {
  const std::string text = "1 0 obj null endobj\n2 4 obj null endobj\n";
  const auto bytes = bytes_of(text);
  std::set<std::uint32_t> reported;
  std::vector<std::string> notices;
  // Four cases that leave no notice: matching generations, a free entry, a compressed entry, and
  // an object whose header is not at the offset. Each returns true so that checking goes on.
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 1, XrefInUse{0, 0}, reported, notices));
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 1, XrefFree{3}, reported, notices));
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 2, XrefCompressed{1, 0}, reported, notices));
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 5, XrefInUse{0, 0}, reported, notices));
  EXPECT_TRUE(notices.empty());
  // Object 2 at offset 20 says generation 4; once reported it is not again.
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 2, XrefInUse{20, 0}, reported, notices));
  EXPECT_TRUE(note_generation_disagreement(bytes, 0, 2, XrefInUse{20, 0}, reported, notices));
  EXPECT_EQ(notices, std::vector<std::string>{
                         "object 2: xref generation 0 disagrees with object header generation 4"});
  // The header offset is tried too.
  notices.clear();
  // Without this, object 2 would still count as reported and the next call would add no notice.
  reported.clear();
  // Offset 15 lies inside the first "endobj" and holds no header; 15 + 5 = 20 is where object 2
  // begins.
  EXPECT_TRUE(note_generation_disagreement(bytes, 5, 2, XrefInUse{15, 1}, reported, notices));
  EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace varnosta::pdf
