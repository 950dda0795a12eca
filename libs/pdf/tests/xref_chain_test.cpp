/*
 * Exercises read_xref_chain on small PDFs assembled in memory, and then on corpus files with qpdf
 * as the reference. A test typically builds the bytes with PdfBuilder, reads them through
 * run_chain, and checks the links, the merged entries, the trailer and the notices. A chain comes
 * back in one of two forms, compact sections or a full entry map, and many tests repeat a case
 * with a smaller /Size to force the map and expect the same answers. Offsets are known only once
 * the preceding bytes are written, so the order of builder calls decides the numbers that the
 * tables, trailers and expectations use.
 */
#include "pdf/xref_chain.hpp"

#include "pdf/xref_section.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;
using testing::table_entry;
using testing::XrefRow;

// Pairs a result with the notices that one read added, so a test can check both, including the
// notices of a read that failed.
struct ChainRun {
  PdfResult<XrefChain> chain;
  std::vector<std::string> notices;
};

ChainRun run_chain(const XrefSource& source) {
  ChainRun run{std::unexpected(PdfError::syntax("unset", 0)), {}};
  // The seeded notice proves that the read appends to the caller's vector. If the read cleared or
  // reordered it, the erase below would remove a different element and the tests that compare
  // whole notice lists would fail. The erase also relies on the vector still holding at least this
  // one element.
  run.notices.push_back("earlier notice");
  run.chain = read_xref_chain(source, run.notices);
  run.notices.erase(run.notices.begin());  // the caller's own notices stay first
  return run;
}

ChainRun run_chain(const PdfBuilder& pdf) { return run_chain(pdf.source()); }

void expect_syntax(const PdfError& error, std::string_view message, std::uint64_t offset) {
  EXPECT_EQ(error.kind, PdfErrorKind::Syntax);
  EXPECT_EQ(error.message, message);
  EXPECT_EQ(error.offset, offset);
}

// The variant's alternative is the only sign of which form was used; no separate flag is kept in
// the chain.
bool is_compact(const XrefChain& chain) { return std::holds_alternative<XrefSections>(chain.data); }

// Call this only on a chain in map form: std::get throws on a compact one, which is why tests
// check is_compact first. The reference points into data the chain holds, so the chain has to
// outlive it.
const XrefMap& map_of(const XrefChain& chain) { return *std::get<XrefMapData>(chain.data).entries; }

// These are notices stored with the map, separate from the ones handed to the caller's vector. The
// generation check reports here, while chain repairs such as a loop or a bad /Prev report to the
// caller.
const std::vector<std::string>& map_notices(const XrefChain& chain) {
  return *std::get<XrefMapData>(chain.data).notices;
}

// The lookup takes the file's bytes as well as the chain data. Some tests read an edited copy of
// the text but pass the unedited builder here; that works because the edit swaps one digit of
// /Size for another and moves no byte.
std::optional<XrefEntry> entry_of(const XrefChain& chain, const PdfBuilder& pdf,
                                  std::uint32_t number) {
  const std::string& text = pdf.text();
  return find_xref_entry(chain.data, number,
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Objects 1 to 3 (catalog, page tree, page).
void add_page_objects(PdfBuilder& pdf) {
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
}

// A file of three objects and one table; `trailer_extra` joins the trailer.
PdfBuilder single_table_file(std::int64_t size = 4, std::string_view trailer_extra = "",
                             std::string_view eol = "\r\n") {
  // The table covers objects 0 to 3, so the default size of 4 is one above the highest object and
  // keeps the read compact. A size of 3 or less sends it to the full form. The objects come first
  // because the table needs their offsets.
  PdfBuilder pdf;
  add_page_objects(pdf);
  const std::uint64_t xref =
      pdf.table(4, fmt::format("<< /Size {} /Root 1 0 R {}>>", size, trailer_extra), eol);
  pdf.startxref(xref);
  return pdf;
}

// The "0 " after the line end matters: the keyword startxref also ends in "xref", and searching
// for that alone could stop at the file's tail instead of the table. It works only for a table
// whose first subsection starts at object 0.
std::uint64_t last_xref(const PdfBuilder& pdf) { return pdf.text().rfind("xref\n0 "); }

// ---------------------------------------------------------------------------
// startxref.

TEST(XrefChainStart, NoStartxref) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The search covers the last 4096 bytes. "startxref 0" is 11 bytes, so 4086 spaces put the
  // keyword 4097 bytes before the end, one too far, while the 4085 spaces used after the loop put
  // it at exactly 4096.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than the keyword", "startxre"},
      {"no keyword", "%PDF-1.7\n1 0 obj null endobj\n%%EOF\n"},
      {"keyword 4097 bytes before the end", "startxref 0" + std::string(4086, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainRun run = run_chain(testing::source_of(c.text));
    ASSERT_FALSE(run.chain);
    // With no keyword to point at, the error carries the file's length as its offset, which is 0
    // for the empty file.
    expect_syntax(run.chain.error(), "no startxref", c.text.size());
    EXPECT_TRUE(run.notices.empty());
  }
  // 4096 bytes before the end it is found (and the section it names fails).
  ChainRun found = run_chain(testing::source_of("startxref 0" + std::string(4085, ' ')));
  ASSERT_FALSE(found.chain);
  EXPECT_NE(found.chain.error().message, "no startxref");
}

// The answer is the last whole keyword at or after the given position. The text has keywords at 0
// and 10 and a cut-off one at 20, so a start of 10 still finds 10, but a start of 11 leaves only
// the fragment. Nine bytes are just enough for a match, eight are not, and a start beyond the end
// yields nothing rather than reading out of range.
TEST(XrefChainStart, LocateStartxref) {
  const std::string text = "startxref startxref startxre";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
  EXPECT_EQ(locate_startxref(bytes, 0), 10u);
  EXPECT_EQ(locate_startxref(bytes, 10), 10u);
  EXPECT_EQ(locate_startxref(bytes, 11), std::nullopt);
  EXPECT_EQ(locate_startxref(bytes.subspan(0, 9), 0), 0u);
  EXPECT_EQ(locate_startxref(bytes.subspan(0, 8), 0), std::nullopt);
  EXPECT_EQ(locate_startxref(bytes, 100), std::nullopt);
}

TEST(XrefChainStart, BadStartxrefValue) {
  for (const char* value : {"-5", "/Name", "", "12.5", "(12)"}) {
    SCOPED_TRACE(value);
    PdfBuilder pdf = single_table_file();
    std::string text = pdf.text();
    const std::uint64_t keyword = text.rfind("startxref");
    // The text is cut at the keyword and the value becomes the last thing in the file, so the
    // empty case means that the file ends right after the keyword's line. The error points at the
    // keyword, not at the value.
    text = text.substr(0, keyword) + "startxref\n" + value;
    ChainRun run = run_chain(testing::source_of(text));
    ASSERT_FALSE(run.chain);
    expect_syntax(run.chain.error(), "bad startxref value", keyword);
  }
}

TEST(XrefChainStart, TheLastStartxrefIsUsed) {
  PdfBuilder pdf;
  add_page_objects(pdf);
  // This earlier keyword names an offset far beyond the small file, so the read can succeed only
  // if the later startxref is the one followed.
  pdf.raw("startxref\n99999\n");
  const std::uint64_t xref = pdf.table(4, "<< /Size 4 /Root 1 0 R >>");
  pdf.startxref(xref);
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  // A link holds the section's offset, then whether the section is a stream, then whether it was
  // read relative to the header. Here it is a plain table at its stated offset.
  EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{xref, false, false}}));
}

// ---------------------------------------------------------------------------
// One section.

TEST(XrefChainSingle, WellFormedTableStaysCompact) {
  PdfBuilder pdf = single_table_file(4, "/Info 1 0 R /ID [<01> <02>] /Foo 7 ");
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  const XrefChain& chain = *run.chain;
  ASSERT_TRUE(is_compact(chain));
  const auto& sections = std::get<XrefSections>(chain.data);
  ASSERT_EQ(sections.pairs.size(), 1u);
  EXPECT_FALSE(sections.pairs[0].hybrid);
  EXPECT_EQ(sections.max_object, 3u);
  EXPECT_TRUE(sections.has_entries);
  EXPECT_EQ(chain.links, (std::vector<ChainLink>{{last_xref(pdf), false, false}}));
  EXPECT_TRUE(chain.disputed.empty());
  EXPECT_TRUE(run.notices.empty());
  // Keys the chain has no use for, such as /Foo, stay in the trailer beside the standard ones.
  EXPECT_EQ(dict_get_integer(chain.trailer, "Size"), 4);
  EXPECT_EQ(dict_get_reference(chain.trailer, "Root"), (CosObjectId{1, 0}));
  EXPECT_NE(chain.trailer.get("Info"), nullptr);
  EXPECT_NE(chain.trailer.get("ID"), nullptr);
  EXPECT_EQ(dict_get_integer(chain.trailer, "Foo"), 7);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(entry_of(chain, pdf, n), (XrefEntry{XrefInUse{pdf.offset_of(n), 0}}));
  }
  // A free entry is still an entry and is returned with its generation. Object 4 lies past the
  // table's range, so it has none at all; callers must tell the two apart.
  EXPECT_EQ(entry_of(chain, pdf, 0), (XrefEntry{XrefFree{65535}}));
  EXPECT_EQ(entry_of(chain, pdf, 4), std::nullopt);
}

TEST(XrefChainSingle, SizeDecidesTheForm) {
  struct Case {
    const char* name;
    std::string size;
    bool compact;
  };
  // The compact form needs a /Size that is a whole number, above the highest listed object (3
  // here) and at most 4294967295. So 4.0 passes as 4, while 3, 4.5 and 4294967296 do not. A
  // failing value is not an error: the full read takes over, without a notice, and finds the same
  // entries.
  const std::vector<Case> cases = {
      {"above the highest object", "4", true},
      {"equal to the highest object", "3", false},
      {"zero", "0", false},
      {"negative", "-4", false},
      {"a real with an integral value", "4.0", true},
      {"a real with a fraction", "4.5", false},
      {"not a number", "/Four", false},
      {"beyond 32 bits", "4294967296", false},
      {"the largest allowed", "4294967295", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder pdf;
    add_page_objects(pdf);
    const std::uint64_t xref = pdf.table(4, "<< /Size " + c.size + " /Root 1 0 R >>");
    pdf.startxref(xref);
    ChainRun run = run_chain(pdf);
    ASSERT_TRUE(run.chain) << run.chain.error().text();
    EXPECT_EQ(is_compact(*run.chain), c.compact);
    EXPECT_TRUE(run.notices.empty());
    EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{xref, false, false}}));
    for (std::uint32_t n = 1; n <= 3; ++n) {
      EXPECT_EQ(entry_of(*run.chain, pdf, n), (XrefEntry{XrefInUse{pdf.offset_of(n), 0}}));
    }
    // The map has four entries for three objects because the free entry of object 0 is kept too.
    if (!c.compact) {
      EXPECT_EQ(map_of(*run.chain).size(), 4u);
      EXPECT_TRUE(map_notices(*run.chain).empty());
      EXPECT_TRUE(run.chain->disputed.empty());
    }
  }
}

TEST(XrefChainSingle, LineEndsOfEntries) {
  struct Case {
    const char* name;
    std::string eol;
    bool compact;
  };
  // An entry has 18 characters before its line end, so these endings make lines of 20, 19 and 20
  // bytes. The compact form accepts the 19-byte lines as well: what counts is that the lines of a
  // table share one length.
  for (const Case& c :
       std::vector<Case>{{"cr lf", "\r\n", true}, {"lf", "\n", true}, {"space lf", " \n", true}}) {
    SCOPED_TRACE(c.name);
    ChainRun run = run_chain(single_table_file(4, "", c.eol));
    ASSERT_TRUE(run.chain);
    EXPECT_EQ(is_compact(*run.chain), c.compact);
  }
  // Lines of mixed lengths go to the full read.
  PdfBuilder pdf;
  add_page_objects(pdf);
  const std::uint64_t xref =
      pdf.raw("xref\n0 4\n" + table_entry(0, 65535, 'f') +
              table_entry(pdf.offset_of(1), 0, 'n', "\n") + table_entry(pdf.offset_of(2), 0, 'n') +
              table_entry(pdf.offset_of(3), 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
  pdf.startxref(xref);
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain);
  EXPECT_FALSE(is_compact(*run.chain));
  EXPECT_EQ(map_of(*run.chain).size(), 4u);
  EXPECT_TRUE(run.notices.empty());
}

TEST(XrefChainSingle, StreamSectionTrailerDropsItsLayoutKeys) {
  PdfBuilder plain;
  add_page_objects(plain);
  // Each row gives type, offset and generation in fields of 1, 2 and 1 bytes, 4 in total, which is
  // the /Columns value. The generation of object 0 is 255 because one byte cannot hold 65535. The
  // last row is the stream's own entry as object 4: size() is taken before the stream is appended,
  // so it equals the offset where the stream will start.
  const std::vector<XrefRow> plain_rows = {{0, 0, 255},
                                           {1, plain.offset_of(1), 0},
                                           {1, plain.offset_of(2), 0},
                                           {1, plain.offset_of(3), 0},
                                           {1, plain.size(), 0}};
  const std::uint64_t stream_at = plain.xref_stream(
      4, {1, 2, 1}, plain_rows,
      "/Size 5 /Index [0 5] /Root 1 0 R /ID [<01> <02>] /DecodeParms << /Columns 4 >>", true);
  plain.startxref(stream_at);
  ChainRun r = run_chain(plain);
  ASSERT_TRUE(r.chain) << r.chain.error().text();
  ASSERT_TRUE(is_compact(*r.chain));
  EXPECT_EQ(r.chain->links, (std::vector<ChainLink>{{stream_at, true, false}}));
  const CosDictionary& trailer = r.chain->trailer;
  // These keys describe the stream's encoding or point to other sections, and would be misleading
  // once the sections are merged. What describes the document, such as /Size, /Root and /ID, has
  // to survive.
  for (const char* key :
       {"Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"}) {
    EXPECT_EQ(trailer.get(key), nullptr) << key;
  }
  EXPECT_EQ(dict_get_integer(trailer, "Size"), 5);
  EXPECT_NE(trailer.get("Root"), nullptr);
  EXPECT_NE(trailer.get("ID"), nullptr);
  EXPECT_EQ(entry_of(*r.chain, plain, 4), (XrefEntry{XrefInUse{stream_at, 0}}));
}

TEST(XrefChainSingle, RenumberedSubsectionNotice) {
  PdfBuilder pdf;
  add_page_objects(pdf);
  // The header says objects 1 to 4, but the first entry is object 0's. Taken literally, object 3
  // would get object 2's offset. Read from 0, each object gets its own offset and the highest is
  // 3, which is why /Size 4 is enough for the compact form below.
  const std::uint64_t xref =
      pdf.raw("xref\n1 4\n" + table_entry(0, 65535, 'f') + table_entry(pdf.offset_of(1), 0, 'n') +
              table_entry(pdf.offset_of(2), 0, 'n') + table_entry(pdf.offset_of(3), 0, 'n') +
              "trailer\n<< /Size 4 /Root 1 0 R >>\n");
  pdf.startxref(xref);
  const std::string notice = fmt::format(
      "xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0",
      xref);
  for (const char* size : {"4", "3"}) {
    SCOPED_TRACE(size);
    std::string text = pdf.text();
    // Both sizes are one digit long, so the replacement leaves the table where the startxref value
    // and the expected notice say it is.
    text.replace(text.find("/Size 4"), 7, std::string("/Size ") + size);
    ChainRun run = run_chain(testing::source_of(text));
    ASSERT_TRUE(run.chain);
    EXPECT_EQ(is_compact(*run.chain), std::string(size) == "4");
    // Once, whichever form read it.
    EXPECT_EQ(run.notices, std::vector<std::string>{notice});
    EXPECT_EQ(entry_of(*run.chain, pdf, 3), (XrefEntry{XrefInUse{pdf.offset_of(3), 0}}));
  }
}

// ---------------------------------------------------------------------------
// /Prev.

// Objects 1 to 3 and an older table listing them; the caller appends newer
// sections.
struct TwoSections {
  // The builder stays open for more bytes, and the offset is kept for use in a newer section's
  // /Prev.
  PdfBuilder pdf;
  std::uint64_t older = 0;
};

TwoSections older_table() {
  TwoSections t;
  add_page_objects(t.pdf);
  // No startxref is written here. The caller must append one after its own section, or the file
  // has no entry point.
  t.older = t.pdf.table(4, "<< /Size 4 /Root 1 0 R >>");
  return t;
}

TEST(XrefChainPrev, FollowsPrevToOlderSections) {
  TwoSections t = older_table();
  // The newer section frees object 3 and adds object 4.
  t.pdf.object(4, "(four)");
  const std::uint64_t newer =
      t.pdf.raw("xref\n3 2\n" + table_entry(0, 1, 'f') + table_entry(t.pdf.offset_of(4), 0, 'n') +
                fmt::format("trailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\n", t.older));
  t.pdf.startxref(newer);
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    std::string text = t.pdf.text();
    // rfind reaches the newest trailer, and its /Size alone is enough to force the full form: 2 is
    // not above object 4, the highest in the chain.
    if (full) text.replace(text.rfind("/Size 5"), 7, "/Size 2");
    ChainRun run = run_chain(testing::source_of(text));
    ASSERT_TRUE(run.chain) << run.chain.error().text();
    EXPECT_EQ(is_compact(*run.chain), !full);
    // Links are ordered oldest first, the reverse of the order in which /Prev leads to them.
    EXPECT_EQ(run.chain->links,
              (std::vector<ChainLink>{{t.older, false, false}, {newer, false, false}}));
    EXPECT_TRUE(run.notices.empty());
    // The newer free entry hides the older in-use one.
    EXPECT_EQ(entry_of(*run.chain, t.pdf, 3), (XrefEntry{XrefFree{1}}));
    EXPECT_EQ(entry_of(*run.chain, t.pdf, 4), (XrefEntry{XrefInUse{t.pdf.offset_of(4), 0}}));
    EXPECT_EQ(entry_of(*run.chain, t.pdf, 2), (XrefEntry{XrefInUse{t.pdf.offset_of(2), 0}}));
    // The newest section's trailer is kept.
    EXPECT_EQ(dict_get_integer(run.chain->trailer, "Size"), full ? 2 : 5);
    EXPECT_EQ(run.chain->trailer.get("Prev"), nullptr);
  }
}

TEST(XrefChainPrev, PrevToItselfLoops) {
  PdfBuilder pdf;
  add_page_objects(pdf);
  // The table is appended at the current end, so the size now is the offset it will have, and its
  // trailer can name itself.
  const std::uint64_t at = pdf.size();
  pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", at));
  pdf.startxref(at);
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  EXPECT_TRUE(is_compact(*run.chain));
  // A loop ends the chain but does not fail it. The section is listed and read once, and what was
  // gathered up to that point is kept.
  EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{at, false, false}}));
  EXPECT_EQ(run.notices, std::vector<std::string>{
                             fmt::format("cross-reference chain loops at offset {}; stopped", at)});
  EXPECT_EQ(entry_of(*run.chain, pdf, 1), (XrefEntry{XrefInUse{pdf.offset_of(1), 0}}));
}

TEST(XrefChainPrev, PrevThatIsNotAnOffset) {
  // The value null is reported like the others, not treated as an absent key. The chain stops at
  // the newer section, whose table lists objects 0 to 3 itself, so the read still succeeds.
  for (const char* prev : {"-1", "3.5", "/Name", "null", "(12)", "[12]"}) {
    SCOPED_TRACE(prev);
    TwoSections t = older_table();
    const std::uint64_t newer =
        t.pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", prev));
    t.pdf.startxref(newer);
    ChainRun run = run_chain(t.pdf);
    ASSERT_TRUE(run.chain);
    EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{newer, false, false}}));
    EXPECT_EQ(run.notices,
              std::vector<std::string>{fmt::format(
                  "the trailer at {} has a /Prev that is not an offset; the sections before it "
                  "are unreachable",
                  newer)});
  }
}

TEST(XrefChainPrev, AbandonedCompactReadDropsItsNotices) {
  // /Size 1 sends the read to the full form: the /Prev notice comes once.
  TwoSections t = older_table();
  const std::uint64_t newer = t.pdf.table(4, "<< /Size 1 /Root 1 0 R /Prev 3.5 >>");
  t.pdf.startxref(newer);
  ChainRun run = run_chain(t.pdf);
  ASSERT_TRUE(run.chain);
  EXPECT_FALSE(is_compact(*run.chain));
  // Two notices here would mean that the compact attempt's notice had been kept beside the same
  // one from the full read.
  EXPECT_EQ(run.notices.size(), 1u);
}

TEST(XrefChainPrev, PrevAsReference) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    // Object 5 holds the older table's offset.
    TwoSections t = older_table();
    // The reference is resolved through the newer section alone: its one entry leads to object 5,
    // whose body is the older table's offset. Object 5 is thus the highest number, so /Size 6
    // stays compact and 2 does not.
    const std::uint64_t holder = t.pdf.object(5, std::to_string(t.older));
    const std::uint64_t newer =
        t.pdf.raw("xref\n5 1\n" + table_entry(holder, 0, 'n') +
                  fmt::format("trailer\n<< /Size {} /Root 1 0 R /Prev 5 0 R >>\n", full ? 2 : 6));
    t.pdf.startxref(newer);
    ChainRun run = run_chain(t.pdf);
    ASSERT_TRUE(run.chain) << run.chain.error().text();
    EXPECT_EQ(is_compact(*run.chain), !full);
    EXPECT_EQ(run.chain->links,
              (std::vector<ChainLink>{{t.older, false, false}, {newer, false, false}}));
    EXPECT_EQ(run.notices,
              std::vector<std::string>{fmt::format(
                  "the trailer at {} gives /Prev as the reference 5 0 R; reading the offset {} it "
                  "holds",
                  newer, t.older)});
  }
}

TEST(XrefChainPrev, PrevAsReferenceThatDoesNotResolve) {
  struct Case {
    const char* name;
    std::string holder_body;  // object 5's body, or empty for no entry
    unsigned entry_generation;
    std::string reference_generation;
  };
  // In both OFFSET cases the body holds a usable offset, and only a generation stands in the way:
  // first the entry says 1, then the object's header says 3, while the reference says 0. The other
  // cases have no entry, or a body that is not a valid offset.
  const std::vector<Case> cases = {
      {"no entry", "", 0, "0"},
      {"other generation", "OFFSET", 1, "0"},
      {"negative value", "-4", 0, "0"},
      {"a real", "12.0", 0, "0"},
      {"header of another generation", "OFFSET", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSections t = older_table();
    // The reference names the older table's offset as its object number, so
    // reading the number as an offset finds that table.
    const auto number = static_cast<std::uint32_t>(t.older);
    std::string entries = "xref\n";
    if (!c.holder_body.empty()) {
      std::string body = c.holder_body == "OFFSET" ? std::to_string(t.older) : c.holder_body;
      const bool other_header = std::string(c.name) == "header of another generation";
      const std::uint64_t holder = t.pdf.object(number, body, other_header ? 3 : 0);
      entries += fmt::format("{} 1\n", number) + table_entry(holder, c.entry_generation, 'n');
    } else {
      // An empty subsection keeps the table well formed while listing nothing, so the lookup of
      // the referenced object finds no entry.
      entries += "0 0\n";
    }
    const std::uint64_t newer =
        t.pdf.raw(entries + fmt::format("trailer\n<< /Size {} /Root 1 0 R /Prev {} {} R >>\n",
                                        number + 1, number, c.reference_generation));
    t.pdf.startxref(newer);
    ChainRun run = run_chain(t.pdf);
    ASSERT_TRUE(run.chain) << run.chain.error().text();
    // The links alone cannot show which path was taken, since the object's body and its number can
    // both give the older table's offset. The wording of the notice is what proves that the number
    // itself was used.
    EXPECT_EQ(run.chain->links,
              (std::vector<ChainLink>{{t.older, false, false}, {newer, false, false}}));
    EXPECT_EQ(run.notices,
              std::vector<std::string>{fmt::format(
                  "the trailer at {} gives /Prev as the reference {} {} R; reading it as offset {}",
                  newer, number, c.reference_generation, number)});
  }
}

TEST(XrefChainPrev, OlderSectionUnreadable) {
  TwoSections t = older_table();
  const std::uint64_t bad = t.pdf.offset_of(2);  // an object, not a section
  const std::uint64_t newer =
      t.pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", bad));
  t.pdf.startxref(newer);
  ChainRun run = run_chain(t.pdf);
  // An older section that cannot be read fails the whole chain, even though the newest one was
  // fine; returning a partial chain would hide that objects are lost. The notice says which
  // section it was, and the error keeps the original cause and offset.
  ASSERT_FALSE(run.chain);
  expect_syntax(run.chain.error(), "expected xref table or stream", bad);
  EXPECT_EQ(run.notices,
            std::vector<std::string>{fmt::format(
                "older cross-reference section at {} is unreadable: syntax error at byte {}: "
                "expected xref table or stream",
                bad, bad)});
}

TEST(XrefChainPrev, NewestSectionUnreadable) {
  PdfBuilder pdf;
  add_page_objects(pdf);
  pdf.startxref(pdf.offset_of(1));
  ChainRun run = run_chain(pdf);
  ASSERT_FALSE(run.chain);
  expect_syntax(run.chain.error(), "expected xref table or stream", pdf.offset_of(1));
  // A failure in the newest section is told by the error alone; the notice about an older section
  // applies only to one reached through /Prev.
  EXPECT_TRUE(run.notices.empty());
}

TEST(XrefChainPrev, SectionLimitEndsTheChain) {
  // Three sections, each naming the one before.
  TwoSections t = older_table();
  const std::uint64_t middle =
      t.pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", t.older));
  const std::uint64_t newest =
      t.pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", middle));
  t.pdf.startxref(newest);
  XrefSource source = t.pdf.source();
  // Two sections are allowed, so the newest and the middle one are read and the oldest is not.
  // Reaching the limit ends the chain as a loop does, with the same notice and a successful
  // result.
  source.limits.max_sections = 2;
  ChainRun run = run_chain(source);
  ASSERT_TRUE(run.chain);
  EXPECT_EQ(run.chain->links,
            (std::vector<ChainLink>{{middle, false, false}, {newest, false, false}}));
  EXPECT_EQ(run.notices, std::vector<std::string>{fmt::format(
                             "cross-reference chain loops at offset {}; stopped", t.older)});
}

TEST(XrefChainPrev, StreamNamingAnOlderTable) {
  TwoSections t = older_table();
  t.pdf.object(4, "(four)");
  // /Index [4 2] makes these rows objects 4 and 5. Object 5 is the stream itself, so its offset is
  // the file's size after object 4 is written and before the stream is appended.
  const std::vector<XrefRow> rows = {{1, t.pdf.offset_of(4), 0}, {1, t.pdf.size(), 0}};
  const std::uint64_t stream = t.pdf.xref_stream(
      5, {1, 2, 1}, rows, fmt::format("/Size 6 /Index [4 2] /Root 1 0 R /Prev {}", t.older), true);
  t.pdf.startxref(stream);
  ChainRun run = run_chain(t.pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  EXPECT_TRUE(is_compact(*run.chain));
  EXPECT_EQ(run.chain->links,
            (std::vector<ChainLink>{{t.older, false, false}, {stream, true, false}}));
  EXPECT_EQ(entry_of(*run.chain, t.pdf, 1), (XrefEntry{XrefInUse{t.pdf.offset_of(1), 0}}));
  EXPECT_EQ(entry_of(*run.chain, t.pdf, 5), (XrefEntry{XrefInUse{stream, 0}}));
  // The highest object is taken over the whole chain; the older table by itself would give 3.
  EXPECT_EQ(std::get<XrefSections>(run.chain->data).max_object, 5u);
}

// ---------------------------------------------------------------------------
// Hybrid files.

struct HybridFile {
  PdfBuilder pdf;
  std::uint64_t stream = 0;
  std::uint64_t table = 0;
};

// Objects 1 to 3 in the table; the /XRefStm stream lists object 12.
HybridFile hybrid_file(const std::string& entry12, XrefRow row12, std::string_view size = "13") {
  HybridFile h;
  add_page_objects(h.pdf);
  h.pdf.object(30, "<< /Type /ObjStm /N 1 /First 4 /Length 8 >>");
  // The stream must be written before the table, because the table's trailer gives its offset. Its
  // single row is for object 12, which the table lists as well in its second subsection; how the
  // two entries combine is what the tests vary. A size of 13 permits the compact form and 12
  // forces the full one.
  h.stream = h.pdf.xref_stream(31, {1, 2, 1}, {row12}, "/Size 13 /Index [12 1]");
  h.table = h.pdf.raw(
      "xref\n0 4\n" + table_entry(0, 65535, 'f') + table_entry(h.pdf.offset_of(1), 0, 'n') +
      table_entry(h.pdf.offset_of(2), 0, 'n') + table_entry(h.pdf.offset_of(3), 0, 'n') + "12 1\n" +
      entry12 + fmt::format("trailer\n<< /Size {} /Root 1 0 R /XRefStm {} >>\n", size, h.stream));
  h.pdf.startxref(h.table);
  return h;
}

TEST(XrefChainHybrid, StreamFillsTheTablesFreeEntry) {
  // The table marks object 12 as free, and the row of type 2 places it at index 0 of object stream
  // 30. A free entry in the table gives way to the stream's entry, so this is not a conflict.
  HybridFile h = hybrid_file(table_entry(0, 0, 'f'), {2, 30, 0});
  ChainRun run = run_chain(h.pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  ASSERT_TRUE(is_compact(*run.chain));
  const auto& sections = std::get<XrefSections>(run.chain->data);
  ASSERT_EQ(sections.pairs.size(), 1u);
  EXPECT_TRUE(sections.pairs[0].hybrid);
  EXPECT_EQ(sections.max_object, 12u);
  EXPECT_EQ(entry_of(*run.chain, h.pdf, 12), (XrefEntry{XrefCompressed{30, 0}}));
  // The /XRefStm stream gets no link of its own: it belongs to the table's section and is held as
  // the second half of that pair.
  EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{h.table, false, false}}));
  EXPECT_TRUE(run.notices.empty());

  // The full read merges the same way.
  HybridFile f = hybrid_file(table_entry(0, 0, 'f'), {2, 30, 0}, "12");
  ChainRun full = run_chain(f.pdf);
  ASSERT_TRUE(full.chain);
  ASSERT_FALSE(is_compact(*full.chain));
  EXPECT_EQ(map_of(*full.chain).at(12), (XrefEntry{XrefCompressed{30, 0}}));
  EXPECT_TRUE(full.chain->disputed.empty());
}

TEST(XrefChainHybrid, ConflictForcesTheFullRead) {
  // The table says object 12 is in use at offset 500 and the stream says it is compressed. The
  // table's entry wins, and the object is recorded as disputed under the table's offset, which
  // takes the full form.
  HybridFile h = hybrid_file(table_entry(500, 0, 'n'), {2, 30, 0});
  ChainRun run = run_chain(h.pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  ASSERT_FALSE(is_compact(*run.chain));
  EXPECT_EQ(map_of(*run.chain).at(12), (XrefEntry{XrefInUse{500, 0}}));
  EXPECT_EQ(run.chain->disputed,
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{h.table, 12}}));
  EXPECT_TRUE(run.notices.empty());

  // The same entry in both is no conflict.
  HybridFile same = hybrid_file(table_entry(500, 0, 'n'), {1, 500, 0});
  ChainRun r = run_chain(same.pdf);
  ASSERT_TRUE(r.chain);
  EXPECT_TRUE(is_compact(*r.chain));
}

TEST(XrefChainHybrid, UnreadableStreamIsPassedOver) {
  PdfBuilder pdf;
  add_page_objects(pdf);
  // An object's offset stands where a section is expected. Unlike a bad /Prev target, a bad
  // /XRefStm only costs the stream's entries: the table is used alone, as a pair with no hybrid
  // half.
  const std::uint64_t bad = pdf.offset_of(2);
  const std::uint64_t table =
      pdf.table(4, fmt::format("<< /Size 4 /Root 1 0 R /XRefStm {} >>", bad));
  pdf.startxref(table);
  const std::string notice = fmt::format(
      "hybrid /XRefStm at {} unreadable: syntax error at byte {}: expected xref table or stream",
      bad, bad);
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain);
  EXPECT_TRUE(is_compact(*run.chain));
  EXPECT_FALSE(std::get<XrefSections>(run.chain->data).pairs[0].hybrid);
  EXPECT_EQ(run.notices, std::vector<std::string>{notice});

  std::string text = pdf.text();
  text.replace(text.find("/Size 4"), 7, "/Size 3");
  ChainRun full = run_chain(testing::source_of(text));
  ASSERT_TRUE(full.chain);
  EXPECT_FALSE(is_compact(*full.chain));
  // One notice, not two, shows again that the full read does not repeat what the compact attempt
  // reported.
  EXPECT_EQ(full.notices, std::vector<std::string>{notice});
}

TEST(XrefChainHybrid, StreamNamedByTwoSectionsIsReadOnce) {
  HybridFile h = hybrid_file(table_entry(0, 0, 'f'), {2, 30, 0}, "12");
  // A newer table names the same stream and gives object 12 in use.
  const std::uint64_t newer = h.pdf.raw(
      "xref\n12 1\n" + table_entry(700, 0, 'n') +
      fmt::format("trailer\n<< /Size 12 /Root 1 0 R /XRefStm {} /Prev {} >>\n", h.stream, h.table));
  // This is the second startxref in the file; the builder has already written one for the hybrid
  // table, and the later one counts.
  h.pdf.startxref(newer);
  ChainRun run = run_chain(h.pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  ASSERT_FALSE(is_compact(*run.chain));
  // Sections are read from the newest back, so the stream is used up by the newer table. When the
  // older table names it again, it gets a notice instead of a second read. The older table's free
  // entry for object 12 is hidden by the newer one at 700.
  EXPECT_EQ(map_of(*run.chain).at(12), (XrefEntry{XrefInUse{700, 0}}));
  EXPECT_EQ(run.notices, std::vector<std::string>{fmt::format(
                             "hybrid /XRefStm at {} named again by the section at {}; read once",
                             h.stream, h.table)});
  // The newest section's entry disagrees with the stream: disputed there.
  EXPECT_EQ(run.chain->disputed,
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{newer, 12}}));
}

// ---------------------------------------------------------------------------
// Limits and repairs of the full read.

TEST(XrefChainFull, EntryLimit) {
  TwoSections t = older_table();
  const std::uint64_t newer =
      t.pdf.table(4, fmt::format("<< /Size 1 /Root 1 0 R /Prev {} >>", t.older));
  t.pdf.startxref(newer);
  XrefSource source = t.pdf.source();
  // The limit counts entries as listed, not distinct objects: two tables of four make 8, though
  // they cover the same four objects. At 7 the older table goes over and its offset is reported;
  // at exactly 8 the chain reads.
  source.limits.max_entries = 7;
  ChainRun run = run_chain(source);
  ASSERT_FALSE(run.chain);
  expect_syntax(run.chain.error(), "cross-reference chain lists more than 7 entries", t.older);
  source.limits.max_entries = 8;
  run = run_chain(source);
  ASSERT_TRUE(run.chain);
}

TEST(XrefChainFull, CompactLimitsFallBackToTheFullRead) {
  PdfBuilder pdf = single_table_file();
  XrefSource source = pdf.source();
  // The table has four entries, one more than allowed for the compact form. This limit only
  // selects the form, while max_entries fails the read.
  source.limits.compact_entries = 3;
  ChainRun run = run_chain(source);
  ASSERT_TRUE(run.chain);
  EXPECT_FALSE(is_compact(*run.chain));
  EXPECT_EQ(map_of(*run.chain).size(), 4u);
}

TEST(XrefChainFull, GenerationCheckStopsAfter256Objects) {
  // 300 objects whose headers say generation 1 while the table says 0, and
  // a /Size that sends the read to the full form.
  PdfBuilder pdf;
  for (std::uint32_t n = 1; n <= 300; ++n) pdf.object(n, "null", 1);
  // The highest object is 300, so a /Size of 300 is one too small for the compact form. The
  // trailer has no /Root, and the chain reads without it.
  const std::uint64_t xref = pdf.table(301, "<< /Size 300 >>");
  pdf.startxref(xref);
  ChainRun run = run_chain(pdf);
  ASSERT_TRUE(run.chain) << run.chain.error().text();
  ASSERT_FALSE(is_compact(*run.chain));
  EXPECT_TRUE(run.notices.empty());
  const std::vector<std::string>& notices = map_notices(*run.chain);
  // 256 reports and one closing line. Indexes start at 0, so notices[255] is about object 256 and
  // notices[256] is the summary; the remaining 44 objects get no line of their own.
  ASSERT_EQ(notices.size(), 257u);
  EXPECT_EQ(notices[0], "object 1: xref generation 0 disagrees with object header generation 1");
  EXPECT_EQ(notices[255],
            "object 256: xref generation 0 disagrees with object header generation 1");
  EXPECT_EQ(notices[256],
            "additional xref/header generation disagreements omitted after 256 objects");
}

TEST(XrefChainFull, RetryRelativeToTheHeader) {
  // Ten bytes of junk before the header; every offset in the file counts
  // from the header.
  PdfBuilder body;
  add_page_objects(body);
  const std::uint64_t xref = body.table(4, "<< /Size 4 /Root 1 0 R >>");
  body.startxref(xref);
  // Eight letters and a two-byte line end. An offset written as xref in the body is therefore
  // found at xref + 10 in the whole file.
  const std::string junk = "JUNKJUNK\r\n";
  const std::string text = junk + body.text();
  XrefSource source = testing::source_of(text, junk.size());
  // Reading at the unshifted offset shows what error the first attempt gives, and its text is then
  // used to build the expected notice instead of being spelled out here.
  auto at_offset = read_xref_section(source, xref);
  ASSERT_FALSE(at_offset);
  const std::string notice =
      fmt::format("xref at {} unreadable ({}); retrying relative to the header", xref,
                  at_offset.error().text());
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    std::string t = text;
    if (full) t.replace(t.find("/Size 4"), 7, "/Size 3");
    ChainRun run = run_chain(testing::source_of(t, junk.size()));
    ASSERT_TRUE(run.chain) << run.chain.error().text();
    EXPECT_EQ(is_compact(*run.chain), !full);
    // The link keeps the offset as written in the file, and the third field records that the
    // header's position has to be added to it.
    EXPECT_EQ(run.chain->links, (std::vector<ChainLink>{{xref, false, true}}));
    EXPECT_EQ(run.notices, std::vector<std::string>{notice});
  }
  // Without the header offset the read fails.
  ChainRun run = run_chain(testing::source_of(text, 0));
  ASSERT_FALSE(run.chain);
  // With a header offset of 0 there is nothing to shift by, and the first attempt's error is
  // returned as it was.
  EXPECT_EQ(run.chain.error(), at_offset.error());
}

// ---------------------------------------------------------------------------
// The shared corpus against qpdf.

// Runs a program with its arguments and answers what it wrote to its
// standard output. posix_spawn keeps the cost of starting it low in a
// sanitized test process.
std::string run_program(const std::vector<std::string>& arguments) {
  std::string out;
  int fds[2];
  // A failure to set up the pipe or to start the program gives an empty string, which the
  // comparison then shows as entries that differ.
  if (pipe(fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these out in the order added. The write end must be copied to descriptor 1
  // before the original is closed, and standard error goes to /dev/null so that warnings do not
  // mix with the output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which outlive the call. The argument type requires
  // char*, hence the cast, and the list must end with a null pointer.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The result is 0 or an error number, and the name is looked up in PATH.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before it reads. While any copy of it is open, read
  // would wait for more data instead of reporting the end.
  close(fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Waiting comes after the output is drained: a child that writes more than the pipe holds
    // would otherwise block while its parent waits for it. The status is collected so that no
    // zombie stays behind; callers judge by the output alone.
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

// The in-use and compressed entries of the chain, as `qpdf --show-xref`
// prints them, ascending.
std::map<std::uint32_t, std::string> merged_view(const XrefChain& chain,
                                                 std::span<const std::uint8_t> bytes) {
  // Both forms are first reduced to a set of object numbers, which removes the repeats between
  // sections and between the two halves of a hybrid pair.
  std::set<std::uint32_t> numbers;
  if (const auto* map = std::get_if<XrefMapData>(&chain.data)) {
    for (const auto& [number, entry] : *map->entries) numbers.insert(number);
  } else {
    for (const XrefSectionPair& pair : std::get<XrefSections>(chain.data).pairs) {
      for (std::uint32_t n : section_object_numbers(pair.main)) numbers.insert(n);
      if (pair.hybrid) {
        for (std::uint32_t n : section_object_numbers(*pair.hybrid)) numbers.insert(n);
      }
    }
  }
  std::map<std::uint32_t, std::string> view;
  for (std::uint32_t n : numbers) {
    // Each number goes through the same lookup that users of the chain call, so the comparison
    // also tests which section's entry wins. Free entries match neither branch below and are left
    // out of the view.
    auto entry = find_xref_entry(chain.data, n, bytes);
    if (!entry) continue;
    if (const auto* in_use = std::get_if<XrefInUse>(&*entry)) {
      view[n] =
          fmt::format("{}/{}: uncompressed; offset = {}", n, in_use->generation, in_use->offset);
    } else if (const auto* compressed = std::get_if<XrefCompressed>(&*entry)) {
      // The generation is a fixed 0 because an object inside an object stream has no other
      // generation in the PDF format.
      view[n] = fmt::format("{}/0: compressed; stream = {}, index = {}", n, compressed->stream,
                            compressed->index);
    }
  }
  return view;
}

// What `qpdf --show-xref` prints for a file, by object number.
std::map<std::uint32_t, std::string> qpdf_xref(const std::filesystem::path& path) {
  std::map<std::uint32_t, std::string> lines;
  // The time limit ends a qpdf that hangs after 60 seconds, so one file cannot hold up the whole
  // run.
  std::istringstream out(run_program({"timeout", "60", "qpdf", "--show-xref", path.string()}));
  std::string line;
  while (std::getline(out, line)) {
    std::uint32_t number = 0;
    // A line such as "7/0: uncompressed; offset = 15" is stored under 7. Lines that do not begin
    // with a number are passed over.
    if (std::sscanf(line.c_str(), "%u/", &number) == 1) lines[number] = line;
  }
  return lines;
}

// Clean files whose chain does not read, with the reason: the opener
// rebuilds them from their object headers.
constexpr std::pair<std::string_view, std::string_view> unreadable_chains[] = {
    {"qpdf/qpdf/qtest/qpdf/bad-xref.pdf",
     "words follow the table's entries, which the grammar reads as the next entry (\"bad xref "
     "entry\"), where qpdf passes over them"},
};

bool listed_unreadable(const std::string& path) {
  // Only the path is compared; the reason is there for whoever maintains the list.
  for (const auto& [p, reason] : unreadable_chains) {
    if (p == path) return true;
  }
  return false;
}

// The chain of every clean, unencrypted file of the list reads (or is listed
// above), and its merged entries are those qpdf shows.
void expect_chains_match_qpdf(const std::vector<base_testing::CorpusFile>& corpus_files,
                              std::size_t floor) {
  struct File {
    std::string path;
    std::map<std::uint32_t, std::string> ours;
    std::map<std::uint32_t, std::string> qpdf;
  };
  std::vector<File> files;
  int compact = 0;
  for (const base_testing::CorpusFile& f : corpus_files) {
    // Only files the corpus marks as plain are compared; the others do not count towards the floor
    // either.
    if (!f.plain()) continue;
    const std::string text = base_testing::read_file_text(base_testing::corpus_path(f));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // The header's position is needed for files with bytes in front of it, whose offsets may count
    // from there. When no header is found, 0 is used and offsets count from the start of the file.
    XrefSource source = testing::source_of(text, find_bytes(bytes, "%PDF-", 0, 1024).value_or(0));
    std::vector<std::string> notices;
    auto chain = read_xref_chain(source, notices);
    if (!chain) {
      EXPECT_TRUE(listed_unreadable(f.path))
          << f.path << ": the chain does not read: " << chain.error().text();
      continue;
    }
    // The list is checked in both directions, so an entry has to be removed once its file reads.
    EXPECT_FALSE(listed_unreadable(f.path)) << f.path << ": listed as unreadable, but reads";
    if (is_compact(*chain)) ++compact;
    // Our view is built now because the file's bytes are gone after this iteration. The qpdf side
    // stays empty until the workers fill it.
    files.push_back({f.path, merged_view(*chain, bytes), {}});
  }

  // qpdf's, a few files at a time.
  {
    // Each increment hands out a different index, so no two workers write to the same element, and
    // the vector does not change size while they run; no lock is needed. The counter is declared
    // before the workers, so it outlives them. Leaving the block joins them, which makes every
    // qpdf result ready for the comparison.
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
          files[i].qpdf = qpdf_xref(base_testing::corpus_dir() / files[i].path);
        }
      });
    }
  }

  for (const File& file : files) {
    if (file.ours == file.qpdf) continue;
    std::string diff;
    // This pass finds lines that are missing from ours or differ; the one after it finds objects
    // that only we list. Both are needed, since neither alone sees the other's extra entries.
    for (const auto& [n, text_line] : file.qpdf) {
      auto it = file.ours.find(n);
      if (it == file.ours.end() || it->second != text_line) {
        diff +=
            "\n  qpdf: " + text_line + "\n  ours: " + (it == file.ours.end() ? "-" : it->second);
        // The cap keeps a badly differing file from flooding the log. It is tested after an
        // addition, so the text can run somewhat over 600 characters.
        if (diff.size() > 600) break;
      }
    }
    for (const auto& [n, text_line] : file.ours) {
      if (!file.qpdf.contains(n) && diff.size() <= 600) diff += "\n  only ours: " + text_line;
    }
    ADD_FAILURE() << file.path << " differs from qpdf:" << diff;
  }
  // Without a floor, an empty or mostly skipped corpus would pass with nothing compared. Files
  // whose chain does not read are not in the count.
  EXPECT_GE(files.size(), floor);
  std::printf("compared %zu files with qpdf (%d compact)\n", files.size(), compact);
}

TEST(XrefChainCorpus, SampleMatchesQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // The sample's plain files, but for bad-xref.pdf.
  expect_chains_match_qpdf(base_testing::corpus_sample(), 10);
}

TEST(HeavyXrefChainCorpus, WholeCorpusMatchesQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // The whole corpus has to yield at least 500 compared files, against 10 for the sample.
  expect_chains_match_qpdf(base_testing::corpus_files(), 500);
}

}  // namespace
}  // namespace varnosta::pdf
