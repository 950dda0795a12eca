// Fuzzes the document font builder's outline tracer: loops made of the bytes.
#include "tolvanesk-motor/fuzz_entry_glifos.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  tolvanesk::motor::trace_outlines_for_testing(std::span(data, size));
  return 0;
}
