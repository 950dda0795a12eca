#include "fonts_commands.hpp"

namespace varnosta::fonts_tool {

std::expected<std::vector<std::vector<ShownString>>, std::string> page_strings(
    const pdf::CosDocument&) {
  return std::unexpected(std::string("text is not available in this build"));
}

std::expected<std::vector<std::string>, std::string> page_texts(const pdf::CosDocument&) {
  return std::unexpected(std::string("text is not available in this build"));
}

}  // namespace varnosta::fonts_tool
