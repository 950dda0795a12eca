// Opens the input as a PDF and runs the field tree edits on it: a new text
// field and radio button, copies of the first fields onto the first pages,
// tab moves, widget and field deletion. Every edit either succeeds or
// refuses; every form stream added parses as content.
#include "authoring_fixture.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/tab_order.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(*document);
  (void)forms::create_field(*document, 0, {10, 10, 110, 30}, forms::new_field::Text{}, std::nullopt);
  (void)forms::create_field(*document, 0, {10, 40, 30, 60}, forms::new_field::RadioButton{"A", std::nullopt},
                            std::nullopt);
  const forms::FormFields fields = forms::read_form_fields(*document);
  std::vector<std::string> names;
  for (const forms::FormField& field : fields.fields) {
    if (names.size() >= 6) break;
    names.push_back(field.full_name);
  }
  const std::vector<std::uint64_t> pages = {0, 1};
  for (const std::string& name : names) {
    (void)forms::duplicate_field(*document, name, pages);
    (void)forms::set_annotation_order(*document, name, true);
    (void)forms::set_annotation_order(*document, name, false);
  }
  (void)forms::set_page_tabs(*document, pages, forms::TabOrder::Column);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % 2 == 0) (void)forms::delete_widget(*document, names[i], 0);
    else (void)forms::delete_field(*document, names[i]);
  }
  if (!fields.fields.empty()) (void)forms::delete_field_by_id(*document, fields.fields.back().id);
  authoring_fuzz::check_new_streams(*document, before);
  (void)forms::read_form_fields(*document);
  return 0;
}
