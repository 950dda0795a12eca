// Fuzzes applying text to a scanned area: the first line of the input is
// the options (an area of two placed lines when they do not parse), the rest
// is the font package that `lido.fontes` points into. Every answer is one of
// the two report shapes, and every variant points inside the package.
#include "motor_options_input.hpp"
#include "fuzz_check.hpp"

#include <cstdlib>

using namespace tolvanesk::motor;

namespace {

// Written as text, so that its whole numbers read unsigned as the page's do.
nlohmann::json fallback_options() {
  return nlohmann::json::parse(R"({"lido":{"papel":[255,255,255],"documento":{"comum":0},
    "linhas":[
      {"texto":"uma linha","caixa":[0,0,100,10],"tinta":[0,0,0],"negrito":false,"tamanho":10,"medidas":null,"posicao":[8,0]},
      {"texto":"outra linha","caixa":[0,12,100,10],"tinta":[0,0,0],"negrito":false,"tamanho":10,"medidas":null,"posicao":[8,0]}],
    "fontes":[{"chave":"f","dados":[0,64],"avancos":[["l",0.3]],"ascendente":0.8,"descendente":-0.2,"base":{}}]}})");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  auto in = fuzz_motor::split_options_line(data, size, fallback_options());
  const ByteView inputs[] = {in.pdf};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::AplicarTexto, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  check(report.is_object() && report.contains("variantes") && report["variantes"].is_array());
  if (report.contains("precisa")) {
    check(report.size() == 2 && report["precisa"]["medidas"].is_array());
  } else {
    check(report.size() == 3 && report["rascunhos"].is_array() && report["blocos"].is_array());
  }
  const std::size_t package = r->pdf ? r->pdf->size() : 0;
  std::size_t end = 0;
  for (const auto& v : report["variantes"]) {
    const auto& dados = v["dados"];
    check(dados.is_array() && dados.size() == 2 && dados[0].get<std::size_t>() == end);
    end += dados[1].get<std::size_t>();
  }
  check(end == package);
  return 0;
}
