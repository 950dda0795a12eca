// A fuzzed one-page file: the area of its first 16 bytes is cut from its
// first page and the result saved and read again; a count-only walk over
// the same area then finds nothing, unless the cut was refused.
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/interp.hpp"
#include "redact/sanitize.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

double coordinate(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return static_cast<double>(v % 8000) / 10.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size < 16) return 0;
  const redact::Rect area{std::min(coordinate(data), coordinate(data + 8)),
                          std::min(coordinate(data + 4), coordinate(data + 12)),
                          std::max(coordinate(data), coordinate(data + 8)),
                          std::max(coordinate(data + 4), coordinate(data + 12))};
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none());
  if (!document) return 0;
  redact::RemovalStatistics statistics;
  // Images of a few megabytes keep each input quick; the walk is what is
  // fuzzed here.
  pdf::ImageDecodeBudget content_budget{std::uint64_t{1} << 23, 0};
  auto context = redact::new_removal_context({area}, false, statistics,
                                             pdf::new_decode_budget(1 << 24, 200), content_budget);
  auto rewritten = redact::rewrite_page(*document, 0, context);
  if (!rewritten || content_budget.refused != 0) return 0;
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none());
  if (!reopened) std::abort();
  redact::RemovalStatistics count_statistics;
  pdf::ImageDecodeBudget count_budget{std::uint64_t{1} << 26, 0};
  auto counting = redact::new_removal_context({area}, true, count_statistics,
                                              pdf::new_decode_budget(1 << 24, 200), count_budget);
  auto counted = redact::rewrite_page(*reopened, 0, counting);
  if (counted && counted->found_count != 0) std::abort();
  return 0;
}
