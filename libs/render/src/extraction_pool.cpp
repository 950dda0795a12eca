#include "render/extraction_pool.hpp"

#include <utility>

namespace varnosta::render {

PageJobResult run_page_job(ExtractionSession& session, const PageJob& job) {
  PageJobResult result;
  if (job.raster) {
    result.failure = "page rendering is not available in this build";
    return result;
  }
  auto text = session.extract_page_text(job.page_index);
  if (text) {
    result.text = std::move(*text);
  } else {
    result.failure = std::move(text.error());
  }
  return result;
}

ExtractionPool::ExtractionPool(SharedBytes bytes, std::size_t workers, TextExtractor settings)
    : bytes_(std::move(bytes)),
      settings_(std::move(settings)),
      threads_(workers, "varnosta-render-", "vn-render-") {}

std::future<PageJobResult> ExtractionPool::submit(PageJob job) {
  auto promise = std::make_shared<std::promise<PageJobResult>>();
  std::future<PageJobResult> future = promise->get_future();
  SharedBytes bytes = bytes_;
  threads_.submit([promise, bytes = std::move(bytes), job] {
    ExtractionSession session(bytes);
    promise->set_value(run_page_job(session, job));
  });
  return future;
}

std::unique_ptr<ExtractionPool> start_extraction_pool(SharedBytes bytes, std::size_t workers,
                                                      TextExtractor settings, bool inline_mode) {
  if (inline_mode) return nullptr;
  return std::make_unique<ExtractionPool>(std::move(bytes), workers == 0 ? 1 : workers,
                                          std::move(settings));
}

}  // namespace varnosta::render
