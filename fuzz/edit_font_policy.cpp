// Fuzzes the font asset policy over font files, and the loading of a font
// that passes into a page (inputs under 64 KiB, so that the seeds' larger
// fonts only meet the policy). A font the policy refuses must leave the
// document without a new object.
#include "edit/font_asset_policy.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstdlib>
#include <string>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> font(data, size);
  const auto refusal = edit::check_font_asset_policy(font);
  if (size >= 65536) return 0;
  const std::string text = fuzz_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  const auto before = pdf::list_object_numbers(*document);
  const auto loaded = edit::load_document_font(*document, 0, font);
  if (refusal && (loaded || pdf::list_object_numbers(*document) != before)) std::abort();
  return 0;
}
