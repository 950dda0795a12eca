/*
 * Checks a whole document against a PDF/A level and gathers everything it finds into one list
 * without duplicates. The main function works in numbered stages: metadata, file structure, output
 * intents and painted colour, catalog and pages, transparency, objects and fonts, then limits and
 * resource scans. The survey of drawn content is made once and feeds the colour, overprint, font,
 * transparency and limit checks, so it has to run before them. Checks of the raw bytes first ask
 * whether saving would write the file anew, since those bytes then say little about the result.
 * Scans that decode many streams share a budget and stop when it is spent.
 */
#include "preflight/document_checks.hpp"

#include "base/utf8.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/conversion_repairs.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/device_colour.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/font_checks.hpp"
#include "preflight/text_unicode.hpp"
#include "preflight/object_checks.hpp"
#include "preflight/optional_content.hpp"
#include "preflight/resource_scans.hpp"
#include "preflight/stream_framing.hpp"
#include "preflight/transparency.hpp"
#include "preflight/xmp/namespace_scope.hpp"
#include "preflight/xmp/schema_check.hpp"
#include "walk_helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace varnosta::preflight {
namespace {

using detail::resolved;

// The catalog's XMP packet as text; nothing without a readable stream.
std::optional<std::string> catalog_packet(const pdf::CosDocument& document, const pdf::CosDictionary& catalog) {
  pdf::SharedObject holder;
  const pdf::CosObject* metadata = detail::resolved_entry(document, catalog, "Metadata", holder);
  const pdf::CosStream* stream = metadata == nullptr ? nullptr : metadata->as_stream();
  if (stream == nullptr) return std::nullopt;
  auto bytes = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), packet_decode_limit);
  if (!bytes) return std::nullopt;
  // The conversion is lossy on purpose of the return type: a stray byte that isn't UTF-8 doesn't
  // turn a readable packet into a missing one.
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The ids a Contents value names.
std::vector<pdf::CosObjectId> content_ids(const pdf::CosDocument& document, const pdf::CosObject* contents) {
  // Order and duplicates are kept, because the caller joins the streams in the order in which the
  // page runs them.
  std::vector<pdf::CosObjectId> ids;
  if (contents == nullptr) return ids;
  const auto collect = [&ids](const pdf::CosArray& array) {
    for (const pdf::CosObject& e : array) {
      if (const pdf::CosObjectId* id = e.as_reference()) ids.push_back(*id);
    }
  };
  if (const pdf::CosArray* array = contents->as_array()) {
    collect(*array);
  } else if (const pdf::CosObjectId* id = contents->as_reference()) {
    // A reference may lead to one stream or to an array of them, and only loading it tells which.
    // If 7 0 R is the array [8 0 R 9 0 R] the result is 8 and 9; otherwise it is 7 itself,
    // whatever its type, so the caller still has to test for a stream.
    const pdf::SharedObject target = pdf::get_object(document, id->number, id->generation);
    if (const pdf::CosArray* a = target->as_array()) {
      collect(*a);
    } else {
      ids.push_back(*id);
    }
  }
  return ids;
}

// A CMap operand as a number: a non-negative Integer, or a string of at
// most four bytes read big-endian.
std::optional<std::uint64_t> cmap_operand(const pdf::CosObject& o) {
  if (const auto* i = o.as_integer()) {
    if (*i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*i);
  }
  if (const auto* s = o.as_string()) {
    // Longer strings are refused rather than cut, so a result read from a string fits in 32 bits.
    if (s->bytes.size() > 4) return std::nullopt;
    std::uint64_t v = 0;
    // Each byte moves the earlier ones up by eight bits: <0102> becomes 1 * 256 + 2 = 258. The
    // unsigned loop variable keeps bytes above 127 from being read as negative.
    for (unsigned char c : s->bytes) v = v << 8 | c;
    return v;
  }
  return std::nullopt;
}

// Reads the CMap with the content lexer, since both put operands before an operator. The mappings
// of a block are therefore the operands of its closing operator, endcidrange or endcidchar.
bool cmap_has_large_cid(const pdf::ByteBuffer& data) {
  content::ContentLexer lexer = content::new_content_lexer(data, {});
  while (auto op = content::read_content_operation(lexer)) {
    const std::vector<pdf::CosObject>& o = op->operands;
    if (op->op == "endcidrange") {
      // The operands come in threes: low code, high code and the CID of the low code. An
      // incomplete group at the end is left out, and a group with an unreadable operand is skipped
      // without stopping the scan.
      for (std::size_t k = 0; k + 3 <= o.size(); k += 3) {
        const auto low = cmap_operand(o[k]);
        const auto high = cmap_operand(o[k + 1]);
        const auto first = cmap_operand(o[k + 2]);
        if (!low || !high || !first) continue;
        // The last CID of the range is what can go over the limit: codes <0000> to <00FF> starting
        // at CID 65400 have a span of 255 and end at 65655, which is too large. A reversed range
        // counts as a single code, since the unsigned subtraction would wrap.
        const std::uint64_t span = *high > *low ? *high - *low : 0;
        // The sum is held at the largest value instead of wrapping round to a small one that would
        // pass.
        const std::uint64_t last = *first > UINT64_MAX - span ? UINT64_MAX : *first + span;
        if (last > 65535) return true;
      }
    } else if (op->op == "endcidchar") {
      for (std::size_t k = 0; k + 2 <= o.size(); k += 2) {
        // Here the operands come in pairs of code and CID, so only the second of each pair is
        // compared.
        const auto cid = cmap_operand(o[k + 1]);
        if (cid && *cid >= 65536) return true;
      }
    }
  }
  return false;
}

// Follows each Type0 font from its Encoding through the UseCMap references. An Encoding that is a
// name has no stream in the file to read and ends the chain at once.
void check_cmaps(const pdf::CosDocument& document, const ObjectList& objects, std::vector<PdfaFinding>& findings) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(cmap_budget, 0);
  // Shared by all fonts, so a CMap that many of them use is decoded once.
  pdf::CosObjectIdSet visited;
  for (const auto& [id, object] : objects) {
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const auto subtype = pdf::dict_get_name(*dict, "Subtype");
    if (!subtype || *subtype != "Type0") continue;
    std::optional<pdf::CosObjectId> next = pdf::dict_get_reference(*dict, "Encoding");
    for (std::uint64_t n = 0; next && n < cmaps_per_font; ++n) {
      // A true result means the id was in the set already. That ends the walk at a CMap seen with
      // an earlier font, and also breaks a UseCMap chain that leads back to itself.
      if (pdf::object_id_set_insert(visited, *next)) break;
      if (budget.remaining == 0) return;
      const pdf::SharedObject loaded = pdf::get_object(document, next->number, next->generation);
      const pdf::CosStream* stream = loaded->as_stream();
      if (stream == nullptr) break;
      // No limit is set for the single stream, so only the budget shared by the whole scan bounds
      // the decoding.
      auto decoded = pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
      if (decoded && cmap_has_large_cid(decoded->data)) {
        add_finding(findings, "6.1.13", "A CMap maps a character code to a CID above 65535", std::nullopt,
                    std::nullopt, false);
        // The finding speaks of the document and not of one CMap, so the first hit is enough.
        return;
      }
      next = pdf::dict_get_reference(stream->dict, "UseCMap");
    }
  }
}

// The limits of the objects, and of the content that is painted: the
// pages' and what they paint with. A form or pattern nothing paints is
// never interpreted, so what its content holds binds no reader.
void check_limits(const pdf::CosDocument& document, const ObjectList& objects,
                  const std::vector<content::PageEntry>& pages, const DrawnContent& drawn, ContentLimitFlags& flags) {
  // The trailer isn't one of the listed objects and has to be scanned separately.
  scan_dictionary_limits(flags, document.trailer(), 0);
  for (const auto& [id, object] : objects) {
    if (flags.all()) break;
    scan_object_limits(flags, *object, 0);
  }
  // The last section's cross-reference stream may be absent from the object list, so its values
  // are scanned here as well.
  if (const std::optional<XrefStreamObject> xref_stream = last_xref_stream(document)) {
    scan_object_limits(flags, xref_stream->object, 0);
  }
  if (flags.all()) return;
  pdf::DecodeBudget budget = pdf::new_decode_budget(limit_scan_budget, 0);
  std::set<pdf::CosObjectId> page_content;
  // There are two reasons to stop early: every flag is already set and nothing more can be
  // learned, or the decoding budget is spent.
  const auto done = [&] { return flags.all() || budget.remaining == 0; };
  for (const content::PageEntry& page : pages) {
    if (done()) return;
    pdf::ByteBuffer buffer;
    for (const pdf::CosObjectId& id : content_ids(document, page.dictionary.get("Contents"))) {
      // Recorded before the stream is loaded or decoded, so the second loop below leaves out page
      // content even where this one couldn't read it.
      page_content.insert(id);
      const pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
      const pdf::CosStream* stream = loaded->as_stream();
      if (stream == nullptr) continue;
      auto decoded = pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
      if (!decoded) continue;
      buffer.insert(buffer.end(), decoded->data.begin(), decoded->data.end());
      // Keeps the last token of one stream apart from the first of the next: "12" followed by "34
      // m" would otherwise read as the number 1234.
      buffer.push_back(' ');
    }
    // Scanned even if the budget ran out part way through the page, so whatever was decoded still
    // counts.
    scan_content_limits(flags, buffer);
  }
  for (const auto& [id, object] : objects) {
    if (done()) return;
    const pdf::CosStream* stream = object->as_stream();
    // Page content was scanned above, joined in page order. What remains is the streams that the
    // survey of drawn content read, such as painted forms.
    if (stream == nullptr || page_content.contains(id) || !drawn.read_streams.contains(id)) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
    if (!decoded) continue;
    scan_content_limits(flags, decoded->data);
  }
}

// The return after the switch serves values outside the three families and gives an empty name.
std::string_view family_space_name(ColourFamily family) {
  switch (family) {
    case ColourFamily::Gray: return "DeviceGray";
    case ColourFamily::Rgb: return "DeviceRGB";
    case ColourFamily::Cmyk: return "DeviceCMYK";
  }
  return {};
}

// Whether the PDF/A output intent describes a device colour family: any
// intent does gray, an RGB one RGB, a CMYK one CMYK.
bool device_family_allowed(ColourFamily family, const OutputIntentState& intent) {
  if (intent.kind == OutputIntentState::Kind::None) return false;
  // Gray is accepted before the kind is looked at, so an intent whose profile couldn't be
  // classified still covers gray, but neither RGB nor CMYK.
  if (family == ColourFamily::Gray) return true;
  if (intent.kind != OutputIntentState::Kind::Components) return false;
  return intent.components == (family == ColourFamily::Rgb ? 3 : 4);
}

// Device colour painted where neither the output intent nor a Default
// colour space describes it: cited by where the space stands, as the
// colour space itself (6.2.4.3), as the alternate of a Separation or
// DeviceN space (6.2.4.4), as the base of an Indexed space (6.2.4.5).
void check_device_colour(const DrawnContent& drawn, const OutputIntentState& intent,
                         std::vector<PdfaFinding>& findings) {
  // The rows follow the numeric order of ColourFamily and the columns that of the colour roles, as
  // the loops below use the enumeration values as indexes. A change to either enumeration has to
  // be made here and in clauses too, or findings get the wrong text.
  static constexpr std::string_view templates[colour_family_count][colour_role_count] = {
      {"DeviceGray is used without a DefaultGray colour space or a PDF/A output intent",
       "DeviceGray is the alternate space of a Separation or DeviceN colour space, without a DefaultGray colour "
       "space or a PDF/A output intent",
       "DeviceGray is the base of an Indexed colour space, without a DefaultGray colour space or a PDF/A output "
       "intent"},
      {"DeviceRGB is used without a DefaultRGB colour space or an RGB PDF/A output intent",
       "DeviceRGB is the alternate space of a Separation or DeviceN colour space, without a DefaultRGB colour space "
       "or an RGB PDF/A output intent",
       "DeviceRGB is the base of an Indexed colour space, without a DefaultRGB colour space or an RGB PDF/A output "
       "intent"},
      {"DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent",
       "DeviceCMYK is the alternate space of a Separation or DeviceN colour space, without a DefaultCMYK colour "
       "space or a CMYK PDF/A output intent",
       "DeviceCMYK is the base of an Indexed colour space, without a DefaultCMYK colour space or a CMYK PDF/A "
       "output intent"},
  };
  static constexpr std::string_view clauses[colour_role_count] = {"6.2.4.3", "6.2.4.4", "6.2.4.5"};
  bool any = false;
  for (std::size_t f = 0; f < colour_family_count; ++f) any = any || drawn.colour.any_uncovered(static_cast<ColourFamily>(f));
  // Leaves before the finding about a missing output intent, because a document without uncovered
  // device colour doesn't need an intent.
  if (!any) return;
  if (intent.kind == OutputIntentState::Kind::None) {
    add_finding(findings, "6.2.3", "Device colour is used, but there is no PDF/A output intent", std::nullopt,
                std::nullopt, true);
  }
  for (std::size_t f = 0; f < colour_family_count; ++f) {
    // The intent is weighed for each family by itself. With an intent of three components,
    // uncovered DeviceGray and DeviceRGB pass and only DeviceCMYK is cited, once for each role it
    // appears in.
    if (device_family_allowed(static_cast<ColourFamily>(f), intent)) continue;
    for (std::size_t r = 0; r < colour_role_count; ++r) {
      if (!drawn.colour.uncovered[f][r]) continue;
      add_finding(findings, clauses[r], templates[f][r], std::nullopt, std::nullopt, true);
    }
  }
}

// These are the four characters that XML counts as white space; isspace would accept more and
// depends on the locale.
bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The header of an XMP packet, from "<?xpacket" to before "?>", in UTF-8
// or, as packet scanners find it, in UTF-16 of either byte order, with or
// without a byte order mark; its characters other than ASCII (the begin
// attribute's mark) as 0x01. The packet's first header is its own: the
// trailer "<?xpacket end" comes after it.
std::optional<std::string> xpacket_header(std::string_view bytes) {
  constexpr std::string_view open = "<?xpacket";
  // The single-byte form is tried first. An opening without a closing "?>" gives no header, and
  // the UTF-16 forms aren't tried after it.
  if (const std::size_t start = bytes.find(open); start != std::string_view::npos) {
    const std::size_t end = bytes.find("?>", start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(bytes.substr(start, end - start));
  }
  // Builds the opening as it stands in UTF-16: "<" is 00 3C in big-endian order and 3C 00 in
  // little-endian order.
  for (const bool big_endian : {true, false}) {
    std::string wide;
    for (const char c : open) {
      wide += big_endian ? '\0' : c;
      wide += big_endian ? c : '\0';
    }
    // Characters start at even offsets, after a mark or none.
    std::size_t at = bytes.find(wide);
    while (at != std::string_view::npos && at % 2 != 0) at = bytes.find(wide, at + 1);
    if (at == std::string_view::npos) continue;
    std::string header;
    // Takes two bytes at a time, and the bound leaves out a single byte at the end of cut-off
    // data.
    for (; at + 1 < bytes.size(); at += 2) {
      const char high = bytes[big_endian ? at : at + 1];
      const char low = bytes[big_endian ? at + 1 : at];
      const char c = high == '\0' && static_cast<unsigned char>(low) < 0x80 ? low : '\x01';
      // The closing "?" was already added when ">" arrives, so it is taken off again. The result
      // then ends at the same place as in the single-byte form.
      if (c == '>' && !header.empty() && header.back() == '?') {
        header.pop_back();
        return header;
      }
      header += c;
    }
    // The opening was found in this byte order but never closed, so the other order isn't tried.
    return std::nullopt;
  }
  return std::nullopt;
}

// The XMP packets' headers: no bytes or encoding attribute (6.6.2.1).
void check_packet_headers(const pdf::CosDocument& document, const ObjectList& objects,
                          std::vector<PdfaFinding>& findings) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(limit_scan_budget, 0);
  for (const auto& [id, object] : objects) {
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const auto type = pdf::dict_get_name(stream->dict, "Type");
    // Covers the metadata streams of any object, not only the catalog's, but only those that
    // declare their Type.
    if (!type || *type != "Metadata") continue;
    if (budget.remaining == 0) return;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, packet_decode_limit);
    if (!decoded) continue;
    const std::optional<std::string> found = xpacket_header(
        std::string_view(reinterpret_cast<const char*>(decoded->data.data()), decoded->data.size()));
    if (!found) continue;
    const std::string_view header = *found;
    for (const std::string_view attribute : {std::string_view("bytes"), std::string_view("encoding")}) {
      std::size_t at = header.find(attribute);
      while (at != std::string_view::npos) {
        // The attribute's name must follow white space and, after optional white space, be
        // followed by "=". In a header with bytes="1024" the word is found, while the same letters
        // at the end of a longer name are passed over.
        const bool word_start = at > 0 && xml_space(header[at - 1]);
        std::size_t after = at + attribute.size();
        while (after < header.size() && xml_space(header[after])) ++after;
        if (word_start && after < header.size() && header[after] == '=') {
          add_finding(findings, "6.6.2.1", "An XMP packet's header has the {} attribute", std::string(attribute),
                      std::nullopt, true);
          // One finding for each attribute of a packet is enough, so the search moves on to the
          // next attribute.
          break;
        }
        at = header.find(attribute, at + 1);
      }
    }
  }
}

// NaN compares false with both bounds and would pass as a good extent, hence the separate test.
// The bounds 3 and 14400 themselves are allowed.
bool bad_extent(double v) { return std::isnan(v) || v < 3.0 || v > 14400.0; }

}  // namespace

// Tells whether saving writes a whole new file instead of keeping the present bytes. Besides a
// chosen write handler or a needed rewrite, this is so for a document with changed objects but no
// cross-reference link to append an update to. The byte-level checks rely on this answer to know
// whether the old header, trailer and end marker still matter.
bool document_written_anew(const pdf::CosDocument& document) {
  return document.write_handler_selector() != 0 || pdf::needs_full_rewrite(document) ||
         (!document.objects().empty() && document.xref_links().empty());
}

// Judges the first line and the comment after it separately, so a bad version doesn't hide a
// missing binary comment. The first value of the result is the header's fault and the second the
// comment's.
FileHeaderState check_file_header(const pdf::CosDocument& document) {
  const auto good_version = [](std::string_view v) {
    return v.size() >= 3 && v[0] == '1' && v[1] == '.' && v[2] >= '0' && v[2] <= '7';
  };
  // The present bytes won't be kept, so only the version that goes into the new header can be at
  // fault.
  if (document_written_anew(document)) return {!good_version(document.version()), false};
  const std::span<const std::uint8_t> b = document.bytes();
  const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
  // The marker has to be at the very first byte. Without it there is no header line to look
  // behind, so the comment isn't reported as well.
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-")) return {true, false};
  if (bytes.size() == 5) return {true, true};
  FileHeaderState state;
  std::size_t line_end = 0;  // the first byte after the end of line
  // In "%PDF-1.4" the version fills bytes 5 to 7, so the end of line must be byte 8. The next line
  // starts at 9, or at 10 when CR and LF stand together.
  if (bytes.size() >= 9 && (bytes[8] == '\r' || bytes[8] == '\n')) {
    state.header_bad = !good_version(bytes.substr(5, 3));
    line_end = bytes.size() >= 10 && bytes[8] == '\r' && bytes[9] == '\n' ? 10 : 9;
  } else {
    // Something stands between the version and the end of line, as in "%PDF-1.4 " with a trailing
    // space. The header is bad, but the end of the line is still looked up so that the comment can
    // be judged.
    state.header_bad = true;
    const std::size_t eol = bytes.find_first_of("\r\n", 5);
    if (eol == std::string_view::npos) return {true, true};
    line_end = bytes[eol] == '\r' && eol + 1 < bytes.size() && bytes[eol + 1] == '\n' ? eol + 2 : eol + 1;
  }
  const std::string_view rest = bytes.substr(line_end);
  state.comment_bad = true;
  // The comment needs "%" and four bytes of 128 or more directly after it; what follows them
  // doesn't matter.
  if (rest.size() >= 5 && rest[0] == '%') {
    bool high = true;
    // Plain char may be signed, and without the cast bytes above 127 would be negative and fail
    // the comparison.
    for (std::size_t k = 1; k <= 4; ++k) high = high && static_cast<unsigned char>(rest[k]) >= 128;
    state.comment_bad = !high;
  }
  return state;
}

// Accepts the last end-of-file marker with at most one end of line after it. A second empty line
// or a single space already counts as data.
bool data_after_end_of_file(const pdf::CosDocument& document) {
  // A save with changes, or one that writes the file anew, ends the file
  // with its own end-of-file marker.
  if (document_written_anew(document) || !document.objects().empty()) return false;
  const std::span<const std::uint8_t> b = document.bytes();
  const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
  // Searched from the back, because a file with incremental updates has a marker at the end of
  // each section.
  const std::size_t marker = bytes.rfind("%%EOF");
  // A file with no marker at all is reported in the same way as one with data behind its marker.
  if (marker == std::string_view::npos) return true;
  const std::string_view rest = bytes.substr(marker + 5);
  return !(rest.empty() || rest == "\n" || rest == "\r" || rest == "\r\n");
}

FileIdentifierState file_identifier_state(const pdf::CosDocument& document) {
  const pdf::CosObject* id = document.trailer().get("ID");
  if (id == nullptr) return FileIdentifierState::Missing;
  pdf::SharedObject holder;
  const pdf::CosObject& value = resolved(document, *id, holder);
  // A null value, direct or through a reference, means the same in PDF as an absent entry.
  if (value.is_null()) return FileIdentifierState::Missing;
  const pdf::CosArray* array = value.as_array();
  if (array == nullptr || array->size() != 2) return FileIdentifierState::Malformed;
  for (const pdf::CosObject& e : *array) {
    pdf::SharedObject h;
    const pdf::CosString* s = resolved(document, e, h).as_string();
    // Either string being empty, or not a string, spoils the pair.
    if (s == nullptr || s->bytes.empty()) return FileIdentifierState::Malformed;
  }
  return FileIdentifierState::Valid;
}

// The list holds the loaded objects themselves, not only their ids, so pointers taken into them
// stay good for as long as the list exists.
ObjectList list_all_objects(const pdf::CosDocument& document) {
  ObjectList out;
  for (const std::uint32_t n : pdf::list_object_numbers(document)) {
    const std::uint16_t g = pdf::object_generation(document, n);
    out.emplace_back(pdf::CosObjectId{n, g}, pdf::get_object(document, n, g));
  }
  return out;
}

// Finds a property by plain text search, which also works where the packet isn't well-formed XML.
// The attribute form is tried first, with either quote, then the element form. So pdfaid:part="2"
// and <pdfaid:part>2</pdfaid:part> both give 2.
std::optional<std::string> raw_xmp_value(std::string_view text, std::string_view qname) {
  const std::string name(qname);
  for (const char quote : {'"', '\''}) {
    const std::string marker = name + "=" + quote;
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + marker.size();
    const std::size_t end = text.find(quote, start);
    // An attribute value that is never closed ends the search, with no attempt at the element
    // form.
    if (end == std::string_view::npos) return std::nullopt;
    return xmp::xml_unescape_basic(text.substr(start, end - start));
  }
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + open.size();
  const std::size_t end = text.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view content = text.substr(start, end - start);
  // A value inside an RDF container stands in its rdf:li items, and the first of them is returned.
  // Without an item the element's own text is the value.
  const std::size_t li = content.find("<rdf:li");
  if (li == std::string_view::npos) return xmp::xml_unescape_basic(base::trim_white_space(content));
  const std::size_t gt = content.find('>', li);
  if (gt == std::string_view::npos) return std::nullopt;
  // The item's end is looked for after its opening tag, so the offset that comes back counts from
  // here and not from the start of content.
  const std::string_view after = content.substr(gt + 1);
  const auto li_end = xmp::find_rdf_li_end(after);
  if (!li_end) return std::nullopt;
  return xmp::xml_unescape_basic(base::trim_white_space(after.substr(0, *li_end)));
}

// Prefers the parsed tree, which goes by namespace instead of by the prefix as written. Found and
// NotFound are both final; the text search is left for a packet that doesn't parse or a lookup
// that ends in another way.
std::optional<std::string> pdfaid_value(std::string_view text, std::string_view name) {
  // Tested first, so that an oversized packet is neither parsed nor searched.
  if (text.size() > packet_decode_limit) return std::nullopt;
  if (const auto tree = xmp::parse_xmp_xml(text)) {
    const xmp::PdfaidLookup found = xmp::find_pdfaid_value(*tree, xmp::root_namespace_scope(), name);
    if (found.kind == xmp::PdfaidLookupKind::Found) return found.value;
    if (found.kind == xmp::PdfaidLookupKind::NotFound) return std::nullopt;
  }
  return raw_xmp_value(text, "pdfaid:" + std::string(name));
}

// Keeps the characters that XML 1.0 allows: tab, line feed, carriage return, and everything from
// U+0020 up except surrogates, U+FFFE and U+FFFF. "A", U+0001, "B" becomes "AB", with nothing put
// in the gap.
std::string drop_xml_forbidden_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The decoder moves pos past what it read, and the loop depends on that to come to an end.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (allowed) base::append_utf8(out, c);
  }
  return out;
}

namespace {

// A date as an instant: seconds since 1970 in UTC and whether the text gave
// a time zone; the wall clock as written besides.
struct DateInstant {
  // Equal to wall unless the text gave an offset from UTC.
  std::int64_t utc = 0;
  std::int64_t wall = 0;
  bool zoned = false;
};

// Counts days from 1970-01-01 in the Gregorian calendar, with years that start in March so that a
// leap day comes last. For 1970-01-01 the year becomes 1969, era 4 and year 369 of it; the day of
// the year is 306 and the day of the era 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  // Division in C++ rounds towards zero, so negative years are shifted first to round down.
  // January of year 0 needs this, as it becomes year -1 above.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March counts as month 0 and February as month 11. The -3 wraps in unsigned arithmetic, and
  // adding m brings it back to the right small number.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The digits of `text` from `at` as a number of `count` digits, moving on.
std::optional<unsigned> date_digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // The position moves only after all digits were read. On failure it stays put, so a caller can
  // go on to read the same characters as a time zone.
  at += count;
  return value;
}

// Year, month, day, hour, minute and second as read (missing ones at their
// least), and the time zone: "Z", "+HH'mm'", "-HH:MM" and the like.
std::optional<DateInstant> instant_of(std::array<unsigned, 6> fields, std::string_view zone) {
  const auto& [year, month, day, hour, minute, second] = fields;
  // Runs before the day count, which expects a month from 1 to 12. Second 60 is let through for a
  // leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  DateInstant instant;
  instant.wall = ((days_from_civil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
  instant.utc = instant.wall;
  // Without a zone utc stays equal to the wall clock and zoned stays false, which tells
  // same_instant not to rely on utc.
  if (zone.empty()) return instant;
  instant.zoned = true;
  if (zone[0] == 'Z') return instant;
  if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
  std::size_t at = 1;
  const auto hours = date_digits(zone, at, 2);
  if (!hours) return std::nullopt;
  // The separator may be an apostrophe, a colon or nothing, and the minutes may be missing:
  // "+02'00'", "+02:00", "+0200" and "+02" all give 7200 seconds.
  if (at < zone.size() && (zone[at] == '\'' || zone[at] == ':')) ++at;
  const unsigned minutes = date_digits(zone, at, 2).value_or(0);
  const std::int64_t offset = (static_cast<std::int64_t>(*hours) * 60 + minutes) * 60;
  // A zone ahead of UTC has to be taken off the clock: 12:00 at +02:00 is 10:00 in UTC, and 12:00
  // at -05:00 is 17:00.
  instant.utc -= zone[0] == '+' ? offset : -offset;
  return instant;
}

// D:YYYYMMDDHHmmSSOHH'mm', every part after the year optional.
std::optional<DateInstant> pdf_date_instant(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.starts_with("D:")) text.remove_prefix(2);
  std::size_t at = 0;
  // Month and day start at 1, so a date of only a year means the first of January at midnight.
  std::array<unsigned, 6> fields{0, 1, 1, 0, 0, 0};
  const auto year = date_digits(text, at, 4);
  if (!year) return std::nullopt;
  fields[0] = *year;
  for (std::size_t i = 1; i < 6; ++i) {
    const auto value = date_digits(text, at, 2);
    // The first part that isn't two digits ends the fields, and the rest is the time zone. In
    // D:20240115+01'00' the hour fails at "+", so the time is midnight and "+01'00'" goes to
    // instant_of.
    if (!value) break;
    fields[i] = *value;
  }
  return instant_of(fields, text.substr(at));
}

// YYYY-MM-DDThh:mm:ss.sTZD, every part after the year optional; a
// fraction of a second is not kept, as a PDF date can't hold one.
std::optional<DateInstant> xmp_date_instant(std::string_view text) {
  text = base::trim_white_space(text);
  std::size_t at = 0;
  std::array<unsigned, 6> fields{0, 1, 1, 0, 0, 0};
  const auto year = date_digits(text, at, 4);
  if (!year) return std::nullopt;
  fields[0] = *year;
  // The first place is never compared, because the year has no separator and is read before the
  // loop.
  constexpr std::array<char, 6> separators = {0, '-', '-', 'T', ':', ':'};
  for (std::size_t i = 1; i < 6; ++i) {
    // A different character isn't an error here: it may begin the fraction or the time zone, and
    // the code after the loop deals with it.
    if (at >= text.size() || text[at] != separators[i]) break;
    std::size_t next = at + 1;
    const auto value = date_digits(text, next, 2);
    // Once the separator is there its digits are required, so "2024-0" is refused instead of being
    // read as 2024.
    if (!value) return std::nullopt;
    fields[i] = *value;
    at = next;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  return instant_of(fields, text.substr(at));
}

// Two dates name one instant; where either lacks a time zone the clocks as
// written are compared.
bool same_instant(const DateInstant& a, const DateInstant& b) {
  // 12:00 at +02:00 and 10:00Z agree by their UTC values. If one of them had no zone, 12:00 and
  // 10:00 would be compared as written and differ.
  return a.zoned && b.zoned ? a.utc == b.utc : a.wall == b.wall;
}

// Info's dates against their XMP equivalents where both are present,
// compared as instants. The texts (Producer, Title...) are left alone: a
// PDF/A-2 file may give Info texts of its own, as the reference suite's
// passing file for the information dictionary does.
void check_info_agrees_with_xmp(const pdf::CosDocument& document, std::string_view packet,
                                std::vector<PdfaFinding>& findings) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> dates = {
      {{"CreationDate", "xmp:CreateDate"}, {"ModDate", "xmp:ModifyDate"}}};
  for (const auto& [key, property] : dates) {
    const std::optional<std::string> info = info_text(document, key);
    // The packet is searched only when the Info entry exists, so one test below covers a date
    // missing on either side.
    const std::optional<std::string> xmp = info ? raw_xmp_value(packet, property) : std::nullopt;
    if (!xmp) continue;
    const auto info_instant = pdf_date_instant(*info);
    const auto xmp_instant = xmp_date_instant(*xmp);
    // A date that doesn't read is the value checks' to find.
    if (!info_instant || !xmp_instant || same_instant(*info_instant, *xmp_instant)) continue;
    add_finding(findings, "6.6.3", "The document information entry {} doesn't agree with its XMP equivalent",
                std::string(key), std::nullopt, true);
  }
}

}  // namespace

// Reads the level from the packet's own claim, without checking that the file keeps to it. Part 3
// gives Pdfa3b for conformance A, B or U, and part 2 gives Pdfa2u for A as well as U. The
// comparison is exact, so a lower-case "b" declares no level.
std::optional<PdfaLevel> declared_pdfa_level(const pdf::CosDocument& document) {
  const auto packet = catalog_packet(document, catalog_dictionary(document));
  if (!packet) return std::nullopt;
  const auto part = pdfaid_value(*packet, "part");
  const auto conformance = pdfaid_value(*packet, "conformance");
  if (!part || !conformance) return std::nullopt;
  if (*part == "3" && (*conformance == "A" || *conformance == "B" || *conformance == "U"))
    return PdfaLevel::Pdfa3b;
  if (*part != "2") return std::nullopt;
  if (*conformance == "B") return PdfaLevel::Pdfa2b;
  if (*conformance == "U" || *conformance == "A") return PdfaLevel::Pdfa2u;
  return std::nullopt;
}

// Loads every object for this one run; a caller that already has the list can use the other
// function directly.
std::vector<PdfaFinding> check_pdfa_document(const pdf::CosDocument& document, PdfaLevel level,
                                             const content::PageListLimits& limits) {
  return check_pdfa_document_objects(document, level, list_all_objects(document), limits);
}

// The objects have to be those of the same document, since their ids are matched with the
// annotations, the drawn content and the associated files. Findings are appended stage by stage
// and only made unique at the end.
std::vector<PdfaFinding> check_pdfa_document_objects(const pdf::CosDocument& document,
                                                     PdfaLevel level, const ObjectList& objects,
                                                     const content::PageListLimits& limits) {
  std::vector<PdfaFinding> findings;
  // 1-3: the XMP identification and the title.
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  if (const auto packet = catalog_packet(document, catalog)) {
    // The packet's stream says what it is, as ISO 32000-1 (14.3.2) requires
    // of a metadata stream.
    pdf::SharedObject mh;
    const pdf::CosObject* metadata = detail::resolved_entry(document, catalog, "Metadata", mh);
    // No null test is needed here: the packet was read from this same Metadata entry, so it is
    // known to resolve to a stream.
    const pdf::CosDictionary& metadata_dict = metadata->as_stream()->dict;
    // An absent name compares unequal to the text, so a missing Type or Subtype is reported just
    // like a wrong one.
    if (detail::resolved_name(document, metadata_dict, "Type") != "Metadata" ||
        detail::resolved_name(document, metadata_dict, "Subtype") != "XML") {
      add_finding(findings, "6.6.2.1", "The catalog's metadata stream doesn't have Type Metadata and Subtype XML",
                  std::nullopt, std::nullopt, true);
    }
    const auto part = pdfaid_value(*packet, "part");
    const auto conformance = pdfaid_value(*packet, "conformance");
    // Both values have to match the level being checked, so a file that correctly declares another
    // level is reported as well.
    const bool identified = part && *part == pdfa_level_part(level) && conformance &&
                            *conformance == pdfa_level_conformance(level);
    if (!identified) {
      add_finding(findings, "6.6.4", "The metadata doesn't identify the file as {}",
                  std::string(pdfa_level_name(level)), std::nullopt, true);
    }
    check_info_agrees_with_xmp(document, *packet, findings);
    // One identification: a property given twice may be read either way.
    if (packet->size() <= packet_decode_limit) {
      // Only a packet that parses can be counted; the text search used for values stops at its
      // first match and wouldn't notice a second one.
      if (const auto tree = xmp::parse_xmp_xml(*packet)) {
        for (const std::string_view name : {"part", "conformance", "amd", "corr"}) {
          if (xmp::count_pdfaid_properties(*tree, xmp::root_namespace_scope(), name) > 1) {
            add_finding(findings, "6.6.4", "The metadata gives pdfaid:{} more than once", std::string(name),
                        std::nullopt, true);
          }
        }
      }
    }
  } else {
    add_finding(findings, "6.6.2.1", "The document has no XMP metadata", std::nullopt, std::nullopt, true);
  }
  // 4-6: file structure.
  const FileHeaderState header = check_file_header(document);
  if (header.header_bad) {
    add_finding(findings, "6.1.2", "The file doesn't start with a %PDF-1.0 to %PDF-1.7 header line",
                std::nullopt, std::nullopt, true);
  }
  if (header.comment_bad) {
    add_finding(findings, "6.1.2", "The file header isn't followed by a comment of four bytes above 127",
                std::nullopt, std::nullopt, true);
  }
  switch (file_identifier_state(document)) {
    case FileIdentifierState::Missing:
      add_finding(findings, "6.1.3", "The trailer has no file identifier (ID)", std::nullopt, std::nullopt, true);
      break;
    case FileIdentifierState::Malformed:
      add_finding(findings, "6.1.3", "The file identifier (ID) in the trailer isn't two non-empty strings",
                  std::nullopt, std::nullopt, true);
      break;
    case FileIdentifierState::Valid:
      break;
  }
  // The presence of the entry is enough, whatever its value.
  if (document.trailer().get("Encrypt") != nullptr) {
    add_finding(findings, "6.1.3", "The document is encrypted", std::nullopt, std::nullopt, true);
  }
  // Written anew, the trailer may become a cross-reference stream's
  // dictionary, its entries with it.
  if (document_written_anew(document) &&
      std::any_of(std::begin(trailer_external_data_keys), std::end(trailer_external_data_keys),
                  [&](std::string_view key) { return document.trailer().get(key) != nullptr; })) {
    add_finding(findings, "6.1.7.1", "A stream refers to an external file", std::nullopt, std::nullopt, true);
  }
  check_optional_content(document, catalog, findings);
  // A file read as it is whose cross-reference chain couldn't be read
  // where its trailers point was rebuilt from its object headers: its
  // offsets were no guide to its objects.
  if (!document_written_anew(document) && document.xref_links().empty() && !document.bytes().empty()) {
    add_finding(findings, "6.1.4",
                "The cross-reference data can't be read where the trailers point (startxref, Prev); the file was read "
                "by its object headers",
                std::nullopt, std::nullopt, true);
  }
  if (data_after_end_of_file(document)) {
    add_finding(findings, "6.1.3", "Data follows the file's last end-of-file marker (%%EOF)", std::nullopt,
                std::nullopt, true);
  }
  check_stream_framing(document, findings);
  check_object_hex_strings(document, findings);
  check_packet_headers(document, objects, findings);
  // 7: the XMP schemas.
  xmp::check_xmp_schemas(document, objects, findings);
  // 8: output intents and the device colour that content paints in.
  check_output_intents(document, findings);
  // The survey comes first, as judge_unpainted_content and the content checks after it all work on
  // its result.
  DrawnContent drawn = survey_drawn_content(document);
  judge_unpainted_content(document, objects, drawn);
  const OutputIntentState intent = output_intent_state(document);
  if (drawn.unreadable) {
    add_finding(findings, "6.2.3", "Some content could not be read for device colour", std::nullopt,
                std::nullopt, false);
  }
  check_device_colour(drawn, intent, findings);
  check_icc_based_profiles(document, drawn.icc_profiles, findings);
  if (drawn.icc_cmyk_overprint) {
    add_finding(findings, "6.2.4.2",
                "An ICCBased CMYK colour space is painted in with overprinting on and overprint mode 1",
                std::nullopt, std::nullopt, true);
  }
  if (drawn.inline_lzw) {
    add_finding(findings, "6.1.10", "An inline image uses LZW compression", std::nullopt, std::nullopt, true);
  }
  if (drawn.malformed_hex_string) {
    add_finding(findings, "6.1.6",
                "A hexadecimal string in content has an odd number of digits, or bytes other than digits and white "
                "space",
                std::nullopt, std::nullopt, false);
  }
  for (const std::string& name : drawn.rendering_intents) {
    add_finding(findings, "6.2.5", "Content sets the rendering intent {}, which isn't a standard one", name,
                std::nullopt, false);
  }
  if (drawn.rendering_intent_not_name) {
    add_finding(findings, "6.2.5", "Content sets a rendering intent that isn't a name", std::nullopt, std::nullopt,
                false);
  }
  if (drawn.inline_interpolate) {
    add_finding(findings, "6.2.8", "An inline image asks to be interpolated", std::nullopt, std::nullopt, true);
  }
  // 9: catalog actions.
  {
    const pdf::CosDictionary fresh = catalog_dictionary(document);
    if (fresh.get("AA") != nullptr) {
      add_finding(findings, "6.5.2", "The document has additional actions (/AA)", std::nullopt, std::nullopt, true);
    }
    pdf::SharedObject nh;
    const pdf::CosDictionary* names = detail::resolved_dict(document, fresh, "Names", nh);
    if (names != nullptr && names->get("JavaScript") != nullptr) {
      add_finding(findings, "6.5.1", "The document has document-level JavaScript", std::nullopt, std::nullopt, true);
    }
    pdf::SharedObject ah;
    const pdf::CosDictionary* form = detail::resolved_dict(document, fresh, "AcroForm", ah);
    if (form != nullptr) {
      const pdf::CosObject* need = form->get("NeedAppearances");
      // Only the value true asks for new appearances, so an entry that says false isn't reported.
      if (need != nullptr && need->as_boolean() != nullptr && *need->as_boolean()) {
        add_finding(findings, "6.4.1", "The form asks viewers to make appearances (NeedAppearances)",
                    std::nullopt, std::nullopt, true);
      }
      if (form->get("XFA") != nullptr) {
        add_finding(findings, "6.4.2", "The form carries an XFA form (XFA)", std::nullopt, std::nullopt, true);
      }
    }
    if (fresh.get("NeedsRendering") != nullptr) {
      add_finding(findings, "6.4.2", "The document asks viewers to lay out an XFA form (NeedsRendering)",
                  std::nullopt, std::nullopt, false);
    }
  }
  // 10: pages and the annotation page map.
  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  if (cut != content::PageListCut::None) {
    add_finding(
        findings, "6.1.13",
        "The page tree is larger than the check reads: the pages after page {} were not checked",
        std::to_string(pages.size()), std::nullopt, false);
  }
  std::map<pdf::CosObjectId, std::uint64_t> annotation_pages;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    pdf::SharedObject h;
    const pdf::CosObject* annots = detail::resolved_entry(document, pages[p].dictionary, "Annots", h);
    if (annots == nullptr || annots->as_array() == nullptr) continue;
    for (const pdf::CosObject& e : *annots->as_array()) {
      // Remembers a zero-based page index for each annotation that is an object of its own.
      // emplace keeps the first entry, so an annotation listed on several pages belongs to the
      // earliest.
      if (const pdf::CosObjectId* id = e.as_reference()) annotation_pages.emplace(*id, p);
    }
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].dictionary.get("AA") != nullptr) {
      // The text counts pages from 1 for the reader, while the finding itself carries the
      // zero-based index.
      add_finding(findings, "6.5.2", "Page {} has additional actions", std::to_string(p + 1), p, true);
    }
  }
  // 11, 12: transparency.
  bool no_pdfa_intent = true;
  {
    pdf::SharedObject h;
    const pdf::CosObject* intents = detail::resolved_entry(document, catalog, "OutputIntents", h);
    if (intents != nullptr && intents->as_array() != nullptr) {
      for (const pdf::CosObject& e : *intents->as_array()) {
        pdf::SharedObject ih;
        const pdf::CosDictionary* d = resolved(document, e, ih).dictionary_or_stream_dict();
        if (d == nullptr) continue;
        const pdf::CosObject* s = d->get("S");
        pdf::SharedObject ph;
        const pdf::CosObject* profile = detail::resolved_entry(document, *d, "DestOutputProfile", ph);
        if (s != nullptr && s->is_name("GTS_PDFA1") && profile != nullptr && profile->as_stream() != nullptr) {
          no_pdfa_intent = false;
          break;
        }
      }
    }
  }
  // What each page paints: a graphics state or form that resources name
  // but nothing paints with takes no part in how the page looks.
  for (std::size_t p = 0; p < pages.size() && p < drawn.page_transparency.size(); ++p) {
    const pdf::CosDictionary& page = pages[p].dictionary;
    const TransparencySummary& painted = drawn.page_transparency[p];
    for (const std::string& mode : painted.blend_modes) {
      add_finding(findings, "6.2.10", "A graphics state uses the blend mode {}, which ISO 32000-1 doesn't define",
                  mode, p, false);
    }
    // Either remedy is enough: a PDF/A intent with a profile, or a page group whose blending space
    // is device-independent.
    if (painted.uses_transparency && no_pdfa_intent && !blending_space_is_independent(document, page)) {
      add_finding(findings, "6.2.10",
                  "Page {} has transparency but no device-independent blending colour space or PDF/A output intent",
                  std::to_string(p + 1), p, false);
    }
  }
  // Transparency groups blend in device colour only where the output intent
  // or a Default colour space describes it.
  if (intent.kind != OutputIntentState::Kind::None) {
    for (const GroupSpaceUse& group : drawn.group_spaces) {
      if (group.covered || device_family_allowed(group.family, intent)) continue;
      add_finding(findings, "6.2.10", "A transparency group blends in {}, which the PDF/A output intent doesn't describe",
                  std::string(family_space_name(group.family)), std::nullopt, false);
    }
  }
  // 13: the object checks and the fonts text is shown in.
  for (const auto& [id, object] : objects) {
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const auto page = annotation_pages.find(id);
    const bool on_page = page != annotation_pages.end();
    // An object that isn't an annotation of a listed page gets page 0 with on_page false, so the
    // number means something only when on_page is true.
    check_pdfa_objects(document, level, *dict, *object, on_page, on_page ? page->second : 0, findings);
  }
  // The cross-reference stream of the file's last section is a stream of
  // the file that no entry may list.
  if (const std::optional<XrefStreamObject> xref_stream = last_xref_stream(document)) {
    // The object is used as a stream without a test, which relies on last_xref_stream returning
    // nothing but streams.
    check_pdfa_objects(document, level, xref_stream->object.as_stream()->dict, xref_stream->object, false, 0, findings);
  }
  check_fonts(document, drawn.fonts, findings);
  // Text that maps to Unicode is a demand of this level alone; the general font checks above run
  // for every level.
  if (level == PdfaLevel::Pdfa2u) check_text_unicode(document, drawn.fonts, findings);
  // PDF/A-3: every embedded file is associated with the document or a part.
  if (level == PdfaLevel::Pdfa3b) {
    const std::set<pdf::CosObjectId> associated = associated_files(document);
    for (const auto& [id, object] : objects) {
      const pdf::CosDictionary* dict = object->as_dictionary();
      // The ids are compared, which works only for specifications that are objects of their own.
      // Those written inside other objects have no id and are handled in the next loop.
      if (dict == nullptr || !embeds_files(*dict) || associated.contains(id)) continue;
      add_finding(findings, "6.8", "An embedded file isn't associated with the document or a part of it (AF)",
                  std::nullopt, std::nullopt, true);
    }
  }
  // File specifications written directly into another object (the
  // EmbeddedFiles name tree, an annotation's FS, an action's F, an AF
  // array) are no objects of their own: judged here, and for PDF/A-3
  // associated only where they stand in an AF array, since AF can't name
  // them elsewhere.
  for (const auto& [id, object] : objects) {
    std::vector<WrittenSpecification> written;
    // The results point into the object, which the list keeps loaded while they are used.
    collect_embedded_specifications(*object, 0, written);
    for (const WrittenSpecification& spec : written) {
      // The search also returns the object itself when it is a specification. That one was already
      // checked as a listed object, so it is told apart by its address and skipped.
      if (spec.value == object.get()) continue;
      const pdf::CosDictionary& dict = *spec.value->dictionary_or_stream_dict();
      check_pdfa_objects(document, level, dict, *spec.value, false, 0, findings);
      if (level == PdfaLevel::Pdfa3b && embeds_files(dict) && !spec.associated) {
        add_finding(findings, "6.8", "An embedded file isn't associated with the document or a part of it (AF)",
                    std::nullopt, std::nullopt, true);
      }
    }
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    pdf::SharedObject h;
    const pdf::CosObject* annots = detail::resolved_entry(document, pages[p].dictionary, "Annots", h);
    if (annots == nullptr || annots->as_array() == nullptr) continue;
    for (const pdf::CosObject& e : *annots->as_array()) {
      // Takes only annotations written directly in the array. A reference isn't a dictionary and
      // is passed over, because its object was checked above with the page from annotation_pages.
      if (const pdf::CosDictionary* d = e.as_dictionary()) check_pdfa_objects(document, level, *d, e, true, p, findings);
    }
  }
  // 14, 15: implementation limits and CMaps.
  ContentLimitFlags flags;
  check_limits(document, objects, pages, drawn, flags);
  if (flags.integer_out_of_range) {
    add_finding(findings, "6.1.13", "An integer is outside the 32-bit range", std::nullopt, std::nullopt, false);
  }
  if (flags.real_out_of_range) {
    add_finding(findings, "6.1.13",
                "A real number is outside \u00b13.403 \u00d7 10\u00b3\u2078, or nonzero but within \u00b11.175 \u00d7 "
                "10\u207b\u00b3\u2078",
                std::nullopt, std::nullopt, false);
  }
  if (flags.string_too_long) {
    add_finding(findings, "6.1.13", "A string is longer than 32767 bytes", std::nullopt, std::nullopt, false);
  }
  check_cmaps(document, objects, findings);
  if (flags.name_too_long) {
    add_finding(findings, "6.1.13", "A name is longer than 127 bytes", std::nullopt, std::nullopt, false);
  }
  // 16: page boundaries.
  static constexpr std::string_view boxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::string_view key : boxes) {
      const pdf::CosObject* value = pages[p].dictionary.get(key);
      if (value == nullptr) continue;
      pdf::SharedObject h;
      const pdf::CosArray* array = resolved(document, *value, h).as_array();
      if (array == nullptr) continue;
      std::vector<double> numbers;
      for (const pdf::CosObject& e : *array) {
        // Elements that aren't numbers are dropped, and a box that doesn't come to four numbers is
        // left to other checks.
        if (auto v = pdf::resolved_is_number(document, e)) numbers.push_back(*v);
      }
      if (numbers.size() != 4) continue;
      // The corners may be given in either order, so the absolute difference is the size: [612 792
      // 0 0] measures 612 by 792. A box [0 0 2 100] is 2 wide and is reported.
      if (bad_extent(std::abs(numbers[2] - numbers[0])) || bad_extent(std::abs(numbers[3] - numbers[1]))) {
        add_finding(findings, "6.1.13", "Page {} has a boundary smaller than 3 or larger than 14400 units",
                    std::to_string(p + 1), p, false);
        // The finding names the page and not the box, so the remaining boxes of this page would
        // add nothing.
        break;
      }
    }
  }
  // 17: spot colours.
  {
    // One scan is used for all objects, so that Separation spaces with the same name are compared
    // even when they stand in different objects. The decoding budget and the number of comparisons
    // bound the work for the whole document, and the names are read out after the last object.
    ColourSpaceScan scan{document,
                         EquivalenceContext{document, {}, pdf::new_decode_budget(spot_colour_budget, 0),
                                            spot_colour_comparisons},
                         {},
                         {},
                         {}};
    for (const auto& [id, object] : objects) scan_colour_spaces(scan, *object, 0);
    for (const std::string& name : scan.inconsistent_separations) {
      add_finding(findings, "6.2.4.4",
                  "Separation colour spaces named {} differ in their alternate space or tint transform", name,
                  std::nullopt, false);
    }
    for (const std::string& name : scan.missing_colorants) {
      add_finding(findings, "6.2.4.4", "The spot colour {} of a DeviceN colour space isn't in its Colorants dictionary",
                  name, std::nullopt, false);
    }
  }
  // 18: graphics states.
  {
    // Unlike the colour space scan, this one starts at the trailer and goes on through the queue
    // of ids that the scan fills, so an object that nothing refers to isn't judged.
    GraphicsStateScan scan{document};
    scan_graphics_states(scan, pdf::CosObject::dictionary(document.trailer()), 0);
    // The loop ends when the queue runs dry. Since PDF objects may refer back to each other, it
    // relies on the scan not queueing the same id again and again.
    while (!scan.queue.empty()) {
      // Copied before pop_front, which destroys the element in the queue.
      const pdf::CosObjectId id = scan.queue.front();
      scan.queue.pop_front();
      const pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
      scan_graphics_states(scan, *loaded, 0);
    }
    // Turns a flag of the finished scan into one finding for the document, so it must not be
    // called before the queue is empty.
    const auto flag = [&](bool set, std::string_view text) {
      if (set) add_finding(findings, "6.2.5", text, std::nullopt, std::nullopt, false);
    };
    flag(scan.has_tr, "A graphics state has a transfer function (TR)");
    flag(scan.has_tr2, "A graphics state has a transfer function (TR2) other than Default");
    flag(scan.has_htp, "A graphics state has a halftone phase (HTP)");
    for (const std::int64_t t : scan.halftone_types) {
      add_finding(findings, "6.2.5", "A halftone has type {}: only types 1 and 5 are allowed", std::to_string(t),
                  std::nullopt, false);
    }
    flag(scan.halftone_type_missing, "A halftone's HalftoneType is missing or isn't an integer");
    flag(scan.has_halftone_name, "A halftone has a HalftoneName");
    flag(scan.misplaced_transfer_function,
         "A halftone has a transfer function, which only a non-primary colorant's halftone may have");
    for (const std::string& name : scan.colorants_without_transfer) {
      add_finding(findings, "6.2.5", "The halftone for the colorant {} has no transfer function", name,
                  std::nullopt, false);
    }
    for (const std::string& name : scan.rendering_intents) {
      add_finding(findings, "6.2.5", "A graphics state has the rendering intent {}, which isn't a standard one",
                  name, std::nullopt, false);
    }
    flag(scan.rendering_intent_not_name, "A graphics state has a rendering intent that isn't a name");
  }
  // Several stages can meet the same problem, and loops over objects may repeat a text that has no
  // page, so repeats are removed once everything is gathered.
  return deduplicate_findings(std::move(findings));
}

}  // namespace varnosta::preflight
