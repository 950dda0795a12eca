/*
 * Stores a picture in the form data as base64 text with a cleaned content type, at one data path.
 * set_image_data checks its input before the document is touched, then hands two edits to a single
 * write_datasets call. Their order matters because the second relies on the node that the first
 * makes sure of.
 */
#include "xfa/image_data.hpp"

#include "base/base64.hpp"
#include "xfa/data_edit.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace varnosta::xfa {

// Unwanted characters are skipped and don't end the type: "image/png; q=1" becomes "image/pngq1".
// The result has at most 64 characters and can be empty.
std::string reduce_content_type(std::string_view content_type) {
  constexpr std::size_t kept_limit = 64;
  std::string out;
  for (const char c : content_type) {
    if (out.size() == kept_limit) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.' || c == '/';
    if (kept) out += c;
  }
  return out;
}

std::expected<DatasetsWriteOutcome, XfaError> set_image_data(pdf::CosDocument& document, const SomPath& path,
                                                             std::string_view content_type,
                                                             std::span<const std::uint8_t> image,
                                                             std::optional<pdf::CosObjectId> keep_in_place) {
  if (path.empty()) return std::unexpected(XfaError::unreadable("a picture needs a data path"));
  // A picture of exactly picture_byte_limit bytes still passes.
  if (image.size() > picture_byte_limit) {
    return std::unexpected(
        XfaError::with_message(fmt::format("the picture is larger than {} MB", picture_byte_limit / 1048576)));
  }
  // The first edit makes the node (and its missing ancestors) and leaves an
  // existing one alone; the second rewrites it.
  std::vector<XfaDataEdit> edits;
  edits.emplace_back(ValuesEdit{{XfaDataValue{std::string(), path, std::string(), true}}});
  edits.emplace_back(TypedContentEdit{path, reduce_content_type(content_type), base::base64_encode(image)});
  auto written = write_datasets(document, edits, keep_in_place);
  if (!written) return std::unexpected(XfaError::from_pdf(std::move(written.error())));
  return std::move(*written);
}

}  // namespace varnosta::xfa
