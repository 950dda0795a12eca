// Image export over the corpus images (heavy): every image that the export
// hands out as "jpg" equals the file `pdfimages -all` writes for it.
#include "create/image_export.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace pdf = varnosta::pdf;
using varnosta::create::extract_image_by_id;

// Compares byte for byte rather than by pixels: a JPEG handed out as "jpg" should be the stored
// stream itself, which is also what `-all` writes. Files that pdfimages or the opener can't take
// are passed over, and so are images exported in another format.
TEST(ImageExportCorpus, HeavyJpegsEqualPdfimages) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  int compared = 0;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.plain() || !file.is_pdf() || base_testing::poppler_hangs_on(file)) continue;
    const fs::path path = base_testing::corpus_path(file);
    const auto list = base_testing::run_command("pdfimages -list " + base_testing::shell_quote(path.string()), 60,
                                                base_testing::ErrorOutput::discarded);
    // The spaces around the word matter: they match the listing's encoding column and not a path
    // or a longer word.
    if (list.status != 0 || list.output.find(" jpeg ") == std::string::npos) continue;
    auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(base_testing::read_file_bytes(path)),
                                     pdf::SecurityCredentials::none());
    if (!opened) continue;
    base_testing::TempDir dir;
    if (base_testing::run_command("pdfimages -all " + base_testing::shell_quote(path.string()) + " " +
                                      base_testing::shell_quote((dir.path() / "i").string()),
                                  120, base_testing::ErrorOutput::discarded)
            .status != 0) {
      continue;
    }
    std::istringstream lines(list.output);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string page, number, type, w, h, colour, comp, bpc, enc, interp, object, generation;
      // The rule of dashes under the table's heading is one long word, so reading twelve words
      // from it fails and the line is dropped. The heading itself has enough words and is caught
      // below by its first word, "page".
      if (!(words >> page >> number >> type >> w >> h >> colour >> comp >> bpc >> enc >> interp >> object >> generation)) continue;
      if (type != "image" || enc != "jpeg" || page == "page") continue;
      // Inline images have no object number.
      if (object.find_first_not_of("0123456789") != std::string::npos ||
          generation.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      char stem[16];
      // Number 7 becomes "i-007.jpg", the name pdfimages gives it for the prefix "i" used above.
      std::snprintf(stem, sizeof stem, "i-%03d.jpg", std::stoi(number));
      const fs::path theirs = dir.path() / stem;
      if (!fs::exists(theirs)) continue;
      // A new budget for each image, so that a file with many pictures doesn't run out part of the
      // way through.
      auto budget = pdf::default_decode_budget();
      auto ours = extract_image_by_id(*opened, {static_cast<std::uint32_t>(std::stoul(object)),
                                                static_cast<std::uint16_t>(std::stoul(generation))},
                                      budget);
      if (!ours || ours->format != "jpg") continue;
      EXPECT_EQ(ours->bytes, base_testing::read_file_bytes(theirs)) << file.path << " image " << number;
      ++compared;
    }
  }
  std::printf("JPEG images compared: %d\n", compared);
  // Every skip above is silent, so without this floor the test would pass when nothing had been
  // compared.
  EXPECT_GE(compared, 10);
}

}  // namespace
