#pragma once

#include "base/siphash.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The per-document state behind its own lock.
namespace varnosta::engine {

// The connection to a form-script worker, or the mark that a newer record
// took it. This system never connects one.
struct WorkerSlot {
  bool taken = false;
};

// The part that records hand on to each other.
struct ScriptSharedPart {};

// A cell that scripts fill during a run.
struct ScriptCell {
  std::mutex mutex;
  std::optional<std::string> value;
};

struct DocumentScriptState {
  WorkerSlot worker;
  // The identities of the document's form fields (object number × 65536 +
  // generation), as the last batch handed them over.
  std::vector<std::uint64_t> field_identities;
  std::unordered_map<std::string, std::uint64_t, base::SipHasher> values;
  std::uint64_t runs = 0;
  std::shared_ptr<const ScriptSharedPart> shared;
  // The stop flag: set when a run of the document's scripts was stopped.
  std::shared_ptr<std::atomic<bool>> stop;
  std::weak_ptr<const void> link;
  std::shared_ptr<ScriptCell> cell;
  std::uint64_t events = 0;
  bool fresh = true;
  bool used = false;

  // A record as built for a new document.
  static DocumentScriptState fresh_record();
};

// The new record that replaces `old`: it takes the old record's worker slot
// (the old one is marked taken), a share of its shared part and a copy of
// its link; everything else starts fresh.
DocumentScriptState reset_script_state(DocumentScriptState& old);

// The record behind its lock. A holder that leaves by an exception while
// it holds the lock poisons it; a poisoned cell refuses every later lock.
class ScriptStateCell {
 public:
  explicit ScriptStateCell(DocumentScriptState state) : state_(std::move(state)) {}

  class Lock {
   public:
    explicit Lock(ScriptStateCell& cell)
        : cell_(&cell), lock_(cell.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& other) noexcept = default;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (cell_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        cell_->poisoned_ = true;
      }
    }
    DocumentScriptState& operator*() { return cell_->state_; }
    DocumentScriptState* operator->() { return &cell_->state_; }

   private:
    ScriptStateCell* cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The lock, or nothing when the cell is poisoned.
  std::optional<Lock> lock();

  bool poisoned() const;
  void poison_for_testing() { poisoned_ = true; }

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  DocumentScriptState state_;
};

using SharedScriptState = std::shared_ptr<ScriptStateCell>;

// Replaces the slot's record by a fresh one built with reset_script_state;
// a poisoned record is left as it is.
void refresh_document_state(SharedScriptState& slot);

}  // namespace varnosta::engine
