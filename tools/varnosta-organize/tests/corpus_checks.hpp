/*
 * Runs varnosta-organize and an outside tool on the same file, parses both outputs into comparable
 * values and gathers the mismatches in a Findings instead of asserting, so one run can report
 * many. check_file is the entry: it runs the page and label check, then boxes and outline, each
 * dropped where known_differences names it. The tests turn each difference into a failure and set
 * a lower bound on the compared count, so that a run which held hardly anything side by side
 * doesn't pass.
 */
#pragma once

// varnosta-organize over one corpus file, held beside qpdf's JSON (page
// objects, labels, outlines) and pdfinfo -box (boxes and rotation).

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace organize_tool_test {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

inline const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-organize";
inline const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

// The newline that ends the text adds no empty last line, so the number of lines equals the number
// of records; blank lines in between are kept.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Roman numerals and letters as page labels write them, for qpdf's label
// dictionaries.
inline std::string numeral(const std::string& style, long long n) {
  if (style == "/D") return std::to_string(n);
  if (style == "/r" || style == "/R") {
    // Greedy from the largest value down. The subtractive pairs have their own rows and must stay
    // in descending order: 1994 takes m, cm, xc and iv and gives "mcmxciv". Zero or less gives an
    // empty string.
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                        {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                        {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string out;
    for (const auto& [value, letters] : table) {
      while (n >= value) {
        out += letters;
        n -= value;
      }
    }
    if (style == "/R") for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  if (style == "/a" || style == "/A") {
    // The letter repeats once more for each full round of 26: 1 is a, 26 is z, 27 is aa. For 28, k
    // is 27, so 27 / 26 + 1 = 2 letters of index 1, "bb". Zero and negative numbers count as 1.
    const long long k = n > 0 ? n - 1 : 0;
    return std::string(static_cast<std::size_t>(k / 26 + 1), static_cast<char>((style == "/A" ? 'A' : 'a') + k % 26));
  }
  // Without a style the label is its prefix alone.
  return "";
}

// Every difference between the tool and the outside tools for one file;
// `compared` counts the values held side by side.
struct Findings {
  std::vector<std::string> differences;
  std::size_t compared = 0;
  // Returns void so that a check can record a difference and leave in one statement, return
  // f.differ(...).
  void differ(const std::string& what) { differences.push_back(what); }
};

// Error output is discarded to keep warnings out of the JSON, and the exit status is not looked
// at. Empty output gives a null value and unparsable output a discarded one, without an exception;
// contains() is false on both, so the callers report the lack themselves.
inline json qpdf_json(const std::string& path, const std::string& key) {
  const auto r = run_command("qpdf --json --json-key=" + key + " " + shell_quote(path), 120,
                             base_testing::ErrorOutput::discarded);
  if (r.output.empty()) return json();
  return json::parse(r.output, nullptr, false);
}

// Page ids are compared in any case; labels_too drops only the label half.
inline void check_pages_and_labels(const std::string& path, bool labels_too, Findings& f) {
  const json q = qpdf_json(path, "pages");
  if (!q.contains("pages")) return f.differ("qpdf gave no pages");
  const auto pages = run_command(tool + " pages " + shell_quote(path), 120, base_testing::ErrorOutput::discarded);
  std::vector<std::string> ids;
  for (const std::string& line : lines_of(pages.output)) {
    if (!line.starts_with("page ")) continue;
    // In "page 3: 7 0 R rotation 90" the colon is at 6 and " rotation" at 13, so the id is the 5
    // characters from 8, "7 0 R". The indented attribute lines were skipped above.
    const std::size_t colon = line.find(": ");
    ids.push_back(line.substr(colon + 2, line.find(" rotation") - colon - 2));
  }
  // Pages are paired by index, so with unequal counts the comparison stops here rather than
  // reporting every shifted page.
  if (ids.size() != q["pages"].size()) {
    return f.differ("page count " + std::to_string(ids.size()) + " against qpdf's " + std::to_string(q["pages"].size()));
  }
  const auto labels = run_command(tool + " labels " + shell_quote(path), 120, base_testing::ErrorOutput::discarded);
  std::vector<std::string> ours;
  for (const std::string& line : lines_of(labels.output)) {
    // The search starts at 5, just after "page ", and finds the space behind the number. The rest
    // of the line is kept whole because a label may contain spaces.
    if (line.starts_with("page ")) ours.push_back(line.substr(line.find(' ', 5) + 1));
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const json& page = q["pages"][i];
    ++f.compared;
    if (page["object"] != ids[i]) f.differ("page " + std::to_string(i + 1) + " is " + ids[i]);
    if (!labels_too) continue;
    const json& label = page["label"];
    std::string expected = "-";
    if (label.is_object()) {
      // qpdf's JSON marks text strings with "u:".
      std::string prefix = label.contains("/P") ? label["/P"].get<std::string>() : "";
      if (prefix.starts_with("u:")) prefix = prefix.substr(2);
      const std::string style = label.contains("/S") ? label["/S"].get<std::string>() : "";
      // qpdf gives a label dictionary per page, with /St already moved on to that page's number,
      // so no offset is added. A missing /St counts as 1.
      const long long st = label.contains("/St") ? label["/St"].get<long long>() : 1;
      // dump() adds the surrounding quotes and escapes quotes and backslashes, which gives the
      // form the tool prints.
      expected = json(prefix + numeral(style, st)).dump();
    }
    ++f.compared;
    if (i >= ours.size() || ours[i] != expected) {
      f.differ("label of page " + std::to_string(i + 1) + ": " + (i < ours.size() ? ours[i] : "none") + " against " +
               expected);
    }
  }
}

// "Page N KEY: numbers" lines as (N KEY) to numbers.
inline std::map<std::string, std::vector<double>> box_lines(const std::string& text) {
  std::map<std::string, std::vector<double>> out;
  for (const std::string& line : lines_of(text)) {
    std::istringstream in(line);
    std::string page_word, key;
    int page = 0;
    // Lines that don't begin with "Page", a number and a key are passed over, such as pdfinfo's
    // document properties. The "size:" line is dropped because the tool has no counterpart. "Page
    // 1 MediaBox: 0 0 612 792" is stored under "1 MediaBox:" with four numbers, a "rot:" line with
    // one.
    if (!(in >> page_word >> page >> key) || page_word != "Page" || key == "size:") continue;
    std::vector<double> numbers;
    double v = 0;
    while (in >> v) numbers.push_back(v);
    out[std::to_string(page) + " " + key] = numbers;
  }
  return out;
}

inline void check_boxes(const std::string& path, std::size_t pages, Findings& f) {
  if (pages == 0) return;
  // The page range makes pdfinfo print boxes for each page; the count comes from the caller.
  const auto peer = run_command("pdfinfo -box -f 1 -l " + std::to_string(pages) + " " + shell_quote(path), 60,
                                base_testing::ErrorOutput::discarded);
  if (peer.status != 0) return f.differ("pdfinfo failed or timed out");
  // The status of this run needs no test: if it prints nothing, each key from pdfinfo is reported
  // missing below.
  const auto ours = run_command(tool + " boxes " + shell_quote(path), 120, base_testing::ErrorOutput::discarded);
  const auto expected = box_lines(peer.output);
  const auto found = box_lines(ours.output);
  for (const auto& [key, numbers] : expected) {
    ++f.compared;
    const auto it = found.find(key);
    if (it == found.end() || it->second.size() != numbers.size()) {
      f.differ(key + " missing");
      continue;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // Both sides print two decimals, so rounding can set them one step of 0.01 apart. The limit
      // admits that step plus floating-point noise, but not 0.02. One report per line is enough,
      // hence the break.
      if (std::abs(numbers[i] - it->second[i]) > 0.011) {
        f.differ(key + " " + std::to_string(it->second[i]) + " against " + std::to_string(numbers[i]));
        break;
      }
    }
  }
}

// The tool's lines are flat while qpdf's items are nested. next is shared by the whole recursion
// and consumes one line per item, which works because both list a parent before its children.
inline void check_outline_items(const json& items, const std::vector<std::string>& ours, std::size_t& next,
                                const std::string& path_text, Findings& f) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json& item = items[i];
    // A child's path replaces the parent's closing bracket: under "[1]", item 0 becomes "[1, 0]".
    const std::string path = path_text.empty() ? "[" + std::to_string(i) + "]"
                                               : path_text.substr(0, path_text.size() - 1) + ", " + std::to_string(i) + "]";
    ++f.compared;
    // A missing, malformed or misplaced line ends this level, since later lines would no longer
    // pair up; a wrong title, flag or page below is only noted.
    if (next >= ours.size()) return f.differ(path + " missing");
    std::vector<std::string> fields;
    std::istringstream line(ours[next++]);
    std::string field;
    while (std::getline(line, field, '\t')) fields.push_back(field);
    if (fields.size() < 3) return f.differ(path + " malformed");
    // getline yields no field after a trailing tab, so a bookmark with an empty title splits into
    // three fields and gets its fourth here.
    if (fields.size() == 3) fields.push_back("");
    if (fields[0] != path) return f.differ("bookmark " + fields[0] + " where " + path + " was expected");
    if (fields[3] != item["title"].get<std::string>()) f.differ(path + " title " + fields[3]);
    const bool has_kids = !item["kids"].empty();
    // The flag is compared only for items with children, as there is nothing to open on the
    // others. Likewise the page is compared only where qpdf gives one.
    if (has_kids && (fields[1] == "open") != item["open"].get<bool>()) f.differ(path + " open flag");
    if (item.contains("destpageposfrom1") && !item["destpageposfrom1"].is_null() &&
        fields[2] != std::to_string(item["destpageposfrom1"].get<long long>())) {
      f.differ(path + " page " + fields[2]);
    }
    check_outline_items(item["kids"], ours, next, path, f);
  }
}

inline void check_outline(const std::string& path, Findings& f) {
  const json q = qpdf_json(path, "outlines");
  if (!q.contains("outlines")) return f.differ("qpdf gave no outlines");
  const auto ours = run_command(tool + " outline " + shell_quote(path), 120, base_testing::ErrorOutput::discarded);
  const std::vector<std::string> lines = lines_of(ours.output);
  std::size_t next = 0;
  check_outline_items(q["outlines"], lines, next, "", f);
  // next never passes lines.size(), so the subtraction can't wrap.
  if (next != lines.size()) f.differ(std::to_string(lines.size() - next) + " more bookmarks than qpdf lists");
}

// Checks left out for a file, with the reason: where the outside tool reads
// the file by another rule than page organisation does.
struct KnownDifference {
  const char* file;
  const char* check;  // "labels", "boxes" or "outline"
  const char* reason;
};
inline constexpr KnownDifference known_differences[] = {
    {"qpdf/qpdf/qtest/qpdf/many-nulls.pdf", "boxes", "pdfinfo takes the page count from /Count 0"},
    {"qpdf/qpdf/qtest/qpdf/direct-outlines.pdf", "outline",
     "a direct Outlines dictionary counts as no outline; qpdf reads it"},
    {"qpdf/qpdf/qtest/qpdf/outlines-with-loop.pdf", "outline",
     "the outline walk takes each item once; qpdf lists an item again each time a loop reaches it"},
    {"qpdf/qpdf/qtest/qpdf/page-labels-num-tree-damaged.pdf", "labels",
     "a leaf's keys are out of order: the reading sorts every pair and reads no Limits, qpdf searches by them"},
    {"qpdf/qpdf/qtest/qpdf/object-stream-self-ref.pdf", "boxes", "pdfinfo cannot read the file"},
};

// Both strings must match exactly; a misspelled path or check name in the table leaves nothing
// out.
inline bool left_out(const std::string& relative, std::string_view check) {
  for (const KnownDifference& k : known_differences) {
    if (relative == k.file && check == k.check) return true;
  }
  return false;
}

// All of the above for one file.
inline Findings check_file(const std::string& relative) {
  const std::string path = corpus + relative;
  Findings f;
  check_pages_and_labels(path, !left_out(relative, "labels"), f);
  const json q = qpdf_json(path, "pages");
  if (!left_out(relative, "boxes")) check_boxes(path, q.contains("pages") ? q["pages"].size() : 0, f);
  if (!left_out(relative, "outline")) check_outline(path, f);
  return f;
}

}  // namespace organize_tool_test
