#include "sign/revocation.hpp"

#include "pdf/filters.hpp"
#include "sign/certificate_chain.hpp"
#include "sign/der_reader.hpp"
#include "sign/explanation.hpp"
#include "sign/known_oids.hpp"
#include "sign/oid.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/signature_report.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_object.hpp"
#include "sign/validation_cache.hpp"

#include <algorithm>

namespace varnosta::sign {
namespace {

pkcs7::Bytes serial_key(pkcs7::Bytes serial) {
  if (serial.size() > 1 && serial[0] == 0) return serial.subspan(1);
  return serial;
}

bool same(pkcs7::Bytes a, pkcs7::Bytes b) { return std::ranges::equal(a, b); }

bool is_time_tag(std::uint8_t tag) { return tag == 0x17 || tag == 0x18; }

std::optional<std::vector<DerElement>> children(const DerElement& element) {
  auto read = read_children(element);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// CRLReason codes that are no revocation for good: a suspension, and a
// delta list's word that an earlier entry is lifted.
constexpr int certificate_hold = 6;
constexpr int remove_from_crl = 8;

// A CRLReason ENUMERATED's value, when it is one small number.
std::optional<int> crl_reason_value(const DerElement& element) {
  if (element.tag != 0x0A || element.contents.size() != 1) return std::nullopt;
  return element.contents[0];
}

// What a list entry's extensions say: its reasonCode, and the directory
// names of its certificateIssuer when it has one.
struct EntryExtensions {
  std::optional<int> reason;
  std::optional<std::vector<pkcs7::Bytes>> certificate_issuer;
};

// The directoryName choices of GeneralNames; none when they do not read,
// since an entry whose issuer cannot be told belongs to no one known.
std::optional<std::vector<pkcs7::Bytes>> directory_names(pkcs7::Bytes der) {
  const auto names = read_der_strict(der);
  if (!names || names->tag != 0x30) return std::nullopt;
  const auto choices = children(*names);
  if (!choices) return std::nullopt;
  std::vector<pkcs7::Bytes> out;
  for (const DerElement& choice : *choices) {
    if (choice.tag != 0xA4) continue;
    auto name = read_explicit_inner(choice);
    if (!name || name->tag != 0x30) return std::nullopt;
    out.push_back(name->encoding);
  }
  return out;
}

// None when a certificateIssuer does not read.
std::optional<EntryExtensions> entry_extensions(const DerElement& extensions) {
  EntryExtensions out;
  const auto list = children(extensions);
  if (!list) return out;
  for (const DerElement& extension : *list) {
    const auto parts = children(extension);
    if (!parts || parts->size() < 2 || parts->back().tag != 0x04) continue;
    const auto oid = read_oid((*parts)[0]);
    if (!oid) continue;
    if (*oid == oids::crl_reason && !out.reason) {
      if (const auto value = read_der_strict(parts->back().contents)) out.reason = crl_reason_value(*value);
    } else if (*oid == oids::certificate_issuer) {
      out.certificate_issuer = directory_names(parts->back().contents);
      if (!out.certificate_issuer) return std::nullopt;
    }
  }
  return out;
}

std::optional<SingleResponse> read_single_response(const DerElement& element) {
  const auto fields = children(element);
  if (!fields || fields->size() < 3 || (*fields)[0].tag != 0x30) return std::nullopt;
  SingleResponse single;
  const auto cert_id = children((*fields)[0]);
  if (!cert_id || cert_id->size() != 4) return std::nullopt;
  const auto algorithm = children((*cert_id)[0]);
  if (!algorithm || algorithm->empty()) return std::nullopt;
  const auto oid = read_oid((*algorithm)[0]);
  if (!oid) return std::nullopt;
  const auto hash = digest_algorithm_from_oid(*oid);
  if (!hash) return std::nullopt;
  single.hash = *hash;
  if ((*cert_id)[1].tag != 0x04 || (*cert_id)[2].tag != 0x04 || (*cert_id)[3].tag != 0x02) return std::nullopt;
  single.issuer_name_hash = (*cert_id)[1].contents;
  single.issuer_key_hash = (*cert_id)[2].contents;
  single.serial = (*cert_id)[3].contents;
  const DerElement& status = (*fields)[1];
  if (status.tag == 0x80) {
    single.status = CertStatus::Good;
  } else if (status.tag == 0xA1) {
    single.status = CertStatus::Revoked;
    const auto info = children(status);
    if (!info || info->empty()) return std::nullopt;
    auto time = read_der_time((*info)[0]);
    if (!time) return std::nullopt;
    single.revocation_time = *time;
    if (info->size() > 1 && (*info)[1].tag == 0xA0) {
      const auto reason = children((*info)[1]);
      single.on_hold = reason && !reason->empty() && crl_reason_value((*reason)[0]) == certificate_hold;
    }
  } else if (status.tag == 0x82) {
    single.status = CertStatus::Unknown;
  } else {
    return std::nullopt;
  }
  auto this_update = read_der_time((*fields)[2]);
  if (!this_update) return std::nullopt;
  single.this_update = *this_update;
  for (std::size_t i = 3; i < fields->size(); ++i) {
    if ((*fields)[i].tag != 0xA0) continue;
    auto next = read_optional_explicit_time(&(*fields)[i]);
    if (!next) return std::nullopt;
    single.next_update = *next;
    break;
  }
  return single;
}

}  // namespace

EvidenceReader::EvidenceReader(const pdf::CosDocument& document, const pdf::CosDictionary* dss,
                               std::string_view key)
    : document_(&document) {
  if (dss == nullptr) return;
  const pdf::CosObject* entry = dss->get(key);
  if (entry == nullptr) return;
  const pdf::SharedObject array = pdf::resolve_object(document, *entry);
  if (const pdf::CosArray* items = array->as_array()) elements_ = *items;
}

EvidenceReader::EvidenceReader(std::span<const std::vector<std::uint8_t>> carried)
    : carried_(carried) {}

std::optional<pdf::ByteBuffer> EvidenceReader::take(pdf::ByteBuffer data) {
  if (data.size() > bytes_left_) {
    exhausted_ = true;
    return std::nullopt;
  }
  bytes_left_ -= data.size();
  return data;
}

std::optional<pdf::ByteBuffer> EvidenceReader::next() {
  while (!exhausted_ && document_ != nullptr && position_ < elements_.size()) {
    const pdf::CosObject& element = elements_[position_++];
    if (const pdf::CosObjectId* id = element.as_reference()) {
      if (!visited_.insert(*id).second) continue;
    }
    const pdf::SharedObject object = pdf::resolve_object(*document_, element);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    if (streams_read_ >= evidence_stream_limit) {
      exhausted_ = true;
      break;
    }
    ++streams_read_;
    auto data = pdf::decode_stream(*stream, evidence_item_limit);
    if (!data) continue;
    return take(std::move(*data));
  }
  while (!exhausted_ && position_ < carried_.size()) {
    const std::vector<std::uint8_t>& item = carried_[position_++];
    if (streams_read_ >= evidence_stream_limit) {
      exhausted_ = true;
      break;
    }
    ++streams_read_;
    if (item.size() > evidence_item_limit) continue;
    return take(item);
  }
  return std::nullopt;
}

std::optional<CertificateList> read_certificate_list(pkcs7::Bytes der) {
  auto element = read_der_strict(der);
  if (!element || element->tag != 0x30) return std::nullopt;
  const auto parts = children(*element);
  if (!parts || parts->size() != 3 || (*parts)[0].tag != 0x30 || (*parts)[1].tag != 0x30) return std::nullopt;
  auto bits = read_bit_string_bytes((*parts)[2]);
  if (!bits) return std::nullopt;
  CertificateList list;
  list.tbs = (*parts)[0].encoding;
  list.signature_algorithm = (*parts)[1].encoding;
  list.signature = *bits;
  const auto tbs = children((*parts)[0]);
  if (!tbs) return std::nullopt;
  std::size_t at = 0;
  if (at < tbs->size() && (*tbs)[at].tag == 0x02) ++at;
  if (at + 3 > tbs->size() || (*tbs)[at].tag != 0x30 || (*tbs)[at + 1].tag != 0x30) return std::nullopt;
  list.issuer = (*tbs)[at + 1].encoding;
  auto this_update = read_der_time((*tbs)[at + 2]);
  if (!this_update) return std::nullopt;
  list.this_update = *this_update;
  at += 3;
  if (at < tbs->size() && is_time_tag((*tbs)[at].tag)) {
    auto next = read_der_time((*tbs)[at]);
    if (!next) return std::nullopt;
    list.next_update = *next;
    ++at;
  }
  if (at < tbs->size() && (*tbs)[at].tag == 0x30) {
    const auto entries = children((*tbs)[at]);
    if (!entries) return std::nullopt;
    // An entry's certificateIssuer holds for the entries after it until
    // another one names the next issuer.
    std::optional<std::vector<pkcs7::Bytes>> certificate_issuer;
    for (const DerElement& entry : *entries) {
      const auto fields = children(entry);
      if (entry.tag != 0x30 || !fields || fields->size() < 2 || (*fields)[0].tag != 0x02) return std::nullopt;
      auto date = read_der_time((*fields)[1]);
      if (!date) return std::nullopt;
      EntryExtensions extensions;
      if (fields->size() > 2 && (*fields)[2].tag == 0x30) {
        auto read = entry_extensions((*fields)[2]);
        if (!read) return std::nullopt;
        extensions = std::move(*read);
      }
      if (extensions.certificate_issuer) certificate_issuer = std::move(extensions.certificate_issuer);
      if (extensions.reason == remove_from_crl) continue;
      list.revoked.push_back(
          {(*fields)[0].contents, *date, extensions.reason == certificate_hold, certificate_issuer});
    }
  }
  return list;
}

std::optional<OcspResponse> read_ocsp_response(pkcs7::Bytes der) {
  auto element = read_der_strict(der);
  if (!element || element->tag != 0x30) return std::nullopt;
  const auto outer = children(*element);
  if (!outer || outer->size() < 2 || (*outer)[0].tag != 0x0A) return std::nullopt;
  const pkcs7::Bytes status = (*outer)[0].contents;
  if (status.size() != 1 || status[0] != 0) return std::nullopt;
  if ((*outer)[1].tag != 0xA0) return std::nullopt;
  auto response_bytes = read_explicit_inner((*outer)[1]);
  if (!response_bytes) return std::nullopt;
  const auto typed = children(*response_bytes);
  if (!typed || typed->size() != 2 || (*typed)[1].tag != 0x04) return std::nullopt;
  const auto type = read_oid((*typed)[0]);
  if (!type || *type != oids::pkix_ocsp_basic) return std::nullopt;
  auto basic = read_der_strict((*typed)[1].contents);
  if (!basic || basic->tag != 0x30) return std::nullopt;
  const auto parts = children(*basic);
  if (!parts || parts->size() < 3 || (*parts)[0].tag != 0x30 || (*parts)[1].tag != 0x30) return std::nullopt;
  auto bits = read_bit_string_bytes((*parts)[2]);
  if (!bits) return std::nullopt;
  OcspResponse response;
  response.tbs = (*parts)[0].encoding;
  response.signature_algorithm = (*parts)[1].encoding;
  response.signature = *bits;
  if (parts->size() > 3 && (*parts)[3].tag == 0xA0) {
    if (auto inner = read_explicit_inner((*parts)[3])) {
      if (const auto certificates = children(*inner)) {
        for (const DerElement& candidate : *certificates) {
          if (auto parsed = parse_certificate(candidate.encoding)) response.certificates.push_back(std::move(*parsed));
        }
      }
    }
  }
  const auto data = children((*parts)[0]);
  if (!data) return std::nullopt;
  std::size_t at = 0;
  if (at < data->size() && (*data)[at].tag == 0xA0) ++at;
  if (at + 3 > data->size()) return std::nullopt;
  const DerElement& responder = (*data)[at];
  if (responder.tag == 0xA1) {
    auto name = read_explicit_inner(responder);
    if (!name || name->tag != 0x30) return std::nullopt;
    response.responder_name = name->encoding;
  } else if (responder.tag == 0xA2) {
    auto key = read_explicit_inner(responder);
    if (!key || key->tag != 0x04) return std::nullopt;
    response.responder_key_hash = key->contents;
  } else {
    return std::nullopt;
  }
  auto produced_at = read_der_time((*data)[at + 1]);
  if (!produced_at) return std::nullopt;
  response.produced_at = *produced_at;
  const auto singles = children((*data)[at + 2]);
  if ((*data)[at + 2].tag != 0x30 || !singles) return std::nullopt;
  for (const DerElement& single : *singles) {
    auto read = read_single_response(single);
    if (!read) return std::nullopt;
    response.responses.push_back(std::move(*read));
  }
  return response;
}

namespace {

bool has_ocsp_signing(const X509Certificate& certificate) {
  return certificate.extended_key_usage &&
         std::ranges::find(*certificate.extended_key_usage, oids::kp_ocsp_signing) !=
             certificate.extended_key_usage->end();
}

// Certificates of the responder's name whose signatures one look for the
// responder checks, at most: the certificates of a response are not
// signed, and thousands of one name would each cost two checks.
constexpr std::size_t responder_candidate_limit = 16;

// The responder whose key signs the response, when it may speak for the
// issuer at the time: the issuer itself, or a responder the issuer
// certified, carried by the response (which may carry the responder's
// chain, or more than one certificate of its name) or else by the
// signature's container, only while its certificate is valid, since an
// expired responder's key is no longer watched and may sign any answer.
// Each candidate that the responder ID names is tried in turn; `past_limit`
// is set when candidates were left untried, since the one that signs may
// stand behind decoys of its name.
const X509Certificate* responder_of(const OcspResponse& response, const X509Certificate& issuer, const DerTime& time,
                                    std::span<const X509Certificate> carried, bool& past_limit) {
  const auto key_hash = [](const X509Certificate& c) {
    return compute_digest(DigestAlgorithm::Sha1, {public_key_bytes(c.public_key)});
  };
  const auto named = [&](const X509Certificate& c) {
    if (response.responder_name) return names_match(*response.responder_name, c.subject);
    return response.responder_key_hash && same(*response.responder_key_hash, key_hash(c));
  };
  // Anyone can sign an answer under a breakable key.
  const auto signs = [&](const X509Certificate& c) {
    return !breakable_rsa_key(c.public_key) &&
           verify_signed_bytes(response.tbs, response.signature_algorithm, response.signature, c);
  };
  if (named(issuer) && signs(issuer)) return &issuer;
  std::size_t tried = 0;
  const auto delegated = [&](const X509Certificate& c) {
    if (!named(c) || !(c.issuer == issuer.subject) || !has_ocsp_signing(c) || !certificate_valid_at(c, time)) {
      return false;
    }
    if (tried == responder_candidate_limit) {
      past_limit = true;
      return false;
    }
    ++tried;
    return verify_certificate_signature(c, issuer) && signs(c);
  };
  for (const X509Certificate& candidate : response.certificates) {
    if (delegated(candidate)) return &candidate;
  }
  for (const X509Certificate& candidate : carried) {
    if (delegated(candidate)) return &candidate;
  }
  return nullptr;
}

}  // namespace

namespace {

// What the evidence of the security store and of the container says of a
// certificate at the times.
struct RevocationFinding {
  std::vector<std::string_view> consulted;
  std::optional<DerTime> revoked_at;
  bool good_seen = false;
  // The reason a limit stopped a walk, when one did.
  std::string_view exhausted;
};

// The store's items of a kind, then the container's, one at a time.
class EvidenceItems {
 public:
  EvidenceItems(const pdf::CosDocument& document, const pdf::CosDictionary* dss,
                std::string_view key, std::span<const std::vector<std::uint8_t>> carried)
      : store_(document, dss, key), carried_(carried) {}
  std::optional<pdf::ByteBuffer> next() {
    if (auto item = store_.next()) {
      last_from_store_ = true;
      return item;
    }
    last_from_store_ = false;
    return carried_.next();
  }
  // The sentence for an item past what is read, by where the last one came from.
  std::string_view too_much_here() const {
    return last_from_store_ ? revocation_sentences::too_much : revocation_sentences::too_much_carried;
  }
  std::string_view exhausted() const {
    if (store_.exhausted()) return revocation_sentences::too_much;
    if (carried_.exhausted()) return revocation_sentences::too_much_carried;
    return {};
  }

 private:
  EvidenceReader store_;
  EvidenceReader carried_;
  bool last_from_store_ = true;
};

RevocationFinding find_revocation(const pdf::CosDocument& document, const X509Certificate& signer,
                                  const X509Certificate& issuer, const DerTime& time,
                                  const std::optional<DerTime>& also_revoked_at,
                                  const CarriedRevocation& carried) {
  RevocationFinding finding;
  const auto current_for_revocation = [&](const DerTime& this_update, const std::optional<DerTime>& next_update) {
    return time_within(this_update, next_update, time) ||
           (also_revoked_at && time_within(this_update, next_update, *also_revoked_at));
  };
  // A revocation is not undone: a list or an answer made after the time, or
  // no longer current, that dates it at or before the time shows the
  // certificate revoked then: a signer revoked before a timestamped signing
  // time is shown so by the list a security store gathered later. A hold may
  // be lifted, so only evidence current at the time shows one in force.
  const auto revoked_by = [&](const DerTime& date) {
    return date <= time || (also_revoked_at && date <= *also_revoked_at);
  };
  pdf::SharedObject root_holder;
  const pdf::CosDictionary* root =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root_holder);
  pdf::SharedObject dss_holder;
  const pdf::CosDictionary* dss =
      root != nullptr ? pdf::resolve_to_dictionary(document, root->get("DSS"), dss_holder)
                      : nullptr;
  if (dss == nullptr && carried.crls.empty() && carried.ocsps.empty()) return finding;

  std::vector<std::string_view>& consulted = finding.consulted;
  std::optional<DerTime>& revoked_at = finding.revoked_at;
  bool& good_seen = finding.good_seen;
  const pkcs7::Bytes signer_serial = serial_key(signer.serial.bytes());

  EvidenceItems crls(document, dss, "CRLs", carried.crls);
  while (!revoked_at) {
    auto item = crls.next();
    if (!item) break;
    if (item->empty() || item->size() > evidence_item_limit) continue;
    const auto list = read_certificate_list(*item);
    if (!list) continue;
    consulted.push_back("CRL");
    if (!names_match(list->issuer, signer.issuer) || !names_match(list->issuer, issuer.subject)) continue;
    // Anyone can sign a list under a breakable key.
    if (breakable_rsa_key(issuer.public_key) ||
        !verify_signed_bytes(list->tbs, list->signature_algorithm, list->signature, issuer)) {
      continue;
    }
    const bool current = current_for_revocation(list->this_update, list->next_update);
    for (const CertificateList::Entry& entry : list->revoked) {
      // An indirect list's entry of another CA revokes that CA's
      // certificate of the serial, not the signer's.
      if (entry.certificate_issuer &&
          std::ranges::none_of(*entry.certificate_issuer,
                               [&](pkcs7::Bytes name) { return names_match(name, signer.issuer); })) {
        continue;
      }
      if (same(serial_key(entry.serial), signer_serial) &&
          (current || (!entry.on_hold && revoked_by(entry.revocation_date)))) {
        revoked_at = entry.revocation_date;
        break;
      }
    }
  }

  // Only the signer's issuer, or a responder it certified, speaks for the
  // signer's certificate. Without the issuer in the chain the "issuer" is
  // the signer itself, and a self-signed certificate's key only vouches for
  // itself: a response made with the signer's own key proves no good
  // standing, whoever holds that key.
  const bool issuer_of_signer = issuer.subject == signer.issuer;
  const bool self_vouched = issuer == signer;
  std::vector<X509Certificate> carried_certificates;
  for (const auto& der : carried.certificates) {
    if (auto parsed = parse_certificate(der)) carried_certificates.push_back(std::move(*parsed));
  }
  EvidenceItems ocsps(document, dss, "OCSPs", carried.ocsps);
  std::string_view too_many_responders;
  while (!revoked_at && issuer_of_signer) {
    auto item = ocsps.next();
    if (!item) break;
    if (item->empty() || item->size() > evidence_item_limit) continue;
    const auto response = read_ocsp_response(*item);
    if (!response) continue;
    consulted.push_back("OCSP");
    // The responder speaks for the times at which its certificate is valid.
    bool past_limit = false;
    const X509Certificate* responder = responder_of(*response, issuer, time, carried_certificates, past_limit);
    const X509Certificate* later_responder =
        also_revoked_at ? responder_of(*response, issuer, *also_revoked_at, carried_certificates, past_limit)
                        : nullptr;
    // One that may speak only when the response was made still dates a
    // revocation.
    const X509Certificate* producer =
        responder != nullptr || later_responder != nullptr
            ? nullptr
            : responder_of(*response, issuer, response->produced_at, carried_certificates, past_limit);
    if (responder == nullptr && later_responder == nullptr && producer == nullptr) {
      // An answer whose responder could not be looked for among all the
      // certificates of its name may be the one that says revoked.
      if (past_limit && too_many_responders.empty()) too_many_responders = ocsps.too_much_here();
      continue;
    }
    for (const SingleResponse& single : response->responses) {
      if (!same(serial_key(single.serial), signer_serial)) continue;
      // The name hash is of the issuer's name as the signer's certificate
      // writes it; a responder may hash the issuer's own encoding of it.
      if (!same(single.issuer_name_hash, compute_digest(single.hash, {signer.issuer.der.bytes()})) &&
          !same(single.issuer_name_hash, compute_digest(single.hash, {issuer.subject.der.bytes()}))) {
        continue;
      }
      if (!same(single.issuer_key_hash, compute_digest(single.hash, {public_key_bytes(issuer.public_key)}))) continue;
      // A good answer without a next update tells the standing when the
      // response was made, not for ever after: the time judged must not
      // come after it.
      const std::optional<DerTime> good_until = single.next_update ? single.next_update : response->produced_at;
      // When the signing time is only the signer's claim, an answer that
      // was current then but is stale now is what a signer revoked since
      // would embed under a back-dated claim: it shows no good standing
      // unless it also covers the time of the validation, from a responder
      // that may speak for that time.
      if (single.status == CertStatus::Good) {
        if (responder != nullptr && !self_vouched &&
            time_within(single.this_update, good_until, time) &&
            (!also_revoked_at || (later_responder != nullptr &&
                                  time_within(single.this_update, good_until, *also_revoked_at)))) {
          good_seen = true;
        }
      } else if (single.status == CertStatus::Revoked && single.revocation_time &&
                 ((responder != nullptr && time_within(single.this_update, single.next_update, time)) ||
                  (later_responder != nullptr &&
                   time_within(single.this_update, single.next_update, *also_revoked_at)) ||
                  (!single.on_hold && revoked_by(*single.revocation_time)))) {
        revoked_at = single.revocation_time;
      }
      break;
    }
  }

  finding.exhausted = !crls.exhausted().empty()  ? crls.exhausted()
                      : !ocsps.exhausted().empty() ? ocsps.exhausted()
                                                   : too_many_responders;
  return finding;
}

}  // namespace

RevocationState check_revocation(const pdf::CosDocument& document, SignatureReport& report,
                                 const X509Certificate& signer, const X509Certificate& issuer,
                                 const DerTime& time, const std::optional<DerTime>& also_revoked_at,
                                 const CarriedRevocation& carried) {
  const RevocationFinding finding =
      find_revocation(document, signer, issuer, time, also_revoked_at, carried);
  if (finding.revoked_at) {
    std::string detail;
    for (const std::string_view kind : finding.consulted) detail += std::string(kind) + ", ";
    detail += finding.revoked_at->text();
    add_failure(report, make_explanation(revocation_sentences::revoked, TextDetail{std::move(detail)}));
    return RevocationState::Revoked;
  }
  if (!finding.exhausted.empty()) {
    add_explanation(report, make_explanation(revocation_sentences::cannot_check,
                                             ErrorDetail{std::string(finding.exhausted)}));
    return RevocationState::NotCheckable;
  }
  if (finding.good_seen) add_explanation(report, make_explanation(revocation_sentences::good));
  return RevocationState::Neither;
}

std::optional<ChainRevocation> find_chain_revocation(
    const pdf::CosDocument& document, std::span<const X509Certificate* const> chain,
    std::size_t first, std::span<const X509Certificate> trust, const DerTime& time,
    const std::optional<DerTime>& also_revoked_at, const CarriedRevocation& carried) {
  for (std::size_t i = first; i + 1 < chain.size(); ++i) {
    if (certificate_in_list(trust, chain[i]->der.bytes())) break;
    const RevocationFinding finding =
        find_revocation(document, *chain[i], *chain[i + 1], time, also_revoked_at, carried);
    if (finding.revoked_at) return ChainRevocation{i, *finding.revoked_at};
  }
  return std::nullopt;
}

}  // namespace varnosta::sign
