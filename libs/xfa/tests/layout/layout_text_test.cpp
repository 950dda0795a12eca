/*
 * Checks how text is styled, broken into lines and measured, with most expected values worked out
 * by hand at 10 pt. The block tests split a string into paragraphs and have break_text_into_lines
 * turn them into placed runs, whose positions and total height are then compared. The measuring
 * tests go the other way and ask how wide or tall a field, caption or check button must be for its
 * text. At 10 pt a line is 11.5 high, and many sums below build on that number. The last test
 * compares glyph widths with AFM font files read from the machine.
 */
#include "xfa/layout_text.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

// Sets the size alone and leaves the rest at the defaults of FontMetrics. The expected widths
// below therefore depend on the default family being Helvetica, upright, regular and unscaled.
FontMetrics helvetica(double size) {
  FontMetrics f;
  f.size = size;
  return f;
}

std::vector<RichParagraph> plain(std::string_view text) { return split_paragraphs(text); }

// Gives the x where the visible text of the last run ends. Trailing spaces are stripped before
// measuring, because a run keeps them in its text although alignment does not count them. The
// layout must hold at least one run, since back() on an empty vector is undefined.
double right_end(const TextBlockLayout& layout) {
  const PlacedTextRun& last = layout.runs.back();
  std::string text = last.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return last.x + styled_text_width(last.font, text);
}

TEST(XfaTextStyle, FamiliesOfTypefaces) {
  struct Case {
    const char* typeface;
    FontFamily family;
  };
  // Several names match more than one keyword, so these cases fix the precedence: Mono beats Sans
  // in "DejaVu Sans Mono", and Sans beats Serif in "Microsoft Sans Serif". "GEORGIA" shows that
  // case does not matter, and an empty name falls back to Helvetica.
  for (const Case c : {Case{"Arial", FontFamily::Helvetica}, Case{"Courier New", FontFamily::Courier},
                       Case{"DejaVu Sans Mono", FontFamily::Courier}, Case{"Noto Serif", FontFamily::Times},
                       Case{"Microsoft Sans Serif", FontFamily::Helvetica}, Case{"GEORGIA", FontFamily::Times},
                       Case{"Adobe Garamond Pro", FontFamily::Times}, Case{"Minion Pro", FontFamily::Times},
                       Case{"", FontFamily::Helvetica}, Case{"Times New Roman", FontFamily::Times}}) {
    EXPECT_EQ(font_family_class(c.typeface), c.family) << c.typeface;
  }
  // The twelve faces: family base + 1 bold + 2 italic.
  FontMetrics f;
  f.family = FontFamily::Times;
  f.weight = 1;
  // Times starts at 4, so bold gives 4 + 1 = 5. Courier starts at 8, so italic gives 8 + 2 = 10
  // and bold italic 11. This order differs from the FontFamily enumerators, where Courier comes
  // before Times.
  EXPECT_EQ(standard_font_index(f), 5);
  f.family = FontFamily::Courier;
  f.weight = 0;
  f.posture = 1;
  EXPECT_EQ(standard_font_index(f), 10);
  f.weight = 1;
  EXPECT_EQ(standard_font_index(f), 11);
}

TEST(XfaTextStyle, InheritanceAndClamps) {
  InheritedStyle root;
  NodeProperties node;
  node.name = "f";
  node.font.size = 500;
  node.font.horizontal_scale = 0;
  node.font.color = XfaColor{1, 0, 0};
  node.para.line_height = -3;  // not above 0: the parent's stays
  node.para.h_align = HAlign::Right;
  // The inner call stands for an unnamed parent at index 0. It adds nothing to the path, which is
  // why the result is "f[2]" with no leading part. The typeface, set on neither node, comes down
  // from the root as Courier.
  InheritedStyle s = child_style(child_style(root, NodeProperties{}, 0), node, 2);
  EXPECT_EQ(s.som_path, "f[2]");
  EXPECT_EQ(s.font.typeface, "Courier");
  EXPECT_FALSE(s.para.line_height.has_value());
  EXPECT_EQ(s.para.h_align, 2);
  const FontMetrics m = font_metrics(s.font);
  // Out-of-range values are clamped and not rejected: size 500 becomes 300 and a horizontal scale
  // of 0 becomes 0.01, so a width never collapses to nothing.
  EXPECT_EQ(m.size, 300);
  EXPECT_EQ(m.scale, 0.01);
  EXPECT_EQ(m.r, 1);
  EXPECT_EQ(m.family, FontFamily::Courier);
  FontSpec nan_size;
  // NaN compares false with any bound, so a plain pair of comparisons could let it through. The
  // size must still come out finite, or it would spread into each width and position computed from
  // it.
  nan_size.size = std::nan("");
  EXPECT_TRUE(std::isfinite(font_metrics(nan_size).size));
  EXPECT_EQ(build_som_path("form1[0]", std::string("a"), 3), "form1[0].a[3]");
  EXPECT_EQ(build_som_path("form1[0]", std::nullopt, 3), "form1[0]");
}

TEST(XfaTextBlock, HelloWorldIsOneRunAtItsBaseline) {
  ParaSpec para;
  para.margin_left = 3;
  const TextBlockLayout layout = break_text_into_lines(plain("Hello world"), TextBox{10, 20, 500, 0}, para,
                                                       helvetica(10), nullptr);
  ASSERT_EQ(layout.runs.size(), 1u);
  EXPECT_EQ(layout.runs[0].text, "Hello world");
  // The run starts at the box's x of 10 plus the left margin of 3. Its y is the baseline, 8.95
  // below the top of the box at 20, and not the top of the line.
  EXPECT_DOUBLE_EQ(layout.runs[0].x, 13);
  EXPECT_NEAR(layout.runs[0].y, 20 + 8.95, 1e-9);
  EXPECT_NEAR(layout.height, 11.5, 1e-9);
}

TEST(XfaTextBlock, EmptyParagraphsAndSpacing) {
  ParaSpec para;
  para.space_above = 2;
  para.space_below = 3;
  const FontMetrics f = helvetica(10);
  EXPECT_EQ(break_text_into_lines({}, TextBox{0, 0, 100, 0}, para, f, nullptr).height, 0);
  // One empty paragraph contributes its spacing, 2 + 3 = 5, but no line. Two empty paragraphs,
  // from a lone line feed, give twice the spacing and one line: 11.5 + 10 = 21.5. An explicit line
  // height of 20 replaces the 11.5, which makes 30.
  EXPECT_NEAR(break_text_into_lines(plain(""), TextBox{0, 0, 100, 0}, para, f, nullptr).height, 5, 1e-9);
  EXPECT_NEAR(break_text_into_lines(plain("\n"), TextBox{0, 0, 100, 0}, para, f, nullptr).height, 11.5 + 10, 1e-9);
  para.line_height = 20;
  EXPECT_NEAR(break_text_into_lines(plain("\n"), TextBox{0, 0, 100, 0}, para, f, nullptr).height, 20 + 10, 1e-9);
  // a CR LF b: two paragraphs; a LF LF b: three, the middle one empty.
  EXPECT_EQ(split_paragraphs("a\r\nb").size(), 2u);
  const std::vector<RichParagraph> three = split_paragraphs("a\n\nb");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].runs[0].text, "");
  // U+2028 and a lone CR each end a paragraph too. The literal is split before "b" because b is a
  // hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(split_paragraphs("a\xE2\x80\xA8" "b\rc").size(), 3u);
}

TEST(XfaTextBlock, AlignmentIgnoresTrailingSpacesAndIndentsFirstLines) {
  ParaSpec para;
  para.h_align = 2;
  const TextBox box{0, 0, 200, 0};
  const FontMetrics f = helvetica(10);
  // With right alignment both texts must end at 200, so the space in "abc " may hang past the edge
  // of the box but must not push the letters left.
  const double with_space = right_end(break_text_into_lines(plain("abc "), box, para, f, nullptr));
  const double without = right_end(break_text_into_lines(plain("abc"), box, para, f, nullptr));
  EXPECT_NEAR(with_space, 200, 1e-9);
  EXPECT_NEAR(without, 200, 1e-9);
  para.h_align = 1;
  const TextBlockLayout centred = break_text_into_lines(plain("abc"), box, para, f, nullptr);
  EXPECT_NEAR(centred.runs[0].x, (200 - styled_text_width(f, "abc")) / 2, 1e-9);

  // textIndent 20: only the first line of each paragraph starts 20 in and has
  // 20 less room. "aaaa" is 22.24 wide; the box holds two words a line
  // without the indent, one with it.
  ParaSpec indented;
  indented.text_indent = 20;
  const double word = styled_text_width(f, "aaaa ");
  // "aaaa " is 25.02 wide, so the box is 51.04. The first line has 51.04 - 20 = 31.04 of room and
  // takes one word; two words need 47.26, which fits the second line without the indent. The third
  // run is the second paragraph, indented again.
  const TextBox narrow{0, 0, 2 * word + 1, 0};
  const TextBlockLayout layout =
      break_text_into_lines(plain("aaaa aaaa aaaa\naaaa"), narrow, indented, f, nullptr);
  ASSERT_EQ(layout.runs.size(), 3u);
  EXPECT_EQ(layout.runs[0].text, "aaaa ");
  EXPECT_DOUBLE_EQ(layout.runs[0].x, 20);
  EXPECT_EQ(layout.runs[1].text, "aaaa aaaa");
  EXPECT_DOUBLE_EQ(layout.runs[1].x, 0);
  EXPECT_DOUBLE_EQ(layout.runs[2].x, 20);
  // A negative indent does not move the first line out of the box: it starts at 0, not at -20.
  indented.text_indent = -20;
  EXPECT_DOUBLE_EQ(break_text_into_lines(plain("aaaa"), narrow, indented, f, nullptr).runs[0].x, 0);
}

TEST(XfaTextBlock, NarrowBoxesSplitWords) {
  // Under 1 pt of room the lines are 1 pt wide: every character stands alone.
  const TextBlockLayout layout =
      break_text_into_lines(plain("abc"), TextBox{0, 0, 0.5, 0}, ParaSpec{}, helvetica(10), nullptr);
  ASSERT_EQ(layout.runs.size(), 3u);
  EXPECT_EQ(layout.runs[0].text, "a");
  EXPECT_EQ(layout.runs[2].text, "c");
  EXPECT_NEAR(layout.runs[1].y - layout.runs[0].y, 11.5, 1e-9);
  // A long word in a box of two characters: pieces of at most two.
  const FontMetrics f = helvetica(10);
  const double two = styled_text_width(f, "mm");
  const TextBlockLayout pieces =
      break_text_into_lines(plain("mmmmm"), TextBox{0, 0, two + 0.001, 0}, ParaSpec{}, f, nullptr);
  std::vector<std::string> texts;
  for (const PlacedTextRun& r : pieces.runs) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"mm", "mm", "m"}));
}

TEST(XfaTextBlock, RunsMergeOnlyWithEqualStylesAndLinks) {
  RichParagraph p;
  RichRun a;
  a.text = "one two ";
  RichRun b;
  b.text = "three ";
  b.bold = 1;
  RichRun c;
  c.text = "four ";
  c.link = std::make_shared<const std::string>("https://a.example/");
  RichRun d;
  d.text = "five";
  d.link = std::make_shared<const std::string>("https://b.example/");
  p.runs = {a, b, c, d};
  const FontMetrics f = helvetica(10);
  const TextBlockLayout layout = break_text_into_lines({p}, TextBox{0, 0, 500, 0}, ParaSpec{}, f, nullptr);
  // "one " and "two " share a style and end up in one run, while the bold run and the two linked
  // ones stay apart. The last two differ by nothing but their link targets.
  ASSERT_EQ(layout.runs.size(), 4u);
  EXPECT_EQ(layout.runs[0].text, "one two ");
  EXPECT_EQ(layout.runs[1].font.weight, 1);
  // The next run starts after the full width of the one before it, trailing space included.
  // Dropping that space here would make the words touch.
  EXPECT_DOUBLE_EQ(layout.runs[1].x, styled_text_width(f, "one two "));
  EXPECT_EQ(*layout.runs[3].link, "https://b.example/");
  for (const PlacedTextRun& r : layout.runs) EXPECT_EQ(r.y, layout.runs[0].y);
}

TEST(XfaTextBlock, CharactersAreNormalised) {
  const std::vector<TextWord> words = [] {
    std::uint64_t budget = reference_text_budget;
    RichRun run;
    // The soft hyphen and the zero-width space vanish without ending the word, which leaves
    // "cooper". The tab becomes a space and does end it. The curly apostrophe and the en dash turn
    // into their ASCII forms.
    run.text = "co\xC2\xAD" "op\xE2\x80\x8B" "er\tit\xE2\x80\x99s\xE2\x80\x93x";
    return split_runs_into_words({run}, FontMetrics{}, nullptr, budget);
  }();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "cooper ");
  EXPECT_EQ(words[1].text, "it's-x");
}

TEST(XfaTextBlock, ReferenceTextSharesOneBudget) {
  // Two-byte characters: the first reference is cut on a character boundary
  // at 1,048,576 bytes; the second shows nothing.
  std::string big;
  for (int i = 0; i < 1'000'000; ++i) big += "\xC3\xA9";
  std::vector<std::uint64_t> budgets;
  const ReferenceResolver resolver = [&](std::string_view, std::uint64_t budget) {
    budgets.push_back(budget);
    return big;
  };
  RichParagraph p;
  RichRun ref;
  ref.embed = "a";
  ref.text = "ignored";
  p.runs = {ref, ref};
  std::uint64_t budget = reference_text_budget;
  // The resolver returns 2,000,000 bytes whatever budget it is given, so the cut to 1,048,576 has
  // to happen in split_runs_into_words. The budget is passed by reference and drops to 0, and the
  // second run then does not call the resolver at all, which is why budgets holds one entry.
  const std::vector<TextWord> words = split_runs_into_words(p.runs, FontMetrics{}, resolver, budget);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text.size(), 1'048'576u);
  EXPECT_EQ(budget, 0u);
  EXPECT_EQ(budgets, (std::vector<std::uint64_t>{1'048'576}));
  // A field's own reference without a resolver shows nothing.
  budget = 10;
  // A run with an embed does not fall back to its own text, so "ignored" must not appear here
  // either.
  EXPECT_TRUE(split_runs_into_words(p.runs, FontMetrics{}, nullptr, budget).empty());
}

TEST(XfaTextMeasure, NaturalWidths) {
  FontSpec font;
  font.typeface = "Helvetica";
  // Empty text and a missing value have no natural width, which is reported as no result and not
  // as a width of 0.
  EXPECT_FALSE(text_natural_width(std::string(""), font, ParaSpec{}, nullptr));
  EXPECT_FALSE(text_natural_width(TemplateValue{}, font, ParaSpec{}, nullptr));
  // W is 944 thousandths wide, 9.44 at the default 10 pt. The 0.01 is slack, so that a box made
  // exactly this wide does not wrap its own text through rounding.
  EXPECT_NEAR(*text_natural_width(std::string("W"), font, ParaSpec{}, nullptr), 9.44 + 0.01, 1e-9);
  ParaSpec para;
  para.margin_left = 2;
  para.margin_right = 3;
  para.text_indent = 4;
  // The widest paragraph counts; margins and indent are added.
  EXPECT_NEAR(*text_natural_width(std::string("i\nW"), font, para, nullptr), 9.44 + 9 + 0.01, 1e-9);
}

FieldNode text_field(double size) {
  FieldNode f;
  f.properties.font.size = size;
  return f;
}

TEST(XfaTextMeasure, FieldHeights) {
  InheritedStyle style;
  style.font.size = 10;
  FieldNode single = text_field(10);
  // One line of 11.5 plus 4 of padding. The multi-line field without a minimum height gets three
  // lines, 34.5 + 4 = 38.5; once min_h is set, the default drops back to one line.
  EXPECT_NEAR(field_content_height(single, style, ParaSpec{}, 100, std::nullopt, nullptr), 15.5, 1e-9);
  FieldNode multi = single;
  multi.multi_line = true;
  EXPECT_NEAR(field_content_height(multi, style, ParaSpec{}, 100, std::nullopt, nullptr), 38.5, 1e-9);
  multi.properties.min_h = 5;
  EXPECT_NEAR(field_content_height(multi, style, ParaSpec{}, 100, std::nullopt, nullptr), 15.5, 1e-9);
  // A multi-line text field grows with its bound text (ten lines at 10 pt).
  FieldNode grows = single;
  grows.multi_line = true;
  grows.properties.min_h = 1;
  EXPECT_NEAR(field_content_height(grows, style, ParaSpec{}, 100, std::string_view("a\na\na\na\na\na\na\na\na\na"),
                                   nullptr),
              115 + 4, 1e-9);

  FieldNode check;
  check.ui_kind = UiKind::CheckButton;
  InheritedStyle twelve;
  twelve.font.size = 12;
  // A check button takes one line of its 12 pt font, 12 * 1.15 = 13.8, without the 4 that text
  // fields add.
  EXPECT_NEAR(field_content_height(check, twelve, ParaSpec{}, 100, std::nullopt, nullptr), 13.8, 1e-9);

  // A top caption with a reserve adds it; one of white space without a
  // reserve takes no room.
  FieldNode captioned = single;
  captioned.caption = Caption{};
  captioned.caption->placement = CaptionPlacement::Top;
  captioned.caption->value = std::string("  ");
  EXPECT_NEAR(field_content_height(captioned, style, ParaSpec{}, 100, std::nullopt, nullptr), 15.5, 1e-9);
  // A reserve counts even when the caption shows nothing: 15.5 + 7 = 22.5.
  captioned.caption->reserve = 7;
  EXPECT_NEAR(field_content_height(captioned, style, ParaSpec{}, 100, std::nullopt, nullptr), 22.5, 1e-9);
}

TEST(XfaTextMeasure, Captions) {
  InheritedStyle style;
  style.font.typeface = "Helvetica";
  FieldNode f;
  f.caption = Caption{};
  f.caption->value = std::string("Name");
  const double name = styled_text_width(helvetica(10), "Name");
  auto size = measure_caption(f, style, ParaSpec{}, 100, nullptr);
  ASSERT_TRUE(size);
  // A side caption takes its text width plus 2, capped at 60 percent of the available width.
  // "Name" needs 26.67 + 2 = 28.67, below the cap of 60; with 40 available the cap of 24 applies
  // instead.
  EXPECT_NEAR(size->size, std::fmin(name + 2, 60), 1e-9);
  size = measure_caption(f, style, ParaSpec{}, 40, nullptr);
  EXPECT_NEAR(size->size, 24, 1e-9);
  f.caption->placement = CaptionPlacement::Inline;
  EXPECT_EQ(measure_caption(f, style, ParaSpec{}, 100, nullptr)->placement, CaptionPlacement::Left);
  f.caption->placement = CaptionPlacement::Bottom;
  // For a caption above or below the field the size is a height, here one line, and not a width.
  EXPECT_NEAR(measure_caption(f, style, ParaSpec{}, 100, nullptr)->size, 11.5, 1e-9);
  f.ui_kind = UiKind::Button;
  EXPECT_FALSE(measure_caption(f, style, ParaSpec{}, 100, nullptr));
  f.ui_kind = UiKind::Text;
  f.caption->presence = PresenceKind::Hidden;
  EXPECT_FALSE(measure_caption(f, style, ParaSpec{}, 100, nullptr));

  FieldNode check;
  check.ui_kind = UiKind::CheckButton;
  check.widget_margin.left = 1;
  check.widget_margin.right = 2;
  // The 13 is a 10 pt box plus the margins 1 and 2. The second value is the caption's share, 0
  // without a caption.
  EXPECT_EQ(check_button_width(check, style, nullptr), (std::pair<double, double>(13, 0)));
  check.caption = Caption{};
  check.caption->value = std::string("Name");
  const double c = name + 0.01 + 2;
  auto [total, part] = check_button_width(check, style, nullptr);
  EXPECT_NEAR(total, 13 + c, 1e-9);
  EXPECT_NEAR(part, c, 1e-9);
  check.caption->reserve = 30;
  // A reserve replaces the measured caption width: 13 + 30 = 43. With the caption on top the
  // reserve no longer counts towards the width, and the wider of box and text decides.
  EXPECT_NEAR(check_button_width(check, style, nullptr).first, 43, 1e-9);
  check.caption->placement = CaptionPlacement::Top;
  EXPECT_NEAR(check_button_width(check, style, nullptr).first, std::fmax(13, c), 1e-9);
}

// The widths of the twelve styles against the AFM files of the URW faces
// that stand for the standard fonts.
std::map<std::string, int> afm_widths(const std::filesystem::path& file) {
  std::map<std::string, int> widths;
  std::istringstream in(base_testing::read_file_text(file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    const auto wx = line.find("WX ");
    const auto n = line.find("; N ");
    if (wx == std::string::npos || n == std::string::npos) continue;
    const std::string name = line.substr(n + 4, line.find(' ', n + 4) - (n + 4));
    widths[name] = std::stoi(line.substr(wx + 3));
  }
  return widths;
}

TEST(XfaTextMeasure, StylesAgreeWithUrwMetrics) {
  const std::filesystem::path dir = "/usr/share/fonts/type1/urw-base35";
  TOLVANESK_REQUIRE(std::filesystem::exists(dir / "NimbusSans-Regular.afm"), "fonts-urw-base35");
  // Rows follow the numeric order of FontFamily, because the row index is cast to it below. In the
  // columns, bit 0 of the index means bold and bit 1 italic.
  const char* faces[3][4] = {
      {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"},
      {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic", "NimbusMonoPS-BoldItalic"},
      {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"}};
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const char* digit_names[10] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  std::vector<std::string> words;
  std::uint32_t seed = 7;
  for (int i = 0; i < 200; ++i) {
    std::string w;
    const int len = 1 + i % 11;
    for (int k = 0; k < len; ++k) {
      // A fixed seed and unsigned wrap-around give the same 200 words on each run, so a failure
      // can be repeated. The high bits pick the letter because the low bits of such a generator
      // have short periods.
      seed = seed * 1103515245u + 12345u;
      w.push_back(letters[(seed >> 16) % letters.size()]);
    }
    words.push_back(w);
  }
  for (int family = 0; family < 3; ++family) {
    for (int style = 0; style < 4; ++style) {
      const auto widths = afm_widths(dir / (std::string(faces[family][style]) + ".afm"));
      FontMetrics f;
      f.family = static_cast<FontFamily>(family);
      f.weight = style & 1;
      f.posture = (style >> 1) & 1;
      f.size = 11;
      f.scale = 0.9;
      for (const std::string& w : words) {
        int sum = 0;
        for (char ch : w) {
          const std::string name = ch >= '0' && ch <= '9' ? digit_names[ch - '0'] : std::string(1, ch);
          sum += widths.at(name);
        }
        // AFM widths are thousandths of the font size, and the width of a word is their plain sum
        // without kerning. A single W in Helvetica gives 944 * 11 / 1000 * 0.9 = 9.3456.
        EXPECT_NEAR(styled_text_width(f, w), sum * 11.0 / 1000 * 0.9, 1e-9) << faces[family][style] << " " << w;
      }
    }
  }
}

}  // namespace
}  // namespace varnosta::xfa
