/*
 * Checks what a layout lets onto its pages and in what form: limits on objects, work and drawn
 * text, screen and print visibility, one-time warnings, and field names. The tests fill a
 * LayoutState by hand, set its counters just below a limit, and then send in the last thing
 * allowed and the first one refused. A page has to be added before pushed items are stored. The
 * last test covers the items themselves, whose records sit behind owning pointers and must be
 * copied with them.
 */
#include "xfa/layout_admission.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

PageItem fill() { return PageItem{FillRect{1, 2, 3, 4, 0, 0, 0}}; }

TEST(XfaAdmission, ObjectLimitAndPages) {
  LayoutState state;
  EXPECT_TRUE(push_page_item(state, fill()));  // before the first page: dropped
  // A dropped item still raises the counter, so page_items can be higher than the number of items
  // stored on pages.
  EXPECT_EQ(state.page_items, 1u);
  state.pages.emplace_back();
  // Setting the counter by hand reaches the limit with one push. It is independent of what the
  // page really holds, which is why the page below has a single item.
  state.page_items = page_item_limit - 1;
  EXPECT_TRUE(push_page_item(state, fill()));  // the 400,000th
  ASSERT_EQ(state.pages.back().items.size(), 1u);
  const auto over = push_page_item(state, fill());
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form has too many objects to lay out");
  // A refused push leaves the page as it was: the item from the push before is still the only one.
  EXPECT_EQ(state.pages.back().items.size(), 1u);

  LayoutState spent;
  spent.pages.emplace_back();
  // The work counter is checked by the same call but has its own message, so a caller can tell
  // deep nesting from too many objects.
  spent.work = work_limit + 1;
  EXPECT_EQ(fmt_xfa_error(push_page_item(spent, fill()).error()), "the form is nested too deeply to lay out");
}

TEST(XfaAdmission, ViewFlags) {
  struct Case {
    PresenceKind presence;
    std::uint8_t relevant_print;
    ViewFlags flags;
  };
  // A relevant_print of 2 leaves both views to the presence, 0 takes the object off print, and 1
  // puts it on print even when the presence is Invisible.
  for (const Case c : {Case{PresenceKind::Visible, 2, {1, 1}}, Case{PresenceKind::Visible, 0, {1, 0}},
                       Case{PresenceKind::Invisible, 1, {0, 1}}, Case{PresenceKind::Invisible, 2, {0, 0}},
                       Case{PresenceKind::Hidden, 2, {0, 0}}}) {
    NodeProperties node;
    node.presence = c.presence;
    node.relevant_print = c.relevant_print;
    EXPECT_EQ(object_view_flags(node, ViewFlags{}), c.flags) << int(c.presence) << " " << int(c.relevant_print);
  }
  NodeProperties visible;
  // The flags passed in only narrow the result: a visible node under a screen-only parent stays
  // screen-only.
  EXPECT_EQ(object_view_flags(visible, ViewFlags{1, 0}), (ViewFlags{1, 0}));

  LayoutState state;
  state.pages.emplace_back();
  state.screen = 1;
  state.print = 0;
  ASSERT_TRUE(push_page_item(state, fill()));
  ASSERT_TRUE(push_page_item(state, PageItem{Widget{std::make_unique<WidgetRecord>()}}));
  state.screen = 0;
  ASSERT_TRUE(push_page_item(state, fill()));  // no view shows it
  const auto& items = state.pages.back().items;
  ASSERT_EQ(items.size(), 2u);
  const auto* limited = std::get_if<ViewLimited>(&items[0].item);
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(limited->screen, 1);
  EXPECT_EQ(limited->print, 0);
  const auto* widget = std::get_if<Widget>(&items[1].item);  // never wrapped
  ASSERT_NE(widget, nullptr);
  // A widget has a print flag in its own record, so the limit is written there instead of into a
  // wrapper.
  EXPECT_EQ(widget->record->print, 0);

  NodeProperties screen_only;
  screen_only.relevant_other = "-screen";
  warn_view_relevance(state, screen_only);
  warn_view_relevance(state, screen_only);
  ASSERT_EQ(state.warnings.size(), 1u);
  EXPECT_EQ(state.warnings[0],
            "the form limits some objects to views other than print (relevant \"-screen\"); they are drawn as if it "
            "didn't");
}

TEST(XfaAdmission, WarningsAreKeptOnceAndAtMostAHundred) {
  LayoutState state;
  // This gives 120 different texts, w0 to w119, then w0 to w29 again. The first hundred stay, so
  // the last one kept is w99 and later ones are discarded.
  for (int i = 0; i < 150; ++i) add_warning(state, "w" + std::to_string(i % 120));
  EXPECT_EQ(state.warnings.size(), 100u);
  EXPECT_EQ(state.warnings.back(), "w99");
  add_warning_text(state, "w0");
  EXPECT_EQ(state.warnings.size(), 100u);
}

TEST(XfaAdmission, FieldNames) {
  // A period separates the levels of a PDF field name, so it can't stay inside a single one.
  EXPECT_EQ(sanitize_field_name("a.b"), "a_b");
  // Control characters and blanks leave nothing over, and an empty name falls back to "field".
  EXPECT_EQ(sanitize_field_name("\x01\x02  "), "field");
  EXPECT_EQ(sanitize_field_name(" x\xC2\x85y "), "xy");  // U+0085 dropped
  LayoutState state;
  state.template_names.emplace("group_2", true);
  std::vector<std::string> names;
  // The first two names become equal once cleaned, so uniqueness has to be judged after cleaning:
  // a_b, then a_b_2, then a_b_3.
  for (const char* n : {"a.b", "a_b", "a_b", "x"}) names.push_back(unique_field_name(state, n, false));
  EXPECT_EQ(names, (std::vector<std::string>{"a_b", "a_b_2", "a_b_3", "x"}));
  // Radio groups without a name: always suffixed, avoiding template names.
  EXPECT_EQ(unique_field_name(state, "group", true), "group");
  // "group" was taken by the call before and "group_2" is reserved by the template, so the next
  // free number is 3.
  EXPECT_EQ(unique_field_name(state, "group", true), "group_3");
}

TEST(XfaAdmission, DrawnText) {
  EXPECT_TRUE(check_text_budget(268'435'456));
  const auto over = check_text_budget(268'435'457);
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form draws far more text than the reader lays out");

  LayoutState state;
  state.pages.emplace_back();
  TextRun blank;
  blank.text = "   ";
  blank.font_size = 10;
  blank.x = 5;
  blank.baseline = 20;
  TextRun word = blank;
  word.text = "Hi";
  // Only the first run is flagged for a line. Its text is all blanks, so it leaves just the line
  // and no TextRun, which makes two items in total.
  ASSERT_TRUE(draw_text_runs(state, {DrawnTextRun{blank, true}, DrawnTextRun{word, false}}));
  const auto& items = state.pages.back().items;
  ASSERT_EQ(items.size(), 2u);
  const auto* line = std::get_if<Line>(&items[0].item);
  ASSERT_NE(line, nullptr);
  // The line lies 1 pt below the baseline of 20.
  EXPECT_DOUBLE_EQ(line->y1, 21);
  EXPECT_DOUBLE_EQ(line->x2 - line->x1, 3 * 2.78);  // three Helvetica spaces at 10 pt
  EXPECT_DOUBLE_EQ(line->thickness, 0.6);
  EXPECT_EQ(std::get<TextRun>(items[1].item).text, "Hi");

  XfaForm form;
  form.page_number_fields = {{"n", 0}};
  // The state holds a plain pointer to this local, so the form has to stay alive through the call
  // below.
  state.form = &form;
  EXPECT_EQ(count_display_text(state, std::nullopt, "n", 100), "1");
  // Only the one character of "1" is counted; the five characters passed to draw_text_runs above
  // added nothing to the total.
  EXPECT_EQ(state.drawn_chars, 1u);
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// Nests a box in a view limit in a group, with a widget beside it, so that a copy which shared a
// record at one of these levels would show up. Constness of the original wouldn't help, because a
// const owning pointer still lets its record be changed.
TEST(XfaPageItems, CopiesAreDeep) {
  auto group = std::make_unique<RotatedGroupRecord>();
  group->items.push_back(PageItem{ViewLimited{std::make_unique<PageItem>(PageItem{RoundedBox{
                                                  std::make_unique<RoundedBoxRecord>()}}),
                                              1, 0}});
  group->items.push_back(PageItem{Widget{std::make_unique<WidgetRecord>(WidgetRecord{1, 2, 3, 4})}});
  const PageItem original{RotatedGroup{std::move(group)}};
  PageItem copy = original;
  PageItem moved = translate_laid_out_item(copy, 5, 5);
  const auto& before = *std::get<RotatedGroup>(original.item).group;
  const auto& after = *std::get<RotatedGroup>(moved.item).group;
  EXPECT_EQ(std::get<Widget>(before.items[1].item).record->x, 1);
  // The widget started at x 1 and moved by 5, while the original above still reads 1.
  EXPECT_EQ(std::get<Widget>(after.items[1].item).record->x, 6);
  const auto& inner = *std::get<ViewLimited>(after.items[0].item).inner;
  // The shift has to pass through the group and the view limit to reach the box, whose x goes from
  // 0 to 5.
  EXPECT_EQ(std::get<RoundedBox>(inner.item).box->x, 5);
  EXPECT_NE(std::get<ViewLimited>(before.items[0].item).inner.get(), std::get<ViewLimited>(after.items[0].item).inner.get());
}

}  // namespace
}  // namespace varnosta::xfa
