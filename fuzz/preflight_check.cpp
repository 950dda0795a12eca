// The PDF/A check of a fuzzed file at both levels.
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"

#include <cstddef>
#include <cstdint>

// Opens the bytes without credentials and runs the Pdfa2b check, then the Pdfa3b check, on the
// same document object. Both results are dropped, so a run fails only by crashing or tripping a
// sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  (void)preflight::check_pdfa_document(*document, preflight::PdfaLevel::Pdfa2b);
  (void)preflight::check_pdfa_document(*document, preflight::PdfaLevel::Pdfa3b);
  return 0;
}
