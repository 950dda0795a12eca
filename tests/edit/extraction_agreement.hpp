/*
 * Runs Poppler's and MuPDF's command line tools on a PDF, parses what they print and scores the
 * page records against it. compare_extraction drives the whole pass: it collects the tools' output
 * for the file once, then walks the pages and files each one as a match, a miss or an error. The
 * parsers above it can also be used alone and depend only on the tools' text output. Page numbers
 * count from 1 in the tools' output and in the results, but from 0 in the vectors, so most lookups
 * shift by one.
 */
#pragma once

// Page object extraction beside the tools a user would compare it with:
// the image objects of each page beside pdfimages -list, the words of its
// text records beside pdftotext -raw (on the pages where pdftotext -raw and
// mutool draw -F txt agree with each other).

#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "edit/page_object_records.hpp"
#include "text_agreement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit_text {

// Per page (from 0) the words of pdftotext -bbox with their boxes turned
// to y upwards.
struct BoxedWord {
  std::string text;
  double x0, y0, x1, y1;
};
inline std::vector<std::vector<BoxedWord>> pdftotext_words(const std::filesystem::path& file) {
  const auto r = base_testing::run_command("pdftotext -q -bbox " + base_testing::shell_quote(file.string()) + " -", 300,
                             base_testing::ErrorOutput::discarded);
  std::vector<std::vector<BoxedWord>> pages;
  const std::regex page_re(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  // The word's text may stop at the first "<" because the tool writes a literal one as an entity,
  // decoded below.
  const std::regex word_re(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  double height = 0;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, page_re)) {
      // A word line does not name its page, so the height and the page entry opened here serve the
      // word lines up to the next page line.
      height = std::stod(m[2]);
      pages.emplace_back();
    } else if (std::regex_search(line, m, word_re) && !pages.empty()) {
      std::string text = m[5];
      // "&amp;" comes last: "&amp;lt;" then ends as the literal "&lt;" and is not decoded a second
      // time to "<".
      for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), c);
      }
      // The flip swaps the edges: on a page 792 high, yMin 72 and yMax 84 become y0 = 708 and y1 =
      // 720, so y0 stays the lower one.
      pages.back().push_back({text, std::stod(m[1]), height - std::stod(m[4]), std::stod(m[3]), height - std::stod(m[2])});
    }
  }
  return pages;
}

// The NFKC words of a text (runs between white space) as a multiset.
inline std::map<std::u32string, std::uint64_t> word_multiset(std::string_view text) {
  std::map<std::u32string, std::uint64_t> out;
  std::u32string word;
  for (char32_t c : nfkc(text)) {
    if (base::is_white_space(c)) {
      // A run of several white space characters must not count an empty word.
      if (!word.empty()) ++out[word];
      word.clear();
    } else if (c != 0x200E && c != 0x200F && !(c >= 0x202A && c <= 0x202E)) {
      word.push_back(c);
    }
  }
  // The last word has no white space after it to count it.
  if (!word.empty()) ++out[word];
  return out;
}

// |A∩B| / max(|A|, |B|) of the word multisets; 1 for two empty texts.
inline double word_agreement(std::string_view a, std::string_view b) {
  const auto ma = word_multiset(a), mb = word_multiset(b);
  std::uint64_t na = 0, nb = 0, common = 0;
  for (const auto& [w, k] : ma) na += k;
  for (const auto& [w, k] : mb) nb += k;
  // Guards the division by zero below; if just one text is empty the result is 0. "a a b" beside
  // "a b c" shares one "a" and one "b", which gives 2/3.
  if (na == 0 && nb == 0) return 1;
  for (const auto& [w, k] : ma) {
    if (auto it = mb.find(w); it != mb.end()) common += std::min(k, it->second);
  }
  return static_cast<double>(common) / static_cast<double>(std::max(na, nb));
}

// The rows of pdfimages -list, each split into its cells.
inline std::vector<std::vector<std::string>> pdfimages_rows(const std::filesystem::path& file) {
  const auto r = base_testing::run_command("pdfimages -list " + base_testing::shell_quote(file.string()), 600,
                                           base_testing::ErrorOutput::discarded);
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(r.output);
  std::string line;
  // The first two lines are the column titles and the rule under them.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Per page (from 1) the object numbers of pdfimages -list's image and
// stencil rows, inline images left out.
inline std::map<std::uint64_t, std::vector<std::uint64_t>> pdfimages_objects(const std::filesystem::path& file) {
  std::map<std::uint64_t, std::vector<std::uint64_t>> out;
  for (const std::vector<std::string>& cells : pdfimages_rows(file)) {
    // The length test must come first, as the later ones index the cells. Soft masks and other
    // mask rows fall out by their type.
    if (cells.size() < 12 || (cells[2] != "image" && cells[2] != "stencil") || cells[10] == "[inline]") continue;
    // An image drawn twice on a page is entered twice, so the lists count uses and not distinct
    // objects.
    out[std::stoull(cells[0])].push_back(std::stoull(cells[10]));
  }
  // compare_extraction compares these lists with sorted ones of its own, element by element.
  for (auto& [page, objects] : out) std::sort(objects.begin(), objects.end());
  return out;
}

// Each counted page ends in exactly one of image_matches, image_misses and errors, so these add up
// to pages; text_matches and text_misses likewise add up to text_pages. If problem is set, nothing
// was compared.
struct ExtractionAgreement {
  std::uint64_t pages = 0;             // pages without annotations
  std::uint64_t image_matches = 0;
  std::vector<std::uint64_t> image_misses;  // pages from 1
  std::uint64_t text_pages = 0;        // where pdftotext and mutool agree
  std::uint64_t text_matches = 0;
  std::vector<std::uint64_t> text_misses;
  std::vector<std::string> errors;     // extraction failures, by page
  std::string problem;
};

inline bool has_annotations(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  const pdf::CosObject* annots = page.get("Annots");
  if (annots == nullptr) return false;
  // Annots may be a reference to the array. An empty array, or something that is no array, counts
  // as no annotations.
  const pdf::SharedObject a = pdf::resolve_object(document, *annots);
  return a && a->as_array() != nullptr && !a->as_array()->empty();
}

inline std::string read_text_file(const std::filesystem::path& path) {
  // The one is 64 bits wide because shifting a plain int by 32 is undefined. A file that can't be
  // read gives an empty text.
  return base::read_file_text(path.string(), std::uint64_t{1} << 32).value_or(std::string());
}

// The first `page_cap` pages of the file.
inline ExtractionAgreement compare_extraction(const std::filesystem::path& file, std::uint64_t page_cap = 200) {
  ExtractionAgreement out;
  auto document = open_path(file);
  if (!document) {
    out.problem = "cannot open";
    return out;
  }
  const std::vector<content::PageEntry> pages = content::list_pages(*document);
  const std::uint64_t count = std::min<std::uint64_t>(pages.size(), page_cap);
  if (count == 0) return out;
  const std::string q = base_testing::shell_quote(file.string());
  const auto images = pdfimages_objects(file);
  const auto raw = base_testing::run_command(fmt::format("pdftotext -q -raw -l {} {} -", count, q), 600,
                                             base_testing::ErrorOutput::discarded);
  const std::vector<std::string> raw_pages = split_pages(raw.output);
  base_testing::TempDir dir("extraction");
  base_testing::run_command(fmt::format("mutool draw -q -F txt -o {} {} 1-{}",
                                        base_testing::shell_quote((dir / "p%d.txt").string()), q, count),
                            600, base_testing::ErrorOutput::discarded);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The tools also read annotation appearances, which the page records do not hold, so such a
    // page can't be compared fairly.
    if (has_annotations(*document, pages[i].dictionary)) continue;
    ++out.pages;
    auto records = edit::extract_page_records(*document, i);
    if (!records) {
      out.errors.push_back(fmt::format("page {}: {}", i + 1, records.error().text()));
      continue;
    }
    std::vector<std::uint64_t> ours;
    // Images without an object number are skipped here, as pdfimages_objects skips the inline
    // ones.
    for (const edit::ImagePlacement& p : records->images) {
      if (p.xobject_id) ours.push_back(p.xobject_id->number);
    }
    std::sort(ours.begin(), ours.end());
    const auto theirs = images.find(i + 1);
    if (ours == (theirs == images.end() ? std::vector<std::uint64_t>{} : theirs->second)) {
      ++out.image_matches;
    } else {
      out.image_misses.push_back(i + 1);
    }
    const std::string poppler = i < raw_pages.size() ? raw_pages[i] : "";
    const std::string mupdf = read_text_file(dir / fmt::format("p{}.txt", i + 1));
    // Where the two tools disagree there is no reference to judge by. With 20 words on each side,
    // one may differ (19/20 = 0.95) but not two.
    if (word_agreement(poppler, mupdf) < 0.95) continue;
    ++out.text_pages;
    std::string text;
    // The line break keeps the last word of one line from running into the first of the next.
    for (const edit::TextLine& line : records->text) text += line.text + "\n";
    if (word_agreement(text, poppler) >= 0.95) {
      ++out.text_matches;
    } else {
      out.text_misses.push_back(i + 1);
    }
  }
  return out;
}

}  // namespace varnosta::edit_text
