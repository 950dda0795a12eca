// Headings from the structure tree beside poppler: the bench writes a
// 300-page text document (a heading and ten lines a page), exports it with
// LibreOffice as tagged PDF, then times `headings_from_structure_tree` (with
// each heading's title taken from its page's marked-content text, since
// LibreOffice writes no ActualText) beside `pdfinfo -struct-text` of the
// same file (its start taken out).
#include "bench_support.hpp"

#include "a11y/structure_headings.hpp"
#include "base/file_bytes.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pdf = varnosta::pdf;

// The document is generated, exported and checked once, and timing starts only after the check has
// shown that the export holds the expected headings. The exported bytes are read a single time and
// shared by the rounds, each of which opens them afresh before asking for the headings. The peer
// reads the same exported file from disk. Both sides keep their least time, and the temporary
// folder holds the source, the LibreOffice profile and the PDF until the end.
constexpr int rounds = 3;
constexpr int pages = 300;
constexpr unsigned time_limit = 900;

// Builds a flat ODF text in one string: fixed styles around a body made in the loop. The chapter
// number doubles as the page number, which the check in main relies on.
std::string document_fodt() {
  std::string body;
  for (int p = 1; p <= pages; ++p) {
    // Chapters after the first use the style that breaks before the page, so chapter 1 adds no
    // blank page in front and chapter p lands on page p, zero-based index p - 1. The break style
    // inherits from the plain heading style and so keeps its size and weight.
    body += fmt::format("<text:h text:style-name=\"{}\" text:outline-level=\"1\">Chapter {}</text:h>\n",
                        p == 1 ? "Heading_20_1" : "Heading_20_1_20_break", p);
    for (int line = 1; line <= 10; ++line) {
      body += fmt::format("<text:p text:style-name=\"Standard\">Line {} of chapter {} with a few more words.</text:p>\n",
                          line, p);
    }
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"
   style:parent-style-name="Standard" style:default-outline-level="1">
   <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="Heading_20_1_20_break" style:family="paragraph" style:parent-style-name="Heading_20_1">
   <style:paragraph-properties fo:break-before="page"/>
  </style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
)" + body + R"(  </office:text>
 </office:body>
</office:document>
)";
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-a11y-headings-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path fodt = dir / "chapters.fodt";
  {
    // The inner block closes the stream, so the whole document is on disk before soffice opens it.
    std::ofstream file(fodt, std::ios::binary);
    file << document_fodt();
  }
  // A profile folder of its own keeps the run apart from the user's LibreOffice settings and from
  // an instance already open. The path is absolute, so the prefix gives a URL with three slashes.
  const std::string profile = "-env:UserInstallation=file://" + (dir / "lo").string();
  const auto converted = bench::run_program(
      {"soffice", "--headless", profile, "--convert-to",
       "pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}", "--outdir", dir.string(),
       fodt.string()},
      time_limit);
  const std::string file = (dir / "chapters.pdf").string();
  // Both are tested: a zero exit status alone doesn't show that the PDF was written.
  if (converted.exit_status != 0 || !fs::exists(file)) {
    fmt::print(stderr, "soffice could not export the document\n");
    return 1;
  }
  auto read = base::read_file_bytes(file, std::uint64_t{1} << 32);
  if (!read) return 1;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(std::move(*read));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return 1;
  const auto listed = varnosta::a11y::headings_from_structure_tree(*document);
  if (!listed) {
    fmt::print(stderr, "{}\n", listed.error());
    return 1;
  }
  const auto& found = *listed;
  // The size is compared first, so back() is never called on an empty list. With 300 pages the
  // last heading must read "Chapter 300" and sit on page index 299.
  if (found.size() != pages || found.back().title != fmt::format("Chapter {}", pages) ||
      found.back().page_index != pages - 1) {
    fmt::print(stderr, "found {} headings, not the {} of the document\n", found.size(), pages);
    return 1;
  }

  double ours = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    // Opening is inside the timed part because pdfinfo also has to open and parse the file in each
    // run. The clock is read before the document is destroyed at the end of the round.
    auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!opened) return 1;
    const auto again = varnosta::a11y::headings_from_structure_tree(*opened);
    if (!again || again->size() != pages) return 1;
    ours = std::min(ours, bench::seconds_since(start));
  }
  const double start_cost = bench::start_cost({"pdfinfo", "-v"}, 10);
  bench::Timed theirs;
  // A start value above any real run, so the first round always replaces it.
  theirs.seconds = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const bench::Timed run = bench::time_run({"pdfinfo", "-struct-text", file}, start_cost, time_limit);
    if (run.status != 0) return 1;
    theirs.seconds = std::min(theirs.seconds, run.seconds);
  }
  fmt::print("headings of a {}-page tagged export, best of {} runs\n", pages, rounds);
  fmt::print("  {:<48} ours {:8.3f} s   pdfinfo {:8.3f} s   ratio {:.2f}\n",
             "open and headings_from_structure_tree beside pdfinfo -struct-text", ours, theirs.seconds,
             theirs.seconds > 0 ? ours / theirs.seconds : 0.0);
  fs::remove_all(dir);
  return 0;
}
