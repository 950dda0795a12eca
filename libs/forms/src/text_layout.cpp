#include "forms/appearance.hpp"

#include "fonts/glyph_outline.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

namespace {

constexpr double fit_tolerance = 0.01;
constexpr double line_factor = 1.15;

std::string n(double v) { return format_appearance_number(v); }

bool is_thai_mark(char32_t c) { return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }

double width_of(const AppearanceFont& font, std::string_view text, double size, bool thai_shaped) {
  return thai_shaped ? shaped_text_width(font, text, size) : appearance_text_width(font, text, size);
}

// The ascent and descent factors of a line's shaped Thai glyphs.
std::optional<fonts::ThaiGlyphs> thai_extent(bool thai_shaped, std::string_view line) {
  if (!thai_shaped) return std::nullopt;
  std::optional<fonts::ThaiGlyphs> glyphs = fonts::collect_thai_glyphs(line);
  if (!glyphs || !glyphs->drawn) return std::nullopt;
  return glyphs;
}

bool has_non_space(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    if (!detail::is_unicode_space(detail::next_char(text, p))) return true;
  }
  return false;
}

double x_for(std::int64_t quadding, double W, double p, double aw, double width) {
  if (quadding == 2) return W - p - width;
  if (quadding == 1) return (aw - width) * 0.5 + p;
  return p;
}

}  // namespace

std::string flatten_line_breaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

namespace {

// The lines of a text broken to a width, each given to `visit` as it is
// found, until `visit` answers false. A line is a piece of the text: its
// words with the spaces between them, a break inside a word where one word
// is wider than the line (Thai marks kept with the character before). "\r\n",
// "\r" and "\n" end a paragraph; each paragraph ends a line.
template <typename Visit>
void for_each_wrapped_line(std::string_view text, const AppearanceFont& font, double fs, double aw, bool thai_shaped,
                           Visit&& visit) {
  const double s = width_of(font, " ", fs, thai_shaped);
  // The text is read a word at a time, so that a caller that stops early
  // reads no further than the lines it took.
  std::size_t word_start = 0;
  while (true) {
    // The line so far: [line_start, line_end) of the text, empty when
    // line_start is npos.
    std::size_t line_start = std::string_view::npos;
    std::size_t line_end = 0;
    double cw = 0;
    const auto line = [&] {
      return line_start == std::string_view::npos ? std::string_view() : text.substr(line_start, line_end - line_start);
    };
    std::size_t word_end = 0;
    while (true) {
      word_end = std::min(text.find_first_of(" \r\n", word_start), text.size());
      const std::string_view word = text.substr(word_start, word_end - word_start);
      const double ww = width_of(font, word, fs, thai_shaped);
      const bool empty = line_start == std::string_view::npos;
      const double candidate = empty ? ww : cw + s + ww;
      if (candidate <= aw) {
        if (!word.empty() || !empty) {
          if (empty) line_start = word_start;
          line_end = word_end;
        }
        cw = candidate;
      } else {
        if (has_non_space(line()) && !visit(line())) return;
        line_start = std::string_view::npos;
        cw = 0;
        // Pieces: each character, Thai marks kept with the one before.
        for (std::size_t p = 0; p < word.size();) {
          const std::size_t piece_start = p;
          detail::next_char(word, p);
          while (p < word.size()) {
            std::size_t q = p;
            if (!is_thai_mark(detail::next_char(word, q))) break;
            p = q;
          }
          const double pw = width_of(font, word.substr(piece_start, p - piece_start), fs, thai_shaped);
          if (line_start != std::string_view::npos && cw + pw > aw) {
            if (!visit(line())) return;
            line_start = std::string_view::npos;
            cw = 0;
          }
          if (line_start == std::string_view::npos) line_start = word_start + piece_start;
          line_end = word_start + p;
          cw += pw;
        }
      }
      if (word_end == text.size() || text[word_end] != ' ') break;
      word_start = word_end + 1;
    }
    // The paragraph ends with the text or a line break.
    if (!visit(line())) return;
    if (word_end == text.size()) return;
    word_start = word_end + (text[word_end] == '\r' && word_end + 1 < text.size() && text[word_end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, const AppearanceFont& font, double fs, double aw,
                                   bool thai_shaped) {
  std::vector<std::string> lines;
  for_each_wrapped_line(text, font, fs, aw, thai_shaped, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

double auto_font_size(std::string_view text, bool multiline, const AppearanceFont& font, double aw, double ah,
                      bool thai_shaped) {
  if (!std::isfinite(aw)) aw = 1;
  if (aw < 1) aw = 1;
  if (!std::isfinite(ah)) ah = 0;
  if (!multiline) {
    const double f = std::max(std::min(ah, 14400.0) / line_factor, 4.0);
    const double width = width_of(font, text, f, thai_shaped);
    if (std::isfinite(width) && width > aw) return std::max(aw * f / width, 4.0);
    return f;
  }
  // The largest size of the steps that fits every line into the height;
  // breaking the text at a size stops at the first line past the height, so
  // a long value costs what the box holds, not its length, at each step.
  double f = 12;
  while (true) {
    bool fits = true;
    double count = 0;
    for_each_wrapped_line(text, font, f, aw, thai_shaped, [&](std::string_view) {
      ++count;
      fits = count * f * line_factor <= ah;
      return fits;
    });
    if (fits) return f;
    f -= 0.5;
    if (f <= 4) return f;
  }
}

TextLayout layout_field_text(const pdf::CosDocument& document, const LayoutInput& in) {
  TextLayout out;
  const FormField& field = *in.field;
  const AppearanceFont& font = *in.font;
  const double W = in.w;
  const double H = in.h;
  const double b = in.b;
  const double p = b + 2;
  double aw = W - 2 * p;
  if (!(aw > 1)) aw = 1;
  const double ah = H - 2 * p;

  if (field.kind == FieldKind::ListBox) {
    const pdf::CosDictionary field_dict = widget_dictionary_copy(document, field.id);
    const ListBoxMetrics metrics = list_box_metrics(document, field.default_appearance, field_dict, *in.widget);
    out.font_size = metrics.font_size;
    double y = H - metrics.inset;
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(metrics.top_index, 0));
         i < field.options.size(); ++i) {
      y -= metrics.item_height;
      // The row the box cuts off is drawn too, clipped at the frame, as a
      // list that scrolls shows it.
      if (!std::isfinite(y) || y + metrics.item_height <= b) break;
      if (std::find(in.selected_rows.begin(), in.selected_rows.end(), i) != in.selected_rows.end()) {
        out.extra_frame_text +=
            fmt::format("0.6 0.75 0.86 rg\n{} {} {} {} re f\n", n(b), n(y), n(W - 2 * b), n(metrics.item_height));
      }
      out.lines.push_back(PositionedLine{p, y + 0.25 * metrics.font_size, flatten_line_breaks(field.options[i].display_text)});
    }
    out.fit = Fits{};
    return out;
  }

  const bool multiline = field.kind == FieldKind::Text && (field.flags & 0x1000u) != 0;
  if (multiline) {
    double fs = in.da_size;
    if (fs == 0) fs = auto_font_size(in.text, true, font, aw, ah, in.thai_shaped);
    out.font_size = fs;
    // The lines down to the first one wholly below the box are placed; the
    // rest are only counted.
    double y = 0;
    std::size_t count = 0;
    std::size_t fitting = 0;
    double widest = 0;
    bool placing = true;
    for_each_wrapped_line(in.text, font, fs, aw, in.thai_shaped, [&](std::string_view line) {
      if (count++ == 0) {
        double ascent = 0.85;
        if (const auto first = thai_extent(in.thai_shaped, line)) ascent = std::max({first->ascent, 0.718, 0.85});
        y = H - p - ascent * fs;
      }
      if (placing && y < -fs) placing = false;
      if (!placing) return true;
      double descent = 0.207;
      if (const auto glyphs = thai_extent(in.thai_shaped, line); glyphs && glyphs->descent < -0.207) {
        descent = -glyphs->descent;
      }
      if (y - descent * fs >= b - fit_tolerance) ++fitting;
      const double width = width_of(font, line, fs, in.thai_shaped);
      widest = std::max(widest, width);
      out.lines.push_back(PositionedLine{x_for(in.quadding, W, p, aw, width), y, flatten_line_breaks(line)});
      y -= line_factor * fs;
      return true;
    });
    if (fitting < count) {
      out.fit = TooManyLines{static_cast<double>(count), static_cast<double>(fitting)};
    } else if (widest > aw + fit_tolerance) {
      out.fit = TooWide{widest, aw};
    } else {
      out.fit = Fits{};
    }
    if (in.text.empty()) out.fit = Fits{};
    return out;
  }

  const bool comb = (field.flags & 0x1000000u) != 0 && (field.flags & (0x1000u | 0x2000u)) == 0 && field.max_len;
  double fs = in.da_size;
  if (fs == 0) {
    if (comb) {
      fs = ah / line_factor;
      fs = std::isfinite(fs) ? std::clamp(fs, 4.0, 12.0) : 4.0;
    } else {
      fs = auto_font_size(in.text, false, font, aw, ah, in.thai_shaped);
    }
  }
  double th = 0.925 * fs;
  double y = (H - th) * 0.5 + 0.207 * fs;
  if (const auto glyphs = comb ? std::nullopt : thai_extent(in.thai_shaped, flatten_line_breaks(in.text))) {
    const double a = std::max(glyphs->ascent, 0.718);
    const double d = std::min(glyphs->descent, -0.207);
    const double h = a - d;
    if (in.da_size == 0) fs = std::max(std::min(fs, ah / h), 4.0);
    th = h * fs;
    y = (H - th) * 0.5 - d * fs;
  }
  out.font_size = fs;
  bool fits = true;
  if (th > H - 2 * b + fit_tolerance) {
    out.fit = TooTall{th, H - 2 * b};
    fits = false;
  }
  if (comb) {
    const std::int64_t cells = *field.max_len;
    if (cells > 0) {
      const double c = W / static_cast<double>(cells);
      pdf::SharedObject mk_holder;
      const pdf::CosDictionary* mk = pdf::resolve_to_dictionary(document, in.widget->get("MK"), mk_holder);
      const std::optional<std::string> bc = colour_operator(document, mk, "BC");
      const double e = effective_border_width(document, *in.widget);
      const double bw = border_style_width(document, *in.widget);
      if (bc && e > 0 && std::isfinite(e) && bw > 0 && std::isfinite(bw) && cells >= 2 && cells <= 500) {
        out.extra_frame_text += fmt::format("{}\n{} w\n", stroke_colour_operator(*bc), n(bw));
        for (std::int64_t i = 1; i < cells; ++i) {
          const double x = static_cast<double>(i) * c;
          out.extra_frame_text += fmt::format("{} {} m {} {} l\n", n(x), n(e), n(x), n(H - e));
        }
        out.extra_frame_text += "S\n";
      }
      std::int64_t i = 0;
      for (std::size_t pos = 0; pos < in.text.size() && i < cells; ++i) {
        const std::size_t start = pos;
        detail::next_char(in.text, pos);
        const std::string ch = flatten_line_breaks(in.text.substr(start, pos - start));
        const double cw = width_of(font, ch, fs, false);
        out.lines.push_back(PositionedLine{static_cast<double>(i) * c + (c - cw) * 0.5, y, ch});
      }
    }
    if (fits) out.fit = Fits{};
  } else {
    const std::string drawn = flatten_line_breaks(in.text);
    const double width = width_of(font, drawn, fs, in.thai_shaped);
    if (fits && width > aw + fit_tolerance) {
      out.fit = TooWide{width, aw};
      fits = false;
    }
    if (!drawn.empty()) out.lines.push_back(PositionedLine{x_for(in.quadding, W, p, aw, width), y, drawn});
    if (fits) out.fit = Fits{};
  }
  if (in.text.empty()) out.fit = Fits{};
  return out;
}

}  // namespace varnosta::forms
