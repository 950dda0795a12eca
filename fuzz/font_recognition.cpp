// Fuzzes font recognition: the first line of the input is the options (two
// signatures with shapes when they do not parse); the rest is split at its
// first NUL into the font catalogue and the drawings package. Every answer
// is `fontes` or `precisa`, and a `precisa` never lists a drawing twice.
#include "motor_options_input.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace tolvanesk::motor;

namespace {

template <typename Key>
void check_once(const nlohmann::json& needs, Key key) {
  std::set<std::string> seen;
  for (const auto& n : needs) check(seen.insert(key(n)).second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  // Written as text, so that its whole numbers read unsigned as the page's do.
  nlohmann::json fallback = nlohmann::json::parse(R"({"documento":true,
    "assinaturas":[
      {"fonte":"A","larguras":{"a":0.5,"b":0.55,"c":0.5,"d":0.55,"e":0.5,"f":0.3},"formas":["a","e"],"alturaX":0.5},
      {"fonte":"B","larguras":[["a",0.5],["b",0.55],["c",0.5],["d",0.55],["e",0.5],["f",0.3]],"negrito":true}],
    "desenhos":{"pdf":[{"assinatura":0,"letra":"a","dados":[0,4154]}]}})");
  auto in = fuzz_motor::split_options_line(data, size, std::move(fallback));
  const ByteView body = in.pdf;
  const auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  const auto cut = static_cast<std::size_t>(nul - body.begin());
  const ByteView catalogue = body.first(cut);
  const ByteView drawings = cut < body.size() ? body.subspan(cut + 1) : ByteView{};
  const ByteView inputs[] = {catalogue, drawings};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::ReconhecerFontes, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  check(report.is_object() && report.size() == 1);
  if (report.contains("fontes")) {
    std::set<std::string> names;
    for (const auto& entry : report["fontes"]) {
      check(entry.is_array() && entry.size() == 2 && entry[1].is_object());
      check(names.insert(entry[0].get<std::string>()).second);
    }
    return 0;
  }
  const auto& precisa = report["precisa"];
  check(precisa.is_object() && precisa["pdf"].is_array() && precisa["faces"].is_array());
  check_once(precisa["pdf"], [](const nlohmann::json& n) { return n.dump(); });
  check_once(precisa["faces"], [](const nlohmann::json& n) { return n.dump(); });
  return 0;
}
