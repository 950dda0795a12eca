#pragma once

#include "engine/engine_error.hpp"
#include "engine/session_document_fwd.hpp"
#include "sign/validation_cache.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnosta::engine {

// The one object through which callers reach the engine: the documents
// opened for editing and the settings every batch needs.
struct EngineSession {
  EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  EngineSession(EngineSession&&) noexcept;
  EngineSession& operator=(EngineSession&&) noexcept;
  ~EngineSession();

  // In the order opened; never removed while the session lives.
  std::vector<std::unique_ptr<SessionDocument>> documents;
  std::uint64_t document_counter = 0;
  // The current time as Unix seconds; the system clock when absent.
  std::function<std::uint64_t()> clock;
  // The local offset from UTC in seconds.
  std::function<std::int32_t()> utc_offset;
  std::optional<std::uint32_t> script_time_factor;
  bool scripts_off = false;
  bool scripts_start_stopped = false;
  SharedFields no_fields;
  std::shared_ptr<const ValidityLabels> validity_labels;
  // The certificates signatures are trusted through: created empty, and no
  // operation adds to it.
  sign::TrustList trust_list;
};

EngineSession session_new();

// Sets the switch, then resets the per-document state of every document.
void set_scripts_off(EngineSession& session, bool on);

// The clock's value; else the system's real-time clock in whole seconds
// since 1970-01-01 00:00:00 UTC, absent before that instant.
std::optional<std::uint64_t> now_or_clock(const std::function<std::uint64_t()>& clock);

// The first document whose id equals `id`, or NoSuchDocument.
std::expected<SessionDocument*, EngineError> find_document(EngineSession& session,
                                                           std::uint64_t id);

}  // namespace varnosta::engine
