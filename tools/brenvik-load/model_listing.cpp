/*
 * Turns a loaded PDF document into text, either single objects in PDF syntax or a line-based
 * summary, and counts its pages. The append functions all write to the end of one caller-owned
 * string and call each other recursively for nested values, so an object is built in a single
 * pass. The summary and the page count instead read the document through dictionary lookups that
 * follow references and yield null on failure, which lets missing or malformed parts be skipped.
 * Nothing here changes the document.
 */
#include "model_listing.hpp"

#include <brenvik/model_parser.hpp>
#include <brenvik/pdfdoc_encoding.hpp>

#include <base/utf8.hpp>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace brenvik_load {

namespace {

using namespace brenvik;

// Page-tree nodes visited at most, and the deepest nesting followed.
constexpr std::size_t page_walk_limit = 10000000;
constexpr std::size_t page_walk_depth = 256;

// Tells whether a byte may stand unescaped in a name. '#' is excluded because it starts an escape
// itself: left bare, a name holding the characters "#20" would read back as a space.
bool regular_name_byte(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '#' && !model_is_delimiter(c);
}

// Bytes that are not regular become '#' and two uppercase hex digits, so the name "A B" is written
// /A#20B. An empty name gives a lone slash.
void append_name(std::string& out, std::string_view bytes) {
  out.push_back('/');
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (regular_name_byte(c)) {
      out.push_back(ch);
    } else {
      out += fmt::format("#{:02X}", c);
    }
  }
}

// Keeps the form the string was stored in, so a hexadecimal string is not turned into a literal
// one.
void append_string(std::string& out, const ModelString& s) {
  if (s.form == ModelStringForm::Hexadecimal) {
    out.push_back('<');
    for (const char ch : s.bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(ch));
    out.push_back('>');
    return;
  }
  out.push_back('(');
  for (const char ch : s.bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c >= 0x7F) {
      // The octal escape is padded to three digits because a shorter one would absorb a digit that
      // follows: byte 0x0A before the character '1' gives \0121, which reads back as \012 and then
      // 1.
      out += fmt::format("\\{:03o}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back(')');
}

void append_real(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += value < 0 ? "-3.4028235e38" : "3.4028235e38";
    return;
  }
  std::array<char, 64> buffer{};
  // Without a precision, to_chars gives the shortest digits that read back as the same float, and
  // fixed notation keeps an exponent out. The 64 characters suffice for the longest cases: the
  // largest float has 39 digits, the tiniest ones fewer than 50 characters.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  // A whole value such as 3 comes out of to_chars as "3"; the added ".0" keeps it from being read
  // back as an integer.
  if (text.find('.') == std::string::npos) text += ".0";
  out += text;
}

void append_dictionary(std::string& out, const ModelDictionary& d);

// Recurses into arrays and dictionaries but writes a reference as "12 0 R" without following it,
// so objects that refer to each other cannot make it loop.
void append_object(std::string& out, const ModelObject& object) {
  switch (object.kind()) {
    case ModelObjectKind::Null: out += "null"; break;
    case ModelObjectKind::Boolean: out += *object.as_boolean() ? "true" : "false"; break;
    case ModelObjectKind::Integer: out += std::to_string(*object.as_integer()); break;
    case ModelObjectKind::Real: append_real(out, *object.as_real()); break;
    case ModelObjectKind::Name: append_name(out, object.as_name()->bytes); break;
    case ModelObjectKind::String: append_string(out, *object.as_string()); break;
    case ModelObjectKind::Array: {
      out.push_back('[');
      bool first = true;
      for (const ModelObject& item : *object.as_array()) {
        if (!first) out.push_back(' ');
        first = false;
        append_object(out, item);
      }
      out.push_back(']');
      break;
    }
    case ModelObjectKind::Dictionary: append_dictionary(out, *object.as_dictionary()); break;
    case ModelObjectKind::Stream: {
      const ModelStream& s = *object.as_stream();
      append_dictionary(out, s.dictionary);
      out += "\nstream\n";
      // Appended by length, so zero bytes in the data survive; the resulting string may therefore
      // hold arbitrary binary.
      out.append(reinterpret_cast<const char*>(s.content.data()), s.content.size());
      out += "\nendstream";
      break;
    }
    case ModelObjectKind::Reference: {
      const ObjectId id = *object.as_reference();
      out += fmt::format("{} {} R", id.number, id.generation);
      break;
    }
  }
}

// Entries keep their stored order: one entry gives "<< /A 1 >>", an empty dictionary "<< >>".
void append_dictionary(std::string& out, const ModelDictionary& d) {
  out += "<<";
  for (std::size_t i = 0; i < d.size(); ++i) {
    out.push_back(' ');
    append_name(out, d.key(i));
    out.push_back(' ');
    append_object(out, d.value(i));
  }
  out += " >>";
}

// Each key carries its own leading space, so the result can be joined straight to a label and is
// empty for an empty dictionary.
std::string keys_of(const ModelDictionary& d) {
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    out.push_back(' ');
    out += base::utf8_lossy(d.key(i));
  }
  return out;
}

// A dictionary reached from `value`, following references.
const ModelDictionary* dictionary_at(const ModelDocument& document, const ModelObject* value) {
  // Accepting null lets callers pass the result of a lookup directly, without testing for a
  // missing key first.
  if (!value) return nullptr;
  auto resolved = model_dereference(document.objects, *value);
  return resolved ? resolved->object->as_dictionary() : nullptr;
}

}  // namespace

std::string object_syntax(const ModelObject& object) {
  std::string out;
  append_object(out, object);
  return out;
}

// The byte order marks are tested before the UTF-8 check, and that before PDFDocEncoding. Unmarked
// bytes C3 A9 are thus read as one accented letter, not as two PDFDocEncoding characters.
std::string text_string(std::string_view bytes) {
  std::string out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    // The bound i + 1 drops an odd last byte, which cannot form a unit.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t unit = static_cast<char32_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                            static_cast<unsigned char>(bytes[i + 1]));
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
        const char32_t low = static_cast<char32_t>((static_cast<unsigned char>(bytes[i + 2]) << 8) |
                                                   static_cast<unsigned char>(bytes[i + 3]));
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
          // step of two then passes over the low half, which would otherwise be written again.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      base::append_utf8(out, unit);
    }
    return out;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return base::utf8_lossy(bytes.substr(3));
  if (base::is_valid_utf8(bytes)) return std::string(bytes);
  const auto& table = pdfdoc_code_points();
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // A zero in the table marks a byte without a code point: below 0x18 the byte stands for
    // itself, otherwise the replacement character is written.
    const char32_t code = table[c] != 0 ? table[c] : (c < 0x18 ? c : base::replacement_char);
    base::append_utf8(out, code);
  }
  return out;
}

// Counts the leaves of the tree instead of trusting a stored /Count. A node whose /Kids is missing
// or not an array is a page, so a root without /Kids counts as one.
std::optional<std::uint64_t> count_pages(const ModelDocument& document) {
  const ModelDictionary* catalog = dictionary_at(document, document.trailer.get("Root"));
  if (!catalog) return std::nullopt;
  const ModelObject* root = catalog->get("Pages");
  if (!dictionary_at(document, root)) return std::nullopt;

  // Depth-first over the tree; a node seen again on the way down is a loop.
  std::uint64_t pages = 0;
  // Counts visits, not distinct nodes: a subtree shared by two parents is walked and counted
  // twice. Past a limit the walk returns quietly with the pages found so far.
  std::size_t visited = 0;
  std::vector<ObjectId> path;
  const auto walk = [&](auto& self, const ModelObject& node) -> void {
    if (++visited > page_walk_limit || path.size() > page_walk_depth) return;
    const ObjectId* id = node.as_reference();
    if (id) {
      for (const ObjectId& above : path) {
        if (above == *id) return;
      }
    }
    const ModelDictionary* d = dictionary_at(document, &node);
    if (!d) return;
    const ModelObject* kids = d->get("Kids");
    const ModelArray* list = nullptr;
    if (kids) {
      auto resolved = model_dereference(document.objects, *kids);
      if (resolved) list = resolved->object->as_array();
    }
    if (!list) {
      ++pages;
      return;
    }
    // The path holds just the ancestors that were reached by reference, and each is popped after
    // its kids, so siblings may repeat a node without being taken for a loop.
    if (id) path.push_back(*id);
    for (const ModelObject& kid : *list) self(self, kid);
    if (id) path.pop_back();
  };
  // The unresolved value is passed so that the root's own id enters the path and a kid pointing
  // back to it is caught.
  walk(walk, *root);
  return pages;
}

std::string listing(const ModelDocument& document) {
  std::string out;
  out += fmt::format("version {}\n", document.version);
  out += fmt::format("xref {} {}\n", document.xref.kind == ModelXrefKind::Table ? "table" : "stream",
                     document.xref_start);
  out += fmt::format("max-id {}\n", document.max_id);
  out += "trailer" + keys_of(document.trailer) + "\n";
  if (const ModelDictionary* info = dictionary_at(document, document.trailer.get("Info"))) {
    for (std::size_t i = 0; i < info->size(); ++i) {
      auto value = model_dereference(document.objects, info->value(i));
      // An entry that does not resolve, or is not a string, is left out of the listing without
      // ending it.
      if (!value) continue;
      if (const ModelString* s = value->object->as_string()) {
        out += fmt::format("info {}: {}\n", base::utf8_lossy(info->key(i)), text_string(s->bytes));
      }
    }
  }
  for (const auto& [id, object] : document.objects) {
    out += fmt::format("{} {} {}", id.number, id.generation, object_variant_name(object));
    if (const ModelDictionary* d = object.as_dictionary()) out += keys_of(*d);
    if (const ModelStream* s = object.as_stream()) out += keys_of(s->dictionary);
    out.push_back('\n');
  }
  return out;
}

}  // namespace brenvik_load
