// Fuzzes template loading: the whole input is the packet text. Loading
// either refuses or gives a form whose SOM paths all resolve, and whose
// indexed SOM walks agree with the plain ones.
#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace varnosta::xfa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = load_template(text);
  if (!loaded) {
    (void)fmt_xfa_error(loaded.error());
    return 0;
  }
  for (const FieldSomPath& f : list_field_som_paths(loaded->form)) {
    if (resolve_som_path(loaded->form, f.path) != resolve_som_path_plain(loaded->form, f.path)) std::abort();
  }
  return 0;
}
