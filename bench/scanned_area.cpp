// Reading an area of a scanned page, beside the text recognition a user
// would run on it anyway: pypdf's 002 rendered at 200 dpi, its lines read by
// the test's editor page (tests/escaneado/pagina.py, which keeps every
// `ler-area` call it makes), then those calls replayed through
// `tolvanesk-motor run ler-area` beside `tesseract PAGE.png - tsv` on the
// same page. Times of whole program runs and their ratio.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned time_limit = 900;

}  // namespace

int main(int argc, char** argv) {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  if (!peer_timing::have_programs("bench-scanned-area", {"pdftoppm", "tesseract", "/usr/bin/python3"})) return 1;
  const std::string corpus = bench::corpus_folder(argc, argv);
  const std::string pdf = corpus + "/pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  const auto folder = peer_timing::make_temporary_folder("bench-scanned-area");
  if (!folder) return 1;
  const fs::path dir = *folder;
  const fs::path calls = dir / "chamadas";
  fs::create_directories(calls);
  const std::string page = (dir / "pagina").string();
  if (bench::run_program({"pdftoppm", "-r", "200", "-singlefile", "-png", pdf, page}, time_limit).exit_status != 0) return 1;
  const std::string png = page + ".png";
  const std::string script = std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/pagina.py";
  const std::string record = fmt::format("TOLVANESK_PAGINA_GUARDAR={} /usr/bin/python3 {} {} {} {} 0 0 612 792 > {}",
                                         calls.string(), script, *motor, png, 200.0 / 72, (dir / "r.json").string());
  if (!peer_timing::shell(record)) {
    fmt::print("bench-scanned-area: the page's reading failed\n");
    return 1;
  }
  // The calls as the page made them: options, then its files in order.
  std::vector<std::vector<std::string>> replay;
  std::vector<fs::path> options;
  for (const auto& e : fs::directory_iterator(calls)) {
    if (e.path().string().ends_with(".opcoes.json")) options.push_back(e.path());
  }
  std::sort(options.begin(), options.end());
  for (const fs::path& o : options) {
    const std::string stem = o.filename().string().substr(0, 2);
    std::vector<std::string> call = {*motor, "run", "ler-area", "--opcoes", "@" + o.string()};
    for (int k = 1; fs::exists(calls / fmt::format("{}.{}.bin", stem, k)); ++k) {
      call.push_back((calls / fmt::format("{}.{}.bin", stem, k)).string());
    }
    replay.push_back(std::move(call));
  }
  bool failed = false;
  const double ours = peer_timing::best_of([&] {
    for (const auto& call : replay) failed = bench::run_program(call, time_limit).exit_status != 0 || failed;
  });
  const double peer = peer_timing::best_of([&] {
    failed = bench::run_program({"tesseract", png, "-", "-l", "por", "tsv"}, time_limit).exit_status != 0 || failed;
  });
  fmt::print("scanned area (002 at 200 dpi, {} calls)\n", replay.size());
  fmt::print("  {:<40} ours {:8.3f} s   tesseract {:8.3f} s   ratio {:.2f}\n", "ler-area calls / recognition", ours,
             peer, peer > 0 ? ours / peer : 0.0);
  return failed ? 1 : 0;
}
