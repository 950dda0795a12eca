#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The records of the measurement edits: number formats, scales, the
// measured comment's request and a page viewport's request.
namespace varnosta::measure {

// How the last unit of a chain shows its remainder.
enum class NumberFormatStyle : std::uint8_t { Decimal, Fraction, Round, Truncate };

// One display unit of a NumberFormat array.
struct NumberFormat {
  std::string unit;                 // U
  std::string thousands;            // RT
  std::string decimal;              // RD
  std::string prefix;               // PS, before the label
  std::string suffix;               // SS, after the label
  double factor = 1;                // C
  std::uint64_t precision = 100;    // D: power of ten, or a denominator
  bool keep_form = false;           // FD
  bool label_first = false;         // O: P when set, S otherwise
  NumberFormatStyle style = NumberFormatStyle::Decimal;  // F
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// Unit chains the user chose in place of the single-unit default.
struct MeasurementFormats {
  std::vector<NumberFormat> x;
  std::vector<NumberFormat> distance;
  std::vector<NumberFormat> area;
  std::optional<std::vector<NumberFormat>> y;
  double y_to_x = 1;  // CYX, used only with `y`
  friend bool operator==(const MeasurementFormats&, const MeasurementFormats&) = default;
};

// The scale of one measurement or viewport.
struct MeasurementScale {
  std::string distance_unit = "in";
  std::string area_unit = "sq in";
  std::string ratio;
  std::optional<MeasurementFormats> formats;
  double x_factor = 1.0 / 72;  // page units along x to base units
  double y_factor = 1.0 / 72;
  double distance_factor = 1;  // base units to the distance unit
  double area_factor = 1;      // squared base units to the area unit
  std::uint8_t precision = 2;
  friend bool operator==(const MeasurementScale&, const MeasurementScale&) = default;
};

// What is measured, in this order.
enum class MeasurementKind : std::uint8_t { Distance, Perimeter, Area };

using MeasurementPoint = std::pair<double, double>;

// The look of the measured comment: colours are red, green, blue in 0..1;
// what is left unset takes the comment kind's default.
struct CreationStyle {
  std::optional<std::array<double, 3>> fill;  // IC
  std::optional<std::array<double, 3>> colour;
  std::optional<double> opacity;       // stroke
  std::optional<double> fill_opacity;  // the stroke's when unset
  std::optional<double> width;
  friend bool operator==(const CreationStyle&, const CreationStyle&) = default;
};

// A measured distance, perimeter or area on a page.
struct MeasurementSpec {
  CreationStyle style;
  std::vector<MeasurementPoint> points;
  MeasurementScale scale;
  std::string label;
  std::string author;
  std::uint64_t page = 0;
  MeasurementKind kind = MeasurementKind::Distance;
  friend bool operator==(const MeasurementSpec&, const MeasurementSpec&) = default;
};

// A measurement viewport of a page: its rectangle (x1 < x2, y1 < y2) and
// name; the scale is the edit's.
struct Viewport {
  std::array<double, 4> rect{};
  std::string name;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

}  // namespace varnosta::measure
