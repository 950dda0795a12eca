#pragma once

#include <expected>
#include <string>
#include <vector>

// Pasting a page's content onto a page, as the editor's paste runs it: an
// engine session's batch, then its committed bytes. Pages count from 1.
namespace varnosta::edit_tool {

// paste SRC SRCPAGE FILE PAGE DX DY OUT: the whole of page SRCPAGE of SRC
// painted on page PAGE of FILE moved by (DX, DY) points; an empty line on
// success; on a refusal its message, nothing written. With SRC the same
// path as FILE the copy comes from the open document itself.
std::expected<std::string, std::string> paste_command(const std::vector<std::string>& args);

}  // namespace varnosta::edit_tool
