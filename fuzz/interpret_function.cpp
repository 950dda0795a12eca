// Reads the input as a PDF object (a function dictionary or stream, with
// the data after "stream" as written) and evaluates the function built
// from it on a few input lists, among them the inputs named by the last
// bytes.
#include "tovrin-interpret/function.hpp"
#include "tovrin-syntax/object_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  syntax::SyntaxReader reader(syntax::ByteView(data, size));
  auto object = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  if (!object) return 0;
  auto function = interpret::build_function_fresh(*object);
  if (!function) return 0;
  std::vector<float> inputs;
  for (std::size_t k = 0; k < 8 && k < size; ++k) inputs.push_back(static_cast<float>(data[size - 1 - k]) / 64.0F - 1.0F);
  for (std::size_t count = 0; count <= inputs.size(); ++count) {
    (void)interpret::evaluate_function(*function, std::span<const float>(inputs.data(), count));
  }
  return 0;
}
