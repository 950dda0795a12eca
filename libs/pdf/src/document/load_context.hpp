#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/security_handler.hpp"

#include "document/document_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// The state of one outermost object load and every load nested in it: the
// load stack, the dependency recorder, the memo of resolved stream lengths,
// the counters of the whole-file search and the resolution budget. The
// outermost call into the object layer owns it, on its stack, and hands it
// to every nested load by reference; it is never shared between threads, so
// nested loads track their own dependencies while other threads load from
// the same document. The load stack and the memo name the document of each
// entry: a load of one document that runs inside a load of another is no
// cycle, and their lengths are not each other's.
namespace varnosta::pdf::detail {

// More nested loads than this in one outermost load fail with the cycle
// error.
inline constexpr std::size_t max_load_depth = 32;
// A dependency list of this many distinct numbers or more is unknown.
inline constexpr std::size_t max_dependencies = 64;
// Recordings per outermost load beyond this are refused.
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

// A dependency list given with a recording: nullptr for none given; a given
// list that is itself null is unknown.
void record_dependency(LoadContext& c, std::uint32_t number, const DependencyList* list = nullptr);
FrameMarks open_frame(LoadContext& c);
DependencyList close_frame(LoadContext& c, const FrameMarks& marks);
void end_frame(LoadContext& c);
void note_table_read(LoadContext& c);

DependencyList make_dependency_list(std::vector<std::uint32_t> numbers);

// Whether a cached value with these dependencies still holds for the
// document's object table.
bool dependencies_valid(const CosDocument& document, const DependencyList& dependencies);

// The cycle check of a load: the error when object `number` of this
// document is already loading in `c`, or when loads are nested
// max_load_depth deep.
std::optional<PdfError> load_refused(LoadContext& c, const CosDocument& document, std::uint32_t number);

// A load in progress, for its whole life: its entry on the load stack and
// its resolution scope. The length memo is emptied when the outermost load
// ends.
class LoadInProgress {
 public:
  LoadInProgress(LoadContext& c, const CosDocument& document, std::uint32_t number);
  ~LoadInProgress();
  LoadInProgress(const LoadInProgress&) = delete;
  LoadInProgress& operator=(const LoadInProgress&) = delete;

 private:
  LoadContext& c_;
};

// Guarded resolution: at most max_guarded_resolutions per outermost scope of
// a load context, however deeply scopes nest. Loads open a scope, and so do
// the security handler's walks over an object; nothing outside the object
// layer sees the budget.
class ResolutionScope {
 public:
  explicit ResolutionScope(LoadContext& c);
  ~ResolutionScope();
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;

 private:
  LoadContext& c_;
};

// Counts refused resolutions of the current outermost scope.
std::uint32_t resolution_overflow(const LoadContext& c);
// Takes one resolution from the budget: true when there was one left, false
// (counting the refusal) when it is spent.
bool take_guarded_resolution(LoadContext& c);
// The value itself, or what a Reference resolves to; Null when the budget is
// spent.
SharedObject resolve_guarded(LoadContext& c, const CosDocument& document, const CosObject& value);

// A stream /Length given as a reference, resolved through the document.
std::optional<std::int64_t> resolve_length_reference(LoadContext& c, const CosDocument& document,
                                                     std::uint32_t number, std::uint16_t generation);

// load_object: the object of that number as the document holds it now, from
// the object table, the cache or the file, with no generation check.
PdfResult<SharedObject> load_object(LoadContext& c, const CosDocument& document, std::uint32_t number);

// The object layer's own reads inside a load: those of the public functions
// of the same names, within the load context `c` (the public ones start a
// context of their own).
PdfResult<SharedObject> get_object_by_id(LoadContext& c, const CosDocument& document, std::uint32_t n,
                                         std::uint16_t g);
SharedObject get_object(LoadContext& c, const CosDocument& document, std::uint32_t n, std::uint16_t g);
SharedObject resolve_object(LoadContext& c, const CosDocument& document, const CosObject& object);
PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(LoadContext& c,
                                                                      const CosDocument& document,
                                                                      std::uint32_t s);
CosStream stream_with_resolved_parameters(LoadContext& c, const CosDocument& document, const CosStream& stream);
CosObject decrypt_loaded_object(LoadContext& c, const CosDocument& document, std::uint32_t number,
                                std::uint16_t generation, CosObject object);
// A resolver over the document that takes each resolution from the guarded
// budget of `c` (which must outlive it) and answers nullptr when the budget
// refused a reference.
ObjectResolver guarded_resolver(LoadContext& c, const CosDocument& document);
CosObject crypt_object(LoadContext& c, const CosDocument& document, const SecurityHandler& handler,
                       const CosObject& object, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode);

}  // namespace varnosta::pdf::detail
