#pragma once

// What the corpus checks of the exports share: the page records of a file
// as the engine collects them, the word agreement of two text files, and a
// Markdown text with its escapes and markers taken off.
#include "content/pages.hpp"
#include "edit/export_objects.hpp"
#include "pdf/open_document.hpp"

#include "../package_checks.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace export_test {

// The file's records and the pages they hold only in part.
inline varnosta::edit::CollectedPageObjects corpus_collected(const std::filesystem::path& source) {
  using namespace varnosta;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(source));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return {};
  std::vector<content::PageViewMapping> mappings;
  for (const content::PageEntry& page : content::list_pages(*document)) {
    const content::Rect box = content::page_box(page.dictionary, *document);
    const auto [width, height] = content::page_display_size(page.dictionary, *document);
    mappings.push_back({static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                        static_cast<float>(box.y1), static_cast<float>(width), static_cast<float>(height),
                        static_cast<std::uint16_t>(content::page_rotation(page.dictionary, *document))});
  }
  return edit::collect_page_objects(*document, mappings, true, edit::export_image_output_allowance);
}

inline std::vector<varnosta::edit::ExportPageObject> corpus_records(const std::filesystem::path& source) {
  return corpus_collected(source).pages;
}

// |A∩B| / max(|A|, |B|) of the NFKC word multisets of two text files.
inline double word_similarity(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys, unicodedata, collections\n"
      "w = [collections.Counter(unicodedata.normalize(\"NFKC\", open(f, encoding=\"utf-8\", "
      "errors=\"replace\").read()).split()) for f in sys.argv[1:3]]\n"
      "print(sum((w[0] & w[1]).values()) / max(sum(w[0].values()), sum(w[1].values()), 1))' " +
      base_testing::shell_quote(a.string()) + " " + base_testing::shell_quote(b.string()));
  return std::atof(r.output.c_str());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  save(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The Markdown's words as a reader sees them: escapes resolved, heading,
// table and emphasis markers and rules replaced by spaces.
inline std::string markdown_plain_text(const std::string& markdown) {
  std::string plain;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '\\' && i + 1 < markdown.size()) {
      plain.push_back(markdown[++i]);
      continue;
    }
    plain.push_back(markdown[i] == '#' || markdown[i] == '|' || markdown[i] == '*' ? ' ' : markdown[i]);
  }
  for (const std::string marker : {"---", "<strong>", "</strong>", "<em>", "</em>"}) {
    for (std::size_t at = plain.find(marker); at != std::string::npos; at = plain.find(marker, at)) {
      plain.replace(at, marker.size(), " ");
    }
  }
  return plain;
}

}  // namespace export_test
