/*
 * Takes redacted words out of the Info dictionary and the XMP metadata of a document.
 * scrub_redacted_metadata builds one matcher and passes it to every check: Info entries that match
 * are dropped, then the Metadata of the catalog and of each page is tested. Metadata that cannot
 * be read counts as a match. On a page a match is removed; for the catalog it gives way to a new
 * packet that carries only PDF/A and PDF/UA identification. The text helpers scan markup directly
 * instead of parsing it, so they also give results for XML that is not well formed.
 */
#include "redact/metadata.hpp"

#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "xml/xml_descendants.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml/xml_read_options.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace varnosta::redact {
namespace {

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The blank test comes after decoding, so a piece such as "&#32;" is dropped like a plain space.
// CDATA, comments and processing instructions pass false for `decode`, because XML expands no
// references inside them.
void keep(std::vector<std::string>& pieces, std::string_view raw, bool decode) {
  std::string text = decode ? decode_xml_entities(raw) : std::string(raw);
  if (!blank(text)) pieces.push_back(std::move(text));
}

// The characters XML 1.0 allows. NUL, most control characters, surrogates, 0xFFFE and 0xFFFF are
// out, so a reference like "&#0;" is left undecoded.
bool valid_character(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Converts to UTF-8 or gives nullopt; nothing is replaced or skipped. An odd number of bytes and a
// surrogate without its partner both fail. The caller must have taken off any byte-order mark.
std::optional<std::string> strict_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (U16_IS_LEAD(u)) {
      // The bound is tested first, since a lead surrogate may be the last unit and unit() itself
      // does not check.
      if (i + 2 >= bytes.size() || !U16_IS_TRAIL(unit(i + 2))) return std::nullopt;
      // For example D83D followed by DE00 gives U+1F600. The extra step below then skips the trail
      // unit, which would otherwise be refused as unpaired.
      base::append_utf8(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, unit(i + 2))));
      i += 2;
    } else if (U16_IS_TRAIL(u)) {
      return std::nullopt;
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves i past one sequence and sets c below zero if it is ill-formed, overlong forms and
    // encoded surrogates included.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

// Makes a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". What is not a known entity or a valid character reference stays as written.
std::string decode_xml_entities(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp + 1);
    // Without a ";" the name is empty and matches nothing, so `semi` is not used as a position
    // further down.
    const std::string_view name =
        semi == std::string_view::npos ? std::string_view() : text.substr(amp + 1, semi - amp - 1);
    std::optional<char32_t> c;
    if (name == "lt") c = U'<';
    if (name == "gt") c = U'>';
    if (name == "amp") c = U'&';
    if (name == "quot") c = U'"';
    if (name == "apos") c = U'\'';
    if (name.size() >= 2 && name[0] == '#') {
      // "&#65;" and "&#x41;" both give "A"; an upper-case X is accepted as well.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      const bool all_digits = !digits.empty() && digits.front() != '+' && digits.front() != '-';
      // Needs digits to the very end of the name. A number too large for 32 bits makes from_chars
      // report an error, and the reference stays as text.
      if (all_digits && error == std::errc() && end == digits.data() + digits.size() && valid_character(value)) {
        c = static_cast<char32_t>(value);
      }
    }
    if (c) {
      base::append_utf8(out, *c);
      i = semi + 1;
    } else {
      // Only the "&" itself is passed over, since the name may have run across a real entity: in
      // "a & b &lt; c" the first name found is " b &lt", and scanning on from the "b" still
      // decodes the "<".
      out.push_back('&');
      i = amp + 1;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Collects the places where words can hide: character data, CDATA, comments, processing
// instructions and quoted attribute values. For <a b="x">y<!--z--></a> the pieces are x, y and z.
// Element and attribute names are not collected, and blank pieces are dropped.
std::vector<std::string> xml_text_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  // Returns what lies between opener and closer and moves i behind the closer. If there is no
  // closer, the body runs to the end of the text, so unfinished markup is still searched.
  auto inner = [&](std::size_t open_length, std::string_view closer) {
    const std::size_t start = i + open_length;
    const std::size_t end = text.find(closer, std::min(start, text.size()));
    const std::string_view body =
        text.substr(std::min(start, text.size()), (end == std::string_view::npos ? text.size() : end) - std::min(start, text.size()));
    i = end == std::string_view::npos ? text.size() : end + closer.size();
    return body;
  };
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    keep(pieces, text.substr(i, (lt == std::string_view::npos ? text.size() : lt) - i), true);
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<![CDATA[")) {
      keep(pieces, inner(9, "]]>"), false);
    } else if (rest.starts_with("<!--")) {
      keep(pieces, inner(4, "-->"), false);
    } else if (rest.starts_with("<?")) {
      const std::string_view body = inner(2, "?>");
      // The packet wrapper holds no words of the document. The target must be exactly "xpacket",
      // followed by white space or nothing, so a longer name starting with it is kept.
      const bool xpacket = body.starts_with("xpacket") &&
                           (body.size() == 7 || std::string_view(" \t\r\n").find(body[7]) != std::string_view::npos);
      if (!xpacket) keep(pieces, body, false);
    } else {
      // Other markup up to ">": quoted values, with the name before each.
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != '>') {
        if (text[k] != '"' && text[k] != '\'') {
          ++k;
          continue;
        }
        const char quote = text[k];
        const std::size_t close = text.find(quote, k + 1);
        // A quote that is never closed takes the rest of the text as its value. Jumping from quote
        // to quote also keeps a ">" inside a value from ending the tag.
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        // The attribute name: the word before "=" before the quote.
        std::size_t n = k;
        while (n > i && std::string_view(" \t\r\n").find(text[n - 1]) != std::string_view::npos) --n;
        if (n > i && text[n - 1] == '=') --n;
        while (n > i && std::string_view(" \t\r\n").find(text[n - 1]) != std::string_view::npos) --n;
        // In <a b = "x"> the steps above went back from the quote over the space, the "=" and the
        // other space; this loop then goes back over the word, which leaves "b".
        std::size_t name_start = n;
        while (name_start > i + 1 && std::string_view(" \t\r\n<=\"'").find(text[name_start - 1]) == std::string_view::npos) {
          --name_start;
        }
        const std::string_view name = text.substr(name_start, n - name_start);
        // Namespace declarations hold fixed addresses, not words of the document, so they are left
        // out. A quoted value with no "=" before it, as in a DOCTYPE, is still kept.
        if (name != "xmlns" && !name.starts_with("xmlns:")) keep(pieces, text.substr(k + 1, end - k - 1), true);
        k = end == text.size() ? end : end + 1;
      }
      i = k < text.size() ? k + 1 : text.size();
    }
  }
  return pieces;
}

// Gives each comment as a half-open range that includes its delimiters: "a<!--b-->c" yields (1,
// 9). A comment that is never closed reaches to the end of the text.
std::vector<std::pair<std::size_t, std::size_t>> xml_comments(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  // Character data and attribute values hold no "<": only a CDATA section
  // or a processing instruction holds "<!--" that opens none.
  for (std::size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    const std::string_view rest = text.substr(i);
    std::string_view closer;
    if (rest.starts_with("<!--")) {
      closer = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      closer = "]]>";
    } else if (rest.starts_with("<?")) {
      closer = "?>";
    } else {
      ++i;
      continue;
    }
    const std::size_t close = text.find(closer, i + 2);
    const std::size_t end = close == std::string_view::npos ? text.size() : close + closer.size();
    // CDATA sections and processing instructions are only stepped over, which hides any "<!--"
    // inside them.
    if (closer == "-->") comments.emplace_back(i, end);
    i = end;
  }
  return comments;
}

// Finds comments in the raw bytes of a packet in any of the Unicode encodings told apart below.
// The ranges are offsets into `bytes`, a byte-order mark included. For units of two or four bytes,
// `space` is set to one space in the same encoding, so that a range can be filled with whole
// units; for single bytes it is left as created.
PacketComments xmp_packet_comments(std::string_view bytes) {
  // Reads 0xFF past the end, so a packet shorter than four bytes does not seem to have zeros
  // there.
  const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0xFFu; };
  // The width of a code unit, its order, and where the text starts: by the
  // byte-order mark, else by the zeros around the packet's first "<".
  std::size_t width = 1, start = 0;
  bool big_endian = true;
  // The four-byte forms are tested before the two-byte ones because their starts overlap: FF FE 00
  // 00 also begins with the UTF-16 mark FF FE, and 3C 00 00 00 also begins like a "<" in UTF-16.
  if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) {
    width = 4, start = 4;
  } else if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) {
    width = 4, start = 4, big_endian = false;
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    width = 2, start = 2;
  } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
    width = 2, start = 2, big_endian = false;
  } else if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0) {
    width = 4;
  } else if (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0) {
    width = 4, big_endian = false;
  } else if (byte(0) == 0 && byte(1) != 0) {
    width = 2;
  } else if (byte(0) != 0 && byte(1) == 0) {
    width = 2, big_endian = false;
  }
  PacketComments found;
  if (width == 1) {
    found.ranges = xml_comments(bytes);
    return found;
  }
  // One character for each code unit: the markup of a comment is ASCII,
  // and any unit past it stands for a character that is none of it.
  std::string units;
  for (std::size_t i = start; i + width <= bytes.size(); i += width) {
    std::uint32_t unit = 0;
    // Puts the most significant byte first in either order: for 3C 00 in little-endian the 00 is
    // read first and then 3C, which gives 0x3C. Bytes left over at the end that make no whole unit
    // are ignored.
    for (std::size_t k = 0; k < width; ++k) unit = (unit << 8) | byte(big_endian ? i + k : i + width - 1 - k);
    units.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
  }
  for (const auto& [begin, end] : xml_comments(units)) {
    // Since each unit became one character, positions scale directly: with a two-byte mark and
    // two-byte units, characters 10 to 20 are bytes 22 to 42.
    found.ranges.emplace_back(start + width * begin, start + width * end);
  }
  found.space.assign(width, '\0');
  // The value sits in the last byte of a big-endian unit and in the first of a little-endian one.
  found.space[big_endian ? width - 1 : 0] = ' ';
  return found;
}

// Decodes the stream and returns its text as valid UTF-8 without a byte-order mark, or nullopt if
// any step fails. Both callers take nullopt as text they cannot vouch for, not as an absence of
// text.
std::optional<std::string> read_xmp_text(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject object = pdf::resolve_object(document, value);
  const pdf::CosStream* stream = object->as_stream();
  if (stream == nullptr) return std::nullopt;
  if (const pdf::CosObject* filter = stream->dict.get("Filter")) {
    const pdf::SharedObject filters = pdf::resolve_object(document, *filter);
    // A chain of two or more filters is not decoded at all and counts as unreadable.
    if (const pdf::CosArray* list = filters->as_array(); list != nullptr && list->size() > 1) return std::nullopt;
  }
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  const pdf::PdfResult<pdf::ByteBuffer> decoded = pdf::decode_stream_budgeted(budget, document, *stream);
  if (!decoded) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::optional<std::string> text;
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    text = std::string(bytes.substr(3));
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    return strict_utf16(bytes.substr(2), true);
  } else if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    return strict_utf16(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0) {
    return strict_utf16(bytes, true);
  } else if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0) {
    return strict_utf16(bytes, false);
  } else {
    text = std::string(bytes);
  }
  // Only the UTF-8 branches get here; strict_utf16 has already refused bad input in the others.
  if (!valid_utf8(*text)) return std::nullopt;
  return text;
}

// Returns keys instead of removing entries, so the dictionary does not change during the walk.
// Only strings are tested; an entry with any other type of value stays.
std::vector<std::string> find_matching_info_entries(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& info,
                                                    RedactedWordMatcher& matcher) {
  std::vector<std::string> keys;
  for (const pdf::DictEntry& entry : info.entries()) {
    const pdf::SharedObject value = pdf::resolve_object(document, entry.value);
    const pdf::CosString* string = value->as_string();
    if (string == nullptr) continue;
    if (term_matches(matcher, decode_pdf_text_string(string->bytes))) keys.push_back(entry.key);
  }
  return keys;
}

// Answers true whenever the text cannot be shown to be free of redacted words, so unreadable
// metadata is replaced as well. It looks both ways: for a redacted term inside the metadata, and
// for a piece of the metadata inside the redacted text.
bool metadata_has_redacted_words(const pdf::CosDocument& document, const pdf::CosObject& value,
                                 RedactedWordMatcher& matcher) {
  // Here the answer is known without decoding the stream.
  if (matcher.state == RedactedWordMatcher::State::MatchesEverything) return true;
  const std::optional<std::string> text = read_xmp_text(document, value);
  if (!text) return true;
  const std::vector<std::string> pieces = xml_text_pieces(*text);
  // Joining lets a term spread over several elements be found: the pieces "blue" and "harbour" are
  // searched as "blue harbour".
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined.push_back(' ');
    joined += piece;
  }
  if (contains_redacted_term(matcher, joined)) return true;
  for (const std::string& piece : pieces) {
    if (occurs_in_redacted_text(matcher, piece)) return true;
  }
  return false;
}

namespace {

constexpr std::string_view pdfa_extension_namespace = "http://www.aiim.org/pdfa/ns/extension/";
constexpr std::string_view pdfa_schema_namespace = "http://www.aiim.org/pdfa/ns/schema#";
constexpr std::string_view pdfa_property_namespace = "http://www.aiim.org/pdfa/ns/property#";
constexpr std::array<std::string_view, 4> identification_properties = {"part", "conformance", "amd", "rev"};

// Text of only white space gives an empty string, which all the format checks below refuse.
std::string trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

// True for an empty view, so the format checks test the length themselves.
bool all_of(std::string_view v, bool (*f)(char)) { return std::all_of(v.begin(), v.end(), f); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool amd_char(char c) { return digit(c) || c == '-' || c == '.' || c == ':'; }

// One or two digits: "2" and "14" pass, "2b" does not.
bool part_format(std::string_view v) { return (v.size() == 1 || v.size() == 2) && all_of(v, digit); }
bool rev_format(std::string_view v) { return v.size() == 4 && all_of(v, digit); }
bool amd_format(std::string_view v) { return !v.empty() && v.size() <= 16 && all_of(v, amd_char); }

// Passes a value on only if it has the expected format and does not give away a redacted term.
std::optional<std::string> keep_identification_value(const std::optional<std::string>& value,
                                                     RedactedWordMatcher& matcher,
                                                     bool (*check)(std::string_view)) {
  if (!value || !check(*value)) return std::nullopt;
  std::size_t words = 0;
  for (char c : *value) words += (digit(c) || letter(c)) ? 1 : 0;
  // A value with a single letter or digit skips the matcher: "2" is kept even if a lone 2 was
  // redacted, while "2012" is tested and may be dropped.
  if (words > 1 && term_matches(matcher, *value)) return std::nullopt;
  return value;
}

// The value goes in without escaping. The callers pass constants or values limited to digits, a
// letter and a few signs; any other value would need its "<" and "&" escaped first.
std::string element(std::string_view name, std::string_view value) {
  return fmt::format("<{0}>{1}</{0}>", name, value);
}

}  // namespace

// Builds a minimal packet from the identification properties of the old one. In pdfa and pdfua, 0
// means no identification was found, 1 that it was carried over, and 2 that it was found but not
// carried over. An empty packet means there is nothing to write.
ReplacementPacket build_replacement_packet(const pdf::CosDocument& document, const pdf::CosObject& value,
                                           RedactedWordMatcher& matcher) {
  ReplacementPacket result;
  const std::optional<std::string> text = read_xmp_text(document, value);
  // The fallback when no tree can be had: it can tell that an identification is mentioned but not
  // what it says, so it sets 2 or 0 and leaves the packet empty.
  auto look_in = [&](std::string_view bytes) {
    const bool pdfa = bytes.find(xml::pdfaid_namespace) != std::string_view::npos ||
                      bytes.find("pdfaid:") != std::string_view::npos;
    const bool pdfua = bytes.find(xml::pdfuaid_namespace) != std::string_view::npos ||
                       bytes.find("pdfuaid:") != std::string_view::npos;
    result.pdfa = pdfa ? 2 : 0;
    result.pdfua = pdfua ? 2 : 0;
    return result;
  };
  // With no decoded text, the stored bytes of the stream are searched, so a mention shows up only
  // where those bytes spell it out.
  if (!text) {
    const pdf::SharedObject object = pdf::resolve_object(document, value);
    if (const pdf::CosStream* stream = object->as_stream()) {
      const auto bytes = stream->data.bytes();
      return look_in(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return look_in({});
  }
  // Every attribute needs an "=", so this count limits how many attributes the parser and the
  // repeated lookups in visit can meet.
  if (std::count(text->begin(), text->end(), '=') > 4096) return look_in(*text);
  xml::XmlReadOptions options = xml::XmlReadOptions::for_pdf_identification();
  options.max_bytes = 268435456;
  const auto tree = xml::read_xml_document(*text, options);
  if (!tree) return look_in(*text);

  // pdfaid part, conformance, amd, rev, then pdfuaid's.
  std::array<std::optional<std::string>, 8> found;
  auto visit = [&](const xml::XmlElement& e) {
    for (std::size_t k = 0; k < 8; ++k) {
      // The first value in document order wins; on one element, an attribute comes before the
      // element's own text.
      if (found[k]) continue;
      // The upper half of the index picks the prefix and the remainder the property, so k = 6 asks
      // for "pdfuaid:amd".
      const std::string name =
          std::string(k < 4 ? "pdfaid:" : "pdfuaid:") + std::string(identification_properties[k % 4]);
      if (const auto attribute = xml::xml_attribute_value(e.attributes, name)) {
        found[k] = trimmed(*attribute);
      } else if (e.name == name) {
        found[k] = trimmed(xml::xml_direct_text(e));
      }
    }
  };
  visit(*tree);
  xml::XmlDescendants walk(*tree);
  while (const xml::XmlElement* e = walk.next()) visit(*e);

  std::string descriptions;
  std::optional<std::string> pdfa_part;
  if (found[0] || found[1] || found[2] || found[3]) {
    pdfa_part = keep_identification_value(found[0], matcher, part_format);
    const std::optional<std::string> amd = keep_identification_value(found[2], matcher, amd_format);
    const std::optional<std::string> rev = keep_identification_value(found[3], matcher, rev_format);
    const bool conformance_ok = found[1] && found[1]->size() == 1 && letter((*found[1])[0]);
    // The part is required, and a conformance that is present must be a single letter, or the
    // whole PDF/A identification is given up. An amd or rev that fails its check is just left out.
    if (pdfa_part && (!found[1] || conformance_ok)) {
      descriptions += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" + std::string(xml::pdfaid_namespace) + "\">";
      descriptions += element("pdfaid:part", *pdfa_part);
      if (found[1]) descriptions += element("pdfaid:conformance", *found[1]);
      if (amd) descriptions += element("pdfaid:amd", *amd);
      if (rev) descriptions += element("pdfaid:rev", *rev);
      descriptions += "</rdf:Description>";
      result.pdfa = 1;
    } else {
      result.pdfa = 2;
      // The part is read again below to decide on the extension schema, which must not be written
      // for an identification that was dropped.
      pdfa_part.reset();
    }
  }
  if (found[4] || found[5] || found[6] || found[7]) {
    const std::optional<std::string> part = keep_identification_value(found[4], matcher, part_format);
    // PDF/A parts 1 to 3 want properties outside their predefined schemas to be described in the
    // packet, and pdfuaid is one of those.
    const bool needs_extension = pdfa_part && (*pdfa_part == "1" || *pdfa_part == "2" || *pdfa_part == "3");
    bool extension_words = false;
    if (part && needs_extension) {
      // These are the words the extension schema would add to the packet. If one of them matches a
      // redacted term, the PDF/UA identification is given up instead of writing that term back.
      // The list has to follow the text written below: a new word there must be added here.
      const std::array<std::string_view, 9> pieces = {
          "Resource", "PDF/UA identification schema", xml::pdfuaid_namespace, "pdfuaid", "Resource", "part",
          "Integer", "internal", "The part of ISO 14289 the file conforms to"};
      for (std::string_view piece : pieces) extension_words = extension_words || term_matches(matcher, piece);
    }
    if (!part || extension_words) {
      result.pdfua = 2;
    } else {
      const std::optional<std::string> rev = keep_identification_value(found[7], matcher, rev_format);
      descriptions += "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"" + std::string(xml::pdfuaid_namespace) + "\">";
      descriptions += element("pdfuaid:part", *part);
      if (rev) descriptions += element("pdfuaid:rev", *rev);
      descriptions += "</rdf:Description>";
      result.pdfua = 1;
      if (needs_extension) {
        descriptions += "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"" + std::string(pdfa_extension_namespace) +
                        "\" xmlns:pdfaSchema=\"" + std::string(pdfa_schema_namespace) + "\" xmlns:pdfaProperty=\"" +
                        std::string(pdfa_property_namespace) +
                        "\"><pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">" +
                        element("pdfaSchema:schema", "PDF/UA identification schema") +
                        element("pdfaSchema:namespaceURI", xml::pdfuaid_namespace) +
                        element("pdfaSchema:prefix", "pdfuaid") +
                        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">" +
                        element("pdfaProperty:name", "part") + element("pdfaProperty:valueType", "Integer") +
                        element("pdfaProperty:category", "internal") +
                        element("pdfaProperty:description", "The part of ISO 14289 the file conforms to") +
                        "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"
                        "</rdf:Description>";
      }
    }
  }
  // The flags are set by now, so the caller still learns of an identification that was lost
  // although it gets no packet.
  if (descriptions.empty()) return result;
  result.packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                  descriptions + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return result;
}

// Handles Info first, then the catalog and the pages. The count adds up the Info entries removed
// and the Metadata entries replaced or removed. An error ends the work at once, and changes made
// before it stay in the document.
pdf::PdfResult<MetadataScrubResult> scrub_redacted_metadata(pdf::CosDocument& document,
                                                            std::span<const std::string> removed,
                                                            bool complete) {
  MetadataScrubResult result;
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  // With nothing to look for, the document is left untouched, unreadable metadata included.
  if (matcher.state == RedactedWordMatcher::State::MatchesNothing) return result;

  if (const pdf::CosObject* info = document.trailer().get("Info")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *info);
    if (const pdf::CosDictionary* dict = resolved->as_dictionary()) {
      const std::vector<std::string> keys = find_matching_info_entries(document, *dict, matcher);
      if (!keys.empty()) {
        pdf::CosDictionary copy = *dict;
        for (const std::string& key : keys) pdf::dict_remove(copy, key);
        // An Info dictionary with an object id is replaced under that id, so references to it
        // still hold; one written in the trailer is set there again.
        if (const pdf::CosObjectId* ref = info->as_reference()) {
          if (auto r = pdf::replace_object(document, ref->number, ref->generation,
                                           pdf::CosObject::dictionary(std::move(copy)));
              !r) {
            return std::unexpected(std::move(r.error()));
          }
        } else {
          document.set_trailer_entry("Info", pdf::CosObject::dictionary(std::move(copy)));
        }
        result.count += keys.size();
      }
    }
  }

  std::vector<pdf::CosObjectId> holders;
  // The catalog has to come before the pages, because the loop below builds a replacement packet
  // only for the first holder.
  if (const pdf::CosObject* root = document.trailer().get("Root"); root != nullptr && root->as_reference()) {
    holders.push_back(*root->as_reference());
  }
  for (const pdf::CosObjectId& page : content::list_page_ids(document)) holders.push_back(page);
  for (std::size_t h = 0; h < holders.size(); ++h) {
    const pdf::CosObjectId id = holders[h];
    pdf::PdfResult<pdf::SharedObject> loaded = pdf::get_object_by_id(document, id.number, id.generation);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const pdf::CosDictionary* dict = (*loaded)->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const pdf::CosObject* metadata = dict->get("Metadata");
    if (metadata == nullptr || !metadata_has_redacted_words(document, *metadata, matcher)) continue;
    // `metadata` points into the loaded object and is read again below, so the changes go into a
    // copy.
    pdf::CosObject copy = **loaded;
    pdf::CosDictionary* target = copy.as_dictionary();
    if (target == nullptr) target = &copy.as_stream()->dict;
    if (h == 0) {
      ReplacementPacket packet = build_replacement_packet(document, *metadata, matcher);
      result.pdfa = packet.pdfa;
      result.pdfua = packet.pdfua;
      // No identification could be carried over, so the entry goes away altogether.
      if (packet.packet.empty()) {
        pdf::dict_remove(*target, "Metadata");
      } else {
        pdf::CosDictionary stream_dict;
        pdf::dict_set(stream_dict, "Type", pdf::CosObject::name("Metadata"));
        pdf::dict_set(stream_dict, "Subtype", pdf::CosObject::name("XML"));
        // The packet is stored as plain bytes with no Filter, so Length is simply its size.
        pdf::dict_set(stream_dict, "Length", pdf::CosObject::integer(static_cast<std::int64_t>(packet.packet.size())));
        const pdf::CosObjectId added = pdf::add_new_object(
            document, pdf::CosObject::stream(pdf::new_stream(
                          std::move(stream_dict), pdf::ByteBuffer(packet.packet.begin(), packet.packet.end()))));
        // The new packet is an object of its own, and only this holder is pointed at it; the old
        // stream object is not edited here.
        pdf::dict_set(*target, "Metadata", pdf::CosObject::reference(added.number, added.generation));
      }
    } else {
      // Identification is kept for the document as a whole, so a page just loses its entry.
      pdf::dict_remove(*target, "Metadata");
    }
    if (auto r = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !r) {
      return std::unexpected(std::move(r.error()));
    }
    ++result.count;
  }
  return result;
}

}  // namespace varnosta::redact
