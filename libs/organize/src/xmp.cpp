#include "organize/xmp.hpp"

#include "organize/object_remap.hpp"

#include "cos_access.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <memory>

namespace varnosta::organize {
namespace {

using namespace detail;

constexpr std::string_view dc_uri = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view xmp_uri = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view pdf_uri = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view pdfx_uri = "http://ns.adobe.com/pdfx/1.3/";

constexpr std::array<std::string_view, 9> standard_keys = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped"};

bool is_standard_key(std::string_view key) {
  return std::find(standard_keys.begin(), standard_keys.end(), key) != standard_keys.end();
}

bool unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Whether the character at `pos` is white space.
bool space_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return unicode_space(base::decode_utf8_lossy(text, pos));
}

// Whether the character ending right before `pos` is white space.
bool space_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t begin = pos - 1;
  while (begin > 0 && pos - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  std::size_t at = begin;
  const char32_t c = base::decode_utf8_lossy(text, at);
  return at == pos && unicode_space(c);
}

// The start of the white space that ends at `pos`.
std::size_t skip_space_back(std::string_view text, std::size_t pos) {
  while (pos > 0 && space_before(text, pos)) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  }
  return pos;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode_space(base::decode_utf8_lossy(text, next))) break;
    pos = next;
  }
  return pos;
}

// Whether an occurrence of a tag name at `pos` is followed by white space,
// "/" or ">".
bool name_ends_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return text[pos] == '/' || text[pos] == '>' || space_at(text, pos);
}

// --- The packet cache ---------------------------------------------------------------

struct PacketCache {
  std::weak_ptr<const CosObject> stream;
  std::shared_ptr<const std::optional<std::string>> packet;
};
thread_local PacketCache packet_cache;

std::optional<std::string> decode_packet(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(xmp_decode_limit, 1);
  auto bytes = pdf::decode_stream_budgeted(budget, document, stream);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

struct MetadataStream {
  CosObjectId id;
  SharedObject object;
};
std::optional<MetadataStream> metadata_stream(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::nullopt;
  const std::optional<CosObjectId> id = pdf::dict_get_reference(*catalog->dict, "Metadata");
  if (!id) return std::nullopt;
  SharedObject object = load(document, *id);
  if (object->as_stream() == nullptr) return std::nullopt;
  return MetadataStream{*id, std::move(object)};
}

std::shared_ptr<const std::optional<std::string>> cached_packet(const pdf::CosDocument& document) {
  const std::optional<MetadataStream> stream = metadata_stream(document);
  if (!stream) return std::make_shared<const std::optional<std::string>>();
  if (const SharedObject held = packet_cache.stream.lock(); held && held == stream->object) {
    return packet_cache.packet;
  }
  auto packet = std::make_shared<const std::optional<std::string>>(
      decode_packet(document, *stream->object->as_stream()));
  packet_cache = PacketCache{stream->object, packet};
  return packet;
}

// The packet read afresh, for edits.
struct EditedPacket {
  CosObjectId id;
  SharedObject stream;
  std::string text;
};
std::optional<EditedPacket> read_packet_for_edit(const pdf::CosDocument& document) {
  std::optional<MetadataStream> stream = metadata_stream(document);
  if (!stream) return std::nullopt;
  std::optional<std::string> text = decode_packet(document, *stream->object->as_stream());
  if (!text) return std::nullopt;
  return EditedPacket{stream->id, std::move(stream->object), std::move(*text)};
}

pdf::PdfResult<void> replace_metadata_stream(pdf::CosDocument& document, const EditedPacket& old,
                                             std::string_view packet) {
  CosDictionary dict = old.stream->as_stream()->dict;
  for (std::string_view key : {"Filter", "DecodeParms", "DL", "Length"}) pdf::dict_remove(dict, key);
  pdf::ByteBuffer bytes(packet.begin(), packet.end());
  return store(document, old.id, CosObject::stream(pdf::new_stream(std::move(dict), std::move(bytes))));
}

OrganizeResult<void> from_pdf(pdf::PdfResult<void> result) {
  if (!result) return std::unexpected(OrganizeError::from_pdf(std::move(result.error())));
  return {};
}

std::string element_text(std::string_view p, XmpValueKind kind, std::string_view v) {
  switch (kind) {
    case XmpValueKind::LanguageAlternative:
      return fmt::format("<{}><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></{}>", p, v, p);
    case XmpValueKind::OrderedArray:
      return fmt::format("<{}><rdf:Seq><rdf:li>{}</rdf:li></rdf:Seq></{}>", p, v, p);
    case XmpValueKind::Simple:
      break;
  }
  return fmt::format("<{}>{}</{}>", p, v, p);
}

// The first character of a custom name that it can't contain, shown.
std::optional<std::string> forbidden_name_character(std::string_view key) {
  for (std::size_t pos = 0; pos < key.size();) {
    const char32_t c = base::decode_utf8_lossy(key, pos);
    const bool ascii_space = (c >= 9 && c <= 13) || c == ' ';
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    const bool delimiter = c < 0x80 && std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) != std::string_view::npos;
    if (!(ascii_space || unicode_space(c) || control || delimiter)) continue;
    if (c == '\t') return "'\\t'";
    if (c == '\n') return "'\\n'";
    if (c == '\r') return "'\\r'";
    if (c == ' ' || delimiter) return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
  }
  return std::nullopt;
}

bool ncname_start(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool ncname_char(char32_t c) {
  return ncname_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}
bool is_ncname(std::string_view key) {
  if (key.empty() || !base::is_valid_utf8(key)) return false;
  std::size_t pos = 0;
  if (!ncname_start(base::decode_utf8_lossy(key, pos))) return false;
  while (pos < key.size()) {
    if (!ncname_char(base::decode_utf8_lossy(key, pos))) return false;
  }
  return true;
}

}  // namespace

std::optional<XmpProperty> xmp_property_for_info_key(std::string_view key) {
  if (key == "Title") return XmpProperty{"dc:title", dc_uri, XmpValueKind::LanguageAlternative};
  if (key == "Author") return XmpProperty{"dc:creator", dc_uri, XmpValueKind::OrderedArray};
  if (key == "Subject") return XmpProperty{"dc:description", dc_uri, XmpValueKind::LanguageAlternative};
  if (key == "Creator") return XmpProperty{"xmp:CreatorTool", xmp_uri, XmpValueKind::Simple};
  if (key == "Keywords") return XmpProperty{"pdf:Keywords", pdf_uri, XmpValueKind::Simple};
  if (key == "Producer") return XmpProperty{"pdf:Producer", pdf_uri, XmpValueKind::Simple};
  return std::nullopt;
}

std::string trim_unicode_white_space(std::string_view text) {
  std::size_t start = skip_space(text, 0);
  std::size_t end = text.size();
  while (end > start && space_before(text, end)) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    end = begin;
  }
  return std::string(text.substr(start, end - start));
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE ||
        c == 0xFFFF) {
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(text.substr(begin, pos - begin));
    }
  }
  return out;
}

std::string decode_xml_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] != '&') {
      out.push_back(text[pos++]);
      continue;
    }
    const std::size_t semi = text.find(';', pos + 1);
    std::optional<std::string> replaced;
    if (semi != std::string_view::npos && semi - pos - 1 <= 12) {
      const std::string_view body = text.substr(pos + 1, semi - pos - 1);
      if (body == "lt") replaced = "<";
      else if (body == "gt") replaced = ">";
      else if (body == "quot") replaced = "\"";
      else if (body == "apos") replaced = "'";
      else if (body == "amp") replaced = "&";
      else if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        std::uint64_t value = 0;
        bool ok = !digits.empty();
        for (char d : digits) {
          int v = -1;
          if (d >= '0' && d <= '9') v = d - '0';
          else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
          if (v < 0) { ok = false; break; }
          value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(v);
          if (value > 0xFFFFFFFFu) { ok = false; break; }
        }
        if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          std::string utf8;
          base::append_utf8(utf8, static_cast<char32_t>(value));
          replaced = std::move(utf8);
        }
      }
    }
    if (replaced) {
      out += *replaced;
      pos = semi + 1;
    } else {
      out.push_back('&');
      ++pos;
    }
  }
  return out;
}

std::optional<std::string> decode_xmp_text_value(std::string_view text) {
  const std::string trimmed = trim_unicode_white_space(text);
  if (trimmed.find('<') != std::string::npos) return std::nullopt;
  return decode_xml_entities(trimmed);
}

std::vector<RdfListItem> parse_rdf_list_items(std::string_view content) {
  std::vector<RdfListItem> items;
  constexpr std::string_view open = "<rdf:li";
  constexpr std::string_view close = "</rdf:li>";
  std::size_t pos = 0;
  while ((pos = content.find(open, pos)) != std::string_view::npos) {
    const std::size_t after = pos + open.size();
    if (!name_ends_at(content, after)) {
      pos = after;
      continue;
    }
    const std::size_t tag_end = content.find('>', after);
    if (tag_end == std::string_view::npos) break;
    RdfListItem item;
    const std::string_view tag = content.substr(after, tag_end - after);
    if (const std::size_t lang = tag.find("xml:lang="); lang != std::string_view::npos &&
                                                        lang + 9 < tag.size() &&
                                                        (tag[lang + 9] == '"' || tag[lang + 9] == '\'')) {
      const char quote = tag[lang + 9];
      const std::size_t end = tag.find(quote, lang + 10);
      if (end != std::string_view::npos) item.language = std::string(tag.substr(lang + 10, end - lang - 10));
    }
    if (content[tag_end - 1] == '/') {
      items.push_back(std::move(item));
      pos = tag_end + 1;
      continue;
    }
    const std::size_t end = content.find(close, tag_end + 1);
    if (end == std::string_view::npos) break;
    item.text = std::string(content.substr(tag_end + 1, end - tag_end - 1));
    items.push_back(std::move(item));
    pos = end + close.size();
  }
  return items;
}

std::optional<XmpElement> find_xmp_element(std::string_view packet, std::string_view property) {
  const std::string open = fmt::format("<{}", property);
  std::size_t pos = 0;
  while ((pos = packet.find(open, pos)) != std::string_view::npos) {
    const std::size_t after = pos + open.size();
    if (!name_ends_at(packet, after)) {
      pos = after;
      continue;
    }
    const std::size_t tag_end = packet.find('>', after);
    if (tag_end == std::string_view::npos) return std::nullopt;
    if (packet[tag_end - 1] == '/') return XmpElement{{pos, tag_end + 1}, std::nullopt};
    const std::string close = fmt::format("</{}>", property);
    const std::size_t end = packet.find(close, tag_end + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return XmpElement{{pos, end + close.size()}, XmpSpan{tag_end + 1, end}};
  }
  return std::nullopt;
}

std::optional<XmpAttribute> find_xmp_attribute(std::string_view packet, std::string_view property) {
  if (property.empty()) return std::nullopt;
  bool in_tag = false;
  char quote = 0;
  std::size_t scanned = 0;
  std::size_t pos = 0;
  while ((pos = packet.find(property, pos)) != std::string_view::npos) {
    for (; scanned < pos; ++scanned) {
      const char c = packet[scanned];
      if (!in_tag) {
        in_tag = c == '<';
      } else if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        in_tag = false;
      }
    }
    const std::size_t occurrence = pos;
    pos += 1;
    if (!in_tag || quote != 0 || !space_before(packet, occurrence)) continue;
    std::size_t at = skip_space(packet, occurrence + property.size());
    if (at >= packet.size() || packet[at] != '=') continue;
    at = skip_space(packet, at + 1);
    if (at >= packet.size() || (packet[at] != '"' && packet[at] != '\'')) continue;
    const char q = packet[at];
    const std::size_t close = packet.find(q, at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t begin = occurrence;
    while (begin > 0 && space_before(packet, begin)) {
      --begin;
      while (begin > 0 && (static_cast<unsigned char>(packet[begin]) & 0xC0) == 0x80) --begin;
    }
    return XmpAttribute{{begin, close + 1}, {at + 1, close}, q};
  }
  return std::nullopt;
}

bool xmp_has_property(std::string_view packet, std::string_view property) {
  return find_xmp_element(packet, property) || find_xmp_attribute(packet, property);
}

bool pdfx_prefix_conflicts(std::string_view packet) {
  constexpr std::string_view binding = "xmlns:pdfx";
  for (std::size_t pos = 0; (pos = packet.find(binding, pos)) != std::string_view::npos;) {
    std::size_t at = skip_space(packet, pos + binding.size());
    pos += 1;
    if (at >= packet.size() || packet[at] != '=') continue;
    at = skip_space(packet, at + 1);
    if (at >= packet.size() || (packet[at] != '"' && packet[at] != '\'')) continue;
    const std::size_t close = packet.find(packet[at], at + 1);
    if (close == std::string_view::npos || packet.substr(at + 1, close - at - 1) != pdfx_uri) return true;
  }
  return false;
}

std::optional<std::string> insert_xmp_description(std::string_view packet, std::string_view property,
                                                  std::string_view namespace_uri,
                                                  std::string_view element) {
  const std::size_t point = packet.rfind("</rdf:RDF>");
  if (point == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = property.substr(0, property.find(':'));
  std::string about;
  if (const auto attribute = find_xmp_attribute(packet, "rdf:about")) {
    for (char c : packet.substr(attribute->value.begin, attribute->value.end - attribute->value.begin)) {
      if (c == '"') {
        about += "&quot;";
      } else {
        about.push_back(c);
      }
    }
  }
  std::string out(packet.substr(0, point));
  out += fmt::format("<rdf:Description rdf:about=\"{}\" xmlns:{}=\"{}\">{}</rdf:Description>\n", about,
                     prefix, namespace_uri, element);
  out.append(packet.substr(point));
  return out;
}

std::optional<std::string> update_xmp_property(std::string_view packet, std::string_view property,
                                               std::string_view namespace_uri, XmpValueKind kind,
                                               std::string_view value) {
  const std::string v = value.empty() ? std::string{} : escape_xml_text(value);
  const std::string element = value.empty() ? std::string{} : element_text(property, kind, v);
  auto splice = [&](XmpSpan span, std::string_view with) {
    std::string out(packet.substr(0, span.begin));
    out.append(with);
    out.append(packet.substr(span.end));
    return out;
  };
  if (const auto found = find_xmp_element(packet, property)) return splice(found->span, element);
  if (const auto attribute = find_xmp_attribute(packet, property)) {
    if (!value.empty() && kind == XmpValueKind::Simple) {
      std::string written;
      for (char c : v) {
        if (c == '\'' && attribute->quote == '\'') {
          written += "&apos;";
        } else {
          written.push_back(c);
        }
      }
      return splice(attribute->value, written);
    }
    std::string removed = splice(attribute->span, {});
    if (value.empty()) return removed;
    if (auto inserted = insert_xmp_description(removed, property, namespace_uri, element)) return inserted;
    return removed;
  }
  if (value.empty()) return std::nullopt;
  return insert_xmp_description(packet, property, namespace_uri, element);
}

std::string remove_xmp_property_by_repetition(std::string packet, std::string_view property) {
  while (auto next = update_xmp_property(packet, property, {}, XmpValueKind::Simple, {})) {
    packet = std::move(*next);
  }
  return packet;
}

namespace {

// Removes every occurrence of a property as repeated removal would, with
// the text held as a finished prefix (`out`) and the rest still to read
// (`work` from `read`): a removal cuts bytes without moving the text after
// them, and the search goes on near the cut instead of from the start.
class PropertyRemover {
 public:
  PropertyRemover(std::string packet, std::string_view property)
      : work_(std::move(packet)), property_(property) {}

  std::string run() {
    for (;;) {
      remove_elements();
      if (!remove_attributes()) break;
    }
    out_.append(work_, read_);
    return std::move(out_);
  }

 private:
  // The scan state before a byte: inside a tag, and the open quote.
  struct ScanState {
    bool in_tag = false;
    char quote = 0;
  };
  static std::uint8_t pack(ScanState s) {
    return static_cast<std::uint8_t>((s.in_tag ? 1 : 0) | (s.quote == '"' ? 2 : s.quote == '\'' ? 4 : 0));
  }
  static ScanState unpack(std::uint8_t v) { return {(v & 1) != 0, (v & 2) ? '"' : (v & 4) ? '\'' : '\0'}; }
  static ScanState advance(ScanState s, char c) {
    if (!s.in_tag) {
      s.in_tag = c == '<';
    } else if (s.quote != 0) {
      if (c == s.quote) s.quote = 0;
    } else if (c == '"' || c == '\'') {
      s.quote = c;
    } else if (c == '>') {
      s.in_tag = false;
    }
    return s;
  }

  std::string_view rest() const { return std::string_view(work_).substr(read_); }

  // Moves the finished text from `position` on back in front of the rest.
  // Every finished byte was read from `work_`, so the room is there.
  void pull_back(std::size_t position) {
    if (position >= out_.size()) return;
    const std::size_t m = out_.size() - position;
    read_ -= m;
    work_.replace(read_, m, out_, position, m);
    out_.resize(position);
    if (states_.size() > position) states_.resize(position);
  }

  // Every element, each time the first one of the whole text. Nothing
  // before the finished text's last few bytes can start one after a cut.
  void remove_elements() {
    const std::size_t keep = property_.size() + 6;
    for (;;) {
      const auto found = find_xmp_element(rest(), property_);
      if (!found) return;
      out_.append(work_, read_, found->span.begin);
      read_ += found->span.end;
      pull_back(out_.size() - std::min(out_.size(), keep));
    }
  }

  // Whether removing an attribute there could have changed the elements
  // (none was left): a "<" or ">" among the removed bytes, a start or end
  // tag of the property that begins just before the cut, in the text as it
  // was or as it is, or a start tag of it, however far back, that the cut
  // closed with "/>".
  bool cut_may_change_elements(std::string_view removed) const {
    if (removed.find_first_of("<>") != std::string_view::npos) return true;
    if (closes_empty_element()) return true;
    const std::size_t window = property_.size() + 8;
    const std::size_t from = out_.size() - std::min(out_.size(), window);
    const std::string_view tail = std::string_view(out_).substr(from);
    if (tail.find('<') == std::string_view::npos) return false;
    const std::string open = fmt::format("<{}", property_);
    const std::string close = fmt::format("</{}", property_);
    const std::string_view after = rest().substr(0, window);
    for (const std::string& text : {std::string(tail).append(removed.substr(0, window)).append(after),
                                    std::string(tail).append(after)}) {
      for (std::size_t i = text.find('<'); i < tail.size(); i = text.find('<', i + 1)) {
        const std::string_view from_here = std::string_view(text).substr(i);
        if (from_here.starts_with(open) || from_here.starts_with(close)) return true;
      }
    }
    return false;
  }

  // Whether the cut joined a "/" to the ">" after it, and a start tag of
  // the property opens after the finished text's last ">": that tag now
  // ends with "/>", an empty element, however long it is.
  bool closes_empty_element() const {
    if (out_.empty() || out_.back() != '/' || !rest().starts_with('>')) return false;
    const std::string_view text(out_);
    const std::size_t last_end = text.rfind('>');
    const std::string open = fmt::format("<{}", property_);
    for (std::size_t at = last_end == std::string_view::npos ? 0 : last_end + 1;
         (at = text.find(open, at)) != std::string_view::npos; ++at) {
      if (name_ends_at(text, at + open.size())) return true;
    }
    return false;
  }

  // After the name at a position: white space, "=", white space and a
  // quote; the position of the quote.
  static std::optional<std::size_t> value_quote(std::string_view text, std::size_t after_name) {
    std::size_t at = skip_space(text, after_name);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    at = skip_space(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    return at;
  }

  enum class Found : std::uint8_t { Removed, None, Stop };

  // Reads on from the end of the finished text in `state` up to the first
  // attribute, and removes it.
  Found remove_next_attribute(ScanState& state) {
    for (;;) {
      const std::string_view text = rest();
      if (text.empty()) return Found::None;
      if (state.in_tag && state.quote == 0 && text.starts_with(property_) &&
          space_before(std::string_view(out_), out_.size())) {
        if (const auto quote = value_quote(text, property_.size())) {
          const std::size_t close = text.find(text[*quote], *quote + 1);
          if (close == std::string_view::npos) return Found::Stop;
          return cut(close + 1);
        }
      }
      states_.push_back(pack(state));
      state = advance(state, text.front());
      out_.push_back(text.front());
      ++read_;
    }
  }

  // Cuts the attribute that starts at the end of the finished text (after
  // the white space before it) and ends `length` bytes into the rest.
  Found cut(std::size_t length) {
    const std::size_t begin = skip_space_back(out_, out_.size());
    removed_.assign(out_, begin, std::string::npos);
    removed_.append(work_, read_, length);
    out_.resize(begin);
    states_.resize(begin);
    read_ += length;
    return Found::Removed;
  }

  // Where a character that the finished text ends in the middle of begins
  // (the end when it ends with a whole one).
  static std::size_t unfinished_character_start(std::string_view text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
      --lead;
    }
    if (lead == 0) return text.size();
    const auto byte = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return text.size() - (lead - 1) < length ? lead - 1 : text.size();
  }

  // A new attribute that a cut made from the bytes before it: the name
  // straddling the cut, or ending at it, or before it with white space, "="
  // or a character that the cut joined to the rest between. The earliest
  // start, or nothing.
  std::optional<std::size_t> attribute_across_cut() const {
    const std::size_t s = out_.size();
    std::vector<std::size_t> starts;
    for (std::size_t k = 1; k <= property_.size() && k <= s; ++k) starts.push_back(s - k);
    // The name ending before the cut, with what may follow it there: the
    // first bytes of a character that the rest completes (white space
    // perhaps), white space, and "=" with white space.
    const std::string_view text(out_);
    auto name_ending_at = [&](std::size_t end) {
      if (end >= property_.size() && end < s) starts.push_back(end - property_.size());
    };
    const std::size_t open_char = unfinished_character_start(text);
    name_ending_at(open_char);
    const std::size_t before_space = skip_space_back(text, open_char);
    name_ending_at(before_space);
    if (before_space > 0 && out_[before_space - 1] == '=') {
      name_ending_at(skip_space_back(text, before_space - 1));
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t j : starts) {
      const ScanState state = unpack(states_[j]);
      if (!state.in_tag || state.quote != 0 || !space_before(std::string_view(out_), j)) continue;
      // The text from j on: the finished tail, then the rest.
      std::string joined = out_.substr(j);
      const std::size_t reach = property_.size() + 64;
      joined.append(rest().substr(0, reach));
      if (!joined.starts_with(property_)) continue;
      if (value_quote(joined, property_.size())) return j;
      // A long run of white space after the cut: look at the whole rest.
      if (joined.size() >= s - j + reach) {
        std::string whole = out_.substr(j);
        whole.append(rest());
        if (value_quote(whole, property_.size())) return j;
      }
    }
    return std::nullopt;
  }

  // Attributes one after another until none is left (false) or a cut may
  // have made an element (true: the elements go first again).
  bool remove_attributes() {
    pull_back(0);
    ScanState state;
    for (;;) {
      const Found found = remove_next_attribute(state);
      if (found != Found::Removed) return false;
      if (cut_may_change_elements(removed_)) {
        out_.append(work_, read_);
        work_ = std::move(out_);
        out_.clear();
        states_.clear();
        read_ = 0;
        return true;
      }
      // The state at the cut is the one before the removed white space.
      state = ScanState{true, 0};
      if (const std::optional<std::size_t> j = attribute_across_cut()) {
        state = unpack(states_[*j]);
        pull_back(*j);
      }
    }
  }

  std::string out_;
  std::vector<std::uint8_t> states_;  // the scan state before each byte of out_
  std::string work_;
  std::size_t read_ = 0;
  std::string_view property_;
  std::string removed_;
};

}  // namespace

std::string remove_xmp_property_everywhere(std::string packet, std::string_view property) {
  if (property.empty()) return remove_xmp_property_by_repetition(std::move(packet), property);
  return PropertyRemover(std::move(packet), property).run();
}

std::optional<std::string> read_document_metadata(const pdf::CosDocument& document, std::string_view key) {
  SharedObject holder;
  if (const CosDictionary* info = pdf::resolve_to_dictionary(document, document.trailer().get("Info"), holder)) {
    const Held value = resolve_entry(document, *info, key, holder);
    if (value && value->as_string() != nullptr) {
      std::string decoded = pdf::decode_text_string(value->as_string()->bytes);
      if (!trim_unicode_white_space(decoded).empty()) return decoded;
    }
  }
  const std::optional<XmpProperty> property = xmp_property_for_info_key(key);
  if (!property) return std::nullopt;
  const auto packet = cached_packet(document);
  if (!packet->has_value()) return std::nullopt;
  const std::string_view text = **packet;
  std::optional<std::string> result;
  if (const auto element = find_xmp_element(text, property->name)) {
    if (!element->content) return std::nullopt;
    const std::string_view content =
        text.substr(element->content->begin, element->content->end - element->content->begin);
    const std::vector<RdfListItem> items = parse_rdf_list_items(content);
    if (items.empty()) {
      result = decode_xmp_text_value(content);
    } else if (property->kind == XmpValueKind::LanguageAlternative) {
      const auto chosen = std::find_if(items.begin(), items.end(), [](const RdfListItem& item) {
        return item.language && *item.language == "x-default";
      });
      result = decode_xmp_text_value(chosen != items.end() ? chosen->text : items.front().text);
    } else {
      std::string joined;
      for (const RdfListItem& item : items) {
        const std::optional<std::string> part = decode_xmp_text_value(item.text);
        if (!part || part->empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += *part;
      }
      result = std::move(joined);
    }
  } else if (const auto attribute = find_xmp_attribute(text, property->name)) {
    result = decode_xml_entities(text.substr(attribute->value.begin, attribute->value.end - attribute->value.begin));
  }
  if (!result || trim_unicode_white_space(*result).empty()) return std::nullopt;
  return result;
}

std::vector<std::pair<std::string, std::string>> custom_document_properties(const pdf::CosDocument& document) {
  std::vector<std::pair<std::string, std::string>> result;
  SharedObject holder;
  const CosDictionary* info = pdf::resolve_to_dictionary(document, document.trailer().get("Info"), holder);
  if (info == nullptr) return result;
  for (const pdf::DictEntry& entry : info->entries()) {
    if (is_standard_key(entry.key)) continue;
    const SharedObject value = pdf::resolve_object(document, entry.value);
    const pdf::CosString* text = value->as_string();
    if (text == nullptr) continue;
    std::string trimmed = trim_unicode_white_space(pdf::decode_text_string(text->bytes));
    if (trimmed.empty()) continue;
    result.emplace_back(base::utf8_lossy(entry.key), std::move(trimmed));
  }
  return result;
}

OrganizeResult<void> set_info_entry(pdf::CosDocument& document, std::string_view key, CosObject value) {
  const CosObject* info = document.trailer().get("Info");
  if (info != nullptr && info->as_reference() != nullptr) {
    const CosObjectId id = *info->as_reference();
    if (load(document, id)->dictionary_or_stream_dict() != nullptr) {
      std::optional<CosObject> set;
      if (!value.is_null()) set = std::move(value);
      return from_pdf(rewrite_key(document, id, std::string(key), std::move(set)));
    }
  }
  CosDictionary dict;
  if (info != nullptr && info->as_dictionary() != nullptr) dict = *info->as_dictionary();
  if (value.is_null()) {
    if (!pdf::dict_remove(dict, key)) return {};
  } else {
    pdf::dict_set(dict, std::string(key), std::move(value));
  }
  const std::uint32_t number = pdf::add_dictionary(document, std::move(dict));
  document.set_trailer_entry("Info", CosObject::reference(number, 0));
  return {};
}

OrganizeResult<void> set_document_metadata(pdf::CosDocument& document, std::string_view key,
                                           std::string_view value) {
  const bool standard = is_standard_key(key);
  if (!standard) {
    if (key.empty()) return std::unexpected(OrganizeError::with_message("a custom property needs a name"));
    if (key.size() > 127) {
      return std::unexpected(OrganizeError::with_message("a custom property name is at most 127 bytes"));
    }
    if (const auto shown = forbidden_name_character(key)) {
      return std::unexpected(
          OrganizeError::with_message(fmt::format("a custom property name can't contain {}", *shown)));
    }
  }
  const std::string trimmed = trim_unicode_white_space(value);
  CosObject stored = trimmed.empty() ? CosObject::null() : CosObject(pdf::encode_text_string(trimmed));
  if (auto set = set_info_entry(document, key, std::move(stored)); !set) return set;

  std::optional<XmpProperty> mirror = xmp_property_for_info_key(key);
  std::string custom_name;
  if (!mirror && !standard && is_ncname(key)) {
    custom_name = fmt::format("pdfx:{}", key);
    mirror = XmpProperty{custom_name, pdfx_uri, XmpValueKind::Simple};
  }
  if (!mirror) return {};
  std::optional<EditedPacket> packet = read_packet_for_edit(document);
  if (!packet) return {};
  if (!custom_name.empty()) {
    if (pdfx_prefix_conflicts(packet->text)) return {};
    if (!xmp_has_property(packet->text, custom_name) && xmp_has_property(packet->text, "pdfaid:part")) return {};
  }
  const auto updated = update_xmp_property(packet->text, mirror->name, mirror->namespace_uri, mirror->kind, trimmed);
  if (!updated) return {};
  return from_pdf(replace_metadata_stream(document, *packet, *updated));
}

OrganizeResult<void> remove_conformance_identification(pdf::CosDocument& document, ConformanceStandard standard) {
  static constexpr std::array<std::string_view, 4> pdfa_properties = {"pdfaid:part", "pdfaid:conformance",
                                                                      "pdfaid:amd", "pdfaid:rev"};
  static constexpr std::array<std::string_view, 2> pdfx_properties = {"pdfxid:GTS_PDFXVersion",
                                                                      "pdfxid:GTS_PDFXConformance"};
  static constexpr std::array<std::string_view, 2> pdfx_keys = {"GTS_PDFXVersion", "GTS_PDFXConformance"};
  auto strip = [&](std::span<const std::string_view> properties) -> OrganizeResult<bool> {
    std::optional<EditedPacket> packet = read_packet_for_edit(document);
    if (!packet) return false;
    std::string text = packet->text;
    for (std::string_view property : properties) text = remove_xmp_property_everywhere(std::move(text), property);
    if (text == packet->text) return false;
    if (auto stored = from_pdf(replace_metadata_stream(document, *packet, text)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    return true;
  };
  if (standard == ConformanceStandard::PdfA) {
    auto changed = strip(pdfa_properties);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) return std::unexpected(OrganizeError::with_message("the document doesn't declare PDF/A"));
    return {};
  }
  auto changed = strip(pdfx_properties);
  if (!changed) return std::unexpected(std::move(changed.error()));
  bool had_key = false;
  for (std::string_view key : pdfx_keys) {
    SharedObject holder;
    const CosDictionary* info = pdf::resolve_to_dictionary(document, document.trailer().get("Info"), holder);
    if (info == nullptr) break;
    const Held value = resolve_entry(document, *info, key, holder);
    if (!value || value->as_string() == nullptr ||
        trim_unicode_white_space(pdf::decode_text_string(value->as_string()->bytes)).empty()) {
      continue;
    }
    had_key = true;
    if (auto removed = set_info_entry(document, key, CosObject::null()); !removed) return removed;
  }
  if (!had_key && !*changed) return std::unexpected(OrganizeError::with_message("the document doesn't declare PDF/X"));
  if (std::optional<EditedPacket> packet = read_packet_for_edit(document); packet && !pdfx_prefix_conflicts(packet->text)) {
    const std::array<std::string, 2> mirrors = {fmt::format("pdfx:{}", pdfx_keys[0]), fmt::format("pdfx:{}", pdfx_keys[1])};
    const std::array<std::string_view, 2> names = {mirrors[0], mirrors[1]};
    if (auto stripped = strip(names); !stripped) return std::unexpected(std::move(stripped.error()));
  }
  return {};
}

OrganizeResult<void> carry_document_description(pdf::CosDocument& part, const pdf::CosDocument& source) {
  static constexpr std::array<std::string_view, 3> claim_keys = {"GTS_PDFXVersion", "GTS_PDFXConformance", "Trapped"};
  auto is_claim = [](std::string_view key) {
    return std::find(claim_keys.begin(), claim_keys.end(), key) != claim_keys.end();
  };
  SharedObject source_holder;
  if (const CosDictionary* info = pdf::resolve_to_dictionary(source, source.trailer().get("Info"), source_holder)) {
    std::vector<std::pair<std::string, CosObject>> carried;
    {
      SharedObject part_holder;
      const CosDictionary* own = pdf::resolve_to_dictionary(part, part.trailer().get("Info"), part_holder);
      for (const pdf::DictEntry& entry : info->entries()) {
        if (is_claim(entry.key) || (own != nullptr && own->get(entry.key) != nullptr)) continue;
        const Held value = resolve_entry(source, *info, entry.key, source_holder);
        // Texts, dates, names and numbers: entries that lead to other
        // objects are no description.
        if (!value || (value->as_string() == nullptr && value->as_name() == nullptr &&
                       value->as_integer() == nullptr && value->as_real() == nullptr &&
                       value->as_boolean() == nullptr)) {
          continue;
        }
        carried.emplace_back(entry.key, *value);
      }
    }
    for (auto& [key, value] : carried) {
      if (auto set = set_info_entry(part, key, std::move(value)); !set) return set;
    }
  }

  const std::optional<Catalog> source_catalog = find_catalog(source);
  std::optional<Catalog> catalog = find_catalog(part);
  if (!source_catalog || !catalog) return {};
  if (catalog->dict->get("Lang") == nullptr) {
    if (const Held lang = resolve_entry(source, *source_catalog->dict, "Lang", source_catalog->object);
        lang && lang->as_string() != nullptr) {
      if (auto set = from_pdf(rewrite_key(part, catalog->id, "Lang", *lang)); !set) return set;
    }
  }

  const std::optional<MetadataStream> from = metadata_stream(source);
  if (!from) return {};
  std::optional<std::string> text = decode_packet(source, *from->object->as_stream());
  if (!text) return {};
  std::string packet = std::move(*text);
  for (std::string_view property : {"pdfaid:part", "pdfaid:conformance", "pdfaid:amd", "pdfaid:rev", "pdfuaid:part",
                                    "pdfuaid:amd", "pdfuaid:corr", "pdf:Trapped"}) {
    packet = remove_xmp_property_everywhere(std::move(packet), property);
  }
  if (!read_document_metadata(part, "GTS_PDFXVersion")) {
    for (std::string_view property : {"pdfxid:GTS_PDFXVersion", "pdfxid:GTS_PDFXConformance"}) {
      packet = remove_xmp_property_everywhere(std::move(packet), property);
    }
  }
  // The packet that the part may already have says only what the source's
  // says too.
  if (const std::optional<MetadataStream> own = metadata_stream(part)) {
    return from_pdf(replace_metadata_stream(part, EditedPacket{own->id, own->object, {}}, packet));
  }
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("Metadata"));
  pdf::dict_set(dict, "Subtype", CosObject::name("XML"));
  const std::uint32_t number = insert_new_object(
      part, CosObject::stream(pdf::new_stream(std::move(dict), pdf::ByteBuffer(packet.begin(), packet.end()))));
  catalog = find_catalog(part);
  if (!catalog) return {};
  return from_pdf(rewrite_key(part, catalog->id, "Metadata", CosObject::reference(number, 0)));
}

}  // namespace varnosta::organize
