// 2,000 measured distances (20 on each of 100 pages) made in one batch
// through the engine, committed and written, beside a `mutool run` script
// that creates as many Line annotations with the same ends, sets each one's
// line and updates its appearance, and saves incrementally (its start taken
// out). Prints both times and the ratio.
#include "mutool_annotations.hpp"

#include <fmt/format.h>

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
  std::vector<engine::EditAction> actions;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) actions.push_back(distance(p, k));
  }
  return bench::run_annotation_bench("bench-measurements", "measured distances", "Measure", actions,
                                     "    a = page.createAnnotation('Line');\n"
                                     "    a.setLine([50, y], [120 + 9 * k, y + 10]);\n"
                                     "    a.setLineEndingStyles('OpenArrow', 'OpenArrow');\n"
                                     "    a.setContents('measured');\n",
                                     pages, per_page);
}
