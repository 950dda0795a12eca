#include "organize/xmp.hpp"

#include "organize/object_remap.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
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

// The packet stating the document's own page count where it states one.
std::string with_own_page_count(const pdf::CosDocument& document, std::string packet) {
  if (!xmp_has_property(packet, "xmpTPg:NPages")) return packet;
  const auto count = page_count(document);
  if (!count) return packet;
  auto counted = update_xmp_property(packet, "xmpTPg:NPages", "http://ns.adobe.com/xap/1.0/t/pg/",
                                     XmpValueKind::Simple, std::to_string(*count));
  return counted ? std::move(*counted) : packet;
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

// A name of ASCII letters, digits and ":_.-": no byte of it is white space,
// a quote, "<", ">", "/" or "=", so no removal starts inside one of its
// occurrences and removing an attribute leaves the scan state after it as
// it was.
bool plain_property_name(std::string_view property) {
  return !property.empty() && std::all_of(property.begin(), property.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '.' || c == '-';
  });
}

// Removes every occurrence of a property as repeated removal would: the
// first element, else the first attribute, again and again. The text is
// held as a finished prefix (`out_`) and the rest still to read (`work_`
// from `read_`); every removal is made where the two meet. Positions in the
// text as it is ("text positions") count the prefix, then the rest.
//
// What is known of the elements is kept instead of searched for again: the
// first start tag of the property, its first ">" and that no end tag
// follows, and, for the unchanged rest, where the next start tag, ">" and
// end tag lie. A removal can change these only near where it was made, so
// each is settled by looking at a few bytes there.
class PropertyRemover {
 public:
  PropertyRemover(std::string packet, std::string_view property)
      : work_(std::move(packet)),
        property_(property),
        open_tag_(fmt::format("<{}", property)),
        close_tag_(fmt::format("</{}>", property)),
        near_(property.size() + 8) {}

  std::string run() {
    remove_elements_after_cut(0, 0);
    pull_back(0);
    ScanState state;
    for (;;) {
      if (remove_next_attribute(state) != Found::Removed) break;
      remove_elements_after_cut(cut_at_, cut_length_);
      // The attributes go on from the end of what has been scanned, or
      // from the start of one that the removals made out of the text
      // before it.
      pull_back(states_.size());
      state = state_at_end();
      if (const std::optional<std::size_t> j = attribute_across_cut()) {
        state = unpack(states_[*j]);
        pull_back(*j);
      }
    }
    out_.append(work_, read_);
    return std::move(out_);
  }

 private:
  static constexpr std::size_t none = std::string::npos;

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

  // The state after the scanned part of the finished text.
  ScanState state_at_end() const {
    if (states_.empty()) return {};
    return advance(unpack(states_.back()), out_[states_.size() - 1]);
  }

  std::string_view rest() const { return std::string_view(work_).substr(read_); }
  std::size_t text_size() const { return out_.size() + (work_.size() - read_); }
  char byte_at(std::size_t pos) const {
    return pos < out_.size() ? out_[pos] : work_[pos - out_.size() + read_];
  }
  std::size_t text_position(std::size_t work_index) const {
    return work_index == none ? none : out_.size() + (work_index - read_);
  }

  // --- Searches in the rest, remembered -------------------------------------------

  // No occurrence starts in work_[from, at), and one starts at `at` (or
  // none from `from` on when `at` is none); unknown when `from` is none.
  struct Known {
    std::size_t from = none;
    std::size_t at = none;
  };
  enum class Sought : std::uint8_t { StartTag, TagEnd, EndTag };

  // The first occurrence starting in work_[from, limit), all of it in the rest.
  std::size_t search_rest(Sought sought, std::size_t from, std::size_t limit) const {
    const std::string_view whole(work_);
    const std::string_view pattern = sought == Sought::StartTag ? std::string_view(open_tag_)
                                     : sought == Sought::EndTag ? std::string_view(close_tag_)
                                                                : std::string_view(">");
    const std::string_view text =
        limit == none ? whole : whole.substr(0, std::min(whole.size(), limit + pattern.size() - 1));
    for (std::size_t at = text.find(pattern, from); at != std::string_view::npos;
         at = text.find(pattern, at + 1)) {
      if (sought != Sought::StartTag || name_ends_at(whole, at + pattern.size())) return at;
    }
    return none;
  }

  // The first occurrence at or after work_[from] (from >= read_).
  std::size_t next_in_rest(Sought sought, std::size_t from) {
    Known& known = known_[static_cast<std::size_t>(sought)];
    if (known.from != none && from >= known.from && (known.at == none || from <= known.at))
      return known.at;
    const std::size_t limit = known.from != none && from < known.from ? known.from : none;
    std::size_t found = search_rest(sought, from, limit);
    if (found == none && limit != none) found = known.at;
    known = Known{from, found};
    return found;
  }

  // --- The finished text ------------------------------------------------------------

  // Remembered walks over white space in the finished text: from `key` the
  // walk reaches `value`; it holds while the finished text keeps its first
  // `needed` bytes.
  struct Walk {
    std::size_t key = none;
    std::size_t value = 0;
    std::size_t needed = 0;
  };
  using Walks = std::array<Walk, 4>;
  static const Walk* find_walk(const Walks& walks, std::size_t key) {
    for (const Walk& walk : walks) {
      if (walk.key == key) return &walk;
    }
    return nullptr;
  }
  static void keep_walk(Walks& walks, std::size_t& next, Walk walk) {
    for (Walk& kept : walks) {
      if (kept.key == walk.key) {
        kept = walk;
        return;
      }
    }
    walks[next] = walk;
    next = (next + 1) % walks.size();
  }

  void truncate_out(std::size_t size) {
    out_.resize(size);
    if (states_.size() > size) states_.resize(size);
    for (Walks* walks : {&back_walks_, &forward_walks_}) {
      for (Walk& walk : *walks) {
        if (walk.needed > size) walk.key = none;
      }
    }
  }

  // Moves the finished text from `position` on back in front of the rest.
  // Every finished byte was read from `work_`, so the room is there.
  void pull_back(std::size_t position) {
    if (position >= out_.size()) return;
    const std::size_t m = out_.size() - position;
    const std::size_t old_read = read_;
    read_ -= m;
    work_.replace(read_, m, out_, position, m);
    truncate_out(position);
    // What was known of the bytes just written over is no longer.
    for (Known& known : known_) {
      if (known.from == none || known.from >= old_read) continue;
      known.from = known.at != none && known.at < old_read ? none : old_read;
    }
  }

  // skip_space_back over the finished text, remembered.
  std::size_t skip_space_back_out(std::size_t pos) {
    if (const Walk* walk = find_walk(back_walks_, pos)) return walk->value;
    const std::size_t start = skip_space_back(out_, pos);
    keep_walk(back_walks_, next_back_walk_, Walk{pos, start, pos});
    return start;
  }

  // skip_space over the text as it is, from a text position.
  std::size_t skip_space_across(std::size_t pos) {
    const std::size_t s = out_.size();
    if (pos < s) {
      // The finished text alone while a character read can't reach the
      // rest (remembered), then the last bytes with the rest's first ones.
      const std::size_t start = pos;
      bool stopped = false;
      if (const Walk* walk = find_walk(forward_walks_, start)) {
        pos = walk->value;
        stopped = walk->needed > pos;
      }
      const std::string_view finished(out_);
      while (!stopped && pos + 4 <= s) {
        std::size_t next = pos;
        if (!unicode_space(base::decode_utf8_lossy(finished, next))) {
          stopped = true;
          break;
        }
        pos = next;
      }
      keep_walk(forward_walks_, next_forward_walk_, Walk{start, pos, stopped ? pos + 4 : pos});
      if (stopped) return pos;
      const std::string_view seam = joined(pos, 8);
      std::size_t at = 0;
      while (at < s - pos) {
        std::size_t next = at;
        if (!unicode_space(base::decode_utf8_lossy(seam, next))) return pos + at;
        at = next;
      }
      pos += at;
    }
    return s + skip_space(rest(), pos - s);
  }

  // The finished text from a position with the first bytes of the rest
  // after it (valid until the next call).
  std::string_view joined(std::size_t from, std::size_t rest_bytes) {
    joined_.assign(out_, from);
    joined_.append(rest().substr(0, rest_bytes));
    return joined_;
  }

  // The first occurrence starting at or after a text position: in the
  // finished text (with the rest's first bytes after it), then in the rest.
  std::size_t first_start_tag(std::size_t from) {
    const std::size_t s = out_.size();
    if (from < s) {
      const std::string_view seam = joined(from, near_);
      for (std::size_t at = seam.find(open_tag_); at != std::string_view::npos && at < s - from;
           at = seam.find(open_tag_, at + 1)) {
        if (name_ends_at(seam, at + open_tag_.size())) return from + at;
      }
      from = s;
    }
    return text_position(next_in_rest(Sought::StartTag, read_ + (from - s)));
  }
  std::size_t first_tag_end(std::size_t from) {
    const std::size_t s = out_.size();
    if (from < s) {
      if (const std::size_t at = out_.find('>', from); at != std::string::npos) return at;
      from = s;
    }
    return text_position(next_in_rest(Sought::TagEnd, read_ + (from - s)));
  }
  // An end tag starting in [from, before), all of it in the text as it is
  // (`before` at most the end of the finished text).
  std::size_t end_tag_before(std::size_t from, std::size_t before) {
    if (from >= before) return none;
    const std::string_view seam = joined(from, close_tag_.size());
    const std::size_t at = seam.find(close_tag_);
    return at != std::string_view::npos && at < before - from ? from + at : none;
  }
  std::size_t first_end_tag(std::size_t from) {
    const std::size_t s = out_.size();
    if (from < s) {
      if (const std::size_t at = end_tag_before(from, s); at != none) return at;
      from = s;
    }
    return text_position(next_in_rest(Sought::EndTag, read_ + (from - s)));
  }

  // --- Elements -----------------------------------------------------------------------

  // The first element of the text now that `length` bytes at text position
  // `cut` (where the finished text ends) are gone, the first start tag and
  // ">" known from before, and no element was there. Without one, what is
  // known is brought up to date.
  std::optional<XmpSpan> first_element_after_cut(std::size_t cut, std::size_t length) {
    auto after_cut = [&](std::size_t pos) -> std::optional<std::size_t> {
      if (pos < cut) return pos;
      if (pos >= cut + length) return pos - length;
      return std::nullopt;
    };
    std::optional<std::size_t> kept_open;
    std::optional<std::size_t> kept_tag_end;  // `none`: no ">" after the start tag
    if (first_open_) kept_open = after_cut(*first_open_);
    if (kept_open)
      kept_tag_end = tag_end_ == none ? std::optional<std::size_t>(none) : after_cut(tag_end_);
    first_open_.reset();
    tag_end_ = none;

    // A start tag ending well before the cut is still the first one; else
    // the first is near the cut or after it.
    const std::size_t open = kept_open && *kept_open + near_ <= cut
                                 ? *kept_open
                                 : first_start_tag(cut - std::min(cut, near_));
    if (open == none) return std::nullopt;
    const bool same_open = kept_open && *kept_open == open;
    std::size_t tag_end = 0;
    if (same_open && kept_tag_end) {
      tag_end = *kept_tag_end;
    } else if (same_open) {
      // Its ">" was cut away: nothing before the cut was one.
      tag_end = first_tag_end(std::max(cut, open + open_tag_.size()));
    } else {
      tag_end = first_tag_end(open + open_tag_.size());
    }
    first_open_ = open;
    tag_end_ = tag_end;
    if (tag_end == none) return std::nullopt;
    if (byte_at(tag_end - 1) == '/') return XmpSpan{open, tag_end + 1};
    // With the same start tag and ">", no end tag followed them: a new one
    // straddles the cut.
    const std::size_t close =
        same_open && kept_tag_end
            ? end_tag_before(std::max(tag_end + 1, cut - std::min(cut, close_tag_.size() - 1)), cut)
            : first_end_tag(tag_end + 1);
    if (close == none) return std::nullopt;
    return XmpSpan{open, close + close_tag_.size()};
  }

  // Removes a span of the text, moving the end of the finished text to its
  // start (bytes passed over are finished but not scanned).
  void remove_span(XmpSpan span) {
    const std::size_t s = out_.size();
    if (span.begin < s) {
      pull_back(span.begin);
    } else {
      out_.append(work_, read_, span.begin - s);
      read_ += span.begin - s;
    }
    read_ += span.end - span.begin;
  }

  // Elements one after another, each the first of the whole text, until
  // none is left.
  void remove_elements_after_cut(std::size_t cut, std::size_t length) {
    while (const std::optional<XmpSpan> element = first_element_after_cut(cut, length)) {
      remove_span(*element);
      // Nothing before the removed element was a start tag.
      first_open_.reset();
      cut = element->begin;
      length = element->end - element->begin;
    }
  }

  // --- Attributes ---------------------------------------------------------------------

  // After the name at a position: white space, "=", white space and a
  // quote; the position of the quote.
  static std::optional<std::size_t> value_quote(std::string_view text, std::size_t after_name) {
    std::size_t at = skip_space(text, after_name);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    at = skip_space(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    return at;
  }

  // The same over the text as it is, from a text position.
  bool value_quote_across(std::size_t after_name) {
    std::size_t at = skip_space_across(after_name);
    if (at >= text_size() || byte_at(at) != '=') return false;
    at = skip_space_across(at + 1);
    return at < text_size() && (byte_at(at) == '"' || byte_at(at) == '\'');
  }

  bool property_at(std::size_t pos) const {
    if (pos + property_.size() > text_size()) return false;
    for (std::size_t i = 0; i < property_.size(); ++i) {
      if (byte_at(pos + i) != property_[i]) return false;
    }
    return true;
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
    const std::size_t s = out_.size();
    const std::size_t begin = skip_space_back(out_, s);
    truncate_out(begin);
    read_ += length;
    cut_at_ = begin;
    cut_length_ = s - begin + length;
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

  // A new attribute that a change after the finished text made from the
  // bytes before it: the name straddling the end, or ending at it, or
  // before it with white space, "=" or a character that the change joined
  // to the rest between. The earliest start, or nothing.
  std::optional<std::size_t> attribute_across_cut() {
    const std::size_t s = out_.size();
    std::vector<std::size_t>& starts = starts_;
    starts.clear();
    for (std::size_t k = 1; k <= property_.size() && k <= s; ++k) starts.push_back(s - k);
    // The name ending before the end, with what may follow it there: the
    // first bytes of a character that the rest completes (white space
    // perhaps), white space, and "=" with white space.
    const std::string_view text(out_);
    auto name_ending_at = [&](std::size_t end) {
      if (end >= property_.size() && end < s) starts.push_back(end - property_.size());
    };
    const std::size_t open_char = unfinished_character_start(text);
    name_ending_at(open_char);
    const std::size_t before_space = skip_space_back_out(open_char);
    name_ending_at(before_space);
    if (before_space > 0 && out_[before_space - 1] == '=') {
      name_ending_at(skip_space_back_out(before_space - 1));
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t j : starts) {
      const ScanState state = unpack(states_[j]);
      if (!state.in_tag || state.quote != 0 || !space_before(text, j)) continue;
      if (property_at(j) && value_quote_across(j + property_.size())) return j;
    }
    return std::nullopt;
  }

  std::string out_;
  std::vector<std::uint8_t> states_;  // the scan state before each scanned byte of out_
  std::string work_;
  std::size_t read_ = 0;
  std::string_view property_;
  std::string open_tag_;
  std::string close_tag_;
  // Bytes before a change within which an occurrence may have changed.
  std::size_t near_;
  // The first start tag of the property and the first ">" after it (none:
  // no ">"), in text positions, when no element is there.
  std::optional<std::size_t> first_open_;
  std::size_t tag_end_ = none;
  std::array<Known, 3> known_{};
  Walks back_walks_{};
  Walks forward_walks_{};
  std::size_t next_back_walk_ = 0;
  std::size_t next_forward_walk_ = 0;
  std::size_t cut_at_ = 0;
  std::size_t cut_length_ = 0;
  // Room reused from one removal to the next.
  std::string joined_;
  std::vector<std::size_t> starts_;
};

}  // namespace

std::string remove_xmp_property_everywhere(std::string packet, std::string_view property) {
  if (!plain_property_name(property))
    return remove_xmp_property_by_repetition(std::move(packet), property);
  return PropertyRemover(std::move(packet), property).run();
}

std::shared_ptr<const std::optional<std::string>> XmpPacketCache::packet(
    const pdf::CosDocument& document) {
  const std::optional<MetadataStream> stream = metadata_stream(document);
  if (!stream) return std::make_shared<const std::optional<std::string>>();
  if (const SharedObject held = stream_.lock(); held && held == stream->object) return packet_;
  packet_ = std::make_shared<const std::optional<std::string>>(
      decode_packet(document, *stream->object->as_stream()));
  stream_ = stream->object;
  return packet_;
}

std::optional<std::string> read_document_metadata(const pdf::CosDocument& document, std::string_view key) {
  XmpPacketCache cache;
  return read_document_metadata(document, key, cache);
}

std::optional<std::string> read_document_metadata(const pdf::CosDocument& document,
                                                  std::string_view key, XmpPacketCache& cache) {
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
  const auto packet = cache.packet(document);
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

OrganizeResult<void> restate_page_count(pdf::CosDocument& document) {
  const std::optional<EditedPacket> packet = read_packet_for_edit(document);
  if (!packet) return {};
  const std::string counted = with_own_page_count(document, packet->text);
  if (counted == packet->text) return {};
  return from_pdf(replace_metadata_stream(document, *packet, counted));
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
  // The source's page count is not the part's.
  packet = with_own_page_count(part, std::move(packet));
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
