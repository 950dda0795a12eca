#pragma once

// Two walks over the page tree after redaction: pattern entries that only
// page-tree nodes nobody inherits from still name leave those nodes, and the
// resources of every node that is not a page are gathered for the pattern
// checks.
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// The page numbers readers show against the page objects the work is done
// on. Readers number a page object that Kids arrays list twice as two pages
// (annot::list_pages_as_numbered); content::list_pages lists it once. Marks
// and page selections speak in page numbers, the rewrite walks each object
// once.
struct PageNumbering {
  // For every page number from 0, the index of its object in the list; none
  // where the list holds no such object.
  std::vector<std::optional<std::size_t>> object_of_number;
  // For every object of the list, the page numbers that show it, in order;
  // empty for an object no page number reaches.
  std::vector<std::vector<std::uint64_t>> numbers_of_object;
  // Set where the numbering ended at a page written inside a Kids array:
  // that page and those after it have no number here.
  bool inline_page = false;
};

PageNumbering number_pages(const pdf::CosDocument& document, std::span<const content::PageEntry> listed);

// An error that names a page by its place in the list plus 1 (content that
// can't be read, vertical writing, an unsafe pattern), told with the first
// page number readers show that page as; any other error as it is.
RedactionError told_by_page_number(RedactionError error, const PageNumbering& numbering);

}  // namespace varnosta::redact
