// A fuzzed list of script field changes (the JSON that varnosta-forms
// changes reads) applied to the fixture form or one of the named corpus
// forms, picked by the input's length: it applies or refuses with one of
// the form texts, and every appearance it draws parses as content.
#include "authoring_fixture.hpp"
#include "forms/read_form_fields.hpp"
#include "forms_commands.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  static const std::vector<pdf::CosDocument> forms = authoring_fuzz::fixture_and_corpus_forms(TOLVANESK_SHARED_DIR "/corpus");
  pdf::CosDocument document = forms[size % forms.size()];
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(document);
  const auto applied = forms_tool::changes_command(document, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!applied) {
    // The tool's own words on a list it cannot read, else a form refusal.
    const std::string& text = applied.error();
    if (!text.starts_with("CHANGES ") && text != "each change must be an object" &&
        !authoring_fuzz::is_form_refusal(text)) {
      __builtin_trap();
    }
  }
  authoring_fuzz::check_new_streams(document, before);
  return 0;
}
