// Every font of the shared corpus reads without a fault and within its
// budget: the font model, its codes, text and encoding, and its embedded
// program returned for reuse.
#include "fonts/font_program.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/parsed_font.hpp"

#include "../font_fixtures.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

TEST(CorpusFonts, EveryFontReads) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t files = 0;
  std::size_t fonts = 0;
  std::size_t programs = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!file.is_pdf()) continue;
    const std::filesystem::path path = base_testing::corpus_path(file);
    const auto bytes = read_bytes(path);
    EXPECT_TRUE(bytes) << path;
    // An unreadable file is recorded as a failure, yet the loop goes on so that the remaining
    // files are still tested.
    if (!bytes) continue;
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(*bytes),
                                       pdf::SecurityCredentials::none());
    // A document that does not open without credentials is skipped, not failed; the minimum counts
    // at the end keep such skips from emptying the test.
    if (!document) continue;
    ++files;
    const auto start = std::chrono::steady_clock::now();
    // One budget serves all fonts of a document, for both the font model and the embedded program,
    // so their decoding costs add up.
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    for (const std::uint32_t number : pdf::list_object_numbers(*document)) {
      // Holding the object here matters because dict below points into it.
      const pdf::SharedObject object =
          pdf::get_object(*document, number, pdf::object_generation(*document, number));
      const pdf::CosDictionary* dict = object->as_dictionary();
      // Descendant CID fonts also carry the type Font, so they are read and counted in their own
      // right.
      if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font")) continue;
      ++fonts;
      const PdfFont font = read_pdf_font(*document, *dict, budget);
      std::string shown;
      // All 256 byte values go in, in order. A font with two-byte codes would see them in pairs,
      // such as 0x0001 and 0x0203.
      for (std::uint32_t c = 0; c < 256; ++c) shown.push_back(static_cast<char>(c));
      double width = 0;
      for (const CharCode& code : split_char_codes(font, shown)) width += font_code_width(font, code.code);
      // One NaN width makes the whole sum NaN, so checking the total covers every code.
      EXPECT_FALSE(std::isnan(width)) << path << " " << font.name;
      const std::string text = decode_font_text(font, shown);
      (void)encode_text_for_font(font, text);
      // Having no program to return is no failure, but one that is returned must parse.
      if (auto program = read_embedded_font_program(*document, *dict, budget)) {
        ++programs;
        EXPECT_TRUE(ParsedFont::parse(*program)) << path << " " << font.name;
      }
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock starts after opening, so the limit covers only the work on objects and fonts.
    EXPECT_LT(seconds, 120) << path;
  }
  EXPECT_GE(files, 100u);
  EXPECT_GE(fonts, 200u);
  EXPECT_GE(programs, 50u);
  std::printf("%zu files, %zu fonts, %zu programs\n", files, fonts, programs);
}

}  // namespace
}  // namespace varnosta::fonts
