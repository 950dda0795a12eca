#pragma once

// Removed words in form fields: the values, default values and choice
// options that still hold a word a redaction removed from the pages are cut
// as the page text was, and the fields whose value or options changed are
// drawn again, so that no page shows the old value.
#include "pdf/document.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace varnosta::redact {

struct FieldTextCut {
  std::uint64_t fields_changed = 0;  // fields whose value, default or options were cut
  std::uint64_t not_redrawn = 0;     // of them, fields whose widgets could not be drawn again
  friend bool operator==(const FieldTextCut&, const FieldTextCut&) = default;
};

// Nothing is cut when the removed texts are not all known. A value that
// is no text (a button's state name) stays, for the count of what is left
// to find.
std::expected<FieldTextCut, RedactionError> cut_redacted_field_texts(pdf::CosDocument& document,
                                                                     std::span<const std::string> removed,
                                                                     bool complete);

}  // namespace varnosta::redact
