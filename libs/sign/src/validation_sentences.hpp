/*
 * Holds the wording of what signature and timestamp validation reports, as constants that point to
 * string literals and so stay valid for the whole run. A {} is a slot for the caller to fill, and
 * where a sentence has two, the wording fixes their order. Names for document timestamps start
 * with ts_, those for a timestamp authority with tsa_. Many of the ts_ sentences mirror one for
 * signatures, so a change of wording often belongs in both.
 */
#pragma once

#include "sign/timestamp_token.hpp"

#include <string_view>

// The sentences of signature validation's reports.
namespace varnosta::sign::sentences {

// Trust, changes, usage and time of a signature.
inline constexpr std::string_view unchanged = "This document has not been modified since this signature was applied.";
inline constexpr std::string_view permitted =
    "The document has been modified since this signature was applied, but the changes are permitted ({}).";
inline constexpr std::string_view not_permitted =
    "The document has been altered since this signature was applied in ways it does not permit ({}).";
// Taking a comment away alters the look of a page as much as adding one does, since what lay under
// it comes into view.
inline constexpr std::string_view comments_removed =
    "Comments that were on the pages when this signature was applied have been removed since, so "
    "the pages no "
    "longer look as they did when signed: what those comments covered now shows.";
inline constexpr std::string_view comments_cover_content =
    "A comment added to a page since this signature was applied is drawn over what the page showed "
    "when signed, so part of the signed content may be hidden under it.";
// Differs from comments_cover_content in that the comment was there at signing and was changed
// afterwards, while there it is new.
inline constexpr std::string_view changed_comments_cover_content =
    "A comment changed on a page since this signature was applied is drawn over what the page "
    "showed when signed, so part of the signed content may be hidden under it.";
// What a byte range leaves out after it, besides the contents.
inline constexpr std::string_view unsigned_padding =
    "The signature does not cover the whole file: it leaves the last {} (white space or NUL only) "
    "unsigned.";
// The wording for UnsignedTail::short_of_revision, not for padding: more than white space follows
// the range, and the covered bytes do not end at an end-of-file marker.
inline constexpr std::string_view short_of_revision =
    "The signature's byte range ends before the end of the revision it signs, so the signature "
    "does not cover the whole of that revision.";
inline constexpr std::string_view not_valid_at_signing = "The signer's certificate was not valid at the time of signing.";
// Valid at the time the signer claims, not now, and no trusted time stamp
// proves the claim.
inline constexpr std::string_view not_valid_now_unproven =
    "The signer's certificate is not valid now, and no trusted time stamp proves that the signature was made while "
    "it was.";
inline constexpr std::string_view signing_time_unknown =
    "The signing time is unknown, so the signer's certificate could not be checked at the time of signing.";
// Either of the two bits is enough, so this fits only when both are missing. A certificate with no
// key usage extension at all is another case, which the wording does not describe.
inline constexpr std::string_view bad_key_usage =
    "The signer's certificate does not allow digital signatures (its key usage has neither digital signature nor "
    "non-repudiation).";
inline constexpr std::string_view bad_extended_key_usage =
    "The signer's certificate is not issued for signing documents (its extended key usage has no document-signing "
    "purpose).";
// X.509 wants a certificate refused when a critical extension is unknown to its reader.
// X509Certificate::unknown_critical_extensions collects the identifiers of such extensions while
// parsing.
inline constexpr std::string_view unknown_critical =
    "The signer's certificate has critical extensions Varnosta does not recognize ({}).";
// The count includes the first signer: with 3 in the slot, two were not checked. The plural fits
// from two upwards.
inline constexpr std::string_view other_signers =
    "The signature holds {} signers; Varnosta checked only the first, so the others are not vouched for and the "
    "signature is not shown as valid.";
// A chain that ends below a certificate the signature carries but that
// does not read (an extension written twice, say).
inline constexpr std::string_view unread_issuer =
    "A certificate in the signature names the issuer of {}, but it could not be read ({}), so it is "
    "not used to vouch for it.";
inline constexpr std::string_view identity_valid = "The signer's identity is valid.";
// Says that no path to a trusted certificate was found, which is not a verdict on the signature
// value: that may well verify.
inline constexpr std::string_view identity_unknown =
    "The signer's identity is unknown because it has not been included in your list of trusted certificates and none "
    "of its parent certificates are trusted certificates.";
inline constexpr std::string_view embedded_timestamp = "The signature includes an embedded timestamp.";
// This time is the signer's own claim and proves nothing by itself. The stronger statement is
// trusted_time, for an embedded token that verifies and whose authority is trusted.
inline constexpr std::string_view signer_clock = "Signing time is from the clock on the signer's computer.";
inline constexpr std::string_view trusted_time =
    "The embedded timestamp token is valid and its authority is trusted; trusted time is {}.";
inline constexpr std::string_view unverified_timestamp =
    "The signature carries an unverified timestamp ({}): the timestamp authority is not in your list of trusted "
    "certificates, so the signing time claimed by the signer is used instead.";
// The first slot is the signer's claimed time, the second the timestamp's. A signature value must
// exist before it can be stamped, so a claim of 12:00 against a stamp of 11:00 cannot be true.
inline constexpr std::string_view signed_after_timestamp =
    "The signing time the signer claims ({}) is later than the time of the timestamp on its "
    "signature ({}): the signature existed before the time it claims, so that claim is false.";

// Integrity of a signature.
inline constexpr std::string_view no_byte_range = "The signature has no valid byte range.";
inline constexpr std::string_view range_mismatch = "The signature's byte range does not match the file.";
// The gap between the two ranges must be the /Contents value and nothing else, for a wider gap
// would leave other bytes of the file unsigned.
inline constexpr std::string_view range_not_contents = "The signature's byte range does not exclude exactly its contents.";
inline constexpr std::string_view not_hex = "The signature contents are not hexadecimal.";
// The case of a signature dictionary copied into a later update: its byte range can still hash
// correctly, but the signed bytes never held that dictionary.
inline constexpr std::string_view other_revision =
    "The signature belongs to another revision of the document: the revision its byte range signs does not hold this "
    "signature dictionary.";
inline constexpr std::string_view not_read = "The signature could not be read ({}).";
// MD5 and its kin: another document of the same hash is made at will.
inline constexpr std::string_view broken_digest =
    "This signature uses {}, a broken hash algorithm: another document with the same hash can be "
    "made at will, so the signature does not show which document was signed.";
inline constexpr std::string_view token_not_verified = "The signature's timestamp token could not be verified ({}).";
inline constexpr std::string_view token_broken_digest =
    "This signature's timestamp uses {}, a broken hash algorithm: another signature with the same imprint can be "
    "made at will, so the timestamp proves no time.";
// The token's imprint must be the hash of this signature's value, so a genuine token taken from
// another signature ends here.
inline constexpr std::string_view token_not_covering = "The signature's timestamp token does not cover the signature value.";
inline constexpr std::string_view tsa_not_timestamping = "The timestamp authority's certificate is not issued for time stamping.";
// RFC 3161 requires the authority's extended key usage to hold time stamping alone and to be
// critical.
inline constexpr std::string_view tsa_not_exclusive =
    "The timestamp authority's certificate does not keep its key for time stamping alone (a sole "
    "extended key usage, marked critical), so the timestamp proves no time.";
// Why a certificate whose use is not Fit makes no timestamp.
constexpr std::string_view tsa_use_refusal(TimestampingUse use) {
  // Any value other than NotExclusive gives tsa_not_timestamping, Fit included, so call this only
  // for a use already found unfit.
  return use == TimestampingUse::NotExclusive ? tsa_not_exclusive : tsa_not_timestamping;
}
// The slots take the name of the certificate the chain stopped at, then why its issuer's
// certificate did not read.
inline constexpr std::string_view tsa_unread_issuer =
    "A certificate in the signature's timestamp token names the issuer of {}, but it could not be "
    "read ({}), so it is not used to vouch for it.";
// A short modulus can be factored, and whoever recovers the key can stamp any time they like.
inline constexpr std::string_view tsa_breakable =
    "The timestamp authority's certificate has an RSA key shorter than 1024 bits, which can be "
    "broken, so the "
    "timestamp proves no time.";
// The covered bytes no longer have the hash that was signed. With corrupt, by contrast, the
// document may be intact and it is the signature value that does not verify under the signer's
// key.
inline constexpr std::string_view altered = "The document has been altered or corrupted since the signature was applied.";
// When signed attributes are present, the signature value covers them and not the document
// directly. Their content type and message digest are what tie it to the document.
inline constexpr std::string_view no_content_type =
    "The signature's signed attributes have no content type, which CMS requires, so they do not "
    "say what was signed.";
inline constexpr std::string_view other_content_type =
    "The signature's signed attributes name a content type other than data, so it is not a signature of the document.";
inline constexpr std::string_view no_message_digest =
    "The signature's signed attributes have no message digest, so the signature does not cover the document.";
inline constexpr std::string_view no_signer_certificate = "The signer's certificate is not in the signature.";
inline constexpr std::string_view unread_signer_certificate =
    "The signer's certificate is in the signature but could not be read ({}), so the signature "
    "could not be "
    "verified.";
// Signed attributes that name the signing certificate only by MD5 and its
// kin: another certificate of that hash is made at will.
inline constexpr std::string_view broken_signing_certificate =
    "This signature names its signing certificate by {}, a broken hash algorithm: another "
    "certificate with the same hash can be made at will, so that name was set aside and the "
    "signer's certificate is the one whose key verifies the signature.";
// The attribute binds the signature to one certificate. Without it, another certificate issued for
// the same key could be put in the signer's place.
inline constexpr std::string_view other_signing_certificate =
    "The signature's signed attributes name another signing certificate than the one whose key verifies it, so the "
    "certificate in the signature is not the signer's.";
// Not a verdict on the value: the check could not be made, whereas corrupt says that it was made
// and failed.
inline constexpr std::string_view not_checked = "The signature could not be checked ({}).";
inline constexpr std::string_view corrupt =
    "The signature value does not match the signer's certificate: the signature is corrupt.";
inline constexpr std::string_view not_verified = "The signature could not be verified ({}).";
inline constexpr std::string_view legacy_format = "The signature uses the legacy adbe.x509.rsa_sha1 format.";

// Document timestamps.
inline constexpr std::string_view ts_no_byte_range = "The timestamp has no valid byte range.";
inline constexpr std::string_view ts_range_mismatch = "The timestamp's byte range does not match the file.";
inline constexpr std::string_view ts_range_not_contents =
    "The timestamp's byte range does not exclude exactly its contents.";
inline constexpr std::string_view ts_not_hex = "The timestamp contents are not hexadecimal.";
inline constexpr std::string_view ts_other_revision =
    "The timestamp belongs to another revision of the document: the revision its byte range covers does not hold this "
    "timestamp dictionary.";
inline constexpr std::string_view ts_not_read = "The timestamp token could not be read ({}).";
inline constexpr std::string_view ts_broken_digest =
    "This timestamp uses {}, a broken hash algorithm: another document with the same imprint can be "
    "made at will, so the timestamp does not show which document it vouches for.";
inline constexpr std::string_view ts_altered =
    "The document has been altered or corrupted since the timestamp was applied.";
inline constexpr std::string_view ts_tsa_not_valid =
    "The timestamp authority's certificate was not valid at the time of timestamping.";
inline constexpr std::string_view ts_unchanged = "This document has not been modified since this timestamp was applied.";
// As in unsigned_padding, the slot needs its unit along with the number: filled with "12 bytes" it
// reads "the last 12 bytes".
inline constexpr std::string_view ts_unsigned_padding =
    "The timestamp does not cover the whole file: it leaves the last {} (white space or NUL only) "
    "outside its byte range.";
inline constexpr std::string_view ts_short_of_revision =
    "The timestamp's byte range ends before the end of the revision it covers, so the timestamp "
    "does not cover the whole of that revision.";
inline constexpr std::string_view ts_permitted =
    "The document has been modified since this timestamp was applied, but the changes are permitted ({}).";
inline constexpr std::string_view ts_not_permitted =
    "The document has been altered since this timestamp was applied in ways it does not permit ({}).";
inline constexpr std::string_view ts_comments_removed =
    "Comments that were on the pages when this timestamp was applied have been removed since, so "
    "the pages no "
    "longer look as they did when timestamped: what those comments covered now shows.";
inline constexpr std::string_view ts_comments_cover_content =
    "A comment added to a page since this timestamp was applied is drawn over what the page showed "
    "when timestamped, so part of the timestamped content may be hidden under it.";
inline constexpr std::string_view ts_changed_comments_cover_content =
    "A comment changed on a page since this timestamp was applied is drawn over what the page "
    "showed when timestamped, so part of the timestamped content may be hidden under it.";
// A timestamp's imprint of SHA-1: whoever asks for it may have made two
// documents of one SHA-1, and the token would vouch for either.
inline constexpr std::string_view ts_sha1 =
    "This timestamp uses SHA-1, a weak hash algorithm: collisions in it have been demonstrated, "
    "so another document may carry the same imprint. It still validates, but it should not be "
    "relied on.";
inline constexpr std::string_view ts_trusted = "The timestamp token is valid and its authority is trusted.";
inline constexpr std::string_view ts_unread_issuer =
    "A certificate in the timestamp token names the issuer of {}, but it could not be read ({}), so "
    "it is not used to vouch for it.";
inline constexpr std::string_view ts_untrusted =
    "The timestamp token is valid, but the timestamp authority is not in your list of trusted certificates.";

// The form.
inline constexpr std::string_view other_field =
    "The signature belongs to another field: the revision its byte range signs does not show this field holding "
    "it.";
// A signature may be among the fields left unread, so the document is taken as signed rather than
// as free of signatures.
inline constexpr std::string_view unread_fields =
    "This form has too many fields, or a field name too long, for Varnosta to read them all. Any signature among the "
    "rest is not listed, so the document is treated as signed.";

}  // namespace varnosta::sign::sentences
