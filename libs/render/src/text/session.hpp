#pragma once

#include "render/extraction_session.hpp"
#include "text/device.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The steps page jobs and the pool's workers share.
namespace varnosta::render::detail {

using Document = ParsedDocument;

// The document parsed again from its bytes, or none.
Document reopen_extraction_document(const SharedBytes& bytes, const std::shared_ptr<const std::vector<std::uint8_t>>& password);

// The settings of every page of a session or pool; their font resolver
// searches the system's CJK fonts through `system_fonts` (fresh caches when
// none are given).
text::PageRunSettings build_interpreter_settings(const TextExtractor& extractor,
                                                 std::shared_ptr<text::SystemFontCaches> system_fonts = nullptr);

struct PageOutcome {
  std::vector<std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const ExtractedPageText> text;
  std::optional<std::string> error;
  bool crashed = false;
};

// `caches` belong to the calling thread and to `document`; `scratch` to the
// calling thread.
PageOutcome extract_page_text(const tovrin::syntax::SyntaxDocument& document, const text::PageRunSettings& settings,
                              const TextExtractor& extractor, const PageJob& job,
                              const std::shared_ptr<tovrin::interpret::InterpSharedCaches>& caches,
                              text::GlyphScratch* scratch = nullptr);

ExtractedPageResult finish_page_text(const PageJob& job, std::chrono::steady_clock::time_point start,
                                     PageOutcome outcome);

}  // namespace varnosta::render::detail

struct varnosta::render::ExtractionSession::State {
  TextExtractor extractor;
  detail::Document document;
  std::shared_ptr<tovrin::interpret::InterpSharedCaches> caches;
  text::PageRunSettings settings;
  SharedBytes source;
  text::GlyphScratch scratch;
  std::uint64_t parse_count = 1;
  std::array<std::uint64_t, 5> page_counters{};
};
