#include "tovrin-syntax/xref.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <thread>

namespace tovrin::syntax {
namespace {

using testing::PdfBuilder;

const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string one_page_tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string page = "<< /Type /Page /Contents 4 0 R >>";

// A document whose objects 1 to 3 are a catalog, a tree and a page.
PdfBuilder base() {
  PdfBuilder b;
  b.add(1, catalog);
  b.add(2, one_page_tree);
  b.add(3, page);
  return b;
}

template <typename T>
std::optional<T> resolve(const SyntaxDocument& doc, ObjectId id) {
  return syntax_resolve_typed<T>(*doc.xref, id, SyntaxContext(doc.xref));
}

TEST(SyntaxResolve, ForwardingChains) {
  PdfBuilder b = base();
  b.add(4, "5 0 R");
  b.add(5, "42");
  for (int n = 10; n < 42; ++n) b.add(n, std::to_string(n + 1) + " 0 R");
  b.add(42, "7");
  for (int n = 50; n < 83; ++n) b.add(n, std::to_string(n + 1) + " 0 R");
  b.add(83, "7");
  b.add(90, "90 0 R");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  EXPECT_EQ(resolve<std::int64_t>(doc, {4, 0}), 42);
  EXPECT_EQ(resolve<std::int64_t>(doc, {10, 0}), 7);  // 32 forwarding objects
  EXPECT_FALSE(resolve<std::int64_t>(doc, {50, 0}));  // 33
  EXPECT_FALSE(resolve<std::int64_t>(doc, {90, 0}));
  EXPECT_FALSE(doc.xref->rebuilt());
}

TEST(SyntaxResolve, CyclesThroughFileObjects) {
  PdfBuilder b = base();
  b.add(4, "<< /Self 4 0 R /Next 5 0 R /N 1 >>");
  b.add(5, "<< /Back 4 0 R /N 2 >>");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  auto four = resolve<SyntaxDict>(doc, {4, 0});
  ASSERT_TRUE(four);
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxDict>(*four, "Self"));
  auto five = syntax_dict_get_typed<SyntaxDict>(*four, "Next");
  ASSERT_TRUE(five);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(*five, "N"), 2);
  EXPECT_FALSE(syntax_dict_get_typed<SyntaxDict>(*five, "Back"));
  // The same object reached directly is fine.
  auto direct = resolve<SyntaxDict>(doc, {5, 0});
  ASSERT_TRUE(direct);
  EXPECT_TRUE(syntax_dict_get_typed<SyntaxDict>(*direct, "Back"));
  EXPECT_FALSE(doc.xref->rebuilt());
}

TEST(SyntaxResolve, RepairOnceWhenTheTableIsWrong) {
  {
    PdfBuilder b = base();
    const std::size_t four = b.add(4, "<< /Length 9 >>");
    b.add(5, "(endobj missing)");
    b.raw("6 0 obj\n77\nendobjx\n");
    b.set_offset(4, four + 3);  // points into the middle of the object
    b.set_offset(6, four - 20);
    const SyntaxDocument doc = testing::open_text(b.finish_table());
    EXPECT_FALSE(resolve<std::int64_t>(doc, {99, 0}));  // missing: no repair
    EXPECT_FALSE(doc.xref->rebuilt());
    auto fixed = resolve<SyntaxDict>(doc, {4, 0});
    EXPECT_TRUE(doc.xref->rebuilt());
    ASSERT_TRUE(fixed);
    EXPECT_EQ(syntax_dict_get_typed<std::uint32_t>(*fixed, "Length"), 9u);
    EXPECT_EQ(resolve<std::int64_t>(doc, {6, 0}), 77);
  }
  {
    // An offset at another complete object of another type: absent, no repair.
    PdfBuilder b = base();
    const std::size_t at = b.add(4, "(a string)");
    b.add(5, "<< >>");
    b.set_offset(5, at);
    const SyntaxDocument doc = testing::open_text(b.finish_table());
    EXPECT_FALSE(resolve<SyntaxDict>(doc, {5, 0}));
    EXPECT_FALSE(doc.xref->rebuilt());
    // The right type at the right offset but another number: the repair.
    EXPECT_TRUE(resolve<SyntaxString>(doc, {5, 0}).has_value() == false);
  }
  {
    // Before the repair a header with another generation triggers it;
    // after it, that header is accepted for the number.
    PdfBuilder b = base();
    b.add(4, "123", 3);
    b.set_offset(4, b.size() - 17, 0);
    const std::string text = b.finish_table();
    const SyntaxDocument doc = testing::open_text(text);
    EXPECT_EQ(resolve<std::int64_t>(doc, {4, 0}), 123);
    EXPECT_TRUE(doc.xref->rebuilt());
  }
}

TEST(SyntaxResolve, ObjectStreams) {
  PdfBuilder b = base();
  b.add(4, "<< /Length 0 >>\nstream\n\nendstream");
  b.add_object_stream(20, {{21, "<< /Kind /Member /N 5 >>"}, {22, "7 0 R"}, {23, "(plain)"}});
  b.add(7, "99");
  const std::string text = b.finish_stream(40);
  const SyntaxDocument doc = testing::open_text(text);
  ASSERT_EQ(doc.pages.size(), 1u);
  auto member = resolve<SyntaxDict>(doc, {21, 0});
  ASSERT_TRUE(member);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(*member, "N"), 5);
  EXPECT_EQ(resolve<std::int64_t>(doc, {22, 0}), 99);
  auto s = resolve<SyntaxString>(doc, {23, 0});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text(), "plain");
  // Decoded once: both lookups borrow the same bytes.
  auto a = syntax_object_stream_data(*doc.xref, 20);
  auto c = syntax_object_stream_data(*doc.xref, 20);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a->data(), c->data());
}

TEST(SyntaxResolve, ObjectStreamEntriesThatCannotHold) {
  // Tables written by hand: an entry inside its own stream, one whose stream
  // is itself compressed, and an index past the members.
  const std::string members = "5 0 6 2 ";
  const std::string objstm_data = members + "1 2";
  std::string file = "%PDF-1.5\n";
  const std::size_t o1 = file.size();
  file += "1 0 obj\n" + catalog + "\nendobj\n";
  const std::size_t o2 = file.size();
  file += "2 0 obj\n" + one_page_tree + "\nendobj\n";
  const std::size_t o3 = file.size();
  file += "3 0 obj\n<< /Type /Page >>\nendobj\n";
  const std::size_t o4 = file.size();
  file += "4 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(members.size()) + " /Length " +
          std::to_string(objstm_data.size()) + " >>\nstream\n" + objstm_data + "\nendstream\nendobj\n";
  const std::size_t ox = file.size();
  struct Row {
    int type;
    std::uint32_t field;
    std::uint16_t index;
  };
  const Row rows[] = {{0, 0, 0}, {1, static_cast<std::uint32_t>(o1), 0}, {1, static_cast<std::uint32_t>(o2), 0},
                      {1, static_cast<std::uint32_t>(o3), 0}, {1, static_cast<std::uint32_t>(o4), 0},
                      {2, 4, 0}, {2, 4, 1}, {2, 7, 0}, {2, 4, 0}, {2, 4, 5}, {1, static_cast<std::uint32_t>(ox), 0}};
  std::string data;
  for (const Row& r : rows) {
    data.push_back(static_cast<char>(r.type));
    for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((r.field >> (8 * k)) & 0xFF));
    data.push_back(static_cast<char>(r.index >> 8));
    data.push_back(static_cast<char>(r.index & 0xFF));
  }
  file += "10 0 obj\n<< /Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) +
          " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(ox) + "\n%%EOF\n";
  // Object 7 is said to be in object stream 7; object 8's stream is 4 but
  // member 0 names 5; object 9 asks for member 5 of two.
  const SyntaxDocument doc = testing::open_text(file);
  EXPECT_EQ(resolve<std::int64_t>(doc, {5, 0}), 1);
  EXPECT_EQ(resolve<std::int64_t>(doc, {6, 0}), 2);
  EXPECT_FALSE(resolve<std::int64_t>(doc, {7, 0}));
  EXPECT_EQ(resolve<std::int64_t>(doc, {8, 0}), 1);  // the pair's number is not compared
  EXPECT_FALSE(resolve<std::int64_t>(doc, {9, 0}));
  EXPECT_FALSE(doc.xref->rebuilt());
}

TEST(SyntaxResolve, MemberTables) {
  struct Case {
    std::string_view data;
    std::uint64_t count;
    std::uint64_t first;
    bool ok;
  };
  const Case cases[] = {
      {"1 0 2 5", 2, 10, true},
      {"1 0 x 5", 2, 10, false},
      {"1 -4", 1, 10, false},
      {"1 0", 1000000000, 0, false},  // a huge count costs nothing until the pairs run out
      {"1 1.9", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data));
    auto table = syntax_parse_member_table(testing::view(c.data), c.count, c.first);
    ASSERT_EQ(table.has_value(), c.ok);
  }
  auto t = syntax_parse_member_table(testing::view("1 1.9"), 1, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].offset, 4u);
}

// Stream k's Length is member 0 of stream k + 1; no stream has "endstream",
// so a Length that cannot be read leaves its stream unreadable.
std::string nested_streams(int depth) {
  PdfBuilder b = base();
  for (int k = 0; k < depth; ++k) {
    const int stream = 100 + k;
    const std::string length = k + 1 < depth ? std::to_string(300 + k + 1) + " 0 R" : "";
    b.add_object_stream(stream, {{300 + k, "PLACEHOLDER"}, {500 + k, "7"}}, length, false);
  }
  std::string text = b.finish_stream(90, "/Root 1 0 R", false);
  // Each member 0 holds the length of the stream before it; all the data
  // are the same size, so one value serves.
  const std::string sample = "300 0 500 12 PLACEHOLDER\n7\n";
  std::size_t at = 0;
  while ((at = text.find("PLACEHOLDER", at)) != std::string::npos) {
    text.replace(at, 11, std::to_string(sample.size()) + std::string(11 - std::to_string(sample.size()).size(), ' '));
  }
  return text;
}

TEST(SyntaxResolve, NestedObjectStreamLoadsStopAt64) {
  {
    const SyntaxDocument doc = testing::open_text(nested_streams(70));
    EXPECT_EQ(resolve<std::int64_t>(doc, {530, 0}), 7);  // 40 loads deep
  }
  {
    const SyntaxDocument doc = testing::open_text(nested_streams(70));
    EXPECT_FALSE(resolve<std::int64_t>(doc, {500, 0}));  // would need 70
  }
}

TEST(SyntaxResolve, LengthInsideItsOwnObjectStream) {
  PdfBuilder b = base();
  b.add_object_stream(10, {{11, "123"}, {12, "(in)"}}, "11 0 R");
  const SyntaxDocument doc = testing::open_text(b.finish_stream(50));
  auto s = resolve<SyntaxString>(doc, {12, 0});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text(), "in");
}

TEST(SyntaxResolve, ThreadsShareOneDecoding) {
  PdfBuilder b = base();
  b.add_object_stream(20, {{21, "(shared)"}});
  const SyntaxDocument doc = testing::open_text(b.finish_stream(30));
  std::optional<ByteView> seen[4];
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) {
      threads.emplace_back([&doc, &slot] { slot = syntax_object_stream_data(*doc.xref, 20); });
    }
  }
  for (const auto& s : seen) {
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), seen[0]->data());
  }
}

}  // namespace
}  // namespace tovrin::syntax
