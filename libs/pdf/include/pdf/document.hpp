#pragma once

#include "pdf/object.hpp"
#include "pdf/parser.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The object layer's open document: the file's bytes, its cross-reference
// data, the table of edits and the caches of loaded objects. Objects are read
// lazily, on first use.
namespace varnosta::pdf {

struct SecurityHandler;
class ObjectCache;
class ObjectStreamCache;
struct DocumentShared;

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

struct CosDocument {
  CosDocument();
  CosDocument(const CosDocument&);
  CosDocument(CosDocument&&) noexcept;
  CosDocument& operator=(const CosDocument&);
  CosDocument& operator=(CosDocument&&) noexcept;
  ~CosDocument();

  SharedBuffer source;
  // Lazily built per-source state shared by every fork: the "endstream"
  // offsets, the scan of object headers, the searched-object set, the
  // JBIG2 globals cache and the unreadable-object record.
  std::shared_ptr<DocumentShared> shared;
  std::shared_ptr<const DocumentIdentity> identity;
  std::shared_ptr<const XrefData> xref;
  CosDictionary trailer;
  std::shared_ptr<const std::vector<ChainLink>> xref_links;
  std::shared_ptr<const std::vector<std::pair<std::uint64_t, std::uint32_t>>> disputed;
  std::shared_ptr<const HeaderIndex> header_index;
  std::shared_ptr<const std::vector<std::string>> notices;
  bool rebuilt_for_missing_prev = false;
  std::shared_ptr<ObjectCache> object_cache;
  std::shared_ptr<ObjectStreamCache> object_stream_cache;
  std::uint64_t decode_limit = 1073741824;
  ObjectTable objects;
  std::uint32_t next_object_number = 1;
  std::uint64_t header_offset = 0;
  std::string version;
  std::shared_ptr<const SecurityHandler> security;
  std::optional<std::uint32_t> encrypt_object;
  std::shared_ptr<const std::set<std::uint32_t>> exempt_objects;
  std::uint8_t write_handler_selector = 0;
  bool full_rewrite_required = false;
  bool new_file_id_required = false;
  std::shared_ptr<const SecurityHandler> write_handler;
  std::optional<std::uint32_t> write_encrypt_object;

  std::span<const std::uint8_t> bytes() const {
    return source ? std::span<const std::uint8_t>(*source) : std::span<const std::uint8_t>();
  }
  const std::vector<std::string>& notice_list() const;
  // The source, header offset and decode limit, as the cross-reference
  // readers take them.
  XrefSource xref_source() const;
};

struct ForkedDocument {
  CosDocument document;
  std::uint64_t trimmed_stream_count = 0;
};

// Hands out object numbers of a fork one at a time.
class ObjectIterator {
 public:
  ObjectIterator(ForkedDocument fork, std::vector<std::uint32_t> numbers)
      : fork_(std::move(fork)), numbers_(std::move(numbers)) {}
  std::optional<std::uint32_t> next() {
    if (position_ >= numbers_.size()) return std::nullopt;
    return numbers_[position_++];
  }
  ForkedDocument& fork() { return fork_; }

 private:
  ForkedDocument fork_;
  std::vector<std::uint32_t> numbers_;
  std::size_t position_ = 0;
};

// Loading.
PdfResult<SharedObject> load_object(const CosDocument& document, std::uint32_t number);
PdfResult<std::shared_ptr<const LoadedObjectStream>> load_object_stream(
    const CosDocument& document, std::uint32_t stream_number);
ForkedDocument fork_document_state(const CosDocument& document);
ObjectIterator iter_all_objects(const CosDocument& document);
ObjectIterator iter_objects_of_list(const CosDocument& document,
                                    std::vector<std::uint32_t> numbers);
void add_document_notice(CosDocument& document, std::string text);
UnreadableObjects unreadable_objects_snapshot(const CosDocument& document);

// Loading through a fork that trims its caches during long walks.
PdfResult<SharedObject> load_object_cached(ForkedDocument& fork, std::uint32_t number,
                                           std::uint16_t generation);
SharedObject load_object_shared(ForkedDocument& fork, std::uint32_t number,
                                std::uint16_t generation);
std::optional<std::int64_t> resolve_length_reference(const CosDocument& document,
                                                     std::uint32_t number,
                                                     std::uint16_t generation);

// Guarded resolution: at most 32 resolutions per outermost scope on a thread.
void enter_resolution_scope();
void leave_resolution_scope();
// Counts refused resolutions of the current outermost scope.
std::uint32_t resolution_overflow();
SharedObject resolve_guarded(const CosDocument& document, const CosObject& value);

// RAII form of a resolution scope.
class ResolutionScope {
 public:
  ResolutionScope() { enter_resolution_scope(); }
  ~ResolutionScope() { leave_resolution_scope(); }
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;
};

// Reading (never failing where stated: errors read as Null).
PdfResult<SharedObject> get_object_by_id(const CosDocument& document, std::uint32_t number,
                                         std::uint16_t generation);
SharedObject get_object(const CosDocument& document, std::uint32_t number,
                        std::uint16_t generation);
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
