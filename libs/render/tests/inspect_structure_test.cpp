// Outline, actions, transitions, form fields, layers, fonts and names.
#include "inspect_support.hpp"

#include "brenvik/load_document.hpp"
#include "render/inspect/inspection_context.hpp"

#include <fmt/format.h>

namespace {

using namespace inspect_test;

// The strings passed to one_page_file become objects 4, 5, 6 and so on after the catalog, the page
// tree and page 3, so the position of a string in the list fixes the number that references to it
// must use. Inserting an entry shifts every later one.
TEST(InspectOutline, TreeColoursFlagsAndCycles) {
  // Items 5 (open, red, bold) with a child 6; 7 whose /Next loops to 5.
  const InspectionReport r = inspect_both(one_page_file(
      "/Outlines 4 0 R",
      {"<< /First 5 0 R >>",
       "<< /Title (One) /Dest [3 0 R /XYZ 10 20 0] /Count 3 /C [2 0.5 -1] /F 2 /First 6 0 R /Next 7 0 R >>",
       "<< /Title (Child) /A << /S /URI /URI (https://example.org/) >> /C [0 0 0] >>",
       "<< /Title (Two) /A << /S /GoTo /D [0 /FitR 100 200 50 80] >> /Count -3 /C [1 0] /F 1 /Next 5 0 R >>"}));
  // Item 7 points back to item 5, so a walk that did not remember visited items would go on for
  // ever. The repeat ends the list at two entries, and the last check shows that a cycle does not
  // count as truncation.
  ASSERT_EQ(r.outline.size(), 2u);
  const OutlineEntry& one = r.outline[0];
  EXPECT_EQ(one.title, "One");
  EXPECT_EQ(one.page, 0u);
  EXPECT_EQ(one.view.kind, ViewKind::XYZ);
  EXPECT_EQ(one.view.numbers[0], 10.0f);
  EXPECT_FALSE(one.view.numbers[2]);  // a zoom of 0 is none
  // The sign of /Count decides this: 3 gives an open item, and -3 on the second item gives a
  // closed one.
  EXPECT_TRUE(one.open);
  // /F is a bit set in which 1 is italic and 2 is bold, so /F 2 sets bold alone and /F 1 on the
  // second item sets italic alone.
  EXPECT_TRUE(one.bold);
  EXPECT_FALSE(one.italic);
  // Components are clamped to 0..1, so [2 0.5 -1] becomes 1, 0.5, 0.
  EXPECT_EQ(one.colour, (std::array<float, 3>{1, 0.5f, 0}));
  ASSERT_EQ(one.children.size(), 1u);
  EXPECT_EQ(one.children[0].target, ActionInfo(UriAction{"https://example.org/"}));
  // Black, [0 0 0], is reported as no colour of its own.
  EXPECT_FALSE(one.children[0].colour);
  EXPECT_FALSE(one.children[0].page);
  const OutlineEntry& two = r.outline[1];
  // This destination names its page by the integer index 0, where the first item used a reference
  // to object 3. Both forms must lead to the same page.
  EXPECT_EQ(two.page, 0u);
  EXPECT_EQ(two.view.kind, ViewKind::FitR);
  // The /FitR corners come in the wrong order and are sorted per axis: x values 100 and 50 give 50
  // and 100, y values 200 and 80 give 80 and 200. The result reads left, bottom, right, top.
  EXPECT_EQ(two.view.numbers, (std::array<std::optional<float>, 4>{50, 80, 100, 200}));
  EXPECT_FALSE(two.open);
  EXPECT_TRUE(two.italic);
  // Two components do not form an RGB colour, so the item has none.
  EXPECT_FALSE(two.colour);
  EXPECT_FALSE(r.outline_truncated);
}

TEST(InspectOutline, Limits) {
  // 10001 top-level items: 10000 listed. 34 levels: 33 listed.
  std::vector<std::string> wide = {"<< /First 5 0 R >>"};
  // Item i is object 5 + i, so its /Next is 6 + i. The last item, object 10005, has no /Next,
  // which leaves the item limit as the only reason for the list to be cut short.
  for (int i = 0; i < 10001; ++i) {
    wide.push_back(i + 1 < 10001 ? fmt::format("<< /Title (i) /Next {} 0 R >>", 6 + i) : "<< /Title (last) >>");
  }
  const InspectionReport w = inspect_both(one_page_file("/Outlines 4 0 R", wide));
  EXPECT_EQ(w.outline.size(), 10000u);
  EXPECT_TRUE(w.outline_truncated);

  std::vector<std::string> deep = {"<< /First 5 0 R >>"};
  // Here the chain runs through /First, giving one item per level in objects 5 to 38. The
  // innermost is an empty dictionary, and it lies on the level that must be dropped.
  for (int i = 0; i < 34; ++i) deep.push_back(i + 1 < 34 ? fmt::format("<< /Title (d) /First {} 0 R >>", 6 + i) : "<< >>");
  const InspectionReport d = inspect_both(one_page_file("/Outlines 4 0 R", deep));
  std::size_t levels = 0;
  // Follows the first child of each level until a level is empty. Each level here has a single
  // item, so the count is the depth of the tree that was kept.
  for (const std::vector<OutlineEntry>* level = &d.outline; !level->empty(); level = &level->front().children) ++levels;
  EXPECT_EQ(levels, 33u);
  EXPECT_TRUE(d.outline_truncated);
}

TEST(ReadAction, Kinds) {
  struct Case {
    std::string action;
    std::optional<ActionInfo> expected;
  };
  // An action that cannot be resolved or has no valid /S gives nullopt, while one that is
  // recognised but not carried out keeps only its type as a NamedAction. /S (URI) fails because it
  // is a string and not a name. In the state list, /Foo is no known operator, so layer 6 after it
  // is skipped, and /Toggle still applies to layer 7. The Windows path is escaped twice, once for
  // C++ and once for PDF; the file thus holds single backslashes after parsing, which become
  // forward slashes.
  const std::vector<Case> cases = {
      {"<< /S /GoTo /D (nowhere) >>", std::nullopt},
      {"<< /S /GoTo /D (here) >>", GoToAction{{0, {ViewKind::Fit, {}}}}},
      {"<< /S /GoToR /F (other.pdf) >>", OpenFileAction{"other.pdf", std::nullopt, false, std::nullopt}},
      {"<< /S /GoToR /F (other.pdf) /D (" + std::string(1025, 'x') + ") >>", NamedAction{"GoToR"}},
      {"<< /S /GoToR /F (other.pdf) /D [2 /FitH 5] /NewWindow true >>",
       OpenFileAction{"other.pdf", Destination{2, {ViewKind::FitH, {5.0f}}}, false, true}},
      {"<< /S /Launch /F (C:\\\\Docs\\\\Report.PDF) >>", OpenFileAction{"C:/Docs/Report.PDF", std::nullopt, true, std::nullopt}},
      {"<< /S /Launch /F (notes.txt) >>", NamedAction{"Launch"}},
      {"<< /S /Launch /F (a.pdf) /Win << /F (cmd.exe) >> >>", NamedAction{"Launch"}},
      {"<< /S /SetOCGState /State [/ON 5 0 R /Foo 6 0 R /Toggle 7 0 R] >>",
       SetLayerStateAction{{{LayerState::On, {5, 0}}, {LayerState::Toggle, {7, 0}}}, true}},
      {"<< /S /Named /N /NextPage >>", NamedAction{"Named"}},
      {"<< /S /JavaScript /JS (app.alert(1)) >>", NamedAction{"JavaScript"}},
      {"<< /S (URI) >>", std::nullopt},
  };
  const std::string text = one_page_file("/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >>");
  // Each case builds and loads its own file. The name tree defines only (here), pointing to page
  // 3, which is why (here) resolves to page index 0 and (nowhere) does not.
  for (const Case& c : cases) {
    // Parse the action through the structure model's own reader: a file
    // holding it as object 4.
    const std::string file = one_page_file("/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >>", {c.action});
    brenvik::ModelLoadOptions options{brenvik::model_inspection_decode_limit, {}, std::nullopt, {}, false, nullptr};
    // Declared before loaded and context, so it is destroyed after both, and a span over these
    // bytes stays valid for as long as the document is read.
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    options.buffer = bytes;
    auto loaded = brenvik::load_document(std::move(options));
    ASSERT_TRUE(loaded);
    InspectionContext context = new_inspection_context(make_model_document_view(std::move(*loaded)));
    auto dict = context.source().get_dictionary({4, 0});
    ASSERT_TRUE(dict) << c.action;
    // read_action takes the budget as a variable, so it is set afresh for each case and no case
    // can use up the allowance of the next.
    std::uint64_t budget = 1000;
    // The first star opens the expected result, the second follows the pointer inside it. The
    // ASSERT above must come first.
    EXPECT_EQ(read_action(context, **dict, budget), c.expected) << c.action;
  }
  (void)text;
}

}  // namespace

namespace {

TEST(InspectTransitions, Records) {
  std::string kids;
  // Five pages give three records. /Dur alone is enough for one, with no effect; the negative /Dur
  // of the fourth page is ignored, and the fifth page has nothing to report.
  std::vector<std::string> pages = {"/Dur 5", "/Trans << /S /Glitter /Di 315 /SS 0 >>", "/Trans << /S /Fly /Di /None /Dm /V /M /O /B true /D 2 >>",
                                    "/Dur -1", ""};
  // The empty second body holds the place of object 2, so that the pages start at object 3. It is
  // filled in after the loop, once the list of kids is known.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += fmt::format("{} 0 R ", 3 + i);
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + pages[i] + " >>");
  }
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  const InspectionReport r = inspect_both(make_pdf(bodies));
  ASSERT_EQ(r.transitions.size(), 3u);
  EXPECT_EQ(r.transitions[0].style, TransitionStyle::NoEffect);
  EXPECT_EQ(r.transitions[0].display_duration, 5.0f);
  EXPECT_EQ(r.transitions[1].style, TransitionStyle::Glitter);
  EXPECT_EQ(r.transitions[1].direction, 315);
  // /SS 0 has no influence on a Glitter transition, so the scale stays at its default of 1.
  EXPECT_EQ(r.transitions[1].scale, 1.0f);
  EXPECT_EQ(r.transitions[1].page, 1u);
  const TransitionInfo& fly = r.transitions[2];
  EXPECT_EQ(fly.style, TransitionStyle::Fly);
  // /Di /None is a name and not an angle, so no direction is set. /Dm /V then means not horizontal
  // and /M /O means not inward.
  EXPECT_FALSE(fly.direction);
  EXPECT_FALSE(fly.horizontal);
  EXPECT_FALSE(fly.inward);
  EXPECT_TRUE(fly.rectangular_only);
  EXPECT_EQ(fly.duration, 2.0f);
}

TEST(InspectForms, FieldTree) {
  // 5: a radio group with three widgets; 9: a parent with two text kids;
  // 12: a signed signature; 13: a list box with three values; 14 only in
  // the page's annotations; 15 a widget whose parent is itself.
  const std::string radio_kid = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 200 50 20] /P 3 0 R >>";
  // Object 6 can be reached both through /Fields and through /Annots and must still give one
  // record. Object 14 is found through /Annots alone. Object 15 names itself as parent, so the
  // climb to its ancestors has to stop at the repeat; it has no /FT and gives no record.
  const InspectionReport r = inspect_both(one_page_file(
      "/AcroForm << /Fields [5 0 R 9 0 R 12 0 R 13 0 R] >>",
      {"<< >>",
       "<< /FT /Btn /Ff 32768 /T (Choice) /V /B /Kids [6 0 R 7 0 R 8 0 R] >>", radio_kid,
       "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 1 1] >>",
       "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 1 1] >>",
       "<< /T (person) /FT /Tx /Kids [10 0 R 11 0 R] >>",
       "<< /T (first) /Parent 9 0 R /V (Ana) /Subtype /Widget /Rect [1 2 3 4] /TU (First name) >>",
       "<< /T (last) /Parent 9 0 R /AA << /K << /S /JavaScript /JS (1) >> >> /Subtype /Widget /Rect [1 2 3 4] >>",
       "<< /T (sig) /FT /Sig /V << /Type /Sig >> /Subtype /Widget /Rect [0 0 0 0] >>",
       "<< /T (list) /FT /Ch /V [(a) (b) (c)] /Subtype /Widget /Rect [0 0 0 0] >>",
       "<< /T (loose) /FT /Btn /Subtype /Widget /Rect [0 0 5 5] >>",
       "<< /T (self) /Parent 15 0 R /Subtype /Widget /Rect [0 0 5 5] >>"},
      "/Annots [6 0 R 14 0 R 15 0 R]"));
  struct Expected {
    std::string name;
    FieldKind kind;
    std::optional<std::string> value;
    bool has_action;
  };
  // Six records are expected. The three radio widgets merge into one, chosen by /Ff 32768, the
  // radio bit; a /Btn without it is a check box. The kids of object 9 join its name with a dot and
  // inherit its /FT. A signature with a /V reads as signed, and several list values are joined by
  // a comma and a space.
  const std::vector<Expected> expected = {
      {"Choice", FieldKind::RadioButton, "B", false}, {"person.first", FieldKind::Text, "Ana", false},
      {"person.last", FieldKind::Text, std::nullopt, true}, {"sig", FieldKind::Signature, "signed", false},
      {"list", FieldKind::ListBox, "a, b, c", false},       {"loose", FieldKind::CheckBox, std::nullopt, false},
  };
  // An ASSERT, because the loop and the lines after it index r.fields and would run past its end
  // if records were lacking.
  ASSERT_EQ(r.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.fields[i].name, expected[i].name);
    EXPECT_EQ(r.fields[i].kind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(r.fields[i].value, expected[i].value) << expected[i].name;
    EXPECT_EQ(r.fields[i].has_action, expected[i].has_action) << expected[i].name;
  }
  // The first widget supplies the rectangle, whose corners are sorted: [100 200 50 20] becomes 50,
  // 20, 100, 200.
  EXPECT_EQ(r.fields[0].rect, (std::array<float, 4>{50, 20, 100, 200}));
  EXPECT_EQ(r.fields[0].page, 0u);
  EXPECT_EQ(r.fields[1].alternate_name, "First name");
  // The only action in the file is the keystroke script in the /AA of object 11.
  EXPECT_TRUE(r.has_actions);
  EXPECT_FALSE(r.xfa_dynamic);
}

TEST(InspectForms, XfaDynamic) {
  // The packet becomes object 4, and /Length is taken from its real size, so packets of different
  // lengths stay well formed. The catalog text is placed after /AcroForm.
  const auto with_xfa = [](const std::string& catalog, const std::string& packet) {
    return one_page_file("/AcroForm << /Fields [] /XFA [(config) 4 0 R] >> " + catalog,
                         {fmt::format("<< /Length {} >>\nstream\n{}\nendstream", packet.size(), packet)});
  };
  const std::string forbidden =
      "<xdp:xdp xmlns:xdp=\"x\"><config><acrobat><acrobat7><dynamicRender>forbidden</dynamicRender></acrobat7>"
      "</acrobat></config></xdp:xdp>";
  // A form with a config packet counts as dynamic unless dynamicRender says forbidden.
  EXPECT_EQ(inspect_both(with_xfa("", "<config/>")).xfa_dynamic, true);
  EXPECT_EQ(inspect_both(with_xfa("", forbidden)).xfa_dynamic, false);
  // /NeedsRendering true in the catalog outweighs the forbidden setting in the packet.
  EXPECT_EQ(inspect_both(with_xfa("/NeedsRendering true", forbidden)).xfa_dynamic, true);
  EXPECT_FALSE(inspect_both(one_page_file("/AcroForm << /Fields [] >>")).xfa_dynamic);
}

TEST(XmlPathText, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string_view> path;
    std::optional<std::string> expected;
  };
  // Names match without their prefix, and text is trimmed; blank, unclosed or wrongly closed
  // elements give nothing, as does one that holds a child element. Markup inside comments and
  // CDATA is skipped. A > inside a quoted attribute ends the tag, so the text of that case starts
  // at 2. The path is anchored at the top level: in the last case the a inside r is passed over
  // and the later one matches.
  const std::vector<Case> cases = {
      {"<xfa:a><b:c> v </b:c></xfa:a>", {"a", "c"}, "v"},
      {"<!-- <a>no</a> --><a>yes</a>", {"a"}, "yes"},
      {"<![CDATA[<a>no</a>]]><a>yes</a>", {"a"}, "yes"},
      {"<?xml version=\"1.0\"?><a/>", {"a"}, std::nullopt},
      {"<a>   </a>", {"a"}, std::nullopt},
      {"<a>text", {"a"}, std::nullopt},
      {"<a>text</b>", {"a"}, std::nullopt},
      {"<a><b>x</b></a>", {"a"}, std::nullopt},
      {"<a x=\"1>2\">t</a>", {"a"}, "2\">t"},
      {"<r><a>inner</a></r><a>top</a>", {"a"}, "top"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_path_text(c.text, c.path), c.expected) << c.text;
  // UTF-16 little-endian without a mark, as a packet may be stored.
  std::string le;
  // The braces build a two-byte string, the character and then a zero, so < becomes 3C 00. A plain
  // literal would be cut off at its zero byte.
  for (char ch : std::string("<a>ok</a>")) le += std::string{ch, '\0'};
  EXPECT_EQ(xml_path_text(xml_packet_text(le), {"a"}), "ok");
}

TEST(InspectLayers, VisibilityOrderAndRadioGroups) {
  const InspectionReport r = inspect_both(one_page_file(
      "/OCProperties << /OCGs [4 0 R 5 0 R 6 0 R 4 0 R 7 0 R] /D << /BaseState /OFF /ON [4 0 R 7 0 R] /OFF [7 0 R] "
      "/Order [4 0 R [(Tools) 5 0 R 6 0 R]] /RBGroups [[4 0 R] [5 0 R 6 0 R]] "
      "/AS [<< /Event /View /Category [/View] /OCGs [6 0 R] >>] >> >>",
      {"<< /Type /OCG /Name (One) >>", "<< /Type /OCG /Name (Two) >>",
       "<< /Type /OCG /Usage << /View << /ViewState /ON >> >> >>", "<< /Type /OCG /Name (Both) >>"}));
  // Object 4 is listed twice in /OCGs but counts once, so five references give four layers.
  ASSERT_EQ(r.layers.size(), 4u);
  // /BaseState turns all layers off, /ON then turns on 4 and 7, and /OFF, applied after it, turns
  // 7 off again. Layer 6 is on through its /ViewState, which the /AS entry for the View event
  // brings into force. It has no /Name and is listed as Layer.
  const std::vector<std::pair<std::string, bool>> expected = {{"One", true}, {"Two", false}, {"Layer", true}, {"Both", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.layers[i].name, expected[i].first);
    EXPECT_EQ(r.layers[i].visible, expected[i].second) << expected[i].first;
  }
  // A group with a single member has nothing to switch off, so [4 0 R] is dropped.
  ASSERT_EQ(r.radio_groups.size(), 1u);
  EXPECT_EQ(r.radio_groups[0], (std::vector<ObjectId>{{5, 0}, {6, 0}}));
  // Each item pairs a nesting depth with either an index into r.layers or a label. The string that
  // opens the inner array is a heading at the outer depth, and the layers after it sit one level
  // deeper. Objects 5 and 6 have the indices 1 and 2.
  const std::vector<LayerOrderItem> order = {{0, std::size_t{0}}, {0, std::string("Tools")}, {1, std::size_t{1}}, {1, std::size_t{2}}};
  EXPECT_EQ(r.layer_order, order);
}

TEST(InspectFonts, SubsetsAndSubstitutes) {
  const std::string resources =
      "/Resources << /Font << /A 4 0 R /B 5 0 R /C 6 0 R /D 7 0 R /E 8 0 R /F 9 0 R /G 10 0 R /H 11 0 R /I 15 0 R >> "
      ">>";
  const InspectionReport r = inspect_both(one_page_file(
      "",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Family /FontDescriptor 12 0 R >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+Family /FontDescriptor 12 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /abcdef+Lower >>",
       "<< /Type /Font /Subtype /Type3 >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Qwzx /FontDescriptor << /Flags 262210 >> >>",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Kozuka /Encoding /Identity-H /DescendantFonts [<< /Subtype "
       "/CIDFontType0 /CIDSystemInfo << /Ordering (Japan1) >> >>] >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont 13 0 R >>",
       "<< /FontFile2 14 0 R >>", "/Named", "<< /Length 3 >>\nstream\nabc\nendstream",
       // A font file entry that resolves to null embeds nothing.
       "<< /Type /Font /Subtype /Type1 /BaseFont /QUAJCC+Nulled /FontDescriptor 16 0 R >>",
       "<< /FontFile3 17 0 R /Flags 32 >>", "null"},
      resources));
  struct Expected {
    std::string name;
    bool embedded;
    bool subset;
    std::optional<std::string> substitute;
  };
  // Nine fonts give eight records: both Family subsets lose their six-letter tag and merge. A tag
  // must be in capitals, so abcdef+ stays part of the name. The order is by byte value, which puts
  // the bracket first and lower case last. Flags 262210 is 262144 + 64 + 2, that is bold, italic
  // and serif, hence Times-BoldItalic.
  const std::vector<Expected> expected = {
      {"(unnamed)", true, false, std::nullopt},          // the Type 3 font
      {"(unnamed)", false, false, "Helvetica"},           // /BaseFont by reference
      {"Arial", false, false, "Helvetica"},
      {"Family", true, true, std::nullopt},
      {"Kozuka", false, false, std::nullopt},
      {"Nulled", false, true, "Helvetica"},
      {"Qwzx", false, false, "Times-BoldItalic"},
      {"abcdef+Lower", false, false, "Helvetica"},
  };
  ASSERT_EQ(r.fonts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.fonts[i].name, expected[i].name) << i;
    EXPECT_EQ(r.fonts[i].embedded, expected[i].embedded) << expected[i].name;
    EXPECT_EQ(r.fonts[i].subset, expected[i].subset) << expected[i].name;
    EXPECT_EQ(r.fonts[i].substitute, expected[i].substitute) << expected[i].name;
  }
  EXPECT_EQ(r.fonts[2].reason, "names one of the standard 14 fonts, or a well-known alias of one, whose metrics are exact");
  EXPECT_EQ(r.fonts[2].encoding, "WinAnsiEncoding");
  EXPECT_EQ(r.fonts[4].reason,
            "no licensed face is available for the script this font declares, so nothing is drawn for it rather than the "
            "wrong glyphs");
  EXPECT_EQ(r.fonts[5].reason,
            "not embedded and not a known family, so the nearest standard-14 face was chosen by its descriptor flags");
}

TEST(InspectNames, EmbeddedFilesCollectionAndOpenAction) {
  const InspectionReport r = inspect_both(make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Kids [6 0 R] >> /JavaScript << >> >> "
       "/Collection << /View /T /D (c.txt) >> /OpenAction [4 0 R /Fit] >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
       "<< /Length 3 >>\nstream\nabc\nendstream",
       "<< /Names [(a.txt) << /UF (Alpha.txt) /Desc (First) /EF << /F 5 0 R >> >> (b.txt) << /EF << /F 5 0 R >> >> "
       "(c.txt) 9 0 R] /Kids [6 0 R] >>"}));
  // Node 6 lists itself among its /Kids, so its three names must not be read again.
  ASSERT_EQ(r.embedded_files.size(), 3u);
  // /UF takes precedence over the key in the name tree; b.txt has no file name of its own and
  // falls back to its key.
  EXPECT_EQ(r.embedded_files[0].name, "Alpha.txt");
  EXPECT_EQ(r.embedded_files[0].description, "First");
  EXPECT_TRUE(r.embedded_files[0].has_description);
  EXPECT_EQ(r.embedded_files[0].size, 3u);
  EXPECT_EQ(r.embedded_files[1].name, "b.txt");
  EXPECT_EQ(r.embedded_files[2].name, "c.txt");
  // The file has no object 9, so the entry keeps its key as name but has no size. Keeping it
  // matters, because the collection refers to it.
  EXPECT_FALSE(r.embedded_files[2].size);
  ASSERT_TRUE(r.collection);
  EXPECT_EQ(r.collection->view, CollectionView::Tile);
  // /D (c.txt) is turned into the position of that entry in embedded_files.
  EXPECT_EQ(r.collection->initial_document, 2u);
  // The file contains no action dictionary at all, yet the flag is expected to be set.
  EXPECT_TRUE(r.has_actions);
  EXPECT_EQ(r.open_destination, (Destination{1, {ViewKind::Fit, {}}}));
}

}  // namespace

namespace {

TEST(InspectAnnotations, ListingColoursAndThreads) {
  // Page 3 lists 5 (a Square), 6 (a reply to 5), 7 (a Popup), 8 (a
  // FileAttachment), 9 (Type /Annotation), a direct Caret grouped with 10,
  // and 10 (a StrikeOut without text).
  const InspectionReport r = inspect_both(one_page_file(
      "",
      {"<< >>",
       "<< /Type /Annot /Subtype /Square /Rect [10 10 50 700] /C [2 0.5 -1] /T (Ana) /Contents (a\\r\\nb\\rc) "
       "/M (D:20240102030405+01'00') /F 128 /NM (sq) >>",
       "<< /Subtype /Text /Rect [0 0 1 800] /IRT 5 0 R /StateModel /Review /C [0 0 0 1] /F 16.0 >>",
       "<< /Subtype /Popup /Rect [0 0 1 1] >>",
       "<< /Subtype /FileAttachment /Rect [0 0 1 100] /FS << /EF << /F 11 0 R >> >> >>",
       "<< /Type /Annotation /Subtype /Square >>",
       "<< /Subtype /StrikeOut /Rect [0 0 1 50] /QuadPoints [1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 9] >>",
       "<< /Length 4 >>\nstream\nabcd\nendstream"},
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R << /Subtype /Caret /Rect [0 0 1 10] /IRT 10 0 R /RT /Group "
      "/Contents (word) >> 10 0 R 5 0 R]"));
  std::vector<std::string> subtypes;
  for (const AnnotationInfo& a : r.annotations) subtypes.push_back(a.subtype);
  // Sorted by top edge: Text 800, Square 700, FileAttachment 100, StrikeOut 50, Caret 10.
  EXPECT_EQ(subtypes, (std::vector<std::string>{"Text", "Square", "FileAttachment", "StrikeOut", "Caret"}));
  // Eight elements in /Annots give five records: the Popup, the entry with the wrong /Type and the
  // second mention of object 5 are left out.
  ASSERT_EQ(r.annotations.size(), 5u);
  const AnnotationInfo& text = r.annotations[0];
  const AnnotationInfo& square = r.annotations[1];
  EXPECT_EQ(square.colour, (std::array<float, 3>{1, 0.5f, 0}));
  // The PDF escapes stand for CR LF and a lone CR; each becomes a single line feed.
  EXPECT_EQ(square.contents, "a\nb\nc");
  // Seconds and the time zone are dropped, without converting the hour.
  EXPECT_EQ(square.modified, "2024-01-02 03:04");
  // Bit value 128 is Locked and 16 is NoRotate. The reply writes its flags as the real number
  // 16.0, which must be accepted as well.
  EXPECT_TRUE(square.locked);
  EXPECT_FALSE(square.no_rotate);
  // The key holds the page and the position in /Annots, not the place in the sorted list: the
  // Square is at 0 there but at 1 here. In the same way the attachment below has key 3 although it
  // is sorted to place 2.
  EXPECT_EQ(text.reply_to, (AnnotationKey{0, 0}));
  EXPECT_EQ(text.in_reply_to_name, "sq");
  // /StateModel /Review without a /State gives the state None.
  EXPECT_EQ(text.state, "None");
  // Four components are read as CMYK, and full black ink becomes RGB 0, 0, 0. Unlike in the
  // outline, black is kept as a colour.
  EXPECT_EQ(text.colour, (std::array<float, 3>{0, 0, 0}));
  EXPECT_TRUE(text.no_rotate);
  // The 17 numbers make two full groups of eight, and the one left over is ignored.
  EXPECT_EQ(r.annotations[3].quads.size(), 2u);
  EXPECT_EQ(r.annotations[3].contents, "word");  // the StrikeOut takes its Caret's text
  ASSERT_EQ(r.embedded_files.size(), 1u);
  EXPECT_EQ(r.embedded_files[0].name, "attachment");
  EXPECT_EQ(r.embedded_files[0].size, 4u);
  EXPECT_EQ(r.embedded_files[0].annotation, (AnnotationKey{0, 3}));
}

TEST(InspectAnnotations, BrokenThreadsLoseTheirLinks) {
  // 5 and 6 reply to each other, 7 replies to 6, 8 replies to itself.
  const InspectionReport r = inspect_both(one_page_file(
      "",
      {"<< >>", "<< /Subtype /Text /Rect [0 0 1 4] /IRT 6 0 R >>", "<< /Subtype /Text /Rect [0 0 1 3] /IRT 5 0 R >>",
       "<< /Subtype /Text /Rect [0 0 1 2] /IRT 6 0 R >>", "<< /Subtype /Text /Rect [0 0 1 1] /IRT 8 0 R >>"},
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]"));
  ASSERT_EQ(r.annotations.size(), 4u);
  // Object 7 is not part of the loop between 5 and 6 but replies into it, so it loses its link
  // too. The annotations themselves stay listed.
  for (const AnnotationInfo& a : r.annotations) EXPECT_FALSE(a.reply_to) << a.annot_index;
}

}  // namespace

namespace {

TEST(InspectLinks, TargetsAndQuads) {
  const InspectionReport r = inspect_both(one_page_file(
      "/URI << /Base (https://example.org/docs/) >>",
      {"<< >>",
       "<< /Subtype /Link /Rect [0 0 100 100] /Dest [3 0 R /Fit] /QuadPoints [0 10 10 10 0 0 10 0 0 0 1 1 2 2 3 3] >>",
       "<< /Subtype /Link /Rect [0 0 100 100] /Dest (undefined) >>",
       "<< /Subtype /Link /A << /S /JavaScript /JS (app.alert(1)) >> >>",
       "<< /Subtype /Link /Rect [0 0 100 100] /A << /URI (page2.html) >> >>",
       "<< /Subtype /Link /Rect [0 0 100 100] /A << /S /URI /URI (page2.html) >> /QuadPoints [0 0 1 1 2 2 3 3 4 4 5 5] >>",
       "<< /Subtype /Link /Rect [0 0 100 100] /A << /S /JavaScript /JS (go\\(\\)) >> /QuadPoints [0 100.02 10 10 0 0 10 0] >>"},
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]"));
  // Objects 5, 9 and 10 remain. Object 6 has an undefined destination, 7 has no /Rect, and 8 has
  // an action without /S.
  ASSERT_EQ(r.links.size(), 3u);
  EXPECT_EQ(r.links[0].target, ActionInfo(GoToAction{{0, {ViewKind::Fit, {}}}}));
  EXPECT_EQ(r.links[0].quads.size(), 1u);  // the second quadrilateral lies on a line
  EXPECT_EQ(r.links[0].annot_index, 0u);
  // The relative address is joined with the catalog's base.
  EXPECT_EQ(r.links[1].target, ActionInfo(UriAction{"https://example.org/docs/page2.html"}));
  // Twelve is not a multiple of eight, and for a link that discards the whole array, whereas the
  // StrikeOut above keeps its full groups.
  EXPECT_TRUE(r.links[1].quads.empty());  // 12 numbers
  EXPECT_EQ(r.links[2].target, ActionInfo(ScriptAction{"go()"}));
  // The corner at 100.02 lies only 0.02 above the rectangle, and that is already enough to discard
  // the quadrilaterals.
  EXPECT_TRUE(r.links[2].quads.empty());  // a corner outside the rectangle
  EXPECT_TRUE(r.has_actions);
  EXPECT_TRUE(r.annotations.empty());
}

}  // namespace

namespace {

TEST(InspectLinks, ScriptBudgetAndItsNotice) {
  // 20 links sharing one source of 250,000 bytes: 16 fit in 4 MiB.
  std::vector<std::string> more = {"<< >>", "(" + std::string(250000, 'x') + ")"};
  std::string annots;
  // Object 5 holds the shared source, so link i is object 6 + i.
  for (int i = 0; i < 20; ++i) {
    more.push_back("<< /Subtype /Link /Rect [0 0 1 1] /A << /S /JavaScript /JS 5 0 R >> >>");
    annots += fmt::format("{} 0 R ", 6 + i);
  }
  const InspectionReport r = inspect_both(one_page_file("", more, "/Annots [" + annots + "]"));
  ASSERT_EQ(r.links.size(), 20u);
  // Each link is charged the full length even though the source is shared: 16 links use 4,000,000
  // of 4,194,304 bytes, and a 17th would need 4,250,000. From index 16 on the links stay in the
  // list but carry only the name of the action type.
  EXPECT_TRUE(std::holds_alternative<ScriptAction>(r.links[15].target));
  EXPECT_EQ(r.links[16].target, ActionInfo(NamedAction{"JavaScript"}));
  EXPECT_EQ(r.links[19].target, ActionInfo(NamedAction{"JavaScript"}));
  // Four links are refused, but the notice appears once.
  EXPECT_EQ(r.notices, std::vector<std::string>{"Link JavaScript sources reached the 4 MiB document inspection "
                                                "limit; remaining JavaScript actions are unavailable."});
}

}  // namespace
