#pragma once

#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"
#include "brenvik/model_xref.hpp"
#include "brenvik/object_id.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class DataPool;
}

// Reading a file's pieces: indirect objects, cross-reference sections and
// their repair, and object streams. Each read takes the state of the load
// it belongs to, which does not change while reads run.
namespace brenvik {

struct ModelDecryptState;
class ObjectStreamDecodeBudget;

// The state of one load that the readers consult. Everything is borrowed.
struct ModelLoader {
  // The file from its "%PDF-" header on; every offset counts from there.
  std::span<const std::uint8_t> buffer;
  bool strict = false;
  std::optional<std::uint64_t> decode_limit;
  const ModelXref* xref = nullptr;
  const ModelDictionary* trailer = nullptr;
  const ModelDecryptState* security = nullptr;
  // The distinct offsets of the in-use entries, ascending.
  std::span<const std::uint64_t> object_offsets;
  // The newest cross-reference section's offset; 0 after a rebuild.
  std::uint64_t xref_start = 0;
  // The pool that parallel reads use; the process's pool when null.
  base::DataPool* pool = nullptr;
  // What the object streams decoded to read single members (the lengths of
  // streams) may still make in this load; unbounded when null.
  ObjectStreamDecodeBudget* member_decodes = nullptr;
};

base::DataPool& model_pool(const ModelLoader& loader);

// Called with each object read from a cross-reference entry (and each
// object-stream member of an unencrypted file); may change it, and answers
// true to keep it. It runs on worker threads.
using ObjectFilter = std::function<bool(ObjectId, ModelObject&)>;

// Indirect objects ----------------------------------------------------------

using IndirectObject = std::pair<ObjectId, ModelObject>;

// The object whose header stands at `offset` of `file`. With a bound, the
// search for a stream's end stops there.
std::expected<IndirectObject, ModelError> model_parse_indirect_object(
    std::span<const std::uint8_t> file, std::uint64_t offset, std::optional<ObjectId> expected,
    const ModelLoader& loader, ObjectIdSet& loading, std::optional<std::uint64_t> bound);

// The object at `offset`, its stream-end search bounded by the next known
// object offset (or the cross-reference start).
std::expected<IndirectObject, ModelError> model_object_read_bound(
    const ModelLoader& loader, std::uint64_t offset, std::optional<ObjectId> expected,
    ObjectIdSet& loading);
// The end bound of the object at `offset`, or BadOffset.
std::expected<std::uint64_t, ModelError> model_read_bound(const ModelLoader& loader,
                                                          std::uint64_t offset);

// Loads one object by its identity while another is parsed.
inline constexpr std::size_t model_loading_limit = 16;
std::expected<ModelObject, ModelError> model_load_object(const ModelLoader& loader, ObjectId id,
                                                         ObjectIdSet& loading);

// The single acceptable "endstream" of a window: the content length and the
// position after the keyword.
struct EndstreamMatch {
  std::size_t length = 0;
  std::size_t after = 0;
};
std::optional<EndstreamMatch> model_find_endstream(std::string_view window);

// The start of the last whole occurrence of `needle` at or after `start`.
std::optional<std::size_t> model_rfind_in_window(std::string_view haystack, std::string_view needle,
                                                 std::size_t start);

// Cross-reference sections -------------------------------------------------

struct ModelXrefSection {
  ModelXref xref;
  ModelDictionary trailer;
  // The numbers the section marks free (and does not list in use): objects
  // deleted by this update, which older sections must not bring back.
  std::vector<std::uint32_t> freed;
};

// The table or stream at `offset` (at most the buffer's length).
std::expected<ModelXrefSection, ModelError> model_read_xref_section(const ModelLoader& loader,
                                                                    std::uint64_t offset);

// Repair -------------------------------------------------------------------

// An object header ("12 0 obj") at the start of the bytes.
std::optional<ObjectId> model_parse_object_header(std::string_view bytes);
// Whether the candidate's /Root names a catalog.
bool model_catalog_check(const ModelXref& table, const ModelLoader& loader,
                         const ModelDictionary& candidate);
// Cross-reference data and a trailer rebuilt by scanning the file for object
// headers; nothing when the file yields none. The trailer is empty when no
// trailer or cross-reference stream dictionary names a usable /Root.
inline constexpr std::uint32_t model_rebuild_max_number = 1000000;
inline constexpr std::size_t model_rebuild_max_entries = 1000000;
std::optional<ModelXrefSection> model_rebuild_xref(const ModelLoader& loader);

// Object streams -----------------------------------------------------------

struct ObjectStreamMember {
  std::uint64_t start = 0;
  std::uint32_t number = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ObjectStreamMember&, const ObjectStreamMember&) = default;
};

inline constexpr std::size_t model_objstm_max_tokens = 2000000;
// Each header token as a number, or nothing for a token that is not one.
std::vector<std::optional<std::uint32_t>> model_objstm_header_numbers(std::string_view header);
// The member jobs of a decoded object stream whose numbers are wanted.
std::expected<std::vector<ObjectStreamMember>, ModelError> model_objstm_members(
    const ModelDictionary& dictionary, std::span<const std::uint8_t> content,
    const std::function<bool(std::uint32_t)>& wanted);

// Parse items a single member may hold at once.
inline constexpr std::uint64_t model_member_reservation = 0x400000;
using MemberResults = std::map<ObjectId, ModelObject>;
// One member against a budget counter; nothing when it is skipped.
std::optional<IndirectObject> model_parse_member(const ObjectStreamMember& member,
                                                 std::span<const std::uint8_t> content,
                                                 std::atomic<std::uint64_t>& budget);
// The members one after another against the shared budget.
MemberResults model_parse_members_sequential(std::span<const ObjectStreamMember> members,
                                             std::span<const std::uint8_t> content,
                                             std::atomic<std::uint64_t>& budget);
// The members on the pool against their reservation.
MemberResults model_parse_members_parallel(std::span<const ObjectStreamMember> members,
                                           std::span<const std::uint8_t> content,
                                           std::atomic<std::uint64_t>& reservation,
                                           base::DataPool& pool);
// In parallel when the whole (capped) total can be reserved from the budget,
// else one after another.
MemberResults model_parse_members(std::span<const ObjectStreamMember> members,
                                  std::span<const std::uint8_t> content,
                                  std::atomic<std::uint64_t>& budget, base::DataPool& pool);

// Parallel loading -----------------------------------------------------------

// What a parallel load shares with its caller.
struct ParallelLoadResult {
  std::vector<IndirectObject> objects;  // in input order
  std::vector<ObjectId> object_streams;
  std::vector<ObjectId> deferred;  // streams read with empty content
  std::optional<ModelError> first_failure;  // strict loads only
};

ParallelLoadResult model_load_objects_parallel(
    const ModelLoader& loader, std::span<const std::pair<std::uint32_t, ModelXrefEntry>> entries,
    const ObjectFilter* filter);

}  // namespace brenvik
