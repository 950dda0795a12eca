/*
 * Reads a page's content streams together with their object ids and dictionaries, and writes
 * changed ones back as new stream objects. Both readers share one loop and differ in how they
 * budget decoding; a single unusable element makes the whole read return nothing. The writer pairs
 * new data with streams by index, so callers must keep the order the reader produced. Existing
 * stream objects are not overwritten: the writer builds a new Contents value that refers to the
 * replacements.
 */
#include "edit/page_content_streams.hpp"

#include "edit/content_core.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

namespace varnosta::edit {

namespace {

// The streams of Contents, each decoded by `decode`; none when an element
// is not a reference to a stream or does not decode.
template <typename Decode>
std::optional<PageContentStreams> read_streams(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                               Decode decode) {
  PageContentStreams out;
  const pdf::CosObject* contents = page.get("Contents");
  if (contents == nullptr) return out;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
  // Treats a lone value as a list of one, so both forms of Contents share the loop. The span
  // borrows from page or from resolved, which must outlive it.
  std::span<const pdf::CosObject> elements(contents, 1);
  if (resolved && resolved->as_array() != nullptr) elements = *resolved->as_array();
  for (const pdf::CosObject& element : elements) {
    const pdf::CosObjectId* id = element.as_reference();
    // The id is needed later to refer to an unchanged stream, so a direct element cannot be
    // represented.
    if (id == nullptr) return std::nullopt;
    const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    std::optional<pdf::ByteBuffer> decoded = decode(*stream);
    if (!decoded) return std::nullopt;
    out.data.push_back(std::move(*decoded));
    out.streams.push_back(ContentStreamRecord{*id, pdf::clone_dict_entries(stream->dict)});
  }
  return out;
}

}  // namespace

std::optional<PageContentStreams> read_page_content_streams(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& page) {
  return read_streams(document, page, [&](const pdf::CosStream& stream) -> std::optional<pdf::ByteBuffer> {
    // A fresh budget for each stream makes page_stream_decode_limit apply per stream, not to the
    // page as a whole.
    pdf::DecodeBudget budget = pdf::new_decode_budget(page_stream_decode_limit, 1);
    auto decoded = pdf::decode_stream_budgeted(budget, document, stream);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  });
}

std::optional<PageContentStreams> read_page_content_streams(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& page,
                                                            pdf::DecodeBudget& budget) {
  return read_streams(document, page, [&](const pdf::CosStream& stream) -> std::optional<pdf::ByteBuffer> {
    // Here the caller's budget is shared by all the streams, with page_stream_decode_limit still
    // passed for each one.
    auto decoded = pdf::decode_with_budget(budget, pdf::resolved_filter_stream(document, stream),
                                           page_stream_decode_limit, pdf::DecodeStep::Strict);
    if (!decoded) return std::nullopt;
    return std::move(decoded->data);
  });
}

// Returns false, with the document untouched, when no stream has new data, and true once the new
// Contents value is stored.
std::expected<bool, EditError> write_page_content_streams(pdf::CosDocument& document,
                                                          const PageContentStreams& streams, pdf::CosObjectId page,
                                                          std::span<const std::optional<pdf::ByteBuffer>> new_data) {
  // new_data may be shorter than the stream list; missing and empty optionals both mean
  // "unchanged". A buffer that is present but empty still counts as a replacement.
  const auto given = [&](std::size_t i) { return i < new_data.size() && new_data[i].has_value(); };
  bool any = false;
  for (std::size_t i = 0; i < streams.streams.size(); ++i) any = any || given(i);
  if (!any) return false;
  pdf::CosArray references;
  references.reserve(streams.streams.size());
  for (std::size_t i = 0; i < streams.streams.size(); ++i) {
    const ContentStreamRecord& record = streams.streams[i];
    if (!given(i)) {
      // An unchanged stream keeps its old object, so its bytes are not encoded again.
      references.push_back(pdf::CosObject::reference(record.id.number, record.id.generation));
      continue;
    }
    pdf::CosDictionary dict = pdf::clone_dict_entries(record.dictionary);
    // These entries describe the old encoded bytes and would be wrong for the newly deflated data.
    // The other entries carry over to the new stream.
    for (std::string_view key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(dict, key);
    const pdf::CosObjectId id =
        pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), *new_data[i])));
    references.push_back(pdf::CosObject::reference(id.number, id.generation));
  }
  // One stream is stored as a plain reference, two or more as an array in the original order.
  pdf::CosObject contents =
      references.size() == 1 ? std::move(references.front()) : pdf::CosObject::array(std::move(references));
  if (auto stored = clone_resolved_object(document, page, std::move(contents)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return true;
}

}  // namespace varnosta::edit
