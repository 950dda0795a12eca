#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The records of the measurement edits, passed on unchanged by the edit
// runner.
namespace varnosta::measure {

// The measurement kinds, in this order.
enum class MeasurementKind : std::uint8_t { Distance, Perimeter, Area };

// A page scale: so many page points are so many units.
struct ScaleRecord {
  double page_distance = 72;
  double real_distance = 1;
  std::string unit = "in";
  std::uint8_t precision = 2;
};

struct MeasurementRecord {
  std::uint64_t page = 0;
  std::vector<std::pair<double, double>> points;
  ScaleRecord scale;
  std::optional<std::array<double, 3>> colour;
};

// A measurement viewport of a page: its rectangle and scale.
struct Viewport {
  std::array<double, 4> rect{};
  std::optional<std::string> name;
  ScaleRecord scale;
};

}  // namespace varnosta::measure
