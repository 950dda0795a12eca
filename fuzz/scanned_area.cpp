// Fuzzes the reading of a scanned area: the first line of the input is the
// options (a small default when they do not parse), then two bytes give the
// area's width and height (1 to 32 pixels), then its pixels (paper where the
// input ends); the rest is the font catalogue, the drawings package and the
// font package at once. The size always fits the pixels, so every call
// reaches the reading.
#include "motor_options_input.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  auto in = fuzz_motor::split_options_line(
      data, size, {{"escala", 1}, {"caixa", {0, 0, 100, 100}}, {"linhas", {{"ab", {{0, 0}, {1, 1}}}}}});
  const ByteView body = in.pdf;
  const std::uint64_t w = body.size() > 0 ? body[0] % 32 + 1 : 8;
  const std::uint64_t h = body.size() > 1 ? body[1] % 32 + 1 : 8;
  const std::size_t from = std::min<std::size_t>(2, body.size());
  const std::size_t raster_bytes = static_cast<std::size_t>(w * h * 4);
  std::vector<std::uint8_t> raster(raster_bytes, 250);
  const std::size_t have = std::min(raster_bytes, body.size() - from);
  std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(from), have, raster.begin());
  const ByteView rest = body.subspan(from + have);
  in.options["largura"] = w;
  in.options["altura"] = h;
  const ByteView inputs[] = {raster, rest, rest, rest};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::LerArea, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  check(report.is_object());
  if (report.contains("invertida")) {
    check(report.size() == 1 && report["invertida"].is_boolean());
    return 0;
  }
  if (report.contains("precisa")) {
    check(report.size() == 1 && report["precisa"].is_object() && report["precisa"].size() == 1);
    return 0;
  }
  check(report["linhas"].is_array() && report["familia"] == "helvetica" && report["papel"].is_object());
  for (const auto& line : report["linhas"]) {
    check(line["texto"].is_string() && line["caixa"].is_object() && line["tinta"].is_object());
    check(line["emPixels"].is_object());
  }
  return 0;
}
