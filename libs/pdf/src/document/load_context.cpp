#include "document/load_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace varnosta::pdf::detail {

namespace {

void enter_resolution_scope() {
  LoadContext& c = load_context();
  if (c.active_scopes == 0) {
    c.used = 0;
    c.overflow = 0;
  }
  if (c.active_scopes != std::numeric_limits<std::uint32_t>::max()) ++c.active_scopes;
}

void leave_resolution_scope() {
  LoadContext& c = load_context();
  if (c.active_scopes > 0) --c.active_scopes;
}

}  // namespace

LoadContext& load_context() {
  thread_local LoadContext context;
  return context;
}

void record_dependency(std::uint32_t number, const DependencyList* list) {
  LoadContext& c = load_context();
  if (c.open_frames == 0) return;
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

FrameMarks open_frame() {
  LoadContext& c = load_context();
  if (c.open_frames != UINT32_MAX) ++c.open_frames;
  return {c.recorded.size(), c.refused};
}

DependencyList close_frame(const FrameMarks& marks) {
  LoadContext& c = load_context();
  if (c.refused != marks.refused) return nullptr;
  std::vector<std::uint32_t> numbers;
  if (c.recorded.size() > marks.recorded_length) {
    numbers.assign(c.recorded.begin() + static_cast<std::ptrdiff_t>(marks.recorded_length),
                   c.recorded.end());
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.size() > max_dependencies) return nullptr;
  return make_dependency_list(std::move(numbers));
}

void end_frame() {
  LoadContext& c = load_context();
  if (c.open_frames > 0) --c.open_frames;
  if (c.open_frames == 0) c.recorded.clear();
}

void note_table_read() { ++load_context().table_reads; }

DependencyList make_dependency_list(std::vector<std::uint32_t> numbers) {
  return std::make_shared<const std::vector<std::uint32_t>>(std::move(numbers));
}

bool dependencies_valid(const CosDocument& document, const DependencyList& dependencies) {
  const ObjectTable& objects = state(document).objects;
  if (objects.empty()) return true;
  if (dependencies == nullptr) return false;
  for (std::uint32_t n : *dependencies) {
    if (objects.contains(n)) return false;
  }
  return true;
}

std::optional<PdfError> load_refused(const CosDocument& document, std::uint32_t number) {
  LoadContext& c = load_context();
  const LoadStackEntry entry{document_key(document), number};
  if (c.load_stack.size() < max_load_depth &&
      std::find(c.load_stack.begin(), c.load_stack.end(), entry) == c.load_stack.end()) {
    return std::nullopt;
  }
  ++c.cycle_refusals;
  return PdfError::syntax(fmt::format("reference cycle while loading object {}", number), 0);
}

LoadInProgress::LoadInProgress(const CosDocument& document, std::uint32_t number) {
  load_context().load_stack.push_back(LoadStackEntry{document_key(document), number});
  enter_resolution_scope();
}

LoadInProgress::~LoadInProgress() {
  leave_resolution_scope();
  LoadContext& c = load_context();
  c.load_stack.pop_back();
  if (c.load_stack.empty()) c.length_memo.clear();
}

ResolutionScope::ResolutionScope() { enter_resolution_scope(); }
ResolutionScope::~ResolutionScope() { leave_resolution_scope(); }

std::uint32_t resolution_overflow() { return load_context().overflow; }

bool take_guarded_resolution() {
  LoadContext& c = load_context();
  if (c.used < max_guarded_resolutions) {
    ++c.used;
    return true;
  }
  if (c.overflow != std::numeric_limits<std::uint32_t>::max()) ++c.overflow;
  return false;
}

SharedObject resolve_guarded(const CosDocument& document, const CosObject& value) {
  if (!take_guarded_resolution()) return share_object(CosObject{});
  if (value.as_reference() != nullptr) return resolve_object(document, value);
  return share_object(value);
}

}  // namespace varnosta::pdf::detail
