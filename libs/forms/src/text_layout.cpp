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

std::vector<std::string_view> split_on(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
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

std::vector<std::string> wrap_text(std::string_view text, const AppearanceFont& font, double fs, double aw,
                                   bool thai_shaped) {
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  const double s = width_of(font, " ", fs, thai_shaped);
  std::vector<std::string> lines;
  for (std::string_view paragraph : split_on(joined, '\n')) {
    std::string line;
    double cw = 0;
    for (std::string_view word : split_on(paragraph, ' ')) {
      const double ww = width_of(font, word, fs, thai_shaped);
      const double candidate = line.empty() ? ww : cw + s + ww;
      if (candidate <= aw) {
        if (!line.empty()) line.push_back(' ');
        line.append(word);
        cw = candidate;
        continue;
      }
      if (has_non_space(line)) lines.push_back(line);
      line.clear();
      cw = 0;
      // Pieces: each character, Thai marks kept with the one before.
      std::vector<std::string> pieces;
      for (std::size_t p = 0; p < word.size();) {
        const std::size_t start = p;
        const char32_t c = detail::next_char(word, p);
        if (is_thai_mark(c) && !pieces.empty()) {
          pieces.back().append(word.substr(start, p - start));
        } else {
          pieces.emplace_back(word.substr(start, p - start));
        }
      }
      for (const std::string& piece : pieces) {
        const double pw = width_of(font, piece, fs, thai_shaped);
        if (!line.empty() && cw + pw > aw) {
          lines.push_back(line);
          line.clear();
          cw = 0;
        }
        line.append(piece);
        cw += pw;
      }
    }
    lines.push_back(line);
  }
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
  double f = 12;
  while (true) {
    const std::vector<std::string> lines = wrap_text(text, font, f, aw, thai_shaped);
    if (static_cast<double>(lines.size()) * f * line_factor <= ah) return f;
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
      if (y < 0 || !std::isfinite(y)) break;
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
    const std::vector<std::string> lines = wrap_text(in.text, font, fs, aw, in.thai_shaped);
    double ascent = 0.85;
    if (!lines.empty()) {
      if (const auto first = thai_extent(in.thai_shaped, lines.front())) {
        ascent = std::max({first->ascent, 0.718, 0.85});
      }
    }
    double y = H - p - ascent * fs;
    std::size_t fitting = 0;
    double widest = 0;
    for (const std::string& line : lines) {
      if (y < -fs) break;
      double descent = 0.207;
      if (const auto glyphs = thai_extent(in.thai_shaped, line); glyphs && glyphs->descent < -0.207) {
        descent = -glyphs->descent;
      }
      if (y - descent * fs >= b - fit_tolerance) ++fitting;
      const double width = width_of(font, line, fs, in.thai_shaped);
      widest = std::max(widest, width);
      out.lines.push_back(PositionedLine{x_for(in.quadding, W, p, aw, width), y, flatten_line_breaks(line)});
      y -= line_factor * fs;
    }
    if (fitting < lines.size()) {
      out.fit = TooManyLines{static_cast<double>(lines.size()), static_cast<double>(fitting)};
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
