/*
 * Reads a whole XML document into an XmlElement tree. The entry point checks the size, scans the
 * raw bytes for a document type, turns UTF-16 into UTF-8, then lets a TreeBuilder pull events from
 * an XmlEventReader until the end or the first error. The builder keeps open elements on a stack
 * and moves each into its parent when its end event arrives, so nesting costs heap memory and not
 * call stack. The converted text stays alive in the entry point until the build is over.
 */
#include "xml/xml_document_reader.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xml/xml_event_reader.hpp"

#include <string>
#include <vector>

namespace varnosta::xml {

namespace {

bool is_doctype_space(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// From `from`, the index just past the next `end` that lies outside a quoted
// string, or npos.
std::size_t skip_quoted_to(std::string_view s, std::size_t from, std::string_view end) {
  // In `<a b=">">` the first `>` is inside quotes and is passed over; the index after the second
  // is returned. A quote left open runs to the end and gives npos.
  char quote = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (s.substr(i, end.size()) == end) {
      return i + end.size();
    }
  }
  return std::string_view::npos;
}

enum class Utf16 { BigEndian, LittleEndian };

// Code units two bytes at a time (a trailing odd byte ignored); an unpaired
// surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::string_view s, Utf16 order) {
  std::string out;
  // An estimate of one and a half bytes per code unit; the string still grows when the text needs
  // more.
  out.reserve(s.size() / 2 * 3 / 2 + 4);
  auto unit = [&](std::size_t i) -> char32_t {
    auto b0 = static_cast<unsigned char>(s[i]);
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    return order == Utf16::BigEndian ? static_cast<char32_t>((b0 << 8) | b1)
                                     : static_cast<char32_t>((b1 << 8) | b0);
  };
  const std::size_t units = s.size() / 2;
  std::size_t i = 0;
  while (i < units) {
    char32_t u = unit(2 * i);
    ++i;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i < units) {
        char32_t low = unit(2 * i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          ++i;
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
          base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      base::append_utf8(out, base::replacement_char);  // the next unit is read again
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      base::append_utf8(out, base::replacement_char);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

// Builds the tree from the events, counting nodes, elements and attributes
// against the limits as they rise.
class TreeBuilder {
 public:
  explicit TreeBuilder(const XmlReadOptions& options) : options_(options) {}

  XmlResult<XmlElement> build(XmlEventReader& reader) {
    for (;;) {
      XmlResult<XmlEvent> next = reader.next_event();
      if (!next) return std::unexpected(next.error());
      XmlEvent& e = *next;
      switch (e.kind) {
        case XmlEventKind::Start: {
          // Counted before the element is stored: with a limit of 2, the third start tag ends the
          // read.
          elements_ = base::saturating_add<std::uint64_t>(elements_, 1);
          if (elements_ > options_.max_elements) {
            return std::unexpected(XmlError::too_many_elements(options_.max_elements));
          }
          attributes_ = base::saturating_add<std::uint64_t>(attributes_, e.attributes.size());
          if (attributes_ > options_.max_attributes) {
            return std::unexpected(XmlError::too_many_attributes(options_.max_attributes));
          }
          open_.emplace_back(std::move(e.name), std::move(e.attributes));
          break;
        }
        case XmlEventKind::End: {
          if (open_.empty()) break;  // the reader pairs every End with a Start
          // An element counts as a node when it closes, the root included; text counts when its
          // node is created.
          if (!count_node()) return std::unexpected(XmlError::too_many_nodes(options_.max_nodes));
          XmlElement done = std::move(open_.back());
          open_.pop_back();
          if (open_.empty()) {
            root_ = std::move(done);
          } else {
            open_.back().children.emplace_back(std::move(done));
          }
          break;
        }
        case XmlEventKind::Text:
        case XmlEventKind::CData: {
          if (open_.empty()) break;  // white space outside the root
          // Text and CDATA both become XmlText, and neighbours are joined: the `&` from a
          // reference comes as an event of its own but lands in the node of the text before it.
          // Comments are dropped, so they do not split a text.
          std::vector<XmlNode>& children = open_.back().children;
          if (!children.empty()) {
            if (auto* t = std::get_if<XmlText>(&children.back().value)) {
              t->text.append(e.text);
              break;
            }
          }
          if (!count_node()) return std::unexpected(XmlError::too_many_nodes(options_.max_nodes));
          children.emplace_back(XmlText{std::move(e.text)});
          break;
        }
        case XmlEventKind::ProcessingInstruction:
        case XmlEventKind::Comment:
          break;
        case XmlEventKind::Eof:
          if (!root_) return std::unexpected(XmlError::no_root());
          return std::move(*root_);
      }
    }
  }

 private:
  bool count_node() {
    nodes_ = base::saturating_add<std::uint64_t>(nodes_, 1);
    return nodes_ <= options_.max_nodes;
  }

  const XmlReadOptions& options_;
  // Elements still waiting for their end, outermost first; the last one receives new children.
  std::vector<XmlElement> open_;
  std::optional<XmlElement> root_;
  std::uint64_t nodes_ = 0;
  std::uint64_t elements_ = 0;
  std::uint64_t attributes_ = 0;
};

}  // namespace

// Goes from one `<` to the next and steps over comments, CDATA sections, processing instructions
// and other tags whole, so `<!DOCTYPE ` inside a comment or a quoted attribute value does not
// count. A construct that is not closed ends the scan with false.
bool xml_has_document_type_for_testing(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) return false;
    std::string_view rest = s.substr(lt);
    std::size_t next = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      std::size_t end = s.find("-->", lt + 4);
      if (end != std::string_view::npos) next = end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      std::size_t end = s.find("]]>", lt + 9);
      if (end != std::string_view::npos) next = end + 3;
    } else if (rest.starts_with("<?")) {
      next = skip_quoted_to(s, lt + 2, "?>");
    } else if (rest.size() >= 10 && rest.starts_with("<!DOCTYPE") &&
               is_doctype_space(static_cast<unsigned char>(rest[9]))) {
      // `<!DOCTYPE` is nine bytes long, so the tenth must exist and be white space.
      return true;
    } else {
      next = skip_quoted_to(s, lt + 1, ">");
    }
    if (next == std::string_view::npos) return false;
    i = next;
  }
  return false;
}

XmlResult<XmlElement> read_xml_document(std::string_view bytes, const XmlReadOptions& options) {
  // Checked first, so the scan and the conversion work on bounded input. The limit applies to the
  // bytes as given; UTF-16 text can grow by half in UTF-8.
  if (bytes.size() > options.max_bytes) return std::unexpected(XmlError::too_large(options.max_bytes));
  if (xml_has_document_type_for_testing(bytes)) return std::unexpected(XmlError::document_type());

  std::string converted;
  std::string_view text = bytes;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    converted = utf16_to_utf8(bytes.substr(2), Utf16::BigEndian);
    text = converted;
  } else if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    converted = utf16_to_utf8(bytes.substr(2), Utf16::LittleEndian);
    text = converted;
  } else if (bytes.size() >= 4 && byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0) {
    // Without a byte order mark the zero bytes of the first two characters tell the order: `<?` is
    // 00 3C 00 3F in big-endian and 3C 00 3F 00 in little-endian.
    converted = utf16_to_utf8(bytes, Utf16::BigEndian);
    text = converted;
  } else if (bytes.size() >= 4 && byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0) {
    converted = utf16_to_utf8(bytes, Utf16::LittleEndian);
    text = converted;
  }

  XmlEventReader reader(text, options);
  TreeBuilder builder(options);
  return builder.build(reader);
}

}  // namespace varnosta::xml
