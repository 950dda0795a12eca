// Fuzzes the push below a grown paragraph: the first line of the input is
// the options (block 0 of page 1 given a text that runs over several lines
// of a narrow width when they do not parse), the rest the PDF, whose page
// carries the drawings, clips, images and paragraphs to push.
#include "motor_options_input.hpp"

#include <cstdlib>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto in = fuzz_motor::split_options_line(
      data, size,
      {{"pagina", 1}, {"bloco", 0}, {"largura", 120}, {"texto", "um texto novo bem mais longo que desce por linhas"}});
  const ByteView inputs[] = {in.pdf};
  auto r = run_operation_without_office_for_testing(
      MotorRequest{Operation::EditarTexto, copied_input_files(inputs), in.options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  if (!report.is_object() || !r->pdf) std::abort();
  const auto& moved = report["empurrados"];
  const auto& drawings = report["desenhosDescidos"];
  if (!moved.is_number_unsigned() || !drawings.is_number_unsigned() || drawings.get<std::uint64_t>() > moved.get<std::uint64_t>()) {
    std::abort();
  }
  const auto& reason = report["motivo"];
  if (!reason.is_null() && reason != "pagina" && reason != "desenho") std::abort();
  // A push that moved something was not stopped.
  if (moved.get<std::uint64_t>() > 0 && !reason.is_null()) std::abort();
  return 0;
}
