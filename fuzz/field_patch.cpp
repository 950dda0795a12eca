// A fuzzed field property patch (the JSON that varnosta-forms patch reads)
// on a field of the fixture form or of a named corpus form, both picked by
// the input's length: it applies or refuses with one of the form texts,
// every appearance it draws parses as content, and the patched document is
// written and opens again.
#include "authoring_fixture.hpp"
#include "forms/read_form_fields.hpp"
#include "forms_commands.hpp"
#include "pdf/full_save.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  static const std::vector<pdf::CosDocument> forms = authoring_fuzz::fixture_and_corpus_forms(TOLVANESK_SHARED_DIR "/corpus");
  pdf::CosDocument document = forms[size % forms.size()];
  const std::vector<forms::FormField> fields = forms::read_form_fields(document).fields;
  const std::string name = fields.empty() ? std::string("none") : fields[(size / forms.size()) % fields.size()].full_name;
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(document);
  const auto patched =
      forms_tool::patch_command(document, name, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!patched) {
    // The tool's own words on a patch it cannot read, else a form refusal.
    const std::string& text = patched.error();
    const bool tool_words = text == "PATCH is not JSON" || text == "PATCH must be a JSON object" ||
                            text.find(" must ") != std::string::npos || text.find(" needs ") != std::string::npos ||
                            text.find(" is unknown") != std::string::npos ||
                            text.starts_with("a field patch has no member ") || text.starts_with("appearance has no part ") ||
                            text.starts_with("an action is ");
    if (!tool_words && !authoring_fuzz::is_form_refusal(text)) __builtin_trap();
    return 0;
  }
  authoring_fuzz::check_new_streams(document, before);
  auto written = pdf::save_document(document, pdf::SaveOptions{});
  if (!written) __builtin_trap();
  auto bytes = std::make_shared<const pdf::ByteBuffer>(std::move(*written));
  if (!pdf::open_document(bytes, pdf::SecurityCredentials::none())) __builtin_trap();
  return 0;
}
