#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

#include "document/document_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// Per-thread state of object loading: the load stack, the dependency
// recorder, the memo of resolved stream lengths, the counters of the
// whole-file search and the resolution budget. It is never shared between
// threads, so nested loads on one thread track their own dependencies while
// other threads load from the same document. The load stack and the memo
// name the document of each entry: a load of one document that runs inside a
// load of another is no cycle, and their lengths are not each other's.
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

// One load in progress: the document and the object number.
struct LoadStackEntry {
  DocumentKey document = nullptr;
  std::uint32_t number = 0;
  friend bool operator==(const LoadStackEntry&, const LoadStackEntry&) = default;
};

// A memo key: the document, the object number and the generation.
using LengthMemoKey = std::tuple<DocumentKey, std::uint32_t, std::uint16_t>;

struct LoadContext {
  std::vector<std::uint32_t> recorded;
  std::uint32_t open_frames = 0;
  std::uint64_t refused = 0;
  std::vector<LoadStackEntry> load_stack;
  std::uint64_t table_reads = 0;
  std::map<LengthMemoKey, LengthMemoEntry> length_memo;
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

// The cycle check of a load: the error when object `number` of this
// document is already loading on this thread, or when loads are nested
// max_load_depth deep.
std::optional<PdfError> load_refused(const CosDocument& document, std::uint32_t number);

// A load in progress, for its whole life: its entry on the load stack and
// its resolution scope. The length memo is emptied when the last load of the
// thread ends.
class LoadInProgress {
 public:
  LoadInProgress(const CosDocument& document, std::uint32_t number);
  ~LoadInProgress();
  LoadInProgress(const LoadInProgress&) = delete;
  LoadInProgress& operator=(const LoadInProgress&) = delete;
};

// Guarded resolution: at most max_guarded_resolutions per outermost scope on
// a thread, however deeply scopes nest. Loads open a scope, and so do the
// security handler's walks over an object; nothing outside the object layer
// sees the budget.
class ResolutionScope {
 public:
  ResolutionScope();
  ~ResolutionScope();
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;
};

// Counts refused resolutions of the current outermost scope.
std::uint32_t resolution_overflow();
// Takes one resolution from the budget: true when there was one left, false
// (counting the refusal) when it is spent.
bool take_guarded_resolution();
// The value itself, or what a Reference resolves to; Null when the budget is
// spent.
SharedObject resolve_guarded(const CosDocument& document, const CosObject& value);

// A stream /Length given as a reference, resolved through the document.
std::optional<std::int64_t> resolve_length_reference(const CosDocument& document,
                                                     std::uint32_t number,
                                                     std::uint16_t generation);

// load_object: the object of that number as the document holds it now, from
// the object table, the cache or the file, with no generation check.
PdfResult<SharedObject> load_object(const CosDocument& document, std::uint32_t number);

}  // namespace varnosta::pdf::detail
