/*
 * Wraps command-line runs as functions whose results a gtest can compare: varnosta-a11y itself,
 * Python scripts over pikepdf, qpdf, poppler's pdftotext and pdftoppm, and mutool. The wrappers go
 * through run_command with file paths quoted by shell_quote, and return output, parsed JSON or an
 * exit status. The larger checks are built from the small ones: expect_tagged_well runs the tool,
 * then check_tagged and qpdf_check, then compares two render results. Failures are recorded on the
 * calling test, and an ASSERT in a helper leaves just that helper. The page images pass through a
 * TempDir that the caller owns and may share between calls.
 */
#pragma once

// Running varnosta-a11y and the outside tools that judge what it writes.

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace a11y_tool_test {

using base_testing::run_command;
using base_testing::shell_quote;

// Debian's python3 (pikepdf is its package, not another interpreter's).
inline const std::string debian_python = "/usr/bin/python3";

inline std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-a11y"; }

// Tries the import in the same interpreter that later runs the scripts, so a pikepdf installed for
// some other Python does not count.
inline bool have_pikepdf() {
  return run_command(debian_python + " -c 'import pikepdf'", 60, base_testing::ErrorOutput::discarded)
             .status == 0;
}

// A macro, so that TOLVANESK_REQUIRE expands in the body of the calling test; the leading :: lets
// it be used from whatever namespace the test is in.
#define A11Y_REQUIRE_PIKEPDF() TOLVANESK_REQUIRE(::a11y_tool_test::have_pikepdf(), "pikepdf for /usr/bin/python3")

// The arguments reach the shell as they stand, so callers must quote paths and texts themselves.
// The error output is merged because tests compare refusal messages through the same output
// string.
inline base_testing::CommandResult a11y(const std::string& arguments, int seconds = 300) {
  return run_command(shell_quote(tool()) + " " + arguments, seconds, base_testing::ErrorOutput::merged);
}

// The check script's faults; empty when the file passes.
inline base_testing::CommandResult check_tagged(const std::filesystem::path& file) {
  return run_command(debian_python + " " + shell_quote(A11Y_CHECK_SCRIPT) + " " + shell_quote(file.string()),
                     300, base_testing::ErrorOutput::merged);
}

// Reads one JSON value per line and skips empty lines: "1\n\n2\n" gives two values. A line that is
// not JSON makes parse throw, which fails the test, so a tool message in place of a listing cannot
// pass as an empty list.
inline std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

// The pikepdf walk of each file: {"tree": [...], "parent_tree": ...}.
inline std::vector<nlohmann::json> pikepdf_structures(const std::vector<std::filesystem::path>& files) {
  // One interpreter run takes all the files, since starting Python and loading pikepdf for each
  // would be slow; the result for files[i] is line i of the output.
  std::string command = debian_python + " " + shell_quote(A11Y_TREE_SCRIPT);
  for (const auto& file : files) command += " " + shell_quote(file.string());
  // The error output is not merged here: a warning among the lines would break the JSON parsing.
  const auto theirs = run_command(command, 600, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(theirs.status, 0);
  auto out = json_lines(theirs.output);
  EXPECT_EQ(out.size(), files.size());
  // After a count mismatch the missing places become null values, so callers can still index by
  // file; the mismatch itself is already recorded above.
  out.resize(files.size());
  return out;
}

// The tool's tree and next parent tree key beside the pikepdf walk: the
// same elements in the same order; the largest key plus one (or the root's
// ParentTreeNextKey when larger).
inline void expect_structure_as_pikepdf(const std::filesystem::path& file, const nlohmann::json& theirs) {
  SCOPED_TRACE(file.string());
  const auto ours = a11y("tree " + shell_quote(file.string()));
  ASSERT_EQ(ours.status, 0) << ours.output;
  const auto a = json_lines(ours.output);
  const auto& b = theirs["tree"];
  // The loop indexes both lists by the same i, so unequal lengths must stop here.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "element " << i;
  const auto keys = a11y("parent-tree " + shell_quote(file.string()));
  const auto& facts = theirs["parent_tree"];
  // With no facts from the walk there is no key to compare; the tool must then give exactly this
  // message.
  if (facts.is_null()) {
    EXPECT_EQ(keys.output, "the structure parent tree must be an indirect reference\n");
    return;
  }
  // A parent tree split into kids is one the tool declines to number, so its message is the
  // expected result.
  if (facts["kids"].get<bool>()) {
    EXPECT_EQ(keys.output, "the structure parent tree must use a direct Nums array\n");
    return;
  }
  ASSERT_EQ(keys.status, 0) << keys.output;
  std::int64_t expected = facts["max_plus_one"].get<std::int64_t>();
  // A largest key plus one of 3 with a ParentTreeNextKey of 7 expects 7; with a ParentTreeNextKey
  // of 1 it expects 3.
  if (!facts["next_key"].is_null()) expected = std::max(expected, facts["next_key"].get<std::int64_t>());
  const auto at = keys.output.find("next ");
  ASSERT_NE(at, std::string::npos) << keys.output;
  // "next " is five characters long, and stoll stops at the first character that is no digit, so
  // "next 12\n" reads as 12.
  EXPECT_EQ(std::stoll(keys.output.substr(at + 5)), expected);
}

// What the page images and the text of a file are, to hold beside another.
struct Rendering {
  std::string text;
  // The bytes of the PPM files, one entry a page in page order.
  std::vector<std::string> pages;
};

// Images are written into dir under the prefix name and stay there. A later render with the same
// name and fewer pages would pick up the leftovers, so callers remove them when the page count may
// change.
inline Rendering render(const std::filesystem::path& file, const base_testing::TempDir& dir,
                        const std::string& name) {
  Rendering r;
  const auto text = run_command("pdftotext " + shell_quote(file.string()) + " -", 120,
                                base_testing::ErrorOutput::discarded);
  EXPECT_EQ(text.status, 0) << file;
  r.text = text.output;
  const std::filesystem::path prefix = dir / name;
  // At 50 dots per inch a 612 x 792 point page is 425 x 550 pixels, which keeps the byte
  // comparison cheap.
  const auto ppm = run_command("pdftoppm -r 50 " + shell_quote(file.string()) + " " +
                                   shell_quote(prefix.string()),
                               300, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(ppm.status, 0) << file;
  std::vector<std::filesystem::path> images;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string base = entry.path().filename().string();
    // The match is at the start and includes the dash, so "field-before-1.ppm" is not taken for a
    // page of "before".
    if (base.starts_with(name + "-") && base.ends_with(".ppm")) images.push_back(entry.path());
  }
  // A directory is listed in no set order. pdftoppm pads the page numbers to one width, so sorting
  // by name gives page order.
  std::sort(images.begin(), images.end());
  for (const auto& image : images) r.pages.push_back(base_testing::read_file_text(image));
  return r;
}

// The outline as pikepdf's open_outline() reads it: "depth|title|page|SE"
// a line (page from 1, "-" for none).
inline std::string outline_lines(const std::filesystem::path& file) {
  // Destinations hold a page reference, so the script first maps object ids to page numbers; "?"
  // marks a page outside the page tree. The SE column has the "N G R" form of the tree listing's
  // ids, so the two can be compared directly.
  const auto r = run_command(debian_python + " -c " + shell_quote(
      "import sys, pikepdf\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "pages = {g.obj.objgen: i + 1 for i, g in enumerate(p.pages)}\n"
      "def page(item):\n"
      "    d = item.destination\n"
      "    if isinstance(d, pikepdf.Array) and len(d) > 0 and isinstance(d[0], pikepdf.Dictionary):\n"
      "        return str(pages.get(d[0].objgen, '?'))\n"
      "    return '-' if d is None else repr(d)\n"
      "def walk(items, depth):\n"
      "    for it in items:\n"
      "        se = it.obj.get('/SE')\n"
      "        print(depth, it.title, page(it), '%d %d R' % se.objgen if se is not None else '-', sep='|')\n"
      "        walk(it.children, depth + 1)\n"
      "with p.open_outline() as o:\n"
      "    walk(o.root, 0)\n") + " " + shell_quote(file.string()), 120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The outline as `mutool show FILE outline` prints it: "depth|title|page".
inline std::string mutool_outline(const std::filesystem::path& file) {
  const auto shown = run_command("mutool show " + shell_quote(file.string()) + " outline", 120,
                                 base_testing::ErrorOutput::discarded);
  EXPECT_EQ(shown.status, 0) << file;
  std::istringstream lines(shown.output);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // A state character, a tab per level, the quoted title, a tab, the link.
    const std::size_t quote = line.find('"');
    // The last quote of the line, so a title that holds quotes itself stays whole.
    const std::size_t end = line.rfind('"');
    if (quote == std::string::npos || end == quote) continue;
    const std::size_t page = line.find("#page=", end);
    // A top item has its quote at index 2, giving depth 0, and a further tab adds one. The page is
    // the run of digits after "#page=", as 12 in "#page=12&x"; when the digits end the line, the
    // count is huge and substr stops at the end.
    out += std::to_string(quote - 2) + "|" + line.substr(quote + 1, end - quote - 1) + "|" +
           (page == std::string::npos ? "-" : line.substr(page + 6, line.find_first_not_of("0123456789", page + 6) - page - 6)) +
           "\n";
  }
  return out;
}

// qpdf exits with 0 only when it has neither errors nor warnings, so a mere warning fails a test
// that expects 0.
inline int qpdf_check(const std::filesystem::path& file) {
  return run_command("qpdf --check " + shell_quote(file.string()), 300, base_testing::ErrorOutput::discarded)
      .status;
}

// The corpus files that carry a structure tree (qpdf's tests).
inline const std::vector<std::string> tagged_corpus_files = {
    "qpdf/qpdf/qtest/qpdf/annotation-no-resources-out.pdf",
    "qpdf/qpdf/qtest/qpdf/annotation-no-resources.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-1-rotated.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-1.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-11.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-12.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-2.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-a-more.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-a-more2.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-a-more3.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-a.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-b.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-quack.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set-broken-out.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set-broken.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set-out.pdf",
    "qpdf/qpdf/qtest/qpdf/button-set.pdf",
    "qpdf/qpdf/qtest/qpdf/field-types.pdf",
    "qpdf/qpdf/qtest/qpdf/json-changed-need-appearances.pdf",
    "qpdf/qpdf/qtest/qpdf/manual-appearances-out.pdf",
    "qpdf/qpdf/qtest/qpdf/manual-appearances-print-out.pdf",
    "qpdf/qpdf/qtest/qpdf/manual-appearances-screen-out.pdf",
    "qpdf/qpdf/qtest/qpdf/manual-appearances.pdf",
    "qpdf/qpdf/qtest/qpdf/more-choices.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-more-out.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-more.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-more2.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-more3.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-out.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances.pdf",
    "qpdf/qpdf/qtest/qpdf/need-appearances2.pdf",
    "qpdf/qpdf/qtest/qpdf/remove-structure.pdf",
    "qpdf/qpdf/qtest/qpdf/resource-from-dr-out.pdf",
    "qpdf/qpdf/qtest/qpdf/resource-from-dr.pdf",
    "qpdf/qpdf/qtest/qpdf/test80a1.pdf",
    "qpdf/qpdf/qtest/qpdf/test80a2.pdf",
    "qpdf/qpdf/qtest/storage/field-types.pdf"
};

// Tags `in` into `out` and checks the result as a reader would: the check
// script passes, qpdf finds nothing, and the text and the page images are
// those of the input (or of `reference`, a copy of it poppler can read).
inline void expect_tagged_well(const std::filesystem::path& in, const std::filesystem::path& out,
                               const base_testing::TempDir& dir, const std::filesystem::path& reference = {}) {
  const auto tagged = a11y("auto-tag " + shell_quote(in.string()) + " " + shell_quote(out.string()));
  ASSERT_EQ(tagged.status, 0) << in << ": " << tagged.output;
  ASSERT_TRUE(tagged.output.starts_with("pages ")) << tagged.output;
  const auto checked = check_tagged(out);
  EXPECT_EQ(checked.status, 0) << in << ":\n" << checked.output;
  EXPECT_EQ(qpdf_check(out), 0) << in;
  const Rendering before = render(reference.empty() ? in : reference, dir, "before");
  const Rendering after = render(out, dir, "after");
  EXPECT_EQ(before.text, after.text) << in;
  // Equal counts are needed before the loop indexes both lists.
  ASSERT_EQ(before.pages.size(), after.pages.size()) << in;
  for (std::size_t i = 0; i < before.pages.size(); ++i) {
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary images on a failure.
    EXPECT_TRUE(before.pages[i] == after.pages[i]) << in << " page " << i + 1 << " differs";
  }
  // Clears the images so that the next call with this dir does not count them as its own pages.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".ppm") std::filesystem::remove(entry.path());
  }
}

}  // namespace a11y_tool_test
