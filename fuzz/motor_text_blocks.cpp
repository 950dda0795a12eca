// Fuzzes the listing of a page's text blocks: the first line of the input is
// the options (page 1 with its font programs and summaries when they do not
// parse), the rest the PDF.
#include "motor_options_input.hpp"

#include <cstdlib>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto in = fuzz_motor::split_options_line(data, size, {{"pagina", 1}, {"fontes", true}});
  const ByteView inputs[] = {in.pdf};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::BlocosDeTexto, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  if (!report.is_object() || !report["blocos"].is_array() || r->pdf) std::abort();
  if (!report["fontes"].is_array() || !report["assinaturas"].is_array()) std::abort();
  std::size_t i = 0;
  for (const auto& b : report["blocos"]) {
    if (b["indice"] != i++ || !b["caixa"].is_array() || b["caixa"].size() != 4) std::abort();
    // A block's font program is an entry of the page's list.
    if (const auto& f = b["recurso"]; !f.is_null() && !(f.is_number_unsigned() && f.get<std::size_t>() < report["fontes"].size())) {
      std::abort();
    }
  }
  return 0;
}
