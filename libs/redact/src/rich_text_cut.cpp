#include "redact/rich_text_cut.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnosta::redact {
namespace {

// One character of the shown text: the bytes of the source it stands for
// (none for the space a block tag stands for), what it reads as, and
// whether it stands in a CDATA section.
struct ShownChar {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  bool cdata = false;
};

// The bytes of a quoted attribute value, its quotes left out, and whether
// it declares a namespace (which stays as it stands).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool names_space = false;
};

// The markup read as an XML reader reads it. `understood` is false where
// it holds what such a reader rejects or reads otherwise (a document type,
// an entity this reader does not know, a stray & or ]]>): a viewer may
// show more than `chars` then.
struct Reading {
  std::vector<ShownChar> chars;
  std::vector<Span> attribute_values;
  bool understood = true;
  bool declares_entities = false;
};

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Whether the tag (without its < and >) is one of the block tags rich text
// uses, which stand for a space.
bool block_tag(std::string_view tag) {
  while (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
  std::size_t end = 0;
  while (end < tag.size() && tag[end] != '/' && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\r' &&
         tag[end] != '\n') {
    ++end;
  }
  const std::string name = base::ascii_lower(tag.substr(0, end));
  static constexpr std::string_view blocks[] = {
      "p",  "br", "li", "div", "h1",         "h2",    "h3",    "h4",    "h5",    "h6", "ul", "ol", "dl",
      "dt", "dd", "td", "th",  "tr",         "table", "thead", "tbody", "tfoot", "caption",
      "blockquote", "pre", "hr", "address", "center", "body",
  };
  for (const std::string_view block : blocks) {
    if (name == block) return true;
  }
  return false;
}

// Whether an XML document may hold the character.
bool xml_char(std::uint32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The decimal or hexadecimal number of a reference from `pos`, which moves
// past its digits: any number of them, leading zeros included; 0x110000
// (no character) when it grows past the last character.
std::uint32_t number_at(std::string_view text, std::size_t& pos, bool hex) {
  std::uint32_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  return value;
}

// The reference starting at `at` (an &): its text and the position past
// its ;. Numeric references take any number of digits, as XML reads them.
// None when it is no reference an XML reader without a document type
// reads.
std::optional<std::pair<std::string, std::size_t>> reference_at(std::string_view text, std::size_t at) {
  std::size_t pos = at + 1;
  if (pos < text.size() && text[pos] == '#') {
    ++pos;
    const bool hex = pos < text.size() && text[pos] == 'x';
    if (hex) ++pos;
    const std::size_t digits = pos;
    const std::uint32_t value = number_at(text, pos, hex);
    if (pos == digits || pos >= text.size() || text[pos] != ';' || !xml_char(value)) return std::nullopt;
    std::string out;
    base::append_utf8(out, static_cast<char32_t>(value));
    return std::pair{std::move(out), pos + 1};
  }
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"lt;", "<"}, {"gt;", ">"}, {"amp;", "&"}, {"quot;", "\""}, {"apos;", "'"}};
  for (const auto& [name, replacement] : named) {
    if (starts_with_at(text, pos, name)) return std::pair{std::string(replacement), pos + name.size()};
  }
  return std::nullopt;
}

// A text with its references decoded; one that is none stands for itself.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      if (auto reference = reference_at(text, at)) {
        out += reference->first;
        at = reference->second;
        continue;
      }
    }
    out.push_back(text[at++]);
  }
  return out;
}

// The text with references a lenient reader also decodes: numeric ones
// without their ; and of any value.
std::string leniently_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (starts_with_at(text, at, "&#")) {
      std::size_t pos = at + 2;
      const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
      if (hex) ++pos;
      const std::size_t digits = pos;
      const std::uint32_t value = number_at(text, pos, hex);
      if (pos > digits && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
        base::append_utf8(out, static_cast<char32_t>(value));
        at = pos < text.size() && text[pos] == ';' ? pos + 1 : pos;
        continue;
      }
    }
    out.push_back(text[at++]);
  }
  return out;
}

// The quoted attribute values of a tag from `from` (past its name) to
// `to` (its >).
void note_attribute_values(std::string_view xhtml, std::size_t from, std::size_t to, Reading& reading) {
  for (std::size_t pos = from; pos < to; ++pos) {
    const char quote = xhtml[pos];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t close = xhtml.find(quote, pos + 1);
    if (close == std::string_view::npos || close > to) return;
    // The attribute's name stands before its =.
    std::size_t name_end = pos;
    while (name_end > from && (xhtml[name_end - 1] == '=' || xhtml[name_end - 1] == ' ' ||
                               xhtml[name_end - 1] == '\t' || xhtml[name_end - 1] == '\r' || xhtml[name_end - 1] == '\n')) {
      --name_end;
    }
    std::size_t name_begin = name_end;
    while (name_begin > from && xhtml[name_begin - 1] != ' ' && xhtml[name_begin - 1] != '\t' &&
           xhtml[name_begin - 1] != '\r' && xhtml[name_begin - 1] != '\n') {
      --name_begin;
    }
    const std::string_view name = xhtml.substr(name_begin, name_end - name_begin);
    const bool names_space = name == "xmlns" || name.starts_with("xmlns:");
    reading.attribute_values.push_back(Span{pos + 1, close, names_space});
    pos = close;
  }
}

// The shown characters of the markup in order. A tag, comment or section
// left open ends the text: a viewer shows nothing of the rest.
Reading read_markup(std::string_view xhtml) {
  Reading reading;
  std::vector<ShownChar>& out = reading.chars;
  const auto add_chars = [&](std::size_t from, std::size_t to, bool cdata) {
    for (std::size_t pos = from; pos < to;) {
      const std::size_t start = pos;
      std::string bytes;
      base::append_utf8(bytes, base::decode_utf8_lossy(xhtml.substr(0, to), pos));
      out.push_back(ShownChar{start, pos, std::move(bytes), cdata});
    }
  };
  std::size_t at = 0;
  while (at < xhtml.size()) {
    if (starts_with_at(xhtml, at, "<!--")) {
      const std::size_t end = xhtml.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
    } else if (starts_with_at(xhtml, at, "<![CDATA[")) {
      const std::size_t end = xhtml.find("]]>", at + 9);
      if (end == std::string_view::npos) break;
      add_chars(at + 9, end, true);
      at = end + 3;
    } else if (starts_with_at(xhtml, at, "<?")) {
      // A processing instruction shows nothing.
      const std::size_t end = xhtml.find("?>", at + 2);
      if (end == std::string_view::npos) break;
      at = end + 2;
    } else if (xhtml[at] == '<') {
      // A tag ends at the first > outside its quoted attribute values.
      char quote = 0;
      std::size_t end = at + 1;
      for (; end < xhtml.size(); ++end) {
        const char c = xhtml[end];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= xhtml.size()) break;
      if (starts_with_at(xhtml, at, "<!")) {
        // A document type that only names its definition (<!DOCTYPE html>)
        // declares nothing here; one with declarations may declare entities
        // whose text this reader does not know, and any other declaration
        // is no XHTML.
        const std::string_view declaration = xhtml.substr(at, end - at);
        if (!declaration.starts_with("<!DOCTYPE") || declaration.find('[') != std::string_view::npos) {
          reading.understood = false;
          if (xhtml.find("ENTITY", at) != std::string_view::npos) reading.declares_entities = true;
        }
      } else {
        note_attribute_values(xhtml, at + 1, end, reading);
      }
      if (block_tag(xhtml.substr(at + 1, end - at - 1))) out.push_back(ShownChar{end + 1, end + 1, " "});
      at = end + 1;
    } else if (xhtml[at] == '&') {
      if (auto reference = reference_at(xhtml, at)) {
        out.push_back(ShownChar{at, reference->second, std::move(reference->first)});
        at = reference->second;
        continue;
      }
      reading.understood = false;
      add_chars(at, at + 1, false);
      ++at;
    } else {
      std::size_t end = at;
      while (end < xhtml.size() && xhtml[end] != '<' && xhtml[end] != '&') ++end;
      if (xhtml.substr(at, end - at).find("]]>") != std::string_view::npos) reading.understood = false;
      add_chars(at, end, false);
      at = end;
    }
  }
  return reading;
}

std::string joined(const std::vector<ShownChar>& chars) {
  std::string text;
  for (const ShownChar& c : chars) text += c.text;
  return text;
}

// The text escaped for a text node or, with `quote`, for an attribute
// value in those quotes.
std::string escaped(std::string_view text, char quote = 0) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (c != 0 && c == quote) {
          out += c == '"' ? "&quot;" : "&apos;";
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

RichTextReadings readings_of(std::string_view xhtml, const Reading& reading) {
  RichTextReadings readings;
  readings.texts.push_back(joined(reading.chars));
  readings.understood = reading.understood;
  readings.declares_entities = reading.declares_entities;
  if (!reading.understood) readings.texts.push_back(leniently_decoded(readings.texts.front()));
  for (const Span& value : reading.attribute_values) {
    readings.texts.push_back(decoded(xhtml.substr(value.begin, value.end - value.begin)));
  }
  return readings;
}

// The markup with the removed words cut from its attribute values; an
// attribute value that holds one inside a longer word stays.
std::string cut_attribute_values(RedactedWordMatcher& matcher, std::string_view xhtml, const Reading& reading) {
  std::string out;
  std::size_t copied = 0;
  for (const Span& value : reading.attribute_values) {
    if (value.names_space) continue;
    const std::optional<std::string> kept =
        cut_redacted_terms(matcher, decoded(xhtml.substr(value.begin, value.end - value.begin)));
    if (!kept) continue;
    out.append(xhtml, copied, value.begin - copied);
    out += escaped(blank(*kept) ? std::string() : *kept, xhtml[value.begin - 1]);
    copied = value.end;
  }
  out.append(xhtml, copied);
  return out;
}

}  // namespace

std::string rich_text_content(std::string_view xhtml) { return joined(read_markup(xhtml).chars); }

RichTextReadings rich_text_readings(std::string_view xhtml) { return readings_of(xhtml, read_markup(xhtml)); }

bool rich_text_holds_redacted_term(RedactedWordMatcher& matcher, std::string_view xhtml) {
  const RichTextReadings readings = rich_text_readings(xhtml);
  if (readings.declares_entities || contains_redacted_term(matcher, xhtml)) return true;
  for (const std::string& text : readings.texts) {
    if (!blank(text) && contains_redacted_term(matcher, text)) return true;
  }
  return false;
}

std::optional<std::string> cut_rich_text(RedactedWordMatcher& matcher, std::string_view original) {
  const Reading first = read_markup(original);
  // Markup this reader does not fully understand may show what it does not
  // read: it goes whole when any reading of it holds a word.
  if (!first.understood) {
    if (rich_text_holds_redacted_term(matcher, original)) return std::string();
    return std::nullopt;
  }
  std::string source = cut_attribute_values(matcher, original, first);
  Reading reading = source == original ? first : read_markup(source);
  if (!reading.understood) {
    source = original;
    reading = first;
  }
  const std::string_view xhtml = source;
  const std::vector<ShownChar>& chars = reading.chars;
  const std::string shown = joined(chars);
  const std::optional<std::string> kept = cut_redacted_terms(matcher, shown);
  // A word inside a longer word of the text is not cut (values keep it
  // too); one that stands only outside the text is.
  if (!kept) {
    if (contains_redacted_term(matcher, shown) || !contains_redacted_term(matcher, xhtml)) {
      if (source != original) return source;
      return std::nullopt;
    }
  } else {
    // The kept text is the shown text less whole characters: each shown
    // character is kept when it is the next one of the kept text.
    std::vector<bool> cut(chars.size(), false);
    std::size_t next = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      if (kept->compare(next, chars[k].text.size(), chars[k].text) == 0) {
        next += chars[k].text.size();
      } else {
        cut[k] = true;
      }
    }
    if (next == kept->size()) {
      std::string out;
      std::size_t copied = 0;
      for (std::size_t k = 0; k < chars.size(); ++k) {
        if (chars[k].begin == chars[k].end) continue;
        // A > of a text node that the cut puts after ]] is written as a
        // reference: ]]> may not stand in text.
        const bool gt = !cut[k] && !chars[k].cdata && chars[k].end == chars[k].begin + 1 && xhtml[chars[k].begin] == '>';
        if (!cut[k] && !gt) continue;
        out.append(xhtml, copied, chars[k].begin - copied);
        copied = chars[k].end;
        if (gt) out += out.ends_with("]]") ? "&gt;" : ">";
      }
      out.append(xhtml, copied);
      // What the cut writes must read as it did, less the cut characters
      // (a CDATA section may have closed early).
      const Reading left_reading = read_markup(out);
      const std::string left = joined(left_reading.chars);
      if (left_reading.understood) {
        if (blank(left)) return std::string();
        if (!contains_redacted_term(matcher, out) || contains_redacted_term(matcher, left)) return out;
      }
    }
  }
  // The words stand where no text node holds them: what is left of the
  // text stays, without its markup.
  const std::string left = kept ? *kept : shown;
  if (blank(left)) return std::string();
  return "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>" + escaped(left) + "</p></body>";
}

}  // namespace varnosta::redact
