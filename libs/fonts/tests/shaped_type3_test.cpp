// Shaped clusters as Type 3 fonts, text lines that draw them, literal
// strings, the WinAnsi checks and messages, VNUndrawn, and inline streams
// made indirect; a page of Thai checked with qpdf, pdffonts and pdftotext.
#include "fonts/shaped_type3.hpp"
#include "fonts/text_lines.hpp"

#include "font_fixtures.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// Checks how shaped clusters become Type 3 fonts and how text lines then draw with them. Most
// tests use hand-made clusters from this helper, Thai with half an em of advance by default, so
// that the written bytes can be compared exactly. The fonts number the clusters from the list they
// are built from, so a line can draw only clusters of that list. A font state passed from call to
// call decides whether a line repeats the font switch. Streams are first placed inline in the
// resources and made indirect before the save, which the Thai page test follows from start to end.
ShapedCluster cluster(std::string text, std::vector<ShapedGlyph> glyphs = {}, double advance = 0.5) {
  return ShapedCluster{std::move(glyphs), std::move(text), advance, ShapingScript::Thai};
}

// The object must be a stream, as the pointer is used unchecked. Data that doesn't decode within
// the 1 MiB limit gives an empty string, so it shows up as a mismatch in the caller's comparison.
std::string stream_text(const pdf::CosObject& object) {
  const auto data = pdf::decode_stream(*object.as_stream(), 1 << 20);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(ShapedType3, OneFont) {
  const WithoutFontCheckout no_faces;  // the family name of a face the build lacks
  OutlineMap outlines;
  GlyphOutline box;
  // Outlines are measured in ems and the glyph procedures in thousandths, so the corner (0.5, 0.7)
  // is written as 500 700.
  box.contours = {{{0, 0}, {0.5, 0}, {0.5, 0.7}}};
  box.advance = 0.5;
  box.bounds = {0, 0, 0.5, 0.7};
  // Only glyph 7 has an outline. Glyph 3, used by the space cluster below, is left out of the map
  // on purpose to get a procedure that draws nothing.
  outlines[{ShapingScript::Thai, 7}] = box;
  // One cluster for each special case: two glyphs stacked, a space without an outline, a cluster
  // without text, and a character above U+FFFF.
  const std::vector<ShapedCluster> clusters = {
      cluster("\u0E01\u0E49", {{7, 0, 0}, {7, 0.1, 0.75}}, 0.6004),
      cluster(" ", {{3, 0, 0}}, 0.25),
      cluster("", {{7, 0, 0}}),
      cluster("\U0001F600", {{7, 0, 0.2}})};
  int placed = 0;
  // The callback decides where an object is stored. Returning it unchanged keeps it inside the
  // font dictionary, where the checks below can read it without a document.
  const pdf::CosDictionary font = write_shaped_type3_font(clusters, outlines, [&](pdf::CosObject o) {
    ++placed;
    return o;
  });
  EXPECT_EQ(placed, 4 + 2);
  pdf::ByteBuffer out;
  pdf::write_object(pdf::CosObject::dictionary(font), out);
  const std::string text(out.begin(), out.end());
  // The second glyph of the first cluster sets the far corner: (0.1 + 0.5) * 1000 = 600 and (0.75
  // + 0.7) * 1000 = 1450.
  EXPECT_NE(text.find("/FontBBox [0 0 600 1450]"), std::string::npos) << text;
  // Widths are whole numbers, so the advance 0.6004 becomes 600 here, while the glyph procedure
  // keeps 600.4. Codes start at 1, and code 0 stays unused.
  EXPECT_NE(text.find("/FirstChar 1/LastChar 4/Widths [600 250 500 500]"), std::string::npos) << text;
  EXPECT_NE(text.find("/Differences [1 /g01 /g02 /g03 /g04]"), std::string::npos) << text;
  EXPECT_NE(text.find("/FontName /Thai/FontFamily (Thai)/Flags 4/ItalicAngle 0"), std::string::npos) << text;
  const pdf::CosDictionary& procs = *font.get("CharProcs")->as_dictionary();
  // The second triangle is the first one moved by (100, 750). Both contours are closed and filled
  // by a single operator at the end, and d1 states the advance and the box before any drawing.
  EXPECT_EQ(stream_text(*procs.get("g01")),
            "600.4 0 0 0 600 1450 d1\n0 0 m\n500 0 l\n500 700 l\nh\n100 750 m\n600 750 l\n600 1450 l\nh\nf\n");
  EXPECT_EQ(stream_text(*procs.get("g02")), "250 0 0 0 0 0 d1\n");  // nothing drawn
  const std::string cmap = stream_text(*font.get("ToUnicode"));
  // Code 3 is missing because its cluster has no text, so the count is 3 for four glyphs. U+1F600
  // is written as the UTF-16 surrogate pair D83D DE00.
  EXPECT_NE(cmap.find("1 begincodespacerange\n<01> <FF>\nendcodespacerange\n3 beginbfchar\n<01> <0E010E49>\n"
                      "<02> <0020>\n<04> <D83DDE00>\nendbfchar\nendcmap\n"),
            std::string::npos)
      << cmap;
  EXPECT_EQ(cmap.find("CMapName /"), std::string::npos);
  // Clusters of two scripts share the neutral family.
  std::vector<ShapedCluster> mixed = clusters;
  // One cluster of another script is enough to lose the Thai name.
  mixed[1].script = ShapingScript::Arabic;
  pdf::ByteBuffer mixed_out;
  pdf::write_object(pdf::CosObject::dictionary(write_shaped_type3_font(mixed, outlines, place_object_inline)),
                    mixed_out);
  EXPECT_NE(std::string(mixed_out.begin(), mixed_out.end()).find("/FontName /VarnostaShapedText"),
            std::string::npos);
  EXPECT_EQ(short_decimal(12.5), "12.5");
  EXPECT_EQ(short_decimal(1000), "1000");
  // Values are rounded to three decimals, and a negative value that rounds to zero loses its sign.
  EXPECT_EQ(short_decimal(0.0004), "0");
  EXPECT_EQ(short_decimal(-0.0001), "0");
  EXPECT_EQ(short_decimal(-2.25), "-2.25");
}

TEST(ShapedType3, ShortDecimalOfContentNumbers) {
  // PDF numbers have no exponent form, so 1e-7 has to come out as 0. The two values around the
  // rounding step show the limit: 0.0005 goes up to 0.001, and -0.00049 becomes 0 without a minus
  // sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5"},   {2.0, "2"},        {-0.0004, "0"},  {12.34567, "12.346"}, {100, "100"},
               {0.0005, "0.001"}, {-0.00049, "0"}, {1e-7, "0"},    {2.5000, "2.5"},      {-3.0, "-3"}};
  for (const auto& c : cases) EXPECT_EQ(short_decimal(c.value), c.text) << c.value;
}

TEST(ShapedType3, FontsPerCluster) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai");
  std::vector<ShapedCluster> clusters;
  // A font takes 240 clusters here, so 241 different ones need a second font that holds just the
  // last.
  for (int i = 0; i < 241; ++i) clusters.push_back(cluster("c" + std::to_string(i), {{5, 0, 0}}));
  // Repeats of a known cluster share its number and take no new code: 341 clusters go in and 241
  // numbers come out.
  for (int i = 0; i < 100; ++i) clusters.push_back(clusters.front());
  pdf::CosDictionary resources;
  // A name counts as taken when its key exists, even with a null value. The first font therefore
  // moves on to VNTh1_2, while VNTh2 is free and used as it is.
  pdf::dict_set(resources, "VNTh1", pdf::CosObject::null());
  pdf::dict_set(resources, "VNTh1_1", pdf::CosObject::null());
  auto set = write_shaped_glyph_fonts(clusters, nullptr, resources, "VNTh", place_object_inline);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->names, (std::vector<std::string>{"VNTh1_2", "VNTh2"}));
  EXPECT_EQ(set->numbers.size(), 241u);
  // Numbers count from 0 and codes from 1. Number 240 is thus font 240 / 240 = 1, the second one,
  // with code 240 % 240 + 1 = 1.
  EXPECT_EQ(set->number_of(clusters[240]), 240u);
  const auto last_char = [&](const std::string& name) {
    return *pdf::dict_get_integer(*resources.get(name)->as_dictionary(), "LastChar");
  };
  EXPECT_EQ(last_char("VNTh1_2"), 240);
  EXPECT_EQ(last_char("VNTh2"), 1);
  // Text lines: the font switch is written once per font, each cluster at
  // its own matrix.
  std::string out;
  TextFontState state;
  // The last cluster was not in the list the fonts were built from, so it has no number.
  const std::vector<ShapedCluster> line = {clusters[0], clusters[239], clusters[240], cluster("x")};
  // Each drawn cluster moves the pen by 0.5 * 12 + 1 = 7, which gives 72, 79 and 86 and an end at
  // 93.
  const double end = write_text_line(*set, out, line, state, 72, 700, 12, 1, 5);
  // Cluster 239 is the last of the first font, code 240 or F0. The next one starts the second font
  // at code 1 again, so the font must be switched there or the wrong glyph would be drawn.
  EXPECT_EQ(out,
            "/VNTh1_2 12 Tf 1 0 0 1 72 700 Tm (\x01) Tj\n1 0 0 1 79 700 Tm (\xF0) Tj\n"
            "/VNTh2 12 Tf 1 0 0 1 86 700 Tm (\x01) Tj\n");
  EXPECT_DOUBLE_EQ(end, 93 + 0);  // the unknown cluster is not drawn
  // The state now names font 1, the second one. A caller that sets another font itself must reset
  // the state, or the next line would leave out a switch it needs.
  EXPECT_EQ(state, (TextFontState{true, 1}));
  std::string none;
  // An empty line returns its start position and writes nothing.
  EXPECT_EQ(write_text_line(*set, none, {}, state, 5, 0, 12, 0, 0), 5);
  EXPECT_TRUE(none.empty());
  // A glyph the face cannot give fails before anything is written.
  pdf::CosDictionary untouched;
  auto failed = write_shaped_glyph_fonts(std::vector<ShapedCluster>{cluster("z", {{60000, 0, 0}})}, nullptr,
                                         untouched, "VNTh", place_object_inline);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().failure.kind, 1);
  // The error carries the cluster that failed as well as the kind, so the text at fault can be
  // reported.
  EXPECT_EQ(failed.error().cluster.text, "z");
  EXPECT_TRUE(untouched.empty());
}

TEST(TextLines, Strings) {
  EXPECT_EQ(pdf_literal_string(""), "()");
  // Line ends are escaped because a reader takes a raw carriage return in a literal string as a
  // line feed. Bytes such as 80 and 01 go through unescaped, which lets cluster codes be written
  // directly.
  EXPECT_EQ(pdf_literal_string(std::string("\n\r()\\\x80\x01", 7)), std::string("(\\n\\r\\(\\)\\\\\x80\x01)", 14));
  // Tabs and line ends pass the check of a whole text. The check of a single line still takes the
  // tab but stops at the carriage return.
  EXPECT_EQ(first_non_win_ansi_char("a\tb\r\n"), std::nullopt);
  EXPECT_EQ(first_non_win_ansi_char_in_line("a\tb\r\n"), U'\r');
  EXPECT_EQ(first_non_win_ansi_char("\u20AC\u0101"), U'\u0101');
  EXPECT_TRUE(has_complex_script_chars("a\u0E01"));
  // A joiner alone counts as complex, even when the letters around it are Latin.
  EXPECT_TRUE(has_complex_script_chars("a\u200D"));
  EXPECT_FALSE(has_complex_script_chars("abc\u00E9"));
  const std::string tail = " in the overlay text on page 2; only Western European characters can be written there for now";
  // Combining and blank characters are shown as escapes, since they can't be read between quotes.
  // The escape has lower-case digits without padding, and the code in brackets has at least four
  // upper-case ones.
  EXPECT_EQ(format_escaped_char_message("the overlay text on page 2", U'\u0301'),
            "the standard fonts can't draw \"\\u{301}\" (U+0301)" + tail);
  EXPECT_EQ(format_escaped_char_message("the overlay text on page 2", U'\t'),
            "the standard fonts can't draw \"\\t\" (U+0009)" + tail);
  EXPECT_EQ(format_escaped_char_message("the overlay text on page 2", U'\u0101'),
            "the standard fonts can't draw \"\u0101\" (U+0101)" + tail);
  EXPECT_EQ(format_escaped_char_message("the overlay text on page 2", U'\U0001F600'),
            "the standard fonts can't draw \"\U0001F600\" (U+1F600)" + tail);
  EXPECT_EQ(format_escaped_char_message("the overlay text on page 2", U'\u00A0'),
            "the standard fonts can't draw \"\\u{a0}\" (U+00A0)" + tail);
}

TEST(TextLines, UndrawnMarker) {
  pdf::CosDictionary dict;
  write_undrawn_marker(dict, U'\u00E9');
  ASSERT_NE(dict.get("VNUndrawn"), nullptr);
  EXPECT_FALSE(dict.get("VNUndrawn")->as_string()->hex);
  // The text is UTF-16BE behind a byte order mark. The length is given because the string holds a
  // zero byte.
  EXPECT_EQ(dict.get("VNUndrawn")->as_string()->bytes, std::string("\xFE\xFF\x00\xE9", 4));
  EXPECT_EQ(read_undrawn_marker(dict), U'\u00E9');
  // Writing again replaces the marker, and writing no character removes the key.
  write_undrawn_marker(dict, U'x');
  EXPECT_EQ(read_undrawn_marker(dict), U'x');
  write_undrawn_marker(dict, std::nullopt);
  EXPECT_EQ(dict.get("VNUndrawn"), nullptr);
  // A value of the wrong type, or an empty string, reads as no marker.
  pdf::dict_set(dict, "VNUndrawn", pdf::CosObject::name("x"));
  EXPECT_EQ(read_undrawn_marker(dict), std::nullopt);
  pdf::dict_set(dict, "VNUndrawn", pdf::CosObject::string(""));
  EXPECT_EQ(read_undrawn_marker(dict), std::nullopt);
}

TEST(TextLines, StreamsMadeIndirect) {
  pdf::CosDocument doc = pdf::new_document();
  // A new document already holds objects, so the result is compared with this count.
  const std::size_t before = doc.objects().size();
  // A form whose own resources hold an inline image stream: the inner
  // stream is stored first, then the form.
  pdf::CosDictionary inner_resources;
  pdf::dict_set(inner_resources, "Im", pdf::CosObject::stream(pdf::new_stream({}, {1})));
  pdf::CosDictionary form_dict;
  pdf::dict_set(form_dict, "Resources", pdf::CosObject::dictionary(std::move(inner_resources)));
  pdf::CosDictionary xobjects;
  pdf::dict_set(xobjects, "Fm", pdf::CosObject::stream(pdf::new_stream(std::move(form_dict), {2})));
  pdf::CosDictionary top;
  pdf::dict_set(top, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
  // Streams 8 and 9 levels below the top.
  const auto nested = [](int levels) {
    // Each turn wraps the object in one more array, so the number is the depth of the stream below
    // its key.
    pdf::CosObject o = pdf::CosObject::stream(pdf::new_stream({}, {3}));
    for (int i = 0; i < levels; ++i) o = pdf::CosObject::array({o});
    return o;
  };
  pdf::dict_set(top, "Eight", nested(8));
  pdf::dict_set(top, "Nine", nested(9));
  make_dict_streams_indirect(doc, top, 0);
  // The three new objects are the image, the form and the stream at level 8. The one at level 9 is
  // past the depth limit and stays inline.
  EXPECT_EQ(doc.objects().size(), before + 3);
  const pdf::CosObject* form = top.get("XObject")->as_dictionary()->get("Fm");
  ASSERT_NE(form->as_reference(), nullptr);
  const pdf::SharedObject stored = pdf::get_object(doc, form->as_reference()->number, 0);
  const pdf::CosObject* image =
      stored->as_stream()->dict.get("Resources")->as_dictionary()->get("Im");
  ASSERT_NE(image->as_reference(), nullptr);
  // The lower number shows that the image was stored before the form, so the stored form already
  // holds a reference to it.
  EXPECT_LT(image->as_reference()->number, form->as_reference()->number);
  const pdf::CosObject* eight = top.get("Eight");
  for (int i = 0; i < 8; ++i) eight = &eight->as_array()->front();
  EXPECT_NE(eight->as_reference(), nullptr);
  const pdf::CosObject* nine = top.get("Nine");
  for (int i = 0; i < 9; ++i) nine = &nine->as_array()->front();
  EXPECT_NE(nine->as_stream(), nullptr);
}

TEST(ShapedType3, ThaiPageReadsBack) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present() && base_testing::have_program("qpdf") &&
                    base_testing::have_program("pdffonts") && base_testing::have_program("pdftotext"),
                "Noto Sans Thai and poppler-utils and qpdf");
  // The first line mixes Thai with Latin, so it needs both kinds of run. The second is Thai alone,
  // with marks stacked on consonants.
  const std::vector<std::string> lines = {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 Hello",
                                          "\u0E01\u0E35\u0E48\u0E02\u0E31\u0E49\u0E19"};
  pdf::CosDictionary fonts;
  pdf::CosDictionary helv;
  pdf::dict_set(helv, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(helv, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(helv, "BaseFont", pdf::new_name_object("Helvetica"));
  pdf::dict_set(fonts, "Helv", pdf::CosObject::dictionary(std::move(helv)));
  const ShapedLines shaped = add_thai_type3_font(lines, fonts);
  ASSERT_EQ(shaped.lines.size(), 2u);
  ASSERT_FALSE(shaped.font_set.names.empty());
  std::string content = "BT /Helv 14 Tf\n";
  double y = 700;
  for (const auto& runs : shaped.lines) {
    // The state starts afresh for each line, so the first shaped run of a line writes its font
    // switch again.
    TextFontState state;
    double x = 72;
    for (const ShapedRun& run : runs) {
      if (const auto* clusters = std::get_if<std::vector<ShapedCluster>>(&run)) {
        x = write_text_line(shaped.font_set, content, *clusters, state, x, y, 14, 0, 0);
      } else {
        const std::string& text = std::get<PlainRun>(run).text;
        content += "/Helv 14 Tf 1 0 0 1 " + short_decimal(x) + " " + short_decimal(y) + " Tm " +
                   pdf_literal_string(text) + " Tj\n";
        // The plain run has just selected Helvetica. Without this reset, a following shaped run
        // could skip its own switch, and its cluster codes would be drawn as Helvetica characters.
        state = {};
        // Each run is placed by its own matrix, so the pen has to be moved by hand over the plain
        // text.
        x += standard_text_width(helvetica, text, 14);
      }
    }
    y -= 24;
  }
  content += "ET\n";
  pdf::CosDocument doc = pdf::new_document();
  pdf::CosDictionary resources;
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
  // This comes before the resources are moved into the page. A PDF stream must be an indirect
  // object, and the fonts still hold theirs inline.
  make_dict_streams_indirect(doc, resources, 0);
  const pdf::CosObjectId contents =
      pdf::add_new_object(doc, pdf::CosObject::stream(pdf::new_flate_stream({}, pdf::ByteBuffer(content.begin(), content.end()))));
  pdf::SharedObject holder;
  const pdf::CosDictionary* catalog = pdf::resolve_to_dictionary(doc, doc.trailer().get("Root"), holder);
  const pdf::CosObjectId pages = *catalog->get("Pages")->as_reference();
  pdf::CosDictionary page;
  pdf::dict_set(page, "Type", pdf::new_name_object("Page"));
  pdf::dict_set(page, "Parent", pdf::CosObject::reference(pages.number, 0));
  pdf::dict_set(page, "MediaBox", pdf::CosObject::array({pdf::CosObject::integer(0), pdf::CosObject::integer(0),
                                                         pdf::CosObject::integer(612), pdf::CosObject::integer(792)}));
  pdf::dict_set(page, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  pdf::dict_set(page, "Contents", pdf::CosObject::reference(contents.number, 0));
  const pdf::CosObjectId page_id = pdf::add_new_object(doc, pdf::CosObject::dictionary(std::move(page)));
  pdf::CosDictionary tree;
  pdf::dict_set(tree, "Type", pdf::new_name_object("Pages"));
  pdf::dict_set(tree, "Kids", pdf::CosObject::array({pdf::CosObject::reference(page_id.number, 0)}));
  pdf::dict_set(tree, "Count", pdf::CosObject::integer(1));
  // The page tree keeps its object number, so the catalog and the page's Parent entry still point
  // to it.
  ASSERT_TRUE(pdf::replace_object(doc, pages.number, 0, pdf::CosObject::dictionary(std::move(tree))));
  auto saved = pdf::save_document(doc, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  base_testing::TempDir dir("fonts-type3");
  write_bytes(dir / "thai.pdf", *saved);
  const std::string file = base_testing::shell_quote((dir / "thai.pdf").string());
  EXPECT_EQ(base_testing::run_command("qpdf --check " + file).status, 0);
  const auto fonts_listed = base_testing::run_command("pdffonts " + file);
  EXPECT_NE(fonts_listed.output.find("Type 3"), std::string::npos) << fonts_listed.output;
  const auto text = base_testing::run_command("pdftotext -raw " + file + " -", 60, base_testing::ErrorOutput::discarded);
  std::string words;
  // Spaces, line breaks and form feeds are dropped, as the extractor places them by its own rules.
  // What is left must be the letters in their written order.
  for (char c : text.output) {
    if (c != ' ' && c != '\n' && c != '\f') words.push_back(c);
  }
  EXPECT_EQ(words, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35Hello\u0E01\u0E35\u0E48\u0E02\u0E31\u0E49\u0E19");
}

TEST(ShapedType3, ThaiLinesWithoutAFaceStayPlain) {
  const WithoutFontCheckout no_faces;
  set_script_face_provider_for_testing({});
  const std::vector<std::string> lines = {"abc", "\u0E01\u0E02"};
  pdf::CosDictionary fonts;
  const ShapedLines shaped = add_thai_type3_font(lines, fonts);
  ASSERT_EQ(shaped.lines.size(), 2u);
  // Without a face the Thai text is kept as a plain run instead of being lost, and the font
  // resources are left untouched.
  EXPECT_EQ(std::get<PlainRun>(shaped.lines[1].front()).text, "\u0E01\u0E02");
  EXPECT_TRUE(shaped.font_set.names.empty());
  EXPECT_TRUE(fonts.empty());
}

}  // namespace
}  // namespace varnosta::fonts
