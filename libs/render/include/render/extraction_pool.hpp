#pragma once

#include "base/thread_pool.hpp"
#include "render/extracted_page_text.hpp"
#include "render/extraction_session.hpp"
#include "render/text_extractor.hpp"

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

// Page jobs of one document's bytes run on worker threads.
namespace varnosta::render {

// What one page job asks: the page's text, or the RGB pixels of a rectangle
// of it drawn at a scale.
struct PageJob {
  std::uint32_t page_index = 0;
  bool raster = false;
  double scale = 1;
  std::array<std::uint32_t, 4> rect{};  // x, y, width, height in pixels
};

// The result of a page job: the text layer (absent when the page could not
// be read, with the reason in `failure`) or the pixels and their width.
struct PageJobResult {
  std::shared_ptr<const ExtractedPageText> text;
  std::vector<std::uint8_t> pixels;
  std::uint32_t raster_width = 0;
  std::string failure;
};

// Runs one page job on the caller's thread.
PageJobResult run_page_job(ExtractionSession& session, const PageJob& job);

// The worker threads of one document, named "varnosta-render-" and their
// number (the operating system sees "vn-render-" and the number). The pool
// shares the bytes and the settings read-only. Releasing it closes its
// queue and joins its workers.
class ExtractionPool {
 public:
  ExtractionPool(SharedBytes bytes, std::size_t workers, TextExtractor settings);
  ExtractionPool(const ExtractionPool&) = delete;
  ExtractionPool& operator=(const ExtractionPool&) = delete;

  std::future<PageJobResult> submit(PageJob job);

  std::size_t worker_count() const { return threads_.size(); }
  const SharedBytes& bytes() const { return bytes_; }
  const TextExtractor& settings() const { return settings_; }

 private:
  SharedBytes bytes_;
  TextExtractor settings_;
  base::ThreadPool threads_;
};

// A pool with `workers` threads (at least 1), or none when `inline_mode`
// asks the caller to run its page jobs itself.
std::unique_ptr<ExtractionPool> start_extraction_pool(SharedBytes bytes, std::size_t workers,
                                                      TextExtractor settings, bool inline_mode);

}  // namespace varnosta::render
