/*
 * Builds a cross-reference table from the raw bytes alone. One forward pass gathers object
 * headers, members of object streams, possible trailers and the latest catalog in a ScanState,
 * which dictionary reads and header reads both update. The last trailer whose /Root leads to a
 * dictionary with /Pages is then chosen, and a catalog is the fallback. For an encrypted document
 * the pass can run again with a decrypting context, and only the table of that second pass is
 * kept.
 */
#include "tovrin-syntax/rebuild_scan.hpp"

#include "base/object_stream_allowance.hpp"
#include "tovrin-syntax/buffer_index.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/security_handler.hpp"

#include <map>
#include <set>
#include <unordered_set>

namespace tovrin::syntax {
namespace {

struct ScanState {
  SyntaxXRefTable table;
  // Bytes that object streams may still decode to in this pass, one budget shared by them all.
  std::uint64_t decoded_left = 0;
  // Object numbers whose generation 0 entry was copied from a header of another generation.
  std::unordered_set<std::int32_t> aliases;
  std::vector<SyntaxDict> trailers;
  ObjectId last_header;
  // Until this is true, last_header names no object and must not be used.
  bool seen_header = false;
  std::optional<ObjectId> catalog;
  bool catalog_found = false;
};

// A header of non-zero generation also answers for generation 0 unless that entry already exists
// in its own right. With "7 2 obj" at 500, both 7 2 and 7 0 point to 500; "7 3 obj" at 900 then
// moves 7 0 to 900. A real "7 0 obj" takes the entry and clears the mark, so later generations
// leave it alone.
void store_header(ScanState& s, ObjectId id, std::size_t at) {
  s.table.insert_or_assign(id, SyntaxXRefEntry::in_file(at));
  if (id.generation == 0) {
    s.aliases.erase(id.number);
    return;
  }
  const ObjectId zero{id.number, 0};
  auto it = s.table.find(zero);
  if (it == s.table.end()) {
    s.table.emplace(zero, SyntaxXRefEntry::in_file(at));
    s.aliases.insert(id.number);
  } else if (s.aliases.contains(id.number)) {
    it->second = SyntaxXRefEntry::in_file(at);
  }
}

// A reader over the data up to the next possible object header after `at`:
// a damaged object ends there instead of at the end of the file. Its skips
// of white space and comments go through the scan's memo.
SyntaxReader bounded_reader(ByteView data, const BufferIndex& index, std::size_t at,
                            SkipMemo& skips) {
  // The view is cut at its end only, so positions in it remain offsets into the whole data.
  SyntaxReader reader(data.first(index.next_header_after(at)), at);
  reader.skips = &skips;
  return reader;
}

// Needs at < data.size(). The result is at least at + 1, which keeps the main loop moving.
std::size_t skip_word(ByteView data, std::size_t at) {
  if (is_whitespace(data[at])) return at + 1;
  while (at < data.size() && !is_whitespace(data[at])) ++at;
  return at;
}

// Relies on last_header being the header of this stream, since the members are filed under its
// number.
void add_object_stream_members(ScanState& s, const SyntaxStream& stream) {
  if (!s.seen_header || s.decoded_left == 0) return;
  SyntaxStreamBytes stored = syntax_stream_decode(stream);
  const std::uint64_t raw = stored.size();
  const std::uint64_t cap = std::min(s.decoded_left, base::object_stream_decoded_cap(raw));
  auto decoded_stream = decode_filter(stream, std::move(stored), SyntaxImageHints{}, cap);
  // The budget is charged before the failure check, and a failed decode costs its full cap, so a
  // run of broken streams uses it up too. With 1000 left and a cap of 300, a result of 120 bytes
  // leaves 880 and a failure leaves 700.
  s.decoded_left -=
      std::min<std::uint64_t>(s.decoded_left, decoded_stream ? decoded_stream->bytes.size() : cap);
  if (!decoded_stream) return;
  const SyntaxStreamBytes* decoded = &decoded_stream->bytes;
  auto count = syntax_dict_get_typed<std::uint64_t>(stream.dict, "N");
  auto first = syntax_dict_get_typed<std::uint64_t>(stream.dict, "First");
  if (!count || !first) return;
  auto members = syntax_parse_member_table(decoded->view(), *count, *first);
  if (!members) return;
  const auto holder = static_cast<std::uint32_t>(s.last_header.number);
  // The scan goes forward: what the table holds of a member stands before
  // the stream, an earlier revision's copy (an update may pack the objects
  // it changes into a stream of its own), and the member takes its place,
  // as a header after the stream will take the member's.
  for (std::size_t i = 0; i < members->size(); ++i) {
    // A stream listing itself keeps its own header.
    if ((*members)[i].number == holder) continue;
    const ObjectId id{static_cast<std::int32_t>((*members)[i].number), 0};
    s.table.insert_or_assign(id, SyntaxXRefEntry::in_object_stream(holder, i));
  }
}

// The dictionary at `at`; where the main reader goes on.
std::size_t dictionary_candidate(ScanState& s, ByteView data, const BufferIndex& index,
                                 std::size_t at, const SyntaxContext& context, SkipMemo& skips) {
  // The first walk looks at top-level keys only; the dictionary is built in full just when /Root
  // or /Type is among them. If the walk fails, the scan moves on by one word, so headers further
  // inside the damaged part are still found.
  SyntaxReader quick = bounded_reader(data, index, at, skips);
  quick.position += 2;
  bool root = false;
  bool type = false;
  for (;;) {
    syntax_skip_whitespace_and_comments(quick);
    if (quick.at_end()) return skip_word(data, at);
    if (quick.looking_at(">>")) {
      quick.position += 2;
      break;
    }
    const std::size_t key_at = quick.position;
    if (auto key = syntax_read_name(quick)) {
      root = root || key->text() == "Root";
      type = type || key->text() == "Type";
      syntax_skip_whitespace_and_comments(quick);
      if (!syntax_skip_object(quick, context)) return skip_word(data, at);
    } else {
      // Not a name: go back and step over whatever object stands there, so a stray value does not
      // end the walk.
      quick.position = key_at;
      if (!syntax_read_object(quick, context)) return skip_word(data, at);
    }
  }
  const std::size_t end = quick.position;
  if (!root && !type) return end;
  SyntaxReader whole(data.first(end), at);
  auto dict = syntax_read_dict(whole, context);
  if (!dict) return end;
  if (syntax_dict_contains(*dict, "Root")) s.trailers.push_back(*dict);
  auto kind = syntax_dict_get_typed<SyntaxName>(*dict, "Type");
  if (kind && kind->text() == "Catalog") {
    // The catalog is known by the header before it, so one met before the first header does not
    // count.
    s.catalog = s.last_header;
    s.catalog_found = s.seen_header;
  }
  if (kind && kind->text() == "ObjStm") {
    // This reader gets the whole data, because stream bytes may look like an object header and the
    // bounded view would end there.
    SyntaxReader stream_reader(data, at);
    if (auto stream = syntax_read_stream(stream_reader, context)) add_object_stream_members(s, *stream);
  }
  return end;
}

ScanState scan(ByteView data, SyntaxContext context, const BufferIndex& index) {
  ScanState s;
  s.decoded_left = base::object_streams_decoded_allowance(data.size());
  // A header is tried at every digit and a dictionary at every "<<",
  // inside comments too; the skips of the tries are remembered so that they
  // cost one pass together.
  SkipMemo skips(data);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint8_t c = data[pos];
    if (is_digit(c)) {
      SyntaxReader reader(data, pos);
      reader.skips = &skips;
      auto header = syntax_parse_obj_header(reader);
      if (!header) {
        // Drops the rest of the word, not the line: in "9 12 0 obj" the try at 9 fails and the one
        // at 12 succeeds.
        std::size_t next = pos;
        while (next < data.size() && !is_whitespace(data[next])) ++next;
        pos = next;
        continue;
      }
      SyntaxReader body = bounded_reader(data, index, pos, skips);
      body.position = reader.position;
      syntax_skip_whitespace_and_comments(body);
      if (syntax_skip_object_mode(body, context, false)) {
        store_header(s, *header, pos);
        // Must precede the visit to the object's dictionary, which is read with this same context.
        if (context.document() != nullptr) context.set_current_object(*header);
        s.last_header = *header;
        s.seen_header = true;
      }
      // Goes on after the header, not after the object, so that the object's own dictionary is
      // visited next.
      pos = reader.position;
      continue;
    }
    if (c == '<' && pos + 1 < data.size() && data[pos + 1] == '<') {
      pos = dictionary_candidate(s, data, index, pos, context, skips);
      continue;
    }
    pos = skip_word(data, pos);
  }
  return s;
}

bool has_pages(const std::optional<SyntaxDict>& dict) { return dict && syntax_dict_contains(*dict, "Pages"); }

// Tests whether /Root, direct or looked up in the scanned table, is a dictionary with /Pages. A
// root packed in an object stream is read through its holder, which must itself stand in the file.
bool candidate_passes(const ScanState& s, ByteView data, const SyntaxDict& trailer, const SyntaxContext& context) {
  auto ref = syntax_dict_get_ref_entry(trailer, "Root");
  if (!ref) return has_pages(syntax_dict_get_typed<SyntaxDict>(trailer, "Root"));
  auto it = s.table.find(*ref);
  if (it == s.table.end()) return false;
  if (it->second.kind == SyntaxXRefKind::InFile) {
    auto read = syntax_read_indirect_at<SyntaxDict>(data, it->second.position, context);
    return read && has_pages(read->second);
  }
  auto holder = s.table.find({static_cast<std::int32_t>(it->second.object_stream), 0});
  if (holder == s.table.end() || holder->second.kind != SyntaxXRefKind::InFile) return false;
  auto stream = syntax_read_indirect_at<SyntaxStream>(data, holder->second.position, context);
  if (!stream) return false;
  auto decoded = syntax_stream_decoded_bytes(stream->second);
  if (!decoded) return false;
  auto count = syntax_dict_get_typed<std::uint64_t>(stream->second.dict, "N");
  auto first = syntax_dict_get_typed<std::uint64_t>(stream->second.dict, "First");
  if (!count || !first) return false;
  auto members = syntax_parse_member_table(decoded->view(), *count, *first);
  // For a packed object the low 32 bits of position are its index in the member table.
  const std::uint64_t k = it->second.position & 0xFFFFFFFFu;
  if (!members || k >= members->size() || (*members)[k].offset > decoded->size()) return false;
  SyntaxReader reader(decoded->view(), static_cast<std::size_t>((*members)[k].offset));
  syntax_skip_whitespace_and_comments(reader);
  SyntaxContext member_context = context;
  // Strings in an object stream are encrypted only as part of the stream, so decrypting them again
  // would garble them.
  member_context.set_no_decryption(true);
  return has_pages(syntax_read_target<SyntaxDict>(reader, member_context));
}

}  // namespace

RebuildResult rebuild_xref_scan(const SyntaxData& data, const SyntaxContext& context, bool rescan_encrypted,
                                ByteView password, std::shared_ptr<const BufferIndex> index) {
  const ByteView bytes = *data;
  if (!index) index = std::make_shared<const BufferIndex>(bytes);
  SyntaxContext scan_context = context;
  scan_context.set_buffer_index(index);
  ScanState state = scan(bytes, scan_context, *index);
  // A candidate's test depends on its /Root alone, and may decode an
  // object stream: it is made once per reference.
  const SyntaxDict* chosen = nullptr;
  std::map<ObjectId, bool> passes;
  // No early exit: a later passing trailer replaces an earlier one. The chosen pointer refers into
  // state.trailers, which must stay unchanged while it is used.
  for (const SyntaxDict& candidate : state.trailers) {
    bool passed = false;
    if (auto ref = syntax_dict_get_ref_entry(candidate, "Root")) {
      auto [it, fresh] = passes.try_emplace(*ref, false);
      if (fresh) it->second = candidate_passes(state, bytes, candidate, scan_context);
      passed = it->second;
    } else {
      passed = candidate_passes(state, bytes, candidate, scan_context);
    }
    if (passed) chosen = &candidate;
  }
  RebuildResult result;
  if (chosen != nullptr) {
    result.input = SyntaxXRefInput::trailer(chosen->bytes());
    if (rescan_encrypted && syntax_dict_contains(*chosen, "Encrypt")) {
      // Uses the first pass's table to set up decryption; if that fails, this table is the result.
      auto xref = read_trailer(data, state.table, *result.input, true, password, index);
      if (xref) {
        SyntaxContext decrypting(*xref);
        decrypting.set_buffer_index(index);
        ScanState second = scan(bytes, decrypting, *index);
        // Only the table is moved, so the chosen trailer and the input made from it stay those of
        // the first pass.
        state.table = std::move(second.table);
      }
    }
  } else if (state.catalog_found && state.catalog) {
    // Reached only when no trailer passed. Without a catalog either, the table is still returned
    // and input is left unset here.
    result.input = SyntaxXRefInput::catalog(*state.catalog);
  }
  result.table = std::move(state.table);
  return result;
}

}  // namespace tovrin::syntax
