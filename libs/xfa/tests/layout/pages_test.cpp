// The page count put into waiting text, and the template names unique
// field names avoid.
#include "xfa/layout_pages.hpp"

#include "xfa/load_template.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

PageItem run(std::string text) {
  TextRun r;
  r.text = std::move(text);
  return PageItem{std::move(r)};
}

// Works for items holding a TextRun; std::get throws for another alternative, which fails the
// test.
const std::string& text_of(const PageItem& item) { return std::get<TextRun>(item.item).text; }

TEST(LayoutPages, PageCountInPlainLimitedAndRotatedText) {
  // The placeholder is U+E000, a private-use character written as its three UTF-8 bytes, so
  // ordinary page text does not collide with it.
  const std::string mark = "\xEE\x80\x80";
  std::vector<PageItem> items;
  items.push_back(run("Page 1 of " + mark));
  items.push_back(PageItem{ViewLimited{std::make_unique<PageItem>(run(mark + "/" + mark)), 1, 0}});
  auto group = std::make_unique<RotatedGroupRecord>();
  group->items.push_back(run("of " + mark));
  items.push_back(PageItem{RotatedGroup{std::move(group)}});
  items.push_back(run("none"));
  // The replacement has to reach text nested in a ViewLimited item and in a rotated group, and
  // must replace each mark in a run, not just the first: mark/mark becomes "4/4".
  fill_page_count(items, "4");
  EXPECT_EQ(text_of(items[0]), "Page 1 of 4");
  EXPECT_EQ(text_of(*std::get<ViewLimited>(items[1].item).inner), "4/4");
  EXPECT_EQ(text_of(std::get<RotatedGroup>(items[2].item).group->items[0]), "of 4");
  EXPECT_EQ(text_of(items[3]), "none");
  // A count that itself holds nothing to replace, put in twice in a row.
  std::vector<PageItem> twice;
  twice.push_back(run(mark + mark));
  fill_page_count(twice, "12");
  EXPECT_EQ(text_of(twice[0]), "1212");
}

TEST(LayoutPages, TemplateNamesOfFieldsGroupsAndPageAreas) {
  auto loaded = load_template(
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<pageSet><pageArea name='P'><contentArea w='540pt' h='720pt'/><field name='onPage'/></pageArea></pageSet>"
      "<subform name='inner'><field name='a'/><area><field name='inArea'/></area>"
      "<exclGroup name='g'><field name='r1'/><field/></exclGroup></subform>"
      "<draw name='notAField'/><field/></subform></template>");
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  const std::vector<TemplateItem> top = {TemplateItem(ContainerNode(loaded->form.root))};
  TemplateNameSet names;
  // Fields are found at different depths: on a page area, inside a nested subform and inside an
  // unnamed area. The exclusion group g counts as well as its member r1. Names of subforms, page
  // areas and draws stay out, and unnamed fields add nothing.
  collect_field_names(top, names, 0);
  std::vector<std::string> found;
  for (const auto& [name, present] : names) found.push_back(name);
  // Sorting makes the comparison independent of the order in which the set is walked.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"a", "g", "inArea", "onPage", "r1"}));
}

}  // namespace
}  // namespace varnosta::xfa
