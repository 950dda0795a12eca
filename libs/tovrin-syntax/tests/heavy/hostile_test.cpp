// Files made to cost a reader time or memory: each must finish within 5 s
// of processor time (more where a test says why) and 1 GiB, whatever its
// outcome.
#include "../syntax_test_support.hpp"
#include "tovrin-syntax/content_source.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace tovrin::syntax {
namespace {

using testing::PdfBuilder;

double peak_gib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);  // KiB to GiB
}

// The processor time of the whole process, in seconds: the reader's own
// cost, which a machine busy with other work does not stretch as it does
// the time on the clock.
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename F>
void within_bounds(std::string_view what, F&& run, double limit_seconds = 5.0) {
  const double start = process_seconds();
  run();
  const double seconds = process_seconds() - start;
  std::printf("%.*s: %.2f s\n", static_cast<int>(what.size()), what.data(), seconds);
  EXPECT_LT(seconds, limit_seconds) << what;
  EXPECT_LT(peak_gib(), 1.0) << what;
}

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

constexpr std::size_t ten_mb = 10 << 20;

TEST(SyntaxHostile, HeadersBeforeUnterminatedStrings) {
  for (std::string_view piece : {"1 0 obj (", "1 0 obj << /A (", "7 0 obj\n(x\n"}) {
    const std::string text = "%PDF-1.7\n" + repeat(piece, ten_mb);
    within_bounds(piece, [&] { EXPECT_FALSE(syntax_pdf_open(testing::data_of(text), {})); });
  }
}

TEST(SyntaxHostile, StreamsWithoutEndstream) {
  std::string text = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                     "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n3 0 obj << /Type /Page /Contents 4 0 R >> endobj\n";
  int n = 4;
  while (text.size() < ten_mb) {
    text += std::to_string(n++) + " 0 obj << /Type /X /Length 99999999 >> stream\nabc\n";
  }
  text += "trailer << /Root 1 0 R >>\n";
  within_bounds("streams", [&] {
    auto doc = syntax_pdf_open(testing::data_of(text), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages.size(), 1u);
    PageContentSource source = page_contents_bytes(doc->pages[0]);
    std::vector<std::uint8_t> out;
    while (inflate_stream_items(source, out, 65536) > 0) {
    }
  });
}

TEST(SyntaxHostile, SharedKidsArray) {
  // Three thousand nodes share one Kids array of three thousand nodes: each
  // of those is walked once, but every one of the first three thousand
  // goes through the whole array.
  constexpr int nodes = 3000;
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string first, second;
  for (int i = 0; i < nodes; ++i) {
    first += std::to_string(10 + i) + " 0 R ";
    second += std::to_string(10 + nodes + i) + " 0 R ";
  }
  b.add(2, "<< /Type /Pages /Kids [" + first + "] >>");
  b.add(5, "[" + second + "]");
  for (int i = 0; i < nodes; ++i) b.add(10 + i, "<< /Type /Pages /Kids 5 0 R >>");
  for (int i = 0; i < nodes; ++i) b.add(10 + nodes + i, "<< /Type /Pages /Kids [] >>");
  const std::string text = b.finish_table();
  within_bounds("shared kids", [&] {
    auto doc = syntax_pdf_open(testing::data_of(text), {});
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), SyntaxLoadError::Invalid);
  });
  // An array that holds its own parents ends at the first node by the
  // cycle check instead.
  PdfBuilder own;
  own.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  own.add(2, "<< /Type /Pages /Kids 3 0 R >>");
  own.add(3, "[" + first + "]");
  for (int i = 0; i < nodes; ++i) own.add(10 + i, "<< /Type /Pages /Kids 3 0 R >>");
  const std::string own_text = own.finish_table();
  within_bounds("kids holding their parents", [&] {
    auto doc = syntax_pdf_open(testing::data_of(own_text), {});
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->pages.empty());
  });
}

std::string many_pages(std::size_t listed, int depth) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 10 0 R >>");
  for (int k = 0; k < depth; ++k) {
    const int node = 10 + k;
    if (k + 1 < depth) {
      b.add(node, "<< /Type /Pages /Kids [" + std::to_string(node + 1) + " 0 R] /Resources << /Font << >> >> >>");
    } else {
      b.add(node, "<< /Type /Pages /Kids 3 0 R >>");
    }
  }
  b.add(3, "[" + repeat("4 0 R ", listed * 6).substr(0, listed * 6) + "]");
  b.add(4, "<< /Type /Page /MediaBox [0 0 100 100] >>");
  return b.finish_table();
}

TEST(SyntaxHostile, OnePageListedAMillionTimes) {
  // A million entries read, looked up and copied into the list: under the
  // sanitizers 2.2 to 3.9 s of processor time on this machine, alone, under
  // load and on two cores, for each of the two files; a walk that went back
  // over the entries would take hours.
  constexpr double limit_seconds = 8.0;
  const std::string text = many_pages(1000000, 256);
  within_bounds(
      "a million pages",
      [&] {
        auto doc = syntax_pdf_open(testing::data_of(text), {});
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pages.size(), 1000000u);
        EXPECT_EQ(doc->pages.back().resources.depth(), 258u);
      },
      limit_seconds);
  const std::string over = many_pages(1000001, 3);
  within_bounds(
      "one page too many",
      [&] {
        auto doc = syntax_pdf_open(testing::data_of(over), {});
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error(), SyntaxLoadError::Invalid);
      },
      limit_seconds);
}

TEST(SyntaxHostile, WorstCaseEiSearch) {
  // 300 EI candidates close together, each followed by a string that holds
  // all the later ones and closes only after a megabyte, and then a stray
  // parenthesis that fails the candidate's test parse; BI words whose
  // dictionaries never close come between them.
  std::string content = "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID ";
  for (int i = 0; i < 300; ++i) content += "EI ( BI /K ";
  content += std::string((1 << 20) - 8192, 'a') + std::string(300, ')') + " ) 0 0 m";
  within_bounds("EI search", [&] {
    SyntaxContentParser parser(testing::view(content));
    const SyntaxOperation first = parser.parse_content_ops();
    EXPECT_EQ(first.kind, SyntaxOpKind::BI);  // the 257th candidate, taken untested
    while (parser.parse_content_ops().kind != SyntaxOpKind::End) {
    }
  });
}

}  // namespace
}  // namespace tovrin::syntax
