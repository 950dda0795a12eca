/*
 * Checks what a form takes from its PDF: pictures in the catalog's XFAImages name tree, and
 * presence and access overrides kept under the AcroForm. The PDFs are built in memory from lists
 * of object bodies, numbered from 1 in list order, so references inside the texts depend on that
 * order. The forms are put together from nodes by small helpers. read_xfa_images then fills
 * pictures into the form it is given, while prepare_form_instance returns a changed copy.
 */
#include "pdf/document.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "xfa/form_inputs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

using pdf_testing::make_pdf;
using pdf_testing::open_text;

// Length counts data alone, without the line break ahead of endstream. extra adds dictionary
// entries, such as a Filter.
std::string stream(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

// Each kept value must be a reference, since it is dereferenced unchecked. The map's order makes
// the list sorted by name.
std::vector<std::string> names_of(const std::map<std::string, pdf::CosObject>& kept) {
  std::vector<std::string> out;
  for (const auto& [name, value] : kept) out.push_back(name + "=" + value.as_reference()->text());
  return out;
}

TEST(XfaKeptPictures, NameTreeWithinItsLimits) {
  // A Kids loop back to the root, a name used twice, an odd Names array.
  pdf::CosDocument looped = open_text(make_pdf({"<< /Type /Catalog /Names << /XFAImages 2 0 R >> >>",
                                                "<< /Kids [3 0 R 2 0 R 3 0 R] >>",
                                                "<< /Names [(a) 4 0 R (a) 5 0 R (b) 5 0 R (odd)] >>", stream("AAAA"),
                                                stream("BB")}));
  // The first reference stays for a, so 4 0 R wins over 5 0 R, and (odd) has no value after it and
  // gives no entry.
  EXPECT_EQ(names_of(read_kept_pictures(looped)), (std::vector<std::string>{"a=4 0 R", "b=5 0 R"}));

  // A chain of Kids from depth 0: a name at depth 32 is read, one at 33 not.
  std::vector<std::string> bodies{"<< /Type /Catalog /Names 2 0 R >>", "<< /XFAImages 3 0 R >>"};
  for (int depth = 0; depth <= 33; ++depth) {
    // Two bodies exist before the loop, so depth 0 is object 3 and depth 33 is object 36, the
    // last. Object 40 doesn't exist: the tree is read without looking the pictures up.
    const int self = static_cast<int>(bodies.size()) + 1;
    std::string names = depth == 32 ? "/Names [(ok) 40 0 R] " : depth == 33 ? "/Names [(deep) 40 0 R] " : "";
    bodies.push_back("<< " + names + (depth < 33 ? "/Kids [" + std::to_string(self + 1) + " 0 R]" : "") + " >>");
  }
  pdf::CosDocument deep = open_text(make_pdf(bodies));
  EXPECT_EQ(names_of(read_kept_pictures(deep)), (std::vector<std::string>{"ok=40 0 R"}));

  pdf::CosDocument none = open_text(make_pdf({"<< /Type /Catalog /Names << /Dests 2 0 R >> >>", "<< >>"}));
  EXPECT_TRUE(read_kept_pictures(none).empty());
}

// An item with an href and no data is a picture still to be filled from the file.
TemplateItem image_draw(std::string href, std::vector<std::uint8_t> data = {}) {
  DrawNode draw;
  TemplateImage image;
  image.href = std::move(href);
  image.data = std::move(data);
  draw.value = image;
  return TemplateItem(std::move(draw));
}

// The item must be a draw that holds an image; std::get throws for another kind of value.
std::string data_of(const TemplateItem& item) {
  const auto& image = std::get<TemplateImage>(item.draw()->value);
  return std::string(image.data.begin(), image.data.end());
}

TEST(XfaKeptPictures, FillsImageValuesByHref) {
  // Object 2 can be decoded, object 3 names a filter that doesn't exist, and object 4 is a number
  // instead of a stream.
  pdf::CosDocument doc = open_text(make_pdf(
      {"<< /Type /Catalog /Names << /XFAImages << /Names [(a) 2 0 R (bad) 3 0 R (num) 4 0 R] >> >> >>", stream("AAAA"),
       stream("not flate", "/Filter /NoSuchFilter"), "12"}));
  XfaForm form;
  form.root.children.push_back(image_draw("a"));
  form.root.children.push_back(image_draw("a"));
  // Same href as the two before it, but with its own bytes, which must win over the file's.
  form.root.children.push_back(image_draw("a", {'m', 'i', 'n', 'e'}));
  form.root.children.push_back(image_draw("missing"));
  form.root.children.push_back(image_draw("bad"));
  form.root.children.push_back(image_draw("num"));
  FieldNode field;
  field.caption = Caption{};
  field.caption->value = std::get<TemplateImage>(image_draw("a").draw()->value);
  form.root.children.emplace_back(std::move(field));
  const std::vector<std::string> warnings = read_xfa_images(form, doc);
  // Only the stream that can't be decoded warns. An href without an entry and an entry that is no
  // stream leave the picture empty in silence.
  EXPECT_EQ(warnings, std::vector<std::string>{"a picture the form keeps in the file (bad) could not be read; it is left out"});
  const auto& items = form.root.children;
  EXPECT_EQ(data_of(items[0]), "AAAA");
  EXPECT_EQ(data_of(items[1]), "AAAA");
  EXPECT_EQ(data_of(items[2]), "mine");
  EXPECT_EQ(data_of(items[3]), "");
  EXPECT_EQ(data_of(items[4]), "");
  EXPECT_EQ(data_of(items[5]), "");
  // Pictures in a field's caption are filled too; the 4 bytes are AAAA.
  EXPECT_EQ(std::get<TemplateImage>(items[6].field()->caption->value).data.size(), 4u);
}

// Without a name the field is addressed in paths as "field", as the override test below shows.
FieldNode named_field(std::optional<std::string> name) {
  FieldNode f;
  f.properties.name = std::move(name);
  return f;
}

ContainerNode subform(std::string name, std::vector<TemplateItem> children) {
  ContainerNode s;
  s.properties.name = std::move(name);
  s.children = std::move(children);
  return s;
}

TEST(XfaOverrides, AppliedByPathOnACopy) {
  XfaForm form;
  std::vector<TemplateItem> sub_children;
  sub_children.emplace_back(named_field("f"));
  sub_children.emplace_back(named_field(std::nullopt));
  sub_children.emplace_back(named_field(std::nullopt));
  // The group has no name either, so its path part is "group[0]".
  ExclGroupNode group;
  group.fields.push_back(named_field("r"));
  group.fields.push_back(named_field("r"));
  sub_children.emplace_back(std::move(group));
  std::vector<TemplateItem> root_children;
  root_children.emplace_back(subform("sub", std::move(sub_children)));
  root_children.emplace_back(named_field("g"));
  root_children.emplace_back(named_field("h"));
  root_children.emplace_back(named_field("k"));
  form.root = subform("form1", std::move(root_children));

  XfaOverrides overrides;
  // The blanks around the value are dropped before it is compared. The next path, sub[1], matches
  // nothing and must do no harm.
  overrides.presence = {{"form1[0].sub[0].f[0]", " hidden "},
                        {"form1[0].sub[1].f[0]", "hidden"},
                        {"form1[0].sub[0].field[0]", "invisible"},
                        {"form1[0].sub[0].group[0].r[1]", "inactive"},
                        {"form1[0].g[0]", "hiden"}};
  overrides.access = {{"form1[0].g[0]", "readOnly"}, {"form1[0].h[0]", "readonly"}, {"form1[0].k[0]", "nonInteractive"},
                      {"form1[0].sub[0]", "readOnly"}};
  // g starts out hidden so that the misspelt "hiden" has a visible effect: the override replaces
  // Hidden with Visible instead of being passed over.
  form.root.children[1].field()->properties.presence = PresenceKind::Hidden;
  const FormInstance instance = prepare_form_instance(form, overrides);
  const auto& sub = *instance.root.children[0].subform();
  EXPECT_EQ(sub.children[0].field()->properties.presence, PresenceKind::Hidden);
  EXPECT_EQ(sub.children[1].field()->properties.presence, PresenceKind::Invisible);
  EXPECT_EQ(sub.children[2].field()->properties.presence, PresenceKind::Invisible);  // also field[0]
  const auto& members = sub.children[3].excl_group()->fields;
  EXPECT_EQ(members[0].properties.presence, PresenceKind::Visible);
  // Named members are counted, so r[1] reaches the second one alone, unlike the two unnamed fields
  // above, which share one path.
  EXPECT_EQ(members[1].properties.presence, PresenceKind::Inactive);
  const auto& g = *instance.root.children[1].field();
  EXPECT_EQ(g.properties.presence, PresenceKind::Visible);  // a misspelt value shows it
  EXPECT_EQ(g.access, AccessKind::ReadOnly);
  // Access values are matched with their case: "readonly" is not "readOnly" and leaves the field
  // open.
  EXPECT_EQ(instance.root.children[2].field()->access, AccessKind::Open);
  EXPECT_EQ(instance.root.children[3].field()->access, AccessKind::NonInteractive);
  // The form itself is unchanged.
  EXPECT_EQ(form.root.children[0].subform()->children[0].field()->properties.presence, PresenceKind::Visible);
  EXPECT_EQ(form.root.children[1].field()->properties.presence, PresenceKind::Hidden);
  // With no overrides the copy equals the form.
  EXPECT_EQ(prepare_form_instance(form, {}).root, form.root);
}

TEST(XfaOverrides, ReadFromTheAcroForm) {
  std::string access;
  // More entries than the reader keeps; it stops at 10,000.
  for (int i = 0; i < 12000; ++i) access += "/p" + std::to_string(i) + " (open) ";
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::size_t presence, access;
  };
  // Of the first case's three presence entries one counts: /b holds a name and /c a reference,
  // where a direct string is needed. The Access dictionary itself may be indirect.
  const Case cases[] = {
      {"entries", {"<< /Type /Catalog /AcroForm << /VNXfaOverrides << /Presence << /a#5B0#5D (hidden) /b /hidden /c 2 0 R >> /Access 3 0 R >> >> >>",
                   "(invisible)", "<< /x (readOnly) >>"}, 1, 1},
      {"an array", {"<< /Type /Catalog /AcroForm << /VNXfaOverrides 2 0 R >> >>", "[/Presence << /a (hidden) >>]"}, 0, 0},
      {"12000 entries", {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /VNXfaOverrides << /Access << " + access + ">> >> >>"}, 0, 10000},
      {"no AcroForm", {"<< /Type /Catalog >>"}, 0, 0},
  };
  for (const Case& c : cases) {
    pdf::CosDocument doc = open_text(make_pdf(c.bodies));
    const XfaOverrides o = read_xfa_overrides(doc);
    EXPECT_EQ(o.presence.size(), c.presence) << c.what;
    EXPECT_EQ(o.access.size(), c.access) << c.what;
    if (c.presence == 1) {
      // The PDF name a#5B0#5D spells a[0], as #5B and #5D are the codes of the brackets.
      EXPECT_EQ(o.presence.at("a[0]"), "hidden");
    }
  }
}

}  // namespace
}  // namespace varnosta::xfa
