// Headers, footers, watermarks and backgrounds over the whole corpus and at
// scale, through the batch flow: marked, then unmarked again.
#include "../engine_fixtures.hpp"

#include "organize/page_tree.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/cpu_time.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGE_MARKS_ASAN 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return base_testing::shell_quote(p.string()); }

// Files whose unmarked pages do not render as the input's for a reason the
// marks do not touch.
const std::map<std::string, std::string> known_differences = {
    {"qpdf/qpdf/qtest/qpdf/incremental-3.pdf",
     "its last update frees the page's only content stream: poppler alone rebuilds the cross-reference data and "
     "draws the freed stream; qpdf, MuPDF and Ghostscript read the reference as null, and so do the marks, which "
     "leave it out of the Contents array they write"},
};
// Files whose output qpdf reads worse than their input for a reason the
// marks do not touch.
const std::map<std::string, std::string> check_exceptions = {
    {"qpdf/qpdf/qtest/qpdf/leading-junk.pdf",
     "junk before %PDF-: qpdf does not find the appended update's cross-reference section"},
};

// The three kinds on the given pages in one batch, as `marcas` sends them.
RunBatch marks_batch(const PageList& pages) {
  SetHeaderFooter header;
  header.pages = pages;
  header.header_footer.header = {"", "<<1>> of <<n>>", ""};
  header.header_footer.footer = {"<<Bates Number#6#42#ABC#>>", "", ""};
  header.header_footer.header_margin = 36;
  header.header_footer.footer_margin = 36;
  header.header_footer.left_margin = 72;
  header.header_footer.right_margin = 72;
  SetWatermark watermark;
  watermark.pages = pages;
  watermark.watermark.text = "SWEEPMARK";
  watermark.watermark.rotation = 0;
  SetBackground background;
  background.pages = pages;
  background.background.colour = {1, 1, 0.8};
  background.background.neutralise_backdrop = true;
  std::vector<EditAction> actions;
  actions.push_back(std::move(header));
  actions.push_back(std::move(watermark));
  actions.push_back(std::move(background));
  return RunBatch{"marks", std::move(actions)};
}

// qpdf --check of a written file is as good as the input's status: clean
// where the input was, warnings only where it had them.
bool check_as_good(int status, int input) {
  if (input == 0) return status == 0;
  if (input == 3) return status == 0 || status == 3;
  return status == 0 || status == 2 || status == 3;
}

// pdftoppm's pictures of the first `pages` pages, at 50 dpi.
std::vector<std::optional<base_testing::PpmImage>> render(const fs::path& file, const fs::path& stem, std::uint64_t pages) {
  run_tool("pdftoppm -q -r 50 -f 1 -l " + std::to_string(pages) + " " + q(file) + " " + q(stem), 300);
  std::vector<std::optional<base_testing::PpmImage>> out;
  for (std::uint64_t k = 1; k <= pages; ++k) {
    std::optional<base_testing::PpmImage> image;
    // pdftoppm pads the page number to the width of the file's last one.
    for (int width = 1; width <= 6 && !image; ++width) {
      char number[16];
      std::snprintf(number, sizeof number, "%0*llu", width, static_cast<unsigned long long>(k));
      const fs::path path = stem.string() + "-" + number + ".ppm";
      if (fs::exists(path)) image = base_testing::read_ppm(path);
    }
    out.push_back(std::move(image));
  }
  return out;
}

struct SweepCounts {
  std::size_t files = 0, marked = 0, refused = 0, not_opened = 0, passes = 0, excepted = 0, with_text = 0;
};

// Every clean file of the corpus: its first three pages take a header and
// footer, a watermark and a background, or the batch refuses with a text and
// changes nothing; the marks then come off again. No crash; qpdf --check of
// both outputs as good as the input's; the unmarked pages render as the
// input's (PSNR floor 60 dB) unless named above.
TEST(HeavyPageMarksCorpus, CleanFilesMarkedAndUnmarked) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_CORPUS();
  std::vector<base_testing::CorpusFile> files;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (file.is_pdf() && file.clean() && !file.needs_password && file.pages.value_or(0) > 0) files.push_back(file);
  }
  const auto started = std::chrono::steady_clock::now();
  TempDir dir;
  std::mutex lock;
  SweepCounts counts;
  std::vector<std::string> faults;
  std::atomic<std::size_t> next{0};
  const auto work = [&](int worker) {
    const fs::path mine = dir / std::to_string(worker);
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const base_testing::CorpusFile& file = files[i];
      std::vector<std::string> found;
      const auto fault = [&](const std::string& what) { found.push_back(file.path + ": " + what); };
      fs::remove_all(mine);
      fs::create_directories(mine);
      const pdf::SharedBuffer bytes = shared(read_file(base_testing::corpus_path(file)));
      OpenedSession s;
      set_scripts_off(s.session, true);
      auto id = open_for_editing(s.session, file.path, bytes);
      SessionDocument* d = id ? find_document(s.session, *id).value() : nullptr;
      auto pages = d && d->document ? varnosta::organize::page_count(*d->document)
                                    : std::expected<std::uint64_t, varnosta::organize::OrganizeError>(0);
      if (!d || !d->document || !pages || *pages == 0) {
        std::lock_guard guard(lock);
        ++counts.files;
        ++counts.not_opened;
        continue;
      }
      const std::uint64_t chosen = std::min<std::uint64_t>(*pages, 3);
      PageList list;
      for (std::uint64_t k = 0; k < chosen; ++k) list.push_back(k);
      const pdf::SharedBuffer input = d->committed_bytes;
      auto marked = apply_batch_with_history(s.session, *id, marks_batch(list));
      bool refused = false, passes = false, excepted = false, text = false;
      if (!marked) {
        refused = true;
        if (marked.error().text().empty()) fault("refused without a text");
        if (text_of(find_document(s.session, *id).value()->committed_bytes) != text_of(input)) {
          fault("a refused batch changed the bytes");
        }
      } else {
        d = find_document(s.session, *id).value();
        write_file(mine / "marked.pdf", d->committed_bytes);
        const int status = run_tool("qpdf --check " + q(mine / "marked.pdf") + " >/dev/null 2>&1").status;
        if (!check_as_good(status, file.qpdf_check) && !check_exceptions.contains(file.path)) fault("marked: qpdf --check " + std::to_string(status));
        text = run_tool("pdftotext -q -f 1 -l 1 " + q(mine / "marked.pdf") + " -", 120).output.find("SWEEPMARK") !=
               std::string::npos;
        std::vector<EditAction> removals;
        for (const PlacedMarkKind kind :
             {PlacedMarkKind::Watermark, PlacedMarkKind::HeaderFooter, PlacedMarkKind::Background}) {
          removals.push_back(RemovePlacedMarks{kind});
        }
        auto unmarked = apply_batch_with_history(s.session, *id, RunBatch{"unmark", std::move(removals)});
        if (!unmarked) {
          fault("unmarking refused: " + unmarked.error().text());
        } else {
          d = find_document(s.session, *id).value();
          write_file(mine / "unmarked.pdf", d->committed_bytes);
          write_file(mine / "input.pdf", input);
          const int again = run_tool("qpdf --check " + q(mine / "unmarked.pdf") + " >/dev/null 2>&1").status;
          if (!check_as_good(again, file.qpdf_check) && !check_exceptions.contains(file.path)) fault("unmarked: qpdf --check " + std::to_string(again));
          const auto before = render(mine / "input.pdf", mine / "in", chosen);
          const auto after = render(mine / "unmarked.pdf", mine / "out", chosen);
          double worst = INFINITY;
          for (std::uint64_t k = 0; k < chosen; ++k) {
            if (!before[k]) continue;  // the input itself does not render
            const double db = after[k] ? base_testing::psnr(*before[k], *after[k]) : 0;
            worst = std::min(worst, db);
          }
          if (worst >= 60) {
            passes = true;
          } else if (known_differences.contains(file.path)) {
            excepted = true;
          } else {
            fault("unmarked pages render at " + std::to_string(worst) + " dB");
          }
        }
      }
      std::lock_guard guard(lock);
      ++counts.files;
      if (refused) ++counts.refused;
      if (!refused) ++counts.marked;
      if (passes) ++counts.passes;
      if (excepted) ++counts.excepted;
      if (text) ++counts.with_text;
      faults.insert(faults.end(), found.begin(), found.end());
    }
  };
  std::vector<std::thread> workers;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned w = 0; w < count; ++w) workers.emplace_back(work, static_cast<int>(w));
  for (std::thread& t : workers) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const std::string& f : faults) ADD_FAILURE() << f;
  std::printf("%zu clean files: %zu marked (%zu with the watermark in pdftotext), %zu refused, %zu not opened; "
              "%zu unmarked as the input, %zu named exceptions; %.0f s\n",
              counts.files, counts.marked, counts.with_text, counts.refused, counts.not_opened, counts.passes,
              counts.excepted, seconds);
  EXPECT_GT(counts.marked, files.size() * 9 / 10);
  EXPECT_GT(counts.with_text, counts.marked * 9 / 10);
}

// The heap's live bytes and their peak, where the sanitizer's allocator can
// say; elsewhere the process's peak resident size.
#if PAGE_MARKS_ASAN
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
void on_malloc(const volatile void*, std::size_t size) {
  const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
  std::int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
void on_free(const volatile void* p) {
  live_bytes -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}
struct PeakMeter {
  PeakMeter() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    start = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    live_bytes = start;
    peak_bytes = start;
  }
  double grown_megabytes() const { return static_cast<double>(peak_bytes.load() - start) / (1 << 20); }
  // What is still held: the document's new objects and the written file.
  double kept_megabytes() const {
    return static_cast<double>(static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes()) - start) / (1 << 20);
  }
  std::int64_t start = 0;
};
#else
struct PeakMeter {
  PeakMeter() { start = resident_peak(); }
  static std::int64_t resident_peak() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<std::int64_t>(u.ru_maxrss) * 1024;
  }
  double grown_megabytes() const { return static_cast<double>(resident_peak() - start) / (1 << 20); }
  // Not known without the sanitizer's allocator.
  double kept_megabytes() const { return NAN; }
  std::int64_t start = 0;
};
#endif

// `pages` pages inheriting 1 MB of direct Resources from the root.
pdf::SharedBuffer inherited_resources_document(int pages) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  const std::string filler(1 << 20, 'x');
  b.add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
        " /MediaBox [0 0 612 792] /Resources << /Properties << /P0 (" + filler + ") >> /Font << /F1 3 0 R >> >> >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) b.add("<< /Type /Page /Parent 2 0 R >>");
  return shared(b.build());
}

struct ScaleRun {
  double seconds = 0;  // processor time, best of the tries
  double grown_megabytes = 0;  // at the peak
  double kept_megabytes = 0;   // after the call
  std::size_t written = 0;
};

// Header and watermark on every page of a fresh session, best of `tries`.
ScaleRun mark_every_page(int pages, int tries) {
  const pdf::SharedBuffer bytes = inherited_resources_document(pages);
  ScaleRun best{INFINITY, INFINITY, 0};
  for (int t = 0; t < tries; ++t) {
    OpenedSession s = open_bytes(bytes);
    PageList all(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    SetHeaderFooter header;
    header.pages = all;
    header.header_footer.header = {"", "<<1>> of <<n>>", ""};
    SetWatermark watermark;
    watermark.pages = all;
    watermark.watermark.text = "CONFIDENTIAL";
    std::vector<EditAction> actions;
    actions.push_back(std::move(header));
    actions.push_back(std::move(watermark));
    const PeakMeter meter;
    const double before = base_testing::thread_cpu_seconds();
    auto done = apply_batch_with_history(s.session, s.id, RunBatch{"marks", std::move(actions)});
    const double seconds = base_testing::thread_cpu_seconds() - before;
    EXPECT_TRUE(done) << (done ? "" : done.error().text());
    best.seconds = std::min(best.seconds, seconds);
    if (meter.grown_megabytes() < best.grown_megabytes) {
      best.grown_megabytes = meter.grown_megabytes();
      best.kept_megabytes = meter.kept_megabytes();
    }
    best.written = s.document().committed_bytes->size();
  }
  return best;
}

// 20,000 pages under 1 MB of inherited direct Resources take a header and a
// watermark in linear time and memory (at most 2.5 times as much for twice
// the pages): the page tree is walked once, and the copied Resources' large
// direct values are stored once, not per page. What a page costs is bounded
// too: each marked page keeps its own small Resources and two new streams
// (about 2.6 KB), the written file is held as the committed bytes, and the
// page-count check of the commit reads the written file again; 8 KB a page
// at the peak and 4 KB after the call leave room for that and nothing more.
// (One copied megabyte per page would be 1 MB a page.)
TEST(HeavyPageMarksScale, TwentyThousandPagesUnderOneMegabyteOfResources) {
  std::map<int, ScaleRun> runs;
  for (const int pages : {5000, 10000, 20000}) {
    runs[pages] = mark_every_page(pages, 3);
    std::printf("%d pages: %.2f s of processor time, memory grown by %.1f MB at the peak and %.1f MB after, %zu "
                "bytes written\n",
                pages, runs[pages].seconds, runs[pages].grown_megabytes, runs[pages].kept_megabytes,
                runs[pages].written);
  }
  EXPECT_LE(runs[10000].seconds, 2.5 * runs[5000].seconds);
  EXPECT_LE(runs[20000].seconds, 2.5 * runs[10000].seconds);
  EXPECT_LE(runs[10000].grown_megabytes, 2.5 * runs[5000].grown_megabytes);
  EXPECT_LE(runs[20000].grown_megabytes, 2.5 * runs[10000].grown_megabytes);
  EXPECT_LT(runs[20000].grown_megabytes, 20000 * 8.0 / 1024);
  EXPECT_LT(runs[20000].kept_megabytes, 20000 * 4.0 / 1024);
  // Once per page the 1 MB would be 20 GB; the header and watermark streams
  // and each page's own small Resources stay far under that.
  EXPECT_LT(runs[20000].written, std::size_t{200} << 20);
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  OpenedSession s = open_bytes(inherited_resources_document(20));
  PageList all;
  for (std::uint64_t i = 0; i < 20; ++i) all.push_back(i);
  SetHeaderFooter header;
  header.pages = all;
  header.header_footer.header = {"", "<<1>> of <<n>>", ""};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, header));
  write_file(dir / "out.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir / "out.pdf") + " >/dev/null 2>&1").status, 0);
}

}  // namespace
