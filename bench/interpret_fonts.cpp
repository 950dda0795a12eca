// The interpreter's fonts over the clean files of the corpus: listing every
// font as it loads (`tovrin-fonts list`) beside `pdffonts`, and the text of
// each first page (`tovrin-fonts show --text`) beside `pdftotext -raw`.
// Both sides are programs; each side's start-up, measured on a one-page
// file without fonts, is taken off once per file.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> clean_files(const std::string& corpus, std::size_t limit) {
  std::vector<std::string> out;
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line) && out.size() < limit) {
    std::istringstream fields(line);
    std::string path, check;
    std::getline(fields, path, '\t');
    std::getline(fields, check, '\t');
    if (check == "0") out.push_back(corpus + "/" + path);
  }
  return out;
}

double total(const std::vector<std::string>& files, const std::function<std::vector<std::string>(const std::string&)>& argv) {
  return peer_timing::best_of([&] {
    for (const auto& f : files) peer_timing::run_peer(argv(f), "/dev/null");
  });
}

}  // namespace

int main() {
  const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus";
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-fonts";
  if (!peer_timing::have_programs("interpret-fonts", {"pdffonts", "pdftotext"})) return 0;
  const auto files = clean_files(corpus, 150);
  const std::string tiny = corpus + "/pypdf/001-trivial/minimal-document.pdf";
  const auto per_file = [&](const std::vector<std::string>& argv) {
    return peer_timing::best_of([&] { peer_timing::run_peer(argv, "/dev/null"); });
  };
  const double n = static_cast<double>(files.size());

  const double ours_list = total(files, [&](const std::string& f) { return std::vector<std::string>{tool, "list", f}; }) -
                           n * per_file({tool, "cmap", "Identity-H", "--code", "0041", "2"});
  const double peer_list = total(files, [&](const std::string& f) { return std::vector<std::string>{"pdffonts", f}; }) -
                           n * per_file({"pdffonts", "-l", "0", tiny});
  fmt::print("fonts list: {} files, ours {:.3f} s, pdffonts {:.3f} s, ratio {:.2f}\n", files.size(), ours_list,
             peer_list, ours_list / std::max(peer_list, 1e-9));

  const double ours_text =
      total(files, [&](const std::string& f) { return std::vector<std::string>{tool, "show", f, "1", "--text"}; }) -
      n * per_file({tool, "cmap", "Identity-H", "--code", "0041", "2"});
  const double peer_text =
      total(files, [&](const std::string& f) {
        return std::vector<std::string>{"pdftotext", "-raw", "-l", "1", f, "-"};
      }) - n * per_file({"pdftotext", "-raw", "-l", "0", tiny, "-"});
  fmt::print("first-page text: {} files, ours {:.3f} s, pdftotext -raw {:.3f} s, ratio {:.2f}\n", files.size(),
             ours_text, peer_text, ours_text / std::max(peer_text, 1e-9));
  return 0;
}
