// Fuzzes the worker's request reader on an in-memory stream, then the input
// count, the options and the operations that need no document.
#include "tolvanesk-motor/run_operation.hpp"
#include "tolvanesk-motor/worker.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::size_t at = 0;
  const ByteReader reader = [&](std::uint8_t* out, std::size_t n) -> std::optional<std::size_t> {
    const std::size_t k = std::min(n, size - at);
    if (k > 0) std::memcpy(out, data + at, k);
    at += k;
    return k;
  };
  auto request = read_worker_request(reader);
  if (at > size) std::abort();
  if (!request) {
    if (request.error().text.empty()) std::abort();
    return 0;
  }
  const std::vector<ByteView> inputs = request->inputs();
  if (inputs.size() != request->sizes.size()) std::abort();
  if (!check_input_count(request->operation, inputs.size())) return 0;
  auto options = parse_options_text(request->options_text);
  if (!options) return 0;
  switch (request->operation) {
    case Operation::FonteDoDocumento:
    case Operation::LerArea:
    case Operation::AplicarTexto:
    case Operation::ReconhecerFontes: {
      auto r = run_operation(MotorRequest{request->operation, inputs, *options});
      if (r && r->report.empty()) std::abort();
      break;
    }
    default: break;
  }
  return 0;
}
