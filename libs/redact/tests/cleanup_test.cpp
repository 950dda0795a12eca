/*
 * Checks what the redact cleanup functions do to small PDF files built in memory. Helpers join
 * object bodies as text, a body's place in the list being its object number, counted from 1, and
 * open_text turns the result into a document. A test then runs one step, such as pruning
 * resources, inspecting glyph use or cleaning fonts, and reads objects back by number to see which
 * names are left. Refusals are compared by their exact text. References such as 9 0 R are written
 * by hand, so inserting a body in the middle of a list shifts the later ones and breaks the
 * references to them.
 */
#include "content/content_operation.hpp"
#include "pdf/object.hpp"
#include "pdf/filters.hpp"
#include "pdf/parser.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/redaction_error.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using pdf::CosDictionary;
using pdf::CosObject;

// Length is the byte count of data alone; the line break before endstream is not part of it. The
// data may hold zero or high bytes, as std::string carries its own size. Entries must not name
// Length themselves, or the key would appear twice.
std::string stream_body(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so can't be used in a
// function that returns one. Text that doesn't parse marks the test as failed and gives a default
// CosObject, so a caller that dereferences as_dictionary() needs valid text.
CosObject parse(const std::string& text) {
  pdf::CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : CosObject{};
}

// The result is a reference into the object that holder refers to, so the caller must keep holder
// as long as it uses the dictionary. Passing the same holder again replaces what it held, and an
// earlier reference may then be stale. The object must exist and be a dictionary or a stream,
// because the lookup is dereferenced unchecked.
const CosDictionary& dict_of(const pdf::CosDocument& document, std::uint32_t number,
                             pdf::SharedObject& holder) {
  holder = pdf::get_object(document, number, 0);
  return *holder->dictionary_or_stream_dict();
}

// Keeps the order in which the dictionary lists its entries, so the comparisons with expected
// lists depend on order as well as on content.
std::vector<std::string> keys(const CosDictionary& d) {
  std::vector<std::string> k;
  for (const auto& e : d.entries()) k.push_back(e.key);
  return k;
}

// --- resource usage --------------------------------------------------------

TEST(ResourceUsage, RecordsTheNamesOperatorsUseAndTrimsTheRest) {
  // One use of each kind of name: marked content, colour space, pattern, form, font, graphics
  // state and shading, then an inline image. The second BDC takes an inline dictionary instead of
  // a name.
  const std::string content =
      "/P1 BDC EMC /Span << /MCID 0 >> BDC EMC /Cs1 cs /Pat scn /Fm1 Do /F1 12 Tf /G1 gs /Sh1 sh "
      "BI /W 1 /H 1 /CS /Cs2 /BPC 8 ID x EI";
  content::ParsedContent parsed = content::parse_content(
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), {content.size()});
  redact::ResourceUsage usage = redact::new_resource_usage();
  for (const auto& op : parsed.operations) redact::record_resource_use(op, usage);
  EXPECT_TRUE(usage.properties.contains("P1"));
  EXPECT_EQ(usage.properties.size(), 1u);  // the inline dictionary records nothing
  EXPECT_TRUE(usage.color_space.contains("Cs1"));
  // Cs2 is named by no cs operator, just by the CS entry of the inline image, so the image's
  // dictionary has to be looked at too.
  EXPECT_TRUE(usage.color_space.contains("Cs2"));
  EXPECT_TRUE(usage.pattern.contains("Pat"));
  EXPECT_TRUE(usage.xobject.contains("Fm1"));
  EXPECT_TRUE(usage.font.contains("F1"));
  EXPECT_TRUE(usage.ext_gstate.contains("G1"));
  EXPECT_TRUE(usage.shading.contains("Sh1"));

  // Object 2 serves as a Font subdictionary with two names for the same font, object 3. The
  // reference case further down trims it.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog >>", "<< /F1 3 0 R /F2 3 0 R >>", "<< /Type /Font >>"}));
  struct Case {
    std::string resources;
    std::vector<std::string> xobject_keys;  // empty: no XObject key left
    bool changed;
  };
  // This usage is made by hand, not from content: Fm1 and F1 are the two names that may survive
  // the pruning below.
  redact::ResourceUsage fm1 = redact::new_resource_usage();
  fm1.xobject.insert("Fm1");
  fm1.font.insert("F1");
  const std::vector<Case> cases = {
      {"<< /XObject << /Im1 1 0 R /Fm1 1 0 R >> >>", {"Fm1"}, true},
      {"<< /XObject << /Im1 1 0 R >> >>", {}, true},
      // An integer where a subdictionary belongs counts as empty and stays.
      {"<< /ColorSpace 7 >>", {}, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, since prune_resources edits the dictionary it is given. Its
    // result says whether anything was changed.
    CosDictionary resources = *parse(c.resources).as_dictionary();
    EXPECT_EQ(redact::prune_resources(document, resources, fm1), c.changed) << c.resources;
    const CosObject* x = resources.get("XObject");
    // An empty list means the XObject key itself must be gone, not left with an empty dictionary.
    // The ColorSpace case passes here because it had no XObject to begin with.
    if (c.xobject_keys.empty()) {
      EXPECT_EQ(x, nullptr) << c.resources;
    } else {
      ASSERT_NE(x, nullptr);
      EXPECT_EQ(keys(*x->as_dictionary()), c.xobject_keys);
    }
  }
  // A Font subdictionary given by reference is trimmed into a direct one.
  CosDictionary by_reference;
  // The reference resolves to object 2 with F1 and F2. F2 is unused, so the entry becomes a direct
  // dictionary with F1 alone.
  pdf::dict_set(by_reference, "Font", CosObject::reference(2, 0));
  EXPECT_TRUE(redact::prune_resources(document, by_reference, fm1));
  ASSERT_NE(by_reference.get("Font")->as_dictionary(), nullptr);
  EXPECT_EQ(keys(*by_reference.get("Font")->as_dictionary()), std::vector<std::string>{"F1"});
  pdf::SharedObject holder;
  // Object 2 still has both names. Others may refer to the same object, so trimming for one user
  // must not change it for the rest.
  EXPECT_EQ(dict_of(document, 2, holder).size(), 2u);

  // Empty resources: the object loses its key, a form keeps an empty one.
  ASSERT_TRUE(redact::store_object_resources(document, {3, 0}, {}));
  // Object 3 had no Resources before the call either, so this shows that empty resources are not
  // written as an empty key.
  EXPECT_EQ(dict_of(document, 3, holder).get("Resources"), nullptr);
  // The order matters: the check above needs object 3 before this call gives it an empty
  // Resources. A form without the key falls back to the resources of the page, as the form cases
  // of the Type 3 tests show, so an empty dictionary and a missing one mean different things.
  ASSERT_TRUE(redact::store_form_resources(document, {3, 0}, {}));
  EXPECT_NE(dict_of(document, 3, holder).get("Resources"), nullptr);
  // The document has three objects, so number 9 resolves to nothing that could take a Resources
  // entry, and the call reports this as an error.
  EXPECT_EQ(redact::store_form_resources(document, {9, 0}, {}).error().text(),
            pdf::PdfError::not_a_dictionary({9, 0}).text());
}

// --- Type 3 glyph usage ----------------------------------------------------

// 1 catalog, 2 pages, 3 page, 4 the Type 3 font (a, b at 97, 98), 5 page
// content, 6 Helvetica, 7 and 8 glyphs a and b, then `extra` from 9.
std::string type3_file(const std::string& content, const std::string& page_resources,
                       const std::vector<std::string>& extra = {},
                       const std::string& encoding = "<< /Type /Encoding /Differences [97 /a /b] >>",
                       const std::string& font_extra = "",
                       const std::string& char_procs = "<< /a 7 0 R /b 8 0 R >>") {
  // The order of these bodies fixes the object numbers that the tests write into their strings.
  // The first string in extra becomes object 9, the second object 10. Glyph a draws a 1000 unit
  // square and b a 500 unit one, but the tests look at names and not at shapes.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + page_resources +
          " /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs " + char_procs + " /Encoding " +
          encoding + " /FirstChar 97 /LastChar 98 /Widths [1000 1000] " + font_extra + " >>",
      stream_body("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream_body("", "1000 0 d0 0 0 1000 1000 re f"),
      stream_body("", "1000 0 d0 0 0 500 500 re f")};
  for (const auto& e : extra) bodies.push_back(e);
  return pdf_testing::make_pdf(bodies);
}

// Runs the inspection alone, without the cleanup around it, on the page content in object 5, and
// gives the glyph names recorded for font object 4. A font that shows nothing has no entry in
// context.used, which comes back as an empty set.
redact::NameSet used_glyphs(const std::string& file, std::size_t* reads = nullptr) {
  pdf::CosDocument document = pdf_testing::open_text(file);
  redact::InspectionContext context{document, {}, {}, {}, {}};
  // The code table is put in by hand, so the file's own Encoding plays no part here. It has just
  // 97 and 98: a shown code such as 120 for x has no name and records nothing.
  redact::GlyphNameTable table;
  table[97] = "a";
  table[98] = "b";
  context.tables.emplace(pdf::CosObjectId{4, 0}, table);
  pdf::SharedObject page = pdf::get_object(document, 3, 0);
  const CosDictionary resources =
      *pdf::resolve_dictionary(document, *page->as_dictionary()->get("Resources"));
  pdf::SharedObject content = pdf::get_object(document, 5, 0);
  auto data = pdf::decode_stream(*content->as_stream(), 1 << 20);
  auto r = redact::inspect_glyph_usage(context, {*data}, {3, 0}, resources, std::nullopt, 0);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  // Counts the streams visited below the page. The page's own content is not among them, as the
  // test that draws a form twice expects 1 for a single form.
  if (reads != nullptr) *reads = context.visited.size();
  auto it = context.used.find({4, 0});
  return it == context.used.end() ? redact::NameSet{} : it->second;
}

TEST(Type3Inspection, ShownGlyphsByTheFontInForce) {
  const std::string fonts = "/Font << /T3 4 0 R /F1 6 0 R >>";
  struct Case {
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    std::vector<std::string> used;
  };
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 100 100]";
  // For each case: page content, page resources, extra objects from number 9, and the glyph names
  // expected. The fourth case opens with a Q that has no matching q, which must be tolerated, and
  // shows x, which has no name in the table.
  const std::vector<Case> cases = {
      {"BT /T3 12 Tf (ab) Tj ET", "<< " + fonts + " >>", {}, {"a", "b"}},
      {"BT /F1 12 Tf (ab) Tj ET", "<< " + fonts + " >>", {}, {}},
      // The font chosen inside q ... Q is gone after Q.
      {"q BT /T3 12 Tf ET Q BT (a) Tj ET", "<< " + fonts + " >>", {}, {}},
      {"Q BT /T3 12 Tf [(a) 120 (x)] TJ ET", "<< " + fonts + " >>", {}, {"a"}},
      // An ExtGState Font array naming the font makes it current.
      {"/G1 gs BT (b) Tj ET", "<< " + fonts + " /ExtGState << /G1 << /Font [4 0 R 12] >> >> >>", {}, {"b"}},
      {"BT /T3 1 Tf /G1 gs (b) Tj ET", "<< " + fonts + " /ExtGState << /G1 << /Font [6 0 R 12] >> >> >>", {}, {"b"}},
      // A form without resources sees the page's; one with its own sees those.
      {"BT /T3 1 Tf ET /Fm Do", "<< " + fonts + " /XObject << /Fm 9 0 R >> >>",
       {stream_body(form, "BT /T3 1 Tf (a) Tj ET")}, {"a"}},
      {"/Fm Do", "<< " + fonts + " /XObject << /Fm 9 0 R >> >>",
       {stream_body(form + " /Resources << >>", "BT /T3 1 Tf (a) Tj ET")}, {}},
      // A tiling pattern is read with no current font; a soft mask's group too.
      {"BT /T3 1 Tf ET /P1 scn", "<< " + fonts + " /Pattern << /P1 9 0 R >> >>",
       {stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
                    "BT (a) Tj /T3 1 Tf (b) Tj ET")},
       {"b"}},
      {"/G1 gs", "<< " + fonts + " /ExtGState << /G1 << /SMask << /S /Luminosity /G 9 0 R >> >> >> >>",
       {stream_body(form, "BT /T3 1 Tf (a) Tj ET")}, {"a"}},
  };
  for (const auto& c : cases) {
    const redact::NameSet used = used_glyphs(type3_file(c.content, c.resources, c.extra));
    // Equal size together with the containment checks below makes this a comparison of whole sets,
    // so a glyph recorded by mistake fails as well as one that was missed.
    EXPECT_EQ(used.size(), c.used.size()) << c.content;
    for (const auto& name : c.used) EXPECT_TRUE(used.contains(name)) << c.content << " " << name;
  }
  // A form drawn twice under one font is read once, under two fonts twice.
  const std::string twice = "<< " + fonts + " /XObject << /Fm 9 0 R >> >>";
  // The form is empty because only the number of reads counts here.
  const std::vector<std::string> fm = {stream_body(form, "")};
  std::size_t reads = 0;
  used_glyphs(type3_file("/Fm Do /Fm Do", twice, fm), &reads);
  EXPECT_EQ(reads, 1u);
  // The first Do runs with no current font and the second with T3. A form starts with the font in
  // force where it is drawn, so the same content can show glyphs of different fonts, and the
  // earlier read can't stand in for the second.
  used_glyphs(type3_file("/Fm Do BT /T3 1 Tf ET /Fm Do", twice, fm), &reads);
  EXPECT_EQ(reads, 2u);
}

TEST(Type3Inspection, NestingAndSyntaxLimits) {
  // Forms 9, 10, ... each drawing the next; `levels` of them below the page.
  auto chain = [](std::size_t levels) {
    std::vector<std::string> forms;
    for (std::size_t i = 0; i < levels; ++i) {
      // Form i is object 9 + i and names object 10 + i. With two levels, the page draws 9, 9 draws
      // 10, and 10 has no content. The last form still names an object that doesn't exist, which
      // does no harm because it draws nothing.
      const std::string next = std::to_string(10 + i);
      forms.push_back(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                      next + " 0 R >> >>",
                                  i + 1 < levels ? "/N Do" : ""));
    }
    return type3_file("/N Do", "<< /XObject << /N 9 0 R >> >>", forms);
  };
  // Hands back the raw result instead of the glyph names, as used_glyphs would fail the test on
  // the very errors wanted here.
  auto run = [](const std::string& file) {
    pdf::CosDocument document = pdf_testing::open_text(file);
    redact::InspectionContext context{document, {}, {}, {}, {}};
    pdf::SharedObject content = pdf::get_object(document, 5, 0);
    const CosDictionary resources = *pdf::resolve_dictionary(
        document, *pdf::get_object(document, 3, 0)->as_dictionary()->get("Resources"));
    return redact::inspect_glyph_usage(context, {*pdf::decode_stream(*content->as_stream(), 1 << 20)},
                                       {3, 0}, resources, std::nullopt, 0);
  };
  // The boundary from both sides: 64 forms nested below the page are followed, the 65th is
  // refused. Stopping quietly at the limit would leave glyphs shown deeper down looking unused.
  EXPECT_TRUE(run(chain(64)));
  auto deep = run(chain(65));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "redaction exceeded max depth inspecting Type 3 font content");
  EXPECT_EQ(deep.error().kind, redact::RedactionErrorKind::Message);
  // Stray closing delimiters after otherwise good content must lead to an error. The readable part
  // alone can't prove that a glyph is unused.
  auto syntax = run(type3_file("BT (a) Tj ET ) >> ]", "<< >>"));
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().text(), "redaction could not fully inspect content stream syntax");
}

TEST(Type3Inspection, AppearanceStreamsOfAnAnnotation) {
  // Object 2 is the annotation. N holds states: 3 and 4 are streams and X is a plain integer,
  // which is skipped. R refers to object 5, a dictionary whose state Up leads to 8, and D names
  // stream 7 directly. Stream 6 is named by nothing, so it must not be listed.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog >>",
       "<< /AP << /N << /On 3 0 R /Off 4 0 R /X 5 >> /R 5 0 R /D 7 0 R >> >>",
       stream_body("", ""), stream_body("", ""), "<< /Up 8 0 R >>", stream_body("", ""),
       stream_body("", ""), stream_body("", "")}));
  const auto ids = redact::annotation_appearance_streams(document, CosObject::reference(2, 0));
  const std::vector<pdf::CosObjectId> expected = {{3, 0}, {4, 0}, {8, 0}, {7, 0}};
  EXPECT_EQ(ids, expected);
}

// --- Type 3 font cleanup ---------------------------------------------------

TEST(Type3Cleanup, BaseEncodingsHaveTheirNamedCodes) {
  struct Case {
    const char* name;
    std::size_t named;
  };
  for (const Case& c : {Case{"StandardEncoding", 149}, Case{"MacRomanEncoding", 208},
                        Case{"WinAnsiEncoding", 218}, Case{"MacExpertEncoding", 165}}) {
    const auto* table = redact::base_encoding_table(c.name);
    ASSERT_NE(table, nullptr);
    // Codes without a glyph name are null pointers in the table. Adding the comparison counts 1
    // for each named code, so a name lost from a table or added to it changes the total.
    std::size_t named = 0;
    for (const char* n : *table) named += n != nullptr;
    EXPECT_EQ(named, c.named) << c.name;
  }
  EXPECT_STREQ((*redact::base_encoding_table("WinAnsiEncoding"))[0x80], "Euro");
  // An encoding outside the known tables gives a null pointer, which callers have to check before
  // they use the table.
  EXPECT_EQ(redact::base_encoding_table("Symbol"), nullptr);
}

// What is left of font object 4 and page object 3 after cleanup. When error is set the other
// fields keep their defaults and say nothing about the document.
struct Cleaned {
  std::optional<redact::RedactionError> error;
  std::vector<std::string> char_procs;  // empty: no CharProcs left
  bool font_resources = false;
  bool page_names_font = false;
};

// Expects the numbering of type3_file: the font is object 4 and the page object 3. Page resources
// are resolved first, so they may be direct or an object of their own after the cleanup.
Cleaned clean(const std::string& file) {
  pdf::CosDocument document = pdf_testing::open_text(file);
  Cleaned c;
  if (auto r = redact::cleanup_type3_fonts(document); !r) {
    c.error = r.error();
    return c;
  }
  pdf::SharedObject holder;
  const CosDictionary& font = dict_of(document, 4, holder);
  if (const CosObject* cp = font.get("CharProcs")) c.char_procs = keys(*pdf::resolve_dictionary(document, *cp));
  c.font_resources = font.get("Resources") != nullptr;
  pdf::SharedObject page_holder;
  const CosDictionary& page = dict_of(document, 3, page_holder);
  if (auto res = pdf::resolve_dictionary(document, *page.get("Resources"))) {
    // Becomes true when T3 is still a key there. If the whole Font dictionary has gone, the flag
    // keeps its default of false.
    if (const CosObject* f = res->get("Font")) c.page_names_font = pdf::resolve_dictionary(document, *f)->get("T3");
  }
  return c;
}

TEST(Type3Cleanup, GlyphsNobodyShowsLeaveTheFont) {
  const std::string res = "<< /Font << /T3 4 0 R /F1 6 0 R >> >>";
  struct Case {
    std::string content;
    std::string encoding;
    std::vector<std::string> char_procs;
    bool page_names_font;
  };
  const std::string differences = "<< /Differences [97 /a /b] >>";
  // Content, encoding, then the glyph procedures that must remain and whether the page still names
  // T3. In the case with codes 65 and 66, the string (B) is byte 66, which the Differences array
  // maps to b, so a goes. In the one with only /x at code 1, byte 97 gets its name a from
  // StandardEncoding.
  const std::vector<Case> cases = {
      {"BT /T3 1 Tf (ab) Tj ET", differences, {"a", "b"}, true},
      {"BT /T3 1 Tf (aaa) Tj ET", differences, {"a"}, true},
      // Shown by nobody: stripped, and gone from the page's Font.
      {"BT /F1 1 Tf (ab) Tj ET", differences, {}, false},
      // 65 a, 66 b, and c (past 255) dropped; a name before any number is code 0.
      {"BT /T3 1 Tf (B) Tj ET", "<< /Differences [65 /a /b 300 /c] >>", {"b"}, true},
      {"BT /T3 1 Tf <00> Tj ET", "<< /Differences [/b] >>", {"b"}, true},
      // A dictionary without BaseEncoding starts from StandardEncoding.
      {"BT /T3 1 Tf (a) Tj ET", "<< /Differences [1 /x] >>", {"a"}, true},
      {"BT /T3 1 Tf (b) Tj ET", "/WinAnsiEncoding", {"b"}, true},
  };
  for (const auto& c : cases) {
    const Cleaned got = clean(type3_file(c.content, res, {}, c.encoding));
    // Stops the test on an unexpected refusal, since the fields compared below would hold nothing
    // but defaults.
    ASSERT_FALSE(got.error) << c.content << ": " << got.error->text();
    EXPECT_EQ(got.char_procs, c.char_procs) << c.content << " " << c.encoding;
    EXPECT_EQ(got.page_names_font, c.page_names_font) << c.content;
  }
}

TEST(Type3Cleanup, RefusalsGiveTheirTexts) {
  const std::string res = "<< /Font << /T3 4 0 R >> >>";
  // The part the expected messages have in common; each case adds its own reason.
  const std::string prefix = "redaction could not establish safe Type 3 font cleanup: ";
  struct Case {
    std::string file;
    std::string text;
  };
  // The first two files have empty page content, so an Encoding that can't be understood is
  // refused even when no glyph is shown. The fourth puts a direct font in a graphics state's Font
  // array, which is refused, whereas a direct font in the Font dictionary is turned into an
  // object. In the last, a is shown and so stays, and its procedure has to be read to trim the
  // font's Resources.
  const std::vector<Case> cases = {
      {type3_file("", res, {}, "<< /BaseEncoding /Symbol >>"), prefix + "unsupported BaseEncoding: Symbol"},
      {type3_file("", res, {}, "7"), prefix + "invalid Encoding object"},
      // A font written straight into the Font dictionary becomes an object
      // of its own and is examined like any other.
      {type3_file("", "<< /Font << /T3 << /Subtype /Type3 >> >> >>"), prefix + "missing Encoding"},
      {type3_file("", "<< /ExtGState << /G << /Font [<< /Subtype /Type3 >> 1] >> >> >>"),
       prefix + "a Type 3 font is not an indirect object"},
      // Glyphs left and an (empty) Resources: the procedures must be streams.
      {type3_file("BT /T3 1 Tf (a) Tj ET", res, {}, "<< /Differences [97 /a /b] >>",
                  "/Resources << >>", "<< /a 5 >>"),
       prefix + "CharProc is not a stream"},
  };
  for (const auto& c : cases) {
    const Cleaned got = clean(c.file);
    ASSERT_TRUE(got.error) << c.text;
    EXPECT_EQ(got.error->text(), c.text);
    EXPECT_EQ(got.error->kind, redact::RedactionErrorKind::Message);
  }
  // Without Resources the remaining procedures are not read.
  EXPECT_FALSE(clean(type3_file("BT /T3 1 Tf (a) Tj ET", res, {}, "<< /Differences [97 /a /b] >>",
                                "", "<< /a 5 >>"))
                   .error);
}

// Three levels are linked here: the page shows a, a's procedure uses names from the font's
// Resources, and the form it draws has resources of its own that are trimmed in turn.
TEST(Type3Cleanup, FontResourcesTrimmedToWhatGlyphsUse) {
  // Glyph a draws form 9 (with DefaultRGB kept) and uses G1; G2 and Im2 go.
  const std::string glyph_a = stream_body("", "1000 0 d0 /G1 gs /Fm Do");
  // The form becomes object 9 and glyph a object 10, which is why the CharProcs passed below map a
  // to 10 and leave b at 8.
  std::vector<std::string> extra = {
      stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << "
                  "/DefaultRGB /DeviceRGB /Other /DeviceGray >> /ExtGState << /Unused << >> >> >>",
                  "0 0 m"),
      glyph_a};
  pdf::CosDocument document = pdf_testing::open_text(type3_file(
      "BT /T3 1 Tf (a) Tj ET", "<< /Font << /T3 4 0 R >> >>", extra, "<< /Differences [97 /a /b] >>",
      "/Resources << /ExtGState << /G1 << >> /G2 << >> >> /XObject << /Fm 9 0 R /Im2 9 0 R >> >>",
      "<< /a 10 0 R /b 8 0 R >>"));
  ASSERT_TRUE(redact::cleanup_type3_fonts(document));
  pdf::SharedObject holder;
  const CosDictionary& font = dict_of(document, 4, holder);
  // Glyph b is not shown, so it leaves first, and what it might use no longer counts for the
  // font's Resources.
  EXPECT_EQ(keys(*font.get("CharProcs")->as_dictionary()), std::vector<std::string>{"a"});
  const CosDictionary& res = *font.get("Resources")->as_dictionary();
  EXPECT_EQ(keys(*res.get("ExtGState")->as_dictionary()), std::vector<std::string>{"G1"});
  EXPECT_EQ(keys(*res.get("XObject")->as_dictionary()), std::vector<std::string>{"Fm"});
  pdf::SharedObject form_holder;
  const CosDictionary& form_res = *dict_of(document, 9, form_holder).get("Resources")->as_dictionary();
  // The ExtGState dictionary held only Unused, so its key goes along with it.
  EXPECT_EQ(keys(form_res), std::vector<std::string>{"ColorSpace"});
  // DefaultRGB stays although no operator names it. In PDF it takes effect by itself whenever
  // DeviceRGB is used, so its absence from the content doesn't prove it unused. Other has no such
  // role and is removed.
  EXPECT_EQ(keys(*form_res.get("ColorSpace")->as_dictionary()), std::vector<std::string>{"DefaultRGB"});
}

// Many pages sharing one Resources object: every page ends with the same
// new object, the old one stays as it was.
TEST(Type3Cleanup, SharedResourcesAreRewrittenOnce) {
  // Objects 1 and 2 are the catalog and the page tree, 3 to 5 the pages, 6 the shared Resources, 7
  // the shared content, 8 the Type 3 font, 9 Helvetica and 10 the glyph. The content uses only F1,
  // so T3 has to leave the Font dictionary.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int i = 0; i < 3; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R /Contents 7 0 R >>");
  }
  bodies.push_back("<< /Font << /T3 8 0 R /F1 9 0 R >> /ProcSet [/PDF] >>");
  bodies.push_back(stream_body("", "BT /F1 1 Tf (x) Tj ET"));
  bodies.push_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                   "/CharProcs << /a 10 0 R >> /Encoding << /Differences [97 /a] >> >>");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  bodies.push_back(stream_body("", "1 0 d0"));
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  ASSERT_TRUE(redact::cleanup_type3_fonts(document));
  std::optional<pdf::CosObjectId> shared;
  for (std::uint32_t page = 3; page <= 5; ++page) {
    pdf::SharedObject holder;
    const CosObject* res = dict_of(document, page, holder).get("Resources");
    // Resources must still be a reference. A direct copy in each page would have the right names
    // but would no longer be shared.
    ASSERT_NE(res->as_reference(), nullptr);
    // The first page sets the expected object and the other two have to match it.
    if (!shared) shared = *res->as_reference();
    EXPECT_EQ(*res->as_reference(), *shared);
  }
  EXPECT_NE(shared->number, 6u);
  pdf::SharedObject holder;
  const CosDictionary& rewritten = dict_of(document, shared->number, holder);
  EXPECT_EQ(keys(*rewritten.get("Font")->as_dictionary()), std::vector<std::string>{"F1"});
  // ProcSet is not a dictionary of names that operators look up, so pruning carries it over as it
  // is.
  EXPECT_NE(rewritten.get("ProcSet"), nullptr);
  pdf::SharedObject old_holder;
  EXPECT_EQ(keys(*dict_of(document, 6, old_holder).get("Font")->as_dictionary()),
            (std::vector<std::string>{"T3", "F1"}));
}

// --- form resources --------------------------------------------------------

// 1 catalog, 2 pages (holding the resources), 3 page, 4 page content, 5 the
// removed image, then `extra` from 6.
std::string holder_file(const std::string& content, const std::string& resources,
                        const std::vector<std::string>& extra = {}) {
  // The page has no Resources and inherits those of object 2, which makes the page tree node the
  // holder whose names are cleaned. Image 5 is the one the tests pass as removed, and the first
  // string in extra becomes object 6.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + resources + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      stream_body("", content),
      stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8",
                  "x")};
  for (const auto& e : extra) bodies.push_back(e);
  return pdf_testing::make_pdf(bodies);
}

TEST(FormResources, CandidatesLeaveWhereNothingNamesThem) {
  const std::string no_resources_form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
  // Forms F0, F1, ... (objects 6, 7, ...) without resources, each drawing
  // the next through the holder's XObject names.
  auto nested = [&](std::size_t levels) {
    std::vector<std::string> forms;
    for (std::size_t i = 0; i < levels; ++i) {
      forms.push_back(stream_body(no_resources_form, i + 1 < levels ? "/F" + std::to_string(i + 1) + " Do" : ""));
    }
    return forms;
  };
  // Must agree with nested: F0 is given object 6, F1 object 7 and so on.
  auto nested_names = [](std::size_t levels) {
    std::string names;
    for (std::size_t i = 0; i < levels; ++i) names += " /F" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    return names;
  };
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    std::vector<pdf::CosObject> removed_properties;
    std::vector<std::string> xobject_keys;  // the holder's XObject keys after
    std::optional<std::string> error;
  };
  // Removed property lists are passed as values, with no name or object number. This one equals
  // the P1 entry of the property cases.
  const CosObject removed_list = parse("<< /MCID 1 >>");
  // Image 5 is a candidate for removal in each case. The two deep cases never draw Im1, but
  // whether it may go depends on reaching the last form: with 50 levels the search ends and Im1
  // leaves, with 51 it doesn't, so the call has to refuse instead of guessing.
  const std::vector<Case> cases = {
      {"drawn: stays", "/Im1 Do", "<< /XObject << /Im1 5 0 R >> >>", {}, {}, {"Im1"}, {}},
      {"not drawn: goes", "", "<< /XObject << /Im1 5 0 R /Other 5 0 R >> >>", {}, {}, {}, {}},
      // A form without resources nested 51 deep can't be followed to its end.
      {"50 deep: proven", "/F0 Do", "<< /XObject << /Im1 5 0 R" + nested_names(50) + " >> >>", nested(50), {}, {}, {}},
      {"51 deep: unproven", "/F0 Do", "<< /XObject << /Im1 5 0 R" + nested_names(51) + " >> >>", nested(51), {}, {},
       "redaction could not be verified: 1 item(s) were still found under the marks, so nothing was changed"},
      {"property still used", "/P1 BDC EMC", "<< /Properties << /P1 << /MCID 1 >> >> >>", {}, {removed_list}, {}, {}},
  };
  for (const auto& c : cases) {
    std::string resources = c.resources;
    pdf::CosDocument document = pdf_testing::open_text(holder_file(c.content, resources, c.extra));
    auto r = redact::inspect_form_resources(document, {{5, 0}}, c.removed_properties);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    pdf::SharedObject holder;
    const CosDictionary res = *pdf::resolve_dictionary(document, *dict_of(document, 2, holder).get("Resources"));
    if (const CosObject* x = res.get("XObject")) {
      std::vector<std::string> k = keys(*x->as_dictionary());
      // Other and the F names are taken out before the comparison, so the expected list speaks
      // only of Im1.
      k.erase(std::remove(k.begin(), k.end(), "Other"), k.end());
      k.erase(std::remove_if(k.begin(), k.end(), [](const std::string& n) { return n[0] == 'F'; }), k.end());
      EXPECT_EQ(k, c.xobject_keys) << c.name;
    }
    if (!c.removed_properties.empty()) {
      // P1 equals the removed value, but the page content still names it in BDC. Dropping the
      // entry would leave that operator pointing at nothing.
      EXPECT_NE(res.get("Properties"), nullptr) << c.name;
    }
  }
  // The last Properties entry removed takes the key with it.
  pdf::CosDocument document = pdf_testing::open_text(
      holder_file("", "<< /Properties << /P1 << /MCID 1 >> >> /ProcSet [/PDF] >>"));
  // The content is empty here, so nothing uses P1 and it can go. It was the only entry, and an
  // empty Properties dictionary must not stay behind.
  ASSERT_TRUE(redact::inspect_form_resources(document, {}, {removed_list}));
  pdf::SharedObject holder;
  EXPECT_EQ(dict_of(document, 2, holder).get("Resources")->as_dictionary()->get("Properties"), nullptr);
}

TEST(FormResources, FormsInspectedOnceAndRefusedWhenUnproven) {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
  // Form 6 has its own resources naming the removed image 5.
  struct Case {
    std::string form_content;
    std::vector<std::string> extra;
    bool image_kept;
    std::optional<std::string> error;
  };
  // Forms N0 ... N50 (objects 7 ...) without resources of their own, each
  // drawing the next through form 6's names.
  std::vector<std::string> deep;
  std::string deep_names;
  // Makes 51 forms, N0 to N50, as objects 7 to 57. N50 draws nothing, which ends the chain.
  for (int i = 0; i < 51; ++i) {
    deep.push_back(stream_body(form, i < 50 ? "/N" + std::to_string(i + 1) + " Do" : ""));
    deep_names += " /N" + std::to_string(i) + " " + std::to_string(7 + i) + " 0 R";
  }
  // Form content, extra objects, whether Im1 stays, and the error. In the first two cases the N
  // names point to objects that aren't in the file, which is harmless as nothing draws them. In
  // the third, image_kept is not looked at, because the loop moves on after checking the error.
  const std::vector<Case> cases = {
      {"/Im1 Do", {}, true, {}},
      {"", {}, false, {}},
      {"/N0 Do", deep, false, "redaction could not fully inspect shared form resources"},
  };
  for (const auto& c : cases) {
    // The image is named in the form's own resources and not in the holder's, so only the content
    // of form 6, and of the forms it draws, can show whether Im1 is used.
    std::vector<std::string> extra = {stream_body(form + " /Resources << /XObject << /Im1 5 0 R" + deep_names + " >> >>",
                                                  c.form_content)};
    for (const auto& e : c.extra) extra.push_back(e);
    pdf::CosDocument document =
        pdf_testing::open_text(holder_file("/Fm Do", "<< /XObject << /Fm 6 0 R >> >>", extra));
    auto r = redact::inspect_form_resources(document, {{5, 0}}, {});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), *c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    pdf::SharedObject holder;
    // Read from form 6 itself, as the page tree's resources name only Fm and tell nothing about
    // the image.
    const CosDictionary& x = *dict_of(document, 6, holder).get("Resources")->as_dictionary()->get("XObject")->as_dictionary();
    EXPECT_EQ(x.get("Im1") != nullptr, c.image_kept);
  }
}

// A page or a form whose content decodes past the 256 MiB that may be read
// is told as too large, not as damaged; a damaged one is still told so.
TEST(FormResources, ContentPastTheLimitIsToldAsTooLargeNotDamaged) {
  // RunLengthDecode: each pair of bytes gives 128 spaces, one more pair
  // than the limit takes.
  std::string huge;
  // A length byte of 0x81 is 129, and the filter repeats the next byte 257 - 129 = 128 times. The
  // limit of 268435456 bytes takes 2097152 such pairs. Since k runs up to and including that
  // number there are 2097153, and the result is 128 bytes too long, while the encoded string stays
  // near 4 MiB.
  for (std::uint64_t k = 0; k <= (std::uint64_t{256} << 20) / 128; ++k) huge += "\x81 ";
  // 0x80 is the end of data mark of this filter, so the stream is well formed and its size is the
  // only thing wrong with it.
  huge += "\x80";
  const std::string runs = "/Filter /RunLengthDecode";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 5 0 R >> >> ";
  const std::string too_large = "page 1 has content larger than the 256 MiB that can be read, so it can't be redacted safely";
  const std::string damaged = "page 1 has content that can't be read, so it can't be redacted safely";
  struct Case {
    const char* name;
    std::string page_resources;
    std::string page_content;  // the stream's dictionary entries and data
    // page_content is written into the stream's dictionary and page_entries between stream and
    // endstream, for example /Filter /FlateDecode with the bytes "not flate".
    std::string page_entries;
    std::vector<std::string> extra;
    std::string error;
  };
  // In each case the content under test has Im1 among its resources, so only reading that content
  // can tell whether the removed image is still drawn. A form that can't be read is reported under
  // the page that draws it, hence page 1 in the messages of the form cases too.
  const std::vector<Case> cases = {
      {"form", "<< /XObject << /Fm 6 0 R >> >>", "", "/Fm Do", {stream_body(form + runs, huge)}, too_large},
      {"damaged form", "<< /XObject << /Fm 6 0 R >> >>", "", "/Fm Do",
       {stream_body(form + "/Filter /FlateDecode", "not flate")}, damaged},
      {"page", "<< /XObject << /Im1 5 0 R >> >>", runs, huge, {}, too_large},
      {"damaged page", "<< /XObject << /Im1 5 0 R >> >>", "/Filter /FlateDecode", "not flate", {}, damaged},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + c.page_resources + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        stream_body(c.page_content, c.page_entries),
        stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    "x")};
    for (const auto& e : c.extra) bodies.push_back(e);
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    auto r = redact::inspect_form_resources(document, {{5, 0}}, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.error) << c.name;
  }
}

TEST(FormResources, HoldersOfTheTree) {
  // Page 3 has no Resources and falls under object 2, while page 4 has its own and becomes a
  // second holder.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 2 /Resources << >> >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Resources << >> >>"}));
  const redact::ResourceHolders h = redact::collect_resource_holders(document);
  ASSERT_EQ(h.holders.size(), 2u);
  EXPECT_EQ(h.holders[0].id, (pdf::CosObjectId{2, 0}));
  // Page 3 appears once here although Kids lists it twice; the repetition shows only in the
  // complete flag.
  EXPECT_EQ(h.holders[0].pages, (std::vector<pdf::CosObjectId>{{3, 0}}));
  EXPECT_EQ(h.holders[1].pages, (std::vector<pdf::CosObjectId>{{4, 0}}));
  EXPECT_FALSE(h.complete);  // page 3 listed twice
}

// The holders are those of the pages the renderer draws: a /Type /Pages
// without Kids is a page, an untyped node with Kids a node, and a page
// that has no object of its own can't be tied to what it inherits.
TEST(FormResources, HoldersOfThePagesTheRendererDraws) {
  const struct {
    const char* kids;
    const char* holders;  // each holder's number, then its pages' after ':'
    bool complete;
  } cases[] = {
      {"[3 0 R 4 0 R]", "2:3 4:4", true},
      {"[5 0 R]", "2 5:3 4:4", true},
      {"[3 0 R << /Type /Page >> 4 0 R]", "2:3 4:4", false},
      {"[3 0 R 6 0 R]", "2:3 4:4", false},
      {"[7 0 R]", "2 7", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kids);
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids " + std::string(c.kids) + " /Resources << >> >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Pages /Parent 2 0 R /Resources << >> >>",
        "<< /Kids [3 0 R 4 0 R] /Parent 2 0 R /Resources << >> >>",
        "<< /Type /Pages /Kids [2 0 R 4 0 R] >>",
        "<< /Type /Pages /Kids [] /Resources << >> >>",
    }));
    const redact::ResourceHolders h = redact::collect_resource_holders(document);
    // Writes the holders in the order they were collected. Holder 2 with page 3 followed by holder
    // 4 with page 4 becomes "2:3 4:4", and a holder without pages is just its number.
    std::string listed;
    for (const redact::ResourceHolder& holder : h.holders) {
      if (!listed.empty()) listed += ' ';
      listed += std::to_string(holder.id.number);
      for (std::size_t i = 0; i < holder.pages.size(); ++i) {
        listed += (i == 0 ? ":" : ",") + std::to_string(holder.pages[i].number);
      }
    }
    EXPECT_EQ(listed, c.holders);
    EXPECT_EQ(h.complete, c.complete);
  }
}

// A removed image that a /Type /Pages without Kids still draws stays in
// its resources: that object is a page to the renderer.
TEST(FormResources, APagesObjectWithoutKidsKeepsWhatItDraws) {
  const std::string image = stream_body(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      "x");
  // Object 4 is the node without Kids: it has content in object 6 and resources that name image 5.
  // Taken for an empty node, its content would go unread, Im1 would look unused, and the page
  // would lose an image it still draws.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << "
      "/XObject << /Im1 5 0 R >> >> >>",
      image,
      stream_body("", "q 10 0 0 10 0 0 cm /Im1 Do Q"),
  }));
  ASSERT_TRUE(redact::inspect_form_resources(document, {{5, 0}}, {}));
  pdf::SharedObject holder;
  const CosObject* xobjects =
      dict_of(document, 4, holder).get("Resources")->as_dictionary()->get("XObject");
  // The XObject dictionary has Im1 as its only entry, so if the image were removed the key itself
  // could be gone. This check has to come before the dereference below.
  ASSERT_NE(xobjects, nullptr);
  EXPECT_NE(xobjects->as_dictionary()->get("Im1"), nullptr);
}

}  // namespace
