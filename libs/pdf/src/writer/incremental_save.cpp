#include "pdf/incremental_save.hpp"

#include "document/document_state.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/parser.hpp"
#include "pdf/writer.hpp"
#include "pdf/xref_writer.hpp"
#include "writer/output.hpp"
#include "writer/save_security.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace varnosta::pdf {
namespace {

constexpr std::int64_t max_size = std::numeric_limits<std::uint32_t>::max();

// The update's objects, written in blocks of about a megabyte. The saved
// file is then allocated once, at its final size, and each block is let go
// once it is copied: one growing buffer would hold a large update up to
// twice over, and then again beside the file made from it.
class UpdateBlocks {
 public:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  // The room kept for an object besides its stream data: a block is
  // filled no closer to its end, so that it is seldom outgrown.
  static constexpr std::size_t object_room = std::size_t{64} << 10;

  // The buffer to append the object to.
  ByteBuffer& for_object(const CosObject& object) {
    const CosStream* stream = object.as_stream();
    const std::size_t wanted = (stream != nullptr ? stream->data.size() : 0) + object_room;
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < wanted) {
      if (!blocks_.empty()) written_ += blocks_.back().size();
      blocks_.emplace_back().reserve(std::max(block_size, wanted));
    }
    return blocks_.back();
  }
  std::uint64_t size() const { return written_ + (blocks_.empty() ? 0 : blocks_.back().size()); }
  // Appends the blocks to `out`, releasing each one.
  void move_into(ByteBuffer& out) {
    for (ByteBuffer& block : blocks_) {
      detail::append_bytes(out, block);
      ByteBuffer().swap(block);
    }
    blocks_.clear();
    written_ = 0;
  }

 private:
  std::deque<ByteBuffer> blocks_;
  std::uint64_t written_ = 0;
};

bool listed_in_file(const CosDocument& document, std::uint32_t number) {
  const auto entry = find_xref_entry(document.xref(), number, document.bytes());
  return entry && !std::holds_alternative<XrefFree>(*entry);
}

// Added objects that nothing reachable from the trailer or from a changed
// object of the file refers to. Only added objects are followed.
std::set<std::uint32_t> dropped_added_objects(const CosDocument& document) {
  std::map<std::uint32_t, SharedObject> added;
  for (const auto& [number, slot] : document.objects()) {
    const auto* set = std::get_if<SlotSet>(&slot);
    if (set != nullptr && !listed_in_file(document, number)) added.emplace(number, set->object);
  }
  if (added.empty()) return {};
  std::deque<CosObjectId> stack;
  for (const auto& entry : document.trailer().entries()) collect_references(entry.value, stack);
  for (const auto& [number, slot] : document.objects()) {
    const auto* set = std::get_if<SlotSet>(&slot);
    if (set != nullptr && set->object && listed_in_file(document, number)) {
      collect_references(*set->object, stack);
    }
  }
  while (!stack.empty()) {
    const CosObjectId id = stack.back();
    stack.pop_back();
    const auto it = added.find(id.number);
    if (it == added.end()) continue;
    const SharedObject object = std::move(it->second);
    added.erase(it);
    if (object) collect_references(*object, stack);
  }
  std::set<std::uint32_t> dropped;
  for (const auto& [number, object] : added) dropped.insert(number);
  return dropped;
}

// Whether a signature dictionary of the document (a dictionary, or a
// field's direct value, with a /ByteRange) names bytes at or past `end`: a
// byte range that reaches into the bytes after the last revision covers
// them, and the file must keep them for the signature to stay whole.
bool signature_reaches_past(const CosDocument& document, std::uint64_t end) {
  const auto reaches = [&](const CosDictionary& dict) {
    const CosObject* value = dict.get("ByteRange");
    if (value == nullptr) return false;
    const SharedObject range = resolve_object(document, *value);
    const CosArray* array = range->as_array();
    if (array == nullptr) return false;
    for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
      const auto start = object_as_integer(*resolve_object(document, (*array)[i]));
      const auto length = object_as_integer(*resolve_object(document, (*array)[i + 1]));
      if (!start || !length || *start < 0 || *length < 0) continue;
      // A range ending past the file ends past `end` too.
      if (*length > 0 &&
          static_cast<std::uint64_t>(*start) + static_cast<std::uint64_t>(*length) > end) {
        return true;
      }
    }
    return false;
  };
  for (const std::uint32_t number : list_object_numbers(document)) {
    const SharedObject object = get_object(document, number, object_generation(document, number));
    const CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    if (reaches(*dict)) return true;
    if (const CosObject* v = dict->get("V"); v != nullptr && v->as_dictionary() != nullptr) {
      if (reaches(*v->as_dictionary())) return true;
    }
  }
  return false;
}

// How many of the source's bytes the update follows. Bytes after the last
// "%%EOF" that are not white space, where every revision that was read
// lies before it, belong to no revision of the document (an update left
// half written, junk): the update follows the revision read instead, so
// that the saved file does not carry them, and a signature's bytes, which
// end at a revision, stay as they are. A signature whose byte range
// reaches into those bytes covers them, and they are kept.
std::uint64_t kept_source_size(const CosDocument& document) {
  const std::span<const std::uint8_t> source = document.bytes();
  constexpr std::string_view eof = "%%EOF";
  // Searched from the end: the marker sits near it, and this runs at every save.
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  const std::size_t at = text.rfind(eof);
  if (at == std::string_view::npos) return source.size();
  std::uint64_t end = static_cast<std::uint64_t>(at) + eof.size();
  for (const ChainLink& link : document.xref_links()) {
    const std::uint64_t offset =
        link.offset + (link.relative_to_header ? document.header_offset() : 0);
    if (offset >= end) return source.size();
  }
  const auto past = std::find_if_not(source.begin() + static_cast<std::ptrdiff_t>(end),
                                     source.end(), is_pdf_whitespace);
  if (past == source.end()) return source.size();
  // Objects the cross-reference data in force places after that "%%EOF"
  // are the file's body, not an update left half written: cross-reference
  // data written early in the file (a file cut after it) ends there.
  const std::uint64_t body_from = end - std::min(end, document.header_offset());
  for (const std::uint32_t number : table_object_numbers(document)) {
    const std::optional<XrefEntry> entry = find_xref_entry(document.xref(), number, source);
    const auto* in_use = entry ? std::get_if<XrefInUse>(&*entry) : nullptr;
    if (in_use != nullptr && in_use->offset >= body_from) return source.size();
  }
  // The line end of "%%EOF" stays with it.
  if (end < source.size() && source[end] == '\r') ++end;
  if (end < source.size() && source[end] == '\n') ++end;
  if (signature_reaches_past(document, end)) return source.size();
  return end;
}
}  // namespace

PdfResult<SavedFile> write_incremental(const CosDocument& document, const SaveOptions& options) {
  if (auto checked = check_decode_limit_for_save(document); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_security_for_save(document); !checked) {
    return std::unexpected(checked.error());
  }
  const bool no_links = document.xref_links().empty();
  if (no_links || document.write_handler_selector() != 0 || needs_full_rewrite(document)) {
    return write_document(document, options);
  }

  ForkedDocument fork = fork_document_state(document);
  CosDocument& copy = fork.document();
  set_info_mod_date(copy, options);

  const std::uint64_t kept = kept_source_size(copy);
  const std::span<const std::uint8_t> source = copy.bytes().first(kept);
  const bool separator = source.empty() || (source.back() != '\n' && source.back() != '\r');
  const ChainLink& newest = copy.xref_links().back();
  std::uint64_t base = source.size() + (separator ? 1 : 0);
  if (newest.relative_to_header)
    base = base >= copy.header_offset() ? base - copy.header_offset() : 0;

  const std::set<std::uint32_t> dropped =
      options.drop_unreferenced_added_objects ? dropped_added_objects(copy)
                                              : std::set<std::uint32_t>{};

  UpdateBlocks objects;
  XrefTableEntries entries;
  const bool encrypted = writes_encrypted(copy);
  const CosObject null_object;
  for (const auto& [number, slot] : copy.objects()) {
    if (const auto* freed = std::get_if<SlotFreed>(&slot)) {
      entries[number] = XrefTableEntry{0, freed->next_generation, false};
      continue;
    }
    // needs_full_rewrite sent every document with a Replaced slot to the
    // full save, so each remaining slot is Set.
    const auto& set = std::get<SlotSet>(slot);
    if (dropped.contains(number)) {
      entries[number] = XrefTableEntry{0, set.generation, false};
      continue;
    }
    entries[number] = XrefTableEntry{base + objects.size(), set.generation, true};
    const CosObject& object = set.object ? *set.object : null_object;
    ByteBuffer& out = objects.for_object(object);
    if (encrypted) {
      write_indirect_object(number, set.generation,
                            encrypt_object_for_save(copy, object, number, number, set.generation), out);
    } else {
      write_indirect_object(number, set.generation, object, out);
    }
  }
  // The cross-reference data follows the objects.
  ByteBuffer update;
  const std::uint64_t objects_end = base + objects.size();

  CosDictionary trailer = copy.trailer();
  if (!writes_encrypted(copy)) ensure_file_id(trailer, options.id_seed, source);
  dict_set(trailer, "Prev", CosObject::integer(static_cast<std::int64_t>(newest.offset)));
  std::int64_t size = detail::state(copy).next_object_number;
  if (const auto declared = dict_get_integer(trailer, "Size")) {
    size = std::max(size, std::clamp<std::int64_t>(*declared, 0, max_size));
  }
  // Every number the update writes lies below /Size.
  if (!copy.objects().empty()) {
    size = std::max<std::int64_t>(size, std::int64_t{copy.objects().rbegin()->first} + 1);
  }
  size = std::min(size, max_size);

  if (newest.is_stream) {
    XrefMap stream_entries;
    for (const auto& [number, entry] : entries) {
      if (entry.in_use) {
        stream_entries[number] = XrefInUse{entry.offset, entry.generation};
      } else {
        stream_entries[number] = XrefFree{entry.generation};
      }
    }
    write_xref_stream(update, objects_end, trailer, stream_entries, static_cast<std::uint32_t>(size));
  } else {
    dict_set(trailer, "Size", CosObject::integer(size));
    const std::uint64_t start = objects_end;
    write_xref_table(update, entries, false);
    detail::append_text(update, "trailer\n");
    write_dictionary(trailer, update);
    detail::append_format(update, "\nstartxref\n{}\n%%EOF\n", start);
  }

  ByteBuffer result;
  result.reserve(source.size() + (separator ? 1 : 0) + objects.size() + update.size());
  detail::append_bytes(result, source);
  if (separator) result.push_back('\n');
  objects.move_into(result);
  detail::append_bytes(result, update);
  return SavedFile{std::move(result), {}, copy.bytes().size() - kept};
}

PdfResult<ByteBuffer> save_incremental(const CosDocument& document, const SaveOptions& options) {
  auto saved = write_incremental(document, options);
  if (!saved) return std::unexpected(saved.error());
  return std::move(saved->bytes);
}

}  // namespace varnosta::pdf
