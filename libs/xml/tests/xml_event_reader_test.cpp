/*
 * Tests the event reader, which turns XML bytes into a stream of start, end, text and other events
 * until the end of input or the first error. Many inputs go through trace, which writes a whole
 * read as one string, so a single comparison checks the kinds, order and contents of the events. A
 * table of failing inputs checks each error's kind, offset and text, and that the reader stays at
 * that error. The later tests cover nesting depth, byte offsets, character references and names
 * rewritten by namespace. Readers are not shared, so no state passes between tests.
 */
#include "xml/xml_event_reader.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace varnosta::xml {
namespace {

// The events of a whole read as compact text: <name a="v">, </name>, T[text],
// C[cdata], P[target|content], ![comment], $ for the end; an error ends the
// trace as "E: " and its text.
std::string trace(std::string_view input, const XmlReadOptions& options = {}) {
  XmlEventReader reader(input, options);
  std::string out;
  // The bound turns a reader that never reaches its end into a failed comparison instead of a
  // hang. It also caps a trace at 100000 events.
  for (int guard = 0; guard < 100000; ++guard) {
    XmlResult<XmlEvent> e = xml_next_event(reader);
    // The events before the error stay in the result, so a failing input also checks how far the
    // read came.
    if (!e) return out + "E: " + e.error().text();
    switch (e->kind) {
      case XmlEventKind::Start:
        out += "<" + e->name;
        // Attributes come in document order with duplicates kept, and their values are already
        // decoded. A literal tab or line end has become one space, as has CR LF together, while
        // &#10; stays a line feed. Text that only resembles a reference, such as "&x y;", "&;" or
        // an unended "&lt", stays as written.
        for (const XmlAttribute& a : e->attributes) out += " " + a.name + "=\"" + a.value + "\"";
        out += ">";
        break;
      // An empty element gives this event too, before anything that follows its tag, so callers
      // need no special case for it.
      case XmlEventKind::End: out += "</" + e->name + ">"; break;
      // A run of text can arrive in pieces: each resolved reference is an event of its own, and a
      // lone ampersand starts a new one, so "a & b" gives T[a ]T[& b]. Literal line ends are
      // already single line feeds, but a carriage return written as &#13; is kept.
      case XmlEventKind::Text: out += "T[" + e->text + "]"; break;
      // An empty CDATA section still gives an event, with empty text.
      case XmlEventKind::CData: out += "C[" + e->text + "]"; break;
      // The white space between target and content is already removed, a no-break space included,
      // while trailing white space stays. An instruction whose target is exactly xml gives no
      // event, wherever it stands.
      case XmlEventKind::ProcessingInstruction: out += "P[" + e->name + "|" + e->text + "]"; break;
      // Comments come as written: unlike text and CDATA, they keep CR LF.
      case XmlEventKind::Comment: out += "![" + e->text + "]"; break;
      case XmlEventKind::Eof: return out + "$";
    }
  }
  return out + " (runaway)";
}

XmlReadOptions failing() {
  XmlReadOptions o;
  o.undefined_entities = XmlUndefinedEntities::Fail;
  return o;
}

// An undefined reference in text then gives no event, and the text on either side stays in two
// pieces: "x&a b;y" gives T[x]T[y]. In an attribute value the two sides join.
XmlReadOptions dropping() {
  XmlReadOptions o;
  o.undefined_entities = XmlUndefinedEntities::Drop;
  return o;
}

// The two options meet in the tables below: the limit counts namespace declarations even when they
// are dropped from the event.
XmlReadOptions attributes_per_element(std::uint64_t n, bool keep_declarations = true) {
  XmlReadOptions o;
  o.max_attributes_per_element = n;
  o.keep_namespace_declarations = keep_declarations;
  return o;
}

// Test names must hold letters, digits and underscores, and two labels in a suite must not become
// the same name.
std::string label_name(const std::string& label) {
  std::string name;
  for (char ch : label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

struct TraceCase {
  std::string label;
  std::string input;
  std::string expected;
  XmlReadOptions options = {};
};

class XmlEventTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(XmlEventTrace, Events) {
  EXPECT_EQ(trace(GetParam().input, GetParam().options), GetParam().expected);
}

// The reader accepts more than the XML standard does: these rows let through duplicate attributes,
// names that start with a digit, a bare ampersand, "]]>" in text and two dashes inside a comment.
// Code that needs stricter input has to check for it.
INSTANTIATE_TEST_SUITE_P(
    Events, XmlEventTrace,
    testing::Values(
        TraceCase{"empty element gives start then end", "<a/>", "<a></a>$"},
        TraceCase{"end owed comes before what follows", "<r><a/>x</r>", "<r><a></a>T[x]</r>$"},
        TraceCase{"attributes in order, duplicates kept", "<a x=\"1\" y='2' x=\"3\"/>",
                  "<a x=\"1\" y=\"2\" x=\"3\"></a>$"},
        TraceCase{"attributes without white space between", "<a x=\"1\"y='2'/>",
                  "<a x=\"1\" y=\"2\"></a>$"},
        TraceCase{"white space around the equals sign", "<a x \t=\n '1'/>", "<a x=\"1\"></a>$"},
        TraceCase{"attribute line ends become spaces", "<a v=\"a\nb\" w=\"a\r\nb\" t=\"a\tb\rc\"/>",
                  "<a v=\"a b\" w=\"a b\" t=\"a b c\"></a>$"},
        TraceCase{"attribute references keep their characters",
                  "<a w=\"a&#10;b\" t=\"&#9;\" c=\"&#13;\"/>", "<a w=\"a\nb\" t=\"\t\" c=\"\r\"></a>$"},
        TraceCase{"literal ampersands in attributes",
                  "<a z=\"& &amp; &x y; &; &lt\"/>", "<a z=\"& & &x y; &; &lt\"></a>$"},
        TraceCase{"undefined entity in attribute dropped", "<a z=\"x&foo;y\"/>",
                  "<a z=\"xy\"></a>$", dropping()},
        TraceCase{"less-than inside attribute value", "<a x=\"<b>\"/>", "<a x=\"<b>\"></a>$"},
        TraceCase{"greater-than inside quotes does not end the tag", "<a x='>'>t</a>",
                  "<a x=\">\">T[t]</a>$"},
        TraceCase{"lone ampersand is text", "<a>a & b</a>", "<a>T[a ]T[& b]</a>$"},
        TraceCase{"ampersand before markup is text", "<a>x&y<b/>&</a>",
                  "<a>T[x]T[&y]<b></b>T[&]</a>$"},
        TraceCase{"reference with a space is dropped", "<a>x&a b;y</a>", "<a>T[x]T[y]</a>$",
                  dropping()},
        TraceCase{"predefined entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>",
                  "<a>T[<]T[>]T[&]T[']T[\"]</a>$"},
        TraceCase{"character references", "<a>&#65;&#x42;&#X43;&#x1F600;&#0000068;</a>",
                  "<a>T[A]T[B]T[C]T[\xF0\x9F\x98\x80]T[D]</a>$"},
        TraceCase{"references that resolve to nothing", "<a>&#0;&#xD800;&#xFFFE;&#x110000;</a>",
                  "<a></a>$", dropping()},
        TraceCase{"line ends in text", "<a>x\r\ny\rz\n</a>", "<a>T[x\ny\nz\n]</a>$"},
        TraceCase{"carriage return reference is kept", "<a>&#13;</a>", "<a>T[\r]</a>$"},
        TraceCase{"cdata", "<a><![CDATA[<&>]]]]></a>", "<a>C[<&>]]]</a>$"},
        TraceCase{"cdata line ends", "<a><![CDATA[a\r\nb\rc]]></a>", "<a>C[a\nb\nc]</a>$"},
        TraceCase{"empty cdata", "<a><![CDATA[]]></a>", "<a>C[]</a>$"},
        TraceCase{"cdata end in text accepted", "<a>x]]>y</a>", "<a>T[x]]>y]</a>$"},
        TraceCase{"comments as written", "<!-- a -- b --><a><!--\r\n--></a>",
                  "![ a -- b ]<a>![\r\n]</a>$"},
        TraceCase{"processing instructions", "<?t   content here ?><a><?u?><?v\t\xC2\xA0x?></a>",
                  "P[t|content here ]<a>P[u|]P[v|x]</a>$"},
        TraceCase{"xml-prefixed target is a processing instruction",
                  "<?xml-stylesheet href='s'?><a/>", "P[xml-stylesheet|href='s']<a></a>$"},
        TraceCase{"declaration skipped wherever it stands",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><?xml?></a><?xml x?>",
                  "<a></a>$"},
        TraceCase{"white space outside the root", " <a/>\n", "T[ ]<a></a>T[\n]$"},
        TraceCase{"byte-order mark skipped", "\xEF\xBB\xBF<a/>", "<a></a>$"},
        TraceCase{"white space after end tag name", "<a></a \n>", "<a></a>$"},
        TraceCase{"names are not checked", "<1 2=\"3\"></1>", "<1 2=\"3\"></1>$"},
        TraceCase{"empty input", "", "$"},
        TraceCase{"namespace declarations kept by default", "<a xmlns=\"u\" xmlns:p=\"v\"/>",
                  "<a xmlns=\"u\" xmlns:p=\"v\"></a>$"},
        TraceCase{"namespace declarations dropped", "<a xmlns=\"u\" xmlns:p=\"v\" xmlnsx=\"w\"/>",
                  "<a xmlnsx=\"w\"></a>$", attributes_per_element(1024, false)},
        TraceCase{"depth limit counts open elements", "<a><b/></a>", "<a><b></b></a>$",
                  [] {
                    // An element counts while it is open, so b inside a reaches depth 2, which a
                    // limit of 2 still accepts. The lambda is called on the spot, so the row holds
                    // the options themselves.
                    XmlReadOptions o;
                    o.max_depth = 2;
                    return o;
                  }()}),
    [](const testing::TestParamInfo<TraceCase>& param_info) {
      return label_name(param_info.param.label);
    });

// The offset is a field of its own because some messages leave it out. A document type error
// carries 0 wherever the declaration stands: the row that has one after <a/> expects 0, not 4.
struct ErrorCase {
  std::string label;
  std::string input;
  XmlErrorKind kind;
  std::uint64_t offset;
  std::string text;
  XmlReadOptions options = {};
};

class XmlEventError : public testing::TestWithParam<ErrorCase> {};

TEST_P(XmlEventError, KindOffsetAndText) {
  const ErrorCase& c = GetParam();
  XmlEventReader reader(c.input, c.options);
  for (int guard = 0; guard < 100000; ++guard) {
    XmlResult<XmlEvent> e = reader.next_event();
    if (!e) {
      // The kind also settles which fault wins. An attribute over the limit is reported even when
      // it is malformed itself, and a reference after the root is text outside the root even when
      // it is undefined.
      EXPECT_EQ(e.error().kind, c.kind);
      // Text outside the root points at the start of its run: in "<a/> \n y" that is 4, not the
      // letter's 7. An unclosed element points at the end of the input. Faults in attributes point
      // at the tag, and invalid UTF-8 there adds the index within the name or value, so a bad byte
      // after xyz in a tag at 3 gives 6.
      EXPECT_EQ(e.error().offset, c.offset);
      // For malformed attributes the text also holds a position, counted from the byte after the
      // opening bracket: in <a b=c/> the unquoted c is at position 4.
      EXPECT_EQ(e.error().text(), c.text);
      EXPECT_EQ(fmt_xml_error(e.error()), c.text);
      // The reader stays ended with the same error.
      XmlResult<XmlEvent> again = reader.next_event();
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error(), e.error());
      return;
    }
    // Reaching the end means the fault was missed. Without this stop the loop would go on asking a
    // finished reader until the guard ran out.
    ASSERT_NE(e->kind, XmlEventKind::Eof) << "read to the end without the error";
  }
  FAIL() << "runaway read";
}

XmlErrorKind M = XmlErrorKind::Malformed;

// Bytes are read as UTF-8 whatever the declaration says: in the Latin-1 row the declaration takes
// 43 bytes, <a> 3 and caf 3, so the bad byte is at 49. A bracket left open in a document type
// keeps it open, whatever ">" follows. A literal split as "\xFF" "c" keeps the c from being read
// as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Errors, XmlEventError,
    testing::Values(
        ErrorCase{"second root", "<a/> <!--c--><?p?><b/>", M, 18,
                  "malformed XML at byte 18: more than one root element"},
        ErrorCase{"letter after root", "<a></a>x", M, 7,
                  "malformed XML at byte 7: text outside the root element"},
        ErrorCase{"run with letter after root", "<a/> \n y", M, 4,
                  "malformed XML at byte 4: text outside the root element"},
        ErrorCase{"letter before root", "x<a/>", M, 0,
                  "malformed XML at byte 0: text outside the root element"},
        ErrorCase{"cdata before root even white space", "<![CDATA[ ]]><a/>", M, 0,
                  "malformed XML at byte 0: text outside the root element"},
        ErrorCase{"cdata after root", "<a/><![CDATA[x]]>", M, 4,
                  "malformed XML at byte 4: text outside the root element"},
        ErrorCase{"reference before root", "&amp;<a/>", M, 0,
                  "malformed XML at byte 0: text outside the root element"},
        ErrorCase{"reference after root", "<a/>\n&#32;", M, 5,
                  "malformed XML at byte 5: text outside the root element"},
        ErrorCase{"undefined reference after root is still text outside", "<a/>&foo;", M, 4,
                  "malformed XML at byte 4: text outside the root element"},
        ErrorCase{"end tag mismatch", "<r><a></b></r>", M, 6,
                  "malformed XML at byte 6: the end tag `b` does not match its start tag"},
        ErrorCase{"end tag mismatch shows bad bytes as replacement", "<a></\xFF>", M, 3,
                  "malformed XML at byte 3: the end tag `\xEF\xBF\xBD` does not match its start tag"},
        ErrorCase{"end tag name with inner white space", "<a></a b>", M, 3,
                  "malformed XML at byte 3: the end tag `a b` does not match its start tag"},
        ErrorCase{"end tag without start", "</a>", M, 0,
                  "malformed XML at byte 0: an end tag has no start tag"},
        ErrorCase{"end tag after root", "<a/></a>", M, 4,
                  "malformed XML at byte 4: an end tag has no start tag"},
        ErrorCase{"element not closed", "<a><b></b>", M, 10,
                  "malformed XML at byte 10: an element is not closed"},
        ErrorCase{"element not closed after text", "<a>text", M, 7,
                  "malformed XML at byte 7: an element is not closed"},
        ErrorCase{"undefined entity fails", "<a>x&foo;</a>", XmlErrorKind::UndefinedEntity, 4,
                  "the entity `&foo;` at byte 4 is not defined", failing()},
        ErrorCase{"reference name holding a space", "<a>&a b;</a>", XmlErrorKind::UndefinedEntity,
                  3, "the entity `&a b;` at byte 3 is not defined", failing()},
        ErrorCase{"reference to nul", "<a>&#0;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#0;` at byte 3 is not defined", failing()},
        ErrorCase{"reference to a surrogate", "<a>&#xD800;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#xD800;` at byte 3 is not defined", failing()},
        ErrorCase{"reference to fffe", "<a>&#xFFFE;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#xFFFE;` at byte 3 is not defined", failing()},
        ErrorCase{"reference above 32 bits", "<a>&#4294967296;</a>",
                  XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#4294967296;` at byte 3 is not defined", failing()},
        ErrorCase{"reference without digits", "<a>&#x;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#x;` at byte 3 is not defined", failing()},
        ErrorCase{"reference with a bad digit", "<a>&#12a;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&#12a;` at byte 3 is not defined", failing()},
        ErrorCase{"empty reference", "<a>&;</a>", XmlErrorKind::UndefinedEntity, 3,
                  "the entity `&;` at byte 3 is not defined", failing()},
        ErrorCase{"entity names are case-sensitive", "<a>&LT;</a>", XmlErrorKind::UndefinedEntity,
                  3, "the entity `&LT;` at byte 3 is not defined", failing()},
        ErrorCase{"undefined entity in attribute at the tag", "<r><a b=\"&nbsp;\"/></r>",
                  XmlErrorKind::UndefinedEntity, 3, "the entity `&nbsp;` at byte 3 is not defined",
                  failing()},
        ErrorCase{"too many attributes", "<a x=\"1\" y=\"2\" z=\"3\"/>",
                  XmlErrorKind::TooManyAttributesOnElement, 0,
                  "an XML element has more than 2 attributes", attributes_per_element(2)},
        ErrorCase{"dropped declarations count", "<a xmlns=\"u\" xmlns:p=\"v\" z=\"3\"/>",
                  XmlErrorKind::TooManyAttributesOnElement, 0,
                  "an XML element has more than 2 attributes", attributes_per_element(2, false)},
        ErrorCase{"malformed attributes count before their fault", "<a x=\"1\" y/>",
                  XmlErrorKind::TooManyAttributesOnElement, 0,
                  "an XML element has more than 1 attributes", attributes_per_element(1)},
        ErrorCase{"document type before root", "<!DOCTYPE a><a/>", XmlErrorKind::DocumentType, 0,
                  "the XML has a document type declaration, which is not accepted"},
        ErrorCase{"document type after root", "<a/><!doctype a [<!ENTITY x 'y'>]>",
                  XmlErrorKind::DocumentType, 0,
                  "the XML has a document type declaration, which is not accepted"},
        ErrorCase{"bad utf8 in text", "<a>ab\xFF" "c</a>", XmlErrorKind::InvalidUtf8, 5,
                  "the XML is not valid UTF-8 at byte 5"},
        ErrorCase{"cut utf8 in text", "<a>\xE2\x82</a>", XmlErrorKind::InvalidUtf8, 3,
                  "the XML is not valid UTF-8 at byte 3"},
        ErrorCase{"latin-1 text whatever the declaration says",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>",
                  XmlErrorKind::InvalidUtf8, 49, "the XML is not valid UTF-8 at byte 49"},
        ErrorCase{"bad utf8 in cdata", "<a><![CDATA[x\xFF]]></a>", XmlErrorKind::InvalidUtf8, 13,
                  "the XML is not valid UTF-8 at byte 13"},
        ErrorCase{"bad utf8 in comment", "<!--\xC0\x80--><a/>", XmlErrorKind::InvalidUtf8, 4,
                  "the XML is not valid UTF-8 at byte 4"},
        ErrorCase{"bad utf8 in processing instruction", "<?t x\xFF?><a/>",
                  XmlErrorKind::InvalidUtf8, 5, "the XML is not valid UTF-8 at byte 5"},
        ErrorCase{"bad utf8 in reference name", "<a>&x\xFF;</a>", XmlErrorKind::InvalidUtf8, 5,
                  "the XML is not valid UTF-8 at byte 5"},
        // Within a tag the offset is the tag's plus the index within the name
        // or value.
        ErrorCase{"bad utf8 in element name", "<r><ab\xFF/></r>", XmlErrorKind::InvalidUtf8, 5,
                  "the XML is not valid UTF-8 at byte 5"},
        ErrorCase{"bad utf8 in attribute name", "<r><a bc\xFF=\"1\"/></r>",
                  XmlErrorKind::InvalidUtf8, 5, "the XML is not valid UTF-8 at byte 5"},
        ErrorCase{"bad utf8 in attribute value", "<r><a b=\"xyz\xFF\"/></r>",
                  XmlErrorKind::InvalidUtf8, 6, "the XML is not valid UTF-8 at byte 6"},
        ErrorCase{"unknown markup", "<a><!x></a>", M, 3,
                  "malformed XML at byte 3: syntax error: unknown or missed symbol in markup"},
        ErrorCase{"processing instruction not closed", "<a><?pi x", M, 3,
                  "malformed XML at byte 3: syntax error: processing instruction not closed: "
                  "`?>` not found before end of input"},
        ErrorCase{"declaration not closed", "<?xml version='1.0'>", M, 0,
                  "malformed XML at byte 0: syntax error: XML declaration not closed: `?>` not "
                  "found before end of input"},
        ErrorCase{"comment not closed", "<a><!-- x --", M, 3,
                  "malformed XML at byte 3: syntax error: comment not closed: `-->` not found "
                  "before end of input"},
        ErrorCase{"comment opening cut", "<a><!-", M, 3,
                  "malformed XML at byte 3: syntax error: comment not closed: `-->` not found "
                  "before end of input"},
        ErrorCase{"document type not closed", "<!DOCTYPE a [ <!ELEMENT a ANY> >", M, 0,
                  "malformed XML at byte 0: syntax error: DOCTYPE not closed: `>` not found "
                  "before end of input"},
        ErrorCase{"document type without name", "<!DOCTYPE >", M, 0,
                  "malformed XML at byte 0: ill-formed document: `<!DOCTYPE>` declaration does "
                  "not contain a name of a document type"},
        ErrorCase{"cdata not closed", "<a><![CDATA[x]]", M, 3,
                  "malformed XML at byte 3: syntax error: CDATA not closed: `]]>` not found "
                  "before end of input"},
        ErrorCase{"tag not closed", "<a", M, 0,
                  "malformed XML at byte 0: syntax error: tag not closed: `>` not found before "
                  "end of input"},
        ErrorCase{"end tag not closed", "<a></a", M, 3,
                  "malformed XML at byte 3: syntax error: tag not closed: `>` not found before "
                  "end of input"},
        ErrorCase{"apostrophe value not closed", "<a b='x>", M, 0,
                  "malformed XML at byte 0: syntax error: attribute value not closed: `'` not "
                  "found before end of input"},
        ErrorCase{"quotation value not closed", "<a b=\"x>", M, 0,
                  "malformed XML at byte 0: syntax error: attribute value not closed: `\"` not "
                  "found before end of input"},
        ErrorCase{"attribute name at the end", "<r><a b></r>", M, 3,
                  "malformed XML at byte 3: position 3: attribute key must be directly followed "
                  "by `=` or space"},
        ErrorCase{"attribute name without equals", "<r><a b c=\"1\"></r>", M, 3,
                  "malformed XML at byte 3: position 4: attribute key must be directly followed "
                  "by `=` or space"},
        ErrorCase{"equals without value", "<r><a b= ></r>", M, 3,
                  "malformed XML at byte 3: position 5: `=` must be followed by an attribute "
                  "value"},
        ErrorCase{"value without quotes", "<r><a b=c/></r>", M, 3,
                  "malformed XML at byte 3: position 4: attribute value must be enclosed in `\"` "
                  "or `'`"},
        ErrorCase{"missing closing quote", "<r><a x\"=' \"></r>", M, 3,
                  "malformed XML at byte 3: position 8: missing closing quote `'` in attribute "
                  "value"}),
    [](const testing::TestParamInfo<ErrorCase>& param_info) {
      return label_name(param_info.param.label);
    });

// Puts each element inside the one before, so nested(2) is <e><e></e></e>. The start tags fill the
// first 3 * depth bytes, which the depth test cuts out.
std::string nested(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "<e>";
  for (std::size_t i = 0; i < depth; ++i) s += "</e>";
  return s;
}

TEST(XmlEventReader, DepthLimitAcceptsItsOwnNumberOfLevels) {
  XmlReadOptions o;
  o.max_depth = 1024;
  std::string ok = trace(nested(1024), o);
  EXPECT_TRUE(ok.ends_with("</e>$"));
  // The element at level 1025 fails before its start event is given, so the trace holds 1024 start
  // tags of 3 bytes each and then the error.
  EXPECT_EQ(trace(nested(1025), o), nested(1024).substr(0, 3 * 1024) +
                                        "E: XML elements are nested deeper than 1024 levels");
}

// Asking again after the end gives the end event again and no error, so one call too many does no
// harm.
TEST(XmlEventReader, EndsStayEnded) {
  XmlEventReader reader("<a/>", {});
  ASSERT_EQ(reader.next_event()->kind, XmlEventKind::Start);
  ASSERT_EQ(reader.next_event()->kind, XmlEventKind::End);
  ASSERT_EQ(reader.next_event()->kind, XmlEventKind::Eof);
  EXPECT_EQ(reader.next_event()->kind, XmlEventKind::Eof);
}

// Offsets include the byte-order mark, which takes bytes 0 to 2. So <a> starts at 3, x at 6, the
// comment at 7 and </a> at 15, and the end event is at 19, the length of the input.
TEST(XmlEventReader, EventOffsets) {
  XmlEventReader reader("\xEF\xBB\xBF<a>x<!--c--></a>", {});
  std::vector<std::uint64_t> offsets;
  for (;;) {
    XmlResult<XmlEvent> e = reader.next_event();
    ASSERT_TRUE(e.has_value());
    // The offset belongs to the event returned last, so it must be read before the next call.
    // Storing it ahead of the check below puts the end event in the list too.
    offsets.push_back(reader.event_offset());
    if (e->kind == XmlEventKind::Eof) break;
  }
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{3, 6, 7, 15, 19}));
}

TEST(XmlEventReader, EventEndOffsets) {
  // <a> x <!--c--> <b/> (Start and End) &amp; </a> Eof
  XmlEventReader reader("<a>x<!--c--><b/>&amp;</a>", {});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (;;) {
    XmlResult<XmlEvent> e = reader.next_event();
    ASSERT_TRUE(e.has_value());
    spans.emplace_back(reader.event_offset(), reader.event_end_offset());
    if (e->kind == XmlEventKind::Eof) break;
  }
  // Each pair is the first byte of an event and the byte after its last. The start and end of the
  // empty element share the span of its one tag, {12, 16}. The reference spans its 5 source bytes,
  // {16, 21}, not the one character it becomes, and the end event is empty at 25.
  EXPECT_EQ(spans, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                       {0, 3}, {3, 4}, {4, 12}, {12, 16}, {12, 16}, {16, 21}, {21, 25}, {25, 25}}));
}

// The mark's 3 bytes and the 4 of <a/> put the second root at 7. Errors from read_xml_document
// differ, as their offsets start after the mark.
TEST(XmlEventReader, OffsetsCountTheByteOrderMark) {
  EXPECT_EQ(trace("\xEF\xBB\xBF<a/><b/>"),
            "<a></a>E: malformed XML at byte 7: more than one root element");
}

TEST(XmlEventReader, ReferenceResolution) {
  struct Case {
    std::string name;
    std::optional<char32_t> expected;
  };
  // Names come without ampersand and semicolon. A number must be all digits after # or #x, with no
  // sign or space, and leading zeros do not matter. The result must be a character XML allows:
  // below 32 that is tab, line feed and carriage return, and surrogates, U+FFFE, U+FFFF and values
  // above U+10FFFF are refused. Numbers too large for 32 or 64 bits give nullopt and must not wrap
  // round. Entity names are matched with case, so Lt is undefined.
  std::vector<Case> cases = {
      {"lt", U'<'}, {"gt", U'>'}, {"amp", U'&'}, {"apos", U'\''}, {"quot", U'"'},
      {"#9", U'\t'}, {"#10", U'\n'}, {"#13", U'\r'}, {"#32", U' '}, {"#x20", U' '},
      {"#X1f600", U'\U0001F600'}, {"#xD7FF", U'\uD7FF'}, {"#xE000", U'\uE000'},
      {"#xFFFD", U'\uFFFD'}, {"#x10FFFF", U'\U0010FFFF'}, {"#00000000065", U'A'},
      {"#x0000000000041", U'A'}, {"#0", std::nullopt}, {"#8", std::nullopt},
      {"#x1F", std::nullopt}, {"#xDFFF", std::nullopt}, {"#xFFFF", std::nullopt},
      {"#x110000", std::nullopt}, {"#xFFFFFFFF", std::nullopt},
      {"#x100000000", std::nullopt}, {"#99999999999999999999", std::nullopt},
      {"#", std::nullopt}, {"#x", std::nullopt}, {"#-1", std::nullopt}, {"#+1", std::nullopt},
      {"#x-1", std::nullopt}, {"# 1", std::nullopt}, {"#1 ", std::nullopt},
      {"x41", std::nullopt}, {"Lt", std::nullopt}, {"nbsp", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_xml_reference(c.name), c.expected) << c.name;
  }
}

// The identification table: the PDF/A and PDF/UA namespaces have their own
// prefixes, every other namespace is "?".
XmlReadOptions resolved() { return XmlReadOptions::for_pdf_identification(); }

// The prefix in a result is found by namespace, not taken from the document: q:y bound to the
// PDF/A namespace becomes pdfaid:y. A declaration covers the whole tag it stands in, including the
// element name written before it.
TEST(XmlEventReader, ResolvedNames) {
  const std::string doc =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "pdfaid:part=\"2\" pdfaid:conformance=\"B\" plain=\"p\"/>"
      "<q:y xmlns:q=\"http://www.aiim.org/pdfa/ns/id/\" q:part=\"3\"/>"
      "<u:v xmlns:u=\"http://www.aiim.org/pdfua/ns/id/\" u:part=\"1\"/>"
      "<z/><n:w n:k=\"1\"/>"
      "<d xmlns=\"urn:other\"><e xml:lang=\"en\"/></d>"
      "<f xmlns=\"urn:a\"><g xmlns=\"\"/></f>"
      "</rdf:RDF></x:xmpmeta>";
  // An unknown namespace shows as "?", the unbound prefix of n:w is removed to leave w, and a name
  // in no namespace stays bare. A default namespace reaches child elements, hence ?:e, until an
  // empty declaration ends it for g. The xml prefix needs no declaration and is kept.
  EXPECT_EQ(trace(doc, resolved()),
            "<?:xmpmeta><?:RDF>"
            "<?:Description ?:about=\"\" pdfaid:part=\"2\" pdfaid:conformance=\"B\" plain=\"p\">"
            "</?:Description>"
            "<pdfaid:y pdfaid:part=\"3\"></pdfaid:y>"
            "<pdfuaid:v pdfuaid:part=\"1\"></pdfuaid:v>"
            "<z></z><w k=\"1\"></w>"
            "<?:d><?:e xml:lang=\"en\"></?:e></?:d>"
            "<?:f><g></g></?:f>"
            "</?:RDF></?:xmpmeta>$");
}

TEST(XmlEventReader, ResolvedBindingsEndWithTheirElement) {
  const std::string doc =
      "<r><a xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\"><p:in/></a><p:out/>"
      "<p:b xmlns:p=\"urn:one\"><p:c xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\"/><p:d/></p:b></r>";
  // Once a has ended p is unbound again, so p:out becomes out. The rebinding on p:c ends with that
  // empty element, and p:d goes back to urn:one; a binding that outlived its element would give
  // pdfaid:d.
  EXPECT_EQ(trace(doc, resolved()),
            "<r><a><pdfaid:in></pdfaid:in></a><out></out>"
            "<?:b><pdfaid:c></pdfaid:c><?:d></?:d></?:b></r>$");
}

TEST(XmlEventReader, ResolvedKeepsDeclarationsWhenAsked) {
  XmlReadOptions o = resolved();
  // Kept declarations are given under their own names, unresolved, and still bind the prefix of
  // the element they stand on.
  o.keep_namespace_declarations = true;
  EXPECT_EQ(trace("<p:a xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\" xmlns=\"urn:x\"/>", o),
            "<pdfaid:a xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\" xmlns=\"urn:x\"></pdfaid:a>$");
}

TEST(XmlEventReader, ResolvedWithoutDefaultPrefix) {
  XmlReadOptions o;
  // The first part pairs prefixes with namespaces, and the second is the prefix for namespaces
  // outside that table. With nullopt such a name loses its prefix, so e:x becomes x where the
  // identification options give "?:x".
  o.name_mode = XmlNameMode::resolved({{{"dc", "http://purl.org/dc/elements/1.1/"}}, std::nullopt});
  EXPECT_EQ(trace("<a xmlns=\"urn:u\" xmlns:d=\"http://purl.org/dc/elements/1.1/\" "
                  "xmlns:e=\"urn:e\"><d:title e:x=\"1\" d:y=\"2\"/></a>",
                  o),
            "<a xmlns=\"urn:u\" xmlns:d=\"http://purl.org/dc/elements/1.1/\" xmlns:e=\"urn:e\">"
            "<dc:title x=\"1\" dc:y=\"2\"></dc:title></a>$");
}

TEST(XmlEventReader, ResolvedBindingsInScopeAreLimited) {
  XmlReadOptions o = resolved();
  // This limit also caps the bindings in scope. Each element here has one attribute, but at c the
  // bindings a, b and c are open together, 3 against 2, so the read fails there with the message
  // used for attributes.
  o.max_attributes_per_element = 2;
  EXPECT_EQ(trace("<a xmlns:a=\"1\"><b xmlns:b=\"2\"><c xmlns:c=\"3\"/></b></a>", o),
            "<a><b>E: an XML element has more than 2 attributes");
}

TEST(XmlEventReader, ResolvedDeclarationValuesAreChecked) {
  XmlReadOptions o = resolved();
  // A reference in a declaration's value must resolve even though the declaration is not given
  // out. The error points at the tag, byte 3.
  EXPECT_EQ(trace("<r><p:a xmlns:p=\"&bad;\"/></r>", o),
            "<r>E: the entity `&bad;` at byte 3 is not defined");
  // Malformed attributes are passed over when declarations are gathered, and
  // then reported.
  EXPECT_EQ(trace("<a b xmlns=\"u\"/>", o),
            "E: malformed XML at byte 0: position 4: attribute key must be directly followed "
            "by `=` or space");
}

}  // namespace
}  // namespace varnosta::xml
