/*
 * Writes and edits the DS and RC entries that hold a comment's rich text. One path builds both
 * entries from Contents and a text style; the other keeps existing markup and replaces only the
 * size and colour values in it. For the second, a scanner walks the tags of RC and hands each
 * style attribute to the declaration editor, which also handles DS. Both new texts are complete
 * before either entry is written, so a restyle that fails leaves the dictionary as it was.
 */
#include "annot/rich_text_entries.hpp"

#include "annot/comment_access.hpp"
#include "annot/rich_text.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace varnosta::annot {
namespace {

struct FontWords {
  std::string_view family;
  bool bold;
  bool italic;
};

// Fonts come in groups of four per family: plain, bold, italic, bold italic. Font 7 has 7 / 4 = 1
// and 7 % 4 = 3, so it is Times, bold and italic. A number above 11 becomes plain Helvetica, which
// also keeps the index inside families.
FontWords font_words(std::uint8_t font) {
  if (font > 11) font = 0;
  static constexpr std::array<std::string_view, 3> families = {"Helvetica", "Times", "Courier"};
  return {families[font / 4], (font % 4 == 1) || (font % 4 == 3), font % 4 >= 2};
}

// A missing Q, one that is not an integer and one with another value all read as left.
std::string_view alignment_word(const pdf::CosDictionary& dict) {
  const pdf::CosObject* q = dict.get("Q");
  const auto value = q != nullptr ? pdf::object_as_integer(*q) : std::nullopt;
  if (value == 1) return "center";
  if (value == 2) return "right";
  return "left";
}

int colour_byte(double c) {
  // NaN passes through clamp unchanged, and converting it to int is undefined, so it is caught
  // first.
  if (std::isnan(c)) return 0;
  return static_cast<int>(std::clamp(std::round(std::clamp(c, 0.0, 1.0) * 255), 0.0, 255.0));
}

// The family stands before the size in this shorthand, so font_shorthand_with_size has to search
// for the size token and can't rely on its place.
std::string default_style_text(const pdf::CosDictionary& dict, const TextStyle& style) {
  const FontWords words = font_words(style.font);
  return fmt::format("font: {}{}{} {}pt; text-align:{}; color:{}", words.italic ? "italic " : "",
                     words.bold ? "bold " : "", words.family, format_appearance_number(style.size),
                     alignment_word(dict), css_hex_colour(style.colour));
}

std::string_view trim_css(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A CSS length or size keyword, as the size of a font shorthand is written
// ("12pt", "12.0pt/14pt", "medium").
bool is_font_size_token(std::string_view token) {
  token = token.substr(0, token.find('/'));
  static constexpr std::array<std::string_view, 9> keywords = {
      "xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "larger", "smaller"};
  const std::string lower = lower_ascii(token);
  if (std::find(keywords.begin(), keywords.end(), lower) != keywords.end()) return true;
  std::size_t digits = 0;
  while (digits < lower.size() && ((lower[digits] >= '0' && lower[digits] <= '9') || lower[digits] == '.')) ++digits;
  // A size has to start with a digit or a dot, which rules out family names and signed numbers.
  if (digits == 0) return false;
  static constexpr std::array<std::string_view, 13> units = {"pt", "px", "em", "rem", "ex", "pc", "in",
                                                              "cm", "mm", "%",  "q",  "ch", "vh"};
  // A number without a unit is no size. In "700 12pt Times" the weight 700 is therefore passed
  // over and 12pt is found.
  return std::find(units.begin(), units.end(), std::string_view(lower).substr(digits)) != units.end();
}

// The flags tell that a declaration of that kind was found and rewritten, even if its new value
// equals the old one.
struct Restyled {
  std::string text;
  bool size_changed = false;
  bool colour_changed = false;
};

// The font shorthand's value with its size token (and any line height
// after it) replaced; none when it has no size token.
std::optional<std::string> font_shorthand_with_size(std::string_view value, std::string_view size) {
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < value.size() && value[end] != ' ' && value[end] != '\t') ++end;
    if (end > at && is_font_size_token(value.substr(at, end - at))) {
      // The first size token wins and everything around it is kept: "italic 12pt/14pt Times" with
      // "9pt" gives "italic 9pt Times".
      return std::string(value.substr(0, at)) + std::string(size) + std::string(value.substr(end));
    }
    at = end;
  }
  return std::nullopt;
}

// One CSS declaration list (a style attribute, DS) with its font-size and
// color values, and the size inside a font shorthand, replaced; everything
// else as it was. Declarations end at semicolons outside quotes and
// character references.
std::optional<Restyled> restyle_declarations(std::string_view css, const TextStyle& style, RichTextChange change) {
  const std::string size = format_appearance_number(style.size) + "pt";
  const std::string colour = css_hex_colour(style.colour);
  Restyled out;
  // Appends one declaration, given without its semicolon, to out.text. It returns false only when
  // the size must change and a font shorthand has no size token to replace.
  const auto declaration = [&](std::string_view d) -> bool {
    const std::size_t colon = d.find(':');
    // Text without a colon is copied as it is. This includes the empty piece after a final
    // semicolon.
    if (colon == std::string_view::npos) {
      out.text += d;
      return true;
    }
    const std::string name = lower_ascii(trim_css(d.substr(0, colon)));
    // The head keeps the name's own spelling and spacing up to the colon; for size and colour, all
    // that follows the colon is replaced.
    const std::string_view head = d.substr(0, colon + 1);
    if (change.size && name == "font-size") {
      out.text += std::string(head) + size;
      out.size_changed = true;
    } else if (change.colour && name == "color") {
      out.text += std::string(head) + colour;
      out.colour_changed = true;
    } else if (change.size && name == "font") {
      const auto value = font_shorthand_with_size(d.substr(colon + 1), size);
      if (!value) return false;
      out.text += std::string(head) + *value;
      out.size_changed = true;
    } else {
      out.text += d;
    }
    return true;
  };
  std::size_t start = 0;
  char quote = 0;
  // Position of an '&' that may have opened a character reference; it stays set while letters,
  // digits or '#' follow.
  std::optional<std::size_t> reference;
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '&') {
      reference = i;
      continue;
    }
    // This semicolon closes a reference and separates nothing. In
    // "font-family:&quot;A&quot;;color:red" only the third semicolon ends a declaration. In "&;"
    // no name stands between, so that semicolon counts as a separator.
    if (c == ';' && reference && i > *reference + 1) {
      reference.reset();
      continue;
    }
    const bool name_char = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
    if (!name_char) reference.reset();
    // Inside quotes semicolons and the other kind of quote are plain text; only the opening quote
    // character ends the string.
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      if (!declaration(css.substr(start, i - start))) return std::nullopt;
      out.text += ';';
      start = i + 1;
    }
  }
  if (quote != 0) return std::nullopt;
  // The last declaration needs no semicolon after it, so the tail is handled here.
  if (!declaration(css.substr(start))) return std::nullopt;
  return out;
}

// The markup with every style attribute restyled; none for markup whose
// tags, comments or quoted values do not end.
std::optional<std::string> restyle_markup(std::string_view markup, const TextStyle& style, RichTextChange change) {
  std::string out;
  // Index of the first byte not yet copied to out. Each step copies from here on, so untouched
  // markup comes through byte for byte.
  std::size_t at = 0;
  // Copies up to and including the next end mark, looked for from the given index. Callers start
  // the search after the opening mark, so "<!-->" does not count as a whole comment.
  const auto copy_through = [&](std::size_t from, std::string_view end) -> bool {
    const std::size_t found = markup.find(end, from);
    if (found == std::string_view::npos) return false;
    out += markup.substr(at, found + end.size() - at);
    at = found + end.size();
    return true;
  };
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (at < markup.size()) {
    const std::size_t open = markup.find('<', at);
    if (open == std::string_view::npos) {
      out += markup.substr(at);
      break;
    }
    out += markup.substr(at, open - at);
    at = open;
    const std::string_view rest = markup.substr(open);
    bool ended = true;
    // Comments and CDATA are tested before "<!", which is a prefix of both. Each has its own end
    // mark because a '>' may occur inside it.
    if (rest.starts_with("<!--")) {
      ended = copy_through(open + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      ended = copy_through(open + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      ended = copy_through(open + 2, "?>");
    } else if (rest.starts_with("<!")) {
      // A declaration with an internal subset is more than this follows.
      const std::size_t close = markup.find('>', open);
      ended = close != std::string_view::npos && markup.substr(open, close - open).find('[') == std::string_view::npos &&
              copy_through(open, ">");
    } else if (rest.starts_with("</")) {
      ended = copy_through(open, ">");
    } else {
      // A start tag: its name, then attributes, each name="value" or
      // name='value'.
      std::size_t i = open + 1;
      while (i < markup.size() && !space(markup[i]) && markup[i] != '>' && markup[i] != '/') ++i;
      while (true) {
        while (i < markup.size() && space(markup[i])) ++i;
        if (i >= markup.size()) return std::nullopt;
        if (markup[i] == '>' || markup.substr(i).starts_with("/>")) break;
        const std::size_t name_start = i;
        while (i < markup.size() && !space(markup[i]) && markup[i] != '=' && markup[i] != '>' && markup[i] != '/') ++i;
        const std::string_view name = markup.substr(name_start, i - name_start);
        while (i < markup.size() && space(markup[i])) ++i;
        // An attribute without a value gives up the whole markup, as does a '/' that is not part
        // of "/>", which shows up here as an empty name.
        if (name.empty() || i >= markup.size() || markup[i] != '=') return std::nullopt;
        ++i;
        while (i < markup.size() && space(markup[i])) ++i;
        if (i >= markup.size() || (markup[i] != '"' && markup[i] != '\'')) return std::nullopt;
        const char quote = markup[i];
        const std::size_t value_start = i + 1;
        // The value is skipped as a whole, so a '>' inside quotes does not end the tag.
        const std::size_t value_end = markup.find(quote, value_start);
        if (value_end == std::string_view::npos) return std::nullopt;
        if (name == "style") {
          const auto restyled = restyle_declarations(markup.substr(value_start, value_end - value_start), style, change);
          if (!restyled) return std::nullopt;
          out += markup.substr(at, value_start - at);
          out += restyled->text;
          // The closing quote is left uncopied; the next copy starts with it.
          at = value_end;
        }
        i = value_end + 1;
      }
      ended = copy_through(i, ">");
    }
    if (!ended) return std::nullopt;
  }
  return out;
}

}  // namespace

std::string css_hex_colour(const Colour& colour) {
  // For example, {1, 0.5, 0} gives "#FF8000", as 0.5 * 255 = 127.5 rounds up to 128.
  return fmt::format("#{:02X}{:02X}{:02X}", colour_byte(colour[0]), colour_byte(colour[1]),
                     colour_byte(colour[2]));
}

// Replaces DS and RC whatever they held. When Contents is missing or not a string the text is
// empty, and RC gets a single empty paragraph.
void set_rich_text(pdf::CosDictionary& dict, const TextStyle& style) {
  std::string text;
  if (const pdf::CosObject* contents = dict.get("Contents")) {
    if (const pdf::CosString* s = contents->as_string()) text = pdf::decode_text_string(s->bytes);
  }
  const FontWords words = font_words(style.font);
  const std::string_view align = alignment_word(dict);
  const std::string colour = css_hex_colour(style.colour);
  const std::string size = format_appearance_number(style.size);

  std::string paragraphs;
  std::string_view rest = text;
  // Runs once more after the last line feed, so "a\n" makes two paragraphs, the second empty.
  // Carriage returns before a line feed are removed by rich_text_paragraph.
  while (true) {
    const std::size_t lf = rest.find('\n');
    paragraphs += rich_text_paragraph(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // This goes into a double-quoted attribute, so no value in it may contain a double quote.
  const std::string span_style = fmt::format(
      "font-size:{}pt;text-align:{};color:{};font-weight:{};font-style:{};font-family:{};"
      "font-stretch:normal",
      size, align, colour, words.bold ? "bold" : "normal", words.italic ? "italic" : "normal",
      words.family);
  const std::string rc = fmt::format(
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\" "
      "style=\"{}\">{}</body>",
      span_style, paragraphs);
  pdf::dict_set_string(dict, "DS", pdf::encode_text_string(default_style_text(dict, style)));
  pdf::dict_set_string(dict, "RC", pdf::encode_text_string(rc));
}

// Returns false, with the dictionary unchanged, when RC is not a string or its markup can't be
// followed. Without RC both entries are built from Contents, even if no change is asked for.
bool restyle_rich_text(pdf::CosDictionary& dict, const TextStyle& style, RichTextChange change) {
  const pdf::CosObject* rc = dict.get("RC");
  if (rc == nullptr) {
    set_rich_text(dict, style);
    return true;
  }
  if (!change.size && !change.colour) return true;
  const pdf::CosString* rich = rc->as_string();
  if (rich == nullptr) return false;
  const auto markup = restyle_markup(pdf::decode_text_string(rich->bytes), style, change);
  if (!markup) return false;
  // DS gives what RC leaves to it: one that can't take the change, or
  // holds no value of it, is written anew.
  std::optional<Restyled> ds;
  if (const pdf::CosObject* value = dict.get("DS"); value != nullptr && value->as_string() != nullptr) {
    ds = restyle_declarations(pdf::decode_text_string(value->as_string()->bytes), style, change);
  }
  // Only DS is tested for the change. Markup without any style attribute passes restyle_markup as
  // it is, and the new value then stands in DS alone.
  if (!ds || (change.size && !ds->size_changed) || (change.colour && !ds->colour_changed)) {
    ds = Restyled{default_style_text(dict, style)};
  }
  pdf::dict_set_string(dict, "DS", pdf::encode_text_string(ds->text));
  pdf::dict_set_string(dict, "RC", pdf::encode_text_string(*markup));
  return true;
}

}  // namespace varnosta::annot
