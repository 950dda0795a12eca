// The page renderer beside pdftoppm and mutool draw, in one run: page 1 of
// every clean corpus file and of a 100-page text file, at 72, 150 and 300
// dpi.
//  - whole process: each program started once a page (tovrin-render page,
//    pdftoppm -singlefile, mutool draw), its wall time, its processor time
//    and its peak memory;
//  - in process: our library opening the file and drawing the page, timed
//    inside a child of its own; the peers' whole-process time less what
//    starting them costs.
// Prints p50 and p95 of the times and of the per-page ratios, the totals,
// and the peak memory; the goal at 150 dpi, whole process, is ours at most
// 0.6 × pdftoppm and 1.0 × mutool, at the median page and at the 95th
// percentile of pages.
//
// usage: bench-render [CORPUS] [--limit N] [--dpi D]... [--file PDF]... [--worst N]
//                     [--every-page] [--rounds R] [--no-corpus] [--ours PROGRAM]
//                     [--page-limit SECONDS] [--before PROGRAM]
// (--file adds a file of one's own, a book say, after the corpus's;
// --every-page draws every page of those files, not only the first, so the
// percentiles are of pages; --rounds runs each page R times, the three
// programs in turn, in an order drawn anew for each round, and keeps
// each one's quickest; --no-corpus leaves the
// corpus out; --ours times another build of tovrin-render, an earlier
// one say, in place of this build's (the in-process times stay this
// build's library); --before times an earlier build of tovrin-render too,
// in the same turn as the others, so that a change is judged before and
// after on one run of a busy machine; --worst lists the N pages whose whole-process ratio to
// mutool is highest, by wall and by processor time; --page-limit, 20 s by
// default, is how long any of the programs may take on one page: one that
// takes longer is stopped, named, and the page counted as its failure, and
// it is not asked to draw that page again at the other resolutions)
// The peak memory of each page is held against four times the file's size
// and 200 MB; the pages above it are listed.
#include "bench_support.hpp"

#include "tovrin/render.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"

#include <base_testing/corpus.hpp>

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Timed;

struct Sample {
  double wall = 0;
  double cpu = 0;
  long rss = 0;
  bool ok = false;
  bool timed_out = false;  // stopped at the page limit
};

struct Series {
  std::vector<Sample> samples;
  long peak_rss = 0;
  std::size_t failed = 0;
  void add(const Sample& s) {
    if (!s.ok) {
      ++failed;
      return;
    }
    samples.push_back(s);
    peak_rss = std::max(peak_rss, s.rss);
  }
};

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

double total(const std::vector<double>& v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A text file of `pages` pages: 50 lines of Helvetica text each.
std::string text_file(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int font = 3;
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const char* words[] = {"render", "page", "text", "line", "glyph", "file", "word", "space", "reading", "order",
                         "bench", "peer", "time", "the", "of", "and", "a", "to", "in", "is"};
  unsigned seed = 1;
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 56 740 Td\n";
    for (int l = 0; l < 50; ++l) {
      std::string line;
      while (line.size() < 90) {
        seed = seed * 1103515245u + 12345u;
        line += std::string(words[(seed >> 16) % 20]) + " ";
      }
      content += "(" + line + ") Tj T*\n";
    }
    content += "ET";
    const int page_number = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} "
                                  "0 R >> >> /Contents {} 0 R >>",
                                  font, page_number + 1));
    objects.push_back(bench::pdf_stream("", content));
    kids += fmt::format("{} 0 R ", page_number);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return bench::pdf_file(objects);
}

// Our library on page 1, in a child: open, draw, and the wall and thread
// times of both.
Sample ours_in_process(const std::string& path, std::size_t page, int dpi, unsigned page_limit) {
  const bench::ChildRun run = bench::run_in_child(page_limit, [&]() -> std::string {
    const auto wall0 = bench::Clock::now();
    const double cpu0 = thread_cpu_seconds();
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>());
    auto doc = tovrin::syntax::syntax_pdf_open(bytes, {});
    if (!doc || doc->pages.size() < page) return {};
    tovrin::PageRenderSettings render;
    render.scale_x = render.scale_y = static_cast<float>(dpi / 72.0);
    const auto [w, h] = tovrin::raster_size(doc->pages[page - 1], render);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    tovrin::RenderContextParts parts = tovrin::render_context_parts_new();
    auto drawn = tovrin::interpret_page_with_annotations(doc->pages[page - 1], parts, tovrin::interpret::default_settings(),
                                                         {}, render, pixels);
    if (!drawn) return {};
    const double times[2] = {bench::seconds_since(wall0), thread_cpu_seconds() - cpu0};
    return std::string(reinterpret_cast<const char*>(times), sizeof times);
  });
  Sample s;
  s.timed_out = run.timed_out;
  if (!run.ran || run.output.size() != 2 * sizeof(double)) return s;
  double times[2];
  std::memcpy(times, run.output.data(), sizeof times);
  s.wall = times[0];
  s.cpu = times[1];
  s.rss = run.max_rss_kib;
  s.ok = true;
  return s;
}

Sample whole(const std::vector<std::string>& argv, unsigned page_limit) {
  const auto t0 = bench::Clock::now();
  const bench::ProgramRun run = bench::run_program(argv, page_limit);
  Sample s;
  s.timed_out = run.timed_out;
  s.wall = bench::seconds_since(t0);
  s.cpu = run.cpu_seconds;
  s.rss = run.max_rss_kib;
  s.ok = run.exit_status == 0;
  return s;
}

struct Tool {
  std::string name;
  Series whole;
  Series in_process;  // ours: the library; peers: whole less start-up
};

void print_series(const std::string& label, const Series& s, bool cpu) {
  std::vector<double> v;
  for (const Sample& x : s.samples) v.push_back(cpu ? x.cpu : x.wall);
  fmt::print("  {:<34} p50 {:7.4f} s  p95 {:7.4f} s  total {:8.2f} s  peak {:7} KiB  failed {}\n", label,
             quantile(v, 0.5), quantile(v, 0.95), total(v), s.peak_rss, s.failed);
}

// Per-page ratios of ours to a peer over the pages both drew.
void print_ratios(const std::string& label, const Series& ours, const Series& peer, bool cpu) {
  std::vector<double> ratios;
  double a = 0;
  double b = 0;
  for (std::size_t k = 0; k < std::min(ours.samples.size(), peer.samples.size()); ++k) {
    const double x = cpu ? ours.samples[k].cpu : ours.samples[k].wall;
    const double y = cpu ? peer.samples[k].cpu : peer.samples[k].wall;
    if (y > 0) ratios.push_back(x / y);
    a += x;
    b += y;
  }
  fmt::print("  {:<34} p50 {:5.2f}  p95 {:5.2f}  totals {:5.2f}\n", label, quantile(ratios, 0.5),
             quantile(ratios, 0.95), b > 0 ? a / b : 0.0);
}

// The pages where ours is slowest beside mutool, whole process, by wall
// or by processor time (the steadier of the two on a busy machine).
void print_worst(std::size_t n, const std::vector<std::string>& paths, const Series& ours, const Series& mupdf,
                 bool cpu) {
  std::vector<std::size_t> order;
  const auto time = [cpu](const Sample& s) { return cpu ? s.cpu : s.wall; };
  for (std::size_t k = 0; k < std::min({paths.size(), ours.samples.size(), mupdf.samples.size()}); ++k)
    if (time(mupdf.samples[k]) > 0) order.push_back(k);
  auto ratio = [&](std::size_t k) { return time(ours.samples[k]) / time(mupdf.samples[k]); };
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return ratio(x) > ratio(y); });
  fmt::print(" slowest beside mutool, whole process {}:\n", cpu ? "processor time" : "wall");
  for (std::size_t k = 0; k < std::min(n, order.size()); ++k) {
    const std::size_t i = order[k];
    fmt::print("  {:5.2f}  ours {:7.4f} s  mutool {:7.4f} s  {}\n", ratio(i), time(ours.samples[i]),
               time(mupdf.samples[i]), paths[i]);
  }
}

// A page to draw: its file, its number (from 1) and the file's size.
struct Job {
  std::string path;
  std::size_t page = 1;
  std::uintmax_t bytes = 0;
};

// The pages of a file, as our library counts them (0: it does not open).
std::size_t page_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                  std::istreambuf_iterator<char>());
  auto doc = tovrin::syntax::syntax_pdf_open(bytes, {});
  return doc ? doc->pages.size() : 0;
}

// The quickest of a page's rounds, wall and processor time each; the
// highest peak memory. A round that failed fails the page.
Sample quickest(const std::vector<Sample>& rounds) {
  Sample best;
  for (const Sample& s : rounds) {
    if (!s.ok) return s;
    best.wall = best.ok ? std::min(best.wall, s.wall) : s.wall;
    best.cpu = best.ok ? std::min(best.cpu, s.cpu) : s.cpu;
    best.rss = std::max(best.rss, s.rss);
    best.ok = true;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = bench::corpus_folder(argc, argv);
  std::size_t limit = SIZE_MAX;
  std::vector<int> dpis;
  std::vector<std::string> own_files;
  std::size_t worst = 0;
  bool every_page = false;
  bool with_corpus = true;
  int rounds = 1;
  std::optional<std::string> ours_override;
  std::optional<std::string> before_program;
  unsigned page_limit = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--limit" && i + 1 < argc) limit = std::stoul(argv[++i]);
    if (a == "--dpi" && i + 1 < argc) dpis.push_back(std::stoi(argv[++i]));
    if (a == "--file" && i + 1 < argc) own_files.emplace_back(argv[++i]);
    if (a == "--worst" && i + 1 < argc) worst = std::stoul(argv[++i]);
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::stoi(argv[++i]));
    if (a == "--every-page") every_page = true;
    if (a == "--no-corpus") with_corpus = false;
    if (a == "--ours" && i + 1 < argc) ours_override = argv[++i];
    if (a == "--before" && i + 1 < argc) before_program = argv[++i];
    if (a == "--page-limit" && i + 1 < argc) page_limit = static_cast<unsigned>(std::max(1, std::stoi(argv[++i])));
  }
  if (dpis.empty()) dpis = {72, 150, 300};
  const auto ours_program = ours_override ? ours_override : bench::built_program("tovrin-render");
  if (!ours_program) return 1;
  std::vector<std::string> files;
  if (with_corpus) {
    for (const base_testing::CorpusFile& f : base_testing::read_corpus_manifest(corpus + "/MANIFEST.tsv").files) {
      if (f.plain() && f.is_pdf() && f.pages.value_or(0) > 0) files.push_back(corpus + "/" + f.path);
      if (files.size() >= limit) break;
    }
  }
  const std::string text_pdf = "/tmp/tovrin-bench-render-text.pdf";
  {
    std::ofstream(text_pdf, std::ios::binary) << text_file(100);
  }
  files.push_back(text_pdf);
  std::vector<Job> jobs;
  for (const std::string& path : files) jobs.push_back({path, 1, std::filesystem::file_size(path)});
  for (const std::string& path : own_files) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    const std::size_t pages = every_page ? page_count(path) : 1;
    if (error || pages == 0) {
      fmt::print("{}: cannot be read or opened\n", path);
      continue;
    }
    for (std::size_t p = 1; p <= pages; ++p) jobs.push_back({path, p, bytes});
  }
  const std::string out = "/tmp/tovrin-bench-render";
  const double ours_start = bench::start_cost({*ours_program, "psnr"}, 5);
  const double poppler_start = bench::start_cost({"pdftoppm", "-v"}, 5);
  const double mupdf_start = bench::start_cost({"mutool", "-v"}, 5);
  fmt::print("start-up: tovrin-render {:.4f} s, pdftoppm {:.4f} s, mutool {:.4f} s; {} files, {} pages, {} round(s) "
             "a page\n",
             ours_start, poppler_start, mupdf_start, files.size() + own_files.size(), jobs.size(), rounds);
  if (before_program) fmt::print("earlier build: {}\n", *before_program);
  // The pages on which a program went past the limit, by program (ours
  // whole, pdftoppm, mutool, ours in process, the earlier build): they are
  // not drawn again.
  std::mt19937 shuffler(1);
  std::vector<std::vector<bool>> stopped(5, std::vector<bool>(jobs.size(), false));
  const std::array<const char*, 5> program_names = {"tovrin-render", "pdftoppm", "mutool draw",
                                                    "tovrin-render (in process)", "earlier build"};
  for (const int dpi : dpis) {
    const std::string r = std::to_string(dpi);
    Tool ours{"tovrin-render", {}, {}};
    Tool poppler{"pdftoppm", {}, {}};
    Tool mupdf{"mutool draw", {}, {}};
    Tool before{"earlier build", {}, {}};
    std::array<std::size_t, 5> failures{};
    std::size_t left_out = 0;
    std::vector<std::string> drawn;  // the pages compared, in order
    std::vector<std::string> over_memory;
    double highest_memory_share = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const Job& job = jobs[j];
      const std::string n = std::to_string(job.page);
      const std::string name = job.page == 1 ? job.path : fmt::format("{} page {}", job.path, job.page);
      const std::array<std::function<Sample()>, 5> programs = {
          [&] { return whole({*ours_program, "page", job.path, n, "--dpi", r, "-o", out + ".ppm"}, page_limit); },
          [&] {
            return whole({"pdftoppm", "-cropbox", "-r", r, "-f", n, "-l", n, "-singlefile", job.path, out},
                         page_limit);
          },
          [&] { return whole({"mutool", "draw", "-q", "-r", r, "-o", out + ".ppm", job.path, n}, page_limit); },
          [&] { return ours_in_process(job.path, job.page, dpi, page_limit); },
          [&] {
            return whole({*before_program, "page", job.path, n, "--dpi", r, "-o", out + ".ppm"}, page_limit);
          },
      };
      // Without an earlier build its line stays out of the turn.
      const std::size_t turn = before_program ? programs.size() : programs.size() - 1;
      std::array<std::vector<Sample>, 5> runs;
      // Each round takes the programs in an order of its own, drawn from a
      // fixed seed, so that none always follows the same one (and finds the
      // memory it left, or not): a build that always follows another of its
      // kind maps the huge pages that one freed, which a program following
      // a peer must first win back from the machine.
      std::array<std::size_t, 5> order = {0, 1, 2, 3, 4};
      for (int k = 0; k < rounds; ++k) {
        std::shuffle(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(turn), shuffler);
        for (std::size_t step = 0; step < turn; ++step) {
          const std::size_t t = order[step];
          if (stopped[t][j]) continue;
          runs[t].push_back(programs[t]());
          if (runs[t].back().timed_out) {
            stopped[t][j] = true;
            fmt::print("{} took more than {} s on {} at {} dpi: stopped, the page counted as its failure\n",
                       program_names[t], page_limit, name, dpi);
          }
        }
      }
      std::array<Sample, 5> best;
      for (std::size_t t = 0; t < turn; ++t) best[t] = stopped[t][j] ? Sample{} : quickest(runs[t]);
      const Sample& a = best[0];
      const Sample& b = best[1];
      const Sample& c = best[2];
      const Sample& d = best[3];
      const Sample& e = best[4];
      // A page is compared when every program drew it; it counts as the
      // failure of each one that did not.
      if (!a.ok || !b.ok || !c.ok || !d.ok || (before_program && !e.ok)) {
        for (std::size_t t = 0; t < turn; ++t) failures[t] += best[t].ok ? 0 : 1;
        ++left_out;
        continue;
      }
      drawn.push_back(name);
      // The memory bound: four times the file's size and 200 MB.
      const double bound_kib = (4.0 * static_cast<double>(job.bytes) + 200e6) / 1024.0;
      const double share = static_cast<double>(a.rss) / bound_kib;
      highest_memory_share = std::max(highest_memory_share, share);
      if (share > 1) over_memory.push_back(fmt::format("{} ({} KiB)", name, a.rss));
      ours.whole.add(a);
      poppler.whole.add(b);
      mupdf.whole.add(c);
      ours.in_process.add(d);
      if (before_program) before.whole.add(e);
      Sample bp = b;
      bp.wall = std::max(0.0, b.wall - poppler_start);
      poppler.in_process.add(bp);
      Sample cp = c;
      cp.wall = std::max(0.0, c.wall - mupdf_start);
      mupdf.in_process.add(cp);
      if (job.path == text_pdf) {
        fmt::print("100-page text file, page 1 at {} dpi: ours {:.4f} s, pdftoppm {:.4f} s, mutool {:.4f} s\n", dpi,
                   a.wall, b.wall, c.wall);
      } else if (!every_page && std::find(own_files.begin(), own_files.end(), job.path) != own_files.end()) {
        fmt::print("{}, page 1 at {} dpi: ours {:.4f} s ({:.4f} s cpu), pdftoppm {:.4f} s ({:.4f} s cpu), mutool "
                   "{:.4f} s ({:.4f} s cpu)\n",
                   job.path, dpi, a.wall, a.cpu, b.wall, b.cpu, c.wall, c.cpu);
      }
    }
    fmt::print("{} at {} dpi, {} pages drawn by all three ({} left out; failed: {} {}, {} {}, {} {}, {} {}):\n",
               every_page ? "pages" : "page 1", dpi, ours.whole.samples.size(), left_out, program_names[0],
               failures[0], program_names[1], failures[1], program_names[2], failures[2], program_names[3],
               failures[3]);
    // Each program's own failures, in the lines below.
    ours.whole.failed = failures[0];
    poppler.whole.failed = failures[1];
    mupdf.whole.failed = failures[2];
    ours.in_process.failed = failures[3];
    before.whole.failed = failures[4];
    poppler.in_process.failed = failures[1];
    mupdf.in_process.failed = failures[2];
    std::vector<const Tool*> whole_tools = {&ours, &poppler, &mupdf};
    if (before_program) whole_tools.push_back(&before);
    fmt::print(" whole process, wall time:\n");
    for (const Tool* t : whole_tools) print_series(t->name, t->whole, false);
    fmt::print(" whole process, processor time:\n");
    for (const Tool* t : whole_tools) print_series(t->name, t->whole, true);
    fmt::print(" in process (ours: the library; peers: less their start-up), wall time:\n");
    for (const Tool* t : {&ours, &poppler, &mupdf}) print_series(t->name, t->in_process, false);
    // A build's whole-process ratios to the two peers.
    const auto whole_ratios = [&](const std::string& who, const Series& s) {
      print_ratios(who + " wall / pdftoppm", s, poppler.whole, false);
      print_ratios(who + " wall / mutool", s, mupdf.whole, false);
      print_ratios(who + " cpu / pdftoppm", s, poppler.whole, true);
      print_ratios(who + " cpu / mutool", s, mupdf.whole, true);
    };
    fmt::print(" ratios, ours to the peer:\n");
    whole_ratios("whole process", ours.whole);
    print_ratios("in process wall / pdftoppm", ours.in_process, poppler.in_process, false);
    print_ratios("in process wall / mutool", ours.in_process, mupdf.in_process, false);
    if (before_program) {
      fmt::print(" ratios, the earlier build to the peer and ours to it:\n");
      whole_ratios("earlier whole", before.whole);
      print_ratios("whole wall / earlier", ours.whole, before.whole, false);
      print_ratios("whole cpu / earlier", ours.whole, before.whole, true);
    }
    fmt::print(" peak memory, whole process: at most {:.2f} of 4 x the file's size + 200 MB; {} page(s) above\n",
               highest_memory_share, over_memory.size());
    for (const std::string& name : over_memory) fmt::print("  {}\n", name);
    if (worst > 0) {
      print_worst(worst, drawn, ours.whole, mupdf.whole, false);
      print_worst(worst, drawn, ours.whole, mupdf.whole, true);
    }
  }
  std::remove(text_pdf.c_str());
  std::remove((out + ".ppm").c_str());
  return 0;
}
