// The tab order of laid-out pages: positioned containers top then left,
// flowing ones in document order, traverse references, protected fields
// and repeated subforms, checked on the SOM paths of the reordered widgets.
#include "xfa/layout_tab_order.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

struct Spec {
  std::string name;
  double x = 0, y = 0;
  std::optional<std::string> next;
  AccessKind access = AccessKind::Open;
};

TemplateItem field(const Spec& s) {
  FieldNode f;
  f.properties.name = s.name;
  f.properties.x = s.x;
  f.properties.y = s.y;
  f.properties.traverse_next = s.next;
  f.access = s.access;
  return TemplateItem(std::move(f));
}

ContainerNode subform(const std::string& name, LayoutKind layout, std::vector<TemplateItem> children) {
  ContainerNode s;
  s.properties.name = name;
  s.layout = layout;
  s.children = std::move(children);
  return s;
}

PageItem widget(const std::string& som) {
  auto record = std::make_unique<WidgetRecord>();
  record->som_path = som;
  return PageItem{Widget{std::move(record)}};
}

std::vector<std::string> page_order(const LaidOutPage& page) {
  std::vector<std::string> out;
  for (const PageItem& item : page.items) {
    if (const Widget* w = std::get_if<Widget>(&item.item)) out.push_back(w->record->som_path);
    else out.emplace_back("-");
  }
  return out;
}

// Lays the widgets of `on_page` (SOM paths below form1[0]) on one page in
// that order, with a fill first, and returns the order after tabbing.
std::vector<std::string> tab(const ContainerNode& root, const std::vector<std::string>& on_page) {
  XfaForm form;
  form.root = root;
  LaidOutPage page;
  page.items.push_back(PageItem{FillRect{}});
  for (const std::string& som : on_page) page.items.push_back(widget("form1[0]." + som));
  std::vector<LaidOutPage> pages = {std::move(page)};
  apply_tab_order(form, nullptr, TemplateItem(ContainerNode(root)), nullptr, pages);
  std::vector<std::string> out = page_order(pages[0]);
  for (std::string& s : out) {
    if (s.starts_with("form1[0].")) s = s.substr(9);
  }
  return out;
}

TEST(TabOrder, OrderCases) {
  std::vector<TemplateItem> positioned;
  for (const Spec& s : {Spec{"A", 300, 10}, Spec{"B", 10, 50}, Spec{"C", 200, 30}, Spec{"D", 100, 30}}) {
    positioned.push_back(field(s));
  }
  std::vector<TemplateItem> flowing;
  flowing.push_back(field({"Z", 0, 90}));
  flowing.push_back(field({"Y", 0, 10}));
  std::vector<TemplateItem> jump;
  jump.push_back(field({"a", 0, 0, "c"}));
  jump.push_back(field({"b", 0, 10}));
  jump.push_back(field({"c", 0, 20}));
  jump.push_back(field({"d", 0, 30}));
  std::vector<TemplateItem> guarded;
  guarded.push_back(field({"a", 0, 0}));
  guarded.push_back(field({"p", 0, 10, std::nullopt, AccessKind::Protected}));
  guarded.push_back(field({"b", 0, 20}));
  ContainerNode started = subform("s", LayoutKind::Position, {});
  started.children.push_back(field({"p", 0, 0}));
  started.children.push_back(field({"q", 0, 10}));
  started.children.push_back(field({"r", 0, 20}));
  started.properties.traverse_first = "r";
  ContainerNode repeated = subform("r", LayoutKind::Tb, {});
  repeated.children.push_back(field({"f"}));
  repeated.occur = Occur{true, 3, 3, 3};

  struct Case {
    const char* what;
    ContainerNode root;
    std::vector<std::string> on_page, want;
  };
  std::vector<Case> cases;
  cases.push_back({"top first, then left", subform("form1", LayoutKind::Position, positioned),
                   {"B[0]", "C[0]", "D[0]", "A[0]"}, {"-", "A[0]", "D[0]", "C[0]", "B[0]"}});
  cases.push_back({"a tb subform keeps document order", subform("form1", LayoutKind::Tb, flowing),
                   {"Y[0]", "Z[0]"}, {"-", "Z[0]", "Y[0]"}});
  cases.push_back({"a next jump goes ahead of the fields between", subform("form1", LayoutKind::Tb, jump),
                   {"a[0]", "b[0]", "c[0]", "d[0]"}, {"-", "a[0]", "c[0]", "d[0]", "b[0]"}});
  cases.push_back({"a protected widget keeps its place", subform("form1", LayoutKind::Tb, guarded),
                   {"b[0]", "p[0]", "a[0]"}, {"-", "a[0]", "p[0]", "b[0]"}});
  std::vector<TemplateItem> holder;
  holder.emplace_back(started);
  cases.push_back({"first starts at the third child; the rest follow at the end",
                   subform("form1", LayoutKind::Tb, holder), {"s[0].p[0]", "s[0].q[0]", "s[0].r[0]"},
                   {"-", "s[0].r[0]", "s[0].p[0]", "s[0].q[0]"}});
  std::vector<TemplateItem> rows;
  rows.emplace_back(repeated);
  cases.push_back({"instances in order", subform("form1", LayoutKind::Tb, rows),
                   {"r[2].f[0]", "r[0].f[0]", "r[1].f[0]"}, {"-", "r[0].f[0]", "r[1].f[0]", "r[2].f[0]"}});
  for (const Case& c : cases) EXPECT_EQ(tab(c.root, c.on_page), c.want) << c.what;
}

TEST(TabOrder, WidgetsStayOnTheirPagesAndSharedPathsGoInPageOrder) {
  // Two widgets share x's path (a field cut across pages): the field node
  // takes the first in page order, the other is in no tab list and keeps its
  // place. Items never move between pages.
  std::vector<TemplateItem> children;
  children.push_back(field({"x", 0, 50}));
  children.push_back(field({"y", 0, 10}));
  XfaForm form;
  form.root = subform("form1", LayoutKind::Position, std::move(children));
  std::vector<LaidOutPage> pages(2);
  pages[0].items.push_back(widget("form1[0].x[0]"));
  pages[1].items.push_back(widget("form1[0].x[0]"));
  pages[1].items.push_back(widget("form1[0].y[0]"));
  apply_tab_order(form, nullptr, TemplateItem(ContainerNode(form.root)), nullptr, pages);
  EXPECT_EQ(page_order(pages[0]), (std::vector<std::string>{"form1[0].x[0]"}));
  EXPECT_EQ(page_order(pages[1]), (std::vector<std::string>{"form1[0].x[0]", "form1[0].y[0]"}));
  // On one page [x, y, x]: the first x is the field's; top-first order puts
  // y ahead of it, and the second x stays last.
  pages.erase(pages.begin());
  pages[0].items.push_back(widget("form1[0].x[0]"));
  apply_tab_order(form, nullptr, TemplateItem(ContainerNode(form.root)), nullptr, pages);
  EXPECT_EQ(page_order(pages[0]), (std::vector<std::string>{"form1[0].y[0]", "form1[0].x[0]", "form1[0].x[0]"}));
}

TEST(TabOrder, References) {
  std::vector<TemplateItem> inner;
  inner.push_back(field({"f", 0, 0}));
  inner.push_back(field({"f", 0, 10}));
  std::vector<TemplateItem> children;
  children.emplace_back(subform("s", LayoutKind::Tb, std::move(inner)));
  children.push_back(field({"g", 0, 20}));
  XfaForm form;
  form.root = subform("form1", LayoutKind::Tb, std::move(children));
  TraversalTree tree;
  tree.form = &form;
  // The tree borrows names from the items, which must outlive it.
  const std::vector<TemplateItem> top = {TemplateItem(ContainerNode(form.root))};
  build_traversal_tree(tree, top, {0}, std::nullopt, "", true, 0);
  ASSERT_EQ(tree.nodes.size(), 5u);  // form1, s, f, f, g
  struct Case {
    std::uint64_t from;
    const char* reference;
    std::optional<std::uint64_t> want;
  };
  for (const Case& c : std::vector<Case>{{0, "s.f[1]", 3},
                                         {0, "s.f[+1]", 3},
                                         {0, "s.f[]", std::nullopt},
                                         {0, "s . f", 2},
                                         {2, "g", 4},  // found from an ancestor
                                         {0, "#field", 4},
                                         {1, "#field[1]", 3},
                                         {0, "#subform", 1},
                                         {0, "#nothing", std::nullopt},
                                         {0, "s.g", std::nullopt}}) {
    EXPECT_EQ(resolve_traverse_ref(tree, c.from, c.reference), c.want) << c.reference;
  }
}

}  // namespace
}  // namespace varnosta::xfa
