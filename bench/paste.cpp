// A page of 1,000 objects (each image its own object) pasted onto a blank
// page of another file, opened, pasted and saved, beside qpdf overlaying the
// same page (`qpdf BLANK --overlay SRC --repeat=1 -- OUT`).
#include "bench_support.hpp"
#include "edit/paste.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The grid in source_text holds this many images on one page: 50 columns by 20 rows of 10-point
// squares, 11 points apart, the last one starting at x 559 and y 229.
constexpr int object_count = 1000;

// Objects 1 the catalog, 2 the pages, 3 the page, 4 its content, then the
// images, each one grey pixel of its own shade and place.
std::string source_text() {
  // The page and its content are left empty here to hold numbers 3 and 4, and are filled in after
  // the loop has gathered the names and the drawing operators.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "", ""};
  std::string names, content;
  for (int i = 0; i < object_count; ++i) {
    // Two samples, the low and high parts of i, so that no two images have the same bytes: image
    // 300 is 44 and 1. Equal images could otherwise be merged and make the work smaller.
    const std::string pixels = fmt::format("{:c}{:c}", static_cast<char>(i % 256), static_cast<char>(i / 256));
    objects.push_back(bench::pdf_stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", pixels));
    // The size after the push is the number of the image just added, so Im0 is object 5.
    names += fmt::format("/Im{} {} 0 R ", i, objects.size());
    content += fmt::format("q 10 0 0 10 {} {} cm /Im{} Do Q\n", 20 + (i % 50) * 11, 20 + (i / 50) * 11, i);
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << " +
               names + ">> >> >>";
  objects[3] = bench::pdf_stream("", content);
  return bench::pdf_file(objects);
}

// The page to paste on has no content and an empty resource dictionary.
std::string blank_text() {
  return bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>"});
}

// Copies the text into a new buffer; as it is called inside the timed work, that copy is part of
// our time.
pdf::SharedBuffer shared_bytes(const std::string& text) {
  return std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("paste", {"qpdf"})) return 0;
  const std::string source = source_text(), blank = blank_text();
  // Both files are opened anew in every round, because the paste changes the target. Any failure
  // aborts, so that a round which stopped early cannot be taken for the best time. The saved bytes
  // stay in memory and are dropped.
  const double ours = peer_timing::best_of([&] {
    auto from = pdf::open_document(shared_bytes(source), pdf::SecurityCredentials::none());
    auto into = pdf::open_document(shared_bytes(blank), pdf::SecurityCredentials::none());
    if (!from || !into) std::abort();
    // The source document is moved into shared, read-only ownership for the copy, so from must not
    // be used after this line.
    auto copied = edit::copy_whole_page(std::make_shared<const pdf::CosDocument>(std::move(*from)), 0);
    if (!copied || !edit::paste_copied_objects(*into, 0, *copied, 0, 0)) std::abort();
    if (!pdf::save_document(*into, pdf::SaveOptions{})) std::abort();
  });
  const auto folder = peer_timing::make_temporary_folder("bench-paste");
  if (!folder) return 1;
  // Only qpdf needs files; they are written outside both timings.
  const std::string source_file = (*folder / "source.pdf").string(), blank_file = (*folder / "blank.pdf").string();
  std::ofstream(source_file, std::ios::binary).write(source.data(), static_cast<std::streamsize>(source.size()));
  std::ofstream(blank_file, std::ios::binary).write(blank.data(), static_cast<std::streamsize>(blank.size()));
  const std::string out = (*folder / "out.pdf").string();
  // This is the whole qpdf process, with its start-up, reading and writing included, unlike the
  // peer times that have start-up taken out.
  const double peer = peer_timing::best_of(
      [&] { peer_timing::run_peer({"qpdf", blank_file, "--overlay", source_file, "--repeat=1", "--", out}, "/dev/null"); });
  std::filesystem::remove_all(*folder);
  fmt::print("paste: a page of {} objects opened, pasted and saved {:.3f} s; qpdf --overlay {:.3f} s (ratio {:.2f})\n",
             object_count, ours, peer, ours / std::max(peer, 1e-9));
  return 0;
}
