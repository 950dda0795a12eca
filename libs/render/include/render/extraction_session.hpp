#pragma once

#include "render/extracted_page_text.hpp"
#include "render/page_raster_size.hpp"
#include "render/text_extractor.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::syntax {
struct SyntaxDocument;
}

// Page jobs over one parse of a document: a page's text, or a raster of a
// page or a tile of it, each with its failure as a message.
namespace varnosta::render {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A document's bytes parsed with a password (none: the empty one), kept to
// read pages from instead of parsing the same bytes again.
using ParsedDocument = std::shared_ptr<const tovrin::syntax::SyntaxDocument>;

// Bit of PageJob::options: the page without recolouring and without the
// document's overrides.
inline constexpr std::uint64_t page_job_plain = std::uint64_t{1} << 60;
// PageJob::size_mode values.
inline constexpr std::uint32_t page_job_fit = 0;
inline constexpr std::uint32_t page_job_tile = 1;

struct PageJob {
  std::uint64_t page_index = 0;
  std::uint64_t options = 0;
  std::uint32_t size_mode = page_job_fit;
  std::uint32_t tile_x = 0;
  std::uint32_t tile_y = 0;
  std::uint32_t tile_width = 0;
  std::uint32_t tile_height = 0;
  float scale = 1;
  std::uint8_t text = 1;
  std::uint8_t skip_tiny_images = 0;
  friend bool operator==(const PageJob&, const PageJob&) = default;
};

struct PageJobHash {
  std::size_t operator()(const PageJob& job) const;
};

// A text job of one page at scale 1.
inline PageJob text_job(std::uint64_t page_index) { return PageJob{.page_index = page_index}; }

// One job's self-contained outcome: an error, the text, or the pixels
// (red, green, blue, alpha bytes, premultiplied, rows from the top).
struct ExtractedPageResult {
  std::vector<std::uint32_t> pixels;
  std::optional<std::string> error;
  PageJob job;
  std::shared_ptr<const ExtractedPageText> text;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t elapsed_ms = 0;
};

// One thread's parse of a document with the settings its pages are read
// with. Used by one thread at a time.
class ExtractionSession {
 public:
  // `parsed`, when given, is `source` parsed with the extractor's password
  // and is read instead of a parse of its own.
  ExtractionSession(SharedBytes source, TextExtractor extractor, ParsedDocument parsed = nullptr);
  ~ExtractionSession();
  ExtractionSession(ExtractionSession&&) noexcept;
  ExtractionSession& operator=(ExtractionSession&&) noexcept;

  bool parsed() const;
  // Pages of the parsed document; 0 when it did not parse.
  std::uint64_t page_count() const;
  std::uint64_t parse_count() const;
  std::uint64_t pages_extracted() const;
  const TextExtractor& extractor() const;
  const SharedBytes& source() const;

  // The text of one page at scale 1, or its error text.
  std::expected<std::shared_ptr<const ExtractedPageText>, std::string> extract_page_text(std::uint64_t page_index);

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

ExtractionSession new_extraction_session(SharedBytes source, TextExtractor extractor);

// Runs one job on the session; a crash re-opens the document for the
// session's next job.
ExtractedPageResult extract_page_text_on(ExtractionSession& session, const PageJob& job);

}  // namespace varnosta::render
