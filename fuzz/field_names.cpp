// The input's first line is a field name, the rest a PDF (the authoring
// fixture when it does not open): the name's parts and conflicts, and its
// placement in the document's field tree, by the tree rules and by field
// creation.
#include "authoring_fixture.hpp"
#include "forms/calculation_order.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/read_form_fields.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string name(input.substr(0, newline));
  const std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  auto parts = forms::split_field_name(name);
  if (parts && (parts->empty() || parts->size() > forms::field_name_part_limit)) __builtin_trap();
  auto bytes = std::make_shared<const pdf::ByteBuffer>(rest.begin(), rest.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  pdf::CosDocument document = opened ? std::move(*opened) : authoring_fuzz::open_fixture();
  const forms::FormFields fields = forms::read_form_fields(document);
  for (const forms::FormField& field : fields.fields) {
    const auto message = forms::name_conflict_message(name, field.full_name);
    if (name == field.full_name && !message) __builtin_trap();
  }
  const forms::ObjectNameSet taken = forms::taken_field_names({}, fields.fields);
  // Only a form holding every counter could leave no default name free.
  if (taken.contains(forms::default_field_name("Text", taken))) __builtin_trap();
  if (parts) {
    auto form = forms::default_form_resources(document);
    if (form) {
      const pdf::CosObjectId node = pdf::add_new_object(document, pdf::CosObject::dictionary({}));
      (void)forms::check_field_placement(document, *form, node, *parts, {});
      (void)forms::place_field(document, *form, node, *parts);
      (void)forms::detach_field(document, node);
    }
  }
  (void)forms::create_field(document, 0, {0, 0, 50, 50}, forms::new_field::CheckBox{}, name);
  (void)forms::read_form_fields(document);
  return 0;
}
