/*
 * Builds the model's errors and turns them into text. Factories with a sub-kind, a string or a
 * number go through make(), while object ids and fixed words are set on the error directly.
 * message() switches on the kind and prints just some of the stored details, so a caller who needs
 * the exact cause must look beyond that text.
 */
#include "brenvik/model_error.hpp"

#include <base/utf8.hpp>
#include <fmt/format.h>

#ifndef BRENVIK_ISSUE_TRACKER
// The build may define its own address; this one is the fallback.
#define BRENVIK_ISSUE_TRACKER "https://github.com/tolvanesk/tolvanesk-desktop/issues"
#endif

namespace brenvik {

std::string_view model_issue_tracker() { return BRENVIK_ISSUE_TRACKER; }

// sub is the number of an enumerator whose enum depends on kind, such as DecompressErrorKind,
// ParseErrorKind or IoErrorKind. Read it back together with the kind, as the same number means
// something else under another.
ModelError ModelError::make(ModelErrorKind kind, std::uint8_t sub, std::string text, std::uint64_t number) {
  ModelError e(kind);
  e.sub_ = sub;
  e.text_ = std::move(text);
  e.number_ = number;
  return e;
}

ModelError ModelError::feature_missing(std::string_view feature) {
  ModelError e(ModelErrorKind::FeatureMissing);
  e.static_a_ = feature;
  return e;
}

ModelError ModelError::wrong_kind(std::string_view expected, std::string_view found) {
  ModelError e(ModelErrorKind::WrongObjectKind);
  e.static_a_ = expected;
  e.static_b_ = found;
  return e;
}

// The text comes in as a view; the filters pass literals and constexpr text, which last for the
// whole run. message() doesn't print it and gives the same sentence for each decompression
// failure.
ModelError ModelError::decompress(DecompressErrorKind kind, std::string_view message) {
  ModelError e = make(ModelErrorKind::DecompressFailed, static_cast<std::uint8_t>(kind));
  e.static_a_ = message;
  return e;
}

// Shares its kind with the other decompression failures; the sub-kind tells it apart and number_
// carries the limit that was passed.
ModelError ModelError::output_limit(std::uint64_t limit) {
  return make(ModelErrorKind::DecompressFailed,
              static_cast<std::uint8_t>(DecompressErrorKind::OutputLimitExceeded), {}, limit);
}

ModelError ModelError::parse(ParseErrorKind kind) {
  return make(ModelErrorKind::ParseFailed, static_cast<std::uint8_t>(kind));
}

ModelError ModelError::decrypt(ModelDecryptError error) {
  return make(ModelErrorKind::DecryptFailed, static_cast<std::uint8_t>(error.kind), std::move(error.reason));
}

ModelError ModelError::decrypt(ModelDecryptErrorKind kind) { return decrypt(ModelDecryptError{kind, {}}); }

// Key bytes need not be valid UTF-8, so they are converted before message() puts them in its text.
ModelError ModelError::missing_key(std::string_view key_bytes) {
  return make(ModelErrorKind::MissingKey, 0, base::utf8_lossy(key_bytes));
}

ModelError ModelError::bad_stream(std::string text) { return make(ModelErrorKind::BadStream, 0, std::move(text)); }

ModelError ModelError::bad_object_stream(std::string text) {
  return make(ModelErrorKind::BadObjectStream, 0, std::move(text));
}

ModelError ModelError::bad_offset(std::uint64_t offset) { return make(ModelErrorKind::BadOffset, 0, {}, offset); }

// message() gives just "IO error" for this kind; the detail, such as undo_png's "invalid PNG
// filter type (7)", stays in text_.
ModelError ModelError::io(IoErrorKind kind, std::string message) {
  return make(ModelErrorKind::IoFailed, static_cast<std::uint8_t>(kind), std::move(message));
}

// For kinds without details. A kind such as MissingObject belongs to its own factory, since
// message() would print an id that was never set.
ModelError ModelError::simple(ModelErrorKind kind) { return ModelError(kind); }

ModelError ModelError::missing_object(ObjectId id) {
  ModelError e(ModelErrorKind::MissingObject);
  e.id_ = id;
  return e;
}

ModelError ModelError::cyclic_reference(ObjectId id) {
  ModelError e(ModelErrorKind::CyclicReference);
  e.id_ = id;
  return e;
}

ModelError ModelError::number_cast(std::string text) {
  return make(ModelErrorKind::NumberCastFailed, 0, std::move(text));
}

ModelError ModelError::xref(XrefErrorKind kind) {
  return make(ModelErrorKind::XrefParseFailed, static_cast<std::uint8_t>(kind));
}

// message() prints this offset, unlike the one from bad_offset, which stays out of the text.
ModelError ModelError::bad_indirect_object(std::uint64_t offset) {
  return make(ModelErrorKind::BadIndirectObject, 0, {}, offset);
}

// Keeps the bytes unconverted, unlike missing_key; message() doesn't print them.
ModelError ModelError::unknown_security_handler(std::string name_bytes) {
  return make(ModelErrorKind::UnknownSecurityHandler, 0, std::move(name_bytes));
}

// The switch has no default, so a compiler can warn when a new kind lacks a case; the return after
// it covers values outside the list.
std::string ModelError::message() const {
  switch (kind_) {
    case ModelErrorKind::FeatureMissing:
      return fmt::format(
          "missing feature of brenvik: {}; please open an issue at {} to let the developers know "
          "of your usecase",
          static_a_, model_issue_tracker());
    case ModelErrorKind::WrongObjectKind:
      return fmt::format("object has wrong type; expected type {} but found type {}", static_a_,
                         static_b_);
    case ModelErrorKind::DecompressFailed: return "couldn't decompress stream";
    case ModelErrorKind::ParseFailed: return "couldn't parse input";
    case ModelErrorKind::DecryptFailed: return "decryption error";
    case ModelErrorKind::MissingKey: return fmt::format("missing required dictionary key \"{}\"", text_);
    case ModelErrorKind::BadStream: return "invalid stream: " + text_;
    case ModelErrorKind::BadObjectStream: return "invalid object stream: " + text_;
    case ModelErrorKind::BadOffset: return "invalid byte offset";
    case ModelErrorKind::IoFailed: return "IO error";
    case ModelErrorKind::EncryptionMissing: return "PDF document is not encrypted";
    case ModelErrorKind::WrongPassword: return "invalid password for encrypted PDF";
    case ModelErrorKind::XrefEntryMissing: return "missing xref entry";
    case ModelErrorKind::MissingObject:
      return fmt::format("object ID {} {} not found", id_.number, id_.generation);
    case ModelErrorKind::CyclicReference:
      return fmt::format("reference cycle with object ID {} {}", id_.number, id_.generation);
    case ModelErrorKind::NumberCastFailed: return "numberic type cast failed: " + text_;
    case ModelErrorKind::DereferenceLimit:
      return "dereferencing object reached limit, may indicate a reference cycle";
    case ModelErrorKind::TraversalDepthLimit:
      return "object graph traversal reached the nesting-depth limit, may indicate a reference "
             "cycle";
    case ModelErrorKind::XrefParseFailed: return "failed parsing cross reference table";
    case ModelErrorKind::BadIndirectObject:
      return fmt::format("invalid indirect object at byte offset {}", number_);
    case ModelErrorKind::UnexpectedObjectId:
      return "found object ID does not match expected object ID";
    case ModelErrorKind::IntegerConversionFailed: return "converting integer";
    case ModelErrorKind::UnknownSecurityHandler: return "unsupported security handler";
  }
  return "unknown error";
}

}  // namespace brenvik
