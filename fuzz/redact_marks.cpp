// A fuzzed file's redaction marks read, then removed on a copy: once the
// removal succeeds, no mark may be left.
#include "pdf/open_document.hpp"
#include "redact/marks.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const redact::MarkReading reading = redact::read_redaction_marks(*document);
  for (const redact::RedactionMark& mark : reading.marks) {
    if (mark.areas.empty() || mark.quadding > 2) __builtin_trap();
  }
  pdf::CosDocument copy = *document;
  if (auto removed = redact::remove_redaction_marks(copy); removed) {
    if (*removed == 0 || !redact::list_redaction_marks(copy).empty()) __builtin_trap();
  }
  return 0;
}
