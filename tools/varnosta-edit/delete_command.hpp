#pragma once

#include <expected>
#include <string>
#include <vector>

namespace varnosta::edit_tool {

// delete FILE PAGE KIND:INDEX,... OUT: a mixed selection of the page's
// objects (PAGE from 1; KIND and INDEX as `objects` lists them: 0 an added
// item, 1 a paragraph, 2 an image or form, the index from 0 within its
// kind) removed together through an engine batch. Nothing printed on
// success, the file written to OUT (an empty selection writes the input's
// bytes); on a refusal its message, nothing written.
std::expected<std::string, std::string> delete_content_command(const std::vector<std::string>& args);

}  // namespace varnosta::edit_tool
