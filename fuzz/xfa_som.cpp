// Fuzzes SOM paths on a fixed form: the input is the path text. The indexed
// and the plain walks agree, and the steps read back from the path text keep
// their indexes within bounds.
#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace varnosta::xfa;

namespace {

const char* fixed_form =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<pageSet><pageArea name=\"Page1\"><field name=\"pf\"><bind match=\"global\"/></field>"
    "<subform name=\"ps\"><field name=\"q\"/></subform></pageArea></pageSet>"
    "<subform name=\"sub\"><occur max=\"-1\"/><field name=\"f\"/><field name=\"f\"/>"
    "<subform><field name=\"inner\"/><area name=\"a\"><field name=\"g\"/></area></subform></subform>"
    "<area name=\"a1\"><subform name=\"s\"><field name=\"x\"/></subform></area>"
    "<exclGroup name=\"grp\"><field name=\"on\"/></exclGroup><draw name=\"d\"/></subform></template>";

const XfaForm& form() {
  static const XfaForm f = std::move(load_template(fixed_form)->form);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const SomPath resolved = resolve_som_path(form(), path);
  if (resolved != resolve_som_path_plain(form(), path)) std::abort();
  for (const SomStep& step : som_path_from_text(path)) {
    if (step.index > 100000) std::abort();
  }
  return 0;
}
