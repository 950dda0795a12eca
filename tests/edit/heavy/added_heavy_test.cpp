// Added text boxes and images over every clean file of the corpus.
//
// Sweep: each file takes a text box and a picture on page 1 through
// varnosta-edit, then loses both again; qpdf --check is no worse with the
// items or without them, both items are listed, and the page renders as the
// original did (pdftoppm -r 72, every pixel equal; not drawn for a file
// poppler does not finish reading), or, for a file that the
// engine's save alone draws otherwise, as the file saved with no edit does. TOLVANESK_ADDED_SWEEP_EVERY=N
// takes every Nth file only, starting at the Kth of
// TOLVANESK_ADDED_SWEEP_START=K (0 by default), so that N runs cover the
// corpus between them.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? static_cast<std::size_t>(std::atoi(text)) : fallback;
}

// The indices of the added items varnosta-edit lists on page 1; none when
// the listing failed.
std::optional<std::vector<int>> page_one_items(const std::filesystem::path& file) {
  const auto r = run_command(tool() + " added " + q(file), 300, base_testing::ErrorOutput::discarded);
  if (r.status != 0) return std::nullopt;
  std::vector<int> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const auto item = nlohmann::json::parse(line, nullptr, false);
    if (item.is_discarded()) return std::nullopt;
    if (item.value("page", 0) == 1) out.push_back(item.value("index", 0));
  }
  return out;
}

// Page 1 of both files drawn at 72 dpi: "inf" when every pixel is equal,
// else ImageMagick's figure or why there is none.
std::string page_one_psnr(const std::filesystem::path& dir, const std::filesystem::path& a,
                          const std::filesystem::path& b) {
  for (const auto& [file, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    std::filesystem::remove(dir / (std::string(name) + ".png"));
    run_command("pdftoppm -q -r 72 -f 1 -l 1 -singlefile -png " + q(file) + " " + q(dir / name), 600);
    if (!std::filesystem::exists(dir / (std::string(name) + ".png"))) return std::string("no render of ") + name;
  }
  return run_command("compare -metric PSNR " + q(dir / "a.png") + " " + q(dir / "b.png") + " null: 2>&1", 300).output;
}

int qpdf_check(const std::filesystem::path& file) {
  return run_command("qpdf --check " + q(file) + " >/dev/null 2>&1", 600).status;
}

TEST(HeavyAdded, EveryCleanFileTakesAndLosesATextBoxAndAPicture) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* p : {"qpdf", "pdftoppm", "compare", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  if (::testing::Test::IsSkipped()) return;
  const std::size_t every = env_number("TOLVANESK_ADDED_SWEEP_EVERY", 1);
  const std::size_t start = env_number("TOLVANESK_ADDED_SWEEP_START", 0) % every;
  const base_testing::TempDir dir("added-heavy");
  const auto picture = dir / "picture.png";
  ASSERT_EQ(run_command("convert -size 60x40 gradient:red-blue " + q(picture)).status, 0);

  // Known differences, by file, with the failure each gives;
  // a listed file that passes (or fails otherwise) fails the test.
  const std::map<std::string, std::string> known = {
      // The last revision frees the page's content stream. qpdf and MuPDF
      // draw the page blank, as the edit keeps it; poppler rebuilds the
      // cross-reference table and draws the freed stream ("Potato").
      {"incremental-3.pdf", "page 1 renders otherwise once deleted"},
      // The page tree holds itself through an object stream; the edit is
      // refused, and nothing is written.
      {"object-stream-self-ref.pdf", "the edit changed the page count from 1 to 2"},
  };
  std::map<std::string, bool> known_seen;
  std::size_t seen = 0, taken = 0, judged = 0, against_save = 0;
  std::vector<std::string> failures;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!file.plain() || !file.is_pdf() || !file.pages || *file.pages == 0 || seen++ % every != start) continue;
    ++taken;
    const std::string base_name = std::filesystem::path(file.path).filename().string();
    if (known.contains(base_name)) known_seen.emplace(base_name, false);
    const auto source = base_testing::corpus_path(file);
    const auto text = dir / "text.pdf", both = dir / "both.pdf", one = dir / "one.pdf", none = dir / "none.pdf";
    const auto fail = [&](const std::string& why) {
      if (const auto k = known.find(base_name); k != known.end() && why.find(k->second) != std::string::npos) {
        known_seen[base_name] = true;
        return;
      }
      failures.push_back(file.path + ": " + why);
    };
    const auto before = page_one_items(source);
    if (!before) {
      fail("added items not listed");
      continue;
    }
    auto r = run_command(tool() + " add-text " + q(source) + " 1 72 600 300 700 " + shell_quote("Added box, 12 \u20AC") +
                             " " + q(text),
                         600);
    if (r.status != 0) {
      fail("add-text: " + r.output);
      continue;
    }
    r = run_command(tool() + " add-image " + q(text) + " 1 " + q(picture) + " " + q(both) + " --rect 100 100 160 140",
                    600);
    if (r.status != 0) {
      fail("add-image: " + r.output);
      continue;
    }
    ++judged;
    // The files are clean: qpdf --check passes them without a warning.
    if (qpdf_check(both) != 0) fail("qpdf --check warns or fails with the items");
    const auto with_items = page_one_items(both);
    if (!with_items || with_items->size() != before->size() + 2) {
      fail("the two new items are not listed");
      continue;
    }
    // The newest two, the picture first, so the text keeps its number.
    const int text_index = (*with_items)[with_items->size() - 2];
    const int image_index = with_items->back();
    r = run_command(tool() + " delete-added " + q(both) + " 1 " + std::to_string(image_index) + " " + q(one), 600);
    if (r.status == 0) {
      r = run_command(tool() + " delete-added " + q(one) + " 1 " + std::to_string(text_index) + " " + q(none), 600);
    }
    if (r.status != 0) {
      fail("delete-added: " + r.output);
      continue;
    }
    if (qpdf_check(none) != 0) fail("qpdf --check warns or fails once deleted");
    const auto after = page_one_items(none);
    if (!after || *after != *before) fail("the listing differs once deleted");
    // A file poppler does not finish reading has no render to compare.
    if (base_testing::poppler_hangs_on(file)) continue;
    if (const std::string psnr = page_one_psnr(dir.path(), source, none); psnr != "inf") {
      // A file that the engine's save itself draws otherwise (an XFA form
      // laid out anew on every save) is judged against that save: the file
      // saved once through the engine with no edit. A page pdftoppm can't
      // draw has nothing to compare.
      if (psnr.starts_with("no render")) {
        fail("page 1 renders otherwise once deleted: " + psnr);
        continue;
      }
      const auto saved = dir / "saved.pdf";
      std::filesystem::remove(saved);
      const bool resaved = run_command(tool() + " resave " + q(source) + " " + q(saved), 600).status == 0;
      if (!resaved || page_one_psnr(dir.path(), source, saved) == "inf" ||
          page_one_psnr(dir.path(), saved, none) != "inf") {
        fail("page 1 renders otherwise once deleted: " + psnr);
      } else {
        ++against_save;
      }
    }
  }
  ASSERT_GT(judged, 0u);
  for (const auto& [name, failed] : known_seen) EXPECT_TRUE(failed) << name << " no longer fails as listed";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << taken << " files: " << testing::PrintToString(failures);
  std::cout << judged << " files took and lost both items (" << against_save
            << " judged against their save with no edit); " << failures.size() << " failed\n";
}

}  // namespace
