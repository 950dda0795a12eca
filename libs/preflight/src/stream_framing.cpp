#include "preflight/stream_framing.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/parser.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/xref.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/hex_strings.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

namespace varnosta::preflight {
namespace {

constexpr std::string_view stream_keyword = "stream";
constexpr std::string_view endstream_keyword = "endstream";
// How far past the data's end "endstream" is looked for when the data is
// not followed by it at once.
constexpr std::uint64_t endstream_reach = 1024;

bool has_text_at(std::span<const std::uint8_t> source, std::uint64_t at, std::string_view text) {
  if (at > source.size() || source.size() - at < text.size()) return false;
  return std::string_view(reinterpret_cast<const char*>(source.data() + at), text.size()) == text;
}

// The length of the end of line that ends just before `at` (CR LF, LF or
// CR), 0 when there is none.
std::uint64_t end_of_line_before(std::span<const std::uint8_t> source, std::uint64_t at) {
  if (at == 0 || at > source.size()) return 0;
  if (source[at - 1] == '\n') return at >= 2 && source[at - 2] == '\r' ? 2 : 1;
  return source[at - 1] == '\r' ? 1 : 0;
}

std::optional<std::uint64_t> find_endstream_from(std::span<const std::uint8_t> source, std::uint64_t from) {
  const std::uint64_t stop = std::min<std::uint64_t>(source.size(), from + endstream_reach + endstream_keyword.size());
  for (std::uint64_t at = from; at + endstream_keyword.size() <= stop; ++at) {
    if (has_text_at(source, at, endstream_keyword)) return at;
  }
  return std::nullopt;
}

// The object as the file writes it at `offset` ("N G obj" then the
// object, a stream's dictionary without its data), with where it starts and
// the offset just past it; none when no such header stands there. An object
// that can't be parsed is Null and ends where the parse failed.
struct RawObject {
  pdf::CosObject object;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

std::optional<RawObject> raw_object_at(std::span<const std::uint8_t> source, std::uint64_t offset,
                                       std::uint32_t number) {
  if (offset >= source.size()) return std::nullopt;
  pdf::CosLexer lexer(source, offset);
  pdf::skip_whitespace_and_comments(lexer);
  const auto number_run = pdf::lex_take_while(lexer);
  if (std::string_view(reinterpret_cast<const char*>(number_run.data()), number_run.size()) != std::to_string(number)) {
    return std::nullopt;
  }
  pdf::skip_whitespace_and_comments(lexer);
  if (pdf::lex_take_while(lexer).empty()) return std::nullopt;
  pdf::skip_whitespace_and_comments(lexer);
  if (!pdf::lex_keyword(lexer, "obj")) return std::nullopt;
  pdf::skip_whitespace_and_comments(lexer);
  auto parsed = pdf::parse_object(lexer);
  return RawObject{parsed ? std::move(*parsed) : pdf::CosObject(), offset, lexer.pos};
}

// The same at the offset the cross-reference gives, or there past the bytes
// before the header when the file has some.
std::optional<RawObject> raw_object_of(const pdf::CosDocument& document, std::uint64_t offset,
                                       std::uint32_t number) {
  std::optional<RawObject> raw = raw_object_at(document.bytes(), offset, number);
  if (!raw && document.header_offset() != 0) {
    raw = raw_object_at(document.bytes(), offset + document.header_offset(), number);
  }
  return raw;
}

// Where the reader looks for an object that isn't at its cross-reference
// offset: the headers of the whole file, scanned once when first asked, by
// object number in file order.
class HeaderSearch {
 public:
  explicit HeaderSearch(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The file's last copy of the object whose header stands after white
  // space, as the reader takes it.
  std::optional<RawObject> last_copy(std::uint32_t number) {
    if (!offsets_) {
      offsets_.emplace();
      for (const pdf::ObjectHeader& h : pdf::scan_object_headers(bytes_)) (*offsets_)[h.number].push_back(h.offset);
    }
    const auto found = offsets_->find(number);
    if (found == offsets_->end()) return std::nullopt;
    for (auto at = found->second.rbegin(); at != found->second.rend(); ++at) {
      if (*at != 0 && *at <= bytes_.size() && !pdf::is_pdf_whitespace(bytes_[*at - 1])) continue;
      if (std::optional<RawObject> raw = raw_object_at(bytes_, *at, number)) return raw;
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::optional<std::map<std::uint32_t, std::vector<std::uint64_t>>> offsets_;
};

std::optional<std::int64_t> declared_length(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  const pdf::CosObject* length = dict.get("Length");
  if (length == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *length);
  if (const std::int64_t* n = resolved->as_integer()) return *n;
  return std::nullopt;
}

// The bytes of the object at `offset` from its header to the end of its
// dictionary, judged for hexadecimal strings.
bool raw_object_has_malformed_hex(std::span<const std::uint8_t> bytes, const std::optional<RawObject>& raw) {
  return raw && has_malformed_hex_string(bytes.subspan(raw->start, raw->end - raw->start), false);
}

// The dictionary the file's last cross-reference section ends with, as
// written: its trailer, or the dictionary of its cross-reference stream.
// The trailers of earlier sections are superseded as the objects an update
// replaces are: a reader takes from them only where the next section is,
// and the ID of the file is the last trailer's.
std::optional<RawObject> last_trailer(const pdf::CosDocument& document) {
  if (document.xref_links().empty()) return std::nullopt;
  const std::span<const std::uint8_t> bytes = document.bytes();
  const pdf::ChainLink& link = document.xref_links().back();
  const std::uint64_t at = link.offset + (link.relative_to_header ? document.header_offset() : 0);
  if (at >= bytes.size()) return std::nullopt;
  pdf::CosLexer lexer(bytes, at);
  if (link.is_stream) {
    pdf::skip_whitespace_and_comments(lexer);
    (void)pdf::lex_take_while(lexer);
    pdf::skip_whitespace_and_comments(lexer);
    (void)pdf::lex_take_while(lexer);
    if (!pdf::lex_keyword(lexer, "obj")) return std::nullopt;
  } else {
    const std::string_view rest(reinterpret_cast<const char*>(bytes.data() + at),
                                std::min<std::uint64_t>(bytes.size() - at, limit_scan_budget));
    const std::size_t trailer = rest.find("trailer");
    if (trailer == std::string_view::npos) return std::nullopt;
    lexer.pos = at + trailer + 7;
  }
  pdf::skip_whitespace_and_comments(lexer);
  const std::uint64_t start = lexer.pos;
  auto parsed = pdf::parse_object(lexer);
  return RawObject{parsed ? std::move(*parsed) : pdf::CosObject(), start, lexer.pos};
}

}  // namespace

std::optional<XrefStreamObject> last_xref_stream(const pdf::CosDocument& document) {
  if (document_written_anew(document) || document.xref_links().empty()) return std::nullopt;
  const pdf::ChainLink& link = document.xref_links().back();
  std::vector<std::uint64_t> offsets;
  if (link.is_stream) {
    offsets.push_back(link.offset + (link.relative_to_header ? document.header_offset() : 0));
  } else {
    const std::optional<RawObject> trailer = last_trailer(document);
    const pdf::CosDictionary* dict = trailer ? trailer->object.as_dictionary() : nullptr;
    if (dict == nullptr) return std::nullopt;
    const auto named = pdf::dict_get_integer(*dict, "XRefStm");
    if (!named || *named < 0) return std::nullopt;
    offsets = {static_cast<std::uint64_t>(*named), static_cast<std::uint64_t>(*named) + document.header_offset()};
  }
  const std::span<const std::uint8_t> bytes = document.bytes();
  for (const std::uint64_t offset : offsets) {
    if (offset >= bytes.size()) continue;
    // A stream whose Length doesn't hold ends at its endstream, as the
    // reader ends it.
    std::optional<pdf::EndstreamOffsets> found;
    pdf::EndstreamOffsets ends;
    ends.find = [&]() -> const std::vector<std::uint64_t>& {
      if (!found) found = pdf::endstream_offsets(bytes);
      return found->offsets;
    };
    auto parsed = pdf::parse_indirect_object(bytes, &document.source(), offset, {}, &ends);
    if (!parsed || parsed->object.as_stream() == nullptr) continue;
    return XrefStreamObject{parsed->id, std::move(parsed->object), offset};
  }
  return std::nullopt;
}

StreamFraming judge_stream_framing(std::span<const std::uint8_t> source, std::uint64_t data_start,
                                   std::uint64_t data_end, std::optional<std::int64_t> declared) {
  StreamFraming framing;
  // "stream", then CR LF or LF alone, then the data.
  const bool after_crlf = data_start >= 2 && data_start <= source.size() && source[data_start - 1] == '\n' &&
                          source[data_start - 2] == '\r' &&
                          data_start >= 2 + stream_keyword.size() &&
                          has_text_at(source, data_start - 2 - stream_keyword.size(), stream_keyword);
  const bool after_lf = data_start >= 1 && data_start <= source.size() && source[data_start - 1] == '\n' &&
                        data_start >= 1 + stream_keyword.size() &&
                        has_text_at(source, data_start - 1 - stream_keyword.size(), stream_keyword);
  framing.keyword_line_bad = !after_crlf && !after_lf;
  // The data runs to the end of line before "endstream".
  std::uint64_t data_length = data_end >= data_start ? data_end - data_start : 0;
  // The declared end followed by one end of line and "endstream" agrees,
  // whatever the data's last bytes are; otherwise "endstream" is looked for
  // and the data taken to its end of line.
  bool framed = false;
  for (const std::string_view eol : {std::string_view("\r\n"), std::string_view("\n"), std::string_view("\r")}) {
    if (has_text_at(source, data_end, eol) && has_text_at(source, data_end + eol.size(), endstream_keyword)) {
      framed = true;
      break;
    }
  }
  if (!framed) {
    if (const auto endstream = find_endstream_from(source, data_end)) {
      const std::uint64_t eol = end_of_line_before(source, *endstream);
      framing.endstream_line_bad = eol == 0;
      const std::uint64_t end = *endstream - eol;
      data_length = end >= data_start ? end - data_start : 0;
    }
  }
  framing.length_wrong = !declared || *declared < 0 || static_cast<std::uint64_t>(*declared) != data_length;
  return framing;
}

void check_stream_framing(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings) {
  // A document written anew gets the writer's framing.
  if (document_written_anew(document)) return;
  const pdf::SharedBuffer& source = document.source();
  const std::span<const std::uint8_t> bytes = document.bytes();
  StreamFraming found;
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    if (document.objects().contains(number)) continue;
    const auto entry = pdf::find_xref_entry(document.xref(), number, bytes);
    const pdf::XrefInUse* in_use = entry ? std::get_if<pdf::XrefInUse>(&*entry) : nullptr;
    if (in_use == nullptr) continue;
    const pdf::SharedObject object = pdf::get_object(document, number, in_use->generation);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr || stream->data.buffer() != source || !stream->data.valid_range()) continue;
    std::optional<RawObject> raw_object = raw_object_of(document, in_use->offset, number);
    const pdf::CosDictionary* raw = raw_object ? raw_object->object.as_dictionary() : nullptr;
    StreamFraming framing =
        judge_stream_framing(bytes, stream->data.start(), stream->data.end(),
                             raw != nullptr ? declared_length(document, *raw) : std::nullopt);
    // The declared length is judged only where the object's own header
    // was found.
    if (raw == nullptr) framing.length_wrong = false;
    found.keyword_line_bad = found.keyword_line_bad || framing.keyword_line_bad;
    found.length_wrong = found.length_wrong || framing.length_wrong;
    found.endstream_line_bad = found.endstream_line_bad || framing.endstream_line_bad;
  }
  if (const std::optional<XrefStreamObject> xref_stream = last_xref_stream(document)) {
    const pdf::CosStream& stream = *xref_stream->object.as_stream();
    if (stream.data.buffer() == source && stream.data.valid_range()) {
      const StreamFraming framing = judge_stream_framing(bytes, stream.data.start(), stream.data.end(),
                                                         declared_length(document, stream.dict));
      found.keyword_line_bad = found.keyword_line_bad || framing.keyword_line_bad;
      found.length_wrong = found.length_wrong || framing.length_wrong;
      found.endstream_line_bad = found.endstream_line_bad || framing.endstream_line_bad;
    }
  }
  if (found.keyword_line_bad) {
    add_finding(findings, "6.1.7.1", "A stream keyword isn't followed by CR LF or by a single LF", std::nullopt,
                std::nullopt, true);
  }
  if (found.length_wrong) {
    add_finding(findings, "6.1.7.1", "A stream's Length doesn't match the bytes of its data", std::nullopt,
                std::nullopt, true);
  }
  if (found.endstream_line_bad) {
    add_finding(findings, "6.1.7.1", "An endstream keyword isn't preceded by an end of line", std::nullopt,
                std::nullopt, true);
  }
}

void check_object_hex_strings(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings) {
  // A document written anew gets the writer's strings, digits in pairs.
  if (document_written_anew(document)) return;
  const std::span<const std::uint8_t> bytes = document.bytes();
  // For each object stream, the objects the cross-reference takes from it,
  // by number and place in its index.
  std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> object_streams;
  HeaderSearch search(bytes);
  bool malformed = false;
  // An object whose header doesn't stand at the offset its entry gives.
  bool misplaced = false;
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    if (malformed && misplaced) break;
    if (document.objects().contains(number)) continue;
    const auto entry = pdf::find_xref_entry(document.xref(), number, bytes);
    if (entry == std::nullopt) continue;
    if (const auto* packed = std::get_if<pdf::XrefCompressed>(&*entry)) {
      object_streams[packed->stream].emplace_back(number, packed->index);
    } else if (const auto* in_use = std::get_if<pdf::XrefInUse>(&*entry)) {
      // An object not at its offset is read where the reader finds it.
      std::optional<RawObject> raw = raw_object_of(document, in_use->offset, number);
      if (!raw) {
        misplaced = true;
        raw = search.last_copy(number);
      }
      if (!malformed) malformed = raw_object_has_malformed_hex(bytes, raw);
    }
  }
  if (!malformed) {
    if (const std::optional<XrefStreamObject> xref_stream = last_xref_stream(document)) {
      malformed = raw_object_has_malformed_hex(bytes, raw_object_at(bytes, xref_stream->offset, xref_stream->id.number));
    }
  }
  // The file's trailer: the one its last cross-reference section ends
  // with, or the dictionary of its last cross-reference stream. The trailers
  // of earlier sections are superseded as the objects an update replaces
  // are: a reader takes from them only where the next section is, and the
  // ID of the file is the last trailer's.
  if (!malformed) {
    if (const std::optional<RawObject> trailer = last_trailer(document)) {
      malformed = raw_object_has_malformed_hex(bytes, trailer);
    }
  }
  // In an object stream, the objects the cross-reference takes from it,
  // each found as the reader finds it (at its place in the index when the
  // number there agrees, else the first with its number): a copy that a
  // later revision replaced, or that no entry names, is no longer the
  // document's.
  // The streams are read as the document reads them, within what the
  // object streams of the file may decode to together; one it can't read
  // leaves its objects unread, and so unjudged.
  bool unread = false;
  for (const auto& [number, members] : object_streams) {
    if (malformed) break;
    const auto loaded = pdf::load_object_stream(document, number);
    if (!loaded) {
      unread = true;
      continue;
    }
    const pdf::ObjectStreamIndex& index = (*loaded)->index;
    if (!index.data) continue;
    const std::span<const std::uint8_t> data(*index.data);
    for (const auto& [wanted, place] : members) {
      if (malformed) break;
      const std::optional<std::uint64_t> offset = pdf::object_stream_member_offset(index, wanted, place);
      if (!offset) continue;
      pdf::CosLexer lexer(data, *offset);
      (void)pdf::parse_object(lexer);
      malformed = has_malformed_hex_string(data.subspan(*offset, lexer.pos - *offset), false);
    }
  }
  if (unread) {
    add_finding(findings, "6.1.1",
                "An object stream can't be read, so the objects in it aren't judged",
                std::nullopt, std::nullopt, false);
  }
  if (malformed) {
    add_finding(findings, "6.1.6",
                "A hexadecimal string in an object has an odd number of digits, or bytes other than digits and white "
                "space",
                std::nullopt, std::nullopt, true);
  }
  if (misplaced) {
    add_finding(findings, "6.1.4", "An object isn't at the offset its cross-reference entry gives", std::nullopt,
                std::nullopt, true);
  }
}

}  // namespace varnosta::preflight
