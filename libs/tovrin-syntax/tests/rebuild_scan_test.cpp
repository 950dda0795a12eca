#include "tovrin-syntax/rebuild_scan.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/buffer_index.hpp"

#include <zlib.h>

namespace tovrin::syntax {
namespace {

// The scan's result views the data, which the test keeps.
struct Scanned : RebuildResult {
  SyntaxData data;
};

Scanned scan(const std::string& text) {
  Scanned s;
  s.data = testing::data_of(text);
  static_cast<RebuildResult&>(s) = rebuild_xref_scan(s.data, SyntaxContext(), true, {}, nullptr);
  return s;
}

std::optional<SyntaxXRefEntry> entry(const Scanned& r, int n, int g = 0) {
  auto it = r.table.find({n, g});
  if (it == r.table.end()) return std::nullopt;
  return it->second;
}

std::size_t offset(const std::string& text, std::string_view what, std::size_t from = 0) { return text.find(what, from); }

std::string zlib_text(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
  out.resize(size);
  return out;
}

TEST(SyntaxRebuild, HeadersAndGenerations) {
  {
    const std::string t = "7 0 obj 1 endobj 7 0 obj 2 endobj";
    const Scanned r = scan(t);
    EXPECT_EQ(entry(r, 7)->position, offset(t, "7 0 obj", 1));
  }
  {
    const std::string t = "7 3 obj 1 endobj";
    const Scanned r = scan(t);
    EXPECT_EQ(entry(r, 7, 3)->position, 0u);
    EXPECT_EQ(entry(r, 7, 0)->position, 0u);
    const std::string later = t + " 7 0 obj 2 endobj 7 4 obj 3 endobj";
    const Scanned r2 = scan(later);
    EXPECT_EQ(entry(r2, 7, 0)->position, offset(later, "7 0 obj"));
    const std::string earlier = "7 0 obj 2 endobj 7 3 obj 1 endobj";
    const Scanned r3 = scan(earlier);
    EXPECT_EQ(entry(r3, 7, 0)->position, 0u);
  }
  {
    // An object that cannot be skipped is not stored, but its bytes are
    // scanned: the dictionary inside still counts as a trailer.
    const std::string t = "4 0 obj (unterminated << /Root 5 0 R >> 5 0 obj << /Pages 6 0 R >> endobj";
    const Scanned r = scan(t);
    EXPECT_FALSE(entry(r, 4));
    EXPECT_TRUE(entry(r, 5));
    ASSERT_TRUE(r.input && r.input->trailer_bytes());
  }
}

TEST(SyntaxRebuild, ChoosingTheTrailer) {
  const std::string t =
      "1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj 2 0 obj << /Type /Catalog >> endobj "
      "trailer << /Root 1 0 R /Mark 1 >> trailer << /Root 2 0 R /Mark 2 >> trailer << /Root 1 0 R /Mark 3 >> "
      "trailer << /Root 2 0 R /Mark 4 >>";
  const Scanned r = scan(t);
  ASSERT_TRUE(r.input && r.input->trailer_bytes());
  EXPECT_NE(testing::text_of(*r.input->trailer_bytes()).find("/Mark 3"), std::string::npos);
  // A cross-reference stream's dictionary is a candidate as well.
  const std::string s = "1 0 obj << /Pages 3 0 R >> endobj 5 0 obj << /Type /XRef /Root 1 0 R /Length 0 >> stream\n\nendstream endobj";
  const Scanned rs = scan(s);
  ASSERT_TRUE(rs.input && rs.input->trailer_bytes());
  EXPECT_NE(testing::text_of(*rs.input->trailer_bytes()).find("/XRef"), std::string::npos);
}

TEST(SyntaxRebuild, CatalogWithoutTrailer) {
  const Scanned r = scan("3 0 obj 1 endobj 8 0 obj << /Type /Catalog /Pages 2 0 R >> endobj");
  ASSERT_TRUE(r.input && r.input->catalog_id());
  EXPECT_EQ(*r.input->catalog_id(), (ObjectId{8, 0}));
  EXPECT_FALSE(scan("<< /Type /Catalog /Pages 2 0 R >> 3 0 obj 1 endobj").input);
  // A catalog nested in a dictionary without Root or Type is not looked at.
  EXPECT_FALSE(scan("3 0 obj << /Inner << /Type /Catalog /Pages 2 0 R >> >> endobj").input);
}

std::string object_stream(int number, int member, const std::string& member_text) {
  const std::string head = std::to_string(member) + " 0 ";
  const std::string data = head + member_text;
  std::string text = std::to_string(number);
  text += " 0 obj << /Type /ObjStm /N 1 /First " + std::to_string(head.size());
  text += " /Length " + std::to_string(data.size()) + " >> stream\n";
  return text + data + "\nendstream endobj\n";
}

TEST(SyntaxRebuild, ObjectStreams) {
  // Of an object written twice, the later copy in the file stands, whether
  // a header or a stream's member.
  const std::string t = "12 0 obj (in file) endobj\n" + object_stream(20, 12, "(in stream)") +
                        object_stream(21, 13, "(first)") + object_stream(22, 13, "(second)") +
                        object_stream(23, 14, "(packed)") + "14 0 obj (written after) endobj\n";
  const Scanned r = scan(t);
  EXPECT_EQ(entry(r, 12)->kind, SyntaxXRefKind::InObjectStream);
  EXPECT_EQ(entry(r, 12)->object_stream, 20u);
  EXPECT_EQ(entry(r, 13)->kind, SyntaxXRefKind::InObjectStream);
  EXPECT_EQ(entry(r, 13)->object_stream, 22u);
  EXPECT_EQ(entry(r, 14)->kind, SyntaxXRefKind::InFile);
  // A stream that lists itself keeps its own header.
  EXPECT_EQ(entry(scan(object_stream(24, 24, "(itself)")), 24)->kind, SyntaxXRefKind::InFile);
  // Before any header an object stream is not opened.
  const std::string early = "<< /Type /ObjStm /N 1 /First 5 /Length 9 >> stream\n14 0 (x)\nendstream";
  EXPECT_FALSE(entry(scan(early), 14));
}

// The object streams the scan opens decode to a bounded amount together:
// each of these turns 100 KB into 100 MB, and past the first 256 MB the
// scan opens no more of them (ten cost a gigabyte of inflating at every
// opening otherwise, and the last would hold the member).
TEST(SyntaxRebuild, ObjectStreamsDecodeWithinABudget) {
  std::string inflated = "1000 0 (m)";
  inflated.resize(100 << 20, ' ');
  const std::string deflated = zlib_text(inflated);
  std::string t = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  for (int k = 0; k < 10; ++k) {
    t += std::to_string(20 + k) +
         " 0 obj << /Type /ObjStm /N 1 /First 7 /Filter /FlateDecode /Length " +
         std::to_string(deflated.size()) + " >> stream\n" + deflated + "\nendstream endobj\n";
  }
  const Scanned r = scan(t);
  ASSERT_TRUE(entry(r, 1000));
  EXPECT_EQ(entry(r, 1000)->kind, SyntaxXRefKind::InObjectStream);
  EXPECT_LE(entry(r, 1000)->object_stream, 22u);
}

TEST(SyntaxRebuild, DeepValuesFailTheQuickScan) {
  const std::string deep = "3 0 obj << /Type /X /V " + std::string(129, '[') + std::string(129, ']') +
                           " >> endobj trailer << /Root 1 0 R >> 1 0 obj << /Pages 2 0 R >> endobj";
  const Scanned r = scan(deep);
  ASSERT_TRUE(r.input && r.input->trailer_bytes());
  EXPECT_TRUE(entry(r, 1));
}

// A header is tried at every digit and a dictionary at every "<<", inside
// comments too, and each try skips the white space and comments after it.
// Comments after a try are passed once for the whole scan: unremembered,
// 200,000 lines (or one line of 200,000 comments) cost hours instead of a
// moment.
TEST(SyntaxRebuild, CommentsAreSkippedOnceForAllTries) {
  struct Case {
    std::string_view name;
    std::string_view piece;
  };
  const Case cases[] = {{"comment lines", "% 1 0\n"},
                        {"one line of comments", "% 1 %x "},
                        {"dictionaries in one comment line", "<</A 1 % "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    for (int i = 0; i < 200000; ++i) t += c.piece;
    t +=
        "\n% 3 0\n\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>";
    const Scanned r = scan(t);
    // The header after the comments is found, the comments hold none.
    EXPECT_EQ(r.table.size(), 2u);
    EXPECT_EQ(entry(r, 1)->position, 0u);
    EXPECT_EQ(entry(r, 2)->position, offset(t, "2 0 obj"));
    ASSERT_TRUE(r.input && r.input->trailer_bytes());
  }
  // Comments between the parts of a header, and a header inside a comment,
  // count as before the skips were remembered.
  const std::string split =
      "4 % a\n% 9 9\n0 %c\n\nobj << /K 1 >> endobj\n% 7 0 obj (x) endobj\n1 2 % 3\n% 5\nobj 8 "
      "endobj";
  const Scanned r = scan(split);
  EXPECT_EQ(r.table.size(), 4u);
  ASSERT_TRUE(entry(r, 4) && entry(r, 7) && entry(r, 1, 2));
  EXPECT_EQ(entry(r, 4)->position, 0u);
  EXPECT_EQ(entry(r, 7)->position, offset(split, "7 0 obj"));
  EXPECT_EQ(entry(r, 1, 2)->position, offset(split, "1 2 %"));
}

// A dictionary tried inside an unclosed string reads its own string to the
// same place; where strings end is looked up, so 200,000 such tries (open,
// closed all at the end, or opened after a backslash) cost a moment instead
// of hours, and a dictionary inside a string still counts.
TEST(SyntaxRebuild, StringsAreReadOnceForAllTries) {
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view piece;
    std::string_view after;
  };
  const Case cases[] = {{"unclosed", "", "<</A (\n", ""},
                        {"closed at the end", "", "<</A (\n", ")]"},
                        {"after a backslash", "(", "<</A \\(\n", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    t += c.before;
    for (int i = 0; i < 200000; ++i) t += c.piece;
    if (!c.after.empty()) t.append(200000, ')');
    t += c.after;
    t += "\n<< /Root 1 0 R /Mark 1 >>\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    const Scanned r = scan(t);
    EXPECT_EQ(r.table.size(), 2u);
    EXPECT_EQ(entry(r, 2)->position, offset(t, "2 0 obj"));
    ASSERT_TRUE(r.input && r.input->trailer_bytes());
    EXPECT_NE(testing::text_of(*r.input->trailer_bytes()).find("/Mark 1"), std::string::npos);
  }
}

TEST(SyntaxRebuild, IndexBoundsDamagedObjects) {
  const std::string t = "1 0 obj (open 2 0 obj << /K 1 >> endobj 3 0 obj <</A (x >> endobj 4 0 obj 5 endobj";
  const BufferIndex index(testing::view(t));
  EXPECT_EQ(index.header_count(), 4u);
  EXPECT_EQ(index.next_header_after(0), t.find("2 0 obj"));
  const Scanned r = scan(t);
  EXPECT_FALSE(entry(r, 1));
  EXPECT_TRUE(entry(r, 2));
  EXPECT_FALSE(entry(r, 3));
  EXPECT_TRUE(entry(r, 4));
  const std::string s = "stream\nendstream endstreamx endstream";
  const BufferIndex streams(testing::view(s));
  EXPECT_EQ(streams.find_endstream(testing::view(s), 0), 7u);
  EXPECT_EQ(streams.find_endstream(testing::view(s), 8), s.rfind("endstream"));
}

}  // namespace
}  // namespace tovrin::syntax
