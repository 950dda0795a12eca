#pragma once

#include "organize/form_merge.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Joining several documents into a new one: their pages, one top-level
// bookmark per document holding its own bookmarks, page labels, attached
// files of documents taken whole, the first document's opening view, and
// the document-level claims (output intents, PDF/X identification,
// Trapped) when every source agrees; the page layout and each viewer
// preference that every source gives alike.
namespace varnosta::organize {

struct MergeInput {
  std::string_view name;
  const pdf::CosDocument* document = nullptr;
  // Pages to take, in order; absent: every page.
  std::optional<std::vector<std::uint64_t>> pages;
};

struct MergeResult {
  pdf::CosDocument document;
  std::vector<RenamedField> renamed_fields;
  // The same renamings, one list per input in input order.
  std::vector<std::vector<RenamedField>> renamed_by_input;
  // The names of tagged inputs whose pages came untagged: taken in part or
  // a page more than once, or a structure tree too deep to copy.
  std::vector<std::string> untagged_inputs;
  // The first input's opening view is the joined file's; an opening action
  // of another kind is left behind, and this names it ("JavaScript",
  // "Launch", …; "Next" for the actions chained after the opening jump).
  std::optional<std::string> open_action_left;
  // Inputs whose document actions (the catalog's /AA: before closing,
  // saving or printing, after saving or printing) were left behind, as the
  // opening script is, with the events they had ("WC", "WS", "DS", "WP",
  // "DP"), in input order.
  std::vector<std::pair<std::string, std::vector<std::string>>> document_actions_left;
  // Inputs whose article threads (/Threads) were left behind, in input
  // order.
  std::vector<std::string> threads_left;
  // Inputs taken in part whose attached files (the catalog's
  // /EmbeddedFiles) were left behind, in input order.
  std::vector<std::string> attachments_left;
  // Inputs with links (or other annotations) whose jump led to one of their
  // pages that was not taken: the jump was removed. The input's name and how
  // many, in input order.
  std::vector<std::pair<std::string, std::uint64_t>> jumps_left_behind;
  // Inputs whose named destinations (the Dests tree and dictionary, which
  // links from other files reach as "file.pdf#name") were left behind: the
  // joined file has none of them. The input's name and how many names, in
  // input order. The input's own links and bookmarks that used a name come
  // as explicit jumps and still work.
  std::vector<std::pair<std::string, std::uint64_t>> names_left;
  // Inputs taken in part whose copies lost what named only what stayed
  // behind: buttons and triggers without their SubmitForm or ResetForm
  // action, Hide actions that hide nothing now, replies that stand as
  // comments of their own. In input order, inputs with none left out.
  struct PrunedActions {
    std::string name;
    std::uint64_t field_actions = 0;
    std::uint64_t empty_hides = 0;
    std::uint64_t replies = 0;
  };
  std::vector<PrunedActions> pruned_actions;
  // Inputs whose pages reached objects that could not be read: they came
  // as null. Placed on the input's pages, in input order, inputs with none
  // left out.
  struct UnreadInput {
    std::string name;
    std::vector<pdf::UnreadObject> unread;
  };
  std::vector<UnreadInput> unread;
};

OrganizeResult<MergeResult> import_pages_carrying(const std::vector<MergeInput>& inputs);

// A simple property of an XMP packet, by text search: the attribute form
// first, else an element without attributes.
std::optional<std::string> read_xmp_simple_value(std::string_view packet, std::string_view property);

// The five basic entities replaced, "&amp;" last.
std::string unescape_basic_entities(std::string_view text);

}  // namespace varnosta::organize
