#pragma once

#include "engine/edit_action_fwd.hpp"

#include <cstdint>

namespace varnosta::engine {

// How much of a document's derived state the edits of a batch can change.
enum class CommitScope : std::uint8_t {
  Full = 0,
  Metadata = 1,
  Comments = 2,
  FormValues = 3,
  Links = 4,
  PageContent = 5,
};

CommitScope commit_scope(const EditAction& action);

// Whether the action touches added items, and whether it touches placed
// marks (OR over the inner actions of a RunBatch).
struct ContentEditFlags {
  bool added_items = false;
  bool placed_marks = false;
};
ContentEditFlags content_edit_scope_flags(const EditAction& action);

}  // namespace varnosta::engine
