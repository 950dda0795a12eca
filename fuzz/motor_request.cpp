// Fuzzes the worker's request reader on an in-memory stream, then the checks
// of a request and every one of the twenty operations on what passes them:
// recursos, criar and tirar-marcas run whole, the others as far as their
// option checks and the engine services this build has. No office converter
// is ever found, so nothing outside the process starts.
#include "tolvanesk-motor/fuzz_entry.hpp"
#include "tolvanesk-motor/worker.hpp"
#include "fuzz_check.hpp"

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
  check(at <= size);
  if (!request) {
    check(!request.error().text.empty());
    return 0;
  }
  const std::vector<ByteView> inputs = request->inputs();
  check(inputs.size() == request->sizes.size());
  if (!check_inputs(request->operation, inputs)) return 0;
  auto options = parse_options_text(request->options_text);
  if (!options) return 0;
  check(options->is_object());
  auto r = run_operation_without_office_for_testing(
      MotorRequest{request->operation, copied_input_files(inputs), *options});
  if (r) {
    check(!r->report.empty());
    // The answer frames and reads back whole.
    const auto framed = frame_answer(r->report, r->pdf ? ByteView(*r->pdf) : ByteView());
    const auto back = read_answer(framed);
    check(back && back->report == r->report);
  } else {
    check(read_refusal_line(motor_error_line(r.error())).has_value());
  }
  return 0;
}
