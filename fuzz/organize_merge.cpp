// juntar's merge of a fuzzed document with itself and with its first page.
#include "organize/merge_documents.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

// Passes the same opened document as two merge inputs, one whole and one limited to page 0, so
// source must outlive the inputs that point to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   pdf::SecurityCredentials::none(), 1 << 18);
  if (!source) return 0;
  auto count = organize::page_count(*source);
  if (!count || *count > 64) return 0;
  std::vector<organize::MergeInput> inputs;
  inputs.push_back({"a.pdf", &*source, std::nullopt});
  inputs.push_back({"b.pdf", &*source, std::vector<std::uint64_t>{0}});
  // Without pages, index 0 would not exist, so the second input selects an empty list instead.
  if (*count == 0) inputs.back().pages->clear();
  (void)organize::import_pages_carrying(inputs);
  return 0;
}
