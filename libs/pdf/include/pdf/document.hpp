#pragma once

#include "pdf/object.hpp"
#include "pdf/parser.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The object layer's open document: the file's bytes, its cross-reference
// data, the table of edits and the caches of loaded objects. Objects are read
// lazily, on first use.
namespace varnosta::pdf {

struct SecurityHandler;

// A token without content that a document, its forks and clones share.
struct DocumentIdentity {};

// An entry of the object table of edits.
struct SlotSet {
  std::uint16_t generation = 0;
  SharedObject object;
};
// An object answering to two generations, because the file disagrees about
// its generation.
struct SlotReplaced {
  std::uint16_t generation = 0;
  std::uint16_t alias_generation = 0;
  SharedObject object;
};
struct SlotFreed {
  std::uint16_t next_generation = 0;
};
using ObjectSlot = std::variant<SlotSet, SlotReplaced, SlotFreed>;
using ObjectTable = std::map<std::uint32_t, ObjectSlot>;

// Whether two entries of a table of edits are the same edit: the same kind
// and generations, with stored objects that `same_object` takes for the same.
template <typename SameObject>
bool same_slot(const ObjectSlot& a, const ObjectSlot& b, const SameObject& same_object) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<SlotSet>(&a)) {
    const auto& y = std::get<SlotSet>(b);
    return x->generation == y.generation && same_object(x->object, y.object);
  }
  if (const auto* x = std::get_if<SlotReplaced>(&a)) {
    const auto& y = std::get<SlotReplaced>(b);
    return x->generation == y.generation && x->alias_generation == y.alias_generation &&
           same_object(x->object, y.object);
  }
  return std::get<SlotFreed>(a).next_generation == std::get<SlotFreed>(b).next_generation;
}

// The same, with the very same object stored.
inline bool same_slot(const ObjectSlot& a, const ObjectSlot& b) {
  return same_slot(a, b, [](const SharedObject& x, const SharedObject& y) { return x == y; });
}

// Objects that could not be read, with the reason, at most 100 of them.
struct UnreadableObjects {
  std::map<std::uint32_t, std::pair<std::uint16_t, std::string>> entries;
  bool more_omitted = false;
};

// The object numbers a cached value depends on; nullptr when unknown.
using DependencyList = std::shared_ptr<const std::vector<std::uint32_t>>;

struct LoadedObjectStream {
  ObjectStreamIndex index;
  DependencyList dependencies;
};

// An object header found by scanning the file.
struct ObjectHeader {
  std::uint64_t offset = 0;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ObjectHeader&, const ObjectHeader&) = default;
};

using HeaderIndex = std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>>;

namespace detail {
struct DocumentState;
struct DocumentAccess;
}  // namespace detail

// An open document. Its state is its own: it is read through the accessors
// below and changed only through the object layer's functions (the object
// table's edits, notices, the security and save functions), so that the
// caches and the bookkeeping of loads always agree with it.
//
// Copies share the source, the cross-reference data, the caches and the
// per-source state, and own their trailer and object table (a fork, below,
// has caches of its own as well). A moved-from document is empty.
class CosDocument {
 public:
  CosDocument();
  CosDocument(const CosDocument&);
  CosDocument(CosDocument&&) noexcept;
  CosDocument& operator=(const CosDocument&);
  CosDocument& operator=(CosDocument&&) noexcept;
  ~CosDocument();

  // The file's bytes, never null (empty for a new or moved-from document).
  const SharedBuffer& source() const;
  std::span<const std::uint8_t> bytes() const;
  // The source, header offset and decode limit, as the cross-reference
  // readers take them.
  XrefSource xref_source() const;
  // The position of "%PDF-" in the source (0 when it starts the file or is
  // missing) and the header's version.
  std::uint64_t header_offset() const;
  const std::string& version() const;

  const XrefData& xref() const;
  // The cross-reference sections as read, oldest first; empty when the file
  // was rebuilt from its object headers or the document is new.
  const std::vector<ChainLink>& xref_links() const;
  // (section offset, object number) pairs that the chain reader rejected.
  const std::vector<std::pair<std::uint64_t, std::uint32_t>>& disputed() const;
  // Set when the last update's missing /Prev link forced a rebuild.
  bool rebuilt_for_missing_prev() const;

  const CosDictionary& trailer() const;
  void set_trailer_entry(std::string key, CosObject value);
  void remove_trailer_entry(std::string_view key);

  // Repairs made while opening and the notices of later operations.
  const std::vector<std::string>& notices() const;

  // Decoded bytes allowed per stream decode; a document opened with less
  // than the largest limit is read-only for both saves.
  std::uint64_t decode_limit() const;
  // Changes the decode limit of a document (at most the largest limit), to
  // make a document that both saves refuse.
  void set_decode_limit_for_testing(std::uint64_t limit);

  // The object table of edits, in ascending number order.
  const ObjectTable& objects() const;

  // The handler the file was read with, when it is encrypted; the object
  // number of its /Encrypt dictionary when the trailer referred to it; the
  // objects stored in the clear.
  const std::shared_ptr<const SecurityHandler>& security() const;
  std::optional<std::uint32_t> encrypt_object() const;
  const std::set<std::uint32_t>& exempt_objects() const;
  // What the next save encrypts with: 0 for `security`, 1 for
  // `write_handler` (none: unencrypted) and its /Encrypt object.
  std::uint8_t write_handler_selector() const;
  const std::shared_ptr<const SecurityHandler>& write_handler() const;
  std::optional<std::uint32_t> write_encrypt_object() const;

  // Operations after which the file cannot be saved as an appended update
  // call require_full_rewrite; those that must also give the saved file a
  // new identifier (redaction, sanitising) call require_new_file_id.
  bool full_rewrite_required() const;
  bool new_file_id_required() const;
  void require_full_rewrite();
  void require_new_file_id();

 private:
  friend struct detail::DocumentAccess;
  std::unique_ptr<detail::DocumentState> state_;
};

namespace detail {

// The walk of an ObjectIterator over a fork: the numbers it hands out and
// the position of the next one. An object stream read through the fork is
// held past the trimming while the walk still has members of it ahead, so
// that a walk whose numbers alternate between object streams decodes each
// of them once, not once for every member. `stream_ends`,
// found at the first read of a member, gives the last position of a
// member of each stream; `held` the streams held, by that position, with
// the bytes they take.
struct HeldStream {
  std::size_t last_position = 0;
  std::uint32_t stream = 0;
  std::uint64_t bytes = 0;
  auto operator<=>(const HeldStream&) const = default;
};
struct ForkWalk {
  std::vector<std::uint32_t> numbers;
  std::size_t position = 0;
  std::optional<std::map<std::uint32_t, std::size_t>> stream_ends;
  std::set<HeldStream> held;
  std::uint64_t held_bytes = 0;
};

}  // namespace detail

// A copy of a document with caches of its own, for long walks, the writer
// and worker threads. Reading through the fork itself (the fork forms of
// get_object and get_object_by_id) trims its caches after each read, so
// that a walk over every object stays within a small memory bound; reading
// through document() does not.
class ForkedDocument {
 public:
  CosDocument& document() { return document_; }
  const CosDocument& document() const { return document_; }

 private:
  friend struct detail::DocumentAccess;
  friend class ObjectIterator;
  explicit ForkedDocument(CosDocument document) : document_(std::move(document)) {}
  CosDocument document_;
  std::uint64_t trimmed_stream_count_ = 0;
  detail::ForkWalk walk_;
};

// Hands out object numbers of a fork one at a time, in the order given.
class ObjectIterator {
 public:
  ObjectIterator(ForkedDocument fork, std::vector<std::uint32_t> numbers);
  std::optional<std::uint32_t> next();
  ForkedDocument& fork() { return fork_; }

 private:
  ForkedDocument fork_;
};

ForkedDocument fork_document_state(const CosDocument& document);
ObjectIterator iter_all_objects(const CosDocument& document);
ObjectIterator iter_objects_of_list(const CosDocument& document,
                                    std::vector<std::uint32_t> numbers);
void add_document_notice(CosDocument& document, std::string text);
UnreadableObjects unreadable_objects_snapshot(const CosDocument& document);

// The index and data of an object stream.
PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(
    const CosDocument& document, std::uint32_t stream_number);

// Reading an object by number and generation. Two rules:
// - get_object_by_id fails: with MissingObject when no copy of the object
//   can be read, the parse or decode error of its object stream, the cycle
//   error of a load that is already in progress, or LockPoisoned. An object
//   that does not exist under that generation is Null, not an error.
// - get_object never fails: every error reads as Null.
// Their fork forms trim the fork's caches after the read.
PdfResult<SharedObject> get_object_by_id(const CosDocument& document, std::uint32_t number,
                                         std::uint16_t generation);
SharedObject get_object(const CosDocument& document, std::uint32_t number,
                        std::uint16_t generation);
PdfResult<SharedObject> get_object_by_id(ForkedDocument& fork, std::uint32_t number,
                                         std::uint16_t generation);
SharedObject get_object(ForkedDocument& fork, std::uint32_t number, std::uint16_t generation);

// A value with its references followed (at most 33 loads); every error
// reads as Null, like get_object.
SharedObject resolve_object(const CosDocument& document, const CosObject& object);
// The dictionary (or stream dictionary) that `value` resolves to, kept alive
// by `holder`; nullptr when `value` is nullptr or resolves to anything else.
const CosDictionary* resolve_to_dictionary(const CosDocument& document, const CosObject* value,
                                           SharedObject& holder);
bool object_exists(const CosDocument& document, std::uint32_t number, std::uint16_t generation);
std::uint16_t object_generation(const CosDocument& document, std::uint32_t number);
std::vector<std::uint16_t> object_generations(const CosDocument& document, std::uint32_t number);
std::optional<std::uint16_t> generation_alias(const CosDocument& document, std::uint32_t number,
                                              std::uint16_t generation);
std::vector<std::uint32_t> table_object_numbers(const CosDocument& document);
std::vector<std::uint32_t> list_object_numbers(const CosDocument& document);
std::uint64_t whole_document_decode_allowance(const CosDocument& document);

// Editing (exclusive access).
void set_object(CosDocument& document, std::uint32_t number, std::uint16_t generation,
                CosObject object);
PdfResult<void> replace_object(CosDocument& document, std::uint32_t number,
                               std::uint16_t generation, CosObject object);
void delete_object(CosDocument& document, std::uint32_t number, std::uint16_t generation);
std::uint32_t add_dictionary(CosDocument& document, CosDictionary dictionary);
// Stores the object under the next free number with generation 0 (stream
// data that lies in another document's source gets its own copy first).
CosObjectId add_new_object(CosDocument& document, CosObject object);
std::uint32_t next_object_number(CosDocument& document);
std::optional<ObjectSlot> object_table_insert(ObjectTable& table, std::uint32_t number,
                                              ObjectSlot slot);
CosObject prepare_object_for_table(const SharedBuffer& source, CosObject object);
ObjectTable clone_object_map(const ObjectTable& table);

// Questions about changes.
bool needs_full_rewrite(const CosDocument& document);

struct DocumentSnapshot {
  CosDictionary trailer;
  std::weak_ptr<const DocumentIdentity> identity;
  ObjectTable objects;
};
DocumentSnapshot take_snapshot(const CosDocument& document);
bool snapshot_matches(const DocumentSnapshot& snapshot, const CosDocument& document);

// The whole-file scan for object headers, in file order.
std::vector<ObjectHeader> scan_object_headers(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::pdf
