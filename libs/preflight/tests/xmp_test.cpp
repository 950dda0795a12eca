/*
 * Tests the XMP checks at two levels. The XmpSchemas tests build packets from string pieces, wrap
 * them as metadata streams of a small PDF and compare the findings, as text lines, with the
 * expected ones. The other tests call the parts underneath directly: the table of predefined
 * properties, the matching of texts and elements against value types, namespace scopes and the
 * search for pdfaid properties. The packet pieces rdf_open, rdf_close and dc are shared, and the
 * expected lines depend on the object numbers that schema_lines gives the streams.
 */
#include "preflight/document_checks.hpp"
#include "preflight/xmp/namespace_scope.hpp"
#include "preflight/xmp/schema_check.hpp"
#include "preflight/xmp/value_tests.hpp"
#include "preflight/xmp/xmp_value_type.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;
namespace xmp = varnosta::preflight::xmp;
using Lines = std::vector<std::string>;

// Binds just the prefixes x and rdf. Any other prefix has to be declared by the text placed
// between rdf_open and rdf_close, or it is unbound there.
const std::string rdf_open =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string rdf_close = "</rdf:RDF></x:xmpmeta>";
// Attribute text, not an element: it belongs inside a start tag, with a space before whatever
// follows it.
const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// The schema findings of packets held by metadata streams 7, 8, ...
// (objects 1 to 6 are filler).
Lines schema_lines(const std::vector<std::string>& packets, const std::string& dict = "/Type /Metadata") {
  // The six bodies take object numbers 1 to 6, so the first packet becomes 7 0 R, the second 8 0
  // R. The expected messages contain these numbers, so a body added or removed here changes them
  // throughout. The catalog refers to no metadata; the streams are reached through
  // list_all_objects.
  std::vector<std::string> bodies{"<< /Type /Catalog >>", "null", "null", "null", "null", "null"};
  for (const std::string& p : packets) bodies.push_back(stream(dict, p));
  const pdf::CosDocument document = open_file(pdf_file(bodies, ""));
  std::vector<preflight::PdfaFinding> findings;
  xmp::check_xmp_schemas(document, preflight::list_all_objects(document), findings);
  return finding_lines(findings);
}

// Wraps one rdf:Description into a full packet. Namespace declarations and properties written as
// attributes go into attributes, properties written as elements into body.
std::string description(const std::string& attributes, const std::string& body = "") {
  return rdf_open + "<rdf:Description " + attributes + ">" + body + "</rdf:Description>" + rdf_close;
}

TEST(XmpSchemas, PropertyTypes) {
  // Properties are recognised by namespace URI, and messages use the schema's usual prefix:
  // d:title bound to the dc URI is reported as dc:title, with the written name added. In the case
  // with both e:title and dc:title, the line for dc:title is expected first although e:title
  // stands first in the packet. The two CreateDate cases differ in the month alone: 13 is out of
  // range, 12 is a complete value without a day.
  const std::pair<std::vector<std::string>, Lines> cases[] = {
      {{description(dc + " dc:title=\"x\"")},
       {"6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R should have the value type Lang Alt"}},
      {{description("xmlns:d=\"http://purl.org/dc/elements/1.1/\" d:title=\"x\"")},
       {"6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R, written d:title, should have the value "
        "type Lang Alt"}},
      // Two descriptions, same prefix: one finding; different prefixes: two,
      // in written order.
      {{rdf_open + "<rdf:Description " + dc + " dc:title=\"x\"/><rdf:Description " + dc + " dc:title=\"y\"/>" +
        rdf_close},
       {"6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R should have the value type Lang Alt"}},
      {{rdf_open + "<rdf:Description xmlns:e=\"http://purl.org/dc/elements/1.1/\" e:title=\"x\"/>"
                   "<rdf:Description " + dc + " dc:title=\"y\"/>" + rdf_close},
       {"6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R should have the value type Lang Alt",
        "6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R, written e:title, should have the value "
        "type Lang Alt"}},
      // pdfaid values are not judged here; a property of a namespace no
      // schema describes is named.
      {{description("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"x\"")}, {}},
      {{description("xmlns:my=\"urn:my\" my:n=\"y\"")},
       {"6.6.2.3.2|-|The XMP property my:n in metadata stream 7 0 R is neither predefined nor described by an "
        "extension schema"}},
      // A description below another element is not examined.
      {{rdf_open + "<rdf:Bag><rdf:Description " + dc + " dc:title=\"x\"/></rdf:Bag>" + rdf_close}, {}},
      {{description("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"2023-13\"")},
       {"6.6.2.3.1|-|The XMP property xmp:CreateDate in metadata stream 7 0 R should have the value type Date"}},
      {{description("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"2023-12\"")}, {}},
  };
  // The first packet is printed on failure to tell the cases apart, so a case needs at least one
  // packet.
  for (const auto& [packets, expected] : cases) EXPECT_EQ(schema_lines(packets), expected) << packets.front();
}

TEST(XmpSchemas, StreamsAndEncodings) {
  const std::string bad = description(dc + " dc:title=\"x\"");
  const Lines one{"6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R should have the value type Lang Alt"};
  // UTF-16 little-endian with its mark, UTF-8 with its mark.
  std::string utf16 = "\xFF\xFE";
  // Adding a zero byte after each character gives UTF-16 little-endian only because the packet is
  // pure ASCII: '<' becomes 3C 00.
  for (const char c : bad) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  EXPECT_EQ(schema_lines({utf16}), one);
  EXPECT_EQ(schema_lines({"\xEF\xBB\xBF" + bad}), one);
  // A dictionary with Type Metadata is no stream; a stream of another type
  // is ignored.
  EXPECT_EQ(schema_lines({bad}, "/Type /XML"), Lines{});
  // Too deep, or too many attributes on one tag: that stream can't be
  // read, which is a finding of its own; the next is still examined.
  std::string deep = rdf_open;
  // These 1025 levels come on top of the two elements that rdf_open leaves open.
  for (int i = 0; i < 1025; ++i) deep += "<a>";
  // The lambda is called on the spot to build a0 to a127. With xmlns:dc and dc:title the tag
  // carries 130 attributes. Its dc:title is as wrong as the one in bad, yet no property finding is
  // expected for it, since an unreadable packet gives the one finding about reading.
  const std::string many = rdf_open + "<rdf:Description " + dc + " dc:title=\"x\"" + [] {
    std::string a;
    for (int i = 0; i < 128; ++i) a += " a" + std::to_string(i) + "=\"1\"";
    return a;
  }() + "/>" + rdf_close;
  const Lines second{
      "6.6.2.1|-|The metadata stream 7 0 R can't be read as XMP",
      "6.6.2.1|-|The metadata stream 8 0 R can't be read as XMP",
      "6.6.2.3.1|-|The XMP property dc:title in metadata stream 9 0 R should have the value type Lang Alt"};
  // The order of the packets sets the numbers: deep is 7 0 R, many is 8 0 R and bad is 9 0 R.
  EXPECT_EQ(schema_lines({deep, many, bad}), second);
  // A DOCTYPE is refused, and so is a packet that isn't well-formed: a
  // packet that can't be read proves nothing.
  const Lines unread{"6.6.2.1|-|The metadata stream 7 0 R can't be read as XMP"};
  EXPECT_EQ(schema_lines({"<!DOCTYPE x [<!ENTITY a \"b\">]>" + bad}), unread);
  std::string broken = bad;
  // The closing tag is 10 characters long. The replacement no longer matches the opening rdf:RDF,
  // which breaks the packet after its content has already been written in full.
  broken.replace(broken.rfind("</rdf:RDF>"), 10, "</rdf:RDFX>");
  EXPECT_EQ(schema_lines({broken}), unread);
}

// Builds a packet around one pdfaExtension:schemas element holding inner. The extension namespaces
// are all declared here under their usual prefixes, so inner can use them freely and a finding
// comes from its structure, not from a prefix.
std::string extension(const std::string& inner, const std::string& extra_ns = "") {
  return rdf_open +
         "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
         "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
         "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" "
         "xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\" xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\" " +
         extra_ns + "><pdfaExtension:schemas>" + inner + "</pdfaExtension:schemas></rdf:Description>" + rdf_close;
}

// The three members a schema description must have. A case that includes them has no finding for a
// missing member, which leaves the mistake under test as the single expected line.
const std::string schema_head =
    "<pdfaSchema:schema>My</pdfaSchema:schema><pdfaSchema:namespaceURI>urn:my</pdfaSchema:namespaceURI>"
    "<pdfaSchema:prefix>my</pdfaSchema:prefix>";

TEST(XmpSchemas, ExtensionDescriptions) {
  const std::string o = " in metadata stream 7 0 R ";
  // Messages name a schema by its namespace URI, here urn:my, and fall back on its position, #1,
  // when the URI is missing. Nested mistakes are named by path: MyType/unit is the field unit of
  // the type MyType. In the property case both valueType and description are empty, but the
  // expected finding concerns valueType alone.
  const std::pair<std::string, Lines> cases[] = {
      {"", {"6.6.2.3.3|-|The XMP extension schema container in metadata stream 7 0 R holds no rdf:Bag"}},
      {"<rdf:Seq><rdf:li rdf:parseType=\"Resource\">" + schema_head + "</rdf:li></rdf:Seq>",
       {"6.6.2.3.3|-|The XMP extension schema container in metadata stream 7 0 R holds rdf:Seq, not one rdf:Bag"}},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + schema_head + "</rdf:li></rdf:Bag>", {}},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>My</pdfaSchema:schema>"
       "<pdfaSchema:prefix>my</pdfaSchema:prefix></rdf:li></rdf:Bag>",
       {"6.6.2.3.3|-|The XMP extension schema #1" + o + "has no pdfaSchema:namespaceURI entry"}},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + schema_head +
           "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>myProp"
           "</pdfaProperty:name><pdfaProperty:valueType></pdfaProperty:valueType><pdfaProperty:category>external"
           "</pdfaProperty:category><pdfaProperty:description/></rdf:li></rdf:Seq></pdfaSchema:property>"
           "</rdf:li></rdf:Bag>",
       {"6.6.2.3.3|-|The XMP extension schema urn:my" + o + "describes myProp with an empty pdfaProperty:valueType entry"}},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + schema_head +
           "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaType:type>MyType</pdfaType:type>"
           "<pdfaType:namespaceURI>urn:t</pdfaType:namespaceURI><pdfaType:prefix>t</pdfaType:prefix>"
           "<pdfaType:description>d</pdfaType:description><pdfaType:field><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
           "<pdfaField:name>unit</pdfaField:name><pdfaField:description>d</pdfaField:description></rdf:li></rdf:Seq>"
           "</pdfaType:field></rdf:li></rdf:Seq></pdfaSchema:valueType></rdf:li></rdf:Bag>",
       {"6.6.2.3.3|-|The XMP extension schema urn:my" + o + "describes MyType/unit without a pdfaField:valueType entry"}},
  };
  for (const auto& [inner, expected] : cases) EXPECT_EQ(schema_lines({extension(inner)}), expected) << inner;

  // The schema namespace under another prefix, on several elements: one
  // finding; as the default namespace: the other template.
  const std::string s_prefixed =
      rdf_open +
      "<rdf:Description xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
      "xmlns:s=\"http://www.aiim.org/pdfa/ns/schema#\"><pdfaExtension:schemas><rdf:Bag><rdf:li "
      "rdf:parseType=\"Resource\"><s:schema>My</s:schema><s:namespaceURI>urn:my</s:namespaceURI><s:prefix>my"
      "</s:prefix></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>" + rdf_close;
  // Three elements use the prefix s, yet one line is expected. No line says that an entry is
  // missing either: the members are found by namespace URI, so a different prefix doesn't hide
  // them.
  EXPECT_EQ(schema_lines({s_prefixed}),
            (Lines{"6.6.2.3.3|-|Metadata stream 7 0 R writes the namespace http://www.aiim.org/pdfa/ns/schema# with "
                   "the prefix s, not pdfaSchema"}));
  const std::string s_default =
      rdf_open +
      "<rdf:Description xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"><pdfaExtension:schemas>"
      "<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><schema xmlns=\"http://www.aiim.org/pdfa/ns/schema#\">My</schema>"
      "</rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>" + rdf_close;
  const Lines lines = schema_lines({s_default});
  // Searches for the line instead of comparing the whole list, because this description also lacks
  // its namespaceURI and prefix members, and those bring findings of their own.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "6.6.2.3.3|-|Metadata stream 7 0 R writes the namespace http://www.aiim.org/pdfa/ns/schema# "
                      "without a prefix, not with pdfaSchema"),
            lines.end())
      << ::testing::PrintToString(lines);
}

TEST(XmpSchemas, ExtensionFindingsStopAtAThousand) {
  // 1200 schema descriptions each missing all three members, and a bad
  // dc:title: 1000 extension findings and the property finding.
  std::string items;
  // An empty rdf:li lacks three members, so without a limit there would be 1200 * 3 = 3600
  // extension findings.
  for (int i = 0; i < 1200; ++i) items += "<rdf:li rdf:parseType=\"Resource\"></rdf:li>";
  const std::string packet = rdf_open + "<rdf:Description " + dc +
                             " dc:title=\"x\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\">"
                             "<pdfaExtension:schemas><rdf:Bag>" + items +
                             "</rdf:Bag></pdfaExtension:schemas></rdf:Description>" + rdf_close;
  const Lines lines = schema_lines({packet});
  // The limit applies to the extension findings and leaves room for the property finding: 1000 +
  // 1.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.front(),
            "6.6.2.3.1|-|The XMP property dc:title in metadata stream 7 0 R should have the value type Lang Alt");
  EXPECT_EQ(lines[1], "6.6.2.3.3|-|The XMP extension schema #1 in metadata stream 7 0 R has no pdfaSchema:schema entry");
  // Three findings per schema make 333 * 3 = 999 for the first 333, so the thousandth is the first
  // finding of schema #334, its missing pdfaSchema:schema entry.
  EXPECT_EQ(lines.back(),
            "6.6.2.3.3|-|The XMP extension schema #334 in metadata stream 7 0 R has no pdfaSchema:schema entry");
}

TEST(XmpValueTypes, PredefinedLookupsAndNames) {
  const xmp::PredefinedLookup title = xmp::lookup_predefined_property("http://purl.org/dc/elements/1.1/", "title");
  // Must be an assertion, because the next line dereferences the pointer.
  ASSERT_NE(title.schema, nullptr);
  EXPECT_EQ(title.schema->prefix, "dc");
  EXPECT_EQ(title.type.kind, xmp::XmpKind::LangAlt);
  // A known namespace with an unknown name gives the kind None, which callers can test without
  // looking at the schema.
  EXPECT_EQ(xmp::lookup_predefined_property("http://purl.org/dc/elements/1.1/", "nosuch").type.kind, xmp::XmpKind::None);
  EXPECT_EQ(xmp::xmp_type_name(xmp::lookup_predefined_property("http://ns.adobe.com/xap/1.0/mm/", "History").type),
            "seq ResourceEvent");
  EXPECT_EQ(xmp::xmp_type_name(xmp::lookup_predefined_property("http://purl.org/dc/elements/1.1/", "date").type),
            "seq Date");
  const xmp::XmpValueType markers =
      xmp::lookup_predefined_property("http://ns.adobe.com/xmp/1.0/DynamicMedia/", "markers").type;
  // The item type is reached through a pointer, so the test stops here unless the property is an
  // array. The fields of the item are then searched by namespace URI and name, as properties are.
  ASSERT_EQ(markers.kind, xmp::XmpKind::Seq);
  const xmp::XmpValueType start = xmp::find_field_def(markers.item->fields, markers.item->field_count,
                                                      "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "startTime");
  EXPECT_EQ(xmp::xmp_type_name(start), "Text or Time");
}

// An integer is an optional sign and digits, with no spaces around it. A real may leave out the
// digits before the point but not those after it, and takes no exponent. A rational needs digits
// on both sides of one slash, and a zero denominator passes. A GPS coordinate has either seconds
// or a fraction of minutes before its letter, so 48,51.5N passes and 48,51N does not.
TEST(XmpValueTests, Texts) {
  struct Case {
    xmp::XmpKind kind;
    const char* text;
    bool matches;
  };
  // Dates are checked by form and by simple ranges, not against the calendar: 2024-02-30 passes
  // while hour 24 fails. A time needs a full date before it and at least hours and minutes. A
  // fraction needs a digit after its point, a zone offset needs two-digit hours, and nothing may
  // follow the Z.
  const Case cases[] = {
      {xmp::XmpKind::Integer, "+5", true}, {xmp::XmpKind::Integer, "-0", true},
      {xmp::XmpKind::Integer, "-", false}, {xmp::XmpKind::Integer, " 5", false},
      {xmp::XmpKind::Integer, "5 ", false}, {xmp::XmpKind::Integer, "1.0", false},
      {xmp::XmpKind::Real, ".5", true},    {xmp::XmpKind::Real, "-.5", true},
      {xmp::XmpKind::Real, "5.", false},   {xmp::XmpKind::Real, "1e3", false},
      {xmp::XmpKind::Boolean, "True", true}, {xmp::XmpKind::Boolean, "False", true},
      {xmp::XmpKind::Boolean, "true", false},
      {xmp::XmpKind::Date, "2024", true},  {xmp::XmpKind::Date, "2024-02", true},
      {xmp::XmpKind::Date, "2024-02-30", true}, {xmp::XmpKind::Date, "2024-2-3", false},
      {xmp::XmpKind::Date, "24-02-03", false}, {xmp::XmpKind::Date, "2024-02T10:15", false},
      {xmp::XmpKind::Date, "2024-02-03T10:15", true}, {xmp::XmpKind::Date, "2024-02-03T10", false},
      {xmp::XmpKind::Date, "2024-02-03T10:15:30.25+01:00", true},
      {xmp::XmpKind::Date, "2024-02-03T10:15:30.", false}, {xmp::XmpKind::Date, "2024-02-03T24:00", false},
      {xmp::XmpKind::Date, "2024-02-03T10:15+1:00", false}, {xmp::XmpKind::Date, "2024-02-03T10:15Zx", false},
      {xmp::XmpKind::Date, "2024-+2-03", false}, {xmp::XmpKind::Date, "2024-02-03T10:15Z", true},
      {xmp::XmpKind::Rational, "1/0", true}, {xmp::XmpKind::Rational, "1/", false},
      {xmp::XmpKind::Rational, "/2", false}, {xmp::XmpKind::Rational, "1/2/3", false},
      {xmp::XmpKind::GPSCoordinate, "48,51,30N", true}, {xmp::XmpKind::GPSCoordinate, "48,51.5N", true},
      {xmp::XmpKind::GPSCoordinate, "48,51N", false}, {xmp::XmpKind::GPSCoordinate, ",51.5N", false},
      {xmp::XmpKind::GPSCoordinate, "48,51.5X", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmp::xmp_text_matches_type(xmp::simple_type(c.kind), c.text), c.matches) << c.text;
  }
}

// Whether the dc property element written in `element` fits its type.
bool dc_element_matches(const std::string& local, const std::string& element) {
  // The element is put inside a root that declares the prefixes used by the cases. A case that
  // uses another prefix needs its declaration added here.
  const std::string text =
      "<r xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" " + dc +
      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:stDim=\"http://ns.adobe.com/xap/1.0/sType/Dimensions#\" "
      "xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\">" + element + "</r>";
  const std::optional<varnosta::xml::XmlElement> tree = xmp::parse_xmp_xml(text);
  // gtest's ASSERT macros return without a value and can't be used in a function returning bool,
  // so an EXPECT records the failure and a plain return leaves. The false returned then may equal
  // the expected result, but the recorded failure still fails the test.
  EXPECT_TRUE(tree) << text;
  if (!tree) return false;
  // The scope starts from the root scope plus the declarations on r. Each collected child comes
  // with its own scope, which is the one to pass on when its content is matched.
  const xmp::NamespaceScope scope = xmp::root_namespace_scope().push(*tree);
  const std::vector<xmp::ScopedElement> children = xmp::collect_child_elements(tree->children, scope);
  EXPECT_EQ(children.size(), 1u);
  if (children.size() != 1) return false;
  // The namespace follows from the local name: MaxPageSize and CreateDate have their own, and any
  // other name is looked up as a dc property. A case for a further namespace needs a branch here.
  const std::string ns = local == "MaxPageSize" ? "http://ns.adobe.com/xap/1.0/t/pg/"
                         : local == "CreateDate" ? "http://ns.adobe.com/xap/1.0/"
                                                 : "http://purl.org/dc/elements/1.1/";
  const xmp::XmpValueType type = xmp::lookup_predefined_property(ns, local).type;
  return xmp::xmp_element_matches_type(type, *children[0].element, children[0].scope, 0);
}

TEST(XmpValueTests, Elements) {
  struct Case {
    const char* property;
    std::string element;
    bool matches;
  };
  // An array must have the right container, and nothing but rdf:li inside it or text beside it. A
  // simple value may be given as a resource with one rdf:value; a second rdf:value is refused, and
  // a bad xmp:ModifyDate next to it spoils the match as well. A structure may write its fields as
  // attributes, but as child elements they need rdf:parseType="Resource", and a field the type
  // doesn't know, stDim:other, is accepted.
  const Case cases[] = {
      {"title", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>", true},
      {"title", "<dc:title xml:lang=\"en\"><rdf:Alt><rdf:li>T</rdf:li></rdf:Alt></dc:title>", false},
      {"title", "<dc:title><rdf:Alt><rdf:li xml:lang=\"\">T</rdf:li></rdf:Alt></dc:title>", true},
      {"subject", "<dc:subject><rdf:Bag/></dc:subject>", true},
      {"subject", "<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject>", false},
      {"subject", "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><x/></rdf:Bag></dc:subject>", false},
      {"subject", "<dc:subject>text<rdf:Bag/></dc:subject>", false},
      {"format", "<dc:format rdf:resource=\"urn:x\"/>", true},
      {"CreateDate", "<xmp:CreateDate rdf:resource=\"urn:x\"/>", false},
      {"CreateDate", "<xmp:CreateDate rdf:parseType=\"Literal\">2024</xmp:CreateDate>", false},
      {"CreateDate", "<xmp:CreateDate rdf:resource=\"urn:x\"><x/></xmp:CreateDate>", false},
      {"CreateDate", "<xmp:CreateDate a=\"1\">2024</xmp:CreateDate>", false},
      {"CreateDate", "<xmp:CreateDate rdf:parseType=\"Resource\"><rdf:value>2024</rdf:value></xmp:CreateDate>", true},
      {"CreateDate",
       "<xmp:CreateDate rdf:parseType=\"Resource\"><rdf:value>2024</rdf:value><rdf:value>2024</rdf:value>"
       "</xmp:CreateDate>",
       false},
      {"CreateDate",
       "<xmp:CreateDate><rdf:Description><rdf:value>2024</rdf:value><xmp:ModifyDate>bad</xmp:ModifyDate>"
       "</rdf:Description></xmp:CreateDate>",
       false},
      {"MaxPageSize", "<xmpTPg:MaxPageSize stDim:w=\"1.5\" stDim:h=\"2\" stDim:unit=\"inch\"/>", true},
      {"MaxPageSize", "<xmpTPg:MaxPageSize stDim:w=\"wide\"/>", false},
      {"MaxPageSize", "<xmpTPg:MaxPageSize><stDim:w>1</stDim:w></xmpTPg:MaxPageSize>", false},
      {"MaxPageSize",
       "<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><stDim:w>1</stDim:w><stDim:other>x</stDim:other>"
       "</xmpTPg:MaxPageSize>",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(dc_element_matches(c.property, c.element), c.matches) << c.element;
}

TEST(XmpNamespaces, ScopesAndPdfaid) {
  // Looks up part from the root of a packet. If the packet doesn't parse, the failure is recorded
  // and a default lookup returned.
  const auto pdfaid = [](const std::string& body) {
    const std::optional<varnosta::xml::XmlElement> tree = xmp::parse_xmp_xml(body);
    EXPECT_TRUE(tree) << body;
    if (!tree) return xmp::PdfaidLookup{};
    return xmp::find_pdfaid_value(*tree, xmp::root_namespace_scope(), "part");
  };
  const std::string ns = " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  // The value is given both as an attribute and as an element: the attribute wins, and the spaces
  // around it are trimmed.
  xmp::PdfaidLookup found = pdfaid(description(ns + " pdfaid:part=\" 2 \"", "<pdfaid:part>3</pdfaid:part>"));
  EXPECT_EQ(found.kind, xmp::PdfaidLookupKind::Found);
  EXPECT_EQ(found.value, "2");
  found = pdfaid(description(ns, "<pdfaid:part>\n 3 </pdfaid:part>"));
  EXPECT_EQ(found.value, "3");
  // The search runs in document order and ends at the first hit. An unbound prefix before the
  // property stops it with UnboundPrefix, while the same element after the property is never
  // reached. The XML parser itself accepts unbound prefixes, so they have to be noticed here.
  EXPECT_EQ(pdfaid(description(ns, "<u:x/><pdfaid:part>3</pdfaid:part>")).kind, xmp::PdfaidLookupKind::UnboundPrefix);
  EXPECT_EQ(pdfaid(description(ns, "<pdfaid:part>3</pdfaid:part><u:x/>")).kind, xmp::PdfaidLookupKind::Found);
  // A property inside another's value (a pantry's ingredient) identifies
  // that resource, not the document; one given twice is counted twice.
  const std::string pantry = "<xmpMM:Pantry><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaid:part>2</pdfaid:part>"
                             "</rdf:li></rdf:Bag></xmpMM:Pantry>";
  const std::string mm = " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"";
  EXPECT_EQ(pdfaid(description(ns + mm, pantry)).kind, xmp::PdfaidLookupKind::NotFound);
  EXPECT_EQ(pdfaid(description(ns + mm, pantry + "<pdfaid:part>1</pdfaid:part>")).value, "1");
  const auto count = [](const std::string& body) {
    const std::optional<varnosta::xml::XmlElement> tree = xmp::parse_xmp_xml(body);
    // 99 stands for a packet that doesn't parse; it equals none of the counts expected below, so
    // such a packet fails the test.
    return tree ? xmp::count_pdfaid_properties(*tree, xmp::root_namespace_scope(), "part") : 99;
  };
  EXPECT_EQ(count(description(ns + mm, pantry + "<pdfaid:part>1</pdfaid:part>")), 1u);
  EXPECT_EQ(count(description(ns + " pdfaid:part=\"2\"", "<pdfaid:part>2</pdfaid:part>")), 2u);
  // Counting goes across descriptions: one part as an attribute in the first and one as an element
  // in the second make 2.
  EXPECT_EQ(count(rdf_open + "<rdf:Description" + ns + " pdfaid:part=\"2\"/><rdf:Description" + ns +
                  "><pdfaid:part>2</pdfaid:part></rdf:Description>" + rdf_close),
            2u);
  // An empty URI unbinds the prefix below it.
  EXPECT_EQ(pdfaid(description(ns, "<a xmlns:pdfaid=\"\"><pdfaid:part>3</pdfaid:part></a>")).kind,
            xmp::PdfaidLookupKind::UnboundPrefix);

  // A long prefix is cut to 64 characters and an ellipsis, and the name after the colon stays
  // whole.
  EXPECT_EQ(xmp::xmp_display_name(std::string(70, 'p') + ":x", "x"), std::string(64, 'p') + "\u2026:x");
  EXPECT_EQ(xmp::xmp_display_name("x", "x"), "x");
  // Entities are replaced in a single pass: &amp;lt; becomes &lt; and is not read again as a
  // less-than sign. Numeric references such as &#65; are left as written.
  EXPECT_EQ(xmp::xml_unescape_basic("&amp;lt; &#65; &quot;"), "&lt; &#65; \"");
}

}  // namespace
