#pragma once

#include "brenvik/object_id.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The structure model's only error type. Its display text is fixed per kind;
// sub-kinds and causes are kept for callers and tests but never printed.
namespace brenvik {

enum class ModelErrorKind : std::uint8_t {
  FeatureMissing,
  WrongObjectKind,
  DecompressFailed,
  ParseFailed,
  DecryptFailed,
  MissingKey,
  BadStream,
  BadObjectStream,
  BadOffset,
  IoFailed,
  EncryptionMissing,
  WrongPassword,
  XrefEntryMissing,
  MissingObject,
  CyclicReference,
  NumberCastFailed,
  DereferenceLimit,
  TraversalDepthLimit,
  XrefParseFailed,
  BadIndirectObject,
  UnexpectedObjectId,
  IntegerConversionFailed,
  UnknownSecurityHandler,
};

// Why a stream did not decode.
enum class DecompressErrorKind : std::uint8_t {
  BadAscii85,
  BadAsciiHex,
  BadPredictor,
  OutputLimitExceeded,
};

// Why the file or a cross-reference section did not parse.
enum class ParseErrorKind : std::uint8_t {
  BadFileHeader = 2,
  BadXrefSection = 3,
  BadXrefData = 4,
};

// Why the start of the cross-reference chain could not be found.
enum class XrefErrorKind : std::uint8_t {
  XrefStartInvalid = 0,
  PrevOffsetInvalid = 1,
  XrefStreamOffsetInvalid = 2,
};

// Why decryption could not be set up or an object did not decrypt.
enum class ModelDecryptErrorKind : std::uint8_t {
  EncryptDictionaryMissing,
  VersionMissing,
  RevisionMissing,
  OwnerEntryMissing,
  UserEntryMissing,
  PermissionsMissing,
  FileIdMissing,
  BadEntryLength,
  BadKeyLength,
  BadLength,
  UnsupportedVersion,
  UnknownVersion,
  UnexpectedRevision,
  UnsupportedRevision,
  WrongEntryKind,
  PasswordMismatch,
  BadPadding,
  PasswordRejected,
};

struct ModelDecryptError {
  ModelDecryptErrorKind kind = ModelDecryptErrorKind::PasswordMismatch;
  // PasswordRejected: why string preparation refused the password.
  std::string reason;

  friend bool operator==(const ModelDecryptError&, const ModelDecryptError&) = default;
};

// The kind of a failed input/output operation carried by IoFailed.
enum class IoErrorKind : std::uint8_t {
  InvalidData,
  UnexpectedEof,
  OutOfMemory,
};

class ModelError {
 public:
  static ModelError feature_missing(std::string_view feature);
  // `expected` and `found` are static texts (kind names and their unions).
  static ModelError wrong_kind(std::string_view expected, std::string_view found);
  static ModelError decompress(DecompressErrorKind kind, std::string_view message);
  static ModelError output_limit(std::uint64_t limit);
  static ModelError parse(ParseErrorKind kind);
  static ModelError decrypt(ModelDecryptError error);
  static ModelError decrypt(ModelDecryptErrorKind kind);
  // The key as text, invalid UTF-8 replaced by U+FFFD.
  static ModelError missing_key(std::string_view key_bytes);
  static ModelError bad_stream(std::string text);
  static ModelError bad_object_stream(std::string text);
  static ModelError bad_offset(std::uint64_t offset);
  static ModelError io(IoErrorKind kind, std::string message);
  static ModelError simple(ModelErrorKind kind);
  static ModelError missing_object(ObjectId id);
  static ModelError cyclic_reference(ObjectId id);
  static ModelError number_cast(std::string text);
  static ModelError xref(XrefErrorKind kind);
  static ModelError bad_indirect_object(std::uint64_t offset);
  static ModelError unknown_security_handler(std::string name_bytes);

  ModelErrorKind kind() const { return kind_; }
  // The display text.
  std::string message() const;

  // Payloads, each meaningful for the kinds that carry it.
  std::string_view expected() const { return static_a_; }
  std::string_view found() const { return static_b_; }
  std::string_view feature() const { return static_a_; }
  // DecompressFailed with BadAscii85, BadAsciiHex or BadPredictor.
  std::string_view decompress_message() const { return static_a_; }
  DecompressErrorKind decompress_kind() const { return static_cast<DecompressErrorKind>(sub_); }
  ParseErrorKind parse_kind() const { return static_cast<ParseErrorKind>(sub_); }
  XrefErrorKind xref_kind() const { return static_cast<XrefErrorKind>(sub_); }
  ModelDecryptError decrypt_error() const {
    return {static_cast<ModelDecryptErrorKind>(sub_), text_};
  }
  IoErrorKind io_kind() const { return static_cast<IoErrorKind>(sub_); }
  // MissingKey, BadStream, BadObjectStream, NumberCastFailed, IoFailed,
  // UnknownSecurityHandler (the name's bytes), PasswordRejected's reason.
  const std::string& text() const { return text_; }
  // BadOffset and BadIndirectObject: the offset; OutputLimitExceeded: the limit.
  std::uint64_t number() const { return number_; }
  ObjectId id() const { return id_; }

  friend bool operator==(const ModelError&, const ModelError&) = default;

 private:
  explicit ModelError(ModelErrorKind kind) : kind_(kind) {}
  static ModelError make(ModelErrorKind kind, std::uint8_t sub, std::string text = {},
                         std::uint64_t number = 0);

  ModelErrorKind kind_;
  std::uint8_t sub_ = 0;
  std::string_view static_a_;
  std::string_view static_b_;
  std::string text_;
  std::uint64_t number_ = 0;
  ObjectId id_;
};

// Where the FeatureMissing text sends users.
std::string_view model_issue_tracker();

}  // namespace brenvik
