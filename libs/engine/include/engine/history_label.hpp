#pragma once

#include "annot/comment_record.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnosta::engine {

// The label of an edit in its document's history and in messages about
// the batch: the filled text, the name that was filled in, and the fixed
// template.
struct HistoryLabel {
  std::string text;
  std::optional<std::string> name;
  std::string_view template_text;

  friend bool operator==(const HistoryLabel&, const HistoryLabel&) = default;
};

// A label without a placeholder: the template as the text, no name.
HistoryLabel plain_history_label(std::string_view template_text);

// The template with the part from its first "{" to its first "}" replaced
// by the name (when the "{" comes first); otherwise the template as it is.
// The name is kept either way.
HistoryLabel format_history_label(std::string_view template_text, std::string_view name);

}  // namespace varnosta::engine

namespace varnosta::engine {

struct EditAction;

// The label of an action, by its kind.
HistoryLabel history_action_label(const EditAction& action);

// The label of an AddComment, by its comment kind (and the kind's markup
// style, line endings, mark or cloud flag).
std::string_view edit_history_label(const annot::CommentRecord& comment);

}  // namespace varnosta::engine
