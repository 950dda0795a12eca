// A measurement scale with unit chains drawn from the input, checked and,
// when it passes, written as a Measure dictionary and used to format values
// drawn from the rest.
#include "measure/number_format.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

using namespace varnosta;

namespace {

// A cursor over the input that the helpers below share and advance, so the order of their calls
// decides what each byte means. Reads past the end give zero, so a short input still fills a whole
// scale. The entry point stops if validation rejects that scale; otherwise it builds the
// dictionary and formats values until the input is used up.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  double real() {
    double v = 0;
    // With fewer than eight bytes left, the result is 0 and the cursor stays put.
    if (size - std::min(at, size) >= sizeof v) {
      std::memcpy(&v, data + at, sizeof v);
      at += sizeof v;
    }
    return v;
  }
};

double factor(Bytes& in) {
  const std::uint8_t b = in.next();
  switch (b % 8) {
    case 0: return in.real();
    case 1: return 1e-12;
    case 2: return 1e12;
    case 3: return std::numeric_limits<double>::quiet_NaN();
    // The remainder of b by 8 is 4 to 7 here, so the result runs from 1 to 9.75 and is never zero:
    // 30 gives 7.5.
    default: return static_cast<double>(b % 40) / 4;
  }
}

std::string text(Bytes& in) {
  static constexpr std::array<std::string_view, 8> pieces = {"ft", " ", ",", ".", "\t", "\xC2\xA0", "\xC3\xA9", ""};
  std::string out;
  const std::uint8_t n = in.next() % 30;
  for (std::uint8_t i = 0; i < n; ++i) out += pieces[in.next() % pieces.size()];
  return out;
}

measure::NumberFormat format(Bytes& in) {
  measure::NumberFormat f;
  f.unit = text(in);
  f.thousands = text(in);
  f.decimal = text(in);
  f.prefix = text(in);
  f.suffix = text(in);
  f.factor = factor(in);
  const std::uint8_t d = in.next();
  // Values below 200 are used as they are; the rest become a single high bit, from 200 giving 256
  // up to 255 giving 2^63.
  f.precision = d < 200 ? d : (std::uint64_t{1} << (d % 64));
  const std::uint8_t flags = in.next();
  f.keep_form = (flags & 1) != 0;
  f.label_first = (flags & 2) != 0;
  f.style = static_cast<measure::NumberFormatStyle>((flags >> 2) % 4);
  return f;
}

std::vector<measure::NumberFormat> chain(Bytes& in) {
  std::vector<measure::NumberFormat> out(in.next() % 10);
  for (auto& f : out) f = format(in);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  measure::MeasurementScale s;
  s.distance_unit = text(in);
  s.area_unit = text(in);
  s.ratio = text(in);
  s.x_factor = factor(in);
  s.y_factor = factor(in);
  s.distance_factor = factor(in);
  s.area_factor = factor(in);
  s.precision = in.next() % 9;
  if ((in.next() & 1) != 0) {
    measure::MeasurementFormats f;
    f.x = chain(in);
    f.distance = chain(in);
    f.area = chain(in);
    // When this bit is clear, y keeps its default, so scales with and without a separate y chain
    // are both tried.
    if ((in.next() & 1) != 0) f.y = chain(in);
    f.y_to_x = factor(in);
    s.formats = std::move(f);
  }
  if (!measure::validate_measurement_scale(s)) return 0;
  (void)measure::build_measure_dictionary(s);
  // The loop ends even when real() can't advance, because next() takes at least one byte each
  // round.
  while (in.at < in.size) {
    const double value = std::fabs(in.real());
    const auto kind = static_cast<measure::MeasurementKind>(in.next() % 3);
    // NaN, infinite and huge values are skipped, but their bytes are already consumed.
    if (std::isfinite(value) && value < 1e60) (void)measure::format_measured_value(value, kind, s);
  }
  return 0;
}
