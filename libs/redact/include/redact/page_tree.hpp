#pragma once

// Two walks over the page tree after redaction: pattern entries that only
// page-tree nodes nobody inherits from still name leave those nodes, and the
// resources of every node that is not a page are gathered for the pattern
// checks.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"

#include <expected>
#include <variant>
#include <vector>

namespace varnosta::redact {

std::expected<void, RedactionError> prune_pages_node_patterns(
    pdf::CosDocument& document, const std::vector<pdf::CosObjectId>& removed_patterns);

struct PageTreeUnreadable {};
struct PageTreeOverBudget {};
using PageTreeResources =
    std::variant<std::vector<pdf::CosObject>, PageTreeUnreadable, PageTreeOverBudget>;

PageTreeResources collect_page_tree_resources(const pdf::CosDocument& document);

}  // namespace varnosta::redact
