#pragma once

// What the benches of one edit over every page of a generated file share:
// the pages made, the edit timed with the opening and the save, and one run
// of a peer over the same file.
#include "bench_support.hpp"

#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Appends `count` pages to `objects`, whose first two are the catalogue and
// the page tree (set here to list them): `page(number)` gives one page's
// bodies, the page itself first, numbered from `number` on.
inline void append_pages(std::vector<std::string>& objects, int count,
                         const std::function<std::vector<std::string>(int)>& page) {
  std::string kids;
  for (int p = 0; p < count; ++p) {
    const int number = static_cast<int>(objects.size()) + 1;
    kids += fmt::format("{} 0 R ", number);
    for (std::string& body : page(number)) objects.push_back(std::move(body));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
}

struct PageEditTimes {
  double ours = 0;
  double theirs = 0;
};

// The edit, given the opened document and every page's index; false when it
// failed (said on standard error by the edit).
using PageEdit = std::function<bool(varnosta::pdf::CosDocument&, const std::vector<std::uint64_t>&)>;
// The peer's command line, given the file read and the file to write.
using PeerCommand = std::function<std::vector<std::string>(const std::string&, const std::string&)>;

// Writes `text` (a file of `pages` pages) into a fresh folder `folder` under
// the temporary directory, times opening it, `edit` over every page, saving
// and writing the result, then one run of the peer less `peer_start_argv`'s
// start cost; the folder is removed after. None when the file does not open,
// the edit fails or the save fails.
inline std::optional<PageEditTimes> time_page_edit(const std::string& folder, const std::string& text, int pages,
                                                   const PageEdit& edit,
                                                   const std::vector<std::string>& peer_start_argv,
                                                   const PeerCommand& peer) {
  namespace fs = std::filesystem;
  namespace pdf = varnosta::pdf;
  const fs::path dir = fs::temp_directory_path() / folder;
  fs::create_directories(dir);
  const fs::path in_path = dir / "in.pdf", ours_path = dir / "ours.pdf", theirs_path = dir / "theirs.pdf";
  std::ofstream(in_path, std::ios::binary) << text;

  PageEditTimes times;
  const auto start = Clock::now();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  std::vector<std::uint64_t> all(static_cast<std::size_t>(pages));
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = p;
  if (!edit(*document, all)) return std::nullopt;
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return std::nullopt;
  std::ofstream(ours_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  times.ours = seconds_since(start);
  const double peer_start = start_cost(peer_start_argv, 3);
  times.theirs = time_run(peer(in_path.string(), theirs_path.string()), peer_start).seconds;
  fs::remove_all(dir);
  return times;
}

}  // namespace bench
