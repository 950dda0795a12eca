// Every clean corpus file through compactar, extrair-paginas (page 1),
// proteger-com-senha and achatar, by `tolvanesk-motor run`: a refusal names
// its reason and writes nothing; a result is a file qpdf checks clean, with
// the pages it should have, whose page 1 pdftoppm draws as it drew the
// input's (PSNR of at least 50 dB at 30 dpi; 35 dB once comments and fields
// are drawn into the page, where poppler's own drawing of a field may
// differ), and a protected one opens only with its password. The other
// writing operations that keep every page are judged the same way, every
// page of one multi-page file in five and the text of every page.
#include "base_testing/corpus.hpp"
#include "base_testing/poppler_pages.hpp"
#include "base_testing/ppm_image.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Broken forms whose extracted page's form lists its fields otherwise, which
// poppler then draws anew for their NeedAppearances: a form whose field list
// is under another key, one whose list holds a number, and check boxes whose
// widgets have no /Parent back to their field (the copy follows /Parent up
// from the page's widgets).
const std::set<std::string> extracted_otherwise = {
    "qpdf/qpdf/qtest/qpdf/form-bad-fields-array.pdf",
    "qpdf/qpdf/qtest/qpdf/form-errors.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set-broken-out.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set-out.pdf",
};

// Files whose page 1 holds comments without an appearance stream, which
// each reader draws its own way: the icon of a note, straight lines or
// curves through an ink path's points, square or round ends of a highlight.
// Flattening writes the engine's drawing into the page, and poppler and
// MuPDF then draw that alike; page 1 differs from poppler's own drawing of
// the input there and only there. Their least PSNR once flattened.
const std::map<std::string, double> comments_drawn_their_own_way = {
    // A note, a highlight and an ink path; the rest of the page is drawn
    // the same to the pixel (33.5 dB).
    {"pypdf/024-annotations/annotated_pdf.pdf", 32},
};

// Forms that ask readers to draw their fields anew (NeedAppearances),
// which poppler does its own way where the engine draws them as MuPDF does:
// poppler fills a list box's chosen row black with white letters (ours
// light blue under dark ones), sets a single line lower in its box, sizes
// an automatic size bigger, leaves out the characters its fonts lack,
// leaves empty a field whose DA has no Tf, shows no radio button of a group
// whose value and states disagree, and builds a push button anew from its
// MK background. qpdf's own appearances for the same forms, flattened,
// draw further still from poppler's (28.0 dB for need-appearances.pdf),
// while MuPDF draws its appearances of the input and the flattened page
// within 34 to 38 dB of each other. Their least PSNR once flattened.
const std::map<std::string, double> fields_poppler_draws_anew = {
    // A text field, three radio buttons and check boxes, a value with
    // characters no standard font has, a list box, combo boxes (29.6 dB;
    // 38.0 dB leaving out the list box).
    {"qpdf/qpdf/qtest/qpdf/need-appearances.pdf", 29},
    {"qpdf/qpdf/qtest/qpdf/need-appearances-more.pdf", 29},
    {"qpdf/qpdf/qtest/qpdf/need-appearances-more2.pdf", 29},
    // qpdf's copies with appearances of its own, still asking for new ones
    // (poppler draws them as it draws need-appearances.pdf, to the pixel).
    {"qpdf/qpdf/qtest/qpdf/need-appearances-out.pdf", 29},
    {"qpdf/qpdf/qtest/qpdf/need-appearances-more-out.pdf", 29},
    // The same form with DA strings of an automatic size, a Tf without a
    // font and none at all (28.7 dB).
    {"qpdf/qpdf/qtest/qpdf/need-appearances-more3.pdf", 28},
    {"qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf", 29},
    {"qpdf/qpdf/qtest/qpdf/json-changed-need-appearances.pdf", 29},
    // A list box longer than its box, its last row cut by the frame
    // (30.2 dB).
    {"qpdf/qpdf/qtest/qpdf/more-choices.pdf", 29.5},
    {"qpdf/qpdf/qtest/qpdf/resource-from-dr.pdf", 29.5},
    // A push button whose own appearance is a cyan square, which MuPDF and
    // the engine draw; poppler paints its grey MK background (26.5 dB).
    {"pdfa/PDF_A-2b/6.4_Interactive_forms/6.4.1_General/veraPDF test suite 6-4-1-t02-fail-a.pdf", 26},
};

struct Tool {
  std::string op, options;
  bool one_page;   // the result has page 1 only
  bool password;   // the result opens with "abre" (owner "dono")
  double floor;    // the least PSNR of page 1
};

const Tool tools[] = {
    {"compactar", "{}", false, false, 50},
    {"extrair-paginas", R"({"paginas":[1]})", true, false, 50},
    {"proteger-com-senha", R"({"senha":"abre","senhaDoDono":"dono"})", false, true, 50},
    {"achatar", "{}", false, false, 35},
};

struct Shard {
  std::string collection;
  unsigned part = 0;
  unsigned parts = 1;
};

void PrintTo(const Shard& s, std::ostream* out) { *out << s.collection << "-" << s.part; }

class HeavyToolsSweep : public testing::TestWithParam<Shard> {};

TEST_P(HeavyToolsSweep, ResultsAreCleanAndDrawTheFirstPageAsBefore) {
  for (const char* p : {"qpdf", "pdftoppm", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE_CORPUS();
  const Shard& shard = GetParam();
  const base_testing::TempDir dir{"tools-sweep"};
  unsigned index = 0;
  unsigned written = 0;
  std::vector<std::string> bad;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!file.plain() || !file.is_pdf() || !file.path.starts_with(shard.collection + "/")) continue;
    if (index++ % shard.parts != shard.part) continue;
    if (file.bytes > 8u << 20 || !file.pages) continue;
    const fs::path in = base_testing::corpus_path(file);
    const std::optional<base_testing::PpmImage> before = base_testing::poppler_page(in, dir.path(), 1);
    for (const Tool& tool : tools) {
      const fs::path out = dir / "out.pdf";
      fs::remove(out);
      const auto r = motor_testing::run_motor(tool.op, tool.options, in, out);
      const std::string what = file.path + " (" + tool.op + ")";
      if (r.status != 0) {
        // A refusal names its reason; a crash or an unreadable answer is a fault.
        if (r.status != 2 || r.output.find(": ") == std::string::npos) bad.push_back(what + ": " + r.output);
        if (fs::exists(out)) bad.push_back(what + ": a refusal wrote a file");
        continue;
      }
      ++written;
      const std::string password = tool.password ? "--password=dono " : "";
      const auto check = run_command("qpdf --check " + password + q(out), 120);
      if (check.status != 0 && check.status != 3) bad.push_back(what + ": qpdf --check says " + check.output);
      const bool laid_out = base_testing::written_copies_drawn_otherwise(file.path);
      const auto pages = run_command("qpdf --show-npages " + password + q(out), 60);
      const std::string want = std::to_string(tool.one_page ? 1 : *file.pages) + "\n";
      if (pages.output != want && !laid_out) bad.push_back(what + ": " + pages.output + " pages, not " + want);
      if (tool.password && run_command("pdftotext -q -l 1 " + q(out) + " -", 60).status == 0) {
        bad.push_back(what + ": opens without its password");
      }
      if (!before || laid_out || (tool.one_page && extracted_otherwise.contains(file.path))) continue;
      const auto after = base_testing::poppler_page(out, dir.path(), 1, 30, tool.password ? "-upw abre " : "");
      const double psnr = after ? base_testing::psnr(*before, *after) : 0;
      double floor = tool.floor;
      if (tool.op == "achatar") {
        for (const auto* known : {&comments_drawn_their_own_way, &fields_poppler_draws_anew}) {
          if (const auto it = known->find(file.path); it != known->end()) floor = it->second;
        }
      }
      if (psnr < floor) bad.push_back(what + ": page 1 drawn otherwise, " + std::to_string(psnr) + " dB");
    }
  }
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << shard.collection << " part " << shard.part << ": " << written << " written" << listing << "\n";
  EXPECT_TRUE(bad.empty()) << listing;
}

// The other writing operations a person runs on any file, each of which
// keeps every page's drawing and text: page labels, the metadata, bookmarks
// and other programs' data sanitized away, a file joined to itself, marks
// put on and taken off, a file split into parts of two pages, the page order reversed twice, a protected copy
// unprotected. One step or two, each on the one before's result.
struct Step {
  std::string op, options;
  bool twice = false;  // the input given twice (juntar)
};

struct Chain {
  std::string name;
  std::vector<Step> steps;
  bool doubled = false;      // the result is the input's pages, then the same again
  bool copies_pages = false;  // the result's pages are copies into a new document
  bool parts = false;         // the result is documents one after the other, as the report's "partes" tell
};

const Chain chains[] = {
    {"rotulos", {{"rotulos", R"({"estilo":"i","prefixo":"p-","inicio":3})"}}},
    {"sanitizar", {{"sanitizar", R"({"categorias":["metadata","bookmarks","private-data"]})"}}},
    {"juntar", {{"juntar", R"({"nomes":["a.pdf","b.pdf"]})", true}}, true, true},
    {"dividir-pdf", {{"dividir-pdf", R"({"modo":"a-cada","aCada":2})"}}, false, true, true},
    {"marcas+tirar-marcas",
     {{"marcas", R"({"cabecalho":["","{pagina} de {total}",""],"rodape":["{bates}","",""],)"
                 R"("bates":{"inicio":42,"prefixo":"ABC"},"marca_dagua":{"texto":"CONFIDENCIAL","rotacao":0},)"
                 R"("fundo":{"cor":"#FFFFCC"}})"},
      {"tirar-marcas", "{}"}}},
    {"inverter+inverter", {{"inverter", "{}"}, {"inverter", "{}"}}},
    {"proteger+tirar-senha",
     {{"proteger-com-senha", R"({"senha":"abre","senhaDoDono":"dono"})"}, {"tirar-senha", R"({"senha":"dono"})"}}},
};

// Files whose page tree's root counts otherwise than its nodes hold, and
// the pages they hold: qpdf believes the count, the engine the pages found
// (and says so), so a copy of their pages into a new document counts them.
const std::map<std::string, std::uint64_t> pages_counted_otherwise = {
    // /Count 0 over one page.
    {"qpdf/qpdf/qtest/qpdf/many-nulls.pdf", 1},
};

// The pages a sweep draws of the shard's `index`-th file, of `n` pages:
// every page of one multi-page file in five (up to 40 pages), page 1 of the
// rest.
std::vector<std::optional<base_testing::PpmImage>> drawn_pages(const fs::path& in, const fs::path& dir,
                                                               std::uint64_t n, unsigned index) {
  const bool all_pages = n > 1 && n <= 40 && index % 5 == 0;
  std::vector<std::optional<base_testing::PpmImage>> pages;
  for (std::uint64_t p = 1; p <= (all_pages ? n : 1); ++p) pages.push_back(base_testing::poppler_page(in, dir, p));
  return pages;
}

// The pages the engine finds in a file qpdf counts.
std::uint64_t pages_found(const base_testing::CorpusFile& file) {
  const auto counted = pages_counted_otherwise.find(file.path);
  return counted != pages_counted_otherwise.end() ? counted->second : *file.pages;
}

// Whether the sweeps that judge every page take the file in the shard,
// counting the shard's files in `index`: files of at most 8 MB with pages,
// which poppler draws as any copy would and in good time.
bool judged_in(const base_testing::CorpusFile& file, const Shard& shard, unsigned& index) {
  if (!file.plain() || !file.is_pdf() || !file.path.starts_with(shard.collection + "/")) return false;
  if (index++ % shard.parts != shard.part) return false;
  if (file.bytes > 8u << 20 || !file.pages || base_testing::written_copies_drawn_otherwise(file.path)) return false;
  return !base_testing::poppler_hangs_on(file);
}

base_testing::CommandResult run_step(const Step& step, const fs::path& in, const fs::path& out) {
  return run_command(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + step.op + " --opcoes " +
                         shell_quote(step.options) + " --saida " + q(out) + " " + q(in) +
                         (step.twice ? " " + q(in) : ""),
                     300);
}

TEST_P(HeavyToolsSweep, OtherWritingOperationsKeepEveryPage) {
  for (const char* p : {"qpdf", "pdftoppm", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE_CORPUS();
  const Shard& shard = GetParam();
  const base_testing::TempDir dir{"tools-sweep-pages"};
  unsigned index = 0;
  unsigned written = 0;
  unsigned every_page = 0;
  std::vector<std::string> bad;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!judged_in(file, shard, index)) continue;
    const fs::path in = base_testing::corpus_path(file);
    const std::uint64_t qpdf_pages = *file.pages;
    const std::uint64_t n = pages_found(file);
    const std::vector<std::optional<base_testing::PpmImage>> before = drawn_pages(in, dir.path(), n, index);
    const auto text_before = base_testing::poppler_page_texts(in);
    if (before.size() > 1) ++every_page;
    for (const Chain& chain : chains) {
      const std::string what = file.path + " (" + chain.name + ")";
      fs::path from = in;
      fs::path out;
      bool refused = false;
      std::string last_output;
      for (std::size_t i = 0; i < chain.steps.size() && !refused; ++i) {
        out = dir / ("step" + std::to_string(i) + ".pdf");
        fs::remove(out);
        const auto r = run_step(chain.steps[i], from, out);
        last_output = r.output;
        if (r.status != 0) {
          if (r.status != 2 || r.output.find(": ") == std::string::npos) bad.push_back(what + ": " + r.output);
          if (fs::exists(out)) bad.push_back(what + ": a refusal wrote a file");
          refused = true;
        }
        from = out;
      }
      if (refused) continue;
      // The files written and the input page each of their pages shows.
      std::vector<std::pair<fs::path, std::vector<std::uint64_t>>> results;
      if (chain.parts) {
        const nlohmann::json report = nlohmann::json::parse(last_output, nullptr, false);
        const std::string bytes = base_testing::read_file_text(out);
        std::size_t at = 0;
        const nlohmann::json* partes = report.is_object() && report.contains("partes") ? &report["partes"] : nullptr;
        if (partes == nullptr || !partes->is_array()) {
          bad.push_back(what + ": no parts in " + last_output);
          continue;
        }
        std::vector<std::uint64_t> shown;
        for (const nlohmann::json& part : *partes) {
          const auto size = part.value("tamanho", std::uint64_t{0});
          if (at + size > bytes.size()) break;
          const fs::path one = dir / ("part" + std::to_string(results.size()) + ".pdf");
          std::ofstream(one, std::ios::binary) << bytes.substr(at, size);
          at += size;
          std::vector<std::uint64_t> sources;
          for (const nlohmann::json& page : part.value("paginas", nlohmann::json::array())) {
            sources.push_back(page.get<std::uint64_t>() - 1);
            shown.push_back(sources.back());
          }
          results.emplace_back(one, std::move(sources));
        }
        if (at != bytes.size() || shown.size() != n) {
          bad.push_back(what + ": the parts do not hold the " + std::to_string(n) + " pages in " + last_output);
          continue;
        }
      } else {
        std::vector<std::uint64_t> sources;
        for (std::uint64_t p = 0; p < (chain.doubled ? 2 * n : n); ++p) sources.push_back(p % n);
        results.emplace_back(out, std::move(sources));
      }
      // A broken form's copied pages list its fields anew, which poppler
      // then draws anew for their NeedAppearances (MuPDF and Ghostscript
      // draw input and copy alike).
      const bool form_anew = chain.copies_pages && extracted_otherwise.contains(file.path);
      for (const auto& [result, sources] : results) {
        ++written;
        const auto check = run_command("qpdf --check " + q(result), 120);
        if (check.status != 0 && check.status != 3) bad.push_back(what + ": qpdf --check says " + check.output);
        const auto pages = run_command("qpdf --show-npages " + q(result), 60);
        // A result that keeps the input's page tree keeps its count.
        const std::uint64_t counted_pages = chain.copies_pages || qpdf_pages == n ? sources.size() : qpdf_pages;
        if (pages.output != std::to_string(counted_pages) + "\n") {
          bad.push_back(what + ": " + pages.output + " pages, not " + std::to_string(counted_pages));
          continue;
        }
        if (form_anew) continue;
        for (std::uint64_t p = 1; p <= sources.size(); ++p) {
          const std::uint64_t source = sources[p - 1];
          if (source >= before.size() || !before[source]) continue;
          const auto after = base_testing::poppler_page(result, dir.path(), p);
          const double psnr = after ? base_testing::psnr(*before[source], *after) : 0;
          if (psnr < 50) {
            bad.push_back(what + ": page " + std::to_string(p) + " drawn otherwise, " + std::to_string(psnr) + " dB");
          }
        }
        const auto text_after = base_testing::poppler_page_texts(result);
        if (text_before && text_after && text_before->size() == n) {
          bool same = text_after->size() == sources.size();
          for (std::size_t p = 0; same && p < sources.size(); ++p) {
            same = (*text_after)[p] == (*text_before)[sources[p]];
          }
          if (!same) bad.push_back(what + ": the text of its pages differs from the input's");
        } else if (text_before && !text_after) {
          bad.push_back(what + ": pdftotext reads the input, not the result");
        }
      }
    }
  }
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << shard.collection << " part " << shard.part << ": " << written << " written, every page of "
            << every_page << " files" << listing << "\n";
  // A shard whose every run was refused judged nothing.
  EXPECT_GT(written, 0u);
  EXPECT_TRUE(bad.empty()) << listing;
}

// The writing operations that change the drawing by design, each judged by
// what it should change and nothing more, on the pages drawn as above (every
// page of one multi-page file in five, page 1 of the rest):
// - substituir puts page 1 of the shard's previous file in place of page 1:
//   that page draws and reads as the source page, the others as before;
// - caixa crops every page by margins of 5, 10, 15 and 20 pixels at 30 dpi:
//   the crop box is the media box shrunk by them, the media box, the turn
//   and the text are kept (pdftotext reads the media box), the page draws
//   as before and its crop box as that part of it;
// - corrigir-linhas-finas draws strokes under 1 point at 1 point: the
//   geometry and the text are kept, a page draws as before within a looser
//   floor at 30 dpi, and page 1 at 150 dpi (a point is two pixels there)
//   has no fewer pixels of ink than before;
// - converter-cores to grey, comments and pictures too: the geometry and
//   the text are kept, no pixel keeps a colour (but the forms listed below,
//   by name), and the page's greys draw as the input's greys do.
namespace by_design {

// caixa's margins: left, bottom, right, top, in points; 2.4 points make a
// pixel at 30 dpi.
constexpr const char* margins = R"({"margens":[12,24,36,48]})";
constexpr std::array<double, 4> margin_points = {12, 24, 36, 48};
constexpr std::array<int, 4> margin_pixels = {5, 10, 15, 20};

// The part of `image` at (x, y), `w` by `h` pixels, cut to its bounds.
base_testing::PpmImage region(const base_testing::PpmImage& image, int x, int y, int w, int h) {
  base_testing::PpmImage part;
  part.width = std::max(0, std::min(w, image.width - x));
  part.height = std::max(0, std::min(h, image.height - y));
  part.rgb.reserve(static_cast<std::size_t>(part.width) * part.height * 3);
  for (int row = y; row < y + part.height; ++row) {
    const auto* from = image.rgb.data() + (static_cast<std::size_t>(row) * image.width + x) * 3;
    part.rgb.insert(part.rgb.end(), from, from + static_cast<std::size_t>(part.width) * 3);
  }
  return part;
}

// The drawing of the crop box beside the part of the media box's drawing
// it shows, where the margins fall once the page is turned by `rotation`;
// 0 when its size is not the media box's less the margins. The four
// outermost rows and columns on each side are left out: poppler clips the
// crop box's drawing there, and a stroke along the page's edge comes out a
// pixel apart (41.8 dB for page 2 of minimal-signed-restrictions-removed.pdf
// with one row left out, 80.8 dB with four).
double psnr_inside(const base_testing::PpmImage& media, const base_testing::PpmImage& crop, int rotation) {
  const auto [l, b, r, t] = margin_pixels;
  const int turn = ((rotation % 360) + 360) % 360;
  const auto [x, y] = turn == 90    ? std::pair{b, l}
                      : turn == 180 ? std::pair{r, b}
                      : turn == 270 ? std::pair{t, r}
                                    : std::pair{l, t};
  const bool across = turn % 180 != 0;
  if (std::abs(crop.width - (media.width - (across ? b + t : l + r))) > 1 ||
      std::abs(crop.height - (media.height - (across ? l + r : b + t))) > 1) {
    return 0;
  }
  constexpr int edge = 4;
  const int w = std::min(crop.width, media.width - x) - 2 * edge;
  const int h = std::min(crop.height, media.height - y) - 2 * edge;
  if (w <= 0 || h <= 0) return 99;
  return base_testing::psnr(region(media, x + edge, y + edge, w, h), region(crop, edge, edge, w, h));
}

// The picture in greys, by the weights of ITU-R BT.601.
base_testing::PpmImage greys(const base_testing::PpmImage& image) {
  base_testing::PpmImage grey = image;
  for (std::size_t k = 0; k + 2 < grey.rgb.size(); k += 3) {
    const int v = (299 * image.rgb[k] + 587 * image.rgb[k + 1] + 114 * image.rgb[k + 2] + 500) / 1000;
    grey.rgb[k] = grey.rgb[k + 1] = grey.rgb[k + 2] = static_cast<std::uint8_t>(v);
  }
  return grey;
}

// The pixels whose channels part by more than 3.
std::size_t coloured_pixels(const base_testing::PpmImage& image) {
  std::size_t n = 0;
  for (std::size_t k = 0; k + 2 < image.rgb.size(); k += 3) {
    const int lo = std::min({image.rgb[k], image.rgb[k + 1], image.rgb[k + 2]});
    const int hi = std::max({image.rgb[k], image.rgb[k + 1], image.rgb[k + 2]});
    n += hi - lo > 3 ? 1 : 0;
  }
  return n;
}

// The pixels of ink: those more than 32 away, in some channel, from the
// colour most of the page has.
std::size_t ink_pixels(const base_testing::PpmImage& image) {
  std::map<std::uint32_t, std::size_t> counts;
  const auto colour = [&](std::size_t k) {
    return (std::uint32_t{image.rgb[k]} << 16) | (std::uint32_t{image.rgb[k + 1]} << 8) | image.rgb[k + 2];
  };
  for (std::size_t k = 0; k + 2 < image.rgb.size(); k += 3) ++counts[colour(k)];
  std::uint32_t paper = 0xffffff;
  std::size_t most = 0;
  for (const auto& [c, count] : counts) {
    if (count > most) most = count, paper = c;
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k + 2 < image.rgb.size(); k += 3) {
    const std::uint32_t c = colour(k);
    bool ink = false;
    for (int shift : {16, 8, 0}) ink = ink || std::abs(int((c >> shift) & 0xff) - int((paper >> shift) & 0xff)) > 32;
    n += ink ? 1 : 0;
  }
  return n;
}

bool same_box(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > 0.011) return false;
  }
  return true;
}

// The page 1 of the shard's previous file, which substituir brings in.
struct Source {
  fs::path path;
  base_testing::PpmImage page;  // without its comments, links and fields
  std::string text;
  bool bare;  // its comments, links and fields draw nothing (nor read)
};

// caixa: files whose crop box poppler draws otherwise than that part of
// the media box, the engine having written only the box (pdfinfo reads it
// as asked), and the least PSNR: 19 pixels of one small drawing, with the
// comments and fields hidden (48.9 dB).
const std::map<std::string, double> crop_drawn_otherwise = {
    {"qpdf/qpdf/qtest/qpdf/annotations-rotated-270.pdf", 48},
};

// substituir: files whose page 1 poppler draws through the other file's
// output intent (its OutputIntents, a profile of the whole document that
// the page does not take along), and the least PSNR of that page. The
// previous file of the shard is named.
const std::map<std::string, double> drawn_through_another_intent = {
    // From ...-t01-pass-d.pdf, whose intent is a CMYK profile; this file has
    // none (44.8 dB; 99 dB once pass-d's intent is renamed away).
    {"pdfa/PDF_A-2b/6.2_Graphics/6.2.4.3_Uncalibrated_-Device_colour_spaces/veraPDF test suite 6-2-4-3-t01-pass-e.pdf",
     44},
    // From ...-t02-pass-d.pdf, which has no intent; this file's is Adobe RGB
    // (42.2 dB).
    {"pdfa/PDF_A-2b/6.2_Graphics/6.2.4.3_Uncalibrated_-Device_colour_spaces/veraPDF test suite 6-2-4-3-t02-pass-e.pdf",
     42},
    // From 6-2-4-5-t01-pass-c.pdf, whose intent is FOGRA27 CMYK; this
    // file's is Adobe RGB (43.7 dB).
    {"pdfa/PDF_A-2b/6.2_Graphics/6.2.9_XObjects/6.2.9.1_Form_XObjects/veraPDF test suite 6-2-9-1-t01-fail-a.pdf", 43},
};

// corrigir-linhas-finas: the least PSNR of a page at 30 dpi. A stroke under
// a point drawn at a point covers up to 0.42 pixel of its width instead of
// a tenth of one, which darkens each pixel it crosses by up to 40 %: forms
// whose every box is a hairline fall lowest (21.4 dB for the hundreds of
// boxes of pikepdf-form_210966.pdf, 23.0 dB for page 3 of form-mod1.pdf),
// where the first drawn blank falls to 11.3 dB. A sparse page loses little
// drawn blank (24.1 dB for page 1 of form-mod1.pdf): thinner strokes or
// anything left out are told by the count of pixels of ink at 150 dpi,
// which may not fall, and by the text.
constexpr double thickened_floor = 20;

// converter-cores: the least PSNR of a page's greys against the greys of
// the input as poppler draws it. An RGB JPEG turned grey is encoded anew
// (43.98 dB at worst, shared-form-split-2.pdf), and ICC-based colours and
// colours under a document's output intent reach grey through their own
// numbers where poppler applies the profile (42.6 dB at worst,
// 6-2-4-3-t02-pass-a.pdf).
constexpr double grey_floor = 40;

// Pages in CMYK, whose grey is the standard's 1 - min(1, 0.3c + 0.59m +
// 0.11y + k) where poppler draws CMYK through its own approximation of
// printed inks, which makes pure cyan, magenta and yellow lighter or
// darker than that; their least PSNR.
const std::map<std::string, double> cmyk_drawn_otherwise = {
    // Stripes of pure inks in a CMYK image (26.0 dB).
    {"qpdf/qpdf/qtest/qpdf/image-streams.pdf", 25},
    {"qpdf/qpdf/qtest/qpdf/image-streams-small.pdf", 25},
    // A photograph in CMYK (32.1 dB).
    {"pypdf/023-cmyk-image/cmyk-image.pdf", 31},
};

// Forms whose fields poppler draws anew (NeedAppearances) with a text
// colour they inherit from their parent field or the form's DA, which
// keeps its colour: a page's conversion writes no entry of a field or form
// that other pages may share. The pixels of colour they show.
const std::map<std::string, std::size_t> inherited_field_colours = {
    // The form's DA, blue, for its three fields (162 pixels).
    {"qpdf/qpdf/qtest/qpdf/default-da-q.pdf", 162},
    // A radio group's DA, dark blue-grey, for its buttons (3 pixels).
    {"qpdf/qpdf/qtest/qpdf/button-set-out.pdf", 3},
    {"qpdf/qpdf/qtest/qpdf/button-set-broken-out.pdf", 3},
};

}  // namespace by_design

TEST_P(HeavyToolsSweep, OperationsThatChangeTheDrawingChangeOnlyWhatTheySay) {
  using namespace by_design;
  for (const char* p : {"qpdf", "pdftoppm", "pdftotext", "pdfinfo"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE_CORPUS();
  const Shard& shard = GetParam();
  const base_testing::TempDir dir{"tools-sweep-design"};
  unsigned index = 0;
  std::map<std::string, unsigned> written;
  std::map<std::string, unsigned> refusals;  // by operation and reason
  std::vector<std::string> bad;
  std::optional<Source> source;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!judged_in(file, shard, index)) continue;
    const fs::path in = base_testing::corpus_path(file);
    const std::uint64_t qpdf_pages = *file.pages;
    const std::uint64_t n = pages_found(file);
    const std::vector<std::optional<base_testing::PpmImage>> before = drawn_pages(in, dir.path(), n, index);
    const std::uint64_t judged = before.size();
    const auto text_before = base_testing::poppler_page_texts(in);
    const bool texts = text_before && text_before->size() == n;
    const auto boxes_before = base_testing::poppler_page_boxes(in, judged);
    const std::optional<Source> previous = std::move(source);
    source.reset();
    const auto bare_page = base_testing::poppler_page(in, dir.path(), 1, 30, "-hide-annotations ");
    const bool bare = before[0] && bare_page && base_testing::psnr(*before[0], *bare_page) == 99;
    if (bare_page && texts) source = Source{in, *bare_page, (*text_before)[0], bare};

    // Runs one operation: whether it wrote a file that qpdf checks clean,
    // with `want_pages` pages; its report in `report`.
    nlohmann::json report;
    const auto run = [&](const std::string& op, const std::string& options, const std::vector<fs::path>& inputs,
                         const fs::path& out, std::uint64_t want_pages) {
      fs::remove(out);
      const auto r = motor_testing::run_motor_on(op, options, inputs, out);
      report = r.report;
      const std::string what = file.path + " (" + op + ")";
      if (r.status != 0) {
        if (r.status != 2 || r.output.find(": ") == std::string::npos) bad.push_back(what + ": " + r.output);
        if (fs::exists(out)) bad.push_back(what + ": a refusal wrote a file");
        ++refusals[op + ": " + r.output.substr(0, r.output.find_first_of("0123456789\n"))];
        return false;
      }
      ++written[op];
      const auto check = run_command("qpdf --check " + q(out), 120);
      if (check.status != 0 && check.status != 3) bad.push_back(what + ": qpdf --check says " + check.output);
      const auto pages = run_command("qpdf --show-npages " + q(out), 60);
      if (pages.output != std::to_string(want_pages) + "\n") {
        bad.push_back(what + ": " + pages.output + " pages, not " + std::to_string(want_pages));
        return false;
      }
      return true;
    };
    // The text of every page as the input's, page 1's as `first` when given.
    const auto same_text = [&](const std::string& op, const fs::path& out, const std::string* first = nullptr) {
      if (!texts) return;
      const auto after = base_testing::poppler_page_texts(out);
      std::vector<std::string> want = *text_before;
      if (first != nullptr) want[0] = *first;
      if (!after) {
        bad.push_back(file.path + " (" + op + "): pdftotext reads the input, not the result");
      } else if (*after != want) {
        bad.push_back(file.path + " (" + op + "): the text of its pages differs from the input's");
      }
    };
    // Each judged page's media and crop boxes and turn as the input's, or
    // the crop box that caixa's margins make of the media box.
    const auto same_geometry = [&](const std::string& op, const fs::path& out, bool cropped) {
      if (!boxes_before) return;
      const auto after = base_testing::poppler_page_boxes(out, judged);
      if (!after) {
        bad.push_back(file.path + " (" + op + "): pdfinfo reads no boxes");
        return;
      }
      for (std::uint64_t p = 0; p < judged; ++p) {
        const auto& was = (*boxes_before)[p];
        const auto& is = (*after)[p];
        std::array<double, 4> crop = was.crop;
        if (cropped) {
          crop = {was.media[0] + margin_points[0], was.media[1] + margin_points[1], was.media[2] - margin_points[2],
                  was.media[3] - margin_points[3]};
        }
        if (!same_box(is.media, was.media) || !same_box(is.crop, crop) || is.rotation != was.rotation) {
          bad.push_back(file.path + " (" + op + "): page " + std::to_string(p + 1) + " has other boxes");
        }
      }
    };
    const auto drawn = [&](const std::string& op, std::uint64_t p, double psnr, double floor) {
      if (psnr < floor) {
        bad.push_back(file.path + " (" + op + "): page " + std::to_string(p) + " drawn otherwise, " +
                      std::to_string(psnr) + " dB");
      }
    };

    const fs::path out = dir / "out.pdf";
    // Replacing copies the page in and deletes the copy, which writes the
    // page tree anew: its count is the pages found.
    if (previous && before[0] && run("substituir", R"({"paginas":[1],"de":[1]})", {in, previous->path}, out, n)) {
      const std::string from = "substituir, page 1 of " + previous->path.lexically_relative(base_testing::corpus_dir()).string();
      // The page keeps its own comments, links and fields over the
      // content that comes in: page 1 is judged without them, and its text
      // where neither page's draw anything.
      if (bare && previous->bare) same_text(from, out, &previous->text);
      for (std::uint64_t p = 1; p <= judged; ++p) {
        const base_testing::PpmImage* want = p == 1 ? &previous->page : before[p - 1] ? &*before[p - 1] : nullptr;
        if (want == nullptr) continue;
        const auto after = base_testing::poppler_page(out, dir.path(), p, 30, p == 1 ? "-hide-annotations " : "");
        const auto intent = drawn_through_another_intent.find(file.path);
        const double floor = p == 1 && intent != drawn_through_another_intent.end() ? intent->second : 50;
        drawn(from, p, after ? base_testing::psnr(*want, *after) : 0, floor);
      }
    }
    if (run("caixa", margins, {in}, out, qpdf_pages)) {
      same_text("caixa", out);
      same_geometry("caixa", out, true);
      for (std::uint64_t p = 1; p <= judged; ++p) {
        if (!before[p - 1] || !boxes_before) continue;
        const auto after = base_testing::poppler_page(out, dir.path(), p);
        drawn("caixa", p, after ? base_testing::psnr(*before[p - 1], *after) : 0, 50);
        // Without comments, links and fields, which poppler draws otherwise
        // when it draws the crop box alone (45.1 dB for
        // rotated-shared-annotations-1.pdf; 99 dB without them).
        const auto bare_media =
            p == 1 ? bare_page : base_testing::poppler_page(in, dir.path(), p, 30, "-hide-annotations ");
        const auto crop = base_testing::poppler_page(out, dir.path(), p, 30, "-cropbox -hide-annotations ");
        if (!bare_media) continue;
        const auto known = crop_drawn_otherwise.find(file.path);
        drawn("caixa, the crop box", p, crop ? psnr_inside(*bare_media, *crop, (*boxes_before)[p - 1].rotation) : 0,
              known != crop_drawn_otherwise.end() ? known->second : 50);
      }
    }
    if (run("corrigir-linhas-finas", R"({"limite":1,"largura":1})", {in}, out, qpdf_pages)) {
      same_text("corrigir-linhas-finas", out);
      same_geometry("corrigir-linhas-finas", out, false);
      for (std::uint64_t p = 1; p <= judged; ++p) {
        if (!before[p - 1]) continue;
        const auto after = base_testing::poppler_page(out, dir.path(), p);
        drawn("corrigir-linhas-finas", p, after ? base_testing::psnr(*before[p - 1], *after) : 0, thickened_floor);
      }
      const auto fine_before = base_testing::poppler_page(in, dir.path(), 1, 150);
      const auto fine_after = base_testing::poppler_page(out, dir.path(), 1, 150);
      if (fine_before && fine_after) {
        const std::size_t was = ink_pixels(*fine_before);
        const std::size_t is = ink_pixels(*fine_after);
        if (is + fine_before->rgb.size() / 3000 < was) {
          bad.push_back(file.path + " (corrigir-linhas-finas): page 1 has " + std::to_string(is) +
                        " pixels of ink at 150 dpi, " + std::to_string(was) + " before");
        }
      }
    }
    if (run("converter-cores", R"({"para":"cinza","comentarios":true})", {in}, out, qpdf_pages)) {
      same_text("converter-cores", out);
      same_geometry("converter-cores", out, false);
      for (std::uint64_t p = 1; p <= judged; ++p) {
        if (!before[p - 1]) continue;
        const auto after = base_testing::poppler_page(out, dir.path(), p);
        const auto inherited = inherited_field_colours.find(file.path);
        const std::size_t allowed = inherited != inherited_field_colours.end() ? inherited->second : 0;
        if (after && coloured_pixels(*after) > allowed) {
          bad.push_back(file.path + " (converter-cores): page " + std::to_string(p) + " keeps " +
                        std::to_string(coloured_pixels(*after)) + " pixels of colour");
        }
        const auto cmyk = cmyk_drawn_otherwise.find(file.path);
        drawn("converter-cores", p, after ? base_testing::psnr(greys(*before[p - 1]), greys(*after)) : 0,
              cmyk != cmyk_drawn_otherwise.end() ? cmyk->second : grey_floor);
      }
    }
  }
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << shard.collection << " part " << shard.part << ":";
  for (const auto& [op, count] : written) std::cout << " " << op << " " << count;
  for (const auto& [reason, count] : refusals) std::cout << "\n  refused " << count << " times, " << reason;
  std::cout << listing << "\n";
  // A shard whose every run of an operation was refused judged nothing of
  // it; corrigir-linhas-finas refuses whole collections that draw no
  // stroke under a point (the PDF/A and signed files), naming why.
  for (const char* op : {"substituir", "caixa", "converter-cores"}) {
    EXPECT_GT(written[op], 0u) << op << " wrote nothing";
  }
  EXPECT_TRUE(bad.empty()) << listing;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyToolsSweep,
                         testing::Values(Shard{"pypdf"}, Shard{"pdfa"}, Shard{"signed"}, Shard{"xfa"},
                                         Shard{"qpdf", 0, 6}, Shard{"qpdf", 1, 6}, Shard{"qpdf", 2, 6},
                                         Shard{"qpdf", 3, 6}, Shard{"qpdf", 4, 6}, Shard{"qpdf", 5, 6}));

}  // namespace
