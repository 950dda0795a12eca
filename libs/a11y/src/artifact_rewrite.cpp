/*
 * Turns the marked-content sequences of chosen MCIDs on one page into artifacts by replacing their
 * opening operators. A caller first loads the page's content as parts, one per Contents element,
 * then hands them to the rewrite. The rewrite joins the decoded streams, finds the matching
 * openings, splits the result at the old stream borders and stores changed streams as new objects.
 * Where undecoded bytes could make the result wrong it answers Damaged, before it adds or changes
 * any object. Form XObjects the page paints are not entered.
 */
#include "a11y/artifact_rewrite.hpp"

#include "a11y/object_edit.hpp"
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// BMC takes no property list, so the MCID goes with the old opening; like BDC it is closed by EMC,
// so the closing operators stay as they are.
constexpr std::string_view artifact_opening = "/Artifact BMC";

struct Replacement {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

}  // namespace

// The operand is either the property dictionary itself or a name looked up in the page's
// Properties resources. Anything else, an unknown name or a dictionary without MCID gives none.
std::optional<std::int64_t> marked_content_mcid(const pdf::CosDocument& document, const CosDictionary& properties,
                                                const CosObject& operand) {
  const CosDictionary* dict = operand.as_dictionary();
  pdf::SharedObject resolved;
  if (dict == nullptr) {
    const auto* name = operand.as_name();
    if (name == nullptr) return std::nullopt;
    const CosObject* value = properties.get(name->bytes);
    if (value == nullptr) return std::nullopt;
    resolved = pdf::resolve_object(document, *value);
    dict = resolved->dictionary_or_stream_dict();
    if (dict == nullptr) return std::nullopt;
  }
  const CosObject* mcid = dict->get("MCID");
  if (mcid == nullptr) return std::nullopt;
  return pdf::object_as_integer(*mcid);
}

// None means the decode budget, shared by all the page's streams, ran out. A page without Contents
// gives an empty list, and a stream that fails to decode is only marked Unreadable.
std::optional<std::vector<ContentPart>> load_page_content_parts(const pdf::CosDocument& document,
                                                                const content::PageEntry& page) {
  std::vector<ContentPart> parts;
  const CosObject* contents = page.dictionary.get("Contents");
  if (contents == nullptr) return parts;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
  std::vector<CosObject> elements;
  if (resolved->as_stream() != nullptr) {
    elements.push_back(pdf::clone_object(*contents));
  } else if (const auto* array = resolved->as_array()) {
    elements = pdf::clone_objects(*array);
  }
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  for (CosObject& element : elements) {
    ContentPart part;
    const pdf::SharedObject target = pdf::resolve_object(document, element);
    part.element = std::move(element);
    if (const pdf::CosStream* stream = target->as_stream()) {
      if (budget.streams_left == 0) return std::nullopt;
      --budget.streams_left;
      part.stream = *stream;
      auto decoded =
          pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
      if (decoded) {
        part.decoded = std::move(decoded->data);
        part.state = decoded->corrupt_seen ? ContentDecodeState::Damaged : ContentDecodeState::Complete;
      } else {
        // A failure with nothing left of the budget is put down to the budget, not to the stream.
        if (budget.remaining == 0) return std::nullopt;
        part.state = ContentDecodeState::Unreadable;
      }
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

std::expected<ArtifactRewriteOutcome, FigureTagError> rewrite_marked_content_as_artifact(
    pdf::CosDocument& document, const content::PageEntry& page, const std::vector<ContentPart>& parts,
    const std::set<std::int64_t>& mcids, bool require_all) {
  const CosDictionary resources = pdf::read_resolved_dict_entry(document, page.dictionary, "Resources");
  const CosDictionary properties = pdf::read_resolved_dict_entry(document, resources, "Properties");

  // The parts with a stream, in order; indexes into `parts`.
  std::vector<std::size_t> streams;
  std::vector<pdf::ByteBuffer> slices;
  std::optional<std::size_t> first_damaged;
  bool any_not_complete = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].stream) continue;
    if (parts[i].state == ContentDecodeState::Damaged && !first_damaged) first_damaged = streams.size();
    any_not_complete = any_not_complete || parts[i].state != ContentDecodeState::Complete;
    streams.push_back(i);
    // An unreadable stream still takes its place, with no bytes, so that the indexes of streams,
    // slices and part_ends agree.
    slices.push_back(parts[i].decoded);
  }
  const content::JoinedContent joined = content::join_content_parts(slices);
  const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
  const auto state_of = [&](std::size_t k) { return parts[streams[k]].state; };

  std::set<std::int64_t> found;
  std::vector<Replacement> replacements;
  bool damaged = false;
  for (const content::ContentOperation& op : parsed.operations) {
    if (op.op != "BDC" || op.operands.size() < 2) continue;
    const auto mcid = marked_content_mcid(document, properties, op.operands[1]);
    if (!mcid || !mcids.contains(*mcid)) continue;
    const std::size_t end_part = content::content_part_index(joined.part_ends, op.end == 0 ? 0 : op.end - 1);
    const std::size_t start_part = content::content_part_index(joined.part_ends, op.start);
    // An opening that ends after the first damaged stream is refused, as is one that runs through
    // an incomplete stream into a later one. One wholly inside the damaged stream passes here and
    // is caught by the byte comparison further down.
    if (first_damaged && *first_damaged < end_part) damaged = true;
    for (std::size_t k = start_part; k < end_part && k < streams.size(); ++k) {
      if (state_of(k) != ContentDecodeState::Complete) damaged = true;
    }
    if (damaged) break;
    found.insert(*mcid);
    replacements.push_back({op.start, op.end});
  }
  if (damaged) return ArtifactRewriteOutcome::Damaged;
  const bool all_found = found.size() == mcids.size();
  // A missing MCID may sit in bytes that were not decoded, so this test comes before the
  // NothingMarked answer.
  if (!all_found && any_not_complete) return ArtifactRewriteOutcome::Damaged;
  // With MCIDs 3 and 5 asked for and only 3 present, require_all gives NothingMarked; without it 3
  // is rewritten and 5 passed over.
  if ((!require_all && found.empty()) || (require_all && !all_found)) {
    return ArtifactRewriteOutcome::NothingMarked;
  }

  // Each part's bytes again, the replaced ranges left out and the artifact
  // opening put where a range starts.
  std::vector<pdf::ByteBuffer> rebuilt(streams.size());
  std::size_t first = 0;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const std::uint64_t begin = k == 0 ? 0 : joined.part_ends[k - 1];
    const std::uint64_t stop = joined.part_ends[k] - 1;  // the joining space is not copied
    pdf::ByteBuffer& out = rebuilt[k];
    const auto copy = [&](std::uint64_t from, std::uint64_t to) {
      if (from < to) {
        out.insert(out.end(), joined.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   joined.bytes.begin() + static_cast<std::ptrdiff_t>(to));
      }
    };
    while (first < replacements.size() && replacements[first].end <= begin) ++first;
    std::uint64_t at = begin;
    // With streams of 10 and 8 bytes, part_ends is 11 and 20. A range from 6 to 15 leaves bytes 0
    // to 5 and the opening in the first stream; in the second, which begins at 11, no opening is
    // written and copying goes on at 15.
    for (std::size_t r = first; r < replacements.size() && replacements[r].start < stop; ++r) {
      copy(at, std::max(at, replacements[r].start));
      if (replacements[r].start >= begin) out.insert(out.end(), artifact_opening.begin(), artifact_opening.end());
      at = std::max(at, std::min(replacements[r].end, stop));
    }
    copy(at, stop);
  }
  // A stream that was not fully decoded must come out byte for byte the same, or its partial bytes
  // would replace the original.
  for (std::size_t k = 0; k < streams.size(); ++k) {
    if (state_of(k) != ContentDecodeState::Complete && rebuilt[k] != parts[streams[k]].decoded) {
      return ArtifactRewriteOutcome::Damaged;
    }
  }

  pdf::CosArray elements;
  std::size_t k = 0;
  for (const ContentPart& part : parts) {
    if (!part.stream) {
      elements.push_back(pdf::clone_object(part.element));
      continue;
    }
    const pdf::ByteBuffer& bytes = rebuilt[k++];
    if (bytes == part.decoded) {
      elements.push_back(pdf::clone_object(part.element));
      continue;
    }
    // The bytes are encoded anew, so the entries that describe the old encoding go and the rest of
    // the dictionary is kept.
    CosDictionary dict = part.stream->dict;
    pdf::dict_remove(dict, "Length");
    pdf::dict_remove(dict, "Filter");
    pdf::dict_remove(dict, "DecodeParms");
    // A new object rather than a change in place, so another page that shares the old stream keeps
    // its content.
    const pdf::CosObjectId id =
        pdf::add_new_object(document, CosObject::stream(pdf::new_flate_stream(std::move(dict), bytes)));
    elements.push_back(CosObject::reference(id.number, 0));
  }
  CosObject contents = elements.size() == 1 ? std::move(elements[0]) : CosObject::array(std::move(elements));
  auto stored = change_object(document, page.id, [&](CosDictionary& dict) {
    pdf::dict_set(dict, "Contents", std::move(contents));
  });
  if (!stored) return std::unexpected(FigureTagError::pdf_failure(std::move(stored.error())));
  return ArtifactRewriteOutcome::Changed;
}

}  // namespace varnosta::a11y
