#pragma once

#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Readers of one cross-reference section (a classic table or a
// cross-reference stream) at an offset of the file, in compact form (runs
// into the file or the decoded rows) or in full form (every entry into a map).
namespace varnosta::pdf {

// A section read in compact form, with its trailer (the table's trailer
// dictionary, or the stream's dictionary).
struct XrefSectionRead {
  XrefSection section;
  CosDictionary trailer;
  bool is_stream = false;
};

// What the full form gives besides the entries.
struct XrefSectionTrailer {
  CosDictionary trailer;
  bool is_stream = false;
};

// Reads the section at `offset` in compact form. No section (std::nullopt)
// means the section cannot be held compactly; a grammar fault met before
// that is known is still an error.
PdfResult<std::optional<XrefSectionRead>> read_xref_section(const XrefSource& source,
                                                            std::uint64_t offset);

// Reads the section at `offset` in full form: every entry is put into
// `entries` unless the map has one already (a different one then appends the
// number to `disputed`); `counter` counts the entries and rows read,
// saturating; renumbered subsections add a notice to `notices`. Once
// `counter` passes source.limits.max_entries the read stops with an error.
//
// With `listings`, every entry as listed (in-use entries at offset 0
// included) is also noted there: its first listing per number, and each
// number that a later listing gives a different entry.
struct XrefListings {
  XrefMap first;
  std::vector<std::uint32_t> conflicts;
};
PdfResult<XrefSectionTrailer> read_xref_section_tracked(const XrefSource& source,
                                                        std::uint64_t offset, XrefMap& entries,
                                                        std::vector<std::uint32_t>& disputed,
                                                        std::uint64_t& counter,
                                                        std::vector<std::string>& notices,
                                                        XrefListings* listings = nullptr);

// The first object number to use for a table subsection whose entries begin
// at `entries_start`: 0 for a subsection declared from 1 whose first entry is
// object 0's free entry and whose second entry points at the header of
// object 1; the declared `first` otherwise.
std::uint32_t corrected_subsection_first(std::span<const std::uint8_t> source,
                                         std::uint64_t header_offset, std::uint64_t entries_start,
                                         std::uint32_t first, std::uint64_t count);

// The text of the error that ends a full read listing more than `limit`
// entries.
std::string too_many_entries_message(std::uint64_t limit);

}  // namespace varnosta::pdf
