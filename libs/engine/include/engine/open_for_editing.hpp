#pragma once

#include "render/inspect/inspection_report.hpp"
#include "brenvik/open_error.hpp"
#include "engine/engine_session.hpp"
#include "pdf/document.hpp"
#include "pdf/save_options.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

// Opening a document for editing.
namespace varnosta::engine {

// The three values that opening keeps side by side.
struct OpenedForm {
  render::InspectionReport report;
  pdf::CosDocument document;
  pdf::SharedBuffer bytes;
};

// Writes the parsed form as an update, inspects and parses the written
// bytes (without a password) and carries the old form's notices over;
// the failure's text otherwise.
std::expected<OpenedForm, std::string> write_and_reopen(const pdf::SaveOptions& options,
                                                        const pdf::CosDocument& document);

// Opens the bytes for editing and returns the new document's id. A file
// the inspection cannot read, or that needs a password, is refused; a file
// only the editing layer cannot parse is opened, but refuses every batch.
std::expected<std::uint64_t, brenvik::OpenError> open_for_editing(EngineSession& session,
                                                                  std::string name,
                                                                  pdf::SharedBuffer bytes);

// The same with the password the file opens with (the user's or the
// owner's); a wrong one is refused as WrongPassword.
std::expected<std::uint64_t, brenvik::OpenError> open_for_editing_with_password(
    EngineSession& session, std::string name, pdf::SharedBuffer bytes, std::optional<std::string> password);

// The note of values taken from an XFA form's data.
std::string xfa_values_note(std::span<const std::string> names);

}  // namespace varnosta::engine
