#include "document/load_context.hpp"

#include <algorithm>

namespace varnosta::pdf::detail {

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
  if (document.objects.empty()) return true;
  if (dependencies == nullptr) return false;
  for (std::uint32_t n : *dependencies) {
    if (document.objects.contains(n)) return false;
  }
  return true;
}

}  // namespace varnosta::pdf::detail
