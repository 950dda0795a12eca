/*
 * Tests the scans behind the PDF/A checks on small files written as text: transparency in
 * resources, colour spaces and graphics states, drawn device colour, output intents, finding
 * messages and hexadecimal strings. Some tests call one scan directly, such as a
 * TransparencyWalker with its SummaryCache or survey_drawn_content. Others run the whole document
 * check on a variant of the clean file and compare complete lists of findings, so an unexpected
 * extra finding fails them too. A recurring distinction is between what a file merely lists in its
 * resources and what its content paints with.
 */
#include "pdf/document.hpp"
#include "preflight/device_colour.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/hex_strings.hpp"
#include "preflight/pdfa_finding.hpp"
#include "preflight/transparency.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// The summary of the resources written in object 1 of a file whose further
// objects follow it.
preflight::TransparencySummary summary_of(const std::vector<std::string>& objects, std::uint64_t* gave_up = nullptr) {
  const pdf::CosDocument document = open_file(pdf_file(objects, ""));
  // A fresh cache for each call, so that no summary carries over from one case to the next, where
  // object numbers mean other objects.
  preflight::SummaryCache cache;
  preflight::TransparencyWalker walker(document, cache);
  walker.walk_object(pdf::CosObject::reference(1, 0), 0, preflight::TransparencyVisitor::Resources);
  if (gave_up != nullptr) *gave_up = walker.gave_up();
  return walker.summary();
}

TEST(Transparency, GraphicsStatesImagesAndGroups) {
  // uses says whether transparency is found; names lists the unknown blend modes in the order met.
  // The two are independent, as the array case below shows.
  struct Case {
    std::vector<std::string> objects;
    bool uses;
    std::vector<std::string> names;
  };
  const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  // An opacity below 1 counts, but 1 doesn't. A lone unknown mode both counts and is named. In
  // [/Compatible /Foo] the known mode decides, so nothing counts as transparent, yet Foo is still
  // named. SMask /None and SMaskInData 0 are the same as no mask. The last case is a cycle, 1 to 2
  // and back to 1, which has to end.
  const Case cases[] = {
      {{"<< /ExtGState << /G << /CA 0.5 >> >> >>"}, true, {}},
      {{"<< /ExtGState << /G << /ca 0.2 >> >> >>"}, true, {}},
      {{"<< /ExtGState << /G << /CA 1 /ca 1 >> >> >>"}, false, {}},
      {{"<< /ExtGState << /G << /BM /Multiply >> >> >>"}, true, {}},
      {{"<< /ExtGState << /G << /BM /Foo >> >> >>"}, true, {"Foo"}},
      {{"<< /ExtGState << /G << /BM [/Compatible /Foo] >> >> >>"}, false, {"Foo"}},
      {{"<< /XObject << /I 2 0 R >> >>", stream(image + " /SMask /None", "\x80")}, false, {}},
      {{"<< /XObject << /I 2 0 R >> >>", stream(image + " /SMask 3 0 R", "\x80"), stream(image, "\x80")}, true, {}},
      {{"<< /XObject << /I 2 0 R >> >>", stream(image + " /SMaskInData 1", "\x80")}, true, {}},
      {{"<< /XObject << /I 2 0 R >> >>", stream(image + " /SMaskInData 0", "\x80")}, false, {}},
      {{"<< /XObject << /F 2 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>", "")},
       true,
       {}},
      // A form whose resources name the form itself.
      {{"<< /XObject << /F 2 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 1 0 R", "")},
       false,
       {}},
  };
  for (const Case& c : cases) {
    const preflight::TransparencySummary s = summary_of(c.objects);
    EXPECT_EQ(s.uses_transparency, c.uses) << c.objects.front();
    EXPECT_EQ(s.blend_modes, c.names) << c.objects.front();
  }
  // 40 states with 40 unknown modes: the first 32.
  std::string states = "<< /ExtGState <<";
  // The loop writes /G0 << /BM /M0 >> up to /G39 << /BM /M39 >>, each mode unknown and different,
  // so no repeated name hides the limit.
  for (int i = 0; i < 40; ++i) states += " /G" + std::to_string(i) + " << /BM /M" + std::to_string(i) + " >>";
  const preflight::TransparencySummary many = summary_of({states + " >> >>"});
  // Asserted first, because front and back of an empty vector are undefined. M32 to M39 are
  // dropped without an error.
  ASSERT_EQ(many.blend_modes.size(), 32u);
  EXPECT_EQ(many.blend_modes.front(), "M0");
  EXPECT_EQ(many.blend_modes.back(), "M31");
}

TEST(Transparency, DeepFormChainsStopWithoutError) {
  // Resources (1) -> form 2 -> form 3 -> ... -> form 41, whose state uses
  // the blend mode Deep.
  std::vector<std::string> objects{"<< /XObject << /F 2 0 R >> >>"};
  // Form i names form i + 1 in its own resources, so form 41 is reached only by passing through
  // the forty forms from 2 on.
  for (int i = 2; i <= 41; ++i) {
    const std::string inner = i < 41 ? "/XObject << /F " + std::to_string(i + 1) + " 0 R >>"
                                     : "/ExtGState << /G << /BM /Deep >> >>";
    objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << " + inner + " >>", ""));
  }
  std::uint64_t gave_up = 0;
  const preflight::TransparencySummary s = summary_of(objects, &gave_up);
  // An empty list alone doesn't prove that no unknown mode exists: Deep is there but lies beyond
  // the depth the walker goes to. The nonzero gave_up is what tells the two apart.
  EXPECT_TRUE(s.blend_modes.empty());
  EXPECT_GT(gave_up, 0u);
  // Nothing on the chain is cached.
  const pdf::CosDocument document = open_file(pdf_file(objects, ""));
  // summary_of keeps its cache to itself, so the walk is repeated with one the test can look into.
  preflight::SummaryCache cache;
  preflight::TransparencyWalker walker(document, cache);
  walker.walk_object(pdf::CosObject::reference(1, 0), 0, preflight::TransparencyVisitor::Resources);
  // A cached summary from a walk that gave up would lack Deep, and a later walk that starts nearer
  // to form 41 would take it as complete.
  EXPECT_EQ(cache.count(pdf::CosObjectId{1, 0}), 0u);
  EXPECT_EQ(cache.count(pdf::CosObjectId{2, 0}), 0u);
}

TEST(Transparency, OneFormOnAThousandPagesIsWalkedOnce) {
  // Pages 5.. paint form 3, which has a transparency group and paints with
  // a graphics state of a blend mode of its own, with content 4; the check
  // of the whole document reports every page.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "", stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> /Resources << /ExtGState << /G << /BM /Odd >> >> >>", "/G gs"),
      stream("", "/F Do")};
  // Page i is object 5 + i, so the pages are objects 5 to 1004.
  std::string kids;
  for (int i = 0; i < 1000; ++i) {
    kids += std::to_string(5 + i) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /F 3 0 R >> >> >>");
  }
  // Object 2 held an empty place in the list until the kids were known; filling it late keeps the
  // numbers of the objects after it.
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 1000 >>";
  const pdf::CosDocument document = open_file(pdf_file(bodies, ""));
  // Shared by both walkers below; without that the second would have to walk form 3 again.
  preflight::SummaryCache cache;
  {
    // Held in a variable, because the Resources pointer used below leads into this object.
    const pdf::SharedObject first_page = pdf::get_object(document, 5, 0);
    preflight::TransparencyWalker first(document, cache);
    first.walk_object(*first_page->as_dictionary()->get("Resources"), 0, preflight::TransparencyVisitor::Resources);
  }
  ASSERT_EQ(cache.count(pdf::CosObjectId{3, 0}), 1u);
  // The cached summary is what the other pages see: a changed entry shows
  // that nothing is walked again.
  cache[pdf::CosObjectId{3, 0}].blend_modes = {"FromCache"};
  // Any page but the first would do; object 900 is the page with i = 895.
  const pdf::SharedObject page = pdf::get_object(document, 900, 0);
  preflight::TransparencyWalker later(document, cache);
  later.walk_object(*page->as_dictionary()->get("Resources"), 0, preflight::TransparencyVisitor::Resources);
  // The whole list is compared: had form 3 been walked again, Odd would be here.
  EXPECT_EQ(later.summary().blend_modes, (std::vector<std::string>{"FromCache"}));

  // This check isn't handed the cache above, so the planted FromCache doesn't reach it and Odd is
  // what it reports.
  const std::vector<preflight::PdfaFinding> findings = preflight::check_pdfa_document(document, PdfaLevel::Pdfa2b);
  std::size_t blend = 0;
  std::size_t group = 0;
  for (const preflight::PdfaFinding& f : findings) {
    if (f.message == "A graphics state uses the blend mode Odd, which ISO 32000-1 doesn't define") ++blend;
    // Only the end is compared, because the message starts with the page's number.
    if (f.message.ends_with("has transparency but no device-independent blending colour space or PDF/A output intent")) ++group;
  }
  // One finding for each page, though the pages share a single form: reusing a summary must not
  // merge the pages' findings.
  EXPECT_EQ(blend, 1000u);
  EXPECT_EQ(group, 1000u);
}

TEST(Transparency, AppearanceStatesAreWalked) {
  // Appended objects start at 8, so this is object 8, the On appearance 9 and the Off appearance
  // 10. AS selects On, while the unknown blend mode sits in Off.
  const std::string annotation =
      "<< /Type /Annot /Subtype /Widget /FT /Btn /AS /On /Rect [0 0 10 10] /F 4 /AP << /N << /On 9 0 R /Off 10 0 R >> >> "
      ">>";
  const std::string on = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  const std::string off = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << "
                                 "/G << /BM /Foo >> >> >>", "/G gs");
  const Lines lines = check_lines(clean_plus(
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> /Annots [8 0 R] >>"}},
      {annotation, on, off}));
  // Off is reported although it isn't the state shown, and under page 1, which holds the
  // annotation.
  EXPECT_EQ(lines, (Lines{"6.2.10|1|A graphics state uses the blend mode Foo, which ISO 32000-1 doesn't define"}));
}

TEST(ResourceChecks, SpotColours) {
  // RGB alternates, which the file's sRGB intent allows.
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>";
  // Differs from fn in C1 alone, which is enough to make the two tint transforms unequal.
  const std::string fn2 = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 1 0] /N 1 >>";
  // Replaces the page's colour spaces in the clean file. The first function in extra becomes
  // object 8 and the second object 9, the numbers the spaces below refer to.
  const auto page_spaces = [](const std::string& spaces, const std::vector<std::string>& extra) {
    return check_lines(clean_plus(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ColorSpace << " +
                 spaces + " >> >> >>"}},
        extra));
  };
  // Two tint transforms by reference with equal bodies: equivalent.
  EXPECT_EQ(page_spaces("/A [/Separation /Spot1 /DeviceRGB 8 0 R] /B [/Separation /Spot1 /DeviceRGB 9 0 R]",
                        {fn, fn}),
            Lines{});
  // One transform is a reference and the other is written in place; the comparison looks through
  // the reference, so they are equal.
  EXPECT_EQ(page_spaces("/A [/Separation /Spot1 /DeviceRGB 8 0 R] /B [/Separation /Spot1 /DeviceRGB " + fn + "]",
                        {fn}),
            Lines{});
  EXPECT_EQ(page_spaces("/A [/Separation /Spot1 /DeviceRGB 8 0 R] /B [/Separation /Spot1 /DeviceRGB 9 0 R]",
                        {fn, fn2}),
            (Lines{"6.2.4.4|-|Separation colour spaces named Spot1 differ in their alternate space or tint transform"}));
  // Cyan needs no entry, being a process colorant; Spot2 does. The next case adds that entry and
  // the finding goes away.
  EXPECT_EQ(page_spaces("/A [/DeviceN [/Cyan /Spot2] /DeviceRGB 8 0 R]", {fn}),
            (Lines{"6.2.4.4|-|The spot colour Spot2 of a DeviceN colour space isn't in its Colorants dictionary"}));
  EXPECT_EQ(page_spaces("/A [/DeviceN [/Cyan /Spot2] /DeviceRGB 8 0 R << /Colorants << /Spot2 [/Separation "
                        "/Spot2 /DeviceRGB 8 0 R] >> >>]",
                        {fn}),
            Lines{});
}

TEST(ResourceChecks, GraphicsStates) {
  // The clean page's content has no gs operator, so the findings below come from the state being
  // listed in the resources, not from its use.
  const auto states = [](const std::string& gs, const std::vector<std::string>& extra = {}) {
    return check_lines(clean_plus(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ExtGState << /G " +
                 gs + " >> >> >>"}},
        extra));
  };
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  // TR is refused even as Identity, while TR2 may be Default. In a type 5 halftone the rule turns
  // on the colorant: Cyan is primary and must not have a transfer function, Spot is not and must
  // have one, and the Default entry passes without.
  const std::pair<std::string, Lines> cases[] = {
      {"<< /TR2 /Default >>", {}},
      {"<< /TR2 " + fn + " >>", {"6.2.5|-|A graphics state has a transfer function (TR2) other than Default"}},
      {"<< /TR /Identity >>", {"6.2.5|-|A graphics state has a transfer function (TR)"}},
      {"<< /HTP [0 0] >>", {"6.2.5|-|A graphics state has a halftone phase (HTP)"}},
      {"<< /HT << /HalftoneType 6 /Width 1 /Height 1 >> >>", {"6.2.5|-|A halftone has type 6: only types 1 and 5 are allowed"}},
      {"<< /HT << /HalftoneType 1 /Frequency 60 /Angle 0 /SpotFunction /Round /HalftoneName (x) >> >>",
       {"6.2.5|-|A halftone has a HalftoneName"}},
      {"<< /HT << /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 60 /Angle 0 /SpotFunction /Round "
       "/TransferFunction /Identity >> /Default << /HalftoneType 1 /Frequency 60 /Angle 0 /SpotFunction /Round >> >> >>",
       {"6.2.5|-|A halftone has a transfer function, which only a non-primary colorant's halftone may have"}},
      {"<< /HT << /HalftoneType 5 /Spot << /HalftoneType 1 /Frequency 60 /Angle 0 /SpotFunction /Round >> "
       "/Default << /HalftoneType 1 /Frequency 60 /Angle 0 /SpotFunction /Round >> >> >>",
       {"6.2.5|-|The halftone for the colorant Spot has no transfer function"}},
      {"<< /RI /Perceptual >>", {}},
      {"<< /RI /Vivid >>", {"6.2.5|-|A graphics state has the rendering intent Vivid, which isn't a standard one"}},
      {"<< /RI 0 >>", {"6.2.5|-|A graphics state has a rendering intent that isn't a name"}},
  };
  for (const auto& [gs, expected] : cases) EXPECT_EQ(states(gs), expected) << gs;
  // Reachable only through PieceInfo: not examined.
  EXPECT_EQ(check_lines(clean_plus(
                {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> "
                     "/PieceInfo << /A << /Private << /ExtGState << /G << /TR /Identity >> >> >> >> >> >>"}})),
            Lines{});
}

// What content paints in: device colour by the role its space stands in,
// through the resources the content names, and only what is drawn.
TEST(DrawnContent, DeviceColourByRole) {
  // space is what the page names C; family and role give the single cell of the uncovered table
  // that painting with it should set.
  struct Case {
    std::string space;
    preflight::ColourFamily family;
    preflight::ColourRole role;
  };
  // Maps one tint to four CMYK components: a tint of 1 gives 0 0 0 1.
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>";
  const Case cases[] = {
      {"[/Separation /Spot /DeviceCMYK " + tint + "]", preflight::ColourFamily::Cmyk, preflight::ColourRole::Alternate},
      {"[/Indexed /DeviceRGB 0 <000000>]", preflight::ColourFamily::Rgb, preflight::ColourRole::IndexedBase},
      {"/DeviceGray", preflight::ColourFamily::Gray, preflight::ColourRole::Direct},
  };
  for (const Case& c : cases) {
    // The content selects C, sets a colour and fills a rectangle; without the fill nothing would
    // be recorded.
    const pdf::CosDocument document = open_file(clean_plus(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ColorSpace << /C " +
                 c.space + " >> >> >>"},
         {4, stream("", "/C cs 0 sc 0 0 10 10 re f")}}));
    const preflight::DrawnContent drawn = preflight::survey_drawn_content(document);
    // The whole table is gone through, so a colour filed under a second role or family fails as
    // well. The Separation over DeviceCMYK, for one, must set Cmyk with Alternate and leave Cmyk
    // with Direct false.
    for (std::size_t f = 0; f < preflight::colour_family_count; ++f) {
      for (std::size_t r = 0; r < preflight::colour_role_count; ++r) {
        // The clean file's sRGB output intent doesn't cover the Indexed case's DeviceRGB here: the
        // survey reports the colour as uncovered, and weighing it against the intent is left to
        // its caller.
        const bool expected = f == static_cast<std::size_t>(c.family) && r == static_cast<std::size_t>(c.role);
        EXPECT_EQ(drawn.colour.uncovered[f][r], expected) << c.space << " " << f << " " << r;
      }
    }
  }
  // The appended form is object 8 and paints in DeviceCMYK. It is in every file made here, but is
  // reached only when resources name it and ops draws it.
  const auto drawn = [](const std::string& ops, const std::string& resources = "") {
    const pdf::CosDocument document = open_file(clean_plus(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + resources +
                 " >> >>"},
         {4, stream("", ops)}},
        {stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 0 1 k 0 0 5 5 re f")}));
    return preflight::survey_drawn_content(document);
  };
  const auto uses = [](const preflight::DrawnContent& d, preflight::ColourFamily f) {
    return d.colour.any_uncovered(f);
  };
  // An inline image with CS /RGB counts; cs with the operand /RGB does not.
  EXPECT_TRUE(uses(drawn("BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x01\x02\x03 EI"), preflight::ColourFamily::Rgb));
  // The short names such as RGB belong to inline images. After cs, RGB is looked up as a resource,
  // and this page has none of that name.
  EXPECT_FALSE(uses(drawn("/RGB cs 0 0 1 1 re f"), preflight::ColourFamily::Rgb));
  // Painting in the initial colour is DeviceGray; setting a colour alone
  // paints nothing.
  EXPECT_TRUE(uses(drawn("0 0 10 10 re f"), preflight::ColourFamily::Gray));
  EXPECT_FALSE(uses(drawn("0 0 1 rg"), preflight::ColourFamily::Rgb));
  // The operator n ends the path without filling or stroking it, so the blue is never put on the
  // page.
  EXPECT_FALSE(uses(drawn("0 0 1 rg 0 0 1 1 re n"), preflight::ColourFamily::Rgb));
  // A form XObject counts where it is drawn, not where it is listed.
  EXPECT_FALSE(uses(drawn("0 g", "/XObject << /X 8 0 R >>"), preflight::ColourFamily::Cmyk));
  // The page's own content sets no CMYK colour; it comes from the k operator inside the form.
  EXPECT_TRUE(uses(drawn("/X Do", "/XObject << /X 8 0 R >>"), preflight::ColourFamily::Cmyk));
  // A Default space of the family, in the resources in force, covers it.
  EXPECT_FALSE(uses(drawn("0 0 1 rg 0 0 1 1 re f", "/ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >>"),
                    preflight::ColourFamily::Rgb));
  // The filter is found under its inline-image abbreviations, F for the key and LZW for the name.
  EXPECT_TRUE(drawn("BI /W 1 /H 1 /CS /G /BPC 8 /F /LZW ID \x80 EI").inline_lzw);
}

TEST(OutputIntent, States) {
  // Rewrites the catalog with the given intents array. Object 6 is still the clean file's sRGB
  // profile, 7 its Info dictionary and 8 the first extra object.
  const auto state = [](const std::string& intents, const std::vector<std::string>& extra = {}) {
    const pdf::CosDocument document =
        open_file(clean_plus({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents " + intents + " >>"}},
                             extra));
    return preflight::output_intent_state(document);
  };
  using Kind = preflight::OutputIntentState::Kind;
  EXPECT_EQ(state("[]").kind, Kind::None);
  // Object 7 isn't a profile stream. The usable intent that follows doesn't rescue the result, so
  // a caller can't rely on one good intent being picked out.
  EXPECT_EQ(state("[<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >> << /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>]").kind,
            Kind::Unclassified);
  const preflight::OutputIntentState rgb = state("[<< /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>]");
  EXPECT_EQ(rgb.kind, Kind::Components);
  EXPECT_EQ(rgb.components, 3);
  // The data x is no ICC profile, so the 4 can only come from the stream's N.
  const preflight::OutputIntentState small = state("[<< /S /GTS_PDFA1 /DestOutputProfile 8 0 R >>]", {stream("/N 4", "x")});
  EXPECT_EQ(small.components, 4);
  // With neither N nor a readable profile there is no component count to give.
  EXPECT_EQ(state("[<< /S /GTS_PDFA1 /DestOutputProfile 8 0 R >>]", {stream("", "x")}).kind, Kind::Unclassified);
}

TEST(PdfaFindings, RenderingAndDuplicates) {
  const std::vector<std::pair<std::string, std::string>> none;
  // A single value fills the first pair of braces only; the second stays in the text as written.
  EXPECT_EQ(preflight::render_finding_message("{} and {}", std::string("a"), none), "a and {}");
  // The keys include their braces, since they are the very text that is replaced. A placeholder
  // without a pair, like {missing}, is left in place.
  const std::vector<std::pair<std::string, std::string>> pairs{{"{object}", "7 0 R"}};
  EXPECT_EQ(preflight::render_finding_message("in {object}, {missing}", std::nullopt, pairs), "in 7 0 R, {missing}");
  preflight::PdfaFinding a;
  a.clause = "6.1.2";
  a.message = "m";
  a.page = 1;
  preflight::PdfaFinding b = a;
  // Being fixable and naming an object don't tell findings apart: b differs from a in both and is
  // still a duplicate. A different page is enough to separate them.
  b.fixable = true;
  b.object = pdf::CosObjectId{3, 0};
  EXPECT_TRUE(preflight::findings_are_duplicates(a, b));
  b.page = 2;
  EXPECT_FALSE(preflight::findings_are_duplicates(a, b));
}

// Hexadecimal strings as written: pairs of digits with white space between,
// found past literal strings, comments, names and dictionaries; with the
// inline-image stop, nothing after ID is read.
TEST(HexStrings, WrittenForms) {
  // inline_stop is passed on to the scan and ends it at the ID operator; malformed is the expected
  // answer.
  struct Case {
    std::string_view bytes;
    bool inline_stop;
    bool malformed;
  };
  // Digits are counted without the white space, so A B C is three and malformed, while the empty
  // string is well formed. In the escaped case the backslash keeps the parenthesis from closing
  // the literal, so the later <A> is still text. The name in /A<B> ends at the bracket, leaving a
  // string of one digit, whereas #3C is an escape within a name. The name /ID isn't the operator
  // ID, so the <A> after it is still read.
  const Case cases[] = {
      {"<ABCD> Tj", false, false},
      {"< ab\ncd\t> Tj", false, false},
      {"<> Tj", false, false},
      {"<ABC> Tj", false, true},
      {"<A B C> Tj", false, true},
      {"<4G> Tj", false, true},
      {"<AB", false, true},
      {"<< /K <AB> /L [<CD> <EF01>] >>", false, false},
      {"<< /K <AB> /L [<CD> <E>] >>", false, true},
      {"(<ABC> \\) <A>) Tj", false, false},
      {"(a (nested <A>) b) Tj", false, false},
      {"% <ABC>\n<AB> Tj", false, false},
      {"/A<B>", false, true},
      {"/A#3C <AB>", false, false},
      {"BI /W 1 /H 1 /CS /G /BPC 8 ID <A EI", true, false},
      {"BI /W 1 /H 1 /CS /G /BPC 8 ID <A EI", false, true},
      {"BI /CS [/I /G 0 <ABC>] ID x EI", true, true},
      {"BI /ID <A> ID x EI", true, true},
  };
  for (const Case& c : cases) {
    // A view of the same bytes, not a copy.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(preflight::has_malformed_hex_string(bytes, c.inline_stop), c.malformed) << c.bytes;
  }
}

}  // namespace

namespace {

// Resources that nothing paints with answer only to the rules about what
// the file holds (a PostScript XObject is refused wherever it stands);
// blend modes, transparency and the limits of content are asked of what
// is painted.
TEST(Painted, ResourcesNothingPaintsWithAnswerOnlyToRulesOfTheFile) {
  // intent false takes the output intent out of the catalog, which the group finding needs in
  // order to appear; what only labels a failure.
  struct Case {
    const char* what;
    std::string resources;
    std::string content;
    std::vector<std::string> extra;
    bool intent;
    Lines findings;
  };
  const std::string foo = "/ExtGState << /G << /BM /Foo >> >>";
  const std::string alpha = "/ExtGState << /G << /ca 0.5 >> >>";
  const std::string form = "/XObject << /F 8 0 R >>";
  // 2147483648 is 2^31, one more than the largest signed 32-bit integer.
  const std::string big = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "2147483648 0 0 RG");
  const std::string ps = "/XObject << /P 8 0 R >>";
  const std::string postscript = stream("/Type /XObject /Subtype /PS", "");
  const std::string blend = "6.2.10|1|A graphics state uses the blend mode Foo, which ISO 32000-1 doesn't define";
  const std::string group =
      "6.2.10|1|Page 1 has transparency but no device-independent blending colour space or PDF/A output intent";
  // Selecting a state with gs is enough to count as painted: the opacity row has no painting
  // operator. The rows without an intent use no colour either, so device colour adds no finding of
  // its own. In the first pattern row the cell's k raises nothing, because an uncoloured cell
  // takes its colour from outside; drawn as a form in the last row, the same operator is reported.
  const Case cases[] = {
      {"unused blend mode", foo, "0 0 1 rg 10 10 50 50 re f", {}, true, {}},
      {"painted blend mode", foo, "/G gs 0 0 1 rg 10 10 50 50 re f", {}, true, {blend}},
      {"unused opacity", alpha, "", {}, false, {}},
      {"painted opacity", alpha, "/G gs", {}, false, {group}},
      {"unpainted form's integer", form, "", {big}, true, {}},
      {"painted form's integer", form, "/F Do", {big}, true, {"6.1.13|-|An integer is outside the 32-bit range"}},
      {"unused PostScript", ps, "", {postscript}, true, {"6.2.9.3|-|PostScript XObjects aren't allowed"}},
      // The cell of an uncoloured pattern paints, though not in its own
      // colour.
      {"blend mode in an uncoloured pattern's cell", "/Pattern << /P 8 0 R >> /ColorSpace << /S [/Pattern /DeviceRGB] >>",
       "/S cs 1 0 0 /P scn 0 0 10 10 re f",
       {stream("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << " + foo + " >>",
               "/G gs 0 0 0 1 k 0 0 5 5 re f")},
       true,
       {blend}},
      // The same stream painted as an uncoloured pattern and as a form: the
      // form's colour is painted.
      {"a stream both an uncoloured pattern and a form",
       "/Pattern << /P 8 0 R >> /XObject << /X 8 0 R >> /ColorSpace << /S [/Pattern /DeviceRGB] >>",
       "q /S cs 1 0 0 /P scn 0 0 10 10 re f Q /X Do",
       {stream("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Subtype /Form /Resources << >>",
               "0 0 0 1 k 0 0 5 5 re f")},
       true,
       {"6.2.4.3|-|DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the lines below overwrite entries. Entry n holds object n +
    // 1, so 0 is the catalog, 2 the page and 3 its content.
    std::vector<std::string> bodies = clean_bodies();
    if (!c.intent) bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " +
                c.resources + " >> >>";
    // Replaced even when the case's content is empty, or the clean file's own fill would count as
    // painted.
    bodies[3] = stream("", c.content);
    bodies.insert(bodies.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(check_lines(pdf_file(bodies, clean_trailer)), c.findings) << c.what;
  }
}

}  // namespace
