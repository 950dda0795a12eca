/*
 * Lets a caller inspect link annotations one at a time: inspect_link adds to the report, while one
 * LinkWalkState, passed to every call, carries the budget and memory of earlier links.
 */
#pragma once

#include "../resources/resources.hpp"

#include "brenvik/model_filters.hpp"

#include <deque>
#include <map>
#include <set>

namespace varnosta::render::detail {

// What the link walk keeps for one inspection.
struct LinkWalkState {
  // Bytes of script text left for all links together.
  std::uint64_t script_budget = 4194304;
  bool notice_given = false;
  std::map<const brenvik::ModelStream*, std::string> sources;
  // Oldest first, and bounded by inspect_link's helper.
  std::deque<const brenvik::ModelStream*> failed_sources;
  std::set<ObjectId> oversized_quads;
};

std::vector<std::array<float, 8>> collect_link_quads(const std::vector<std::optional<float>>& numbers,
                                                     const std::array<float, 4>& rect);
void inspect_link(InspectionContext& context, const ModelDictionary& link, std::uint64_t page_index,
                  std::uint64_t annot_index, InspectionReport& report, std::uint64_t& budget, LinkWalkState& state);

}  // namespace varnosta::render::detail
