#pragma once

// The page-edit fuzz targets' common ground: the input, split at its first
// byte 0x01, is the content of the two streams of a one-page document.
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_edit {

namespace pdf = varnosta::pdf;

struct SplitInput {
  std::string first;
  std::string second;
};

inline SplitInput split_input(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\x01');
  return {cut == std::string::npos ? input : input.substr(0, cut),
          cut == std::string::npos ? std::string() : input.substr(cut + 1)};
}

// Objects 1 the catalogue, 2 the page tree, 3 the 612 by 792 page with the
// Contents (and Resources, when given), 4 and 5 the two streams (the
// first with further entries), then the extra objects from 6 on.
inline pdf::CosDocument two_stream_page(const SplitInput& input, const std::string& contents = "[4 0 R 5 0 R]",
                                        const std::string& resources = "", const std::string& first_entries = "",
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents +
          (resources.empty() ? "" : " /Resources " + resources) + " >>",
      fuzz_pdf::stream(first_entries, input.first),
      fuzz_pdf::stream("", input.second),
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  const std::string text = fuzz_pdf::make_pdf(bodies);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  return std::move(*document);
}

// Aborts unless the two Contents lists refer to the same streams in the
// same order.
inline void expect_same_contents(const std::vector<pdf::CosObject>& before, const std::vector<pdf::CosObject>& after) {
  if (after.size() != before.size()) std::abort();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].as_reference() == nullptr || before[i].as_reference() == nullptr ||
        *after[i].as_reference() != *before[i].as_reference()) {
      std::abort();
    }
  }
}

}  // namespace fuzz_edit
