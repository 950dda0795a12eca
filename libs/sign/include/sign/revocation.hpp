#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/readers.hpp"
#include "sign/signer_info.hpp"
#include "sign/x509_certificate.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Revocation evidence that a document carries in its security store (the
// CRLs of /DSS /CRLs and the OCSP responses of /DSS /OCSPs) and that a
// signature's own container carries (its crls field, its
// adbe-revocationInfoArchival, signed or not, and its CAdES revocation
// values), read by this library's DER code and
// verified against the issuer of the signer's certificate, wherever it
// came from. Nothing is fetched. The signer's certificate is checked, and
// for revocation only, the issuers above it and a timestamp authority's
// chain.
namespace varnosta::sign {

struct SignatureReport;

inline constexpr std::size_t evidence_stream_limit = 1024;
inline constexpr std::uint64_t evidence_item_limit = 2'097'152;
inline constexpr std::uint64_t evidence_total_limit = 67'108'864;

namespace revocation_sentences {
inline constexpr std::string_view revoked = "The signer's certificate has been revoked ({}).";
inline constexpr std::string_view cannot_check = "The signature could not be checked ({}).";
inline constexpr std::string_view too_much = "the /DSS holds more revocation evidence than Varnosta reads";
inline constexpr std::string_view too_much_carried =
    "the signature carries more revocation evidence than Varnosta reads";
inline constexpr std::string_view issuer_revoked =
    "The certificate of {}, which vouches for the signer's, has been revoked ({}).";
// The timestamp authority's certificate, or one of its issuers.
inline constexpr std::string_view timestamp_revoked =
    "The certificate of {}, which vouches for the timestamp, has been revoked ({}), so the timestamp proves no time.";
inline constexpr std::string_view good =
    "The document's embedded revocation information shows that the signer's certificate has not been revoked.";
}  // namespace revocation_sentences

// Walks one array of the /DSS dictionary and yields decoded stream data:
// at most 1,024 streams and 64 MiB in all, each decoded with a 2 MiB
// limit; an object referred to twice is read once. Made over the items a
// container carries, it yields them under the same limits, an item past
// 2 MiB skipped.
class EvidenceReader {
 public:
  EvidenceReader(const pdf::CosDocument& document, const pdf::CosDictionary* dss, std::string_view key);
  explicit EvidenceReader(std::span<const std::vector<std::uint8_t>> carried);
  std::optional<pdf::ByteBuffer> next();
  bool exhausted() const { return exhausted_; }

 private:
  std::optional<pdf::ByteBuffer> take(pdf::ByteBuffer data);

  const pdf::CosDocument* document_ = nullptr;
  pdf::CosArray elements_;
  std::span<const std::vector<std::uint8_t>> carried_;
  std::size_t position_ = 0;
  ObjectIdSet visited_;
  std::size_t streams_read_ = 0;
  std::uint64_t bytes_left_ = evidence_total_limit;
  bool exhausted_ = false;
};

// A CertificateList as validation reads it.
struct CertificateList {
  pkcs7::Bytes tbs;
  pkcs7::Bytes signature_algorithm;
  pkcs7::Bytes signature;
  pkcs7::Bytes issuer;  // the Name's encoding
  DerTime this_update;
  std::optional<DerTime> next_update;
  struct Entry {
    pkcs7::Bytes serial;
    DerTime revocation_date;
    // certificateHold: a suspension its issuer may lift, which only a list
    // current at the time shows in force then.
    bool on_hold = false;
    // The directory names of the issuer of the certificate the entry
    // revokes, from its certificateIssuer extension or the last earlier
    // entry's (an indirect list's entries of another CA); none for the
    // list's own issuer.
    std::optional<std::vector<pkcs7::Bytes>> certificate_issuer;
  };
  std::vector<Entry> revoked;
};
std::optional<CertificateList> read_certificate_list(pkcs7::Bytes der);

enum class CertStatus : std::uint8_t { Good, Revoked, Unknown };

struct SingleResponse {
  DigestAlgorithm hash = DigestAlgorithm::Sha1;
  pkcs7::Bytes issuer_name_hash;
  pkcs7::Bytes issuer_key_hash;
  pkcs7::Bytes serial;
  CertStatus status = CertStatus::Unknown;
  std::optional<DerTime> revocation_time;
  bool on_hold = false;  // revoked for certificateHold
  DerTime this_update;
  std::optional<DerTime> next_update;
};

// A successful basic OCSP response as validation reads it.
struct OcspResponse {
  pkcs7::Bytes tbs;
  pkcs7::Bytes signature_algorithm;
  pkcs7::Bytes signature;
  std::optional<pkcs7::Bytes> responder_name;      // byName
  std::optional<pkcs7::Bytes> responder_key_hash;  // byKey
  std::vector<X509Certificate> certificates;       // those that parse, in order
  DerTime produced_at;
  std::vector<SingleResponse> responses;
};
std::optional<OcspResponse> read_ocsp_response(pkcs7::Bytes der);

enum class RevocationState : std::uint8_t { Neither, Revoked, NotCheckable };

// The check of the signer's certificate at the time: adds its sentences to
// the report and may set it invalid. Evidence of revocation current at
// `also_revoked_at` counts too: the time of the validation, when no trusted
// time proves the signing time; a good answer then says so only when it is
// current at both times. Evidence that dates a revocation at or before
// one of the times counts whenever it was made. What the signature's
// container carries is weighed as the store's is, after it.
RevocationState check_revocation(const pdf::CosDocument& document, SignatureReport& report,
                                 const X509Certificate& signer, const X509Certificate& issuer,
                                 const DerTime& time,
                                 const std::optional<DerTime>& also_revoked_at = std::nullopt,
                                 const CarriedRevocation& carried = {});

// A certificate of a chain that the evidence shows revoked: its place in
// the chain and the revocation time.
struct ChainRevocation {
  std::size_t index = 0;
  DerTime revoked_at;
};

// The same evidence for the certificates of a chain (each next one the
// issuer of the one before) from `first` up to the first one the trust list
// holds: the first that it shows revoked, each judged against the next
// one. Good standing is not looked for.
std::optional<ChainRevocation> find_chain_revocation(
    const pdf::CosDocument& document, std::span<const X509Certificate* const> chain,
    std::size_t first, std::span<const X509Certificate> trust, const DerTime& time,
    const std::optional<DerTime>& also_revoked_at = std::nullopt,
    const CarriedRevocation& carried = {});

}  // namespace varnosta::sign
