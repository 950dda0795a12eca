/*
 * Turns a page's Contents entry into decoded parts, then joins and parses them into the operations
 * an edit works on. Both editing entry points go through one helper, which finds the page, reads
 * its parts, may insist that each is intact, and joins and parses last. One decode budget is
 * shared by the streams of a page. A stream that fails to decode is recorded as a state on its
 * part, and ends the read only when the budget is used up.
 */
#include "edit/page_content.hpp"

#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace varnosta::edit {

std::expected<std::vector<ContentPart>, EditError> read_page_content(
    const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(pdf::default_decode_budget_bytes,
                                                    pdf::default_decode_budget_streams);
  return read_content_limited(document, page, budget);
}

// Follows q, Q and cm and ignores all other operators. The one failure is a q beyond limit_.
std::expected<void, EditError> MatrixWalk::step(const content::ContentOperation& operation) {
  if (operation.op == "q") {
    // Testing before the push caps the stack: with a limit_ of 2, a third unmatched q is refused
    // and matrix_ stays as it was.
    if (saved_.size() >= limit_) {
      return std::unexpected(
          EditError::with_message("the page graphics state is nested too deeply"));
    }
    saved_.push_back(matrix_);
  } else if (operation.op == "Q") {
    // A Q with nothing saved is ignored, so unbalanced content keeps its current matrix.
    if (!saved_.empty()) {
      matrix_ = saved_.back();
      saved_.pop_back();
    }
  } else if (operation.op == "cm") {
    if (const auto m = content::last_operands_as_matrix(operation.operands)) {
      // The operand matrix must come first, because cm acts inside the current space: under a
      // scale of 2, "1 0 0 1 10 0 cm" shifts by 20, not 10.
      matrix_ = content::concat_matrix(*m, matrix_);
    }
  }
  return {};
}

// An F entry means the data is in an external file, so an empty body there does not prove that the
// stream is empty. A bad byte range is no proof either.
bool stream_holds_nothing(const pdf::CosStream& stream) {
  return stream.data.valid_range() && stream.data.empty() && stream.dict.get("F") == nullptr;
}

std::expected<std::vector<ContentPart>, EditError> read_content_limited(
    const pdf::CosDocument& document, const pdf::CosDictionary& page, pdf::DecodeBudget& budget) {
  std::vector<ContentPart> parts;
  const pdf::CosObject* contents = page.get("Contents");
  // A page without Contents gives an empty list, not an error, and therefore also passes the
  // intact check in read_content_for_edit.
  if (contents == nullptr) return parts;
  std::vector<pdf::CosObject> sources;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
  if (resolved && resolved->as_array() != nullptr) {
    sources = pdf::clone_objects(*resolved->as_array());
  } else {
    // Keeps the unresolved value, so part.source still holds the reference when Contents points at
    // a single stream.
    sources.push_back(pdf::clone_object(*contents));
  }
  parts.reserve(sources.size());
  for (pdf::CosObject& source : sources) {
    ContentPart part;
    // Must run before the move below, which takes the value out of source.
    const pdf::SharedObject object = pdf::resolve_object(document, source);
    part.source = std::move(source);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream != nullptr && stream_holds_nothing(*stream)) {
      // Skips the decoder, so an empty stream is not marked unreadable because of its filters.
      part.state = ContentPartState::Intact;
    } else if (stream != nullptr) {
      // The maximum per-stream cap leaves the budget as the limit that matters.
      auto decoded = pdf::decode_stream_capped(budget, document, *stream,
                                               std::numeric_limits<std::uint64_t>::max());
      if (decoded) {
        part.data = std::move(decoded->data);
        part.state = decoded->corrupt_seen ? ContentPartState::DamagedPartway
                                           : ContentPartState::Intact;
      } else if (budget.remaining == 0) {
        // With no budget left, later streams could not be read either, so the whole read fails.
        // Other failures mark this part alone.
        return std::unexpected(
            EditError::with_message("the page content is too large to read: " + decoded.error().text()));
      } else {
        part.state = ContentPartState::Unreadable;
      }
    }
    // Elements that are not streams are added too, without data and in the default state, so parts
    // match the Contents elements index for index.
    parts.push_back(std::move(part));
  }
  return parts;
}

// A space after each part stops the last token of one stream from fusing with the first of the
// next. The ends count that space: parts of 3 and 2 bytes give 7 bytes and ends 4 and 7.
content::JoinedContent read_content_parts(std::span<const ContentPart> parts) {
  content::JoinedContent joined;
  std::size_t total = 0;
  for (const ContentPart& part : parts) total += part.data.size() + 1;
  joined.bytes.reserve(total);
  joined.part_ends.reserve(parts.size());
  for (const ContentPart& part : parts) {
    joined.bytes.insert(joined.bytes.end(), part.data.begin(), part.data.end());
    joined.bytes.push_back(' ');
    joined.part_ends.push_back(joined.bytes.size());
  }
  return joined;
}

namespace {

// `what` names the edit that is refused when a stream did not decode whole.
std::expected<PageContent, EditError> read_content_for_edit(const pdf::CosDocument& document,
                                                            std::uint64_t page_index,
                                                            std::optional<std::string_view> what) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Without `what` this test is skipped, and damaged or unreadable parts go on with whatever bytes
  // they have.
  if (what && !std::all_of(parts->begin(), parts->end(), [](const ContentPart& part) {
        return part.state == ContentPartState::Intact;
      })) {
    return std::unexpected(EditError::with_message(
        "page content could not be completely decoded; cannot " + std::string(*what) + " safely"));
  }
  PageContent out{std::move(*page), std::move(*parts), {}, {}};
  // Reads out.parts because the local list has just been moved from.
  out.joined = read_content_parts(out.parts);
  out.operations = content::parse_content(out.joined.bytes, out.joined.part_ends).operations;
  return out;
}

}  // namespace

std::expected<PageContent, EditError> read_page_for_edit(const pdf::CosDocument& document,
                                                         std::uint64_t page_index) {
  return read_content_for_edit(document, page_index, std::nullopt);
}

std::expected<PageContent, EditError> read_intact_page_for_edit(const pdf::CosDocument& document,
                                                                std::uint64_t page_index,
                                                                std::string_view what) {
  return read_content_for_edit(document, page_index, what);
}

// The result may point into holder, so the caller must keep holder alive while using it. A direct
// value leaves holder untouched and must itself be a dictionary, while a reference may also lead
// to a stream, whose dictionary is returned.
const pdf::CosDictionary* resolve_dict_ref(const pdf::CosDocument& document,
                                           const pdf::CosObject& value, pdf::SharedObject& holder) {
  if (value.as_reference() != nullptr) {
    holder = pdf::resolve_object(document, value);
    if (!holder) return nullptr;
    return holder->dictionary_or_stream_dict();
  }
  return value.as_dictionary();
}

}  // namespace varnosta::edit
