// The PDF/A conversion of a fuzzed file (the seeds have one page each), at both
// levels, and the save of what it made.
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "preflight/convert_to_pdfa.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  for (const preflight::PdfaLevel level : {preflight::PdfaLevel::Pdfa2b, preflight::PdfaLevel::Pdfa3b}) {
    pdf::CosDocument copy = *document;
    auto converted = preflight::convert_to_pdfa(copy, level);
    if (converted) (void)pdf::save_document(copy, pdf::SaveOptions{});
  }
  return 0;
}
