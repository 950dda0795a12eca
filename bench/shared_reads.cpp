// Reading objects that are already loaded from one document shared by
// several threads, as the extraction pool's workers and the redaction's
// page readers do: every object of a corpus file read again and again, on
// one thread and then on 2, 4 and 8 at once, each thread doing the work of
// the one. Prints the reads a second of one thread alone and of each thread
// of the group (best of five rounds), and how much slower a read is in the
// group: 1.00 is a read path the threads do not contend on. And first, what
// the locking costs where nobody contends: one thread loading every object
// of the file once, each load a miss and a store (a fresh open each round).
// Arguments: the corpus folder (the shared corpus when none is named).
#include "bench_support.hpp"

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace varnosta::pdf;

constexpr int rounds = 5;
constexpr int passes = 200;

double load_average() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : 0;
}

// The seconds `threads` threads take at once to read every number `passes` times.
double time_reads(const CosDocument& document, const std::vector<std::uint32_t>& numbers,
                  std::vector<std::uint16_t> generations, unsigned threads) {
  const auto start = bench::Clock::now();
  {
    std::vector<std::jthread> group;
    for (unsigned t = 0; t < threads; ++t) {
      group.emplace_back([&, t] {
        std::size_t kinds = 0;
        for (int pass = 0; pass < passes; ++pass) {
          for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::size_t k = (i + t * 97) % numbers.size();
            kinds += static_cast<std::size_t>(get_object(document, numbers[k], generations[k])->kind());
          }
        }
        if (kinds == 0) fmt::print("");
      });
    }
  }
  return bench::seconds_since(start);
}

// The seconds one thread takes to load every object of a fresh open once.
double time_first_loads(const SharedBuffer& bytes, std::size_t& objects) {
  auto opened = open_document(bytes, SecurityCredentials::none());
  if (!opened) return 0;
  const std::vector<std::uint32_t> numbers = list_object_numbers(*opened);
  objects = numbers.size();
  std::size_t kinds = 0;
  const auto start = bench::Clock::now();
  for (std::uint32_t n : numbers) kinds += static_cast<std::size_t>(get_object(*opened, n, object_generation(*opened, n))->kind());
  const double seconds = bench::seconds_since(start);
  if (kinds == 0) fmt::print("");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::corpus_folder(argc, argv) + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  std::ifstream in(path, std::ios::binary);
  auto bytes = std::make_shared<const ByteBuffer>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto opened = open_document(bytes, SecurityCredentials::none());
  if (!opened) {
    fmt::print(stderr, "shared-reads: {} does not open\n", path);
    return 1;
  }
  const CosDocument& document = *opened;
  {
    std::size_t objects = 0;
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) best = std::min(best, time_first_loads(bytes, objects));
    fmt::print("shared-reads: one thread loading each of {} objects once: {:.2f} ms\n", objects, 1000 * best);
  }
  std::vector<std::uint32_t> numbers = list_object_numbers(document);
  // No more than the object cache keeps, so that every read after the first is a cached one.
  numbers.resize(std::min<std::size_t>(numbers.size(), 512));
  std::vector<std::uint16_t> generations;
  for (std::uint32_t n : numbers) generations.push_back(object_generation(document, n));
  (void)time_reads(document, numbers, generations, 1);

  const double reads = double(numbers.size()) * passes;
  double one = 1e300;
  for (int round = 0; round < rounds; ++round) one = std::min(one, time_reads(document, numbers, generations, 1));
  fmt::print("shared-reads: {} objects, one thread {:.2f} M reads/s\n", numbers.size(), reads / one / 1e6);
  for (unsigned threads : {2U, 4U, 8U}) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
      best = std::min(best, time_reads(document, numbers, generations, threads));
    }
    fmt::print("shared-reads: {} threads, each {:.2f} M reads/s ({:.2f}x one thread's time a read); load {:.1f}\n",
               threads, reads / best / 1e6, best / one, load_average());
  }
  fmt::print("shared-reads: {} processors\n", std::thread::hardware_concurrency());
  return 0;
}
