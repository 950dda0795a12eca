/*
 * Turns shaped clusters into PDF text operators and provides the checks, messages and dictionary
 * helpers used around drawn text. The character checks decode UTF-8 and stop at the first match,
 * so they report the earliest offending character. A dictionary can carry one such character as a
 * marker, which is written and read back here. The stream helpers call each other to walk nested
 * values and replace inline streams with references to new document objects.
 */
#include "fonts/text_lines.hpp"

#include "base/utf8.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace varnosta::fonts {
namespace {

// A tab passes because encode_win_ansi writes it as a space. Line breaks pass only when the caller
// handles lines itself.
std::optional<char32_t> first_not_allowed(std::string_view text, bool line_breaks) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == U'\t' || (line_breaks && (c == U'\n' || c == U'\r'))) continue;
    if (!win_ansi_code(c)) return c;
  }
  return std::nullopt;
}

// Tells whether a character shows as itself in a message. Of the space separators only the
// ordinary space does, since the others look the same as it or cannot be seen.
bool printable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      return c == U' ';
    default:
      return true;
  }
}

}  // namespace

// Appends operators for one line and returns the x position after it, including the spacing after
// the last cluster. The caller must have opened a text object. current carries the selected font
// between calls, so Tf is written only when the font changes.
double write_text_line(const ShapedFontSet& fonts, std::string& out,
                       std::span<const ShapedCluster> clusters, TextFontState& current, double x,
                       double baseline, double size, double char_spacing, double word_spacing) {
  for (const ShapedCluster& cluster : clusters) {
    const auto number = fonts.number_of(cluster);
    // A cluster that has no font is skipped without advancing x.
    if (!number) continue;
    // Reverses the numbering of write_shaped_glyph_fonts: number 0 is code 1 of the first font,
    // and number clusters_per_type3_font is code 1 of the second.
    const std::uint32_t font = *number / clusters_per_type3_font;
    const auto code = static_cast<char>(*number % clusters_per_type3_font + 1);
    if (font >= fonts.names.size()) continue;
    const TextFontState wanted{true, font};
    if (current != wanted) {
      out += fmt::format("/{} {} Tf ", fonts.names[font], short_decimal(size));
      current = wanted;
    }
    // Tm sets an absolute position, so a viewer's own advance after the previous Tj has no effect
    // and the spacing must be added to x here.
    out += fmt::format("1 0 0 1 {} {} Tm ", short_decimal(x), short_decimal(baseline));
    out += pdf_literal_string(std::string_view(&code, 1));
    out += " Tj\n";
    x += cluster.advance * size + char_spacing;
    // Word spacing is added by hand because PDF's own operator reacts to code 32, which in these
    // fonts may be any cluster.
    if (cluster.text == " ") x += word_spacing;
  }
  return x;
}

// Cluster codes can take any value from 1 up, so code 40 is an opening parenthesis and code 13 a
// carriage return. Unescaped, the first could unbalance the string, and a reader would take the
// second for a line feed.
std::string pdf_literal_string(std::string_view bytes) {
  std::string out = "(";
  for (char b : bytes) {
    switch (b) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(b);
        break;
      default:
        out.push_back(b);
    }
  }
  return out + ")";
}

std::optional<char32_t> first_non_win_ansi_char(std::string_view text) {
  return first_not_allowed(text, true);
}

std::optional<char32_t> first_non_win_ansi_char_in_line(std::string_view text) {
  return first_not_allowed(text, false);
}

// Looks for characters whose display depends on neighbours or direction: combining marks, the
// scripts from Hebrew to Tibetan, Khmer, joiners and direction controls. Thai lies inside the
// range from 0x0590 to 0x0FFF.
bool has_complex_script_chars(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if ((c >= 0x200C && c <= 0x200F) || (c >= 0x1780 && c <= 0x17FF) ||
        (c >= 0x0300 && c <= 0x036F) || (c >= 0x0590 && c <= 0x0FFF) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      return true;
    }
  }
  return false;
}

std::string escaped_message_char(char32_t c, bool escape_other_spaces) {
  switch (c) {
    case U'\0': return "\\0";
    case U'\t': return "\\t";
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    case U'"': return "\\\"";
    case U'\'': return "\\'";
    case U'\\': return "\\\\";
    default:
      break;
  }
  const bool other_space = u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR && c != U' ';
  if ((c > 0x2FF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) ||
      (!printable(c) && !other_space) || (other_space && escape_other_spaces)) {
    return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
  std::string out;
  base::append_utf8(out, c);
  return out;
}

std::string format_escaped_char_message(std::string_view place, char32_t c) {
  return fmt::format(
      "the standard fonts can't draw \"{}\" (U+{:04X}) in {}; only Western European characters "
      "can be written there for now",
      escaped_message_char(c, true), static_cast<std::uint32_t>(c), place);
}

// Gives only the first character of the stored string; an absent, non-string or empty value means
// no marker.
std::optional<char32_t> read_undrawn_marker(const pdf::CosDictionary& dictionary) {
  const pdf::CosObject* value = dictionary.get("VNUndrawn");
  if (value == nullptr) return std::nullopt;
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return std::nullopt;
  const std::string text = pdf::decode_text_string(s->bytes);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  return base::decode_utf8_lossy(text, pos);
}

// Passing nullopt deletes the marker, so a stale one does not survive once the text can be drawn.
void write_undrawn_marker(pdf::CosDictionary& dictionary, std::optional<char32_t> c) {
  if (!c) {
    pdf::dict_remove(dictionary, "VNUndrawn");
    return;
  }
  std::string text;
  base::append_utf8(text, *c);
  pdf::CosString value = pdf::encode_text_string(text);
  value.hex = false;
  pdf::dict_set_string(dictionary, "VNUndrawn", std::move(value));
}

void make_dict_streams_indirect(pdf::CosDocument& document, pdf::CosDictionary& dictionary,
                                unsigned depth) {
  // Keys are collected first so that values are not replaced while the entries are being walked.
  // Only containers and streams are listed; references are not followed, so cycles through them
  // cannot be entered.
  std::vector<std::string> keys;
  for (const pdf::DictEntry& e : dictionary.entries()) {
    const pdf::CosKind kind = e.value.kind();
    if (kind == pdf::CosKind::Array || kind == pdf::CosKind::Dictionary ||
        kind == pdf::CosKind::Stream) {
      keys.push_back(e.key);
    }
  }
  for (const std::string& key : keys) {
    if (pdf::CosObject* value = dictionary.get_mut(key)) make_streams_indirect(document, *value, depth);
  }
}

void make_streams_indirect(pdf::CosDocument& document, pdf::CosObject& object, unsigned depth) {
  // Bounds the recursion: values nested nine levels below the starting object are left as they
  // are.
  if (depth >= 9) return;
  if (pdf::CosArray* items = object.as_array()) {
    for (pdf::CosObject& item : *items) make_streams_indirect(document, item, depth + 1);
  } else if (pdf::CosDictionary* dict = object.as_dictionary()) {
    make_dict_streams_indirect(document, *dict, depth + 1);
  } else if (pdf::CosStream* stream = object.as_stream()) {
    pdf::CosStream taken = std::move(*stream);
    // Streams nested in this stream's dictionary are moved out first, so the object added to the
    // document already holds references to them.
    make_dict_streams_indirect(document, taken.dict, depth + 1);
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::stream(std::move(taken)));
    object = pdf::CosObject::reference(id.number, id.generation);
  }
}

}  // namespace varnosta::fonts
