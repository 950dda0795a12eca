// Opens the input as a PDF and reads its form: the field reader, the tab
// order and the calculation order.
#include "forms/calculation_order.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const forms::FormFields fields = forms::read_form_fields(*document);
  (void)forms::read_calculation_order(*document, fields.fields);
  // The cached second read gives the same records.
  if (!(forms::read_form_fields(*document) == fields)) __builtin_trap();
  return 0;
}
