// The extraction pool under many workers: every page's text equals the
// single-thread text, and a drop during a page ends quickly.
#include "../text_support.hpp"

#include "render/extraction_pool.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

using namespace varnosta::render;
using namespace render_text_testing;

std::string page_string(const ExtractedPageResult& r) {
  if (r.error) return "error: " + *r.error;
  return join_span_text(*r.text, 0, r.text->spans.size());
}

// A 400-page document: the corpus's four pages a hundred times.
std::shared_ptr<const std::vector<std::uint8_t>> many_pages(const base_testing::TempDir& dir) {
  const std::string source =
      std::string(TOLVANESK_SHARED_DIR).append("/corpus/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  const std::string out = (dir.path() / "many.pdf").string();
  std::string command = "qpdf --empty --pages";
  for (int i = 0; i < 100; ++i) command += " " + base_testing::shell_quote(source) + " 1-4";
  command += " -- " + base_testing::shell_quote(out);
  if (base_testing::run_command(command, 120).status != 0) return nullptr;
  const auto bytes = base_testing::read_file_bytes(out);
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

std::vector<std::string> single_thread_texts(const SharedBytes& bytes) {
  ExtractionSession single(bytes, {});
  std::vector<std::string> texts;
  for (std::uint64_t p = 0; p < single.page_count(); ++p) {
    texts.push_back(page_string(extract_page_text_on(single, text_job(p))));
  }
  return texts;
}

TEST(ExtractionPoolThreads, SevenWorkersGiveTheSingleThreadText) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir("render-pool");
  const auto shared_bytes = many_pages(dir);
  ASSERT_NE(shared_bytes, nullptr);
  const std::vector<std::string> expected = single_thread_texts(shared_bytes);
  ASSERT_EQ(expected.size(), 400u);

  auto pool = start_extraction_pool(shared_bytes, 7, {}, false);
  for (std::uint64_t p = 0; p < 400; ++p) pool->submit(text_job(p));
  std::set<std::uint64_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (seen.size() < 400 && std::chrono::steady_clock::now() < deadline) {
    auto r = pool->take_result(std::chrono::milliseconds(200));
    if (!r) continue;
    EXPECT_EQ(page_string(*r), expected[r->job.page_index]) << r->job.page_index;
    seen.insert(r->job.page_index);
  }
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_EQ(pool->started_threads(), 7u);
}

// Pages asked for in a list's order, read ahead on the workers or on the
// caller's thread, are each the page asked for: also a page asked for out
// of the list, or again after later ones.
TEST(ExtractionPoolThreads, PagesInOrderGiveThePageAskedFor) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir("render-pool-order");
  const auto shared_bytes = many_pages(dir);
  ASSERT_NE(shared_bytes, nullptr);
  const std::vector<std::string> expected = single_thread_texts(shared_bytes);
  ASSERT_EQ(expected.size(), 400u);
  std::vector<std::uint64_t> order;
  for (std::uint64_t p = 3; p < 400; p += 3) order.push_back(p);
  for (const std::size_t threads : {std::size_t{0}, std::size_t{7}}) {
    PagesInOrder pages(start_extraction_pool(shared_bytes, threads, {}, threads == 0), order);
    std::vector<std::uint64_t> asked(order.begin(), order.end());
    asked.insert(asked.begin() + 10, 1);    // out of the list
    asked.insert(asked.begin() + 50, 6);    // again, after later pages
    asked.insert(asked.begin() + 60, 399);  // ahead of the list's place
    for (const std::uint64_t p : asked) EXPECT_EQ(page_string(pages.page(p)), expected[p]) << threads << " " << p;
  }
}

TEST(ExtractionPoolThreads, DropDuringAPageEndsWithinAChunk) {
  // A page of many small chunks of content: the drop cancels it.
  std::string content;
  for (int i = 0; i < 400000; ++i) content += "BT /F1 1 Tf 10 10 Td (a) Tj ET\n";
  const std::string file = one_page(content);
  auto pool = start_extraction_pool(shared(file), 2, {}, false);
  pool->submit(text_job(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  pool.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

}  // namespace
