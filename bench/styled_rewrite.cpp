// Styled "Edit text" beside what a user would do with a peer: open,
// rewrite a paragraph of page 1 with a bold range and a red range, and
// save, through the engine in this process, on LibreOffice Writer pages of
// 1 and 100 paragraphs; and a 2,000-character Thai paragraph drawn with
// the Thai face (Noto Sans Thai from fonts-noto-core, given to the engine
// as its Thai face for the run); each beside LibreOffice Draw's import and
// export of the same file
// (`soffice --headless --infilter=draw_pdf_import --convert-to pdf:draw_pdf_Export`).
// The peer's start-up is taken out.
#include "bench_support.hpp"
#include "engine_edit.hpp"
#include "writer_pages.hpp"

#include "fonts/script_runs.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;
using bench::engine_edit;
using bench::file_bytes;
using bench::print_row;

constexpr int rounds = 3;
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

}  // namespace

int main() {
  if (bench::run_program({"soffice", "--version"}, 120).exit_status != 0) {
    fmt::print("bench-styled-rewrite: soffice is missing\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-styled-rewrite-{}", ::getpid());
  fs::create_directories(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  int status = 0;
  bool failed = false;

  const auto draw = [&](const std::string& in) {
    return run({"soffice", profile, "--headless", "--infilter=draw_pdf_import", "--convert-to",
                "pdf:draw_pdf_Export", "--outdir", (dir / "draw").string(), in});
  };
  std::vector<std::pair<std::string, std::string>> inputs;
  for (int count : {1, 100}) {
    auto pdf = writer_pages(dir, fmt::format("writer-{}", count), count);
    if (!pdf) {
      fmt::print(stderr, "could not make the Writer pages of {} paragraphs\n", count);
      return 1;
    }
    inputs.emplace_back(fmt::format("Writer, {} paragraph{}", count, count == 1 ? "" : "s"), *pdf);
  }
  draw(inputs.front().second);  // the profile made once, outside the times
  const double soffice_start =
      best("soffice --version", [&] { return run({"soffice", profile, "--headless", "--version"}); }, failed);

  fmt::print("open, rewrite a paragraph of page 1 with styles, save; best of {} runs, Draw's start-up taken out\n",
             rounds);
  const std::string latin = "Rewritten by the bench: the lazy dog jumps over the quick brown fox.";
  for (const auto& [name, path] : inputs) {
    const auto bytes = file_bytes(path);
    if (!bytes) return 1;
    engine::EditParagraph edit;
    edit.page = 0;
    edit.paragraph = 0;
    edit.text = latin;
    varnosta::edit::StyleRange bold;
    bold.start = 24;
    bold.end = 28;
    bold.font_choice = varnosta::edit::FontChoice{true, 1, false};
    varnosta::edit::StyleRange red;
    red.start = 29;
    red.end = 33;
    red.fill_color = varnosta::edit::Rgb{1, 0, 0};
    edit.request.ranges = {bold, red};
    const double ours = best(name + ": ours", [&] { return engine_edit(bytes, edit, out); }, failed);
    const double t_draw = std::max(0.0, best(name + ": Draw", [&] { return draw(path); }, failed) - soffice_start);
    print_row(name + ", bold and red", ours, t_draw, "Draw");
  }

  // Thai: 2,000 characters drawn with the Thai face.
  std::ifstream face_file("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", std::ios::binary);
  const std::vector<std::uint8_t> face_bytes{std::istreambuf_iterator<char>(face_file), {}};
  if (face_bytes.empty()) {
    fmt::print(stderr, "Noto Sans Thai (fonts-noto-core) is missing\n");
    failed = true;
  } else {
    varnosta::fonts::set_script_face_provider_for_testing(
        [&](varnosta::fonts::ShapingScript script) -> std::optional<varnosta::fonts::BuiltinFace> {
          if (script != varnosta::fonts::ShapingScript::Thai) return std::nullopt;
          return varnosta::fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, face_bytes};
        });
    const std::string word = "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a";  // 10 characters
    std::string thai;
    for (int i = 0; i < 200; ++i) thai += word;
    const auto bytes = file_bytes(inputs.front().second);
    if (!bytes) return 1;
    engine::EditParagraph edit;
    edit.page = 0;
    edit.paragraph = 0;
    edit.text = thai;
    edit.request.font_resource = "builtin:thai";
    const double ours = best("Thai: ours", [&] { return engine_edit(bytes, edit, out); }, failed);
    const double t_draw =
        std::max(0.0, best("Thai: Draw", [&] { return draw(inputs.front().second); }, failed) - soffice_start);
    print_row("Writer, 1 paragraph, 2,000 Thai chars", ours, t_draw, "Draw");
    varnosta::fonts::set_script_face_provider_for_testing({});
  }
  if (failed) {
    fmt::print(stderr, "a run failed\n");
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
