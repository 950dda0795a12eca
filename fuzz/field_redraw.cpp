// Opens the input as a PDF and redraws every field's widgets one field at a
// time: every stream added parses as content.
#include "authoring_fixture.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(*document);
  const forms::FormFields fields = forms::read_form_fields(*document);
  std::size_t count = 0;
  for (const forms::FormField& field : fields.fields) {
    if (++count > 64) break;
    (void)forms::regenerate_field_appearance(*document, field, false, 0);
  }
  authoring_fuzz::check_new_streams(*document, before);
  return 0;
}
