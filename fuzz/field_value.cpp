// Fuzzed values set into the fields of a fixture form with every field kind
// and AF format: setting either succeeds or refuses with one of the form
// texts, and every appearance it draws parses as content.
#include "authoring_fixture.hpp"
#include "forms/form_error.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_host.hpp"
#include "forms/set_field_value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turns one input into a single field edit on a private copy of the fixture. The first byte picks
// the field, the second picks the kind of value and the reset flag, and the rest becomes the
// value's text. The kind is chosen without regard to the field's own type, so a mismatched pair is
// an ordinary input that may be refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size < 2) return 0;
  static const pdf::CosDocument fixture = authoring_fuzz::open_fixture();
  pdf::CosDocument document = fixture;
  // Taken before the edit, so that check_new_streams can tell added objects from the fixture's
  // own.
  const std::set<std::uint32_t> before = authoring_fuzz::object_numbers(document);
  const forms::FormFields fields = forms::read_form_fields(document);
  if (fields.fields.empty()) __builtin_trap();
  const forms::FormField& field = fields.fields[data[0] % fields.fields.size()];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  forms::FieldValueInput value;
  switch (data[1] % 6) {
    case 0: value = forms::TextValue{text}; break;
    case 1: value = forms::CheckValue{text.empty() || text[0] % 2 == 0}; break;
    // Empty text becomes no selection, so an empty string is never passed as a radio value.
    case 2: value = forms::RadioValue{text.empty() ? std::nullopt : std::optional<std::string>(text)}; break;
    case 3: value = forms::WidgetValue{text.empty() ? 0u : static_cast<std::uint8_t>(text[0])}; break;
    case 4: {
      forms::ChoiceValue choice;
      std::size_t start = 0;
      // Runs one step past the end so that the last piece is pushed too: "a\n\nb" gives "a", ""
      // and "b", and empty text gives one empty choice.
      for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
          choice.texts.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      }
      value = choice;
      break;
    }
    default: {
      forms::ChoiceIndicesValue indices;
      for (const char c : text) indices.indices.push_back(static_cast<std::uint8_t>(c) % 8);
      value = indices;
      break;
    }
  }
  // Independent of the kind: a second byte of 10 gives kind 4 (10 % 6) with reset on (10 / 6 = 1),
  // while 4 gives the same kind with reset off.
  const bool reset = (data[1] / 6) % 2 == 1;
  const auto set = forms::af_format_validate(document, field, value, forms::inert_script_host(), reset);
  if (!set && !authoring_fuzz::is_form_refusal(forms::fmt_form_error(set.error()))) __builtin_trap();
  authoring_fuzz::check_new_streams(document, before);
  return 0;
}
