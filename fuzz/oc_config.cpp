// The optional-content properties of a fuzzed file rewritten without its
// hidden groups: either a refusal, or no removable group is left in the
// group list.
#include "pdf/open_document.hpp"
#include "content/optional_content.hpp"
#include "redact/hidden_info.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  auto catalog = redact::resolve_catalog(*document);
  if (!catalog) return 0;
  auto properties = redact::resolved_dictionary_entry(*document, catalog->dictionary, "OCProperties");
  if (!properties) return 0;
  const std::vector<pdf::CosObjectId> list = content::hidden_optional_content_groups(*document);
  const redact::ObjectIdSet hidden(list.begin(), list.end());
  auto rewritten = redact::rewrite_oc_properties(*document, *properties, hidden, {});
  if (!rewritten) return 0;
  if (const pdf::CosObject* ocgs = rewritten->get("OCGs"); ocgs != nullptr && ocgs->as_array() != nullptr) {
    for (const pdf::CosObject& e : *ocgs->as_array()) {
      if (const auto* ref = e.as_reference(); ref != nullptr && hidden.contains(*ref)) __builtin_trap();
    }
  }
  return 0;
}
