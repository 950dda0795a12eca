#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <span>

namespace varnosta::organize {

// Removes the pages (indices from 0; order and duplicates do not matter)
// and cleans what pointed at them: page labels shift, fields lose the
// widgets of removed pages, named destinations to them go, and bookmarks,
// links and the open action lose a destination that named them. Finally the
// removed page objects are freed. Deleting every page: "a document must keep
// at least one page".
OrganizeResult<void> delete_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages);

}  // namespace varnosta::organize
