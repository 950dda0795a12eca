// A notation evaluated with values from the input: the first line is the
// notation or the name list, each further line a value text that every
// name designates in turn.
#include "forms/notation.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::forms;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t end = text.find('\n');
  const std::string notation = text.substr(0, end);
  std::vector<std::string> values;
  for (std::size_t at = end; at != std::string::npos && at < text.size();) {
    const std::size_t next = text.find('\n', at + 1);
    values.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  std::size_t turn = 0;
  const NameLookup lookup = [&](std::string_view) {
    if (values.empty()) return std::vector<std::string>{};
    return std::vector<std::string>{values[turn++ % values.size()]};
  };
  const auto tokens = parse_simplified_field_notation(notation);
  if (const auto result = evaluate_notation(tokens, lookup); result && !std::isfinite(*result)) __builtin_trap();
  std::vector<std::string> names;
  for (const NotationToken& t : tokens) {
    if (t.kind == NotationTokenKind::Name) names.push_back(t.name);
  }
  for (int op = 0; op < 5; ++op) (void)evaluate_simple_calculate(static_cast<SimpleCalcOp>(op), names, lookup);
  for (const std::string& v : values) {
    if (const auto n = read_af_number(v)) (void)calculated_number_text(*n);
  }
  return 0;
}
