#pragma once

// A one-page document around fuzzed content for the page-edit targets:
// objects 1 catalogue, 2 pages, 3 the page (its entries given), then the
// extra bodies from 4 on.
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_edit {

inline std::optional<varnosta::pdf::CosDocument> one_page(const std::string& page_entries,
                                                          const std::vector<std::string>& extra) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_entries + " >>"};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  const std::string file = fuzz_pdf::make_pdf(bodies);
  auto opened = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()),
                                             varnosta::pdf::SecurityCredentials::none());
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// A fuzz input cut at its first two NUL bytes: what stands before the
// first, between the two (`fallback` when there is no NUL), and after the
// second (empty when there is no second).
struct InputParts {
  std::string head, middle, tail;
};

inline InputParts split_at_nuls(const std::string& input, std::string_view fallback) {
  const std::size_t first = input.find('\0');
  if (first == std::string::npos) return {input, std::string(fallback), {}};
  const std::size_t second = input.find('\0', first + 1);
  if (second == std::string::npos) return {input.substr(0, first), input.substr(first + 1), {}};
  return {input.substr(0, first), input.substr(first + 1, second - first - 1), input.substr(second + 1)};
}

}  // namespace fuzz_edit
