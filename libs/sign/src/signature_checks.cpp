// The integrity checks of a signature: byte range, contents, CMS container,
// embedded timestamp, document digest, signed attributes, signer's
// certificate and signature value; and the legacy adbe.x509.rsa_sha1 form.
#include "validation_context.hpp"
#include "validation_sentences.hpp"

#include "sign/certificate_chain.hpp"
#include "sign/changes.hpp"
#include "sign/known_oids.hpp"
#include "sign/readers.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/revocation.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_data.hpp"
#include "sign/timestamp_token.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace varnosta::sign::detail {
namespace {

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The steps that end a check say why and leave nothing for the checks
// after them.
std::nullopt_t fail(SignatureReport& report, std::string_view sentence) {
  add_failure(report, make_explanation(sentence));
  return std::nullopt;
}

std::nullopt_t fail_with(SignatureReport& report, std::string_view sentence, std::string error) {
  add_failure(report, make_explanation(sentence, ErrorDetail{std::move(error)}));
  return std::nullopt;
}

std::nullopt_t cannot_check(SignatureReport& report, std::string text) {
  add_cannot_check(report, std::move(text));
  return std::nullopt;
}

// A reader's error that ends the check: what it does not serve can't be
// checked yet; a hash whose collisions are made at will can, and nothing
// signed with it holds; anything else fails with `sentence`.
std::nullopt_t stopped(SignatureReport& report, const SignError& error, std::string_view sentence) {
  if (error.kind == SignErrorKind::NotSupported) return cannot_check(report, error.message);
  if (error.kind == SignErrorKind::BrokenDigest) return fail_with(report, sentences::broken_digest, error.message);
  return fail_with(report, sentence, error.text());
}

std::uint64_t revision_of(const std::optional<pdf::CosDocument>& revision) {
  if (!revision) return 1;
  return std::max<std::uint64_t>(1, revision->xref_links().size());
}

// Dictionaries examined at most when looking for a direct signature
// dictionary inside the object that holds the gap.
constexpr std::size_t home_search_budget = 10'000;

const pdf::CosDictionary* find_equal_dictionary(const pdf::CosObject& object, const pdf::CosDictionary& wanted,
                                                std::size_t& budget, std::size_t depth) {
  if (budget == 0 || depth > 16) return nullptr;
  --budget;
  if (const pdf::CosDictionary* dict = object.dictionary_or_stream_dict()) {
    if (object.as_dictionary() != nullptr && same_dictionary_except(*dict, wanted, {})) return dict;
    for (const pdf::DictEntry& entry : dict->entries()) {
      if (const auto* found = find_equal_dictionary(entry.value, wanted, budget, depth + 1)) return found;
    }
  } else if (const pdf::CosArray* array = object.as_array()) {
    for (const pdf::CosObject& element : *array) {
      if (const auto* found = find_equal_dictionary(element, wanted, budget, depth + 1)) return found;
    }
  }
  return nullptr;
}

// The in-use entry of the revision that starts last before the offset.
std::optional<pdf::CosObjectId> object_before(const pdf::CosDocument& revision, std::uint64_t offset) {
  std::optional<pdf::CosObjectId> best;
  std::uint64_t best_offset = 0;
  for (const std::uint32_t number : pdf::list_object_numbers(revision)) {
    const auto entry = pdf::find_xref_entry(revision.xref(), number, revision.bytes());
    const auto* in_use = entry ? std::get_if<pdf::XrefInUse>(&*entry) : nullptr;
    if (in_use == nullptr || in_use->offset >= offset) continue;
    if (!best || in_use->offset > best_offset) {
      best = pdf::CosObjectId{number, in_use->generation};
      best_offset = in_use->offset;
    }
  }
  return best;
}

}  // namespace

bool dictionary_in_signed_revision(const pdf::CosDocument& revision, const pdf::CosDictionary& signature,
                                   const SignatureHome& home, std::uint64_t gap_start, std::string_view contents) {
  std::optional<pdf::CosObjectId> holder_id = home.object;
  if (!holder_id) holder_id = object_before(revision, gap_start);
  if (!holder_id) return false;
  // The holder as the signed revision lists it: written in its own bytes
  // before the gap, not in an object stream.
  const auto entry = pdf::find_xref_entry(revision.xref(), holder_id->number, revision.bytes());
  const auto* in_use = entry ? std::get_if<pdf::XrefInUse>(&*entry) : nullptr;
  if (in_use == nullptr || in_use->generation != holder_id->generation || in_use->offset >= gap_start) return false;
  const pdf::SharedObject holder = pdf::get_object(revision, holder_id->number, holder_id->generation);
  const pdf::CosDictionary* holder_dict = holder->dictionary_or_stream_dict();
  const pdf::CosDictionary* found = nullptr;
  if (home.object && !home.in_field) {
    found = holder_dict;
  } else if (home.object) {
    const pdf::CosObject* value = holder_dict != nullptr ? holder_dict->get("V") : nullptr;
    found = value != nullptr ? value->as_dictionary() : nullptr;
  } else {
    std::size_t budget = home_search_budget;
    found = find_equal_dictionary(*holder, signature, budget, 0);
  }
  if (found == nullptr) return false;
  // The same object of the signed revision, changed by a later update, is
  // left to the change analysis, which never permits a changed signature
  // dictionary; what the signed revision does not hold at all is a copy.
  if (!same_dictionary_except(*found, signature, {})) return home.object.has_value();
  const pdf::CosObject* stated = found->get("Contents");
  const pdf::CosString* text = stated != nullptr ? stated->as_string() : nullptr;
  return text != nullptr && std::string_view(text->bytes) == contents;
}

bool timestamp_authority_revoked(const ValidationContext& context, SignatureReport& report,
                                 const X509Certificate& authority,
                                 std::span<const X509Certificate> candidates,
                                 const CarriedRevocation& carried, const DerTime& time,
                                 bool fails) {
  const std::vector<const X509Certificate*> chain = candidate_chain(authority, candidates, time, context.trust);
  const auto found =
      find_chain_revocation(context.document, chain, 0, context.trust, time, context.now, carried);
  if (!found) return false;
  Explanation sentence =
      make_explanation(revocation_sentences::timestamp_revoked,
                       PairDetail{describe_certificate_name(chain[found->index]->subject.attributes),
                                  found->revoked_at.text()});
  if (fails) {
    add_failure(report, std::move(sentence));
  } else {
    add_explanation(report, std::move(sentence));
  }
  return true;
}

std::optional<SignerCheckInput> check_signature_value(ValidationContext& context, const pdf::CosDictionary& signature,
                                                      const SignatureHome& home, SignatureReport& report) {
  // 1. to 5. The byte range and its gap.
  const auto range = read_byte_range(context.document, signature);
  if (!range) return fail(report, sentences::no_byte_range);
  const auto [a, b, c, d] = *range;
  const std::uint64_t size = context.file.size();
  if (a != 0 || b > c || c - b < 2 || c > std::numeric_limits<std::uint64_t>::max() - d || c + d > size) {
    return fail(report, sentences::range_mismatch);
  }
  if (context.file[b] != '<' || context.file[c - 1] != '>') return fail(report, sentences::range_not_contents);
  const auto contents = decode_hex_contents(context.file.subspan(b + 1, c - 1 - (b + 1)));
  if (!contents) return fail(report, sentences::not_hex);
  // 6. The signed revision.
  const std::uint64_t end = c + d;
  report.signed_length = end;
  {
    const auto revision = open_signed_revision(context.cache, context.document, context.file, end, context.fingerprints);
    report.revision = revision_of(revision);
    // A signature is the signature of the revision that holds its
    // dictionary: a copy of the dictionary in a later update (with texts of
    // its own) or one changed since is not signed by these bytes.
    if (!revision || !dictionary_in_signed_revision(*revision, signature, home, b, *contents)) {
      return fail(report, sentences::other_revision);
    }
  }
  // 7. The legacy form.
  if (report.subfilter && *report.subfilter == "adbe.x509.rsa_sha1") {
    return check_legacy_rsa_sha1_value(context, signature, report, *range, as_bytes(*contents));
  }
  // 8. and 9. The CMS container.
  auto read = read_signed_data(as_bytes(*contents));
  if (!read) {
    return stopped(report, read.error(), sentences::not_read);
  }
  const SignedData& signed_data = *read;
  const SignerInfo& signer = signed_data.signer_info;
  append_notices(report.explanations, signed_data.notices);
  report.digest_algorithm = signer.digest_algorithm;
  report.has_timestamp = signer.has_timestamp_attribute;

  // 10. The embedded timestamp.
  std::optional<DerTime> unverified_timestamp;
  if (signer.timestamp_token) {
    auto token = read_timestamp_token(*signer.timestamp_token);
    if (!token && token.error().kind == SignErrorKind::BrokenDigest) {
      add_explanation(report, make_explanation(sentences::token_broken_digest, ErrorDetail{token.error().message}));
    } else if (!token) {
      add_explanation(report, make_explanation(sentences::token_not_verified, ErrorDetail{token.error().text()}));
    } else if (compute_digest(token->imprint_algorithm, {signer.signature}) != token->hashed_message) {
      add_explanation(report, make_explanation(sentences::token_not_covering));
    } else {
      const std::vector<X509Certificate> candidates = timestamp_candidates(token->token, context.trust);
      const std::optional<X509Certificate> authority = token->authority;
      if (authority && breakable_rsa_key(authority->public_key)) {
        // Anyone can make a token under such a key, at any time.
        add_explanation(report, make_explanation(sentences::tsa_breakable));
      } else if (certificate_trusted_at(authority, token->gen_time, candidates, context.trust)) {
        const TimestampingUse use = authority ? timestamping_use(*authority) : TimestampingUse::NotIssued;
        if (use == TimestampingUse::Fit) {
          // The token's own evidence, and what the signature's container
          // gathered for the authority (CAdES puts it there).
          CarriedRevocation carried = signed_data_revocation(token->token);
          for (const auto& crl : signed_data.revocation.crls) carried.crls.push_back(crl);
          for (const auto& ocsp : signed_data.revocation.ocsps) carried.ocsps.push_back(ocsp);
          for (const auto& certificate : signed_data.revocation.certificates) carried.certificates.push_back(certificate);
          if (!timestamp_authority_revoked(context, report, *authority, candidates, carried,
                                           token->gen_time, false)) {
            report.trusted_time = token->gen_time;
          }
        } else {
          add_explanation(report, make_explanation(sentences::tsa_use_refusal(use)));
        }
      } else if (authority && !certificate_valid_at(*authority, token->gen_time) &&
                 tsa_chain_trusted(authority, candidates, token->gen_time, context.trust)) {
        // Trusted, but not then: the token proves no time, and its
        // authority is no stranger to the trust list.
        add_explanation(report, make_explanation(sentences::ts_tsa_not_valid));
      } else {
        unverified_timestamp = token->gen_time;
        if (authority) {
          note_unread_issuer(report, sentences::tsa_unread_issuer,
                             *candidate_chain(*authority, candidates, token->gen_time, context.trust).back(),
                             token->unread_certificates);
        }
      }
    }
  }

  // 11. The document digest.
  std::vector<std::uint8_t> document_digest;
  // An eContent of no octets is taken as absent: it can be neither the SHA-1
  // of the signed bytes nor a document, and signers that write it beside a
  // detached signature (adbe.pkcs7.detached) let the message digest cover
  // the byte range.
  if (signed_data.content && !signed_data.content->empty()) {
    const std::vector<std::uint8_t> sha1 =
        byte_range_digest(context.cache, DigestAlgorithm::Sha1, context.file, b, c, end, context.fingerprints);
    if (sha1 != *signed_data.content) return fail(report, sentences::altered);
    document_digest = compute_digest(signer.digest_algorithm, {*signed_data.content});
  } else {
    document_digest =
        byte_range_digest(context.cache, signer.digest_algorithm, context.file, b, c, end, context.fingerprints);
  }
  // 12. The signed attributes.
  if (signer.signed_attributes) {
    if (!signer.content_type) {
      return fail(report, sentences::no_content_type);
    } else if (*signer.content_type != oids::data) {
      return fail(report, sentences::other_content_type);
    }
    if (!signer.message_digest) return fail(report, sentences::no_message_digest);
  }
  // 13. The encapsulated content type.
  if (signed_data.content_type != oids::data) {
    return fail_with(report, sentences::not_read,
                     SignError::malformed("CMS: the encapsulated content is not data").text());
  }
  // 14. The message digest.
  if (signer.signed_attributes && *signer.message_digest != document_digest) return fail(report, sentences::altered);
  // 15. and 16. The signer's certificate and the signature value.
  std::optional<NamedSigner> named_signer = verify_named_signer(signed_data, document_digest);
  if (!named_signer) {
    if (const SignError* unread = unread_signer_certificate(signed_data)) {
      return fail_with(report, sentences::unread_signer_certificate, unread->text());
    }
    return fail(report, sentences::no_signer_certificate);
  }
  const X509Certificate* certificate = named_signer->certificate;
  report.signer_certificate = *certificate;
  const DigestAlgorithm named = signer.signature_algorithm.digest.value_or(signer.digest_algorithm);
  report.algorithm = describe_public_key(certificate->public_key) + " with " + std::string(digest_algorithm_name(named));
  report.signer_name = describe_certificate_name(certificate->subject.attributes);
  NoticeList notices = std::move(named_signer->notices);
  const Verification& verified = named_signer->verified;
  if (!verified) {
    return stopped(report, verified.error(), sentences::not_checked);
  }
  if (!*verified) return fail(report, sentences::corrupt);
  // A value that verified only under the SignerInfo's hash, where the
  // signature algorithm named another, was made with the SignerInfo's: the
  // algorithm reported is the one that made it.
  if (std::ranges::find(notices, notices::hash_mismatch) != notices.end()) {
    report.algorithm = describe_public_key(certificate->public_key) + " with " +
                       std::string(digest_algorithm_name(signer.digest_algorithm));
  }
  // 17. The signed signing-certificate attribute. The certificate is not
  // signed, the attribute is: another certificate of the same key, put in
  // its place, must not pass for the one the signer named.
  const auto named_certificate = signing_certificate_matches(signer, *certificate);
  if (!named_certificate) {
    return stopped(report, named_certificate.error(), sentences::not_read);
  }
  if (!named_certificate->named) return fail(report, sentences::other_signing_certificate);
  append_notices(report.explanations, std::move(notices));
  if (!named_certificate->set_aside.empty()) {
    add_explanation(report, make_explanation(sentences::broken_signing_certificate,
                                             TextDetail{named_certificate->set_aside}));
  }
  return SignerCheckInput{*certificate,
                          signed_data.certificates,
                          end,
                          signer.signing_time,
                          unverified_timestamp,
                          *contents,
                          signed_data.signer_count,
                          signed_data.revocation,
                          signed_data.unread_certificates};
}

void check_signature(ValidationContext& context, const pdf::CosDictionary& signature, const SignatureHome& home,
                     SignatureReport& report) {
  if (const auto input = check_signature_value(context, signature, home, report)) {
    validate_signature(context, report, *input);
  }
}

bool later_signature_verifies(ValidationContext& context, const pdf::CosDictionary& signature,
                              const SignatureHome& home) {
  SignatureReport scratch = new_signature_report({});
  if (read_signature_subfilter(signature)) {
    check_document_timestamp_value(context, signature, home, scratch);
  } else {
    scratch.subfilter = name_entry(context.document, signature, "SubFilter");
    check_signature_value(context, signature, home, scratch);
  }
  if (scratch.status != ValidationStatus::Invalid) return true;
  if (scratch.explanations.empty()) return false;
  // Checks that stopped only for want of the certificate of the key (a
  // token of an authority whose certificate the store carries) proved
  // nothing false: such a value could not be checked.
  const Explanation& last = scratch.explanations.back();
  const std::string missing_authority =
      make_explanation(sentences::ts_not_read,
                       ErrorDetail{SignError::malformed(fmt::format("RFC 3161: {}", tsa_certificate_missing)).text()})
          .text;
  // Or whose certificate is there but does not read: the text up to why.
  const std::string unread_detail =
      SignError::malformed(fmt::format("RFC 3161: {}: ", tsa_certificate_unread)).text();
  const std::string unread_authority =
      make_explanation(sentences::ts_not_read, ErrorDetail{unread_detail}).text;
  const std::string_view unread_start =
      std::string_view(unread_authority)
          .substr(0, unread_authority.find(unread_detail) + unread_detail.size());
  return last.template_text == sentences::no_signer_certificate ||
         last.template_text == sentences::unread_signer_certificate ||
         last.text == missing_authority ||
         (last.template_text == sentences::ts_not_read && last.text.starts_with(unread_start));
}

LaterSignatureCheck later_signature_check(ValidationContext& context) {
  return [&context](const pdf::CosDictionary& signature, std::optional<pdf::CosObjectId> object) {
    return later_signature_verifies(context, signature, SignatureHome{object, false});
  };
}

std::optional<SignerCheckInput> check_legacy_rsa_sha1_value(ValidationContext& context,
                                                            const pdf::CosDictionary& signature,
                                                            SignatureReport& report, const ByteRange& range,
                                                            std::span<const std::uint8_t> contents) {
  // 1. and 2. The certificates of /Cert, the signer's first.
  std::vector<X509Certificate> certificates;
  std::vector<UnreadCertificate> unread;
  if (const pdf::CosObject* entry = signature.get("Cert")) {
    const pdf::SharedObject value = pdf::resolve_object(context.document, *entry);
    std::vector<pdf::SharedObject> strings;
    if (value->as_string() != nullptr) {
      strings.push_back(value);
    } else if (const pdf::CosArray* items = value->as_array()) {
      for (const pdf::CosObject& item : *items) {
        pdf::SharedObject resolved = pdf::resolve_object(context.document, item);
        if (resolved->as_string() != nullptr) strings.push_back(std::move(resolved));
      }
    }
    for (const pdf::SharedObject& text : strings) {
      const auto& bytes = text->as_string()->bytes;
      auto parsed = read_certificate({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      if (parsed) {
        certificates.push_back(std::move(*parsed));
      } else if (certificates.empty()) {
        // The signer's comes first: the next one is its issuer's, whose
        // key would only find the value false.
        return fail_with(report, sentences::unread_signer_certificate, parsed.error().error.text());
      } else {
        unread.push_back(std::move(parsed.error()));
      }
    }
  }
  if (certificates.empty()) return fail(report, sentences::no_signer_certificate);
  const X509Certificate& signer = certificates.front();
  // 3. The value: an OCTET STRING at the front of the contents.
  auto element = pkcs7::read_der_element(contents, true, 0);
  if (!element) return fail_with(report, sentences::not_read, SignError::from_der(element.error()).text());
  auto value = pkcs7::read_octet_string(element->element, "signature");
  if (!value) return fail_with(report, sentences::not_read, SignError::from_der(value.error()).text());
  // 4. The facts known before verification.
  report.digest_algorithm = DigestAlgorithm::Sha1;
  report.algorithm = describe_public_key(signer.public_key) + " with SHA-1";
  report.signer_name = describe_certificate_name(signer.subject.attributes);
  // 5. and 6. Digest and verification.
  const std::uint64_t end = range.c + range.d;
  const std::vector<std::uint8_t> digest =
      byte_range_digest(context.cache, DigestAlgorithm::Sha1, context.file, range.b, range.c, end, context.fingerprints);
  SignatureAlgorithm algorithm;
  algorithm.scheme.kind = SignatureSchemeKind::RsaPkcs1v15;
  NoticeList notices;
  const Verification verified =
      verify_signature_value(signer.public_key, algorithm, DigestAlgorithm::Sha1, digest, value->bytes(), notices);
  report.signer_certificate = signer;
  if (!verified) {
    return stopped(report, verified.error(), sentences::not_verified);
  }
  if (!*verified) return fail(report, sentences::altered);
  append_notices(report.explanations, std::move(notices));
  add_explanation(report, make_explanation(sentences::legacy_format));
  add_explanation(report, make_explanation(notices::sha1));
  return SignerCheckInput{signer,
                          certificates,
                          end,
                          std::nullopt,
                          std::nullopt,
                          std::string(reinterpret_cast<const char*>(contents.data()), contents.size()),
                          1,
                          {},
                          std::move(unread)};
}

void validate_legacy_rsa_sha1(ValidationContext& context, const pdf::CosDictionary& signature,
                              SignatureReport& report, const ByteRange& range, std::span<const std::uint8_t> contents) {
  if (const auto input = check_legacy_rsa_sha1_value(context, signature, report, range, contents)) {
    validate_signature(context, report, *input);
  }
}

}  // namespace varnosta::sign::detail
