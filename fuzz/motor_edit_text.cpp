// Fuzzes the rewrite of a text block: the first line of the input is the
// options (block 0 of page 1 given a short text when they do not parse), the
// rest the PDF.
#include "motor_options_input.hpp"

#include <cstdlib>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto in = fuzz_motor::split_options_line(data, size, {{"pagina", 1}, {"bloco", 0}, {"texto", "novo texto"}});
  const ByteView inputs[] = {in.pdf};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::EditarTexto, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  if (!report.is_object() || !r->pdf || !report["fonte"].is_string() || !report["letrasSemFonte"].is_string()) {
    std::abort();
  }
  return 0;
}
