/*
 * Compares CFF outlines and advances with FreeType's for two sources of fonts: installed OpenType
 * faces and the programs that mutool extracts from corpus PDFs. Both tests hand bare CFF bytes to
 * compare_program, which adds to the caller's totals and collects differences as text, so that one
 * run reports them all. The minimum totals at the end keep a test from passing because it found
 * hardly any fonts.
 */
#include "../cff_compare_support.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovrin::interpret {
namespace {

namespace fs = std::filesystem;

// Our CFF outlines and advances beside FreeType's for every glyph of `bytes`
// (bare CFF); counts go to the totals, differences to `bad`.
void compare_program(const std::string& what, const std::vector<std::uint8_t>& bytes, std::size_t& programs,
                     std::size_t& glyphs, std::vector<std::string>& bad) {
  const FontBlob ours = open_cff_program(FontData::owned(bytes));
  const testing::FreeTypeFace face(bytes);
  // A program that both sides refuse counts as agreement and leaves the totals alone; it is a
  // difference only when FreeType accepts what we reject.
  if (!ours) {
    if (face.ok()) bad.push_back(what + ": FreeType opens it, we do not");
    return;
  }
  ++programs;
  std::vector<std::string> differences;
  glyphs += testing::compare_cff_with_freetype(*ours, bytes, differences);
  for (const auto& d : differences) bad.push_back(what + ": " + d);
}

// Every CFF face of fonts-texgyre and fonts-urw-base35.
TEST(CffHeavy, SystemFacesEqualFreeTypes) {
  const fs::path dirs[] = {"/usr/share/texmf/fonts/opentype/public/tex-gyre", "/usr/share/fonts/opentype/urw-base35"};
  std::size_t programs = 0, glyphs = 0;
  std::vector<std::string> bad;
  for (const fs::path& dir : dirs) {
    TOLVANESK_REQUIRE(fs::is_directory(dir), dir.string());
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".otf") continue;
      const auto sfnt = open_opentype_program(FontData::owned(base_testing::read_file_bytes(entry.path())), 0);
      // The .otf extension does not promise CFF outlines, so the table is checked before it is
      // dereferenced below.
      ASSERT_TRUE(sfnt && sfnt->cff_table()) << entry.path();
      // Only the CFF table goes on to the comparison, copied out of its OpenType wrapper, because
      // compare_program expects bare CFF.
      const auto table = sfnt->cff_table()->data().bytes();
      compare_program(entry.path().filename().string(), {table.begin(), table.end()}, programs, glyphs, bad);
    }
  }
  EXPECT_GE(programs, 60u);
  EXPECT_GE(glyphs, 50000u);
  EXPECT_TRUE(bad.empty()) << bad.size() << " differences: " << ::testing::PrintToString(bad);
}

// The CFF programs of the corpus (Type 1C and CID-keyed, as mutool extracts
// them) beside FreeType's reading of the same bytes.
TEST(CffHeavy, CorpusProgramsEqualFreeTypes) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t programs = 0, glyphs = 0;
  std::vector<std::string> bad;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.plain()) continue;
    // A new directory for each file keeps the programs of one PDF from being counted again under
    // the next.
    const base_testing::TempDir dir("cff-heavy");
    // mutool extract writes into the working directory, hence the cd; with && nothing is extracted
    // if that fails. A relative corpus path would be resolved from the temporary directory.
    const std::string command = "cd " + base_testing::shell_quote(dir.path().string()) + " && mutool extract " +
                                base_testing::shell_quote(base_testing::corpus_path(file).string());
    (void)base_testing::run_command(command, 60, base_testing::ErrorOutput::discarded);
    // The exit status is ignored, so whatever mutool wrote before an error is still compared.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().extension() != ".cff") continue;
      compare_program(file.path + " " + entry.path().filename().string(), base_testing::read_file_bytes(entry.path()),
                      programs, glyphs, bad);
    }
  }
  EXPECT_GE(programs, 3u);  // the corpus holds few CFF programs
  EXPECT_GE(glyphs, 60u);
  EXPECT_TRUE(bad.empty()) << programs << " programs, " << glyphs << " glyphs; " << bad.size()
                           << " differences: " << ::testing::PrintToString(bad);
}

}  // namespace
}  // namespace tovrin::interpret
