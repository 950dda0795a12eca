/*
 * Creates and renews the script state that a document shares through a locked cell. A refresh
 * carries the worker, the shared part and a live link into a new state and puts that in a new
 * cell, so code still holding the old pointer keeps the old cell.
 */
#include "engine/document_script_state.hpp"

namespace varnosta::engine {
namespace {

std::unordered_map<std::string, std::uint64_t, base::SipHasher> fresh_map() {
  return std::unordered_map<std::string, std::uint64_t, base::SipHasher>(
      0, base::SipHasher{base::random_sip_key()});
}

}  // namespace

DocumentScriptState DocumentScriptState::fresh_record() {
  DocumentScriptState state;
  state.values = fresh_map();
  state.shared = std::make_shared<const ScriptSharedPart>();
  state.stop = std::make_shared<std::atomic<bool>>(false);
  state.cell = std::make_shared<ScriptCell>();
  return state;
}

DocumentScriptState reset_script_state(DocumentScriptState& old) {
  DocumentScriptState next;
  next.worker = old.worker;
  // Set after the copy, so the new state's worker keeps the flag as it was.
  old.worker.taken = true;
  next.values = fresh_map();
  next.shared = old.shared;
  if (!old.link.expired()) next.link = old.link;
  next.stop = std::make_shared<std::atomic<bool>>(false);
  next.cell = std::make_shared<ScriptCell>();
  next.fresh = true;
  next.used = false;
  return next;
}

std::optional<ScriptStateCell::Lock> ScriptStateCell::lock() {
  std::optional<Lock> held(std::in_place, *this);
  // Read only once the lock is held; returning nullopt gives the lock up again.
  if (poisoned_) return std::nullopt;
  return held;
}

bool ScriptStateCell::poisoned() const { return poisoned_; }

void refresh_document_state(SharedScriptState& slot) {
  if (!slot) {
    slot = std::make_shared<ScriptStateCell>(DocumentScriptState::fresh_record());
    return;
  }
  std::optional<ScriptStateCell::Lock> lock = slot->lock();
  if (!lock) return;
  DocumentScriptState next = reset_script_state(**lock);
  // Released before the slot is replaced, since that may destroy the cell the lock belongs to.
  lock.reset();
  slot = std::make_shared<ScriptStateCell>(std::move(next));
}

}  // namespace varnosta::engine
