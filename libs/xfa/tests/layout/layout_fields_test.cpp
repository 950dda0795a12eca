/*
 * Checks the small helpers that turn a template field into widget settings: button actions read
 * from click scripts, border styles, choice texts, check states, date formats and tooltips. Apart
 * from the button scripts, which go through a helper that builds the field, the tests call these
 * functions directly. No pages or layout state are needed, so the order of the calls doesn't
 * matter.
 */
#include "xfa/layout_fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

// Wraps the events in a button field, since the action is read from a whole field and not from a
// script alone.
ButtonAction action_of(std::vector<EventScript> events) {
  FieldNode f;
  f.ui_kind = UiKind::Button;
  f.events = std::move(events);
  return button_action_from_scripts(f);
}

EventScript click(std::string script) { return EventScript{"click", std::move(script), false}; }

TEST(XfaButtonScripts, ActionKinds) {
  struct Case {
    const char* script;
    ButtonActionKind kind;
    const char* text;
  };
  // A script gets an action of its own only when it is a single known call. resetData followed by
  // print stays a Script with its full text, as a plain Reset would lose the print. launchURL
  // needs a closed string literal, so a variable or an open quote gives None. Extra semicolons do
  // no harm, and blank scripts count as None.
  for (const Case& c : {
           Case{"xfa.host.resetData()", ButtonActionKind::Reset, ""},
           Case{"xfa.host.resetData(); xfa.host.print(1)", ButtonActionKind::Script,
                "xfa.host.resetData(); xfa.host.print(1)"},
           Case{"app.launchURL('help/a b.html', true);", ButtonActionKind::OpenUrl, "help/a b.html"},
           Case{"app.launchURL(url, true)", ButtonActionKind::None, ""},
           Case{"app.launchURL(\"http://x.example/)", ButtonActionKind::None, ""},
           Case{"xfa.host.print(1);;", ButtonActionKind::Print, ""},
           Case{"app.execMenuItem(\"Print\")", ButtonActionKind::Print, ""},
           Case{"app.execMenuItem(\"SaveAs\")", ButtonActionKind::SaveAs, ""},
           Case{"app.execMenuItem(\"Save\")", ButtonActionKind::SaveAs, ""},
           Case{"app.alert(1)\n", ButtonActionKind::Script, "app.alert(1)\n"},
           Case{"a = 1\nb = 2", ButtonActionKind::Script, "a = 1\nb = 2"},
           Case{"   ", ButtonActionKind::None, ""},
       }) {
    EXPECT_EQ(action_of({click(c.script)}), (ButtonAction{c.kind, c.text})) << c.script;
  }
  // The first click event decides; other activities are not read.
  EXPECT_EQ(action_of({EventScript{"mouseUp", "xfa.host.print(1)", false}, click("  "), click("xfa.host.print(1)")}),
            ButtonAction{});
  EXPECT_EQ(action_of({}), ButtonAction{});
}

// The order is top, right, bottom, left, so {0, 0, 1, 0} is a bottom edge alone.
Border border_with(std::array<double, 4> thickness) {
  Border b;
  for (int i = 0; i < 4; ++i) b.edges[i].thickness = thickness[i];
  return b;
}

TEST(XfaFieldHelpers, BorderStyles) {
  Border none = border_with({0, 0, 0, 0});
  // The fill doesn't depend on the edges: it is kept although there is no stroke.
  none.fill = XfaColor{1, 0, 0};
  const WidgetBorderStyle s = resolve_border_style(none, false);
  EXPECT_EQ(s.mode, 0);
  EXPECT_FALSE(s.stroke);
  EXPECT_EQ(s.fill, (XfaColor{1, 0, 0}));
  // Mode 2 is for a bottom edge alone; another visible edge beside it, or a single left edge,
  // gives mode 1.
  EXPECT_EQ(resolve_border_style(border_with({0, 0, 1, 0}), false).mode, 2);
  EXPECT_EQ(resolve_border_style(border_with({0, 0, 1, 1}), false).mode, 1);
  EXPECT_EQ(resolve_border_style(border_with({0, 0, 0, 1}), false).mode, 1);
  // The thickness is that of the first edge that has one, held between 0.1 and 12. In the next
  // line edge 0 has none, so edge 1 decides and its 0.01 becomes 0.1.
  EXPECT_EQ(resolve_border_style(border_with({20, 1, 1, 1}), false).thickness, 12);
  EXPECT_EQ(resolve_border_style(border_with({0, 0.01, 1, 1}), false).thickness, 0.1);
  Border hidden = border_with({1, 1, 1, 1});
  // A hidden border loses its fill as well, unlike a border that merely has no visible edges.
  hidden.presence = PresenceKind::Hidden;
  hidden.fill = XfaColor{1, 1, 1};
  EXPECT_EQ(resolve_border_style(hidden, false), (WidgetBorderStyle{std::nullopt, std::nullopt, 0.5, 0}));
  // Without a border in the template, the second argument decides between a ready-made frame and
  // the empty default style.
  EXPECT_EQ(resolve_border_style(std::nullopt, true),
            (WidgetBorderStyle{XfaColor{0, 0, 0}, XfaColor{1, 1, 1}, 0.5, 1}));
  EXPECT_EQ(resolve_border_style(std::nullopt, false), WidgetBorderStyle{});
  // Edge 0 drops out for having no thickness and edge 3 for its presence. The stroke then takes
  // the colour of edge 1, the first one left.
  Border second = border_with({0, 2, 1, 1});
  second.edges[1].color = XfaColor{0, 0, 1};
  second.edges[3].presence = PresenceKind::Invisible;
  EXPECT_EQ(border_edge_mask(second), (std::array<std::uint8_t, 4>{0, 1, 1, 0}));
  EXPECT_EQ(resolve_border_style(second, false).stroke, (XfaColor{0, 0, 1}));
}

TEST(XfaFieldHelpers, ChoicesChecksDatesAndScripts) {
  FieldNode list;
  list.ui_kind = UiKind::ChoiceList;
  list.multi_select = true;
  list.display_items = {"Apple", "Banana"};
  // Saved and shown items match by position: "A" stands for "Apple" and "B" for "Banana".
  list.save_items = {"A", "B"};
  // The blank line takes up no place in the result, and the repeated "A" adds nothing.
  EXPECT_EQ(choice_display_text(list, "A\n\nB\nA"), "Apple\nBanana");
  EXPECT_EQ(choice_display_text(list, "A\nB\nC"), "Apple\nBanana");  // at most as many as saved values
  list.multi_select = false;
  // A single choice uses the first line that isn't blank, trimmed, and ignores the rest. A value
  // not among the saved items is shown as it is, as the next two checks expect.
  EXPECT_EQ(choice_display_text(list, "\n  B \nA"), "Banana");
  EXPECT_EQ(choice_display_text(list, "Apple"), "Apple");
  EXPECT_EQ(choice_display_text(list, "Z"), "Z");
  FieldNode text;
  // Fields of other kinds get their text back untouched, leading blank and line break included.
  EXPECT_EQ(choice_display_text(text, " A\nB"), " A\nB");

  EXPECT_TRUE(check_value_is_on(" Yes ", "Yes"));
  // With a blank on value there is nothing to compare with, so a word meaning off gives false and
  // other text such as "maybe" gives true.
  EXPECT_FALSE(check_value_is_on("OFF", ""));
  EXPECT_TRUE(check_value_is_on("maybe", " "));
  EXPECT_FALSE(check_value_is_on("maybe", "Yes"));

  EXPECT_EQ(acroform_date_format(std::string("date{MM/DD/YYYY}")), "mm/dd/yyyy");
  // Letters are lowered, and the E of a weekday name becomes d, the letter that PDF date formats
  // use for it. Pictures that aren't dates fall back to the year-first format.
  EXPECT_EQ(acroform_date_format(std::string("date{EEE, MMM D}")), "ddd, mmm d");
  EXPECT_EQ(acroform_date_format(std::string("num{zzz9}")), "yyyy-mm-dd");
  EXPECT_EQ(acroform_date_format(std::nullopt), "yyyy-mm-dd");

  EXPECT_EQ(tooltip_text(std::nullopt, std::string("group")), "group");
  EXPECT_EQ(tooltip_text(std::string("own"), std::string("group")), "own");
  // The index points at "launchURL" itself, after the "app." that starts at 3.
  EXPECT_EQ(find_launch_url("x; app.launchURL('a')"), 7u);
  EXPECT_EQ(find_launch_url("launch"), std::nullopt);
  // The earlier of the two kinds of quote wins, here at 2 and not at 4. Without a quote the index
  // is the text length, so it must not be used to read a character.
  EXPECT_EQ(first_quote_index("ab'c\""), (std::pair<bool, std::size_t>(true, 2)));
  EXPECT_EQ(first_quote_index("abc"), (std::pair<bool, std::size_t>(false, 3)));
}

}  // namespace
}  // namespace varnosta::xfa
