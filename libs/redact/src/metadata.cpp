#include "redact/metadata.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <charconv>

namespace varnosta::redact {
namespace {

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void keep(std::vector<std::string>& pieces, std::string_view raw, bool decode) {
  std::string text = decode ? decode_xml_entities(raw) : std::string(raw);
  if (!blank(text)) pieces.push_back(std::move(text));
}

bool valid_character(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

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
      if (i + 2 >= bytes.size() || !U16_IS_TRAIL(unit(i + 2))) return std::nullopt;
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
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp + 1);
    const std::string_view name =
        semi == std::string_view::npos ? std::string_view() : text.substr(amp + 1, semi - amp - 1);
    std::optional<char32_t> c;
    if (name == "lt") c = U'<';
    if (name == "gt") c = U'>';
    if (name == "amp") c = U'&';
    if (name == "quot") c = U'"';
    if (name == "apos") c = U'\'';
    if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      const bool all_digits = !digits.empty() && digits.front() != '+' && digits.front() != '-';
      if (all_digits && error == std::errc() && end == digits.data() + digits.size() && valid_character(value)) {
        c = static_cast<char32_t>(value);
      }
    }
    if (c) {
      base::append_utf8(out, *c);
      i = semi + 1;
    } else {
      out.push_back('&');
      i = amp + 1;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::vector<std::string> xml_text_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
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
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        // The attribute name: the word before "=" before the quote.
        std::size_t n = k;
        while (n > i && std::string_view(" \t\r\n").find(text[n - 1]) != std::string_view::npos) --n;
        if (n > i && text[n - 1] == '=') --n;
        while (n > i && std::string_view(" \t\r\n").find(text[n - 1]) != std::string_view::npos) --n;
        std::size_t name_start = n;
        while (name_start > i + 1 && std::string_view(" \t\r\n<=\"'").find(text[name_start - 1]) == std::string_view::npos) {
          --name_start;
        }
        const std::string_view name = text.substr(name_start, n - name_start);
        if (name != "xmlns" && !name.starts_with("xmlns:")) keep(pieces, text.substr(k + 1, end - k - 1), true);
        k = end == text.size() ? end : end + 1;
      }
      i = k < text.size() ? k + 1 : text.size();
    }
  }
  return pieces;
}

std::optional<std::string> read_xmp_text(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject object = pdf::resolve_object(document, value);
  const pdf::CosStream* stream = object->as_stream();
  if (stream == nullptr) return std::nullopt;
  if (const pdf::CosObject* filter = stream->dict.get("Filter")) {
    const pdf::SharedObject filters = pdf::resolve_object(document, *filter);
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
  if (!valid_utf8(*text)) return std::nullopt;
  return text;
}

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

bool metadata_has_redacted_words(const pdf::CosDocument& document, const pdf::CosObject& value,
                                 RedactedWordMatcher& matcher) {
  if (matcher.state == RedactedWordMatcher::State::MatchesEverything) return true;
  const std::optional<std::string> text = read_xmp_text(document, value);
  if (!text) return true;
  const std::vector<std::string> pieces = xml_text_pieces(*text);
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

}  // namespace varnosta::redact
