#pragma once

#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Opening another PDF given as bytes, for its pages or its comments.
namespace varnosta::engine {

enum class SourceOpenErrorKind : std::uint8_t {
  PasswordProtected,
  WrongPassword,
  CopyingNotAllowed,
  Message,
};

// Why another PDF could not be used.
struct SourceOpenError {
  SourceOpenErrorKind kind = SourceOpenErrorKind::Message;
  std::string message;

  // "it is password-protected", "the password is wrong", "its security
  // settings don't allow copying pages", or the message.
  std::string text() const;
  friend bool operator==(const SourceOpenError&, const SourceOpenError&) = default;
};

// The pages source of InsertPages and ReplacePages: opened without a
// password (decode limit 1 GiB); refused when its security settings do not
// allow copying its pages. Failures are CouldNotUse "{name}: {reason}".
std::expected<pdf::CosDocument, EngineError> open_page_source(std::string_view name,
                                                              const pdf::SharedBuffer& bytes,
                                                              const pdf::CosDocument& target);

// The comments source of ImportData: opened without a password.
std::expected<pdf::CosDocument, SourceOpenError> open_comment_source(const pdf::SharedBuffer& bytes);

// A document as it is; a SourceOpenError as CouldNotUse "{name}: {reason}".
std::expected<pdf::CosDocument, EngineError> source_error_with_name(
    std::expected<pdf::CosDocument, SourceOpenError> result, std::string_view name);

}  // namespace varnosta::engine
