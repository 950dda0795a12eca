#pragma once

#include "engine/batch_context.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnosta::engine {

// Kind 0: a comment or field whose new appearance holds a character its
// font cannot draw.
struct UndrawableCharacter {
  std::optional<std::string> field_name;
  std::uint64_t page_index = 0;
  char32_t character = 0;
  bool redrawn_by_viewer = false;
  friend bool operator==(const UndrawableCharacter&, const UndrawableCharacter&) = default;
};

// Kind 1: the pages that still show backdrop content.
struct BackdropPages {
  std::vector<std::uint64_t> pages;
  friend bool operator==(const BackdropPages&, const BackdropPages&) = default;
};

// Kind 2: the redaction's change counters.
struct RedactionSummary {
  ChangeCounters counters;
  friend bool operator==(const RedactionSummary&, const RedactionSummary&) = default;
};

// Kind 3: the redaction's two change-summary flags.
struct RedactionFlags {
  std::array<bool, 2> flags{};
  friend bool operator==(const RedactionFlags&, const RedactionFlags&) = default;
};

// Kind 4: no item; never stored.
struct NoChange {
  friend bool operator==(const NoChange&, const NoChange&) = default;
};

// One entry of a document's change summary of its last batch.
using ChangeItem =
    std::variant<UndrawableCharacter, BackdropPages, RedactionSummary, RedactionFlags, NoChange>;

// Appends the item unless it is of kind 4.
void push_change_item(std::vector<ChangeItem>& list, ChangeItem item);

}  // namespace varnosta::engine

#include "engine/commit_scope.hpp"
#include "engine/edit_action_fwd.hpp"
#include "pdf/document.hpp"

namespace varnosta::engine {

// The items of kinds 0 and 1 that a batch leaves: characters that new or
// changed appearances cannot draw (for the scopes Full, Comments and
// FormValues), and the pages that keep backdrop content after backgrounds
// were removed.
std::vector<ChangeItem> summarize_changes(const EditAction& action, CommitScope scope,
                                          const pdf::CosDocument& before,
                                          const pdf::CosDocument& working);

// Appends the redaction items of the batch context: kind 2 when the
// counters' flag byte is not 2 and a count or the further value is not 0,
// or the flag byte is 1; kind 3 when either flag is set.
void push_redaction_items(std::vector<ChangeItem>& list, const BatchContext& context);

}  // namespace varnosta::engine
