// Opens every file of the shared corpus and decodes every stream, and runs
// `qpdf --check` over the same files; prints both times and the ratio.
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;
using Clock = std::chrono::steady_clock;

std::vector<std::string> corpus_files(const std::string& corpus) {
  std::vector<std::string> files;
  std::ifstream in(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::string path = line.substr(0, line.find('\t'));
    if (!path.empty()) files.push_back(corpus + "/" + path);
  }
  return files;
}

std::size_t open_and_decode(const SharedBuffer& bytes) {
  auto document = open_document(bytes, SecurityCredentials::none());
  if (!document) return 0;
  std::size_t decoded = 0;
  ObjectIterator it = iter_all_objects(*document);
  while (auto n = it.next()) {
    SharedObject object = get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
    if (const CosStream* s = object->as_stream()) {
      if (auto data = decode_stream(*s, document->decode_limit())) decoded += data->size();
    }
  }
  return decoded;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = argc > 1 ? argv[1] : std::string(TOLVANESK_SHARED_DIR) + "/corpus";
  std::vector<std::string> files = corpus_files(corpus);
  std::vector<SharedBuffer> buffers;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    buffers.push_back(std::make_shared<const ByteBuffer>((std::istreambuf_iterator<char>(in)),
                                                         std::istreambuf_iterator<char>()));
  }
  auto start = Clock::now();
  std::size_t bytes = 0;
  for (const SharedBuffer& b : buffers) bytes += open_and_decode(b);
  double ours = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  for (const std::string& f : files) {
    std::string command = fmt::format("timeout 60 qpdf --check '{}' >/dev/null 2>&1", f);
    (void)std::system(command.c_str());
  }
  double theirs = std::chrono::duration<double>(Clock::now() - start).count();
  fmt::print("open+decode of {} corpus files ({} decoded bytes)\n", files.size(), bytes);
  fmt::print("  varnosta: {:.3f} s\n  qpdf --check: {:.3f} s (one process per file)\n", ours, theirs);
  fmt::print("  ratio qpdf/varnosta: {:.2f}\n", ours > 0 ? theirs / ours : 0.0);
  return 0;
}
