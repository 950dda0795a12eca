// A measured distance, perimeter or area and a page viewport with points
// drawn from the input's first bytes, made on the fuzzed document of the
// comment-edit targets built from the rest.
#include "annot_edit_input.hpp"
#include "measure/measure_annotation.hpp"
#include "measure/viewports.hpp"

#include <cstddef>
#include <cstdint>

using namespace varnosta;

namespace {

// Splits the input into a 48-byte request and the document to work on, and drops anything shorter.
// The request is read a byte at a time, so the order of the reads fixes what each byte controls.
// The viewport call follows on the same document and reuses the scale of the measurement, whatever
// the first call returned.
constexpr std::size_t request_bytes = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < request_bytes) return 0;
  std::size_t at = 0;
  // At most 33 of the 48 bytes are used, 22 of them by 11 points.
  const auto next = [&] { return at < request_bytes ? data[at++] : std::uint8_t{0}; };
  auto document = annot_fuzz::open_fuzzed(data + request_bytes, size - request_bytes);
  if (!document) return 0;

  measure::MeasurementSpec spec;
  const std::uint8_t head = next();
  spec.kind = static_cast<measure::MeasurementKind>(head % 3);
  // A head of 69 gives kind 0 and page 2 (69 >> 2 is 17), and its 0x40 bit repeats the first point
  // at the end.
  spec.page = (head >> 2) % 3;
  const std::uint8_t count = next() % 12;
  for (std::uint8_t i = 0; i < count; ++i) {
    spec.points.emplace_back(annot_fuzz::coordinate(next()), annot_fuzz::coordinate(next()));
  }
  if ((head & 0x40) != 0 && !spec.points.empty()) spec.points.push_back(spec.points.front());
  spec.scale.precision = next() % 8;
  // Adding 1 in int keeps both factors within 1 to 256, so they are never zero.
  spec.scale.distance_factor = 1 + next();
  spec.scale.area_factor = 1 + next();
  spec.label = std::string(next() % 4 == 0 ? 513 : 3, 'l');
  const annot::NewAnnotationMeta meta{"00000000-0000-4000-8000-000000000000", std::nullopt};
  (void)measure::measure_annotation(*document, spec, meta);

  const std::array<double, 4> rect{annot_fuzz::coordinate(next()), annot_fuzz::coordinate(next()),
                                   annot_fuzz::coordinate(next()), annot_fuzz::coordinate(next())};
  (void)measure::set_page_viewports(*document, next() % 3, rect, "fuzz", spec.scale);
  return 0;
}
