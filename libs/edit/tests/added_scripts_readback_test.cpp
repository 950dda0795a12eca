// Shaped added text read back by Poppler: Thai, Arabic and Hebrew items come
// out of pdftotext in the order they were typed; Thai through its
// ActualText, right-to-left lines from their glyphs, which stand in visual
// order and which Poppler puts back in reading order.
#include "edit/added/store.hpp"

#include "base/utf8.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "script_faces_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace varnosta::edit {
namespace {

TEST(AddedTextLayout, ShapedScriptsReadBackInLogicalOrder) {
  edit_testing::ScriptFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  if (::testing::Test::IsSkipped()) return;
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));
  const struct {
    const char* text;
    double top;
  } items[] = {
      {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", 700},  // Thai, with marks above and below
      {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645", 600},             // Arabic, two words, joined forms
      {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 500},             // Hebrew, two words
  };
  for (const auto& item : items) {
    AddedText t;
    t.text = item.text;
    t.rect = {72, item.top - 100, 400, item.top};
    t.size = 14;
    auto added = add_added_item(document, 0, {t, 0, {}});
    ASSERT_TRUE(added) << item.text << ": " << added.error().text();
  }
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  const base_testing::TempDir dir("added-scripts");
  const auto file = dir.path() / "scripts.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                              static_cast<std::streamsize>(saved->size()));
  for (const auto& item : items) {
    SCOPED_TRACE(item.text);
    // Each item's own band of the page, so that the lines cannot mix.
    const std::string command = "pdftotext -q -x 0 -y " + std::to_string(static_cast<int>(792 - item.top)) +
                                " -W 612 -H 100 " + base_testing::shell_quote(file.string()) + " -";
    const auto r = base_testing::run_command(command, 60);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string text = r.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' ')) text.pop_back();
    // Poppler marks a right-to-left line with U+202B and U+202C around it.
    const std::string embedding = "\u202B", pop = "\u202C";
    if (text.starts_with(embedding) && text.ends_with(pop)) {
      text = text.substr(embedding.size(), text.size() - embedding.size() - pop.size());
    }
    EXPECT_EQ(text, item.text);
  }
}

}  // namespace
}  // namespace varnosta::edit
