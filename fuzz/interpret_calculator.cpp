// Parses the input as a calculator program and runs it on a stack of
// four numbers taken from its first bytes.
#include "tovrin-interpret/calculator.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  syntax::SyntaxReader reader(syntax::ByteView(data, size));
  std::uint64_t parse_budget = interpret::calc_parse_budget;
  auto program = interpret::parse_calculator_program(reader, parse_budget, 0);
  if (!program) return 0;
  interpret::CalcStack stack;
  for (std::size_t k = 0; k < 4; ++k) {
    const float v = k < size ? static_cast<float>(data[k]) / 16.0F - 8.0F : 0.5F;
    stack.entries[stack.count++] = interpret::CalcValue{false, false, v};
  }
  std::uint64_t budget = interpret::calc_run_budget;
  (void)interpret::run_calculator(*program, stack, budget, 0);
  return 0;
}
