#pragma once

#include "content/content_operation.hpp"
#include "edit/text_model.hpp"

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

// What a rewrite of page lines must take away besides the lines
// themselves: their duplicates (a fake bold drawn twice, an invisible OCR
// copy over visible text), and the text-state effects of a removed quote
// operator.
namespace varnosta::edit {

// The operation indices of every page line that duplicates one of the
// rewritten lines (given as indices into `lines`), the rewritten lines'
// own included. Rewritten lines are indexed by direction and by the across
// coordinate of their start, so a page line is tested only against those
// that can match it.
std::unordered_set<std::uint64_t> duplicate_line_operations(std::span<const TextLine> lines,
                                                            std::span<const std::uint64_t> rewritten);

// The Tw, Tc and T* that a ' or " operation implies; nothing for others.
std::vector<content::ContentOperation> quote_operator_state_ops(const content::ContentOperation& operation);

}  // namespace varnosta::edit
