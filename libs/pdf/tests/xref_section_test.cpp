/*
 * Checks reading of a single cross-reference section, as a classic table or as a stream, in two
 * forms: compact runs that point at the entry bytes, and a full map of entries. The tests write
 * the section as text, usually pass it through read_both, and compare both results with values
 * counted by hand from that text. The compact read has three outcomes, which is why its result is
 * unwrapped twice: an error, an empty optional for a section that is readable but cannot be held
 * as runs, or the section itself. The full read instead adds to containers and a counter that the
 * caller owns.
 */
#include "pdf/xref_section.hpp"

#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;
using testing::source_of;
using testing::table_entry;

// Both forms of one section.
struct BothForms {
  // The outer result fails on malformed input. The inner optional is empty when the section was
  // readable but does not fit the compact form, so tests must check both before dereferencing.
  PdfResult<std::optional<XrefSectionRead>> compact;
  PdfResult<XrefSectionTrailer> full;
  // Filled by the full read through a reference. When a number is listed twice, the entry met
  // first stays.
  XrefMap entries;
  // Object numbers the full read could not settle: listed twice with different entries, in use at
  // offset 0 (object 0 excepted), or of an unknown row kind.
  std::vector<std::uint32_t> disputed;
  // Counts rows read, not objects kept: a table listing object 3 three times leaves one entry and
  // a counter of 3.
  std::uint64_t counter = 0;
  std::vector<std::string> notices;
};

// Runs the compact read first, then the full read into the containers of the same result, so both
// see the same source and offset. The full result has to hold something before its read can fill
// its neighbours, hence the "unset" error, which the assignment below replaces.
BothForms read_both(const XrefSource& source, std::uint64_t offset) {
  BothForms r{read_xref_section(source, offset),
              std::unexpected(PdfError::syntax("unset", 0)),
              {},
              {},
              0,
              {}};
  r.full = read_xref_section_tracked(source, offset, r.entries, r.disputed, r.counter, r.notices);
  return r;
}

// Compares kind, message and offset with EXPECT rather than ASSERT, so one run shows every part
// that differs. The offset is absolute in the source, not relative to the section.
void expect_syntax(const PdfError& error, std::string_view message, std::uint64_t offset) {
  EXPECT_EQ(error.kind, PdfErrorKind::Syntax);
  EXPECT_EQ(error.message, message);
  EXPECT_EQ(error.offset, offset);
}

// ---------------------------------------------------------------------------
// Classic tables.

TEST(XrefTableSection, ThreeEntriesGiveOneRun) {
  const std::string text = "xref\n0 3\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n') +
                           table_entry(200, 3, 'n') + "trailer\n<< /Size 3 /Root 1 0 R >>\n";
  auto source = source_of(text);
  BothForms r = read_both(source, 0);
  ASSERT_TRUE(r.compact) << r.compact.error().text();
  ASSERT_TRUE(r.compact->has_value());
  const XrefSectionRead& read = **r.compact;
  EXPECT_FALSE(read.is_stream);
  ASSERT_EQ(read.section.runs.size(), 1u);
  // "xref\n" takes 5 bytes and "0 3\n" takes 4, so the first entry starts at byte 9. The other
  // numbers are the 20-byte distance between entries, the first object number and the count.
  EXPECT_EQ(read.section.runs[0], (XrefRun{9, 20, 0, 3}));
  EXPECT_EQ(read.section.entry_count, 3u);
  EXPECT_EQ(read.section.max_object, 2u);
  EXPECT_TRUE(read.section.has_entries);
  EXPECT_FALSE(read.section.renumbered);
  // A table's runs point into the file's own bytes, so there is no decoded buffer to keep. A
  // stream section does carry one.
  EXPECT_FALSE(read.section.data);
  EXPECT_EQ(dict_get_integer(read.trailer, "Size"), 3);

  ASSERT_TRUE(r.full) << r.full.error().text();
  EXPECT_FALSE(r.full->is_stream);
  EXPECT_EQ(dict_get_integer(r.full->trailer, "Size"), 3);
  const XrefMap expected{{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}, {2, XrefInUse{200, 3}}};
  EXPECT_EQ(r.entries, expected);
  EXPECT_TRUE(r.disputed.empty());
  EXPECT_EQ(r.counter, 3u);
  EXPECT_TRUE(r.notices.empty());
}

// The offset may point at blanks and a comment ahead of the keyword, and the trailer dictionary
// may follow its keyword on the same line.
TEST(XrefTableSection, FoundAfterWhiteSpaceAndComments) {
  const std::string text =
      "  % a comment\r\n xref\n0 1\n" + table_entry(0, 65535, 'f') + "trailer << /Size 1 >>";
  auto r = read_xref_section(source_of(text), 0);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_FALSE((*r)->is_stream);
}

// From offset 1 the text reads "ref", which is not the table keyword. The reader then tries an
// indirect object, so the error speaks of an object header although the file holds a table.
TEST(XrefTableSection, OffsetInsideTheKeywordIsReadAsAStream) {
  const std::string text = "xref\n0 1\n" + table_entry(0, 65535, 'f') + "trailer << /Size 1 >>";
  BothForms r = read_both(source_of(text), 1);
  ASSERT_FALSE(r.compact);
  expect_syntax(r.compact.error(), "expected object header", 1);
  ASSERT_FALSE(r.full);
  expect_syntax(r.full.error(), "expected object header", 1);
}

// The compact form needs one fixed distance between the entries of a subsection, and subsections
// in rising order without overlap. A layout that breaks this must give an empty optional, not an
// error, while the full form still lists its entries.
TEST(XrefTableSection, EntriesLayout) {
  struct Case {
    const char* name;
    std::string body;  // between "xref\n" and the trailer
    bool compact;      // whether the compact form holds it
    XrefMap full;      // the entries of the full form
    std::vector<std::uint32_t> disputed = {};
  };
  // Distance decides the mixed cases. Entries of 20, 19 and 20 bytes start at 0, 20 and 39, which
  // is uneven. Two short entries have a single distance, here 17 bytes, so they fit; a third one
  // starting 8 bytes after the second does not.
  const std::vector<Case> cases = {
      {"lf entries",
       "0 2\n0000000000 65535 f\n0000000100 00000 n\n",
       true,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}}},
      {"cr lf entries",
       "0 2\r\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n'),
       true,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}}},
      {"mixed line lengths",
       "0 3\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n', "\n") +
           table_entry(200, 0, 'n'),
       false,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}, {2, XrefInUse{200, 0}}}},
      {"two evenly spaced short entries",
       "0 2\n0 65535 f % free\n100 0 n\n",
       true,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}}},
      {"short tokens with comments",
       "0 3\n0 65535 f % free\n100 0 n\n200 0 n\n",
       false,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}, {2, XrefInUse{200, 0}}}},
      {"two subsections in order",
       "0 1\n" + table_entry(0, 65535, 'f') + "5 1\n" + table_entry(300, 0, 'n'),
       true,
       {{0, XrefFree{65535}}, {5, XrefInUse{300, 0}}}},
      {"subsections out of order",
       "5 1\n" + table_entry(300, 0, 'n') + "0 1\n" + table_entry(0, 65535, 'f'),
       false,
       {{0, XrefFree{65535}}, {5, XrefInUse{300, 0}}}},
      {"overlapping subsections",
       "0 2\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n') + "1 1\n" +
           table_entry(300, 0, 'n'),
       false,
       {{0, XrefFree{65535}}, {1, XrefInUse{100, 0}}},
       {1}},
      {"empty subsection adds nothing",
       "0 0\n3 1\n" + table_entry(300, 0, 'n'),
       true,
       {{3, XrefInUse{300, 0}}}},
      {"object 0 in use at offset 0", "0 1\n" + table_entry(0, 0, 'n'), true, {}},
      {"plus sign offset", "0 1\n+0000000077 00000 n\r\n", true, {{0, XrefInUse{77, 0}}}},
      {"generation above 65535", "4 1\n0000000100 70000 n\r\n", true, {{4, XrefInUse{100, 65535}}}},
      {"generation that is no number",
       "4 1\n0000000100 abcde n\r\n",
       true,
       {{4, XrefInUse{100, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "xref\n" + c.body + "trailer\n<< /Size 9 >>\n";
    BothForms r = read_both(source_of(text), 0);
    ASSERT_TRUE(r.compact) << r.compact.error().text();
    // A mismatch here does not end the case, so the entries of the full form are still compared.
    EXPECT_EQ(r.compact->has_value(), c.compact);
    ASSERT_TRUE(r.full) << r.full.error().text();
    EXPECT_EQ(r.entries, c.full);
    EXPECT_EQ(r.disputed, c.disputed);
  }
}

// The compact form keeps no entries, so section_entry parses them from the bytes on each lookup.
// The result must match the full form even where an entry has the usual length but not the usual
// columns. In "00000001000 0000 n" the first ten digits alone would give offset 100, while the
// token gives 1000.
TEST(XrefTableSection, LookupsOfTheCompactFormGiveTheFullFormsEntries) {
  // Entries of the usual width read in place, and those beside them that
  // the usual reading must leave to the tokens.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"usual entries", "0 3\n0000000000 65535 f\r\n0000000100 00000 n\r\n0000000200 00007 n\r\n"},
      {"space and newline", "0 2\n0000000000 65535 f \n0000000100 00002 n \n"},
      {"generation above 65535", "3 2\n0000000100 70000 n\r\n0000000000 99999 f\r\n"},
      {"a comment after the kind", "0 2\n0000000000 65535 f%a\n0000000100 00000 n%b\n"},
      {"digits where the space goes", "0 2\n0000000000 65535 f\r\n00000001000 0000 n\n"},
      {"a sign", "0 2\n+000000000 65535 f\r\n+000000100 00000 n\r\n"},
      {"a tab between the numbers", "0 2\n0000000000\t65535 f\r\n0000000100\t00000 n\r\n"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    const std::string text = "xref\n" + body + "trailer\n<< /Size 9 >>\n";
    BothForms r = read_both(source_of(text), 0);
    ASSERT_TRUE(r.compact);
    ASSERT_TRUE(r.compact->has_value());
    // This views text without copying it. The runs hold positions in these bytes, so a lookup
    // needs the same text the section was read from.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Going up to 5 also covers numbers the section does not list, such as 0 to 2 in the case that
    // starts at 3. For those the lookup must answer nullopt.
    for (std::uint32_t n = 0; n < 6; ++n) {
      const auto full = r.entries.find(n);
      EXPECT_EQ(section_entry((*r.compact)->section, n, bytes),
                full == r.entries.end() ? std::nullopt : std::optional<XrefEntry>(full->second))
          << "object " << n;
    }
  }
}

// Offset 0 cannot be where an object starts. Object 0 with such an entry is passed over quietly,
// as a case of EntriesLayout shows, but any other number is reported as disputed.
TEST(XrefTableSection, InUseAtOffsetZero) {
  // Object 7 in use at offset 0: not held compactly, disputed in full.
  const std::string text = "xref\n7 1\n" + table_entry(0, 0, 'n') + "trailer\n<< /Size 9 >>\n";
  BothForms r = read_both(source_of(text), 0);
  ASSERT_TRUE(r.compact);
  EXPECT_FALSE(r.compact->has_value());
  ASSERT_TRUE(r.full);
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.disputed, std::vector<std::uint32_t>{7});
}

// The rows give offsets 100, 200 and 100 for object 3. The second disagrees with the kept entry
// and makes the number disputed; the third agrees with it. The number is listed once, while the
// counter includes all three rows.
TEST(XrefTableSection, RepeatedNumberKeepsTheFirstEntry) {
  const std::string text = "xref\n3 1\n" + table_entry(100, 0, 'n') + "3 1\n" +
                           table_entry(200, 0, 'n') + "3 1\n" + table_entry(100, 0, 'n') +
                           "trailer\n<< >>\n";
  BothForms r = read_both(source_of(text), 0);
  ASSERT_TRUE(r.full);
  EXPECT_EQ(r.entries, (XrefMap{{3, XrefInUse{100, 0}}}));
  EXPECT_EQ(r.disputed, std::vector<std::uint32_t>{3});
  EXPECT_EQ(r.counter, 3u);
}

// Object 9 is free and still sets the maximum, above object 8 in use. In the second text the
// single row is object 0 in use at offset 0, which counts as no entry, so has_entries stays false.
TEST(XrefTableSection, MaxObjectCountsFreeAndNonzeroInUseEntries) {
  const std::string text = "xref\n0 1\n" + table_entry(0, 65535, 'f') + "8 2\n" +
                           table_entry(100, 0, 'n') + table_entry(0, 0, 'f') + "trailer\n<< >>\n";
  auto r = read_xref_section(source_of(text), 0);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->section.max_object, 9u);
  EXPECT_TRUE((*r)->section.has_entries);
  EXPECT_EQ((*r)->section.entry_count, 3u);
  ASSERT_EQ((*r)->section.runs.size(), 2u);
  // A run of one entry has no distance to a next one; its stride is recorded as 1 rather than as
  // the entry's 20 bytes.
  EXPECT_EQ((*r)->section.runs[0].stride, 1u);

  const std::string zero_only = "xref\n0 1\n" + table_entry(0, 0, 'n') + "trailer\n<< >>\n";
  auto z = read_xref_section(source_of(zero_only), 0);
  ASSERT_TRUE(z && z->has_value());
  EXPECT_EQ((*z)->section.max_object, 0u);
  EXPECT_FALSE((*z)->section.has_entries);
}

// Both forms must fail with the same message at the same place. The place is mostly the end of the
// last token read, not the start of the bad one: "0 a" reports 3, just after the "a", and an entry
// with a stray byte in its offset reports 22, just after its kind.
TEST(XrefTableSection, GrammarErrors) {
  struct Case {
    const char* name;
    std::string body;  // after "xref\n"
    const char* message;
    std::uint64_t offset;  // in the body
  };
  const std::string free0 = table_entry(0, 65535, 'f');
  // For ranges, first plus count may reach 2^32 but not pass it, and first itself must stay below
  // 2^32 even when the count is 0. In the case whose trailer is taken for an entry, the header
  // promises two entries and one is there, so the reader goes on into the trailer's words.
  const std::vector<Case> cases = {
      {"header of one integer", "0 a\n", "bad xref subsection header", 3},
      {"header of a name", "/A 1\n", "bad xref subsection header", 4},
      {"no trailer", "0 1\n" + free0, "bad xref subsection header", 24},
      {"negative count", "5 -1\n", "invalid xref object range", 4},
      {"range past 2^32", "4294967295 2\n", "invalid xref object range", 12},
      {"first at 2^32", "4294967296 0\n", "invalid xref object range", 12},
      {"count above ten million", "0 10000001\n", "invalid xref object range", 10},
      {"negative first", "-1 3\n", "invalid xref object range", 4},
      {"trailer read as an entry", "0 2\n" + free0 + "trailer\n<< /Size 2 >>\n", "bad xref entry",
       32},
      {"kind x", "0 1\n0000012345 00000 x\r\n", "bad xref entry", 22},
      {"kind of two bytes", "0 1\n0000012345 00000 nn\r\n", "bad xref entry", 23},
      {"offset with a stray byte", "0 1\n00000123a5 00000 n\r\n", "bad xref entry", 22},
      {"offset past 64 bits", "0 1\n99999999999999999999 00000 n\r\n", "bad xref entry", 32},
      {"trailer that is an array", "0 0\ntrailer\n[1 2]\n", "trailer is not a dictionary", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "xref\n" + c.body;
    BothForms r = read_both(source_of(text), 0);
    ASSERT_FALSE(r.compact);
    // The table gives offsets within the body; 5 is the length of "xref\n" in front of it.
    expect_syntax(r.compact.error(), c.message, 5 + c.offset);
    ASSERT_FALSE(r.full);
    expect_syntax(r.full.error(), c.message, 5 + c.offset);
  }
}

// 4294967295 + 1 is exactly 2^32, the highest end a range may have. An end computed in 32 bits
// would wrap to 0 here.
TEST(XrefTableSection, LastObjectNumberIsAccepted) {
  const std::string text = "xref\n4294967295 1\n" + table_entry(77, 0, 'n') + "trailer\n<< >>\n";
  BothForms r = read_both(source_of(text), 0);
  ASSERT_TRUE(r.compact && r.compact->has_value());
  EXPECT_EQ((*r.compact)->section.max_object, 4294967295u);
  ASSERT_TRUE(r.full);
  EXPECT_EQ(r.entries, (XrefMap{{4294967295u, XrefInUse{77, 0}}}));
}

// A free entry keeps just its generation, so "xyz" in the offset column does no harm. The same
// text in an entry in use is a "bad xref entry" or makes it unreadable as a number.
TEST(XrefTableSection, FreeEntryOffsetIsNotExamined) {
  const std::string text = "xref\n0 1\nxyz 65535 f\r\ntrailer\n<< >>\n";
  BothForms r = read_both(source_of(text), 0);
  ASSERT_TRUE(r.compact && r.compact->has_value());
  ASSERT_TRUE(r.full);
  EXPECT_EQ(r.entries, (XrefMap{{0, XrefFree{65535}}}));
}

// With three rows declared from 1, the free entry would belong to object 1 and every later row
// would be one number too high. The reader shifts the subsection to 0 only if the second row's
// offset really leads to object 1's header.
TEST(XrefTableSection, RenumberedSubsection) {
  // A subsection declared from 1 that holds object 0's free entry first.
  PdfBuilder pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.object(2, "(two)");
  // Builds the same three rows with a choice of the second offset. The prefix is 9 bytes and
  // object 1 takes 36, so the objects stand at 9 and 45: passing 9 makes the rows fit numbering
  // from 0, passing 45 makes them fit numbering from 1.
  auto table_text = [&](std::uint64_t second_offset) {
    return "xref\n1 3\n" + table_entry(0, 65535, 'f') + table_entry(second_offset, 0, 'n') +
           table_entry(pdf.offset_of(2), 0, 'n') + "trailer\n<< /Size 3 >>\n";
  };
  {
    // Each block works on a copy, so its table is appended right after the two objects and the
    // recorded offsets still hold.
    PdfBuilder file = pdf;
    const std::uint64_t at = file.raw(table_text(file.offset_of(1)));
    BothForms r = read_both(file.source(), at);
    ASSERT_TRUE(r.compact && r.compact->has_value());
    // The compact form has to record the shift in the section itself, since it has no list of
    // notices. Its run then starts at 0 and its maximum is 2, not 3.
    EXPECT_TRUE((*r.compact)->section.renumbered);
    EXPECT_EQ((*r.compact)->section.runs[0].first, 0u);
    EXPECT_EQ((*r.compact)->section.max_object, 2u);
    ASSERT_TRUE(r.full);
    const XrefMap expected{{0, XrefFree{65535}},
                           {1, XrefInUse{file.offset_of(1), 0}},
                           {2, XrefInUse{file.offset_of(2), 0}}};
    EXPECT_EQ(r.entries, expected);
    // The notice gives the offset of the "xref" keyword, which is what raw returned.
    EXPECT_EQ(r.notices,
              std::vector<std::string>{fmt::format(
                  "xref subsection at {} is numbered from 1 but begins with object 0's entry; "
                  "read from 0",
                  at)});
  }
  {
    // The second entry points at object 2's header: read from 1.
    PdfBuilder file = pdf;
    const std::uint64_t at = file.raw(table_text(file.offset_of(2)));
    BothForms r = read_both(file.source(), at);
    ASSERT_TRUE(r.compact && r.compact->has_value());
    EXPECT_FALSE((*r.compact)->section.renumbered);
    EXPECT_EQ((*r.compact)->section.runs[0].first, 1u);
    ASSERT_TRUE(r.full);
    EXPECT_TRUE(r.notices.empty());
    EXPECT_EQ(r.entries.count(0), 0u);
    // Without the shift the free row stays with object 1, as declared, and object 0 is not listed
    // at all.
    EXPECT_EQ(r.entries.at(1), (XrefEntry{XrefFree{65535}}));
  }
}

// Tests the decision on its own. The arguments are the file's bytes, the header offset, where the
// entries begin, the declared first number and the count; the answer is the number to count from.
TEST(XrefTableSection, CorrectedSubsectionFirst) {
  // Object 1's header stands at 10 (20 with a header offset of 10).
  std::string file =
      "0123456789"
      "1 0 obj\n<< >>\nendobj\n";
  // Makes a new span on each call, because appending to file may move its storage and would leave
  // an earlier span dangling.
  const auto bytes = [&] {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()),
                                         file.size());
  };
  // Taken before the entries are appended, so it is their position: 10 digits and 21 bytes of
  // object make 31.
  const std::uint64_t entries = file.size();
  file += "0000000000 65535 f\r\n0000000010 00000 n\r\n";
  // The second entry says 10, and "1 0 obj" stands at byte 10, so the subsection is counted from
  // 0.
  EXPECT_EQ(corrected_subsection_first(bytes(), 0, entries, 1, 2), 0u);
  EXPECT_EQ(corrected_subsection_first(bytes(), 0, entries, 1, 1), 1u);  // one entry only
  EXPECT_EQ(corrected_subsection_first(bytes(), 0, entries, 2, 2), 2u);  // not from 1

  std::string shifted =
      "0123456789"
      "0123456789"
      "1 0 obj\n<< >>\nendobj\n";
  const std::uint64_t shifted_entries = shifted.size();
  shifted += "0000000000 65535 f\r\n0000000010 00000 n\r\n";
  std::span<const std::uint8_t> shifted_bytes(reinterpret_cast<const std::uint8_t*>(shifted.data()),
                                              shifted.size());
  // With header offset 0, byte 10 falls in the second group of digits and not on object 1's
  // header, so the declared 1 stays. With header offset 10 the entry leads to 10 + 10 = 20, where
  // the header is.
  EXPECT_EQ(corrected_subsection_first(shifted_bytes, 0, shifted_entries, 1, 2), 1u);
  EXPECT_EQ(corrected_subsection_first(shifted_bytes, 10, shifted_entries, 1, 2), 0u);

  struct Case {
    const char* name;
    std::string entries;
  };
  // Each case spoils one condition of the pair that would be corrected: a first row that is free,
  // at offset 0 and of generation 65535, then a row in use whose offset leads to object 1. Missing
  // one is enough to keep the declared number.
  const std::vector<Case> kept = {
      {"first entry generation 0", "0000000000 00000 f\r\n0000000010 00000 n\r\n"},
      {"first entry in use", "0000000000 65535 n\r\n0000000010 00000 n\r\n"},
      {"first entry offset nonzero", "0000000001 65535 f\r\n0000000010 00000 n\r\n"},
      {"second entry free", "0000000000 65535 f\r\n0000000010 00000 f\r\n"},
      {"second offset past the end", "0000000000 65535 f\r\n0000099999 00000 n\r\n"},
      {"second offset not a number", "0000000000 65535 f\r\nabc 00000 n\r\n"},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.name);
    std::string text =
        "0123456789"
        "1 0 obj\n<< >>\nendobj\n";
    const std::uint64_t at = text.size();
    text += c.entries;
    std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size());
    EXPECT_EQ(corrected_subsection_first(b, 0, at, 1, 2), 1u);
  }
}

// The limit counts entries over all subsections and includes its own value: 2 + 2 entries are held
// at a limit of 4 and not at 3. Going past it is no error; the caller gets an empty optional and
// can still use the full read.
TEST(XrefTableSection, CompactEntryLimit) {
  const std::string text = "xref\n0 2\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n') +
                           "5 2\n" + table_entry(200, 0, 'n') + table_entry(300, 0, 'n') +
                           "trailer\n<< >>\n";
  XrefSource source = source_of(text);
  source.limits.compact_entries = 3;
  auto r = read_xref_section(source, 0);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  source.limits.compact_entries = 4;
  r = read_xref_section(source, 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->has_value());
}

// Unlike the compact limit, this one is an error. The counter already includes the entry that
// broke the limit, so it ends at 4 with a limit of 3.
TEST(XrefTableSection, FullFormStopsPastTheEntryLimit) {
  const std::string text = "xref\n0 4\n" + table_entry(0, 65535, 'f') + table_entry(100, 0, 'n') +
                           table_entry(200, 0, 'n') + table_entry(300, 0, 'n') + "trailer\n<< >>\n";
  XrefSource source = source_of(text);
  source.limits.max_entries = 3;
  XrefMap entries;
  std::vector<std::uint32_t> disputed;
  std::uint64_t counter = 0;
  std::vector<std::string> notices;
  auto r = read_xref_section_tracked(source, 0, entries, disputed, counter, notices);
  ASSERT_FALSE(r);
  expect_syntax(r.error(), "cross-reference chain lists more than 3 entries", 0);
  EXPECT_EQ(counter, 4u);
}

// ---------------------------------------------------------------------------
// Cross-reference streams.

using testing::XrefRow;

struct StreamFile {
  PdfBuilder pdf;
  std::uint64_t offset = 0;
};

// Puts the stream in object 9, right after the builder's prefix. The dictionary text must not
// contain /Length, as the builder adds it from the size of the data, so data of a wrong size still
// makes a well-formed stream object.
StreamFile stream_file(std::string_view dict, std::string_view data) {
  StreamFile f;
  f.offset = f.pdf.stream_object(9, dict, data);
  return f;
}

// Widths 1, 2 and 1 make rows of 4 bytes, and the pairs 10 2 and 20 1 call for three rows, 12
// bytes. The rows go to objects 10, 11 and 20 in that order.
TEST(XrefStreamSection, IndexPairsGiveRuns) {
  const std::vector<XrefRow> rows = {{1, 100, 0}, {2, 30, 4}, {0, 0, 1}};
  const std::string data = testing::encode_rows({1, 2, 1}, rows);
  ASSERT_EQ(data.size(), 12u);
  StreamFile f = stream_file("/Type /XRef /W [1 2 1] /Index [10 2 20 1] /Size 21", data);
  BothForms r = read_both(f.pdf.source(), f.offset);
  ASSERT_TRUE(r.compact) << r.compact.error().text();
  ASSERT_TRUE(r.compact->has_value());
  const XrefSection& section = (*r.compact)->section;
  EXPECT_TRUE((*r.compact)->is_stream);
  EXPECT_TRUE(section.is_stream);
  ASSERT_EQ(section.runs.size(), 2u);
  // For a stream the first number of a run is a position in the decoded data, not in the file. The
  // second pair starts after two rows, at byte 8.
  EXPECT_EQ(section.runs[0], (XrefRun{0, 4, 10, 2}));
  EXPECT_EQ(section.runs[1], (XrefRun{8, 4, 20, 1}));
  EXPECT_EQ(section.widths, (std::array<std::uint8_t, 3>{1, 2, 1}));
  EXPECT_EQ(section.entry_count, 3u);
  EXPECT_EQ(section.max_object, 20u);
  EXPECT_TRUE(section.has_entries);
  ASSERT_TRUE(section.data);
  EXPECT_EQ(section.data->size(), 12u);
  EXPECT_EQ(dict_get_integer((*r.compact)->trailer, "Size"), 21);

  ASSERT_TRUE(r.full) << r.full.error().text();
  EXPECT_TRUE(r.full->is_stream);
  // The row {2, 30, 4} is an object inside another one: object stream 30, index 4. Fields 2 and 3
  // change meaning with the kind.
  const XrefMap expected{{10, XrefInUse{100, 0}}, {11, XrefCompressed{30, 4}}, {20, XrefFree{1}}};
  EXPECT_EQ(r.entries, expected);
  EXPECT_EQ(r.counter, 3u);

  // Data short of the rows /Index calls for, or longer by a row, were
  // written with other widths or ranges: neither form trusts a row of
  // them, and the file is read from its object headers instead.
  for (const std::string& misfit : {data.substr(0, 10), data.substr(0, 8), data + data.substr(0, 4)}) {
    SCOPED_TRACE(misfit.size());
    StreamFile other =
        stream_file("/Type /XRef /W [1 2 1] /Index [10 2 20 1] /Size 21", misfit);
    BothForms m = read_both(other.pdf.source(), other.offset);
    ASSERT_FALSE(m.compact);
    EXPECT_NE(m.compact.error().text().find(fmt::format(
                  "xref stream data of {} bytes does not fit 3 rows of /W [1 2 1]", misfit.size())),
              std::string::npos)
        << m.compact.error().text();
    EXPECT_FALSE(m.full);
  }
  // An end of line counted into /Length is no row.
  StreamFile eol = stream_file("/Type /XRef /W [1 2 1] /Index [10 2 20 1] /Size 21", data + "\n");
  BothForms e = read_both(eol.pdf.source(), eol.offset);
  ASSERT_TRUE(e.compact && e.compact->has_value());
  EXPECT_EQ((*e.compact)->section.entry_count, 3u);
  ASSERT_TRUE(e.full);
  EXPECT_EQ(e.entries, expected);
}

// The run describes the data after inflating: rows of 1 + 4 + 2 = 7 bytes from position 0. There
// is no /Index, so the numbering starts at 0 and /Size gives the count.
TEST(XrefStreamSection, FlateCompressedRows) {
  PdfBuilder pdf;
  const std::vector<XrefRow> rows = {{0, 0, 65535}, {1, 15, 0}, {1, 70, 2}};
  const std::uint64_t at = pdf.xref_stream(3, {1, 4, 2}, rows, "/Size 3", true);
  BothForms r = read_both(pdf.source(), at);
  ASSERT_TRUE(r.compact) << r.compact.error().text();
  ASSERT_TRUE(r.compact->has_value());
  EXPECT_EQ((*r.compact)->section.runs[0], (XrefRun{0, 7, 0, 3}));
  ASSERT_TRUE(r.full);
  const XrefMap expected{{0, XrefFree{65535}}, {1, XrefInUse{15, 0}}, {2, XrefInUse{70, 2}}};
  EXPECT_EQ(r.entries, expected);
  // The trailer is the stream's dictionary.
  EXPECT_TRUE((*r.compact)->trailer.get("Filter") != nullptr);
}

// Odd /W values and oversized fields are adapted rather than refused. A field wider than 8 bytes
// counts as 8, so [1 9 1] has rows of 10 bytes and not 11. A 4-byte generation of 65536 is cut to
// 65535, and a 5-byte index of 2^32 to 4294967295.
TEST(XrefStreamSection, Widths) {
  struct Case {
    const char* name;
    std::string w;
    std::array<std::uint8_t, 3> widths;
    std::string data;
    XrefMap full;
  };
  // The strings are built with explicit lengths because the rows contain zero bytes, at which a
  // plain literal would end.
  const std::vector<Case> cases = {
      {"kind width 0 means in use",
       "[0 2 1]",
       {0, 2, 1},
       std::string("\x00\x10\x00\x00\x20\x01", 6),
       {{0, XrefInUse{16, 0}}, {1, XrefInUse{32, 1}}}},
      {"width 9 reads as 8",
       "[1 9 1]",
       {1, 8, 1},
       std::string("\x01\x00\x00\x00\x00\x00\x00\x01\x00\x00", 10),
       {{0, XrefInUse{256, 0}}}},
      {"real width",
       "[1.0 2 1]",
       {1, 2, 1},
       std::string("\x01\x00\x05\x00", 4),
       {{0, XrefInUse{5, 0}}}},
      {"generation field absent",
       "[1 2 0]",
       {1, 2, 0},
       std::string("\x01\x00\x05", 3),
       {{0, XrefInUse{5, 0}}}},
      {"generation clamped",
       "[1 1 4]",
       {1, 1, 4},
       std::string("\x00\x00\x00\x01\x00\x00", 6),
       {{0, XrefFree{65535}}}},
      {"index clamped",
       "[1 1 5]",
       {1, 1, 5},
       std::string("\x02\x07\x01\x00\x00\x00\x00", 7),
       {{0, XrefCompressed{7, 4294967295u}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFile f =
        stream_file("/Type /XRef /W " + c.w + " /Size " + std::to_string(c.full.size()), c.data);
    BothForms r = read_both(f.pdf.source(), f.offset);
    ASSERT_TRUE(r.compact) << r.compact.error().text();
    ASSERT_TRUE(r.compact->has_value());
    EXPECT_EQ((*r.compact)->section.widths, c.widths);
    ASSERT_TRUE(r.full);
    EXPECT_EQ(r.entries, c.full);
  }
}

// Faults in the dictionary are reported at the start of the stream object, whichever key is wrong.
// Negative or non-numeric widths are not an "invalid /W": they count as 0, and the row width of 0
// is what fails. One bad /Index pair refuses the section even when an earlier pair is good.
TEST(XrefStreamSection, StreamErrors) {
  struct Case {
    const char* name;
    std::string dict;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no type", "/W [1 2 1] /Size 1", "stream at startxref is not /Type /XRef"},
      {"other type", "/Type /ObjStm /W [1 2 1] /Size 1", "stream at startxref is not /Type /XRef"},
      {"type as a string", "/Type (XRef) /W [1 2 1] /Size 1",
       "stream at startxref is not /Type /XRef"},
      {"no W", "/Type /XRef /Size 1", "xref stream /W invalid"},
      {"W of two", "/Type /XRef /W [1 2] /Size 1", "xref stream /W invalid"},
      {"W not an array", "/Type /XRef /W 4 /Size 1", "xref stream /W invalid"},
      {"row width 0", "/Type /XRef /W [0 0 0] /Size 1", "xref stream row width 0"},
      {"negative widths", "/Type /XRef /W [-1 -2 /A] /Size 1", "xref stream row width 0"},
      {"index past 2^32", "/Type /XRef /W [1 2 1] /Index [4294967295 2]",
       "invalid xref object range"},
      {"index negative count", "/Type /XRef /W [1 2 1] /Index [0 1 5 -1]",
       "invalid xref object range"},
      {"index negative first", "/Type /XRef /W [1 2 1] /Index [-1 1]", "invalid xref object range"},
  };
  const std::string data("\x01\x00\x10\x00", 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFile f = stream_file(c.dict, data);
    BothForms r = read_both(f.pdf.source(), f.offset);
    ASSERT_FALSE(r.compact);
    expect_syntax(r.compact.error(), c.message, f.offset);
    ASSERT_FALSE(r.full);
    expect_syntax(r.full.error(), c.message, f.offset);
  }
}

// The dictionary has the right keys, but no stream data follows it. This is told apart from a
// stream with a wrong /Type by its message.
TEST(XrefStreamSection, NotAStream) {
  PdfBuilder pdf;
  const std::uint64_t at = pdf.object(4, "<< /Type /XRef /W [1 2 1] >>");
  BothForms r = read_both(pdf.source(), at);
  ASSERT_FALSE(r.compact);
  expect_syntax(r.compact.error(), "expected xref table or stream", at);
  ASSERT_FALSE(r.full);
  expect_syntax(r.full.error(), "expected xref table or stream", at);
}

// The builder holds just its 9-byte prefix, so offset 1000 lies beyond the buffer and must end in
// an ordinary error.
TEST(XrefStreamSection, OffsetPastTheEnd) {
  PdfBuilder pdf;
  BothForms r = read_both(pdf.source(), 1000);
  ASSERT_FALSE(r.compact);
  EXPECT_EQ(r.compact.error().message, "expected object header");
}

// An empty section is a success and not an error. No run is made, so code using the compact form
// must not assume that runs[0] exists.
TEST(XrefStreamSection, SizeZeroListsNothing) {
  StreamFile f = stream_file("/Type /XRef /W [1 2 1] /Size 0", std::string());
  BothForms r = read_both(f.pdf.source(), f.offset);
  ASSERT_TRUE(r.compact && r.compact->has_value());
  EXPECT_TRUE((*r.compact)->section.runs.empty());
  EXPECT_EQ((*r.compact)->section.max_object, 0u);
  EXPECT_FALSE((*r.compact)->section.has_entries);
  ASSERT_TRUE(r.full);
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.counter, 0u);
}

// The last two rows repeat objects 3 and 4. Object 3 has offset 30 both times and is not disputed;
// object 4 has 40 and then 99, so it is disputed and keeps 40. The overlap alone rules out the
// compact form, even where the rows agree.
TEST(XrefStreamSection, OverlappingIndexPairs) {
  // /Index [0 5 3 2]: objects 3 and 4 are listed twice.
  const std::vector<XrefRow> rows = {{0, 0, 65535}, {1, 10, 0}, {1, 20, 0}, {1, 30, 0},
                                     {1, 40, 0},    {1, 30, 0}, {1, 99, 0}};
  StreamFile f =
      stream_file("/Type /XRef /W [1 2 1] /Index [0 5 3 2]", testing::encode_rows({1, 2, 1}, rows));
  BothForms r = read_both(f.pdf.source(), f.offset);
  ASSERT_TRUE(r.compact);
  EXPECT_FALSE(r.compact->has_value());
  ASSERT_TRUE(r.full);
  EXPECT_EQ(r.entries.at(3), (XrefEntry{XrefInUse{30, 0}}));
  EXPECT_EQ(r.entries.at(4), (XrefEntry{XrefInUse{40, 0}}));
  EXPECT_EQ(r.disputed, std::vector<std::uint32_t>{4});
}

// A row that gives no usable entry makes the object disputed and the section unfit for the compact
// form. Object 0 at offset 0 is the exception: it is skipped and the compact form still holds the
// section.
TEST(XrefStreamSection, RowKinds) {
  struct Case {
    const char* name;
    std::vector<XrefRow> rows;
    bool compact;
    XrefMap full;
    std::vector<std::uint32_t> disputed;
  };
  const std::vector<Case> cases = {
      {"kind 3", {{0, 0, 255}, {3, 5, 0}}, false, {{0, XrefFree{255}}}, {1}},
      {"kind 1 at offset 0 for object 1",
       {{0, 0, 255}, {1, 0, 0}},
       false,
       {{0, XrefFree{255}}},
       {1}},
      {"kind 1 at offset 0 for object 0",
       {{1, 0, 0}, {1, 50, 0}},
       true,
       {{1, XrefInUse{50, 0}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFile f =
        stream_file("/Type /XRef /W [1 2 1] /Size 2", testing::encode_rows({1, 2, 1}, c.rows));
    BothForms r = read_both(f.pdf.source(), f.offset);
    ASSERT_TRUE(r.compact);
    EXPECT_EQ(r.compact->has_value(), c.compact);
    ASSERT_TRUE(r.full);
    EXPECT_EQ(r.entries, c.full);
    EXPECT_EQ(r.disputed, c.disputed);
  }
  // Only the row of object 0, in use at offset 0: no entries.
  StreamFile f =
      stream_file("/Type /XRef /W [1 2 1] /Size 1", testing::encode_rows({1, 2, 1}, {{1, 0, 0}}));
  auto r = read_xref_section(f.pdf.source(), f.offset);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_FALSE((*r)->section.has_entries);
  EXPECT_EQ((*r)->section.max_object, 0u);
}

// Names and strings are dropped before the numbers are paired, which leaves 5, 2 and 7. The pair 5
// 2 covers objects 5 and 6, and the 7 without a partner is ignored.
TEST(XrefStreamSection, IndexElementsThatAreNotIntegersArePassedOver) {
  const std::vector<XrefRow> rows = {{1, 10, 0}, {1, 20, 0}};
  StreamFile f = stream_file("/Type /XRef /W [1 2 1] /Index [/A 5 (x) 2 7]",
                             testing::encode_rows({1, 2, 1}, rows));
  BothForms r = read_both(f.pdf.source(), f.offset);
  ASSERT_TRUE(r.full);
  EXPECT_EQ(r.entries, (XrefMap{{5, XrefInUse{10, 0}}, {6, XrefInUse{20, 0}}}));
}

// Both limits include their own value, and passing either gives an empty optional, not an error.
// Each block takes a new source, so the limit set in the first does not reach the second.
TEST(XrefStreamSection, CompactBounds) {
  const std::vector<XrefRow> rows = {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}, {1, 40, 0}};
  const std::string data = testing::encode_rows({1, 2, 1}, rows);
  StreamFile f = stream_file("/Type /XRef /W [1 2 1] /Size 4", data);
  {
    XrefSource source = f.pdf.source();
    source.limits.compact_entries = 3;
    auto r = read_xref_section(source, f.offset);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
  {
    // Four rows of four bytes promise 16 bytes.
    XrefSource source = f.pdf.source();
    source.limits.compact_stream_bytes = 15;
    auto r = read_xref_section(source, f.offset);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    source.limits.compact_stream_bytes = 16;
    r = read_xref_section(source, f.offset);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has_value());
  }
}

// The limit follows from the row width and not from /Size, which says 2 here. The stream has no
// /Filter, so the limit holds for data stored as it is, too.
TEST(XrefStreamSection, DecodeLimitIsRowsOfTheWidth) {
  // The full read accepts 3 entries: a stream of 4-byte rows may decode to
  // 12 bytes, and 16 bytes of data are refused.
  const std::vector<XrefRow> rows = {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}, {1, 40, 0}};
  StreamFile f =
      stream_file("/Type /XRef /W [1 2 1] /Size 2", testing::encode_rows({1, 2, 1}, rows));
  XrefSource source = f.pdf.source();
  source.limits.max_entries = 3;
  BothForms r = read_both(source, f.offset);
  ASSERT_FALSE(r.full);
  EXPECT_EQ(r.full.error().kind, PdfErrorKind::Decode);
  EXPECT_EQ(r.full.error().text(),
            "stream data could not be decoded: decoded output exceeds the limit of 12 bytes");

  // Four entries would now allow 16 bytes, enough for the data, so the refusal comes from
  // decode_limit. The compact read is checked this time, which shows that it obeys this limit as
  // well.
  source.limits.max_entries = 4;
  source.decode_limit = 8;
  r = read_both(source, f.offset);
  ASSERT_FALSE(r.compact);
  EXPECT_EQ(r.compact.error().text(),
            "stream data could not be decoded: decoded output exceeds the limit of 8 bytes");
}

}  // namespace
}  // namespace varnosta::pdf
