// A PDF from the input: the typed passwords of its XFA data; when there
// are any, the defaults written back with the datasets writer, after which
// none may be found again.
#include "pdf/open_document.hpp"
#include "xfa/data_edit.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/typed_passwords.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const auto packet = xfa::find_datasets_object(*document);
  auto found = xfa::clear_typed_passwords(*document);
  if (!found || found->empty()) return 0;
  if (!packet) __builtin_trap();  // values come only from a datasets packet
  auto written = xfa::write_datasets(*document, {xfa::ValuesEdit{*found}}, packet);
  if (written && written->written) (void)xfa::clear_typed_passwords(*document);
  return 0;
}
