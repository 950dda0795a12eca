/*
 * Checks the text parser, the lookups, the embedded predefined CMaps, the binary record reader and
 * the Huffman coder. Most tests are tables of small inputs with the expected answer, run through
 * helpers that parse a text and reduce the result to something easy to compare. The archive tests
 * go further: they parse the published text of each predefined CMap and require the embedded
 * record to give the same mappings. That comparison reads the text files from the directory in
 * `TOVRIN_CMAP_TEXT_DIR`, so they must be present when the tests run.
 */
#include "tovrin-cmap/bcmap.hpp"
#include "tovrin-cmap/cmap.hpp"

#include "base_testing/read_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tovrin::cmap {
namespace {

// Only a view: the text behind it must outlive each use of the result.
ByteView bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Knows no CMap at all, so with it every `usecmap` stays unresolved.
const CMapResolver no_parents = make_cmap_resolver([](const CMapName&) { return std::optional<CMapBytes>(); });

// A failed parse is recorded as a test failure and replaced by an empty CMap, so a table of cases
// runs on to its end instead of crashing.
CMap parse(std::string_view text, const CMapResolver& resolver = no_parents) {
  auto cmap = parse_cmap(bytes(text), resolver);
  EXPECT_TRUE(cmap) << text;
  return cmap ? std::move(*cmap) : CMap{};
}

// Two uppercase digits for one byte: 16 gives "10". The tests use it both to write codes into CMap
// text and to print destinations.
std::string fmt_hex(int byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[(byte >> 4) & 15], digits[byte & 15]};
}

// Folds the three possible answers into one string, so a character, a longer text and a miss can
// be compared in the same way.
std::u32string unicode(const CMap& cmap, std::uint32_t code) {
  const UnicodeMapping m = cmap_lookup_unicode(cmap, code);
  if (const char32_t* c = std::get_if<char32_t>(&m)) return std::u32string(1, *c);
  if (const std::u32string* s = std::get_if<std::u32string>(&m)) return *s;
  return U"<none>";
}

TEST(ParseCmap, UnicodeLookups) {
  const CMap header = parse(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfrange <41> <43> <0061> endbfrange endcmap");
  ASSERT_EQ(header.codespace_ranges.size(), 1u);
  ASSERT_EQ(header.bf_ranges.size(), 1u);
  // 0x42 is one past the start of the range, so the destination 0x61 becomes 0x62, the letter b.
  EXPECT_EQ(unicode(header, 0x42), U"b");
  // One past the end of the range.
  EXPECT_EQ(unicode(header, 0x44), U"<none>");

  struct Case {
    std::string_view text;
    std::uint32_t code;
    std::u32string expected;
  };
  // The cases cover an array shorter than its range, an offset added to the low surrogate, a last
  // unit that can't grow past FFFF, and an offset of 65536, which is refused although the range
  // covers the code. Offset 0x10 on <0020> gives 0x30, the digit 0. An odd-length destination puts
  // its first byte in a unit of its own, and a lone surrogate maps to nothing.
  const Case cases[] = {
      {"beginbfrange <00> <02> [<0041> <0042>] endbfrange", 0x00, U"A"},
      {"beginbfrange <00> <02> [<0041> <0042>] endbfrange", 0x01, U"B"},
      {"beginbfrange <00> <02> [<0041> <0042>] endbfrange", 0x02, U"<none>"},
      {"beginbfrange <00> <01> <D83DDE00> endbfrange", 0x00, U"\U0001F600"},
      {"beginbfrange <00> <01> <D83DDE00> endbfrange", 0x01, U"\U0001F601"},
      {"beginbfrange <00> <01> <FFFF> endbfrange", 0x00, U"\uFFFF"},
      {"beginbfrange <00> <01> <FFFF> endbfrange", 0x01, U"<none>"},
      {"beginbfrange <0000> <0001FFFF> <0020> endbfrange", 0x10000, U"<none>"},
      {"beginbfrange <0000> <0001FFFF> <0020> endbfrange", 0x10, U"0"},
      {"beginbfchar <41> <41> endbfchar", 0x41, U"A"},
      {"beginbfchar <41> <004142> endbfchar", 0x41, std::u32string{0x0000, 0x4142}},
      {"beginbfchar <41> <00660069> endbfchar", 0x41, U"fi"},
      {"beginbfchar <41> <D800> endbfchar", 0x41, U"<none>"},
      // An entry whose code is not a string takes the destination with it.
      {"beginbfchar 12 <0041> <42> <0042> endbfchar", 0x42, U"B"},
      // Cut off by the end of the data: the entries before the cut stay.
      {"beginbfchar <41> <0041> <42>", 0x41, U"A"},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode(parse(c.text), c.code), c.expected) << c.text;
}

TEST(ParseCmap, CidLookups) {
  struct Case {
    std::string_view text;
    std::uint32_t code;
    std::uint8_t length;
    bool found;
    std::uint32_t cid;
  };
  // Results follow from the CID plus the offset: 0x15 is 5 past 0x10, so 500 becomes 505, and
  // 0x817E is 62 past 0x8140, so 633 becomes 695. Length counts too: 0x8140 as a one-byte code is
  // not found. A fractional CID is truncated before the offset is added, so 3.7 at offset 1 gives
  // 4. Without a codespace, a Unicode entry serves as a CID only for its own code length.
  const Case cases[] = {
      // The entry starting at 10 is the only one looked at for code 20.
      {"begincidrange <00> <FF> 1 <10> <1F> 500 endcidrange", 0x20, 1, false, 0},
      {"begincidrange <00> <FF> 1 <10> <1F> 500 endcidrange", 0x15, 1, true, 505},
      {"begincidrange <8140> <817E> 633 endcidrange", 0x8140, 1, false, 0},
      {"begincidrange <8140> <817E> 633 endcidrange", 0x8140, 2, true, 633},
      {"begincidrange <8140> <817E> 633 endcidrange", 0x817E, 2, true, 695},
      // Past 2^32 - 1: not found, the notdef range is not tried.
      {"begincidrange <00000000> <FFFFFFFF> 2147483647 endcidrange beginnotdefrange <00000000> <FFFFFFFF> 7 "
       "endnotdefrange",
       0x90000000, 4, false, 0},
      {"begincidrange <00000000> <FFFFFFFF> 2147483647 endcidrange", 0x80000000, 4, true, 0xFFFFFFFF},
      {"beginnotdefrange <00> <FF> 7 endnotdefrange", 0x33, 1, true, 7},
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <0041> <0058> endbfchar", 0x0041, 2, true, 0x58},
      {"beginbfchar <41> <0058> endbfchar", 0x41, 1, true, 0x58},
      {"beginbfchar <41> <0058> endbfchar", 0x0041, 2, false, 0},
      {"begincidchar <41> -1 endcidchar begincidchar <42> 9 endcidchar", 0x41, 1, false, 0},
      {"begincidchar <41> 3.7 endcidchar", 0x41, 1, true, 3},
      {"begincidrange <41> <45> 3.7 endcidrange", 0x42, 1, true, 4},
      {"begincidrange <41> <45> 10 endcidrange", 0x42, 0, false, 0},
      {"begincidrange <41> <45> 10 endcidrange", 0x42, 5, false, 0},
      // A CID token left unread after a bad high code is dropped alone.
      {"begincidrange <41> 5 7 <50> <51> 9 endcidrange", 0x51, 1, true, 10},
  };
  for (const Case& c : cases) {
    const CidLookup got = cmap_lookup(parse(c.text), c.code, c.length);
    EXPECT_EQ(got.found, c.found) << c.text << " code " << c.code;
    // The CID is compared only for a hit; the 0 in the other rows is just filler.
    if (c.found) {
      EXPECT_EQ(got.cid, c.cid) << c.text;
    }
  }
}

TEST(ParseCmap, HeaderEntries) {
  struct Case {
    std::string_view text;
    WritingMode mode;
  };
  // 1.5 is truncated to 1 and so is vertical. Any number other than 0 or 1, and any value that is
  // no number, leaves the mode as not given.
  const Case modes[] = {{"/WMode 1 def", WritingMode::Vertical},
                        {"/WMode 0 def", WritingMode::Horizontal},
                        {"/WMode 2 def", WritingMode::NotGiven},
                        {"/WMode 1.5 def", WritingMode::Vertical},
                        {"/WMode /x def", WritingMode::NotGiven},
                        {"", WritingMode::NotGiven}};
  for (const Case& c : modes) EXPECT_EQ(parse(c.text).writing_mode, c.mode) << c.text;

  const CMap info = parse("/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def "
                          "/Supplement 6 def end def /CMapName /My#20Map def");
  ASSERT_TRUE(info.system_info);
  EXPECT_EQ(info.system_info->collection, Collection::AdobeJapan1);
  EXPECT_EQ(info.system_info->supplement, 6);
  // The escape #20 in the name is decoded to a space.
  EXPECT_EQ(info.name, Bytes({'M', 'y', ' ', 'M', 'a', 'p'}));
  // Supplement is absent, and two of the three values give no system info.
  EXPECT_FALSE(parse("/Registry (Adobe) def /Ordering (Japan1) def").system_info);
  // Header values are taken straight after their keys, so `def` is not required, and a name is
  // accepted where a string is usual. An unknown registry keeps its ordering bytes.
  const CMap other = parse("/Registry (Me) /Ordering /Mine /Supplement 2");
  ASSERT_TRUE(other.system_info);
  EXPECT_EQ(other.system_info->collection, Collection::Other);
  EXPECT_EQ(other.system_info->ordering, Bytes({'M', 'i', 'n', 'e'}));
}

TEST(ParseCmap, ErrorsAndEmptyResults) {
  const std::string codespace = "begincodespacerange <00> <FF> endcodespacerange\n";
  // Codespace ranges alone do not save a text with errors.
  EXPECT_FALSE(parse_cmap(bytes(codespace + ") "), no_parents));
  EXPECT_EQ(parse(codespace).codespace_ranges.size(), 1u);
  // Inside a section the malformed token ends the parse there.
  const auto cut = parse_cmap(bytes("beginbfchar <41> <0041> ) <42> <0042> endbfchar"), no_parents);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bf_ranges.size(), 1u);
  // An empty text holds no error, so it parses to an empty CMap.
  EXPECT_TRUE(parse("").bf_ranges.empty());
  // The leading magic sends this to the binary reader, which refuses it.
  EXPECT_FALSE(parse_cmap(bytes("bcmap\x02zzzzzzzz"), no_parents));
  // One byte short of the magic, so this is text: a single unknown operator, which is ignored.
  EXPECT_TRUE(parse_cmap(bytes("bcma"), no_parents));
  // A usecmap the resolver does not know is an error, not a failure, when
  // entries were read.
  const auto unknown = parse_cmap(bytes("/Nowhere usecmap beginbfchar <41> <0041> endbfchar"), no_parents);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->parent);
  // With no entries read, the unresolved parent alone makes the parse fail.
  EXPECT_FALSE(parse_cmap(bytes("/Nowhere usecmap"), no_parents));
  // The parse gives up at the 1025th malformed token: a later entry is not read.
  std::string many(1025, ')');
  EXPECT_FALSE(parse_cmap(bytes(many + " beginbfchar <41> <0041> endbfchar"), no_parents));
  std::string fewer(1024, ')');
  // At 1024 malformed tokens the error is set, but reading goes on and the one entry saves the
  // result.
  EXPECT_TRUE(parse_cmap(bytes(fewer + " beginbfchar <41> <0041> endbfchar"), no_parents));
  // The deepest level allowed is 15, so the data is not even looked at.
  EXPECT_FALSE(parse_cmap(bytes("beginbfchar <41> <0041> endbfchar"), no_parents, 16));
}

// The text reader's entries as "kind first-last cid/destination", in order.
std::vector<std::string> text_entries(std::string_view text, CMapTextStep after_bf = CMapTextStep::Next) {
  // `after_bf` is the visitor's answer after each Unicode entry, which lets a test end a section
  // or stop the reading at a known place.
  std::vector<std::string> out;
  auto visit = [&](const CMapTextEntry& e) {
    using Kind = CMapTextEntry::Kind;
    std::string row;
    switch (e.kind) {
      case Kind::Codespace: row = "space"; break;
      // The tilde marks a CID that was written as a real number.
      case Kind::Cid: row = e.whole_cid ? "cid" : "cid~"; break;
      case Kind::Notdef: row = "notdef"; break;
      case Kind::Bf: row = "bf"; break;
      case Kind::BadBfRange: row = "bad"; break;
      case Kind::UseCMap: row = "use"; break;
    }
    // These two kinds carry no code range, so only their label, and for a parent its name, is
    // printed.
    if (e.kind != Kind::UseCMap && e.kind != Kind::BadBfRange) {
      row += " " + std::to_string(e.first) + "-" + std::to_string(e.last) + "/" + std::to_string(e.length);
    }
    if (e.kind == Kind::Cid || e.kind == Kind::Notdef) row += " " + std::to_string(e.cid);
    if (!e.bytes.empty()) row += " ";
    // A parent's name is printed as characters, destinations as hex digits.
    for (const std::uint8_t b : e.bytes) row += e.kind == Kind::UseCMap ? std::string(1, static_cast<char>(b)) : fmt_hex(b);
    out.push_back(row);
    return e.kind == Kind::Bf ? after_bf : CMapTextStep::Next;
  };
  read_cmap_text(bytes(text), visit);
  return out;
}

TEST(CmapText, EntriesInTheOrderWritten) {
  // Numbers print in decimal, so <10>-<1F> shows as 16-31. Three entries are cut off by their end
  // keyword and leave no row: <05>, <0000> and <30> <31>. The entry starting with /a uses three
  // tokens and shows up once as bad, after which <06> <06> <0045> is read in step.
  const std::vector<std::string> entries = text_entries(
      "begincidrange <10> <1F> 3.7 endcidrange begincidchar <0041> 5 endcidchar\n"
      "beginnotdefchar <20> 1 endnotdefchar\n"
      // The element that is no string keeps its code; the cut entry ends at the keyword.
      "beginbfrange <00> <03> [<0041> /x <0043>] <05> endbfrange\n"
      "beginbfrange /a <01> <0041> <06> <06> <0045> endbfrange\n"
      "/Other usecmap begincodespacerange <00> <FF> <0000> endcodespacerange\n"
      "begincidrange <30> <31> endcidrange beginbfchar <61> <0062> endbfchar");
  const std::vector<std::string> expected = {
      "cid~ 16-31/1 3", "cid 65-65/2 5", "notdef 32-32/1 1", "bf 0-0/1 0041", "bf 2-2/1 0043", "bad",
      "bf 6-6/1 0045", "use Other", "space 0-255/1", "bf 97-97/1 0062"};
  EXPECT_EQ(entries, expected);

  // The caller may end a section or the whole reading.
  const std::string_view two = "beginbfchar <41> <0041> <42> <0042> endbfchar beginbfchar <43> <0043> endbfchar";
  // Ending the section drops code 0x42, but the second section is still read, so 0x43 appears.
  EXPECT_EQ(text_entries(two, CMapTextStep::EndSection), (std::vector<std::string>{"bf 65-65/1 0041", "bf 67-67/1 0043"}));
  EXPECT_EQ(text_entries(two, CMapTextStep::Stop), (std::vector<std::string>{"bf 65-65/1 0041"}));

  // At most 65536 CID entries are handed out.
  std::string many = "begincidchar\n";
  // One entry more than the limit; the last one is dropped without an error.
  for (int i = 0; i < 65537; ++i) many += "<41> 1\n";
  many += "endcidchar";
  EXPECT_EQ(text_entries(many).size(), 65536u);
}

TEST(ParseCmap, UsecmapChainOfSeventeen) {
  // CMap i names i + 1 and maps code i to CID i.
  std::map<std::string, std::string> texts;
  // C0 to C16 exist. C16 names a C17 that does not, but the depth limit stops the chain before
  // that matters.
  for (int i = 0; i < 17; ++i) {
    texts["C" + std::to_string(i)] = "/C" + std::to_string(i + 1) + " usecmap begincidchar <" +
                                     fmt_hex(i) + "> " + std::to_string(i) + " endcidchar";
  }
  // These names are not predefined, so the name's bytes are kept and serve as the key. The views
  // point into `texts`, which must stay unchanged while the resolver is in use.
  const auto resolver = make_cmap_resolver([&](const CMapName& n) -> std::optional<CMapBytes> {
    const auto it = texts.find(std::string(n.bytes.begin(), n.bytes.end()));
    if (it == texts.end()) return std::nullopt;
    return CMapBytes{bytes(it->second), nullptr};
  });
  const CMap top = parse(texts["C0"], resolver);
  const CMap* c = &top;
  int chain = 1;
  while (c->parent) {
    c = c->parent.get();
    ++chain;
  }
  // C0 is parsed at depth 0 and C15 at depth 15; C16 would need depth 16 and is refused. C15 then
  // has an unresolved parent but still counts, because it has a CID entry of its own.
  EXPECT_EQ(chain, 16);
  // Code 15 is found only by walking the whole chain, since C15 alone maps it. Code 16 belongs to
  // the CMap that was cut off.
  EXPECT_TRUE(cmap_lookup(top, 15, 1).found);
  EXPECT_FALSE(cmap_lookup(top, 16, 1).found);
}

TEST(PredefinedNames, Indices) {
  // Index 65 means not predefined. Only a full, case-exact name matches: "Identity" and "h" do
  // not, nor does the empty name.
  const std::pair<std::string_view, std::uint8_t> cases[] = {
      {"H", 34},          {"V", 64},          {"Identity-H", 37}, {"UniJIS-UTF16-H", 58}, {"83pv-RKSJ-H", 0},
      {"Identity", 65},   {"h", 65},          {"UniJIS-UTF16-X", 65}, {"", 65}};
  for (const auto& [name, index] : cases) {
    const CMapName id = predefined_cmap_id(name);
    EXPECT_EQ(id.index, index) << name;
    if (index == 65) {
      // An unknown name has to keep its bytes, or a resolver would have nothing to look it up by.
      EXPECT_EQ(std::string(id.bytes.begin(), id.bytes.end()), name);
    }
  }
  // This also guards the order of the name table: a name out of place could be missed by the
  // binary search.
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    EXPECT_EQ(predefined_cmap_id(predefined_cmap_name(i)).index, i);
  }
  EXPECT_FALSE(embedded_cmap_archive_once(predefined_cmap_id("Nope")));
  EXPECT_FALSE(predefined_cmap(65));
}

TEST(EmbeddedArchive, Records) {
  // Index 34 is H, the horizontal CMap that V names as its parent.
  const auto h = predefined_cmap(34);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->codespace_ranges.size(), 1u);
  EXPECT_EQ(h->codespace_ranges[0], (CodespaceRange{0x2121, 0x7E7E, 2}));
  ASSERT_FALSE(h->cid_ranges[1].empty());
  EXPECT_EQ(h->cid_ranges[1][0], (CidRange{0x2121, 0x217E, 633}));
  ASSERT_TRUE(h->system_info);
  EXPECT_EQ(h->system_info->collection, Collection::AdobeJapan1);
  EXPECT_EQ(h->system_info->supplement, 1);
  EXPECT_EQ(h->writing_mode, WritingMode::NotGiven);

  const auto v = predefined_cmap(64);
  ASSERT_TRUE(v && v->parent);
  EXPECT_EQ(v->writing_mode, WritingMode::Vertical);
  // Compares pointers, not contents: the parent of V has to be the very object that
  // `predefined_cmap` returns for H.
  EXPECT_EQ(v->parent, h);  // one shared parse

  const auto identity = predefined_cmap(37);
  ASSERT_TRUE(identity);
  const auto& ranges = identity->cid_ranges[1];
  // The record holds one range for each value of the first byte, so range 1 starts at CID 256 and
  // range 255 at 255 * 256 = 65280.
  ASSERT_EQ(ranges.size(), 256u);
  EXPECT_EQ(ranges[1].cid, 256u);
  EXPECT_EQ(ranges[255].cid, 65280u);
  // Found in the range for first byte 0x12: 0x1200 plus the offset 0x34.
  EXPECT_EQ(cmap_lookup(*identity, 0x1234, 2).cid, 0x1234u);

  // Index 10 is Adobe-Japan1-UCS2. Its ordering is not one of the known collections, so the
  // collection is `Other` and the bytes are kept.
  const auto ucs2 = predefined_cmap(10);
  ASSERT_TRUE(ucs2 && ucs2->system_info);
  EXPECT_EQ(ucs2->system_info->collection, Collection::Other);
  EXPECT_EQ(ucs2->system_info->ordering, Bytes(bytes("Adobe_Japan1_UCS2").begin(), bytes("Adobe_Japan1_UCS2").end()));
  EXPECT_EQ(ucs2->system_info->supplement, 7);
  // CID 0x22 of Adobe-Japan1 is the letter A.
  EXPECT_EQ(unicode(*ucs2, 0x22), U"A");

  const auto jis = predefined_cmap(58);
  ASSERT_TRUE(jis);
  // CID 34 is 0x22, the same one that the UCS2 CMap above turns back into A.
  EXPECT_EQ(cmap_lookup(*jis, 0x0041, 2).cid, 34u);
}

// Every record reads back to the CMap its published text gives.
TEST(EmbeddedArchive, RoundTripAgainstText) {
  // Keyed by file name alone, so the files may lie in any subdirectory.
  std::map<std::string, std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(TOVRIN_CMAP_TEXT_DIR)) {
    if (e.is_regular_file()) found.emplace(e.path().filename().string(), e.path());
  }
  std::vector<std::string> texts;
  // Texts are added in index order, so `texts[i]` belongs to predefined CMap `i`. The resolver
  // below depends on that.
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    const auto it = found.find(std::string(predefined_cmap_name(i)));
    ASSERT_NE(it, found.end()) << predefined_cmap_name(i);
    texts.push_back(base_testing::read_file_text(it->second));
  }
  // Created once `texts` is full: it hands out views into the strings, and growing the vector
  // later could move them.
  const auto from_text = make_cmap_resolver([&](const CMapName& n) -> std::optional<CMapBytes> {
    // Keeps the index for unknown names, which lies past the end of `texts`, from being used.
    if (!n.predefined()) return std::nullopt;
    return CMapBytes{bytes(texts[n.index]), nullptr};
  });
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    const auto record = embedded_cmap_archive_once(CMapName{i, {}});
    ASSERT_TRUE(record) << predefined_cmap_name(i);
    // The two sides resolve parents separately, the binary one from the archive and the text one
    // from the files, so parents are compared between independent sources as well.
    const auto binary = read_binary_cmap(*record, embedded_cmap_resolver());
    const auto text = parse_cmap(bytes(texts[i]), from_text);
    ASSERT_TRUE(binary && text) << predefined_cmap_name(i);
    EXPECT_TRUE(same_mappings(*binary, *text)) << predefined_cmap_name(i);
    // Guards against two empty results that agree with each other: the record must have a mapping
    // or at least a parent.
    EXPECT_FALSE(binary->bf_ranges.empty() && binary->cid_ranges[0].empty() && binary->cid_ranges[1].empty() &&
                 binary->cid_ranges[2].empty() && binary->cid_ranges[3].empty() && !binary->parent)
        << predefined_cmap_name(i);
  }
}

// A CMap that names a predefined one thousands of times: each naming is a
// lookup of the one shared parse, not a new parse of its 188 KB.
TEST(EmbeddedArchive, RepeatedUsecmapSharesTheParse) {
  // Each line is 24 bytes, so the parent is named about 417,000 times. Parsing it anew each time
  // would make the test far too slow.
  std::string text;
  while (text.size() < 10'000'000) text += "/UniJIS-UTF16-H usecmap\n";
  const auto cmap = parse_cmap(bytes(text), embedded_cmap_resolver());
  ASSERT_TRUE(cmap);
  // The same object, not merely an equal one.
  EXPECT_EQ(cmap->parent, predefined_cmap(58));
  EXPECT_EQ(cmap_lookup(*cmap, 0x0041, 2).cid, 34u);
}

// Builds a binary record: the magic, a version byte of 1 and a four-byte length, highest byte
// first, then the fields. The length counts the ten header bytes too, so `record({})` says 10.
Bytes record(std::initializer_list<std::uint8_t> fields) {
  Bytes r;
  r.reserve(10 + fields.size());
  r.insert(r.end(), {'b', 'c', 'm', 'a', 'p', 1, 0, 0, 0, 0});
  r.insert(r.end(), fields);
  const auto l = static_cast<std::uint32_t>(r.size());
  r[6] = static_cast<std::uint8_t>(l >> 24);
  r[7] = static_cast<std::uint8_t>(l >> 16);
  r[8] = static_cast<std::uint8_t>(l >> 8);
  r[9] = static_cast<std::uint8_t>(l);
  return r;
}

TEST(BinaryRecords, Rules) {
  struct Case {
    const char* what;
    Bytes data;
    bool reads;
  };
  Bytes long_length = record({});
  // Claims 11 bytes where only 10 exist.
  long_length[9] = 11;
  Bytes version = record({});
  version[5] = 2;
  // The single field is 6 bytes long, which makes the record 16 bytes before the extra one is
  // added.
  Bytes stray = record({11, 0, 0, 0, 6, 1});
  stray.push_back(0);
  // Without this update the added byte would lie after the record's end, and the case would test
  // something else.
  stray[9] = static_cast<std::uint8_t>(stray.size());  // the stray byte inside the record
  // A field is a tag byte, a four-byte length and its content. The length includes those five
  // leading bytes, so 5 is the least it can be and 4 is refused. Several pairs differ in one
  // respect only: an odd code length of 9 passes with no entries and fails with one, and a writing
  // mode of 2 reads while an absent value does not.
  const Case cases[] = {
      {"empty record", record({}), true},
      {"length past the data", long_length, false},
      {"version 2", version, false},
      {"tag 0", record({0, 0, 0, 0, 5}), false},
      {"tag 23", record({23, 0, 0, 0, 5}), false},
      {"field length under 5", record({11, 0, 0, 0, 4}), false},
      {"stray byte after the last field", stray, false},
      {"writing mode 2", record({11, 0, 0, 0, 6, 2}), true},
      {"empty writing mode", record({11, 0, 0, 0, 5}), false},
      {"notdef n 0 k 9", record({10, 0, 0, 0, 8, 9, 0, 0}), true},
      {"notdef n 1 k 9", record({10, 0, 0, 0, 13, 9, 0, 1, 0, 0, 0, 0, 0}), false},
      {"notdef one entry", record({10, 0, 0, 0, 12, 1, 0, 1, 0x20, 0x7e, 0, 1}), true},
      {"CID stream too short", record({2, 0, 0, 0, 13, 0, 1, 0, 0, 0, 0, 0, 1}), false},
      {"CID field of no entries", record({2, 0, 0, 0, 7, 0, 0}), true},
      {"unknown parent", record({9, 0, 0, 0, 9, 'N', 'o', 'p', 'e'}), false},
      {"codespace k 5", record({12, 0, 0, 0, 8, 1, 5, 0}), false},
      {"system info without supplement", record({14, 0, 0, 0, 9, 'A', 0, 'B', 0}), false},
  };
  for (const Case& c : cases) {
    const auto got = read_binary_cmap(c.data, embedded_cmap_resolver());
    EXPECT_EQ(got.has_value(), c.reads) << c.what;
  }
  // An unknown writing mode does not fail the record; it reads as not given.
  EXPECT_EQ(read_binary_cmap(record({11, 0, 0, 0, 6, 2}), embedded_cmap_resolver())->writing_mode,
            WritingMode::NotGiven);
  const auto notdef = read_binary_cmap(record({10, 0, 0, 0, 12, 1, 0, 1, 0x20, 0x7e, 0, 1}), embedded_cmap_resolver());
  // Code 0x30 lies within 0x20-0x7E, and a notdef range gives its one CID without an offset.
  EXPECT_EQ(cmap_lookup(*notdef, 0x30, 1).cid, 1u);
  const auto parent = read_binary_cmap(record({9, 0, 0, 0, 6, 'H'}), embedded_cmap_resolver());
  ASSERT_TRUE(parent);
  // The record has no mappings of its own, so the CID 633 can only come from the parent H.
  EXPECT_EQ(cmap_lookup(*parent, 0x2121, 2).cid, 633u);
}

TEST(IdentityCmap, Lookups) {
  const CMap h = identity_cmap(WritingMode::Horizontal);
  EXPECT_EQ(cmap_lookup(h, 0x1234, 2).cid, 0x1234u);
  // The range covers two-byte codes only, so a one-byte code misses even though its value is
  // within it.
  EXPECT_FALSE(cmap_lookup(h, 0x12, 1).found);
  EXPECT_EQ(identity_cmap(WritingMode::Vertical).writing_mode, WritingMode::Vertical);
  ASSERT_TRUE(h.system_info);
  EXPECT_EQ(h.system_info->collection, Collection::AdobeIdentity);
}

TEST(HuffmanTables, CanonicalCodes) {
  // Symbols with their frequencies. Two pairs tie, 9 with 1000 and 3 with 4, so the coder has to
  // settle equal counts in a way the decoder can rebuild.
  const std::map<std::uint32_t, std::uint64_t> frequencies{{7, 50}, {9, 20}, {1000, 20}, {3, 1}, {4, 1}};
  const HuffmanEncoder encoder(frequencies);
  // The same argument goes to `build_huffman_table` below; writer and reader must agree on it.
  const Bytes table = encoder.serialise(4);
  ByteCursor cursor{table};
  const auto decoder = build_huffman_table(cursor, 4);
  ASSERT_TRUE(decoder);
  // The reader must use up exactly what was written, or data following a table would be read from
  // the wrong place.
  EXPECT_EQ(cursor.position, table.size());
  std::vector<bool> bits;
  const std::uint32_t message[] = {7, 1000, 3, 9, 4, 7};
  for (const std::uint32_t s : message) ASSERT_TRUE(encoder.put(s, bits));
  // Symbol 5 has no frequency and so no code; `put` reports that instead of writing something.
  EXPECT_FALSE(encoder.put(5, bits));
  // Rounded up to whole bytes; the unused bits at the end stay 0.
  Bytes packed((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Bits fill each byte from the top: bit 0 goes to mask 0x80 of byte 0, and bit 9 to mask 0x40
    // of byte 1.
    if (bits[i]) packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] | (0x80 >> (i % 8)));
  }
  BitReader reader(packed);
  // Codes follow each other without separators, so one wrong code length would upset the symbols
  // after it too.
  for (const std::uint32_t s : message) EXPECT_EQ(huffman_decode(*decoder, reader), s);
  // An empty table: the count 0 and one ignored byte.
  const Bytes empty{0, 0, 9};
  ByteCursor e{empty};
  const auto none = build_huffman_table(e, 1);
  ASSERT_TRUE(none);
  BitReader nothing(packed);
  // An empty table is valid to build, but decoding with it yields no symbol, whatever the bits
  // are.
  EXPECT_FALSE(huffman_decode(*none, nothing));
  // The count promises 3 symbols, but the data ends too early for them.
  const Bytes truncated{0, 3, 1, 0, 3, 1};
  ByteCursor t{truncated};
  EXPECT_FALSE(build_huffman_table(t, 1));
}

}  // namespace
}  // namespace tovrin::cmap
