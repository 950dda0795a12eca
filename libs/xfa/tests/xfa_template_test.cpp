/*
 * Feeds small XML strings to the XFA template reader and compares what comes back, mostly as exact
 * text, so the wording of errors and warnings is part of what is pinned here. Helpers wrap a
 * template body in its envelope and turn a result into a value or a message; most tests then look
 * at the loaded form model, while others call the prototype expander, the script classifier or the
 * form-state step directly. Limits on nesting and work are checked against exact numbers, so
 * changing a limit means changing the counts in these strings too. The tests share no changing
 * state and can run in any order.
 */
#include "../src/derived_tables.hpp"
#include "../src/prototypes.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"
#include "xfa/xfa_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

// Must stand to the right of a std::string in a concatenation, since two character pointers cannot
// be added.
constexpr const char* tns = "http://www.xfa.org/schema/xfa-template/3.3/";

// The extra text lands after the template's end tag but inside the envelope, which makes it a
// sibling of the template. The form-state test passes its form packets this way.
std::string xdp(std::string_view template_body, std::string_view extra = "") {
  return std::string("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"") + tns + "\">" +
         std::string(template_body) + "</template>" + std::string(extra) + "</xdp:xdp>";
}

// A failed load is recorded with its error text but does not stop the test: the caller goes on
// with an empty LoadedTemplate.
LoadedTemplate load(std::string_view text) {
  auto r = load_template(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : fmt_xfa_error(r.error()));
  return r ? std::move(*r) : LoadedTemplate{};
}

// Success gives the marker "(loaded)" instead of a failure, so one helper can assert both that a
// text is refused with a given message and that it is accepted.
std::string refusal(std::string_view text) {
  auto r = load_template(text);
  return r ? std::string("(loaded)") : fmt_xfa_error(r.error());
}

TEST(XfaErrors, DisplayTexts) {
  EXPECT_EQ(fmt_xfa_error(XfaError::not_xfa_form()), "the document is not an XFA form");
  EXPECT_EQ(fmt_xfa_error(XfaError::unreadable("the XFA packets hold no template")),
            "the XFA template could not be read: the XFA packets hold no template");
  // An empty detail still leaves the colon and the blank after it; the prefix is put in front
  // without looking at the detail.
  EXPECT_EQ(fmt_xfa_error(XfaError::unreadable("")), "the XFA template could not be read: ");
  // This kind carries its message as it is, without the "could not be read" prefix.
  EXPECT_EQ(fmt_xfa_error(XfaError::with_message("the form is nested too deeply to lay out")),
            "the form is nested too deeply to lay out");
  EXPECT_EQ(fmt_xfa_error(XfaError::not_available("XFA layout")), "XFA layout is not available in this build");
}

TEST(XfaLoadTemplate, Refusals) {
  // Byte 6 is the length of the input: the error is placed where the text ends, not at the tag
  // that was left open.
  EXPECT_EQ(refusal("<a><b>"), "the XFA template could not be read: template XML: malformed XML at byte 6: an element is not closed");
  EXPECT_EQ(refusal("<xdp><config/></xdp>"), "the XFA template could not be read: no <template> element");
  // A template element without a namespace counts only if it has a subform child, so a lone draw
  // gives the same message as no template at all.
  EXPECT_EQ(refusal("<xdp><template><draw/></template></xdp>"),
            "the XFA template could not be read: no <template> element");
  // Here the namespace matches, so the element is accepted and reading gets one step further, to
  // the search for a root subform. A page set does not serve as one.
  EXPECT_EQ(refusal(xdp("<pageSet/>")), "the XFA template could not be read: the template has no root subform");
  std::string deep = xdp("<subform>");
  deep.insert(deep.size() - 10, "");
  std::string nest;
  // None of these tags is closed, yet the expected message is about depth: the nesting limit is
  // reported ahead of the unclosed element.
  for (int i = 0; i < 1025; ++i) nest += "<a>";
  EXPECT_EQ(refusal(nest), "the XFA template could not be read: the template nests XML elements 1025 deep, past the 1024 the reader accepts");
}

TEST(XfaLoadTemplate, FindsTheTemplateElement) {
  EXPECT_EQ(load(xdp("<subform name=\"f\"/>")).form.root.properties.name, "f");
  EXPECT_EQ(load(std::string("<template xmlns=\"") + tns + "\"><subform name=\"g\"/></template>").form.root.properties.name, "g");
  // No namespace: only with a subform child.
  EXPECT_EQ(load("<xdp><template><subform name=\"h\"/></template></xdp>").form.root.properties.name, "h");
  // A page set in the template element goes to a root without one.
  const LoadedTemplate t = load(xdp("<subform name=\"f\"/><pageSet><pageArea name=\"P\"/></pageSet>"));
  // Stops the test here when there are no page areas, because the next line dereferences them.
  ASSERT_TRUE(t.form.root.page_areas);
  EXPECT_EQ((*t.form.root.page_areas)[0].name, "P");
}

TEST(XfaLoadTemplate, NestingLimitIsInclusive) {
  std::string body = "<subform name=\"r\">";
  // xdp, template, the root subform and 1021 nested ones: 1024 levels.
  for (int i = 0; i < 1021; ++i) body += "<subform>";
  // The closing tags must match the opening loop in number, or the text would be refused as
  // malformed XML and the limit would not be tested.
  for (int i = 0; i < 1021; ++i) body += "</subform>";
  body += "</subform>";
  EXPECT_EQ(refusal(xdp(body)), "(loaded)");
  // One more subform around the same body brings the count from 1024 to 1025, the first depth that
  // is refused.
  EXPECT_EQ(refusal(xdp("<subform>" + body + "</subform>")),
            "the XFA template could not be read: the template nests XML elements 1025 deep, past the 1024 the reader accepts");
}

// Folds three outcomes into one string: an expansion error, the expanded text, or "(no
// prototypes)" when nothing was expanded. The warnings are copied before the error is looked at,
// and they replace what the vector held, so a test can reuse one vector from call to call.
std::string expanded(std::string_view body, std::vector<std::string>* warnings = nullptr) {
  auto r = expand_template_text(std::string("<template>") + std::string(body) + "</template>");
  EXPECT_TRUE(r.has_value());
  if (warnings) *warnings = r->warnings;
  if (r->error) return "error: " + *r->error;
  return r->text.value_or("(no prototypes)");
}

TEST(XfaPrototypes, ExpansionExamples) {
  // The field keeps its own name "a" over the prototype's "q", gains w and the font child, and
  // does not take over the id. The use attribute and the proto element are gone from the output,
  // and empty elements are written with a separate end tag.
  EXPECT_EQ(expanded("<subform><field name=\"a\" use=\"#p\"/><proto><field id=\"p\" name=\"q\" w=\"1in\"><font size=\"8\"/></field></proto></subform>"),
            "<template><subform><field name=\"a\" w=\"1in\"><font size=\"8\"></font></field></subform></template>");
  // The element's own attribute wins over the prototype's: 2in stays, 1in is dropped.
  EXPECT_EQ(expanded("<subform><field w=\"2in\" use=\"#p\"/><proto><field id=\"p\" w=\"1in\"/></proto></subform>"),
            "<template><subform><field w=\"2in\"></field></subform></template>");
  // The two value elements are merged, but the field's text displaces the prototype's integer; the
  // result does not hold both.
  EXPECT_EQ(expanded("<subform><field use=\"#p\"><value><text>t</text></value></field>"
                     "<proto><field id=\"p\"><value><integer>1</integer></value></field></proto></subform>"),
            "<template><subform><field><value><text>t</text></value></field></subform></template>");
  // Children of the same kind are paired by position: first with first, second with second. The
  // prototype's third border has no partner and is appended.
  EXPECT_EQ(expanded("<subform><field use=\"#p\"><border a=\"1\"/><border a=\"2\"/></field>"
                     "<proto><field id=\"p\"><border b=\"1\"/><border b=\"2\"/><border b=\"3\"/></field></proto></subform>"),
            "<template><subform><field><border a=\"1\" b=\"1\"></border><border a=\"2\" b=\"2\"></border>"
            "<border b=\"3\"></border></field></subform></template>");
  // Text comes from the first entry with text; escaping in both modes.
  EXPECT_EQ(expanded("<subform><draw use=\"#p\" x=\"&quot;&#10;\"><value> </value></draw>"
                     "<draw id=\"p\"><value>a&amp;b&lt;</value></draw></subform>"),
            "<template><subform><draw x=\"&quot;&#10;\"><value>a&amp;b&lt;</value></draw>"
            "<draw id=\"p\"><value>a&amp;b&lt;</value></draw></subform></template>");
}

TEST(XfaPrototypes, ReferencesAndFlags) {
  std::vector<std::string> w;
  // A usehref with a document name before the # is not followed. The field stays in the output,
  // bare, and the local field with the same id "p" is not used in its place.
  EXPECT_EQ(expanded("<subform><field usehref=\"other.xdp#p\"/><field id=\"p\" w=\"1\"/></subform>", &w),
            "<template><subform><field></field><field id=\"p\" w=\"1\"></field></subform></template>");
  EXPECT_EQ(w, (std::vector<std::string>{"a prototype reference (usehref) points to another document; it is not followed"}));
  // The leading dot stands for this same document, so the SOM expression in the brackets is
  // resolved here. It leads through the outer and the inner subform to the field with w="3".
  EXPECT_EQ(expanded("<subform><subform><field w=\"3\"/></subform><field usehref=\".#som($template.#subform[0].#subform.#field)\"/></subform>", &w),
            "<template><subform><subform><field w=\"3\"></field></subform><field w=\"3\"></field></subform></template>");
  EXPECT_TRUE(w.empty());
  // The id "d" exists but belongs to a draw, and a field can only take a field as its prototype,
  // so this counts as finding nothing. Only the warning matters; the returned text is ignored.
  expanded("<subform><field use=\"#d\"/><draw id=\"d\"/></subform>", &w);
  EXPECT_EQ(w, (std::vector<std::string>{
                   "a prototype reference (use or usehref) names nothing of its kind in the template; the element is read without it"}));
  // Each field takes the other's attribute once and is then cut off from itself. The attribute
  // order shows that an element's own come first: x then y on "a", y then x on "b".
  EXPECT_EQ(expanded("<subform><field id=\"a\" use=\"#b\" x=\"1\"/><field id=\"b\" use=\"#a\" y=\"2\"/></subform>", &w),
            "<template><subform><field id=\"a\" x=\"1\" y=\"2\"></field><field id=\"b\" y=\"2\" x=\"1\"></field></subform></template>");
  EXPECT_EQ(w, (std::vector<std::string>{"a prototype reference leads back to itself; the loop is cut there"}));
  // The first field points to p0, p0 to p1 and so on up to p40, which points nowhere: a chain of
  // 41 prototypes.
  std::string chain = "<subform><field use=\"#p0\"/>";
  for (int i = 0; i < 40; ++i) {
    // Each link carries an attribute with its own number, so the output shows how far along the
    // chain the merge went.
    chain += "<field id=\"p" + std::to_string(i) + "\" use=\"#p" + std::to_string(i + 1) + "\" a" + std::to_string(i) + "=\"1\"/>";
  }
  chain += "<field id=\"p40\"/></subform>";
  const std::string out = expanded(chain, &w);
  EXPECT_NE(std::find(w.begin(), w.end(), "a chain of prototypes is longer than 32; the farthest are left out"), w.end());
  // Keeps just the first field. The later fields carry a30 and a31 as attributes of their own,
  // which would spoil the two searches below.
  const std::string first = out.substr(0, out.find("</field>"));
  // The limit of 32 counts the field itself: the field plus p0 to p30 makes 32, so a30 still
  // arrives and a31 does not.
  EXPECT_NE(first.find("a30=\"1\""), std::string::npos);
  EXPECT_EQ(first.find("a31=\"1\""), std::string::npos);
}

TEST(XfaPrototypes, Namespaces) {
  // The prefix p is bound to another URI where the attribute lands: a
  // generated prefix carries it.
  EXPECT_EQ(expanded("<subform xmlns:p=\"u\"><field use=\"#x\"/><proto xmlns:p=\"v\"><field id=\"x\" p:a=\"1\"/></proto></subform>"),
            "<template><subform xmlns:p=\"u\"><field xmlns:ns0=\"v\" ns0:a=\"1\"></field></subform></template>");
  // An element without namespace under a default one gets xmlns="".
  auto r = expand_template_text(std::string("<t:template xmlns:t=\"") + tns +
                                "\" xmlns=\"d\"><t:subform><x use=\"#y\" xmlns=\"\"/><x id=\"y\" xmlns=\"\"/></t:subform></t:template>");
  ASSERT_TRUE(r && r->text);
  // Namespace declarations are written before the other attributes, the default one first,
  // whatever their order in the source: the second x had its id in front of xmlns.
  EXPECT_EQ(*r->text, std::string("<t:template xmlns=\"d\" xmlns:t=\"") + tns +
                          "\"><t:subform><x xmlns=\"\"></x><x xmlns=\"\" id=\"y\"></x></t:subform></t:template>");
}

TEST(XfaPrototypes, SomReferences) {
  // The children of the outer subform are, from index 0: proto, s, three fields named "a" and two
  // with id "p". The indexes used below depend on this order.
  const auto doc = parse_xfa_xml(
      "<template><subform><proto><subform><field name=\"x\"/></subform></proto><subform name=\"s\"><field name=\"f\"/></subform>"
      "<field name=\"a\"/><field name=\"a\"/><field name=\"a\"/><field id=\"p\"/><field id=\"p\"/></subform></template>",
      100);
  ASSERT_TRUE(doc);
  detail::PrototypeExpander x(*doc, doc->root, 1 << 20);
  // Gives "none" for no match, otherwise the name attribute, or the element's local name where
  // there is no name.
  const auto name_of = [&](std::optional<std::size_t> n) -> std::string {
    if (!n) return "none";
    return std::string(attribute_value(*doc, *n, "name").value_or(element_local_name(*doc, *n)));
  };
  // The proto's field is the first, seen through the proto and the unnamed
  // subform in it; the named subform s is not entered.
  EXPECT_EQ(name_of(detail::parse_som_reference(x, "$template.#subform[0].#field[0]")), "x");
  // Index 0 is x inside the proto, so index 1 is the first "a". The field f does not count,
  // because it sits in the named subform s.
  EXPECT_EQ(name_of(detail::parse_som_reference(x, "$template.#subform[0].#field[1]")), "a");
  EXPECT_EQ(name_of(detail::parse_som_reference(x, "xfa.template.a")), "a");
  // The long form and the bare name must give the same node, not just nodes with equal names, so
  // the node indexes are compared.
  EXPECT_EQ(detail::parse_som_reference(x, "xfa.template.a"), detail::parse_som_reference(x, "a"));
  // A plus sign and blanks around the number are accepted, and the index still counts from zero: 2
  // is the third "a".
  EXPECT_EQ(detail::parse_som_reference(x, "a[+2]"), detail::parse_som_reference(x, "a[ 2 ]"));
  EXPECT_NE(detail::parse_som_reference(x, "a[+2]"), detail::parse_som_reference(x, "a[1]"));
  // Refused here are negative, empty, non-numeric, unclosed and overflowing indexes (the last is
  // beyond 64 bits), a # without a class, and the bare root word. "f" is well formed but lies in
  // the named subform s, which a search from outside does not enter.
  for (const char* bad : {"a[-1]", "a[]", "a[x]", "a[1", "template", "f", "#", "a[+]", "a[99999999999999999999]"}) {
    EXPECT_EQ(detail::parse_som_reference(x, bad), std::nullopt) << bad;
  }
  EXPECT_EQ(name_of(detail::parse_som_reference(x, "s.f")), "f");
  EXPECT_EQ(name_of(detail::parse_som_reference(x, "x")), "x");  // through the proto and the unnamed subform
  const auto first_p = detail::find_by_id(x, "p");
  ASSERT_TRUE(first_p);
  // Two fields share the id "p"; the first in document order wins, and that is child 5 of the
  // subform.
  EXPECT_EQ(doc->element(doc->element(doc->root)->children[0])->children[5], *first_p);
  EXPECT_EQ(detail::parse_som_reference(x, std::string(1025, 'a')), std::nullopt);
}

TEST(XfaPrototypes, BudgetsEndTheExpansion) {
  // The use value has no #, so it is read as a SOM name and searched for through the elements.
  // That search is what spends the first budget.
  const auto doc = parse_xfa_xml("<template><subform><field use=\"q\"/><a/><a/><a/><a/></subform></template>", 100);
  // The last argument limits how many elements may be looked at while resolving references. Here 3
  // is fewer than the template holds.
  detail::PrototypeExpander small(*doc, doc->root, 1 << 20, 3);
  detail::expand_template(small);
  EXPECT_EQ(small.error, "need more than 3 elements looked at to resolve their SOM references");
  // The lookup budget is left large so that the merge budget of 5 is the one that runs out.
  detail::PrototypeExpander merge(*doc, doc->root, 1 << 20, 2000000, 5);
  detail::expand_template(merge);
  EXPECT_EQ(merge.error, "need more than 5 children, attributes and namespaces looked at to merge them");
  detail::PrototypeExpander out(*doc, doc->root, 10);
  detail::expand_template(out);
  // The output limit is given in bytes but reported in whole megabytes, so 10 bytes appear as 0
  // MB.
  EXPECT_EQ(out.error, "would make it larger than 0 MB");
  std::string deep = "<template>";
  // These elements carry no use attribute at all; the depth limit of 256 applies to the walk
  // itself, not just to prototypes.
  for (int i = 0; i < 300; ++i) deep += "<s>";
  for (int i = 0; i < 300; ++i) deep += "</s>";
  deep += "</template>";
  const auto d2 = parse_xfa_xml(deep, 1000);
  detail::PrototypeExpander nest(*d2, d2->root, 1 << 20);
  detail::expand_template(nest);
  EXPECT_EQ(nest.error, "nest deeper than 256 elements");
}

TEST(XfaLoadTemplate, PrototypeWarningsAndFallback) {
  const LoadedTemplate t = load(xdp(
      "<subform name=\"f\"><field name=\"a\" use=\"#p\"/><field name=\"b\" use=\"#none\"/>"
      "<proto><field id=\"p\" w=\"2in\" presence=\"hidden\"><caption><value><text>From proto</text></value></caption></field></proto></subform>"));
  // The proto element adds no child to the form, so just the two fields that refer to it remain.
  ASSERT_EQ(t.form.root.children.size(), 2u);
  const FieldNode* a = t.form.root.children[0].field();
  // Lengths are held in points: 2in is 2 × 72 = 144.
  EXPECT_EQ(a->properties.w, 144);
  EXPECT_EQ(a->properties.presence, PresenceKind::Hidden);
  EXPECT_EQ(content_value_text(a->caption->value), "From proto");
  EXPECT_EQ(t.warnings, (std::vector<std::string>{
                            "a prototype reference (use or usehref) names nothing of its kind in the template; the element is read without it"}));
  // A use of blanks only does not expand.
  auto blank = expand_template_text(xdp("<subform><field use=\"  \"/></subform>"));
  // An absent text means that there was nothing to expand.
  EXPECT_FALSE(blank->text);
}

TEST(XfaPageNumbers, ScriptClassification) {
  struct Case {
    const char* script;
    bool formcalc;
    // 0 for a script that assigns the current page or sheet, 1 for one that assigns the total
    // count, 2 for anything else.
    int kind;
  };
  // Rules to read from the cases: the last assignment decides, so page followed by pageCount gives
  // 1. Comments, comparisons and assignments inside a condition do not count. An expression may
  // run on after an = or + at a line end, but a line break after a complete value ends it. A
  // semicolon in quotes does not end a statement, while in FormCalc a leading one starts a
  // comment. The FormCalc call also matches in another letter case.
  const Case cases[] = {
      {"this.rawValue = xfa.layout.page(this);", false, 0},
      {"this.rawValue = xfa.layout.pageCount();", false, 1},
      {"this.rawValue = xfa.layout.page(this);\nthis.rawValue = xfa.layout.pageCount();", false, 1},
      {"this.rawValue = \"Page \" + xfa.layout.page(this);", false, 0},
      {"// this.rawValue = xfa.layout.page(this);", false, 2},
      {"/* this.rawValue = xfa.layout.page(this); */", false, 2},
      {"this.rawValue == xfa.layout.page(this);", false, 2},
      {"if (this.rawValue = xfa.layout.page(this)) {}", false, 2},
      {"$ = Layout.Page($)", true, 0},
      {"$ = xfa.layout.sheet($) + 1", true, 0},
      {"x = 1;\nthis.rawValue =\n xfa.layout.pageCount()", false, 1},
      {"this.rawValue = xfa.layout.page(this) +\n 1", false, 0},
      {"this.rawValue = 1\nxfa.layout.page(this)", false, 2},
      {"this.rawValue = mylayout.page(this)", false, 2},
      {"this.rawValue = xfa . layout . page (this)", false, 0},
      {"this.rawValue = xfa.layout.pages(this)", false, 2},
      {"$.rawValue = xfa.layout.absPage($)", true, 0},
      {"; $ = xfa.layout.page($)", true, 2},
      {"this.rawValue = xfa.layout.sheetCount()", false, 1},
      {"this.rawValue = 'a;b' + xfa.layout.page(this)", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::classify_page_number_script(c.script, c.formcalc), c.kind) << c.script;
  }
  EXPECT_TRUE(detail::is_layout_call("xfa.layout.page(this)", "page"));
  // The object name has to match as a whole word, so neither a longer ending nor a longer
  // beginning is taken for layout. The xfa prefix may be left out.
  EXPECT_FALSE(detail::is_layout_call("xfa.layoutx.page(this)", "page"));
  EXPECT_FALSE(detail::is_layout_call("xfa.mylayout.page(this)", "page"));
  EXPECT_TRUE(detail::is_layout_call("layout.page(this)", "page"));
}

// Both arguments go into the XML as they are: the id attribute needs its own leading blank, and
// the script must not hold characters that XML would need escaped.
std::string field_with_script(std::string_view id_attr, std::string_view script) {
  return "<field name=\"n\"" + std::string(id_attr) +
         "><event activity=\"ready\" ref=\"$layout\"><script contentType=\"application/x-javascript\">" +
         std::string(script) + "</script></event></field>";
}

TEST(XfaPageNumbers, FieldsAndEmbedNames) {
  // Four scripted fields: one with an id, one without, one with an empty id, and one inside a page
  // area. The two fields with id "tot" have no script and serve the embed reference in the draw.
  std::string body = "<subform name=\"f\">" + field_with_script(" id=\"pn\"", "this.rawValue = xfa.layout.page(this);") +
                     field_with_script("", "this.rawValue = xfa.layout.page(this);") +
                     field_with_script(" id=\"\"", "this.rawValue = xfa.layout.pageCount();") +
                     "<pageSet><pageArea name=\"P\">" + field_with_script(" id=\"pc\"", "this.rawValue = xfa.layout.pageCount();") +
                     "</pageArea></pageSet>"
                     "<draw><value><exData contentType=\"text/html\"><body><p>Total <span embed=\"#tot\"/></p></body></exData></value></draw>"
                     "<field name=\"t\" id=\"tot\"/><subform name=\"s\"><field name=\"t\" id=\"tot\"/></subform></subform>";
  const LoadedTemplate t = load(xdp(body));
  // The field without an id attribute is left out, but the one whose id is empty is kept under the
  // empty string. Page area fields are collected too.
  EXPECT_EQ(t.form.page_number_fields,
            (std::vector<std::pair<std::string, std::uint8_t>>{{"pn", 0}, {"", 1}, {"pc", 1}}));
  EXPECT_EQ(t.form.embed_names, (std::set<std::string>{"tot"}));
  // The embed names an id, and both fields that carry it are collected, each as the list of names
  // from the root subform down.
  EXPECT_EQ(t.form.embed_paths, (std::set<std::vector<std::string>>{{"f", "s", "t"}, {"f", "t"}}));
  // A field 65 levels below the root list is not examined.
  std::string deep = "<subform name=\"f\">";
  for (int i = 0; i < 64; ++i) deep += "<subform>";
  deep += field_with_script(" id=\"deep\"", "this.rawValue = xfa.layout.page(this);");
  for (int i = 0; i < 64; ++i) deep += "</subform>";
  deep += "</subform>";
  const LoadedTemplate d = load(xdp(deep));
  EXPECT_TRUE(d.form.page_number_fields.empty());
}

TEST(XfaFormState, PresenceAccessAndCaptions) {
  // Holds entries that must have no effect next to those that must: a third "a" the template
  // lacks, fields with no name or an empty one, an unknown element called "b", and a presence
  // value that does not exist.
  const std::string form =
      "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"f\" presence=\"invisible\">"
      "<field name=\"a\" access=\"readOnly\"><caption><value><text>One</text></value></caption></field>"
      "<field name=\"a\" presence=\"hidden\"><caption><value><text><b/>x</text></value></caption></field>"
      "<field name=\"a\" presence=\"hidden\"/>"
      "<field presence=\"hidden\"/><field name=\"\" presence=\"hidden\"/><other name=\"b\" presence=\"hidden\"/>"
      "<draw name=\"d\" access=\"readOnly\" presence=\"bogus\"/>"
      "<subform name=\"s\" presence=\"hidden\"><field name=\"c\" access=\"protected\"><caption><value><text></text></value></caption></field></subform>"
      "</subform></form>";
  // A second form packet follows the first and tries to hide "b"; the field is expected to stay
  // visible.
  const LoadedTemplate t = load(xdp(
      "<subform name=\"f\"><field name=\"a\"><caption><value><text>Orig</text></value></caption></field>"
      "<field name=\"a\"><caption/></field><field name=\"b\"/><draw name=\"d\" presence=\"invisible\"/>"
      "<subform name=\"s\"><field name=\"c\"><caption><value><text>Keep</text></value></caption></field></subform></subform>",
      form + "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform><field name=\"b\" presence=\"hidden\"/></subform></form>"));
  const auto& items = t.form.root.children;
  EXPECT_EQ(t.form.root.properties.presence, PresenceKind::Invisible);
  EXPECT_EQ(items[0].field()->access, AccessKind::ReadOnly);
  // Same-named fields are matched in order, so the first "a" of the packet changes the first "a"
  // of the template and the second changes the second.
  EXPECT_EQ(content_value_text(items[0].field()->caption->value), "One");
  EXPECT_EQ(items[1].properties().presence, PresenceKind::Hidden);
  // The packet's text element begins with a child element instead of text, so no caption text is
  // taken from it.
  EXPECT_FALSE(content_value_text(items[1].field()->caption->value));
  EXPECT_EQ(items[2].properties().presence, PresenceKind::Visible);
  // The unknown presence "bogus" is ignored and the template's own value stays.
  EXPECT_EQ(items[3].properties().presence, PresenceKind::Invisible);
  EXPECT_EQ(items[4].properties().presence, PresenceKind::Hidden);
  const FieldNode* c = items[4].subform()->children[0].field();
  EXPECT_EQ(c->access, AccessKind::Protected);
  // An empty caption text in the packet does not erase the template's caption.
  EXPECT_EQ(content_value_text(c->caption->value), "Keep");
}

TEST(XfaFormState, DeepFormTreesStopAt64) {
  // A template tree 70 levels deep made directly (the template reader
  // itself stops at 64), and a form packet of the same shape.
  const auto named = [](const char* name) {
    NodeProperties p;
    p.name = name;
    return p;
  };
  std::vector<TemplateItem> items;
  // Builds the tree from the inside out: each round wraps the previous result in a new level.
  // Field x goes in first, so it is child 0 and the inner subform, if there is one, child 1; the
  // counting loop below relies on that.
  for (int i = 0; i < 70; ++i) {
    ContainerNode level;
    level.properties = named("s");
    FieldNode x;
    x.properties = named("x");
    level.children.emplace_back(std::move(x));
    for (TemplateItem& inner : items) level.children.push_back(std::move(inner));
    items.clear();
    items.emplace_back(std::move(level));
  }
  std::string form = "<subform>";
  for (int i = 0; i < 70; ++i) form += "<subform name=\"s\"><field name=\"x\" presence=\"hidden\"/>";
  for (int i = 0; i < 70; ++i) form += "</subform>";
  form += "</subform>";
  const auto doc = parse_xfa_xml(form, 1000);
  ASSERT_TRUE(doc);
  // The root element of the packet is the parent whose children are matched against the items, so
  // the unnamed outer subform is not a level of its own.
  detail::apply_form_packet_state(items, *doc, doc->root, 0);
  int hidden = 0;
  int levels = 0;
  for (const ContainerNode* s = items[0].subform(); s != nullptr;
       s = s->children.size() > 1 ? s->children[1].subform() : nullptr) {
    ++levels;
    if (s->children[0].properties().presence == PresenceKind::Hidden) ++hidden;
  }
  // Shows that the walk reached the bottom of the tree, so that the smaller count below means
  // state not applied rather than levels not visited.
  EXPECT_EQ(levels, 70);
  // The subform matched at call depth k holds the field applied at k + 1:
  // depths 1 to 64 are applied.
  EXPECT_EQ(hidden, 64);
}

TEST(XfaSomPaths, StepsFromText) {
  EXPECT_EQ(som_path_from_text("form1[0].sub[2].f[0]"), (SomPath{{"form1", 0}, {"sub", 2}, {"f", 0}}));
  EXPECT_EQ(som_path_from_text("form1.sub.f"), (SomPath{{"form1", 0}, {"sub", 0}, {"f", 0}}));
  // A sign is accepted, but negative, starred and empty indexes become 0 rather than errors, and
  // large ones are capped at 100000.
  for (const auto& [text, index] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"sub[+3]", 3}, {"sub[-1]", 0}, {"sub[*]", 0}, {"sub[]", 0}, {"sub[999999]", 100000}}) {
    EXPECT_EQ(som_path_from_text(text), (SomPath{{"sub", index}})) << text;
  }
  // Steps starting with $ or #, and the empty step between two dots, are dropped instead of
  // becoming names.
  EXPECT_EQ(som_path_from_text("$record.a"), (SomPath{{"a", 0}}));
  EXPECT_EQ(som_path_from_text("#subform[0].a"), (SomPath{{"a", 0}}));
  EXPECT_EQ(som_path_from_text("a..b"), (SomPath{{"a", 0}, {"b", 0}}));
}

// Covers the cases that paths treat differently: a repeating subform with two same-named fields,
// an area, an unnamed subform, an exclusion group, a draw, and a page area with one globally bound
// field and one that is not.
const char* som_form =
    "<subform name=\"form1\"><subform name=\"sub\"><occur max=\"-1\"/><field name=\"f\" id=\"i1\"/><field name=\"f\" id=\"i2\"/></subform>"
    "<area name=\"a1\"><field name=\"g\" id=\"i3\"/></area><subform><field name=\"h\" id=\"i4\"/></subform>"
    "<exclGroup name=\"grp\"><field name=\"on\" id=\"i5\"/><field name=\"off\"/></exclGroup><draw name=\"d\"/>"
    "<pageSet><pageArea name=\"Page1\"><field name=\"pf\" id=\"p1\"><bind match=\"global\"/></field>"
    "<field name=\"pg\" id=\"p2\"/></pageArea></pageSet></subform>";

TEST(XfaSomPaths, ResolveAndList) {
  const LoadedTemplate t = load(xdp(som_form));
  const XfaForm& form = t.form;
  const auto text = [&](std::string_view path) { return som_path_text(resolve_som_path(form, path)); };
  // The area is accepted as a step but left out of the resolved path; the listings further down do
  // show it.
  EXPECT_EQ(text("form1[0].a1[0].g[0]"), "form1[0].g[0]");
  EXPECT_EQ(text("form1[0].sub[1].f[1]"), "form1[0].sub[1].f[1]");
  // The field bound globally goes to page index 0 whichever page is asked for, while its neighbour
  // pg keeps index 3.
  EXPECT_EQ(text("Page1[3].pf[0]"), "Page1[0].pf[0]");
  EXPECT_EQ(text("Page1[3].pg[0]"), "Page1[3].pg[0]");
  EXPECT_EQ(text("Page1[3]"), "Page1[3]");
  EXPECT_EQ(text("form1[0].h[0]"), "form1[0].h[0]");
  // A path that matches nothing in the form comes back unchanged instead of empty.
  EXPECT_EQ(text("other[0].x[0]"), "other[0].x[0]");
  EXPECT_EQ(text(""), "");
  std::vector<std::string> listed;
  for (const FieldSomPath& f : list_field_som_paths(form)) listed.push_back(f.path + "=" + f.id);
  // The draw and the two members of the exclusion group are missing here; the object listing below
  // adds the group and its members, but still not the draw.
  EXPECT_EQ(listed, (std::vector<std::string>{"form1[0].sub[0].f[0]=i1", "form1[0].sub[0].f[1]=i2",
                                              "form1[0].a1[0].g[0]=i3", "form1[0].h[0]=i4",
                                              "Page1[0].pf[0]=p1", "Page1[0].pg[0]=p2"}));
  std::vector<std::string> objects;
  for (const ObjectSomPath& o : list_object_som_paths(form)) objects.push_back(o.path);
  EXPECT_EQ(objects, (std::vector<std::string>{"form1[0].sub[0].f[0]", "form1[0].sub[0].f[1]", "form1[0].a1[0].g[0]",
                                               "form1[0].h[0]", "form1[0].grp[0]", "form1[0].grp[0].on[0]",
                                               "form1[0].grp[0].off[0]", "Page1[0].pf[0]", "Page1[0].pg[0]"}));
  const auto sub = find_template_child(form.root.children, "sub", 0);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->kind, TemplateItemKind::Subform);
  // Containers give a pointer to their children, and a plain field gives null, as f1 shows below.
  ASSERT_NE(sub->children, nullptr);
  const auto f1 = find_template_child(form, *sub->children, "f", 1);
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->children, nullptr);
  EXPECT_EQ(f1->item->properties().id, "i2");
  EXPECT_FALSE(find_template_child(form, *sub->children, "f", 2));
  // One index per child: sub, a1, the unnamed subform, grp and d. No name repeats, so each is 0;
  // the page set is not among the children.
  EXPECT_EQ(som_occurrence_indexes(form.root.children), (std::vector<std::uint64_t>{0, 0, 0, 0, 0}));
}

TEST(XfaSomPaths, IndexedWalksAgreeWithPlainWalks) {
  const LoadedTemplate t = load(xdp(som_form));
  // Besides paths that resolve, the list has ones that fail partway, one ending in a draw and one
  // with an unknown field under a page area, so both walks must also agree on what they do without
  // a match.
  for (const char* path : {"form1[0].a1[0].g[0]", "form1[0].sub[1].f[1]", "Page1[3].pf[0]", "Page1[3].pg[0]",
                           "form1.h", "form1.grp.on", "form1.nothing.x", "Page1.nothing", "form1[0].d[0]"}) {
    EXPECT_EQ(resolve_som_path(t.form, path), resolve_som_path_plain(t.form, path)) << path;
  }
}

TEST(XfaModel, CopiesAreDeepAndShareScriptProperties) {
  const LoadedTemplate t = load(xdp(som_form));
  XfaForm copy = t.form;
  EXPECT_TRUE(copy.root == t.form.root);
  EXPECT_EQ(copy.root.children[0].properties().script_properties, t.form.root.children[0].properties().script_properties);
  // Changes a name two levels down in the copy; the original must keep "f", which it would not if
  // the nested nodes were shared.
  copy.root.children[0].subform()->children[0].properties().name = "changed";
  EXPECT_EQ(t.form.root.children[0].subform()->children[0].properties().name, "f");
  const FieldNode clone = clone_field_node(*t.form.root.children[0].subform()->children[0].field());
  EXPECT_EQ(clone, *t.form.root.children[0].subform()->children[0].field());
  // A moved form builds its name indexes afresh.
  XfaForm moved = std::move(copy);
  // The path avoids sub, whose field was renamed in the copy before the move.
  EXPECT_EQ(som_path_text(resolve_som_path(moved, "form1.a1.g")), "form1[0].g[0]");
}

}  // namespace
}  // namespace varnosta::xfa
