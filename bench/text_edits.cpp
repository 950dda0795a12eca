// "Edit text" and "Prepare grouped text" beside what a user would do with
// the peers. Open, rewrite a paragraph of page 1 and save, through
// the engine in this process, on LibreOffice Writer pages of 1, 10 and 100
// paragraphs and on pypdf's 026, beside LibreOffice Draw's import and
// export of the same file
// (`soffice --headless --infilter=draw_pdf_import --convert-to pdf:draw_pdf_Export`)
// and `qpdf IN OUT`; a page of 64 text forms prepared, beside
// `gs -sDEVICE=pdfwrite -o OUT IN`. The peers' start-up is taken out.
#include "bench_support.hpp"
#include "engine_edit.hpp"
#include "writer_pages.hpp"


#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;
using bench::engine_edit;
using bench::file_bytes;
using bench::print_row;

constexpr int rounds = 3;
constexpr int start_runs = 5;
constexpr unsigned time_limit = 600;

// The best wall time of a few rounds; a failing round is said on standard
// error, under `what`.
double best(const std::string& what, const std::function<bool()>& work, bool& failed) {
  return bench::best_of_rounds(rounds, what, work, failed);
}

bool run(const std::vector<std::string>& argv) { return bench::runs_cleanly(argv, time_limit); }

std::optional<std::string> writer_pages(const fs::path& dir, const std::string& name, int count) {
  return bench::writer_pages(dir, name, count, time_limit);
}

// A page that draws 64 text forms, each its own line.
std::string sixty_four_forms() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  std::string names, drawn;
  for (int i = 0; i < 64; ++i) {
    names += fmt::format("/Fm{} {} 0 R ", i, 6 + i);
    drawn += fmt::format("q 1 0 0 1 0 {} cm /Fm{} Do Q\n", 780 - 12 * i, i);
  }
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject "
      "<< " +
      names + ">> /Font << /F1 5 0 R >> >> >>");
  objects.push_back(bench::pdf_stream("", drawn));
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int i = 0; i < 64; ++i) {
    objects.push_back(bench::pdf_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 12] /Resources << /Font << /F1 5 0 R >> >>",
        fmt::format("BT /F1 10 Tf 72 2 Td (Grouped line {} of the page) Tj ET", i + 1)));
  }
  return bench::pdf_file(objects);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* program : {"qpdf", "soffice", "gs"}) {
    if (bench::run_program({program, "--version"}, 120).exit_status != 0) {
      fmt::print("bench-text-edits: {} is missing\n", program);
      return 1;
    }
  }
  const std::string corpus = bench::corpus_folder(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-text-edits-{}", ::getpid());
  fs::create_directories(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  int status = 0;

  // The paragraph rewritten: the first of one font (the rewrite of
  // paragraphs of several fonts is not in this build).
  struct Input {
    std::string name;
    std::string path;
    std::uint64_t paragraph = 0;
  };
  std::vector<Input> inputs;
  for (int count : {1, 10, 100}) {
    const std::string name = fmt::format("writer-{}", count);
    auto pdf = writer_pages(dir, name, count);
    if (!pdf) {
      fmt::print(stderr, "could not make the Writer pages of {} paragraphs\n", count);
      return 1;
    }
    inputs.push_back(
        {fmt::format("Writer, {} paragraph{}", count, count == 1 ? "" : "s"), *pdf, 0});
  }
  inputs.push_back({"pypdf 026 (LaTeX, two columns)",
                    corpus + "/pypdf/026-latex-multicolumn/multicolumn.pdf", 2});
  const std::string forms = (dir / "forms.pdf").string();
  if (!bench::write_text(forms, sixty_four_forms())) return 1;
  const std::string tiny = inputs.front().path;

  // Start-up on the smallest input: soffice's and gs's own cost.
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double gs_start = bench::start_cost({"gs", "--version"}, start_runs);

  const auto draw = [&](const std::string& in) {
    return run({"soffice", profile, "--headless", "--infilter=draw_pdf_import", "--convert-to",
                "pdf:draw_pdf_Export", "--outdir", (dir / "draw").string(), in});
  };
  bool failed = false;
  draw(tiny);  // the profile made once, outside the times
  const double soffice_start = best(
      "soffice --version",
      [&] {
        return run({"soffice", profile, "--headless", "--version"});
      },
      failed);

  fmt::print(
      "open, rewrite a paragraph of page 1, save; best of {} runs, peers' start-up taken out\n",
      rounds);
  for (const Input& input : inputs) {
    const auto bytes = file_bytes(input.path);
    if (!bytes) {
      fmt::print(stderr, "cannot read {}\n", input.path);
      status = 1;
      continue;
    }
    engine::EditParagraph edit;
    edit.page = 0;
    edit.paragraph = input.paragraph;
    edit.text = "Rewritten by the bench: the lazy dog jumps over the quick brown fox.";
    const double ours = best(
        input.name + ": ours", [&] { return engine_edit(bytes, edit, out); }, failed);
    const double t_draw =
        std::max(0.0, best(
                          input.name + ": Draw", [&] { return draw(input.path); }, failed) -
                          soffice_start);
    const double t_qpdf = std::max(0.0, best(
                                            input.name + ": qpdf",
                                            [&] {
                                              return run({"qpdf", input.path, out});
                                            },
                                            failed) -
                                            qpdf_start);
    print_row(input.name, ours, t_draw, "Draw");
    print_row(input.name, ours, t_qpdf, "qpdf");
  }
  {
    const auto bytes = file_bytes(forms);
    if (!bytes) return 1;
    const double ours = best(
        "64 forms: ours", [&] { return engine_edit(bytes, engine::PrepareGroupedText{0}, out); },
        failed);
    const double t_gs = std::max(0.0, best(
                                          "64 forms: gs",
                                          [&] {
                                            return run({"gs", "-q", "-dNOPAUSE", "-dBATCH",
                                                        "-sDEVICE=pdfwrite", "-o", out, forms});
                                          },
                                          failed) -
                                          gs_start);
    fmt::print("64 text forms prepared as page text\n");
    print_row("64 forms", ours, t_gs, "gs");
  }
  if (failed) {
    fmt::print(stderr, "a run failed\n");
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
