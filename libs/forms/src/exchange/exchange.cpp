// The front of the exchange: which reader a file goes to, the working copy
// that only a successful import puts in place of the document, and the
// paste of copied comments.
#include "base/utf8.hpp"
#include "exchange_internal.hpp"
#include "forms/exchange/import.hpp"

#include <cmath>
#include <limits>

namespace varnosta::forms {

std::expected<ImportSummary, ExchangeError> exchange_fdf(pdf::CosDocument& document,
                                                         std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The working copy owns its object table: the caller's document changes
  // only on success.
  pdf::CosDocument working = document;
  ImportSummary summary;
  std::expected<void, ExchangeError> read;
  if (raw.starts_with("%FDF")) {
    read = exchange_detail::read_fdf(working, bytes, summary);
  } else {
    const std::string decoded = base::utf8_lossy(raw);
    const std::string_view trimmed = exchange_detail::trim_start(decoded, true);
    if (trimmed.starts_with('<')) {
      read = exchange_detail::import_xfdf(working, trimmed, {}, summary);
      if (!read && read.error().kind == ExchangeErrorKind::NotFormData) {
        summary = {};
        working = document;
        read = exchange_detail::read_text_form_data(working, trimmed, summary);
      }
    } else {
      read = exchange_detail::read_text_form_data(working, decoded, summary);
    }
  }
  if (!read) return std::unexpected(std::move(read.error()));
  const bool matched = summary.comments_added != 0 || summary.fields_filled != 0 || !summary.refused_fields.empty();
  if (!matched) return std::unexpected(ExchangeError{ExchangeErrorKind::NothingMatches, {}, {}});
  document = std::move(working);
  return summary;
}

std::expected<ImportSummary, ExchangeError> paste_comments(pdf::CosDocument& document, std::string_view xfdf,
                                                           std::uint64_t page, std::string_view prefix,
                                                           std::optional<std::array<double, 2>> offset) {
  if (offset && (!std::isfinite((*offset)[0]) || !std::isfinite((*offset)[1]))) offset.reset();
  pdf::CosDocument working = document;
  ImportSummary summary;
  exchange_detail::XfdfMode mode{static_cast<std::size_t>(page), std::string(prefix), offset, false};
  if (auto read = exchange_detail::import_xfdf(working, xfdf, mode, summary); !read) {
    return std::unexpected(std::move(read.error()));
  }
  document = std::move(working);
  return summary;
}

}  // namespace varnosta::forms
