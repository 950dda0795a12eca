/*
 * Turns a page's leading background fill off and on again by swapping one operator in its content
 * stream. Neutralising scans the page for that fill, replaces its operator with n in a copy of the
 * stream, and points the page's Contents at the copy. The copy carries a VNBackdrop record with
 * the operation index, the old operator, a fingerprint of the operations before it and the earlier
 * stream's id. Restoring reads that record back, checks it against the stream as it now stands,
 * and rescans the page with the fill put back before it changes Contents. Both directions count
 * operations with the same capped parse, so an index written by one means the same to the other.
 */
#include "backdrop.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "edit/page_fill.hpp"
#include "edit/place.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace varnosta::edit::detail {
namespace {

constexpr std::uint64_t backdrop_byte_limit = 65536;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The page as the fill scan reads it: its Contents and the boxes in
// effect. Its Resources are given to the scan apart, where they stand: a
// copy of an ancestor's large direct Resources for every page would cost
// its size each time.
pdf::CosDictionary scan_dictionary(const MarkPage& page) {
  pdf::CosDictionary dict = pdf::clone_dict_entries(page.geometry);
  const pdf::CosDictionary* own = page.dictionary();
  // A page without its own dictionary or Contents still gives a dictionary, holding the cloned
  // geometry entries alone.
  if (const pdf::CosObject* contents = own != nullptr ? own->get("Contents") : nullptr) {
    pdf::dict_set(dict, "Contents", pdf::clone_object(*contents));
  }
  return dict;
}

// The first 65536 bytes parsed into operations.
std::vector<content::ContentOperation> head_operations(std::string_view data) {
  const std::string_view head = data.substr(0, std::min<std::size_t>(data.size(), backdrop_byte_limit));
  const std::vector<std::uint64_t> ends{head.size()};
  return content::parse_content(bytes_of(head), ends).operations;
}

pdf::CosObject string_object(std::span<const std::uint8_t> bytes) {
  return pdf::CosObject::string(std::string(bytes.begin(), bytes.end()));
}

std::optional<std::int64_t> whole_number(const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* i = value->as_integer()) return *i;
  // A real counts only when it has no fraction: 3.0 gives 3, while 3.5 gives nothing. The 9.0e18
  // bound stays below the largest 64-bit signed value, about 9.22e18, so the cast cannot overflow.
  if (const auto* r = value->as_real(); r != nullptr && std::isfinite(*r) && std::trunc(*r) == *r &&
                                        std::abs(*r) < 9.0e18) {
    return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

// The pointer leads into the object itself, so the caller must keep its SharedObject alive while
// using it. A null object or one that is not a stream gives null.
const pdf::CosDictionary* stream_dict(const pdf::SharedObject& object) {
  return object && object->as_stream() != nullptr ? &object->as_stream()->dict : nullptr;
}

std::optional<std::string> decode_small(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  // Each call starts a budget of its own, so decoding one stream takes nothing from the allowance
  // of the next.
  pdf::DecodeBudget budget = pdf::new_decode_budget(backdrop_byte_limit, 0);
  auto decoded = pdf::decode_stream_capped(budget, document, stream, backdrop_byte_limit);
  if (!decoded) return std::nullopt;
  return std::string(decoded->data.begin(), decoded->data.end());
}

std::expected<void, EditError> store_contents(pdf::CosDocument& document, pdf::CosObjectId page,
                                              std::vector<pdf::CosObject> elements) {
  auto owned = owned_page(document, page);
  if (!owned) return std::unexpected(std::move(owned.error()));
  pdf::dict_set(owned->dict(), "Contents", pdf::CosObject::array(std::move(elements)));
  return store_page(document, std::move(*owned));
}

// What the restoration of one stream gives: the element it becomes.
std::optional<pdf::CosObject> restored_element(pdf::CosDocument& document, const MarkPage& page,
                                               pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = stream_dict(object);
  if (dict == nullptr) return std::nullopt;
  const pdf::CosObject* record_entry = dict->get("VNBackdrop");
  if (record_entry == nullptr) return std::nullopt;
  // Declared beside the record pointer so that a record reached through a reference can be held
  // for as long as the pointer is used.
  pdf::SharedObject record_holder;
  const pdf::CosDictionary* record = pdf::resolve_to_dictionary(document, record_entry, record_holder);
  if (record == nullptr) return std::nullopt;
  const std::optional<std::int64_t> index = whole_number(record->get("Index"));
  const pdf::CosObject* op_entry = record->get("Op");
  const pdf::CosObject* before_entry = record->get("Before");
  if (!index || *index < 0 || op_entry == nullptr || op_entry->as_string() == nullptr || before_entry == nullptr ||
      before_entry->as_string() == nullptr) {
    return std::nullopt;
  }
  const std::string& op = op_entry->as_string()->bytes;
  // This text is spliced into page content below, so only the three operators that
  // neutralise_backdrop_fill records are accepted.
  if (op != "f" && op != "F" && op != "f*") return std::nullopt;
  const std::optional<std::string> data = decode_small(document, *object->as_stream());
  if (!data) return std::nullopt;
  const std::vector<content::ContentOperation> operations = head_operations(*data);
  const auto at = static_cast<std::uint64_t>(*index);
  if (at >= operations.size() || operations[at].op != "n" || !operations[at].operands.empty()) return std::nullopt;
  // Only the operations before the n are covered: an edit after it does not prevent restoration,
  // while a change ahead of it does. Index 0 fingerprints an empty span.
  const auto fingerprint = fingerprint_operations(std::span(operations).first(at));
  const std::string& before = before_entry->as_string()->bytes;
  // The stored bytes are chars, which may be signed: 0xE9 could read as -23 and never equal 233
  // without the cast.
  if (before.size() != fingerprint.size() || !std::equal(fingerprint.begin(), fingerprint.end(), before.begin(),
                                                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return std::nullopt;
  }
  const content::ContentOperation& n = operations[at];
  // The parsed head is a prefix of data, so its offsets hold for the whole string. In "0 0 612 792
  // re n Q" the n spans 15 to 16, and Op "f" gives "0 0 612 792 re f Q".
  std::string restored = data->substr(0, n.start) + op + data->substr(n.end);

  // The page must read the restored fill as its backdrop again, at its place.
  const pdf::CosDictionary scanned_page = scan_dictionary(page);
  // The scan reads the override through the stream's own filters: the
  // restored bytes are compressed as the background stored them.
  pdf::ByteBuffer encoded(restored.begin(), restored.end());
  if (dict->get("Filter") != nullptr) {
    const pdf::CosStream packed = pdf::new_flate_stream({}, bytes_of(restored));
    encoded.assign(packed.data.bytes().begin(), packed.data.bytes().end());
  }
  // The override lets the scan see the restored bytes under this id while the document itself is
  // still untouched.
  const ContentOverride replacement{id, std::move(encoded)};
  const std::optional<LeadingFillScan> scan = find_leading_fill(document, scanned_page, page.resources, &replacement);
  if (!scan || scan->kind != 0) return std::nullopt;
  const std::size_t part = content::content_part_index(scan->part_ends, scan->fill_start);
  // The fill found must be this very operator, not another one on the page. Scan offsets count
  // through the joined text: with a part starting at 100 and n at 15, "f*" has to span 115 to 117.
  if (part >= scan->parts.size() || scan->parts[part].id != id ||
      scan->fill_start != scan->part_starts[part] + n.start || scan->fill_end - scan->fill_start != op.size()) {
    return std::nullopt;
  }

  pdf::CosDictionary fresh = pdf::clone_dict_entries(*dict);
  // Length and DL describe the data being replaced, and without VNBackdrop the new stream no
  // longer counts as neutralised. Other entries are carried over.
  for (std::string_view key : {"Length", "DL", "VNBackdrop"}) pdf::dict_remove(fresh, key);
  const pdf::CosObject* was = record->get("Was");
  if (was != nullptr && was->as_array() != nullptr && was->as_array()->size() == 2) {
    const std::optional<std::int64_t> number = whole_number(&(*was->as_array())[0]);
    const std::optional<std::int64_t> generation = whole_number(&(*was->as_array())[1]);
    // The limits are those of the 32-bit and 16-bit id fields, so neither cast wraps; a generation
    // of 65536 would otherwise become 0. An out-of-range Was stops the restoration, whereas a
    // missing one only leads to a new stream.
    if (!number || !generation || *number < 0 || *number > 4294967295 || *generation < 0 || *generation > 65535) {
      return std::nullopt;
    }
    const pdf::CosObjectId earlier{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
    const pdf::SharedObject old = pdf::get_object(document, earlier.number, earlier.generation);
    const pdf::CosDictionary* old_dict = stream_dict(old);
    if (old_dict != nullptr && old_dict->get("VNBackdrop") == nullptr && old_dict->get("VNMark") == nullptr &&
        old_dict->get("Subtype") == nullptr) {
      // The earlier stream is reused only if it still decodes to exactly the restored bytes. A
      // failed decode is an empty optional, which never equals a string, so that case falls
      // through to a new object.
      if (decode_small(document, *old->as_stream()) == restored) {
        return pdf::CosObject::reference(earlier.number, earlier.generation);
      }
    }
  }
  const pdf::CosObjectId made =
      pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(fresh), bytes_of(restored))));
  return pdf::CosObject::reference(made.number, made.generation);
}

}  // namespace

// Gives one string per part, in order, with the replacement's offsets counted in the joined text.
// For "re f Q " with parts at 0 and 5, putting "n" over 3 to 4 gives "re n " and "Q ". If the
// range crosses parts, the new bytes go where it starts and the following parts lose what it
// covers.
std::vector<std::string> splice_content_replacement(std::string_view joined, std::span<const std::uint64_t> part_starts,
                                                    const ContentReplacement& replacement) {
  std::vector<std::string> out;
  out.reserve(part_starts.size());
  for (std::size_t i = 0; i < part_starts.size(); ++i) {
    const std::uint64_t begin = std::min<std::uint64_t>(part_starts[i], joined.size());
    const std::uint64_t end =
        std::max(begin, i + 1 < part_starts.size() ? std::min<std::uint64_t>(part_starts[i + 1], joined.size())
                                                   : joined.size());
    std::string data;
    if (replacement.start > begin) data.append(joined.substr(begin, std::min(replacement.start, end) - begin));
    // A start on a boundary belongs to the later part, so the bytes are inserted once. The extra
    // case lets the last part take an insertion at the very end of the text.
    if (replacement.start >= begin && (replacement.start < end || (i + 1 == part_starts.size() && replacement.start == end))) {
      data += replacement.bytes;
    }
    if (replacement.end < end) {
      const std::uint64_t from = std::max(replacement.end, begin);
      data.append(joined.substr(from, end - from));
    }
    out.push_back(std::move(data));
  }
  return out;
}

// False means the page's Contents were left as they were; an error comes only from storing them.
std::expected<bool, EditError> neutralise_backdrop_fill(pdf::CosDocument& document, const MarkPage& page) {
  const pdf::CosDictionary scanned_page = scan_dictionary(page);
  const std::optional<LeadingFillScan> scan = find_leading_fill(document, scanned_page, page.resources);
  if (!scan || scan->kind != 0) return false;
  const std::size_t part = content::content_part_index(scan->part_ends, scan->fill_start);
  if (part >= scan->parts.size() || scan->fill_start < scan->part_starts[part]) return false;
  const std::uint64_t start = scan->fill_start;
  const std::uint64_t end = scan->fill_end;
  // A range outside the text becomes an empty operator, which the test below rejects, so substr is
  // never called with a bad start.
  const std::string old_op =
      end < start || end > scan->text.size() ? std::string() : scan->text.substr(start, end - start);
  // Only a fill written as the bare operator is ended with n: restoring
  // puts back the operator alone, so a fill with stray operands before it
  // ("0 0 612 12 792 f") would not come back as it was.
  if (old_op != "f" && old_op != "F" && old_op != "f*") return false;
  std::vector<std::string> spliced = splice_content_replacement(scan->text, scan->part_starts, {start, end, "n"});
  if (part >= spliced.size()) return false;
  // The joining space after each stream is the scan's, not the stream's.
  std::string data = std::move(spliced[part]);
  if (!data.empty() && data.back() == ' ') data.pop_back();
  const pdf::CosObjectId old_id = scan->parts[part].id;
  const std::uint64_t offset = start - scan->part_starts[part];
  // The new stream is parsed alone, without the parts before it, because restored_element will
  // count its operations in the same way. A fill beyond the parsed head is not found here and the
  // page is left alone.
  const std::vector<content::ContentOperation> operations = head_operations(data);
  const auto n = std::find_if(operations.begin(), operations.end(),
                              [&](const content::ContentOperation& op) { return op.start == offset && op.op == "n"; });
  if (n == operations.end()) return false;
  const auto index = static_cast<std::size_t>(n - operations.begin());
  const auto before = fingerprint_operations(std::span(operations).first(index));

  pdf::CosDictionary record;
  pdf::dict_set(record, "Index", pdf::CosObject::integer(static_cast<std::int64_t>(index)));
  pdf::dict_set(record, "Op", string_object(bytes_of(old_op)));
  pdf::dict_set(record, "Before", string_object(before));
  pdf::CosArray was;
  // Number first, then generation: restored_element reads the pair in this order.
  was.push_back(pdf::CosObject::integer(old_id.number));
  was.push_back(pdf::CosObject::integer(old_id.generation));
  pdf::dict_set(record, "Was", pdf::CosObject::array(std::move(was)));

  const pdf::SharedObject old = pdf::get_object(document, old_id.number, old_id.generation);
  const pdf::CosDictionary* old_dict = stream_dict(old);
  if (old_dict == nullptr) return false;
  pdf::CosDictionary dict = pdf::clone_dict_entries(*old_dict);
  for (std::string_view key : {"Length", "DL", "VNBackdrop"}) pdf::dict_remove(dict, key);
  pdf::dict_set(dict, "VNBackdrop", pdf::CosObject::dictionary(std::move(record)));
  // The copy is a new object and the old stream stays unmodified, which is what allows a later
  // restoration to point back to it.
  const pdf::CosObjectId made =
      pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), bytes_of(data))));

  std::vector<pdf::CosObject> elements = read_page_contents(document, page.id);
  bool matched = false;
  // A page may list the same stream more than once, so the loop goes on after a match and
  // redirects each occurrence.
  for (pdf::CosObject& element : elements) {
    if (const auto* id = element.as_reference(); id != nullptr && *id == old_id) {
      element = pdf::CosObject::reference(made.number, made.generation);
      matched = true;
    }
  }
  if (!matched) return false;
  if (auto stored = store_contents(document, page.id, std::move(elements)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return true;
}

std::expected<void, EditError> restore_backdrop_fills(pdf::CosDocument& document, const MarkPage& page) {
  std::vector<pdf::CosObject> elements = read_page_contents(document, page.id);
  // Results are kept per stream, including failures, so a stream listed twice is checked once and
  // both places get the same replacement rather than two copies.
  std::map<pdf::CosObjectId, std::optional<pdf::CosObject>> outcomes;
  bool changed = false;
  for (pdf::CosObject& element : elements) {
    const pdf::CosObjectId* id = element.as_reference();
    if (id == nullptr) continue;
    auto found = outcomes.find(*id);
    if (found == outcomes.end()) found = outcomes.emplace(*id, restored_element(document, page, *id)).first;
    if (found->second) {
      element = *found->second;
      changed = true;
    }
  }
  // With nothing restored the page is not written at all.
  if (!changed) return {};
  return store_contents(document, page.id, std::move(elements));
}

}  // namespace varnosta::edit::detail
