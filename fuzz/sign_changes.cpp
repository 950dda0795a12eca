// Opens the input as a PDF and analyses its changes against each prefix
// that ends after a %%EOF marker, as after a signature, at every
// certification level.
#include "pdf/open_document.hpp"
#include "sign/changes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto current = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!current) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int prefixes = 0;
  for (std::size_t at = text.find("%%EOF"); at != std::string_view::npos && prefixes < 4;
       at = text.find("%%EOF", at + 1)) {
    std::size_t end = at + 5;
    while (end < size && (data[end] == '\r' || data[end] == '\n')) ++end;
    if (end >= size) break;
    ++prefixes;
    auto prefix = std::make_shared<const pdf::ByteBuffer>(data, data + end);
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}}) {
      std::optional<pdf::CosDocument> signed_revision;
      if (auto opened = pdf::open_document(prefix, pdf::SecurityCredentials::none(), 1 << 20)) {
        signed_revision = std::move(*opened);
      }
      const sign::ChangeAnalysis analysis =
          sign::analyse_changes(*current, std::move(signed_revision), level != 0, std::max<std::uint8_t>(level, 1));
      // Bytes appended after the prefix that change no object are no
      // change; any other verdict names what changed.
      const bool unchanged = analysis.verdict == sign::ChangeVerdict::Unchanged;
      if (unchanged != analysis.categories.empty()) __builtin_trap();
    }
  }
  return 0;
}
