// Loads the input as an ICC profile with N from its last byte (1 to 4,
// also the unsupported 2) and, when it loads, converts a few pixels through
// its byte and float transforms.
#include "tovrin-interpret/icc.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  if (size < 2) return 0;
  const std::uint64_t n = 1 + data[size - 1] % 4;
  auto profile = interpret::load_icc_profile(std::span<const std::uint8_t>(data, size - 1), n);
  if (!profile) return 0;
  std::vector<std::uint8_t> in(n * 16);
  for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::uint8_t>(k * 37);
  std::vector<std::uint8_t> out(3 * 16);
  (void)interpret::icc_convert_bytes(*profile, in, out);
  std::vector<float> fin(n * 16);
  for (std::size_t k = 0; k < fin.size(); ++k) fin[k] = static_cast<float>(k % 11) / 10.0F;
  std::vector<float> fout(3 * 16);
  (void)interpret::icc_convert_floats(*profile, fin, fout);
  return 0;
}
