/*
 * Reads the XFA entry of a PDF and the form data inside it. The entry is reached from the trailer
 * through the catalog and the AcroForm dictionary, and is either one stream or an array of names
 * and streams. One context follows the streams of a read, carrying the decode budget, the running
 * total and the references already met. The resulting packets are returned as a list, joined into
 * one text for the template, or searched for the datasets element. Damaged data is reduced to a
 * warning, while packets that cannot be decoded or are too large are errors.
 */
#include "xfa/packets.hpp"

#include "xfa/packet_text.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

namespace varnosta::xfa {
namespace {

constexpr std::uint64_t datasets_node_limit = 1000000;
constexpr std::uint64_t datasets_depth_limit = 1024;

// Made once per read of the entry and passed to each stream, since the budget and the total bound
// all packets together and not one at a time.
struct ReadContext {
  const pdf::CosDocument& document;
  pdf::CosObjectIdSet seen;
  pdf::DecodeBudget budget = pdf::new_decode_budget(pdf::default_decode_budget_bytes, 0);
  std::uint64_t total = 0;
};

// Stops at the largest value instead of wrapping round, so a huge sum still fails the limit checks
// that follow it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A size equal to the limit passes; only more is refused.
std::expected<void, XfaError> check_packet_text_size(std::uint64_t n) {
  if (n > packets_text_limit) {
    return std::unexpected(XfaError::with_message(fmt::format(
        "the XFA packets come to {} bytes of text, past the {} bytes the reader accepts", n,
        packets_text_limit)));
  }
  return {};
}

// None skips the element: a stream met before, or not a stream.
std::expected<std::optional<std::string>, XfaError> read_packet_stream(ReadContext& context,
                                                                      const pdf::CosObject& object) {
  // The insert reports whether the id was there already, so a stream listed twice is read once. An
  // object given directly has no id and is not tracked.
  if (const pdf::CosObjectId* id = object.as_reference()) {
    if (pdf::object_id_set_insert(context.seen, *id)) return std::optional<std::string>();
  }
  const pdf::SharedObject resolved = pdf::resolve_object(context.document, object);
  const pdf::CosStream* stream = resolved->as_stream();
  if (stream == nullptr) return std::optional<std::string>();
  auto decoded = pdf::decode_with_budget(context.budget, *stream, packet_stream_limit, pdf::DecodeStep::Tolerant);
  if (!decoded) return std::unexpected(XfaError::from_pdf(std::move(decoded.error())));
  // Counts decoded bytes before they become text, so a UTF-16 packet counts at its two-byte size.
  // The text size is limited separately by the caller.
  context.total = saturating_add(context.total, decoded->data.size());
  if (context.total > packets_total_limit) {
    return std::unexpected(XfaError::with_message("the XFA packets are larger than 64 MB"));
  }
  // Strict decoding comes first and the lossy one is the fallback, so malformed characters do not
  // make the read fail.
  if (auto text = decode_packet_text(decoded->data)) return std::optional<std::string>(std::move(text->text));
  return std::optional<std::string>(decode_packet_text_lossy(decoded->data));
}

// The two plain pointers lead into the objects held by the shared handles beside them, so they
// must not be used after the entry is gone.
struct Entry {
  pdf::SharedObject catalog;
  pdf::SharedObject acroform;
  const pdf::CosDictionary* catalog_dict = nullptr;
  const pdf::CosDictionary* acroform_dict = nullptr;
  pdf::SharedObject xfa;
};

// Gives nothing as soon as one link is missing or is not a dictionary. The type of the XFA value
// itself is not checked here; one that is neither stream nor array later yields an empty packet
// list.
std::optional<Entry> xfa_entry(const pdf::CosDocument& document) {
  const std::optional<pdf::CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  Entry e;
  e.catalog = pdf::get_object(document, root->number, root->generation);
  e.catalog_dict = e.catalog->dictionary_or_stream_dict();
  if (e.catalog_dict == nullptr) return std::nullopt;
  const pdf::CosObject* acroform = e.catalog_dict->get("AcroForm");
  if (acroform == nullptr) return std::nullopt;
  e.acroform = pdf::resolve_object(document, *acroform);
  e.acroform_dict = e.acroform->dictionary_or_stream_dict();
  if (e.acroform_dict == nullptr) return std::nullopt;
  const pdf::CosObject* xfa = e.acroform_dict->get("XFA");
  if (xfa == nullptr) return std::nullopt;
  e.xfa = pdf::resolve_object(document, *xfa);
  return e;
}

// Absent and not a boolean both give nothing, which lets the caller tell them from a stored false.
std::optional<bool> boolean_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                  std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (const bool* b = resolved->as_boolean()) return *b;
  return std::nullopt;
}

// The packets of the entry, with the length their joined text comes to.
std::expected<std::vector<XfaPacket>, XfaError> read_packets(const pdf::CosDocument& document, const Entry& e) {
  ReadContext context{document, {}};
  std::vector<XfaPacket> packets;
  // The entry is already resolved here, so a single stream arrives without a reference. It becomes
  // one packet without a name.
  if (e.xfa->as_stream() != nullptr) {
    auto text = read_packet_stream(context, *e.xfa);
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text) {
      if (auto size = check_packet_text_size((*text)->size()); !size) return std::unexpected(size.error());
      packets.push_back({std::nullopt, std::move(**text)});
    }
    return packets;
  }
  const pdf::CosArray* array = e.xfa->as_array();
  if (array == nullptr) return packets;
  std::uint64_t joined = 0;
  // The step depends on what is found, so streams without names are read too. For [name, stream,
  // stream] the first round takes elements 0 and 1, and the second takes element 2 as an unnamed
  // packet.
  for (std::size_t p = 0; p < array->size();) {
    std::optional<std::string> name;
    const pdf::CosObject* packet = &(*array)[p];
    std::size_t step = 1;
    if (const pdf::CosString* s = (*array)[p].as_string()) {
      name = pdf::decode_text_string(s->bytes);
      step = 2;
      // A name at the very end has no partner, so the pointer is null and the name is dropped.
      packet = p + 1 < array->size() ? &(*array)[p + 1] : nullptr;
    }
    if (packet != nullptr) {
      auto text = read_packet_stream(context, *packet);
      if (!text) return std::unexpected(std::move(text.error()));
      if (*text) {
        // The extra one is the newline that join puts after each packet: texts of 10 and 20 bytes
        // come to 11 + 21 = 32. The check runs before the packet is stored, and a change to the
        // separator in join has to be matched here.
        const std::uint64_t n = saturating_add(saturating_add(joined, (*text)->size()), 1);
        if (auto size = check_packet_text_size(n); !size) return std::unexpected(size.error());
        joined = n;
        packets.push_back({std::move(name), std::move(**text)});
      }
    }
    p += step;
  }
  return packets;
}

std::string join(const std::vector<XfaPacket>& packets, bool single_stream) {
  // A lone stream is returned as it stands, without the newline that packets from an array get.
  if (single_stream) return packets.empty() ? std::string() : packets.front().text;
  std::string out;
  std::size_t n = 0;
  for (const XfaPacket& p : packets) n += p.text.size() + 1;
  out.reserve(n);
  for (const XfaPacket& p : packets) {
    out += p.text;
    out += '\n';
  }
  return out;
}

}  // namespace

// Three outcomes are kept apart: an error, nothing when the document has no XFA entry, and a list,
// which may be empty when the entry held no readable stream.
std::expected<std::optional<std::vector<XfaPacket>>, XfaError> read_xfa_packet_list(
    const pdf::CosDocument& document) {
  const std::optional<Entry> e = xfa_entry(document);
  if (!e) return std::optional<std::vector<XfaPacket>>();
  auto packets = read_packets(document, *e);
  if (!packets) return std::unexpected(std::move(packets.error()));
  return std::optional<std::vector<XfaPacket>>(std::move(*packets));
}

std::expected<std::optional<XfaPackets>, XfaError> read_xfa_packets(const pdf::CosDocument& document) {
  const std::optional<Entry> e = xfa_entry(document);
  if (!e) return std::optional<XfaPackets>();
  XfaPackets out;
  // The catalog's value wins even when it is false; the AcroForm's counts only when the catalog
  // has no boolean there, and with neither the result is false.
  out.needs_rendering = boolean_entry(document, *e->catalog_dict, "NeedsRendering")
                            .value_or(boolean_entry(document, *e->acroform_dict, "NeedsRendering").value_or(false));
  if (const pdf::CosObject* fields = e->acroform_dict->get("Fields")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
    out.has_fields = resolved->as_array() != nullptr && !resolved->as_array()->empty();
  }
  auto packets = read_packets(document, *e);
  if (!packets) return std::unexpected(std::move(packets.error()));
  out.text = join(*packets, e->xfa->as_stream() != nullptr);
  // A plain text search for the start of a template tag. Without a match the text is emptied,
  // while the two flags gathered above are still returned.
  if (out.text.find("<template") == std::string::npos) out.text.clear();
  return std::optional<XfaPackets>(std::move(out));
}

std::expected<std::optional<XfaDataNode>, std::string> parse_datasets_packet_checked(std::string_view text) {
  // Checked before parsing, so that text nested too deeply never reaches the parser or the
  // recursive data node builder.
  if (xml_nesting_depth(text) > datasets_depth_limit) {
    return std::unexpected(
        fmt::format("the data nests XML elements deeper than the {} the reader accepts", datasets_depth_limit));
  }
  auto document = parse_xfa_xml(text, datasets_node_limit);
  if (!document) return std::unexpected(std::move(document.error()));
  DescendantsPreorder walk = descendants_preorder(*document);
  while (const auto node = walk.next()) {
    const XfaXmlElement* e = document->element(*node);
    if (e == nullptr || e->name != "datasets") continue;
    for (const std::size_t child : e->children) {
      const XfaXmlElement* c = document->element(child);
      if (c != nullptr && c->name == "data") return std::optional<XfaDataNode>(build_data_node(*document, child, 0));
    }
    // The first datasets element decides. If it has no data child the result is empty, not an
    // error, and later datasets elements are not searched.
    return std::optional<XfaDataNode>();
  }
  return std::optional<XfaDataNode>();
}

// Folds a parse failure and missing data into the same empty result; the checked variant keeps
// them apart.
std::optional<XfaDataNode> parse_datasets_packet(std::string_view text) {
  auto parsed = parse_datasets_packet_checked(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::size_t> find_datasets_entry(const pdf::CosArray& elements) {
  // Expects strict name and value pairs, with names at even indexes. The bound requires a value
  // after the name, so a caller can use the returned index plus one.
  for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
    const pdf::CosString* s = elements[i].as_string();
    if (s != nullptr && pdf::decode_text_string(s->bytes) == "datasets") return i;
  }
  return std::nullopt;
}

FormData read_form_data(const std::vector<XfaPacket>& packets) {
  FormData out;
  // The streams joined as they stand, as readers join them: a packet split
  // over two streams (even inside a value) reads as one, with no character
  // between the pieces.
  std::string joined;
  for (const XfaPacket& p : packets) joined += p.text;
  auto together = parse_datasets_packet_checked(joined);
  // A successful parse ends the search even when it found no data: the packets were readable and
  // simply hold none.
  if (together) {
    out.data = std::move(*together);
    return out;
  }
  std::string message = together.error();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // The joined text can fail because of an unrelated packet, so the data gets a second chance
    // from its own pieces. Unnamed packets do not match here.
    if (packets[i].name != "datasets") continue;
    // The datasets packet alone; one that does not parse alone, joined
    // with the pieces named "datasets" right after it, when it was split
    // over them.
    auto alone = parse_datasets_packet_checked(packets[i].text);
    if (!alone && i + 1 < packets.size() && packets[i + 1].name == "datasets") {
      std::string pieces = packets[i].text;
      // Only an unbroken run is joined. With the names template, datasets, datasets, form, the
      // pieces are packets 1 and 2.
      for (std::size_t j = i + 1; j < packets.size() && packets[j].name == "datasets"; ++j) pieces += packets[j].text;
      if (auto whole = parse_datasets_packet_checked(pieces)) alone = std::move(whole);
    }
    if (alone) {
      out.data = std::move(*alone);
      return out;
    }
    // The error of the packet alone replaces that of the joined text, since it concerns the data
    // itself. Only the first datasets packet is tried.
    message = alone.error();
    break;
  }
  // Decides whether there was data to lose. If no packet is named datasets or mentions the word,
  // the failed parse is passed over without a warning.
  const bool has_datasets = std::any_of(packets.begin(), packets.end(), [](const XfaPacket& p) {
    return p.name == "datasets" || p.text.find("datasets") != std::string::npos;
  });
  if (has_datasets) {
    out.warnings.push_back(fmt::format("the XFA data could not be read ({}); the form is read without it", message));
    // An empty data node stands in for the unreadable one, so the caller sees data that is present
    // but blank, as distinct from a form without any.
    XfaDataNode empty;
    empty.name = "data";
    out.data = std::move(empty);
  }
  return out;
}

// An error comes only from reading the packets. Data that cannot be parsed arrives as a warning
// inside the result, and a document without an XFA entry gives nothing.
std::expected<std::optional<FormData>, XfaError> read_document_form_data(const pdf::CosDocument& document) {
  auto list = read_xfa_packet_list(document);
  if (!list) return std::unexpected(std::move(list.error()));
  if (!*list) return std::optional<FormData>();
  return std::optional<FormData>(read_form_data(**list));
}

}  // namespace varnosta::xfa
