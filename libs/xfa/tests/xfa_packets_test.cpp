/*
 * Builds small PDFs in memory and checks how their XFA entry is turned into packet text, a
 * template and form data. The helpers feed one another: stream() makes an object body, with_xfa()
 * places it in a document from object 4 on, and joined() reduces the read result to one string to
 * compare. Later tests go on from the text to load_form_template, and from the packet list to
 * read_form_data, which share a rule: when the joined text does not parse, the packet needed is
 * read alone. Two tests compare processor times with a cost measured in the same run, so their
 * bounds do not depend on how fast the machine is.
 */
#include "xfa/packet_text.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <base_testing/cpu_time.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The XFA entry read out of small documents made here: the pairing of an
// array, the encodings of the packets, the limits, the datasets packet and
// the template loaded from the joined text.
namespace varnosta::xfa {
namespace {

// Length counts only the bytes of data, not the line feed before endstream. Because it comes from
// data.size(), packets with zero bytes, as UTF-16 text has, keep their full length.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object 1 the catalog, 2 the page tree, 3 the AcroForm with the given XFA
// value, then the bodies given.
pdf::CosDocument with_xfa(const std::string& xfa, const std::vector<std::string>& bodies = {},
                          const std::string& catalog_extra = "", const std::string& acroform_extra = "") {
  // The three fixed objects come first, so bodies[0] is object 4, bodies[1] object 5 and so on.
  // The references inside the xfa argument rely on that numbering.
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R " + catalog_extra + " >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>",
                                  "<< /XFA " + xfa + " " + acroform_extra + " >>"};
  all.insert(all.end(), bodies.begin(), bodies.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(all));
}

std::string joined(const pdf::CosDocument& document) {
  auto packets = read_xfa_packets(document);
  EXPECT_TRUE(packets) << (packets ? "" : fmt_xfa_error(packets.error()));
  if (!packets || !*packets) return "<none>";
  return (*packets)->text;
}

// Widens ASCII only, by pairing each character with a zero byte: "<" gives 3C 00 in little-endian
// order and 00 3C in big-endian. No byte-order mark is written; a caller that wants one puts it in
// front.
std::string utf16(std::string_view ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// s1, s2 and s3 become objects 4, 5 and 6. An array ends each packet it reads with a line feed,
// while a single stream is passed on unchanged. Without a template among the packets the text is
// empty, even though the streams could be read.
TEST(XfaPackets, ArrayPairing) {
  const std::string s1 = stream("<xdp:xdp>"), s2 = stream("<template/>"), s3 = stream("</xdp:xdp>");
  struct Case {
    const char* what;
    std::string xfa;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"three pairs", "[(preamble) 4 0 R (template) 5 0 R (postamble) 6 0 R]", "<xdp:xdp>\n<template/>\n</xdp:xdp>\n"},
      {"one stream named twice is read once", "[(a) 5 0 R (b) 5 0 R (c) 6 0 R]", "<template/>\n</xdp:xdp>\n"},
      {"a name at the end is ignored", "[(template) 5 0 R (late)]", "<template/>\n"},
      {"an integer is skipped alone", "[(a) 4 0 R 7 5 0 R (c) 6 0 R]", "<xdp:xdp>\n<template/>\n</xdp:xdp>\n"},
      {"a nameless stream pairs nothing", "[5 0 R (c) 6 0 R]", "<template/>\n</xdp:xdp>\n"},
      {"a single stream has no line feed added", "5 0 R", "<template/>"},
      {"an integer entry", "12", ""},
      {"no template anywhere", "[(a) 4 0 R (c) 6 0 R]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(with_xfa(c.xfa, {s1, s2, s3})), c.expected) << c.what;

  // A catalog with no AcroForm has no XFA entry at all, which differs from the empty text of the
  // cases above.
  EXPECT_EQ(joined(pdf_testing::open_text(pdf_testing::make_pdf(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}))),
            "<none>");
  EXPECT_EQ(joined(with_xfa("null")), "");
}

// A boolean NeedsRendering in the catalog wins, even when it is false and the AcroForm says true.
// The AcroForm's value counts only when the catalog has none or holds something other than a
// boolean, such as the integer 1.
TEST(XfaPackets, NeedsRenderingAndFields) {
  struct Case {
    const char* catalog;
    const char* acroform;
    bool needs_rendering;
    bool has_fields;
  };
  for (const Case c : {Case{"/NeedsRendering false", "/NeedsRendering true /Fields [5 0 R]", false, true},
                       Case{"", "/NeedsRendering true /Fields []", true, false},
                       Case{"/NeedsRendering 1", "/NeedsRendering true", true, false},
                       Case{"/NeedsRendering true", "/Fields 6 0 R", true, true},
                       Case{"", "", false, false}}) {
    // Object 6 is the array [5 0 R], so the case with "/Fields 6 0 R" shows that a Fields value
    // given by reference is resolved before it is tested for being empty.
    const auto packets = read_xfa_packets(
        with_xfa("4 0 R", {stream("<template/>"), "<< >>", "[5 0 R]"}, c.catalog, c.acroform));
    ASSERT_TRUE(packets && *packets);
    EXPECT_EQ((*packets)->needs_rendering, c.needs_rendering) << c.catalog << " | " << c.acroform;
    EXPECT_EQ((*packets)->has_fields, c.has_fields) << c.catalog << " | " << c.acroform;
  }
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The pair after the text holds the encoding, 0 for UTF-8, 1 for UTF-16 little-endian and 2 for
// big-endian, and whether a byte-order mark was present. Without a mark, a "<" next to a zero byte
// settles the byte order, while a lone "<" stays UTF-8.
TEST(XfaPackets, PacketEncodings) {
  struct Case {
    std::string in;
    std::optional<PacketText> out;
  };
  // Literals that hold zero bytes are built with an explicit length, since a plain literal would
  // end at the first one. The surrogate pair D83D DE00 works out as 0x10000 + 0x3D * 0x400 + 0x200
  // = 0x1F600, which is F0 9F 98 80 in UTF-8.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF<a/>", PacketText{"<a/>", {0, true}}},
      {"\xEF\xBB\xBF", PacketText{"", {0, true}}},
      {"<", PacketText{"<", {0, false}}},
      {"", PacketText{"", {0, false}}},
      {"\xFF\xFE" + utf16("</>", false), PacketText{"</>", {1, true}}},
      {utf16("<a>", true), PacketText{"<a>", {2, false}}},
      {utf16("<", false), PacketText{"<", {1, false}}},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), PacketText{"\xF0\x9F\x98\x80", {2, true}}},
      {std::string("\xFE\xFF\xD8\x3D", 4), std::nullopt},  // a high surrogate alone
      {std::string("\xFF\xFE\x00\xDC", 4), std::nullopt},  // a low surrogate alone
      {"\xFF\xFE<\0a", std::nullopt},                      // odd length
      {"a\xFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_packet_text(bytes(c.in)), c.out) << c.in;

  // The lenient reading the packet reader falls back on.
  EXPECT_EQ(decode_packet_text_lossy(bytes(std::string("\0<\xD8\x3D\0a", 6))), "<\xEF\xBF\xBD" "a");
  // The mark is dropped and the one invalid byte becomes U+FFFD, so the markup around it survives.
  // The strict decoder gives no text at all for such a byte.
  EXPECT_EQ(decode_packet_text_lossy(bytes("\xEF\xBB\xBF<a\xFF/>")), "<a\xEF\xBF\xBD/>");
}

// Packet 4 is little-endian with a mark, 5 is big-endian without one, and 7 holds a lone high
// surrogate. The strict decoder refuses that last one, so its expected text has U+FFFD in the
// middle, which shows that one damaged packet does not stop the others from being read.
TEST(XfaPackets, StreamsInEveryEncodingAndCompressed) {
  const std::string template_text = "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'/>";
  pdf::CosDocument document =
      with_xfa("[(preamble) 4 0 R (template) 5 0 R (datasets) 6 0 R (broken) 7 0 R]",
               {stream("\xFF\xFE" + utf16("<xdp:xdp>", false)), stream(utf16(template_text, true)),
                stream("<datasets/>"), stream(std::string("\0<\xD8\x3D\0>", 6))});
  // The datasets packet Flate-compressed.
  const std::string datasets = "<xfa:datasets><xfa:data/></xfa:datasets>";
  // Replaces object 6 in the open document. The expected text holds this content and not the
  // "<datasets/>" of the file, so the reader has to look objects up through the document's
  // changes.
  pdf::set_object(document, 6, 0,
                  pdf::CosObject(pdf::new_flate_stream(pdf::CosDictionary(), bytes(datasets))));
  EXPECT_EQ(joined(document), "<xdp:xdp>\n" + template_text + "\n" + datasets + "\n<\xEF\xBF\xBD>\n");
}

// Two limits are checked: the sum of the packets and the size of a single stream. At 40 MiB each
// packet stays below 64 MiB, so only the sum of 80 MiB can cause the first refusal.
TEST(XfaPackets, Limits) {
  // Two streams of 40 MiB each, compressed small.
  pdf::CosDocument document = with_xfa("[(template) 4 0 R (datasets) 5 0 R]", {"<< >>", "<< >>"});
  const std::vector<std::uint8_t> big(40u << 20, 'x');
  const pdf::CosObject packet(pdf::new_flate_stream(pdf::CosDictionary(), big));
  // The same content goes under two object numbers on purpose: a stream named twice in the array
  // is read once, and the sum would then stay at 40 MiB.
  pdf::set_object(document, 4, 0, packet);
  pdf::set_object(document, 5, 0, packet);
  // The refusal costs at most a few times the inflating of one packet (both
  // are read, then decoded as text).
  double start = base_testing::thread_cpu_seconds();
  // Inflating one packet gives the unit of cost for the bound below. The assertion also proves
  // that a single packet passes the 64 MiB limit by itself.
  ASSERT_TRUE(pdf::decode_stream(*packet.as_stream(), 64u << 20));
  const double one_packet = base_testing::thread_cpu_seconds() - start;
  start = base_testing::thread_cpu_seconds();
  auto packets = read_xfa_packets(document);
  const double refused = base_testing::thread_cpu_seconds() - start;
  // Inflating both packets accounts for about 2 units; the rest of the 8 leaves room for decoding
  // the text and for noise in the measurement.
  EXPECT_LT(refused, 8 * one_packet) << refused << " s of processor time; one packet inflates in " << one_packet;
  ASSERT_FALSE(packets);
  EXPECT_EQ(fmt_xfa_error(packets.error()), "the XFA packets are larger than 64 MB");

  // One stream past 64 MiB: the object layer's limit.
  const std::vector<std::uint8_t> huge((64u << 20) + 1, 'x');
  // One byte past the limit. This refusal comes from decoding the stream, so the error kind is Pdf
  // and the message carries the limit in bytes, 64 * 1024 * 1024 = 67108864, unlike the packet
  // reader's own sentence above.
  pdf::set_object(document, 4, 0, pdf::CosObject(pdf::new_flate_stream(pdf::CosDictionary(), huge)));
  packets = read_xfa_packets(document);
  ASSERT_FALSE(packets);
  EXPECT_EQ(packets.error().kind, XfaErrorKind::Pdf);
  EXPECT_NE(fmt_xfa_error(packets.error()).find("67108864"), std::string::npos) << fmt_xfa_error(packets.error());
}

// The result is the data element itself, with the prefix taken off its name. The form's root
// element is its first child, and the fields are one level below that.
TEST(XfaPackets, DatasetsPacket) {
  const auto data = parse_datasets_packet(
      "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template/>"
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><Name>Ana</Name>"
      "</form1></xfa:data></xfa:datasets></xdp:xdp>");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->name, "data");
  ASSERT_EQ(data->children.size(), 1u);
  ASSERT_EQ(data->children[0].children.size(), 1u);
  EXPECT_EQ(data->children[0].children[0].text, "Ana");

  std::string deep = "<datasets><data>";  // 1025 levels
  for (int i = 0; i < 1023; ++i) deep += "<a>";
  for (int i = 0; i < 1023; ++i) deep += "</a>";
  deep += "</data></datasets>";
  struct Case {
    const char* what;
    std::string text;
  };
  // The search needs one root and stops at the first datasets element: a later one that does hold
  // data is not tried. The last case goes one level past the accepted depth, since datasets, data
  // and 1023 nested elements make 1025.
  for (const Case& c : {Case{"two roots", "<template/>\n<datasets><data/></datasets>\n"},
                        Case{"the first datasets has no data",
                             "<x><datasets><other/></datasets><datasets><data/></datasets></x>"},
                        Case{"no datasets", "<x><data/></x>"}, Case{"1025 levels", deep}}) {
    EXPECT_FALSE(parse_datasets_packet(c.text)) << c.what;
  }
  // A datasets element may be the root itself, and neither a wrapper nor a namespace is required.
  EXPECT_TRUE(parse_datasets_packet("<datasets><data><a/></data></datasets>"));

  // Returns the index of the name in the array, not of the stream after it: in the first array
  // below, (datasets) is element 2 and its stream element 3. It also checks that the AcroForm,
  // held by reference, is reported as object 3.
  const auto entry = [](const std::string& array) {
    const pdf::CosDocument d = with_xfa(array);
    auto list = read_acroform_dict(d);
    EXPECT_TRUE(list && list->by_reference && list->id == (pdf::CosObjectId{3, 0}));
    return find_datasets_entry(*list->dict.get("XFA")->as_array());
  };
  EXPECT_EQ(entry("[(template) 4 0 R (datasets) 5 0 R]"), 2u);
  // A name with no element after it is no entry, so a caller can rely on index + 1 being inside
  // the array.
  EXPECT_EQ(entry("[(datasets)]"), std::nullopt);
  EXPECT_EQ(entry("[7 (datasets) 5 0 R]"), std::nullopt);  // not re-paired after a nameless element
  // The name may be a hex string in UTF-16 with its byte-order mark; it is compared as text, not
  // byte by byte.
  EXPECT_EQ(entry("[<FEFF00640061007400610073006500740073> 5 0 R]"), 0u);
}

// Has no XDP wrapper, so tests that want the joined text to be well-formed must add a preamble and
// a postamble around it. The names form1 and Name match the elements in the data packets below.
constexpr const char* template_packet =
    "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
    "<field name='Name'/></subform></template>";

TEST(XfaFormTemplate, OneBadPacketDoesNotBlockTheForm) {
  // Our reader takes a bare "&" as a literal; a bare "<" and a crossed end
  // tag break the
  // joined text, and the template packet is then read alone.
  struct Case {
    const char* value;
    bool breaks;
  };
  for (const Case c : {Case{"Tom & Jerry", false}, Case{"1 < 2", true}, Case{"<b>Tom</i>", true}}) {
    const std::string data = std::string("<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'>"
                                         "<xfa:data><form1><Name>") +
                             c.value + "</Name></form1></xfa:data></xfa:datasets>";
    const pdf::CosDocument document =
        with_xfa("[(preamble) 4 0 R (template) 5 0 R (datasets) 6 0 R (postamble) 7 0 R]",
                 {stream("<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"), stream(template_packet), stream(data),
                  stream("</xdp:xdp>")});
    auto loaded = load_form_template(document);
    ASSERT_TRUE(loaded) << c.value << ": " << fmt_xfa_error(loaded.error());
    EXPECT_EQ(loaded->form->root.properties.name, "form1");
    // The form data is read from the separate packets, not from the loaded form, because the
    // fallback needs the datasets packet by itself.
    auto list = read_xfa_packet_list(document);
    ASSERT_TRUE(list && *list);
    ASSERT_EQ((*list)->size(), 4u);
    EXPECT_EQ((**list)[2].name, "datasets");
    const FormData form_data = read_form_data(**list);
    ASSERT_TRUE(form_data.data);
    if (!c.breaks) {
      EXPECT_TRUE(loaded->warnings.empty()) << c.value;
      EXPECT_TRUE(form_data.warnings.empty()) << c.value;
      ASSERT_EQ(form_data.data->children.size(), 1u);
      EXPECT_EQ(form_data.data->children[0].children[0].text, c.value);
      continue;
    }
    // Must stop the test when there is no warning, since the next lines index warnings[0]. Only
    // the start and end of the sentence are compared, which leaves the parser's own message
    // between the brackets free to change.
    ASSERT_FALSE(loaded->warnings.empty()) << c.value;
    EXPECT_TRUE(loaded->warnings[0].starts_with("the XFA packets are not well-formed XML together ("))
        << loaded->warnings[0];
    EXPECT_TRUE(loaded->warnings[0].ends_with("); the template packet was read alone")) << loaded->warnings[0];
    // Unreadable data still gives a data node, only without children, so a caller gets an empty
    // form and a warning and not a null pointer.
    EXPECT_TRUE(form_data.data->children.empty()) << c.value;
    ASSERT_EQ(form_data.warnings.size(), 1u) << c.value;
    EXPECT_TRUE(form_data.warnings[0].starts_with("the XFA data could not be read (")) << form_data.warnings[0];
    EXPECT_TRUE(form_data.warnings[0].ends_with("); the form is read without it")) << form_data.warnings[0];
  }

  // Good data behind a template packet without the wrapper (two roots when
  // joined): the data packet read alone.
  const pdf::CosDocument two_roots = with_xfa(
      "[(template) 4 0 R (datasets) 5 0 R]",
      {stream(template_packet),
       stream("<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><Name>Ana"
              "</Name></form1></xfa:data></xfa:datasets>")});
  auto loaded = load_form_template(two_roots);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  // The template side warns because the joined text has two roots, while the data side below has
  // no warning: reading the intact datasets packet alone loses nothing.
  EXPECT_EQ(loaded->warnings.size(), 1u);
  auto list = read_xfa_packet_list(two_roots);
  const FormData good = read_form_data(**list);
  EXPECT_TRUE(good.warnings.empty());
  ASSERT_TRUE(good.data && good.data->children.size() == 1);
  EXPECT_EQ(good.data->children[0].children[0].text, "Ana");
}

// The messages are compared by their start, as the XML case ends with the parser's own text. The
// third case shows that a template below an arbitrary root element is not picked up.
TEST(XfaFormTemplate, Refusals) {
  struct Case {
    std::string xfa;
    std::vector<std::string> bodies;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"12", {}, "the XFA template could not be read: the XFA packets hold no template"},
      {"4 0 R", {stream("<template>")}, "the XFA template could not be read: template XML: "},
      {"4 0 R", {stream("<x><template/></x>")}, "the XFA template could not be read: no <template> element"},
  };
  for (const Case& c : cases) {
    auto loaded = load_form_template(with_xfa(c.xfa, c.bodies));
    ASSERT_FALSE(loaded) << c.xfa;
    EXPECT_TRUE(fmt_xfa_error(loaded.error()).starts_with(c.message)) << fmt_xfa_error(loaded.error());
  }
  auto plain = load_form_template(pdf_testing::open_text(
      pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})));
  // A document with no XFA entry gets an error kind of its own, so callers can tell an ordinary
  // PDF from a form whose template is unreadable.
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, XfaErrorKind::NotXfaForm);
}

TEST(XfaFormTemplate, CorpusFormWithTwoRoots) {
  // Depends on a file in the shared directory given at build time; if it cannot be opened, the
  // assertion below prints the path. It is read in binary mode so that the offsets inside the PDF
  // stay right.
  const std::filesystem::path file =
      std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus/xfa/pdfium-rectangles_multi_page_xfa.pdf";
  auto opened = pdf::open_document(pdf_testing::bytes([&] {
                                     std::ifstream in(file, std::ios::binary);
                                     return std::string(std::istreambuf_iterator<char>(in), {});
                                   }()),
                                   pdf::SecurityCredentials::none());
  ASSERT_TRUE(opened) << file;
  auto loaded = load_form_template(*opened);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  ASSERT_FALSE(loaded->warnings.empty());
  EXPECT_TRUE(loaded->warnings[0].starts_with("the XFA packets are not well-formed XML together"));
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// Data of a million nodes: read as empty data with the reader's warning,
// at no more processor time per node than data an eighth its size that is
// read whole (no walk that grows faster than the text).
TEST(HeavyXfaPackets, MillionNodeDataIsReportedInTime) {
  // An element with its text makes two nodes, so 500,000 elements are a million nodes before the
  // wrapping elements are counted. At 8 bytes each they come to about 4 MB, far below the packet
  // size limit, so the node limit is what stops the read.
  const auto data_of = [](int elements) {
    std::string data = "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>";
    for (int i = 0; i < elements; ++i) data += "<a>1</a>";
    return data + "</form1></xfa:data></xfa:datasets>";
  };
  // The packets are built before the clock starts, so only read_form_data is measured. Dividing by
  // the element count makes the two sizes comparable.
  const auto per_element = [&](int elements, FormData& read) {
    const std::vector<XfaPacket> packets = {{"template", template_packet}, {"datasets", data_of(elements)}};
    const double start = base_testing::thread_cpu_seconds();
    read = read_form_data(packets);
    return (base_testing::thread_cpu_seconds() - start) / elements;
  };
  FormData small_read;
  const double small = per_element(62500, small_read);
  ASSERT_TRUE(small_read.data);
  EXPECT_TRUE(small_read.warnings.empty());
  FormData read;
  const double large = per_element(500000, read);
  // With eight times the elements, linear work keeps the cost per element about level, while
  // quadratic work would raise it about eightfold and break the bound of 3.
  EXPECT_LT(large, 3 * small) << "per element: " << small << " s at 62,500, " << large << " s at 500,000";
  ASSERT_TRUE(read.data);
  // Reaching the limit discards the data read so far: the node has no children, not a part of the
  // elements.
  EXPECT_TRUE(read.data->children.empty());
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_EQ(read.warnings[0], "the XFA data could not be read (nodes limit reached); the form is read without it");
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A datasets packet a producer split over two streams, even inside a value,
// reads as readers join the streams: nothing comes between the pieces,
// whether the packets parse together or the data is read on its own.
TEST(XfaFormData, APacketSplitOverStreamsReadsWhole) {
  const std::string data = "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>"
                           "<Name>FILLEDBYOTHER</Name></form1></xfa:data></xfa:datasets>";
  // Cuts inside the value, so the first piece ends in "FILLED" and neither piece is well-formed
  // alone. A line feed put between them, as is done after other packets, would end up in the
  // field's value.
  const std::size_t cut = data.find("BYOTHER");
  const std::vector<XfaPacket> split = {{"datasets", data.substr(0, cut)}, {"datasets", data.substr(cut)}};
  struct Case {
    const char* what;
    std::vector<XfaPacket> before;
    std::vector<XfaPacket> after;
  };
  const std::vector<Case> cases = {
      {"inside the XDP wrapper", {{"preamble", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"}, {"template", template_packet}},
       {{"postamble", "</xdp:xdp>"}}},
      {"packets without the wrapper", {{"template", template_packet}}, {}},
  };
  // The second case has no wrapper, so the joined text has two roots and the data goes through the
  // separate reading, which must also put the two pieces together before parsing.
  for (const Case& c : cases) {
    std::vector<XfaPacket> packets = c.before;
    packets.insert(packets.end(), split.begin(), split.end());
    packets.insert(packets.end(), c.after.begin(), c.after.end());
    const FormData read = read_form_data(packets);
    EXPECT_TRUE(read.warnings.empty()) << c.what << ": " << (read.warnings.empty() ? "" : read.warnings[0]);
    // Checks the shape first because the next line indexes two levels down.
    ASSERT_TRUE(read.data && read.data->children.size() == 1 && !read.data->children[0].children.empty()) << c.what;
    EXPECT_EQ(read.data->children[0].children[0].text, "FILLEDBYOTHER") << c.what;
  }
}

}  // namespace
}  // namespace varnosta::xfa
