// Reading an area of a scanned page, beside the text recognition a user
// would run on it anyway: pypdf's 002 rendered at 200 dpi, its lines read by
// the test's editor page (tests/escaneado/pagina.py, which keeps every
// `ler-area` call it makes), then those calls replayed through
// `tolvanesk-motor run ler-area` beside `tesseract PAGE.png - tsv` on the
// same page. Times of whole program runs and their ratio. Then the limits a
// call may reach: a 7,200 × 7,200 area with 2,000 lines whose boxes add up
// to nearly 16 times its area (goal 20 s and 2 GiB), and 2,000 lines of
// 4,000 capitals to clean (goal 2 s).
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned time_limit = 900;

// Paper with text-like bands of ink: 14-row bands every 36 rows, broken
// into 6-pixel letters.
void write_area(const fs::path& path, std::uint32_t side) {
  std::vector<char> row(static_cast<std::size_t>(side) * 4);
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t y = 0; y < side; ++y) {
    const bool band = y % 36 >= 11 && y % 36 < 25;
    for (std::uint32_t x = 0; x < side; ++x) {
      const bool ink = band && x % 9 < 6;
      const char v = ink ? '\x20' : '\xf4';
      row[4 * x] = v;
      row[4 * x + 1] = v;
      row[4 * x + 2] = v;
      row[4 * x + 3] = '\xff';
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// `ler-area` options: `lines` lines of `text`, line i's box across the whole
// area from v = i / lines down `tall` of it.
void write_lines(const fs::path& path, std::uint32_t side, int lines, const std::string& text, double tall) {
  std::ofstream out(path);
  out << fmt::format(R"({{"largura":{0},"altura":{0},"escala":4,"caixa":[0,0,{1},{1}],"linhas":[)", side, side / 4.0);
  for (int i = 0; i < lines; ++i) {
    const double v0 = static_cast<double>(i) / lines, v1 = std::min(1.0, v0 + tall);
    out << (i == 0 ? "" : ",") << fmt::format(R"(["{}",[[0,{}],[1,{}],[1,{}],[0,{}]]])", text, v0, v0, v1, v1);
  }
  out << "]}";
}

void print_limit(const char* what, const bench::Timed& t, double goal_seconds, double goal_gib) {
  const double gib = static_cast<double>(t.rss_kib) / (1024.0 * 1024.0);
  fmt::print("  {:<40} ours {:8.3f} s {:6.2f} GiB   goal {:.0f} s {:.0f} GiB{}{}\n", what, t.seconds, gib,
             goal_seconds, goal_gib, t.status == 0 ? "" : "   FAILED",
             t.seconds > goal_seconds || gib > goal_gib ? "   OVER" : "");
}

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

  // The limits: the area's boxes stay just under 16 times its area.
  constexpr std::uint32_t side = 7200;
  const fs::path area = dir / "limite.rgba", wide = dir / "limite.json", capitals = dir / "maiusculas.json";
  write_area(area, side);
  write_lines(wide, side, 2000, "Linha de texto para medir o limite de uma chamada", 57.0 / side);
  write_lines(capitals, side, 2000, std::string(4000, 'A'), 0.0001);
  const double start = bench::start_cost({*motor, "--version"}, 3);
  const bench::Timed big = bench::time_run({*motor, "run", "ler-area", "--opcoes", "@" + wide.string(), area.string()},
                                           start, time_limit);
  const bench::Timed clean = bench::time_run(
      {*motor, "run", "ler-area", "--opcoes", "@" + capitals.string(), area.string()}, start, time_limit);
  fmt::print("limits (7,200 x 7,200 pixels, 2,000 lines)\n");
  print_limit("boxes of 16 times the area", big, 20, 2);
  print_limit("4,000 capitals on each line", clean, 2, 2);
  failed = failed || big.status != 0 || clean.status != 0;
  return failed ? 1 : 0;
}
