/*
 * Turns an element tree into XML text, leaving out what XML cannot express instead of failing.
 * write_xml_tree walks the tree with its own stack and appends to one string, using
 * write_xml_start_tag for elements and a helper for each other kind of node. Elements, attributes
 * and processing instructions with invalid names are skipped, as are comments and instructions
 * whose text would break their own delimiters. An invalid root name gives an empty string, and no
 * XML declaration is written.
 */
#include "xml/xml_tree_writer.hpp"

#include "base/utf8.hpp"
#include "xml/xml_writer.hpp"
#include "xml_chars.hpp"

#include <algorithm>
#include <vector>

namespace varnosta::xml {

namespace {

bool is_xml_name_char(char32_t c) {
  return is_xml_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
         c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The text with every character XML 1.0 cannot hold dropped; bytes that are
// not UTF-8 become U+FFFD.
std::string xml_chars_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    // decode_utf8 has to move `pos` even when it fails, or this loop would not end.
    std::optional<char32_t> c = detail::decode_utf8(text, pos);
    if (!c) {
      base::append_utf8(out, base::replacement_char);
    } else if (detail::is_xml_char(*c)) {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

void write_cdata(std::string& out, std::string_view text) {
  // Filtered before it is split, so a dropped character cannot join a "]]>".
  std::string body = xml_chars_only(text);
  out.append("<![CDATA[");
  std::size_t from = 0;
  for (;;) {
    std::size_t at = body.find("]]>", from);
    if (at == std::string::npos) break;
    // `a]]>b` becomes `<![CDATA[a]]]]><![CDATA[>b]]>`: the brackets end the first section and the
    // `>` begins the second, so a parser reads back the same text.
    out.append(body, from, at - from);
    out.append("]]]]><![CDATA[>");
    from = at + 3;
  }
  out.append(body, from, std::string::npos);
  out.append("]]>");
}

void write_processing_instruction(std::string& out, const XmlProcessingInstruction& pi) {
  // XML reserves the target `xml` in any case; written here it would look like a misplaced
  // declaration.
  if (!is_xml_name(pi.target) || equals_ignoring_case(pi.target, "xml")) return;
  std::string content = xml_chars_only(pi.content);
  // Nothing can escape `?>` in an instruction, so the whole instruction is dropped. The filtered
  // text is tested, because removing a control character from between `?` and `>` creates the
  // pair.
  if (content.find("?>") != std::string::npos) return;
  out.append("<?");
  out.append(pi.target);
  if (!pi.content.empty()) {
    out.push_back(' ');
    out.append(content);
  }
  out.append("?>");
}

void write_comment(std::string& out, const XmlComment& comment) {
  std::string text = xml_chars_only(comment.text);
  // XML forbids `--` inside a comment, and a final `-` would run into the closing as `--->`.
  if (text.find("--") != std::string::npos || (!text.empty() && text.back() == '-')) return;
  out.append("<!--");
  out.append(text);
  out.append("-->");
}

}  // namespace

bool is_xml_name_start_char(char32_t c) {
  // The colon is accepted, so `a:b` counts as a single name. The gaps at 0xD7 and 0xF7 keep out
  // the multiplication and division signs.
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_xml_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::optional<char32_t> c = detail::decode_utf8(text, pos);
    if (!c) return false;
    // Digits, `-` and `.` may follow but not lead: `a1` is a name and `1a` is not.
    if (first ? !is_xml_name_start_char(*c) : !is_xml_name_char(*c)) return false;
    first = false;
  }
  return true;
}

void write_xml_start_tag(std::string& output, const XmlElement& element) {
  // The element's name goes out unchecked, so callers test it first. The tag is left open for them
  // to add `>` or `/>`.
  output.push_back('<');
  output.append(element.name);
  // Names already written, sorted once there are enough of them.
  std::vector<std::string_view> written;
  constexpr std::size_t linear_limit = 16;
  for (const XmlAttribute& a : element.attributes) {
    if (!is_xml_name(a.name)) continue;
    // The total count picks one method for the whole loop, since the binary search needs the
    // earlier names to have been inserted in order. Either way the first of two equal names wins
    // and later ones are dropped.
    if (element.attributes.size() <= linear_limit) {
      if (std::find(written.begin(), written.end(), a.name) != written.end()) continue;
      written.push_back(a.name);
    } else {
      auto at = std::lower_bound(written.begin(), written.end(), std::string_view(a.name));
      if (at != written.end() && *at == a.name) continue;
      written.insert(at, a.name);
    }
    output.push_back(' ');
    output.append(a.name);
    output.append("=\"");
    xml_attribute_escaper(output, a.value);
    output.push_back('"');
  }
}

std::string write_xml_tree(const XmlElement& root) {
  std::string out;
  if (!is_xml_name(root.name)) return out;
  // `element` points into the caller's tree and `next` is the index of the child to visit. Keeping
  // frames here instead of recursing spares the call stack on deep trees.
  struct Frame {
    const XmlElement* element;
    std::size_t next;
    std::size_t content_mark;
  };
  std::vector<Frame> stack;
  auto open = [&](const XmlElement& e) {
    write_xml_start_tag(out, e);
    if (e.children.empty()) {
      out.append("/>");
      return;
    }
    out.push_back('>');
    // The mark is taken behind the `>`. If the size is the same once the children are done, they
    // wrote nothing, as when the only child is a rejected comment.
    stack.push_back(Frame{&e, 0, out.size()});
  };
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->children.size()) {
      if (out.size() == frame.content_mark) {
        out.pop_back();  // the ">" becomes "/>": nothing was written inside
        out.append("/>");
      } else {
        out.append("</");
        out.append(frame.element->name);
        out.push_back('>');
      }
      stack.pop_back();
      continue;
    }
    const XmlNode& child = frame.element->children[frame.next++];
    // `frame` may dangle from here on: open() can grow the stack.
    if (const XmlElement* e = child.element()) {
      // An invalid name drops the element together with everything inside it.
      if (is_xml_name(e->name)) open(*e);
    } else if (const auto* t = std::get_if<XmlText>(&child.value)) {
      xml_escape_text_into(out, t->text);
    } else if (const auto* c = std::get_if<XmlCData>(&child.value)) {
      write_cdata(out, c->text);
    } else if (const auto* pi = std::get_if<XmlProcessingInstruction>(&child.value)) {
      write_processing_instruction(out, *pi);
    } else if (const auto* comment = std::get_if<XmlComment>(&child.value)) {
      write_comment(out, *comment);
    }
  }
  return out;
}

}  // namespace varnosta::xml
