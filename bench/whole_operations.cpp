// Whole operations on long documents as the editor page calls them:
// `tolvanesk-motor run OPERATION` (sanitizar, oculto, tarjar, marcas,
// juntar) on a 400-page text document (a corpus text page repeated, each
// copy with a content stream of its own) and on a 300-page scanned document
// (a JPEG page image of about a third of a megabyte on every page), beside
// `qpdf IN OUT` rewriting the same file. The two take turns, who goes first
// swapping every round. Prints for every operation the time of a run, the
// ratio to qpdf's rewrite, the peak memory beside four times the file's size
// plus 200 MB, and what the worker's road (reading the request, the files
// and writing the answer) adds to the operation's own time in this process,
// from the mean of the rounds and from the best one
// (this build's own time, for every worker: an earlier build's road is only
// its figure where the engine is the same). Each worker runs two ways: from
// the command line, reading the files and replacing `--saida` whole and
// flushed to disk before the rename, and as the editor page calls it: the
// desktop shell's own task (`motor_executar_task`, its checks, the worker
// started as the program starts it, without the sandbox, the request and
// the files on its standard input and the answer taken whole from its
// standard output), which writes no file ("page s", "page road"; the
// sandbox's own start is printed apart). Below each document's rows stands
// the floor of the road on this machine: the file copied twice into fresh
// memory, as the request and the answer are. Above each document's rows
// stands what every operation does beside its own work: the worker's
// opening of the file for editing, a full write and the write's proof, in
// this process, beside qpdf's rewrite in turns; "work s" is an operation's
// time from the command line less it. Below tarjar's rows on the text
// document, a `mutool run` script doing its work (bench/tarjar_peer.js)
// takes its turn too. Below each document's rows stands every operation's
// split, from the worker's own account of its steps (TOLVANESK_MEDIR): what
// of its time went to the steps a rewrite also takes (opening the input,
// writing the result, reading it back) beside three times qpdf's rewrite,
// and the rest, its own work, medians of at least five rounds in turns.
// Arguments: the corpus folder, then the worker programs to time (this
// build's when none is named): with several (an earlier build and this
// one, say), all of them and qpdf take turns in the same rounds, each worker
// on a row of its own, so that their ratios come from one run.
#include "bench_support.hpp"
#include "redact_pages.hpp"

#include "base/file_bytes.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/session_document.hpp"
#include "motor-protocol/protocol.hpp"
#include "tolvanesk-motor/run_operation.hpp"
#include "tolvanesk-motor/worker.hpp"
#include "tolvanesk-shell/motor.hpp"
#include "tolvanesk-shell/trabalhador.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace motor = tolvanesk::motor;
namespace shell = tolvanesk::shell;

constexpr int text_pages = 400;
constexpr int scanned_pages = 300;
// Rounds of every timing; "--rounds=N" among the arguments sets another
// count (a busy machine needs more for the best round to settle).
constexpr int default_rounds = 3;
constexpr unsigned time_limit = 900;

const char* const marcas_options =
    R"({"cabecalho":["","{pagina} de {total}",""],"rodape":["{bates}","",""],"bates":{"inicio":1,"prefixo":"ABC"},)"
    R"("marca_dagua":{"texto":"CONFIDENCIAL","rotacao":45}})";

struct Operation {
  std::string name;
  std::string options;
  bool writes = true;   // oculto answers a report only
  bool joins = false;   // juntar takes the document and a one-page file
};

const std::vector<Operation> operations = {
    {"sanitizar", "{}"},
    {"oculto", "{}", false},
    // A word on every text page; on the scanned pages, which hold no text,
    // an area of the first page.
    {"tarjar", R"({"termos":["Lorem"]})"},
    {"marcas", marcas_options},
    {"juntar", "{}", true, true},
};

// The scanned document: every page one DCT image filling an A4 page at
// 160 dpi (the images of the source's two full pages, in turn), nothing
// else.
bool write_scanned_file(const fs::path& source, const fs::path& dir, const fs::path& out) {
  const fs::path stem = dir / "scan";
  if (bench::run_program({"pdftoppm", "-jpeg", "-r", "160", "-f", "1", "-l", "2", "-scale-to-x", "1323", "-scale-to-y", "1871",
                          source.string(), stem.string()},
                         300)
          .exit_status != 0) {
    fmt::print(stderr, "pdftoppm could not make the page images\n");
    return false;
  }
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("scan") && name.ends_with(".jpg")) images.push_back(entry.path().string());
  }
  std::sort(images.begin(), images.end());
  if (images.empty()) return false;
  std::vector<std::string> jpegs;
  for (const std::string& path : images) {
    auto text = base::read_file_text(path, 1 << 26);
    if (!text) return false;
    jpegs.push_back(std::move(*text));
  }
  // 1 catalog, 2 page tree, then page, content and image for each page.
  std::vector<std::string> objects(2);
  std::string kids;
  for (int p = 0; p < scanned_pages; ++p) {
    const int page = 3 + 3 * p;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents {} 0 R "
        "/Resources << /XObject << /Im0 {} 0 R >> >> >>",
        page + 1, page + 2));
    objects.push_back(bench::pdf_stream("", "q 595 0 0 842 0 0 cm /Im0 Do Q\n"));
    objects.push_back(bench::pdf_stream(
        "/Type /XObject /Subtype /Image /Width 1323 /Height 1871 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        jpegs[static_cast<std::size_t>(p) % jpegs.size()]));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, scanned_pages);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << bench::pdf_file(objects);
  return static_cast<bool>(file);
}

// The operation's own time, from bytes in memory (shared with it, as the
// worker shares its files) to the answer in memory: one run in a child
// process of its own (as the worker's run is the first of its process) with
// the worker's heap settings, which also keeps this one small (a child
// forked from it starts with its peak memory). Below 0 when it failed.
double in_process_seconds(const Operation& op, const std::string& options_text, const fs::path& file,
                          const fs::path& one_page) {
  const bench::ChildRun run = bench::run_in_child(time_limit, [&]() -> std::string {
    motor::use_worker_heap_settings();
    const auto parsed = motor::operation_by_name(op.name);
    auto document = base::read_file_bytes(file.string(), std::uint64_t{1} << 32);
    auto page = base::read_file_bytes(one_page.string(), 1 << 20);
    if (!parsed || !document || !page) return bench::value_bytes(-1.0);
    const nlohmann::json options = nlohmann::json::parse(options_text);
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> shared = {
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*document))};
    if (op.joins) shared.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(*page)));
    const auto start = bench::Clock::now();
    const motor::MotorRequest request{*parsed, shared, options};
    auto answer = motor::run_operation(request);
    const double seconds = bench::seconds_since(start);
    return bench::value_bytes(answer ? seconds : -1.0);
  });
  return run.ran ? bench::value_from<double>(run.output).value_or(-1) : -1;
}

// The part of every operation that is not its own work: the worker's
// opening of the file for editing, a full write of the document and the
// write's proof (read back with the object layer and for its page count),
// in seconds, in a child process of its own with the worker's heap
// settings. Below 0 when it failed.
double frame_seconds(const fs::path& file) {
  const bench::ChildRun run = bench::run_in_child(time_limit, [&]() -> std::string {
    motor::use_worker_heap_settings();
    auto bytes = base::read_file_bytes(file.string(), std::uint64_t{1} << 32);
    if (!bytes) return bench::value_bytes(-1.0);
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    const auto start = bench::Clock::now();
    varnosta::engine::EngineSession session = varnosta::engine::session_new();
    const auto id = varnosta::engine::open_for_editing(session, file.filename().string(), shared);
    if (!id) return bench::value_bytes(-1.0);
    const auto doc = varnosta::engine::find_document(session, *id);
    if (!doc || !(*doc)->document) return bench::value_bytes(-1.0);
    std::vector<std::string> notes;
    const auto written =
        varnosta::engine::rewrite_document_bytes(session.clock, *(*doc)->document, notes);
    const double seconds = bench::seconds_since(start);
    return bench::value_bytes(written && !written->empty() ? seconds : -1.0);
  });
  return run.ran ? bench::value_from<double>(run.output).value_or(-1) : -1;
}

// What the road cannot go below on this machine: the file copied twice
// into memory fresh to its process, mapped ahead as the road maps it (the
// worker reads the request into such memory, and the shell the answer),
// in milliseconds, in a child process of its own. Below 0 when it failed.
double fresh_copies_ms(const fs::path& file) {
  const bench::ChildRun run = bench::run_in_child(time_limit, [&]() -> std::string {
    const auto bytes = base::read_file_bytes(file.string(), std::uint64_t{1} << 32);
    if (!bytes) return bench::value_bytes(-1.0);
    const auto start = bench::Clock::now();
    for (int copy = 0; copy < 2; ++copy) {
      std::vector<std::uint8_t> fresh;
      fresh.reserve(bytes->size());
      base::prefault_pages(fresh.data(), fresh.capacity());
      fresh.assign(bytes->begin(), bytes->end());
      if (fresh.back() != bytes->back()) return bench::value_bytes(-1.0);
    }
    return bench::value_bytes(1000 * bench::seconds_since(start));
  });
  return run.ran ? bench::value_from<double>(run.output).value_or(-1) : -1;
}

// What one run of the shell's task gave: its seconds, the worker's peak
// memory and whether it answered.
struct PageRun {
  double seconds = 0;
  long rss_kib = 0;
  bool answered = false;
};

// The page's road, once: the shell's task for `work` in a child process of
// its own, whose only child is then the worker, so that the peak memory of
// its children is the worker's. The time is the task's, less `start`.
PageRun page_run(const shell::TrabalhoDoMotor& work, const std::string& worker, double start) {
  const bench::ChildRun run = bench::run_in_child(time_limit, [&]() -> std::string {
    shell::ProgramaDoMotor program;
    program.caminho = worker;
    program.caixa = shell::CaixaDeAreia::Desligada;
    shell::TrabalhadoresDoMotor workers;
    const auto t0 = bench::Clock::now();
    const auto answer = shell::motor_executar_task(work, program, workers);
    const double seconds = bench::seconds_since(t0);
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return bench::value_bytes(PageRun{std::max(0.0, seconds - start), usage.ru_maxrss, answer.has_value()});
  });
  return run.ran ? bench::value_from<PageRun>(run.output).value_or(PageRun{}) : PageRun{};
}

// The middle one of `values` (the mean of the middle two when even).
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of the worker from the command line with TOLVANESK_MEDIR set:
// its time and the steps it shares with a plain rewrite (opening the input,
// writing the result and reading it back), read from the lines
// "[medir] fase NAME SECONDS" it writes to its standard error.
struct SplitRun {
  bench::Timed whole;
  double rewrite = 0;
  std::vector<std::pair<std::string, double>> steps;  // summed by name
};

SplitRun split_run(const std::vector<std::string>& command, double start, const fs::path& error) {
  SplitRun run;
  ::setenv("TOLVANESK_MEDIR", "1", 1);
  run.whole = bench::time_run(command, start, time_limit, error.string());
  ::unsetenv("TOLVANESK_MEDIR");
  std::ifstream lines(error);
  std::string line;
  while (std::getline(lines, line)) {
    constexpr std::string_view mark = "[medir] fase ";
    if (!line.starts_with(mark)) continue;
    const std::string rest = line.substr(mark.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos) continue;
    const std::string name = rest.substr(0, space);
    const double seconds = std::atof(rest.c_str() + space + 1);
    run.rewrite += seconds;
    auto it = std::find_if(run.steps.begin(), run.steps.end(), [&](const auto& s) { return s.first == name; });
    if (it == run.steps.end()) {
      run.steps.emplace_back(name, seconds);
    } else {
      it->second += seconds;
    }
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> workers;
  int rounds = default_rounds;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--rounds=")) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      workers.emplace_back(a);
    }
  }
  const auto built = bench::built_program("tolvanesk-motor");
  if (workers.empty()) {
    if (!built) return 1;
    workers.push_back(*built);
  }
  const fs::path corpus = bench::corpus_folder(argc, argv);
  const fs::path source = corpus / "pypdf" / "026-latex-multicolumn" / "multicolumn.pdf";
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-whole-operations-{}", ::getpid());
  fs::create_directories(dir);
  const auto repeated = bench::repeated_page_file(source, text_pages, dir / "text");
  if (!repeated) return 1;
  const fs::path text_file = dir / "text" / "many.pdf";
  const fs::path scanned_file = dir / "scanned.pdf";
  if (!write_scanned_file(source, dir, scanned_file)) return 1;
  const fs::path one_page = dir / "one.pdf";
  {
    std::ofstream(one_page, std::ios::binary) << bench::many_page_file(1);
  }

  std::vector<double> worker_starts;
  for (const std::string& w : workers) worker_starts.push_back(bench::start_cost({w, "run", "recursos", "--opcoes", "{}"}, 10));
  const double worker_start = worker_starts.front();
  // The program starts its worker in the sandbox where it nests; what that
  // adds to a start stands beside the road, which is taken without it.
  if (const fs::path bwrap = shell::bwrap_do_sistema(); !bwrap.empty() && shell::testar_caixa(bwrap)) {
    std::vector<std::string> boxed = {bwrap.string()};
    for (std::string& a : shell::perfil_da_caixa(fs::canonical(workers.front()))) boxed.push_back(std::move(a));
    for (const char* a : {"run", "recursos", "--opcoes", "{}"}) boxed.emplace_back(a);
    fmt::print("the sandbox adds {:.1f} ms to a worker's start\n", 1000 * (bench::start_cost(boxed, 10) - worker_start));
  } else {
    fmt::print("the program's sandbox does not nest here: the program runs its workers without it\n");
  }
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 10);
  const double mutool_start = bench::start_cost({"mutool", "-v"}, 10);
  const fs::path out = dir / "out.pdf";
  const fs::path peer_out = dir / "qpdf.pdf";
  int status = 0;
  for (const fs::path& file : {text_file, scanned_file}) {
    const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
    fmt::print("{} ({} pages, {:.1f} MB), {} rounds, taking turns; starts taken out ({:.1f} ms ours, {:.1f} ms qpdf)\n",
               file.filename().string(), file == text_file ? text_pages : scanned_pages, megabytes, rounds,
               1000 * worker_start, 1000 * qpdf_start);
    if (workers.size() > 1) {
      for (std::size_t w = 0; w < workers.size(); ++w) fmt::print("  worker {}: {}\n", w + 1, workers[w]);
    }
    const double memory_limit = 4 * megabytes + 200;
    // What every operation does beside its own work, timed in turns with
    // qpdf's rewrite: an operation's own work is its time less this.
    double frame = 0;
    double frame_peer = 0;
    bool frame_failed = false;
    for (int r = 0; r < rounds; ++r) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn + r) % 2 == 0) {
          const double f = frame_seconds(file);
          frame_failed = frame_failed || f < 0;
          frame += f;
        } else {
          frame_peer += bench::time_run({"qpdf", file.string(), peer_out.string()}, qpdf_start, time_limit).seconds;
        }
      }
    }
    frame /= rounds;
    frame_peer /= rounds;
    if (frame_failed) {
      fmt::print("  the worker's opening, full write and its proof, in process: failed\n");
      status = 1;
    } else {
      fmt::print("  the worker's opening, full write and its proof, in process: {:.3f} s beside qpdf's {:.3f} s "
                 "(ratio {:.2f}, 3 allowed); \"work s\" is each operation's time less it\n",
                 frame, frame_peer, frame_peer > 0 ? frame / frame_peer : 0);
    }
    fmt::print("  {:<12} {:>9} {:>9} {:>6} {:>9} {:>9} {:>10} {:>10} {:>10} {:>9} {:>10} {:>10} {:>8}\n", "operation",
               "ours s", "qpdf s", "ratio", "peak MB", "limit MB", "own s", "road ms", "best road", "page s",
               "page road", "best page", "work s");
    for (const Operation& op : operations) {
      const std::string options = op.name == "tarjar" && file == scanned_file
                                      ? R"({"areas":[{"pagina":1,"retangulo":[72,700,300,740]}]})"
                                      : op.options;
      const auto command = [&](const std::string& program) {
        std::vector<std::string> ours = {program, "run", op.name, "--opcoes", options};
        if (op.writes) {
          ours.push_back("--saida");
          ours.push_back(out.string());
        }
        ours.push_back(file.string());
        if (op.joins) ours.push_back(one_page.string());
        return ours;
      };
      // The page's request as the shell's command hands it to its task:
      // the operation, its options, the files one after the other and
      // their sizes.
      shell::TrabalhoDoMotor page_work;
      {
        std::vector<fs::path> inputs = {file};
        if (op.joins) inputs.push_back(one_page);
        std::vector<std::uint8_t> body;
        for (const fs::path& input : inputs) {
          auto bytes = base::read_file_bytes(input.string(), std::uint64_t{1} << 32);
          if (!bytes) return 1;
          page_work.tamanhos.push_back(static_cast<std::uint32_t>(bytes->size()));
          body.insert(body.end(), bytes->begin(), bytes->end());
        }
        page_work.operacao = static_cast<std::uint8_t>(*motor::operation_by_name(op.name));
        page_work.opcoes = options;
        page_work.entradas = std::move(body);
      }
      const std::vector<std::string> peer = {"qpdf", file.string(), peer_out.string()};
      // Every worker from the command line, every worker as the page calls
      // it, qpdf, and this build's own time in this process, the first of
      // them a different one each round: the engine's spread between rounds
      // then falls on the own time as on the runs it is taken from.
      // On the text document, tarjar's work beside a peer doing the same
      // work: a `mutool run` script searching the term on every page,
      // marking each place, applying the marks and saving.
      const bool redaction_peer = op.name == "tarjar" && file == text_file;
      const std::vector<std::string> redaction_peer_command = {
          "mutool", "run", std::string(TOLVANESK_SOURCE_DIR) + "/bench/tarjar_peer.js", file.string(),
          (dir / "mutool.pdf").string(), "Lorem"};
      double redaction_peer_seconds = 0;
      bool redaction_peer_failed = false;
      const std::size_t turns = 2 * workers.size() + 2 + (redaction_peer ? 1 : 0);
      double own_seconds = 0;
      double own_best = 1e30;
      bool own_failed = false;
      std::vector<double> ours_seconds(workers.size(), 0);
      std::vector<double> ours_best(workers.size(), 1e30);
      std::vector<double> page_seconds(workers.size(), 0);
      std::vector<double> page_best(workers.size(), 1e30);
      std::vector<long> peak_kib(workers.size(), 0);
      std::vector<bool> failed(workers.size(), false);
      double peer_seconds = 0;
      for (int r = 0; r < rounds; ++r) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
          const std::size_t who = (turn + static_cast<std::size_t>(r)) % turns;
          if (who < workers.size()) {
            const bench::Timed t = bench::time_run(command(workers[who]), worker_starts[who], time_limit);
            failed[who] = failed[who] || t.status != 0;
            ours_seconds[who] += t.seconds;
            ours_best[who] = std::min(ours_best[who], t.seconds);
            peak_kib[who] = std::max(peak_kib[who], t.rss_kib);
          } else if (who < 2 * workers.size()) {
            const std::size_t w = who - workers.size();
            const PageRun t = page_run(page_work, workers[w], worker_starts[w]);
            failed[w] = failed[w] || !t.answered;
            page_seconds[w] += t.seconds;
            page_best[w] = std::min(page_best[w], t.seconds);
            peak_kib[w] = std::max(peak_kib[w], t.rss_kib);
          } else if (who == 2 * workers.size()) {
            peer_seconds += bench::time_run(peer, qpdf_start, time_limit).seconds;
          } else if (who == 2 * workers.size() + 2) {
            const bench::Timed t = bench::time_run(redaction_peer_command, mutool_start, time_limit);
            redaction_peer_failed = redaction_peer_failed || t.status != 0;
            redaction_peer_seconds += t.seconds;
          } else {
            const double own_run = in_process_seconds(op, options, file, one_page);
            own_failed = own_failed || own_run < 0;
            own_seconds += own_run;
            own_best = std::min(own_best, own_run);
          }
        }
      }
      peer_seconds /= rounds;
      // The operation's own time is this build's, linked in: the mean of
      // its rounds for the road of the mean, the best for the best road.
      const double own = own_failed ? -1 : own_seconds / rounds;
      const double best_own = own_failed ? -1 : own_best;
      for (std::size_t w = 0; w < workers.size(); ++w) {
        const double seconds = ours_seconds[w] / rounds;
        std::error_code ec;
        const bool this_build = built && fs::equivalent(workers[w], *built, ec);
        const double peak_mb = static_cast<double>(peak_kib[w]) * 1024 / 1e6;
        // Another build's road is taken against this build's own time: a
        // fair figure where the two builds share the engine and differ in
        // the road only.
        const double road_ms = own >= 0 ? 1000 * (seconds - own) : -1;
        // The same from the best rounds of both.
        const double best_road_ms = own >= 0 ? 1000 * (ours_best[w] - best_own) : -1;
        const double page = page_seconds[w] / rounds;
        const double page_road_ms = own >= 0 ? 1000 * (page - own) : -1;
        const double best_page_road_ms = own >= 0 ? 1000 * (page_best[w] - best_own) : -1;
        const std::string name = workers.size() > 1 ? fmt::format("{} ({})", op.name, w + 1) : op.name;
        fmt::print("  {:<12} {:9.3f} {:9.3f} {:6.2f} {:9.1f} {:9.1f} {:10.3f} {:10.1f} {:10.1f} {:9.3f} {:10.1f} {:10.1f} "
                   "{:8.3f}{}\n",
                   name, seconds, peer_seconds, peer_seconds > 0 ? seconds / peer_seconds : 0, peak_mb, memory_limit,
                   this_build ? own : -1, road_ms, best_road_ms, page, page_road_ms, best_page_road_ms,
                   frame_failed ? -1 : seconds - frame, failed[w] ? "  (failed)" : "");
        if (failed[w]) status = 1;
      }
      if (redaction_peer) {
        if (redaction_peer_failed) {
          fmt::print("  the mutool run script searching \"Lorem\" and applying the marks: failed\n");
          status = 1;
        } else {
          const double peer_run = redaction_peer_seconds / rounds;
          fmt::print("  the mutool run script searching \"Lorem\" and applying the marks, the same work: {:.3f} s",
                     peer_run);
          for (std::size_t w = 0; w < workers.size(); ++w) {
            fmt::print("{} tarjar ({}) {:.2f}×", w == 0 ? ";" : ",", w + 1, ours_seconds[w] / rounds / peer_run);
          }
          fmt::print(" its time\n");
        }
      }
    }
    // The split of every operation's time, in turns with qpdf's rewrite
    // (and, for tarjar on the text document, the mutool script doing its
    // work), medians of at least five rounds: the worker's own steps that a
    // rewrite also takes (its opening of the input, its write of the result
    // and the reading of it back) beside three times qpdf's, and the rest,
    // the operation's own work.
    {
      const int split_rounds = std::max(rounds, 5);
      double load[3] = {0, 0, 0};
      fmt::print("  the split, medians of {} rounds in turns (load average {:.2f} at the start)\n", split_rounds,
                 ::getloadavg(load, 3) > 0 ? load[0] : -1.0);
      fmt::print("  {:<10} {:>8} {:>10} {:>9} {:>8} {:>9} {:>8}  {}\n", "operation", "whole s", "rewrite s",
                 "3×qpdf s", "own s", "peer s", "own/peer", "steps (medians, s)");
      const fs::path error = dir / "medir.txt";
      for (const Operation& op : operations) {
        const std::string options = op.name == "tarjar" && file == scanned_file
                                        ? R"({"areas":[{"pagina":1,"retangulo":[72,700,300,740]}]})"
                                        : op.options;
        std::vector<std::string> ours = {workers.back(), "run", op.name, "--opcoes", options};
        if (op.writes) {
          ours.push_back("--saida");
          ours.push_back(out.string());
        }
        ours.push_back(file.string());
        if (op.joins) ours.push_back(one_page.string());
        const bool with_peer = op.name == "tarjar" && file == text_file;
        const std::vector<std::string> peer = {
            "mutool", "run", std::string(TOLVANESK_SOURCE_DIR) + "/bench/tarjar_peer.js", file.string(),
            (dir / "mutool.pdf").string(), "Lorem"};
        std::vector<double> whole, rewrite, own, qpdf, peer_times;
        std::vector<std::pair<std::string, std::vector<double>>> steps;
        bool failed = false;
        const int turns = with_peer ? 3 : 2;
        for (int r = 0; r < split_rounds; ++r) {
          for (int turn = 0; turn < turns; ++turn) {
            const int who = (turn + r) % turns;
            if (who == 0) {
              const SplitRun run = split_run(ours, worker_starts.back(), error);
              // Steps that add up past the run's own wall time (its start
              // included: the start taken out is an estimate, larger than
              // some runs' own) were timed inside each other.
              failed = failed || run.whole.status != 0 || run.steps.empty() ||
                       run.rewrite > run.whole.seconds + worker_starts.back();
              whole.push_back(run.whole.seconds);
              rewrite.push_back(run.rewrite);
              own.push_back(run.whole.seconds - run.rewrite);
              for (const auto& [name, seconds] : run.steps) {
                auto it = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == name; });
                if (it == steps.end()) {
                  steps.push_back({name, {seconds}});
                } else {
                  it->second.push_back(seconds);
                }
              }
            } else if (who == 1) {
              qpdf.push_back(bench::time_run({"qpdf", file.string(), peer_out.string()}, qpdf_start, time_limit).seconds);
            } else {
              const bench::Timed t = bench::time_run(peer, mutool_start, time_limit);
              failed = failed || t.status != 0;
              peer_times.push_back(t.seconds);
            }
          }
        }
        std::string named;
        for (const auto& [name, values] : steps) named += fmt::format("{}{} {:.3f}", named.empty() ? "" : ", ", name, median(values));
        const double own_median = median(own);
        fmt::print("  {:<10} {:8.3f} {:10.3f} {:9.3f} {:8.3f} {:>9} {:>8}  {}{}\n", op.name, median(whole),
                   median(rewrite), 3 * median(qpdf), own_median,
                   with_peer ? fmt::format("{:.3f}", median(peer_times)) : std::string("-"),
                   with_peer ? fmt::format("{:.2f}", own_median / median(peer_times)) : std::string("-"), named,
                   failed ? "  (failed)" : "");
        if (failed) status = 1;
      }
      fmt::print("  (load average {:.2f} at the end)\n", ::getloadavg(load, 3) > 0 ? load[0] : -1.0);
    }
    fmt::print("  the road may add {:.1f} ms (20 ms and 1 ms a MB)\n", 20 + megabytes);
    // The floor, apart from the rounds: its spread is the machine's (how
    // fast it maps fresh memory), which the road's figures carry too.
    double floor_sum = 0;
    double floor_best = 1e30;
    bool floor_failed = false;
    for (int r = 0; r < rounds; ++r) {
      const double ms = fresh_copies_ms(file);
      floor_failed = floor_failed || ms < 0;
      floor_sum += ms;
      floor_best = std::min(floor_best, ms);
    }
    if (floor_failed) {
      fmt::print("  two copies of the file into fresh memory: failed\n");
      status = 1;
    } else {
      fmt::print("  two copies of the file into fresh memory, the road's floor here: {:.1f} ms (best {:.1f})\n",
                 floor_sum / rounds, floor_best);
    }
  }
  fs::remove_all(dir);
  return status;
}
