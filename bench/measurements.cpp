// 2,000 measured distances (20 on each of 100 pages) made in one batch
// through the engine, committed and written, beside a `mutool run` script
// that creates as many Line annotations with the same ends, sets each one's
// line and updates its appearance, and saves incrementally (its start taken
// out). Prints both times and the ratio.
#include "blank_pages.hpp"
#include "engine_edit.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int pages = 100;
constexpr int per_page = 20;

engine::AddMeasurement distance(int page, int k) {
  engine::AddMeasurement m;
  m.kind = measure::MeasurementKind::Distance;
  const double y = 760 - 36 * k;
  m.record.page = static_cast<std::uint64_t>(page);
  m.record.points = {{50, y}, {120 + 9 * k, y - 10}};
  m.record.scale.distance_unit = "ft";
  m.record.scale.area_unit = "sq ft";
  m.record.scale.ratio = "1 in = 10 ft";
  m.record.scale.distance_factor = 10;
  m.record.scale.area_factor = 100;
  m.record.author = "Ana";
  return m;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-measurements", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-measurements");
  if (!folder) return 1;
  const std::string file = bench::blank_pages_file(pages);
  const std::filesystem::path in = *folder / "pages.pdf";
  std::ofstream(in, std::ios::binary) << file;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
  std::vector<engine::EditAction> actions;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) actions.push_back(distance(p, k));
  }
  std::string failure;
  std::size_t written = 0;
  const double ours = peer_timing::best_of(
      [&] { written = bench::engine_edit_size(bytes, engine::RunBatch("Measure", actions), failure); });
  const std::filesystem::path script = *folder / "lines.js";
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  for (var k = 0; k < {1}; ++k) {{\n"
      "    var y = 792 - (760 - 36 * k);\n"
      "    var a = page.createAnnotation('Line');\n"
      "    a.setLine([50, y], [120 + 9 * k, y + 10]);\n"
      "    a.setLineEndingStyles('OpenArrow', 'OpenArrow');\n"
      "    a.setContents('measured');\n"
      "    a.setAuthor('Ana');\n"
      "    a.update();\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages, per_page);
  const std::filesystem::path tiny = *folder / "tiny.js";
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  const std::string out = (*folder / "out.pdf").string();
  const double mutool = peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                               {"mutool", "run", tiny.string(), in.string(), out});
  fmt::print("{:<28} {:>10} {:>10} {:>7}\n", "measured distances", "ours s", "mutool s", "ratio");
  fmt::print("{:<28} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} on {} pages", actions.size(), pages), ours,
             mutool, mutool > 0 ? ours / mutool : 0.0);
  std::filesystem::remove_all(*folder);
  if (!failure.empty() || written == 0) {
    fmt::print(stderr, "bench-measurements: {}\n", failure.empty() ? "nothing was written" : failure);
    return 1;
  }
  return 0;
}
