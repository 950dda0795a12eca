// A fuzzed file's display copy: the stamp appearances it lacks, its form
// appearances and the comment summary, built twice so that the second
// build draws from the kept appearances.
#include "engine/commit_batch.hpp"
#include "engine/display_copy.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) return 0;
  (void)engine::read_annotation_summary(*opened);
  engine::AppearanceCache appearances;
  forms::AppearanceCache form_appearances;
  const engine::ValidityLabels labels;
  for (int round = 0; round < 2; ++round) {
    std::vector<sign::SignatureReport> signatures;
    (void)engine::build_display_copy(*opened, bytes, signatures, labels, form_appearances, appearances);
  }
  return 0;
}
