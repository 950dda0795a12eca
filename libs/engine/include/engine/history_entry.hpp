#pragma once

#include "base/secure.hpp"
#include "engine/commit_scope.hpp"
#include "engine/history_label.hpp"
#include "pdf/document.hpp"

#include <optional>

namespace varnosta::engine {

// The most entries a document's history keeps.
inline constexpr std::size_t history_limit = 100;

// The two passwords a document carries: user and owner.
struct DocumentPasswords {
  std::optional<base::SecureBytes> user;
  std::optional<base::SecureBytes> owner;
  friend bool operator==(const DocumentPasswords&, const DocumentPasswords&) = default;
};

// What a committed batch leaves in its document's history: its label, the
// document and passwords as they were before it, and its scope.
struct HistoryEntry {
  HistoryLabel label;
  pdf::CosDocument document;
  DocumentPasswords passwords;
  CommitScope scope = CommitScope::Full;
};

}  // namespace varnosta::engine
