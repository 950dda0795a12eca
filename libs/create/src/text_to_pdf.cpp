/*
 * Turns plain text into a PDF of 612 by 792 point pages. `decode_text_file` gives the UTF-8 that
 * the other functions take; `text_to_pdf` then normalises line ends, tabs and controls, wraps the
 * text, deals the lines into pages and writes one content stream for each page. One `TextFont`
 * both measures and encodes the text, so lines are broken for the face that draws them. Page
 * breaks pass from wrapping to pagination as marker lines. `text_notes` only reports characters
 * and changes nothing. Failures come back as message strings, with no partial document.
 */
#include "create/text_to_pdf.hpp"

#include "create/new_document.hpp"

#include "base/text_replace.hpp"
#include "base/utf8.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

namespace varnosta::create {

namespace {

constexpr double page_width = 612;
constexpr double page_height = 792;
constexpr double left_margin = 72;
constexpr double font_size = 11;
constexpr double line_height = 13.75;
// PDF y coordinates grow upwards from the bottom edge, so the first baseline is 792 - 72 - 11 =
// 709, one font size below the top margin.
constexpr double first_baseline = page_height - 72 - font_size;
// The 47th baseline is at 709 - 46 * 13.75 = 76.5, just above a 72 point bottom margin; a 48th
// would be at 62.75. Recompute this when the margins, font size or line height change.
constexpr std::size_t lines_per_page = 47;
constexpr std::string_view page_break = "\f";

// Cut at every occurrence of `separator`; n separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
  // The pieces are views into `text`, so the caller must keep that storage alive. Empty pieces are
  // kept, and an empty text gives one empty piece.
  std::vector<std::string_view> out;
  for (std::size_t pos = 0;;) {
    const std::size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
}

// U+0E33 counts as a mark, so it is not parted from its consonant, while U+0E32 does not and may
// start a new line.
bool is_thai_mark(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

// A character with the Thai combining marks that directly follow it.
std::vector<std::string_view> clusters(std::string_view word) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < word.size()) {
    // The first character is taken whatever it is, so a mark at the start of a word forms its own
    // cluster and the loop always advances.
    const std::size_t start = pos;
    base::decode_utf8_lossy(word, pos);
    // `next` looks one character ahead; `pos` follows only when that character is a mark, so the
    // one that ends the cluster is read again as the start of the next.
    for (std::size_t next = pos; next < word.size();) {
      if (!is_thai_mark(base::decode_utf8_lossy(word, next))) break;
      pos = next;
    }
    out.push_back(word.substr(start, pos - start));
  }
  return out;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Fills lines greedily. With a limit of 10, a space of 1 and words of 4, 5 and 3, the first two
// make 4 + 1 + 5 = 10 and share a line; adding the third would make 14, so it starts the next.
void wrap_line(std::string_view source, double space, const std::function<double(std::string_view)>& width,
               std::vector<std::string>& out) {
  std::string line;
  double current = 0;
  // Not the same as `line.empty()`: a leading space gives an empty first word, which clears this
  // flag and leaves the line empty, so the next word still gets its space and indentation
  // survives.
  bool empty = true;
  for (std::string_view word : split(source, ' ')) {
    const double w = width(word);
    const double candidate = empty ? w : current + space + w;
    if (candidate <= text_line_max_width) {
      if (!empty) line += ' ';
      line += word;
      current = candidate;
      empty = false;
      continue;
    }
    // Nothing is pushed when the line holds no more than spaces, so a long first word doesn't
    // leave an empty line above it, and indentation before it is dropped.
    if (!blank(line)) out.push_back(line);
    line.clear();
    current = 0;
    // A word that didn't fit starts on a fresh line and is cut between clusters only if it is
    // wider than a whole line.
    for (std::string_view cluster : clusters(word)) {
      const double c = width(cluster);
      // Without the `line.empty()` test, a single cluster wider than the limit would push an empty
      // line before itself.
      if (!line.empty() && current + c > text_line_max_width) {
        out.push_back(line);
        line.clear();
        current = 0;
      }
      line += cluster;
      current += c;
    }
    empty = line.empty();
  }
  // Pushed even when empty, so a blank source line still takes up a line on the page.
  out.push_back(line);
}

struct TextFont {
  pdf::CosObjectId reference;
  std::optional<fonts::PdfFont> embedded;  // none for Helvetica

  double width(std::string_view text) const {
    if (!embedded) return fonts::standard_text_width(fonts::helvetica, text, font_size);
    const auto codes = fonts::encode_text_for_font(*embedded, text);
    // Text the face can't encode measures as zero instead of failing here; `page_content` refuses
    // the line when it comes to draw it.
    if (!codes) return 0;
    double sum = 0;
    for (const fonts::CharCode& code : fonts::split_char_codes(*embedded, *codes)) {
      sum += fonts::font_code_width(*embedded, code.code);
    }
    // The code widths are fractions of the font size, so the product is in points, the unit of the
    // page measures.
    return sum * font_size;
  }
};

// Adds the font to the document once; pages share it through `reference`. Helvetica is only named,
// with no font program embedded, while the built-in face is embedded and then loaded back so that
// text can be measured and encoded with it.
std::expected<TextFont, std::string> prepare_font(pdf::CosDocument& document, bool builtin_face) {
  if (!builtin_face) {
    pdf::CosDictionary font;
    pdf::dict_set(font, "Type", pdf::CosObject::name("Font"));
    pdf::dict_set(font, "Subtype", pdf::CosObject::name("Type1"));
    pdf::dict_set(font, "BaseFont", pdf::CosObject::name("Helvetica"));
    pdf::dict_set(font, "Encoding", pdf::CosObject::name("WinAnsiEncoding"));
    return TextFont{pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(font))), std::nullopt};
  }
  const auto faces = fonts::builtin_inter_faces(false);
  if (faces.empty()) return std::unexpected("the bundled Inter face is not available in this build");
  const fonts::BuiltinFace& face = faces.front();
  // A scratch dictionary: the embedding registers the font here under a name, which serves only to
  // find its object id. The pages use their own name, F1.
  pdf::CosDictionary resources;
  auto name = fonts::check_and_embed_font(document, resources, face.data, face.family);
  if (!name) return std::unexpected(std::move(name.error()));
  const pdf::CosObject* entry = resources.get(*name);
  const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
  if (id == nullptr) return std::unexpected("the embedded Inter face was not registered");
  const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dictionary = object ? object->as_dictionary() : nullptr;
  if (dictionary == nullptr) return std::unexpected("the embedded Inter face was not registered");
  return TextFont{*id, fonts::load_pdf_font(document, *dictionary)};
}

std::string hex_string(std::string_view bytes) {
  std::string out = "<";
  // Two digits for each byte, zeros included: bytes 0x00 0x2A give `<002A>`. A dropped leading
  // zero would shift the digits after it.
  for (unsigned char b : bytes) out += fmt::format("{:02X}", b);
  out += '>';
  return out;
}

// `Td` sets the first baseline and `TL` the step, and the `T*` after each line moves down by that
// step. An empty line draws an empty string and still moves down.
std::expected<std::string, std::string> page_content(const TextFont& font, const std::vector<std::string>& lines) {
  std::string out = fmt::format("BT /F1 {} Tf {:.3f} TL {} {:.3f} Td\n", font_size, line_height, left_margin,
                                first_baseline);
  for (const std::string& line : lines) {
    if (!font.embedded) {
      out += fonts::pdf_literal_string(fonts::encode_win_ansi(line));
    } else {
      const auto codes = fonts::encode_text_for_font(*font.embedded, line);
      if (!codes) {
        return std::unexpected("the bundled Inter face can't draw \"" + escape_text_for_message(line) + "\"");
      }
      out += hex_string(*codes);
    }
    out += " Tj T*\n";
  }
  out += "ET\n";
  return out;
}

// Controls, format characters, surrogates, private use and unassigned code
// points do not print; of the separators only the plain space does.
bool printable(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  const bool separator = (U_GET_GC_MASK(u) & U_GC_Z_MASK) != 0;
  return u_isprint(u) != 0 && (!separator || c == U' ');
}

// 0x80 to 0x9F of windows-1252; bytes without a character keep their own
// code point.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F, windows-1252 bytes equal their code points, so only the Turkish exceptions
// need a table: 0xFD is U+0131 when `turkish` is set and U+00FD otherwise.
char32_t windows_char(std::uint8_t b, bool turkish) {
  if (b >= 0x80 && b <= 0x9F) {
    if (turkish && (b == 0x8E || b == 0x9E)) return b;
    return cp1252_high[b - 0x80];
  }
  if (turkish) {
    switch (b) {
      case 0xD0: return 0x011E;
      case 0xDD: return 0x0130;
      case 0xDE: return 0x015E;
      case 0xF0: return 0x011F;
      case 0xFD: return 0x0131;
      case 0xFE: return 0x015F;
      default: break;
    }
  }
  return b;
}

// Expects the byte order mark to be removed already. Bytes 41 00 give 0x0041 in little-endian
// order and 0x4100 in big-endian order.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(big_endian ? static_cast<std::uint16_t>((bytes[i] << 8) | bytes[i + 1])
                               : static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  if (bytes.size() % 2 != 0) units.push_back(0xFFFD);  // a lone last byte
  return fonts::utf16_to_utf8(units);
}

// The control characters that neither face draws nor the layout uses (all
// of U+0001 to U+001F and U+007F to U+009F but tab, line feed, carriage
// return and form feed): a DOS end-of-file mark, a terminal's escape
// sequence, a vertical tab. Each is drawn as a blank space.
bool is_blank_control(char32_t c) {
  // NUL is left out because `text_notes` counts it separately; including it would report it twice.
  if (c == U'\0' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string controls_as_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (is_blank_control(c)) {
      out += ' ';
    } else {
      // Copies the source bytes rather than the decoded character, so malformed UTF-8 passes
      // through unchanged.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

// Needs the text before `controls_as_spaces` has run, since afterwards there are no such controls
// left to count.
std::vector<std::string> text_notes(std::string_view text) {
  std::vector<std::string> out;
  // Counting bytes is enough, because in UTF-8 a zero byte occurs only as U+0000.
  const auto nul = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'));
  if (nul != 0) {
    out.push_back(nul == 1 ? std::string("the text has a NUL character (U+0000), drawn as a blank space")
                           : fmt::format("the text has {} NUL characters (U+0000), drawn as blank spaces", nul));
  }
  std::size_t controls = 0;
  std::optional<char32_t> first;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (!is_blank_control(c)) continue;
    ++controls;
    if (!first) first = c;
  }
  if (controls != 0) {
    out.push_back(controls == 1 ? fmt::format("the text has a control character (U+{:04X}), drawn as a blank space",
                                              static_cast<std::uint32_t>(*first))
                                : fmt::format("the text has {} control characters (the first U+{:04X}), drawn as "
                                              "blank spaces",
                                              controls, static_cast<std::uint32_t>(*first)));
  }
  return out;
}

// Each piece between form feeds ends with a marker, so the result always ends with one too. Text
// is cut at form feeds, so no text line can equal the marker.
std::vector<std::string> wrapped_text_lines(std::string_view text,
                                            const std::function<double(std::string_view)>& width) {
  std::vector<std::string> out;
  for (std::string_view piece : split(text, '\f')) {
    // Every LF and every lone CR ends a source line.
    const std::string joined = base::replace_all(base::replace_all(piece, "\r\n", "\n"), "\r", "\n");
    const double space = width(" ");
    for (std::string_view line : split(joined, '\n')) wrap_line(line, space, width, out);
    out.emplace_back(page_break);
  }
  return out;
}

// Expects the closing marker of `wrapped_text_lines` and skips it by stopping one element early;
// otherwise each document would end with an extra empty page. 48 lines and the marker give pages
// of 47 and 1.
std::vector<std::vector<std::string>> paginate_text_lines(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> pages(1);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const bool marker = lines[i] == page_break;
    // A marker right after a full page opens one new page, not two, because both conditions share
    // this step.
    if (marker || pages.back().size() >= lines_per_page) pages.emplace_back();
    if (!marker) pages.back().push_back(lines[i]);
  }
  return pages;
}

std::expected<pdf::CosDocument, std::string> text_to_pdf(std::string_view title, std::string_view text,
                                                         bool builtin_face) {
  pdf::CosDocument document = pdf::new_document();
  auto font = prepare_font(document, builtin_face);
  if (!font) return std::unexpected(std::move(font.error()));
  // Tabs become four spaces whatever their column, and before wrapping, because `wrap_line` breaks
  // only at spaces.
  const std::string normalised =
      controls_as_spaces(base::replace_all(base::replace_all(text, "\r\n", "\n"), "\t", "    "));
  const auto lines = wrapped_text_lines(normalised, [&](std::string_view s) { return font->width(s); });
  auto tree = new_document_page_tree(document);
  if (!tree) return std::unexpected(std::move(tree.error()));
  for (const auto& page : paginate_text_lines(lines)) {
    auto content = page_content(*font, page);
    if (!content) return std::unexpected(std::move(content.error()));
    pdf::CosDictionary font_names;
    // The name must match the `/F1` that `page_content` writes.
    pdf::dict_set(font_names, "F1", pdf::CosObject(font->reference));
    pdf::CosDictionary resources;
    pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font_names)));
    add_page_with_content(*tree, document, std::move(resources), pdf::ByteBuffer(content->begin(), content->end()),
                          page_width, page_height);
  }
  if (auto finished = finish_page_tree(*tree, document); !finished) return std::unexpected(finished.error());
  set_producer_info(document, title);
  return document;
}

namespace {

// The bytes as UTF-8, as they stand.
std::string decoded_text(std::span<const std::uint8_t> bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (view.starts_with("\xEF\xBB\xBF")) return base::utf8_lossy(view.substr(3));
  if (view.starts_with("\xFF\xFE")) return decode_utf16(bytes.subspan(2), false);
  if (view.starts_with("\xFE\xFF")) return decode_utf16(bytes.subspan(2), true);
  if (base::is_valid_utf8(view)) return std::string(view);
  bool turkish_letter = false, accented_vowel = false;
  for (std::uint8_t b : bytes) {
    switch (b) {
      case 0xD0: case 0xDD: case 0xDE: case 0xF0: case 0xFD: case 0xFE: turkish_letter = true; break;
      case 0xC1: case 0xCD: case 0xD3: case 0xDA: case 0xE1: case 0xED: case 0xF3: case 0xFA:
        accented_vowel = true;
        break;
      default: break;
    }
  }
  // The six letter bytes mean different characters in the two code pages, so one alone can't
  // decide. A file with 0xFD is read as Turkish, but not if it also has 0xE1, an acute vowel.
  const bool turkish = turkish_letter && !accented_vowel;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::uint8_t b : bytes) base::append_utf8(out, windows_char(b, turkish));
  return out;
}

}  // namespace

// Replacing after decoding covers a soft hyphen from every encoding, including the single byte
// 0xAD.
std::string decode_text_file(std::span<const std::uint8_t> bytes) {
  // WinAnsiEncoding draws a soft hyphen as the hyphen; the built-in face has
  // no glyph for it, and a text drawn there would be refused over it.
  return base::replace_all(decoded_text(bytes), "\u00AD", "-");
}

std::string escape_text_for_message(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const bool first = pos == 0;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      case U'\\': out += "\\\\"; break;
      case U'\'': out += "\\'"; break;
      case U'"': out += "\\\""; break;
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (!printable(c) || (first && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND))) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          base::append_utf8(out, c);
        }
    }
  }
  return out;
}

}  // namespace varnosta::create
