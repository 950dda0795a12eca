#pragma once

#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The refusals of the tagging edits and the words the user reads for each.
// Every kind has one fixed English message; an object-layer failure keeps
// its own text.
namespace varnosta::a11y {

// A refusal that may carry a number and a message besides its kind, or an
// object-layer failure with its own text. `Self` is the refusal type, so
// that the makers return it.
template <typename Self, typename Kind, Kind failure, typename Number>
struct MessageRefusal {
  Kind kind = failure;
  Number number = 0;
  std::string message;
  std::optional<pdf::PdfError> pdf;

  static Self make(Kind kind, Number number = 0, std::string message = {}) {
    Self self;
    self.kind = kind;
    self.number = number;
    self.message = std::move(message);
    return self;
  }
  static Self of(Kind kind) { return make(kind); }
  static Self pdf_failure(pdf::PdfError error) {
    Self self;
    self.pdf = std::move(error);
    return self;
  }
  friend bool operator==(const MessageRefusal&, const MessageRefusal&) = default;
};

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
  // Other tags or an annotation inside the figure would leave the tree
  // with it.
  FigureHoldsMore,
  // Another tag lists the figure's content too.
  ContentShared,
  // The figure's page is past the end of a page list cut short.
  PageListCut,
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
  // The tag lists an annotation by object reference: cut out of the tree,
  // it would leave the annotation without a tag.
  HoldsObjectReference,
  // Another tag lists the same content, which would lose it.
  ContentShared,
  // The tag's page is not among the pages of a list cut short.
  PageListCut,
  PdfFailure,
};

struct ArtifactError : MessageRefusal<ArtifactError, ArtifactErrorKind, ArtifactErrorKind::PdfFailure,
                                      std::uint32_t> {
  // number: NotReachableTag's object number; message: ParentTreeFailed's cause.
  static ArtifactError not_reachable_tag(std::uint32_t number) {
    return make(ArtifactErrorKind::NotReachableTag, number);
  }
  static ArtifactError parent_tree_failed(std::string cause) {
    return make(ArtifactErrorKind::ParentTreeFailed, 0, std::move(cause));
  }
  // message: the words of the cut (content::page_list_cut_text).
  static ArtifactError page_list_cut(std::string cut) {
    return make(ArtifactErrorKind::PageListCut, 0, std::move(cut));
  }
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
  PageListCut,
  NoCatalog,
  PdfFailure,
};

struct AutoTagError : MessageRefusal<AutoTagError, AutoTagErrorKind, AutoTagErrorKind::PdfFailure,
                                     std::uint64_t> {
  // number: TooManyPages' maximum, or PageRefused's page number (from 1);
  // message: PageRefused's message, or PageListCut's words for the cut.
  static AutoTagError too_many_pages(std::uint64_t maximum) {
    return make(AutoTagErrorKind::TooManyPages, maximum);
  }
  static AutoTagError page_refused(std::uint64_t page_number, std::string message) {
    return make(AutoTagErrorKind::PageRefused, page_number, std::move(message));
  }
  static AutoTagError page_list_cut(std::string cut) {
    return make(AutoTagErrorKind::PageListCut, 0, std::move(cut));
  }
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
