/*
 * Describes the fourteen standard PDF fonts: their names, widths and WinAnsi encoding, and which
 * one best fits a given font name. Text is decoded from UTF-8 and mapped to one-byte codes, and
 * measuring uses the same substitutions as encoding, so a measured width belongs to the bytes
 * written. The last two functions read numbers from PDF dictionaries through references and
 * replace unusable values with zero or an empty list instead of failing.
 */
#include "fonts/standard_fonts.hpp"

#include "base/utf8.hpp"
#include "font_tables.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace varnosta::fonts {
namespace {

// Indexed by StandardFont. Each text family is ordered regular, bold, italic, bold italic, which
// standard_font_for_name relies on when it adds a style number to the family's first member.
constexpr std::array<std::string_view, 14> pdf_names = {
    "Helvetica",     "Helvetica-Bold",   "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman",   "Times-Bold",       "Times-Italic",      "Times-BoldItalic",
    "Courier",       "Courier-Bold",     "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",        "ZapfDingbats"};

}  // namespace

std::string_view standard_font_name(StandardFont font) {
  return font < pdf_names.size() ? pdf_names[font] : std::string_view();
}

std::uint16_t standard_width(StandardFont font, std::uint8_t code) {
  return font < no_standard_font ? tables::standard_width_row(font)[code] : 0;
}

char32_t win_ansi_char(std::uint8_t code) { return tables::win_ansi()[code]; }

// Codes in the two direct ranges equal their Unicode values. The block between them is searched in
// the table, where zero marks an unassigned slot; the zero test stops U+0000 from matching such a
// slot. The euro sign U+20AC, for example, is found at 0x80.
std::optional<std::uint8_t> win_ansi_code(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (unsigned code = 0x80; code <= 0x9F; ++code) {
    if (tables::win_ansi()[code] != 0 && tables::win_ansi()[code] == c) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

// Writes exactly one byte per decoded character: a tab becomes a space and an unencodable
// character becomes '?'. Callers that must not lose text should check it beforehand with
// first_non_win_ansi_char.
std::string encode_win_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == U'\t') {
      out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(win_ansi_code(c).value_or('?')));
    }
  }
  return out;
}

// Table widths are thousandths of the font size, so widths summing to 1500 at size 12 give 18.
// Tabs and unencodable characters are measured as the space and '?' that encode_win_ansi writes.
double standard_text_width(StandardFont font, std::string_view text, double size) {
  double sum = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const std::uint8_t code = c == U'\t' ? 0x20 : win_ansi_code(c).value_or('?');
    sum += standard_width(font, code);
  }
  return size * sum / 1000.0;
}

// Matches by keywords in the name, lowercased and stripped to letters and digits after any subset
// prefix. "ABCDEF+Arial-BoldItalicMT" becomes "arialbolditalicmt", style 3, hence
// Helvetica-BoldOblique. The approximate flag marks matches made on a generic word rather than a
// known family.
std::optional<StandardFontMatch> standard_font_for_name(std::string_view name) {
  const std::size_t plus = name.rfind('+');
  if (plus != std::string_view::npos) name.remove_prefix(plus + 1);
  std::string key;
  for (char ch : name) {
    if (ch >= 'A' && ch <= 'Z') {
      key.push_back(static_cast<char>(ch - 'A' + 'a'));
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      key.push_back(ch);
    }
  }
  const auto has = [&key](std::string_view word) {
    return key.find(word) != std::string::npos;
  };
  const int style = (has("bold") ? 1 : 0) + (has("italic") || has("oblique") ? 2 : 0);
  const auto member = [style](StandardFont first, bool approximate) {
    return StandardFontMatch{static_cast<StandardFont>(first + style), approximate};
  };
  // The order of tests matters. Symbol fonts come first because they have no styles, "mono"
  // precedes "serif" so that a monospaced serif face maps to Courier, and "times" precedes "roman"
  // so that Times New Roman counts as an exact match.
  if (has("symbol")) return StandardFontMatch{symbol, false};
  if (has("zapf") || has("dingbat")) return StandardFontMatch{zapf_dingbats, false};
  if (has("courier")) return member(courier, false);
  if (has("mono")) return member(courier, true);
  if (has("times")) return member(times_roman, false);
  if (has("serif") && !has("sans")) return member(times_roman, true);
  if (has("roman")) return member(times_roman, true);
  if (has("helvetica") || has("arial")) return member(helvetica, false);
  return std::nullopt;
}

std::uint32_t font_descriptor_flags(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& descriptor) {
  const pdf::CosObject* flags = descriptor.get("Flags");
  if (flags == nullptr) return 0;
  const pdf::SharedObject value = pdf::resolve_object(document, *flags);
  double number = 0;
  if (const std::int64_t* i = value->as_integer()) {
    number = static_cast<double>(*i);
  } else if (const double* r = value->as_real()) {
    number = *r;
  } else {
    return 0;
  }
  // Converting a double outside the 32-bit unsigned range is undefined behaviour in C++, so such
  // values, and NaN, count as no flags.
  if (std::isnan(number) || number < 0 || number >= 4294967296.0) return 0;
  return static_cast<std::uint32_t>(number);
}

std::vector<double> read_number_list(const pdf::CosDocument& document,
                                     const pdf::CosObject* value) {
  if (value == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) return {};
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const pdf::CosObject& element : *array) {
    const pdf::SharedObject item = pdf::resolve_object(document, element);
    if (const std::int64_t* i = item->as_integer()) {
      numbers.push_back(static_cast<double>(*i));
    } else if (const double* r = item->as_real()) {
      numbers.push_back(*r);
    } else {
      // A non-numeric element still takes a place as zero, so later numbers keep their index in
      // the array.
      numbers.push_back(0);
    }
  }
  return numbers;
}

}  // namespace varnosta::fonts
