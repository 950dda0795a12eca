// A header, a footer and a watermark on every page of a 2,000-page file,
// beside the stamping a user would do with the peers:
// `tolvanesk-motor run marcas` (its start taken out) and SetHeaderFooter
// with SetWatermark through the engine in this process, beside
// `qpdf IN --overlay STAMP.pdf --repeat=1 -- OUT` and
// `pdftk IN stamp STAMP.pdf output OUT` (pdftk-java), where STAMP.pdf is a
// blank page of the same size that took the same marks. The peers draw one
// fixed stamp; ours writes each page's own number. The outputs' page counts
// are checked first.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;

constexpr int rounds = 3;
constexpr int start_runs = 10;
constexpr unsigned time_limit = 600;
constexpr int pages = 2000;

const char* const options =
    R"({"cabecalho":["","{pagina} de {total}",""],"rodape":["{bates}","",""],"bates":{"inicio":1,"prefixo":"ABC"},)"
    R"("marca_dagua":{"texto":"CONFIDENCIAL","rotacao":45}})";

double best(const std::function<bool()>& work, bool& failed) {
  double least = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    failed = !work() || failed;
    least = std::min(least, bench::seconds_since(start));
  }
  return least;
}

bool run(const std::vector<std::string>& argv) { return bench::run_program(argv, time_limit).exit_status == 0; }

std::string page_count(const std::string& file, const std::string& scratch) {
  bench::run_program({"qpdf", "--show-npages", file}, time_limit, scratch);
  auto text = base::read_file_text(scratch, 1 << 20);
  return text ? *text : std::string();
}

// The header, footer and watermark through the engine, from the file's bytes
// to the written ones.
bool engine_marks(const std::shared_ptr<const varnosta::pdf::ByteBuffer>& bytes) {
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf", bytes);
  if (!id) return false;
  engine::PageList every(pages);
  for (std::uint64_t i = 0; i < every.size(); ++i) every[i] = i;
  engine::SetHeaderFooter header;
  header.pages = every;
  header.header_footer.header = {"", "<<1>> de <<n>>", ""};
  header.header_footer.footer = {"<<Bates Number#6#1#ABC#>>", "", ""};
  header.header_footer.header_margin = 36;
  header.header_footer.footer_margin = 36;
  header.header_footer.left_margin = 72;
  header.header_footer.right_margin = 72;
  engine::SetWatermark watermark;
  watermark.pages = every;
  watermark.watermark.text = "CONFIDENCIAL";
  std::vector<engine::EditAction> actions;
  actions.push_back(std::move(header));
  actions.push_back(std::move(watermark));
  return engine::apply_batch_with_history(session, *id, engine::RunBatch{"marks", std::move(actions)}).has_value();
}

void print_row(const std::string& what, double ours, double peer, const std::string& peer_name) {
  fmt::print("  {:<44} ours {:8.3f} s   {} {:8.3f} s   ratio {:.2f}\n", what, ours, peer_name, peer,
             peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  for (const char* program : {"qpdf", "pdftk"}) {
    if (bench::run_program({program, "--version"}, 60).exit_status != 0) {
      fmt::print("bench-page-marks: {} is missing\n", program);
      return 1;
    }
  }
  const std::string corpus = bench::corpus_folder(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-page-marks-{}", ::getpid());
  fs::create_directories(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string scratch = (dir / "scratch.txt").string();
  int status = 0;

  // 2,000 A4 pages: the 4-page file repeated.
  const std::string four = corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string big = (dir / "big.pdf").string();
  std::string ranges;
  for (int i = 0; i < pages / 4; ++i) ranges += (i ? "," : "") + std::string("1-4");
  if (!run({"qpdf", "--empty", "--pages", four, ranges, "--", big}) || page_count(big, scratch) != "2000\n") {
    fmt::print(stderr, "could not make the 2,000-page file\n");
    return 1;
  }
  // The peers' stamp: a blank A4 page marked as ours marks.
  const std::string blank = (dir / "blank.pdf").string();
  const std::string stamp = (dir / "stamp.pdf").string();
  {
    std::FILE* f = std::fopen(blank.c_str(), "wb");
    const std::string text = bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] >>"});
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    std::fclose(f);
  }
  if (!run({*motor, "run", "marcas", "--opcoes", options, "--saida", stamp, blank})) {
    fmt::print(stderr, "could not make the stamp\n");
    return 1;
  }
  const double motor_start = bench::start_cost({*motor, "--version"}, start_runs);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double pdftk_start = bench::start_cost({"pdftk", "--version"}, start_runs);

  bool failed = false;
  const double t_motor = best([&] { return run({*motor, "run", "marcas", "--opcoes", options, "--saida", out, big}); },
                              failed) - motor_start;
  if (page_count(out, scratch) != "2000\n") failed = true;
  auto bytes = base::read_file_bytes(big, std::uint64_t{1} << 32);
  if (!bytes) return 1;
  const auto shared = std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes));
  const double t_engine = best([&] { return engine_marks(shared); }, failed);
  const double t_qpdf =
      best([&] { return run({"qpdf", big, "--overlay", stamp, "--repeat=1", "--", out}); }, failed) - qpdf_start;
  if (page_count(out, scratch) != "2000\n") failed = true;
  const double t_pdftk = best([&] { return run({"pdftk", big, "stamp", stamp, "output", out}); }, failed) - pdftk_start;
  if (page_count(out, scratch) != "2000\n") failed = true;
  if (failed) {
    fmt::print(stderr, "a run failed or lost pages\n");
    status = 1;
  }
  fmt::print("header, footer and watermark on 2,000 pages, best of {} runs, starts taken out\n", rounds);
  print_row("marcas beside qpdf --overlay", t_motor, t_qpdf, "qpdf");
  print_row("marcas beside pdftk stamp", t_motor, t_pdftk, "pdftk");
  print_row("engine (in this process) beside qpdf --overlay", t_engine, t_qpdf, "qpdf");
  print_row("engine (in this process) beside pdftk stamp", t_engine, t_pdftk, "pdftk");
  fs::remove_all(dir);
  return status;
}
