/*
 * Checks that PDF files open from their cross-reference data when it is sound and from a scan of
 * the file when it is not. The tests build a small file, often change a few bytes or append an
 * update by hand, open it and then ask rebuilt() which way was taken. Hand edits must keep the
 * offsets written in the file valid, or a test would reach the scan for the wrong reason. Some
 * tests call parse_xref_section directly, since open would hide a failed section behind the scan.
 * The last two cover document information and dates.
 */
#include "tovrin-syntax/document.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/typed_access.hpp"

namespace tovrin::syntax {
namespace {

using testing::PdfBuilder;
using testing::view;

// Names object 2 as the page tree, so a file built with this catalog has to put its Pages
// dictionary there.
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";

// The smallest file here with one page. Its table has four entries, objects 0 to 3, and tests that
// edit the table count on that.
PdfBuilder three_objects() {
  PdfBuilder b;
  b.add(1, catalog);
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page >>");
  return b;
}

// Returns the error instead of asserting, so that tests can also check files that must not open.
std::expected<SyntaxDocument, SyntaxLoadError> open(const std::string& text) {
  return syntax_pdf_open(testing::data_of(text), {});
}

TEST(SyntaxLoading, HeaderVersion) {
  struct Case {
    std::string prefix;
    SyntaxPdfVersion version;
  };
  // The marker is found after 500 bytes of junk but not when it begins at byte 1997. A header that
  // is not found and one with an unknown number such as 1.9 both give version 1.0.
  const Case cases[] = {
      {"%PDF-1.7\n", SyntaxPdfVersion::Pdf17},
      {std::string(500, 'j') + "%PDF-1.4\n", SyntaxPdfVersion::Pdf14},
      {std::string(1997, 'j') + "%PDF-1.4\n", SyntaxPdfVersion::Pdf10},
      {"%PDF-1.9\n", SyntaxPdfVersion::Pdf10},
      {"%PDF-2.0\n", SyntaxPdfVersion::Pdf20},
  };
  for (const Case& c : cases) {
    PdfBuilder b(c.prefix);
    b.add(1, catalog);
    b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    auto doc = open(b.finish_table());
    ASSERT_TRUE(doc);
    // The last nine bytes of the prefix are the header line, so a failure prints that and not the
    // junk before it.
    EXPECT_EQ(doc->header_version, c.version) << c.prefix.substr(c.prefix.size() - 9);
  }
  // Only the leading digits count, so 1.45 reads as 1.4. An unknown version gives no value here,
  // unlike in the header, where it becomes 1.0.
  EXPECT_EQ(syntax_version_from_name(view("1.7x")), SyntaxPdfVersion::Pdf17);
  EXPECT_EQ(syntax_version_from_name(view("1.45")), SyntaxPdfVersion::Pdf14);
  EXPECT_FALSE(syntax_version_from_name(view("1.8")));
  EXPECT_FALSE(syntax_version_from_name(view("2.1")));
}

TEST(SyntaxLoading, BrokenStartxrefOpensByTheScan) {
  const std::string good = three_objects().finish_table();
  // Ten is the length of "startxref" and its line end, so this is where the offset's digits begin.
  const std::size_t at = good.rfind("startxref\n") + 10;
  // A negative number, a word, and an offset that lies inside the header line: none of them leads
  // to a table.
  for (const std::string& bad : {std::string("-5"), std::string("none"), std::string("3")}) {
    std::string text = good.substr(0, at) + bad + "\n%%EOF\n";
    auto doc = open(text);
    ASSERT_TRUE(doc) << bad;
    EXPECT_TRUE(doc->xref->rebuilt()) << bad;
    EXPECT_EQ(doc->pages.size(), 1u);
  }
  // The unedited file is the control: it shows that the rebuilds above come from the changed
  // offset.
  auto intact = open(good);
  ASSERT_TRUE(intact);
  EXPECT_FALSE(intact->xref->rebuilt());
}

// Table sections written by hand, newest last; `prev` joins each to the one
// before.
std::string chained(int sections, bool loop) {
  PdfBuilder b = three_objects();
  std::string text = b.finish_table();
  // Drops the old closing offset so that the new sections follow the full table and the only
  // startxref is the one written at the end.
  text.erase(text.rfind("startxref"));
  std::vector<std::size_t> at;
  for (int k = 0; k < sections; ++k) {
    at.push_back(text.size());
    // Section k points back to section k - 1. The oldest has no Prev, or in a loop a placeholder,
    // because the offset of the newest section is not known yet.
    const std::string prev = k == 0 ? (loop ? " /Prev PREVLOOP" : "") : " /Prev " + std::to_string(at[static_cast<std::size_t>(k - 1)]);
    text += "xref\n0 0\ntrailer\n<< /Size 4 /Root 1 0 R" + prev + " >>\n";
  }
  // The first section of the file is the full table.
  text += "startxref\n" + std::to_string(at.back()) + "\n%%EOF\n";
  if (loop) {
    const std::string last = std::to_string(at.back());
    // The placeholder is eight characters wide and is replaced by eight, padded on the left with
    // spaces. An offset of 700 becomes five spaces and 700, so nothing after it moves and the
    // offsets already written stay right.
    text.replace(text.find("PREVLOOP"), 8, std::string(8 - std::min<std::size_t>(8, last.size()), ' ') + last);
  }
  return text;
}

TEST(SyntaxLoading, SectionChains) {
  // The chain ends in a section without entries, so nothing but the
  // rebuild can find the objects: a full chain gives an empty table whose
  // Root does not resolve, and then the scan.
  auto loop = open(chained(2, true));
  // The two sections name each other as Prev, so this also shows that following the links comes to
  // an end.
  ASSERT_TRUE(loop);
  EXPECT_TRUE(loop->xref->rebuilt());
  SyntaxXRefTable table;
  std::set<std::uint64_t> visited;
  // A chain of 256 sections is followed to its end and one of 257 fails. The start is the number
  // after the last startxref, which is the newest section.
  const std::string t256 = chained(256, false);
  EXPECT_TRUE(parse_xref_section(view(t256), std::stoull(t256.substr(t256.rfind("startxref") + 10)), table, visited));
  // Both chains put their sections at the same offsets, so what the first walk left in visited
  // could decide the second result.
  table.clear();
  visited.clear();
  const std::string t257 = chained(257, false);
  EXPECT_FALSE(parse_xref_section(view(t257), std::stoull(t257.substr(t257.rfind("startxref") + 10)), table, visited));
}

TEST(SyntaxLoading, TableEntries) {
  struct Case {
    std::string_view name;
    std::string line_end;  // replaces " \n" in every entry
    bool intact;
  };
  const Case cases[] = {
      {"CR LF", "\r\n", true},
      {"space LF", " \n", true},
      {"any two bytes", "ab", true},
      {"a lone LF", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string text = three_objects().finish_table();
    // Nine bytes cover "xref", "0 4" and their line ends. The four entries after them take 20
    // bytes each: 18 of content and two of line end.
    const std::size_t start = text.find("xref\n0 4\n") + 9;
    std::string entries = text.substr(start, 80);
    std::string fixed;
    for (int i = 0; i < 4; ++i) fixed += entries.substr(static_cast<std::size_t>(i) * 20, 18) + c.line_end;
    // The table starts before the replaced bytes, so startxref still points at it even when a lone
    // LF shrinks the entries from 80 bytes to 76. Only the entry size is then at fault.
    text.replace(start, 80, fixed);
    // A changed entry size moves the trailer: fix startxref only.
    auto doc = open(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->xref->rebuilt(), !c.intact);
  }
  std::string over = three_objects().finish_table();
  // This is the entry of object 1, the catalog. The new offset lies past the end of the file and
  // also above 4294967295, the largest 32-bit number.
  const std::size_t first = over.find("0000000009 00000 n");
  ASSERT_NE(first, std::string::npos);
  over.replace(first, 10, "9999999999");
  auto doc = open(over);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref->rebuilt());
  // Entries of type f, or any byte but n, are not stored.
  std::string free_entry = three_objects().finish_table();
  // Six characters into "00000 n" is the type byte, here of object 1. Objects 2 and 3 are left,
  // which gives the size of 2 below.
  free_entry.replace(free_entry.find("00000 n", free_entry.find("xref")) + 6, 1, "x");
  SyntaxXRefTable table;
  std::set<std::uint64_t> visited;
  ASSERT_TRUE(parse_xref_section(view(free_entry), free_entry.find("xref\n0 4"), table, visited));
  EXPECT_EQ(table.size(), 2u);
}

TEST(SyntaxLoading, XrefStreamWidths) {
  struct Case {
    std::string w;
    std::string index;
    bool ok;
    std::size_t entries;
  };
  // Rows for objects 0 to 2: free, in file at 9, in stream 7 index 0.
  auto rows = [](int w0, int w1, int w2) {
    std::string out;
    // Writes the low bytes of v, highest first: 9 in a width of 2 becomes 00 09, and a width of 0
    // writes nothing.
    auto field = [&](std::uint64_t v, int width) {
      for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    const std::uint64_t types[] = {0, 1, 2};
    const std::uint64_t second[] = {0, 9, 7};
    for (int i = 0; i < 3; ++i) {
      field(types[i], w0);
      field(second[i], w1);
      field(0, w2);
    }
    return out;
  };
  // A free row is not stored, so three rows give two entries. With a type width of 0 each row
  // counts as type 1, an object in the file, which gives three. Reading /Index stops at the first
  // item that is not a number: [0 1 /X 5 2] covers one row of the three and fails, while [0 3 /X 5
  // 2] covers all of them.
  const Case cases[] = {
      {"[1 2 1]", "", true, 2},
      {"[1 5 1]", "", false, 0},
      {"[0 4 2]", "", true, 3},
      {"[9 2 1]", "", false, 0},
      {"[1 2 1 0]", "", false, 0},
      // Three rows of data where /Index calls for fewer: the widths or
      // the ranges are not those the rows were written with.
      {"[1 2 1]", "/Index [0 2 10]", false, 0},
      {"[1 2 1]", "/Index [0 1 /X 5 2]", false, 0},
      {"[1 2 1]", "/Index [0 3 /X 5 2]", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w + c.index);
    int w[3] = {1, 2, 1};
    // Takes the first three widths only, so the rows for [1 2 1 0] are written as for [1 2 1] and
    // the fourth number is all that differs.
    std::sscanf(c.w.c_str(), "[%d %d %d", &w[0], &w[1], &w[2]);
    // A width above 8 would shift a 64-bit value by 64 bits or more, which C++ leaves undefined.
    const std::string data = rows(std::min(w[0], 8), std::min(w[1], 8), std::min(w[2], 8));
    // The header line is nine bytes long, so the object starts at offset 9, the value given to
    // parse_xref_section.
    const std::string text = "%PDF-1.5\n5 0 obj\n<< /Type /XRef /Size 3 /W " + c.w + " " + c.index +
                             " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    SyntaxXRefTable table;
    std::set<std::uint64_t> visited;
    const bool ok = parse_xref_section(view(text), 9, table, visited).has_value();
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(table.size(), c.entries);
    }
  }
  // W [1 8 1]: an offset whose upper four bytes are not zero fails.
  std::string wide;
  wide += '\x01';
  // The explicit length keeps the NUL bytes. The value is 4294967305, whose low four bytes are 9,
  // the true offset of the object, so cutting it to 32 bits would wrongly succeed.
  wide += std::string("\x00\x00\x00\x01\x00\x00\x00\x09", 8);
  wide += '\x00';
  const std::string text = "%PDF-1.5\n5 0 obj\n<< /Size 1 /W [1 8 1] /Length 10 >>\nstream\n" + wide + "\nendstream\nendobj\n";
  SyntaxXRefTable table;
  std::set<std::uint64_t> visited;
  EXPECT_FALSE(parse_xref_section(view(text), 9, table, visited));
}

TEST(SyntaxLoading, NewestEntryWins) {
  // An update rewrites object 3; the hybrid part lists object 4 in a stream
  // and in the table, and object 5 only in the stream.
  PdfBuilder b = three_objects();
  std::string text = b.finish_table();
  // The number after the last startxref, which is the offset the update has to name in Prev.
  const std::size_t first_xref = std::stoull(text.substr(text.rfind("startxref") + 10));
  const std::size_t page_v2 = text.size();
  text += "3 0 obj\n<< /Type /Page /Version 2 >>\nendobj\n";
  const std::size_t update = text.size();
  char line[64];
  // Gives exactly 20 bytes: ten digits, five digits, the type, two separating spaces and a
  // two-byte line end.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", page_v2);
  text += "xref\n3 1\n" + std::string(line) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(first_xref) +
          " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  auto doc = open(text);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pages.size(), 1u);
  // Only the rewritten page has a Version key, so if the older entry won there would be no value
  // at all.
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(doc->pages[0].dict, "Version"), 2);
  // The update links to the older section by Prev, so the repair for a missing link must not run.
  EXPECT_FALSE(doc->rebuilt_without_prev);
}

TEST(SyntaxLoading, FreedInANewerSection) {
  // An update frees object 4, the page's content; the page still names it.
  PdfBuilder b;
  b.add(1, catalog);
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Contents 4 0 R >>");
  b.add(4, "<< /Length 3 >>\nstream\nold\nendstream");
  std::string text = b.finish_table();
  const std::size_t first_xref = std::stoull(text.substr(text.rfind("startxref") + 10));
  const std::size_t update = text.size();
  // The section holds one row, for object 4, marked free. The older section reached through Prev
  // still lists the object as in use.
  text += "xref\n4 1\n0000000000 00001 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first_xref) +
          " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  auto doc = open(text);
  ASSERT_TRUE(doc);
  // The free row must hide the older entry, although free rows are not stored as entries
  // themselves.
  EXPECT_FALSE(doc->xref->entry({4, 0}));
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxStream>(doc->pages.at(0).dict, "Contents"));
  // The bytes of the old object are still in the file, so a scan could find them again; the table
  // has to be used as it was read.
  EXPECT_FALSE(doc->xref->rebuilt());
}

TEST(SyntaxLoading, PrevAndXrefStmValues) {
  const std::string good = three_objects().finish_table();
  auto with_trailer_entry = [&](const std::string& entry) {
    std::string t = good;
    // Eleven is the length of "/Root 1 0 R". The trailer comes after the table, so the insertion
    // does not move the table that startxref names.
    t.insert(t.find("/Root 1 0 R") + 11, " " + entry);
    return t;
  };
  auto negative_prev = open(with_trailer_entry("/Prev -5"));
  ASSERT_TRUE(negative_prev);
  // A negative Prev is ignored and the table stands, whereas a negative XRefStm fails the section
  // and leads to the scan.
  EXPECT_FALSE(negative_prev->xref->rebuilt());
  auto negative_stm = open(with_trailer_entry("/XRefStm -5"));
  ASSERT_TRUE(negative_stm);
  EXPECT_TRUE(negative_stm->xref->rebuilt());
  // An indirect Prev that the section itself cannot resolve fails it.
  auto loose_prev = open(with_trailer_entry("/Prev 77 0 R"));
  ASSERT_TRUE(loose_prev);
  EXPECT_TRUE(loose_prev->xref->rebuilt());
}

TEST(SyntaxLoading, MissingPrevRepair) {
  // The newest section lists only the catalog; the tree lives in an older
  // revision that nothing links to.
  PdfBuilder b = three_objects();
  std::string text = b.finish_table();
  const std::size_t cat = text.size();
  text += "1 0 obj\n" + catalog + "\nendobj\n";
  const std::size_t update = text.size();
  char line[64];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", cat);
  // Without a Prev entry the table knows object 1 only, and the page tree that the catalog names
  // cannot be found through it.
  text += "xref\n1 1\n" + std::string(line) + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(update) +
          "\n%%EOF\n";
  auto doc = open(text);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->rebuilt_without_prev);
  EXPECT_TRUE(doc->xref->rebuilt());
  EXPECT_EQ(doc->pages.size(), 1u);
  // Without an earlier startxref there is no repair and no flag; the page
  // list comes from the objects of the table.
  std::string alone = text.substr(text.find("1 0 obj", cat));
  // Starts at the newest catalog, which cuts away the first revision together with its startxref.
  alone = "%PDF-1.7\n" + alone;
  auto single = open(alone);
  // Either outcome of opening is accepted; what must not happen is a document that carries the
  // flag.
  EXPECT_FALSE(single && single->rebuilt_without_prev);
}

TEST(SyntaxLoading, AppendedObjects) {
  const std::string good = three_objects().finish_table();
  // The cases that are not rebuilt also show that startxref is still found with this much padding
  // after it.
  const std::string pad(5000, ' ');
  struct Case {
    std::string appended;
    bool rebuilt;
  };
  // Only a whole object header counts: "objx" is another word and "x12" is not a number, but a
  // header right after the delimiter > is found.
  const Case cases[] = {
      {"\n3 0 obj\n<< /Type /Page /Contents 9 0 R >>\nendobj\n", true},
      {"\n12 0 objx\n", false},
      {"\nx12 0 obj\n", false},
      {">12 0 obj <<>> endobj", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appended);
    auto doc = open(good + pad + c.appended);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->xref->rebuilt(), c.rebuilt);
    // The appended object 3 replaces the page of the same number, so it does not add a second one.
    EXPECT_EQ(doc->pages.size(), 1u);
  }
}

TEST(SyntaxLoading, InvalidFilesAndRecovery) {
  EXPECT_EQ(open("not a pdf at all").error(), SyntaxLoadError::Invalid);
  PdfBuilder direct;
  // The page tree stands directly in the catalog and not behind a reference, which is not
  // accepted.
  direct.add(1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [] >> >>");
  EXPECT_EQ(open(direct.finish_table()).error(), SyntaxLoadError::Invalid);
  // A root without Kids: the dictionaries with Contents are the pages, in
  // file order.
  PdfBuilder b;
  b.add(1, catalog);
  b.add(2, "<< /Type /Pages /Count 2 >>");
  // Object 5 is written before object 4, so file order and number order give different results.
  // Object 9 does not exist; naming Contents is enough. Object 6 has the Page type but no Contents
  // and is left out.
  b.add(5, "<< /Contents 9 0 R /Mark 5 >>");
  b.add(4, "<< /Contents 9 0 R /Mark 4 >>");
  b.add(6, "<< /Type /Page /Mark 6 >>");
  auto doc = open(b.finish_table());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pages.size(), 2u);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(doc->pages[0].dict, "Mark"), 5);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(doc->pages[1].dict, "Mark"), 4);
  // An empty tree is a document without pages.
  PdfBuilder empty;
  empty.add(1, catalog);
  // Here Kids is present and merely empty, so the search for dictionaries with Contents is not
  // used.
  empty.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  auto none = open(empty.finish_table());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->pages.empty());
}

TEST(SyntaxLoading, InfoAndCatalog) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R /Version /1.6 /OCProperties << /OCGs [] >> >>");
  b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The hex string <416c> is "Al". The date lacks its closing apostrophe and is still read with
  // its offset of 1 hour 30 minutes, while a ModDate that is a number gives no date.
  b.add(3, "<< /Title (A title) /Author <416c> /CreationDate (D:20240131235959+01'30) /ModDate 7 >>");
  auto doc = open(b.finish_table("/Root 1 0 R /Info 3 0 R"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->xref->catalog_version, SyntaxPdfVersion::Pdf16);
  EXPECT_TRUE(doc->xref->has_oc_properties);
  const SyntaxDocumentInfo& info = *doc->xref->info;
  EXPECT_EQ(std::string(info.title->begin(), info.title->end()), "A title");
  EXPECT_EQ(std::string(info.author->begin(), info.author->end()), "Al");
  EXPECT_EQ(info.creation_date, (SyntaxPdfDate{2024, 1, 31, 23, 59, 59, 1, 30}));
  EXPECT_FALSE(info.mod_date);
  EXPECT_FALSE(info.subject);
}

TEST(SyntaxLoading, Dates) {
  struct Case {
    std::string_view text;
    std::optional<SyntaxPdfDate> date;
  };
  // Missing parts take their lowest value, 1 for month and day and 0 for the rest, and so do the
  // out-of-range month 13 and day 99. The day is not checked against its month, so 30 February
  // stays. An offset may follow the year directly, but the D: prefix and four digits of year are
  // required.
  const Case cases[] = {
      {"D:2024", SyntaxPdfDate{2024, 1, 1, 0, 0, 0, 0, 0}},
      {"D:20241399", SyntaxPdfDate{2024, 1, 1, 0, 0, 0, 0, 0}},
      {"D:20240230", SyntaxPdfDate{2024, 2, 30, 0, 0, 0, 0, 0}},
      {"D:199", std::nullopt},
      {"2024", std::nullopt},
      {"D:2024-03", SyntaxPdfDate{2024, 1, 1, 0, 0, 0, -3, 0}},
      {"D:2024Z", SyntaxPdfDate{2024, 1, 1, 0, 0, 0, 0, 0}},
      {"D:20240102030405-05'00'", SyntaxPdfDate{2024, 1, 2, 3, 4, 5, -5, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(syntax_parse_pdf_date(view(c.text)), c.date) << c.text;
}

}  // namespace
}  // namespace tovrin::syntax
