#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Per-thread state of object loading: the load stack, the dependency
// recorder, the memo of resolved stream lengths and the counters of the
// whole-file search. It is never shared between threads, so nested loads on
// one thread track their own dependencies while other threads load from the
// same document.
namespace varnosta::pdf::detail {

// More nested loads than this on one thread fail with the cycle error.
inline constexpr std::size_t max_load_depth = 32;
// A dependency list of this many distinct numbers or more is unknown.
inline constexpr std::size_t max_dependencies = 64;
// Recordings per thread beyond this are refused.
inline constexpr std::size_t max_recorded = 4095;
// Guarded resolutions per outermost scope.
inline constexpr std::uint32_t max_guarded_resolutions = 32;
// Indirect lengths resolved per outermost whole-file search.
inline constexpr std::uint32_t max_search_lengths = 32;

struct LengthMemoEntry {
  std::optional<std::int64_t> value;
  bool table_dependent = false;
  DependencyList dependencies;
};

struct FrameMarks {
  std::size_t recorded_length = 0;
  std::uint64_t refused = 0;
};

struct LoadContext {
  std::vector<std::uint32_t> recorded;
  std::uint32_t open_frames = 0;
  std::uint64_t refused = 0;
  std::vector<std::uint32_t> load_stack;
  std::uint64_t table_reads = 0;
  std::map<std::pair<std::uint32_t, std::uint16_t>, LengthMemoEntry> length_memo;
  std::uint32_t search_depth = 0;
  std::uint32_t search_lengths = 0;
  // Loads refused by the cycle check (never reset): a length resolved while
  // one was refused depends on the loads in progress and is not kept.
  std::uint64_t cycle_refusals = 0;
  // The resolution budget.
  std::uint32_t active_scopes = 0;
  std::uint32_t used = 0;
  std::uint32_t overflow = 0;
};

LoadContext& load_context();

// A dependency list given with a recording: nullptr for none given; a given
// list that is itself null is unknown.
void record_dependency(std::uint32_t number, const DependencyList* list = nullptr);
FrameMarks open_frame();
DependencyList close_frame(const FrameMarks& marks);
void end_frame();
void note_table_read();

DependencyList make_dependency_list(std::vector<std::uint32_t> numbers);

// Whether a cached value with these dependencies still holds for the
// document's object table.
bool dependencies_valid(const CosDocument& document, const DependencyList& dependencies);

}  // namespace varnosta::pdf::detail
