/*
 * Asks outside programs about a PDF and turns their answers into values a test can compare:
 * annotation kinds per page, the pages of form fields and the worst picture difference between two
 * files. The helpers keep no state of their own, but some write scripts and renders into the
 * directory the caller passes, which must exist and be writable. A program that fails is mostly
 * reported as a test expectation from inside the helper.
 */
#pragma once

// What the flattening tests judge a flattened file by: Poppler's annotation
// list (python3-gi), the pages qpdf's JSON gives the form's fields, and the
// lowest PSNR of the pages' renders by pdftoppm or mutool draw.
#include "base_testing/ppm_image.hpp"
#include "base_testing/run_command.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace flatten_judge {

using base_testing::run_command;
using base_testing::shell_quote;

inline std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
inline std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }
inline std::string corpus(const std::string& path) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + path; }

inline int page_count(const std::string& file) {
  const auto r = run_command("qpdf --show-npages " + q(file), 60);
  return r.status == 0 ? std::stoi(r.output) : 0;
}

// Per page, Poppler's annotation kinds (its nicknames: "link", "widget",
// "free-text" ...).
inline std::vector<std::multiset<std::string>> poppler_annotations(const std::filesystem::path& dir, const std::string& file) {
  const auto script = dir / "annotations.py";
  std::ofstream(script) << "import gi, sys\n"
                           "gi.require_version('Poppler', '0.18')\n"
                           "from gi.repository import Poppler\n"
                           "doc = Poppler.Document.new_from_file('file://' + sys.argv[1], None)\n"
                           "for i in range(doc.get_n_pages()):\n"
                           "    print(' '.join(m.annot.get_annot_type().value_nick "
                           "for m in doc.get_page(i).get_annot_mapping()))\n";
  const auto r = run_command("/usr/bin/python3 " + q(script) + " " + q(std::filesystem::absolute(file)), 120,
                             base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::multiset<std::string>> pages;
  std::istringstream lines(r.output);
  // A page without annotations prints an empty line and still gets its empty set, which keeps
  // index p on page p + 1.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::multiset<std::string> kinds;
    for (std::string w; words >> w;) kinds.insert(w);
    pages.push_back(std::move(kinds));
  }
  return pages;
}

// The 1-based pages of the fields qpdf lists in the form.
inline std::multiset<int> field_pages(const std::string& file) {
  const auto r = run_command("qpdf --json=2 --json-key=acroform " + q(file), 120, base_testing::ErrorOutput::discarded);
  std::multiset<int> out;
  // With exceptions turned off, output that is not JSON gives a discarded value instead of
  // throwing.
  const auto j = nlohmann::json::parse(r.output, nullptr, false);
  if (j.is_discarded()) return out;
  for (const auto& field : j["acroform"].value("fields", nlohmann::json::array())) {
    // One entry per field, so count(2) is the number of fields on page 2; a field without a page
    // position is entered as 0.
    out.insert(field.value("pageposfrom1", 0));
  }
  return out;
}

inline double lowest_psnr(const std::filesystem::path& dir, const std::string& a, const std::string& b, int pages,
                   bool mutool) {
  // A start value for std::min to replace. The minimum is kept, not a mean, so one badly changed
  // page can't hide among good ones.
  double lowest = 1e9;
  for (const auto& [file, stem] : {std::pair{a, std::string("a")}, std::pair{b, std::string("b")}}) {
    const std::string command =
        mutool ? fmt::format("mutool draw -q -r 100 -o {} {}", q(dir / (stem + "-%d.ppm")), q(file))
               : fmt::format("pdftoppm -q -r 100 {} {}", q(file), q(dir / stem));
    EXPECT_EQ(run_command(command, 300).status, 0) << command;
  }
  for (int p = 1; p <= pages; ++p) {
    // pdftoppm pads page numbers to the width of the page count, mutool does not: page 3 of 12 is
    // "a-03.ppm" from one and "a-3.ppm" from the other. The pages argument must therefore be the
    // files' real page count.
    const std::string suffix = mutool ? std::to_string(p) : fmt::format("{:0{}}", p, std::to_string(pages).size());
    const auto x = base_testing::read_ppm(dir / ("a-" + suffix + ".ppm"));
    const auto y = base_testing::read_ppm(dir / ("b-" + suffix + ".ppm"));
    EXPECT_TRUE(x && y) << "page " << p;
    if (x && y) lowest = std::min(lowest, base_testing::psnr(*x, *y));
  }
  return lowest;
}

}  // namespace flatten_judge
