#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <string>

// The listings of varnosta-cos, shared with the tests that compare them with
// outside tools.
namespace varnosta::cos_tool {

// The cross-reference entries keyed by number and generation, in the form of
// `qpdf --show-xref`: in-use and compressed entries, ascending.
std::string xref_listing(const pdf::CosDocument& document);

// The number of leaves of the page tree from /Root /Pages through /Kids; an
// error text when the catalog has no page tree or the tree no page.
std::expected<std::uint64_t, std::string> page_tree_count(const pdf::CosDocument& document);

}  // namespace varnosta::cos_tool
