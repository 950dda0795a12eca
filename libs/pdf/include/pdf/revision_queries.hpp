#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/parser.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What comparing two revisions of a file asks of the object layer beyond
// loading objects: how the cross-reference sections list numbers, where an
// object's bytes are, and which objects are in-memory edits.
namespace varnosta::pdf {

// For each cross-reference section read (oldest first), one pair (section
// offset, object number) per number that the section lists more than once
// with an entry (type, offset or generation) different from its first
// listing there. Unlike `CosDocument::disputed`, an in-use entry at offset 0
// listed once is no conflict. For a table whose trailer names a
// cross-reference stream (`/XRefStm`), also one pair per number that the
// table and the stream both list in use or compressed, with different
// entries.
std::vector<std::pair<std::uint64_t, std::uint32_t>> xref_entry_conflicts(const CosDocument& document);

// The indirect object whose header starts at the offset, read up to its
// endobj with its stream data, a Length reference resolved through the
// document; not decrypted.
PdfResult<ParsedIndirectObject> read_object_at(const CosDocument& document, std::uint64_t offset);

// For each position of an object stream's index, the object number stored
// there, none for an unusable pair.
PdfResult<std::vector<std::optional<std::uint32_t>>> object_stream_index(const CosDocument& document,
                                                                         std::uint32_t stream_number);

// Whether an object stream of the document's source was left undecoded
// because the source's object streams had decoded to their allowance
// (base::object_streams_decoded_allowance, shared by the document's copies
// and forks; each stream counts once, at the most it made). Its members
// read as a Decode error, and a reading that passed over them has not seen
// the whole file.
bool object_streams_past_allowance(const CosDocument& document);

// Whether the table of added, changed and freed objects holds the number.
bool is_edited_object(const CosDocument& document, std::uint32_t number);

// The bytes of the first element of the trailer's ID when it resolves to a
// string; empty otherwise.
std::string first_file_identifier(const CosDocument& document);

}  // namespace varnosta::pdf
