// A PDF from the input told apart, mapped and stripped of its XFA, then
// saved and opened again: none may fail but through the object layer, and
// a file whose packets were taken out keeps no XFA entry.
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_detection.hpp"
#include "xfa/strip_xfa.hpp"
#include "xfa/xfa_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const std::optional<xfa::XfaKind> kind = xfa::is_dynamic_xfa_form(*document);
  const xfa::FieldSomMap map = xfa::read_field_som_map(*document);
  if (map.size() > xfa::som_map_entry_limit + 1) __builtin_trap();
  auto report = xfa::strip_xfa(*document);
  if (!report) return 0;
  if (!kind && !report->packet_names.empty()) __builtin_trap();
  if (!report->data_compared && report->unshown_values != 0) __builtin_trap();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (reopened && !report->packet_names.empty() && xfa::is_dynamic_xfa_form(*reopened)) __builtin_trap();
  return 0;
}
