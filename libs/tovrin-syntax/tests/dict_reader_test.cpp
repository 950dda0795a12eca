/*
 * Checks how dictionaries and streams are read from text, and when two reads of one dictionary
 * share an index. The small helpers build a reader per call, so no state passes from one check to
 * the next, and the stream checks run from a table in which an absent result means the read must
 * fail. The last test opens a whole document, because sharing depends on the document's cache.
 */
#include "tovrin-syntax/dict_reader.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <string>

namespace tovrin::syntax {
namespace {

using testing::view;

std::optional<SyntaxDict> read_dict(std::string_view text, DictForm form = DictForm::Normal) {
  SyntaxReader r(view(text));
  return syntax_read_dict(r, SyntaxContext(), form);
}

std::optional<std::int64_t> integer(const SyntaxDict& d, std::string_view key) {
  return syntax_dict_get_typed<std::int64_t>(d, key);
}

TEST(SyntaxDicts, KeysValuesAndStrays) {
  // A repeated key takes its last value, so A is 2.
  auto twice = read_dict("<< /A 1 /A 2 >>");
  ASSERT_TRUE(twice);
  EXPECT_EQ(integer(*twice, "A"), 2);
  // Forty K keys and A make 41 distinct keys out of 42 written pairs, and the later A must win
  // here too.
  std::string many = "<< /A 1";
  for (int i = 0; i < 40; ++i) many += " /K" + std::to_string(i) + " " + std::to_string(i);
  many += " /A 2 >>";
  auto large = read_dict(many);
  ASSERT_TRUE(large);
  EXPECT_EQ(integer(*large, "A"), 2);
  EXPECT_EQ(integer(*large, "K39"), 39);
  EXPECT_EQ(syntax_dict_keys(*large).size(), 41u);
  // The 2 follows a complete pair, so it is skipped and B still pairs with 3.
  auto stray = read_dict("<< /A 1 2 /B 3 >>");
  ASSERT_TRUE(stray);
  EXPECT_EQ(integer(*stray, "A"), 1);
  EXPECT_EQ(integer(*stray, "B"), 3);
  EXPECT_FALSE(read_dict("<< /A >>"));
  EXPECT_FALSE(read_dict("<< /A 1"));
  auto empty = read_dict("<< >>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(syntax_dict_keys(*empty).empty());
  // A bad escape in a key fails the whole dictionary; in a value it costs only that value, and the
  // key stays.
  EXPECT_FALSE(read_dict("<< /A#zz 1 >>"));
  auto value_escape = read_dict("<< /A /B#zz >>");
  ASSERT_TRUE(value_escape);
  EXPECT_TRUE(syntax_dict_contains(*value_escape, "A"));
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxName>(*value_escape, "A"));
  auto escaped_key = read_dict("<< /A#42 7 >>");
  ASSERT_TRUE(escaped_key);
  EXPECT_EQ(integer(*escaped_key, "AB"), 7);
  // The inline form has no angle brackets and ends at ID. A stray 5, which the normal form skips,
  // makes it fail.
  EXPECT_TRUE(read_dict("/W 4 /H 4 ID", DictForm::InlineImage));
  EXPECT_FALSE(read_dict("/W 4 5 ID", DictForm::InlineImage));
}

struct StreamCase {
  std::string_view name;
  std::string text;
  std::optional<std::string> data;
};

TEST(SyntaxStreams, LengthRepairs) {
  const std::string body = "<< /Length L >>stream\r\nabcde\nendstream";
  auto with_length = [&](std::string_view length) {
    std::string t = body;
    t.replace(t.find('L', 4), 1, length);
    return t;
  };
  // The count 27 keeps the NUL inside the string, and the search for endstream drops it with the
  // line end. Where no endstream exists, a length that fits the data decides alone, while 99 runs
  // past the data and fails. An endstream that runs on into another letter does not end the data.
  const StreamCase cases[] = {
      {"exact length", with_length("5"), "abcde"},
      {"short length, found by search", with_length("3"), "abcde"},
      {"no length", "<< >>stream\r\nabcde\nendstream", "abcde"},
      {"trailing NUL lost in search", std::string("<< >>stream\nabcd\0\nendstream", 27), "abcd"},
      {"misspelt endstream", "<< /Length 5 >>stream\nabcde\nendstrea\nendobj\n7 0 obj", "abcde"},
      {"length past the end, no endstream", "<< /Length 99 >>stream\nabcde", std::nullopt},
      {"external file", "<< /Length 5 /F (x.bin) >>stream\nabcde\nendstream", std::nullopt},
      {"no line end", "<< /Length 5 >>streamabcde\nendstream", std::nullopt},
      {"spaces before the line end", "<< /Length 5 >>stream \t\nabcde\nendstream", "abcde"},
      {"trusted length", "<< /Length 5 >>stream\nabcdeXYZ", "abcde"},
      {"length then junk", "<< /Length 3 >>stream\nabcdeXYZ", "abc"},
      {"endstream glued to a word", "<< >>stream\nab endstreamx cd endstream", "ab endstreamx cd"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    SyntaxReader r(view(c.text));
    auto s = syntax_read_stream(r, SyntaxContext());
    ASSERT_EQ(s.has_value(), c.data.has_value());
    if (s) {
      EXPECT_EQ(testing::text_of(s->data), *c.data);
    }
  }
}

TEST(SyntaxDicts, LargeDictionaryCachedPerDocument) {
  // Each pad key ends in the length of the text so far, 14 for the first, so no two keys are
  // alike.
  std::string big = "<< /Type /Page";
  while (big.size() < 2000) big += " /Pad" + std::to_string(big.size()) + " 12345";
  big += " >>";
  const std::string file = testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", big});
  SyntaxDocument doc = testing::open_text(file);
  ASSERT_EQ(doc.pages.size(), 1u);
  const SyntaxContext context(doc.xref);
  auto first = syntax_resolve_typed<SyntaxDict>(*doc.xref, {3, 0}, context);
  auto second = syntax_resolve_typed<SyntaxDict>(*doc.xref, {3, 0}, context);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->shares_index_with(*second));
  // A lower bound, because opening the file may put other dictionaries in the cache as well.
  EXPECT_GE(doc.xref->dict_cache().size(), 1u);
  // Without a document nothing is cached.
  SyntaxReader a(view(big));
  SyntaxReader b(view(big));
  auto x = syntax_read_dict(a, SyntaxContext());
  auto y = syntax_read_dict(b, SyntaxContext());
  ASSERT_TRUE(x && y);
  // Both readers saw identical bytes, so equal content alone does not make two dictionaries share
  // an index.
  EXPECT_FALSE(x->shares_index_with(*y));
}

}  // namespace
}  // namespace tovrin::syntax
