// What the text edit benches share: the best of a few timed rounds, a peer
// run within a time limit, and LibreOffice Writer pages made for the run.
#pragma once

#include "bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The best wall time of a few rounds; a failing round is said on standard
// error, under `what`.
inline double best_of_rounds(int rounds, const std::string& what, const std::function<bool()>& work, bool& failed) {
  double least = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    if (!work()) {
      if (!failed) fmt::print(stderr, "{} failed\n", what);
      failed = true;
    }
    least = std::min(least, bench::seconds_since(start));
  }
  return least;
}

inline bool runs_cleanly(const std::vector<std::string>& argv, unsigned time_limit) {
  return run_program(argv, time_limit).exit_status == 0;
}

// One line of a bench's table: our time beside a peer's, and their ratio.
inline void print_row(const std::string& what, double ours, double peer, const std::string& peer_name) {
  fmt::print("  {:<40} ours {:8.3f} s   {:<10} {:8.3f} s   ratio {:.2f}\n", what, ours, peer_name,
             peer, peer > 0 ? ours / peer : 0.0);
}

inline bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// A Writer document of `count` paragraphs in Liberation Serif, converted by
// soffice into `dir`/NAME.pdf.
inline std::optional<std::string> writer_pages(const std::filesystem::path& dir, const std::string& name, int count,
                                               unsigned time_limit) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += fmt::format(
        "<text:p text:style-name=\"P\">Paragraph {} of the bench: the quick brown fox jumps over "
        "the lazy dog near the river bank.</text:p>",
        i + 1);
  }
  const std::string fodt = (dir / (name + ".fodt")).string();
  const bool written = write_text(
      fodt,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:font-face-decls>"
      "<style:font-face style:name=\"Liberation Serif\" svg:font-family=\"&apos;Liberation "
      "Serif&apos;\"/>"
      "</office:font-face-decls><office:automatic-styles><style:style style:name=\"P\" "
      "style:family=\"paragraph\">"
      "<style:text-properties style:font-name=\"Liberation Serif\" fo:font-size=\"11pt\"/>"
      "<style:paragraph-properties "
      "fo:margin-bottom=\"0.1in\"/></style:style></office:automatic-styles>"
      "<office:body><office:text>" +
          body + "</office:text></office:body></office:document>");
  if (!written) return std::nullopt;
  if (!runs_cleanly({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                     "--convert-to", "pdf", "--outdir", dir.string(), fodt},
                    time_limit)) {
    return std::nullopt;
  }
  const std::string pdf = (dir / (name + ".pdf")).string();
  if (!std::filesystem::exists(pdf)) return std::nullopt;
  return pdf;
}

}  // namespace bench
