// The worker's export request read from its standard input, past the
// operations' 64 KiB input cap of motor-request: the header (format, name,
// language, the PDF's size), then the export of the PDF as the worker runs
// it, whose writers this build may lack. A request reads only with one
// input, and every refusal is a coded line.
#include "tolvanesk-motor/export_task.hpp"

#include "motor-protocol/protocol.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{4} << 20)) return 0;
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
  if (!request->export_job) return 0;
  const std::vector<ByteView> inputs = request->inputs();
  check(inputs.size() == 1);
  auto exported = run_export(inputs.front(), *request->export_job);
  if (!exported) check(read_refusal_line(motor_error_line(exported.error())).has_value());
  return 0;
}
