// Decodes the CCITT fax images of the shared corpus and writes each as a PBM
// file, beside `pdfimages` extracting the images of the same files (which it
// writes as PBM too); prints both times and the ratio.
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta::pdf;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 5;

// Every PDF file of the corpus, those outside its manifest included.
std::vector<std::string> corpus_files(const std::string& corpus) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

SharedBuffer read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const ByteBuffer>((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
}

bool is_fax_image(const CosStream& stream) {
  if (dict_get_name(stream.dict, "Subtype") != "Image") return false;
  auto chain = stream_filter_names(stream);
  return chain && !chain->empty() && chain->back().kind.tag == FilterKind::CCITTFaxDecode;
}

struct Totals {
  std::size_t images = 0;
  std::uint64_t pixels = 0;
};

// Opens the file, decodes its fax images and writes them to `dir`.
Totals decode_file(const SharedBuffer& bytes, const fs::path& dir) {
  Totals totals;
  auto document = open_document(bytes, SecurityCredentials::none());
  if (!document) return totals;
  for (std::uint32_t n : list_object_numbers(*document)) {
    SharedObject object = get_object(*document, n, object_generation(*document, n));
    const CosStream* stream = object->as_stream();
    if (stream == nullptr || !is_fax_image(*stream)) continue;
    ImageDecodeBudget budget{std::uint64_t{1} << 32, 0};
    auto samples = decode_image_xobject_data(budget, *document, *stream, document->decode_limit());
    if (!samples) continue;
    const auto width =
        static_cast<std::uint64_t>(dict_get_integer(stream->dict, "Width").value_or(0));
    const std::uint64_t row = (width + 7) / 8;
    const std::uint64_t rows = row == 0 ? 0 : samples->size() / row;
    for (auto& b : *samples) b = static_cast<std::uint8_t>(~b);
    std::ofstream out(dir / fmt::format("img-{}.pbm", n), std::ios::binary);
    out << fmt::format("P4\n{} {}\n", width, rows);
    out.write(reinterpret_cast<const char*>(samples->data()),
              static_cast<std::streamsize>(samples->size()));
    ++totals.images;
    totals.pixels += width * rows;
  }
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : std::string(TOLVANESK_SHARED_DIR) + "/corpus";
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-ccitt-{}", ::getpid());
  fs::create_directories(dir);

  // The files with fax images, found by opening every file that names the
  // filter (or may hide it in an object stream).
  std::vector<std::string> files;
  std::vector<SharedBuffer> buffers;
  for (const std::string& f : corpus_files(corpus)) {
    SharedBuffer bytes = read_file(f);
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.find("CCITTFax") == std::string_view::npos &&
        text.find("/CCF") == std::string_view::npos &&
        text.find("/ObjStm") == std::string_view::npos) {
      continue;
    }
    if (decode_file(bytes, dir).images == 0) continue;
    files.push_back(f);
    buffers.push_back(std::move(bytes));
  }

  Totals totals;
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    totals = {};
    for (const SharedBuffer& b : buffers) {
      const Totals t = decode_file(b, dir);
      totals.images += t.images;
      totals.pixels += t.pixels;
    }
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& f : files) {
      const std::string command =
          fmt::format("timeout 120 pdfimages '{}' '{}' >/dev/null 2>&1", f, (dir / "p").string());
      (void)std::system(command.c_str());
    }
  }
  const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove_all(dir);

  fmt::print("CCITT fax images of {} corpus files: {} images, {:.1f} Mpixels, {} rounds\n",
             files.size(), totals.images, static_cast<double>(totals.pixels) / 1e6, rounds);
  fmt::print("  varnosta (open, decode, write PBM): {:.3f} s\n", ours);
  fmt::print("  pdfimages (one process per file): {:.3f} s\n", theirs);
  fmt::print("  ratio pdfimages/varnosta: {:.2f}\n", ours > 0 ? theirs / ours : 0.0);
  return 0;
}
