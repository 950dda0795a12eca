/*
 * Parses short XML strings and checks the tree, the error messages and the queries that run over
 * it. A document keeps its nodes in one vector and refers to them by index: `element` gives null
 * for a text node, whose content comes from `text` instead. Most cases start at `root`, follow the
 * `children` indexes and pass those indexes on to the query functions. The last cases turn a
 * parsed tree into nested data nodes.
 */
#include "xfa/xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

// Parses text that should be accepted. A failure is recorded without ending the test, and the
// caller then gets an empty document.
XfaXmlDocument read(std::string_view text, std::uint32_t limit = 2000000) {
  auto d = parse_xfa_xml(text, limit);
  EXPECT_TRUE(d.has_value()) << text << ": " << (d ? "" : d.error());
  return d ? std::move(*d) : XfaXmlDocument{};
}

// Turns both outcomes into a string, so that one comparison covers a message or a successful read,
// which gives "(read)".
std::string failure(std::string_view text, std::uint32_t limit = 2000000) {
  auto d = parse_xfa_xml(text, limit);
  return d ? std::string("(read)") : d.error();
}

TEST(XfaXmlReader, Failures) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Offsets point at the offending construct: in `<a/><b/>` the second root starts at byte 4,
  // while the unclosed `<a>` is reported at byte 3, the end of the text. Binding a prefix to an
  // empty URI leaves it undeclared.
  const Case cases[] = {
      {"", "empty XML document"},
      {"<?xml version=\"1.0\"?><!-- c --><?pi x?>", "empty XML document"},
      {"<a/><b/>", "malformed XML at byte 4: more than one root element"},
      {"<a xmlns:p=\"\"><p:b/></a>", "undeclared namespace prefix: p"},
      {"<q:a/>", "undeclared namespace prefix: q"},
      {"<a q:b=\"1\"/>", "undeclared namespace prefix: q"},
      {"<!DOCTYPE a><a/>", "the XML has a document type declaration, which is not accepted"},
      {"<a></b>", "malformed XML at byte 3: the end tag `b` does not match its start tag"},
      {"<a>", "malformed XML at byte 3: an element is not closed"},
      {"x<a/>", "malformed XML at byte 0: text outside the root element"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(XfaXmlReader, NestingAndAttributeLimits) {
  std::string deep;
  // 1025 open elements are one more than the limit allows.
  for (int i = 0; i < 1025; ++i) deep += "<a>";
  for (int i = 0; i < 1025; ++i) deep += "</a>";
  EXPECT_EQ(failure(deep), "XML elements are nested deeper than 1024 levels");
  std::string many = "<a";
  // The names a0 to a1024 all differ, so only their number can cause the error.
  for (int i = 0; i < 1025; ++i) many += " a" + std::to_string(i) + "=\"\"";
  many += "/>";
  EXPECT_EQ(failure(many), "an XML element has more than 1024 attributes");
}

TEST(XfaXmlReader, TextIsMergedAcrossCommentsAndCdata) {
  const XfaXmlDocument d = read("<a>x<!--c-->y<![CDATA[z]]></a>");
  const XfaXmlElement* a = d.element(d.root);
  // The comment leaves no node behind and the CDATA section joins the text before it, so one child
  // remains.
  ASSERT_EQ(a->children.size(), 1u);
  EXPECT_EQ(d.text(a->children[0])->text, "xyz");
}

TEST(XfaXmlReader, EntitiesAndLineEnds) {
  const XfaXmlDocument d = read("<a>&lt;&nbsp;&#65;\r\nb\rc</a>");
  // The unknown entity nbsp vanishes without an error, &#65; becomes A, and both CR LF and a lone
  // CR become one LF.
  EXPECT_EQ(d.text(d.element(d.root)->children[0])->text, "<A\nb\nc");
}

TEST(XfaXmlReader, IndentationIsKept) {
  const XfaXmlDocument d = read("<a>\n  <b/>\n</a>");
  const XfaXmlElement* a = d.element(d.root);
  // White space around `b` makes text nodes of its own, so the element is child 1, not child 0.
  ASSERT_EQ(a->children.size(), 3u);
  EXPECT_EQ(d.text(a->children[0])->text, "\n  ");
  EXPECT_EQ(d.element(a->children[1])->name, "b");
}

TEST(XfaXmlReader, Namespaces) {
  {
    const XfaXmlDocument d = read("<p:a xmlns:p=\"u\" p:b=\"1\" c=\"2\"/>");
    const XfaXmlElement* a = d.element(d.root);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->namespace_uri, "u");
    // The xmlns:p declaration is not counted as an attribute; it shows up in `namespaces()`
    // instead.
    ASSERT_EQ(a->attributes.size(), 2u);
    EXPECT_EQ(a->attributes[0], (XfaXmlAttribute{"b", "1", std::string("u")}));
    // An attribute without a prefix has no namespace, even on an element that has one.
    EXPECT_EQ(a->attributes[1], (XfaXmlAttribute{"c", "2", std::nullopt}));
    EXPECT_EQ(a->namespaces(), (std::vector<XfaNamespaceBinding>{{"p", "u"}}));
    EXPECT_EQ(prefix_for_namespace(d, d.root, "u"), "p");
    // The xml prefix is known without a declaration in the document.
    EXPECT_EQ(prefix_for_namespace(d, d.root, xml_namespace_uri), "xml");
    EXPECT_EQ(prefix_for_namespace(d, d.root, "v"), std::nullopt);
  }
  {
    const XfaXmlDocument d = read("<a xmlns=\"u\"><b xmlns=\"\"/></a>");
    const XfaXmlElement* a = d.element(d.root);
    EXPECT_EQ(a->namespace_uri, "u");
    const XfaXmlElement* b = d.element(a->children[0]);
    // An empty xmlns cancels the inherited default namespace, and the cancelled binding is not
    // listed either.
    EXPECT_EQ(b->namespace_uri, std::nullopt);
    EXPECT_TRUE(b->namespaces().empty());
  }
  {
    // Innermost first, one per prefix.
    const XfaXmlDocument d = read("<a xmlns:p=\"1\" xmlns:q=\"2\"><b xmlns:p=\"3\" xml:lang=\"en\"/></a>");
    const XfaXmlElement* b = d.element(d.element(d.root)->children[0]);
    // The inner p hides the outer one, while q is inherited from the parent.
    EXPECT_EQ(b->namespaces(), (std::vector<XfaNamespaceBinding>{{"p", "3"}, {"q", "2"}}));
    EXPECT_EQ(b->attributes[0].namespace_uri, std::string(xml_namespace_uri));
  }
}

TEST(XfaXmlReader, NodeLimit) {
  // The limit is inclusive: `a`, `b` and the text make exactly 3 nodes. In the next case `c` would
  // be the fourth.
  EXPECT_EQ(failure("<a><b/>t</a>", 3), "(read)");
  EXPECT_EQ(failure("<a><b/>t<c/></a>", 3), "nodes limit reached");
  // Text that joins an existing text node does not count.
  EXPECT_EQ(failure("<a><b/>t&amp;u<!--x-->v</a>", 3), "(read)");
  // The root itself counts, so a limit of 0 refuses even the smallest document.
  EXPECT_EQ(failure("<a/>", 0), "nodes limit reached");
}

TEST(XfaXmlReader, Spans) {
  const std::string text = "<?xml version=\"1.0\"?>\n<x:a xmlns:x=\"u\"><b c=\">\"/><d>t</d></x:a>";
  const XfaXmlDocument d = read(text);
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const XfaXmlElement* e = d.element(i);
    if (e == nullptr) {
      // Text nodes have no span and answer with a pair of zeros.
      EXPECT_EQ(xfa_element_span(d, i), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
      continue;
    }
    // `span_end` is one past the last byte, so the difference is the length.
    const std::string span = text.substr(e->span_start, e->span_end - e->span_start);
    EXPECT_TRUE(span.starts_with("<")) << span;
    EXPECT_TRUE(span.ends_with("/>") || span.ends_with(">")) << span;
  }
  const XfaXmlElement* a = d.element(d.root);
  // Offsets count from the start of the whole input, XML declaration included, and the span runs
  // through the end tag.
  EXPECT_EQ(text.substr(a->span_start, a->span_end - a->span_start),
            "<x:a xmlns:x=\"u\"><b c=\">\"/><d>t</d></x:a>");
  const XfaXmlElement* b = d.element(a->children[0]);
  // A `>` inside a quoted value does not end the tag.
  EXPECT_EQ(text.substr(b->span_start, b->span_end - b->span_start), "<b c=\">\"/>");
}

TEST(XfaXmlReader, DescendantsInDocumentOrder) {
  const XfaXmlDocument d = read("<a><b>1<c/></b>2<e/></a>");
  std::string order;
  auto walk = descendants_preorder(d);
  // The walk includes the root. The loop ends when `next` has no value, so a node whose index is 0
  // does not stop it.
  while (auto n = walk.next()) {
    if (const XfaXmlElement* e = d.element(*n)) {
      order += e->name;
    } else {
      order += d.text(*n)->text;
    }
  }
  EXPECT_EQ(order, "ab1c2e");
}

TEST(XfaXmlNestingDepth, PreScan) {
  struct Case {
    const char* text;
    std::uint64_t depth;
  };
  // The scan gives a depth for malformed text too. Tags inside comments, CDATA, processing
  // instructions and quoted values do not count, and an unclosed comment hides everything after
  // it. Surplus end tags do not take the depth below zero: `</a></a><b>` still gives 1.
  const Case cases[] = {
      {"<a><b><c/></b><d e=\"/\"></d></a>", 3},
      {"<a/>", 1},
      {"<!-- <a> -->", 0},
      {"<a><!-- <b><c>", 1},
      {"<a><![CDATA[<b><c>]]></a>", 1},
      {"<?pi <b>?><a/>", 1},
      {"<a x='>'><b /></a>", 2},
      {"", 0},
      {"</a></a><b>", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_nesting_depth(c.text), c.depth) << c.text;
}

TEST(XfaXmlQueries, ElementText) {
  const XfaXmlDocument d = read("<a><b>t</b><c><d/>x</c><e/></a>");
  const XfaXmlElement* a = d.element(d.root);
  EXPECT_EQ(xml_element_text(d, a->children[0]), "t");
  // Text that follows a child element is not returned, and the empty `e` gives no value rather
  // than an empty string.
  EXPECT_EQ(xml_element_text(d, a->children[1]), std::nullopt);
  EXPECT_EQ(xml_element_text(d, a->children[2]), std::nullopt);
  // The index of a text node is accepted as well and gives that node's own text.
  EXPECT_EQ(xml_element_text(d, d.element(a->children[0])->children[0]), "t");
  EXPECT_THROW(xml_element_text(d, d.nodes.size()), std::out_of_range);
}

TEST(XfaXmlQueries, AttributesAndIterators) {
  const XfaXmlDocument d = read(
      "<r xmlns:d=\"http://www.xfa.org/schema/xfa-data/1.0/\" xmlns:o=\"other\">"
      "<data/><d:data/><o:data/><x a=\"1\" d:a=\"2\"/></r>");
  NextDataChild data(d, d.root);
  int found = 0;
  while (data.next()) ++found;
  // Of the three elements with the local name data, the lookup by name below finds all, whatever
  // their namespace; this iterator stops at two children.
  EXPECT_EQ(found, 2);
  NextChildNamed named(d, d.root, "data");
  found = 0;
  while (named.next()) ++found;
  EXPECT_EQ(found, 3);
  const std::size_t x = d.element(d.root)->children[3];
  // `x` has two attributes with the local name a; the plain lookup gives the unprefixed one, the
  // namespaced lookup the one bound to the data namespace.
  EXPECT_EQ(attribute_value(d, x, "a"), "1");
  EXPECT_EQ(namespaced_attribute_value(d, x, xfa_data_namespace, "a"), "2");
  EXPECT_EQ(attribute_value(d, x, "b"), std::nullopt);
}

TEST(XfaXmlQueries, MeaningfulContentAndPredicates) {
  const XfaXmlDocument d = read(
      "<r><a> \n </a><b><e/></b><ui><picture/><textEdit/><extras/></ui>"
      "<s><breakBefore targetType=\"pageArea\"/></s><v><value/></v><w><value><text/></value></w></r>");
  const auto& kids = d.element(d.root)->children;
  // White space alone is not content. The last argument decides whether a child element such as
  // `e` counts.
  EXPECT_FALSE(has_meaningful_content(d, d.element(kids[0])->children, true));
  EXPECT_TRUE(has_meaningful_content(d, d.element(kids[1])->children, true));
  EXPECT_FALSE(has_meaningful_content(d, d.element(kids[1])->children, false));
  const auto& ui = d.element(kids[2])->children;
  EXPECT_FALSE(is_one_of_child("ui", d, ui[0]));
  EXPECT_TRUE(is_one_of_child("ui", d, ui[1]));
  EXPECT_FALSE(is_one_of_child("ui", d, ui[2]));
  // The parent name passed in decides, not the real parent: `picture` is no choice under ui but is
  // one under value.
  EXPECT_TRUE(is_one_of_child("value", d, ui[0]));
  EXPECT_FALSE(is_one_of_child("field", d, ui[1]));
  // With textEdit named as the choice, all three children are indexed; without a name that child
  // is left out and two remain.
  auto with_one_of = build_child_name_index(d, {kids[2]}, 0, "ui", std::string_view("textEdit"));
  EXPECT_EQ(with_one_of[0].size(), 3u);
  auto without = build_child_name_index(d, {kids[2]}, 0, "ui", std::nullopt);
  EXPECT_EQ(without[0].size(), 2u);
  EXPECT_FALSE(without[0].contains({"textEdit", 0}));
  EXPECT_TRUE(child_targets_area(d, d.element(kids[3])->children, "breakBefore"));
  EXPECT_FALSE(child_targets_area(d, d.element(kids[3])->children, "breakAfter"));
  // An empty `value` is not substantive, but one that holds a `text` element is, even when that
  // element is empty.
  EXPECT_FALSE(has_substantive_children(d, kids[4]));
  EXPECT_TRUE(has_substantive_children(d, kids[5]));
  PropertyChildFilter filter{std::nullopt, false, true};
  EXPECT_TRUE(filter.accepts(d, ui[2]));
  // The first child of `a` is stored directly after it, so adding 1 to its index reaches its blank
  // text.
  EXPECT_FALSE(filter.accepts(d, kids[0] + 1));  // a text node
}

TEST(XfaXmlQueries, ChildNameIndexCountsOccurrences) {
  const XfaXmlDocument d = read("<r><s><field/><proto/><field/><draw/></s><t/></r>");
  const auto& kids = d.element(d.root)->children;
  // Starting at position 1 skips `t`, so the result holds a single index, the one for `s`.
  auto indexes = build_child_name_index(d, {kids[1], kids[0]}, 1, "subform", std::nullopt);
  ASSERT_EQ(indexes.size(), 1u);
  const auto& s = d.element(kids[0])->children;
  // `proto` gets no entry. Occurrences are counted per name from 0, so the second field is
  // {"field", 1} and draw starts at 0 again.
  EXPECT_EQ(indexes[0].size(), 3u);
  EXPECT_EQ(indexes[0].at({"field", 0}), s[0]);
  EXPECT_EQ(indexes[0].at({"field", 1}), s[2]);
  EXPECT_EQ(indexes[0].at({"draw", 0}), s[3]);
}

TEST(XfaDataNodes, TreeTextsAndGroups) {
  const XfaXmlDocument d = read(
      "<data xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><a>1</a><b><c>2</c>x</b>"
      "<g xfa:dataNode=\"dataGroup\"/><h dataNode=\"dataGroup\"/><k>1<!--c-->2</k></data>");
  const XfaDataNode n = build_data_node(d, d.root);
  EXPECT_EQ(n.name, "data");
  ASSERT_EQ(n.children.size(), 5u);
  EXPECT_EQ(n.children[0].text, "1");
  // `b` has a child element, so its own text x is not kept.
  EXPECT_EQ(n.children[1].text, "");
  EXPECT_EQ(n.children[1].children[0].text, "2");
  // The dataNode attribute marks a group only in the data namespace; the unprefixed one on `h` has
  // no effect.
  EXPECT_TRUE(n.children[2].is_group);
  EXPECT_FALSE(n.children[3].is_group);
  EXPECT_EQ(n.children[4].text, "12");
}

TEST(XfaDataNodes, DeepChainsStopAt64) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "<e>t";
  for (int i = 0; i < 70; ++i) text += "</e>";
  const XfaXmlDocument d = read(text);
  const XfaDataNode root = build_data_node(d, d.root);
  int levels = 1;
  const XfaDataNode* n = &root;
  while (!n->children.empty()) {
    n = &n->children[0];
    ++levels;
  }
  // The root and 64 levels below it are kept out of 70 nested elements.
  EXPECT_EQ(levels, 65);
  // The last node kept has a child in the XML, but it ends up without children here and still
  // carries its text.
  EXPECT_EQ(n->text, "t");
}

}  // namespace
}  // namespace varnosta::xfa
