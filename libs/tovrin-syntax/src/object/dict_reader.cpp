/*
 * Reads dictionaries and the streams that follow them out of a byte buffer, leaving values
 * unparsed: a dictionary is kept as its raw bytes plus an index from key to value offset. A
 * reading pass finds where the dictionary ends and indexes it if it has few keys; a larger one is
 * indexed on the first lookup, through ensure_index. The index block is shared between
 * dictionaries read from the same place through the document's cache, so later reads skip the
 * parsing. Stream reading builds on this: it looks up Length, checks it against what follows the
 * data, and falls back to a search for "endstream".
 */
#include "tovrin-syntax/dict_reader.hpp"

#include "object/dict_index.hpp"
#include "tovrin-syntax/buffer_index.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace tovrin::syntax {

// --- SyntaxDictCache ----------------------------------------------------------

struct SyntaxDictCache::State {
  // The entry holds its own copy of the dictionary's bytes, because the map key is just an address
  // and a different buffer may later occupy it.
  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<DictIndexBlock> index;
  };
  struct AddressHash {
    std::size_t operator()(std::uintptr_t a) const { return hash_u64(a); }
  };
  // Guards entries and total; mutable so that the const members can lock it.
  mutable std::mutex mutex;
  std::unordered_map<std::uintptr_t, Entry, AddressHash> entries;
  std::uint64_t total = 0;
};

SyntaxDictCache::SyntaxDictCache() : state_(std::make_unique<State>()) {}
SyntaxDictCache::~SyntaxDictCache() = default;

// Looks up a dictionary by the address of the first byte of `rest`. A hit returns the shared index
// and the dictionary's length, which is how the caller can step past it without parsing.
std::optional<std::pair<std::shared_ptr<DictIndexBlock>, std::size_t>> SyntaxDictCache::find(
    ByteView rest) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->entries.find(reinterpret_cast<std::uintptr_t>(rest.data()));
  if (it == state_->entries.end()) return std::nullopt;
  const auto& stored = it->second.bytes;
  // The size test comes first, so memcmp does not read past the end of `rest`. The comparison
  // rejects an entry whose address now holds other bytes, whose offsets would be wrong here.
  if (stored.size() > rest.size() || std::memcmp(stored.data(), rest.data(), stored.size()) != 0) {
    return std::nullopt;
  }
  return std::pair(it->second.index, stored.size());
}

void SyntaxDictCache::insert(ByteView bytes, std::shared_ptr<DictIndexBlock> index) {
  std::lock_guard lock(state_->mutex);
  // Computed without letting the unsigned subtraction wrap. Once either limit is reached, the
  // insert is silently dropped; the caller's own index still works, it is just not shared.
  const std::uint64_t room = state_->total >= max_total ? 0 : max_total - state_->total;
  if (state_->entries.size() >= max_entries || bytes.size() > room) return;
  state_->total += bytes.size();
  auto& entry = state_->entries[reinterpret_cast<std::uintptr_t>(bytes.data())];
  entry.bytes.assign(bytes.begin(), bytes.end());
  entry.index = std::move(index);
}

std::size_t SyntaxDictCache::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

// --- Dictionaries -------------------------------------------------------------

const SyntaxContext& SyntaxDict::context() const {
  // A dictionary without a rep still has to return a reference, so it gets one empty context that
  // lives for the whole program.
  static const SyntaxContext none;
  return rep_ ? rep_->context : none;
}

namespace {

constexpr std::size_t max_read_index = 32;

// An inline image dictionary ends at the ID keyword instead of ">>". Both are two bytes long, and
// syntax_read_dict relies on that when it steps over either one.
bool at_closing(SyntaxReader& reader, DictForm form) {
  return reader.looking_at(form == DictForm::Normal ? ">>" : "ID");
}

// Overwriting in place makes the last occurrence win and keeps the size equal to the number of
// distinct keys, so repeated keys do not count towards max_read_index.
void record(std::vector<std::pair<std::string, std::size_t>>& index, std::string_view key,
            std::size_t offset) {
  for (auto& [k, v] : index) {
    if (k == key) {
      v = offset;
      return;
    }
  }
  index.emplace_back(std::string(key), offset);
}

// Parses the dictionary's bytes again, this time keeping all keys. rep.bytes starts at the
// dictionary's first byte, so the reader's position is already the offset to store. Malformed
// content ends the loop, and the keys found so far are kept.
void build_lazy_index(const SyntaxDictRep& rep, DictIndexBlock& block) {
  const DictForm form = rep.inline_image ? DictForm::InlineImage : DictForm::Normal;
  SyntaxReader reader(rep.bytes);
  if (form == DictForm::Normal && !reader.take("<<")) return;
  std::unordered_map<std::string, std::size_t, KeyedStringHash, std::equal_to<>> keys;
  for (;;) {
    syntax_skip_whitespace_and_comments(reader);
    if (reader.at_end() || at_closing(reader, form)) break;
    const std::size_t key_start = reader.position;
    auto key = syntax_read_name(reader);
    if (!key) {
      if (form == DictForm::InlineImage) break;
      // An object standing where a key should be is read and passed over, as syntax_read_dict
      // does, so both passes agree on which names are keys.
      reader.position = key_start;
      if (!syntax_read_object(reader, rep.context)) break;
      continue;
    }
    syntax_skip_whitespace_and_comments(reader);
    keys.insert_or_assign(std::string(key->text()), reader.position);
    if (!syntax_skip_object(reader, rep.context)) break;
  }
  block.large = std::move(keys);
  // A dictionary whose keys all fell away keeps an empty index.
}

// Returns the index, building it first if the reading pass left it out. The acquire load pairs
// with the release store, so a thread that sees `built` set also sees the finished index and may
// search it without a lock. Returns null for a dictionary without a rep or index block.
const DictIndexBlock* ensure_index(const SyntaxDict& dict) {
  const auto& rep = dict.rep();
  if (!rep || !rep->index) return nullptr;
  DictIndexBlock& block = *rep->index;
  if (!block.built.load(std::memory_order_acquire)) {
    std::call_once(block.once, [&] {
      build_lazy_index(*rep, block);
      block.built.store(true, std::memory_order_release);
    });
  }
  return &block;
}

}  // namespace

// On failure the reader's position stays wherever parsing stopped; a caller that wants to try
// something else must restore it, as syntax_read_stream does.
std::optional<SyntaxDict> syntax_read_dict(SyntaxReader& reader, const SyntaxContext& context,
                                           DictForm form) {
  SyntaxXRef* doc = context.document();
  // Cached indexes belong to a document, so a context without one, content streams and inline
  // images are parsed each time.
  const bool cacheable = form == DictForm::Normal && !context.in_content_stream() && doc != nullptr;
  const std::size_t start = reader.position;
  if (cacheable && reader.position < reader.data.size()) {
    if (auto hit = doc->dict_cache().find(reader.rest())) {
      auto rep = std::make_shared<SyntaxDictRep>();
      rep->context = context;
      rep->bytes = reader.data.subspan(start, hit->second);
      rep->index = std::move(hit->first);
      reader.position += hit->second;
      return SyntaxDict(std::move(rep));
    }
  }
  if (reader.depth > max_nesting - 1) return std::nullopt;
  ++reader.depth;
  // Undoes the depth increment on every return path below, including the failures.
  struct DepthGuard {
    SyntaxReader& r;
    ~DepthGuard() { --r.depth; }
  } depth_guard{reader};
  if (form == DictForm::Normal && !reader.take("<<")) return std::nullopt;
  std::vector<std::pair<std::string, std::size_t>> index;
  bool keep_index = true;
  bool stray = false;
  for (;;) {
    syntax_skip_whitespace_and_comments(reader);
    if (reader.at_end()) return std::nullopt;
    if (at_closing(reader, form)) {
      reader.position += 2;
      break;
    }
    const std::size_t key_start = reader.position;
    auto key = syntax_read_name(reader);
    if (!key) {
      if (form == DictForm::InlineImage) return std::nullopt;
      reader.position = key_start;
      if (!syntax_read_object(reader, context)) return std::nullopt;
      stray = true;
      continue;
    }
    syntax_skip_whitespace_and_comments(reader);
    if (keep_index) {
      // Offsets are relative to the dictionary's first byte. For "<</A 5>>" starting at 100, the
      // value is at 105 and the stored offset is 5, which stays valid when the block is reused
      // with another view of the same bytes.
      record(index, key->text(), reader.position - start);
      // The 33rd distinct key drops the partial index. The loop goes on just to find the end, and
      // `built` stays false so that ensure_index builds the full one.
      if (index.size() > max_read_index) {
        keep_index = false;
        index.clear();
      }
    }
    if (!syntax_skip_object(reader, context)) return std::nullopt;
  }
  auto block = std::make_shared<DictIndexBlock>();
  if (keep_index) {
    block->small = std::move(index);
    // Marks the small index as complete, so that even a dictionary with no keys is not parsed
    // again on lookup.
    block->built.store(true, std::memory_order_release);
  }
  auto rep = std::make_shared<SyntaxDictRep>();
  rep->context = context;
  rep->bytes = reader.data.subspan(start, reader.position - start);
  rep->inline_image = form == DictForm::InlineImage;
  rep->index = block;
  // The cache and this dictionary hold the same block, so a large index built lazily through one
  // serves the other. Dictionaries with stray objects or shorter than min_size are left out.
  if (cacheable && !stray && rep->bytes.size() >= SyntaxDictCache::min_size) {
    doc->dict_cache().insert(rep->bytes, block);
  }
  return SyntaxDict(std::move(rep));
}

// Finds the end of a dictionary without decoding names or recording keys. `references` is passed
// on for values; an object standing in a key's place is skipped with it off.
bool syntax_skip_dict(SyntaxReader& reader, const SyntaxContext& context, bool references) {
  if (reader.depth > max_nesting - 1) return false;
  if (!reader.take("<<")) return false;
  ++reader.depth;
  struct DepthGuard {
    SyntaxReader& r;
    ~DepthGuard() { --r.depth; }
  } depth_guard{reader};
  for (;;) {
    syntax_skip_whitespace_and_comments(reader);
    if (reader.at_end()) return false;
    if (reader.looking_at(">>")) {
      reader.position += 2;
      return true;
    }
    if (reader.peek_is('/')) {
      ++reader.position;
      while (auto c = reader.peek()) {
        if (!is_regular(*c)) break;
        ++reader.position;
      }
      syntax_skip_whitespace_and_comments(reader);
      if (!syntax_skip_object_mode(reader, context, references)) return false;
    } else if (!syntax_skip_object_mode(reader, context, false)) {
      return false;
    }
  }
}

// Returns a new reader over the dictionary's own bytes, placed at the value; the value is not
// parsed here.
std::optional<SyntaxReader> syntax_dict_lookup(const SyntaxDict& dict, std::string_view key) {
  const DictIndexBlock* block = ensure_index(dict);
  if (block == nullptr) return std::nullopt;
  auto offset = block->find(key);
  if (!offset) return std::nullopt;
  SyntaxReader reader(dict.bytes(), *offset);
  return reader;
}

bool syntax_dict_contains(const SyntaxDict& dict, std::string_view key) {
  const DictIndexBlock* block = ensure_index(dict);
  return block != nullptr && block->find(key).has_value();
}

// Each distinct key appears once. A small index yields them in order of first occurrence, a large
// one in the hash map's unspecified order.
std::vector<SyntaxName> syntax_dict_keys(const SyntaxDict& dict) {
  std::vector<SyntaxName> keys;
  const DictIndexBlock* block = ensure_index(dict);
  if (block == nullptr) return keys;
  if (!block->large.empty()) {
    for (const auto& [k, offset] : block->large) keys.push_back(SyntaxName{SyntaxBytes::owned(as_bytes(k))});
  } else {
    for (const auto& [k, offset] : block->small) keys.push_back(SyntaxName{SyntaxBytes::owned(as_bytes(k))});
  }
  return keys;
}

// --- Streams ------------------------------------------------------------------

namespace {

// Accepts LF, CR LF or a lone CR after optional blanks. Blanks are consumed even when this returns
// false, so it is called on a copy of the reader.
bool take_line_end(SyntaxReader& reader) {
  while (reader.peek_is(' ') || reader.peek_is('\t')) ++reader.position;
  if (reader.peek_is('\n')) {
    ++reader.position;
    return true;
  }
  if (reader.peek_is('\r')) {
    ++reader.position;
    if (reader.peek_is('\n')) ++reader.position;
    return true;
  }
  return false;
}

// Matches a whole word: "obj" does not match at the start of "object", while the end of the data
// does count as a boundary. The position moves on success alone, but hit_end is passed back either
// way, so a caller still learns that the attempt ran into the end of the data.
bool take_keyword(SyntaxReader& reader, std::string_view word) {
  SyntaxReader r = reader;
  if (!r.take(word)) {
    reader.hit_end = reader.hit_end || r.hit_end;
    return false;
  }
  auto c = r.peek();
  reader.hit_end = reader.hit_end || r.hit_end;
  if (c && is_regular(*c)) return false;
  reader.position = r.position;
  return true;
}

bool take_digits(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  while (auto c = reader.peek()) {
    if (!is_digit(*c)) break;
    ++reader.position;
  }
  return reader.position > start;
}

// What may follow data whose Length is taken on trust after a check.
bool confirmed_end(SyntaxReader r) {
  syntax_skip_whitespace_and_comments(r);
  if (take_keyword(r, "endstream")) return true;
  bool found = false;
  // An "endstream" missing its last letter is accepted as well, but like "endobj" it must be
  // backed up by what comes next.
  if (take_keyword(r, "endstrea")) found = true;
  syntax_skip_whitespace_and_comments(r);
  if (take_keyword(r, "endobj")) found = true;
  syntax_skip_whitespace_and_comments(r);
  // Nothing but blanks, comments or these keywords up to the end of the data is enough, even if no
  // keyword was found.
  if (r.position >= r.data.size()) return true;
  if (!found) return false;
  for (std::string_view word : {"xref", "trailer", "startxref"}) {
    if (take_keyword(r, word)) return true;
  }
  // The remaining possibility is the header of the next object: "endobj 12 0 obj" passes, "endobj
  // 12 0 R" does not.
  if (!take_digits(r)) return false;
  syntax_skip_whitespace_and_comments(r);
  if (!take_digits(r)) return false;
  syntax_skip_whitespace_and_comments(r);
  return take_keyword(r, "obj");
}

// The index of the buffer the context reads, when one is kept.
const BufferIndex* index_of(const SyntaxContext& context) {
  const BufferIndex* index = context.buffer_index();
  if (index == nullptr && context.document() != nullptr) index = context.document()->file_index().get();
  return index;
}

// Uses the buffer index when it covers the data, and otherwise scans. The scan passes over a match
// that runs on into a longer word, such as "endstreams", and resumes 9 bytes later, past the
// keyword's length.
std::optional<std::size_t> search_endstream(const SyntaxContext& context, ByteView data,
                                            std::size_t from) {
  const BufferIndex* index = index_of(context);
  if (index != nullptr && index->covers(data)) return index->find_endstream(data, from);
  std::size_t at = from;
  while (auto pos = find_word(data, at, "endstream")) {
    if (*pos + 9 >= data.size() || !is_regular(data[*pos + 9])) return pos;
    at = *pos + 9;
  }
  return std::nullopt;
}

// Whether `data` from `from` is the rest of the indexed file, with no
// object header in it.
bool ends_the_file(const SyntaxContext& context, ByteView data, std::size_t from) {
  // Without an index covering the data there is no way to tell that they reach the end of the
  // file, so the answer is no.
  const BufferIndex* index = index_of(context);
  if (index == nullptr || !index->covers(data) || from > data.size()) return false;
  // With no header after it, the answer is the file's size.
  const std::size_t file_end = index->next_header_after(std::numeric_limits<std::size_t>::max());
  // With a file of 5000 bytes, data of 1000 bytes at base 4000 and `from` 200, the data end at
  // 5000, and the search for a header after 4200 must also give 5000.
  const std::size_t base = index->offset_of(data);
  return base + data.size() == file_end && index->next_header_after(base + from) == file_end;
}

}  // namespace

std::optional<SyntaxStream> syntax_read_stream(SyntaxReader& reader, const SyntaxContext& context) {
  const std::size_t start = reader.position;
  auto dict = syntax_read_dict(reader, context);
  if (!dict) {
    reader.position = start;
    return std::nullopt;
  }
  return syntax_read_stream_after_dict(reader, context, std::move(*dict), start);
}

// Tries the possible ends from most to least certain: Length followed by "endstream", Length
// confirmed by other syntax, a search for "endstream", Length unconfirmed, and finally the end of
// the file. On failure the reader is left just after the dictionary.
std::optional<SyntaxStream> syntax_read_stream_after_dict(SyntaxReader& reader,
                                                          const SyntaxContext& context,
                                                          SyntaxDict dict, std::size_t dict_start) {
  (void)dict_start;
  // In PDF, the F entry means the stream's data are in an external file, so there is nothing to
  // read here.
  if (syntax_dict_contains(dict, "F")) return std::nullopt;
  const auto length = syntax_dict_get_typed<std::uint32_t>(dict, "Length");
  const std::size_t after_dict = reader.position;
  const ByteView d = reader.data;
  // "stream" and its line end; where the data begin.
  SyntaxReader head = reader;
  syntax_skip_whitespace_and_comments(head);
  const bool has_keyword = head.take("stream") && take_line_end(head);
  reader.hit_end = reader.hit_end || head.hit_end;
  if (!has_keyword) {
    reader.position = after_dict;
    return std::nullopt;
  }
  const std::size_t data_start = head.position;
  // Comparing with the space left avoids overflow in data_start + Length. With 1000 bytes and data
  // starting at 900, a Length of 100 fits and 101 does not. A missing or unusable Length leads to
  // the search below.
  const bool fits = length && data_start <= d.size() && *length <= d.size() - data_start;
  if (fits) {
    const std::size_t data_end = data_start + *length;
    SyntaxReader tail(d, data_end);
    syntax_skip_whitespace(tail);
    if (take_keyword(tail, "endstream")) {
      reader.position = tail.position;
      return SyntaxStream{std::move(dict), d.subspan(data_start, *length)};
    }
    if (confirmed_end(SyntaxReader(d, data_end))) {
      // Stops right after the data, leaving whatever follows them for the caller to read.
      reader.position = data_end;
      return SyntaxStream{std::move(dict), d.subspan(data_start, *length)};
    }
  }
  if (auto match = search_endstream(context, d, data_start)) {
    // Without a confirmed Length, all whitespace before the keyword is taken as separator. With
    // data from 50, a match at 70 and CR LF at 68 and 69, the stream is 18 bytes long and the
    // reader moves to 79.
    std::size_t end = *match;
    while (end > data_start && is_whitespace(d[end - 1])) --end;
    reader.position = *match + 9;
    return SyntaxStream{std::move(dict), d.subspan(data_start, end - data_start)};
  }
  // No "endstream" was found from the data's start on, so a Length that at least stays inside the
  // buffer is used as it is.
  if (fits) {
    reader.position = data_start + *length;
    return SyntaxStream{std::move(dict), d.subspan(data_start, *length)};
  }
  // A file cut off inside its last object's stream: the data run to the
  // end of the file, as the object layer keeps them.
  if (ends_the_file(context, d, data_start)) {
    reader.position = d.size();
    return SyntaxStream{std::move(dict), d.subspan(data_start)};
  }
  reader.position = after_dict;
  return std::nullopt;
}

}  // namespace tovrin::syntax
