/*
 * Carries field values into the XFA data of a PDF. write_datasets goes from the catalog through
 * the AcroForm to the XFA entry, decodes the packet to UTF-8, applies the edits in order, checks
 * the result and stores it in the encoding it came in. The XFA entry is either one stream with the
 * whole XDP or an array of names and streams, where the datasets packet is replaced or, when there
 * is none, added. The packet is stored only after the check has passed, and the form that refers
 * to it is written last. Runs that stop earlier return an outcome without the written mark, with
 * warnings where there is something to tell.
 */
#include "xfa/datasets_writer.hpp"

#include "xfa/data_write.hpp"
#include "xfa/packets.hpp"
#include "xfa/xml.hpp"

#include "base/utf8.hpp"
#include "forms/object_writers.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

namespace varnosta::xfa {
namespace {

constexpr std::uint64_t packet_decode_limit = 67108864;
constexpr std::uint32_t check_node_limit = 1000000;

// The text of a packet stream with its encoding; none after a warning.
std::optional<PacketText> read_packet(const pdf::CosObject& packet, std::vector<std::string>& warnings) {
  const pdf::CosStream* stream = packet.as_stream();
  if (stream == nullptr) {
    warnings.emplace_back("The XFA data packet is not a stream; the field values were not written to it");
    return std::nullopt;
  }
  auto bytes = pdf::decode_stream(*stream, packet_decode_limit);
  if (!bytes) {
    warnings.push_back(fmt::format("The XFA data could not be decoded ({}); the field values were not written to it",
                                   bytes.error().text()));
    return std::nullopt;
  }
  auto text = decode_packet_text(*bytes);
  // This only adds the warning; the empty result is returned below.
  if (!text) {
    warnings.emplace_back(
        "The XFA data is neither UTF-8 nor UTF-16; the field values were not written to it, so it stays as it was");
  }
  return text;
}

// Whether the text is one whole packet: it parses, alone or as the
// content of the packet wrapper.
bool parses_as_packet(std::string_view text) {
  // The wrapped copy is built only when the text fails alone. Two root elements in a row fail
  // alone, for example, but can pass as the content of a wrapper.
  if (parse_xfa_xml(text, check_node_limit)) return true;
  return static_cast<bool>(
      parse_xfa_xml(fmt::format("{}{}{}", packet_wrapper_open, text, packet_wrapper_close), check_node_limit));
}

// Joins the text with the encoding of the first piece. write_datasets erases two array entries for
// each extra piece, so the count must stay 0 unless the text really contains those pieces.
struct DatasetsRun {
  PacketText text;
  std::size_t extra_pieces = 0;  // the entries after the first that the text takes in
};

// The datasets packet of an XFA array from the entry at `position`: a
// packet that a producer split over the entries named "datasets" right
// after it is read whole, as readers join the streams; none after a
// warning.
std::optional<DatasetsRun> read_datasets_run(const pdf::CosDocument& document, const pdf::CosArray& packets,
                                             std::size_t position, std::vector<std::string>& warnings) {
  // `position` is the index of the name; its value follows directly and must exist.
  const pdf::SharedObject first = pdf::resolve_object(document, packets[position + 1]);
  auto text = read_packet(*first, warnings);
  if (!text) return std::nullopt;
  DatasetsRun run{std::move(*text), 0};
  // A first entry that is complete by itself ends the search, so later entries of the same name
  // stay in the array untouched.
  if (parses_as_packet(run.text.text)) return run;
  std::string joined = run.text.text;
  std::size_t pieces = 0;
  // Names sit two apart. The bound leaves out a last name that has no value after it.
  for (std::size_t at = position + 2; at + 1 < packets.size(); at += 2) {
    const pdf::CosString* name = packets[at].as_string();
    if (name == nullptr || pdf::decode_text_string(name->bytes) != "datasets") break;
    const pdf::SharedObject piece = pdf::resolve_object(document, packets[at + 1]);
    auto more = read_packet(*piece, warnings);
    // An unreadable piece gives up the whole run, unlike pieces that can be read but do not form a
    // packet together.
    if (!more) return std::nullopt;
    joined += more->text;
    ++pieces;
    // Past the limit the first piece is returned alone with a count of 0, so no array entries are
    // erased for it.
    if (joined.size() > datasets_text_limit) return run;
  }
  // If "&lt;a&gt;" stood for an open tag in the first entry and its end tag were in the second,
  // only the joined text would parse and the count would be 1. If the joined text does not parse
  // either, the first piece is returned as it was.
  if (pieces > 0 && parses_as_packet(joined)) {
    run.text.text = std::move(joined);
    run.extra_pieces = pieces;
  }
  return run;
}

// The text after the edits; none when no edit changed it.
std::optional<std::string> apply_edits(std::string text, bool whole_xdp, std::span<const XfaDataEdit> edits,
                                       std::vector<std::string>& warnings) {
  bool changed = false;
  for (const XfaDataEdit& edit : edits) {
    // Each edit works on the text the previous one left, so their order matters. An edit with any
    // other status leaves the text alone but may have added warnings.
    DataEditResult result = apply_data_edit(text, whole_xdp, edit, warnings);
    if (result.status == DataEditStatus::Changed) {
      text = std::move(result.text);
      changed = true;
    }
  }
  // None lets write_datasets stop without storing a packet equal to the old one.
  if (!changed) return std::nullopt;
  return text;
}

// Stores the bytes as a Flate stream: over the old object when it may be
// overwritten, else as a new one.
pdf::CosObjectId store_packet(pdf::CosDocument& document, const pdf::CosObject& old_value,
                              std::optional<pdf::CosObjectId> keep_in_place, std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The stream starts from an empty dictionary, so filter entries of the old stream cannot
  // describe the new bytes.
  pdf::CosStream stream = pdf::new_flate_stream(pdf::CosDictionary(), std::span(data, bytes.size()));
  if (const pdf::CosObjectId* id = old_value.as_reference()) {
    // Overwriting needs a reference that is either the one the caller named or one whose number
    // objects() already contains. Number and generation stay the same then, so other references to
    // the packet still lead to it. A direct value goes to a new object.
    if ((keep_in_place && *keep_in_place == *id) || document.objects().contains(id->number)) {
      pdf::set_object(document, id->number, id->generation, pdf::CosObject::stream(std::move(stream)));
      return *id;
    }
  }
  return pdf::add_new_object(document, pdf::CosObject::stream(std::move(stream)));
}

}  // namespace

// Encoding 0 is UTF-8, 1 is little-endian UTF-16, and any other value is written as big-endian
// UTF-16. A byte order mark is written only when the packet had one.
std::string encode_packet_text(std::string_view text, PacketEncoding encoding) {
  std::string out;
  if (encoding.encoding == 0) {
    if (encoding.bom) out = "\xEF\xBB\xBF";
    out += text;
    return out;
  }
  const bool little = encoding.encoding == 1;
  // One byte of UTF-8 never needs more than two bytes of UTF-16; the other two are for the byte
  // order mark.
  out.reserve(text.size() * 2 + 2);
  const auto unit = [&](std::uint32_t u) {
    const char hi = static_cast<char>((u >> 8) & 0xFF);
    const char lo = static_cast<char>(u & 0xFF);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  if (encoding.bom) unit(0xFEFF);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x10000) {
      // Code points past 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600, which gives 0xD83D
      // and 0xDE00.
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

// Adds one warning whenever it returns false. The size is tested first, so text over the limit is
// not parsed, and it is the size in UTF-8, before any conversion to UTF-16.
bool check_datasets_text(std::string_view text, bool whole_xdp, std::vector<std::string>& warnings) {
  if (text.size() > datasets_text_limit) {
    warnings.push_back(fmt::format("The XFA data would be larger than {} MB; it was not written", 48));
    return false;
  }
  if (parse_xfa_xml(text, check_node_limit)) return true;
  // A whole XDP has to be a document by itself, while a single packet may also pass as the content
  // of the wrapper.
  if (!whole_xdp) {
    const std::string wrapped = fmt::format("{}{}{}", packet_wrapper_open, text, packet_wrapper_close);
    if (parse_xfa_xml(wrapped, check_node_limit)) return true;
  }
  warnings.emplace_back("The XFA data would not be well-formed XML after this change; it was not written");
  return false;
}

// An error is returned only when writing the form back fails. A document without a catalog, form
// or XFA entry gives an outcome without the written mark.
pdf::PdfResult<DatasetsWriteOutcome> write_datasets(pdf::CosDocument& document, const std::vector<XfaDataEdit>& edits,
                                                    std::optional<pdf::CosObjectId> keep_in_place) {
  DatasetsWriteOutcome out;
  if (edits.empty()) return out;
  const std::optional<pdf::CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return out;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return out;
  const pdf::CosObject* acro_value = catalog_dict->get("AcroForm");
  if (acro_value == nullptr) return out;
  const pdf::SharedObject acro = pdf::resolve_object(document, *acro_value);
  const pdf::CosDictionary* acro_dict = acro->dictionary_or_stream_dict();
  if (acro_dict == nullptr) return out;
  // The changes go into this copy, which is written back at the end, so an early return leaves the
  // form as it was.
  pdf::CosDictionary form = *acro_dict;
  const pdf::CosObject* xfa_value = form.get("XFA");
  if (xfa_value == nullptr) return out;
  // The unresolved entry is kept next to the resolved one because store_packet needs the reference
  // to tell which object it may overwrite.
  const pdf::CosObject xfa_entry = *xfa_value;
  const pdf::SharedObject xfa = pdf::resolve_object(document, xfa_entry);
  pdf::CosObjectId stored;

  if (xfa->as_stream() != nullptr) {
    auto text = read_packet(*xfa, out.warnings);
    if (!text) return out;
    // Only the text is moved out; the encoding stays behind and is used when the packet is stored.
    auto changed = apply_edits(std::move(text->text), true, edits, out.warnings);
    if (!changed || !check_datasets_text(*changed, true, out.warnings)) return out;
    stored = store_packet(document, xfa_entry, keep_in_place, encode_packet_text(*changed, text->encoding));
    pdf::dict_set(form, "XFA", pdf::CosObject::reference(stored.number, stored.generation));
  } else if (const pdf::CosArray* array = xfa->as_array()) {
    pdf::CosArray packets = *array;
    if (const auto position = find_datasets_entry(packets)) {
      const pdf::CosObject old_value = packets[*position + 1];
      auto text = read_datasets_run(document, packets, *position, out.warnings);
      if (!text) return out;
      auto changed = apply_edits(std::move(text->text.text), false, edits, out.warnings);
      if (!changed || !check_datasets_text(*changed, false, out.warnings)) return out;
      stored = store_packet(document, old_value, keep_in_place, encode_packet_text(*changed, text->text.encoding));
      packets[*position + 1] = pdf::CosObject::reference(stored.number, stored.generation);
      // The pieces that followed are in the one packet now.
      const auto pieces = packets.begin() + static_cast<std::ptrdiff_t>(*position + 2);
      // With the datasets name at index 2 and one extra piece, this removes indexes 4 and 5. With
      // no extra piece the range is empty.
      packets.erase(pieces, pieces + static_cast<std::ptrdiff_t>(2 * text->extra_pieces));
    } else {
      // Only a ValuesEdit can start a new packet. Edits before the first one are passed over, and
      // those after it are applied to the new text.
      std::size_t first = 0;
      while (first < edits.size() && !std::holds_alternative<ValuesEdit>(edits[first])) ++first;
      if (first == edits.size()) return out;
      const std::string content = build_values_xml(std::get<ValuesEdit>(edits[first]).values, out.warnings);
      std::string text = fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>{}</xfa:data></xfa:datasets>",
                                     xfa_data_namespace, content);
      const std::span<const XfaDataEdit> rest(edits.begin() + static_cast<std::ptrdiff_t>(first) + 1, edits.end());
      if (auto changed = apply_edits(text, false, rest, out.warnings)) text = std::move(*changed);
      if (!check_datasets_text(text, false, out.warnings)) return out;
      // The null old value makes store_packet add a new object. The text is stored as UTF-8
      // without a byte order mark.
      stored = store_packet(document, pdf::CosObject::null(), std::nullopt, text);
      std::size_t at = packets.size();
      // The postamble closes the XDP when readers join the streams, so the new pair must come
      // before it. Without a postamble the pair goes to the end.
      for (std::size_t i = 0; i < packets.size(); ++i) {
        const pdf::CosString* s = packets[i].as_string();
        if (s != nullptr && pdf::decode_text_string(s->bytes) == "postamble") {
          at = i;
          break;
        }
      }
      const auto where = packets.begin() + static_cast<std::ptrdiff_t>(at);
      packets.insert(where, {pdf::CosObject(pdf::encode_text_string("datasets")),
                             pdf::CosObject::reference(stored.number, stored.generation)});
    }
    pdf::dict_set(form, "XFA", pdf::CosObject::array(std::move(packets)));
  } else {
    return out;
  }

  // A form that is an object of its own is rewritten under its id; a direct one has to be written
  // through the catalog.
  if (const pdf::CosObjectId* id = acro_value->as_reference()) {
    if (auto written = forms::write_object_dictionary(document, *id, std::move(form)); !written) {
      return std::unexpected(written.error());
    }
  } else if (auto written = forms::set_catalog_acroform(document, *root, std::move(form)); !written) {
    return std::unexpected(written.error());
  }
  out.written = true;
  out.packet = stored;
  return out;
}

}  // namespace varnosta::xfa
