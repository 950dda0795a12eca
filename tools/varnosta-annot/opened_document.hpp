#pragma once

#include "engine/engine_session.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <string>

// What the session commands of varnosta-annot open a file in.
namespace varnosta::annot_tool {

// A file opened in an editing session of its own, scripts off.
struct OpenedDocument {
  engine::EngineSession session = engine::session_new();
  engine::SessionDocument* document = nullptr;
  std::uint64_t id = 0;
};
// The refusal's text, with the file's name, when the file can't be opened
// or parsed.
std::expected<void, std::string> open_for_session(OpenedDocument& opened, const std::string& name,
                                                  pdf::SharedBuffer file);

}  // namespace varnosta::annot_tool
