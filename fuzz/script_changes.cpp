// A fuzzed list of script field changes (the JSON that varnosta-forms
// changes reads) applied to a fixture form: it applies or refuses, and
// every appearance it draws parses as content.
#include "authoring_fixture.hpp"
#include "forms/read_form_fields.hpp"
#include "forms_commands.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  static const pdf::CosDocument fixture = authoring_fuzz::open_fixture();
  pdf::CosDocument document = fixture;
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(document);
  (void)forms_tool::changes_command(document, std::string_view(reinterpret_cast<const char*>(data), size));
  authoring_fuzz::check_new_streams(document, before);
  forms::clear_form_fields_cache();
  return 0;
}
