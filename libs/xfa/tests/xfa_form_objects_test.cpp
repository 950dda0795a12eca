/*
 * Loads small templates, builds the tree of form objects from them and compares nodes, collected
 * scripts and limits with written-out expectations. Most tests go through build, which parses
 * template and data, copies the root subform and runs the tree builder over the copy. The builder
 * is both input and output: form, data and overrides go in, while scripts, byte count, object
 * count and the truncated flag build up in it during the walk. The limit tests use that by
 * presetting the counters instead of building huge forms.
 */
#include "xfa/form_objects.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

constexpr const char* tns = "http://www.xfa.org/schema/xfa-template/3.3/";

// A template that does not load is a non-fatal failure here: the error text is recorded and an
// empty form returned, so the calling test runs on and its later checks fail as well.
XfaForm load(std::string_view body) {
  auto r = load_template(std::string("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"") + tns +
                         "\">" + std::string(body) + "</template></xdp:xdp>");
  EXPECT_TRUE(r.has_value()) << (r ? "" : fmt_xfa_error(r.error()));
  return r ? std::move(r->form) : XfaForm{};
}

// Empty text means no data at all and gives nullopt, which build turns into a null data pointer.
// That differs from a packet whose data element is empty.
std::optional<XfaDataNode> data_of(std::string_view inner) {
  if (inner.empty()) return std::nullopt;
  return parse_datasets_packet(std::string("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                           "<xfa:data>") +
                               std::string(inner) + "</xfa:data></xfa:datasets>");
}

// The form's root walked as a copy, as the script runner does.
struct Built {
  // The builder keeps pointers to form and data in this same object, so a filled Built must stay
  // at its address.
  XfaForm form;
  std::optional<XfaDataNode> data;
  std::vector<TemplateItem> top;
  FormObjectTreeBuilder builder;
  std::vector<FormObjectNode> nodes;
};

// Returned through a unique_ptr so that handing it to the test does not move the members the
// builder points to.
std::unique_ptr<Built> build(std::string_view body, std::string_view data = "", XfaOverrides overrides = {}) {
  auto b = std::make_unique<Built>();
  b->form = load(body);
  b->data = data_of(data);
  b->top.emplace_back(b->form.root);
  b->builder.form = &b->form;
  b->builder.data = b->data ? &*b->data : nullptr;
  b->builder.overrides = std::move(overrides);
  // The walk visits the copy in top, not form.root, so the builder must be given the copy after
  // top is filled and before the tree is built.
  index_copied_root(b->builder, *b->top.front().subform());
  // An empty parent path at level 0 makes the root itself the first node, with a path such as
  // form1[0]. The limit tests start one level lower, with "f[0]" and 1.
  b->nodes = build_form_object_tree(b->builder, b->top, "", 0);
  return b;
}

// Every node depth first: path, tab, label, tab, value.
void flatten(const std::vector<FormObjectNode>& nodes, std::vector<std::string>& out) {
  for (const FormObjectNode& n : nodes) {
    out.push_back(n.path + "\t" + n.label + "\t" + n.value);
    flatten(n.children, out);
  }
}

// A parent is compared before its children, so a path shared by a subform and its unnamed draws
// yields the subform. The pointer leads into the given tree and is null when no node has the path.
const FormObjectNode* find(const std::vector<FormObjectNode>& nodes, std::string_view path) {
  for (const FormObjectNode& n : nodes) {
    if (n.path == path) return &n;
    if (const FormObjectNode* inner = find(n.children, path)) return inner;
  }
  return nullptr;
}

TEST(XfaFormObjects, InstancesOfRepeatedSubforms) {
  struct Case {
    const char* occur;
    int groups;  // data groups named "row" under form1
    // Expected instance_index values, in tree order.
    std::vector<std::uint64_t> indexes;
    // Empty stands for an unbounded max, written -1 in the template.
    std::optional<std::uint64_t> max;
    bool repeatable;
  };
  // The counts fit this rule: the larger of initial and the number of data groups, cut to max, and
  // at least one. With max 3 and initial 1, four groups give 3 instances and two groups give 2;
  // with initial 2 and no data there are 2.
  const std::vector<Case> cases = {
      // The data count does not raise the count past max.
      {"<occur max=\"3\" initial=\"1\"/>", 4, {0, 1, 2}, 3, true},
      {"<occur max=\"3\" initial=\"1\"/>", 2, {0, 1}, 3, true},
      {"<occur max=\"3\" initial=\"2\"/>", 0, {0, 1}, 3, true},
      // Unbounded without data and initial 0: one instance.
      {"<occur max=\"-1\" min=\"0\" initial=\"0\"/>", 0, {0}, std::nullopt, true},
      {"<occur max=\"-1\"/>", 5, {0, 1, 2, 3, 4}, std::nullopt, true},
      // max 1: the data is not counted.
      {"", 4, {0}, 1, false},
  };
  for (const Case& c : cases) {
    std::string data = "<form1>";
    // The values v0, v1 and so on differ, so an instance reading a neighbour's group would show.
    for (int i = 0; i < c.groups; ++i) data += "<row><a>v" + std::to_string(i) + "</a></row>";
    data += "</form1>";
    const auto b = build(std::string("<subform name=\"form1\"><subform name=\"head\"/><subform name=\"row\">") +
                             c.occur + "<field name=\"a\"/></subform></subform>",
                         c.groups > 0 ? data : "");
    ASSERT_EQ(b->nodes.size(), 1u);
    std::vector<std::uint64_t> indexes;
    for (const FormObjectNode& n : b->nodes[0].children) {
      // The subform "head" stands before the rows, so row[0] is the second child. This shows that
      // instance_index counts among the rows and is not the position in the parent.
      if (n.label != "row") continue;
      indexes.push_back(n.instance_index);
      EXPECT_EQ(n.path, "form1[0].row[" + std::to_string(n.instance_index) + "]");
      EXPECT_EQ(n.max, c.max) << c.occur;
      EXPECT_EQ(n.repeatable, c.repeatable) << c.occur;
      ASSERT_EQ(n.children.size(), 1u);
      // Each instance reads its own data group.
      if (c.groups > 0) {
        EXPECT_EQ(n.children[0].value, "v" + std::to_string(n.instance_index)) << c.occur;
      }
    }
    EXPECT_EQ(indexes, c.indexes) << c.occur << " with " << c.groups << " groups";
    // Stopping at the template's own max is not a cut; the flag is for the builder's limits.
    EXPECT_FALSE(b->builder.truncated);
  }
}

TEST(XfaFormObjects, ValuesPresenceAndAccess) {
  // Overrides are keyed by the full path with indexes. Two of them meet an attribute in the
  // template and must win over it: locked goes from protected to readOnly, and s from hidden to
  // invisible.
  XfaOverrides overrides;
  overrides.access["form1[0].locked[0]"] = "readOnly";
  overrides.presence["form1[0].locked[0]"] = "hidden";
  overrides.presence["form1[0].s[0]"] = "invisible";
  overrides.presence["form1[0]"] = "hidden";  // the draws' path: they are unnamed and take none
  overrides.presence["form1[0].g[0]"] = "inactive";
  const auto b = build(
      "<subform name=\"form1\">"
      "<field name=\"a\"><value><text>default</text></value></field>"
      "<field name=\"blank\"><value><text> kept </text></value></field>"
      "<field name=\"locked\" access=\"protected\"/>"
      "<field name=\"when\"><bind><picture>date{DD/MM/YYYY}</picture></bind></field>"
      "<field name=\"list\"><ui><choiceList/></ui><items><text>One</text><text>Two</text></items>"
      "<items save=\"1\"><text>1</text><text>2</text></items><value><text>Two</text></value></field>"
      "<field><format><picture>num{9}</picture></format></field>"
      "<field/>"
      "<draw><value><text>Title</text></value></draw><draw/>"
      "<subform name=\"s\" presence=\"hidden\"/>"
      "<exclGroup name=\"g\">"
      "<field name=\"x\"><items><text>A</text></items></field>"
      "<field name=\"y\"><items><text>B</text></items></field>"
      "<field name=\"z\"/></exclGroup>"
      "<exclGroup name=\"h\"><field name=\"x\"><items><text>A</text></items>"
      "<items save=\"1\"><text>a</text></items></field></exclGroup>"
      "</subform>",
      "<form1><a> from data </a><blank>   </blank><when>05/03/2024</when><g>B</g><h>a</h></form1>", overrides);
  std::vector<std::string> rows;
  flatten(b->nodes, rows);
  // Rows follow template order, each parent before its children. Data and default texts come out
  // trimmed, and the bind picture DD/MM/YYYY turns 05/03/2024 into 2024-03-05. In group g the data
  // B matches the item of y, so y carries B while x and z stay empty.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "form1[0]\tform1\t",
                      "form1[0].a[0]\ta\tfrom data",
                      // Blank data: the template default.
                      "form1[0].blank[0]\tblank\tkept",
                      "form1[0].locked[0]\tlocked\t",
                      "form1[0].when[0]\twhen\t2024-03-05",
                      // The display item in the data's form.
                      "form1[0].list[0]\tlist\t2",
                      // Unnamed fields count as "field".
                      "form1[0].field[0]\tfield\t",
                      "form1[0].field[1]\tfield\t",
                      // Unnamed draws take the subform's path.
                      "form1[0]\tdraw\tTitle",
                      "form1[0]\tdraw\t",
                      "form1[0].s[0]\ts\t",
                      "form1[0].g[0]\tg\tB",
                      "form1[0].g[0].x[0]\tx\t",
                      "form1[0].g[0].y[0]\ty\tB",
                      "form1[0].g[0].z[0]\tz\t",
                      // A member with saved items is on by its saved item.
                      "form1[0].h[0]\th\ta",
                      "form1[0].h[0].x[0]\tx\ta",
                  }));
  const std::vector<FormObjectNode>& kids = b->nodes[0].children;
  // Fatal, because the checks below reach up to kids[11]. The order is a, blank, locked, when,
  // list, two unnamed fields, two draws, s, g, h.
  ASSERT_EQ(kids.size(), 12u);
  EXPECT_EQ(b->nodes[0].presence, "hidden");  // named root: the override holds
  EXPECT_EQ(kids[2].access, "readOnly");
  EXPECT_EQ(kids[2].presence, "hidden");
  EXPECT_EQ(kids[0].access, "open");
  EXPECT_EQ(kids[5].format_picture, "num{9}");
  EXPECT_EQ(kids[0].format_picture, std::nullopt);
  // The draws share the path form1[0], whose override is hidden, yet stay visible. Presence is
  // therefore the node's own and is not inherited from the hidden root.
  for (int i : {7, 8}) {
    EXPECT_EQ(kids[i].kind, FormObjectKind::Draw);
    EXPECT_EQ(kids[i].presence, "visible");
    EXPECT_EQ(kids[i].format_picture, std::nullopt);
  }
  EXPECT_EQ(kids[9].presence, "invisible");
  EXPECT_EQ(kids[10].presence, "inactive");
  EXPECT_EQ(kids[10].kind, FormObjectKind::ExclGroup);
  EXPECT_EQ(kids[11].presence, "visible");
  // Without data every member of a group is empty, its default aside.
  const auto no_data = build("<subform name=\"f\"><exclGroup name=\"g\"><field name=\"x\"><items><text>A</text>"
                             "</items><value><text>A</text></value></field></exclGroup></subform>");
  // The default A equals the member's item and would switch it on if defaults counted here.
  EXPECT_EQ(find(no_data->nodes, "f[0].g[0].x[0]")->value, "");
  EXPECT_EQ(find(no_data->nodes, "f[0].g[0]")->value, "");
}

TEST(XfaFormObjects, ScriptsInCollectionOrder) {
  const auto b = build(
      "<subform name=\"f\"><event activity=\"initialize\"><script contentType=\"application/x-javascript\">"
      "this.x = 1;</script></event>"
      "<field name=\"a\"><event activity=\"change\"><script>  </script></event>"
      "<event activity=\"exit\"><script>$ = 2</script></event>"
      "<calculate><script> \n </script></calculate>"
      "<validate><message><text name=\"scriptTest\">Too big</text></message><script>$ lt 10</script></validate>"
      "</field><area name=\"ar\"><field name=\"b\"><calculate><script>1 + 1</script></calculate></field></area>"
      "</subform>");
  // Scripts of blanks alone, here the change event and the calculate, leave no entry. An object's
  // scripts come before those of its children, and the area adds a path step of its own. The
  // fourth member is false for the script with a JavaScript type and true for those without
  // contentType, which XFA reads as FormCalc. The last one is the message text named scriptTest.
  std::vector<FormScriptEntry> expected = {
      {"f[0]", "initialize", "this.x = 1;", false, std::nullopt},
      {"f[0].a[0]", "exit", "$ = 2", true, std::nullopt},
      {"f[0].a[0]", "validate", "$ lt 10", true, "Too big"},
      {"f[0].ar[0].b[0]", "calculate", "1 + 1", true, std::nullopt},
  };
  EXPECT_EQ(b->builder.scripts, expected);
  // The lengths of the four kept scripts, 28 in all; blank scripts and the message text do not
  // count.
  EXPECT_EQ(b->builder.script_bytes, 11u + 5 + 7 + 5);
  EXPECT_FALSE(b->builder.truncated);
}

TEST(XfaFormObjects, LimitsCutTheBuildShort) {
  // Below f stand a, b, c and five instances of r, which makes 8 objects. The root is not walked
  // here and does not count. The scripts "one" and "two" have 3 bytes each.
  const XfaForm form = load(
      "<subform name=\"f\"><field name=\"a\"><event activity=\"exit\"><script>one</script></event>"
      "<calculate><script>two</script></calculate></field><field name=\"b\"/><field name=\"c\"/>"
      "<subform name=\"r\"><occur max=\"-1\" initial=\"5\"/></subform></subform>");
  const std::vector<TemplateItem>& items = form.root.children;
  struct Case {
    const char* name;
    // Values the builder's counters start from, as if that much had been built already.
    std::uint64_t objects, scripts, bytes;
    std::size_t nodes;
    // Size of the script list afterwards, the preset entries included.
    std::size_t entries;
    bool truncated;
  };
  // With 6 objects left, a, b, c and r[0] to r[2] fit, hence 4 + 2 nodes. With 3 bytes left, "one"
  // fills the limit exactly and "two" is dropped. With 6 left both fit, and reaching the limit
  // without passing it sets no flag.
  const std::vector<Case> cases = {
      {"no limit reached", 0, 0, 0, 4 + 4, 2, false},
      // The 200,001st object is not built; those before stay.
      {"objects", max_form_objects - 1, 0, 0, 1, 2, true},
      {"objects at the limit", max_form_objects, 0, 0, 0, 0, true},
      // Instances past the first count as objects too.
      {"instances", max_form_objects - 6, 0, 0, 4 + 2, 2, true},
      // An object whose turn comes at 20,000 scripts adds none.
      {"scripts", 0, max_form_scripts, 0, 8, max_form_scripts, true},
      // The script that would pass 64 MiB and the later ones of that
      // object are left out.
      {"bytes", 0, 0, max_form_script_bytes - 3, 8, 1, true},
      {"bytes exactly at the limit", 0, 0, max_form_script_bytes - 6, 8, 2, false},
  };
  for (const Case& c : cases) {
    // A fresh builder for each case, since counters, scripts and the truncated flag carry over
    // from one walk to the next.
    FormObjectTreeBuilder builder;
    builder.form = &form;
    builder.object_count = c.objects;
    builder.scripts.resize(c.scripts);
    builder.script_bytes = c.bytes;
    const std::vector<FormObjectNode> nodes = build_form_object_tree(builder, items, "f[0]", 1);
    std::size_t instances = 0;
    for (const FormObjectNode& n : nodes) instances += n.label == "r" ? 1 : 0;
    EXPECT_EQ(nodes.size(), c.nodes) << c.name;
    EXPECT_EQ(builder.scripts.size(), c.entries) << c.name;
    EXPECT_EQ(builder.truncated, c.truncated) << c.name;
    // Running out of scripts or bytes must not cost nodes, so all five instances of r are still
    // there.
    if (c.objects == 0) {
      EXPECT_EQ(instances, 5u) << c.name;
    }
  }
  EXPECT_EQ(form_objects_truncated_warning,
            "The form has more than 200000 objects or 20000 scripted events; its scripts see only the first ones");

  // An empty list and a list below 64 levels give nothing and cut nothing.
  FormObjectTreeBuilder builder;
  // One builder serves the three calls below, so the last check on truncated covers them together.
  // Level 64 is still built in full and level 65 gives nothing.
  builder.form = &form;
  EXPECT_TRUE(build_form_object_tree(builder, {}, "", 0).empty());
  EXPECT_TRUE(build_form_object_tree(builder, items, "f[0]", 65).empty());
  EXPECT_EQ(build_form_object_tree(builder, items, "f[0]", 64).size(), 8u);
  EXPECT_FALSE(builder.truncated);

  // 1,000 instances at most, whatever the data holds.
  const auto many = build("<subform name=\"f\"><subform name=\"r\"><occur max=\"-1\" initial=\"1500\"/></subform></subform>");
  // The template asks for 1,500 instances and the last index is 999.
  EXPECT_EQ(many->nodes[0].children.size(), max_subform_instances);
  EXPECT_EQ(many->nodes[0].children.back().path, "f[0].r[999]");
}

TEST(XfaFormObjects, WhetherTheFormHasScripts) {
  struct Case {
    const char* body;
    bool has;
  };
  // A blank script does not count. Scripts in an area, subform or exclusion group are found,
  // nested ones and those of unnamed containers too.
  const std::vector<Case> cases = {
      {"<field name=\"a\"/><draw name=\"d\"/>", false},
      {"<field name=\"a\"><event activity=\"click\"><script> \t</script></event></field>", false},
      {"<field name=\"a\"><calculate><script>1</script></calculate></field>", true},
      {"<field name=\"a\"><validate><script>true</script></validate></field>", true},
      {"<subform name=\"s\"><event activity=\"ready\"><script>x</script></event></subform>", true},
      {"<area><subform><field><event activity=\"exit\"><script>x</script></event></field></subform></area>", true},
      {"<exclGroup><event activity=\"change\"><script>x</script></event></exclGroup>", true},
      {"<exclGroup><field><calculate><script>x</script></calculate></field></exclGroup>", true},
  };
  for (const Case& c : cases) {
    const XfaForm form = load(std::string("<subform name=\"f\">") + c.body + "</subform>");
    EXPECT_EQ(form_has_scripts(form.root.children, 1), c.has) << c.body;
  }
  // Past 64 levels nothing is looked at.
  const XfaForm form = load("<subform name=\"f\"><field><calculate><script>x</script></calculate></field></subform>");
  // The field stands directly in the list passed in, so it is examined at level 64 and skipped at
  // 65.
  EXPECT_TRUE(form_has_scripts(form.root.children, 64));
  EXPECT_FALSE(form_has_scripts(form.root.children, 65));
  EXPECT_TRUE(field_has_scripts(*form.root.children[0].field()));
  FieldNode blank;
  // Set by hand rather than loaded, so the blank text surely reaches field_has_scripts and the
  // check for blanks is its own.
  blank.validate = EventScript{"validate", "  ", true};
  EXPECT_FALSE(field_has_scripts(blank));
}

TEST(XfaFormObjects, EmptyObject) {
  const FormObjectNode a = new_empty_form_object();
  const FormObjectNode b = new_empty_form_object();
  EXPECT_EQ(a.kind, FormObjectKind::Empty);
  // Presence and access are empty here, unlike a built field, which has "open" for access when the
  // template gives none.
  EXPECT_TRUE(a.label.empty() && a.path.empty() && a.value.empty() && a.presence.empty() && a.access.empty());
  EXPECT_TRUE(a.children.empty());
  EXPECT_EQ(a.format_picture, std::nullopt);
  EXPECT_EQ(a.max, std::nullopt);
  EXPECT_EQ(a.min, 0u);
  EXPECT_EQ(a.instance_index, 0u);
  EXPECT_FALSE(a.numeric || a.repeatable);
  ASSERT_NE(a.script_properties, nullptr);
  // Two objects must not share one property store, or a property set on one would appear on the
  // other.
  EXPECT_NE(a.script_properties, b.script_properties);
  EXPECT_EQ(*a.script_properties, ScriptProperties{});
}

}  // namespace
}  // namespace varnosta::xfa
