#pragma once

#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The refusals of the tagging edits and the words the user reads for each.
// Every kind has one fixed English message; an object-layer failure keeps
// its own text.
namespace varnosta::a11y {

// Changing tag properties and moving tags.
enum class TaggingErrorKind : std::uint8_t {
  NotReachableTag,
  InvalidTagType,
  TextTooLong,
  NotSiblings,
  NotListedOnce,
  AlreadyInPlace,
  NotApplicable,
  InvalidScope,
  PdfFailure,
};

struct TaggingError {
  TaggingErrorKind kind = TaggingErrorKind::PdfFailure;
  // NotReachableTag's tag.
  pdf::CosObjectId id;
  // NotApplicable's property label ("summary", "scope") and tag type.
  std::string_view label;
  std::string_view type;
  std::optional<pdf::PdfError> pdf;

  static TaggingError of(TaggingErrorKind kind) { return {kind, {}, {}, {}, {}}; }
  static TaggingError not_reachable_tag(pdf::CosObjectId id) {
    return {TaggingErrorKind::NotReachableTag, id, {}, {}, {}};
  }
  static TaggingError not_applicable(std::string_view label, std::string_view type) {
    return {TaggingErrorKind::NotApplicable, {}, label, type, {}};
  }
  static TaggingError pdf_failure(pdf::PdfError error) {
    return {TaggingErrorKind::PdfFailure, {}, {}, {}, std::move(error)};
  }
  friend bool operator==(const TaggingError&, const TaggingError&) = default;
};

// Figure tags and the parent tree.
enum class FigureTagErrorKind : std::uint8_t {
  NoTags,
  NotAFigure,
  PageTooComplex,
  FigureContentDamaged,
  PdfFailure,
};

struct FigureTagError {
  FigureTagErrorKind kind = FigureTagErrorKind::PdfFailure;
  // NotAFigure's object number.
  std::uint32_t number = 0;
  std::optional<pdf::PdfError> pdf;

  static FigureTagError of(FigureTagErrorKind kind) { return {kind, 0, {}}; }
  static FigureTagError not_a_figure(std::uint32_t number) {
    return {FigureTagErrorKind::NotAFigure, number, {}};
  }
  static FigureTagError pdf_failure(pdf::PdfError error) {
    return {FigureTagErrorKind::PdfFailure, 0, std::move(error)};
  }
  friend bool operator==(const FigureTagError&, const FigureTagError&) = default;
};

// Marking a tag's content as artifact.
enum class ArtifactErrorKind : std::uint8_t {
  NoTags,
  NotReachableTag,
  HasChildElements,
  NoDirectContent,
  NoPage,
  ContentNotFound,
  NoRemovableParent,
  NotListedOnce,
  ParentTreeFailed,
  PageTooComplex,
  ContentDamaged,
  PdfFailure,
};

struct ArtifactError {
  ArtifactErrorKind kind = ArtifactErrorKind::PdfFailure;
  // NotReachableTag's object number.
  std::uint32_t number = 0;
  // ParentTreeFailed's cause.
  std::string message;
  std::optional<pdf::PdfError> pdf;

  static ArtifactError of(ArtifactErrorKind kind) { return {kind, 0, {}, {}}; }
  static ArtifactError not_reachable_tag(std::uint32_t number) {
    return {ArtifactErrorKind::NotReachableTag, number, {}, {}};
  }
  static ArtifactError parent_tree_failed(std::string cause) {
    return {ArtifactErrorKind::ParentTreeFailed, 0, std::move(cause), {}};
  }
  static ArtifactError pdf_failure(pdf::PdfError error) {
    return {ArtifactErrorKind::PdfFailure, 0, {}, std::move(error)};
  }
  friend bool operator==(const ArtifactError&, const ArtifactError&) = default;
};

// Dissolving a table's tags.
enum class TableTagErrorKind : std::uint8_t {
  NotReachableTag,
  NotATable,
  TooManyTags,
  PdfFailure,
};

struct TableTagError {
  TableTagErrorKind kind = TableTagErrorKind::PdfFailure;
  pdf::CosObjectId id;
  std::optional<pdf::PdfError> pdf;

  static TableTagError of(TableTagErrorKind kind) { return {kind, {}, {}}; }
  static TableTagError not_reachable_tag(pdf::CosObjectId id) {
    return {TableTagErrorKind::NotReachableTag, id, {}};
  }
  static TableTagError pdf_failure(pdf::PdfError error) {
    return {TableTagErrorKind::PdfFailure, {}, std::move(error)};
  }
  friend bool operator==(const TableTagError&, const TableTagError&) = default;
};

// Automatic text tagging.
enum class AutoTagErrorKind : std::uint8_t {
  ExistingStructureTree,
  NoTextObjects,
  TooManyPages,
  PageRefused,
  NoCatalog,
  PdfFailure,
};

struct AutoTagError {
  AutoTagErrorKind kind = AutoTagErrorKind::PdfFailure;
  // TooManyPages' maximum, or PageRefused's page number (from 1).
  std::uint64_t number = 0;
  // PageRefused's message.
  std::string message;
  std::optional<pdf::PdfError> pdf;

  static AutoTagError of(AutoTagErrorKind kind) { return {kind, 0, {}, {}}; }
  static AutoTagError too_many_pages(std::uint64_t maximum) {
    return {AutoTagErrorKind::TooManyPages, maximum, {}, {}};
  }
  static AutoTagError page_refused(std::uint64_t page_number, std::string message) {
    return {AutoTagErrorKind::PageRefused, page_number, std::move(message), {}};
  }
  static AutoTagError pdf_failure(pdf::PdfError error) {
    return {AutoTagErrorKind::PdfFailure, 0, {}, std::move(error)};
  }
  friend bool operator==(const AutoTagError&, const AutoTagError&) = default;
};

// The messages, each as its kind's table gives it.
std::string a11y_error_text(const TaggingError& error);
std::string tag_refusal_message(const FigureTagError& error);
std::string artifact_error_text(const ArtifactError& error);
std::string table_tag_error_text(const TableTagError& error);
std::string auto_tag_error_text(const AutoTagError& error);

// A parent-tree update seen from the artifact edit: a failure becomes
// ParentTreeFailed carrying its message.
std::expected<void, ArtifactError> parent_tree_result(std::expected<void, FigureTagError> result);

}  // namespace varnosta::a11y
