#include "edit/page_marks.hpp"
#include "edit/place.hpp"

#include "base/thread_pool.hpp"
#include "content/content_operation.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/save_options.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARKS_COUNT_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace varnosta::edit {
namespace {

using pdf::CosObject;

std::string stream(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// Pages 3 and 4 share the Resources of the tree's root; page 3 draws a
// rectangle outside any q, page 4 a balanced group.
pdf::CosDocument two_pages(const std::string& size = "612 792", const std::string& fonts = "") {
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 " + size +
          "] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> " + fonts + " >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      stream("0 0 9 9 re f"),
      stream("q 0 0 9 9 re f Q"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  }));
}

std::string data_of(const pdf::CosDocument& document, const CosObject& element) {
  const pdf::SharedObject object = pdf::resolve_object(document, element);
  if (!object || object->as_stream() == nullptr) return "<not a stream>";
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto decoded = pdf::decode_stream_budgeted(budget, document, *object->as_stream());
  return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
}

// The decoded data of the page's streams of the kind, in order.
std::vector<std::string> placed(const pdf::CosDocument& document, std::uint32_t page, std::string_view kind) {
  std::vector<std::string> out;
  for (const CosObject& e : page_contents_elements(document, {page, 0})) {
    if (placed_stream_kind(document, e) == kind) out.push_back(data_of(document, e));
  }
  return out;
}

const pdf::CosDictionary* page_resources(const pdf::CosDocument& document, std::uint32_t page) {
  const pdf::CosObject* value = pdf::get_object(document, page, 0)->as_dictionary()->get("Resources");
  return value != nullptr ? value->as_dictionary() : nullptr;
}

const std::vector<std::uint64_t> both = {0, 1};

TEST(Watermark, TextContentExactly) {
  auto document = two_pages();
  WatermarkSettings settings;
  settings.text = "  A\nB\nC\n ";
  settings.font_size = 10;
  settings.rotation = 90;
  settings.opacity = 0.505;
  settings.colour = {1, 0.25, -3};
  ASSERT_TRUE(apply_watermark(document, both, settings, false));
  const auto marks = placed(document, 3, "Watermark");
  ASSERT_EQ(marks.size(), 1u);
  // Three lines at size 10: baselines 8, -3.5 and -15 about the centre.
  EXPECT_EQ(marks[0],
            "q\n/Artifact <</Type /Pagination /Subtype /Watermark /VNMark /Watermark>> BDC\n1 0 0 1 0 0 cm\n"
            "/VNGS51 gs\n0 1 -1 0 306 396 cm\nBT\n/VNHelv 10 Tf\n1 0.25 0 rg\n"
            "1 0 0 1 -3.335 8 Tm (A) Tj\n1 0 0 1 -3.335 -3.5 Tm (B) Tj\n1 0 0 1 -3.61 -15 Tm (C) Tj\n"
            "ET\nEMC\nQ\n");
  const pdf::CosDictionary* resources = page_resources(document, 3);
  ASSERT_NE(resources, nullptr);
  EXPECT_NE(resources->get("ExtGState")->as_dictionary()->get("VNGS51"), nullptr);
  EXPECT_NE(resources->get("Font")->as_dictionary()->get("F1"), nullptr) << "the inherited fonts are kept";
  // Page 3 leaked its rectangle, so it was wrapped; page 4 was not.
  EXPECT_EQ(placed(document, 3, "Wrap").size(), 2u);
  EXPECT_EQ(placed(document, 4, "Wrap").size(), 0u);
}

TEST(Watermark, DirectValuesSharedByPagesAreStoredOnce) {
  auto document = two_pages();
  WatermarkSettings settings;
  settings.text = "X";
  ASSERT_TRUE(apply_watermark(document, both, settings, false));
  // The root's direct F1 is copied onto both pages as one object.
  const CosObject* f3 = page_resources(document, 3)->get("Font")->as_dictionary()->get("F1");
  const CosObject* f4 = page_resources(document, 4)->get("Font")->as_dictionary()->get("F1");
  ASSERT_NE(f3->as_reference(), nullptr);
  EXPECT_EQ(*f3->as_reference(), *f4->as_reference());
}

// A call that marks several pages installs each font and opacity state as
// one object that every page refers to; a later call of the same value keeps
// the page's object, and removing one page's marks leaves what another page
// still refers to.
TEST(Watermark, InstalledFontAndStateAreOneObjectPerCall) {
  auto document = two_pages();
  HeaderFooterSettings header;
  header.header = {"", "<<1>>", ""};
  ASSERT_TRUE(apply_header_footer(document, both, header, false, {}));
  const auto entry = [&](std::uint32_t page, const char* category, const char* name) {
    const CosObject* value = page_resources(document, page)->get(category)->as_dictionary()->get(name);
    return value != nullptr && value->as_reference() != nullptr ? *value->as_reference() : pdf::CosObjectId{};
  };
  const pdf::CosObjectId header_font = entry(3, "Font", "VNHelv");
  EXPECT_NE(header_font.number, 0u);
  EXPECT_EQ(entry(4, "Font", "VNHelv"), header_font);
  WatermarkSettings settings;
  settings.text = "X";
  settings.opacity = 0.5;
  ASSERT_TRUE(apply_watermark(document, both, settings, false));
  EXPECT_EQ(entry(3, "Font", "VNHelv"), header_font);
  EXPECT_EQ(entry(4, "Font", "VNHelv"), header_font);
  const pdf::CosObjectId state = entry(3, "ExtGState", "VNGS50");
  EXPECT_EQ(entry(4, "ExtGState", "VNGS50"), state);
  const pdf::SharedObject font = pdf::get_object(document, header_font.number, header_font.generation);
  ASSERT_TRUE(font && font->as_dictionary() != nullptr);
  EXPECT_EQ(pdf::dict_get_name(*font->as_dictionary(), "BaseFont"), "Helvetica");
  EXPECT_EQ(pdf::dict_get_name(*font->as_dictionary(), "Encoding"), "WinAnsiEncoding");
  const std::uint64_t first = 0;
  ASSERT_TRUE(remove_added_marks(document, std::span(&first, 1), MarkKind::Watermark));
  EXPECT_TRUE(placed(document, 3, "Watermark").empty());
  EXPECT_EQ(placed(document, 4, "Watermark").size(), 1u);
  EXPECT_EQ(entry(4, "ExtGState", "VNGS50"), state);
  const pdf::SharedObject kept = pdf::get_object(document, state.number, state.generation);
  ASSERT_TRUE(kept && kept->as_dictionary() != nullptr);
  EXPECT_EQ(*kept->as_dictionary()->get("ca"), CosObject::real(0.5));
  // One page alone gets its own direct dictionaries, as before.
  auto single = two_pages();
  ASSERT_TRUE(apply_watermark(single, std::span(&first, 1), settings, false));
  EXPECT_NE(page_resources(single, 3)->get("Font")->as_dictionary()->get("VNHelv")->as_dictionary(), nullptr);
  EXPECT_NE(page_resources(single, 3)->get("ExtGState")->as_dictionary()->get("VNGS50")->as_dictionary(), nullptr);
}

TEST(Watermark, AutomaticSizeAndPictures) {
  auto document = two_pages("595 842");
  WatermarkSettings settings;
  settings.text = "i";  // 0.222 wide at 1 point: the size stops at 300
  const std::uint64_t first = 0;
  ASSERT_TRUE(apply_watermark(document, std::span(&first, 1), settings, false));
  EXPECT_NE(placed(document, 3, "Watermark")[0].find("/VNHelv 300 Tf"), std::string::npos);
  // Ten x are 5 wide at 1 point: half the A4 diagonal over 5 is 103.1
  // points; a long text stops at 6.
  const struct {
    std::string text, size;
  } sizes[] = {{"xxxxxxxxxx", "/VNHelv 103.101 Tf"}, {std::string(400, 'x'), "/VNHelv 6 Tf"}};
  for (const auto& c : sizes) {
    auto sized = two_pages("595 842");
    settings.text = c.text;
    ASSERT_TRUE(apply_watermark(sized, std::span(&first, 1), settings, false));
    EXPECT_NE(placed(sized, 3, "Watermark")[0].find(c.size), std::string::npos) << placed(sized, 3, "Watermark")[0];
  }

  PlacedPicture form{{7, 0}, 300, 200, false};
  EXPECT_EQ(picture_placement_content(form, 600, 800, 1, 0, 0, 0), "1 0 0 1 300 400 cm\n2 0 0 2 -300 -200 cm\n/VNPic7 Do\n");
  PlacedPicture image{{7, 0}, 300, 200, true};
  EXPECT_EQ(picture_placement_content(image, 600, 800, -1, 0, 10, 0), "1 0 0 1 310 400 cm\n600 0 0 400 -300 -200 cm\n/VNPic7 Do\n");

  settings.picture = image;
  settings.text = "  ";
  settings.behind = true;
  settings.opacity = 7;
  const std::uint64_t second = 1;
  ASSERT_TRUE(apply_watermark(document, std::span(&second, 1), settings, false));
  const std::string mark = placed(document, 4, "Watermark")[0];
  EXPECT_NE(mark.find("/VNGS100 gs\n"), std::string::npos);
  EXPECT_NE(mark.find("/VNPic7 Do\n"), std::string::npos);
  EXPECT_NE(page_resources(document, 4)->get("XObject")->as_dictionary()->get("VNPic7"), nullptr);
  // Behind: first in Contents.
  EXPECT_EQ(placed_stream_kind(document, page_contents_elements(document, {4, 0})[0]), "Watermark");
}

TEST(Watermark, RefusalsLeaveTheDocumentAlone) {
  const struct {
    const char* name;
    WatermarkSettings settings;
    std::vector<std::uint64_t> pages;
    EditError error;
  } cases[] = {
      {"blank text", {.text = " \n "}, {0}, EditError::with_message("type the watermark text first")},
      {"negative size", {.text = "A", .font_size = -1}, {0}, EditError::with_message("invalid watermark settings")},
      {"infinite offset", {.text = "A", .offset_y = INFINITY}, {0}, EditError::with_message("invalid watermark settings")},
      {"Cyrillic", {.text = "\xd0\x96"}, {0},
       EditError::with_message("the standard fonts can't draw \"\xd0\x96\" (U+0416); only Western European characters "
                               "can be added as text for now")},
      {"a page past the end after a good one", {.text = "A"}, {0, 2}, EditError::missing_page(2)},
  };
  for (const auto& c : cases) {
    auto document = two_pages();
    const pdf::SharedObject before = pdf::get_object(document, 3, 0);
    auto result = apply_watermark(document, c.pages, c.settings, false);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(pdf::get_object(document, 3, 0), before) << c.name;
  }
  // Size -0 means automatic; no pages at all is a success that changes nothing.
  auto document = two_pages();
  EXPECT_TRUE(apply_watermark(document, both, {.text = "A", .font_size = -0.0}, false));
  EXPECT_TRUE(apply_watermark(document, {}, {.text = "A"}, false));
}

TEST(Watermark, ReplaceTakesTheOldOneAway) {
  auto document = two_pages();
  ASSERT_TRUE(apply_watermark(document, both, {.text = "one"}, false));
  ASSERT_TRUE(apply_watermark(document, both, {.text = "two"}, true));
  const auto marks = placed(document, 3, "Watermark");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_NE(marks[0].find("(two)"), std::string::npos);
  EXPECT_EQ(remove_added_marks(document, both, MarkKind::Watermark), 2u);
  EXPECT_EQ(page_contents_elements(document, {3, 0}).size(), 1u);
}

TEST(Background, ColourBehindAndBackAgain) {
  auto document = two_pages();
  ASSERT_TRUE(apply_background(document, both, {.colour = {1, 1, 0.8}, .opacity = 0.5}, false));
  const auto marks = placed(document, 3, "Background");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0],
            "q\n/Artifact <</Type /Pagination /Subtype /Background /VNMark /Background>> BDC\n1 0 0 1 0 0 cm\n"
            "/VNGS50 gs\n1 1 0.8 rg\n0 0 612 792 re f\nEMC\nQ\n");
  EXPECT_EQ(placed_stream_kind(document, page_contents_elements(document, {3, 0})[0]), "Background");
  // Opacity NaN draws at 100 percent, -3 at 0; replace leaves one.
  ASSERT_TRUE(apply_background(document, both, {.opacity = NAN}, true));
  EXPECT_NE(placed(document, 4, "Background").at(0).find("/VNGS100 gs"), std::string::npos);
  ASSERT_TRUE(apply_background(document, both, {.opacity = -3}, true));
  EXPECT_NE(placed(document, 4, "Background").at(0).find("/VNGS0 gs"), std::string::npos);
  EXPECT_EQ(placed(document, 4, "Background").size(), 1u);
  EXPECT_EQ(remove_added_marks(document, both, MarkKind::Background), 2u);
  EXPECT_EQ(page_contents_elements(document, {4, 0}).size(), 1u);

  // Pages without a covering fill: the flag changes nothing.
  auto plain = two_pages();
  auto flagged = two_pages();
  ASSERT_TRUE(apply_background(plain, both, {}, false));
  ASSERT_TRUE(apply_background(flagged, both, {.neutralise_backdrop = true}, false));
  for (std::uint32_t page : {3u, 4u}) {
    EXPECT_EQ(pdf::get_object(flagged, page, 0)->as_dictionary()->get("Contents")->as_array()->size(),
              pdf::get_object(plain, page, 0)->as_dictionary()->get("Contents")->as_array()->size());
  }
}

// A page that paints itself white first, with the fill in its second stream.
pdf::CosDocument white_page() {
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] >>",
      stream("1 g"),
      stream("0 0 612 792 re f 0 g 9 9 m 99 99 l S", "/Custom 7"),
  }));
}

const pdf::CosDictionary& stream_dictionary(const pdf::CosDocument& document, const CosObject& element) {
  static pdf::SharedObject keep;
  keep = pdf::resolve_object(document, element);
  return keep->as_stream()->dict;
}

TEST(Background, BackdropFillNeutralisedAndRestored) {
  auto document = white_page();
  const std::vector<std::uint64_t> one = {0};
  ASSERT_TRUE(apply_background(document, one, {.colour = {1, 1, 0.8}, .neutralise_backdrop = true}, false));
  const std::vector<CosObject> elements = page_contents_elements(document, {3, 0});
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(placed_stream_kind(document, elements[0]), "Background");
  EXPECT_EQ(*elements[1].as_reference(), (pdf::CosObjectId{4, 0}));
  const pdf::CosObjectId made = *elements[2].as_reference();
  EXPECT_NE(made, (pdf::CosObjectId{5, 0}));
  EXPECT_EQ(data_of(document, elements[2]), "0 0 612 792 re n 0 g 9 9 m 99 99 l S");
  const pdf::CosDictionary& dict = stream_dictionary(document, elements[2]);
  EXPECT_EQ(pdf::dict_get_integer(dict, "Custom"), 7);
  const pdf::CosDictionary* record = dict.get("VNBackdrop")->as_dictionary();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(pdf::dict_get_integer(*record, "Index"), 1);
  EXPECT_EQ(record->get("Op")->as_string()->bytes, "f");
  content::ContentOperation re;
  re.op = "re";
  re.operands = {CosObject::integer(0), CosObject::integer(0), CosObject::integer(612), CosObject::integer(792)};
  const auto fingerprint = fingerprint_operations(std::span(&re, 1));
  EXPECT_EQ(record->get("Before")->as_string()->bytes, std::string(fingerprint.begin(), fingerprint.end()));
  const pdf::CosArray& was = *record->get("Was")->as_array();
  EXPECT_EQ(was[0], CosObject::integer(5));
  EXPECT_EQ(was[1], CosObject::integer(0));

  // Replacing restores the fill before scanning again: the new copy is made
  // from the page's own stream, which its Was names.
  ASSERT_TRUE(apply_background(document, one, {.neutralise_backdrop = true}, true));
  const std::vector<CosObject> again = page_contents_elements(document, {3, 0});
  ASSERT_EQ(again.size(), 3u);
  const pdf::CosArray& was_again = *stream_dictionary(document, again[2]).get("VNBackdrop")->as_dictionary()->get("Was")->as_array();
  EXPECT_EQ(was_again[0], CosObject::integer(5));

  // Removal gives the page its own streams back, the Was stream reused.
  EXPECT_EQ(remove_added_marks(document, one, MarkKind::Background), 1u);
  const std::vector<CosObject> back = page_contents_elements(document, {3, 0});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(*back[0].as_reference(), (pdf::CosObjectId{4, 0}));
  EXPECT_EQ(*back[1].as_reference(), (pdf::CosObjectId{5, 0}));
}

// Found by fuzzing: a covering fill whose operator carries stray operands
// is left alone, since restoring could put back only the operator; removal
// gives the page its own stream back.
TEST(Background, FillWithStrayOperandsIsLeftAlone) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>",
      stream("1 g 0 0 612 792 re 1 g 0 0 612 12 792 f"),
  }));
  const std::vector<std::uint64_t> one = {0};
  ASSERT_TRUE(apply_background(document, one, {.neutralise_backdrop = true}, false));
  const std::vector<CosObject> elements = page_contents_elements(document, {3, 0});
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(placed_stream_kind(document, elements[0]), "Background");
  EXPECT_EQ(elements[1], CosObject::reference(4, 0));
  EXPECT_EQ(remove_added_marks(document, one, MarkKind::Background), 1u);
  EXPECT_EQ(page_contents_elements(document, {3, 0}), std::vector<CosObject>{CosObject::reference(4, 0)});
}

TEST(Background, RestorationRefusesWhatNoLongerMatches) {
  // A changed fingerprint, or a Was stream whose bytes differ: the first is
  // left as it is, the second gets a new stream with the restored bytes.
  for (const bool change_was : {false, true}) {
    auto document = white_page();
    const std::vector<std::uint64_t> one = {0};
    ASSERT_TRUE(apply_background(document, one, {.neutralise_backdrop = true}, false));
    const std::vector<CosObject> elements = page_contents_elements(document, {3, 0});
    const pdf::CosObjectId made = *elements[2].as_reference();
    if (change_was) {
      pdf::set_object(document, 5, 0, CosObject::stream(pdf::new_flate_stream({}, std::span<const std::uint8_t>())));
    } else {
      pdf::CosObject copy = pdf::clone_object(*pdf::get_object(document, made.number, made.generation));
      pdf::CosDictionary* record = copy.as_stream()->dict.get_mut("VNBackdrop")->as_dictionary();
      pdf::dict_set(*record, "Before", CosObject::string(std::string(32, 'x')));
      pdf::set_object(document, made.number, made.generation, std::move(copy));
    }
    EXPECT_EQ(remove_added_marks(document, one, MarkKind::Background), 1u);
    const std::vector<CosObject> back = page_contents_elements(document, {3, 0});
    ASSERT_EQ(back.size(), 2u);
    if (change_was) {
      EXPECT_NE(*back[1].as_reference(), (pdf::CosObjectId{5, 0}));
      EXPECT_NE(*back[1].as_reference(), made);
      EXPECT_EQ(data_of(document, back[1]), "0 0 612 792 re f 0 g 9 9 m 99 99 l S");
      EXPECT_EQ(stream_dictionary(document, back[1]).get("VNBackdrop"), nullptr);
    } else {
      EXPECT_EQ(*back[1].as_reference(), made);
    }
  }
}

HeaderFooterSettings two_lines() {
  HeaderFooterSettings s;
  s.header = {"", "a\nb", ""};
  s.footer = {"c\nd", "", "<<Bates Number#4#7#P>>"};
  s.font_size = 10;
  s.header_margin = 36;
  s.footer_margin = 36;
  s.left_margin = 72;
  s.right_margin = 72;
  return s;
}

// A page object the tree lists twice is pages 1 and 2 to readers, and the
// page after it page 3 of 3: each mark goes on the page asked for, and on
// page 2 is refused, as it would show on page 1 too.
TEST(Marks, PagesNumberedAsReadersNumberThem) {
  const auto repeated = [] {
    return pdf_testing::open_text(pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        stream("0 0 9 9 re f"),
    }));
  };
  WatermarkSettings watermark;
  watermark.text = "W";
  HeaderFooterSettings header = two_lines();
  header.footer = {"<<1 of n>>", "", ""};
  using Mark = std::function<std::expected<void, EditError>(pdf::CosDocument&, std::span<const std::uint64_t>)>;
  const struct {
    std::string_view kind;
    Mark mark;
  } marks[] = {
      {"Watermark", [&](pdf::CosDocument& d, std::span<const std::uint64_t> p) { return apply_watermark(d, p, watermark, false); }},
      {"Background", [&](pdf::CosDocument& d, std::span<const std::uint64_t> p) { return apply_background(d, p, {}, false); }},
      {"HeaderFooter",
       [&](pdf::CosDocument& d, std::span<const std::uint64_t> p) { return apply_header_footer(d, p, header, false, {2024, 3, 5}); }},
  };
  const std::string refusal = "page 2 is the same page object as page 1: a change to it would show on both";
  const std::vector<std::uint64_t> second = {1}, third = {2};
  for (const auto& m : marks) {
    auto document = repeated();
    ASSERT_FALSE(m.mark(document, second)) << m.kind;
    EXPECT_EQ(m.mark(document, second).error().text(), refusal) << m.kind;
    ASSERT_TRUE(m.mark(document, third)) << m.kind;
    EXPECT_TRUE(placed(document, 3, m.kind).empty()) << m.kind;
    ASSERT_EQ(placed(document, 4, m.kind).size(), 1u) << m.kind;
    if (m.kind == "HeaderFooter") {
      EXPECT_NE(placed(document, 4, m.kind)[0].find("(1 of 3)"), std::string::npos) << placed(document, 4, m.kind)[0];
    }
    const MarkKind kind = m.kind == "Watermark" ? MarkKind::Watermark
                          : m.kind == "Background" ? MarkKind::Background
                                                   : MarkKind::HeaderFooter;
    auto kept = remove_added_marks(document, second, kind);
    ASSERT_FALSE(kept) << m.kind;
    EXPECT_EQ(kept.error().text(), refusal) << m.kind;
    EXPECT_EQ(remove_added_marks(document, third, kind).value_or(0), 1u) << m.kind;
    EXPECT_TRUE(placed(document, 4, m.kind).empty()) << m.kind;
  }
}

TEST(HeaderFooter, BaselinesAndBates) {
  auto document = two_pages();
  HeaderFooterSettings settings = two_lines();
  settings.underline = true;
  ASSERT_TRUE(apply_header_footer(document, both, settings, false, {2024, 3, 5}));
  const auto marks = placed(document, 4, "HeaderFooter");
  ASSERT_EQ(marks.size(), 1u);
  // Header baselines 748 and 736, footer 48 and 36; the Bates number
  // counts from 7 along the given pages.
  EXPECT_EQ(marks[0],
            "q\n/Artifact <</Type /Pagination /Subtype /Header /VNMark /HeaderFooter>> BDC\n1 0 0 1 0 0 cm\n"
            "BT\n/VNHelv 10 Tf\n0 0 0 rg\n"
            "1 0 0 1 303.22 748 Tm (a) Tj\n1 0 0 1 303.22 736 Tm (b) Tj\n"
            "1 0 0 1 72 48 Tm (c) Tj\n1 0 0 1 72 36 Tm (d) Tj\n"
            "1 0 0 1 511.09 36 Tm (P0008) Tj\n"
            "ET\n0 0 0 rg\n"
            "303.22 746.5 5.56 0.6 re f\n303.22 734.5 5.56 0.6 re f\n72 46.5 5 0.6 re f\n72 34.5 5.56 0.6 re f\n"
            "511.09 34.5 28.91 0.6 re f\n"
            "EMC\nQ\n");
  EXPECT_NE(placed(document, 3, "HeaderFooter")[0].find("(P0007)"), std::string::npos);
}

TEST(HeaderFooter, ShrinkFollowsTheOpeningWrapAndGoesWithRemoval) {
  auto document = two_pages();
  HeaderFooterSettings settings = two_lines();
  settings.header = {"h", "", ""};
  settings.footer = {"", "f", ""};
  settings.shrink_content = true;
  ASSERT_TRUE(apply_header_footer(document, both, settings, false, {}));
  // Page 4 is balanced, yet is wrapped so that the shrink has a place.
  for (const std::uint32_t page : {3u, 4u}) {
    const auto elements = page_contents_elements(document, {page, 0});
    ASSERT_EQ(elements.size(), 5u) << page;
    EXPECT_EQ(placed_stream_kind(document, elements[0]), "Wrap");
    // Bands 51 and 49: f = 692/792, across (612 - 612f)/2.
    EXPECT_EQ(data_of(document, elements[1]), "0.8737373737373737 0 0 0.8737373737373737 38.636363636363626 49 cm\n");
    EXPECT_EQ(remove_added_marks(document, std::vector<std::uint64_t>{page - 3u}, MarkKind::HeaderFooter), 2u);
    EXPECT_EQ(page_contents_elements(document, {page, 0}).size(), 1u) << "the page's own Contents are back";
  }
}

// A document of one page for each list of content streams, with the
// entries of each stream's dictionary beside it (empty: none).
pdf::CosDocument pages_of_streams(const std::vector<std::vector<std::pair<std::string, std::string>>>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  std::vector<std::string> streams;
  std::uint32_t next = 3 + static_cast<std::uint32_t>(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    kids += std::to_string(3 + p) + " 0 R ";
    std::string contents = "[";
    for (const auto& [data, entries] : pages[p]) {
      contents += std::to_string(next++) + " 0 R ";
      streams.push_back(stream(data, entries));
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + contents + "] >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
               " /MediaBox [0 0 200 200] >>";
  objects.insert(objects.end(), streams.begin(), streams.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(objects));
}

// The watermark placed after the header follows a fresh reading of the
// Contents the header left, page by page: a reading carried over from the
// header's own must not differ, as on a page whose last stream ends in
// operands without an operator, which take the closing wrap's Q.
TEST(HeaderFooter, WatermarkAfterItReadsTheHeadersResult) {
  const std::vector<std::vector<std::string>> pages = {
      {"q 0 0 9 9 re f Q"},
      {"0 0 9 9 re f"},
      {"/P <</MCID 0>> BDC 0 0 9 9 re f"},
      {"q 0 0 9 9 re f Q 1 2"},
      {"q 0 0 9 9 re f Q", "% open"},
      {"q BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q"},
      {"q %Varnosta\n", "0 0 9 9 re f", "\nQ %Varnosta\n"},
      {"q", "0 0 9 9 re f"},
  };
  std::vector<std::vector<std::pair<std::string, std::string>>> with_entries;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    auto& page = with_entries.emplace_back();
    for (std::size_t s = 0; s < pages[p].size(); ++s) {
      // The seventh page's first and last streams claim to be wrap streams.
      page.emplace_back(pages[p][s], p == 6 && s != 1 ? "/VNMark /Wrap" : "");
    }
  }
  auto document = pages_of_streams(with_entries);
  std::vector<std::uint64_t> all(pages.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  HeaderFooterSettings header;
  header.footer[0] = "{pagina}";
  ASSERT_TRUE(apply_header_footer(document, all, header, false, {}));
  std::vector<std::vector<CosObject>> after_header;
  std::vector<ContentNesting> readings;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    after_header.push_back(page_contents_elements(document, {static_cast<std::uint32_t>(3 + p), 0}));
    readings.push_back(analyse_content_nesting(document, after_header.back()));
  }
  ASSERT_TRUE(apply_watermark(document, all, {.text = "W"}, false));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const std::vector<CosObject>& before = after_header[p];
    const ContentNesting& reading = readings[p];
    std::vector<std::string> want;
    for (const CosObject& e : before) want.push_back(placed_stream_kind(document, e).value_or("-"));
    ASSERT_NE(reading.kind, NestingKind::TooDeep);
    if (reading.kind != NestingKind::Balanced) {
      const std::size_t at = reading.kind == NestingKind::Unbalanced ? 0 : std::min<std::size_t>(reading.start, before.size());
      want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), "Wrap");
      want.push_back("Wrap");
    }
    want.push_back("Watermark");
    std::vector<std::string> got;
    for (const CosObject& e : page_contents_elements(document, {static_cast<std::uint32_t>(3 + p), 0})) {
      got.push_back(placed_stream_kind(document, e).value_or("-"));
    }
    EXPECT_EQ(got, want);
  }
  // The page ending in operands is wrapped twice: the header's closing wrap
  // leaves it unbalanced.
  EXPECT_EQ(readings[3].kind, NestingKind::Unbalanced);
}

// Every page's Contents, stream by stream: its kind and its bytes.
std::vector<std::vector<std::string>> contents_of_pages(const pdf::CosDocument& document, std::size_t count) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t p = 0; p < count; ++p) {
    std::vector<std::string>& page = out.emplace_back();
    for (const CosObject& e : page_contents_elements(document, {static_cast<std::uint32_t>(3 + p), 0})) {
      page.push_back(placed_stream_kind(document, e).value_or("-") + ":" + data_of(document, e));
    }
  }
  return out;
}

// The header's record of the nesting it left against a fresh reading of
// every page's Contents after it, and a watermark that takes the record
// against one that reads every page again. Returns how many pages had a
// record.
std::size_t expect_records_hold(const std::vector<std::vector<std::pair<std::string, std::string>>>& pages,
                                const std::string& name) {
  auto document = pages_of_streams(pages);
  std::vector<std::uint64_t> all(pages.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  HeaderFooterSettings header;
  header.header[1] = "top (of) \\ page";
  header.footer[0] = "<<1>>";
  PlacedNestings left;
  if (!apply_header_footer(document, all, header, false, {}, &left)) {
    EXPECT_EQ(left.size(), 0U) << name;
    return 0;
  }
  std::size_t recorded = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const pdf::CosObjectId page{static_cast<std::uint32_t>(3 + p), 0};
    const std::vector<CosObject> elements = page_contents_elements(document, page);
    if (const ContentNesting* found = left.find(document, page, elements)) {
      ++recorded;
      EXPECT_EQ(*found, analyse_content_nesting(document, elements)) << name << ", page " << p;
    }
  }
  pdf::CosDocument fresh = document;
  const WatermarkSettings watermark{.text = "W"};
  const auto taken = apply_watermark(document, all, watermark, true, &left);
  const auto read = apply_watermark(fresh, all, watermark, true);
  EXPECT_EQ(taken.has_value(), read.has_value()) << name;
  EXPECT_EQ(contents_of_pages(document, pages.size()), contents_of_pages(fresh, pages.size())) << name;
  return recorded;
}

// What the header records of the nesting it leaves is what reading the
// Contents it wrote gives, on pages that leave it to wrap them (with marked
// content open, a comment at the end, a wrap beginning after balanced
// streams), balanced pages, wrap streams of a page's own (before the wrap's
// start and after it), and pages where no record can follow from the first
// reading (damage, dangling operands, an inline image, more than one
// filter, a q stack as deep as the limit allows), where a watermark reads
// the page itself.
TEST(HeaderFooter, RecordedNestingIsWhatReadingTheResultGives) {
  using Streams = std::vector<std::pair<std::string, std::string>>;
  std::string deep;
  for (std::uint64_t i = 0; i <= nesting_marked_limit; ++i) deep += "/P BMC ";
  std::string nested;
  for (std::uint64_t i = 0; i < nesting_save_limit; ++i) nested += "q ";
  for (std::uint64_t i = 0; i < nesting_save_limit; ++i) nested += "Q ";
  const struct {
    const char* name;
    Streams streams;
    bool recorded;
  } cases[] = {
      {"balanced", {{"q 0 0 9 9 re f Q", ""}}, true},
      {"drawn at the top", {{"0 0 9 9 re f", ""}}, true},
      {"marked content left open", {{"/P <</MCID 0>> BDC 0 0 9 9 re f", ""}}, true},
      {"marked content at the top", {{"/P BMC q Q EMC", ""}}, true},
      {"a comment at the end", {{"q 0 0 9 9 re f Q", ""}, {"% open", ""}}, true},
      {"a comment across streams", {{"q Q %a", ""}, {"b\n0 0 9 9 re f", ""}, {"q Q", ""}}, true},
      {"a wrap after balanced streams", {{"q Q", ""}, {"BT ET", ""}}, true},
      {"wraps of its own", {{"q %Varnosta\n", "/VNMark /Wrap"}, {"0 0 9 9 re f", ""}, {"\nQ %Varnosta\n", "/VNMark /Wrap"}},
       true},
      {"wraps of its own after drawing at the top",
       {{"q Q", ""}, {"0 0 9 9 re f", ""}, {"q %Varnosta\n", "/VNMark /Wrap"}, {"BT ET", ""},
        {"\nQ %Varnosta\n", "/VNMark /Wrap"}},
       true},
      {"empty streams", {{"", ""}, {"", ""}}, true},
      {"one hex stream", {{"71 20 51>", "/Filter /ASCIIHexDecode"}}, true},
      {"operands at the end", {{"q 0 0 9 9 re f Q 1 2", ""}}, false},
      {"a q left open", {{"q", ""}, {"0 0 9 9 re f", ""}}, false},
      {"an unterminated string", {{"q (abc", ""}, {"Q) Tj", ""}}, false},
      {"an inline image", {{"q BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q", ""}}, false},
      {"two filters", {{"37313230 35313e>", "/Filter [/ASCIIHexDecode /ASCIIHexDecode]"}}, false},
      {"a q stack at the limit", {{nested + "0 0 9 9 re f", ""}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expect_records_hold({c.streams}, c.name), c.recorded ? 1U : 0U) << c.name;
  }
  // A page nested too deeply refuses the header, which records nothing.
  EXPECT_EQ(expect_records_hold({{{deep, ""}}, {{"q Q", ""}}}, "too deep"), 0U);
}

// Random runs of the pieces of content, cut into streams at random: every
// record the header leaves is what a fresh reading gives.
TEST(HeaderFooter, RecordedNestingHoldsOnRandomContent) {
  const std::vector<std::string> pieces = {
      "q", "Q", "q", "Q", "BT", "ET", "/P BMC", "/P <</MCID 0>> BDC", "EMC", "0 0 1 1 re", "f", "W n", "%c\n", "%",
      "(x)", "(", ")", "1", "/N", "[(a) 1] TJ", " ", "\n", "\r", "Do", "q %Varnosta\n", "\nQ %Varnosta\n", "\nEMC"};
  std::mt19937 random(125);
  std::size_t recorded = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<std::vector<std::pair<std::string, std::string>>> pages(40);
    for (auto& streams : pages) {
      streams.resize(1 + random() % 3);
      const int length = static_cast<int>(random() % 16);
      for (int i = 0; i < length; ++i) {
        auto& [data, entries] = streams[random() % streams.size()];
        data += pieces[random() % pieces.size()];
        if (random() % 2 == 0) data += ' ';
      }
      for (auto& [data, entries] : streams) {
        if (data.starts_with("q %Varnosta\n") || data.starts_with("\nQ %Varnosta\n")) entries = "/VNMark /Wrap";
      }
    }
    recorded += expect_records_hold(pages, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
  EXPECT_GT(recorded, 100U);
}

// The processors this process may use, restored when the guard goes.
class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      held_ = sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneProcessor() {
    if (held_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool held() const { return held_; }

 private:
  cpu_set_t before_{};
  bool held_ = false;
};

// The header, the watermark after it and a watermark alone, on pages whose
// nestings are read ahead on threads, write what they write when each
// placement reads its page itself (one processor: no threads): on random
// content, on two pages that share their stream, on a page listed twice
// (its second placement meets the first one's Contents) and on a stream
// whose filter parameters are another object.
TEST(HeaderFooter, NestingsReadAheadGiveWhatEachPlacementReads) {
  if (base::usable_processors() < 3)
    GTEST_SKIP() << "fewer than three processors: the nestings are not read ahead";
  const std::vector<std::string> pieces = {"q",          "Q", "BT",   "ET",  "/P BMC", "EMC",
                                           "0 0 1 1 re", "f", "%c\n", "(x)", "1"};
  std::mt19937 random(7);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  constexpr std::uint32_t page_count = 40;
  const std::uint32_t first_stream = 3 + page_count;
  std::string kids;
  std::vector<std::string> streams;
  for (std::uint32_t p = 0; p < page_count; ++p) {
    kids += std::to_string(3 + p) + " 0 R ";
    std::string data;
    for (std::uint32_t i = random() % 12; i > 0; --i)
      data += pieces[random() % pieces.size()] + " ";
    // Page 3, listed twice, draws outside any q: its first header wraps
    // it, and the second one must read the wrapped Contents. Page 6 shows
    // page 5's stream; page 9's stream takes its filter's parameters from
    // an object of its own.
    const std::uint32_t shown = p == 6 ? first_stream + 5 : first_stream + p;
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents [" + std::to_string(shown) +
                      " 0 R] >>");
    streams.push_back(p == 9 ? stream("71 20 51>", "/Filter /ASCIIHexDecode /DecodeParms " +
                                                       std::to_string(first_stream + page_count) +
                                                       " 0 R")
                             : stream(p == 3 ? "0 0 9 9 re f" : data));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) +
               " /MediaBox [0 0 200 200] >>";
  objects.insert(objects.end(), streams.begin(), streams.end());
  objects.push_back("<< >>");
  const pdf::CosDocument opened = pdf_testing::open_text(pdf_testing::make_pdf(objects));
  std::vector<std::uint64_t> pages;
  for (std::uint64_t i = 0; i < page_count; ++i) pages.push_back(i);
  pages.insert(pages.begin() + 4, 3);
  HeaderFooterSettings header;
  header.header[1] = "top";
  header.footer[0] = "<<1>>";
  const auto marked = [&](pdf::CosDocument document) {
    std::string out;
    PlacedNestings left;
    out +=
        apply_header_footer(document, pages, header, false, {}, &left) ? "header;" : "no header;";
    pdf::CosDocument alone = document;
    out += apply_watermark(document, pages, {.text = "W"}, false, &left) ? "after;" : "not after;";
    out += apply_watermark(alone, pages, {.text = "V"}, false) ? "alone;" : "not alone;";
    pdf::SaveOptions options;
    options.fixed_id = std::array<std::uint8_t, 16>{};
    for (const pdf::CosDocument* d : {&document, &alone}) {
      const auto saved = pdf::save_document(*d, options);
      out += saved ? std::string(saved->begin(), saved->end()) : saved.error().text();
    }
    return out;
  };
  const std::string ahead = marked(opened);
  std::string each;
  {
    const OneProcessor one;
    ASSERT_TRUE(one.held());
    ASSERT_EQ(base::usable_processors(), 1U);
    each = marked(opened);
  }
  EXPECT_TRUE(ahead.starts_with("header;after;alone;")) << ahead.substr(0, 40);
  EXPECT_TRUE(ahead == each);
}

TEST(HeaderFooter, FontNamesAndLimits) {
  auto taken = two_pages("612 792", "/VNHelv 7 0 R");
  ASSERT_TRUE(apply_header_footer(taken, both, two_lines(), false, {}));
  EXPECT_NE(placed(taken, 3, "HeaderFooter")[0].find("/VNHelv_1 10 Tf"), std::string::npos);
  EXPECT_NE(page_resources(taken, 3)->get("Font")->as_dictionary()->get("VNHelv_1"), nullptr);

  const auto refusal = [](HeaderFooterSettings s, std::span<const std::uint64_t> pages) {
    auto document = two_pages();
    auto result = apply_header_footer(document, pages, s, false, {});
    return result ? std::string() : result.error().text();
  };
  HeaderFooterSettings s = two_lines();
  s.first_page_number = 4294967295U;
  EXPECT_EQ(refusal(s, std::span(both).first(1)), "");
  EXPECT_EQ(refusal(s, both),
            "the header start number 4294967295 leaves no room for 2 pages (page numbers stop at 4294967295)");
  s = two_lines();
  s.footer[2] = "<<Bates Number#6#18446744073709551615>>";
  EXPECT_EQ(refusal(s, std::span(both).first(1)), "");
  EXPECT_EQ(refusal(s, both),
            "the Bates start number 18446744073709551615 leaves no room for 2 pages (Bates numbers stop at "
            "18446744073709551615)");
  s = two_lines();
  s.font_size = 200;
  EXPECT_EQ(refusal(s, both), "");
  for (double bad : {200.5, 0.0}) {
    s.font_size = bad;
    EXPECT_EQ(refusal(s, both), "invalid font size or margins") << bad;
  }
  s = two_lines();
  s.header_margin = -0.0;
  EXPECT_EQ(refusal(s, both), "");
  s.left_margin = -1;
  EXPECT_EQ(refusal(s, both), "invalid font size or margins");
  s = two_lines();
  s.shrink_content = true;
  s.header_margin = 800;
  EXPECT_EQ(refusal(s, both), "the header and footer margins leave no room for the page content to shrink into");
  s = HeaderFooterSettings{};
  EXPECT_EQ(refusal(s, both), "type the header or footer text first");

  const std::vector<std::string> texts = {"x", "<<Bates Number#6#abc>>", "<<Bates Number#6#+12>>"};
  EXPECT_EQ(bates_start_number(texts), 1u);
  EXPECT_EQ(bates_start_number(std::span(texts).subspan(2)), 12u);
  EXPECT_EQ(bates_start_number(std::span(texts).first(1)), std::nullopt);
}

// The bytes allocated since the hooks went in, where the sanitizer's
// allocator can count them.
#if MARKS_COUNT_ALLOCATIONS
std::atomic<std::uint64_t> allocated_bytes{0};
void count_malloc(const volatile void*, std::size_t size) { allocated_bytes += size; }
void count_free(const volatile void*) {}
#endif

// Forty pages under 1 MB of direct Resources from the tree's root take
// marks without a copy of those Resources per page: the marks read them
// where they stand, and the large value is stored once. Beside the same
// pages under a few bytes of Resources, the marks allocate about the 1 MB
// stored once more, not forty copies. Each page opens with a white fill,
// which the background neutralises and its removal restores.
TEST(HeaderFooter, LargeInheritedResourcesAreNotCopiedPerPage) {
#if !MARKS_COUNT_ALLOCATIONS
  GTEST_SKIP() << "counting allocations needs the sanitizer's allocator";
#else
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free) != 0;
  ASSERT_TRUE(installed);
  constexpr int pages = 40;
  std::vector<std::uint64_t> all;
  for (int i = 0; i < pages; ++i) all.push_back(static_cast<std::uint64_t>(i));
  struct Case {
    const char* name;
    std::function<void(pdf::CosDocument&)> mark;
  };
  const std::vector<Case> cases = {
      {"header and watermark",
       [&](pdf::CosDocument& document) {
         HeaderFooterSettings header;
         header.header = {"", "<<1>> of <<n>>", ""};
         WatermarkSettings watermark;
         watermark.text = "X";
         EXPECT_TRUE(apply_header_footer(document, all, header, false, {}));
         EXPECT_TRUE(apply_watermark(document, all, watermark, false));
       }},
      {"background over the white fill, then removed",
       [&](pdf::CosDocument& document) {
         EXPECT_TRUE(apply_background(document, all, {.colour = {1, 1, 0.8}, .neutralise_backdrop = true}, false));
         const std::vector<CosObject> elements = page_contents_elements(document, {4, 0});
         EXPECT_TRUE(elements.size() == 2 && stream_dictionary(document, elements[1]).get("VNBackdrop") != nullptr)
             << "the fill was not neutralised";
         EXPECT_EQ(remove_added_marks(document, all, MarkKind::Background), static_cast<std::uint64_t>(pages));
         EXPECT_EQ(page_contents_elements(document, {4, 0}), std::vector<CosObject>{CosObject::reference(3, 0)})
             << "the fill was not restored";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marked_megabytes = [&](std::size_t filler) {
      std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
      std::string kids;
      for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
      bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                       " /MediaBox [0 0 612 792] /Resources << /Properties << /P0 (" + std::string(filler, 'x') +
                       ") >> >> >>");
      bodies.push_back(stream("1 g 0 0 612 792 re f"));
      for (int i = 0; i < pages; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents [3 0 R] >>");
      auto document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
      const std::uint64_t before = allocated_bytes;
      c.mark(document);
      const double megabytes = static_cast<double>(allocated_bytes - before) / (1 << 20);
      const CosObject* first = page_resources(document, 4)->get("Properties");
      const CosObject* last = page_resources(document, 3 + pages)->get("Properties");
      EXPECT_TRUE(first != nullptr && last != nullptr && first->as_reference() != nullptr &&
                  last->as_reference() != nullptr && *first->as_reference() == *last->as_reference());
      return megabytes;
    };
    const double small = marked_megabytes(8);
    const double large = marked_megabytes(1 << 20);
    // A copy per page would be 40 MB more and over.
    EXPECT_LT(large - small, 10) << small << " MB beside " << large << " MB";
  }
#endif
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// Thai in a watermark and a footer: drawn with the shaped Type 3 fonts of
// the built-in Thai face, and read back by pdftotext as typed.
TEST(ThaiMarks, WatermarkAndFooterReadBack) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  if (!fonts::build_has_font_checkout()) GTEST_SKIP() << "built without the Thai face";
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";  // sawatdi
  auto document = two_pages();
  ASSERT_TRUE(apply_watermark(document, both, {.text = "Draft " + thai, .rotation = 0}, false));
  HeaderFooterSettings footer;
  footer.footer[1] = thai + " <<1>>";
  footer.font_size = 12;
  footer.footer_margin = 30;
  ASSERT_TRUE(apply_header_footer(document, both, footer, false, MarkDate{2024, 1, 1}));
  const std::vector<std::string> marks = placed(document, 3, "Watermark");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_NE(marks.front().find("/VNTh"), std::string::npos) << marks.front();
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(bytes);
  base_testing::TempDir dir;
  const std::string path = (dir.path() / "thai.pdf").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const auto text = base_testing::run_command("pdftotext -f 2 -l 2 " + base_testing::shell_quote(path) + " -");
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("Draft " + thai), std::string::npos) << text.output;
  EXPECT_NE(text.output.find(thai + " 2"), std::string::npos) << text.output;
  EXPECT_EQ(base_testing::run_command("qpdf --check " + base_testing::shell_quote(path)).status, 0);
}

}  // namespace
}  // namespace varnosta::edit
