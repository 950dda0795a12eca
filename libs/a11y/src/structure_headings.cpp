#include "a11y/structure_headings.hpp"

namespace varnosta::a11y {

std::expected<std::vector<StructureHeading>, std::string> headings_from_structure_tree(
    const pdf::CosDocument&) {
  return std::unexpected(std::string("accessibility tagging is not available in this build"));
}

}  // namespace varnosta::a11y
