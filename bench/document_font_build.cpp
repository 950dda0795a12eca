// Document fonts from page images: the building form (glyph rasters, traced
// and analysed faces, TrueType files) over a page drawn in Liberation Serif
// at 48 px per em and over pypdf's 002 rendered at 300 dpi, beside potrace
// tracing the same images (the tracer a user would pick to turn glyph
// pictures into outlines).
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/operacoes.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

// One picture in two forms, so both sides work on the same page: `rgba` is the raw pixels our
// operation reads, `pbm` the bitmap potrace reads. `options` goes into the request unchanged.
struct Page {
  std::string name;
  std::filesystem::path rgba, pbm;
  std::uint64_t width = 0, height = 0;
  nlohmann::json options;
};

// A missing file needs no check of its own: it leaves the text empty, which does not parse, so it
// ends as nullopt like malformed JSON.
std::optional<nlohmann::json> read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns exceptions off, so bad input gives a discarded value to test for.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("document-font-build", {"/usr/bin/python3", "potrace", "convert", "pdftoppm", "mutool"}))
    return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-document-font-build");
  if (!folder) return 1;
  const std::string source = TOLVANESK_SOURCE_DIR;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans";
  const std::string serif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  std::vector<Page> pages;
  const auto f = *folder;
  // The script leaves page.png, page.rgba and opts.json in the folder. If a step fails, this page
  // is left out and the other can still be measured.
  if (peer_timing::shell("/usr/bin/python3 " + peer_timing::q(source + "/libs/tolvanesk-motor/tests/pagina_sintetica.py") +
                         " make " + peer_timing::q(f)) &&
      peer_timing::shell("convert " + peer_timing::q(f / "page.png") + " " + peer_timing::q(f / "page.pbm"))) {
    auto options = read_json(f / "opts.json");
    if (options) pages.push_back({"synthetic page", f / "page.rgba", f / "page.pbm", (*options)["largura"],
                                  (*options)["altura"], *options});
  }
  const std::string pdf = source + "/../shared/corpus/pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  // The && chain stops at the first failing step, so the block below runs only when the pixels,
  // the bitmap, the lines and the size have all been made.
  if (std::filesystem::exists(pdf) &&
      peer_timing::shell("pdftoppm -r 300 -singlefile -png " + peer_timing::q(pdf) + " " + peer_timing::q(f / "p")) &&
      peer_timing::shell("convert " + peer_timing::q(f / "p.png") + " -depth 8 rgba:" + peer_timing::q(f / "p.rgba")) &&
      peer_timing::shell("convert " + peer_timing::q(f / "p.png") + " " + peer_timing::q(f / "p.pbm")) &&
      peer_timing::shell(peer_timing::q(source + "/scripts/page-lines") + " " + peer_timing::q(pdf) + " 1 300 > " +
                         peer_timing::q(f / "lines.json")) &&
      peer_timing::shell("identify -format '%w %h' " + peer_timing::q(f / "p.png") + " > " + peer_timing::q(f / "size"))) {
    // The size file holds two numbers, such as "2550 3300" for a Letter page at 300 dpi. If they
    // cannot be read, w or h stays 0 and the page is dropped.
    std::ifstream size(f / "size");
    std::uint64_t w = 0, h = 0;
    size >> w >> h;
    auto lines = read_json(f / "lines.json");
    if (lines && w > 0 && h > 0) {
      nlohmann::json options = *lines;
      options["largura"] = w;
      options["altura"] = h;
      // The 3 is the place of Liberation Serif in the `files` list built further down, counting
      // from 0, so the two must change together. The suffix u makes it an unsigned JSON number.
      options["apoio"] = {{"comum", {{"arquivo", 3u}, {"chave", "liberation-serif"}, {"alturaX", 0.459}, {"alturaMaiuscula", 0.662}}}};
      pages.push_back({"pypdf 002 at 300 dpi", f / "p.rgba", f / "p.pbm", w, h, options});
    }
  }
  const auto regular = peer_timing::read_file(dejavu + ".ttf");
  const auto bold = peer_timing::read_file(dejavu + "-Bold.ttf");
  const auto liberation = peer_timing::read_file(serif);
  for (const Page& page : pages) {
    const auto pixels = peer_timing::read_file(page.rgba);
    // The order is fixed: pixels at 0, then the regular, bold and serif fonts at 1, 2 and 3, as
    // the options refer to files by number.
    const std::vector<ByteView> files{pixels, regular, bold, liberation};
    std::size_t bytes = 0;
    const double ours = peer_timing::best_of([&] {
      // The request is built inside the timed body, so copying the input files and options counts
      // towards our time.
      const auto r = run_operation_with(
          MotorRequest{Operation::FonteDoDocumento, copied_input_files(files), page.options},
          default_services());
      // Stays 0 when the operation fails or returns no bytes; otherwise it is the size from the
      // last round.
      bytes = r && r->pdf ? r->pdf->size() : 0;
      if (!r) fmt::print("document font build: {}: {}\n", page.name, motor_error_line(r.error()));
    });
    const double peer = peer_timing::peer_time({"potrace", "-s", "-o", "/dev/null", page.pbm.string()},
                                               {"potrace", "--version"});
    // `page` is const, so looking up "linhas" cannot add it: the options of every page must
    // already have that key. The 1e-9 floor keeps the ratio finite when the peer's time comes out
    // as 0.
    fmt::print("document font build: {} ({} × {} px, {} lines, {} font bytes) {:.3f} s; potrace -s {:.3f} s (ratio {:.3f})\n",
               page.name, page.width, page.height, page.options["linhas"].size(), bytes, ours, peer,
               ours / std::max(peer, 1e-9));
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
