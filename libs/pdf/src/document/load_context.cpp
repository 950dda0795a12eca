/*
 * Keeps the books of one outermost load: which object numbers a value was built from, which loads
 * are open, and how many guarded resolutions are spent. open_frame marks the end of the shared
 * record, record_dependency adds to it, close_frame turns what came after the mark into a list,
 * and end_frame must follow it because the last one clears the record. load_refused is asked
 * before LoadInProgress pushes its entry, or the load would find itself on the stack.
 */
#include "document/load_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace varnosta::pdf::detail {

namespace {

void enter_resolution_scope(LoadContext& c) {
  if (c.active_scopes == 0) {
    // Only the outermost scope resets the counters, so nested ones draw on the same budget. After
    // it ends, resolution_overflow can still be read until the next outermost scope opens.
    c.used = 0;
    c.overflow = 0;
  }
  if (c.active_scopes != std::numeric_limits<std::uint32_t>::max()) ++c.active_scopes;
}

void leave_resolution_scope(LoadContext& c) {
  if (c.active_scopes > 0) --c.active_scopes;
}

}  // namespace

void record_dependency(LoadContext& c, std::uint32_t number, const DependencyList* list) {
  if (c.open_frames == 0) return;
  // An unknown list counts as a refusal, which makes close_frame answer nullptr for each frame
  // open at this time.
  if (list != nullptr && *list == nullptr) {
    ++c.refused;
    return;
  }
  std::size_t extra = list != nullptr ? (*list)->size() : 0;
  if (c.recorded.size() + extra > max_recorded) {
    ++c.refused;
    return;
  }
  c.recorded.push_back(number);
  if (list != nullptr) c.recorded.insert(c.recorded.end(), (*list)->begin(), (*list)->end());
}

FrameMarks open_frame(LoadContext& c) {
  if (c.open_frames != UINT32_MAX) ++c.open_frames;
  return {c.recorded.size(), c.refused};
}

DependencyList close_frame(LoadContext& c, const FrameMarks& marks) {
  if (c.refused != marks.refused) return nullptr;
  std::vector<std::uint32_t> numbers;
  if (c.recorded.size() > marks.recorded_length) {
    // An inner frame leaves its numbers in place, so the enclosing frame takes them too: a mark of
    // 2 with 5 recorded gives the last 3.
    numbers.assign(c.recorded.begin() + static_cast<std::ptrdiff_t>(marks.recorded_length),
                   c.recorded.end());
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.size() > max_dependencies) return nullptr;
  return make_dependency_list(std::move(numbers));
}

void end_frame(LoadContext& c) {
  if (c.open_frames > 0) --c.open_frames;
  if (c.open_frames == 0) c.recorded.clear();
}

void note_table_read(LoadContext& c) { ++c.table_reads; }

DependencyList make_dependency_list(std::vector<std::uint32_t> numbers) {
  return std::make_shared<const std::vector<std::uint32_t>>(std::move(numbers));
}

bool dependencies_valid(const CosDocument& document, const DependencyList& dependencies) {
  const ObjectTable& objects = state(document).objects;
  // With an empty table no edit can have replaced anything, so even an unknown list passes.
  if (objects.empty()) return true;
  if (dependencies == nullptr) return false;
  for (std::uint32_t n : *dependencies) {
    if (objects.contains(n)) return false;
  }
  return true;
}

std::optional<PdfError> load_refused(LoadContext& c, const CosDocument& document, std::uint32_t number) {
  const LoadStackEntry entry{document_key(document), number};
  if (c.load_stack.size() < max_load_depth &&
      std::find(c.load_stack.begin(), c.load_stack.end(), entry) == c.load_stack.end()) {
    return std::nullopt;
  }
  ++c.cycle_refusals;
  return PdfError::syntax(fmt::format("reference cycle while loading object {}", number), 0);
}

LoadInProgress::LoadInProgress(LoadContext& c, const CosDocument& document, std::uint32_t number) : c_(c) {
  c_.load_stack.push_back(LoadStackEntry{document_key(document), number});
  enter_resolution_scope(c_);
}

LoadInProgress::~LoadInProgress() {
  leave_resolution_scope(c_);
  c_.load_stack.pop_back();
  if (c_.load_stack.empty()) c_.length_memo.clear();
}

ResolutionScope::ResolutionScope(LoadContext& c) : c_(c) { enter_resolution_scope(c_); }
ResolutionScope::~ResolutionScope() { leave_resolution_scope(c_); }

std::uint32_t resolution_overflow(const LoadContext& c) { return c.overflow; }

bool take_guarded_resolution(LoadContext& c) {
  if (c.used < max_guarded_resolutions) {
    ++c.used;
    return true;
  }
  if (c.overflow != std::numeric_limits<std::uint32_t>::max()) ++c.overflow;
  return false;
}

SharedObject resolve_guarded(LoadContext& c, const CosDocument& document, const CosObject& value) {
  // The budget is charged before the value is looked at, so a direct value costs one as well.
  if (!take_guarded_resolution(c)) return share_object(CosObject{});
  if (value.as_reference() != nullptr) return resolve_object(c, document, value);
  return share_object(value);
}

}  // namespace varnosta::pdf::detail
