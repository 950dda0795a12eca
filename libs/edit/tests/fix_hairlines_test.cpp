#include "edit/fix_hairlines.hpp"

#include "page_fixture.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::stream_object;

// Pages 1 (object 3) and 2 (object 4): page 1 draws the form Fm (7) at
// scales 1 and 0.5 and the form Sh (8) that page 2 draws too.
// `first_resources` and `second_resources` add entries to each page's
// Resources beside XObject.
std::string two_pages(const std::string& first_content, const std::string& first_xobjects = "",
                      const std::string& first_resources = "", const std::vector<std::string>& extra = {},
                      const std::string& second_resources = "", const std::string& second_entries = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
      "/Resources << /XObject << /Fm 7 0 R /Sh 8 0 R " + first_xobjects + " >> " + first_resources + " >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
      "/Resources << /XObject << /Sh 8 0 R >> " + second_resources + " >> " + second_entries + " >>",
      stream_object("", first_content),
      stream_object("", "/Sh Do"),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0.3 w 0 0 m 50 50 l S"),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0.1 w 0 0 m 10 10 l S"),
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::make_pdf(bodies);
}

std::string decoded(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->as_stream() == nullptr) return "(not a stream)";
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto data = pdf::decode_stream_budgeted(budget, document, *object->as_stream());
  return data ? std::string(data->begin(), data->end()) : "(undecodable)";
}

// The page's resource entry, e.g. XObject then Fm.
std::optional<pdf::CosObjectId> resource(const pdf::CosDocument& document, std::uint32_t page, std::string_view kind,
                                         std::string_view name) {
  const pdf::SharedObject object = pdf::get_object(document, page, 0);
  const pdf::CosDictionary* dict = object ? object->as_dictionary() : nullptr;
  pdf::SharedObject h1, h2;
  const pdf::CosDictionary* r = dict ? pdf::resolve_to_dictionary(document, dict->get("Resources"), h1) : nullptr;
  const pdf::CosDictionary* k = r ? pdf::resolve_to_dictionary(document, r->get(kind), h2) : nullptr;
  const pdf::CosObject* v = k ? k->get(name) : nullptr;
  if (v == nullptr || v->as_reference() == nullptr) return std::nullopt;
  return *v->as_reference();
}

pdf::CosObjectId contents_of(const pdf::CosDocument& document, std::uint32_t page) {
  const pdf::SharedObject object = pdf::get_object(document, page, 0);
  const pdf::CosObject* c = object->as_dictionary()->get("Contents");
  return c && c->as_reference() ? *c->as_reference() : pdf::CosObjectId{};
}

const HairlineOptions half_to_one{0.5, 1, false, false};

TEST(FixHairlines, FormsByScaleAndSharedFormsInCopies) {
  pdf::CosDocument document =
      pdf_testing::open_text(two_pages("0.2 w 10 10 m 100 10 l S 2 w 10 30 m 100 30 l S q /Fm Do Q "
                                       "q 0.5 0 0 0.5 0 0 cm /Fm Do Q /Sh Do"));
  const std::string shared_before = decoded(document, {8, 0});
  const std::uint32_t page_two_contents = contents_of(document, 4).number;
  const std::uint64_t pages[] = {0};
  auto report = fix_hairlines(document, pages, half_to_one);
  ASSERT_TRUE(report) << report.error().text();
  // The page's 0.2 line, Fm at scale 1 and 0.5, and Sh's copy.
  EXPECT_EQ(*report, (HairlineReport{4, 1, 0}));

  const std::string page = decoded(document, contents_of(document, 3));
  EXPECT_NE(page.find("0.2 w\n1 w\n10 10 m\n100 10 l\nS\n0.2 w\n"), std::string::npos) << page;
  EXPECT_NE(page.find("2 w\n10 30 m\n100 30 l\nS\n"), std::string::npos) << page;  // 2 points: kept
  EXPECT_NE(page.find("q\n/Fm Do\nQ\nq\n0.5 0 0 0.5 0 0 cm\n/Fm_hl1 Do\nQ\n/Sh Do\n"), std::string::npos) << page;

  // Fm is repaired in place for scale 1, its copy for 0.5 draws 2 / 2.
  EXPECT_EQ(resource(document, 3, "XObject", "Fm"), (pdf::CosObjectId{7, 0}));
  EXPECT_NE(decoded(document, {7, 0}).find("1 w\n0 0 m"), std::string::npos);
  const auto half = resource(document, 3, "XObject", "Fm_hl1");
  ASSERT_TRUE(half);
  EXPECT_NE(decoded(document, *half).find("2 w\n0 0 m\n50 50 l\nS\n0.3 w"), std::string::npos);

  // Page 2 draws Sh too: page 1 gets a copy, and page 2 keeps everything.
  const auto sh = resource(document, 3, "XObject", "Sh");
  ASSERT_TRUE(sh);
  EXPECT_NE(*sh, (pdf::CosObjectId{8, 0}));
  EXPECT_EQ(decoded(document, {8, 0}), shared_before);
  EXPECT_EQ(resource(document, 4, "XObject", "Sh"), (pdf::CosObjectId{8, 0}));
  EXPECT_EQ(contents_of(document, 4).number, page_two_contents);

  // Listed again, nothing is left to fix.
  auto again = fix_hairlines(document, pages, half_to_one);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->strokes_fixed, 0u);
}

// A form drawn where it needs no repair and again where it does: the use
// that needs none keeps drawing the form as the file has it, whichever use
// or page comes first (a repair made over the form widened the line that
// was never a hairline: 0.3 at scale 2 drew 2 points). Fm draws 0.3 and Sh
// 0.1; page 2 draws Sh at scale 1.
// A page object the tree lists twice is pages 1 and 2 to readers: page 3
// is the page after it, and page 2 is refused, as a fix there would show
// on page 1 too.
TEST(FixHairlines, PagesNumberedAsReadersNumberThem) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      stream_object("", "0.2 w 10 10 m 100 10 l S"),
      stream_object("", "0.2 w 10 30 m 100 30 l S"),
  };
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const std::uint64_t second[] = {1};
  auto refused = fix_hairlines(document, second, half_to_one);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "page 2 is the same page object as page 1: a change to it would show on both");
  const std::uint64_t third[] = {2};
  auto report = fix_hairlines(document, third, half_to_one);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->strokes_fixed, 1u);
  EXPECT_NE(decoded(document, contents_of(document, 4)).find("1 w"), std::string::npos);
  EXPECT_EQ(decoded(document, contents_of(document, 3)).find("1 w"), std::string::npos);
}

TEST(FixHairlines, AUseThatNeedsNoRepairKeepsTheForm) {
  const std::string fm = "0.3 w 0 0 m 50 50 l S";
  const std::string sh = "0.1 w 0 0 m 10 10 l S";
  const struct {
    const char* content;  // page 1's
    std::vector<std::uint64_t> pages;
    // Per page and drawing, in content order: the form's text as the file
    // has it, or "" where it is repaired.
    std::vector<std::vector<std::string>> drawn;
  } cases[] = {
      {"q 2 0 0 2 0 0 cm /Fm Do Q /Fm Do", {0}, {{fm, ""}, {sh}}},
      {"/Fm Do q 2 0 0 2 0 0 cm /Fm Do Q", {0}, {{"", fm}, {sh}}},
      {"q 10 0 0 10 0 0 cm /Sh Do Q", {0, 1}, {{sh}, {""}}},
      {"q 10 0 0 10 0 0 cm /Sh Do Q", {1, 0}, {{sh}, {""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} on {} pages, page {} first", c.content, c.pages.size(), c.pages.front() + 1));
    pdf::CosDocument document = pdf_testing::open_text(two_pages(c.content));
    ASSERT_TRUE(fix_hairlines(document, c.pages, half_to_one));
    for (std::uint32_t page = 0; page < 2; ++page) {
      const std::string content = decoded(document, contents_of(document, 3 + page));
      std::vector<std::string> names;
      for (std::size_t at = content.find(" Do"); at != std::string::npos; at = content.find(" Do", at + 1)) {
        const std::size_t slash = content.rfind('/', at);
        names.push_back(content.substr(slash + 1, at - slash - 1));
      }
      ASSERT_EQ(names.size(), c.drawn[page].size()) << content;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const auto id = resource(document, 3 + page, "XObject", names[i]);
        ASSERT_TRUE(id) << names[i];
        const std::string form = decoded(document, *id);
        if (c.drawn[page][i].empty()) {
          EXPECT_NE(form.find("1 w\n0 0 m"), std::string::npos) << page << " " << names[i] << ": " << form;
        } else {
          EXPECT_EQ(form, c.drawn[page][i]) << page << " " << names[i];
        }
      }
    }
  }
}

// What is answered as fixed prints at least the threshold, judged by
// pdftoppm at 600 dpi down the column at x = 100: on page 1 a horizontal
// line under `1 0 0 0.05 cm` (raised by the root of the determinant it
// printed 0.22 points), on page 3 a Type 3 glyph's line drawn at 4 points
// with 1000 Tz (judged at a nominal 10 points its 50 w looked like 0.5 and
// printed 0.2). Page 2 draws a form whose text inherits the stroked mode
// the page set: it was not seen as stroked text.
TEST(FixHairlines, WhatIsFixedPrintsAtLeastTheThreshold) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents {} 0 R /Resources "
                           "<< /XObject << /Fm 9 0 R >> /Font << /T3 10 0 R >> >> >>";
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      fmt::format(fmt::runtime(page), 6),
      fmt::format(fmt::runtime(page), 7),
      fmt::format(fmt::runtime(page), 8),
      stream_object("", "q 1 0 0 0.05 0 0 cm 1 w 20 2000 m 180 2000 l S Q"),
      stream_object("", "0.05 w 2 Tr /Fm Do"),
      stream_object("", "BT /T3 4 Tf 1000 Tz 80 100 Td (a) Tj ET"),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 12 0 R >> >>",
                    "BT /F1 60 Tf 20 60 Td (I) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
      "<< /a 11 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [1000] /Resources << >> >>",
      stream_object("", "1000 0 0 0 1000 1000 d1 50 w 0 500 m 1000 500 l S"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  }));
  const std::uint64_t pages[] = {0, 1, 2};
  auto report = fix_hairlines(document, pages, HairlineOptions{0.5, 1, true, false});
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(*report, (HairlineReport{3, 3, 0}));
  EXPECT_NE(decoded(document, {9, 0}).find("1 w\n(I) Tj\n0.05 w\n"), std::string::npos) << decoded(document, {9, 0});

  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  base_testing::TempDir dir;
  const std::string path = (dir.path() / "fixed.pdf").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  const double threshold_pixels = 0.5 * 600 / 72;
  for (int number : {1, 3}) {
    const std::string out = (dir.path() / fmt::format("page{}", number)).string();
    ASSERT_EQ(base_testing::run_command(fmt::format("pdftoppm -r 600 -f {0} -l {0} -singlefile {1} {2}", number,
                                                    base_testing::shell_quote(path), base_testing::shell_quote(out)))
                  .status,
              0);
    const auto picture = base_testing::read_ppm(out + ".ppm");
    ASSERT_TRUE(picture);
    const int column = 100 * 600 / 72;
    ASSERT_LT(column, picture->width);
    int run = 0, longest = 0;
    for (int y = 0; y < picture->height; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y) * picture->width + column) * 3;
      run = picture->rgb[at] < 128 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_GT(longest, threshold_pixels) << "page " << number;
  }
}

TEST(FixHairlines, ChecksComeFirst) {
  const struct {
    std::vector<std::uint64_t> pages;
    HairlineOptions options;
    const char* refusal;  // none: accepted
  } cases[] = {
      {{0}, {0.5, 0, false, false}, "the hairline widths must be numbers of points, above 0 and at most 10"},
      {{0}, {0.5, 10.5, false, false}, "the hairline widths must be numbers of points, above 0 and at most 10"},
      {{0}, {0.5, std::nan(""), false, false}, "the hairline widths must be numbers of points, above 0 and at most 10"},
      {{0}, {-0.1, 1, false, false}, "the hairline widths must be numbers of points, above 0 and at most 10"},
      {{0}, {10.5, 1, false, false}, "the hairline widths must be numbers of points, above 0 and at most 10"},
      {{0, 2}, {0.5, 0, false, false}, "page 3 does not exist"},  // the page before the widths
      {{0}, {10, 10, false, false}, nullptr},
      {{}, {0.5, 1, false, false}, nullptr},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf_testing::open_text(two_pages("0.2 w 0 0 m 1 1 l S"));
    const std::uint64_t changed_before = document.objects().size();
    auto report = fix_hairlines(document, c.pages, c.options);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(report) << c.refusal;
      EXPECT_EQ(report.error().text(), c.refusal);
      EXPECT_EQ(document.objects().size(), changed_before);
    } else {
      ASSERT_TRUE(report) << report.error().text();
      EXPECT_EQ(report->strokes_fixed, c.pages.empty() ? 0u : 1u);
    }
  }
}

TEST(FixHairlines, AppearancesAndUnchosenPagesKeepWhatTheyDraw) {
  // Page 2's comment appearance (9) draws Ap (10), which page 1 draws too;
  // page 1's Type 3 glyph and pattern are page 2's as well, and are
  // repaired in place and counted.
  const std::string glyph_font =
      "/Font << /T3 11 0 R >> /Pattern << /P1 13 0 R >>";
  pdf::CosDocument document = pdf_testing::open_text(two_pages(
      "q /Ap Do Q BT /T3 10 Tf 10 50 Td (a) Tj ET /Pattern cs /P1 scn 0 0 50 50 re f", "/Ap 10 0 R", glyph_font,
      {
          stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Ap 10 0 R >> >>",
                        "/Ap Do"),
          stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 w 0 0 m 5 5 l S"),
          "<< /Type /Font /Subtype /Type3 /FontMatrix [1 2 3] /FontBBox [0 0 1000 1000] /CharProcs << /a 12 0 R >> "
          "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
          stream_object("", "1000 0 d0 20 w 0 0 m 1000 1000 l S"),
          stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                        "/Matrix [2 0 0 2 0 (x) 0] /Resources << >>",
                        "0.1 w 0 0 m 10 10 l S"),
      },
      glyph_font, "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 9 0 R >> >>]"));
  const std::string appearance = decoded(document, {10, 0});
  const std::uint64_t pages[] = {0};
  auto report = fix_hairlines(document, pages, {0.5, 1, true, true});
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(*report, (HairlineReport{3, 1, 2}));
  EXPECT_EQ(decoded(document, {10, 0}), appearance);
  const auto copy = resource(document, 3, "XObject", "Ap");
  ASSERT_TRUE(copy);
  EXPECT_NE(*copy, (pdf::CosObjectId{10, 0}));
  EXPECT_NE(decoded(document, *copy).find("1 w\n0 0 m"), std::string::npos);
  // The FontMatrix is not six numbers: 0.001 at 10 points, so 20 units
  // print 0.2 and the fix is 1 / 0.01.
  EXPECT_NE(decoded(document, {12, 0}).find("20 w\n100 w\n0 0 m"), std::string::npos) << decoded(document, {12, 0});
  // The Matrix's five numbers are taken as they come: 2 0 0 2 0 0.
  EXPECT_NE(decoded(document, {13, 0}).find("0.1 w\n0.5 w\n0 0 m"), std::string::npos) << decoded(document, {13, 0});
}

TEST(FixHairlines, NestingStopsAtThirtyTwoLevels) {
  // Forms 6 on: each draws the next, the last a thin line.
  constexpr int levels = 40;
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 6 0 R >> >> >>",
      stream_object("", "0 w 0 0 m 1 1 l S /F Do"),
      "<< >>",
  };
  for (int i = 0; i < levels; ++i) {
    const bool last = i + 1 == levels;
    bodies.push_back(stream_object(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F {} 0 R >> >>", 7 + i),
        last ? "0 w 0 0 m 1 1 l S" : "0 w 0 0 m 1 1 l S /F Do"));
  }
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const std::uint64_t pages[] = {0};
  auto report = fix_hairlines(document, pages, half_to_one);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->strokes_fixed, 1u + hairline_form_depth_limit);
  EXPECT_NE(decoded(document, {6 + 31, 0}).find("1 w"), std::string::npos);
  EXPECT_EQ(decoded(document, {6 + 32, 0}).find("1 w"), std::string::npos);
}

// A small file whose form decodes to `form_bytes`, drawn at `scales`
// different scales: without one budget for the call each use would decode
// the whole form again.
pdf::CosDocument scaled_form_document(std::uint64_t form_bytes, int scales) {
  std::string page;
  for (int i = 0; i < scales; ++i) page += fmt::format("q {0} 0 0 {0} 0 0 cm /Fm Do Q\n", 1 + i / 8192.0);
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Fm 5 0 R >> >> >>",
      stream_object("", page),
      "<< >>",
  }));
  std::string form = "0 w 0 0 m 1 1 l S\n";
  form.resize(form_bytes, ' ');
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::new_name_object("XObject"));
  pdf::dict_set(dict, "Subtype", pdf::new_name_object("Form"));
  pdf::set_object(document, 5, 0,
                  pdf::CosObject::stream(pdf::new_flate_stream(
                      std::move(dict), std::span(reinterpret_cast<const std::uint8_t*>(form.data()), form.size()))));
  return document;
}

TEST(FixHairlines, OneDecodeBudgetForTheWholeCall) {
  // 1 MiB forms at 64 scales over a 16 MiB budget: 15 repairs fit beside
  // the page's content, then the form stays as it is.
  pdf::CosDocument document = scaled_form_document(1 << 20, 64);
  pdf::DecodeBudget budget = pdf::new_decode_budget(16u << 20, 0);
  const std::uint64_t pages[] = {0};
  auto report = fix_hairlines(document, pages, half_to_one, budget);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->strokes_fixed, 15u);
  EXPECT_GT(budget.refused, 0u);
}

TEST(HeavyFixHairlines, ASmallFileDecodesAtMostOneGibibyte) {
  // A form that decodes to 64 MiB drawn at 4096 scales: 4096 repairs of
  // 64 MiB would be 256 GiB of inflating.
  pdf::CosDocument built = scaled_form_document(64u << 20, 4096);
  auto saved = pdf::save_document(built, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  ASSERT_LT(saved->size(), 1000000u);
  pdf::CosDocument document = pdf_testing::open_text(std::string(saved->begin(), saved->end()));
  pdf::CosDocument same = document;
  pdf::DecodeBudget budget = pdf::new_decode_budget(hairline_decode_budget_bytes, 0);
  const std::uint64_t pages[] = {0};
  auto report = fix_hairlines(document, pages, half_to_one, budget);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_GT(budget.refused, 0u);
  // 15 of the form's repairs (960 MiB) fit beside the page's content.
  EXPECT_EQ(report->strokes_fixed, 15u);
  // The call without a budget of its own draws on the same one.
  auto plain = fix_hairlines(same, pages, half_to_one);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, *report);
}

}  // namespace
}  // namespace varnosta::edit
