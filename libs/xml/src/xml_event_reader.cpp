/*
 * Turns the tokenizer's tokens into events and checks nesting, limits, references and UTF-8 on the
 * way. next_event is the step callers take; it remembers the first error and the end and repeats
 * them on later calls. Behind it, read keeps a stack of open elements for matching end tags and
 * one flat list of namespace bindings, cut back when an element closes. In resolved mode the
 * prefix of a name is looked up in those bindings, and the namespace found is turned into a prefix
 * by the table in the options.
 */
#include "xml/xml_event_reader.hpp"

#include "base/utf8.hpp"
#include "xml_chars.hpp"
#include "xml_tokenizer.hpp"

#include <fmt/format.h>

namespace varnosta::xml {

namespace {

using detail::XmlTokenKind;

constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

// Carriage return and line feed together become one line feed, then every
// other carriage return becomes a line feed.
std::string normalize_line_ends(std::string_view s) {
  std::string out;
  if (s.find('\r') == std::string_view::npos) {
    out.assign(s);
    return out;
  }
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      // Skips the line feed of a pair, so CR LF CR comes out as two line feeds and not three.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The colon is part of the test, so `xmlnsfoo` is an ordinary attribute.
bool is_namespace_declaration(std::string_view name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}

// ASCII only: in an attribute value, `&` followed by a name with other characters is kept as plain
// text.
bool is_reference_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '#' || c == '-' || c == '.' || c == ':' || c == '_';
}

XmlEvent event(XmlEventKind kind, std::string name = {}, std::string text = {}) {
  XmlEvent e;
  e.kind = kind;
  e.name = std::move(name);
  e.text = std::move(text);
  return e;
}

// The offset of the first bad byte of `bytes`, counted from `base`, or
// nothing when all of it is UTF-8.
std::optional<std::uint64_t> bad_utf8(std::string_view bytes, std::uint64_t base) {
  std::size_t valid = detail::utf8_valid_up_to(bytes);
  if (valid == bytes.size()) return std::nullopt;
  return base + valid;
}

}  // namespace

// Takes the name without `&` and `;`. `#x41` gives 4 * 16 + 1 = 65, the letter A. An unknown name,
// a number without digits and a character XML cannot hold all give nothing; `#0` is an example of
// the last.
std::optional<char32_t> resolve_xml_reference(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  if (!name.starts_with('#')) return std::nullopt;
  std::string_view digits = name.substr(1);
  std::uint64_t radix = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    radix = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    std::uint64_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint64_t>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint64_t>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint64_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Tested after each digit, so the next multiplication cannot overflow 64 bits and the cast
    // below loses nothing.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  auto c = static_cast<char32_t>(value);
  if (!detail::is_xml_char(c)) return std::nullopt;
  return c;
}

XmlEventReader::XmlEventReader(std::string_view text, const XmlReadOptions& options)
    : text_(text), options_(options) {
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

XmlResult<XmlEvent> XmlEventReader::next_event() {
  // A failed start tag may already have added its bindings without opening an element, so reading
  // must not go on after an error.
  if (error_) return std::unexpected(*error_);
  if (ended_) return event(XmlEventKind::Eof);
  XmlResult<XmlEvent> r = read();
  if (!r) {
    error_ = r.error();
  } else if (r->kind == XmlEventKind::Eof) {
    ended_ = true;
  }
  return r;
}

XmlEvent XmlEventReader::pop_element() {
  OpenElement e = std::move(open_.back());
  open_.pop_back();
  // Cuts the list back to its length before the start tag, which brings an outer declaration of
  // the same prefix back into force. An element must be open when this runs.
  bindings_.resize(e.bindings);
  return event(XmlEventKind::End, std::move(e.name));
}

XmlResult<XmlEvent> XmlEventReader::read() {
  // An empty tag gives two events: its Start at once and its End on the next call. No token is
  // read for the End, so the event offsets stay those of the tag.
  if (end_owed_) {
    end_owed_ = false;
    return pop_element();
  }
  for (;;) {
    detail::XmlToken t = detail::next_xml_token(text_, pos_);
    event_offset_ = t.offset;
    event_end_offset_ = pos_;
    switch (t.kind) {
      case XmlTokenKind::StartTag:
        return read_start_tag(t.offset, t.content);
      case XmlTokenKind::EmptyTag: {
        XmlResult<XmlEvent> r = read_start_tag(t.offset, t.content);
        // Owed only after success, since pop_element needs the element on the stack.
        if (r) end_owed_ = true;
        return r;
      }
      case XmlTokenKind::EndTag:
        return read_end_tag(t.offset, t.content);
      case XmlTokenKind::Text: {
        if (t.content.empty()) continue;
        if (open_.empty()) {
          // White space outside the root is accepted and still goes out as a Text event.
          for (char c : t.content) {
            if (!detail::is_xml_space(static_cast<unsigned char>(c))) {
              return std::unexpected(XmlError::malformed(t.offset, "text outside the root element"));
            }
          }
        }
        if (auto bad = bad_utf8(t.content, t.offset)) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        return event(XmlEventKind::Text, {}, normalize_line_ends(t.content));
      }
      case XmlTokenKind::CData:
        // Unlike text, a CDATA section outside the root is refused even when it holds just white
        // space.
        if (open_.empty()) {
          return std::unexpected(XmlError::malformed(t.offset, "text outside the root element"));
        }
        // The content begins after its opening mark, so the mark's length is added to the offset:
        // 9 for `<![CDATA[`, and below 1 for `&`, 4 for `<!--` and 2 for `<?`.
        if (auto bad = bad_utf8(t.content, t.offset + 9)) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        return event(XmlEventKind::CData, {}, normalize_line_ends(t.content));
      case XmlTokenKind::Reference: {
        if (open_.empty()) {
          return std::unexpected(XmlError::malformed(t.offset, "text outside the root element"));
        }
        if (auto bad = bad_utf8(t.content, t.offset + 1)) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        // The character skips line end normalisation, so `&#13;` stays a carriage return.
        if (std::optional<char32_t> c = resolve_xml_reference(t.content)) {
          std::string s;
          base::append_utf8(s, *c);
          return event(XmlEventKind::Text, {}, std::move(s));
        }
        if (options_.undefined_entities == XmlUndefinedEntities::Fail) {
          return std::unexpected(XmlError::undefined_entity(t.offset, std::string(t.content)));
        }
        // The reference is dropped without an event, and the loop goes on to the next token.
        continue;
      }
      case XmlTokenKind::Comment:
        if (auto bad = bad_utf8(t.content, t.offset + 4)) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        return event(XmlEventKind::Comment, {}, std::string(t.content));
      case XmlTokenKind::ProcessingInstruction: {
        if (auto bad = bad_utf8(t.content, t.offset + 2)) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        if (auto bad = bad_utf8(t.extra, t.offset + 2 + t.content.size())) {
          return std::unexpected(XmlError::invalid_utf8(*bad));
        }
        // Removes the white space before the data, by Unicode's definition and not just XML's four
        // characters. White space at the end stays.
        std::string_view content = t.extra;
        std::size_t k = 0;
        while (k < content.size()) {
          std::size_t next = k;
          std::optional<char32_t> c = detail::decode_utf8(content, next);
          if (!c || !detail::is_unicode_white_space(*c)) break;
          k = next;
        }
        return event(XmlEventKind::ProcessingInstruction, std::string(t.content),
                     std::string(content.substr(k)));
      }
      case XmlTokenKind::Declaration:
        // Gives no event, and the encoding it names is not looked at here.
        continue;
      case XmlTokenKind::DocType:
        return std::unexpected(XmlError::document_type());
      case XmlTokenKind::Eof:
        if (!open_.empty()) {
          return std::unexpected(XmlError::malformed(text_.size(), "an element is not closed"));
        }
        // Text without a root element also ends here without an error; the tree builder is what
        // reports it.
        return event(XmlEventKind::Eof);
      case XmlTokenKind::Error:
        return std::unexpected(XmlError::malformed(t.offset, t.message));
    }
  }
}

// In resolved mode the attributes are scanned twice: first for namespace declarations, then to
// build the event. One pass would not do, because in `<p:a p:b="1" xmlns:p="u">` the declaration
// comes after both names that need it.
XmlResult<XmlEvent> XmlEventReader::read_start_tag(std::size_t offset, std::string_view content) {
  const std::uint64_t max_attributes = options_.max_attributes_per_element;
  if (open_.empty() && root_started_) {
    return std::unexpected(XmlError::malformed(offset, "more than one root element"));
  }
  // The new element is not on the stack yet: with a limit of 3, the fourth nested start tag fails.
  if (open_.size() >= options_.max_depth) {
    return std::unexpected(XmlError::too_deep(options_.max_depth));
  }
  const std::size_t name_length = detail::xml_tag_name_length(content);
  const std::string_view raw_name = content.substr(0, name_length);
  // Taken before this tag adds its declarations, so closing the element removes exactly those.
  const std::size_t bindings_before = bindings_.size();
  const bool resolved = options_.name_mode.kind == XmlNameModeKind::Resolved;

  if (resolved) {
    // The tag's own declarations are in scope for its name and attributes.
    detail::XmlAttributeScanner scanner(content, name_length);
    detail::XmlRawAttribute a;
    std::uint64_t seen = 0;
    // Faulty attributes are passed over here and reported by the second scan. The bound on `seen`
    // ends this scan early on a tag with too many attributes, which the second scan then refuses.
    while (seen < max_attributes && scanner.next(a)) {
      ++seen;
      if (a.fault != detail::XmlAttributeFault::None || !is_namespace_declaration(a.name)) continue;
      XmlResult<std::string> uri = normalize_attribute_value(a.value, offset);
      if (!uri) return std::unexpected(uri.error());
      // Dropping the six bytes of `xmlns:` turns `xmlns:p` into `p`. The default namespace is
      // stored under the empty prefix.
      std::string_view prefix = a.name == "xmlns" ? std::string_view{} : a.name.substr(6);
      bindings_.push_back(Binding{prefix, std::move(*uri)});
    }
    // The list covers the open elements too: with a limit of 10, eight bindings in scope and three
    // new ones fail, though the tag itself has few attributes.
    if (bindings_.size() > max_attributes) {
      return std::unexpected(XmlError::too_many_attributes_on_element(max_attributes));
    }
  }

  if (auto bad = bad_utf8(raw_name, offset)) return std::unexpected(XmlError::invalid_utf8(*bad));
  XmlEvent start = event(XmlEventKind::Start,
                         resolved ? resolve_element_name(raw_name) : std::string(raw_name));

  detail::XmlAttributeScanner scanner(content, name_length);
  detail::XmlRawAttribute a;
  std::uint64_t count = 0;
  while (scanner.next(a)) {
    // Namespace declarations count towards the limit even when they are left out of the event.
    ++count;
    if (count > max_attributes) {
      return std::unexpected(XmlError::too_many_attributes_on_element(max_attributes));
    }
    if (a.fault != detail::XmlAttributeFault::None) {
      return std::unexpected(XmlError::malformed(offset, detail::xml_attribute_fault_message(a)));
    }
    XmlAttribute attribute;
    if (auto bad = bad_utf8(a.name, offset)) return std::unexpected(XmlError::invalid_utf8(*bad));
    if (is_namespace_declaration(a.name)) {
      if (!options_.keep_namespace_declarations) continue;
      attribute.name.assign(a.name);
    } else {
      attribute.name = resolved ? resolve_attribute_name(a.name) : std::string(a.name);
    }
    XmlResult<std::string> value = normalize_attribute_value(a.value, offset);
    if (!value) return std::unexpected(value.error());
    attribute.value = std::move(*value);
    start.attributes.push_back(std::move(attribute));
  }

  // Pushed once the checks have passed. The raw name is for matching the end tag and the event's
  // name for the End event; they differ when a prefix was rewritten.
  open_.push_back(OpenElement{raw_name, start.name, bindings_before});
  root_started_ = true;
  return start;
}

XmlResult<XmlEvent> XmlEventReader::read_end_tag(std::size_t offset, std::string_view name) {
  if (open_.empty()) {
    return std::unexpected(XmlError::malformed(offset, "an end tag has no start tag"));
  }
  // Compared as written: `</q:a>` does not close `<p:a>`, even when both prefixes stand for one
  // namespace.
  if (name != open_.back().raw_name) {
    return std::unexpected(XmlError::malformed(
        offset, fmt::format("the end tag `{}` does not match its start tag", base::utf8_lossy(name))));
  }
  return pop_element();
}

// A literal tab or line break becomes a space, with CR LF giving a single one, but a character
// from a reference is kept: `a&#10;b` holds a real line feed afterwards.
XmlResult<std::string> XmlEventReader::normalize_attribute_value(std::string_view raw,
                                                                 std::size_t tag_offset) {
  if (auto bad = bad_utf8(raw, tag_offset)) return std::unexpected(XmlError::invalid_utf8(*bad));
  std::string out;
  out.reserve(raw.size());
  const std::size_t n = raw.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = raw[i];
    if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < n && raw[i + 1] == '\n') ++i;
    } else if (c == '\t' || c == '\n') {
      out.push_back(' ');
    } else if (c == '&') {
      std::size_t j = i + 1;
      while (j < n && is_reference_name_char(raw[j])) ++j;
      if (j == i + 1 || j >= n || raw[j] != ';') {
        // No name or no semicolon follows, as in `a & b`. The characters after the ampersand are
        // copied by the next rounds.
        out.push_back('&');  // a literal ampersand
        continue;
      }
      std::string_view name = raw.substr(i + 1, j - i - 1);
      if (std::optional<char32_t> r = resolve_xml_reference(name)) {
        base::append_utf8(out, *r);
      } else if (options_.undefined_entities == XmlUndefinedEntities::Fail) {
        return std::unexpected(XmlError::undefined_entity(tag_offset, std::string(name)));
      }
      // Stops on the semicolon, which the loop's own step then passes. An undefined entity that is
      // tolerated leaves nothing in the value.
      i = j;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string_view> XmlEventReader::namespace_of(std::string_view prefix) const {
  // Answered before the bindings, so a declaration in the document cannot give `xml` another
  // meaning.
  if (prefix == "xml") return xml_namespace;
  // Inner declarations are at the back, so walking backwards finds the nearest one first.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      // `xmlns=""` takes the default namespace away. The search must stop here, or an outer
      // declaration would apply again.
      if (it->uri.empty()) return std::nullopt;
      return std::string_view(it->uri);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlEventReader::table_prefix(std::string_view uri) const {
  const XmlPrefixTable& table = options_.name_mode.table;
  // The order decides: an entry for the namespace wins, then the built-in `xml`, and the default
  // prefix serves only namespaces the table does not list.
  for (const auto& [prefix, namespace_uri] : table.prefixes) {
    if (namespace_uri == uri) return std::string_view(prefix);
  }
  if (uri == xml_namespace) return std::string_view("xml");
  if (table.default_prefix) return std::string_view(*table.default_prefix);
  return std::nullopt;
}

// With `p` bound to `u` and a table that gives `w` for `u`, `p:body` becomes `w:body`. Without a
// namespace, or with no prefix or an empty one from the table, the local name stands alone.
std::string XmlEventReader::resolve_element_name(std::string_view name) const {
  std::size_t colon = name.find(':');
  std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
  std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  std::optional<std::string_view> ns = namespace_of(prefix);
  if (!ns) return std::string(local);
  std::optional<std::string_view> p = table_prefix(*ns);
  if (!p || p->empty()) return std::string(local);
  std::string out;
  out.reserve(p->size() + 1 + local.size());
  out.append(*p).append(":").append(local);
  return out;
}

std::string XmlEventReader::resolve_attribute_name(std::string_view name) const {
  std::size_t colon = name.find(':');
  // The default namespace does not apply to attributes, so a name without a prefix is kept and not
  // looked up as an element's would be.
  if (colon == std::string_view::npos) return std::string(name);
  std::string_view local = name.substr(colon + 1);
  std::optional<std::string_view> ns = namespace_of(name.substr(0, colon));
  if (ns) {
    std::optional<std::string_view> p = table_prefix(*ns);
    if (p && !p->empty()) {
      std::string out;
      out.reserve(p->size() + 1 + local.size());
      out.append(*p).append(":").append(local);
      return out;
    }
  }
  // A prefix that is not declared is dropped without an error: `p:id` becomes `id`.
  return std::string(local);
}

}  // namespace varnosta::xml
