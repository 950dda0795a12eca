/*
 * Resolves inherited text styles, breaks rich text into lines with placed runs, and derives
 * caption and field sizes from the result. Paragraphs are split into styled words, words are
 * packed into lines, and neighbouring words with equal styling are merged into runs. The height
 * functions use the same line breaker as placement, so measured and placed text break alike when
 * given the same width, style and resolver. Text pulled in through a resolver draws on one budget
 * per block, which is passed by reference through the word splitter.
 */
#include "xfa/layout_text.hpp"

#include "base/utf8.hpp"
#include "fonts/standard_fonts.hpp"
#include "xfa/layout_common.hpp"

#include <cmath>
#include <string>

namespace varnosta::xfa {

namespace {

// A NaN comes out as `hi`, because fmin and fmax return the other argument when one is NaN.
double clamp_to(double v, double lo, double hi) { return std::fmax(lo, std::fmin(hi, v)); }

// Layout's own spellings of the model's characters: breaks become spaces,
// invisible marks vanish, curly single quotes and hyphen-likes are plain.
std::string normalise_run_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      // Each of these becomes a space of its own and runs are not collapsed, so a CR LF pair turns
      // into two spaces.
      case U'\t': case U'\n': case U'\r': case U'\u2009': case U'\u2028': case U'\u2029': case U'\u202F':
      case U'\u3000':
        out.push_back(' ');
        break;
      case U'\u00AD': case U'\u200B': case U'\u200C': case U'\u200D': case U'\uFEFF':
        break;
      case U'\u2018': case U'\u2019':
        out.push_back('\'');
        break;
      case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013':
        out.push_back('-');
        break;
      default:
        base::append_utf8(out, c);
    }
  }
  return out;
}

// The longest prefix of at most `limit` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view text, std::uint64_t limit) {
  if (text.size() <= limit) return text;
  // Steps back while the byte at the cut is a UTF-8 continuation byte. A two-byte character cut at
  // limit 1 is dropped whole, leaving an empty prefix.
  std::size_t end = static_cast<std::size_t>(limit);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Overlays a run's own settings on the base font. The value 2 in bold, italic or underline leaves
// the base setting; colour and family come from the base in every case.
FontMetrics run_font(const RichRun& run, const FontMetrics& base) {
  FontMetrics f = base;
  f.size = clamp_to(run.size.value_or(base.size), 1, 300);
  f.scale = clamp_to(run.scale.value_or(base.scale), 0.01, 10);
  if (run.bold != 2) f.weight = run.bold;
  if (run.italic != 2) f.posture = run.italic;
  if (run.underline != 2) f.underline = run.underline;
  return f;
}

// Empty text counts as only spaces too.
bool only_spaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Compares the link text, not the pointers, so runs with separately allocated but equal links can
// be joined. A missing link matches only another missing link.
bool same_link(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return *a == *b;
}

// One line being filled. `width` includes trailing spaces, `largest` is the greatest font size
// seen and sets the default line height, and `first` marks the line that takes the indent.
struct TextLine {
  std::vector<TextWord> words;
  double width = 0;
  double largest = 0;
  bool first = true;
  // The value 4 means the paragraph gives no alignment of its own, and placement then uses the
  // ParaSpec's.
  std::uint8_t h_align = 4;
};

void append_word(TextLine& line, TextWord word) {
  line.width += word.width;
  line.largest = std::fmax(line.largest, word.font.size);
  line.words.push_back(std::move(word));
}

TextWord make_word(std::string text, const FontMetrics& font, const std::shared_ptr<const std::string>& link) {
  TextWord w;
  // Measured before the text is moved away on the next line.
  w.width = styled_text_width(font, text);
  w.text = std::move(text);
  w.font = font;
  w.link = link;
  return w;
}

}  // namespace

// Decides whether neighbouring words can share one run, so a new field that affects drawing must
// be compared here as well. Sizes and scales are compared exactly.
bool same_font(const FontMetrics& a, const FontMetrics& b) {
  return a.size == b.size && a.r == b.r && a.g == b.g && a.b == b.b && a.scale == b.scale && a.family == b.family &&
         a.weight == b.weight && a.posture == b.posture && a.underline == b.underline;
}

ParaSpec inherit_para(const ParaSpec& parent, const XfaPara& node) {
  ParaSpec p = parent;
  // A line height of zero or less is ignored and the parent's is kept; the margins, spacing and
  // indent accept any value that is present.
  if (node.line_height && *node.line_height > 0) p.line_height = node.line_height;
  if (node.margin_left) p.margin_left = *node.margin_left;
  if (node.margin_right) p.margin_right = *node.margin_right;
  if (node.space_above) p.space_above = *node.space_above;
  if (node.space_below) p.space_below = *node.space_below;
  if (node.text_indent) p.text_indent = *node.text_indent;
  if (node.v_align != VAlign::Unspecified) p.v_align = static_cast<std::uint8_t>(node.v_align);
  if (node.h_align != HAlign::Unspecified) p.h_align = static_cast<std::uint8_t>(node.h_align);
  return p;
}

FontSpec inherit_font(const FontSpec& parent, const XfaFont& node) {
  FontSpec f = parent;
  if (node.typeface) f.typeface = *node.typeface;
  if (node.size) f.size = *node.size;
  if (node.color) {
    f.r = node.color->r;
    f.g = node.color->g;
    f.b = node.color->b;
  }
  if (node.horizontal_scale) f.scale = *node.horizontal_scale;
  // As with runs, 2 stands for unset and keeps the parent's value.
  if (node.weight != 2) f.weight = node.weight;
  if (node.posture != 2) f.posture = node.posture;
  if (node.underline != 2) f.underline = node.underline;
  return f;
}

InheritedStyle inherit_style(const InheritedStyle& parent, const NodeProperties& node) {
  // The path is carried over unchanged; child_style is the variant that extends it for the node.
  return InheritedStyle{inherit_para(parent.para, node.para), inherit_font(parent.font, node.font), parent.som_path};
}

InheritedStyle child_style(const InheritedStyle& parent, const NodeProperties& node, std::uint64_t som_index) {
  InheritedStyle s = inherit_style(parent, node);
  s.som_path = build_som_path(parent.som_path, node.name, som_index);
  return s;
}

// Appends one step to a path: "form[0]" with name "item" and index 2 gives "form[0].item[2]". A
// node without a name adds nothing, so its children continue directly from the parent's path.
std::string build_som_path(std::string_view parent, const std::optional<std::string>& name, std::uint64_t index) {
  std::string out(parent);
  if (!name) return out;
  if (!out.empty()) out.push_back('.');
  out += *name;
  out.push_back('[');
  out += std::to_string(index);
  out.push_back(']');
  return out;
}

FontFamily font_family_class(std::string_view typeface) {
  const std::string t = base::ascii_lower(typeface);
  const auto has = [&](std::string_view s) { return t.find(s) != std::string::npos; };
  // The order of the tests matters: a name containing both "mono" and "serif" is classed as
  // Courier. "Sans Serif" fails the later serif test and ends up as Helvetica, like any name not
  // recognised.
  if (has("courier") || has("mono")) return FontFamily::Courier;
  if (has("times") || has("georgia") || has("garamond") || has("minion")) return FontFamily::Times;
  if (has("serif") && !has("sans")) return FontFamily::Times;
  return FontFamily::Helvetica;
}

FontMetrics font_metrics(const FontSpec& font) {
  FontMetrics m;
  m.size = clamp_to(font.size, 1, 300);
  m.r = font.r;
  m.g = font.g;
  m.b = font.b;
  m.scale = clamp_to(font.scale, 0.01, 10);
  m.family = font_family_class(font.typeface);
  m.weight = font.weight;
  m.posture = font.posture;
  m.underline = font.underline;
  return m;
}

FontMetrics field_font_metrics(const FieldNode& field, const FontSpec& font) {
  FontMetrics m = font_metrics(font);
  // The horizontal scale is kept only for non-interactive fields; the others are measured at
  // normal width.
  if (field.access != AccessKind::NonInteractive) m.scale = 1.0;
  return m;
}

std::uint8_t standard_font_index(const FontMetrics& font) {
  std::uint8_t base = fonts::helvetica;
  if (font.family == FontFamily::Times) base = fonts::times_roman;
  if (font.family == FontFamily::Courier) base = fonts::courier;
  // Weight 1 adds 1 and posture 1 adds 2, so a font with both gets base + 3. The font table must
  // list each family's variants in that order.
  return static_cast<std::uint8_t>(base + (font.weight == 1 ? 1 : 0) + (font.posture == 1 ? 2 : 0));
}

double styled_text_width(const FontMetrics& font, std::string_view text) {
  return fonts::standard_text_width(standard_font_index(font), text, font.size) * font.scale;
}

// Cuts each run after every space, keeping that space with the word before it: "a  b" gives "a ",
// " " and "b". A run boundary also ends a word, so a line may break there even without a space.
std::vector<TextWord> split_runs_into_words(const std::vector<RichRun>& runs, const FontMetrics& base,
                                            const ReferenceResolver& resolver, std::uint64_t& budget) {
  std::vector<TextWord> words;
  for (const RichRun& run : runs) {
    const FontMetrics font = run_font(run, base);
    std::string text;
    if (!run.embed) {
      text = normalise_run_text(run.text);
    } else if (budget > 0 && resolver) {
      text = resolver(*run.embed, budget);
      // Resolved text is cut to the remaining budget at a character boundary, and its size is then
      // deducted, so later embeds have less to draw on. Once the budget is gone they contribute
      // nothing.
      text.resize(utf8_prefix(text, budget).size());
      budget -= std::min<std::uint64_t>(budget, text.size());
    }
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t space = text.find(' ', start);
      const std::size_t end = space == std::string::npos ? text.size() : space + 1;
      words.push_back(make_word(text.substr(start, end - start), font, run.link));
      start = end;
    }
  }
  return words;
}

// Gives the width that has to fit on a line, since spaces at the end may hang over the edge. Text
// made only of spaces measures as empty.
double word_width_without_trailing_spaces(const TextWord& word) {
  if (word.text.empty() || word.text.back() != ' ') return word.width;
  const std::size_t last = word.text.find_last_not_of(' ');
  return styled_text_width(word.font, last == std::string::npos ? std::string_view{}
                                                                : std::string_view(word.text).substr(0, last + 1));
}

// Fills lines greedily and then places them in the box. The box width controls breaking, but its
// height only affects vertical alignment: text that is too tall is neither cut nor shrunk, and the
// returned height is the full one.
TextBlockLayout break_text_into_lines(const std::vector<RichParagraph>& paragraphs, const TextBox& box,
                                      const ParaSpec& para, const FontMetrics& base,
                                      const ReferenceResolver& resolver) {
  TextBlockLayout out;
  // Kept at 1 or more, so margins wider than the box cannot leave a zero or negative width to
  // break against.
  const double avail = std::fmax(box.w - para.margin_left - para.margin_right, 1.0);
  const double indent = std::fmax(para.text_indent, 0.0);
  std::uint64_t budget = reference_text_budget;
  std::vector<TextLine> lines;
  double spacing = 0;

  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const RichParagraph& paragraph = paragraphs[p];
    const auto align = static_cast<std::uint8_t>(paragraph.alignment);
    const auto fresh = [&](bool first) {
      TextLine l;
      // Starting from the base size gives a line without words a normal height.
      l.largest = base.size;
      l.first = first;
      l.h_align = align;
      return l;
    };
    TextLine line = fresh(true);
    // Reads the current `line` at each call, so the indent stops counting as soon as finish() has
    // replaced the first line.
    const auto room = [&] { return avail - (line.first ? indent : 0.0); };
    const auto finish = [&] {
      lines.push_back(std::move(line));
      line = fresh(false);
    };
    // Breaks a word between characters when it is too wide for a line. The last piece is left on
    // the open line so that following words can continue after it.
    const auto split_word = [&](const TextWord& word) {
      std::string buffer;
      double sum = 0;
      std::size_t pos = 0;
      while (pos < word.text.size()) {
        const std::size_t at = pos;
        base::decode_utf8_lossy(word.text, pos);
        const std::string_view c = std::string_view(word.text).substr(at, pos - at);
        const double cw = styled_text_width(word.font, c);
        const bool more = !buffer.empty();
        buffer += c;
        sum += cw;
        // `more` requires an earlier character in the buffer, so every line takes at least one and
        // the loop advances even in a very narrow box. With characters 10 wide and room for 25,
        // "abcd" is cut before "c", where the sum reaches 30.
        if (sum > room() + layout_tolerance && more) {
          append_word(line, make_word(buffer.substr(0, buffer.size() - c.size()), word.font, word.link));
          finish();
          buffer.assign(c);
          sum = cw;
        }
      }
      if (!buffer.empty()) append_word(line, make_word(std::move(buffer), word.font, word.link));
    };

    const std::vector<TextWord> words = split_runs_into_words(paragraph.runs, base, resolver, budget);
    for (const TextWord& word : words) {
      const double t = word_width_without_trailing_spaces(word);
      // A word of only spaces never starts a new line; it stays on the current one even past the
      // edge.
      if (only_spaces(word.text) || line.width + t <= room() + layout_tolerance) {
        append_word(line, word);
      } else if (!line.words.empty()) {
        finish();
        // The line just opened is not a first line, so the full width is available and the indent
        // is left out of the test.
        if (t <= avail + layout_tolerance) {
          append_word(line, word);
        } else {
          split_word(word);
        }
      } else {
        split_word(word);
      }
    }
    if (!line.words.empty()) {
      // An empty paragraph keeps a blank line only when another paragraph follows, so a final line
      // break does not add a line.
      lines.push_back(std::move(line));
    } else if (words.empty() && p + 1 < paragraphs.size()) {
      lines.push_back(std::move(line));
    }
    spacing += para.space_above + para.space_below;
  }

  // A fixed line height overrides the font; otherwise it is 1.15 times the largest size on the
  // line, or 11.5 for size 10.
  const auto line_height = [&](const TextLine& l) { return para.line_height ? *para.line_height : l.largest * 1.15; };
  double height = spacing;
  for (const TextLine& l : lines) height += line_height(l);
  out.height = height;

  double top = box.y;
  // 0 aligns to the top, 1 to the middle and other values to the bottom. For a box 100 high with
  // text 40 high the offsets are 0, 30 and 60. Text taller than the box starts at its top.
  if (para.v_align == 1) {
    top += std::fmax((box.h - height) * 0.5, 0.0);
  } else if (para.v_align != 0) {
    top += std::fmax(box.h - height, 0.0);
  }
  if (!lines.empty()) top += para.space_above;

  for (const TextLine& l : lines) {
    const double lh = line_height(l);
    const double s = l.largest;
    const double x_offset = l.first ? indent : 0.0;
    // Adds up the spaces at the end of the line, passing over words of only spaces until one with
    // visible text, so that they do not shift centred or right-aligned lines.
    double trailing = 0;
    for (auto it = l.words.rbegin(); it != l.words.rend(); ++it) {
      trailing += it->width - word_width_without_trailing_spaces(*it);
      if (!only_spaces(it->text)) break;
    }
    const double visible = std::fmax(l.width - trailing, 0.0);
    const std::uint8_t align = l.h_align == 4 ? para.h_align : l.h_align;
    double shift = 0;
    // With 200 available, no indent and 120 visible, centring shifts by 40 and right alignment by
    // 80. Other alignments start at the left edge.
    if (align == 1) shift = std::fmax((avail - x_offset - visible) * 0.5, 0.0);
    if (align == 2) shift = std::fmax(avail - x_offset - visible, 0.0);
    double x = box.x + para.margin_left + x_offset + shift;
    // Half of the height beyond 0.8 of the size goes below the text. For size 10 and line height
    // 11.5 that is 1.75, and a further 0.8 comes off, so the baseline lies 8.95 below the line's
    // top.
    const double baseline = top + lh - 0.5 * std::fmax(lh - 0.8 * s, 0.0) - 0.08 * s;

    std::optional<PlacedTextRun> pending;
    for (const TextWord& w : l.words) {
      if (pending && same_font(pending->font, w.font) && same_link(pending->link, w.link)) {
        pending->text += w.text;
        continue;
      }
      if (pending) {
        // `x` advances by the width of the merged text, which must be measured before the pending
        // run is moved out.
        x += styled_text_width(pending->font, pending->text);
        out.runs.push_back(std::move(*pending));
      }
      pending = PlacedTextRun{w.text, w.font, x, baseline, w.link};
    }
    if (pending) out.runs.push_back(std::move(*pending));
    top += lh;
  }
  return out;
}

// Splits plain text at line breaks into paragraphs of one run each. Empty text gives one empty
// paragraph, and text ending in a break gives an empty last one.
std::vector<RichParagraph> split_paragraphs(std::string_view text) {
  std::vector<RichParagraph> out;
  std::string piece;
  const auto push = [&] {
    RichParagraph p;
    RichRun run;
    run.text = std::move(piece);
    p.runs.push_back(std::move(run));
    out.push_back(std::move(p));
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    // Swallows the LF of a CR LF pair so that it counts as a single break.
    if (c == U'\r' && pos < text.size() && text[pos] == '\n') ++pos;
    if (c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029') {
      push();
    } else {
      // Copies the original bytes instead of the decoded character, so malformed input reaches the
      // runs unaltered.
      piece.append(text.substr(at, pos - at));
    }
  }
  push();
  return out;
}

std::vector<RichParagraph> value_paragraphs(const TemplateValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return split_paragraphs(*text);
  if (const auto* rich = std::get_if<std::vector<RichParagraph>>(&value)) return *rich;
  return {};
}

bool content_value_is_empty(const TemplateValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  if (const auto* text = std::get_if<std::string>(&value)) return base::is_blank(*text);
  if (const auto* rich = std::get_if<std::vector<RichParagraph>>(&value)) {
    for (const RichParagraph& p : *rich) {
      for (const RichRun& r : p.runs) {
        // An embed counts as content without being resolved.
        if (r.embed || !base::is_blank(r.text)) return false;
      }
    }
    return true;
  }
  // Values that are neither unset, plain text nor rich text are treated as having content.
  return false;
}

// Width needed to keep every paragraph on one line: the widest paragraph plus margins and a
// non-negative indent. Values that are not text, and totals of zero or less, give no width.
std::optional<double> text_natural_width(const TemplateValue& value, const FontSpec& font, const ParaSpec& para,
                                         const ReferenceResolver& resolver) {
  if (!std::holds_alternative<std::string>(value) && !std::holds_alternative<std::vector<RichParagraph>>(value)) {
    return std::nullopt;
  }
  const FontMetrics metrics = font_metrics(font);
  std::uint64_t budget = reference_text_budget;
  double w = 0;
  for (const RichParagraph& p : value_paragraphs(value)) {
    double sum = 0;
    for (const TextWord& word : split_runs_into_words(p.runs, metrics, resolver, budget)) sum += word.width;
    w = std::fmax(w, sum);
  }
  w = std::fmax(para.text_indent, 0.0) + para.margin_left + w + para.margin_right;
  w = std::fmax(w, 0.0);
  if (w > 0) return w + 0.01;
  return std::nullopt;
}

double text_block_height(const std::vector<RichParagraph>& paragraphs, const ParaSpec& para,
                         const FontMetrics& font, const ReferenceResolver& resolver, double width) {
  // Vertical alignment has no effect on the height, so a top-aligned copy in a box of height 0 is
  // enough.
  ParaSpec top = para;
  top.v_align = 0;
  return break_text_into_lines(paragraphs, TextBox{0, 0, std::fmax(width, 1.0), 0}, top, font, resolver).height;
}

namespace {

struct CaptionStyle {
  FontSpec font;
  ParaSpec para;
};

// The font is inherited from the field's style, but the paragraph settings come from `para`, which
// callers may take from another level.
CaptionStyle caption_style(const Caption& caption, const InheritedStyle& style, const ParaSpec& para) {
  return CaptionStyle{inherit_font(style.font, caption.font), inherit_para(para, caption.para)};
}

double caption_height(const Caption& caption, const CaptionStyle& cs, const ReferenceResolver& resolver,
                      double width) {
  return text_block_height(value_paragraphs(caption.value), cs.para, font_metrics(cs.font), resolver, width);
}

}  // namespace

// The returned size is a height for captions above or below the field and a width for those at its
// side. No value means that the caption takes no space of its own here.
std::optional<CaptionSize> measure_caption(const FieldNode& field, const InheritedStyle& style,
                                           const ParaSpec& parent_para, double width,
                                           const ReferenceResolver& resolver) {
  if (!field.caption) return std::nullopt;
  const Caption& caption = *field.caption;
  // An invisible caption passes this test and still takes up its space.
  if (caption.presence == PresenceKind::Hidden || caption.presence == PresenceKind::Inactive) return std::nullopt;
  if (field.ui_kind == UiKind::Button) return std::nullopt;
  // An empty caption still counts when it has a reserve, since that asks for room regardless of
  // the text.
  if (content_value_is_empty(caption.value) && !caption.reserve) return std::nullopt;
  if (field.ui_kind == UiKind::CheckButton && caption.placement == CaptionPlacement::Inline) return std::nullopt;
  const CaptionStyle cs = caption_style(caption, style, parent_para);
  CaptionSize out;
  out.placement = caption.placement == CaptionPlacement::Inline ? CaptionPlacement::Left : caption.placement;
  if (caption.reserve) {
    out.size = *caption.reserve;
  } else if (out.placement == CaptionPlacement::Top || out.placement == CaptionPlacement::Bottom) {
    out.size = caption_height(caption, cs, resolver, width);
  } else {
    const std::string text = content_value_text(caption.value).value_or("");
    // Without a reserve, a side caption gets its text width plus 2, but no more than 60% of the
    // field: at most 120 of 200. An explicit reserve is not capped here.
    out.size = std::fmin(styled_text_width(font_metrics(cs.font), text) + 2, 0.6 * width);
  }
  return out;
}

// Returns the total width first and the caption's share second.
std::pair<double, double> check_button_width(const FieldNode& field, const InheritedStyle& style,
                                             const ReferenceResolver& resolver) {
  const double box = field.check_size.value_or(10) + field.widget_margin.left + field.widget_margin.right;
  if (!field.caption) return {box, 0};
  const Caption& caption = *field.caption;
  const bool shown = caption.presence == PresenceKind::Visible || caption.presence == PresenceKind::Invisible;
  if (!shown || caption.placement == CaptionPlacement::Inline) return {box, 0};
  const CaptionStyle cs = caption_style(caption, style, style.para);
  const std::optional<double> natural = text_natural_width(caption.value, cs.font, cs.para, resolver);
  const double c = natural ? *natural + 2 : 0.0;
  if (caption.placement == CaptionPlacement::Top || caption.placement == CaptionPlacement::Bottom) {
    // A stacked caption shares the width with the box, so the wider one decides; beside the box,
    // below, the widths add up. A box of 10 with a caption part of 52 gives 52 stacked and 62 side
    // by side.
    return {std::fmax(box, c), c};
  }
  const double part = caption.reserve ? *caption.reserve : c;
  return {box + part, part};
}

// Works out the height from the field's kind first and then makes room for the caption. `width` is
// the full field width; margins, side caption and padding are taken off where the text is
// measured.
double field_content_height(const FieldNode& field, const InheritedStyle& style, const ParaSpec& parent_para,
                            double width, std::optional<std::string_view> bound_text,
                            const ReferenceResolver& resolver) {
  const double s = style.font.size;
  const Margin& ui = field.widget_margin;
  const std::optional<CaptionSize> caption = measure_caption(field, style, parent_para, width, resolver);
  double h = 0;
  if (field.ui_kind == UiKind::CheckButton) {
    h = std::fmax(field.check_size.value_or(10), s * 1.15);
  } else if (field.ui_kind == UiKind::Button && field.caption && !content_value_is_empty(field.caption->value)) {
    const CaptionStyle cs = caption_style(*field.caption, style, parent_para);
    h = caption_height(*field.caption, cs, resolver, std::fmax(width - ui.left - ui.right, 1.0)) + ui.top + ui.bottom;
  } else {
    const bool multi = field.multi_line;
    // A multi-line field with no minimum height gets room for three lines. At size 10, before
    // margins, that gives 34.5 + 4 = 38.5, against 15.5 for one line.
    const double lines = multi && !field.properties.min_h ? 3 : 1;
    double t = 0;
    if (field.ui_kind == UiKind::Text && multi && !field.properties.h) {
      std::string text;
      // Blank bound text is passed over in favour of the field's own template value.
      if (bound_text && !base::is_blank(*bound_text)) {
        text = std::string(*bound_text);
      } else {
        text = content_value_text(field.value).value_or("");
      }
      if (!text.empty()) {
        double cap = 0;
        if (caption && (caption->placement == CaptionPlacement::Left || caption->placement == CaptionPlacement::Right)) {
          cap = caption->size;
        }
        const double pad = field.access == AccessKind::NonInteractive ? 0 : 4;
        // No resolver is needed, because split_paragraphs produces plain runs without embeds.
        t = text_block_height(split_paragraphs(text), style.para, field_font_metrics(field, style.font), nullptr,
                              std::fmax(width - cap - ui.left - ui.right - pad, 1.0));
      }
    }
    h = std::fmax(lines * s * 1.15, t) + 4 + ui.top + ui.bottom;
  }
  if (caption) {
    // A caption above or below adds its height, while one at the side only raises the field when
    // its wrapped text is taller.
    if (caption->placement == CaptionPlacement::Top || caption->placement == CaptionPlacement::Bottom) {
      h += caption->size;
    } else {
      double k = 0;
      if (field.ui_kind == UiKind::CheckButton && !field.caption->reserve) {
        // With no reserve, the caption of a check button may use all the width beside the box: 90
        // of 100 for a box of 10.
        k = std::fmax(width - std::fmin(field.check_size.value_or(10), std::fmax(width, 1.0)), 0.0);
      } else {
        k = std::fmin(caption->size, width);
      }
      const CaptionStyle cs = caption_style(*field.caption, style, parent_para);
      h = std::fmax(h, caption_height(*field.caption, cs, resolver, std::fmax(k, 1.0)));
    }
  }
  return h;
}

}  // namespace varnosta::xfa
