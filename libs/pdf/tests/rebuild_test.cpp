// The scan of object headers and the rebuild of a document's cross-reference
// data from them, and files built to make either of them quadratic.
#include "pdf/document.hpp"

#include "document/document_state.hpp"
#include "pdf/open_document.hpp"
#include "pdf/parser.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;
using testing::zlib_compress_for_testing;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PdfResult<CosDocument> open_text(const std::string& text) {
  return open_document(std::make_shared<const ByteBuffer>(text.begin(), text.end()),
                       SecurityCredentials::none());
}

bool all_digits(std::span<const std::uint8_t> run) {
  if (run.empty()) return false;
  for (std::uint8_t b : run) {
    if (b < '0' || b > '9') return false;
  }
  return true;
}

template <typename T>
std::optional<T> decimal(std::span<const std::uint8_t> digits) {
  std::uint64_t value = 0;
  for (std::uint8_t d : digits) {
    value = value * 10 + (d - '0');
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

// The scan in its plain form, one lexer per candidate: the reference that
// the one-pass scan must agree with.
std::vector<ObjectHeader> plain_scan(std::span<const std::uint8_t> bytes) {
  std::vector<ObjectHeader> headers;
  std::uint64_t i = 0;
  while (i < bytes.size()) {
    const bool boundary = i == 0 || is_pdf_whitespace(bytes[i - 1]) || bytes[i - 1] == '>';
    if (bytes[i] < '0' || bytes[i] > '9' || !boundary) {
      ++i;
      continue;
    }
    CosLexer lexer(bytes, i);
    auto first = lex_take_while(lexer);
    skip_whitespace_and_comments(lexer);
    auto second = lex_take_while(lexer);
    if (!all_digits(first) || !all_digits(second) || !lex_keyword(lexer, "obj")) {
      ++i;
      continue;
    }
    if (auto number = decimal<std::uint32_t>(first)) {
      headers.push_back(
          ObjectHeader{i, *number, decimal<std::uint16_t>(second).value_or(0), lexer.pos});
    }
    i = lexer.pos;
  }
  return headers;
}

TEST(HeaderScan, Boundaries) {
  struct Case {
    std::string text;
    std::vector<ObjectHeader> headers;
  };
  const std::vector<Case> cases = {
      {"7 0 obj", {{0, 7, 0, 7}}},                         // at the very start
      {"x7 0 obj", {}},                                    // after a letter
      {"<<>>7 0 obj", {{4, 7, 0, 11}}},                    // after '>'
      {"(a)7 0 obj", {}},                                  // after ')'
      {"7 70000 obj", {{0, 7, 0, 11}}},                    // generation too large: 0
      {"4294967296 0 obj 8 0 obj", {{17, 8, 0, 24}}},     // number too large: skipped
      {"7 %c\n 0 %d\r obj", {{0, 7, 0, 15}}},              // comments between the parts
      {"7 0 objx 8 0 obj", {{9, 8, 0, 16}}},               // "obj" runs into a letter
      {"7 0 obj8 0 obj", {}},                              // "obj" runs into a digit
      {"7 0 obj<<>>8 0 obj", {{0, 7, 0, 7}, {11, 8, 0, 18}}},  // resumes after "obj"
      {"12a 0 obj 1 2 obj", {{10, 1, 2, 17}}},             // a run with a letter
      {"% 3 0 obj\n", {{2, 3, 0, 9}}},                     // inside a comment, after a space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_object_headers(bytes_of(c.text)), c.headers) << c.text;
    EXPECT_EQ(plain_scan(bytes_of(c.text)), c.headers) << c.text;
  }
}

// Random texts of header pieces, comments and line ends: the one-pass scan
// finds what the plain scan finds.
TEST(HeaderScan, AgreesWithThePlainScan) {
  const std::vector<std::string> pieces = {
      "1", "0", "12", "007", "4294967296", "70000", " ", "  ", "\n", "\r", "\r\n", "\t",
      "%",  "% x", "obj", "ob", "j", ">", "<<", "a", "(", "/", "\0"};
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int longest : {120, 3000}) {
    std::uniform_int_distribution<int> length(1, longest);
    for (int round = 0; round < 2000; ++round) {
      std::string text;
      for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
      ASSERT_EQ(scan_object_headers(bytes_of(text)), plain_scan(bytes_of(text))) << text;
    }
  }
}

std::string catalog_and_pages() {
  return "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
}

TEST(Rebuild, TheLastHeaderOfANumberWins) {
  auto doc = open_text("%PDF-1.4\n" + catalog_and_pages() + "7 0 obj (first) endobj\n" +
                       "7 0 obj (second) endobj\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(get_object(*doc, 7, 0)->as_string()->bytes, "second");
  EXPECT_EQ(doc->notices().back(), "rebuilt cross-reference index from 3 object headers");
}

TEST(Rebuild, OfAMemberWithAHeaderTooTheLaterCopyInTheFileWins) {
  // Object 10 has its own header and is also listed by object stream 9;
  // object 11 is only in the stream. A header after the stream is a later
  // revision's; one before it, an earlier one that an update packed anew.
  std::string pairs = "10 0 11 6 ";
  const std::string stream =
      fmt::format("9 0 obj << /Type /ObjStm /N 2 /First {} /Length {} >> stream\n", pairs.size(),
                  pairs.size() + 12) +
      pairs + "(old) (elf) \nendstream endobj\n";
  const std::string own = "10 0 obj (own) endobj\n";
  for (const bool header_first : {false, true}) {
    SCOPED_TRACE(header_first);
    auto doc = open_text("%PDF-1.4\n" + catalog_and_pages() +
                         (header_first ? own + stream : stream + own));
    ASSERT_TRUE(doc.has_value()) << doc.error().text();
    EXPECT_EQ(get_object(*doc, 10, 0)->as_string()->bytes, header_first ? "old" : "own");
    EXPECT_EQ(get_object(*doc, 11, 0)->as_string()->bytes, "elf");
    auto ten = find_xref_entry(doc->xref(), 10, doc->bytes());
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(std::holds_alternative<XrefCompressed>(*ten), header_first);
    EXPECT_EQ(find_xref_entry(doc->xref(), 11, doc->bytes()), (XrefEntry{XrefCompressed{9, 1}}));
    EXPECT_EQ(doc->notices().back(), "rebuilt cross-reference index from 5 object headers");
  }
}

// An object stream that lists its own number among its members keeps its
// header, so that the others stay readable.
TEST(Rebuild, AStreamListingItselfKeepsItsHeader) {
  const std::string pairs = "9 0 11 6 ";
  auto doc = open_text("%PDF-1.4\n" + catalog_and_pages() +
                       fmt::format("9 0 obj << /Type /ObjStm /N 2 /First {} /Length {} >> stream\n", pairs.size(),
                                   pairs.size() + 12) +
                       pairs + "(old) (elf) \nendstream endobj\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_NE(get_object(*doc, 9, 0)->as_stream(), nullptr);
  ASSERT_NE(get_object(*doc, 11, 0)->as_string(), nullptr);
  EXPECT_EQ(get_object(*doc, 11, 0)->as_string()->bytes, "elf");
}

TEST(Rebuild, TrailerCandidates) {
  struct Case {
    const char* name;
    std::string trailers;
    CosObjectId root;
  };
  const std::string objects =
      "1 0 obj << /Type /Catalog /Pages 3 0 R >> endobj\n"
      "2 0 obj << /Type /Catalog /Pages 3 0 R >> endobj\n"
      "3 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
      "4 0 obj << /Foo 1 >> endobj\n";
  const std::vector<Case> cases = {
      {"later catalog wins", "trailer << /Root 1 0 R >>\ntrailer << /Root 2 0 R >>\n", {2, 0}},
      {"later plain dictionary loses", "trailer << /Root 1 0 R >>\ntrailer << /Root 4 0 R >>\n",
       {1, 0}},
      {"a plain dictionary beats no catalog", "trailer << /Root 4 0 R >>\n", {4, 0}},
      {"a missing root is rejected", "trailer << /Root 2 0 R >>\ntrailer << /Root 9 0 R >>\n",
       {2, 0}},
      {"no trailer: the lowest catalog", "", {1, 0}},
  };
  for (const Case& c : cases) {
    auto doc = open_text("%PDF-1.4\n" + objects + c.trailers);
    ASSERT_TRUE(doc.has_value()) << c.name;
    EXPECT_EQ(dict_get_reference(doc->trailer(), "Root"), c.root) << c.name;
  }
}

TEST(Rebuild, CrossReferenceStreamAsTheOnlyTrailer) {
  PdfBuilder b("%PDF-1.5\n");
  b.raw(catalog_and_pages());
  b.xref_stream(5, {1, 2, 1}, {{0, 0, 255}, {1, 9, 0}},
                "/Size 6 /Root 1 0 R /Info 2 0 R /ID [<01> <02>] /Index [0 2] /Prev 12 "
                "/XRefStm 12 /DecodeParms << /Columns 4 >>");
  auto doc = open_text(b.text());  // no startxref: rebuilt
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  std::vector<std::string> keys;
  for (const DictEntry& e : doc->trailer().entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Size", "Root", "Info", "ID"}));
}

TEST(Rebuild, LowestCatalogAmongObjectStreamMembers) {
  // No trailer. Direct catalog 20; catalogs 15 and 12 inside two object
  // streams whose members interleave; the lowest, 12, is the root.
  auto stream = [](std::uint32_t number, std::vector<std::pair<std::uint32_t, std::string>> objs) {
    std::string pairs, body;
    for (const auto& [n, text] : objs) {
      pairs += fmt::format("{} {} ", n, body.size());
      body += text + " ";
    }
    std::string data = pairs + body;
    return fmt::format("{} 0 obj << /Type /ObjStm /N {} /First {} /Length {} >> stream\n{}\nendstream endobj\n",
                       number, objs.size(), pairs.size(), data.size(), data);
  };
  const std::string catalog = "<< /Type /Catalog /Pages 3 0 R >>";
  std::string text = "%PDF-1.4\n3 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n" +
                     stream(8, {{11, "1"}, {13, "2"}, {15, catalog}}) +
                     stream(9, {{12, catalog}, {14, "3"}, {16, catalog}}) + "20 0 obj " + catalog +
                     " endobj\n";
  auto doc = open_text(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(doc->trailer().size(), 1u);
  EXPECT_EQ(dict_get_reference(doc->trailer(), "Root"), (CosObjectId{12, 0}));
}

TEST(Rebuild, ExhaustedObjectNumberIsSkipped) {
  auto doc = open_text("%PDF-1.4\n" + catalog_and_pages() + "4294967295 0 obj 1 endobj\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(doc->notices().back(), "skipped exhausted xref object number 4294967295");
  EXPECT_FALSE(find_xref_entry(doc->xref(), 4294967295u, doc->bytes()).has_value());
  EXPECT_EQ(detail::state(*doc).next_object_number, 3u);
}

// Object 0 heads the free list: a header numbered 0 names nothing, and "0 0 R"
// is null, whether the file is rebuilt or its table marks entry 0 in use.
TEST(Rebuild, ObjectZeroNamesNothing) {
  const std::string zero = "0 0 obj << /Type /Catalog /Pages 2 0 R /Foo (zero) >> endobj\n";
  auto rebuilt = open_text("%PDF-1.4\n" + zero + catalog_and_pages() + "trailer << /Root 0 0 R >>\n");
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().text();
  EXPECT_TRUE(get_object(*rebuilt, 0, 0)->is_null());
  EXPECT_EQ(dict_get_reference(rebuilt->trailer(), "Root"), (CosObjectId{1, 0}));

  PdfBuilder b("%PDF-1.4\n");
  b.raw(catalog_and_pages());
  const std::uint64_t at = b.text().size();
  b.raw(zero);
  std::string text = b.text();
  const std::uint64_t table = text.size();
  text += fmt::format("xref\n0 3\n{:010} 00000 n \n{:010} 00000 n \n{:010} 00000 n \n", at,
                      text.find("1 0 obj"), text.find("2 0 obj"));
  text += fmt::format("trailer << /Size 3 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", table);
  auto listed = open_text(text);
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  EXPECT_TRUE(get_object(*listed, 0, 0)->is_null());
  EXPECT_FALSE(object_exists(*listed, 0, 0));
  for (std::uint32_t n : list_object_numbers(*listed)) EXPECT_NE(n, 0u);
}

// "stream" and the keywords after declared stream data are looked for at most
// 1024 bytes past white space and comments.
TEST(StreamKeywords, AreLookedForNearby) {
  struct Case {
    const char* name;
    std::string text;
    bool stream;
    std::size_t length;  // of the stream data
  };
  const std::string far(2000, ' ');
  const std::vector<Case> cases = {
      {"stream close by", "1 0 obj <<>>\n   stream\nabc\nendstream", true, 3},
      {"stream far away", "1 0 obj <<>>" + far + "stream\nabc\nendstream", false, 0},
      {"declared end close by", "1 0 obj << /Length 2 >> stream\nab  \nendstream", true, 2},
      {"declared end far away: the endstream search",
       "1 0 obj << /Length 2 >> stream\nab" + far + "\nendstream", true, 2 + far.size()},
      {"declared end then the end of the data", "1 0 obj << /Length 2 >> stream\nab   ", true, 2},
  };
  for (const Case& c : cases) {
    auto parsed = parse_indirect_object(bytes_of(c.text), nullptr, 0, LengthResolver{}, nullptr);
    ASSERT_TRUE(parsed.has_value()) << c.name;
    const CosStream* s = parsed->object.as_stream();
    EXPECT_EQ(s != nullptr, c.stream) << c.name;
    if (s != nullptr) {
      EXPECT_EQ(s->data.size(), c.length) << c.name;
    }
  }
}

// Files laid out so that a scan, a rebuild or the loads it makes would cost
// their size once per object header. Each must open (or fail) after work in
// proportion to its size; a quadratic form runs for hours and meets the
// test's timeout.
struct HostileCase {
  const char* name;
  std::function<std::string()> make;
  bool opens;
};

constexpr std::size_t hostile_size = 2 * 1024 * 1024;

std::string hostile_start() { return "%PDF-1.7\n" + catalog_and_pages(); }

// Flate data of object stream pairs for `numbers` followed by `padding`
// spaces, so that the decoded stream is large.
std::string big_object_stream(std::uint32_t number, const std::vector<std::uint32_t>& numbers,
                              std::size_t padding) {
  std::string pairs, body;
  for (std::uint32_t n : numbers) {
    pairs += fmt::format("{} {} ", n, body.size());
    body += "<< /A 1 >> ";
  }
  std::string data = zlib_compress_for_testing(pairs + body + std::string(padding, ' '));
  return fmt::format(
             "{} 0 obj << /Type /ObjStm /N {} /First {} /Filter /FlateDecode /Length {} >> stream\n",
             number, numbers.size(), pairs.size(), data.size()) +
         data + "\nendstream\nendobj\n";
}

const std::vector<HostileCase>& hostile_cases() {
  static const std::vector<HostileCase> cases = {
      {"one line of digits and comments",
       [] {
         std::string t = "%PDF-1.7\n";
         while (t.size() < hostile_size) t += "1 % ";
         return t;
       },
       false},
      {"comment lines with a digit, then a long run of digits",
       [] {
         std::string t = "%PDF-1.7\n";
         while (t.size() < hostile_size) t += "% 1 %\n";
         return t + std::string(hostile_size / 2, '2') + " 0 obj\n";
       },
       false},
      {"object headers inside comments",
       [] {
         std::string t = hostile_start();
         for (std::uint32_t n = 3; t.size() < hostile_size; ++n) t += fmt::format("% {} 0 obj <<>>\n", n);
         return t;
       },
       true},
      {"object streams whose data end at one endstream",
       [] {
         std::string t = hostile_start();
         for (std::uint32_t n = 3; t.size() < hostile_size; ++n) {
           t += fmt::format("{} 0 obj << /Type /ObjStm /N 1 /First 4 >> stream\n", n);
         }
         return t + "\nendstream\nendobj\n";
       },
       true},
      {"declared stream ends in one run of white space",
       [] {
         std::string t = hostile_start();
         std::vector<std::pair<std::size_t, std::size_t>> lengths;  // (placeholder, data start)
         for (std::uint32_t n = 3; t.size() < hostile_size / 2; ++n) {
           std::size_t at = t.size();
           t += fmt::format("{} 0 obj << /Length 0000000000 >> stream\n", n);
           lengths.emplace_back(t.find("0000000000", at), t.size());
           t += "x\nendstream endobj\n";
         }
         const std::size_t spaces = t.size();
         t += std::string(hostile_size / 2, ' ');
         for (const auto& [placeholder, data] : lengths) {
           t.replace(placeholder, 10, fmt::format("{:010}", spaces - data));
         }
         return t;
       },
       true},
      {"streams whose /Length is one unreadable object",
       [] {
         std::string t = hostile_start();
         for (std::uint32_t n = 10; t.size() < hostile_size / 2; ++n) {
           t += fmt::format("{} 0 obj << /Length 4 0 R >> stream\nendstream\n", n);
         }
         return t + "4 0 obj (" + std::string(hostile_size / 2, 'a');
       },
       true},
      {"streams whose /Length is one large array",
       [] {
         std::string t = hostile_start();
         for (std::uint32_t n = 10; t.size() < hostile_size / 2; ++n) {
           t += fmt::format("{} 0 obj << /Length 4 0 R >> stream\nendstream\n", n);
         }
         // Estimated at more than the whole object cache may hold.
         t += "4 0 obj [";
         for (int k = 0; k < 700000; ++k) t += "0 ";
         return t + "] endobj\n";
       },
       true},
      {"trailers whose /Root is one unreadable object",
       [] {
         std::string t = "%PDF-1.7\n5 0 obj (\n";
         for (std::uint32_t m = 0; t.size() < hostile_size; ++m) {
           t += "trailer << /Root 5 0 R >>\n";
           for (int k = 0; k < 4; ++k) t += fmt::format("trailer << /Root {} 0 R >>\n", (m * 4 + k) % 3000 + 6);
         }
         return t;
       },
       false},
      {"repeated headers of two large object streams",
       [] {
         std::string t = hostile_start();
         while (t.size() < hostile_size) t += "10 0 obj\n11 0 obj\n";
         // Each decodes to more than half the object-stream cache.
         return t + big_object_stream(10, {20}, 17 * 1024 * 1024) +
                big_object_stream(11, {21}, 17 * 1024 * 1024);
       },
       true},
      {"members of two large object streams interleaving, no catalog",
       [] {
         std::vector<std::uint32_t> even, odd;
         for (std::uint32_t k = 0; k < 3000; ++k) {
           even.push_back(1000 + 2 * k);
           odd.push_back(1001 + 2 * k);
         }
         return "%PDF-1.7\n" + big_object_stream(10, even, 17 * 1024 * 1024) +
                big_object_stream(11, odd, 17 * 1024 * 1024);
       },
       false},
  };
  return cases;
}

class HostileFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileFile, OpeningStaysLinear) {
  const HostileCase& c = hostile_cases()[GetParam()];
  auto doc = open_text(c.make());
  EXPECT_EQ(doc.has_value(), c.opens) << c.name << ": " << (doc ? "" : doc.error().text());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::Range<std::size_t>(0, hostile_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name;
                           for (char ch : std::string(hostile_cases()[param.param].name)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

// The object streams a rebuild opens decode to a bounded amount together:
// each of these turns 100 KB into 100 MB, and past the first 256 MB the
// rebuild opens no more of them (a file of forty costs 4 GB of inflating at
// every opening otherwise). Members of the first streams are found.
TEST(Rebuild, ObjectStreamsDecodeWithinABudget) {
  std::string text = hostile_start();
  for (std::uint32_t k = 0; k < 4; ++k) text += big_object_stream(10 + k, {1000 + k}, 100 << 20);
  auto doc = open_text(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(find_xref_entry(doc->xref(), 1000, doc->bytes()), (XrefEntry{XrefCompressed{10, 0}}));
  EXPECT_EQ(find_xref_entry(doc->xref(), 1001, doc->bytes()), (XrefEntry{XrefCompressed{11, 0}}));
  EXPECT_FALSE(find_xref_entry(doc->xref(), 1003, doc->bytes()).has_value());
}

}  // namespace
}  // namespace varnosta::pdf
