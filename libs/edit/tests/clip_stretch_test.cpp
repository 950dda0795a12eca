// Stretching a clipping rectangle downwards: the refusals, the four ways a
// rectangle can lie, the untouched bytes around its `re`, and the page as
// poppler renders it afterwards.
#include "edit/clip_stretch.hpp"

#include "edit/content_core.hpp"
#include "page_fixture.hpp"
#include "pdf/full_save.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::page_document;

std::string page_content(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  auto parts = read_page_content(document, page->dictionary);
  std::string out;
  for (const ContentPart& part : *parts) out += std::string(part.data.begin(), part.data.end());
  return out;
}

TEST(ClipStretch, RefusalsLeaveThePageAsItWas) {
  const std::string clip = "q 100 100 200 50 re W n 0 0 1 rg 0 0 612 792 re f Q";
  struct Case {
    std::string content;
    std::vector<std::uint64_t> selection;
    double amount;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {clip, {0}, 0, "the stretch must be finite and positive"},
      {clip, {0}, -1, "the stretch must be finite and positive"},
      {clip, {0}, 1e9 + 1, "the stretch must be finite and positive"},
      {clip, {0}, nan, "the stretch must be finite and positive"},
      {clip, {0}, std::numeric_limits<double>::infinity(), "the stretch must be finite and positive"},
      {clip, {0, 0}, 5, "a clip was selected more than once"},
      {clip, {2}, 5, "a selected clip no longer exists"},
      {clip, {1}, 5, "only an upright rectangular clip can stretch"},  // the filled page, no clip
      {"q 100 100 200 50 re 10 10 m 20 20 l W n Q", {0}, 5, "only an upright rectangular clip can stretch"},
      {"q 100 100 m 300 100 l 300 150 l h W n Q", {0}, 5, "only an upright rectangular clip can stretch"},
      {"q 0 1 -1 0 400 0 cm 100 100 200 50 re W n Q", {0}, 5, "only an upright rectangular clip can stretch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + " / " + std::to_string(c.amount));
    pdf::CosDocument document = page_document(c.content);
    const std::string before = page_content(document);
    const auto r = stretch_clip(document, 0, c.selection, c.amount);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(page_content(document), before);
  }
}

TEST(ClipStretch, LowestSideMovesDownAndNothingElseChanges) {
  struct Case {
    const char* before;  // the clip's matrix and rectangle
    double amount;
    const char* after;
  };
  const Case cases[] = {
      {"100 100 200 50 re", 20, "100 80 200 70 re"},
      {"100 150 200 -50 re", 20, "100 150 200 -70 re"},        // a negative height keeps y
      {"1 0 0 -1 0 792 cm 100 100 200 50 re", 20, "100 100 200 70 re"},  // flipped: grows at y + h
      {"1 0 0 -1 0 792 cm 100 150 200 -50 re", 20, "100 170 200 -70 re"},
      {"2 0 0 2 0 0 cm 50 50 100 25 re", 20, "50 40 100 35 re"},  // page points become user units
      {"100 100 200 50 re", 1e9, "100 -999999900 200 1000000050 re"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string head = std::string("0 0 1 rg q ") + c.before;
    const std::string tail = " W n 0 0 612 792 re f Q 1 0 0 rg 5 5 10 10 re f";
    pdf::CosDocument document = page_document(head + tail);
    const std::uint64_t clip = 0;
    ASSERT_TRUE(stretch_clip(document, 0, std::span(&clip, 1), c.amount));
    const std::string content = page_content(document);
    EXPECT_NE(content.find(c.after), std::string::npos) << content;
    // The bytes before the clip's rectangle and after its `re` stay.
    const std::string_view before(c.before);
    const std::size_t cm = before.find("cm ");
    const std::string prefix = "0 0 1 rg q " + std::string(cm == std::string_view::npos ? "" : before.substr(0, cm + 3));
    EXPECT_TRUE(content.starts_with(prefix)) << content;
    EXPECT_TRUE(content.ends_with(tail)) << content;
  }
}

TEST(ClipStretch, PopplerPaintsTheStretchedClip) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // A blue page clipped to 100..300 × 100..150; stretched by 60 the clip
  // reaches down to 40.
  pdf::CosDocument document = page_document("q 100 100 200 50 re W n 0 0 1 rg 0 0 612 792 re f Q");
  const std::uint64_t clip = 0;
  ASSERT_TRUE(stretch_clip(document, 0, std::span(&clip, 1), 60));
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(bytes);
  base_testing::TempDir dir;
  const std::string path = (dir.path() / "stretched.pdf").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  // One pixel a point; rows count from the top (792 - y).
  const auto pixel = [&](int x, int y) {
    const auto r = base_testing::run_command("pdftoppm -r 72 -x " + std::to_string(x) + " -y " +
                                             std::to_string(792 - y) + " -W 1 -H 1 " +
                                             base_testing::shell_quote(path) + " | tail -c 3 | od -An -tu1");
    return r.output;
  };
  const std::string blue = pixel(200, 125);
  EXPECT_NE(blue.find("255"), std::string::npos) << blue;
  EXPECT_EQ(pixel(200, 50), blue);       // inside the stretched part
  EXPECT_NE(pixel(200, 30), blue);       // below it, still clipped away
  EXPECT_NE(pixel(200, 160), blue);      // above the clip, as before
}

}  // namespace
}  // namespace varnosta::edit
