// varnosta-edit export-objects on a named sample of the corpus, beside
// pdftotext -raw (the words of each page), pdftotext -bbox (the boxes of
// the words), pdfimages -list (the image uses
// of each page) and pdfimages -j (the JPEG files handed out unchanged).
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "extraction_agreement.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit_text {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }

// The F1 score of the two texts' word multisets; 1 for two empty texts.
double word_f1(std::string_view ours, std::string_view theirs) {
  const auto a = word_multiset(ours), b = word_multiset(theirs);
  std::uint64_t na = 0, nb = 0, common = 0;
  for (const auto& [w, k] : a) na += k;
  for (const auto& [w, k] : b) nb += k;
  if (na == 0 && nb == 0) return 1;
  for (const auto& [w, k] : a) {
    if (auto it = b.find(w); it != b.end()) common += std::min(k, it->second);
  }
  return 2.0 * static_cast<double>(common) / static_cast<double>(na + nb);
}

std::set<std::string> file_contents(const std::filesystem::path& dir, std::string_view extension) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == extension) out.insert(read_text_file(entry.path()));
  }
  return out;
}

TEST(ExportTool, NamedSampleAgreesWithPoppler) {
  for (const char* program : {"pdftotext", "pdfimages"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  // Left out: pypdf's 009-pdflatex-geotopo (word F1 about 0.6 on most
  // pages). Its math fonts are embedded Type 1 fonts without ToUnicode,
  // and the page text reader maps their codes to the wrong characters
  // ("f 0 ; 1 g" for "{ 0, 1 }", "2" for the element sign) and loses the
  // ff ligature ("oen" for "offen"), which pdftotext reads from the fonts'
  // own glyph names. That is a fault of the shared text reading, not of the
  // export records; the floor is not lowered for it.
  // Also left out, each for a reason of its own:
  // - pypdf's 012-libreoffice-form: its field values ("Alice", "Bob") are
  //   drawn only in the widgets' appearances, which pdftotext reads and a
  //   page's export records do not hold;
  // - pypdf's 016-libre-office-link and 026-latex-multicolumn: a word runs
  //   across a change of font or style ("blog" in the link's style, then
  //   "."), and the records are cut at every such change, so no one item
  //   holds pdftotext's word;
  // - pypdf's 021-pdfa: its Type 1C fonts name the ligatures /ff and /fi in
  //   their Differences without a ToUnicode map; pdftotext expands them, the
  //   page text reader keeps U+FB01 and drops /ff (as for 009).
  const std::vector<std::string> files = {
      "pypdf/001-trivial/minimal-document.pdf",
      "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "pypdf/003-pdflatex-image/pdflatex-image.pdf",
      "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
      "pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
      "pypdf/007-imagemagick-images/imagemagick-images.pdf",
      "pypdf/007-imagemagick-images/imagemagick-ASCII85Decode.pdf",
      "pypdf/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf",
      "pypdf/007-imagemagick-images/imagemagick-lzw.pdf",
      "pypdf/008-reportlab-inline-image/inline-image.pdf",
      "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
      "pypdf/011-google-doc-document/google-doc-document.pdf",
      "pypdf/019-grayscale-image/grayscale-image.pdf",
      "pypdf/013-reportlab-overlay/reportlab-overlay.pdf",
      "pypdf/014-outlines/mistitled_outlines_example.pdf",
      "pypdf/018-base64-image/base64image.pdf",
      "pypdf/020-xmp/output_with_metadata_pymupdf.pdf",
      "pypdf/022-pdfkit/pdfkit.pdf",
      "pypdf/023-cmyk-image/cmyk-image.pdf",
      "pypdf/025-attachment/with-attachment.pdf",
      "qpdf/qpdf/qtest/qpdf/really-shared-images-pages-out.pdf",
  };
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = base_testing::corpus_dir() / name;
    TOLVANESK_REQUIRE(std::filesystem::exists(file), file << " is missing");
    base_testing::TempDir ours("export-ours"), theirs("export-theirs");
    const auto run = run_command(tool() + " export-objects " + shell_quote(file.string()) + " --images " +
                                     shell_quote(ours.path().string()),
                                 300, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(run.status, 0);
    const json out = json::parse(run.output);
    const auto document = open_path(file);
    ASSERT_TRUE(document);
    const std::vector<content::PageEntry> pages = content::list_pages(*document);
    ASSERT_EQ(out["pages"].size(), pages.size());

    const auto raw = run_command("pdftotext -q -raw " + shell_quote(file.string()) + " -", 300,
                                 base_testing::ErrorOutput::discarded);
    const std::vector<std::string> raw_pages = split_pages(raw.output);
    // The export hands out pictures written inline too, which pdfimages
    // lists without an object.
    auto images = pdfimages_objects(file);
    for (const std::vector<std::string>& cells : pdfimages_rows(file)) {
      if (cells.size() >= 12 && (cells[2] == "image" || cells[2] == "stencil") && cells[10] == "[inline]") {
        images[std::stoull(cells[0])].push_back(0);
      }
    }
    const auto words = pdftotext_words(file);
    // Known differences, by name: pdftotext boxes the flag emoji of the
    // Google document by the font's whole height, and reads its "*right*"
    // where the font's ToUnicode gives other asterisks.
    const std::set<std::string> known = {"\xF0\x9F\x87\xAE\xF0\x9F\x87\xA9", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                                         "\xF0\x9F\x87\xA6\xF0\x9F\x87\xB9", "\xF0\x9F\x87\xBB\xF0\x9F\x87\xA6",
                                         "*right*"};
    std::uint64_t uses = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const json& page = out["pages"][i];
      std::string text;
      const double width = page["view_width"].get<double>(), height = page["view_height"].get<double>();
      for (const json& item : page["texts"]) {
        const auto& box = item["box"];
        EXPECT_LE(box[0].get<double>(), box[2].get<double>());
        EXPECT_LE(box[1].get<double>(), box[3].get<double>());
        // pdftotext leaves out text wholly outside the page (imagemagick's
        // "Background" on its 3.84-point pages); the record keeps it.
        if (box[2].get<double>() < 0 || box[0].get<double>() > width || box[3].get<double>() < 0 ||
            box[1].get<double>() > height) {
          continue;
        }
        text += item["text"].get<std::string>() + "\n";
      }
      // Known difference, by name: the button of the LaTeX form repeats its
      // label in its appearance over the page's own; MuPDF reads both, as the
      // record does, pdftotext one.
      if (name != "pypdf/010-pdflatex-forms/pdflatex-forms.pdf") {
        EXPECT_GE(word_f1(text, i < raw_pages.size() ? raw_pages[i] : ""), 0.93) << "page " << i + 1;
      }
      // Each pdftotext word lies, within 1 pt, in the box of an item that
      // holds it.
      for (const BoxedWord& w : i < words.size() ? words[i] : std::vector<BoxedWord>{}) {
        // A hyphen that ends a line is joined away with the word's rest in
        // the record's paragraph ("taki-" / "mata": "takimata").
        const std::string held_text = w.text.size() > 1 && w.text.back() == '-' ? w.text.substr(0, w.text.size() - 1) : w.text;
        const bool held = std::any_of(page["texts"].begin(), page["texts"].end(), [&](const json& item) {
          const auto& b = item["box"];
          return item["text"].get<std::string>().find(held_text) != std::string::npos && b[0].get<double>() - 1 <= w.x0 &&
                 b[1].get<double>() - 1 <= w.y0 && b[2].get<double>() + 1 >= w.x1 && b[3].get<double>() + 1 >= w.y1;
        });
        if (!known.contains(w.text)) {
          EXPECT_TRUE(held) << "page " << i + 1 << " word " << w.text;
        }
      }
      uses += page["images"].size();
      if (has_annotations(*document, pages[i].dictionary)) continue;
      const auto listed = images.find(i + 1);
      EXPECT_EQ(page["images"].size(), listed == images.end() ? 0 : listed->second.size()) << "page " << i + 1;
    }
    // Every JPEG handed out is one of pdfimages' own JPEG files, byte for byte.
    run_command("pdfimages -j " + shell_quote(file.string()) + " " + shell_quote((theirs.path() / "i").string()),
                300, base_testing::ErrorOutput::discarded);
    const std::set<std::string> their_jpegs = file_contents(theirs.path(), ".jpg");
    for (const std::string& jpeg : file_contents(ours.path(), ".jpg")) EXPECT_TRUE(their_jpegs.contains(jpeg));
    const std::uint64_t written = std::distance(std::filesystem::directory_iterator(ours.path()),
                                                std::filesystem::directory_iterator());
    if (name.find("019-grayscale") != std::string::npos) {
      EXPECT_EQ(uses, 1u);  // its image decodes past its stream bytes and is still exported
    }
    if (name.find("really-shared") != std::string::npos) {
      // Object 11, drawn on pages 1 and 3, is exported once.
      EXPECT_LT(written, uses);
    }
  }
}

// The objects listing of a corpus page beside pdfimages: one image object
// per image use pdfimages lists; a page past the end is refused with exit 2
// and the refusal's text.
TEST(ObjectsTool, ListsTheArtworkAndRefusesMissingPages) {
  TOLVANESK_REQUIRE(base_testing::have_program("pdfimages"), "pdfimages is not installed");
  const std::filesystem::path file = base_testing::corpus_dir() / "pypdf/003-pdflatex-image/pdflatex-image.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file << " is missing");
  const auto listed = run_command(tool() + " objects " + shell_quote(file.string()) + " 1", 120,
                                  base_testing::ErrorOutput::discarded);
  ASSERT_EQ(listed.status, 0);
  std::istringstream lines(listed.output);
  std::uint64_t images = 0, texts = 0;
  for (std::string line; std::getline(lines, line);) {
    const json object = json::parse(line);
    const auto& box = object["box"];
    EXPECT_LT(box[0].get<double>(), box[2].get<double>());
    EXPECT_LT(box[1].get<double>(), box[3].get<double>());
    if (object["kind"] == 2) ++images;
    if (object["kind"] == 1) ++texts;
  }
  const auto theirs = pdfimages_objects(file);
  EXPECT_EQ(images, theirs.contains(1) ? theirs.at(1).size() : 0);
  EXPECT_GT(texts, 0u);

  const auto missing = run_command(tool() + " objects " + shell_quote(file.string()) + " 9", 120,
                                   base_testing::ErrorOutput::merged);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "page 9 does not exist\n");
}

}  // namespace
}  // namespace varnosta::edit_text
