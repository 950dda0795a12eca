// Whole forms laid out into pages: page areas, fields by kind, repeated
// subforms and tables, the flow across content areas and the cuts.
#include "xfa/layout_form.hpp"

#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

const std::string ns = "http://www.xfa.org/schema/xfa-template/3.3/";

std::string form_text(const std::string& body) { return "<template xmlns='" + ns + "'>" + body + "</template>"; }

std::string data_text(const std::string& body) {
  return "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>" + body +
         "</xfa:data></xfa:datasets>";
}

// Runs the whole path from template text to pages: load, prepare the instance, parse the data, lay
// out. A load error is passed on, so a failing test can print it. Empty data means that no data
// tree is given at all, which is not the same as an empty one.
std::expected<LaidOutForm, XfaError> lay_out(const std::string& body, const std::string& data = "") {
  auto loaded = load_template(form_text(body));
  if (!loaded) return std::unexpected(loaded.error());
  const FormInstance instance = prepare_form_instance(loaded->form, XfaOverrides{});
  // Declared out here because layout_form gets a pointer to it, so the tree has to live until that
  // call returns.
  std::optional<XfaDataNode> parsed;
  if (!data.empty()) parsed = parse_datasets_packet(data_text(data));
  return layout_form(instance, parsed ? &*parsed : nullptr, XfaOverrides{});
}

// The pointers lead into the page, so the laid out form must outlive them. Only widgets lying
// directly on the page are listed, in page order.
std::vector<const WidgetRecord*> widgets(const LaidOutPage& page) {
  std::vector<const WidgetRecord*> out;
  for (const PageItem& item : page.items) {
    if (const auto* w = std::get_if<Widget>(&item.item)) out.push_back(w->record.get());
  }
  return out;
}

// Collects the text in page order and looks inside view limits and rotated groups, so a test can
// compare what is shown without caring how it is wrapped.
std::vector<std::string> texts(const std::vector<PageItem>& items) {
  std::vector<std::string> out;
  for (const PageItem& item : items) {
    if (const auto* r = std::get_if<TextRun>(&item.item)) out.push_back(r->text);
    if (const auto* v = std::get_if<ViewLimited>(&item.item)) {
      // The inner item is copied into a list of one so that the same function can read it. The
      // strings come from a temporary result and can be moved.
      for (std::string& t : texts({*v->inner})) out.push_back(std::move(t));
    }
    if (const auto* g = std::get_if<RotatedGroup>(&item.item)) {
      for (std::string& t : texts(g->group->items)) out.push_back(std::move(t));
    }
  }
  return out;
}

// A repeating subform with one fixed-height instance per `rows` entry.
std::string rows_body(const std::string& page_set, int rows, double row_h, const std::string& root_attrs = "") {
  // The minimum and initial counts are both set to the number of rows, so that many rows appear
  // without any data. The maximum of -1 means no upper bound.
  return "<subform name='form1' layout='tb'" + root_attrs + ">" + page_set +
         "<subform name='row' layout='tb' h='" + std::to_string(row_h) + "pt' w='200pt'><occur min='" +
         std::to_string(rows) + "' max='-1' initial='" + std::to_string(rows) + "'/>"
         "<field name='v' w='100pt' h='10pt'/></subform></subform>";
}

TEST(LayoutForm, PageAreasInTurn) {
  const std::string a1 =
      "<pageArea name='A'><occur max='1'/><contentArea x='0' y='0' w='600pt' h='700pt'/><medium short='612pt' long='792pt'/></pageArea>";
  const std::string b_any = "<pageArea name='B'><contentArea x='0' y='0' w='600pt' h='700pt'/><medium short='612pt' long='792pt'/></pageArea>";
  const std::string b2 =
      "<pageArea name='B'><occur max='2'/><contentArea x='0' y='0' w='600pt' h='700pt'/><medium short='612pt' long='792pt'/></pageArea>";
  const std::string c3 =
      "<pageArea name='C'><occur min='3' max='-1'/><contentArea x='0' y='0' w='600pt' h='700pt'/><medium short='612pt' long='792pt'/></pageArea>";
  struct Case {
    std::string page_set;
    int rows;
    std::string root_attrs;
    std::vector<std::string> names;
  };
  // A may be used once, then B takes over. In the second case A and B together allow three pages,
  // and B goes on beyond its maximum to hold all five rows. C appears three times for one row
  // because of its minimum, and even a hidden form gets its A page and the three C pages.
  const std::vector<Case> cases = {
      {a1 + b_any, 3, "", {"A", "B", "B"}},
      {a1 + b2, 5, "", {"A", "B", "B", "B", "B"}},
      {c3, 1, "", {"C", "C", "C"}},
      {a1 + c3, 1, " presence='hidden'", {"A", "C", "C", "C"}},
  };
  for (const Case& c : cases) {
    // Rows of 600 pt: one per 700 pt content area.
    auto laid = lay_out(rows_body("<pageSet>" + c.page_set + "</pageSet>", c.rows, 600, c.root_attrs));
    ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
    std::vector<std::string> names;
    for (const LaidOutPage& p : laid->pages) names.push_back(p.area_name.value_or("-"));
    EXPECT_EQ(names, c.names) << c.page_set << c.root_attrs;
  }
}

TEST(LayoutForm, DefaultPageAndPageLimit) {
  // Without a page set the form gets a 612 x 792 page with a margin of 36, so the first field
  // starts at (36, 36).
  auto one = lay_out("<subform name='form1' layout='tb'><field name='f' w='100pt' h='20pt'/></subform>");
  ASSERT_TRUE(one) << fmt_xfa_error(one.error());
  ASSERT_EQ(one->pages.size(), 1u);
  EXPECT_EQ(one->pages[0].width, 612);
  EXPECT_EQ(one->pages[0].height, 792);
  const auto w = widgets(one->pages[0]);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(std::pair(w[0]->x, w[0]->y), std::pair(36.0, 36.0));
  EXPECT_EQ(w[0]->som_path, "form1[0].f[0]");

  // 500 rows of 700 pt fill 500 pages; one more fails the whole layout.
  EXPECT_TRUE(lay_out(rows_body("", 500, 700)));
  // The default content area is 720 pt high, so each 700 pt row needs a page to itself.
  auto over = lay_out(rows_body("", 501, 700));
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form lays out to more than 500 pages");
}

TEST(LayoutForm, PageCountInPlainRotatedAndViewLimitedDraws) {
  // This character stands for the number of pages. The number isn't known until the last page
  // exists, so it has to be filled in afterwards on pages already made, and also inside rotated
  // groups and view limits.
  const std::string mark = "\xEE\x80\x80";
  const std::string page_set =
      "<pageSet><pageArea name='P'><contentArea x='0' y='0' w='600pt' h='700pt'/><medium short='612pt' long='792pt'/>"
      "<draw x='10pt' y='720pt' w='100pt' h='20pt'><value><text>of " + mark + "</text></value></draw>"
      "<draw x='10pt' y='750pt' w='100pt' h='20pt' rotate='90'><value><text>r" + mark + "</text></value></draw>"
      "<draw x='200pt' y='720pt' w='100pt' h='20pt' relevant='-print'><value><text>s" + mark + "</text></value></draw>"
      "</pageArea></pageSet>";
  // A 600 pt row leaves no room for another in 700 pt, so four rows make the four pages that the
  // texts below name.
  auto laid = lay_out(rows_body(page_set, 4, 600));
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  ASSERT_EQ(laid->pages.size(), 4u);
  for (const LaidOutPage& p : laid->pages) {
    EXPECT_EQ(texts(p.items), (std::vector<std::string>{"of 4", "r4", "s4"}));
    bool rotated = false, limited = false;
    for (const PageItem& item : p.items) {
      if (const auto* g = std::get_if<RotatedGroup>(&item.item)) {
        rotated = true;
        // 100 x 20 turned a quarter about (10, 750): from 650 to 750.
        EXPECT_EQ(std::pair(g->group->top, g->group->bottom), std::pair(650.0, 750.0));
      }
      // A relevant of "-print" leaves the draw on screen only.
      if (const auto* v = std::get_if<ViewLimited>(&item.item)) limited = v->screen == 1 && v->print == 0;
    }
    EXPECT_TRUE(rotated);
    EXPECT_TRUE(limited);
  }
}

// The static empty record lets a test go on after a wrong widget count without reading past the
// list. Otherwise the reference leads into the form passed in, so the form has to be kept in a
// variable.
const WidgetRecord& only_widget(const LaidOutForm& form) {
  static const WidgetRecord none;
  const auto w = widgets(form.pages.at(0));
  EXPECT_EQ(w.size(), 1u);
  return w.empty() ? none : *w[0];
}

TEST(LayoutForm, FieldKinds) {
  // A check button under a caption on top: the caption takes all but the square.
  auto top = lay_out(
      "<subform name='form1'><field name='c' x='0' y='0' w='40pt' h='30pt'><ui><checkButton/></ui>"
      "<para hAlign='center'/><caption placement='top'><value><text>Yes</text></value></caption></field></subform>");
  ASSERT_TRUE(top) << fmt_xfa_error(top.error());
  const WidgetRecord& square = only_widget(*top);
  // The button is a 10 pt square. Centred in 40 pt it starts at (40 - 10) / 2 = 15, and at the
  // bottom of the 30 pt field at 20. Both are added to the page margin of 36.
  EXPECT_EQ((std::vector<double>{square.x, square.y, square.w, square.h}), (std::vector<double>{36 + 15, 36 + 20, 10, 10}));
  EXPECT_EQ(square.kind.kind, WidgetKind::CheckBox);
  EXPECT_EQ(square.kind.on_value, "1");
  for (const PageItem& item : top->pages[0].items) {
    if (const auto* r = std::get_if<TextRun>(&item.item)) {
      // The caption has the 20 pt above the square, so its baseline has to lie higher than the top
      // of the square.
      EXPECT_LT(r->baseline, 36 + 20);
    }
  }
  auto bare = lay_out(
      "<subform name='form1'><field name='c' x='0' y='0' w='40pt' h='30pt'><ui><checkButton/></ui>"
      "<para hAlign='center'/></field></subform>");
  ASSERT_TRUE(bare);
  // Without a caption the same paragraph setting puts the square at the right end of the field, 40
  // - 10 = 30 from its left edge, and not at 15 as above.
  EXPECT_EQ(only_widget(*bare).x, 36 + 30);

  // nonInteractive draws its value; a button with the same access keeps its widget.
  auto fixed = lay_out(
      "<subform name='form1'><field name='t' x='0' y='0' w='100pt' h='20pt' access='nonInteractive'>"
      "<value><text>Shown</text></value></field>"
      "<field name='b' x='0' y='40pt' w='100pt' h='20pt' access='nonInteractive'><ui><button/></ui>"
      "<caption><value><text>Go</text></value></caption></field></subform>");
  ASSERT_TRUE(fixed);
  const auto fw = widgets(fixed->pages[0]);
  ASSERT_EQ(fw.size(), 1u);
  EXPECT_EQ(fw[0]->kind.kind, WidgetKind::PushButton);
  // The caption of a button goes into the widget as its label. It is not drawn on the page as
  // well, so the only text found below is the value of the other field.
  EXPECT_EQ(fw[0]->kind.label, "Go");
  EXPECT_EQ(texts(fixed->pages[0].items), std::vector<std::string>{"Shown"});

  // A value box 0.5 pt high after the caption: border and caption, no widget.
  auto thin = lay_out(
      "<subform name='form1'><field name='t' x='0' y='0' w='100pt' h='20.5pt'>"
      "<border><edge/></border><caption placement='top' reserve='20pt'><value><text>Cap</text></value></caption>"
      "</field></subform>");
  ASSERT_TRUE(thin);
  EXPECT_TRUE(widgets(thin->pages[0]).empty());
  EXPECT_EQ(texts(thin->pages[0].items), std::vector<std::string>{"Cap"});
  // More than the one caption run must be there, which shows that the border was drawn even though
  // the widget was left out.
  EXPECT_GT(thin->pages[0].items.size(), 1u);

  // Two unnamed fields get two names made from "field".
  auto unnamed = lay_out("<subform name='form1' layout='tb'><field w='50pt' h='20pt'/><field w='50pt' h='20pt'/></subform>");
  ASSERT_TRUE(unnamed);
  const auto uw = widgets(unnamed->pages[0]);
  ASSERT_EQ(uw.size(), 2u);
  // PDF widgets under one name belong to one field and would share a value, so unnamed fields need
  // names that differ.
  EXPECT_NE(uw[0]->field_name, uw[1]->field_name);
  EXPECT_TRUE(uw[0]->field_name.starts_with("field"));
}

TEST(LayoutForm, DataReachesFieldsWithoutIds) {
  // The fields carry no ids, so the data finds them by name and position alone. Six values are
  // given but only four widgets come out, the two radio buttons among them, as the barcode and the
  // nonInteractive field become plain text.
  auto laid = lay_out(
      "<subform name='form1' layout='tb'><field name='name' w='100pt' h='20pt'/>"
      "<field name='when' w='100pt' h='20pt'><ui><dateTimeEdit/></ui><format><picture>date{MM/DD/YYYY}</picture></format></field>"
      "<exclGroup name='pick' layout='tb'><field w='20pt' h='20pt'><ui><checkButton/></ui><items><text>a</text></items></field>"
      "<field w='20pt' h='20pt'><ui><checkButton/></ui><items><text>b</text></items></field></exclGroup>"
      "<field name='code' w='100pt' h='20pt'><ui><barcode/></ui></field>"
      "<field name='fixed' w='100pt' h='20pt' access='nonInteractive'/></subform>",
      "<form1><name>Ada</name><when>2024-03-05</when><pick>b</pick><code>ABC-1</code><fixed>Kept</fixed></form1>");
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  const auto w = widgets(laid->pages[0]);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0]->value, "Ada");
  // The data holds the date with the year first, and the field's picture turns it into month, day,
  // year.
  EXPECT_EQ(w[1]->value, "03/05/2024");
  EXPECT_EQ(w[2]->kind.kind, WidgetKind::Radio);
  // The group has one value, "b". The button that doesn't match gets no value at all, not an empty
  // string.
  EXPECT_EQ(w[2]->value, std::nullopt);
  EXPECT_EQ(w[3]->value, "b");
  // The shared group name is what ties the two buttons together, so that choosing one clears the
  // other.
  EXPECT_EQ(w[2]->kind.group_name, w[3]->kind.group_name);
  EXPECT_EQ(texts(laid->pages[0].items), (std::vector<std::string>{"ABC-1", "Kept"}));
  // Compares the whole list, so an extra warning from one of the other fields would fail the test
  // too.
  EXPECT_EQ(laid->warnings, std::vector<std::string>{"barcode fields show their value as text, not as bars"});
}

// Buttons whose items are saved apart from the shown ones (<items
// save="1">) are on when the data holds the saved item, and carry it as
// their on value, so that what the page shows is what the data says.
TEST(LayoutForm, ButtonsTakeTheirOnValueFromTheSavedItems) {
  auto laid = lay_out(
      "<subform name='form1' layout='tb'>"
      "<exclGroup name='pick' layout='tb'>"
      "<field w='20pt' h='20pt'><ui><checkButton/></ui><items><text>Alpha</text></items>"
      "<items save='1'><text>1</text></items></field>"
      "<field w='20pt' h='20pt'><ui><checkButton/></ui><items><text>Beta</text></items>"
      "<items save='1' presence='hidden'><text>2</text></items></field></exclGroup>"
      "<field name='box' w='20pt' h='20pt'><ui><checkButton/></ui><items><text>Yes</text><text>No</text></items>"
      "<items save='1'><text>Y</text><text>N</text></items></field></subform>",
      "<form1><pick>2</pick><box>Y</box></form1>");
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  const auto w = widgets(laid->pages[0]);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0]->kind.on_value, "1");
  EXPECT_EQ(w[0]->value, std::nullopt);
  // The saved items count even when they are marked hidden; the presence is about showing them,
  // not about using them.
  EXPECT_EQ(w[1]->kind.on_value, "2");
  EXPECT_EQ(w[1]->value, "2");
  EXPECT_EQ(w[2]->kind.kind, WidgetKind::CheckBox);
  EXPECT_EQ(w[2]->value, "Y");
  // The widget lists the saved items, not "Yes" and "No". The first of them, "Y", is the on value
  // that the data is compared with.
  EXPECT_EQ(w[2]->items, (std::vector<std::string>{"Y", "N"}));
}

// Unnamed subforms and areas are transparent to paths: a field inside one
// takes its index among the same-named items of the nearest named
// container, unnamed fields count as "field", and the data binds by that
// index. Unnamed page-area fields share the root's count, under a step
// naming the page that data paths leave out.
TEST(LayoutForm, PathsCountAcrossUnnamedContainers) {
  // The page area's field lies at 750, below the 700 pt content area. It is unnamed, so it takes
  // index 0 of "field" before the form's own unnamed fields are counted.
  const std::string page = "<pageSet><pageArea><contentArea x='0pt' y='0pt' w='600pt' h='700pt'/>"
                           "<medium short='612pt' long='792pt'/><field x='0pt' y='750pt' w='50pt' h='10pt'/>"
                           "</pageArea></pageSet>";
  // Holds only the end of a field tag. Put after "<field" it makes an unnamed field, and after
  // "<field name='a'" a named one.
  const std::string f = " w='100pt' h='20pt'/>";
  struct Case {
    std::string root;
    std::string data;
    std::vector<std::pair<std::string, std::string>> paths_and_values;
  };
  // In the first case the three a fields before s get 0, 1 and 2 although two of them are nested
  // in unnamed subforms. The named s starts again at 0 for its own two, and the one in the area
  // after it goes on with 3. A count kept per unnamed container would give several fields the same
  // path and bind them all to A0.
  const std::vector<Case> cases = {
      {"<subform name='form1' layout='tb'>" + page + "<field name='a'" + f + "<subform layout='tb'><field name='a'" + f +
           "<subform layout='tb'><field name='a'" + f + "<field" + f + "</subform></subform>"
           "<subform name='s' layout='tb'><subform layout='tb'><field name='a'" + f + "</subform><field name='a'" + f +
           "</subform><area><field name='a'" + f + "</area><field" + f + "</subform>",
       "<form1><a>A0</a><a>A1</a><a>A2</a><a>A3</a><s><a>S0</a><a>S1</a></s></form1>",
       {{"#pageArea[0].field[0]", "-"},
        {"form1[0].a[0]", "A0"},
        {"form1[0].a[1]", "A1"},
        {"form1[0].a[2]", "A2"},
        {"form1[0].a[3]", "A3"},
        {"form1[0].field[1]", "-"},
        {"form1[0].field[2]", "-"},
        {"form1[0].s[0].a[0]", "S0"},
        {"form1[0].s[0].a[1]", "S1"}}},
      // An unnamed root: every unnamed field of the form has its own path.
      {"<subform layout='tb'>" + page + "<subform layout='tb'><field" + f + "</subform><subform layout='tb'><field" + f +
           "</subform><field" + f + "</subform>",
       "<field>P</field><field>B1</field><field>B2</field><field>B3</field>",
       {{"#pageArea[0].field[0]", "P"}, {"field[1]", "B1"}, {"field[2]", "B2"}, {"field[3]", "B3"}}},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(c.root, c.data);
    ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
    ASSERT_EQ(laid->pages.size(), 1u);
    std::vector<std::pair<std::string, std::string>> got;
    // A dash marks a widget without a value, which keeps it apart from one whose value is an empty
    // string.
    for (const WidgetRecord* w : widgets(laid->pages[0])) got.emplace_back(w->som_path, w->value.value_or("-"));
    // Sorting makes the result independent of the order on the page. The expected lists are
    // therefore in character order, where "#" comes before letters.
    std::ranges::sort(got);
    EXPECT_EQ(got, c.paths_and_values) << c.root;
  }
}

// The header row is an ordinary row of two texts, and the leader makes it repeat when the table
// goes on to a new page. The item row has a minimum of 0, so its count comes from the data alone.
std::string table_body(bool leader) {
  return std::string("<subform name='form1' layout='tb'>") +
         "<subform name='t' layout='table' columnWidths='100pt 100pt'" + (leader ? "><overflow leader='head'/>" : ">") +
         "<subform name='head' layout='row'><draw w='100pt' h='21.6pt'><value><text>H</text></value></draw>"
         "<draw w='100pt' h='21.6pt'><value><text>V</text></value></draw></subform>"
         "<subform name='item' layout='row'><occur min='0' max='-1'/><field name='a' w='100pt' h='21.6pt'/>"
         "<field name='v' w='100pt' h='21.6pt'/></subform></subform></subform>";
}

// Writes one item per row with its number in both columns, so row 7 holds "r7" and "7".
std::string table_data(int rows) {
  std::string d = "<form1><t>";
  for (int i = 0; i < rows; ++i) d += "<item><a>r" + std::to_string(i) + "</a><v>" + std::to_string(i) + "</v></item>";
  return d + "</t></form1>";
}

TEST(LayoutForm, TableRowsWithLeaderAcrossPages) {
  auto laid = lay_out(table_body(true), table_data(100));
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  // 720 / 21.6 = 33 rows a page, the header first on each: 1 + 32, 1 + 32, 1 + 32, 1 + 4.
  ASSERT_EQ(laid->pages.size(), 4u);
  std::vector<std::size_t> counts;
  for (const LaidOutPage& p : laid->pages) {
    // A data row has two fields and the header has none, so half the widgets is the number of data
    // rows.
    counts.push_back(widgets(p).size() / 2);
    const std::vector<std::string> t = texts(p.items);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front(), "H");
    for (const WidgetRecord* w : widgets(p)) {
      // The content area runs from 36 to 792 - 36 = 756. The small margin allows for rounding when
      // many heights of 21.6 are added up.
      EXPECT_GE(w->y, 36 - 0.01);
      EXPECT_LE(w->y + w->h, 756 + 0.01);
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{32, 32, 32, 4}));
  const WidgetRecord* first = widgets(laid->pages[0])[0];
  EXPECT_EQ(first->value, "r0");
  // The first data row starts right below the header, one row height into the content area.
  EXPECT_NEAR(first->y, 36 + 21.6, 1e-9);
}

TEST(LayoutForm, RepeatedSubformCappedAtAThousand) {
  auto laid = lay_out(table_body(false), table_data(1200));
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  std::size_t rows = 0;
  for (const LaidOutPage& p : laid->pages) rows += widgets(p).size() / 2;
  EXPECT_EQ(rows, 1000u);
  // There is no leader here, so the header takes one place in the whole table: 1001 rows at 33 a
  // page need 31 pages.
  EXPECT_EQ(laid->pages.size(), 31u);
  // The rows left out are reported in a single warning, which names the subform and gives both
  // counts.
  EXPECT_EQ(laid->warnings,
            std::vector<std::string>{"item: the data holds 1200 rows; only the first 1000 are laid out (calculations see "
                                     "those); 1000 is the most one repeating subform lays out"});
}

TEST(LayoutForm, FlowBreaksAndWidths) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t pages;
  };
  const std::string field = "<field name='f' w='100pt' h='20pt'/>";
  // A break before the first content must not leave an empty page behind. With three instances the
  // break after s takes effect once, after the last of them; a break after each one would give
  // four pages instead of two.
  const std::vector<Case> cases = {
      {"breakBefore first on a page", "<subform name='form1' layout='tb'><subform name='s' layout='tb'><breakBefore targetType='pageArea'/>" + field + "</subform></subform>", 1},
      {"breakBefore after content", "<subform name='form1' layout='tb'>" + field + "<subform name='s' layout='tb'><breakBefore targetType='pageArea'/>" + field + "</subform></subform>", 2},
      {"breakAfter once after three", "<subform name='form1' layout='tb'><subform name='s' layout='tb'><occur min='3' max='3' initial='3'/><breakAfter targetType='pageArea'/>" + field + "</subform>" + field + "</subform>", 2},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(c.body);
    ASSERT_TRUE(laid) << c.name << ": " << fmt_xfa_error(laid.error());
    EXPECT_EQ(laid->pages.size(), c.pages) << c.name;
  }
  // The content area is 540 pt wide, from 36 to 576, and both widths ask for more than that. The
  // border has to stop at 576 whether the excess comes from a fixed or a minimum width.
  for (const char* attrs : {"w='800pt'", "minW='600pt'"}) {
    auto wide = lay_out(std::string("<subform name='form1' layout='tb'><subform name='s' layout='tb' ") + attrs +
                        "><border><edge/></border>" + field + "</subform></subform>");
    ASSERT_TRUE(wide);
    double right = 0;
    // A border can come out as four lines or as one box, so the rightmost point is taken over
    // both. The tolerance of 0.5 below leaves room for lines set in by half their thickness.
    for (const PageItem& item : wide->pages[0].items) {
      if (const auto* l = std::get_if<Line>(&item.item)) right = std::fmax(right, std::fmax(l->x1, l->x2));
      if (const auto* b = std::get_if<RoundedBox>(&item.item)) right = std::fmax(right, b->box->x + b->box->w);
    }
    EXPECT_NEAR(right, 576, 0.5) << attrs;
  }
}

TEST(LayoutForm, BorderedSubformOverTwoPages) {
  std::string fields;
  // Fifty fields of 20 pt make 1000 pt, more than the 720 pt of one page and less than two, so the
  // bordered subform has to be split once.
  for (int i = 0; i < 50; ++i) fields += "<field name='f" + std::to_string(i) + "' w='100pt' h='20pt'/>";
  auto laid = lay_out("<subform name='form1' layout='tb'><subform name='s' layout='tb'><border><edge/></border>" + fields +
                      "</subform></subform>");
  ASSERT_TRUE(laid) << fmt_xfa_error(laid.error());
  ASSERT_EQ(laid->pages.size(), 2u);
  for (const LaidOutPage& p : laid->pages) {
    // The border piece comes first, beneath the page's fields.
    ASSERT_FALSE(p.items.empty());
    EXPECT_FALSE(std::holds_alternative<Widget>(p.items.front().item));
  }
  // Splitting a border between fields is normal and gives no warning, unlike the case that
  // follows.
  EXPECT_TRUE(laid->warnings.empty());

  // At 900 pt the draw is higher than a whole content area, so no page can hold it within the
  // border. The layout still succeeds and gives up only the border.
  auto tall = lay_out("<subform name='form1' layout='tb'><subform name='s' layout='tb'><border><edge/></border>"
                      "<draw w='100pt' h='900pt'><value><rectangle/></value></draw></subform></subform>");
  ASSERT_TRUE(tall) << fmt_xfa_error(tall.error());
  EXPECT_EQ(tall->warnings, std::vector<std::string>{"a bordered section holding an item that doesn't fit on its page "
                                                     "is drawn without its border"});
}

// One content area (0, 0, 600, 80) on a started page.
struct SplitFixture {
  LayoutState state;
  SplitFixture() {
    PageArea area;
    area.content_areas.push_back(ContentArea{0, 0, 600, 80});
    state.page_areas = std::make_shared<const std::vector<PageArea>>(std::vector<PageArea>{area});
    // One use counter for each page area. It has to be as long as the list of areas before a page
    // is started.
    state.page_area_uses.assign(1, 0);
    // The tests push items straight on to pages.back(), so a first page has to exist by the time
    // the constructor ends.
    EXPECT_TRUE(start_next_page(state));
  }
};

TEST(LayoutSplit, NestedUnitsMoveTheCutUp) {
  SplitFixture f;
  // The area ends at 80, which falls inside the second unit, so the cut goes up to its top at 40.
  // That falls inside the first unit, so the cut goes up again to 10. Stopping after one step
  // would tear the first unit apart.
  for (const auto& [top, bottom] : {std::pair(10.0, 50.0), std::pair(40.0, 100.0)}) {
    const std::uint64_t at = f.state.pages.back().items.size();
    f.state.pages.back().items.push_back(PageItem{FillRect{0, top, 10, bottom - top}});
    // A candidate names the items that must stay together as a range whose end is not included,
    // along with the height they cover.
    f.state.split_candidates.push_back(SplitCandidate{at, at + 1, top, bottom});
  }
  ASSERT_TRUE(split_across_content_areas(f.state, 0, false, 0, 100));
  ASSERT_EQ(f.state.pages.size(), 2u);
  // With the cut at 10 nothing lies above it, so the first page stays empty and both units move
  // on.
  EXPECT_TRUE(f.state.pages[0].items.empty());
  ASSERT_EQ(f.state.pages[1].items.size(), 2u);
  // Moved up by the cut at 10.
  EXPECT_EQ(std::get<FillRect>(f.state.pages[1].items[0].item).y, 0);
  // The distance between the units is kept: the second one was at 40, and 40 - 10 = 30.
  EXPECT_EQ(std::get<FillRect>(f.state.pages[1].items[1].item).y, 30);
}

TEST(LayoutSplit, CutShapes) {
  // The line covers 100 across in 200 down, so at a height of 80 it has reached x 40. Both parts
  // have to meet there, or the line would show a step.
  const auto [above, below] = split_page_item(PageItem{Line{0, 0, 100, 200, 1, 0, 0, 0, 0}}, 80);
  ASSERT_TRUE(above && below);
  const Line& a = std::get<Line>(above->item);
  const Line& b = std::get<Line>(below->item);
  EXPECT_EQ((std::vector<double>{a.x1, a.y1, a.x2, a.y2}), (std::vector<double>{0, 0, 40, 80}));
  EXPECT_EQ((std::vector<double>{b.x1, b.y1, b.x2, b.y2}), (std::vector<double>{40, 80, 100, 200}));

  auto record = std::make_unique<RoundedBoxRecord>();
  record->y = 0;
  record->h = 120;
  for (double& r : record->radii) r = 5;
  const auto [upper, lower] = split_page_item(PageItem{RoundedBox{std::move(record)}}, 80);
  ASSERT_TRUE(upper && lower);
  const RoundedBoxRecord& u = *std::get<RoundedBox>(upper->item).box;
  const RoundedBoxRecord& l = *std::get<RoundedBox>(lower->item).box;
  // The upper part keeps its top corners and loses the rounding at the cut, where it is marked
  // open so that it doesn't look like a finished box. The lower part is the mirror case, with 120
  // - 80 = 40 pt of height left.
  EXPECT_EQ(std::tuple(u.h, u.open_top, u.open_bottom, u.radii[0], u.radii[2]), std::tuple(80.0, 0, 1, 5.0, 0.0));
  EXPECT_EQ(std::tuple(l.y, l.h, l.open_top, l.open_bottom, l.radii[0], l.radii[2]),
            std::tuple(80.0, 40.0, 1, 0, 0.0, 5.0));

  // A diagonal line laid out across the area bottom continues on the next page.
  SplitFixture f;
  f.state.pages.back().items.push_back(PageItem{Line{0, 0, 100, 200, 1, 0, 0, 0, 0}});
  ASSERT_TRUE(split_across_content_areas(f.state, 0, false, 0, 200));
  // The line is 200 pt high and each area takes 80, so the parts are 80, 80 and 40.
  ASSERT_EQ(f.state.pages.size(), 3u);
  const Line& second = std::get<Line>(f.state.pages[1].items.at(0).item);
  // The middle part covers 80 to 160 of the line, where x runs from 40 to 80. On its page it is
  // moved up by 80 to start at 0.
  EXPECT_EQ((std::vector<double>{second.x1, second.y1, second.x2, second.y2}), (std::vector<double>{40, 0, 80, 80}));
}

}  // namespace
}  // namespace varnosta::xfa
