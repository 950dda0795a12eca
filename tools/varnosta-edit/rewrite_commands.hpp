#pragma once

#include "edit/styled_request.hpp"

#include <expected>
#include <string>
#include <vector>

// The two text edits of the editor run as the editor runs them: an engine
// session's batch, then its committed bytes. Pages and paragraphs count
// from 1.
namespace varnosta::edit_tool {

// The request of an "Edit text" edit from its JSON form (keys as the
// request's fields; unknown keys refused).
std::expected<edit::StyledTextRequest, std::string> parse_styled_request(const std::string& json_text);

// rewrite FILE PAGE PARA TEXT OUT [--request JSON]: the notice (or an empty
// line) on success; on a refusal its message, nothing written.
std::expected<std::string, std::string> rewrite_command(const std::vector<std::string>& args);
// grouped FILE PAGE OUT: the report as one JSON object.
std::expected<std::string, std::string> grouped_command(const std::vector<std::string>& args);

// edit-line FILE PAGE LINE TEXT OUT: line LINE of the page (as `lines`
// lists them) retyped; the note of the font it added (or an empty line).
std::expected<std::string, std::string> edit_line_command(const std::vector<std::string>& args);

}  // namespace varnosta::edit_tool
