// Document timestamps: an RFC 3161 token over the byte range, with its own
// sentences.
#include "validation_context.hpp"
#include "validation_sentences.hpp"

#include "sign/certificate_chain.hpp"
#include "sign/changes.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_data.hpp"
#include "sign/timestamp_token.hpp"

namespace varnosta::sign::detail {

// Runs the checks in order. The first that fails puts its explanation in the report and ends with
// nullopt; what earlier steps wrote to the report stays there. On success the caller gets the
// token, the decoded contents and the end of the signed bytes.
std::optional<TimestampValue> check_document_timestamp_value(ValidationContext& context,
                                                             const pdf::CosDictionary& timestamp,
                                                             const SignatureHome& home, SignatureReport& report) {
  const auto fail = [&](std::string_view sentence) -> std::nullopt_t {
    add_failure(report, make_explanation(sentence));
    return std::nullopt;
  };
  // 1. to 6.
  report.signing_time_text = read_text_entry(context.document, timestamp, "M");
  const auto range = read_byte_range(context.document, timestamp);
  if (!range) return fail(sentences::ts_no_byte_range);
  const auto [a, b, c, d] = *range;
  // The order matters with unsigned numbers: c < b is ruled out before c - b, and overflow before
  // c + d. In a file of 1000 bytes the range 0 400 600 400 passes: the gap is 200 bytes and c + d
  // is 1000. The gap needs at least 2 bytes for its two delimiters.
  if (a != 0 || c < b || c - b < 2 || c > std::numeric_limits<std::uint64_t>::max() - d ||
      c + d > context.file.size()) {
    return fail(sentences::ts_range_mismatch);
  }
  // Both indices lie inside the file because b < c and c <= c + d <= size held above.
  if (context.file[b] != '<' || context.file[c - 1] != '>') return fail(sentences::ts_range_not_contents);
  // Only what stands between the delimiters is decoded: with b = 400 and c = 600, 198 characters
  // from offset 401.
  const auto contents = decode_hex_contents(context.file.subspan(b + 1, c - 1 - (b + 1)));
  if (!contents) return fail(sentences::ts_not_hex);
  // 7. The signed revision.
  const std::uint64_t end = c + d;
  report.signed_length = end;
  {
    const auto revision = open_signed_revision(context.cache, context.document, context.file, end, context.fingerprints);
    // Counts the cross-reference links up to the signed end; a revision that has none or cannot be
    // opened is still number 1.
    report.revision = revision ? std::max<std::uint64_t>(1, revision->xref_links().size()) : 1;
    // The dictionary was read from the current document, while the token speaks only for the bytes
    // up to end, so it must be found in that revision as well.
    if (!revision || !dictionary_in_signed_revision(*revision, timestamp, home, b, *contents)) {
      return fail(sentences::ts_other_revision);
    }
  }
  // 8. and 9. The token.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size());
  auto token = read_timestamp_token(bytes);
  if (!token) {
    if (token.error().kind == SignErrorKind::BrokenDigest) {
      add_failure(report, make_explanation(sentences::ts_broken_digest, ErrorDetail{token.error().message}));
      return std::nullopt;
    }
    add_failure(report, make_explanation(sentences::ts_not_read, ErrorDetail{token.error().text()}));
    return std::nullopt;
  }
  report.digest_algorithm = token->imprint_algorithm;
  report.algorithm = "RFC 3161 timestamp (" + std::string(digest_algorithm_name(token->imprint_algorithm)) + ")";
  // 10. The imprint against the file.
  const std::vector<std::uint8_t> digest = compute_digest(
      token->imprint_algorithm, {context.file.first(static_cast<std::size_t>(b)),
                                 context.file.subspan(static_cast<std::size_t>(c), static_cast<std::size_t>(d))});
  if (digest != token->hashed_message) return fail(sentences::ts_altered);
  return TimestampValue{std::move(*token), std::move(*contents), end};
}

// Judges the token in stages: its value, the authority's certificate, later changes, then
// revocation and trust. An Unknown set on the way is provisional, because the trust stage assigns
// the status again; Invalid ends the work before that stage.
void validate_document_timestamp(ValidationContext& context, const pdf::CosDictionary& timestamp,
                                 const SignatureHome& home, SignatureReport& report) {
  const auto value = check_document_timestamp_value(context, timestamp, home, report);
  if (!value) return;
  // Points into value, which lives until the function returns.
  const TimestampToken* token = &value->token;
  const std::uint64_t end = value->end;
  // The view is made anew from value's own contents, because the string was moved out of the check
  // and a view taken there need not survive the move.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(value->contents.data()),
                                            value->contents.size());
  if (token->imprint_algorithm == DigestAlgorithm::Sha1) add_explanation(report, make_explanation(sentences::ts_sha1));
  // 11. The authority's certificate.
  const std::optional<X509Certificate> authority = token->authority;
  if (authority) {
    report.signer_name = describe_certificate_name(authority->subject.attributes);
    report.signer_certificate = *authority;
    // Validity is judged at the time the token states, not at the present, so a certificate that
    // has expired since is no obstacle.
    if (!certificate_valid_at(*authority, token->gen_time)) {
      report.status = ValidationStatus::Unknown;
      add_explanation(report, make_explanation(sentences::ts_tsa_not_valid));
    }
    if (const TimestampingUse use = timestamping_use(*authority); use != TimestampingUse::Fit) {
      report.status = ValidationStatus::Unknown;
      add_explanation(report, make_explanation(sentences::tsa_use_refusal(use)));
    }
    if (breakable_rsa_key(authority->public_key)) {
      report.status = ValidationStatus::Unknown;
      add_explanation(report, make_explanation(sentences::tsa_breakable));
    }
  }
  // 12. Changes after the timestamp.
  const UnsignedTail tail = unsigned_tail(context.file, end);
  // The analysis is passed as a callable, which leaves it to changes_after_range whether to run it
  // for this tail.
  report.changes = changes_after_range(tail, [&] {
    return analyse_changes(context.document,
                           open_signed_revision(context.cache, context.document, context.file, end,
                                                context.fingerprints),
                           false, 0, nullptr, {}, later_signature_check(context));
  });
  switch (report.changes.verdict) {
    case ChangeVerdict::Unchanged:
      add_explanation(report, make_explanation(sentences::ts_unchanged));
      break;
    case ChangeVerdict::Permitted:
      add_explanation(report, make_explanation(sentences::ts_permitted, ListDetail{report.changes.categories}));
      break;
    case ChangeVerdict::NotPermitted:
      report.status = ValidationStatus::Invalid;
      add_explanation(report, make_explanation(sentences::ts_not_permitted, ListDetail{report.changes.categories}));
      break;
  }
  if (report.changes.comments_removed)
    add_explanation(report, make_explanation(sentences::ts_comments_removed));
  if (report.changes.comments_cover_content)
    add_explanation(report, make_explanation(sentences::ts_comments_cover_content));
  if (report.changes.changed_comments_cover_content)
    add_explanation(report, make_explanation(sentences::ts_changed_comments_cover_content));
  note_unsigned_tail(report, tail, sentences::ts_unsigned_padding, sentences::ts_short_of_revision);
  // 13. and 14. Trust.
  if (report.status == ValidationStatus::Invalid) return;
  // Not reached with an Invalid status: the steps below assign Valid or Unknown and would
  // overwrite it.
  const std::vector<X509Certificate> candidates = timestamp_candidates(bytes, context.trust);
  // A true result returns before the trust step, so the status is not assigned again and
  // trusted_time stays unset.
  if (authority &&
      timestamp_authority_revoked(context, report, *authority, candidates,
                                  signed_data_revocation(bytes), token->gen_time, true)) {
    return;
  }
  const bool usable = tsa_certificate_usable(authority, token->gen_time);
  // The token's time is trusted only once all of it held, as a signature's
  // timestamp's is: its imprint, its signature, and its authority, trusted,
  // unrevoked and fit to stamp at that time.
  if (tsa_chain_trusted(authority, candidates, token->gen_time, context.trust)) {
    // A trusted chain alone is not enough: with a certificate that is not usable the status is
    // Unknown and the token's time is not taken over.
    report.status = usable ? ValidationStatus::Valid : ValidationStatus::Unknown;
    if (usable) {
      report.trusted_time = token->gen_time;
      add_explanation(report, make_explanation(sentences::ts_trusted));
    }
  } else {
    report.status = ValidationStatus::Unknown;
    if (authority) {
      // The last certificate of the chain is where the search for issuers stopped, so it is the
      // one compared with the certificates that could not be read. back() needs a chain of at
      // least one certificate.
      note_unread_issuer(report, sentences::ts_unread_issuer,
                         *candidate_chain(*authority, candidates, token->gen_time, context.trust).back(),
                         token->unread_certificates);
    }
    add_explanation(report, make_explanation(sentences::ts_untrusted));
  }
}

}  // namespace varnosta::sign::detail
