// Merging identical objects over every object of a fuzzed document, with
// and without the existing objects as targets.
#include "organize/dedupe.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  std::vector<pdf::CosObjectId> ids;
  const std::vector<std::uint32_t> numbers = pdf::list_object_numbers(*document);
  if (numbers.size() > 4096) return 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Odd runs give only every other object, so that the rest are existing ones.
    if (size % 2 == 1 && i % 2 == 0) continue;
    ids.push_back({numbers[i], pdf::object_generation(*document, numbers[i])});
  }
  organize::dedupe_objects(*document, ids, size % 2 == 1);
  return 0;
}
