// The text block operations as the editor runs them, beside the peers a
// user would pick: `tolvanesk-motor run blocos-de-texto` with its font
// programs and summaries (`fontes`) on every page of pypdf's 009 (117 pages)
// beside `pdftotext -bbox-layout` page by page, and
// `tolvanesk-motor run editar-texto` rewriting the first paragraph of each of
// 20 pages beside LibreOffice Draw importing and exporting the same 20 pages
// (`soffice --headless --infilter=draw_pdf_import --convert-to
// pdf:draw_pdf_Export`). Each side is timed as whole program runs; times and
// ratios are printed in one run.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include "base/file_bytes.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned time_limit = 600;

bool run(const std::vector<std::string>& argv, const std::string& out = "") {
  return bench::run_program(argv, time_limit, out).exit_status == 0;
}

void row(const std::string& what, double ours, double peer, const std::string& peer_name) {
  fmt::print("  {:<40} ours {:8.3f} s   {} {:8.3f} s   ratio {:.2f}\n", what, ours, peer_name, peer,
             peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  if (!peer_timing::have_programs("bench-text-blocks", {"pdftotext", "qpdf", "soffice"})) return 1;
  const std::string corpus = bench::corpus_folder(argc, argv);
  const std::string geo = corpus + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  const auto folder = peer_timing::make_temporary_folder("bench-text-blocks");
  if (!folder) return 1;
  const fs::path dir = *folder;
  const std::string report = (dir / "report.json").string();
  const int pages = 117;

  bool failed = false;
  const double ours_list = peer_timing::best_of([&] {
    for (int p = 1; p <= pages; ++p) {
      failed = !run({*motor, "run", "blocos-de-texto", "--opcoes", fmt::format(R"({{"pagina":{},"fontes":true}})", p), geo},
                    report) ||
               failed;
    }
  });
  const double peer_list = peer_timing::best_of([&] {
    for (int p = 1; p <= pages; ++p) {
      failed = !run({"pdftotext", "-bbox-layout", "-f", std::to_string(p), "-l", std::to_string(p), geo,
                     (dir / "peer.html").string()}) ||
               failed;
    }
  });

  // Twenty pages, and the first paragraph of each as the listing gives it.
  const std::string twenty = (dir / "twenty.pdf").string();
  if (!run({"qpdf", "--empty", "--pages", geo, "1-20", "--", twenty})) return 1;
  std::vector<nlohmann::json> edits;
  for (int p = 1; p <= 20; ++p) {
    if (!run({*motor, "run", "blocos-de-texto", "--opcoes", fmt::format(R"({{"pagina":{}}})", p), twenty}, report)) {
      continue;
    }
    const auto text = base::read_file_text(report, 1 << 26);
    if (!text) continue;
    const auto listed = nlohmann::json::parse(*text, nullptr, false);
    if (!listed.is_object() || listed["blocos"].empty()) continue;
    const auto& b = listed["blocos"][0];
    edits.push_back({{"pagina", p}, {"bloco", b["indice"]}, {"original", b["texto"]},
                     {"texto", "Uma frase nova no lugar da antiga."}, {"empurrar", false}});
  }
  const double ours_edit = peer_timing::best_of([&] {
    for (const auto& e : edits) {
      failed = !run({*motor, "run", "editar-texto", "--opcoes", e.dump(), "--saida", (dir / "out.pdf").string(), twenty},
                    report) ||
               failed;
    }
  });
  const double peer_edit = peer_timing::best_of([&] {
    failed = !run({"soffice", "--headless", "--infilter=draw_pdf_import", "--convert-to", "pdf:draw_pdf_Export",
                   "--outdir", (dir / "draw").string(), twenty}) ||
             failed;
  });

  fmt::print("bench-text-blocks\n");
  row(fmt::format("text blocks and fonts, {} pages", pages), ours_list, peer_list, "pdftotext -bbox-layout");
  row(fmt::format("one paragraph rewritten on {} pages", edits.size()), ours_edit, peer_edit, "LibreOffice Draw");
  fs::remove_all(dir);
  if (failed) fmt::print("a run failed\n");
  return failed ? 1 : 0;
}
