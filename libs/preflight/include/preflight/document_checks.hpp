#pragma once

#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The PDF/A check of a whole document, and the document helpers that the
// conversion shares with it.
namespace varnosta::preflight {

using ObjectList = std::vector<std::pair<pdf::CosObjectId, pdf::SharedObject>>;

// Limits of the driver's own decoding.
inline constexpr std::uint64_t packet_decode_limit = 8388608;
inline constexpr std::uint64_t limit_scan_budget = 268435456;
inline constexpr std::uint64_t cmap_budget = 16777216;
inline constexpr std::uint64_t cmaps_per_font = 8;
inline constexpr std::uint64_t spot_colour_budget = 67108864;
inline constexpr std::uint32_t spot_colour_comparisons = 1048576;
inline constexpr int font_reference_chain = 32;

// The entries of a stream dictionary that name external data. A
// document's trailer keeps those of the cross-reference stream it was read
// from, and a save that writes a cross-reference stream writes them into it.
inline constexpr std::string_view trailer_external_data_keys[] = {"F", "FFilter", "FDecodeParms"};

struct FileHeaderState {
  bool header_bad = false;
  bool comment_bad = false;
};

enum class FileIdentifierState : std::uint8_t { Missing = 0, Malformed = 1, Valid = 2 };

// Whether the next save of the document writes a whole new file (and so a
// new header): its security changed, it must be rewritten, or it has
// changes but no cross-reference section to append to.
bool document_written_anew(const pdf::CosDocument& document);

FileHeaderState check_file_header(const pdf::CosDocument& document);
FileIdentifierState file_identifier_state(const pdf::CosDocument& document);
// Whether the file, saved as it is, has more than one end of line after its
// last %%EOF (or no %%EOF at all).
bool data_after_end_of_file(const pdf::CosDocument& document);
// Every object with its id, in ascending number order.
ObjectList list_all_objects(const pdf::CosDocument& document);

std::optional<std::string> pdfaid_value(std::string_view text, std::string_view name);
std::optional<std::string> raw_xmp_value(std::string_view text, std::string_view qname);

// The characters XML 1.0 cannot hold (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF) removed.
std::string drop_xml_forbidden_characters(std::string_view text);

// The level the catalog's metadata declares, as the checks hold a file to
// it: part 2 with conformance B, U or A (A is held to the U checks, which
// it includes), part 3 at the level that takes any attachment. Nothing when
// the file declares no PDF/A, or a part these checks are not written for.
std::optional<PdfaLevel> declared_pdfa_level(const pdf::CosDocument& document);

// Every PDF/A check of the document at the level; never fails. A page
// list cut short at `limits` is a finding of its own: the pages it leaves
// out are not checked.
std::vector<PdfaFinding> check_pdfa_document(const pdf::CosDocument& document, PdfaLevel level,
                                             const content::PageListLimits& limits = {});
// The same over a given list of objects (those a save writes, say).
std::vector<PdfaFinding> check_pdfa_document_objects(const pdf::CosDocument& document,
                                                     PdfaLevel level, const ObjectList& objects,
                                                     const content::PageListLimits& limits = {});

}  // namespace varnosta::preflight
