// The checks of a signature whose value verified: signing time, chain and
// trust, revocation, changes after signing, certificate usage, identity and
// the time sentences.
#include "validation_context.hpp"
#include "validation_sentences.hpp"

#include "pdf/parser.hpp"
#include "pkcs7/der_element.hpp"
#include "pkcs7/signing_purposes.hpp"
#include "sign/certificate_chain.hpp"
#include "sign/changes.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/revocation.hpp"
#include "sign/signature_value.hpp"
#include "sign/validate_signatures.hpp"
#include "sign/validation_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace varnosta::sign {

std::optional<DerTime> parse_signing_time(std::string_view text) {
  if (text.starts_with("D:")) text.remove_prefix(2);
  if (text.size() < 4) return std::nullopt;
  const auto field = [&](std::size_t start, std::size_t length, std::uint32_t fallback) -> std::optional<std::uint32_t> {
    if (text.size() < start + length) return fallback;
    auto value = pkcs7::parse_time_field(text, start, start + length);
    if (!value) return std::nullopt;
    return *value;
  };
  const auto y = field(0, 4, 0);
  const auto mo = field(4, 2, 1);
  const auto d = field(6, 2, 1);
  const auto h = field(8, 2, 0);
  const auto mi = field(10, 2, 0);
  const auto s = field(12, 2, 0);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  DerTime time{*y, *mo, *d, *h, *mi, *s};
  if (text.size() <= 14 || (text[14] != '+' && text[14] != '-')) return time;
  const auto digits = [&](std::size_t start) -> int {
    if (text.size() < start + 2) return 0;
    const char a = text[start];
    const char b = text[start + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
  };
  const int offset_minutes = digits(15) * 60 + digits(18);
  // Move through the calendar: the offset may change the day, month or year.
  using namespace std::chrono;
  const year_month start_month = year{static_cast<int>(time.year)} / January + months{static_cast<int>(time.month) - 1};
  const sys_days base = sys_days{start_month / 1} + days{static_cast<int>(time.day) - 1};
  sys_seconds moment = base + hours{time.hour} + minutes{time.minute} + seconds{time.second};
  moment += minutes{text[14] == '+' ? -offset_minutes : offset_minutes};
  const sys_days date = floor<days>(moment);
  const year_month_day ymd{date};
  const hh_mm_ss clock{moment - date};
  if (static_cast<int>(ymd.year()) < 0) return std::nullopt;
  return DerTime{static_cast<std::uint32_t>(static_cast<int>(ymd.year())), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), static_cast<std::uint32_t>(clock.hours().count()),
                 static_cast<std::uint32_t>(clock.minutes().count()),
                 static_cast<std::uint32_t>(clock.seconds().count())};
}

namespace detail {
namespace {

std::uint64_t to_unsigned(double value) {
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

struct FieldInRevision {
  pdf::CosDictionary field;
  pdf::CosDictionary signature;
};

// The signature's field in the signed revision: the first whose /V has a
// byte range ending at the signed length and holds the signature's value. A
// byte range alone could be another dictionary's, written before signing
// to end where the signature would, whose permissions and locks are not the
// signer's.
std::optional<FieldInRevision> signature_in_revision(const pdf::CosDocument& revision, std::uint64_t signed_length,
                                                     std::string_view contents) {
  SignatureFieldListing listing = list_signature_fields(revision);
  add_fields_outside_the_form(revision, listing);
  for (SignatureField& field : listing.fields) {
    auto dictionary = field_signature_dictionary(field.dictionary, revision);
    if (!dictionary) continue;
    const pdf::CosObject* value = dictionary->get("Contents");
    const pdf::CosString* text = value != nullptr ? value->as_string() : nullptr;
    if (text == nullptr || std::string_view(text->bytes) != contents) continue;
    const auto range = read_number_array(revision, *dictionary, "ByteRange");
    if (!range || range->size() != 4) continue;
    const double c = (*range)[2];
    const double d = (*range)[3];
    if (!(c >= 0) || !(d >= 0)) continue;
    const std::uint64_t uc = to_unsigned(c);
    const std::uint64_t ud = to_unsigned(d);
    if (uc > std::numeric_limits<std::uint64_t>::max() - ud) continue;
    if (uc + ud == signed_length) return FieldInRevision{std::move(field.dictionary), std::move(*dictionary)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ByteRange> read_byte_range(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary) {
  const auto numbers = read_number_array(document, dictionary, "ByteRange");
  if (!numbers || numbers->size() != 4) return std::nullopt;
  for (const double v : *numbers) {
    if (!(v >= 0)) return std::nullopt;  // negative or NaN
  }
  return ByteRange{to_unsigned((*numbers)[0]), to_unsigned((*numbers)[1]), to_unsigned((*numbers)[2]),
                   to_unsigned((*numbers)[3])};
}

UnsignedTail unsigned_tail(std::span<const std::uint8_t> file, std::uint64_t end) {
  UnsignedTail tail;
  if (end >= file.size()) return tail;
  const auto is_padding = [](std::uint8_t b) { return b == 0 || pdf::is_pdf_whitespace(b); };
  const auto after = file.subspan(static_cast<std::size_t>(end));
  tail.bytes = after.size();
  tail.padding = std::ranges::all_of(after, is_padding);
  if (!tail.padding) {
    std::span<const std::uint8_t> covered = file.first(static_cast<std::size_t>(end));
    while (!covered.empty() && is_padding(covered.back()))
      covered = covered.first(covered.size() - 1);
    constexpr std::string_view marker = "%%EOF";
    tail.short_of_revision =
        covered.size() < marker.size() ||
        !std::ranges::equal(covered.last(marker.size()), marker, [](std::uint8_t a, char b) {
          return a == static_cast<std::uint8_t>(b);
        });
  }
  return tail;
}

ChangeAnalysis changes_after_range(const UnsignedTail& tail,
                                   const std::function<ChangeAnalysis()>& analyse) {
  if (tail.padding) return ChangeAnalysis{ChangeVerdict::Unchanged, {}};
  ChangeAnalysis changes = analyse();
  if (changes.verdict == ChangeVerdict::Unchanged) {
    changes.verdict = ChangeVerdict::Permitted;
    changes.categories.assign(1, std::string(change_category::unsigned_bytes));
  }
  return changes;
}

void note_unsigned_tail(SignatureReport& report, const UnsignedTail& tail, std::string_view padding,
                        std::string_view short_of_revision) {
  if (tail.short_of_revision) {
    add_explanation(report, make_explanation(short_of_revision));
  } else if (tail.bytes > 0 && tail.padding) {
    add_explanation(
        report, make_explanation(
                    padding, TextDetail{tail.bytes == 1 ? std::string("1 byte")
                                                        : fmt::format("{} bytes", tail.bytes)}));
  }
}

void note_unread_issuer(SignatureReport& report, std::string_view sentence, const X509Certificate& top,
                        std::span<const UnreadCertificate> unread) {
  if (top.issuer == top.subject) return;
  for (const UnreadCertificate& certificate : unread) {
    const pkcs7::Bytes subject = certificate.without_times ? certificate.without_times->subject.der.bytes()
                                 : certificate.identity    ? pkcs7::Bytes(certificate.identity->subject)
                                                           : pkcs7::Bytes();
    if (subject.empty() || !names_match(subject, top.issuer)) continue;
    add_explanation(report, make_explanation(sentence, PairDetail{describe_certificate_name(top.subject.attributes),
                                                                  certificate.error.text()}));
    return;
  }
}

void validate_signature(ValidationContext& context, SignatureReport& report, const SignerCheckInput& input) {
  // 1. The signing time.
  if (input.signing_time) {
    report.signing_time = input.signing_time;
  } else if (report.signing_time_text) {
    report.signing_time = parse_signing_time(*report.signing_time_text);
  }
  // 2. The chain time.
  const std::optional<DerTime> chain_time = report.trusted_time ? report.trusted_time : report.signing_time;
  // A signing time that the signer states, in the unsigned /M or in its
  // own signed attributes, is the signer's claim, which a forger back-dates
  // at will; only a trusted timestamp proves it. Without one the chain must
  // hold now (the signer's certificate also at the claimed time), and
  // revocation known now counts.
  const bool time_proven = report.trusted_time.has_value();
  const std::optional<DerTime> path_time = time_proven || !chain_time ? chain_time : context.now;
  // 3. to 6. The chain and trust.
  std::vector<X509Certificate> candidates = input.certificates;
  candidates.insert(candidates.end(), context.trust.begin(), context.trust.end());
  const ChainStep step = explain_chain_step(input.signer, candidates, path_time, context.trust);
  const bool trusted = first_trusted(step.chain, context.trust) != nullptr;
  report.chain.clear();
  for (const X509Certificate* certificate : step.chain) report.chain.push_back(*certificate);
  report.signer_certificate = input.signer;
  if (step.refusal && !trusted) add_explanation(report, *step.refusal);
  if (!trusted) note_unread_issuer(report, sentences::unread_issuer, *step.chain.back(), input.unread_certificates);

  // 7. Revocation, at the chain time.
  RevocationState revocation = RevocationState::Neither;
  if (!report.chain.empty() && chain_time) {
    const X509Certificate& issuer = report.chain.size() > 1 ? report.chain[1] : report.chain[0];
    const std::optional<DerTime> also_now = time_proven ? std::nullopt : std::optional<DerTime>(context.now);
    revocation = check_revocation(context.document, report, input.signer, issuer, *chain_time,
                                  also_now, input.revocation);
    // The issuers up to the first one trusted: evidence in the document that
    // one of them was revoked must not leave the signer vouched for. Their
    // good standing is not looked for.
    if (revocation != RevocationState::Revoked) {
      if (const auto found = find_chain_revocation(context.document, step.chain, 1, context.trust,
                                                   *chain_time, also_now, input.revocation)) {
        add_failure(report, make_explanation(revocation_sentences::issuer_revoked,
                                             PairDetail{describe_certificate_name(step.chain[found->index]->subject.attributes),
                                                        found->revoked_at.text()}));
        revocation = RevocationState::Revoked;
      }
    }
  }

  // 8. Changes after signing.
  const UnsignedTail tail = unsigned_tail(context.file, input.signed_length);
  report.changes = changes_after_range(tail, [&] {
    std::optional<pdf::CosDocument> revision =
        open_signed_revision(context.cache, context.document, context.file, input.signed_length, context.fingerprints);
    std::optional<FieldInRevision> field;
    if (revision) field = signature_in_revision(*revision, input.signed_length, input.contents);
    std::vector<FieldLock> locks;
    if (field) {
      check_certification(*revision, field->signature, report);
      locks = read_field_locks(*revision, field->signature, &field->field);
    } else {
      revision.reset();
    }
    return analyse_changes(context.document, std::move(revision), report.certification,
                           report.certification_permission, nullptr, locks,
                           later_signature_check(context));
  });
  switch (report.changes.verdict) {
    case ChangeVerdict::Unchanged:
      add_explanation(report, make_explanation(sentences::unchanged));
      break;
    case ChangeVerdict::Permitted:
      add_explanation(report, make_explanation(sentences::permitted, ListDetail{report.changes.categories}));
      break;
    case ChangeVerdict::NotPermitted:
      add_failure(report, make_explanation(sentences::not_permitted, ListDetail{report.changes.categories}));
      break;
  }
  if (report.changes.comments_removed)
    add_explanation(report, make_explanation(sentences::comments_removed));
  if (report.changes.comments_cover_content)
    add_explanation(report, make_explanation(sentences::comments_cover_content));
  if (report.changes.changed_comments_cover_content)
    add_explanation(report, make_explanation(sentences::changed_comments_cover_content));
  note_unsigned_tail(report, tail, sentences::unsigned_padding, sentences::short_of_revision);

  // 9. and 10. Findings against the signer's certificate.
  bool problem = report.changes.verdict == ChangeVerdict::NotPermitted;
  const bool revoked = revocation == RevocationState::Revoked;
  if (revocation == RevocationState::NotCheckable && !problem) {
    report.status = ValidationStatus::Unknown;
    problem = true;
  }
  const auto finding = [&](Explanation sentence) {
    add_explanation(report, std::move(sentence));
    if (!problem && !revoked) report.status = ValidationStatus::Unknown;
    problem = true;
  };
  const X509Certificate& signer = input.signer;
  if (breakable_rsa_key(signer.public_key)) finding(make_explanation(notices::breakable_rsa_key));
  if (!chain_time) {
    // Without a signing time neither validity nor revocation could be
    // judged: a trusted signer must not end valid on that.
    finding(make_explanation(sentences::signing_time_unknown));
  } else if (!certificate_valid_at(signer, *chain_time)) {
    finding(make_explanation(sentences::not_valid_at_signing));
  } else if (!time_proven && !certificate_valid_at(signer, context.now)) {
    finding(make_explanation(sentences::not_valid_now_unproven));
  }
  if (signer.key_usage &&
      (*signer.key_usage & (key_usage_digital_signature | key_usage_non_repudiation)) == 0) {
    finding(make_explanation(sentences::bad_key_usage));
  } else if (signer.extended_key_usage &&
             std::ranges::none_of(*signer.extended_key_usage,
                                  [](const Oid& oid) { return pkcs7::is_document_signing_purpose(oid); })) {
    finding(make_explanation(sentences::bad_extended_key_usage));
  } else if (!signer.unknown_critical_extensions.empty()) {
    std::string oids;
    for (const Oid& oid : signer.unknown_critical_extensions) oids += (oids.empty() ? "" : ", ") + oid;
    finding(make_explanation(sentences::unknown_critical, TextDetail{std::move(oids)}));
  }
  // A PDF signature has one signer. A container with more, of which only
  // the first was verified, proves nothing of the others: a broken or
  // untrusted second signer must not hide behind the first one's verdict.
  if (input.signers > 1) finding(make_explanation(sentences::other_signers, TextDetail{std::to_string(input.signers)}));

  // 11. Identity.
  if (trusted) {
    add_explanation(report, make_explanation(sentences::identity_valid));
    if (!problem && !revoked) report.status = ValidationStatus::Valid;
  } else {
    add_explanation(report, make_explanation(sentences::identity_unknown));
    if (!problem && !revoked) report.status = ValidationStatus::Unknown;
  }

  // 12. Time sentences.
  add_explanation(report, make_explanation(report.has_timestamp ? sentences::embedded_timestamp
                                                                : sentences::signer_clock));
  if (report.trusted_time) {
    add_explanation(report, make_explanation(sentences::trusted_time, TextDetail{report.trusted_time->text()}));
  } else if (input.unverified_timestamp) {
    add_explanation(report,
                    make_explanation(sentences::unverified_timestamp, TextDetail{input.unverified_timestamp->text()}));
  }
  // The timestamp is made over the signature's value, so after it: a
  // signing time that the signed attributes put later is not the time the
  // signature was made. The signer's claim, not the timestamp's time, is
  // what is wrong.
  const std::optional<DerTime> stamped =
      report.trusted_time ? report.trusted_time : input.unverified_timestamp;
  if (input.signing_time && stamped && *input.signing_time > *stamped) {
    add_explanation(report,
                    make_explanation(sentences::signed_after_timestamp,
                                     PairDetail{input.signing_time->text(), stamped->text()}));
  }
}

}  // namespace detail
}  // namespace varnosta::sign
