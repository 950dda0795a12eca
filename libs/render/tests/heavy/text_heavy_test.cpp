// Whole-corpus text comparison, hostile pages and scaling of the layout.
#include "../text_support.hpp"

#include "render/text_layout.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace varnosta::render;
using namespace render_text_testing;

// Processor time of this program: the pages run on one thread, and the
// machine may be shared.
double cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

TEST(TextCorpusHeavy, CleanFilesAgreeWithPdftotext) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  CorpusComparison c;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.clean() || f.needs_password) continue;
    compare_with_tools(std::string(TOLVANESK_SHARED_DIR) + "/corpus", f.path, c);
  }
  std::fprintf(stderr, "pages compared %zu, agreeing %zu\n", c.pages_with_words, c.pages_matching);
  for (const std::string& m : c.misses) std::fprintf(stderr, "miss %s\n", m.c_str());
  EXPECT_GE(c.pages_with_words, 2000u);
  EXPECT_GE(double(c.pages_matching), 0.98 * double(c.pages_with_words));
  EXPECT_TRUE(c.slow.empty()) << testing::PrintToString(c.slow);
}

// On the pages where pdftotext and mutool agree on the words, ours agree
// with at least one of them; pdftotext in its layout mode and in -raw.
class TextCorpusPeersHeavy : public testing::TestWithParam<PeerJudge> {};

// Pages where ours differ by rule: text field widgets with a value and no
// appearance stream. The peers build an appearance from the value; page
// text reads the stored appearances only (the engine's display copy is
// where missing appearances are supplied).
const char* const widgets_without_appearances[] = {
    "qpdf/qpdf/qtest/qpdf/form-filled-with-atril.pdf page 3",
    "qpdf/qpdf/qtest/qpdf/form-no-need-appearances-filled.pdf page 1",
    "qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf page 1",
    "qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf page 3",
};

bool known_difference(std::string_view miss) {
  for (std::string_view page : widgets_without_appearances) {
    if (miss.starts_with(page) && miss.substr(page.size()).starts_with(':')) return true;
  }
  return false;
}

TEST_P(TextCorpusPeersHeavy, WordsAgreeWhereThePeersAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  CorpusComparison c;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.clean() || f.needs_password) continue;
    compare_with_tools(std::string(TOLVANESK_SHARED_DIR) + "/corpus", f.path, c, 10, GetParam());
  }
  std::fprintf(stderr, "pages compared %zu, agreeing %zu\n", c.pages_with_words, c.pages_matching);
  for (const std::string& m : c.misses) {
    std::fprintf(stderr, "miss %s%s\n", m.c_str(), known_difference(m) ? " (known: widget without appearance)" : "");
  }
  EXPECT_GE(c.pages_with_words, 2000u);
  EXPECT_GE(double(c.pages_matching), 0.99 * double(c.pages_with_words));
}

INSTANTIATE_TEST_SUITE_P(PdftotextModes, TextCorpusPeersHeavy,
                         testing::Values(PeerJudge::EitherLayout, PeerJudge::EitherRaw),
                         [](const testing::TestParamInfo<PeerJudge>& param) {
                           return param.param == PeerJudge::EitherLayout ? std::string("Layout") : std::string("Raw");
                         });

// Whole files: where pdftotext (in either mode) and mutool agree on a
// file's words, ours agree with one of them. Every corpus file a reader
// opens without a password is compared, damaged ones included.
struct FileWords {
  std::map<std::string, int> layout, raw, mutool;
};

FileWords peer_file_words(const std::string& file) {
  const std::string q = base_testing::shell_quote(file);
  const auto text = [](const std::string& command) {
    return word_multiset(base_testing::run_command(command, 60, base_testing::ErrorOutput::discarded).output);
  };
  return {text("pdftotext " + q + " -"), text("pdftotext -raw " + q + " -"), text("mutool draw -q -F txt " + q)};
}

std::map<std::string, int> our_file_words(const std::string& file) {
  ExtractionSession session(shared(base_testing::read_file_text(file)), {});
  std::string text;
  for (std::uint64_t p = 0; p < session.page_count(); ++p) {
    auto page = session.extract_page_text(p);
    if (page) text += join_span_text(**page, 0, (*page)->spans.size()) + "\n";
  }
  return word_multiset(text);
}

// Files whose words differ by rule, with the reason.
const std::pair<const char*, const char*> files_known_to_differ[] = {
    {"qpdf/qpdf/qtest/qpdf/form-no-need-appearances-filled.pdf",
     "text field widgets with a value and no appearance: the peers build one, page text reads stored appearances"},
    {"qpdf/qpdf/qtest/qpdf/shared-images-errors.pdf",
     "page 2's content is declared Flate but stored plain: the peers draw nothing of it, the reader reads it as it "
     "stands"},
};

TEST(TextCorpusFilesHeavy, FilesAgreeWhereThePeersAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t compared = 0;
  std::size_t agreeing = 0;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.is_pdf() || f.needs_password) continue;
    const std::string file = (base_testing::corpus_dir() / f.path).string();
    const FileWords peers = peer_file_words(file);
    if (peers.mutool.empty() && peers.layout.empty()) continue;
    if (std::max(word_agreement(peers.layout, peers.mutool), word_agreement(peers.raw, peers.mutool)) < 0.95) continue;
    ++compared;
    const auto ours = our_file_words(file);
    const double agreement = std::max(
        {word_agreement(ours, peers.layout), word_agreement(ours, peers.raw), word_agreement(ours, peers.mutool)});
    if (agreement >= 0.95) {
      ++agreeing;
      continue;
    }
    const auto known = std::find_if(std::begin(files_known_to_differ), std::end(files_known_to_differ),
                                    [&](const auto& k) { return f.path == k.first; });
    if (known != std::end(files_known_to_differ)) {
      std::fprintf(stderr, "known %s %.3f: %s\n", f.path.c_str(), agreement, known->second);
    } else {
      ADD_FAILURE() << f.path << ": " << agreement;
    }
  }
  std::fprintf(stderr, "files compared %zu, agreeing %zu\n", compared, agreeing);
  EXPECT_GE(compared, 600u);
  EXPECT_GE(double(agreeing), 0.98 * double(compared));
}

TEST(TextCorpusHeavy, GlyphBoxesMatchMutool) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  BoxComparison c;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.clean() || f.needs_password) continue;
    compare_boxes_with_mutool(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + f.path, c);
  }
  std::fprintf(stderr, "glyph boxes compared %zu, within 0.5 pt %zu\n", c.compared, c.close);
  for (const auto& [file, far] : c.far_by_file) std::fprintf(stderr, "far %zu %s\n", far, file.c_str());
  EXPECT_GE(c.compared, 10000u);
  EXPECT_GE(double(c.close), 0.99 * double(c.compared));
}

// One glyph per line, `count` lines, drawn bottom to top so that no line
// continues another.
std::string glyph_per_line(std::size_t count) {
  std::string content = "BT /F1 1 Tf ";
  for (std::size_t i = 0; i < count; ++i) {
    content += "1 0 0 1 " + std::to_string(10 + (i % 50) * 11) + " " + std::to_string(1 + (i * 7) % 780) +
               ".5 Tm (" + std::string(1, char('a' + i % 26)) + ") Tj ";
  }
  return one_page(content + "ET");
}

TEST(TextHostileHeavy, TwoHundredThousandLinesFinish) {
  const std::string file = glyph_per_line(200000);
  const double start = cpu_seconds();
  const std::string text = page_text(file);
  EXPECT_LT(cpu_seconds() - start, 10.0);
  std::size_t letters = 0;
  for (char ch : text) letters += ch >= 'a' && ch <= 'z';
  EXPECT_EQ(letters, 200000u);  // no text lost
}

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

TEST(TextHostileHeavy, TenThousandAnnotationsSharingOneAppearance) {
  // One Flate appearance drawn by 10,000 annotations: it is decoded once,
  // and the page stops at its decoded-work limit.
  struct Case {
    const char* name;
    std::size_t padding;  // bytes of white space after the text
    int filters;          // Flate filters the appearance goes through
  };
  const Case cases[] = {
      {"64_mib_one_filter", std::size_t{64} << 20, 1},
      {"500_mb_two_filters", 500000000, 2},
  };
  std::string annots;
  for (int i = 0; i < 10000; ++i) annots += "6 0 R ";
  for (const Case& c : cases) {
    std::string body = "BT /F1 10 Tf 5 5 Td (s) Tj ET" + std::string(c.padding, ' ');
    std::string filter = "/Filter [";
    for (int f = 0; f < c.filters; ++f) {
      body = deflated(body);
      filter += "/FlateDecode ";
    }
    filter += "]";
    const std::vector<std::string> more = {
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 100] /AP << /N 7 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> >> " + filter +
            " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream"};
    body.clear();
    body.shrink_to_fit();
    const std::string file = one_page("", "/Annots [" + annots + "]", more);
    const double start = cpu_seconds();
    ExtractionSession session(shared(file), {});
    auto text = session.extract_page_text(0);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_TRUE((*text)->incomplete) << c.name;
    // The appearance was drawn (its copies at one place are not all taken
    // for duplicates of each other).
    const std::string shown = join_span_text(**text, 0, (*text)->spans.size());
    EXPECT_FALSE(shown.empty()) << c.name;
    EXPECT_EQ(shown.find_first_not_of('s'), std::string::npos) << c.name << ": " << shown;
    const double took = cpu_seconds() - start;
    std::fprintf(stderr, "10,000 annotations, %s: %.1f s\n", c.name, took);
    EXPECT_LT(took, 10.0) << c.name;
  }
}

// The first page spends its decode budget to the byte in two nested forms
// of 256 MiB each, and shows, in the inner one, a Type 3 font without
// Widths whose advances only its procedures' d1 give: measuring them is
// refused there. The second page shows the same text with its budget
// whole: the reading of page 1 must not part its letters.
TEST(TextHostileHeavy, TypeThreeWidthRefusedOnOnePageIsMeasuredOnTheNext) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string text = "BT /F1 12 Tf 50 700 Td (ABAB) Tj ET\n";
  constexpr std::size_t form_bytes = std::size_t{256} << 20;
  const auto form = [&](const std::string& tail) {
    std::string body = std::string(form_bytes - tail.size(), ' ') + tail;
    body = deflated(body);
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode "
           "/Resources 13 0 R /Length " +
           std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  const auto stream = [](const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data +
           "\nendstream";
  };
  const std::string procedure =
      stream(deflated("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"), "/Filter /FlateDecode");
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def 1 "
      "begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <41> <0041> <42> <0042> "
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 13 0 R /Contents ";
  const std::string file = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      page + "5 0 R >>",
      page + "6 0 R >>",
      stream("/Fa Do"),
      stream(text),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/Encoding << /Type /Encoding /Differences [65 /A /B] >> "
      "/CharProcs << /A 9 0 R /B 10 0 R >> /ToUnicode 11 0 R >>",
      form("/Fb Do\n"),
      procedure,
      procedure,
      stream(cmap),
      form(text),
      "<< /Font << /F1 7 0 R >> /XObject << /Fa 8 0 R /Fb 12 0 R >> >>",
  });
  ExtractionSession session(shared(file), {});
  auto first = session.extract_page_text(0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE((*first)->incomplete);
  auto second = session.extract_page_text(1);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE((*second)->incomplete);
  EXPECT_EQ(join_span_text(**second, 0, (*second)->spans.size()), "ABAB");

  // pdftotext reads the second page so too.
  base_testing::TempDir dir("render-text-type3-budget");
  const std::string path = (dir.path() / "budget.pdf").string();
  std::ofstream(path, std::ios::binary) << file;
  const auto poppler =
      base_testing::run_command("pdftotext -f 2 -l 2 " + base_testing::shell_quote(path) + " -",
                                120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(poppler.output.substr(0, poppler.output.find_first_of("\n\f")), "ABAB");
}

// Running text of n glyphs in lines of 80.
std::vector<TextSpan> running_text(std::size_t n) {
  std::vector<TextSpan> spans;
  spans.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    TextSpan s;
    s.text = std::string(1, char('a' + i % 26));
    const float x = 10 + float(i % 80) * 6;
    const float y = 10 + float(i / 80) * 12;
    s.box = {x, y, x + 6, y + 10};
    spans.push_back(std::move(s));
  }
  return spans;
}

// From 20,000 glyphs to 320,000 the time grows at most 2.3^4 times (about
// 28: four doublings at 2.3 each): a sort's logarithm and the caches fit in
// that, a quadratic walk would be 256 times. The span is judged whole, not
// doubling by doubling: one step of a tenth of a second, measured on a
// machine busy with other work, varies by a third.
TEST(TextScalingHeavy, RunningTextGrowsNearlyLinearly) {
  std::map<std::size_t, double> took;
  for (std::size_t n = 20000; n <= 320000; n *= 2) {
    const std::vector<TextSpan> spans = running_text(n);
    // The best of three runs, in processor time.
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
      const double start = cpu_seconds();
      const ReadingOrder r = build_reading_order(spans);
      best = std::min(best, cpu_seconds() - start);
      EXPECT_EQ(r.order.size(), n);
    }
    took[n] = best;
  }
  ASSERT_GT(took[20000], 0.0);
  EXPECT_LE(took[320000] / took[20000], std::pow(2.3, 4)) << took[20000] << " s against " << took[320000] << " s";
}

}  // namespace
