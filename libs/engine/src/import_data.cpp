#include "engine/import_data.hpp"

#include "base/utf8.hpp"
#include "xfa/packet_text.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

bool is_latin1_name(std::string_view name) {
  return name == "latin1" || name == "latin-1" || name == "iso-8859-1" || name == "cp1252" ||
         name == "windows-1252";
}

bool is_unicode_name(std::string_view name) {
  return name == "utf8" || name == "utf-8" || name == "ascii" || name == "us-ascii" ||
         name == "utf-16" || name == "utf-16le" || name == "utf-16be";
}

std::string latin1_text(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::uint8_t b : bytes) base::append_utf8(text, static_cast<char32_t>(b));
  return text;
}

// The name as a quoted string: quotes and backslashes escaped, control
// characters as "\u{hex}".
std::string quoted(std::string_view name) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = base::decode_utf8_lossy(name, pos);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      base::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string unsupported_encoding(std::string_view name) {
  return fmt::format(
      "the data file's encoding {} is not supported (UTF-8, UTF-16 and ISO-8859-1 are)",
      quoted(name));
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Drops a leading U+FEFF and leading white space.
std::string_view skip_bom_and_space(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    std::size_t pos = 0;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const bool space = c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                       c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    if (!space) break;
    text.remove_prefix(pos);
  }
  return text;
}

// The first `limit` bytes, or the whole text when the cut would split a
// UTF-8 sequence; nothing for the encoding label, which then has no answer.
std::optional<std::string_view> head(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if ((static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) return std::nullopt;
  return text.substr(0, limit);
}

}  // namespace

ImportDataKind classify_import_data(bool has_xfa_packets, std::span<const std::uint8_t> bytes) {
  if (!has_xfa_packets) return NoXfa{};
  if (bytes.size() >= 4 && bytes[0] == '%' && bytes[1] == 'F' && bytes[2] == 'D' && bytes[3] == 'F') {
    return FdfData{};
  }
  if (std::optional<std::string> text =
          xfa::decode_packet_text(bytes).transform([](xfa::PacketText p) { return std::move(p.text); })) {
    const std::optional<std::string> label = read_xml_encoding_label(*text);
    if (!label || is_unicode_name(*label)) return XfaDataCandidate{std::move(*text)};
    if (is_latin1_name(*label)) {
      const bool bom = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
      if (bom) return NotText{unsupported_encoding(*label)};
      return XfaDataCandidate{latin1_text(bytes)};
    }
    return NotText{unsupported_encoding(*label)};
  }
  std::string latin1 = latin1_text(bytes);
  const std::optional<std::string> label = read_xml_encoding_label(latin1);
  if (label && is_latin1_name(*label)) return XfaDataCandidate{std::move(latin1)};
  return NotText{"the data file is not UTF-8, UTF-16 or ISO-8859-1 text"};
}

std::optional<std::string> read_xml_encoding_label(std::string_view text) {
  const std::optional<std::string_view> start = head(text, 256);
  if (!start) return std::nullopt;
  std::string_view rest = skip_bom_and_space(*start);
  if (!rest.starts_with("<?xml")) return std::nullopt;
  rest.remove_prefix(5);
  const std::size_t end = rest.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view declaration = rest.substr(0, end);
  const std::size_t at = declaration.find("encoding=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view after = declaration.substr(at + 9);
  if (after.empty()) return std::nullopt;
  // The first character after the equals sign is the quote, whatever it
  // is; a quote that is not ASCII is a whole UTF-8 sequence.
  std::size_t quote_length = 1;
  while (quote_length < after.size() &&
         (static_cast<unsigned char>(after[quote_length]) & 0xC0) == 0x80) {
    ++quote_length;
  }
  const std::string_view quote = after.substr(0, quote_length);
  after.remove_prefix(quote_length);
  const std::size_t close = after.find(quote);
  std::string_view value = close == std::string_view::npos ? after : after.substr(0, close);
  while (!value.empty() && is_ascii_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_ascii_space(value.back())) value.remove_suffix(1);
  std::string label(value);
  for (char& c : label) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return label;
}

bool is_xfa_data_xml(std::string_view text) {
  std::string_view rest = text.size() <= 65536 ? text : head(text, 65536).value_or(text);
  rest = skip_bom_and_space(rest);
  for (int i = 0; i < 100; ++i) {
    std::string_view end_mark;
    if (rest.starts_with("<?")) {
      end_mark = "?>";
    } else if (rest.starts_with("<!--")) {
      end_mark = "-->";
    } else if (rest.starts_with("<!")) {
      end_mark = ">";
    } else {
      break;
    }
    const std::size_t from = end_mark == "-->" ? 4 : 2;
    const std::size_t end = rest.find(end_mark, from);
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + end_mark.size());
    rest = skip_bom_and_space(rest);
  }
  if (!rest.starts_with("<")) return false;
  rest.remove_prefix(1);
  std::size_t pos = 0;
  std::size_t name_end = rest.size();
  while (pos < rest.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(rest, pos);
    const bool space = c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                       c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    if (space || c == '>' || c == '/') {
      name_end = at;
      break;
    }
  }
  std::string_view name = rest.substr(0, name_end);
  const std::size_t colon = name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return !(local.empty() || local == "xfdf" || local == "fields" || local == "html" ||
           local == "body");
}

std::expected<xfa::ImportOutcome, EngineError> xfa_import_error(
    std::expected<xfa::ImportOutcome, xfa::XfaError> result) {
  if (!result) return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(result.error())));
  return std::move(*result);
}

std::string escape_notice_text(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    if (count == 200) {
      out += "\u2026";
      break;
    }
    const char32_t c = base::decode_utf8_lossy(text, pos);
    ++count;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      base::append_utf8(out, c);
    }
  }
  return out;
}

void note_comments_without_appearance(pdf::CosDocument& document,
                                      std::span<const std::string> descriptions) {
  if (descriptions.empty()) return;
  const std::size_t n = descriptions.size();
  std::string joined;
  for (std::size_t i = 0; i < n && i < 5; ++i) {
    if (i > 0) joined += "; ";
    joined += escape_notice_text(descriptions[i]);
  }
  const std::string more = n > 5 ? fmt::format("; and {} more", n - 5) : std::string();
  pdf::add_document_notice(
      document,
      fmt::format("imported {} comment{} without the appearance the file gave {} (Varnosta draws "
                  "it where it can; it may look different or not show): {}{}",
                  n, n == 1 ? "" : "s", n == 1 ? "it" : "them", joined, more));
}

}  // namespace varnosta::engine
