// Several threads read one document at once while forks walk it: the caches
// and the per-thread load state must keep them apart. Run under
// ThreadSanitizer by `make tsan`.
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace varnosta::pdf {
namespace {

SharedBuffer read_corpus_file(const std::string& relative) {
  return std::make_shared<const ByteBuffer>(
      base_testing::read_file_bytes(base_testing::corpus_dir() / relative));
}

TEST(Threads, ReadersAndWalkingForksShareOneDocument) {
  // A file with object streams, so that threads also share the
  // object-stream cache.
  auto bytes = read_corpus_file("pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf");
  ASSERT_FALSE(bytes->empty());
  auto opened = open_document(bytes, SecurityCredentials::none());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  const CosDocument& document = *opened;
  const std::vector<std::uint32_t> numbers = list_object_numbers(document);
  ASSERT_GT(numbers.size(), 100u);

  // What one thread alone reads, to compare with.
  std::vector<CosKind> expected;
  {
    ForkedDocument fork = fork_document_state(document);
    for (std::uint32_t n : numbers) {
      expected.push_back(get_object(fork, n, object_generation(fork.document(), n))->kind());
    }
  }

  std::atomic<int> mismatches{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::size_t k = (i + static_cast<std::size_t>(t) * 97) % numbers.size();
        std::uint32_t n = numbers[k];
        SharedObject object = get_object(document, n, object_generation(document, n));
        if (object->kind() != expected[k]) ++mismatches;
        if (const CosStream* s = object->as_stream()) (void)decode_stream(*s, 1 << 24);
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      ObjectIterator it = iter_all_objects(document);
      std::size_t i = 0;
      while (auto n = it.next()) {
        SharedObject object =
            get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
        if (i < expected.size() && numbers[i] == *n && object->kind() != expected[i]) {
          ++mismatches;
        }
        ++i;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Threads, HeldObjectsKeepTheirHandlesWhileOtherThreadsFillTheCache) {
  // More objects than the object cache keeps: the threads' loads of the
  // objects nobody holds clear it again and again, while the objects this
  // test holds must come back as the very handles it holds.
  auto bytes = read_corpus_file("pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf");
  ASSERT_FALSE(bytes->empty());
  auto opened = open_document(bytes, SecurityCredentials::none());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  const CosDocument& document = *opened;
  const std::vector<std::uint32_t> numbers = list_object_numbers(document);
  ASSERT_GT(numbers.size(), 2048u);

  std::vector<std::pair<std::uint32_t, SharedObject>> held;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    auto loaded = get_object_by_id(document, numbers[i], object_generation(document, numbers[i]));
    if (loaded) held.emplace_back(numbers[i], *loaded);
  }
  ASSERT_GT(held.size(), 1024u);

  std::atomic<int> other_handles{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t k = (i + static_cast<std::size_t>(t) * 389) % numbers.size();
        (void)get_object(document, numbers[k], object_generation(document, numbers[k]));
        if (k % 2 == 0 && k / 2 < held.size()) {
          const auto& [n, object] = held[k / 2];
          if (get_object(document, n, object_generation(document, n)) != object) ++other_handles;
        }
      }
    });
  }
  threads.clear();
  EXPECT_EQ(other_handles.load(), 0);
}

}  // namespace
}  // namespace varnosta::pdf
