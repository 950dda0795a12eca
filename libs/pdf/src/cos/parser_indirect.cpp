#include "pdf/parser.hpp"

#include "base/checked.hpp"
#include "cos/last_object.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

// Indirect objects ("N G obj" and the object, streams with their length
// found when /Length is missing or wrong), the "endstream" index of a
// source buffer and object stream headers.
namespace varnosta::pdf {
namespace {

constexpr std::string_view endstream_keyword = "endstream";

std::unexpected<PdfError> syntax_error(std::string message, std::uint64_t offset) {
  return std::unexpected(PdfError::syntax(std::move(message), offset));
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool all_digits(std::span<const std::uint8_t> run) {
  if (run.empty()) return false;
  return std::all_of(run.begin(), run.end(), [](std::uint8_t b) { return is_digit(b); });
}

// An unsigned decimal number of the object header; one leading "+" allowed.
std::optional<std::uint64_t> header_number(std::span<const std::uint8_t> run) {
  std::string_view text = as_chars(run);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !is_digit(static_cast<std::uint8_t>(text.front()))) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first "endstream" at or after `from` that a non-regular byte or the
// end of the data follows.
std::optional<std::uint64_t> find_endstream(std::span<const std::uint8_t> data, std::uint64_t from) {
  const std::string_view text = as_chars(data);
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(from, text.size()));
  while (true) {
    at = text.find(endstream_keyword, at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t after = at + endstream_keyword.size();
    if (after >= text.size() || !is_pdf_regular(data[after])) return at;
    at += 1;
  }
}

// The keywords that end a stream, and "stream" itself, are looked for at
// most this far past the white space and comments before them: an end that
// far away is no end, and the bound keeps the work of each stream small when
// a hostile file points thousands of them at one long run of white space.
constexpr std::uint64_t keyword_reach = 1024;
// Room after the reach for the keyword itself and the byte after it.
constexpr std::uint64_t keyword_room = 16;

// A lexer over `data` from `pos`, cut a little after the keyword reach.
CosLexer reach_lexer(std::span<const std::uint8_t> data, std::uint64_t pos) {
  const std::uint64_t cut = base::saturating_add(base::saturating_add(pos, keyword_reach), keyword_room);
  return CosLexer(cut < data.size() ? data.first(static_cast<std::size_t>(cut)) : data, pos);
}

// Whether the text after the declared end of stream data looks like the end
// of the stream, so that the declared length can be trusted.
bool declared_end_passes(std::span<const std::uint8_t> data, std::uint64_t at) {
  CosLexer lexer = reach_lexer(data, at);
  const std::uint64_t reach = base::saturating_add(at, keyword_reach);
  const auto skip_within = [&] {
    skip_whitespace_and_comments(lexer);
    return lexer.pos <= reach;
  };
  if (!skip_within()) return false;
  if (lex_keyword(lexer, endstream_keyword)) return true;
  const bool cut = lex_keyword(lexer, "endstrea");
  if (!skip_within()) return false;
  const bool endobj = lex_keyword(lexer, "endobj");
  if (!skip_within()) return false;
  if (lexer.pos >= data.size()) return true;
  if (!cut && !endobj) return false;
  if (lex_keyword(lexer, "xref") || lex_keyword(lexer, "trailer") ||
      lex_keyword(lexer, "startxref")) {
    return true;
  }
  // The next object's header: two runs of digits and "obj".
  if (!all_digits(lex_take_while(lexer)) || !skip_within()) return false;
  if (!all_digits(lex_take_while(lexer)) || !skip_within()) return false;
  return lex_keyword(lexer, "obj");
}

// Where stream data starts after the "stream" keyword: spaces and TABs are
// stepped over only when an end-of-line follows them, then one CR LF, CR or
// LF is consumed.
std::uint64_t stream_data_start(std::span<const std::uint8_t> data, std::uint64_t pos) {
  const std::uint64_t size = data.size();
  std::uint64_t q = pos;
  while (q < size && (data[q] == ' ' || data[q] == '\t')) ++q;
  if (q < size && (data[q] == '\r' || data[q] == '\n')) pos = q;
  if (pos < size && data[pos] == '\r') {
    ++pos;
    if (pos < size && data[pos] == '\n') ++pos;
  } else if (pos < size && data[pos] == '\n') {
    ++pos;
  }
  return pos;
}

// Reads the stream that follows "stream" at `pos` of `data`; `dict` is the
// parsed stream dictionary.
PdfResult<CosObject> read_stream(std::span<const std::uint8_t> data, const SharedBuffer* source,
                                 std::uint64_t pos, CosDictionary dict,
                                 const LengthResolver& resolver, const EndstreamOffsets* endstreams,
                                 bool last_in_data, bool& cut_short) {
  const std::uint64_t size = data.size();
  const std::uint64_t start = stream_data_start(data, pos);

  std::optional<std::int64_t> declared;
  if (const auto* length = dict.get("Length")) {
    if (const auto* i = length->as_integer()) {
      declared = *i;
    } else if (const auto* r = length->as_reference()) {
      if (resolver) declared = resolver(r->number, r->generation);
    }
  }
  std::optional<std::uint64_t> declared_end;
  if (declared && *declared >= 0) {
    const auto end = base::checked_add<std::uint64_t>(start, static_cast<std::uint64_t>(*declared));
    if (end && *end <= size) declared_end = end;
  }

  std::optional<std::uint64_t> end;
  if (declared_end && declared_end_passes(data, *declared_end)) end = declared_end;
  if (!end) {
    std::optional<std::uint64_t> found;
    if (endstreams) {
      const auto& offsets = endstreams->list();
      const auto it = std::lower_bound(offsets.begin(), offsets.end(), start);
      if (it != offsets.end()) found = *it;
    } else {
      found = find_endstream(data, start);
    }
    if (found) {
      std::uint64_t e = *found;
      if (e > start && e - 1 < size && data[e - 1] == '\n') --e;
      if (e > start && e - 1 < size && data[e - 1] == '\r') --e;
      end = e;
    } else if (declared_end) {
      end = declared_end;
    } else if (last_in_data && start <= size) {
      // The file ends inside its last object's stream data.
      end = size;
      cut_short = true;
    } else {
      return syntax_error("stream without endstream", start);
    }
  }

  SharedBytes bytes;
  if (source && *source) {
    if (*end > (*source)->size()) return syntax_error("stream data past the end of the file", start);
    bytes = SharedBytes(*source, start, *end);
  } else {
    if (*end > size) return syntax_error("stream data past the end of the file", start);
    const auto range = data.subspan(static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(*end - start));
    bytes = SharedBytes::from_bytes(ByteBuffer(range.begin(), range.end()));
  }
  dict_set(dict, "Length", CosObject::integer(static_cast<std::int64_t>(*end - start)));
  return CosObject::stream(CosStream{std::move(dict), std::move(bytes)});
}

}  // namespace

EndstreamOffsets endstream_offsets(std::span<const std::uint8_t> source) {
  EndstreamOffsets result;
  std::uint64_t from = 0;
  while (const auto at = find_endstream(source, from)) {
    result.offsets.push_back(*at);
    from = *at + 1;
  }
  return result;
}

namespace {

PdfResult<detail::LastIndirectObject> read_indirect_object(
    std::span<const std::uint8_t> data, const SharedBuffer* source, std::uint64_t offset,
    const LengthResolver& resolver, const EndstreamOffsets* endstreams, std::uint64_t body_end,
    bool last_in_data) {
  // The header and the object are read over the data cut at body_end; the
  // stream data that may follow sees the whole data.
  const auto body = body_end < data.size() ? data.first(static_cast<std::size_t>(body_end)) : data;
  CosLexer lexer(body, offset);

  skip_whitespace_and_comments(lexer);
  const auto number = header_number(lex_take_while(lexer));
  skip_whitespace_and_comments(lexer);
  const auto generation = header_number(lex_take_while(lexer));
  if (!number || !generation) return syntax_error("expected object header", offset);
  const CosObjectId id{static_cast<std::uint32_t>(std::min<std::uint64_t>(*number, 4294967295)),
                       static_cast<std::uint16_t>(std::min<std::uint64_t>(*generation, 65535))};
  if (!lex_keyword(lexer, "obj")) return syntax_error("expected 'obj'", lexer.pos);

  auto object = parse_object(lexer, 0);
  if (!object) {
    if (lex_keyword(lexer, "endobj")) return detail::LastIndirectObject{{id, CosObject::null()}};
    return std::unexpected(std::move(object.error()));
  }
  auto* dict = object->as_dictionary();
  if (!dict) return detail::LastIndirectObject{{id, std::move(*object)}};
  // "stream" belongs to the object: it is looked for within the object's
  // bound, and only a little way past white space and comments.
  CosLexer rest = reach_lexer(body, lexer.pos);
  skip_whitespace_and_comments(rest);
  if (rest.pos > base::saturating_add(lexer.pos, keyword_reach) || !lex_keyword(rest, "stream")) {
    return detail::LastIndirectObject{{id, std::move(*object)}};
  }

  bool cut_short = false;
  auto stream = read_stream(data, source, rest.pos, std::move(*dict), resolver, endstreams,
                            last_in_data, cut_short);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return detail::LastIndirectObject{{id, std::move(*stream)}, cut_short};
}

}  // namespace

PdfResult<ParsedIndirectObject> parse_indirect_object(
    std::span<const std::uint8_t> data, const SharedBuffer* source, std::uint64_t offset,
    const LengthResolver& resolver, const EndstreamOffsets* endstreams, std::uint64_t body_end) {
  auto read = read_indirect_object(data, source, offset, resolver, endstreams, body_end, false);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->parsed);
}

PdfResult<detail::LastIndirectObject> detail::parse_last_indirect_object(
    std::span<const std::uint8_t> data, const SharedBuffer* source, std::uint64_t offset,
    const LengthResolver& resolver, const EndstreamOffsets* endstreams) {
  return read_indirect_object(data, source, offset, resolver, endstreams,
                              std::numeric_limits<std::uint64_t>::max(), true);
}

ObjectStreamIndex read_object_stream_header(const CosDictionary& dict, SharedBuffer decoded) {
  constexpr std::int64_t max_pairs = 1000000;
  std::int64_t n = dict_get_integer(dict, "N").value_or(0);
  n = std::clamp<std::int64_t>(n, 0, max_pairs);
  std::int64_t first = dict_get_integer(dict, "First").value_or(0);
  if (first < 1) first = 0;

  ObjectStreamIndex index;
  const std::span<const std::uint8_t> bytes =
      decoded ? std::span<const std::uint8_t>(*decoded) : std::span<const std::uint8_t>();
  CosLexer lexer(bytes);
  for (std::int64_t i = 0; i < n; ++i) {
    lexer.objects = 0;
    const auto number = parse_object(lexer, 0);
    if (!number || !number->as_integer()) break;
    lexer.objects = 0;
    const auto offset = parse_object(lexer, 0);
    if (!offset || !offset->as_integer()) break;
    const std::int64_t num = *number->as_integer();
    const std::int64_t off = *offset->as_integer();
    std::optional<std::pair<std::uint32_t, std::uint64_t>> entry;
    if (off >= 0 && num >= 0 && num <= 4294967295) {
      const auto absolute = base::checked_add<std::uint64_t>(static_cast<std::uint64_t>(first),
                                                             static_cast<std::uint64_t>(off));
      if (absolute && *absolute < bytes.size()) {
        entry.emplace(static_cast<std::uint32_t>(num), *absolute);
      }
    }
    index.entries.push_back(entry);
  }
  // The members follow the table: a /First that the table's N pairs run
  // past places every member inside the table or the objects before it.
  if (n > 0 && static_cast<std::int64_t>(index.entries.size()) == n &&
      lexer.pos > static_cast<std::uint64_t>(first)) {
    index.damage = fmt::format(
        "its /First ({}) falls inside its table of object numbers and offsets, which ends at byte "
        "{}",
        first, lexer.pos);
  }
  index.data = std::move(decoded);
  return index;
}

std::optional<std::uint64_t> object_stream_member_offset(const ObjectStreamIndex& stream, std::uint32_t number,
                                                         std::uint64_t index) {
  if (index < stream.entries.size() && stream.entries[index] && stream.entries[index]->first == number) {
    return stream.entries[index]->second;
  }
  for (const auto& e : stream.entries) {
    if (e && e->first == number) return e->second;
  }
  return std::nullopt;
}

}  // namespace varnosta::pdf
