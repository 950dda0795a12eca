/*
 * Cuts XML text into tokens, one per call, and splits a tag's attribute text into names, raw
 * values and faults. next_xml_token chooses by the first bytes at `pos` and passes `<!` and `<?`
 * to helpers that share that `pos`. A success moves `pos` behind the construct, while an error
 * leaves it in place, so a caller that goes on after an Error token gets the same one again.
 * Tokens and attributes hold views into the input, which must outlive them. XmlAttributeScanner
 * runs separately, on the content of a tag token.
 */
#include "xml_tokenizer.hpp"

#include "xml_chars.hpp"

#include <fmt/format.h>

namespace varnosta::xml::detail {

namespace {

constexpr const char* unknown_markup = "syntax error: unknown or missed symbol in markup";
constexpr const char* unclosed_pi =
    "syntax error: processing instruction not closed: `?>` not found before end of input";
constexpr const char* unclosed_declaration =
    "syntax error: XML declaration not closed: `?>` not found before end of input";
constexpr const char* unclosed_comment =
    "syntax error: comment not closed: `-->` not found before end of input";
constexpr const char* unclosed_doctype =
    "syntax error: DOCTYPE not closed: `>` not found before end of input";
constexpr const char* unclosed_cdata =
    "syntax error: CDATA not closed: `]]>` not found before end of input";
constexpr const char* unclosed_tag =
    "syntax error: tag not closed: `>` not found before end of input";
constexpr const char* unclosed_apostrophe =
    "syntax error: attribute value not closed: `'` not found before end of input";
constexpr const char* unclosed_quotation =
    "syntax error: attribute value not closed: `\"` not found before end of input";
constexpr const char* doctype_without_name =
    "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type";

// `message` is kept as a bare pointer, so it needs static lifetime, as the constants above have.
XmlToken error_at(std::size_t offset, const char* message) {
  XmlToken t;
  t.kind = XmlTokenKind::Error;
  t.offset = offset;
  t.message = message;
  return t;
}

XmlToken token(XmlTokenKind kind, std::size_t offset, std::string_view content,
               std::string_view extra = {}) {
  XmlToken t;
  t.kind = kind;
  t.offset = offset;
  t.content = content;
  t.extra = extra;
  return t;
}

// Only `s` is folded, so `upper` must already be in upper case. Folding covers just the ASCII
// letters and does not depend on the locale.
bool starts_with_ignoring_case(std::string_view s, std::string_view upper) {
  if (s.size() < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// From `start`, the index of the ">" that ends a tag (quoted strings skipped),
// or the index of the end of the text; `open_quote` tells which quote was
// still open there.
std::size_t find_tag_end(std::string_view text, std::size_t start, char& open_quote) {
  // In `<a b=">">`, scanned from 1, the `>` at index 6 is inside quotes and is passed over, so the
  // result is 8.
  char quote = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      open_quote = 0;
      return i;
    }
  }
  // Reached only without a closing `>`. Zero means that no string was open, which callers report
  // as an unclosed tag instead of an unclosed value.
  open_quote = quote;
  return text.size();
}

XmlToken bang_markup(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::string_view rest = text.substr(start);
  if (rest.starts_with("<!--")) {
    // The search starts behind the opening, so its dashes cannot serve in the closing: `<!-->` is
    // still open, while `<!---->` has end 4 and empty content.
    std::size_t end = text.find("-->", start + 4);
    if (end == std::string_view::npos) return error_at(start, unclosed_comment);
    pos = end + 3;
    return token(XmlTokenKind::Comment, start, text.substr(start + 4, end - start - 4));
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t end = text.find("]]>", start + 9);
    if (end == std::string_view::npos) return error_at(start, unclosed_cdata);
    pos = end + 3;
    return token(XmlTokenKind::CData, start, text.substr(start + 9, end - start - 9));
  }
  if (starts_with_ignoring_case(rest, "<!DOCTYPE")) {
    // The declaration ends at the ">" outside quoted strings and outside its
    // internal subset in brackets.
    char quote = 0;
    int depth = 0;
    std::size_t i = start + 9;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        // A stray `]` is ignored, because a negative depth would keep the final `>` from matching.
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        break;
      }
    }
    if (i >= text.size()) return error_at(start, unclosed_doctype);
    std::string_view body = text.substr(start + 9, i - start - 9);
    // `k` only proves that something other than white space or the internal subset follows the
    // keyword. The token keeps the whole body, so `<!DOCTYPE a>` yields ` a` with its space.
    std::size_t k = 0;
    while (k < body.size() && is_xml_space(static_cast<unsigned char>(body[k]))) ++k;
    if (k == body.size() || body[k] == '[') return error_at(start, doctype_without_name);
    pos = i + 1;
    return token(XmlTokenKind::DocType, start, body);
  }
  // Input that ends inside one of the three openings leaves it unclosed.
  auto cut = [&](std::string_view opening, bool ignore_case) {
    if (rest.size() >= opening.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      char c = rest[i];
      if (ignore_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != opening[i]) return false;
    }
    return true;
  };
  // Order matters for a bare `<!`, which begins all three openings and is reported as an open
  // comment. `<!D` gets the DOCTYPE message, and `<!x` the one for unknown markup.
  if (cut("<!--", false)) return error_at(start, unclosed_comment);
  if (cut("<![CDATA[", false)) return error_at(start, unclosed_cdata);
  if (cut("<!DOCTYPE", true)) return error_at(start, unclosed_doctype);
  return error_at(start, unknown_markup);
}

XmlToken question_markup(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::string_view rest = text.substr(start);
  // The size test guards `rest[5]`. That byte decides, so `<?xml-stylesheet ?>` remains a
  // processing instruction, and so does an unclosed `<?xml` that ends the input.
  bool declaration = rest.size() > 5 && rest.starts_with("<?xml") &&
                     (is_xml_space(static_cast<unsigned char>(rest[5])) || rest[5] == '?');
  // Starting behind `<?` keeps its `?` from doubling as the closing one in `<?>`.
  std::size_t end = text.find("?>", start + 2);
  if (end == std::string_view::npos) {
    return error_at(start, declaration ? unclosed_declaration : unclosed_pi);
  }
  pos = end + 2;
  // The content keeps the `<?xml` and `?>` here, unlike that of a processing instruction.
  if (declaration) return token(XmlTokenKind::Declaration, start, text.substr(start, end + 2 - start));
  std::string_view body = text.substr(start + 2, end - start - 2);
  // `<?a b?>` has the body `a b` and k 1, so content is `a` and extra is ` b` with its leading
  // space. A body that begins with white space gives an empty target.
  std::size_t k = 0;
  while (k < body.size() && !is_xml_space(static_cast<unsigned char>(body[k]))) ++k;
  return token(XmlTokenKind::ProcessingInstruction, start, body.substr(0, k), body.substr(k));
}

}  // namespace

std::size_t xml_tag_name_length(std::string_view content) {
  // Gives 0 for content that is empty or begins with white space, so callers must be ready for an
  // empty name.
  std::size_t k = 0;
  while (k < content.size() && !is_xml_space(static_cast<unsigned char>(content[k]))) ++k;
  return k;
}

XmlToken next_xml_token(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return token(XmlTokenKind::Eof, text.size(), {});
  const std::size_t start = pos;
  char c = text[start];
  if (c == '<') {
    // A `<` as the last byte skips this block; find_tag_end then has nothing to scan and the tag
    // is reported as not closed.
    if (start + 1 < text.size()) {
      char d = text[start + 1];
      if (d == '!') return bang_markup(text, pos);
      if (d == '?') return question_markup(text, pos);
      if (d == '/') {
        char quote = 0;
        std::size_t end = find_tag_end(text, start + 2, quote);
        if (end >= text.size()) {
          if (quote == '\'') return error_at(start, unclosed_apostrophe);
          if (quote == '"') return error_at(start, unclosed_quotation);
          return error_at(start, unclosed_tag);
        }
        // `</a >` gives `a`, but `</ a>` keeps its leading space and `</>` gives an empty name;
        // judging those is left to the caller.
        std::string_view name = text.substr(start + 2, end - start - 2);
        while (!name.empty() && is_xml_space(static_cast<unsigned char>(name.back()))) {
          name.remove_suffix(1);
        }
        pos = end + 1;
        return token(XmlTokenKind::EndTag, start, name);
      }
    }
    char quote = 0;
    std::size_t end = find_tag_end(text, start + 1, quote);
    if (end >= text.size()) {
      if (quote == '\'') return error_at(start, unclosed_apostrophe);
      if (quote == '"') return error_at(start, unclosed_quotation);
      return error_at(start, unclosed_tag);
    }
    std::string_view content = text.substr(start + 1, end - start - 1);
    pos = end + 1;
    // The slash counts only right before the `>`. In `<a b="/">` the last byte is the quote, so
    // that stays a start tag.
    if (!content.empty() && content.back() == '/') {
      content.remove_suffix(1);
      return token(XmlTokenKind::EmptyTag, start, content);
    }
    return token(XmlTokenKind::StartTag, start, content);
  }
  if (c == '&') {
    // A `&` or `<` ahead of any `;` means that this is no reference. `&amp;` has i 4 and content
    // `amp`, while `a & b` comes out as the two Text tokens `a ` and `& b`, so one run of
    // characters can span several tokens.
    std::size_t i = start + 1;
    while (i < text.size() && text[i] != ';' && text[i] != '&' && text[i] != '<') ++i;
    if (i < text.size() && text[i] == ';') {
      pos = i + 1;
      return token(XmlTokenKind::Reference, start, text.substr(start + 1, i - start - 1));
    }
    // A lone "&" and what follows it up to there are character data.
    pos = i;
    return token(XmlTokenKind::Text, start, text.substr(start, i - start));
  }
  // The byte at `start` is neither `<` nor `&`, so the run has at least one byte and `pos` moves
  // on.
  std::size_t end = text.find_first_of("<&", start);
  if (end == std::string_view::npos) end = text.size();
  pos = end;
  return token(XmlTokenKind::Text, start, text.substr(start, end - start));
}

std::string xml_attribute_fault_message(const XmlRawAttribute& a) {
  switch (a.fault) {
    case XmlAttributeFault::ExpectedEq:
      return fmt::format("position {}: attribute key must be directly followed by `=` or space",
                         a.position);
    case XmlAttributeFault::ExpectedValue:
      return fmt::format("position {}: `=` must be followed by an attribute value", a.position);
    case XmlAttributeFault::UnquotedValue:
      return fmt::format("position {}: attribute value must be enclosed in `\"` or `'`",
                         a.position);
    case XmlAttributeFault::ExpectedQuote:
      return fmt::format("position {}: missing closing quote `{}` in attribute value", a.position,
                         a.quote);
    case XmlAttributeFault::None:
      break;
  }
  return {};
}

// Each call yields one attribute or one fault, and `pos_` and `state_` record where to resume.
// `out` is left untouched when the result is false.
bool XmlAttributeScanner::next(XmlRawAttribute& out) {
  const std::size_t n = s_.size();
  auto space = [&](std::size_t i) { return is_xml_space(static_cast<unsigned char>(s_[i])); };
  if (state_ == State::Done) return false;
  if (state_ == State::SkipValue) {
    // After an unquoted value: on at the next white space.
    while (pos_ < n && !space(pos_)) ++pos_;
    if (pos_ >= n) {
      state_ = State::Done;
      return false;
    }
    state_ = State::Next;
  }
  std::size_t i = pos_;
  while (i < n && space(i)) ++i;
  if (i >= n) {
    state_ = State::Done;
    return false;
  }
  out = XmlRawAttribute{};
  const std::size_t key_start = i;
  // The name runs to "=" or white space; its first byte is taken whatever it is.
  std::size_t j = key_start + 1;
  while (j < n && s_[j] != '=' && !space(j)) ++j;
  out.name = s_.substr(key_start, j - key_start);
  if (j >= n) {
    out.fault = XmlAttributeFault::ExpectedEq;
    out.position = n;
    state_ = State::Done;
    return true;
  }
  std::size_t eq = j;
  if (space(j)) {
    std::size_t k = j;
    while (k < n && space(k)) ++k;
    if (k >= n || s_[k] != '=') {
      out.fault = XmlAttributeFault::ExpectedEq;
      // `k` is where the next name begins: in `a b="c"` the fault for `a` is at 2, and the next
      // call starts there with `b`.
      out.position = k;
      if (k >= n) {
        state_ = State::Done;
      } else {
        pos_ = k;
      }
      return true;
    }
    eq = k;
  }
  std::size_t v = eq + 1;
  while (v < n && space(v)) ++v;
  if (v >= n) {
    out.fault = XmlAttributeFault::ExpectedValue;
    out.position = n;
    state_ = State::Done;
    return true;
  }
  char q = s_[v];
  if (q != '"' && q != '\'') {
    out.fault = XmlAttributeFault::UnquotedValue;
    out.position = v;
    // `pos_` stays on the value for the next call to skip: in `a=b c="d"` the fault is at 2, the
    // skip stops at the space at 3, and `c` is read next.
    pos_ = v;
    state_ = State::SkipValue;
    return true;
  }
  std::size_t close = s_.find(q, v + 1);
  if (close == std::string_view::npos) {
    out.fault = XmlAttributeFault::ExpectedQuote;
    // Without a closing quote the rest of the text counts as value, so there is nowhere to resume
    // and the scan ends.
    out.position = n;
    out.quote = q;
    state_ = State::Done;
    return true;
  }
  out.value = s_.substr(v + 1, close - v - 1);
  out.quote = q;
  // No white space is demanded after the quote, so `a="1"b="2"` gives two attributes without a
  // fault.
  pos_ = close + 1;
  return true;
}

}  // namespace varnosta::xml::detail
