/*
 * Finds the indirect objects of a PDF by number and hands their bytes to a typed reader.
 * syntax_resolve_into follows references through syntax_lookup_typed, which takes the entry from
 * the cross-reference table and reads either at a file offset or inside a decoded object stream.
 * When a file offset proves wrong, the table is rebuilt once from a scan of the file and the
 * lookup starts again. The table sits behind a shared mutex. Decoded object streams and their
 * member tables are cached, and LoadGuard lets one thread at a time load them, so nested loads
 * neither deadlock nor run in circles.
 */
#include "tovrin-syntax/xref.hpp"

#include "process_key.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/rebuild_scan.hpp"
#include "tovrin-syntax/security_handler.hpp"
#include "xref/object_stream_caches.hpp"

#include <bit>
#include <exception>
#include <mutex>

namespace tovrin::syntax {

std::size_t U32Hash::operator()(std::uint32_t v) const { return hash_u64(v); }

SyntaxXRef::SyntaxXRef(SyntaxData data, base::SecureBytes password, SyntaxXRefTable table, bool rebuilt,
                       std::shared_ptr<const BufferIndex> index)
    : data_(std::move(data)),
      password_(std::move(password)),
      index_(std::move(index)),
      table_(std::move(table)),
      rebuilt_(rebuilt),
      security_(SyntaxSecurityHandler::none()),
      dict_cache_(std::make_unique<SyntaxDictCache>()),
      object_streams_(std::make_unique<ObjectStreamCaches>()) {
  // A caller without an index passes null; one is then built over the buffer data_ holds, so
  // repair() can hand it to the scan.
  if (!index_) index_ = std::make_shared<const BufferIndex>(ByteView(*data_));
}

// Defined here, where ObjectStreamCaches is a complete type, as unique_ptr needs to delete it.
SyntaxXRef::~SyntaxXRef() = default;

// The flag is read under the same lock as the entry, so no repair can slip in between the two.
// at_offset decides by it whether a failed read may still start a repair.
std::optional<SyntaxXRefEntry> SyntaxXRef::entry(ObjectId id, bool* rebuilt) const {
  std::shared_lock lock(table_mutex_);
  if (rebuilt != nullptr) *rebuilt = rebuilt_;
  auto it = table_.find(id);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

bool SyntaxXRef::rebuilt() const {
  std::shared_lock lock(table_mutex_);
  return rebuilt_;
}

std::vector<std::pair<ObjectId, SyntaxXRefEntry>> SyntaxXRef::entries() const {
  std::shared_lock lock(table_mutex_);
  return {table_.begin(), table_.end()};
}

std::size_t SyntaxXRef::entry_count() const {
  std::shared_lock lock(table_mutex_);
  return table_.size();
}

// Swaps the table at most once. A second caller blocks until the first scan is done, then returns
// at once and finds the new table. The lock is exclusive for the whole scan, so nothing reached
// from here may call entry() or another locking method of this object.
void SyntaxXRef::repair() {
  std::unique_lock lock(table_mutex_);
  if (rebuilt_) return;
  rebuilt_ = true;
  // Unlike fresh_context(), this context is not made from this xref: a lookup in the middle of the
  // scan would wait for the mutex held here.
  SyntaxContext context;
  context.set_buffer_index(index_);
  RebuildResult scan = rebuild_xref_scan(data_, context, true, password_.span(), index_);
  table_ = std::move(scan.table);
}

// Null is turned into none(), the value the constructor sets too.
void SyntaxXRef::install_security(std::shared_ptr<const SyntaxSecurityHandler> handler) {
  security_ = handler ? std::move(handler) : SyntaxSecurityHandler::none();
}

// --- The load guard -------------------------------------------------------------

namespace {

// Scoped permission to load one object stream. Ownership belongs to a thread, not to a held mutex:
// guard_mutex covers only the bookkeeping, and the owner may enter again for further streams while
// its first load runs. Callers must test entered(), since a refused guard still constructs
// normally.
class LoadGuard {
 public:
  LoadGuard(ObjectStreamCaches& caches, std::uint32_t stream) : caches_(caches) {
    std::unique_lock lock(caches_.guard_mutex);
    const auto self = std::this_thread::get_id();
    for (;;) {
      // Tested again after each wake-up, because the load waited for may have ended in an
      // exception. The guard never clears the flag, so later guards are refused too.
      if (caches_.broken) return;
      if (caches_.owned && caches_.owner != self) {
        caches_.guard_wait.wait(lock);
        continue;
      }
      if (caches_.stack.size() >= max_object_stream_nesting) return;
      // A stream already on the stack needs itself in order to be read; refusing it ends the
      // cycle. With {7, 9} on the stack, 7 is refused and 8 may enter.
      for (std::uint32_t s : caches_.stack) {
        if (s == stream) return;
      }
      caches_.owner = self;
      caches_.owned = true;
      caches_.stack.push_back(stream);
      entered_ = true;
      // A count and not a yes or no, because a guard may be built while an earlier exception is
      // unwinding. Only a rise above this number means that the load itself threw.
      exceptions_ = std::uncaught_exceptions();
      return;
    }
  }
  ~LoadGuard() {
    if (!entered_) return;
    std::lock_guard lock(caches_.guard_mutex);
    // Guards are scoped, so they end in reverse order and the last entry is this guard's own.
    // Other threads get in only once the outermost load has ended and the stack is empty.
    caches_.stack.pop_back();
    if (caches_.stack.empty()) caches_.owned = false;
    if (std::uncaught_exceptions() > exceptions_) caches_.broken = true;
    caches_.guard_wait.notify_all();
  }
  LoadGuard(const LoadGuard&) = delete;
  LoadGuard& operator=(const LoadGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  ObjectStreamCaches& caches_;
  bool entered_ = false;
  int exceptions_ = 0;
};

// The xref must be owned by a shared_ptr, or shared_from_this() throws.
SyntaxContext fresh_context(SyntaxXRef& xref) { return SyntaxContext(xref.shared_from_this()); }

// Slots lie in blocks of 1, 2, 4, 8 and so on, so they never move as more are added and a pointer
// to one stays good without a lock. Sequence 5 gives s1 = 6, k = 2 and index 6 - 4 = 2 in the
// block of four. Pass create only while holding LoadGuard, or two threads could both make the
// block.
ObjectStreamSlot* slot_for(ObjectStreamCaches& caches, std::uint32_t sequence, bool create) {
  const std::uint64_t s1 = std::uint64_t{sequence} + 1;
  const int k = std::bit_width(s1) - 1;
  if (k >= ObjectStreamCaches::block_count) return nullptr;
  ObjectStreamSlot* block = caches.blocks[k].load(std::memory_order_acquire);
  if (block == nullptr) {
    if (!create) return nullptr;
    caches.owned_blocks[k] = std::make_unique<ObjectStreamSlot[]>(std::size_t{1} << k);
    block = caches.owned_blocks[k].get();
    // Stored with release order after the block is built, so a thread that loads the pointer with
    // acquire sees constructed slots.
    caches.blocks[k].store(block, std::memory_order_release);
  }
  return &block[s1 - (std::uint64_t{1} << k)];
}

}  // namespace

// --- Object streams -------------------------------------------------------------

std::optional<ByteView> syntax_object_stream_data(SyntaxXRef& xref, std::uint32_t number) {
  // The view returned points into the slot, not into a copy. A failed stream is remembered and not
  // decoded again, while a refused guard leaves the slot undecided, so a later call can still try.
  ObjectStreamCaches& caches = xref.object_streams();
  std::uint32_t sequence = 0;
  {
    std::lock_guard lock(caches.sequence_mutex);
    // The size is taken before the insertion, so streams get 0, 1, 2 in the order they are first
    // asked for. Slots stay dense even when the stream numbers are far apart.
    auto [it, inserted] = caches.sequence.try_emplace(number, static_cast<std::uint32_t>(caches.sequence.size()));
    sequence = it->second;
    if (inserted && caches.sequence.size() > 0xFFFFFFFEu) return std::nullopt;
  }
  // The outer optional is empty while the slot is undecided, the inner one when the stream is
  // known to have failed.
  auto filled = [](ObjectStreamSlot* slot) -> std::optional<std::optional<ByteView>> {
    const int state = slot->state.load(std::memory_order_acquire);
    if (state == ObjectStreamSlot::Filled) return std::optional<ByteView>(ByteView(slot->bytes));
    if (state == ObjectStreamSlot::Failed) return std::optional<ByteView>();
    return std::nullopt;
  };
  if (ObjectStreamSlot* slot = slot_for(caches, sequence, false)) {
    if (auto done = filled(slot)) return *done;
  }
  LoadGuard guard(caches, number);
  if (!guard.entered()) return std::nullopt;
  ObjectStreamSlot* slot = slot_for(caches, sequence, true);
  if (slot == nullptr) return std::nullopt;
  // Another thread may have settled the slot while this one waited for the guard.
  if (auto done = filled(slot)) return *done;
  TypedTarget<SyntaxStream> target;
  const ObjectId id{static_cast<std::int32_t>(number), 0};
  const LookupStep step = syntax_lookup_typed(xref, id, fresh_context(xref), target);
  bool ok = false;
  if (step.kind == LookupStep::Kind::Value && target.value) {
    auto decoded = syntax_stream_decoded_bytes(*target.value);
    // The sum covers all streams kept so far, and only the guard's owner gets here to change it. A
    // stream that would push it past the limit is marked Failed.
    if (decoded && caches.decoded_total + decoded->size() <= max_object_stream_bytes) {
      caches.decoded_total += decoded->size();
      slot->bytes.assign(decoded->begin(), decoded->end());
      // Built over the slot's own bytes, since decoded ends with this scope. The state is stored
      // after both, as readers that skip the guard take Filled as leave to use them.
      slot->index = std::make_shared<const BufferIndex>(ByteView(slot->bytes));
      ok = true;
    }
  }
  slot->state.store(ok ? ObjectStreamSlot::Filled : ObjectStreamSlot::Failed, std::memory_order_release);
  if (!ok) return std::nullopt;
  return ByteView(slot->bytes);
}

namespace {

std::shared_ptr<const BufferIndex> slot_index(SyntaxXRef& xref, std::uint32_t number) {
  ObjectStreamCaches& caches = xref.object_streams();
  std::uint32_t sequence = 0;
  {
    std::lock_guard lock(caches.sequence_mutex);
    auto it = caches.sequence.find(number);
    if (it == caches.sequence.end()) return nullptr;
    sequence = it->second;
  }
  ObjectStreamSlot* slot = slot_for(caches, sequence, false);
  if (slot == nullptr || slot->state.load(std::memory_order_acquire) != ObjectStreamSlot::Filled) return nullptr;
  return slot->index;
}

// The member table of object stream S, read once; nothing when S cannot be
// read (and, for a missing N or First, nothing is kept either).
std::shared_ptr<const MemberTable> member_table(SyntaxXRef& xref, std::uint32_t number, ByteView decoded) {
  ObjectStreamCaches& caches = xref.object_streams();
  {
    // Released before the lookup below, which can lead back here for another stream on the same
    // thread.
    std::lock_guard lock(caches.member_mutex);
    auto it = caches.members.find(number);
    if (it != caches.members.end()) return it->second;
  }
  LoadGuard guard(caches, number);
  if (!guard.entered()) return nullptr;
  TypedTarget<SyntaxDict> target;
  const ObjectId id{static_cast<std::int32_t>(number), 0};
  const LookupStep step = syntax_lookup_typed(xref, id, fresh_context(xref), target);
  if (step.kind != LookupStep::Kind::Value || !target.value) return nullptr;
  auto count = syntax_dict_get_typed<std::uint64_t>(*target.value, "N");
  auto first = syntax_dict_get_typed<std::uint64_t>(*target.value, "First");
  if (!count || !first) return nullptr;
  // Stays null when the text does not parse, and that null is cached as well, so later calls fail
  // without parsing again.
  std::shared_ptr<const MemberTable> table;
  if (auto parsed = syntax_parse_member_table(decoded, *count, *first)) {
    table = std::make_shared<const MemberTable>(std::move(*parsed));
  }
  std::lock_guard lock(caches.member_mutex);
  // A thread that waited for the guard may have parsed the table a second time; the one stored
  // first is kept and returned.
  auto [it, inserted] = caches.members.try_emplace(number, table);
  return it->second;
}

}  // namespace

// Reads pairs of object number and offset and makes the offsets count from the start of the
// decoded bytes. The text "11 0 12 7" with first 10 gives {11, 10} and {12, 17}. One bad pair
// voids the whole table.
std::optional<std::vector<ObjectStreamMember>> syntax_parse_member_table(ByteView decoded,
                                                                          std::uint64_t count,
                                                                          std::uint64_t first) {
  std::vector<ObjectStreamMember> table;
  SyntaxReader reader(decoded);
  // The count comes from the file, so no room is reserved for it; one larger than the pairs
  // present ends at the first unreadable number.
  for (std::uint64_t i = 0; i < count; ++i) {
    syntax_skip_whitespace_and_comments(reader);
    auto number = syntax_read_u32(reader);
    if (!number) return std::nullopt;
    syntax_skip_whitespace_and_comments(reader);
    auto offset = syntax_read_usize(reader);
    if (!offset) return std::nullopt;
    std::uint64_t start = 0;
    if (__builtin_add_overflow(*offset, first, &start)) return std::nullopt;
    table.push_back({*number, start});
  }
  return table;
}

// --- Lookup -----------------------------------------------------------------------

namespace {

constexpr LookupStep absent{};
LookupStep value_step() { return {LookupStep::Kind::Value, {}}; }
LookupStep forward_step(ObjectId id) { return {LookupStep::Kind::Forward, id}; }

LookupStep lookup_prepared(SyntaxXRef& xref, ObjectId id, const SyntaxContext& prepared,
                           TargetReader& target);

// Whether the bytes at `offset` hold a whole indirect object of any kind.
bool complete_object_at(ByteView data, std::uint64_t offset) {
  if (offset >= data.size()) return false;
  SyntaxReader reader(data, static_cast<std::size_t>(offset));
  if (!syntax_parse_obj_keyword(reader)) return false;
  syntax_skip_whitespace_and_comments(reader);
  return syntax_skip_object_mode(reader, SyntaxContext(), true);
}

LookupStep in_object_stream(SyntaxXRef& xref, ObjectId id, const SyntaxXRefEntry& entry,
                            const SyntaxContext& prepared, TargetReader& target) {
  const std::uint32_t stream = entry.object_stream;
  // A stream listed as its own member could never be read.
  if (id.generation == 0 && stream == static_cast<std::uint32_t>(id.number)) return absent;
  // The holder must lie in the file itself, so object streams inside object streams are not
  // followed.
  auto holder = xref.entry({static_cast<std::int32_t>(stream), 0});
  if (!holder || holder->kind != SyntaxXRefKind::InFile) return absent;
  auto decoded = syntax_object_stream_data(xref, stream);
  if (!decoded) return absent;
  auto table = member_table(xref, stream, *decoded);
  if (!table) return absent;
  SyntaxContext context = prepared;
  // Encryption covers the object stream as a whole, so strings inside the decoded bytes must not
  // be decrypted again. The index changes too, as offsets now refer to those bytes.
  context.set_no_decryption(true);
  context.set_buffer_index(slot_index(xref, stream));
  const std::uint64_t index = entry.position & 0xFFFFFFFFu;
  if (index >= table->size()) return absent;
  const std::uint64_t start = (*table)[index].offset;
  if (start > decoded->size()) return absent;
  SyntaxReader reader(*decoded, static_cast<std::size_t>(start));
  syntax_skip_whitespace_and_comments(reader);
  // A copy, so that a failed try at a reference leaves the reader at the start of the object.
  SyntaxReader probe = reader;
  if (auto ref = syntax_read_reference(probe)) return forward_step(*ref);
  return target.read(reader, context) ? value_step() : absent;
}

LookupStep at_offset(SyntaxXRef& xref, ObjectId id, std::uint64_t offset, bool rebuilt,
                     const SyntaxContext& prepared, TargetReader& target) {
  const ByteView data = xref.bytes();
  // Cannot loop: after the repair, entry() reports a rebuilt table, and no path below retries for
  // one.
  auto retry = [&]() -> LookupStep {
    xref.repair();
    return lookup_prepared(xref, id, prepared, target);
  };
  auto failure = [&]() -> LookupStep {
    // With a rebuilt table there is no second repair, so a last try accepts any header with the
    // right number, whatever its generation.
    if (rebuilt && offset < data.size()) {
      SyntaxReader reader(data, static_cast<std::size_t>(offset));
      auto header = syntax_parse_obj_header(reader);
      if (header && header->number == id.number && !prepared.has_visited(id)) {
        SyntaxContext context = prepared;
        context.push_visited(id);
        context.set_current_object(id);
        syntax_skip_whitespace_and_comments(reader);
        if (target.read(reader, context)) return value_step();
      }
    }
    // The object there is whole but not what the target wants, say a number where a dictionary is
    // asked for. A new scan would find the same one.
    if (complete_object_at(data, offset)) return absent;
    if (rebuilt) return absent;
    return retry();
  };
  if (offset >= data.size()) return failure();
  {
    // For "5 0 obj 6 0 R", asking for 5 0 gives Forward to 6 0. The typed read below starts from a
    // fresh reader, as this one has moved.
    SyntaxReader reader(data, static_cast<std::size_t>(offset));
    auto header = syntax_parse_obj_keyword(reader);
    if (header && *header == id) {
      syntax_skip_whitespace_and_comments(reader);
      if (auto ref = syntax_read_reference(reader)) return forward_step(*ref);
    }
  }
  SyntaxReader reader(data, static_cast<std::size_t>(offset));
  auto header = syntax_parse_obj_keyword(reader);
  if (!header) return failure();
  // The object is already being read further up, so reading it again would recurse without end.
  if (prepared.has_visited(*header)) return failure();
  SyntaxContext context = prepared;
  context.push_visited(*header);
  context.set_current_object(*header);
  syntax_skip_whitespace_and_comments(reader);
  if (!target.read(reader, context)) return failure();
  if (*header == id) return value_step();
  // Asked for 5 0, a header 5 1 is accepted here and 6 0 is not. In an unrepaired table, either
  // one starts a repair.
  if (rebuilt) return header->number == id.number ? value_step() : absent;
  return retry();
}

LookupStep lookup_prepared(SyntaxXRef& xref, ObjectId id, const SyntaxContext& prepared,
                           TargetReader& target) {
  bool rebuilt = false;
  auto entry = xref.entry(id, &rebuilt);
  if (!entry) return absent;
  if (entry->kind == SyntaxXRefKind::InObjectStream) return in_object_stream(xref, id, *entry, prepared, target);
  SyntaxContext context = prepared;
  // The caller's context may come from inside an object stream, where decryption is off and the
  // index is another one; both are set back for the file.
  context.set_no_decryption(false);
  context.set_buffer_index(xref.file_index());
  return at_offset(xref, id, entry->position, rebuilt, context, target);
}

}  // namespace

LookupStep syntax_lookup_typed(SyntaxXRef& xref, ObjectId id, const SyntaxContext& context,
                               TargetReader& target) {
  // A context bound to another document, or to none, is replaced, so its visited objects do not
  // count here.
  SyntaxContext prepared = context.document() == &xref ? context : fresh_context(xref);
  prepared.set_current_object(id);
  prepared.set_in_content_stream(false);
  return lookup_prepared(xref, id, prepared, target);
}

bool syntax_resolve_into(SyntaxXRef& xref, ObjectId id, const SyntaxContext& context, TargetReader& target) {
  // Object 0 is the head of the free list, never an object: a reference to
  // it reads as null, as a null written in its place does (not as an object
  // the file lost).
  if (id.number == 0) {
    static constexpr std::uint8_t null_text[] = {'n', 'u', 'l', 'l'};
    SyntaxReader null_reader(ByteView(null_text), 0);
    return target.read(null_reader, context);
  }
  ObjectId current = id;
  // The limit also ends circles such as 5 0 pointing to 6 0 and back, which then resolve to
  // nothing.
  for (int lookups = 0; lookups <= max_forwarding; ++lookups) {
    const LookupStep step = syntax_lookup_typed(xref, current, context, target);
    switch (step.kind) {
      case LookupStep::Kind::Value:
        return true;
      case LookupStep::Kind::Absent:
        return false;
      case LookupStep::Kind::Forward:
        current = step.forward;
        break;
    }
  }
  return false;
}

// Reads whatever object starts at the offset and returns its header; comparing that with an
// expected number is left to the caller. No table is consulted and no repair started.
std::optional<ObjectId> syntax_read_indirect_into(ByteView data, std::uint64_t offset,
                                                  const SyntaxContext& context, TargetReader& target) {
  if (offset >= data.size()) return std::nullopt;
  SyntaxReader reader(data, static_cast<std::size_t>(offset));
  auto header = syntax_parse_obj_keyword(reader);
  if (!header) return std::nullopt;
  SyntaxContext inner = context;
  if (inner.document() != nullptr) {
    if (inner.has_visited(*header)) return std::nullopt;
    inner.push_visited(*header);
    inner.set_current_object(*header);
  }
  syntax_skip_whitespace_and_comments(reader);
  if (!target.read(reader, inner)) return std::nullopt;
  syntax_skip_whitespace_and_comments(reader);
  // The result is ignored, so an object without its endobj still counts as read.
  reader.take("endobj");
  return header;
}

}  // namespace tovrin::syntax
