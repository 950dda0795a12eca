// Any text as a field script: the lexer and every recogniser.
#include "forms/af_calls.hpp"
#include "forms/button_action.hpp"
#include "forms/field_scripts.hpp"
#include "forms/notation.hpp"
#include "forms/script_lexer.hpp"
#include "forms/widget_look.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// One text goes through the lexer first, because its comment spans feed the notation search, then
// through the recognisers. Reported spans must lie within the text and quoting must read back, or
// the run traps; results cast to void are only computed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::forms;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ScriptLexResult lexed = tokenize_script(text);
  for (const ScriptToken& t : lexed.tokens) {
    // Empty spans pass, and an end may equal the size: in a 3-byte text, 0 to 3 passes but 2 to 4
    // traps.
    if (t.start > t.end || t.end > text.size()) __builtin_trap();
  }
  for (const CommentSpan& c : lexed.comments) {
    if (c.start > c.end || c.end > text.size()) __builtin_trap();
  }
  (void)recognise_af_format(text);
  (void)classify_calculate_script(text);
  (void)find_bvcalc_notation(text, lexed.comments);
  for (const ScriptFieldRef& r : collect_calculate_references(text)) {
    if (r.start > r.end || r.end > text.size()) __builtin_trap();
    (void)names_of_reference(r);
  }
  if (auto args = find_call(text, "AFRange_Validate")) (void)read_range_validate(*args);
  (void)recognise_button_script(text);
  (void)read_af_number(text);
  (void)parse_default_appearance(text);
  const std::string quoted = quote_script_string(text);
  // A quoted text reads back as the text (ill-formed bytes as U+FFFD).
  const auto read = read_script_string(quoted, 0);
  // Reading must consume the whole literal, so a quote in the text that closed it early would
  // trap.
  if (!read || read->second != quoted.size()) __builtin_trap();
  return 0;
}
