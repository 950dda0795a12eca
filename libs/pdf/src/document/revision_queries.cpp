#include "pdf/revision_queries.hpp"

#include "base/checked.hpp"
#include "document/document_shared.hpp"
#include "document/load_context.hpp"
#include "pdf/xref_section.hpp"

#include <variant>

namespace varnosta::pdf {

std::vector<std::pair<std::uint64_t, std::uint32_t>> xref_entry_conflicts(const CosDocument& document) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> conflicts;
  XrefSource source = document.xref_source();
  const auto in_use = [](const XrefEntry& entry) {
    return !std::holds_alternative<XrefFree>(entry);
  };
  for (const ChainLink& link : document.xref_links()) {
    const std::uint64_t at =
        link.relative_to_header ? base::saturating_add(link.offset, source.header_offset) : link.offset;
    XrefMap entries;
    std::vector<std::uint32_t> disputed;
    std::uint64_t counter = 0;
    std::vector<std::string> notices;
    XrefListings listings;
    // The chain read this section before; a section that no longer reads
    // the same way lists nothing here.
    const auto read =
        read_xref_section_tracked(source, at, entries, disputed, counter, notices, &listings);
    if (!read) continue;
    for (const std::uint32_t number : listings.conflicts) conflicts.emplace_back(link.offset, number);
    if (link.is_stream) continue;
    // A table whose trailer names a cross-reference stream (a hybrid
    // file's): a number both list in use or compressed, with different
    // entries, is two objects in one section. A reader that follows the
    // standard's order takes the table's, one that reads the stream first
    // the stream's. A table's free entry beside a stream's is how hybrid
    // files are written, and no conflict.
    const auto stream_at = dict_get_integer(read->trailer, "XRefStm");
    if (!stream_at || *stream_at < 0) continue;
    XrefMap stream;
    if (!read_xref_section_tracked(source, static_cast<std::uint64_t>(*stream_at), stream, disputed,
                                   counter, notices)) {
      continue;
    }
    for (const auto& [number, entry] : stream) {
      const auto own = entries.find(number);
      if (own != entries.end() && in_use(own->second) && in_use(entry) && !(own->second == entry)) {
        conflicts.emplace_back(link.offset, number);
      }
    }
  }
  return conflicts;
}

PdfResult<ParsedIndirectObject> read_object_at(const CosDocument& document, std::uint64_t offset) {
  detail::LoadContext context;
  LengthResolver resolver = [&context, &document](std::uint32_t number, std::uint16_t generation) {
    return detail::resolve_length_reference(context, document, number, generation);
  };
  return parse_indirect_object(document.bytes(), &document.source(), offset, resolver,
                               &detail::document_endstreams(document), detail::parse_stop_for(document, offset));
}

PdfResult<std::vector<std::optional<std::uint32_t>>> object_stream_index(const CosDocument& document,
                                                                         std::uint32_t stream_number) {
  auto loaded = load_object_stream(document, stream_number);
  if (!loaded) return std::unexpected(loaded.error());
  std::vector<std::optional<std::uint32_t>> numbers;
  numbers.reserve((*loaded)->index.entries.size());
  for (const auto& entry : (*loaded)->index.entries) {
    numbers.push_back(entry ? std::optional<std::uint32_t>(entry->first) : std::nullopt);
  }
  return numbers;
}

bool is_edited_object(const CosDocument& document, std::uint32_t number) {
  return document.objects().contains(number);
}

std::string first_file_identifier(const CosDocument& document) {
  const CosObject* id = document.trailer().get("ID");
  if (id == nullptr) return {};
  const SharedObject resolved = resolve_object(document, *id);
  const CosArray* array = resolved->as_array();
  if (array == nullptr || array->empty()) return {};
  const SharedObject first = resolve_object(document, array->front());
  const CosString* s = first->as_string();
  return s != nullptr ? s->bytes : std::string();
}

}  // namespace varnosta::pdf
