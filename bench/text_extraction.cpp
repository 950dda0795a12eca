// Page text extraction on one thread beside pdftotext -raw and mutool draw
// -F txt, on the corpus and on a 400-page file: pages per second, the
// median and 95th percentile per page, the peers' times (start-up
// subtracted) and the ratios. Files a peer cannot finish are left out.
// Then the extraction pool on 8 threads over the files of 100 pages or more,
// in rounds that alternate one thread, the pool and pdftotext: the best
// time of each, their ratios, and a page's mean time on a worker beside
// its time on one thread; and the processor time a page takes either way,
// which a busy machine's shortage of free processors does not swell, beside
// the machine's load (its one-minute average against its processors) and
// the context switches of the best pool run: a pool on a machine with fewer
// than 8 processors free is preempted, one held up by its locks waits.
// With --long only the 400-page file is timed, alone and in the pool.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include "render/extraction_pool.hpp"
#include "render/extraction_session.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace varnosta::render;

struct Ours {
  double seconds = 0;
  std::size_t pages = 0;
  std::vector<double> per_page;
};

Ours time_ours(const std::string& path) {
  Ours o;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(peer_timing::read_file(path));
  const auto start = bench::Clock::now();
  ExtractionSession session(bytes, {});
  for (std::uint64_t p = 0; p < session.page_count(); ++p) {
    const auto page_start = bench::Clock::now();
    (void)extract_page_text_on(session, text_job(p));
    o.per_page.push_back(bench::seconds_since(page_start));
  }
  o.pages = session.page_count();
  o.seconds = bench::seconds_since(start);
  return o;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size())))];
}

void report(const std::string& name, const std::vector<std::string>& files, const std::string& tiny) {
  Ours all;
  double poppler = 0;
  double mupdf = 0;
  for (const std::string& f : files) {
    Ours o = time_ours(f);
    all.seconds += o.seconds;
    all.pages += o.pages;
    all.per_page.insert(all.per_page.end(), o.per_page.begin(), o.per_page.end());
    poppler += peer_timing::peer_time({"pdftotext", "-raw", f, "-"}, {"pdftotext", "-raw", tiny, "-"});
    mupdf += peer_timing::peer_time({"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", f},
                                    {"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", tiny});
  }
  fmt::print("{}: {} pages; ours {:.3f} s ({:.1f} pages/s, p50 {:.2f} ms, p95 {:.2f} ms); "
             "pdftotext -raw {:.3f} s (ratio {:.2f}); mutool {:.3f} s (ratio {:.2f})\n",
             name, all.pages, all.seconds, all.seconds > 0 ? double(all.pages) / all.seconds : 0,
             1000 * percentile(all.per_page, 0.5), 1000 * percentile(all.per_page, 0.95), poppler,
             poppler > 0 ? all.seconds / poppler : 0, mupdf, mupdf > 0 ? all.seconds / mupdf : 0);
}

struct PoolRun {
  double seconds = 0;
  double page_ms = 0;  // mean time of a page on its worker
  double cpu_page_ms = 0;  // processor time of the whole run, a page
  // The threads' waits of the run, a page: for a lock or for work
  // (voluntary), and for a processor (involuntary).
  double waits_page = 0;
  double preemptions_page = 0;
};

// The processor time of every thread of this process so far, in seconds.
double processor_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// The machine's one-minute load average, or 0 when it cannot be read.
double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// The context switches of every thread of this process so far: voluntary
// and involuntary.
std::pair<long, long> context_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_nvcsw, u.ru_nivcsw};
}

PoolRun time_pool(const SharedBytes& bytes, std::uint64_t pages, std::size_t threads) {
  PoolRun out;
  const auto [waits_start, preemptions_start] = context_switches();
  const double cpu_start = processor_seconds();
  const auto start = bench::Clock::now();
  ExtractionPool pool(bytes, {}, threads);
  for (std::uint64_t p = 0; p < pages; ++p) pool.submit(text_job(p));
  std::uint64_t elapsed = 0;
  for (std::uint64_t got = 0; got < pages;) {
    std::optional<ExtractedPageResult> r = pool.take_result(std::chrono::milliseconds(1000));
    if (!r) continue;
    elapsed += r->elapsed_ms;
    ++got;
  }
  out.seconds = bench::seconds_since(start);
  out.page_ms = pages > 0 ? double(elapsed) / double(pages) : 0;
  out.cpu_page_ms = pages > 0 ? 1000 * (processor_seconds() - cpu_start) / double(pages) : 0;
  const auto [waits, preemptions] = context_switches();
  out.waits_page = pages > 0 ? double(waits - waits_start) / double(pages) : 0;
  out.preemptions_page = pages > 0 ? double(preemptions - preemptions_start) / double(pages) : 0;
  return out;
}

void report_pool(const std::string& name, const std::string& path, const std::string& tiny) {
  constexpr std::size_t threads = 8;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(peer_timing::read_file(path));
  const std::uint64_t pages = ExtractionSession(bytes, {}).page_count();
  if (pages < 100) return;
  double one = 1e300;
  double one_page_ms = 0;
  double one_cpu_page_ms = 1e300;
  PoolRun best{1e300, 0, 0, 0, 0};
  double best_cpu_page_ms = 1e300;
  double poppler = 1e300;
  for (int round = 0; round < peer_timing::rounds; ++round) {
    const double cpu_start = processor_seconds();
    const Ours o = time_ours(path);
    one_cpu_page_ms =
        std::min(one_cpu_page_ms, 1000 * (processor_seconds() - cpu_start) / double(std::max<std::size_t>(o.pages, 1)));
    if (o.seconds < one) {
      one = o.seconds;
      one_page_ms = 1000 * o.seconds / double(std::max<std::size_t>(o.pages, 1));
    }
    const PoolRun p = time_pool(bytes, pages, threads);
    if (p.seconds < best.seconds) best = p;
    best_cpu_page_ms = std::min(best_cpu_page_ms, p.cpu_page_ms);
    poppler = std::min(poppler, peer_timing::peer_time({"pdftotext", "-raw", path, "-"},
                                                       {"pdftotext", "-raw", tiny, "-"}));
  }
  fmt::print("{} (pool): {} pages; one thread {:.3f} s; pool of {} {:.3f} s ({:.2f}x faster); "
             "pdftotext -raw {:.3f} s (one thread ratio {:.2f}, pool ratio {:.2f}); "
             "a page {:.2f} ms on one thread, {:.2f} ms on a worker ({:.2f}x); "
             "processor time a page {:.2f} ms on one thread, {:.2f} ms in the pool ({:.2f}x); "
             "the best pool run's switches a page {:.2f} waiting, {:.2f} preempted; load {:.1f} on {} processors\n",
             name, pages, one, threads, best.seconds, best.seconds > 0 ? one / best.seconds : 0, poppler,
             poppler > 0 ? one / poppler : 0, poppler > 0 ? best.seconds / poppler : 0, one_page_ms, best.page_ms,
             one_page_ms > 0 ? best.page_ms / one_page_ms : 0, one_cpu_page_ms, best_cpu_page_ms,
             one_cpu_page_ms > 0 ? best_cpu_page_ms / one_cpu_page_ms : 0, best.waits_page, best.preemptions_page,
             load_average(),
             std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (!peer_timing::have_programs("text-extraction", {"pdftotext", "mutool", "qpdf"})) return 0;
  const std::string corpus = bench::corpus_folder(argc, argv);
  bool long_only = false;
  for (int i = 1; i < argc; ++i) long_only = long_only || std::string_view(argv[i]) == "--long";
  // A peer that does not finish a file within its limit (pdftotext 22.12
  // loops on one corpus file) would hold every timed round for that long:
  // such a file is left out of both sides' totals, and named. With --long
  // only the smallest file is kept, for the peers' start-up.
  std::vector<bench::SizedFile> sized = bench::pdf_files_by_size(corpus);
  if (long_only && !sized.empty()) sized.erase(sized.begin(), sized.end() - 1);
  std::vector<std::string> files;
  for (const bench::SizedFile& f : sized) {
    const bool poppler_stuck = bench::run_program({"pdftotext", "-raw", f.path, "-"}, 20, "/dev/null").timed_out;
    if (poppler_stuck || bench::run_program({"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", f.path}, 20,
                                            "/dev/null")
                             .timed_out) {
      fmt::print("text-extraction: {} left out: {} does not finish it within 20 s\n", f.path,
                 poppler_stuck ? "pdftotext" : "mutool");
      continue;
    }
    files.push_back(f.path);
  }
  if (files.empty()) {
    fmt::print("text-extraction: no corpus files under {}\n", corpus);
    return 0;
  }
  const std::string tiny = files.back();
  if (!long_only) report("corpus", files, tiny);
  auto folder = peer_timing::make_temporary_folder("bench-text");
  if (!folder) return 1;
  const std::string source = corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  std::string command = "qpdf --empty --pages";
  for (int i = 0; i < 100; ++i) command += " " + peer_timing::q(source) + " 1-4";
  const std::string many = (*folder / "many.pdf").string();
  command += " -- " + peer_timing::q(many);
  if (peer_timing::shell(command)) {
    report("400 pages", {many}, tiny);
    report_pool("400 pages", many, tiny);
  }
  if (!long_only) {
    for (const std::string& f : files) report_pool(f, f, tiny);
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
