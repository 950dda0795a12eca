#pragma once

#include "engine/batch_context.hpp"
#include "engine/commit_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "engine/engine_session.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

// Applying one action to a document, all or nothing, with its history
// entry and the commit.
namespace varnosta::engine {

// Applies the action to the document with that id on a working copy,
// checks the result, records the history entry and commits. Every refusal
// and failure leaves the document as it was. The output is the grouped
// text of a PrepareGroupedText, none otherwise.
std::expected<std::optional<GroupedText>, EngineError> apply_batch_with_history(
    EngineSession& session, std::uint64_t document_id, EditAction action);

// The parts of the batch flow that a test may replace: the runner, the
// commit and the random source (each used as it is when empty).
struct BatchHooks {
  std::function<std::expected<void, EngineError>(pdf::CosDocument&, const EditAction&,
                                                 BatchContext&)>
      runner;
  std::function<CommitOutcome(SessionDocument&, CommitScope, const EditAction&)> commit;
  RandomSource random_source;
};

std::expected<std::optional<GroupedText>, EngineError> apply_batch_with_hooks_for_testing(
    EngineSession& session, std::uint64_t document_id, EditAction action, const BatchHooks& hooks);

// The calendar date of Unix seconds shifted by the offset.
LocalDate local_date_of(std::uint64_t unix_seconds, std::int64_t utc_offset);

// The seed of a batch's annotation identities.
std::uint64_t batch_seed(std::uint64_t document_id, std::uint64_t change_counter,
                         std::optional<std::uint64_t> unix_seconds, std::uint64_t nanoseconds);

}  // namespace varnosta::engine
