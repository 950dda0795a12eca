// A fuzzed calculate script and two field names (separated by NUL bytes):
// when rename_field_in_script answers, the new text's field references
// name exactly the old script's names with the old name replaced.
#include "forms/field_patch.hpp"
#include "forms/notation.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> names_in(std::string_view script) {
  std::vector<std::string> names;
  for (const varnosta::forms::ScriptFieldRef& reference : varnosta::forms::collect_calculate_references(script)) {
    for (std::string& name : varnosta::forms::names_of_reference(reference)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view old_name = input.substr(0, first);
  const std::string_view new_name = input.substr(first + 1, second - first - 1);
  const std::string_view script = input.substr(second + 1);
  const std::optional<std::string> renamed = varnosta::forms::rename_field_in_script(script, old_name, new_name);
  if (!renamed) return 0;
  std::vector<std::string> expected = names_in(script);
  bool named = false;
  for (std::string& name : expected) {
    if (name == old_name) {
      name = std::string(new_name);
      named = true;
    }
  }
  if (!named || names_in(*renamed) != expected) __builtin_trap();
  return 0;
}
