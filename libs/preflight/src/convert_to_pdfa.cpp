/*
 * Turns an open PDF document into PDF/A in place and reports what was changed and what still
 * stands against the level asked for. convert_to_pdfa mends the trailer first, then edits a
 * working copy of the catalog and stores it once, then runs repairs on the stored document, and
 * last checks the objects a save would write. The Info dictionary is the source of the new XMP
 * packet, so its texts are cleaned and completed before build_pdfa_packet reads them.
 * keep_xmp_dates_in_step instead edits dates within a packet already there; both ways take their
 * dates through packet_date.
 */
#include "preflight/convert_to_pdfa.hpp"

#include "base/utf8.hpp"
#include "organize/object_remap.hpp"
#include "organize/xmp.hpp"
#include "pdf/apply_security.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "pdf/value_helpers.hpp"
#include "pdf/writer.hpp"
#include "preflight/conversion_repairs.hpp"
#include "preflight/device_colour.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/font_repairs.hpp"
#include "preflight/object_repairs.hpp"
#include "preflight/optional_content.hpp"
#include "preflight/srgb_profile.hpp"
#include "preflight/text_unicode.hpp"
#include "preflight/xmp/schema_check.hpp"
#include "preflight/xmp/value_tests.hpp"
#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace varnosta::preflight {
namespace {

// Adds to the report lines alone, and nothing when the optional is empty. The note lambda in
// convert_to_pdfa is the other way in: it puts a line among the notes as well.
void push_report_line(std::vector<std::string>& lines, std::optional<std::string> line) {
  if (line) lines.push_back(std::move(*line));
}

// Accepts 1.0 to 1.7, judged by the first three characters. With 1.4 the rewritten header keeps
// its version; 2.0 or 1.8 fails here and convert_to_pdfa sets 1.7.
bool good_version(std::string_view v) {
  return v.size() >= 3 && v[0] == '1' && v[1] == '.' && v[2] >= '0' && v[2] <= '7';
}

// Both halves hold the same 16 bytes, computed from the document's bytes, so the same input gives
// the same identifier. convert_to_pdfa may put the file's own first string back into element 0.
pdf::CosObject new_file_identifier(const pdf::CosDocument& document) {
  const std::array<std::uint8_t, 16> id = pdf::file_id_from_bytes(document.bytes(), 0);
  const std::string bytes(id.begin(), id.end());
  return pdf::CosObject::array({pdf::CosObject::string(bytes, true), pdf::CosObject::string(bytes, true)});
}

// Ends with the Description element still open: build_pdfa_packet adds the PDF/A identification
// and the body there, and packet_tail closes the elements in reverse order. A property with a
// prefix not declared here would make the packet badly formed XML, so a new schema needs its
// namespace added to this text.
const std::string_view packet_head =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n"
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
// The value w marks the packet as writable. Only one line end stands before the trailer, so a
// packet built here has no padding for give_up_padding to draw on.
const std::string_view packet_tail =
    "  </rdf:Description>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// A packet text: what XML 1.0 can hold, escaped.
std::string packet_text(std::string_view text) { return xml_escape_text(drop_xml_forbidden_characters(text)); }

// An XMP date of a PDF date, kept only when it is a valid XMP Date.
std::optional<std::string> packet_date(std::string_view pdf_date) {
  auto date = pdf_date_to_xmp(pdf_date);
  static constexpr xmp::XmpValueType date_type = xmp::simple_type(xmp::XmpKind::Date);
  if (!date || !xmp::xmp_text_matches_type(date_type, *date)) return std::nullopt;
  return date;
}

// The Info texts that the packet mirrors, written again without the
// characters XML 1.0 can't hold (a NUL ending a title, say), so that the
// two stay equal; the packet could carry them no other way. An Info entry
// that needs no change is left as it is.
// An Info dictionary that is also a part of the catalog (some writers made
// the form dictionary the Info) gets an object of its own holding the
// document information entries, so that its dates change nothing else and
// readers that take the object for the form's find the Info too.
void separate_shared_info(pdf::CosDocument& document, const pdf::CosDictionary& catalog) {
  // Only an Info held by reference can be shared with the catalog; a missing or direct one ends
  // the work here.
  const pdf::CosObject* info = document.trailer().get("Info");
  const pdf::CosObjectId* id = info == nullptr ? nullptr : info->as_reference();
  if (id == nullptr) return;
  // An Info naming an object the file lacks, or no dictionary, is none: the
  // edit's date makes a new one.
  if (pdf::get_object(document, id->number, id->generation)->dictionary_or_stream_dict() == nullptr) {
    // Taking the entry out matters to clean_info_texts, which gives up on an Info that is there
    // but isn't a dictionary. With no entry at all it starts from an empty dictionary and can
    // still fill it from the old packet.
    document.remove_trailer_entry("Info");
    return;
  }
  // Compares the catalog's direct entries only, by object number and generation. With Info 5 0 R
  // and AcroForm 5 0 R the object is shared; a reference deeper within some entry's value isn't
  // looked for.
  const bool shared = std::any_of(catalog.entries().begin(), catalog.entries().end(), [&](const pdf::DictEntry& entry) {
    const pdf::CosObjectId* value = entry.value.as_reference();
    return value != nullptr && *value == *id;
  });
  if (!shared) return;
  const pdf::SharedObject loaded = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* d = loaded->dictionary_or_stream_dict();
  if (d == nullptr) return;
  pdf::CosDictionary own;
  // The values go over as they stand, references included. Other keys, such as a form's Fields,
  // stay behind in the old object, which the catalog still names.
  for (const std::string_view key :
       {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped"}) {
    if (const pdf::CosObject* value = d->get(key)) pdf::dict_set(own, std::string(key), *value);
  }
  const std::uint32_t n = organize::insert_new_object(document, pdf::CosObject::dictionary(std::move(own)));
  document.set_trailer_entry("Info", pdf::CosObject::reference(n, 0));
}

// Works on a copy of Info and stores it only if some text changed. A title of "Plan" with a NUL
// after it is written again as "Plan", and a title found only in the old packet is added. Dates
// aren't handled here. It has to run while the document's stored catalog still leads to the old
// packet, and before build_pdfa_packet, which reads Info alone.
void clean_info_texts(pdf::CosDocument& document) {
  const pdf::CosObject* info = document.trailer().get("Info");
  pdf::SharedObject holder;
  const pdf::CosObject* resolved_info = info == nullptr ? nullptr : &detail::resolved(document, *info, holder);
  const pdf::CosDictionary* d = resolved_info == nullptr ? nullptr : resolved_info->dictionary_or_stream_dict();
  // An Info that is present but doesn't resolve to a dictionary is left alone; a missing one goes
  // on with an empty copy.
  if (info != nullptr && d == nullptr) return;
  pdf::CosDictionary copy = d == nullptr ? pdf::CosDictionary{} : *d;
  bool changed = false;
  // The document is not changed within the loop: its packet is decoded once.
  organize::XmpPacketCache cache;
  for (const std::string_view key : {"Title", "Author", "Subject", "Keywords", "Producer", "Creator"}) {
    std::optional<std::string> text = info_text(document, key);
    // A description only the old packet gave (some writers keep their only
    // copy there) goes into Info too, so that the two agree and a reader of
    // either finds it.
    const bool from_packet = !text;
    // info_text gives nothing for an empty string too, so an Info entry with no text in it is also
    // looked up in the packet.
    if (from_packet) text = organize::read_document_metadata(document, key, cache);
    if (!text) continue;
    const std::string cleaned = drop_xml_forbidden_characters(*text);
    // A text that came from Info and needs no cleaning is skipped, which keeps its bytes and
    // encoding. One from the packet is written even if cleaning changed nothing, since Info lacks
    // it.
    if (!from_packet && cleaned == *text) continue;
    pdf::dict_set_string(copy, std::string(key), pdf::encode_text_string(cleaned));
    changed = true;
  }
  if (!changed) return;
  // Where the copy goes depends on how Info was held: a new object for none, the trailer itself
  // for a direct dictionary, and the same object number for a reference, so that whatever else
  // names that object still finds it.
  if (info == nullptr) {
    const std::uint32_t n = organize::insert_new_object(document, pdf::CosObject::dictionary(std::move(copy)));
    document.set_trailer_entry("Info", pdf::CosObject::reference(n, 0));
    return;
  }
  const pdf::CosObjectId* id = info->as_reference();
  if (id == nullptr) {
    document.set_trailer_entry("Info", pdf::CosObject::dictionary(std::move(copy)));
    return;
  }
  // An Info object that is a stream keeps its data and gets only its dictionary replaced.
  if (const pdf::CosStream* stream = resolved_info->as_stream()) {
    (void)pdf::replace_object(document, id->number, id->generation,
                              pdf::CosObject::stream(pdf::CosStream{std::move(copy), stream->data}));
  } else {
    (void)pdf::replace_object(document, id->number, id->generation, pdf::CosObject::dictionary(std::move(copy)));
  }
}

// The white space before the packet's trailer that writers leave for
// edits made in place, shortened by what an edit added or lengthened by
// what it took away, so that the packet keeps its length where it has
// such padding.
void give_up_padding(std::string& packet, std::size_t old_size) {
  if (packet.size() == old_size) return;
  // Searches from the end, so that the trailer itself is found. Without one there is no place
  // known to be padding, and the packet keeps its new length.
  const std::size_t trailer = packet.rfind("<?xpacket end=");
  if (trailer == std::string::npos) return;
  std::size_t start = trailer;
  while (start > 0 && (packet[start - 1] == ' ' || packet[start - 1] == '\n' || packet[start - 1] == '\r' ||
                       packet[start - 1] == '\t')) {
    --start;
  }
  // One line end stays before the trailer.
  const std::size_t spare = trailer - start > 1 ? trailer - start - 1 : 0;
  // A single white space character or none doesn't count as padding, so such a packet isn't
  // lengthened either.
  if (spare == 0) return;
  if (packet.size() < old_size) {
    packet.insert(start, old_size - packet.size(), ' ');
    return;
  }
  // Erasing starts at the front of the run, which leaves its last character, next to the trailer,
  // in place.
  packet.erase(start, std::min(spare, packet.size() - old_size));
}

}  // namespace

// Gives one value for every way a text can be lacking: no Info, an Info that is no dictionary, no
// entry, a value that is no string, or an empty text. Callers can therefore treat an empty title
// as no title.
std::optional<std::string> info_text(const pdf::CosDocument& document, std::string_view key) {
  const pdf::CosObject* info = document.trailer().get("Info");
  if (info == nullptr) return std::nullopt;
  // The pointers below may point into objects that holder and vh keep loaded, so both must outlive
  // the last use of d and value.
  pdf::SharedObject holder;
  const pdf::CosDictionary* d = detail::resolved(document, *info, holder).dictionary_or_stream_dict();
  if (d == nullptr) return std::nullopt;
  pdf::SharedObject vh;
  const pdf::CosObject* value = detail::resolved_entry(document, *d, key, vh);
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  std::string text = pdf::decode_text_string(value->as_string()->bytes);
  if (text.empty()) return std::nullopt;
  return text;
}

// Goes through the text once, so the ampersand of an entity it has just written isn't escaped
// again. The apostrophe is left alone: the result fits element content and values in double
// quotes, not values in single quotes. Characters that XML forbids altogether pass through, which
// is why packet_text drops them first.
std::string xml_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Rewrites the form of a date without testing its ranges: a month of 13 comes out as 13, and
// packet_date does the refusing. D:20240315093000+01'30' becomes 2024-03-15T09:30:00+01:30, and
// D:2024 becomes 2024-01-01T00:00:00Z.
std::optional<std::string> pdf_date_to_xmp(std::string_view text) {
  std::string_view s = base::trim_white_space(text);
  while (s.starts_with("D:")) s.remove_prefix(2);
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  // The year is the one part with no fallback, so fewer than four leading digits give no date.
  if (n < 4) return std::nullopt;
  // Fourteen digits reach from the year to the seconds; further ones are ignored. The count n
  // stays uncut, because the zone is looked for after the whole run of digits.
  const std::string_view digits = s.substr(0, std::min<std::size_t>(n, 14));
  // A part counts only when both its digits are there. In 202403151 the hour would need digits 8
  // and 9 but only nine digits exist, so it falls back to 00 rather than being read from the lone
  // 1.
  const auto field = [&](std::size_t at, std::string_view fallback) {
    return at + 2 <= digits.size() ? digits.substr(at, 2) : fallback;
  };
  std::string zone = "Z";
  // The zone sign has to follow the digits directly. Anything else there, a Z or the end of the
  // text included, leaves the zone as Z.
  if (n < s.size() && (s[n] == '+' || s[n] == '-')) {
    std::string zone_digits;
    // Taking the digits alone skips the apostrophes PDF puts round the minutes: 01'30' gives 0130,
    // so hours 01 and minutes 30. With 05 alone the minutes are 00.
    for (const char c : s.substr(n + 1)) {
      if (c >= '0' && c <= '9') zone_digits.push_back(c);
    }
    const std::string hours = zone_digits.size() >= 2 ? zone_digits.substr(0, 2) : "00";
    const std::string minutes = zone_digits.size() >= 4 ? zone_digits.substr(2, 2) : "00";
    zone = fmt::format("{}{}:{}", s[n], hours, minutes);
  }
  return fmt::format("{}-{}-{}T{}:{}:{}{}", digits.substr(0, 4), field(4, "01"), field(6, "01"), field(8, "00"),
                     field(10, "00"), field(12, "00"), zone);
}

// Writes a whole new packet from Info and takes nothing from the old one, so a property outside
// the lines below isn't carried over. The modification date, when given, is a PDF date and goes
// before Info's ModDate.
std::string build_pdfa_packet(const pdf::CosDocument& document, PdfaLevel level,
                              const std::optional<std::string>& modification_date) {
  std::string body;
  const auto line = [&body](std::string_view text) {
    body += "   ";
    body += text;
    body += '\n';
  };
  // Info holds by now what only the old packet gave (see clean_info_texts).
  const auto text_line = [&](std::string_view key, std::string_view open, std::string_view close) {
    // An absent or empty text writes no element at all, so the packet has no empty properties that
    // Info lacks.
    if (auto value = info_text(document, key)) line(fmt::format("{}{}{}", open, packet_text(*value), close));
  };
  text_line("Title", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">", "</rdf:li></rdf:Alt></dc:title>");
  text_line("Author", "<dc:creator><rdf:Seq><rdf:li>", "</rdf:li></rdf:Seq></dc:creator>");
  text_line("Subject", "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">",
            "</rdf:li></rdf:Alt></dc:description>");
  text_line("Keywords", "<pdf:Keywords>", "</pdf:Keywords>");
  text_line("Producer", "<pdf:Producer>", "</pdf:Producer>");
  text_line("Creator", "<xmp:CreatorTool>", "</xmp:CreatorTool>");
  // A date that doesn't turn into a valid XMP date is left out of the packet rather than written
  // wrongly.
  if (auto created = info_text(document, "CreationDate")) {
    if (auto date = packet_date(*created)) line(fmt::format("<xmp:CreateDate>{}</xmp:CreateDate>", *date));
  }
  const std::optional<std::string> modified = modification_date ? modification_date : info_text(document, "ModDate");
  if (modified) {
    if (auto date = packet_date(*modified)) line(fmt::format("<xmp:ModifyDate>{}</xmp:ModifyDate>", *date));
  }
  std::string packet(packet_head);
  packet += fmt::format("<pdfaid:part>{}</pdfaid:part>\n", pdfa_level_part(level));
  packet += fmt::format("<pdfaid:conformance>{}</pdfaid:conformance>\n", pdfa_level_conformance(level));
  packet += body;
  packet += packet_tail;
  return packet;
}

// No findings gives no text, which tells the caller that nothing stands in the way. Otherwise only
// the first finding is spelled out and the rest are counted: three findings give the first one's
// clause and message, then "(and 2 more)".
std::optional<std::string> pdfa_refusal_text(PdfaLevel level, const std::vector<PdfaFinding>& findings) {
  if (findings.empty()) return std::nullopt;
  std::string text = fmt::format("the document can't be saved as {}: {} {}", pdfa_level_name(level),
                                 findings.front().clause, findings.front().message);
  if (findings.size() > 1) text += fmt::format(" (and {} more)", findings.size() - 1);
  return text;
}

// Returns true only when a changed packet was stored. False covers the cases where the document is
// left as it was: no packet, one that can't be decoded or read, or a date that isn't valid. An
// error comes only from storing the object.
pdf::PdfResult<bool> keep_xmp_dates_in_step(pdf::CosDocument& document, std::string_view pdf_date) {
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  const auto metadata = pdf::dict_get_reference(catalog, "Metadata");
  if (!metadata) return false;
  const pdf::SharedObject object = pdf::get_object(document, metadata->number, metadata->generation);
  const pdf::CosStream* stream = object->as_stream();
  if (stream == nullptr) return false;
  auto bytes = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), packet_decode_limit);
  if (!bytes) return false;
  std::string packet(bytes->begin(), bytes->end());
  // A packet that doesn't read as XMP is left as it stands: a search
  // through its text could write into what isn't the property.
  if (!xmp::parse_xmp_xml(xmp::xmp_bytes_to_text(*bytes))) return false;
  const auto date = packet_date(pdf_date);
  if (!date) return false;
  constexpr std::string_view xmp_namespace = "http://ns.adobe.com/xap/1.0/";
  bool changed = false;
  if (auto updated = organize::update_xmp_property(packet, "xmp:ModifyDate", xmp_namespace,
                                                   organize::XmpValueKind::Simple, *date)) {
    packet = std::move(*updated);
    changed = true;
  }
  // MetadataDate is brought up to date only where the packet has it already; unlike for
  // ModifyDate, its absence is tested for first.
  if (organize::xmp_has_property(packet, "xmp:MetadataDate")) {
    if (auto updated = organize::update_xmp_property(packet, "xmp:MetadataDate", xmp_namespace,
                                                     organize::XmpValueKind::Simple, *date)) {
      packet = std::move(*updated);
      changed = true;
    }
  }
  if (!changed) return false;
  // Done once after both updates, against the size before either, so that the padding makes up for
  // their sum.
  give_up_padding(packet, bytes->size());
  pdf::CosDictionary dict = stream->dict;
  // The packet is stored as plain text, so the old filter entries would make readers decode it
  // wrongly, and the old length belongs to the old data. The dictionary's other entries stay.
  pdf::dict_remove(dict, "Filter");
  pdf::dict_remove(dict, "DecodeParms");
  pdf::dict_remove(dict, "Length");
  // Keeps the object's number and generation, so the catalog's Metadata reference needs no change.
  auto stored = pdf::replace_object(document, metadata->number, metadata->generation,
                                    pdf::CosObject::stream(pdf::new_stream(std::move(dict),
                                                                           pdf::ByteBuffer(packet.begin(), packet.end()))));
  if (!stored) return std::unexpected(stored.error());
  return true;
}

// Changes the document as it goes and undoes nothing: after an error return, the steps already
// done remain in it. Success doesn't mean the document conforms; the caller has to look at the
// findings, which pdfa_refusal_text can put into words.
pdf::PdfResult<PdfaConversion> convert_to_pdfa(pdf::CosDocument& document, PdfaLevel level,
                                               const PdfaConversionOptions& options) {
  PdfaConversion result;
  std::vector<std::string>& lines = result.lines;
  const auto note = [&result](std::string line) {
    result.notes.push_back(line);
    result.lines.push_back(std::move(line));
  };
  // 1. Encryption.
  if (document.trailer().get("Encrypt") != nullptr) {
    pdf::remove_encryption(document);
    note("Removed encryption");
  }
  // 2. The file header.
  if (const FileHeaderState header = check_file_header(document); header.header_bad || header.comment_bad) {
    if (!good_version(document.version())) pdf::set_document_version(document, "1.7");
    document.require_full_rewrite();
    push_report_line(lines, "Rewrote the file header");
  }
  // 3. The file identifier.
  if (file_identifier_state(document) != FileIdentifierState::Valid) {
    pdf::CosObject id = new_file_identifier(document);
    bool completed = false;
    if (const pdf::CosObject* old = document.trailer().get("ID")) {
      pdf::SharedObject holder;
      const pdf::CosArray* array = detail::resolved(document, *old, holder).as_array();
      if (array != nullptr && !array->empty()) {
        pdf::SharedObject fh;
        const pdf::CosString* first = detail::resolved(document, array->front(), fh).as_string();
        // A usable first string is kept, since it is the part that identifies the document across
        // its revisions; only the second becomes new. An empty first string, or one of more than
        // 32767 bytes, gives way to the new one.
        if (first != nullptr && !first->bytes.empty() && first->bytes.size() <= 32767) {
          (*id.as_array())[0] = pdf::CosObject::string(first->bytes, first->hex);
          completed = true;
        }
      }
    }
    document.set_trailer_entry("ID", std::move(id));
    push_report_line(lines, completed ? "Completed the file identifier (ID)" : "Added a file identifier (ID)");
  }
  // Entries of a stream dictionary that name external data: the document's
  // trailer takes them from a cross-reference stream, and the save writes
  // them into the one it writes.
  {
    bool removed = false;
    for (const std::string_view key : trailer_external_data_keys) {
      if (document.trailer().get(key) == nullptr) continue;
      document.remove_trailer_entry(key);
      removed = true;
    }
    if (removed) push_report_line(lines, "Removed the trailer's references to external data (F, FFilter, FDecodeParms)");
  }
  // Appearances the document lacks are drawn while NeedAppearances still
  // says which fields want them; a static form's XFA data goes before the
  // catalog is copied.
  {
    auto drawn = draw_missing_appearances(document);
    if (!drawn) return std::unexpected(drawn.error());
    if (drawn->count != 0) push_report_line(lines, fmt::format("{}: drew missing appearances", drawn->count));
    auto xfa = remove_static_xfa(document);
    if (!xfa) return std::unexpected(xfa.error());
    for (std::string& line : xfa->notes) note(std::move(line));
  }
  if (auto made = make_file_specs_indirect(document); !made) return std::unexpected(made.error());
  // 4. The catalog.
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(pdf::PdfError::syntax("no catalog", 0));
  // From here to step 11 the catalog's changes live in this copy alone. A step in between that
  // stored the catalog object itself would have its change overwritten, and one that reads the
  // catalog through the document sees it without the edits made here.
  pdf::CosDictionary catalog = catalog_dictionary(document);
  // 5. Additional actions.
  if (pdf::dict_remove(catalog, "AA")) note("Removed the document's additional actions");
  // 6. The open action.
  if (const pdf::CosObject* open = catalog.get("OpenAction")) {
    pdf::SharedObject holder;
    // An OpenAction may also be a destination, which is an array and not an action, so only a
    // dictionary is tested for forbidden actions.
    if (detail::resolved(document, *open, holder).as_dictionary() != nullptr &&
        action_value_is_forbidden(document, *open)) {
      pdf::dict_remove(catalog, "OpenAction");
      note("Removed the open action");
    }
  }
  // 7. Document-level JavaScript.
  {
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* names = detail::resolved_dict(document, catalog, "Names", holder)) {
      // The name dictionary may be an object of its own. The changed copy goes into the catalog
      // directly, and other name trees, such as that of embedded files, go with it.
      pdf::CosDictionary copy = *names;
      if (pdf::dict_remove(copy, "JavaScript")) {
        pdf::dict_set(catalog, "Names", pdf::CosObject::dictionary(std::move(copy)));
        note("Removed document-level JavaScript");
      }
    }
  }
  // Optional content configurations: named, none switching groups by
  // itself, every group in a given Order.
  if (repair_optional_content(document, catalog)) {
    push_report_line(lines, "Mended the optional content configurations (names, AS, Order)");
  }
  // 8. NeedAppearances.
  if (const pdf::CosObject* form = catalog.get("AcroForm")) {
    bool cleared = false;
    // A form held by reference is changed under its own number, so that other objects naming it
    // see the change; a direct one is changed within the catalog copy. A reference that leads to
    // no dictionary ends the conversion with an error.
    if (const pdf::CosObjectId* id = form->as_reference()) {
      const pdf::CosObjectId form_id = *id;
      const pdf::SharedObject loaded = pdf::get_object(document, form_id.number, form_id.generation);
      if (loaded->dictionary_or_stream_dict() == nullptr) {
        return std::unexpected(pdf::PdfError::not_a_dictionary(form_id));
      }
      // The loaded object is shared, so the entry is taken out of a clone, which then replaces it.
      pdf::CosObject copy = pdf::clone_object(*loaded);
      pdf::CosDictionary& dict = copy.as_stream() != nullptr ? copy.as_stream()->dict : *copy.as_dictionary();
      cleared = pdf::dict_remove(dict, "NeedAppearances").has_value();
      if (auto stored = pdf::replace_object(document, form_id.number, form_id.generation, std::move(copy)); !stored) {
        return std::unexpected(stored.error());
      }
    } else if (const pdf::CosDictionary* direct = form->as_dictionary()) {
      pdf::CosDictionary copy = *direct;
      if (pdf::dict_remove(copy, "NeedAppearances")) {
        cleared = true;
        pdf::dict_set(catalog, "AcroForm", pdf::CosObject::dictionary(std::move(copy)));
      }
    }
    if (cleared) push_report_line(lines, "Cleared NeedAppearances");
  }
  // Output intents name their profiles in the file, not outside it.
  {
    pdf::SharedObject holder;
    const pdf::CosObject* old = detail::resolved_entry(document, catalog, "OutputIntents", holder);
    if (old != nullptr && old->as_array() != nullptr) {
      pdf::CosArray intents;
      bool changed = false;
      for (const pdf::CosObject& e : *old->as_array()) {
        pdf::SharedObject h;
        const pdf::CosDictionary* intent = detail::resolved(document, e, h).as_dictionary();
        // Intents that need no change are put back as they were, references included. One that
        // names an outside profile comes back as a direct dictionary without that entry, and the
        // array's order is kept.
        if (intent == nullptr || intent->get("DestOutputProfileRef") == nullptr) {
          intents.push_back(e);
          continue;
        }
        pdf::CosDictionary copy = *intent;
        pdf::dict_remove(copy, "DestOutputProfileRef");
        intents.push_back(pdf::CosObject::dictionary(std::move(copy)));
        changed = true;
      }
      if (changed) {
        pdf::dict_set(catalog, "OutputIntents", pdf::CosObject::array(std::move(intents)));
        push_report_line(lines, "Removed output intents' references to profiles outside the file");
      }
    }
  }
  // 9. The output intent.
  {
    // DeviceCMYK gets a Default colour space later, so CMYK content takes
    // the sRGB intent too.
    const DrawnContent drawn = survey_drawn_content(document);
    // An intent is added only when the document has none and its content could be surveyed. An
    // unreadable document gets none here, and what that leaves open is up to the check at the end.
    if (output_intent_state(document).kind == OutputIntentState::Kind::None && !drawn.unreadable) {
      pdf::CosDictionary profile_dict;
      // The profile describes RGB, hence three components.
      pdf::dict_set(profile_dict, "N", pdf::CosObject::integer(3));
      const std::vector<std::uint8_t> profile = build_srgb_profile();
      const std::uint32_t p = organize::insert_new_object(
          document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(profile_dict), profile)));
      pdf::CosDictionary intent;
      pdf::dict_set(intent, "Type", pdf::new_name_object("OutputIntent"));
      // The subtype keeps the name GTS_PDFA1 in the later parts of PDF/A as well.
      pdf::dict_set(intent, "S", pdf::new_name_object("GTS_PDFA1"));
      pdf::dict_set_string(intent, "OutputConditionIdentifier", pdf::encode_text_string("sRGB IEC61966-2.1"));
      pdf::dict_set_string(intent, "Info", pdf::encode_text_string("sRGB IEC61966-2.1"));
      pdf::dict_set(intent, "DestOutputProfile", pdf::CosObject::reference(p, 0));
      pdf::CosArray intents;
      pdf::SharedObject holder;
      // Read from the working copy, not from the stored catalog, so that the references to outside
      // profiles removed above don't come back. Intents for other uses stay in front of the new
      // one.
      if (const pdf::CosObject* old = detail::resolved_entry(document, catalog, "OutputIntents", holder);
          old != nullptr && old->as_array() != nullptr) {
        intents = *old->as_array();
      }
      intents.push_back(pdf::CosObject::dictionary(std::move(intent)));
      pdf::dict_set(catalog, "OutputIntents", pdf::CosObject::array(std::move(intents)));
      push_report_line(lines, "Added an sRGB output intent");
    }
  }
  // 10. The XMP packet.
  {
    // The order matters. Info is first given an object of its own, so that the cleaning, which
    // replaces that object, doesn't change a part of the catalog; it is then cleaned and
    // completed, and only after that does the packet copy its texts.
    separate_shared_info(document, catalog);
    clean_info_texts(document);
    const std::string packet = build_pdfa_packet(document, level, options.modification_date);
    // The edit's date goes into Info as well, so that the file carries one
    // modification date: an update written after this edit keeps Info as
    // it stands.
    if (options.modification_date) {
      pdf::SaveOptions dated;
      dated.mod_date = options.modification_date;
      pdf::set_info_mod_date(document, dated);
    }
    pdf::CosDictionary dict;
    pdf::dict_set(dict, "Type", pdf::new_name_object("Metadata"));
    pdf::dict_set(dict, "Subtype", pdf::new_name_object("XML"));
    // The packet gets a new object, and the catalog copy is pointed at it. Writing over the old
    // one would also change it for anything else that names it.
    const std::uint32_t m = organize::insert_new_object(
        document, pdf::CosObject::stream(pdf::new_stream(std::move(dict), pdf::ByteBuffer(packet.begin(), packet.end()))));
    pdf::dict_set(catalog, "Metadata", pdf::CosObject::reference(m, 0));
    // The next save writes a whole new file, so that objects nothing names
    // any more (the old packet, removed actions) leave the file.
    document.require_full_rewrite();
    push_report_line(lines, fmt::format("Identified the file as {} in its XMP metadata", pdfa_level_name(level)));
  }
  // 11. The catalog stored.
  {
    // The repairs that follow read the catalog through the document, so it must be stored before
    // them. The copy is moved from here and can't be used afterwards.
    const pdf::SharedObject loaded = pdf::get_object(document, root->number, root->generation);
    pdf::CosObject updated;
    if (const pdf::CosStream* s = loaded->as_stream()) {
      updated = pdf::CosObject::stream(pdf::CosStream{std::move(catalog), s->data});
    } else if (loaded->as_dictionary() != nullptr) {
      updated = pdf::CosObject::dictionary(std::move(catalog));
    } else {
      return std::unexpected(pdf::PdfError::not_a_dictionary(*root));
    }
    if (auto stored = pdf::replace_object(document, root->number, root->generation, std::move(updated)); !stored) {
      return std::unexpected(stored.error());
    }
  }
  // 12, 13. The object repairs and their counts.
  auto counts = repair_pdfa_objects(document, level);
  if (!counts) return std::unexpected(counts.error());
  // Actions and annotations taken away, and annotations that now show or
  // print, are told; the rest only counted.
  const std::tuple<std::uint64_t, std::string_view, bool> counters[] = {
      {counts->removed_actions, "removed forbidden or additional actions", true},
      {counts->hidden_shown, "showed annotations that were hidden", true},
      {counts->flags_set - counts->hidden_shown, "set annotations to print that didn't", true},
      {counts->images_cleared, "cleared image interpolation and alternates", false},
      {counts->multimedia_removed, "removed multimedia annotations and annotations of kinds PDF/A doesn't know", true},
      {counts->embedded_files_marked, "marked embedded files' relationship", false},
  };
  for (const auto& [count, text, told] : counters) {
    if (count == 0) continue;
    std::string line = fmt::format("{}: {}", count, text);
    if (told) {
      note(std::move(line));
    } else {
      push_report_line(lines, std::move(line));
    }
  }
  // What the engine's parts can mend beyond the object repairs.
  {
    // Reads the tally without testing it, so each caller below has to return on an error before it
    // calls this. Notes are passed on even when the count is 0.
    const auto count_line = [&](const pdf::PdfResult<RepairTally>& tally, std::string_view text) {
      if (tally->count != 0) push_report_line(lines, fmt::format("{}: {}", tally->count, text));
      for (const std::string& line : tally->notes) note(line);
    };
    auto appearances = clean_appearance_dictionaries(document);
    if (!appearances) return std::unexpected(appearances.error());
    count_line(appearances, "reduced appearance dictionaries to the normal appearance and removed widget actions");
    auto lzw = recompress_lzw(document);
    if (!lzw) return std::unexpected(lzw.error());
    count_line(lzw, "compressed LZW data again with Flate");
    auto forms = clean_form_xobjects(document);
    if (!forms) return std::unexpected(forms.error());
    count_line(forms, "removed OPI data, PostScript and references to other files' pages from form XObjects");
    auto attachments = repair_attachments(document, level);
    if (!attachments) return std::unexpected(attachments.error());
    // The wording follows the level because the rule does: PDF/A-3 allows attached files of any
    // kind if they are described, while PDF/A-2 allows only PDF/A files.
    count_line(attachments, level == PdfaLevel::Pdfa3b ? "completed embedded files' names, types and associations"
                                                       : "removed attachments that aren't PDF/A files");
    auto metadata = drop_refused_metadata(document);
    if (!metadata) return std::unexpected(metadata.error());
    count_line(metadata, "removed metadata packets of parts of the document");
    auto boxes = fit_page_boundaries(document);
    if (!boxes) return std::unexpected(boxes.error());
    count_line(boxes, "grew page boundaries smaller than 3 units");
    auto limits = fit_implementation_limits(document);
    if (!limits) return std::unexpected(limits.error());
    count_line(limits, "brought values within PDF/A's implementation limits");
  }
  // Fonts named without their programs get them.
  {
    const FontFaces system_faces;
    // The caller's faces, when given, are used in place of the default set, not in addition to it.
    auto fonts = repair_fonts(document, options.faces != nullptr ? *options.faces : system_faces);
    if (!fonts) return std::unexpected(fonts.error());
    // Each embedding is a note, since a font program brought in from outside can change how the
    // text looks; the other font repairs are only counted.
    for (std::string& line : fonts->embeddings) note(std::move(line));
    if (fonts->embedded != 0) push_report_line(lines, fmt::format("{}: embedded fonts", fonts->embedded));
    if (fonts->mapped != 0) {
      push_report_line(lines, fmt::format("{}: gave TrueType CIDFonts the Identity CIDToGIDMap they were read with",
                                          fonts->mapped));
    }
    if (fonts->collections != 0) {
      push_report_line(lines, fmt::format("{}: made CIDFonts name the character collection of their CMaps",
                                          fonts->collections));
    }
    if (fonts->cleaned != 0) {
      push_report_line(lines, fmt::format("{}: removed font entries PDF/A refuses", fonts->cleaned));
    }
  }
  // PDF/A-2u: Unicode maps for the fonts whose text the engine can read.
  if (level == PdfaLevel::Pdfa2u) {
    auto mapped = repair_text_unicode(document);
    if (!mapped) return std::unexpected(mapped.error());
    if (*mapped != 0) push_report_line(lines, fmt::format("{}: gave fonts Unicode maps", *mapped));
  }
  // Device colour the output intent doesn't describe, after the fonts (whose
  // Type 3 glyphs may paint it).
  {
    auto colour = repair_colour(document);
    if (!colour) return std::unexpected(colour.error());
    if (colour->count != 0) {
      push_report_line(lines, fmt::format("{}: gave device colour a colour space the output intent allows",
                                          colour->count));
    }
  }
  // 14. What is left, among the objects the save writes.
  auto written = pdf::reachable_object_set(document);
  if (!written) return std::unexpected(written.error());
  ObjectList objects = list_all_objects(document);
  std::erase_if(objects, [&](const auto& entry) { return !written->contains(entry.first.number); });
  result.findings = check_pdfa_document_objects(document, level, objects, options.page_list);
  return result;
}

}  // namespace varnosta::preflight
