/*
 * Runs edits on small XML strings and compares the result byte for byte, so a change outside the
 * edited element fails a test as surely as a wrong value. Most tests build a datasets text with
 * packet(), build the values with value(), pass both through edit_text() and check the status,
 * text and warnings of the Outcome. The last tests call the helpers below apply_data_edit
 * directly: tag scanning, the queueing of value edits and the building of bare value XML. The
 * tests share no state.
 */
#include "xfa/data_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Edits of data XML text: values merged into existing and missing nodes,
// value lists, removals, imports and typed content, and the refusals that
// leave the text alone.
namespace varnosta::xfa {
namespace {

// Spliced into inputs and expected texts alike, because edits that have to declare the xfa prefix
// write this URI out in full.
constexpr std::string_view ns = "http://www.xfa.org/schema/xfa-data/1.0/";

// Wraps both the input and the expected content in the same frame, so comparing whole packets also
// proves that the prolog, the line breaks and the datasets tags were left alone.
std::string packet(std::string_view data) {
  return "<?xml version=\"1.0\"?>\n<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\">\n<xfa:data>" +
         std::string(data) + "</xfa:data>\n</xfa:datasets>\n";
}

// Keeps the path both as text and parsed. The text is what warnings about values quote, so a field
// given as f is reported as f and not as f[0].
XfaDataValue value(std::string som, std::string text, bool create_empty = false) {
  return {som, som_path_from_text(som), std::move(text), create_empty};
}

struct Outcome {
  DataEditStatus status;
  std::string text;
  std::vector<std::string> warnings;
};

// Each call starts with an empty warning list, so the lists compared below hold the messages of
// one edit alone. With whole_xdp false the text is taken as a datasets packet, with true as an XDP
// document around it.
Outcome edit_text(std::string_view text, const XfaDataEdit& edit, bool whole_xdp = false) {
  std::vector<std::string> warnings;
  DataEditResult r = apply_data_edit(text, whole_xdp, edit, warnings);
  return {r.status, r.text, warnings};
}

TEST(XfaDataEdit, ValuesMergeIntoTheData) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<XfaDataValue> values;
    std::string expected;  // the data element's content after the edit
  };
  // Indices count from 0. For order.item[2] the existing item is number 0, so an empty item is
  // written as number 1 and the value lands in number 2. Lists compare by their non-blank lines,
  // which is why "a\n\nb" equals the two values a and b. Rich text compares by its words, with the
  // no-break space and the paragraph break counting as plain space.
  const std::vector<Case> cases = {
      {"an ampersand replaces other text", "<f>old</f>", {value("f", "A & B")}, "<f>A &amp; B</f>"},
      {"a self-closing node gets content", "<a><f/></a>", {value("a.f", "x")}, "<a><f>x</f></a>"},
      {"a second item after one existing", "<order><item>1</item></order>", {value("order.item[2]", "v")},
       "<order><item>1</item><item></item><item>v</item></order>"},
      {"missing nodes at the end of the deepest one", "<a><b>1</b></a>", {value("a.c.d", "x"), value("a.e", "y")},
       "<a><b>1</b><c><d>x</d></c><e>y</e></a>"},
      {"a path and a path below it: the inner value wins", "<z/>", {value("a", "1"), value("a.b", "2")},
       "<z/><a><b>2</b></a>"},
      {"an equal text changes nothing", "<f>same</f><g>1</g>", {value("f", "same"), value("g", "2")},
       "<f>same</f><g>2</g>"},
      {"an empty value makes no node", "<f/>", {value("g", "")}, "<f/>"},
      {"create_empty makes an empty node and leaves one alone", "<f>kept</f>",
       {value("f", "", true), value("g", "", true)}, "<f>kept</f><g></g>"},
      {"names are made XML names", "", {value("a b", "1")}, "<a_b>1</a_b>"},
      {"two lines into a marked empty tag", "<list xfa:dataNode=\"dataGroup\"/>", {value("list", "one\ntwo")},
       "<list xfa:dataNode=\"dataGroup\"><value>one</value><value>two</value></list>"},
      {"clearing a value list marks the node", "<list><value>a</value></list>", {value("list", "")},
       "<list xfa:dataNode=\"dataGroup\"></list>"},
      {"an equal list changes nothing", "<list><value>a</value><value>b</value></list>", {value("list", "a\n\nb")},
       "<list><value>a</value><value>b</value></list>"},
      // Rich text: the same words keep the formatting, however the field's
      // value breaks its lines; other words become rich text of their own.
      {"rich text with the same words changes nothing",
       "<r><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Sent by:<span>\u00a0</span></p><p><b>Ana</b></p></body></r>",
       {value("r", "Sent by:  Ana ")},
       "<r><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Sent by:<span>\u00a0</span></p><p><b>Ana</b></p></body></r>"},
      {"rich text given other words", "<r><body xmlns=\"http://www.w3.org/1999/xhtml\"><p><b>Ana</b></p></body></r>",
       {value("r", "Bea <x>\nCid")},
       "<r><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Bea &lt;x&gt;<br/>Cid</p></body></r>"},
      {"rich text emptied", "<r><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Ana</p></body></r>", {value("r", "")},
       "<r></r>"},
  };
  for (const Case& c : cases) {
    const std::string input = packet(c.data);
    const Outcome out = edit_text(input, ValuesEdit{c.values});
    const std::string expected = packet(c.expected);
    // A case whose expected content equals its input must report Unchanged, not a change that
    // happens to give the same bytes. Its text is not compared, since the status alone settles it.
    if (expected == input) {
      EXPECT_EQ(out.status, DataEditStatus::Unchanged) << c.what;
    } else {
      EXPECT_EQ(out.status, DataEditStatus::Changed) << c.what;
      EXPECT_EQ(out.text, expected) << c.what;
    }
    EXPECT_TRUE(out.warnings.empty()) << c.what << ": " << (out.warnings.empty() ? "" : out.warnings[0]);
  }
}

TEST(XfaDataEdit, UntouchedBytesStayAsTheyWere) {
  // Mixes quote styles, a CRLF, doubled spaces, a space before a closing bracket and a character
  // reference. Parsing and writing the document anew would normalise some of these, so the test
  // holds the edit to replacing a range of the text.
  const std::string input =
      "<?xml version='1.0' encoding='UTF-8'?><!-- c --><xfa:datasets xmlns:xfa='" + std::string(ns) +
      "'>\r\n <xfa:data >\n  <form1 b='2'  a=\"1\"><f>&#65;</f><g>&amp;x</g>\n  </form1></xfa:data></xfa:datasets>";
  const Outcome out = edit_text(input, ValuesEdit{{value("form1.g", "new")}});
  ASSERT_EQ(out.status, DataEditStatus::Changed);
  std::string expected = input;
  // Six is the length of the escaped "&amp;x", the raw bytes between the tags of g. The &#65; in f
  // must survive as it is and not turn into A.
  expected.replace(expected.find("&amp;x"), 6, "new");
  EXPECT_EQ(out.text, expected);
}

TEST(XfaDataEdit, ValueWarningsGatherFieldNames) {
  std::vector<XfaDataValue> values;
  // Index 10001 is beyond what the writer accepts, so five fields fail for the same reason. They
  // share one message, which names the first four and ends in an ellipsis for the rest.
  for (const char* name : {"a", "b", "c", "d", "e"}) values.push_back(value(std::string(name) + "[10001]", "v"));
  const Outcome many = edit_text(packet(""), ValuesEdit{values});
  EXPECT_EQ(many.status, DataEditStatus::Unchanged);
  ASSERT_EQ(many.warnings.size(), 1u);
  EXPECT_EQ(many.warnings[0],
            "XFA data not written for fields whose data path is too deep or repeats too often: a[10001], "
            "b[10001], c[10001], d[10001], …");

  // Writing text to f would destroy its child g, so f is skipped with a warning. The value for f.g
  // equals what is there, which leaves the whole edit Unchanged. Contrast the case above where a
  // and a.b are both new: there the outer value gives way without a warning.
  const Outcome structured = edit_text(packet("<f><g>1</g></f>"), ValuesEdit{{value("f", "2"), value("f.g", "1")}});
  EXPECT_EQ(structured.status, DataEditStatus::Unchanged);
  EXPECT_EQ(structured.warnings,
            std::vector<std::string>{
                "XFA data not written for fields whose data node holds structured content: f"});

  // XML 1.0 has no way to write U+0001, not even as a character reference, so the character is
  // dropped and "az" is written. The z also ends the hex escape in the literal; a letter from a to
  // f would be read as another digit of it.
  const Outcome dropped = edit_text(packet("<f/>"), ValuesEdit{{value("f", "a\x01z")}});
  EXPECT_EQ(dropped.text, packet("<f>az</f>"));
  EXPECT_EQ(dropped.warnings,
            std::vector<std::string>{"Characters XML can't hold were left out of the XFA data of: f"});

  // The paths f and f[0] lead to one node. Within a single edit the first value wins, so 1 is kept
  // and the later 2 and 3 are dropped with one warning for both.
  const Outcome same_node = edit_text(packet("<f/>"), ValuesEdit{{value("f", "1"), value("f[0]", "2"), value("f", "3")}});
  EXPECT_EQ(same_node.text, packet("<f>1</f>"));
  EXPECT_EQ(same_node.warnings,
            std::vector<std::string>{
                "XFA data not written for fields bound to the same data node as another field"});

  std::vector<XfaDataValue> wide;
  // Each name needs one new node. The values n0 to n19999 use up the 20,000 nodes an edit may
  // create, and n20000 is left out under the same message as a bad path. The status is still
  // Changed because the others were written.
  for (int i = 0; i < 20001; ++i) wide.push_back(value("n" + std::to_string(i), "v"));
  const Outcome budget = edit_text(packet(""), ValuesEdit{wide});
  EXPECT_EQ(budget.status, DataEditStatus::Changed);
  ASSERT_EQ(budget.warnings.size(), 1u);
  EXPECT_EQ(budget.warnings[0],
            "XFA data not written for fields whose data path is too deep or repeats too often: n20000");
}

TEST(XfaDataEdit, FrameFindsOrMakesTheDataElement) {
  // The xfa prefix is not declared here, which a strict namespace parser would reject. The data
  // element must be found all the same, and the edit must not add the declaration.
  const std::string undeclared = "<xfa:datasets><xfa:data><f>1</f></xfa:data></xfa:datasets>";
  const Outcome wrapped = edit_text(undeclared, ValuesEdit{{value("f", "2")}});
  EXPECT_EQ(wrapped.text, "<xfa:datasets><xfa:data><f>2</f></xfa:data></xfa:datasets>");

  // A missing data element is put right before the end tag of datasets, after the line break
  // already there, and borrows the prefix of its parent.
  const Outcome no_data = edit_text("<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\">\n</xfa:datasets>",
                                ValuesEdit{{value("f", "1")}});
  EXPECT_EQ(no_data.text,
            "<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\">\n<xfa:data><f>1</f></xfa:data></xfa:datasets>");

  // In a whole XDP a missing datasets element can be added as the last child of the root. It
  // declares the xfa prefix itself, since the root declares just xdp.
  const std::string xdp = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>";
  const Outcome whole = edit_text(xdp, ValuesEdit{{value("f", "1")}}, true);
  EXPECT_EQ(whole.text, "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/><xfa:datasets xmlns:xfa=\"" +
                            std::string(ns) + "\"><xfa:data><f>1</f></xfa:data></xfa:datasets></xdp:xdp>");

  // A packet whose root is not datasets gives no place to write to, so values are refused with a
  // warning. A removal from the same text is merely Unchanged, because the node to remove is
  // absent anyway.
  const Outcome none = edit_text("<other/>", ValuesEdit{{value("f", "1")}});
  EXPECT_EQ(none.status, DataEditStatus::Refused);
  EXPECT_EQ(none.warnings, std::vector<std::string>{"The XFA datasets packet holds no datasets element; the field "
                                                    "values were not written to it"});
  EXPECT_EQ(edit_text("<other/>", RemoveEdit{som_path_from_text("f")}).status, DataEditStatus::Unchanged);

  // A bare ampersand is malformed XML. The parser's own reason stands between the brackets of the
  // message, so the test pins the two ends and leaves the reason free.
  const Outcome bad_xdp = edit_text("<xdp:xdp><a>&</a></xdp:xdp>", ValuesEdit{{value("f", "1")}}, true);
  EXPECT_EQ(bad_xdp.status, DataEditStatus::Refused);
  ASSERT_EQ(bad_xdp.warnings.size(), 1u);
  EXPECT_TRUE(bad_xdp.warnings[0].starts_with("The XFA data could not be read ("));
  EXPECT_TRUE(bad_xdp.warnings[0].ends_with("); the field values were not written to it"));

  // With 1025 elements inside one another the text is well formed but too deep for the reader,
  // which gets a message of its own instead of the read error above.
  std::string nested;
  for (int i = 0; i < 1025; ++i) nested += "<a>";
  for (int i = 0; i < 1025; ++i) nested += "</a>";
  const Outcome deep = edit_text(nested, ValuesEdit{{value("f", "1")}});
  EXPECT_EQ(deep.status, DataEditStatus::Refused);
  EXPECT_EQ(deep.warnings, std::vector<std::string>{"The XFA data nests XML elements deeper than the reader accepts; "
                                                    "the field values were not written to it"});
}

TEST(XfaDataEdit, RemoveReplaceDataAndTypedContent) {
  const std::string input = packet("<a><b>1</b>\n<b>2</b></a>");
  // Index 1 is the second b. Its own bytes go and the line break before it stays, so a removal can
  // leave blank space behind.
  EXPECT_EQ(edit_text(input, RemoveEdit{som_path_from_text("a.b[1]")}).text, packet("<a><b>1</b>\n</a>"));
  const Outcome absent = edit_text(input, RemoveEdit{som_path_from_text("a.b[2]")});
  EXPECT_EQ(absent.status, DataEditStatus::Unchanged);
  EXPECT_TRUE(absent.warnings.empty());

  // The tree covers the naming cases at once: an element without a namespace, one in a foreign
  // namespace with an attribute in yet another, and one in the data namespace.
  ImportedDataElement root{"root", std::nullopt, {{"id", std::nullopt, "a\"b"}}, "x & y", {}};
  root.children.push_back({"c", std::string("urn:other"), {{"k", std::string("urn:k"), "v"}}, "", {}});
  root.children.push_back({"n", std::string(ns), {}, "", {}});
  const std::string self_closing =
      "<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"><xfa:data xfa:dataNode=\"dataGroup\"/></xfa:datasets>";
  // Foreign namespaces get the made-up prefixes n0 and n1, declared on the element that uses them,
  // while the data namespace reuses the xfa prefix in scope. The self-closing data tag is opened,
  // and its dataGroup mark goes now that it has content. An element's text comes before its
  // children.
  EXPECT_EQ(edit_text(self_closing, ReplaceDataEdit{{root}}).text,
            "<xfa:datasets xmlns:xfa=\"" + std::string(ns) +
                "\"><xfa:data><root id=\"a&quot;b\">x &amp; y<n0:c xmlns:n0=\"urn:other\" xmlns:n1=\"urn:k\" "
                "n1:k=\"v\"/><xfa:n/></root></xfa:data></xfa:datasets>");
  // Replacing with an empty list clears the data but keeps the data element with its start and end
  // tags.
  EXPECT_EQ(edit_text(input, ReplaceDataEdit{{}}).text, packet(""));

  // Typed content replaces the attributes along with the text: a="1" is gone and the content type
  // stands in its place. The encoded content is written as given.
  EXPECT_EQ(edit_text(packet("<img a=\"1\">old</img>"), TypedContentEdit{som_path_from_text("img"), "image/png", "QUJD"})
                .text,
            packet("<img xfa:contentType=\"image/png\">QUJD</img>"));
  // A node with child elements is refused here too. This edit carries a parsed path and no
  // original text, so the warning spells out the index as a[0].
  const Outcome structured = edit_text(input, TypedContentEdit{som_path_from_text("a"), "image/png", "QUJD"});
  EXPECT_EQ(structured.status, DataEditStatus::Refused);
  EXPECT_EQ(structured.warnings, std::vector<std::string>{
                                     "XFA data not written for fields whose data node holds structured content: a[0]"});
  // Nothing in this document binds the xfa prefix, so the edited element has to declare it before
  // using it for contentType.
  const Outcome plain =
      edit_text("<datasets><data><img/></data></datasets>", TypedContentEdit{som_path_from_text("img"), "a&b", "Q"});
  EXPECT_EQ(plain.text, "<datasets><data><img xmlns:xfa=\"" + std::string(ns) +
                            "\" xfa:contentType=\"a&amp;b\">Q</img></data></datasets>");
}

TEST(XfaDataEdit, ElementHelpers) {
  const std::string text = "<a x='>' y=\">\">t</a>";
  // The brackets at offsets 6 and 12 stand inside quoted attribute values. The tag really ends at
  // offset 14, which is returned as the position of the bracket itself.
  EXPECT_EQ(find_start_tag_end(text, 0, text.size()), 14u);
  // The range end 12 is one past the last character. A tab ends the name just as a space would,
  // and the prefix is part of the name.
  EXPECT_EQ(start_tag_name("<p:n\tx='1'/>", 0, 12), "p:n");
  // The quote is still open when the range ends, so the bracket at offset 6 belongs to the value
  // and no tag end is found.
  EXPECT_FALSE(find_start_tag_end("<a x='>", 0, 7));
  // Without an end tag there is no content range to replace, so the helper gives no result.
  EXPECT_FALSE(replace_element_content("<a>", 0, 3, "x"));
}

TEST(XfaDataEdit, AppendValueEditKeepsTheLastValuePerPath) {
  std::vector<std::vector<XfaDataValue>> lists;
  std::vector<std::optional<SomPath>> removals;
  // An empty value list must not queue a step, or a later pass would run an edit that does
  // nothing.
  append_value_edit({}, lists, removals);
  EXPECT_TRUE(lists.empty());
  EXPECT_TRUE(removals.empty());
  // Duplicates are told apart by the path as written, so a and a[0] both stay. Of the two values
  // for a the later one is kept, at its later position and with its create_empty flag. The two
  // output lists grow in step, and a step made of values gets an empty removal.
  append_value_edit({value("a", "1"), value("b", "2"), value("a[0]", "3"), value("a", "4", true)}, lists, removals);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_FALSE(removals[0]);
  const std::vector<XfaDataValue> expected = {value("b", "2"), value("a[0]", "3"), value("a", "4", true)};
  EXPECT_EQ(lists[0], expected);
}

TEST(XfaDataEdit, BuildValuesXml) {
  std::vector<std::string> warnings;
  // The result is the bare content, without datasets or data around it. As h[1] is the second h,
  // an empty first one is written so that the index holds when read back.
  EXPECT_EQ(build_values_xml({value("f.g", "<1>"), value("f.h[1]", "2")}, warnings),
            "<f><g>&lt;1&gt;</g><h></h><h>2</h></f>");
  EXPECT_TRUE(warnings.empty());
  std::string deep;
  // The path has 65 levels of a and then z, which is too deep to write. The warning list was empty
  // after the first call, so the one entry comes from this call.
  for (int i = 0; i < 65; ++i) deep += "a.";
  build_values_xml({value(deep + "z", "1")}, warnings);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace varnosta::xfa
