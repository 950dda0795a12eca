#pragma once

#include "pdf/document.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The framing of stream objects as the file holds them: the end of line
// after the stream keyword, the declared Length against the data, and the
// end of line before endstream (ISO 19005-2, 6.1.7.1).
namespace varnosta::preflight {

struct StreamFraming {
  bool keyword_line_bad = false;    // "stream" not followed by CR LF or LF alone
  bool length_wrong = false;        // Length is not the count of data bytes
  bool endstream_line_bad = false;  // no end of line before "endstream"
};

// One stream whose data lies at [data_start, data_end) of `source`, whose
// dictionary declared `declared_length` (none when it has none): what its
// framing breaks. `data_end` is where the reader ended the data.
StreamFraming judge_stream_framing(std::span<const std::uint8_t> source, std::uint64_t data_start,
                                   std::uint64_t data_end, std::optional<std::int64_t> declared_length);

// The cross-reference stream of the file's last section: the section
// itself, or the stream a hybrid file's trailer names (XRefStm), which
// readers of PDF 1.5 and later read beside the table. No entry need name
// it as an object. Found where the file points, as the file holds it; none
// when the document is written anew or there is none that can be read.
struct XrefStreamObject {
  pdf::CosObjectId id;
  pdf::CosObject object;  // the stream
  std::uint64_t offset = 0;
};
std::optional<XrefStreamObject> last_xref_stream(const pdf::CosDocument& document);

// Every stream that the next save keeps as the file has it (none when the
// document is written anew), the last cross-reference stream included: one
// finding per kind of fault.
void check_stream_framing(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings);

// The hexadecimal strings of every object, of the last cross-reference
// stream and of the file's last trailer that the next save keeps as the file has it (none when the document is
// written anew), objects in object streams included: one finding when one
// is malformed (6.1.6). Reading them, one finding too when an object's
// header doesn't stand at the offset its cross-reference entry gives
// (6.1.4), where readers find it only by a search. Object streams are read
// through the document, within the one allowance of the file's object
// streams; one that can't be read is a finding too (6.1.1), as its objects
// are unread.
void check_object_hex_strings(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings);

}  // namespace varnosta::preflight
