#pragma once

#include "organize/organize_error.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace varnosta::organize {

// The place of a bookmark in the outline: 0-based indexes, the first among
// the top-level bookmarks, each further one among the children of the
// bookmark before it.
using BookmarkPath = std::vector<std::uint64_t>;

// "[0, 2, 1]"; the empty path is "[]".
std::string bookmark_path_text(const BookmarkPath& path);

// The variants of OutlineError, in the model's order.
enum class OutlineErrorKind : std::uint8_t {
  NoBookmarkAt,
  MoveIntoItself,
  EmptyTitle,
  NonFinitePosition,
  BadColour,
  NoTaggedHeadings,
  NothingToAdd,
  UnknownView,
  TooDeep,
  TooMany,
  Organize,
  Pdf,
};

// The most levels an imported bookmark may nest at, and the most bookmarks
// one import may add.
inline constexpr std::uint64_t bookmark_depth_limit = 33;
inline constexpr std::uint64_t bookmark_import_limit = 100000;

// The error of the bookmark operations, shown by its own text.
struct OutlineError {
  OutlineErrorKind kind = OutlineErrorKind::EmptyTitle;
  BookmarkPath path;          // NoBookmarkAt, UnknownView
  std::uint64_t limit = 0;    // TooDeep, TooMany
  OrganizeError organize;     // Organize
  pdf::PdfError pdf;          // Pdf

  static OutlineError of(OutlineErrorKind kind) { return {kind, {}, 0, {}, {}}; }
  static OutlineError no_bookmark_at(BookmarkPath path) {
    return {OutlineErrorKind::NoBookmarkAt, std::move(path), 0, {}, {}};
  }
  static OutlineError unknown_view(BookmarkPath path) {
    return {OutlineErrorKind::UnknownView, std::move(path), 0, {}, {}};
  }
  static OutlineError too_deep() {
    return {OutlineErrorKind::TooDeep, {}, bookmark_depth_limit, {}, {}};
  }
  static OutlineError too_many() {
    return {OutlineErrorKind::TooMany, {}, bookmark_import_limit, {}, {}};
  }
  static OutlineError from_organize(OrganizeError error) {
    return {OutlineErrorKind::Organize, {}, 0, std::move(error), {}};
  }
  static OutlineError from_pdf(pdf::PdfError error) {
    return {OutlineErrorKind::Pdf, {}, 0, {}, std::move(error)};
  }

  std::string text() const;

  friend bool operator==(const OutlineError&, const OutlineError&) = default;
};

template <typename T>
using OutlineResult = std::expected<T, OutlineError>;

// The page organisation error that page import reports for a bookmark
// failure: Organize gives its inner error, Pdf gives Pdf, every other
// variant a Message with its text.
OrganizeError outline_error_to_organize(const OutlineError& error);

}  // namespace varnosta::organize
