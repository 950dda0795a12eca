/*
 * Builds small PDF documents in memory and checks the verdicts that the redact functions give on
 * tiling patterns and on whatever leads to them. The first tests judge one content stream, one
 * reference chain or one form dictionary at a time, where an empty step means acceptable and a
 * PatternRefusal says why not. The later ones take whole pages, comparing the full refusal text,
 * the resources left after pruning and the object ids collected on the way. The helpers depend on
 * object numbering: a body's place in the list decides its number, and the "n 0 R" references
 * written in the test strings rely on it.
 */
#include "redact/patterns.hpp"

#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/flate.hpp"
#include "pdf/object.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using redact::PatternRefusal;
using redact::PatternStep;

// Length is taken from the bytes of data, so binary data, with NULs too, keeps its true size; the
// line break before endstream is not part of it.
std::string stream_body(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The result is copied by iterators because packed data may hold NUL bytes, which would cut short
// a string built from a C pointer.
std::string flate(const std::string& data) {
  const auto packed = pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  return std::string(packed.begin(), packed.end());
}

// Three pages (objects 3, 4, 5); the third has `resources` and `annots`.
// `extra` objects are numbered from 6; `pages_extra` goes into the Pages node.
pdf::CosDocument three_pages(const std::string& resources, const std::vector<std::string>& extra,
                             const std::string& annots = "", const std::string& pages_extra = "") {
  // The body at index i becomes object i + 1: the catalog is 1, the Pages node 2, the pages 3 to
  // 5. A body inserted ahead of the extras would shift every reference the tests write by hand.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 " + pages_extra + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources + " " + annots + " >>",
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

// Gives a tiling pattern with its type, box and steps filled in, so a case varies just the
// resources and the content. Cases that need one of these entries absent or different call
// stream_body instead.
std::string tiling(const std::string& resources, const std::string& content, const std::string& extra = "") {
  return stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                     "/Resources " + resources + " " + extra,
                     content);
}

// One pattern content stream judged alone, with a fresh inspection.
PatternStep inspect_one(const std::string& entries, const std::string& data, const std::vector<std::string>& extra = {}) {
  // The judged stream goes in first and so is object 6; extra starts at object 7, which is what a
  // "7 0 R" inside entries refers to. The new inspection starts with a full budget, so a large
  // case takes nothing from the next.
  pdf::CosDocument document = three_pages("<< >>", [&] {
    std::vector<std::string> all = {stream_body(entries, data)};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }());
  const pdf::SharedObject object = pdf::get_object(document, 6, 0);
  redact::PatternInspection inspection = redact::new_pattern_inspection();
  return redact::inspect_pattern_content(inspection, document, *object->as_stream());
}

TEST(PatternContent, OperatorsFiltersAndParameters) {
  // The same filter name 17 times, so that the number of filters and not an unknown name is what
  // the case tries.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "/ASCIIHexDecode ";
  struct Case {
    const char* name;
    std::string entries;
    std::string data;
    PatternStep expected;
  };
  // The pairs around a rule matter most here. Setting a font without showing a string passes,
  // while one shown string is refused; BX and EX do not excuse an unlisted operator. The last two
  // rows stand on either side of 1 MiB: 1048576 spaces pass and 1048577 are over budget. Spaces
  // hold no operators, so size alone decides.
  const std::vector<Case> cases = {
      {"a filled rectangle", "", "0 0 10 10 re f", std::nullopt},
      {"a shown string", "", "BT /F1 12 Tf 10 10 Td (a) Tj ET", PatternRefusal::CarriesContent},
      {"a text object that shows nothing", "", "BT /F1 12 Tf ET", std::nullopt},
      {"an inline image", "", "q BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q", PatternRefusal::CarriesContent},
      {"an operator outside the lists inside BX", "", "BX 1 2 zz EX", PatternRefusal::Unreadable},
      {"a property list with ActualText", "", "/Span << /ActualText (x) >> BDC EMC", PatternRefusal::CarriesContent},
      {"a property list with only Lang", "", "/Span << /Lang (en) >> BDC EMC", std::nullopt},
      {"17 filters", "/Filter [" + seventeen + "]", "", PatternRefusal::Unreadable},
      {"parameters unlike the filters", "/Filter [/FlateDecode /ASCIIHexDecode] /DecodeParms [null]", "",
       PatternRefusal::Unreadable},
      {"one parameter dictionary for two filters",
       "/Filter [/ASCIIHexDecode /ASCIIHexDecode] /DecodeParms << >>", "", PatternRefusal::Unreadable},
      {"predictor 3", "/Filter /FlateDecode /DecodeParms << /Predictor 3 >>", flate("0 0 m"),
       PatternRefusal::Unreadable},
      {"32 bits", "/Filter /FlateDecode /DecodeParms << /BitsPerComponent 32 >>", flate("0 0 m"),
       PatternRefusal::Unreadable},
      {"0 bits", "/Filter /FlateDecode /DecodeParms << /BitsPerComponent 0 >>", flate("0 0 m"),
       PatternRefusal::Unreadable},
      {"no colours", "/Filter /FlateDecode /DecodeParms << /Colors 0 >>", flate("0 0 m"), PatternRefusal::Unreadable},
      {"early change 2", "/Filter /LZWDecode /DecodeParms << /EarlyChange 2 >>", "", PatternRefusal::Unreadable},
      {"an external file", "/F (data.bin)", "0 0 m", PatternRefusal::Unreadable},
      {"inflating past 1 MiB", "/Filter /FlateDecode", flate(std::string(1048577, ' ')), PatternRefusal::OverBudget},
      {"inflating to 1 MiB", "/Filter /FlateDecode", flate(std::string(1048576, ' ')), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inspect_one(c.entries, c.data), c.expected);
  }
}

// The literal is split after its NUL because "\00" would be read as one octal escape and swallow
// the first digit. The explicit length of 6 keeps the string from ending at that NUL.
TEST(PatternContent, PredictedRowsAndIndirectColumnsAreRead) {
  // "0 0 m" as one PNG row of 5 bytes with the filter byte 0.
  const std::string predicted = flate(std::string("\0" "0 0 m", 6));
  // Columns 5 makes a row of 1 filter byte and 5 data bytes, which is exactly the 6 bytes packed
  // above.
  EXPECT_EQ(inspect_one("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", predicted), std::nullopt);
  // The extra body "5" is object 7, so Columns has to be looked up through the reference to give
  // the same row width.
  EXPECT_EQ(inspect_one("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 0 R >>", predicted, {"5"}),
            std::nullopt);
}

// Inspects one stream repeatedly with one inspection. Each pass is charged again in full, although
// the stream is the same.
TEST(PatternContent, TheDecodedBudgetIsSharedByOneInspection) {
  pdf::CosDocument document = three_pages("<< >>", {stream_body("", std::string(600000, ' '))});
  const pdf::SharedObject object = pdf::get_object(document, 6, 0);
  redact::PatternInspection inspection = redact::new_pattern_inspection();
  for (int i = 0; i < 13; ++i) {
    ASSERT_EQ(redact::inspect_pattern_content(inspection, document, *object->as_stream()), std::nullopt) << i;
  }
  // The field holds what is left, not what was used: 8388608 (8 MiB) less 13 times 600000, or
  // 7800000, leaves 588608. The next pass needs 600000 and no longer fits.
  EXPECT_EQ(inspection.decoded, 588608u);
  EXPECT_EQ(redact::inspect_pattern_content(inspection, document, *object->as_stream()), PatternRefusal::OverBudget);
}

TEST(PatternContent, ReferenceChainsAndForms) {
  // Objects 6 .. 6 + n - 1 each refer to the next; the last is an integer.
  const auto chain = [](int links) {
    std::vector<std::string> objects;
    // Object 6 + i points to object 7 + i, so with links = 2 object 6 names 7, 7 names 8, and 8 is
    // the integer.
    for (int i = 0; i < links; ++i) objects.push_back(std::to_string(7 + i) + " 0 R");
    objects.push_back("42");
    return objects;
  };
  // The starting reference to object 6 is a link too, hence links - 1 in the chain. For 511,
  // objects 6 to 515 are 510 references and object 516 is 42, which is still reached; one more
  // link is over budget.
  for (const auto& [links, followed] : std::vector<std::pair<int, bool>>{{511, true}, {512, false}}) {
    pdf::CosDocument document = three_pages("<< >>", chain(links - 1));
    const pdf::CosObject start = pdf::CosObject::reference(6, 0);
    auto resolved = redact::resolve_for_inspection(document, &start);
    if (followed) {
      ASSERT_TRUE(resolved) << links;
      EXPECT_EQ(*resolved, pdf::CosObject::integer(42));
    } else {
      ASSERT_FALSE(resolved) << links;
      EXPECT_EQ(resolved.error(), PatternRefusal::OverBudget);
    }
  }
  pdf::CosDocument document = three_pages("<< >>", {});
  // Puts the dictionary under test at object 2 of a document of its own, which is the number the
  // loop below fetches.
  const auto form = [&](const std::string& text) {
    return pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog >>", text}));
  };
  pdf::CosDocument subtype2 = form("<< /Subtype /Form /Subtype2 /PS >>");
  pdf::CosDocument ref = form("<< /Subtype /Form /Ref << /F (x.pdf) >> >>");
  // An entry whose value is null counts as absent in PDF, so this form is accepted although the
  // key is written.
  pdf::CosDocument plain = form("<< /Subtype /Form /Subtype2 null >>");
  for (auto [doc, expected] : std::vector<std::pair<pdf::CosDocument*, PatternStep>>{
           {&subtype2, PatternRefusal::Unreadable}, {&ref, PatternRefusal::Unreadable}, {&plain, std::nullopt}}) {
    const pdf::SharedObject o = pdf::get_object(*doc, 2, 0);
    EXPECT_EQ(redact::check_form_xobject(*doc, *o->as_dictionary()), expected);
  }
}

// Each row gives page 3 a route to a pattern, or an unusual pattern or font, and states the whole
// refusal, or none.
TEST(PagePatterns, WhatThePagesAndTheTreeCanReach) {
  const std::string fills = tiling("<< >>", "0 0 10 10 re f");
  const std::string image = stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8",
                                        "\x80");
  // The font is named as object 7. In the form row the form is object 6, the font 7 and this
  // pattern 8, which is why the form's resources say 8 0 R.
  const std::string shows_text = tiling("<< /Font << /F1 7 0 R >> >>", "BT /F1 9 Tf (x) Tj ET");
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page3 = "page 3 cannot be redacted safely: ";
  const std::string content = "a tiling pattern carries text or images that cannot be removed safely";
  const std::string unreadable = "pattern resources or content cannot be read completely";
  const std::string no_font = "a font the page uses cannot be read, so where its text stands is not known";
  struct Case {
    const char* name;
    std::string resources;
    std::vector<std::string> extra;
    std::string annots;
    std::string pages_extra;
    std::optional<std::string> refusal;
  };
  // Naming an image in a pattern's resources is enough for refusal, even if its content only
  // fills. A pattern and a form that name each other must end in a refusal and not in endless
  // descent, whereas two names for one pattern are no cycle and pass. ActualText is accepted in
  // the page's own properties but refused in a pattern's.
  const std::vector<Case> cases = {
      {"a pattern that only fills", "<< /Pattern << /P1 6 0 R >> >>", {fills}, "", "", std::nullopt},
      {"a pattern whose resources name an image", "<< /Pattern << /P1 6 0 R >> >>",
       {tiling("<< /XObject << /Im 7 0 R >> >>", "0 0 10 10 re f"), image}, "", "", page3 + content},
      {"a text pattern through a form", "<< /XObject << /Fm 6 0 R >> >>",
       {stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P1 8 0 R >> >>", ""),
        font, shows_text},
       "", "", page3 + content},
      {"a text pattern through a Type 3 font", "<< /Font << /T3 6 0 R >> >>",
       {"<< /Type /Font /Subtype /Type3 /Resources << /Pattern << /P1 8 0 R >> >> >>", font, shows_text}, "", "",
       page3 + content},
      {"a text pattern through a soft mask", "<< /ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
       {stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P1 8 0 R >> >>", ""),
        font, shows_text},
       "", "", page3 + content},
      {"a text pattern through an annotation's appearance", "<< >>",
       {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 0 R >> >>",
        stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P1 9 0 R >> >>", ""),
        font, shows_text},
       "/Annots [6 0 R]", "", page3 + content},
      {"a stream pattern of type 2", "<< /Pattern << /P1 6 0 R >> >>", {stream_body("/PatternType 2", "")}, "", "",
       page3 + unreadable},
      {"a dictionary pattern of type 1", "<< /Pattern << /P1 << /PatternType 1 >> >> >>", {}, "", "",
       page3 + unreadable},
      {"a pattern without a type", "<< /Pattern << /P1 << /Shading << >> >> >> >>", {}, "", "", page3 + unreadable},
      {"a tiling pattern without resources", "<< /Pattern << /P1 6 0 R >> >>",
       {stream_body("/PatternType 1 /PaintType 1 /BBox [0 0 10 10]", "0 0 10 10 re f")}, "", "", page3 + unreadable},
      {"a shading pattern of plain data",
       "<< /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] "
       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >> >> >>",
       {}, "", "", std::nullopt},
      {"a pattern and a form that name each other", "<< /Pattern << /P1 6 0 R >> >>",
       {tiling("<< /XObject << /Fm 7 0 R >> >>", "/Fm Do"),
        stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P1 6 0 R >> >>",
                    "/Pattern cs /P1 scn 0 0 5 5 re f")},
       "", "", page3 + unreadable},
      {"one pattern named twice on a page", "<< /Pattern << /P1 6 0 R /P2 6 0 R >> >>", {fills}, "", "", std::nullopt},
      {"a Pages node whose resources show text", "<< >>", {shows_text, font},
       "", "/Resources << /Pattern << /P1 6 0 R >> >>", page3 + content},
      {"a font that is not a dictionary", "<< /Font << /F1 5 >> >>", {}, "", "", page3 + no_font},
      {"a font that is null", "<< /Font << /F1 null >> >>", {}, "", "", page3 + no_font},
      {"ActualText in a page's own properties", "<< /Properties << /MC0 << /ActualText (x) >> >> >>", {}, "", "",
       std::nullopt},
      {"ActualText in a pattern's properties", "<< /Pattern << /P1 6 0 R >> >>",
       {tiling("<< /Properties << /MC0 << /ActualText (x) >> >> >>", "0 0 10 10 re f")}, "", "", page3 + content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = three_pages(c.resources, c.extra, c.annots, c.pages_extra);
    // Pages are given by index from zero, so 2 is the page that messages call page 3. The last
    // argument is true just for the row with resources in the Pages node; page 3 has Resources of
    // its own and does not inherit those.
    auto checked = redact::check_page_patterns(document, {2}, !c.pages_extra.empty());
    if (c.refusal) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), *c.refusal + "; nothing was changed");
    } else {
      EXPECT_TRUE(checked) << checked.error().text();
    }
  }
  pdf::CosDocument document = three_pages("<< >>", {});
  // Index 3 lies past the last of three pages. The call must return an error naming page 4, worded
  // differently from the pattern refusals.
  auto beyond = redact::check_page_patterns(document, {3}, false);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().text(), "page 4 has content that can't be read, so it can't be redacted safely");
}

TEST(PagePatterns, PruningKeepsWhatTheContentStillPaints) {
  // Object 6 is only a reference to 7, so removing a pattern named through it has two ids to
  // report; 8 is a pattern dictionary reached directly.
  pdf::CosDocument document = three_pages("<< >>", {"7 0 R", "<< /PatternType 2 >>", "<< /PatternType 2 >>"});
  struct Case {
    const char* name;
    std::string patterns;
    std::vector<std::string> candidates;
    std::vector<std::string> in_use;
    std::uint64_t removed;
    std::optional<std::string> left;  // the Pattern entry's keys
    std::vector<std::uint32_t> ids;
  };
  // In the first row P2 goes and both objects of its chain, 6 and 7, are listed. In the second P2
  // is written in place and has no object number, so only 8 is listed. In the third P1 stays
  // although it is not in use, because only candidates may be removed.
  const std::vector<Case> cases = {
      {"one painted, one not", "<< /P1 8 0 R /P2 6 0 R >>", {"P1", "P2"}, {"P1"}, 1, "P1", {6, 7}},
      {"both gone", "<< /P1 8 0 R /P2 << /PatternType 2 >> >>", {"P1", "P2"}, {}, 2, std::nullopt, {8}},
      {"not a candidate", "<< /P1 8 0 R >>", {"P9"}, {}, 0, "P1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDictionary resources;
    // This document merely turns the text into a dictionary. It has two objects, so the references
    // to 6 and 8 have meaning only in the document passed to the pruning call.
    const pdf::CosDocument parsed = pdf_testing::open_text(
        pdf_testing::make_pdf({"<< /Type /Catalog >>", "<< /Pattern " + c.patterns + " >>"}));
    resources = *pdf::get_object(parsed, 2, 0)->as_dictionary();
    std::vector<pdf::CosObjectId> ids;
    EXPECT_EQ(redact::prune_page_patterns(document, resources, c.candidates, c.in_use, ids), c.removed);
    std::vector<std::uint32_t> numbers;
    for (const auto& id : ids) numbers.push_back(id.number);
    // The order of the ids is compared as well, following the reference chain from its first
    // object.
    EXPECT_EQ(numbers, c.ids);
    const pdf::CosObject* left = resources.get("Pattern");
    // When the last pattern goes, the Pattern entry itself must go, not stay as an empty
    // dictionary.
    if (!c.left) {
      EXPECT_EQ(left, nullptr);
    } else {
      ASSERT_NE(left, nullptr);
      std::string keys;
      for (const auto& e : left->as_dictionary()->entries()) keys += e.key;
      EXPECT_EQ(keys, *c.left);
    }
  }
}

TEST(PagePatterns, RemovedPatternsStillReachableAreInspected) {
  // Page 3 names 6, a tiling pattern that shows text; 8 is a removed
  // pattern that nothing reaches.
  pdf::CosDocument document = three_pages("<< /Pattern << /P1 6 0 R >> /Font << /F1 7 0 R >> >>",
                                          {tiling("<< /Font << /F1 7 0 R >> >>", "BT /F1 9 Tf (x) Tj ET"),
                                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                           tiling("<< >>", "BT /F1 9 Tf (y) Tj ET")});
  // Object 8 shows text, which would be refused if it were inspected; it passes because nothing in
  // the document leads to it any more.
  EXPECT_TRUE(redact::check_removed_patterns(document, {{8, 0}}, 2));
  // Object 6 is still named by page 3, so it is inspected and refused, and listing it twice does
  // no harm. The 2 is the page number as the message prints it, not an index from zero.
  auto refused = redact::check_removed_patterns(document, {{8, 0}, {6, 0}, {6, 0}}, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "page 2 cannot be redacted safely: a tiling pattern carries text or images that cannot be removed "
            "safely; nothing was changed");
}

}  // namespace
