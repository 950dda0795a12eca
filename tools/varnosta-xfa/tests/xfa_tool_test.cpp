/*
 * Calls the XFA tool's functions in process and holds their results against independent readers
 * run as commands, among them lxml, xmllint, pikepdf and pdf.js. Input is either XDP text built
 * here, wrapped in a PDF where a test needs one, or a corpus form. Helpers bring both sides to one
 * shape (text, JSON values or ShownObject lists) so that they can be compared whole. Tests that
 * edit follow one path: open, change the document in memory, save, take the datasets out of the
 * saved file and read them with another program. Known differences between readers are written
 * down with the expected results.
 */
#include "xfa_commands.hpp"
#include "xfa_tool_testing.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <pdf/full_save.hpp>
#include <pdf/open_document.hpp>
#include <xfa/layout_common.hpp>
#include <xfa/packets.hpp>
#include <xfa/xfa_form.hpp>
#include <xfa/load_template.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::xfa_tool {
namespace {

using namespace tool_testing;

bool have_lxml() {
  return base_testing::run_command(python + " -c 'import lxml.etree'", 30).status == 0;
}

// Returns lxml's listing in the format of xml_listing, or "ERROR\n" when lxml refuses the text.
// Error output is kept out of the result so that it can be compared whole. extra goes into the
// command unquoted and must be a plain option such as --depth.
std::string lxml(const std::filesystem::path& file, const char* extra = "") {
  return base_testing::run_command(python + " " + base_testing::shell_quote(tests_dir + "/lxml_dump.py") + " " +
                                       base_testing::shell_quote(file.string()) + " " + extra,
                                   60, base_testing::ErrorOutput::inherited)
      .output;
}

// The packets of a PDF joined into one text (tests/xfa_packets.py).
std::string joined_packets_of(const std::filesystem::path& pdf, const base_testing::TempDir& dir) {
  const auto out = dir / (pdf.stem().string() + ".joined.xdp");
  const auto r = base_testing::run_command(python + " " + base_testing::shell_quote(tests_dir + "/xfa_packets.py") +
                                               " " + base_testing::shell_quote(pdf.string()) + " " +
                                               base_testing::shell_quote(out.string()),
                                           120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.output, "OK\n") << pdf;
  return base_testing::read_file_text(out);
}

constexpr const char* ns_template = "http://www.xfa.org/schema/xfa-template/3.3/";

// XDP texts after the template examples of XFA 3.3: subforms with layouts
// and page sets, fields of every ui kind with captions and items, exclusion
// groups, draws with rich text and images, events, prototypes and a form
// packet.
std::vector<std::string> fixtures() {
  const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                       "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\" timeStamp=\"2026-01-01\">\r\n"
                                       "<template xmlns=\"") + ns_template + "\">\r\n";
  const std::string tail = "</template>\r\n</xdp:xdp>\r\n";
  // Tests and the pdf.js tables address these texts by index (0, 1, 2), so a new one belongs at
  // the end; inserting one earlier would shift the expected differences and errors to the wrong
  // text.
  std::vector<std::string> out;
  // Details that tests rely on: Amount has the id total, which the embed in Title refers to;
  // PageNo stands in the page area and has no id; Choice groups two member fields; the page area
  // has a medium, which pdf.js needs to lay the form out.
  out.push_back(head + R"(<subform name="form1" layout="tb" locale="en_US">
  <pageSet><pageArea name="Page1" id="pa1"><contentArea x="0.25in" y="0.25in" w="8in" h="10.5in"/>
    <medium stock="letter" short="8.5in" long="11in"/>
    <field name="PageNo" w="1in" h="9pt"><ui><numericEdit/></ui>
      <event activity="ready" ref="$layout"><script contentType="application/x-javascript">this.rawValue = xfa.layout.page(this);</script></event></field>
  </pageArea></pageSet>
  <subform name="header" layout="lr-tb" w="8in" columnWidths="2in 2in 4in">
    <draw name="Title" w="8in" h="0.5in"><value><exData contentType="text/html"><body xmlns="http://www.w3.org/1999/xhtml"><p style="text-align:center;font-size:14pt">Claim <b>form</b> &#169; <span xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/" xfa:embed="#total"/></p></body></exData></value></draw>
    <draw name="Logo"><value><image contentType="image/png">iVBORw0KGgo=</image></value></draw>
  </subform>
  <subform name="body" layout="table" columnWidths="1in 3in">
    <field name="Name" w="3in" h="0.3in"><ui><textEdit multiLine="1"/></ui><caption reserve="1in"><value><text>Name &amp; surname</text></value></caption></field>
    <field name="Amount" id="total"><ui><numericEdit/></ui><value><decimal/></value><format><picture>num{z,zz9.99}</picture></format></field>
    <field name="When"><ui><dateTimeEdit/></ui><value><date/></value></field>
    <field name="Agree"><ui><checkButton shape="round" size="10pt"/></ui><items><integer>1</integer><integer>0</integer></items></field>
    <field name="Colour"><ui><choiceList open="always"/></ui><items><text>Red</text><text>Blue</text></items><items save="1"><text>r</text><text>b</text></items></field>
    <field name="Send"><ui><button/></ui><event activity="click"><script>xfa.host.messageBox("hi")</script></event></field>
    <field name="Sign"><ui><signature/></ui></field><field name="Photo"><ui><imageEdit/></ui></field>
    <field name="Code"><ui><barcode type="code128"/></ui></field><field name="Pin"><ui><passwordEdit/></ui></field>
    <exclGroup name="Choice"><field name="Yes"><ui><checkButton/></ui><items><text>y</text></items></field><field name="No"><ui><checkButton/></ui><items><text>n</text></items></field></exclGroup>
  </subform>
  <?templateDesigner expand 1?><!-- a comment -->
  <![CDATA[ ]]>
</subform>
)" + tail);
  // Both fields inherit presence hidden from base, and the form packet makes a visible again with
  // a caption of its own. chain0 takes from chain1 and that from chain2, so a reference has to be
  // followed through three prototypes. #nothing is there to raise one warning. The text closes the
  // template itself instead of using tail, because the form packet must stand beside the template,
  // not in it.
  out.push_back(head + R"(<subform name="f"><proto><field id="base" w="2in" h="0.5in" presence="hidden"><font typeface="Arial" size="9pt"/><caption><value><text>From the prototype</text></value></caption></field>
  <subform name="chain0" use="#chain1" x="1"/><subform name="chain1" id="chain1" use="#chain2" y="2"/><subform id="chain2" w="3"/></proto>
  <field name="a" use="#base"/><field name="b" usehref="#base"><caption><value><text>Own</text></value></caption></field>
  <subform name="s" use="$template.f.#proto[0].chain0"/><draw name="d" use="#nothing"/></subform>
)" + "</template>\r\n" + R"(<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/"><subform name="f"><field name="a" presence="visible" access="readOnly"><caption><value><text>Saved caption</text></value></caption></field></subform></form>)" + "</xdp:xdp>\r\n");
  // Captions and presence that come from prototypes, on a form whose
  // objects all show.
  out.push_back(head + R"(<subform name="g" layout="tb"><pageSet><pageArea name="P1"><contentArea x="0.25in" y="0.25in" w="8in" h="10.5in"/><medium stock="letter" short="8.5in" long="11in"/></pageArea></pageSet>
  <proto><field id="labelled" w="3in" h="0.3in"><ui><textEdit/></ui><caption reserve="1in"><value><text>Inherited caption</text></value></caption></field>
    <field id="secret" w="1in" h="0.3in" presence="hidden"><ui><textEdit/></ui><caption><value><text>Never shown</text></value></caption></field></proto>
  <field name="c" use="#labelled"/>
  <field name="d" usehref="#labelled"><caption><value><text>Overridden</text></value></caption></field>
  <field name="e" use="#secret"/>
  <subform name="inner" layout="tb"><field name="f" use="#labelled"/>
    <exclGroup name="pick" layout="tb"><field name="one" w="1in" h="0.3in"><ui><checkButton/></ui><items><integer>1</integer></items><caption><value><text>One</text></value></caption></field></exclGroup></subform>
</subform>
)" + tail);
  return out;
}

// Texts made to probe the reader: namespaces of every kind, CDATA,
// character references, comments, processing instructions and line ends.
std::vector<std::string> generated() {
  // The test accepts either equal listings or a refusal by both readers. The sixth text writes é
  // twice, as &#233; and as the bytes C3 A9, next to the highest code point, U+10FFFF; the seventh
  // opens with a UTF-8 byte order mark; the ninth uses a prefix that is not declared.
  return {
      "<a xmlns=\"d\"><b xmlns=\"\"><c/></b><p:e xmlns:p=\"q\" p:x=\"1\" y=\"2\"/></a>",
      "<p:a xmlns:p=\"u\" xmlns:r=\"v\"><r:b r:c=\"&#x41;&#66;&lt;&amp;&gt;&quot;&apos;\"/></p:a>",
      "<a>x<![CDATA[<y>&amp;]]>z<!--c-->w<?pi data?>v</a>",
      "<a>\r\nline\rnext\r\n</a>",
      "<a b=\"x\r\ny\tz\"/>",
      "<?xml version=\"1.0\"?>\n<!-- lead -->\n<a>&#x10FFFF;&#233;\xC3\xA9</a>\n<!-- tail -->\n",
      "\xEF\xBB\xBF<a xml:lang=\"en\"/>",
      "<a xmlns:p=\"u\"><b xmlns:p=\"w\"><p:c/></b><p:d/></a>",
      "<a><p:b/></a>",
      "<a xmlns:p=\"u\"><b xmlns:p=\"\"><p:c/></b></a>",
  };
}

// lxml is the judge of each text: the same elements, attributes and text when both accept it, a
// refusal on both sides otherwise. Fixtures and small probes go through the same loop.
TEST(XfaToolLxml, ElementsAttributesAndTextsAgree) {
  TOLVANESK_REQUIRE(have_lxml(), "python3-lxml");
  base_testing::TempDir dir("xfa-lxml");
  std::vector<std::string> texts = fixtures();
  for (std::string& t : generated()) texts.push_back(std::move(t));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto file = dir / ("t" + std::to_string(i) + ".xml");
    write_file(file, texts[i]);
    const Listing ours = xml_listing(texts[i], true);
    const std::string theirs = lxml(file);
    // If this reader accepts what lxml refuses, the else branch fails as well, because "ERROR\n"
    // is not a listing. Agreement is thus checked in both directions.
    if (!ours.ok) {
      EXPECT_EQ(theirs, "ERROR\n") << texts[i] << "\nours: " << ours.errors;
    } else {
      EXPECT_EQ(ours.out, theirs) << texts[i];
    }
    if (ours.ok) {
      EXPECT_EQ(depth_listing(texts[i]).out, lxml(file, "--depth")) << texts[i];
    }
  }
}

// Pins the answers of both readers where they are known to part. A change on either side fails
// here, which tells a maintainer to move the text among the agreeing ones or to update the
// difference.
TEST(XfaToolLxml, KnownDifferences) {
  TOLVANESK_REQUIRE(have_lxml(), "python3-lxml");
  base_testing::TempDir dir("xfa-lxml");
  // An undefined entity: libxml2 refuses, this reader drops it.
  const std::string entity = "<a>x&nbsp;y</a>";
  write_file(dir / "e.xml", entity);
  EXPECT_EQ(lxml(dir / "e.xml"), "ERROR\n");
  EXPECT_EQ(xml_listing(entity, true).out, "[\"a\",[],\"xy\"]\n");
  // A document type declaration: libxml2 reads it, this reader refuses.
  const std::string doctype = "<!DOCTYPE a><a/>";
  write_file(dir / "d.xml", doctype);
  EXPECT_EQ(lxml(dir / "d.xml"), "[\"a\",[],\"\"]\n");
  EXPECT_EQ(xml_listing(doctype, true).errors, "the XML has a document type declaration, which is not accepted\n");
  // An empty prefixed declaration: libxml2 refuses it, this reader takes
  // it as hiding the prefix.
  const std::string emptied = "<a xmlns:p=\"\"/>";
  write_file(dir / "n.xml", emptied);
  EXPECT_EQ(lxml(dir / "n.xml"), "ERROR\n");
  EXPECT_EQ(xml_listing(emptied, true).out, "[\"a\",[],\"\"]\n");
}

TEST(XfaToolExpand, OutputIsWellFormed) {
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  base_testing::TempDir dir("xfa-expand");
  for (const std::string& text : fixtures()) {
    const Listing l = expand_listing(text);
    ASSERT_TRUE(l.ok) << l.errors;
    write_file(dir / "x.xml", l.out);
    const auto r = base_testing::run_command("xmllint --noout " + base_testing::shell_quote((dir / "x.xml").string()));
    EXPECT_EQ(r.status, 0) << r.output << l.out;
  }
  // Just one reference of this fixture, #nothing on the draw d, leads nowhere, and the listing
  // still succeeds: the draw is read without a prototype. The exact text also shows that the
  // chained references raise no warning.
  const Listing proto = expand_listing(fixtures()[1]);
  EXPECT_EQ(proto.errors,
            "warning: a prototype reference (use or usehref) names nothing of its kind in the template; the element is "
            "read without it\n");
  // With the references resolved into the elements that use them, the proto section is not written
  // out.
  EXPECT_EQ(proto.out.find("<proto"), std::string::npos);
}

// A line of the fields listing is kind, path and id, with a fourth cell "hidden" for objects that
// do not show. An object without an id leaves the third cell empty, so its line ends in a tab.
TEST(XfaToolFields, PathsKindsAndPrototypes) {
  const Listing fields = fields_listing(fixtures()[0]);
  ASSERT_TRUE(fields.ok) << fields.errors;
  EXPECT_NE(fields.out.find("field\tform1[0].body[0].Amount[0]\ttotal\n"), std::string::npos);
  EXPECT_NE(fields.out.find("exclGroup\tform1[0].body[0].Choice[0]\t\n"), std::string::npos);
  EXPECT_NE(fields.out.find("member\tform1[0].body[0].Choice[0].No[0]\t\n"), std::string::npos);
  // The path of page-area content begins with the page area's name; form1 does not appear in it.
  EXPECT_NE(fields.out.find("field\tPage1[0].PageNo[0]\t\n"), std::string::npos);
  const Listing proto = fields_listing(fixtures()[1]);
  // a inherits hidden from the prototype, but the form packet shows it; b
  // stays hidden.
  EXPECT_EQ(proto.out, "field\tf[0].a[0]\t\nfield\tf[0].b[0]\t\thidden\n");
  // For a, the caption saved in the form packet takes the place of the prototype's "From the
  // prototype"; for b, the field's own caption does.
  const Listing model = template_listing(fixtures()[1]);
  EXPECT_NE(model.out.find("\"Saved caption\""), std::string::npos);
  EXPECT_NE(model.out.find("\"Own\""), std::string::npos);
  EXPECT_EQ(som_listing(fixtures()[0], "form1.body.Amount").out, "form1[0].body[0].Amount[0]\n");
  const Listing t = template_listing(fixtures()[0]);
  ASSERT_TRUE(t.ok);
  // The embed in Title names the field by id, #total; the model turns it into the path of names
  // that leads to Amount.
  EXPECT_NE(t.out.find("\"embed_paths\":[[\"form1\",\"body\",\"Amount\"]]"), std::string::npos);
  EXPECT_NE(t.out.find("\"page_number_fields\":[]"), std::string::npos);  // PageNo has no id
}

// ---- The fixtures in PDFs, and pdf.js reading them ----

TEST(XfaToolPdf, FixturesAreXfaArraysThatReadBackTheSame) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir("xfa-pdf");
  // The XFA array alternates name and stream: even entries are printed as names, odd ones must all
  // be streams. NeedsRendering comes first on the line.
  const char* probe =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "xfa = pdf.Root.AcroForm.XFA\n"
      "print(bool(pdf.Root.NeedsRendering), ' '.join(str(xfa[i]) for i in range(0, len(xfa), 2)),\n"
      "      all(isinstance(xfa[i], pikepdf.Stream) for i in range(1, len(xfa), 2)))\n";
  write_file(dir / "probe.py", probe);
  const std::vector<std::string> texts = fixtures();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "fixture" + std::to_string(i);
    const auto pdf = fixture_pdf(texts[i], dir, name);
    const auto r = base_testing::run_command(python + " " + base_testing::shell_quote((dir / "probe.py").string()) +
                                             " " + base_testing::shell_quote(pdf.string()));
    // The same five names are expected for every fixture, although fixture 0 is a template alone:
    // making the PDF adds the packets that a text lacks.
    EXPECT_EQ(r.output, "True preamble template datasets form postamble True\n") << name;
    // The packets joined again (as a reader of the PDF joins them) give the
    // same fields and the same model.
    const auto check = base_testing::run_command("qpdf --check " + base_testing::shell_quote(pdf.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    // Taken out of the PDF by the helper script and not by the tool, so a mistake in the tool's
    // own packet reading cannot hide here.
    const std::string joined = joined_packets_of(pdf, dir);
    EXPECT_EQ(fields_listing(joined).out, fields_listing(texts[i]).out) << name;
    EXPECT_EQ(template_listing(joined).out, template_listing(texts[i]).out) << name;
  }
}

// One visible object in a form that both readers can be brought to: pdf.js gives plain names, so
// our paths lose their indexes. Comparison is memberwise, so kind, path and caption must all
// match.
struct ShownObject {
  std::string kind;  // "field" or "exclGroup"
  std::string path;  // names without indexes
  std::string caption;
  friend bool operator==(const ShownObject&, const ShownObject&) = default;
};

std::ostream& operator<<(std::ostream& out, const ShownObject& o) {
  return out << o.kind << " " << o.path << " \"" << o.caption << "\"";
}

// Our side: the lines of the fields listing that are not hidden, members as
// fields, with the caption the model gives each field (empty for none or a
// caption that does not show).
std::vector<ShownObject> our_objects(const std::string& text) {
  // The listing tells which objects are hidden but has no captions, while the loaded model has the
  // captions. Both are walked in step, the nth line with the nth object.
  const Listing fields = fields_listing(text);
  EXPECT_TRUE(fields.ok) << fields.errors;
  auto loaded = xfa::load_template(text);
  EXPECT_TRUE(loaded.has_value());
  if (!loaded) return {};
  const std::vector<xfa::ObjectSomPath> objects = xfa::list_object_som_paths(loaded->form);
  std::vector<ShownObject> out;
  std::istringstream lines(fields.out);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    std::vector<std::string> cells;
    // Splits at every tab and keeps empty cells: "field\tf[0].a[0]\t" gives three cells, the last
    // one empty, and "field\tf[0].b[0]\t\thidden" gives four. The loop ends on the last cell,
    // where tab is npos and substr takes the rest.
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      cells.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // continue still runs the ++n of the loop head; without that step every later line would be
    // paired with the wrong object.
    if (cells.size() > 3 && cells[3] == "hidden") continue;
    // The expectation records a mismatch in length; the break then keeps objects[n] from being
    // read past the end.
    EXPECT_LT(n, objects.size());
    if (n >= objects.size()) break;
    EXPECT_EQ(objects[n].path, cells[1]);
    std::string caption;
    // An object without a field pointer, a field without a caption, a caption that is not visible
    // and one whose content has no text all give the empty string.
    if (const xfa::FieldNode* f = objects[n].field; f != nullptr && f->caption &&
                                                     f->caption->presence == xfa::PresenceKind::Visible) {
      caption = xfa::content_value_text(f->caption->value).value_or("");
    }
    out.push_back({cells[0] == "exclGroup" ? "exclGroup" : "field", without_indexes(cells[1]), caption});
  }
  return out;
}

struct PdfjsReading {
  std::vector<ShownObject> objects;
  std::string error;  // pdf.js could not read the form
};

// Runs pdf.js in Node over the PDF. A form that pdf.js cannot read is an answer, not a failure:
// the script then still exits with 0 and prints an object with "error", which the caller compares
// with its table.
PdfjsReading pdfjs_objects(const std::filesystem::path& pdf) {
  const auto r = base_testing::run_command(
      base_testing::shell_quote(node_program()) + " " + base_testing::shell_quote(tests_dir + "/pdfjs_fields.mjs") +
          " " + base_testing::shell_quote((web_dir() / "node_modules/pdfjs-dist").string()) + " " +
          base_testing::shell_quote(pdf.string()),
      120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  // Parses without exceptions: text that is not JSON gives a discarded value, which is neither
  // object nor array and so fails the is_array expectation with the raw output in the message.
  const auto json = nlohmann::json::parse(r.output, nullptr, false);
  PdfjsReading out;
  if (json.is_object() && json.contains("error")) {
    out.error = json.at("error").get<std::string>();
    return out;
  }
  EXPECT_TRUE(json.is_array()) << pdf << ": " << r.output;
  if (!json.is_array()) return out;
  for (const auto& o : json) {
    out.objects.push_back(
        {o.at("kind").get<std::string>(), o.at("path").get<std::string>(), o.at("caption").get<std::string>()});
  }
  return out;
}

// One object that only one side has. An object that both sides list under different paths needs
// two entries, one for each side.
struct PdfjsDifference {
  std::size_t fixture;
  bool ours;  // the object is in our list only (else in pdf.js's only)
  ShownObject object;
  const char* reason;
};

// What pdf.js shows of the fixtures equals our model, apart from these.
const std::vector<PdfjsDifference> pdfjs_differences = {
    // The page number field stands in a page area. Our path starts with the
    // page area's name; pdf.js puts the page area's content in an xfaPage
    // node (not a subform, so its name is not nested) and before the
    // content area's.
    {0, true, {"field", "Page1.PageNo", ""}, "page-area content: path starts with the page area's name"},
    {0, false, {"field", "PageNo", ""}, "page-area content: in an xfaPage node, ahead of the content area's"},
};

// Fixtures pdf.js cannot read at all, with what it says.
const std::map<std::size_t, std::string> pdfjs_unread = {
    // No page set: pdf.js's layout needs a page area with a medium and
    // fails ("No medium specified in pageArea"); our model needs none.
    {1, "TypeError: Cannot read properties of undefined (reading 'length')"},
};

// Each fixture is reduced to a list of visible objects on both sides. What is in the tables is
// settled first, and the remainder must be equal, order included.
TEST(XfaToolPdfjs, PathsCaptionsAndHiddenObjectsAgree) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in " << (web_dir() / "node_modules").string());
  base_testing::TempDir dir("xfa-pdfjs");
  const std::vector<std::string> texts = fixtures();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "fixture" + std::to_string(i);
    std::vector<ShownObject> ours = our_objects(texts[i]);
    const PdfjsReading reading = pdfjs_objects(fixture_pdf(texts[i], dir, name));
    const auto unread = pdfjs_unread.find(i);
    // The expected error is empty for a fixture that is not in pdfjs_unread, so this fails both
    // when pdf.js newly refuses a form and when it begins to read a listed one.
    EXPECT_EQ(reading.error, unread == pdfjs_unread.end() ? std::string() : unread->second) << name;
    if (unread != pdfjs_unread.end()) continue;
    std::vector<ShownObject> theirs = reading.objects;
    // The known differences are taken out of their side first; each must
    // still be there.
    for (const PdfjsDifference& d : pdfjs_differences) {
      if (d.fixture != i) continue;
      std::vector<ShownObject>& side = d.ours ? ours : theirs;
      // For fixture 0, Page1.PageNo is taken from our list and PageNo from that of pdf.js; one
      // match is removed for each entry. An entry that no longer matches fails, which keeps the
      // table from going stale.
      const auto at = std::find(side.begin(), side.end(), d.object);
      EXPECT_NE(at, side.end()) << name << ": the listed difference is gone: " << d.object << " (" << d.reason << ")";
      if (at != side.end()) side.erase(at);
    }
    EXPECT_EQ(ours, theirs) << name;
  }
}

// A field hidden through a prototype is hidden in our model and absent from
// what pdf.js shows; one whose caption comes from a prototype shows it.
TEST(XfaToolPdfjs, PrototypePresenceAndCaptions) {
  // Fixture 2 has a page set and no form packet of its own, so presence and captions come from the
  // template alone and pdf.js can lay it out.
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in " << (web_dir() / "node_modules").string());
  base_testing::TempDir dir("xfa-pdfjs-proto");
  const std::string text = fixtures()[2];
  const Listing fields = fields_listing(text);
  EXPECT_NE(fields.out.find("field\tg[0].e[0]\t\thidden\n"), std::string::npos) << fields.out;
  const PdfjsReading reading = pdfjs_objects(fixture_pdf(text, dir, "proto"));
  ASSERT_EQ(reading.error, "");
  const std::vector<ShownObject>& theirs = reading.objects;
  // An absence alone would also hold for an empty list; the three finds that follow show that the
  // list has the visible fields.
  for (const ShownObject& o : theirs) EXPECT_NE(o.path, "g.e");
  EXPECT_NE(std::find(theirs.begin(), theirs.end(), ShownObject{"field", "g.c", "Inherited caption"}), theirs.end());
  EXPECT_NE(std::find(theirs.begin(), theirs.end(), ShownObject{"field", "g.d", "Overridden"}), theirs.end());
  EXPECT_NE(std::find(theirs.begin(), theirs.end(), ShownObject{"field", "g.inner.f", "Inherited caption"}),
            theirs.end());
  // The second fixture with a page set, so that pdf.js lays it out: b,
  // hidden through its prototype, is absent there too.
  std::string paged = fixtures()[1];
  const std::string open = "<subform name=\"f\">";
  // find takes the first match, which is the subform of the template. The same text occurs again
  // in the form packet, and a page set put there would not reach the template.
  paged.insert(paged.find(open) + open.size(),
               "<pageSet><pageArea name=\"P\"><contentArea w=\"8in\" h=\"10in\"/>"
               "<medium stock=\"letter\" short=\"8.5in\" long=\"11in\"/></pageArea></pageSet>");
  // The inserted page area has no fields, so our listing must be unchanged; the paged text can
  // then stand for the fixture itself.
  EXPECT_EQ(fields_listing(paged).out, fields_listing(fixtures()[1]).out);
  const PdfjsReading second = pdfjs_objects(fixture_pdf(paged, dir, "paged"));
  ASSERT_EQ(second.error, "");
  for (const ShownObject& o : second.objects) EXPECT_NE(o.path, "f.b");
  // Known difference: pdf.js does not apply the form packet, so a stays
  // hidden through its prototype there, while the form packet shows it
  // (with the caption it saved) in our model.
  EXPECT_EQ(our_objects(paged), (std::vector<ShownObject>{{"field", "f.a", "Saved caption"}}));
  EXPECT_EQ(second.objects, std::vector<ShownObject>{});
}

// ---- Real forms of the corpus ----

struct CorpusOutcome {
  const char* file;
  const char* outcome;  // "loaded", or the refusal
};

// Byte positions count in the packets as the helper script joins them. The later table for the
// form loader gives 103 where this one has 104, because its text lacks a line end that pikepdf
// keeps.
const CorpusOutcome corpus_outcomes[] = {
    {"pdf-lib-with_xfa_fields", "loaded"},
    {"pdfcpu-usageRights", "loaded"},
    {"pdfium-barcode_test", "loaded"},
    {"pdfium-bug_1042956", "loaded"},
    {"pdfium-bug_1238_2", "the XFA template could not be read: template XML: malformed XML at byte 104: an element is not closed"},
    {"pdfium-bug_216", "the XFA template could not be read: template XML: empty XML document"},
    {"pdfium-bug_306123", "loaded"},
    {"pdfium-bug_765384", "the XFA template could not be read: no <template> element"},
    {"pdfium-dynamic_list_box_allow_multiple_selection", "loaded"},
    {"pdfium-dynamic_password_field_background_fill", "loaded"},
    {"pdfium-dynamic_table_color_and_width", "loaded"},
    {"pdfium-email_recommended", "loaded"},
    {"pdfium-rectangles_multi_page_xfa", "the XFA template could not be read: template XML: malformed XML at byte 891: more than one root element"},
    {"pdfium-resolve_nodes_0", "loaded"},
    {"pdfium-simple_xfa", "loaded"},
    {"pdfium-standard_symbols", "loaded"},
    {"pdfium-static_list_box_caption", "loaded"},
    {"pdfium-static_password_field_rotate", "loaded"},
    {"pdfium-xfa_break_before_after", "loaded"},
    {"pdfium-xfa_combobox", "loaded"},
    {"pdfium-xfa_date_time_edit", "loaded"},
    {"pdfium-xfa_image_edit", "loaded"},
    {"pdfium-xfa_multiline_textfield", "loaded"},
    {"pdfium-xfa_node_caption", "loaded"},
    {"pikepdf-form_210966", "loaded"},
    {"pikepdf-form_dd0293", "loaded"},
    {"verapdf-PDF_A-2b-6-4-2-t01-fail-a", "loaded"},
    {"verapdf-PDF_A-2b-6-4-2-t01-fail-b", "loaded"},
    {"verapdf-PDF_A-4-6-4-2-t01-fail-a", "loaded"},
    {"verapdf-PDF_UA-1-7.15-t01-fail-a", "loaded"},
};

std::string joined_packets(const std::string& name, const base_testing::TempDir& dir) {
  const auto out = dir / (name + ".xdp");
  const auto r = base_testing::run_command(
      python + " " + base_testing::shell_quote(tests_dir + "/xfa_packets.py") + " " +
      base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / (name + ".pdf")).string()) + " " +
      base_testing::shell_quote(out.string()), 120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.output, "OK\n") << name;
  return base_testing::read_file_text(out);
}

// How long each load takes is measured by bench/xfa_hostile.cpp.
TEST(HeavyXfaToolCorpus, EveryFormLoadsOrRefuses) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  base_testing::TempDir dir("xfa-corpus");
  for (const CorpusOutcome& c : corpus_outcomes) {
    const std::string text = joined_packets(c.file, dir);
    const Listing l = template_listing(text);
    // The errors text ends with a line end that the table leaves out, so the last character is cut
    // before comparing. A form that loads with warnings still counts as loaded here.
    EXPECT_EQ(l.ok ? std::string("loaded") : l.errors.substr(0, l.errors.size() - 1), c.outcome) << c.file;
  }
}

// The AcroForm field names of the government forms, their "#subform[n]"
// steps left out, are paths of the fields listing; the differences, by
// field and reason, are listed here.
TEST(HeavyXfaToolCorpus, AcroFormNamesArePathsOfTheFields) {
  // Checks one direction only: each AcroForm name must be among our paths, while paths without an
  // AcroForm field are not reported.
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  base_testing::TempDir dir("xfa-names");
  const std::map<std::string, std::vector<std::string>> differences = {
      // TextField7 stands in a page area, which the AcroForm names under
      // "#pageSet[0]"; page-area paths start with the page area's name.
      // (The DropDownList1 and TextField1 fields the AcroForm numbers across
      // two unnamed subforms agree: our indexes count across them too.)
      {"pikepdf-form_dd0293", {"form1[0].#pageSet[0].Page1[0].TextField7[0]"}},
  };
  // A field counts as a leaf when no kid has /T: such kids are widgets of the field, not fields. A
  // field without /T adds nothing to the name, and the dot is placed only when there is already a
  // prefix.
  const char* script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "def walk(f, prefix):\n"
      "    name = prefix if '/T' not in f else (prefix + '.' + str(f.T) if prefix else str(f.T))\n"
      "    kids = f.get('/Kids')\n"
      "    if kids is not None and any('/T' in k for k in kids):\n"
      "        for k in kids: walk(k, name)\n"
      "    else:\n"
      "        print(name)\n"
      "for f in pdf.Root.AcroForm.get('/Fields', []): walk(f, '')\n";
  base_testing::TempDir scripts("xfa-names-script");
  write_file(scripts / "acro.py", script);
  // Removes each "#subform[n]" step with the dot after it: "a[0].#subform[2].b[0]" becomes
  // "a[0].b[0]". The search starts again after each erase, so several steps in one name go too.
  const auto strip = [](std::string name) {
    for (std::size_t at; (at = name.find("#subform[")) != std::string::npos;) {
      std::size_t end = name.find(']', at);
      if (end != std::string::npos && end + 1 < name.size() && name[end + 1] == '.') ++end;
      // If no bracket closes the step, end is npos; end + 1 - at then wraps to a huge count, and
      // erase cuts to the end of the name.
      name.erase(at, end + 1 - at);
    }
    // A step at the end leaves its leading dot behind: "a[0].#subform[1]" is "a[0]." at this
    // point.
    if (name.ends_with('.')) name.pop_back();
    return name;
  };
  for (const char* form : {"pikepdf-form_210966", "pikepdf-form_dd0293", "pdfcpu-usageRights", "pdf-lib-with_xfa_fields"}) {
    const Listing fields = fields_listing(joined_packets(form, dir));
    ASSERT_TRUE(fields.ok) << form;
    std::set<std::string> paths;
    std::istringstream lines(fields.out);
    for (std::string line; std::getline(lines, line);) {
      // a and b are the tabs around the second cell, the path. Hidden objects are taken as well,
      // since the fourth cell is not looked at.
      const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
      paths.insert(strip(line.substr(a + 1, b - a - 1)));
    }
    const auto names = base_testing::run_command(
        python + " " + base_testing::shell_quote((scripts / "acro.py").string()) + " " +
        base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / (std::string(form) + ".pdf")).string()));
    ASSERT_EQ(names.status, 0) << names.output;
    std::set<std::string> missing;
    std::istringstream acro(names.output);
    for (std::string name; std::getline(acro, name);) {
      if (!paths.contains(strip(name))) missing.insert(strip(name));
    }
    const auto known = differences.find(form);
    const std::set<std::string> expected =
        known == differences.end() ? std::set<std::string>{}
                                   : std::set<std::string>(known->second.begin(), known->second.end());
    // Equality, not inclusion: a listed difference that has gone away fails too.
    EXPECT_EQ(missing, expected) << form;
  }
}

}  // namespace
}  // namespace varnosta::xfa_tool

namespace varnosta::xfa_tool {
namespace {

// Gives no credentials, which is enough for the form behind an empty user password. If a file does
// not open, the failure is recorded and a new document is returned, so that callers have a
// document to go on with.
pdf::CosDocument open_corpus_pdf(const std::string& name) {
  const std::string bytes =
      base_testing::read_file_text(base_testing::corpus_dir() / "xfa" / (name + ".pdf"));
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << name;
  if (!document) return pdf::new_document();
  return std::move(*document);
}

// The packets as pikepdf reads them (tests/xfa_packet_list.py), parsed.
std::vector<nlohmann::json> pikepdf_packets(const std::string& name) {
  // Each output line is one JSON array: the packet's name, or null for XFA that is not split into
  // named packets, and then its text.
  const auto r = base_testing::run_command(
      python + " " + base_testing::shell_quote(tests_dir + "/xfa_packet_list.py") + " " +
          base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / (name + ".pdf")).string()),
      120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << name;
  std::vector<nlohmann::json> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::vector<nlohmann::json> our_packets(const pdf::CosDocument& document) {
  const Listing l = packets_listing(document);
  EXPECT_TRUE(l.ok) << l.errors;
  std::vector<nlohmann::json> out;
  std::istringstream lines(l.out);
  for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// What the form loader gives on each corpus file: the packets' reader and
// the template packet read alone when the packets do not parse together.
const std::pair<const char*, const char*> corpus_form_outcomes[] = {
    // One byte short of pikepdf's text: see stream_without_length.
    {"pdfium-bug_1238_2", "the XFA template could not be read: template XML: malformed XML at byte 103: an element is not closed"},
    {"pdfium-bug_216", "the XFA template could not be read: the XFA packets hold no template"},
    {"pdfium-bug_765384", "the XFA template could not be read: no <template> element"},
    {"pdfium-rectangles_multi_page_xfa",
     "warning: the XFA packets are not well-formed XML together (malformed XML at byte 891: more than one root "
     "element); the template packet was read alone"},
};

// Reduces the loader's result to one text: the error, the warning that the packets did not parse
// together, or "loaded". Only the first warning is looked at, and one of another kind counts as
// loaded.
std::string form_outcome(const pdf::CosDocument& document) {
  auto loaded = xfa::load_form_template(document);
  if (!loaded) return xfa::fmt_xfa_error(loaded.error());
  if (!loaded->warnings.empty() && loaded->warnings[0].starts_with("the XFA packets are not well-formed")) {
    return "warning: " + loaded->warnings[0];
  }
  return "loaded";
}

// Two named forms: the government form behind an empty user password and
// the packets that do not parse together.
TEST(XfaToolPdfPackets, NamedFormsAgreeWithPikepdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  for (const std::string name : {"pikepdf-form_dd0293", "pdfium-rectangles_multi_page_xfa"}) {
    const pdf::CosDocument document = open_corpus_pdf(name);
    const std::vector<nlohmann::json> ours = our_packets(document);
    EXPECT_EQ(ours, pikepdf_packets(name)) << name;
    // Two empty or one-packet answers would agree without showing how a packet array is read.
    EXPECT_GE(ours.size(), 2u) << name;
  }
  // Index 3 is the pdfium-rectangles_multi_page_xfa entry; reordering the table breaks this line.
  EXPECT_EQ(form_outcome(open_corpus_pdf("pdfium-rectangles_multi_page_xfa")), corpus_form_outcomes[3].second);
}

// Packet streams without a Length: pikepdf keeps the line end before
// "endstream" in the data, which the object layer leaves out (ISO 32000
// 7.3.8.1: that end of line is not part of the stream).
const std::set<std::string> stream_without_length = {"pdfium-bug_1238_2", "pdfium-bug_216", "pdfium-bug_765384"};

// Checks three stages for every listed form: the single packets, the joined text and the outcome
// of loading. A failure at an early stage thus tells where a wrong outcome comes from.
TEST(HeavyXfaToolCorpus, PacketsAgreeWithPikepdfAndFormsLoad) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  base_testing::TempDir dir("xfa-packets");
  for (const CorpusOutcome& c : corpus_outcomes) {
    const pdf::CosDocument document = open_corpus_pdf(c.file);
    std::vector<nlohmann::json> theirs = pikepdf_packets(c.file);
    std::string joined_theirs = joined_packets(c.file, dir);
    if (stream_without_length.contains(c.file)) {
      joined_theirs.clear();
      for (nlohmann::json& packet : theirs) {
        std::string text = packet[1].get<std::string>();
        // pop_back would otherwise cut a real character, and would be undefined on an empty text.
        ASSERT_TRUE(text.ends_with("\n")) << c.file;
        text.pop_back();
        packet[1] = text;
        joined_theirs += text;
        // A single packet without a name is the whole XDP and is taken as it is. Packets of an
        // array are each followed by a line end: two packets a and b give "a\nb\n".
        if (theirs.size() > 1 || !packet[0].is_null()) joined_theirs += "\n";
      }
      // For these files the reader is expected to give an empty text when no packet holds a
      // template, instead of the joined rest.
      if (joined_theirs.find("<template") == std::string::npos) joined_theirs.clear();
    }
    EXPECT_EQ(our_packets(document), theirs) << c.file;
    auto joined = xfa::read_xfa_packets(document);
    // The first test is for a read that succeeded, the second for a PDF that has packets at all;
    // the comparison of the text needs both.
    ASSERT_TRUE(joined && *joined) << c.file;
    EXPECT_EQ((*joined)->text, joined_theirs) << c.file;
    // Forms missing from corpus_form_outcomes have to load. pdfium-rectangles_multi_page_xfa,
    // refused when read as joined text, gets through here with a warning, because the loader falls
    // back to the template packet alone.
    std::string expected = "loaded";
    for (const auto& [file, outcome] : corpus_form_outcomes) {
      if (c.file == std::string(file)) expected = outcome;
    }
    EXPECT_EQ(form_outcome(document), expected) << c.file;
  }
}

// The pictures are separated by "|"; the value reads in the date one, 07.03.2024 as day, month and
// year, and is written as yyyy-mm-dd. 7.3.2024 is refused because DD and MM ask for two digits.
TEST(XfaToolDates, ReformatAndRefuse) {
  EXPECT_EQ(date_listing("time{HH}|date{DD.MM.YYYY}", "yyyy-mm-dd", "07.03.2024").out, "2024-03-07\n");
  const Listing refused = date_listing("date{DD.MM.YYYY}", "yyyy-mm-dd", "7.3.2024");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.errors, "the value does not read exactly in any of the date pictures\n");
}

// The data values the datasets listing gives, each read again by xmllint
// from the datasets packet as pikepdf takes it out of the file.
void expect_datasets_agree_with_xmllint(const std::string& name, const base_testing::TempDir& dir) {
  // An entry without a name is the complete XDP, which contains the datasets; otherwise the packet
  // named datasets is wanted.
  std::string packet;
  for (const nlohmann::json& p : pikepdf_packets(name)) {
    if (p[0].is_null() || p[0] == "datasets") packet = p[1].get<std::string>();
  }
  ASSERT_FALSE(packet.empty()) << name;
  const auto file = dir / (name + ".datasets.xml");
  write_file(file, packet);
  const Listing l = datasets_listing(open_corpus_pdf(name));
  ASSERT_TRUE(l.ok) << l.errors;
  std::istringstream lines(l.out);
  std::size_t values = 0;
  for (std::string line; std::getline(lines, line); ++values) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // The listing writes values as JSON strings, so tabs and line ends inside a value do not break
    // the line format.
    const std::string expected = nlohmann::json::parse(line.substr(tab + 1)).get<std::string>();
    // local-name() makes the query independent of prefixes and of the namespace each file
    // declares. The parentheses with [1] pick the first datasets of the document, not the first
    // under each parent.
    std::string xpath = "(//*[local-name()='datasets'])[1]/*[local-name()='data'][1]";
    std::istringstream steps(line.substr(0, tab));
    for (std::string step; std::getline(steps, step, '.');) {
      const std::size_t open = step.find('[');
      // Listing indexes count from 0, XPath positions from 1: "form1[0].item[2]" becomes the first
      // form1 and, below it, the third item. Each step must have its index.
      xpath += fmt::format("/*[local-name()='{}'][{}]", step.substr(0, open),
                           std::stoull(step.substr(open + 1)) + 1);
    }
    // The brackets around string() guard blanks and line ends at either end of the value, which
    // would be hard to tell from the line end that xmllint prints.
    const auto r = base_testing::run_command(
        "xmllint --xpath " + base_testing::shell_quote("concat('[', string(" + xpath + "), ']')") + " " +
            base_testing::shell_quote(file.string()),
        60, base_testing::ErrorOutput::inherited);
    ASSERT_EQ(r.status, 0) << name << " " << xpath;
    std::string got = r.output;
    if (got.ends_with("\n")) got.pop_back();
    EXPECT_EQ(got, "[" + expected + "]") << name << " " << line.substr(0, tab);
  }
  // A form without data would pass the loop unchecked, so the tests may name only forms that hold
  // values.
  EXPECT_GT(values, 0u) << name;
}

bool have_xmllint() { return base_testing::run_command("xmllint --version", 30).status == 0; }

TEST(XfaToolPdfPackets, DatasetsAgreeWithXmllint) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  base_testing::TempDir dir("xfa-datasets");
  expect_datasets_agree_with_xmllint("pdfium-static_list_box_caption", dir);
}

TEST(HeavyXfaToolCorpus, DatasetsAgreeWithXmllint) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  base_testing::TempDir dir("xfa-datasets-all");
  for (const char* name :
       {"pdf-lib-with_xfa_fields", "pdfcpu-usageRights", "pdfium-standard_symbols", "pdfium-static_list_box_caption",
        "pdfium-static_password_field_rotate", "pikepdf-form_210966", "pikepdf-form_dd0293",
        "verapdf-PDF_A-2b-6-4-2-t01-fail-a", "verapdf-PDF_A-2b-6-4-2-t01-fail-b", "verapdf-PDF_A-4-6-4-2-t01-fail-a",
        "verapdf-PDF_UA-1-7.15-t01-fail-a"}) {
    expect_datasets_agree_with_xmllint(name, dir);
  }
}


// The packet bytes of a saved PDF as pikepdf decodes them.
std::string pikepdf_datasets(const std::filesystem::path& pdf, const base_testing::TempDir& dir) {
  const auto out = dir / (pdf.stem().string() + ".datasets.bin");
  const auto r = base_testing::run_command(python + " " + base_testing::shell_quote(tests_dir + "/xfa_datasets_bytes.py") +
                                               " " + base_testing::shell_quote(pdf.string()) + " " +
                                               base_testing::shell_quote(out.string()),
                                           120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.output, "OK\n") << pdf;
  return base_testing::read_file_text(out);
}

// The file is written only if the save succeeds, yet the path is returned in any case; after a
// failed save the readers of that path fail as well.
std::filesystem::path save_to(const pdf::CosDocument& document, const std::filesystem::path& path) {
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(saved);
  if (saved) write_file(path, std::string_view(reinterpret_cast<const char*>(saved->data()), saved->size()));
  return path;
}

// Looks through the whole file for the first element of that local name, so the name should occur
// once in the data. An absent element gives "[]", the same as an empty one.
std::string xmllint_string(const std::filesystem::path& file, const std::string& local_name) {
  auto r = base_testing::run_command("xmllint --xpath " +
                                         base_testing::shell_quote("concat('[', string((//*[local-name()='" +
                                                                   local_name + "'])[1]), ']')") +
                                         " " + base_testing::shell_quote(file.string()),
                                     60, base_testing::ErrorOutput::inherited);
  if (r.output.ends_with("\n")) r.output.pop_back();
  return r.output;
}

bool xmllint_reads(const std::filesystem::path& file) {
  return base_testing::run_command("xmllint --noout " + base_testing::shell_quote(file.string()), 60).status == 0;
}

// Follows the edits through a saved file: the tool changes the document in memory, pikepdf takes
// the packet out of the saved copy, and xmllint reads the values. A second document gets the edits
// that must be refused.
TEST(XfaToolWrite, ValuesReadBackAndOtherBytesStay) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  base_testing::TempDir dir("xfa-write");
  const std::string name = "pdf-lib-with_xfa_fields";
  const std::string before = pikepdf_datasets(base_testing::corpus_dir() / "xfa" / (name + ".pdf"), dir);
  pdf::CosDocument document = open_corpus_pdf(name);
  // The first value has characters that XML must escape, the second has non-ASCII letters. Values
  // and a removal go in one call, which changes the document in place.
  const Listing l = write_listing(document, R"([
    {"kind": "values", "values": [
      {"path": "topmostSubform.f1_02", "value": "Ana & <Bo> \"q\""},
      {"path": "topmostSubform.FilingStatus.f1_01", "value": "Zoë 名"},
      {"path": "topmostSubform.Added.New", "value": "n"}]},
    {"kind": "remove", "path": "topmostSubform.f1_03"}])");
  ASSERT_TRUE(l.ok) << l.errors;
  EXPECT_EQ(l.errors, "");
  const auto out = save_to(document, dir / "written.pdf");
  const std::string after = pikepdf_datasets(out, dir);
  write_file(dir / "after.xml", after);
  EXPECT_TRUE(xmllint_reads(dir / "after.xml"));
  EXPECT_EQ(xmllint_string(dir / "after.xml", "f1_02"), "[Ana & <Bo> \"q\"]");
  EXPECT_EQ(xmllint_string(dir / "after.xml", "f1_01"), "[Zoë 名]");
  EXPECT_EQ(xmllint_string(dir / "after.xml", "New"), "[n]");
  EXPECT_EQ(after.find("<f1_03"), std::string::npos);
  // Everything before the first changed element and after the last is the
  // input's, byte for byte.
  const std::size_t first = before.find("<f1_01");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(after.substr(0, first), before.substr(0, first));
  // rfind takes the last end tag of topmostSubform; the added elements go inside it, so everything
  // from that tag on must be the same.
  const std::size_t tail = before.rfind("</topmostSubform");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_TRUE(after.ends_with(before.substr(tail)));

  pdf::CosDocument refused = open_corpus_pdf(name);
  // An empty path is refused with an explanation. The later call is refused too: its text is a
  // bare object, while edits come as an array even when there is just one.
  const Listing bad = write_listing(refused, R"([{"kind": "values", "values": [{"path": "", "value": "x"}]}])");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.errors, "the edits cannot be read: a value's path is empty\n");
  EXPECT_FALSE(write_listing(refused, R"({"kind": "remove"})").ok);
}

// Puts typed text into a password field's data and checks at four levels that it is gone: in the
// tool's listing, in the raw file, in the datasets packet and in the file opened again.
TEST(XfaToolPasswords, TypedPasswordsAreCleared) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  base_testing::TempDir dir("xfa-passwords");
  write_file(dir / "data.xml",
             "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
             "<PasswordField1>s3cret-typed</PasswordField1><Other>kept</Other></form1></xfa:data></xfa:datasets>");
  const auto fixture = dir / "typed.pdf";
  const auto made = base_testing::run_command(
      python + " " + base_testing::shell_quote(tests_dir + "/xfa_set_datasets.py") + " " +
          base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / "pdfium-static_password_field_rotate.pdf").string()) +
          " " + base_testing::shell_quote((dir / "data.xml").string()) + " " + base_testing::shell_quote(fixture.string()),
      120, base_testing::ErrorOutput::inherited);
  ASSERT_EQ(made.output, "OK\n");
  const std::string bytes = base_testing::read_file_text(fixture);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  // With false the fields are listed without being cleared. The field is named but its value is
  // printed as an empty string, so the typed text does not appear in the listing.
  const Listing listed = passwords_listing(*document, false);
  ASSERT_TRUE(listed.ok) << listed.errors;
  EXPECT_EQ(listed.out, "form1[0].PasswordField1[0]\t\"\"\n");
  const Listing cleared = passwords_listing(*document, true);
  ASSERT_TRUE(cleared.ok) << cleared.errors;
  const auto out = save_to(*document, dir / "cleared.pdf");
  // --qdf with object streams disabled writes streams uncompressed, so grep can search their
  // content; -a makes it treat binary data as text. The status would be grep's, 1 for no match, so
  // the count is compared instead.
  const auto qdf = base_testing::run_command(
      "qpdf --qdf --object-streams=disable " + base_testing::shell_quote(out.string()) + " - | grep -a -c s3cret", 60);
  EXPECT_EQ(qdf.output, "0\n");
  write_file(dir / "after.xml", pikepdf_datasets(out, dir));
  EXPECT_TRUE(xmllint_reads(dir / "after.xml"));
  EXPECT_EQ(xmllint_string(dir / "after.xml", "PasswordField1"), "[]");
  EXPECT_EQ(xmllint_string(dir / "after.xml", "Other"), "[kept]");
  EXPECT_EQ(base_testing::run_command("qpdf --check " + base_testing::shell_quote(out.string()) + " >/dev/null", 60).status, 0);
  const std::string saved = base_testing::read_file_text(out);
  auto reread = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(saved.begin(), saved.end()),
                                   pdf::SecurityCredentials::none());
  ASSERT_TRUE(reread);
  const Listing again = passwords_listing(*reread, false);
  EXPECT_TRUE(again.ok);
  // A password field with no data left is not listed, so an empty listing means that nothing
  // remains to clear.
  EXPECT_EQ(again.out, "");
}


TEST(XfaToolCarry, AcroFormValuesReachTheDataAndReadBack) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  base_testing::TempDir dir("xfa-carry");
  // AcroForm names with all their indexes, as the script sets them and values_listing prints them.
  // The short names given to xmllint, f1_02 and c1_02, are the last steps without their index.
  const std::string text_field = "topmostSubform[0].Page1[0].f1_02[0]";
  const std::string box = "topmostSubform[0].Page1[0].ReadOrderControl[1].PresidentialElection[0].c1_02[0]";
  const auto filled = dir / "filled.pdf";
  const auto made = base_testing::run_command(
      python + " " + base_testing::shell_quote(tests_dir + "/xfa_set_values.py") + " " +
          base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / "pdf-lib-with_xfa_fields.pdf").string()) +
          " " + base_testing::shell_quote(filled.string()) + " " + base_testing::shell_quote(text_field + "=Ana & Bo <x>") +
          " " + base_testing::shell_quote(box + "=1"),
      120, base_testing::ErrorOutput::inherited);
  ASSERT_EQ(made.output, "OK\n");
  const std::string bytes = base_testing::read_file_text(filled);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  const Listing carried = carry_listing(*document);
  ASSERT_TRUE(carried.ok) << carried.errors;
  const auto out = save_to(*document, dir / "carried.pdf");
  write_file(dir / "after.xml", pikepdf_datasets(out, dir));
  EXPECT_TRUE(xmllint_reads(dir / "after.xml"));
  EXPECT_EQ(xmllint_string(dir / "after.xml", "f1_02"), "[Ana & Bo <x>]");
  EXPECT_EQ(xmllint_string(dir / "after.xml", "c1_02"), "[1]");
  const std::string saved = base_testing::read_file_text(out);
  auto reread = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(saved.begin(), saved.end()),
                                   pdf::SecurityCredentials::none());
  ASSERT_TRUE(reread);
  const Listing values = values_listing(*reread);
  EXPECT_NE(values.out.find(text_field + "\ttext\t\"Ana & Bo <x>\"\n"), std::string::npos) << values.out;
  // The script set the box to 1; the data holds 1 as well, and the tool reads that as a checked
  // box.
  EXPECT_NE(values.out.find(box + "\tcheck\ttrue\n"), std::string::npos);
  // Carried again, the data already holds every value.
  pdf::CosDocument again = std::move(*reread);
  // A second carry is a success that changes nothing: the notice about it comes in errors while ok
  // stays true.
  const Listing second = carry_listing(again);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.errors, "the data already holds this; nothing was changed\n");
}


// The static forms filled by pdftk (every text, choice and check-box
// field): carried into the data, the packet reads as XML, and the values
// read back from the data are pdftk's. A field whose value does not come
// back is listed by name below.
TEST(HeavyXfaToolCorpus, CarryOfPdftkValuesReadsBack) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_xmllint(), "xmllint");
  TOLVANESK_REQUIRE(base_testing::have_program("pdftk"), "pdftk");
  base_testing::TempDir dir("xfa-carry-corpus");
  // not_read_back names the fields that are expected to fail. It is compared for equality, so an
  // entry whose value does come back makes the test fail too.
  struct Form {
    const char* name;
    std::set<std::string> not_read_back;
  };
  const std::vector<Form> forms = {
      {"pdf-lib-with_xfa_fields", {}},
      {"pdfcpu-usageRights", {}},
      {"pdfium-bug_765384", {}},
      {"pdfium-standard_symbols", {}},
      {"pdfium-static_list_box_caption", {}},
      {"pdfium-static_password_field_rotate", {}},
      {"pikepdf-form_210966", {}},
  };
  std::size_t total = 0;  // the list boxes of one form have no options to choose
  for (const Form& form : forms) {
    const auto filled = dir / (std::string(form.name) + ".filled.pdf");
    // The script fills the form with pdftk and prints one line for each value in the format of
    // values_listing, which allows whole lines to be compared.
    const auto fill = base_testing::run_command(
        python + " " + base_testing::shell_quote(tests_dir + "/xfa_pdftk_fill.py") + " " +
            base_testing::shell_quote((base_testing::corpus_dir() / "xfa" / (std::string(form.name) + ".pdf")).string()) +
            " " + base_testing::shell_quote(filled.string()),
        300, base_testing::ErrorOutput::inherited);
    ASSERT_EQ(fill.status, 0) << form.name;
    std::vector<std::string> expected;
    std::istringstream lines(fill.output);
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    total += expected.size();
    const std::string bytes = base_testing::read_file_text(filled);
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                       pdf::SecurityCredentials::none());
    ASSERT_TRUE(document) << form.name;
    const Listing carried = carry_listing(*document);
    EXPECT_TRUE(carried.ok) << form.name << ": " << carried.errors;
    const auto out = save_to(*document, dir / (std::string(form.name) + ".carried.pdf"));
    write_file(dir / "packet.xml", pikepdf_datasets(out, dir));
    EXPECT_TRUE(xmllint_reads(dir / "packet.xml")) << form.name;
    const std::string saved = base_testing::read_file_text(out);
    auto reread = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(saved.begin(), saved.end()),
                                     pdf::SecurityCredentials::none());
    ASSERT_TRUE(reread) << form.name;
    std::set<std::string> read_back;
    std::istringstream values(values_listing(*reread).out);
    for (std::string line; std::getline(values, line);) read_back.insert(line);
    std::set<std::string> missing;
    for (const std::string& line : expected) {
      // The whole line is matched, name, kind and value; only the name is reported, which is the
      // part before the first tab.
      if (!read_back.contains(line)) missing.insert(line.substr(0, line.find('\t')));
    }
    EXPECT_EQ(missing, form.not_read_back) << form.name << ": " << expected.size() << " values filled";
  }
  // Shows that the script really filled fields; without it, empty output would pass every
  // comparison above.
  EXPECT_GT(total, 200u);
}


// pdf.js's view of a form's text fields: their paths and shown values; with
// `out`, after it filled them (with numbers when `numbers`) and saved the
// result there.
nlohmann::json pdfjs_text_fields(const std::filesystem::path& pdf, const std::string& out = "", bool numbers = false) {
  // The script gets the library folder and the PDF, then optionally the output path and the word
  // numbers. Without an output path it is used only to read.
  const auto r = base_testing::run_command(
      base_testing::shell_quote(node_program()) + " " + base_testing::shell_quote(tests_dir + "/pdfjs_save_values.mjs") +
          " " + base_testing::shell_quote((web_dir() / "node_modules/pdfjs-dist").string()) + " " +
          base_testing::shell_quote(pdf.string()) + (out.empty() ? "" : " " + base_testing::shell_quote(out)) +
          (numbers ? " numbers" : ""),
      180, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << pdf;
  // parse throws on bad text; the catch turns that into a failure with the output shown and
  // returns null, so callers check is_array() before they index.
  try {
    return nlohmann::json::parse(r.output);
  } catch (const std::exception&) {
    ADD_FAILURE() << pdf << ": " << r.output;
    return nlohmann::json();
  }
}

// Every call writes the same canonical.xml, which works because the text is read back before the
// next call.
std::string canonical_xml(const std::filesystem::path& file, const base_testing::TempDir& dir) {
  const auto out = dir / "canonical.xml";
  const auto r = base_testing::run_command(python + " " + base_testing::shell_quote(tests_dir + "/xfa_canonical.py") +
                                               " " + base_testing::shell_quote(file.string()) + " " +
                                               base_testing::shell_quote(out.string()),
                                           60, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << file;
  return base_testing::read_file_text(out);
}

// pdf.js fills each text field of a form and saves it; `write` of the same
// values at the data paths our template gives those fields yields the same
// datasets packet in canonical form, and pdf.js shows our values. Fields
// pdf.js stores nothing for are listed by name.
TEST(XfaToolPdfjs, WrittenDataEqualsPdfjsSaveDocument) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_lxml(), "python3-lxml");
  TOLVANESK_REQUIRE(have_pdfjs(), "pdf.js (web/node_modules/pdfjs-dist)");
  base_testing::TempDir dir("xfa-pdfjs-save");
  struct Form {
    const char* name;
    bool numbers;  // numeric fields: pdf.js shows only numbers in them
    std::set<std::string> pdfjs_stores_nothing;
  };
  const std::vector<Form> forms = {
      {"pdfium-simple_xfa", false, {}},                 // no data before
      {"pdfium-xfa_multiline_textfield", false, {}},    // a textarea under a named page subform
      {"verapdf-PDF_A-2b-6-4-2-t01-fail-b", true, {"form1.Sum"}},  // data before; Sum is calculated, unbound
      {"verapdf-PDF_UA-1-7.15-t01-fail-a", false, {}},  // a subform bound to nothing
  };
  for (const Form& form : forms) {
    const auto source = base_testing::corpus_dir() / "xfa" / (std::string(form.name) + ".pdf");
    const auto theirs_pdf = dir / (std::string(form.name) + ".pdfjs.pdf");
    // The pdf.js side picks the values: filled gives each field's path and the value put in it,
    // and our side then writes exactly these.
    const nlohmann::json filled = pdfjs_text_fields(source, theirs_pdf.string(), form.numbers);
    ASSERT_TRUE(filled.is_array() && !filled.empty()) << form.name << ": " << filled.dump();
    // Opened from the corpus file again, not from the result of pdf.js, so both sides start from
    // the same data.
    pdf::CosDocument document = open_corpus_pdf(form.name);
    auto loaded = xfa::load_form_template(document);
    ASSERT_TRUE(loaded) << form.name;
    nlohmann::json values = nlohmann::json::array();
    for (const nlohmann::json& field : filled) {
      const std::string path = field.at("path").get<std::string>();
      if (form.pdfjs_stores_nothing.contains(path)) continue;
      // pdf.js names fields by their template path, while write needs the path in the data; the
      // loaded template translates one into the other. An empty result means that the field has no
      // place in the data, which is permitted only for the names in pdfjs_stores_nothing.
      const xfa::SomPath data_path = xfa::resolve_som_path(*loaded->form, path);
      ASSERT_FALSE(data_path.empty()) << form.name << ": " << path;
      values.push_back({{"path", xfa::som_path_text(data_path)}, {"value", field.at("value")}});
    }
    const Listing l = write_listing(document, nlohmann::json::array({{{"kind", "values"}, {"values", values}}}).dump());
    ASSERT_TRUE(l.ok) << form.name << ": " << l.errors;
    const auto ours_pdf = save_to(document, dir / (std::string(form.name) + ".ours.pdf"));
    write_file(dir / "ours.xml", pikepdf_datasets(ours_pdf, dir));
    write_file(dir / "theirs.xml", pikepdf_datasets(theirs_pdf, dir));
    EXPECT_TRUE(xmllint_reads(dir / "ours.xml")) << form.name;
    const std::string ours = canonical_xml(dir / "ours.xml", dir);
    EXPECT_FALSE(ours.empty()) << form.name;
    // Canonical form leaves out differences that carry no meaning, such as quotes, attribute order
    // and the way characters are escaped, so what remains is content.
    EXPECT_EQ(ours, canonical_xml(dir / "theirs.xml", dir)) << form.name;
    // pdf.js reads our file and shows the values.
    const nlohmann::json shown = pdfjs_text_fields(ours_pdf);
    ASSERT_TRUE(shown.is_array()) << form.name;
    // The loop pairs fields by position, so the counts must match first.
    ASSERT_EQ(shown.size(), filled.size()) << form.name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (form.pdfjs_stores_nothing.contains(filled[i].at("path").get<std::string>())) continue;
      EXPECT_EQ(shown[i].at("value"), filled[i].at("value")) << form.name << ": " << shown[i].dump();
    }
  }
}

}  // namespace
}  // namespace varnosta::xfa_tool
