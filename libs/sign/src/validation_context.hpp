#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/changes.hpp"
#include "sign/der_time.hpp"
#include "sign/signature_report.hpp"
#include "sign/signer_info.hpp"
#include "sign/timestamp_token.hpp"
#include "sign/validation_cache.hpp"
#include "sign/x509_certificate.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the checks of one validation call share.
namespace varnosta::sign::detail {

struct ValidationContext {
  const pdf::CosDocument& document;
  std::span<const std::uint8_t> file;
  std::span<const X509Certificate> trust;
  ValidationCache& cache;
  PrefixFingerprints& fingerprints;
  // The time of this validation, against which a signer's certificate is
  // judged when no trusted time says when it signed.
  DerTime now;
};

// The name that the dictionary's key holds, directly or through a
// reference, as text; none for any other value.
std::optional<std::string> name_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                                      std::string_view key);

// Where a signature dictionary lives: the object /V refers to, or (for a
// direct /V) the field that holds it; none for a direct field.
struct SignatureHome {
  std::optional<pdf::CosObjectId> object;
  bool in_field = false;
};

// Whether the signed revision itself holds the dictionary: the object it
// lives in is read there from an offset before the gap, equal to it, with
// the gap's bytes as its /Contents. A copy added by a later update is not;
// the same object changed since is (the change analysis judges it).
bool dictionary_in_signed_revision(const pdf::CosDocument& revision, const pdf::CosDictionary& signature,
                                   const SignatureHome& home, std::uint64_t gap_start, std::string_view contents);

// What the checks of a signature value hand to the trust checks.
struct SignerCheckInput {
  X509Certificate signer;
  std::vector<X509Certificate> certificates;
  std::uint64_t signed_length = 0;
  std::optional<DerTime> signing_time;  // from the signed attributes
  // The time of an embedded timestamp whose authority is not trusted.
  std::optional<DerTime> unverified_timestamp;
  // The signature's value as the byte range's gap holds it.
  std::string contents;
  // The signers of the container; only the first one's value was checked.
  std::size_t signers = 1;
  // The revocation evidence the container carries.
  CarriedRevocation revocation;
  // The certificates it carries that do not read.
  std::vector<UnreadCertificate> unread_certificates;
};

// [a b c d] as unsigned numbers.
struct ByteRange {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint64_t d = 0;
};

// Four numbers, none negative or NaN, as unsigned integers (fractions
// dropped, numbers past the 64-bit range the largest value); none
// otherwise.
std::optional<ByteRange> read_byte_range(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary);

// What a file holds after the end of a signature's or timestamp's range:
// bytes that it does not cover.
struct UnsignedTail {
  std::uint64_t bytes = 0;
  // All of them NUL or PDF white space.
  bool padding = true;
  // More than padding follows and what the range covers does not end at an
  // end-of-file marker (white space aside): the range stops short of the
  // end of the revision it signs.
  bool short_of_revision = false;
};
UnsignedTail unsigned_tail(std::span<const std::uint8_t> file, std::uint64_t end);

// The analysis of the changes after a range with this tail (none when the
// tail is padding), counting bytes that change no object as a change of
// their own: they are in the file, and the signature does not prove them.
ChangeAnalysis changes_after_range(const UnsignedTail& tail,
                                   const std::function<ChangeAnalysis()>& analyse);

// The sentence on what the range leaves unsigned, when it leaves more than
// nothing: `padding` (with the byte count) for white space after the
// range, `short_of_revision` when the range stops before its revision's end.
void note_unsigned_tail(SignatureReport& report, const UnsignedTail& tail, std::string_view padding,
                        std::string_view short_of_revision);

// The trust, revocation, change, usage and time checks of a signature
// whose value verified; sets the final status.
void validate_signature(ValidationContext& context, SignatureReport& report, const SignerCheckInput& input);

// A chain that ends at `top` short of its issuer, where one of the unread
// certificates is that issuer's: `sentence` says so (the name of `top`,
// then why the issuer's did not read), for the chain was cut there and not
// for want of the certificate.
void note_unread_issuer(SignatureReport& report, std::string_view sentence, const X509Certificate& top,
                        std::span<const UnreadCertificate> unread);

// The checks of one signature dictionary that is not a document timestamp.
void check_signature(ValidationContext& context, const pdf::CosDictionary& signature, const SignatureHome& home,
                     SignatureReport& report);

// The integrity checks of check_signature (byte range, contents, container,
// embedded timestamp, digest, signed attributes, certificate and value):
// what the trust checks take when they all pass; none, with the reason in
// the report, otherwise.
std::optional<SignerCheckInput> check_signature_value(ValidationContext& context, const pdf::CosDictionary& signature,
                                                      const SignatureHome& home, SignatureReport& report);
std::optional<SignerCheckInput> check_legacy_rsa_sha1_value(ValidationContext& context,
                                                            const pdf::CosDictionary& signature,
                                                            SignatureReport& report, const ByteRange& range,
                                                            std::span<const std::uint8_t> contents);

// A document timestamp whose byte range, revision, token and imprint hold.
struct TimestampValue {
  TimestampToken token;
  std::string contents;
  std::uint64_t end = 0;
};
std::optional<TimestampValue> check_document_timestamp_value(ValidationContext& context,
                                                             const pdf::CosDictionary& timestamp,
                                                             const SignatureHome& home, SignatureReport& report);

// Whether a signature dictionary of the document, a later one than the
// signature under analysis, holds a value that its own checks do not
// refuse: a value that fails them (not one that cannot be checked) makes no
// signature of the update that added it.
bool later_signature_verifies(ValidationContext& context, const pdf::CosDictionary& signature,
                              const SignatureHome& home);

// later_signature_verifies for the change analysis of this validation.
LaterSignatureCheck later_signature_check(ValidationContext& context);

void validate_legacy_rsa_sha1(ValidationContext& context, const pdf::CosDictionary& signature,
                              SignatureReport& report, const ByteRange& range, std::span<const std::uint8_t> contents);

// Whether the revocation evidence of the document and `carried` (what the
// token's SignedData carries, and for an embedded token what the
// signature's does) shows the timestamp authority's certificate, or an
// issuer of it below the first trusted one, revoked; then said in the
// report, as a failure when `fails`. The stamp's time is the authority's
// own word: a list current at that time or at the time of the validation
// counts.
bool timestamp_authority_revoked(const ValidationContext& context, SignatureReport& report,
                                 const X509Certificate& authority,
                                 std::span<const X509Certificate> candidates,
                                 const CarriedRevocation& carried, const DerTime& time, bool fails);

void validate_document_timestamp(ValidationContext& context, const pdf::CosDictionary& timestamp,
                                 const SignatureHome& home, SignatureReport& report);

}  // namespace varnosta::sign::detail
