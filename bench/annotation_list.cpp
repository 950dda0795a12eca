// The comment list of every qpdf and pypdf corpus file whose pages list
// annotations: each file opened and its list read, beside pdf.js opening
// the same files and calling getAnnotations() on every page. Prints both
// times (pdf.js less its start-up and module load) and the ratio.
#include "annot/comment_access.hpp"
#include "annot/info.hpp"
#include "content/pages.hpp"
#include "peer_timing.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The corpus is filtered first: a file stays only if it opens without credentials and a page of it
// refers to an annotation. The kept files pair their path with their bytes, because our side opens
// them from memory while the pdf.js script takes paths on its command line. Our time is measured
// in any case; without the pdf.js folder or its node the row shows dashes and the bench still
// succeeds.
struct Loaded {
  std::string path;
  std::shared_ptr<const pdf::ByteBuffer> bytes;
};

// Stops at the first page with an annotation reference, so the filter doesn't build the full
// comment list.
bool lists_annotations(const pdf::CosDocument& document) {
  for (const pdf::CosObjectId& page : content::list_page_ids(document)) {
    if (!annot::page_annotation_refs(document, page).empty()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  std::vector<Loaded> files;
  for (const bench::SizedFile& f : bench::pdf_files_by_size(corpus)) {
    // The slash after each folder name matters: without it, a sibling folder whose name merely
    // begins the same way would match too.
    if (!f.path.starts_with(corpus + "/qpdf/") && !f.path.starts_with(corpus + "/pypdf/")) continue;
    const std::vector<std::uint8_t> data = peer_timing::read_file(f.path);
    auto bytes = std::make_shared<const pdf::ByteBuffer>(data.begin(), data.end());
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    // The bytes are moved only after the document has been opened and looked at. A file that
    // doesn't open is left out here, so it weighs on neither side's time.
    if (document && lists_annotations(*document)) files.push_back({f.path, std::move(bytes)});
  }
  // An empty corpus is not an error: there is nothing to compare, and the exit status stays 0.
  if (files.empty()) {
    fmt::print("bench-annotation-list: no annotated files in {}\n", corpus);
    return 0;
  }
  std::size_t listed = 0;
  const double ours = peer_timing::best_of([&] {
    // Each timed run lists all the files again, so the count restarts; otherwise the label would
    // show the sum over the runs.
    listed = 0;
    for (const Loaded& f : files) {
      auto document = pdf::open_document(f.bytes, pdf::SecurityCredentials::none());
      if (document) listed += annot::list_annotations(*document).size();
    }
  });
  fmt::print("{:<36} {:>10} {:>10} {:>7}\n", "comment lists", "ours s", "pdf.js s", "ratio");
  const std::string label = fmt::format("{} files, {} comments", files.size(), listed);
  const std::string pdfjs = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules/pdfjs-dist";
  // pdf.js wants a newer node than Debian's; the web folder brings one.
  const std::string node = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules/.bin/node";
  if (!std::filesystem::exists(pdfjs) || !std::filesystem::exists(node)) {
    fmt::print("{:<36} {:>10.3f} {:>10} {:>7}\n", label, ours, "-", "-");
    return 0;
  }
  const auto folder = peer_timing::make_temporary_folder("bench-annotation-list");
  if (!folder) return 1;
  const std::filesystem::path script = *folder / "annotations.mjs";
  // The stream is a temporary and closes at the end of this statement, before node reads the
  // script. The .mjs ending makes node treat it as a module, which its imports and top-level
  // awaits need. A file that pdf.js can't read is passed over, and each task is destroyed before
  // the next file opens.
  std::ofstream(script) << "import {readFileSync} from 'fs';\n"
                        << "import {pathToFileURL} from 'url';\n"
                        << "const dist = '" << pdfjs << "';\n"
                        << "const {getDocument, GlobalWorkerOptions} =\n"
                        << "    await import(pathToFileURL(dist + '/legacy/build/pdf.mjs').href);\n"
                        << "GlobalWorkerOptions.workerSrc = pathToFileURL(dist + '/legacy/build/pdf.worker.mjs').href;\n"
                        << "let count = 0;\n"
                        << "for (const file of process.argv.slice(2)) {\n"
                        << "  const task = getDocument({data: new Uint8Array(readFileSync(file)), verbosity: 0,\n"
                        << "      standardFontDataUrl: pathToFileURL(dist + '/standard_fonts/').href});\n"
                        << "  try {\n"
                        << "    const doc = await task.promise;\n"
                        << "    for (let n = 1; n <= doc.numPages; ++n) {\n"
                        << "      count += (await (await doc.getPage(n)).getAnnotations()).length;\n"
                        << "    }\n"
                        << "  } catch (e) {}\n"
                        << "  await task.destroy();\n"
                        << "}\n"
                        << "console.log(count);\n";
  std::vector<std::string> all = {node, script.string()};
  for (const Loaded& f : files) all.push_back(f.path);
  // The second command is the baseline: the same script without files. It still loads pdf.js, then
  // its loop has nothing to do and it prints 0, so the subtraction leaves just the work on the
  // files.
  const double pdfjs_time = peer_timing::peer_time(all, {node, script.string()});
  // The ratio is printed as 0 when the time left after the subtraction is not positive, which
  // avoids dividing by it.
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n", label, ours, pdfjs_time,
             pdfjs_time > 0 ? ours / pdfjs_time : 0.0);
  std::filesystem::remove_all(*folder);
  return 0;
}
