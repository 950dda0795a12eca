/*
 * Reads, edits and writes back the name trees under the catalog's Names dictionary: attachments,
 * document scripts and named destinations. Reading flattens a tree of any shape into a list of key
 * and value pairs. Edits change that list and write it back whole as one flat, sorted node, so a
 * nested tree does not survive an edit. Attachment keys are compared as decoded text but sorted as
 * stored bytes. The carry functions copy scripts and destinations from one document into another
 * through an ObjectRemap.
 */
#include "organize/attachments.hpp"

#include "organize/object_remap.hpp"
#include "organize/xmp.hpp"

#include "cos_access.hpp"

#include "base/siphash.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::organize {
namespace {

using namespace detail;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

CosObject ref(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// Keys come from files: tables of them use a keyed hash.
struct KeyHash {
  // The key is set when the hasher is constructed, and a table keeps its hasher for life, so
  // lookups within one table agree.
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::string& text) const { return hasher(text); }
};
using KeySet = std::unordered_set<std::string, KeyHash>;

// Different bytes can spell the same text, for example PDFDocEncoding and UTF-16, so attachment
// keys are matched in this form.
std::string decoded_key(const NameTreeEntry& entry) { return pdf::decode_text_string(entry.key); }

// The file name of a path: after its last separator, trimmed.
std::string attachment_file_name(std::string_view name) {
  // Both separators count whatever the platform: "docs\in/a.txt" gives "a.txt". A name that ends
  // in a separator gives an empty string, which add_attachment refuses.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name = name.substr(slash + 1);
  }
  return trim_unicode_white_space(name);
}

// Makes repeated keys unique. A next number is kept per decoded key: the
// sets of used keys only grow, so the first free number from 2 upwards for
// a key is never below the number the key reached last time, and each
// candidate is tried once over the whole run.
void make_unique_keys(std::vector<NameTreeEntry>& entries) {
  // Holds every key as it was before any renaming, so a new name cannot take the key of an entry
  // further down the list. The keys "a", "a", "a (2)" become "a", "a (3)", "a (2)": the second
  // entry skips "a (2)" because the third one owns it.
  KeySet starting;
  std::vector<std::string> decoded;
  decoded.reserve(entries.size());
  for (const NameTreeEntry& entry : entries) {
    decoded.push_back(decoded_key(entry));
    starting.insert(decoded.back());
  }
  KeySet used;
  std::unordered_map<std::string, std::uint64_t, KeyHash> next_number;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The first entry with a key keeps it, with its stored bytes untouched; only the later ones
    // are renamed and encoded again.
    if (used.insert(decoded[i]).second) continue;
    std::uint64_t& n = next_number.try_emplace(decoded[i], 2).first->second;
    std::string candidate = fmt::format("{} ({})", decoded[i], n);
    while (starting.contains(candidate) || used.contains(candidate)) {
      ++n;
      candidate = fmt::format("{} ({})", decoded[i], n);
    }
    // Steps past the number just taken, so that the next repeat of this key does not try it again.
    ++n;
    used.insert(candidate);
    entries[i].key = pdf::encode_text_string(candidate).bytes;
  }
}

// The two vectors run in parallel: matches[i] tells whether entries[i] has the key that was looked
// for.
struct EntryMatch {
  std::vector<NameTreeEntry> entries;
  std::vector<bool> matches;
  bool any = false;
};
// Marks every entry whose decoded key equals the given text, since a file may list one key several
// times. The caller decides whether to act on all of them, as delete_attachment does, or on the
// first, as edit_attachment_description does.
EntryMatch match_key(const pdf::CosDocument& document, std::string_view key) {
  EntryMatch match;
  match.entries = read_embedded_files(document);
  for (const NameTreeEntry& entry : match.entries) {
    const bool same = decoded_key(entry) == key;
    match.matches.push_back(same);
    match.any = match.any || same;
  }
  return match;
}

OrganizeError no_attachment(std::string_view key) {
  return OrganizeError::with_message(fmt::format("there is no attachment named {}", key));
}

}  // namespace

// Appends the pairs of a node and then those of its kids, depth first, to the caller's list.
// Values are stored unresolved, so a reference stays a reference and an edit can reach the object
// behind it. Unreadable nodes are passed over without an error.
void collect_name_tree_entries(const pdf::CosDocument& document, const CosObject& node,
                               std::uint64_t depth, ObjectIdSet& visited,
                               std::vector<NameTreeEntry>& entries) {
  // Kids written directly inside their parent have no object id for the visited set to catch, so
  // the depth limit is what bounds them.
  if (depth > name_tree_depth_limit) return;
  // One set serves the whole tree, so a cycle ends here and a node listed under two parents gives
  // its entries once.
  if (const CosObjectId* id = node.as_reference(); id != nullptr && !visited.insert(*id).second) {
    return;
  }
  const Held resolved = resolve_held(document, &node);
  const CosDictionary* dict = resolved.dict();
  if (dict == nullptr) return;
  const Held names = resolve_entry(document, *dict, "Names", resolved.holder);
  if (const CosArray* array = names.array()) {
    // Keys and values alternate. The bound i + 1 drops a last key without a value: five elements
    // give two pairs.
    for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
      const Held key = resolve_held(document, &(*array)[i], names.holder);
      const pdf::CosString* s = key.value != nullptr ? key->as_string() : nullptr;
      // Only this pair is dropped; the step of two keeps the following keys and values aligned.
      if (s == nullptr) continue;
      entries.push_back({s->bytes, (*array)[i + 1]});
    }
  }
  // A node that has both Names and Kids gives the entries of both.
  const Held kids = resolve_entry(document, *dict, "Kids", resolved.holder);
  if (const CosArray* array = kids.array()) {
    for (const CosObject& kid : *array) {
      collect_name_tree_entries(document, kid, depth + 1, visited, entries);
    }
  }
}

// An empty list stands for a missing catalog, Names dictionary or EmbeddedFiles tree as well as
// for a tree without entries; callers can't tell these apart.
std::vector<NameTreeEntry> read_embedded_files(const pdf::CosDocument& document) {
  std::vector<NameTreeEntry> entries;
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return entries;
  const Held names = resolve_entry(document, *catalog->dict, "Names", catalog->object);
  const CosDictionary* names_dict = names.dict();
  if (names_dict == nullptr) return entries;
  const CosObject* tree = names_dict->get("EmbeddedFiles");
  if (tree == nullptr) return entries;
  ObjectIdSet visited;
  const CosObject node = *tree;
  collect_name_tree_entries(document, node, 0, visited, entries);
  return entries;
}

namespace {

// Replaces the catalog's name tree under `tree_key` of the Names dictionary
// by one flat node holding the entries in the order given.
OrganizeResult<void> write_flat_name_tree(pdf::CosDocument& document, const std::string& tree_key,
                                          std::vector<NameTreeEntry> entries) {
  // The entries must arrive sorted and with the keys they are to keep; nothing is checked or
  // reordered here.
  CosArray names;
  names.reserve(entries.size() * 2);
  for (NameTreeEntry& entry : entries) {
    names.push_back(CosObject::string(std::move(entry.key)));
    names.push_back(std::move(entry.value));
  }
  CosDictionary node;
  pdf::dict_set(node, "Names", CosObject::array(std::move(names)));
  const CosObjectId tree{pdf::add_dictionary(document, std::move(node)), 0};
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(OrganizeError::no_page_tree());
  // Keeps the catalog object alive while catalog_dict points into it.
  const SharedObject catalog = load(document, *root);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict != nullptr) {
    // When Names is an object of its own, only that object is rewritten: its other trees stay and
    // the catalog needs no change.
    if (const auto names_id = pdf::dict_get_reference(*catalog_dict, "Names")) {
      if (load(document, *names_id)->dictionary_or_stream_dict() != nullptr) {
        auto rewritten = rewrite_key(document, *names_id, tree_key, ref(tree));
        if (!rewritten) return std::unexpected(organize_pdf(std::move(rewritten.error())));
        return {};
      }
    }
  }
  // Reached when Names is direct, absent or a reference that leads to no dictionary. The catalog
  // then gets a direct Names dictionary: a copy of the direct one with this tree replaced, or a
  // new one holding this tree alone.
  auto owned = owned_dictionary_object(document, *root);
  if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
  CosDictionary names_dict;
  if (const CosObject* existing = owned->dict()->get("Names");
      existing != nullptr && existing->as_dictionary() != nullptr) {
    names_dict = *existing->as_dictionary();
  }
  pdf::dict_set(names_dict, tree_key, ref(tree));
  pdf::dict_set(*owned->dict(), "Names", CosObject::dictionary(std::move(names_dict)));
  if (auto stored = store(document, *root, std::move(owned->object)); !stored) {
    return std::unexpected(organize_pdf(std::move(stored.error())));
  }
  return {};
}

}  // namespace

OrganizeResult<void> write_embedded_files(pdf::CosDocument& document,
                                          std::vector<NameTreeEntry> entries,
                                          bool make_keys_unique) {
  // An empty list leaves the document as it is and does not clear the tree, so delete_attachment
  // removes the last entry's tree itself.
  if (entries.empty()) return {};
  // Renaming comes before sorting because it changes the bytes that the order depends on.
  if (make_keys_unique) make_unique_keys(entries);
  // Readers search a name tree by key order, so the keys are sorted by their bytes. The stable
  // sort keeps entries with equal keys in their listed order, which matters when they were not
  // made unique.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NameTreeEntry& a, const NameTreeEntry& b) { return a.key < b.key; });
  return write_flat_name_tree(document, "EmbeddedFiles", std::move(entries));
}

// Gives the entries as stored, including those that are no script actions; carry_document_scripts
// does the filtering.
std::vector<NameTreeEntry> read_document_scripts(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  const Held names = resolve_entry(document, *catalog->dict, "Names", catalog->object);
  const CosDictionary* names_dict = names.dict();
  const CosObject* tree = names_dict != nullptr ? names_dict->get("JavaScript") : nullptr;
  if (tree == nullptr) return {};
  std::vector<NameTreeEntry> found;
  ObjectIdSet visited;
  collect_name_tree_entries(document, *tree, 0, visited, found);
  return found;
}

OrganizeResult<void> carry_document_scripts(pdf::CosDocument& part, const pdf::CosDocument& source) {
  std::vector<NameTreeEntry> found = read_document_scripts(source);
  if (found.empty()) return {};
  ObjectRemap remap(source);
  std::vector<NameTreeEntry> carried;
  for (const NameTreeEntry& entry : found) {
    const Held action = resolve_held(source, &entry.value);
    const CosDictionary* dict = action ? action->as_dictionary() : nullptr;
    if (dict == nullptr) continue;
    const CosObject* kind = dict->get("S");
    const CosObject* script = dict->get("JS");
    // Only an action of the JavaScript type that has a JS entry is carried; other entries are left
    // out without an error.
    if (kind == nullptr || !kind->is_name("JavaScript") || script == nullptr) continue;
    // The script alone: actions chained after it may lead to pages.
    const Held text = resolve_held(source, script);
    // A script is either a string or a stream, written directly or behind a reference.
    if (!text || (text->as_string() == nullptr && text->as_stream() == nullptr)) continue;
    auto copied = copy_page_objects(remap, part, *script);
    if (!copied) return std::unexpected(std::move(copied.error()));
    // A new dictionary with S and JS alone, so a Next entry or any other key of the source action
    // stays behind.
    CosDictionary kept;
    pdf::dict_set(kept, "S", CosObject::name("JavaScript"));
    pdf::dict_set(kept, "JS", std::move(*copied));
    carried.push_back({entry.key, CosObject::dictionary(std::move(kept))});
  }
  if (carried.empty()) return {};
  // The scripts the document has already (another source's) stay first.
  std::vector<NameTreeEntry> entries = read_document_scripts(part);
  entries.insert(entries.end(), std::make_move_iterator(carried.begin()), std::make_move_iterator(carried.end()));
  // The part's own entries stand first in the list and so keep their keys, while a carried one
  // that clashes is renamed: a second "Init" becomes "Init (2)".
  make_unique_keys(entries);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NameTreeEntry& a, const NameTreeEntry& b) { return a.key < b.key; });
  return write_flat_name_tree(part, "JavaScript", std::move(entries));
}

// Joins both places where a PDF can name destinations, the Dests name tree and the catalog's Dests
// dictionary, into one list with each key once.
std::vector<NameTreeEntry> read_named_destinations(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  std::vector<NameTreeEntry> found;
  const Held names = resolve_entry(document, *catalog->dict, "Names", catalog->object);
  if (const CosDictionary* dict = names.dict(); dict != nullptr && dict->get("Dests") != nullptr) {
    ObjectIdSet visited;
    collect_name_tree_entries(document, *dict->get("Dests"), 0, visited, found);
  }
  // The older dictionary of names, where the tree does not name them.
  const Held older = resolve_entry(document, *catalog->dict, "Dests", catalog->object);
  if (const CosDictionary* dict = older.dict()) {
    for (const pdf::DictEntry& entry : dict->entries()) found.push_back({entry.key, entry.value});
  }
  // The first entry with a key wins, so the tree goes before the older dictionary. Keys are
  // compared by their stored bytes here, not decoded as attachment keys are.
  KeySet taken;
  std::vector<NameTreeEntry> once;
  for (NameTreeEntry& entry : found) {
    if (taken.insert(entry.key).second) once.push_back(std::move(entry));
  }
  return once;
}

OrganizeResult<void> carry_named_destinations(pdf::CosDocument& part,
                                              const pdf::CosDocument& source,
                                              const ObjectIdMap& page_map) {
  // Starting from page_map, the remap can turn references to the source's pages into references to
  // the pages of the part.
  ObjectRemap remap(source, page_map);
  std::vector<NameTreeEntry> kept;
  for (const NameTreeEntry& entry : read_named_destinations(source)) {
    // A destination for which the rewriting gives nothing is left out, so its name does not exist
    // in the part.
    std::optional<CosObject> aimed = rewrite_destination(remap, entry.value);
    if (aimed) kept.push_back({entry.key, std::move(*aimed)});
  }
  if (kept.empty()) return {};
  std::stable_sort(kept.begin(), kept.end(),
                   [](const NameTreeEntry& a, const NameTreeEntry& b) { return a.key < b.key; });
  // The keys are already unique from read_named_destinations, so no renaming is needed. The list
  // becomes the part's whole Dests tree; entries are not merged as they are for scripts.
  return write_flat_name_tree(part, "Dests", std::move(kept));
}

// Stores the data as a new attachment and returns the key it got, which differs from the file name
// when that was taken. Existing attachments are never replaced.
OrganizeResult<std::string> add_attachment(pdf::CosDocument& document, std::string_view name,
                                           std::span<const std::uint8_t> data,
                                           std::optional<std::string_view> description,
                                           std::optional<std::string_view> mime_type,
                                           std::optional<std::string_view> date) {
  const std::string file_name = attachment_file_name(name);
  if (file_name.empty()) {
    return std::unexpected(OrganizeError::with_message("the attachment needs a file name"));
  }
  std::vector<NameTreeEntry> entries = read_embedded_files(document);
  KeySet existing;
  for (const NameTreeEntry& entry : entries) existing.insert(decoded_key(entry));
  std::string key = file_name;
  // The number goes after the whole name, extension included: with "a.txt" and "a.txt (2)"
  // present, the new key is "a.txt (3)".
  for (std::uint64_t n = 2; existing.contains(key); ++n) key = fmt::format("{} ({})", file_name, n);

  CosDictionary stream_dict;
  pdf::dict_set(stream_dict, "Type", CosObject::name("EmbeddedFile"));
  if (mime_type) {
    const std::string trimmed = trim_unicode_white_space(*mime_type);
    if (!trimmed.empty()) pdf::dict_set(stream_dict, "Subtype", CosObject::name(trimmed));
  }
  CosDictionary params;
  // The length of the data before compression, which is what summarize_attachments reports as the
  // size.
  pdf::dict_set(params, "Size", CosObject::integer(static_cast<std::int64_t>(data.size())));
  if (date) pdf::dict_set(params, "ModDate", CosObject::string(std::string(*date)));
  pdf::dict_set(stream_dict, "Params", CosObject::dictionary(std::move(params)));
  const CosObjectId stream{
      insert_new_object(document, CosObject::stream(pdf::new_flate_stream(std::move(stream_dict), data))), 0};

  CosDictionary spec;
  pdf::dict_set(spec, "Type", CosObject::name("Filespec"));
  // The specification carries the unique key, not the bare file name, so the names shown match the
  // key in the tree.
  pdf::dict_set_string(spec, "F", pdf::encode_text_string(key));
  pdf::dict_set_string(spec, "UF", pdf::encode_text_string(key));
  if (description) {
    const std::string trimmed = trim_unicode_white_space(*description);
    if (!trimmed.empty()) pdf::dict_set_string(spec, "Desc", pdf::encode_text_string(trimmed));
  }
  CosDictionary ef;
  // Both entries refer to the one stream, so readers that know only F and those that prefer UF
  // find the same data.
  pdf::dict_set(ef, "F", ref(stream));
  pdf::dict_set(ef, "UF", ref(stream));
  pdf::dict_set(spec, "EF", CosObject::dictionary(std::move(ef)));
  const CosObjectId spec_id{pdf::add_dictionary(document, std::move(spec)), 0};

  entries.push_back({pdf::encode_text_string(key).bytes, ref(spec_id)});
  // Repeated keys among the older entries are renamed on this occasion too. The new key is not
  // among them and make_unique_keys gives out no key that is already listed, so the new entry is
  // not the one renamed.
  if (auto written = write_embedded_files(document, std::move(entries), true); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return key;
}

// Removes every entry with the key, not just the first. The file specification and its stream are
// only taken off the list here; these objects are not deleted.
OrganizeResult<void> delete_attachment(pdf::CosDocument& document, std::string_view key) {
  EntryMatch match = match_key(document, key);
  if (!match.any) return std::unexpected(no_attachment(key));
  std::vector<NameTreeEntry> kept;
  for (std::size_t i = 0; i < match.entries.size(); ++i) {
    if (!match.matches[i]) kept.push_back(std::move(match.entries[i]));
  }
  if (!kept.empty()) return write_embedded_files(document, std::move(kept), true);

  // The last attachment is gone, and write_embedded_files does nothing with an empty list, so the
  // EmbeddedFiles key itself is removed. The other trees under Names stay.
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(OrganizeError::no_page_tree());
  const SharedObject catalog = load(document, *root);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return {};
  const CosObject* names = catalog_dict->get("Names");
  if (names == nullptr) return {};
  if (const CosDictionary* direct = names->as_dictionary()) {
    CosDictionary reduced = *direct;
    pdf::dict_remove(reduced, "EmbeddedFiles");
    std::optional<CosObject> value;
    // The value stays absent when EmbeddedFiles was the only tree, and the catalog then loses its
    // Names entry instead of keeping an empty dictionary.
    if (!reduced.empty()) value = CosObject::dictionary(std::move(reduced));
    auto stored = rewrite_key(document, *root, "Names", std::move(value));
    if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
    return {};
  }
  const CosObjectId* names_id = names->as_reference();
  if (names_id == nullptr) return {};
  auto owned = owned_dictionary_object(document, *names_id);
  if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
  pdf::dict_remove(*owned->dict(), "EmbeddedFiles");
  // Must be read before the next statement moves the object away.
  const bool now_empty = owned->dict()->empty();
  if (auto stored = store(document, *names_id, std::move(owned->object)); !stored) {
    return std::unexpected(organize_pdf(std::move(stored.error())));
  }
  if (now_empty) {
    if (auto stored = rewrite_key(document, *root, "Names", std::nullopt); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  return {};
}

// Changes the first attachment with the key only. An absent or blank description removes Desc.
OrganizeResult<void> edit_attachment_description(pdf::CosDocument& document, std::string_view key,
                                                 std::optional<std::string_view> description) {
  EntryMatch match = match_key(document, key);
  const auto first = std::find(match.matches.begin(), match.matches.end(), true);
  if (first == match.matches.end()) return std::unexpected(no_attachment(key));
  NameTreeEntry& entry = match.entries[static_cast<std::size_t>(first - match.matches.begin())];
  const std::string trimmed = description ? trim_unicode_white_space(*description) : std::string{};
  std::optional<CosObject> desc;
  if (!trimmed.empty()) desc = CosObject(pdf::encode_text_string(trimmed));
  // The specification is an object of its own, so it alone is rewritten and the tree is not
  // touched.
  if (const CosObjectId* id = entry.value.as_reference()) {
    auto stored = rewrite_key(document, *id, "Desc", std::move(desc));
    if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
    return {};
  }
  // A direct specification lives inside the tree, so the whole list is written back. The entry is
  // a reference into match.entries, which therefore already holds the change. Keys are not made
  // unique, so that editing a description renames no attachment.
  if (CosDictionary* dict = entry.value.as_dictionary()) {
    if (desc) {
      pdf::dict_set(*dict, "Desc", std::move(*desc));
    } else {
      pdf::dict_remove(*dict, "Desc");
    }
    return write_embedded_files(document, std::move(match.entries), false);
  }
  return std::unexpected(OrganizeError::with_message(
      fmt::format("attachment {} has an invalid file specification", key)));
}

// Gives one summary per entry, in tree order. Whatever can't be read on the way from the
// specification through EF to the stream and its Params leaves its field at the default, and the
// entry is still listed.
std::vector<AttachmentSummary> summarize_attachments(const pdf::CosDocument& document) {
  std::vector<AttachmentSummary> out;
  for (const NameTreeEntry& entry : read_embedded_files(document)) {
    AttachmentSummary summary;
    summary.key = decoded_key(entry);
    const Held spec = resolve_held(document, &entry.value);
    if (const CosDictionary* dict = spec.dict()) {
      const Held desc = resolve_entry(document, *dict, "Desc", spec.holder);
      if (desc && desc->as_string() != nullptr) summary.description = pdf::decode_text_string(desc->as_string()->bytes);
      const Held ef = resolve_entry(document, *dict, "EF", spec.holder);
      if (const CosDictionary* ef_dict = ef.dict()) {
        // UF is preferred, and F is used only where UF is absent.
        const CosObject* file = ef_dict->get("UF") != nullptr ? ef_dict->get("UF") : ef_dict->get("F");
        const Held stream = resolve_held(document, file, ef.holder);
        if (const CosDictionary* sd = stream.dict()) {
          if (auto subtype = pdf::dict_get_name(*sd, "Subtype")) summary.mime_type = std::string(*subtype);
          const Held params = resolve_entry(document, *sd, "Params", stream.holder);
          if (const CosDictionary* p = params.dict()) {
            // This is the size the file states, not one measured from the stream. A negative value
            // is ignored, since the cast would turn -1 into a huge unsigned number.
            if (auto size = pdf::dict_get_integer(*p, "Size"); size && *size >= 0) {
              summary.size = static_cast<std::uint64_t>(*size);
            }
          }
        }
      }
    }
    out.push_back(std::move(summary));
  }
  return out;
}

}  // namespace varnosta::organize
