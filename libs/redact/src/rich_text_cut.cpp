#include "redact/rich_text_cut.hpp"

#include "annot/rich_text.hpp"
#include "base/utf8.hpp"

#include <cstddef>
#include <vector>

namespace varnosta::redact {
namespace {

// References longer than this are no references ("&" stands for itself).
constexpr std::size_t reference_limit = 32;

// One character of the shown text: the bytes of the source it stands for
// (none for the space a block tag stands for) and what it reads as.
struct ShownChar {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Whether the tag (without its < and >) is one of the block tags that
// stand for a space.
bool block_tag(std::string_view tag) {
  while (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
  std::size_t end = 0;
  while (end < tag.size() && tag[end] != '/' && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\r' &&
         tag[end] != '\n') {
    ++end;
  }
  std::string lower(tag.substr(0, end));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "p" || lower == "br" || lower == "li" || lower == "div";
}

// The shown characters of the markup in order. A tag, comment or section
// left open ends the text: a viewer shows nothing of the rest.
std::vector<ShownChar> shown_chars(std::string_view xhtml) {
  std::vector<ShownChar> out;
  const auto add_chars = [&](std::size_t from, std::size_t to) {
    for (std::size_t pos = from; pos < to;) {
      const std::size_t start = pos;
      std::string bytes;
      base::append_utf8(bytes, base::decode_utf8_lossy(xhtml.substr(0, to), pos));
      out.push_back(ShownChar{start, pos, std::move(bytes)});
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
      add_chars(at + 9, end);
      at = end + 3;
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
      if (block_tag(xhtml.substr(at + 1, end - at - 1))) out.push_back(ShownChar{end + 1, end + 1, " "});
      at = end + 1;
    } else if (xhtml[at] == '&') {
      const std::size_t semi = xhtml.find(';', at + 1);
      if (semi != std::string_view::npos && semi - at <= reference_limit) {
        const std::string_view reference = xhtml.substr(at, semi - at + 1);
        std::string decoded = annot::decode_character_references(reference);
        if (decoded != reference) {
          out.push_back(ShownChar{at, semi + 1, std::move(decoded)});
          at = semi + 1;
          continue;
        }
      }
      add_chars(at, at + 1);
      ++at;
    } else {
      std::size_t end = at;
      while (end < xhtml.size() && xhtml[end] != '<' && xhtml[end] != '&') ++end;
      add_chars(at, end);
      at = end;
    }
  }
  return out;
}

std::string joined(const std::vector<ShownChar>& chars) {
  std::string text;
  for (const ShownChar& c : chars) text += c.text;
  return text;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string rich_text_content(std::string_view xhtml) { return joined(shown_chars(xhtml)); }

std::optional<std::string> cut_rich_text(RedactedWordMatcher& matcher, std::string_view xhtml) {
  const std::vector<ShownChar> chars = shown_chars(xhtml);
  const std::string shown = joined(chars);
  const std::optional<std::string> kept = cut_redacted_terms(matcher, shown);
  // A word inside a longer word of the text is not cut (values keep it
  // too); one that stands only outside the text is.
  if (!kept) {
    if (contains_redacted_term(matcher, shown) || !contains_redacted_term(matcher, xhtml)) return std::nullopt;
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
        if (!cut[k] || chars[k].begin == chars[k].end) continue;
        out.append(xhtml, copied, chars[k].begin - copied);
        copied = chars[k].end;
      }
      out.append(xhtml, copied);
      const std::string left = rich_text_content(out);
      if (blank(left)) return std::string();
      if (!contains_redacted_term(matcher, out) || contains_redacted_term(matcher, left)) return out;
    }
  }
  // The words stand where no text node holds them: what is left of the
  // text stays, without its markup.
  const std::string left = kept ? *kept : shown;
  if (blank(left)) return std::string();
  return "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>" + escaped(left) + "</p></body>";
}

}  // namespace varnosta::redact
