/*
 * The PowerPoint export ignores its arguments and returns the fixed error built here instead of
 * bytes.
 */
#include "export/writers.hpp"

namespace varnosta::exports {

ExportError export_not_available() { return {"export to office and web formats is not available in this build"}; }

ExportBytes write_pptx(std::span<const edit::ExportPageObject>, std::string_view) {
  return std::unexpected(export_not_available());
}

}  // namespace varnosta::exports
