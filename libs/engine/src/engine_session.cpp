/*
 * Sets up sessions and their documents, finds a document by id and tells the time. The shared
 * lists start out empty, not null, so code can read them before anything is loaded. Switching
 * scripts on or off also renews the script state of each open document.
 */
#include "engine/engine_session.hpp"
#include "engine/session_document.hpp"

#include <chrono>

namespace varnosta::engine {

SessionDocument::SessionDocument()
    : signatures(std::make_shared<const std::vector<sign::SignatureReport>>()),
      trust_list(std::make_shared<const std::vector<sign::X509Certificate>>()),
      validation_cache(std::make_unique<sign::ValidationCache>()),
      state(std::make_shared<ScriptStateCell>(DocumentScriptState::fresh_record())),
      page_text(std::make_unique<PageTextCache>()) {}

SessionDocument::~SessionDocument() = default;

EngineSession::EngineSession() = default;
EngineSession::EngineSession(EngineSession&&) noexcept = default;
EngineSession& EngineSession::operator=(EngineSession&&) noexcept = default;
EngineSession::~EngineSession() = default;

EngineSession session_new() {
  EngineSession session;
  session.no_fields = std::make_shared<const std::vector<forms::FormField>>();
  session.validity_labels = std::make_shared<const ValidityLabels>();
  session.trust_list = std::make_shared<const std::vector<sign::X509Certificate>>();
  return session;
}

void set_scripts_off(EngineSession& session, bool on) {
  session.scripts_off = on;
  // Each document gets a new state cell, except that refresh_document_state leaves a poisoned one
  // in place.
  for (const auto& document : session.documents) refresh_document_state(document->state);
}

std::optional<std::uint64_t> now_or_clock(const std::function<std::uint64_t()>& clock) {
  if (clock) return clock();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time. A caller's own clock isn't checked.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

// The session keeps ownership; the pointer is good only while the document stays in it.
std::expected<SessionDocument*, EngineError> find_document(EngineSession& session,
                                                           std::uint64_t id) {
  for (const auto& document : session.documents) {
    if (document->id == id) return document.get();
  }
  return std::unexpected(EngineError::no_such_document());
}

}  // namespace varnosta::engine
