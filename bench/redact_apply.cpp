// Applying redaction marks on 1, 50 and 500 pages of a 500-page file (a
// corpus text page repeated with `qpdf --empty --pages`), one mark over the
// first word of each marked page. Timed: the walk (apply_redaction_marks on
// the document), the engine's batch "Apply redactions" (the walk, its
// check of the written result, and the commit), and the full save; the
// check is the batch less the walk and the save. Beside them python3-fitz
// applying the same marks and saving, and `qpdf` rewriting the file, each
// round timing ours and then the peers.
// `--only N` times only the batch on N marked pages, without the peers (for
// a profiler).
#include "bench_support.hpp"
#include "redact_pages.hpp"

#include "content/pages.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/apply.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

// The length of the file the page is repeated into, and so the largest number of pages that can
// carry a mark.
constexpr int pages = 500;
constexpr int rounds = 3;

// Opens the unmarked file and adds the marks itself, so its first figure covers loading each page,
// adding the mark and applying it, but not opening the file. PDF y grows upwards and fitz y
// downwards, so the box is flipped: on a page 792 high, y from 700 to 712 becomes 80 to 92. The
// last line carries the two times that main reads back.
const char* fitz_script = R"(
import sys, time, fitz
path, out, marked, x0, y0, x1, y1 = sys.argv[1], sys.argv[2], int(sys.argv[3]), *map(float, sys.argv[4:8])
doc = fitz.open(path)
start = time.perf_counter()
for number in range(marked):
    page = doc.load_page(number)
    h = page.rect.height
    page.add_redact_annot(fitz.Rect(x0, h - y1, x1, h - y0))
    page.apply_redactions()
cut = time.perf_counter() - start
start = time.perf_counter()
doc.save(out)
print("times", cut, time.perf_counter() - start)
)";

// The file with one Redact annotation over `area` on each of the first
// `marked` pages.
std::optional<pdf::ByteBuffer> with_marks(const pdf::SharedBuffer& bytes, int marked, const std::array<double, 4>& area) {
  // Builds the input for one page count, outside all timings. Any step that fails gives nullopt,
  // and main then stops.
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  const std::vector<pdf::CosObjectId> ids = content::list_page_ids(*document);
  // Bounded by the real page count as well, so asking for more marks than there are pages marks
  // them all.
  for (int p = 0; p < marked && p < static_cast<int>(ids.size()); ++p) {
    pdf::CosDictionary mark;
    pdf::dict_set(mark, "Type", pdf::CosObject::name("Annot"));
    pdf::dict_set(mark, "Subtype", pdf::CosObject::name("Redact"));
    pdf::CosArray rect;
    // The four numbers go in as they come, so area must already be in the order of a PDF
    // rectangle: left, bottom, right, top.
    for (double v : area) rect.push_back(pdf::CosObject::real(v));
    pdf::dict_set(mark, "Rect", pdf::CosObject::array(std::move(rect)));
    // Three components make this an RGB colour, here black, for filling the area once the mark is
    // applied.
    pdf::dict_set(mark, "IC", pdf::CosObject::array({pdf::CosObject::integer(0), pdf::CosObject::integer(0),
                                                     pdf::CosObject::integer(0)}));
    const pdf::CosObjectId id = pdf::add_new_object(*document, pdf::CosObject::dictionary(std::move(mark)));
    const auto page_id = ids[static_cast<std::size_t>(p)];
    // A copy of the page is edited and then put back with replace_object; changing the copy alone
    // would leave the document as it was.
    pdf::CosObject page = *pdf::get_object(*document, page_id.number, page_id.generation);
    // Sets the whole Annots entry, so annotations the page already had are no longer listed and
    // the mark is the only one.
    pdf::dict_set(*page.as_dictionary(), "Annots", pdf::CosObject::array({pdf::CosObject::reference(id.number, 0)}));
    if (!pdf::replace_object(*document, page_id.number, page_id.generation, std::move(page))) return std::nullopt;
  }
  document->require_full_rewrite();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = fs::path(bench::corpus_folder(argc, argv)) / "pypdf" / "026-latex-multicolumn" /
                          "multicolumn.pdf";
  // The process number in the name keeps two runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-redact-apply-{}", ::getpid());
  const fs::path many = dir / "many.pdf";
  // This has to come before the script is written: main does not create the folder itself, nor
  // many.pdf, which the fitz script opens later.
  const auto repeated = bench::repeated_page_file(source, pages, dir);
  if (!repeated) return 1;
  const pdf::SharedBuffer& bytes = repeated->bytes;
  const std::array<double, 4> area = repeated->area;
  const fs::path script = dir / "fitz_apply.py";
  // The shared prelude goes first, then the script, as one Python file.
  std::ofstream(script) << bench::fitz_prelude << fitz_script;
  // The usual cost of starting qpdf, the quickest part of its run to mistake for work; time_run is
  // given it to take out of each rewrite.
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 5);
  std::vector<int> counts = {1, 50, 500};
  std::optional<int> only;
  // Stops one short of the end, so a value always follows the option. If it is given more than
  // once, the last one counts.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--only") only = std::atoi(argv[i + 1]);
  }
  if (only) counts = {*only};

  for (const int marked : counts) {
    auto marked_bytes = with_marks(bytes, marked, area);
    if (!marked_bytes) {
      fmt::print(stderr, "could not mark {} pages\n", marked);
      return 1;
    }
    // The marked file is also put on disk for qpdf; our own runs use the bytes in memory, and the
    // engine is given the path beside them.
    const fs::path marked_path = dir / fmt::format("marked-{}.pdf", marked);
    std::ofstream(marked_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(marked_bytes->data()), static_cast<std::streamsize>(marked_bytes->size()));
    // One read-only buffer serves all the rounds, so each starts from the same marked file. It
    // takes the bytes over, which is why they are written to disk first.
    auto shared = std::make_shared<const pdf::ByteBuffer>(std::move(*marked_bytes));
    // Each figure keeps its own minimum over the rounds, so the ones printed together may come
    // from different rounds. The 1e9 start also marks a figure that was never measured.
    double walk = 1e9;
    double save = 1e9;
    double batch = 1e9;
    double qpdf_rewrite = 1e9;
    double fitz_cut = 1e9;
    double fitz_save = 1e9;
    bench::ProgramRun fitz_run;
    // Each round times ours, then the peers: a machine that slows down
    // slows both.
    for (int round = 0; round < rounds; ++round) {
      // Opened anew each round, because applying the marks changes the document and a second pass
      // would find none left to apply.
      auto document = pdf::open_document(shared, pdf::SecurityCredentials::none());
      if (!document) return 1;
      // The profiler's path: the session and the opening stay off the clock, and the continue
      // skips the walk, the save and the peers.
      if (only) {
        engine::EngineSession session = engine::session_new();
        engine::set_scripts_off(session, true);
        auto opened = engine::open_for_editing(session, marked_path.string(), shared);
        if (!opened) return 1;
        const auto batch_start = bench::Clock::now();
        if (!engine::apply_batch_with_history(session, *opened, engine::ApplyRedactions{std::nullopt})) return 1;
        batch = std::min(batch, bench::seconds_since(batch_start));
        continue;
      }
      const auto start = bench::Clock::now();
      auto report = redact::apply_redaction_marks(*document, std::nullopt);
      if (!report) {
        fmt::print(stderr, "{} pages: {}\n", marked, report.error().text());
        return 1;
      }
      walk = std::min(walk, bench::seconds_since(start));
      // Saves the document the walk has just cut, so it must follow the walk; timed before it, the
      // save would measure a file still holding the removed text.
      const auto save_start = bench::Clock::now();
      if (!pdf::save_document(*document, pdf::SaveOptions{})) return 1;
      save = std::min(save, bench::seconds_since(save_start));

      // The engine opens the marked bytes for itself in a new session, since the document above
      // has already had its marks applied. Opening is again outside the clock, so batch holds only
      // the applying, checking and committing.
      engine::EngineSession session = engine::session_new();
      engine::set_scripts_off(session, true);
      auto opened = engine::open_for_editing(session, marked_path.string(), shared);
      if (!opened) return 1;
      const auto batch_start = bench::Clock::now();
      auto applied = engine::apply_batch_with_history(session, *opened, engine::ApplyRedactions{std::nullopt});
      if (!applied) {
        fmt::print(stderr, "{} pages: {}\n", marked, applied.error().text());
        return 1;
      }
      batch = std::min(batch, bench::seconds_since(batch_start));
      qpdf_rewrite = std::min(qpdf_rewrite, bench::time_run({"qpdf", marked_path.string(),
                                                             (dir / "qpdf_out.pdf").string()},
                                                            qpdf_start)
                                                .seconds);
      const fs::path times = dir / "fitz_times.txt";
      // The script's standard output goes to the times file, which is read once the program has
      // ended. It is given many.pdf and the same area and page count, so it cuts the same words as
      // ours.
      const auto run = bench::run_program(
          {"/usr/bin/python3", script.string(), many.string(), (dir / "fitz_out.pdf").string(),
           std::to_string(marked), fmt::format("{}", area[0]), fmt::format("{}", area[1]), fmt::format("{}", area[2]),
           fmt::format("{}", area[3])},
          600, times.string());
      // Kept whatever the outcome, so that the message below can say how the last round ended.
      fitz_run = run;
      double c = 0;
      double s = 0;
      // Both numbers must be read after a clean exit; a run that broke off leaves the figures as
      // they were.
      if (run.exit_status == 0 && std::sscanf(bench::fitz_times(bench::read_text(times)).c_str(), "%lf %lf", &c, &s) == 2) {
        fitz_cut = std::min(fitz_cut, c);
        fitz_save = std::min(fitz_save, s);
      }
    }
    if (only) {
      fmt::print("marks on {} of {} pages: batch {:.3f} s\n", marked, pages, batch);
      continue;
    }
    // The check cannot be timed alone, so it is what remains of the batch: 2.0 s less a walk of
    // 0.5 and a save of 0.3 gives 1.2. As the three minimums may come from different rounds, the
    // rest can fall below zero and is held at 0.
    const double check = std::max(0.0, batch - walk - save);
    fmt::print("marks on {} of {} pages: walk {:.3f} s, check {:.3f} s, save {:.3f} s (batch {:.3f} s)\n", marked,
               pages, walk, check, save, batch);
    // True when at least one round gave times. Unless the check was held at 0, walk, check and
    // save add up to the batch, so the ratio sets our whole batch against fitz cutting and saving.
    if (fitz_cut < 1e9) {
      fmt::print("  python3-fitz apply_redactions {:.3f} s, save {:.3f} s; ratio walk+check+save / fitz {:.2f}\n",
                 fitz_cut, fitz_save, (walk + check + save) / (fitz_cut + fitz_save));
    } else {
      fmt::print("  python3-fitz did not run to the end ({})\n",
                 fitz_run.timed_out ? std::string("600 s time limit")
                                    : fmt::format("exit status {}", fitz_run.exit_status));
    }
    // Only the save is set against qpdf, which rewrites the marked file without applying anything.
    fmt::print("  qpdf rewriting the file {:.3f} s; ratio save / qpdf {:.2f}\n", qpdf_rewrite, save / qpdf_rewrite);
  }
  fs::remove_all(dir);
  return 0;
}
