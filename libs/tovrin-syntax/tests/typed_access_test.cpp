#include "tovrin-syntax/typed_access.hpp"

#include "syntax_test_support.hpp"

namespace tovrin::syntax {
namespace {

using testing::PdfBuilder;

// A document whose object 5 is a dictionary of test values.
struct Fixture {
  SyntaxDocument doc;
  SyntaxDict dict;
};

Fixture fixture(const std::string& values) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page >>");
  b.add(5, "<< " + values + " >>");
  b.add(8, "1234.7");
  b.add(9, "null");
  b.add(10, "/Nm");
  Fixture f{testing::open_text(b.finish_table()), {}};
  if (f.doc.xref) {
    f.dict = syntax_resolve_typed<SyntaxDict>(*f.doc.xref, {5, 0}, SyntaxContext(f.doc.xref)).value_or(SyntaxDict());
  }
  return f;
}

TEST(SyntaxTypedAccess, IntegerRuleAndRanges) {
  const Fixture f = fixture(
      "/Len 8 0 R /P 3.9 /M -3.9 /B 256 /S -1 /I 2147483648 /U 4294967295 /F 16777217 /T true /One 1 "
      "/Name /X /Str (x) /Ref5 10 0 R /Missing 77 0 R /Null 9 0 R");
  const SyntaxDict& d = f.dict;
  ASSERT_FALSE(d.is_empty_handle());
  EXPECT_EQ(syntax_dict_get_typed<std::uint32_t>(d, "Len"), 1234u);
  EXPECT_EQ(syntax_dict_get_typed<std::int32_t>(d, "P"), 3);
  EXPECT_EQ(syntax_dict_get_typed<std::uint8_t>(d, "P"), 3);
  EXPECT_EQ(syntax_dict_get_typed<std::int32_t>(d, "M"), -3);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(d, "M"), -3);
  EXPECT_FALSE(syntax_dict_get_typed<std::uint32_t>(d, "M"));
  EXPECT_FALSE(syntax_dict_get_typed<std::uint64_t>(d, "M"));
  EXPECT_FALSE(syntax_dict_get_typed<std::uint8_t>(d, "B"));
  EXPECT_EQ(syntax_dict_get_typed<std::uint16_t>(d, "B"), 256);
  EXPECT_FALSE(syntax_dict_get_typed<std::uint64_t>(d, "S"));
  EXPECT_FALSE(syntax_dict_get_typed<std::int32_t>(d, "I"));
  EXPECT_EQ(syntax_dict_get_typed<std::uint32_t>(d, "U"), 4294967295u);
  EXPECT_EQ(syntax_dict_get_typed<float>(d, "F"), 16777216.0f);
  EXPECT_FALSE(syntax_dict_get_typed<double>(d, "T"));
  EXPECT_EQ(syntax_dict_get_typed<bool>(d, "T"), true);
  EXPECT_FALSE(syntax_dict_get_typed<bool>(d, "One"));
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxString>(d, "Name"));
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxName>(d, "Str"));
  auto via_ref = syntax_dict_get_typed<SyntaxName>(d, "Ref5");
  ASSERT_TRUE(via_ref);
  EXPECT_EQ(via_ref->text(), "Nm");
  EXPECT_FALSE(syntax_dict_get_typed<std::int64_t>(d, "Ref5"));  // never the integer 10
  EXPECT_EQ(syntax_dict_get_ref_entry(d, "Ref5"), (ObjectId{10, 0}));
  for (std::string_view key : {"Missing", "Null"}) {
    EXPECT_FALSE(syntax_dict_get_typed<std::int64_t>(d, key));
    EXPECT_FALSE(syntax_dict_get_typed<SyntaxName>(d, key));
    EXPECT_FALSE(syntax_dict_get_typed<SyntaxDict>(d, key));
  }
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxObject>(d, "Missing"));
  auto null = syntax_dict_get_typed<SyntaxObject>(d, "Null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->is_null());
  EXPECT_FALSE(syntax_dict_get_typed<std::int64_t>(SyntaxDict(), "Len"));
}

TEST(SyntaxTypedAccess, TriplesArraysAndNames) {
  const Fixture f = fixture("/W1 [1 2 1] /W2 [1 2] /W3 [1 2 1 0] /W4 [1 256 1] /Names [/A 5 /B]");
  const SyntaxDict& d = f.dict;
  EXPECT_EQ(syntax_dict_get_typed<ByteTriple>(d, "W1"), (ByteTriple{1, 2, 1}));
  EXPECT_FALSE(syntax_dict_get_typed<ByteTriple>(d, "W2"));
  EXPECT_FALSE(syntax_dict_get_typed<ByteTriple>(d, "W3"));
  EXPECT_FALSE(syntax_dict_get_typed<ByteTriple>(d, "W4"));
  auto names = syntax_dict_get_typed<SyntaxArray>(d, "Names");
  ASSERT_TRUE(names);
  SyntaxArrayIter it(*names);
  auto a = syntax_array_next_typed<SyntaxName>(it);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text(), "A");
  EXPECT_FALSE(syntax_array_next_typed<SyntaxName>(it));
  EXPECT_EQ(syntax_name_as_str(SyntaxName{SyntaxBytes::owned(testing::view("\xff\xfe"))}), "{non-ascii key}");
  EXPECT_EQ(syntax_name_as_str(SyntaxName{SyntaxBytes::owned(testing::view("Font"))}), "Font");
}

}  // namespace
}  // namespace tovrin::syntax
