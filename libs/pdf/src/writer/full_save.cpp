#include "pdf/full_save.hpp"

#include "document/caches.hpp"
#include "pdf/filters.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/writer.hpp"
#include "pdf/xref_writer.hpp"
#include "writer/output.hpp"
#include "writer/save_security.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>
#include <utility>

namespace varnosta::pdf {
namespace {

constexpr std::uint64_t highest_object_number = std::numeric_limits<std::uint32_t>::max();
// Objects met by the walk are kept in memory for writing while their
// estimated sizes add up to at most this; the rest are loaded again.
constexpr std::uint64_t max_kept_bytes = 67108864;
// An object stream holds at most this many objects and is flushed before
// its body would reach this many bytes.
constexpr std::uint32_t max_objects_per_stream = 100;
constexpr std::uint64_t max_object_stream_body = 8388608;
// The old number of an object the writer makes itself: never exempt.
constexpr std::uint32_t no_old_number = std::numeric_limits<std::uint32_t>::max();

PdfError too_many_objects() { return PdfError::syntax("too many objects to save", 0); }

PdfError read_differently(std::uint32_t number) {
  return PdfError::syntax(
      fmt::format("object {} read differently while saving; nothing was written", number), 0);
}

bool holds_string(const CosObject& value) {
  if (value.as_string() != nullptr) return true;
  if (const CosArray* array = value.as_array()) {
    return std::any_of(array->begin(), array->end(), holds_string);
  }
  if (const CosDictionary* dict = value.as_dictionary()) {
    return std::any_of(dict->entries().begin(), dict->entries().end(),
                       [](const DictEntry& e) { return holds_string(e.value); });
  }
  return false;
}

// The walk follows /Root and /Info only as references: a catalog or an
// information dictionary that the trailer holds directly moves into a new
// indirect object first, so that it survives the save. A file written
// encrypted moves any other trailer entry that holds a string too: the
// trailer (a cross-reference stream's dictionary) is written in the clear,
// and only an indirect object's strings are encrypted. Returns the numbers
// given to such objects.
std::vector<std::uint32_t> make_trailer_objects_indirect(CosDocument& document) {
  std::vector<std::uint32_t> added;
  for (const char* key : {"Root", "Info"}) {
    const CosObject* value = document.trailer().get(key);
    if (value == nullptr || value->as_dictionary() == nullptr) continue;
    CosDictionary copy = *value->as_dictionary();
    const std::uint32_t number = add_dictionary(document, std::move(copy));
    document.set_trailer_entry(key, CosObject::reference(number, 0));
    added.push_back(number);
  }
  if (!writes_encrypted(document)) return added;
  std::vector<std::string> moved;
  for (const DictEntry& entry : document.trailer().entries()) {
    if (!is_trailer_bookkeeping_key(entry.key) && holds_string(entry.value))
      moved.push_back(entry.key);
  }
  for (const std::string& key : moved) {
    CosObject copy = *document.trailer().get(key);
    const CosObjectId id = add_new_object(document, std::move(copy));
    document.set_trailer_entry(key, CosObject::reference(id.number, id.generation));
    added.push_back(id.number);
  }
  return added;
}

// The object to write for a record of the walk: the one kept, else loaded
// again under its old number and recorded generation.
PdfResult<SharedObject> object_for_writing(ForkedDocument& fork, const ReachedObject& record,
                                           const SharedObject& kept) {
  if (kept) return kept;
  auto loaded = get_object_by_id(fork, record.number, record.generation);
  if (!loaded) return std::unexpected(loaded.error());
  const SharedObject& object = *loaded;
  const bool is_stream = object->as_stream() != nullptr;
  if (object->is_null() || is_stream != record.is_stream) {
    return std::unexpected(read_differently(record.number));
  }
  return object;
}

// New numbers of every object reachable from the trailer's /Encrypt value,
// and of /Root when the file will be encrypted: objects that stay out of
// object streams.
std::unordered_set<std::uint32_t> objects_kept_plain(ForkedDocument& fork,
                                                     const CosDictionary& trailer,
                                                     const RenumberMap& renumbering) {
  std::unordered_set<std::uint32_t> plain;
  std::deque<CosObjectId> queue;
  if (const CosObject* encrypt = trailer.get("Encrypt")) {
    if (encrypt->as_reference() != nullptr || encrypt->as_dictionary() != nullptr) {
      collect_references(*encrypt, queue);
    }
  }
  while (!queue.empty()) {
    const CosObjectId id = queue.front();
    queue.pop_front();
    const auto it = renumbering.find(id);
    if (it == renumbering.end()) continue;
    if (!plain.insert(it->second).second) continue;
    const SharedObject object = get_object(fork, id.number, id.generation);
    collect_references(*object, queue);
  }
  if (writes_encrypted(fork.document())) {
    if (const auto root = dict_get_reference(trailer, "Root")) {
      if (const auto it = renumbering.find(*root); it != renumbering.end()) {
        plain.insert(it->second);
      }
    }
  }
  return plain;
}

struct PendingObjectStream {
  ByteBuffer header;
  ByteBuffer body;
  std::uint32_t count = 0;
};

class FullSaveWriter {
 public:
  FullSaveWriter(ForkedDocument& fork, const ReachableObjects& reach)
      : fork_(fork), reach_(reach) {}

  ByteBuffer& out() { return out_; }
  XrefMap& entries() { return entries_; }
  std::uint64_t next_stream_number() const { return m_; }

  PdfResult<void> write_plain(const ReachedObject& record, std::uint32_t n,
                              const SharedObject& kept) {
    auto object = object_for_writing(fork_, record, kept);
    if (!object) return std::unexpected(object.error());
    entries_[n] = XrefInUse{out_.size(), 0};
    // The object is written from where it is kept, renumbered as it goes:
    // only one the protection changes is copied.
    if (writes_objects_unchanged(fork_.document())) {
      write_indirect_object_renumbered(n, **object, reach_.renumbering, out_);
    } else {
      const CosObject transformed =
          encrypt_object_for_save(fork_.document(), **object, record.number, n, 0);
      write_indirect_object_renumbered(n, transformed, reach_.renumbering, out_);
    }
    return {};
  }

  void start_packing(std::uint64_t first_stream_number) { m_ = first_stream_number; }

  PdfResult<void> pack(const ReachedObject& record, std::uint32_t n, const SharedObject& kept) {
    auto object = object_for_writing(fork_, record, kept);
    if (!object) return std::unexpected(object.error());
    scratch_.clear();
    write_object_renumbered(**object, reach_.renumbering, scratch_);
    if (pending_.count > 0 &&
        pending_.body.size() + scratch_.size() >= max_object_stream_body) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    detail::append_format(pending_.header, "{} {} ", n, pending_.body.size());
    detail::append_bytes(pending_.body, scratch_);
    pending_.body.push_back('\n');
    entries_[n] = XrefCompressed{static_cast<std::uint32_t>(m_), pending_.count};
    ++pending_.count;
    if (pending_.count >= max_objects_per_stream ||
        pending_.body.size() > max_object_stream_body - 1) {
      return flush();
    }
    return {};
  }

  PdfResult<void> flush() {
    if (pending_.count == 0) return {};
    if (m_ >= highest_object_number) return std::unexpected(too_many_objects());
    const auto m = static_cast<std::uint32_t>(m_);
    ByteBuffer data = std::move(pending_.header);
    const auto first = static_cast<std::int64_t>(data.size());
    detail::append_bytes(data, pending_.body);
    CosDictionary dict;
    dict_set(dict, "Type", new_name_object("ObjStm"));
    dict_set(dict, "N", CosObject::integer(pending_.count));
    dict_set(dict, "First", CosObject::integer(first));
    CosObject stream = CosObject::stream(new_flate_stream(std::move(dict), data));
    entries_[m] = XrefInUse{out_.size(), 0};
    stream = encrypt_object_for_save(fork_.document(), std::move(stream), no_old_number, m, 0);
    write_indirect_object(m, 0, stream, out_);
    ++m_;
    pending_ = PendingObjectStream{};
    return {};
  }

 private:
  ForkedDocument& fork_;
  const ReachableObjects& reach_;
  ByteBuffer out_;
  XrefMap entries_;
  PendingObjectStream pending_;
  ByteBuffer scratch_;
  std::uint64_t m_ = 0;
};

// The trailer of the new file, from the old one.
CosDictionary build_save_trailer(const CosDocument& document, const CosDictionary& old,
                                 const RenumberMap& renumbering, const SaveOptions& options,
                                 std::span<const std::uint8_t> output) {
  CosDictionary trailer;
  for (const char* key : {"Root", "Info", "Encrypt"}) {
    if (const auto id = dict_get_reference(old, key)) {
      if (const auto it = renumbering.find(*id); it != renumbering.end()) {
        dict_set(trailer, key, CosObject::reference(it->second, 0));
      }
    }
  }
  if (const CosObject* encrypt = old.get("Encrypt"); encrypt && encrypt->as_dictionary()) {
    dict_set(trailer, "Encrypt", renumber_references(*encrypt, renumbering));
  }
  if (const CosObject* id = old.get("ID")) {
    const CosArray* array = id->as_array();
    bool direct = array != nullptr;
    if (direct) {
      for (const auto& item : *array) direct = direct && item.as_reference() == nullptr;
    }
    if (direct) {
      dict_set(trailer, "ID", *id);
    } else {
      const SharedObject resolved = resolve_object(document, *id);
      CosArray copy;
      if (const CosArray* items = resolved->as_array()) {
        for (std::size_t i = 0; i < items->size() && i < 2; ++i) {
          const SharedObject item = resolve_object(document, (*items)[i]);
          if (const CosString* s = item->as_string()) {
            copy.push_back(CosObject::string(s->bytes, s->hex));
          } else {
            copy.push_back(CosObject::string("", true));
          }
        }
      }
      dict_set(trailer, "ID", CosObject::array(std::move(copy)));
    }
  }
  for (const auto& entry : old.entries()) {
    if (is_trailer_bookkeeping_key(entry.key)) continue;
    dict_set(trailer, entry.key, renumber_references(entry.value, renumbering));
  }
  if (!writes_encrypted(document)) ensure_file_id(trailer, options.id_seed, document.bytes());
  if (document.new_file_id_required()) {
    const auto fresh = new_file_id(output, options);
    const CosObject n = CosObject::string(std::string(fresh.begin(), fresh.end()), true);
    if (!writes_encrypted(document)) {
      dict_set(trailer, "ID", CosObject::array({n, n}));
    } else {
      CosObject first = CosObject::string("", true);
      if (const CosObject* id = trailer.get("ID")) {
        if (const CosArray* items = id->as_array(); items && !items->empty()) {
          if (const CosString* s = items->front().as_string()) {
            first = CosObject::string(s->bytes, s->hex);
          }
        }
      }
      dict_set(trailer, "ID", CosObject::array({first, n}));
    }
  }
  return trailer;
}

// The parts of a page an unread object can be reached from: the entry of
// the page that names it, and how a report names it.
struct PagePart {
  UnreadPlace place;
  std::string_view key;
  std::string_view name;
};
constexpr PagePart page_parts[] = {
    {UnreadPlace::PageContent, "Contents", "the content of page"},
    {UnreadPlace::PageResources, "Resources", "the resources of page"},
    {UnreadPlace::Annotation, "Annots", "an annotation of page"},
    {UnreadPlace::Thumbnail, "Thumb", "the thumbnail of page"},
    {UnreadPlace::TransparencyGroup, "Group", "the transparency group of page"},
};

// The entry of the dictionary of `holder` whose value names `id`.
std::string key_naming(const CosObject& holder, const CosObjectId& id) {
  const CosDictionary* dict = holder.as_dictionary();
  if (const CosStream* stream = holder.as_stream()) dict = &stream->dict;
  if (dict == nullptr) return {};
  std::deque<CosObjectId> named;
  for (const DictEntry& entry : dict->entries()) {
    named.clear();
    collect_references(entry.value, named);
    if (std::find(named.begin(), named.end(), id) != named.end()) return entry.key;
  }
  return {};
}

}  // namespace

std::optional<std::string> left_out_content_refusal(const std::vector<UnreadObject>& unread) {
  for (const UnreadObject& u : unread) {
    if (u.place == UnreadPlace::PageContent) {
      return fmt::format("the file is damaged: {}", unread_object_message(u));
    }
  }
  return std::nullopt;
}

UnreadObject unread_object(const CosDocument& document, const CosObjectId& id, std::uint32_t from,
                           std::string reason) {
  UnreadObject unread{id, std::move(reason), from, {}, UnreadPlace::Other, std::nullopt};
  if (from != 0) {
    const SharedObject holder = get_object(document, from, object_generation(document, from));
    unread.key = key_naming(*holder, id);
  }
  return unread;
}

void place_unread_objects(const CosDocument& document, std::vector<UnreadObject>& unread) {
  if (unread.empty()) return;
  PageTreeWalker walker(document);
  std::size_t index = 0;
  // The numbers of each page's content arrays and annotations: an object
  // reached from one of these is reached from the page.
  while (const std::optional<PageTreeStep> step = walker.next()) {
    ++index;
    const CosDictionary* page = step->page->as_dictionary();
    if (page == nullptr) continue;
    const std::uint32_t own = step->id ? step->id->number : 0;
    const auto holder_of = [&](const char* key) -> std::uint32_t {
      if (const auto ref = dict_get_reference(*page, key)) return ref->number;
      return 0;
    };
    const std::uint32_t contents_array = holder_of("Contents");
    const std::uint32_t annots_array = holder_of("Annots");
    std::unordered_set<std::uint32_t> annotations;
    if (const CosObject* annots = page->get("Annots")) {
      std::deque<CosObjectId> named;
      const SharedObject list = resolve_object(document, *annots);
      collect_references(*list, named);
      for (const CosObjectId& a : named) annotations.insert(a.number);
    }
    const auto place_of = [&](const UnreadObject& u) -> std::optional<UnreadPlace> {
      if (own != 0 && u.from == own) {
        for (const PagePart& part : page_parts) {
          if (u.key == part.key) return part.place;
        }
      }
      if (contents_array != 0 && u.from == contents_array) return UnreadPlace::PageContent;
      if (annots_array != 0 && u.from == annots_array) return UnreadPlace::Annotation;
      if (annotations.contains(u.from)) return UnreadPlace::Annotation;
      return std::nullopt;
    };
    for (UnreadObject& u : unread) {
      if (u.page) continue;
      if (const std::optional<UnreadPlace> place = place_of(u)) {
        u.place = *place;
        u.page = index;
      }
    }
  }
}

std::string left_out_tail_message(std::uint64_t bytes) {
  return fmt::format(
      "the {} bytes after the file's last revision (an update left half written) were left out "
      "of the saved file",
      bytes);
}

std::string unread_object_message(const UnreadObject& unread) {
  std::string where;
  if (unread.page) {
    where = "page";
    for (const PagePart& part : page_parts) {
      if (unread.place == part.place) where = part.name;
    }
    where = fmt::format("{} {}", where, *unread.page);
  } else if (unread.from != 0) {
    where = unread.key.empty()
                ? fmt::format("reached from object {}", unread.from)
                : fmt::format("reached from /{} of object {}", unread.key, unread.from);
  } else {
    where = "reached from the trailer";
  }
  return fmt::format("object {} could not be read and was left out of the saved file: {}",
                     unread.id.text(), where);
}

PdfResult<ReachableObjects> collect_reachable_objects(ForkedDocument& fork,
                                                      const CosDictionary& trailer, bool keep) {
  ReachableObjects reach;
  // Each reference with the number of the object that holds it (0 for the
  // trailer), so that one that cannot be read can say where it was met.
  std::deque<std::pair<CosObjectId, std::uint32_t>> queue;
  std::deque<CosObjectId> found;
  const auto enqueue = [&](std::uint32_t from) {
    for (const CosObjectId& id : found) queue.emplace_back(id, from);
    found.clear();
  };
  for (const char* key : {"Root", "Info", "Encrypt"}) {
    if (const auto id = dict_get_reference(trailer, key)) found.push_back(*id);
  }
  if (const CosObject* encrypt = trailer.get("Encrypt"); encrypt && encrypt->as_dictionary()) {
    collect_references(*encrypt, found);
  }
  for (const auto& entry : trailer.entries()) {
    if (!is_trailer_bookkeeping_key(entry.key)) collect_references(entry.value, found);
  }
  enqueue(0);
  std::unordered_set<CosObjectId, CosObjectIdHash> failed;
  std::uint64_t kept_bytes = 0;
  while (!queue.empty()) {
    const auto [id, from] = queue.front();
    queue.pop_front();
    if (reach.renumbering.contains(id) || failed.contains(id)) continue;
    auto loaded = get_object_by_id(fork, id.number, id.generation);
    if (!loaded) {
      failed.insert(id);
      reach.unread.push_back(unread_object(fork.document(), id, from, loaded.error().text()));
      continue;
    }
    SharedObject object = std::move(*loaded);
    if (object->is_null()) continue;
    // A reference by another generation than the one stored is the stored
    // object's; the usual one, by its own, was looked up just above.
    const CosObjectId recorded{id.number, object_generation(fork.document(), id.number)};
    const bool other_generation = recorded != id;
    if (other_generation) {
      if (const auto it = reach.renumbering.find(recorded); it != reach.renumbering.end()) {
        reach.renumbering.emplace(id, it->second);
        continue;
      }
    }
    const std::uint64_t n = reach.order.size() + 1;
    if (n > highest_object_number) return std::unexpected(too_many_objects());
    const auto number = static_cast<std::uint32_t>(n);
    reach.renumbering.emplace(id, number);
    if (other_generation) reach.renumbering.emplace(recorded, number);
    reach.order.push_back({id.number, recorded.generation, object->as_stream() != nullptr});
    collect_references(*object, found);
    enqueue(id.number);
    if (keep) {
      const std::uint64_t size = estimate_object_size(*object, fork.document().source());
      if (size <= max_kept_bytes - kept_bytes) {
        kept_bytes += size;
        reach.kept.push_back(std::move(object));
      } else {
        reach.kept.emplace_back();
      }
    } else {
      reach.kept.emplace_back();
    }
  }
  return reach;
}

PdfResult<std::unordered_set<std::uint32_t>> reachable_object_set(const CosDocument& document) {
  ForkedDocument fork = fork_document_state(document);
  const auto added = make_trailer_objects_indirect(fork.document());
  const CosDictionary trailer = fork.document().trailer();
  auto reach = collect_reachable_objects(fork, trailer, false);
  if (!reach) return std::unexpected(reach.error());
  std::unordered_set<std::uint32_t> numbers;
  numbers.reserve(reach->order.size());
  for (const auto& record : reach->order) numbers.insert(record.number);
  // Objects made only for the walk are not the document's.
  for (const std::uint32_t number : added) numbers.erase(number);
  return numbers;
}

std::string save_header_version(std::string_view version, bool object_streams) {
  std::string text(version.substr(0, 3));
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() != 3 || !digit(text[0]) || text[1] != '.' || !digit(text[2])) text = "1.4";
  if (object_streams && text < "1.5") text = "1.5";
  return text;
}

PdfResult<SavedFile> write_document(const CosDocument& document, const SaveOptions& options) {
  if (auto checked = check_decode_limit_for_save(document); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_security_for_save(document); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = detail::check_full_save_key(document); !checked) {
    return std::unexpected(checked.error());
  }

  ForkedDocument fork = fork_document_state(document);
  make_trailer_objects_indirect(fork.document());
  set_info_mod_date(fork.document(), options);
  const CosDictionary old_trailer = fork.document().trailer();
  auto reach = collect_reachable_objects(fork, old_trailer, true);
  if (!reach) return std::unexpected(reach.error());

  FullSaveWriter writer(fork, *reach);
  ByteBuffer& out = writer.out();
  // Most saves write about as many bytes as the file held: room for those
  // at once spares the copies of a buffer doubling up to the size. The room
  // is only reserved; pages that are never written are never taken.
  out.reserve(fork.document().bytes().size() + (std::size_t{64} << 10));
  detail::append_format(out, "%PDF-{}\n",
                        save_header_version(fork.document().version(), options.object_streams));
  detail::append_bytes(out, std::array<std::uint8_t, 6>{0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A});

  const auto plain = objects_kept_plain(fork, old_trailer, reach->renumbering);
  std::vector<std::size_t> deferred;
  for (std::size_t j = 0; j < reach->order.size(); ++j) {
    const auto n = static_cast<std::uint32_t>(j + 1);
    const ReachedObject& record = reach->order[j];
    if (!options.object_streams || record.is_stream || plain.contains(n)) {
      if (auto written = writer.write_plain(record, n, reach->kept[j]); !written) {
        return std::unexpected(written.error());
      }
      // The written object no longer needs to stay in memory.
      reach->kept[j].reset();
    } else {
      deferred.push_back(j);
    }
  }
  const std::uint64_t m = reach->order.size() + 1;
  if (m > highest_object_number) return std::unexpected(too_many_objects());
  writer.start_packing(m);
  for (const std::size_t j : deferred) {
    const auto n = static_cast<std::uint32_t>(j + 1);
    if (auto packed = writer.pack(reach->order[j], n, reach->kept[j]); !packed) {
      return std::unexpected(packed.error());
    }
    reach->kept[j].reset();
  }
  if (auto flushed = writer.flush(); !flushed) return std::unexpected(flushed.error());

  CosDictionary trailer =
      build_save_trailer(fork.document(), old_trailer, reach->renumbering, options, out);
  if (options.object_streams) {
    // The cross-reference stream takes the next number after the object
    // streams; flush() has refused every number that would not leave one.
    const std::uint64_t own = writer.next_stream_number();
    if (own > highest_object_number) return std::unexpected(too_many_objects());
    write_xref_stream(out, 0, trailer, writer.entries(), static_cast<std::uint32_t>(own));
  } else {
    dict_set(trailer, "Size", CosObject::integer(static_cast<std::int64_t>(m)));
    const std::uint64_t start = out.size();
    XrefTableEntries table;
    for (const auto& [number, entry] : writer.entries()) {
      if (const auto* used = std::get_if<XrefInUse>(&entry)) {
        table[number] = XrefTableEntry{used->offset, used->generation, true};
      }
    }
    write_xref_table(out, table, true);
    detail::append_text(out, "trailer\n");
    write_dictionary(trailer, out);
    detail::append_format(out, "\nstartxref\n{}\n%%EOF\n", start);
  }
  // The saved file is kept as long as the document: room left over beyond
  // an eighth of it is given back (one copy of the file).
  if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
  std::vector<UnreadObject> unread = std::move(reach->unread);
  place_unread_objects(document, unread);
  return SavedFile{std::move(out), std::move(unread)};
}

PdfResult<ByteBuffer> save_document(const CosDocument& document, const SaveOptions& options) {
  auto saved = write_document(document, options);
  if (!saved) return std::unexpected(saved.error());
  return std::move(saved->bytes);
}

}  // namespace varnosta::pdf
