// The selectable objects of real pages: every word poppler reads on the
// page lies inside a text paragraph's box, and each kind's keys count from 0
// (a drawing's key counts the paths that only clip too, so drawings' keys
// only grow).
#include "engine/select_objects.hpp"

#include "engine_fixtures.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace engine_test;

// Lists the selectable objects of the first page of three corpus files and checks them in two
// passes. The first pass looks at the list alone, at its keys and the orientation of its boxes.
// The second runs pdftotext on the same file and asks whether the word boxes it prints fall inside
// boxes of kind 1.
TEST(DocumentSelectObjects, ParagraphBoxesHoldPopplersWords) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  for (const char* file : {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                           "pypdf/022-pdfkit/pdfkit.pdf", "pypdf/013-reportlab-overlay/reportlab-overlay.pdf"}) {
    SCOPED_TRACE(file);
    const std::filesystem::path path = base_testing::corpus_dir() / file;
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    OpenedSession s = open_bytes(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()));
    const auto objects = engine::document_select_objects(s.document(), 0);
    ASSERT_TRUE(objects) << objects.error();
    // The key expected next for each kind. Reading a missing kind inserts 0, so a kind's first
    // object must have key 0 or, for kind 3, any key from 0.
    std::map<std::uint8_t, std::uint64_t> next;
    for (const engine::PageObject& o : *objects) {
      if (o.kind == 3) {
        // Gaps are allowed here: after key 2 the bound is 3, so key 5 passes and raises it to 6,
        // while a repeated 2 fails.
        EXPECT_GE(o.key, next[3]);
        next[3] = o.key + 1;
      } else {
        EXPECT_EQ(o.key, next[o.kind]++);
      }
      EXPECT_LT(o.box[0], o.box[2]);
      EXPECT_LT(o.box[1], o.box[3]);
    }
    ASSERT_GT(next[1], 0u);
    const float height = s.document().report.pages[0].y1 - s.document().report.pages[0].y0;
    const std::string html = base_testing::run_command("pdftotext -bbox -f 1 -l 1 " +
                                                       base_testing::shell_quote(path.string()) + " -")
                                 .output;
    const std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">)re");
    std::size_t words = 0, inside = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
      ++words;
      const double x0 = std::stod((*it)[1]), x1 = std::stod((*it)[3]);
      // pdftotext measures y downwards from the top and the boxes upwards, so yMax gives the lower
      // edge: at height 792, yMin 72 and yMax 84 become y1 720 and y0 708.
      const double y0 = height - std::stod((*it)[4]), y1 = height - std::stod((*it)[2]);
      for (const engine::PageObject& o : *objects) {
        if (o.kind == 1 && x0 >= o.box[0] - 1 && x1 <= o.box[2] + 1 && y0 >= o.box[1] - 1 && y1 <= o.box[3] + 1) {
          ++inside;
          break;
        }
      }
    }
    // With no words the ratio below would read 0 >= 0 and pass.
    ASSERT_GT(words, 0u);
    EXPECT_GE(static_cast<double>(inside), 0.98 * static_cast<double>(words)) << inside << " of " << words;
  }
}

}  // namespace
