// A PDF from the input: its XFA packets one by one and joined, the
// datasets packet, the form's data, the template loaded from the packets,
// and the engine's layout record.
#include "pdf/open_document.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  auto joined = xfa::read_xfa_packets(*document);
  auto list = xfa::read_xfa_packet_list(*document);
  // Both readers see the same packets and fail alike.
  if (joined.has_value() != list.has_value()) __builtin_trap();
  if (joined && joined->has_value() != list->has_value()) __builtin_trap();
  if (joined && *joined) {
    (void)xfa::parse_datasets_packet((*joined)->text);
    (void)xfa::read_form_data(**list);
    (void)xfa::load_form_template(*document);
  }
  if (const auto form = xfa::read_acroform_dict(*document)) {
    if (const pdf::CosObject* entry = form->dict.get("XFA"); entry != nullptr && entry->as_array() != nullptr) {
      const auto at = xfa::find_datasets_entry(*entry->as_array());
      if (at && *at + 1 >= entry->as_array()->size()) __builtin_trap();
    }
  }
  (void)xfa::read_layout_record(*document);
  return 0;
}
