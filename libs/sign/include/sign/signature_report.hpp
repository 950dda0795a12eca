#pragma once

#include "sign/change_analysis.hpp"
#include "sign/der_time.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/explanation.hpp"
#include "sign/x509_certificate.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::sign {

// The verdict of a signature; the index of the label shown for it.
enum class ValidationStatus : std::uint8_t {
  Valid = 0,
  Unknown = 1,
  Invalid = 2,
};

// The validation result of one signature field or document timestamp.
// Every check writes into it and explains itself in its sentences.
struct SignatureReport {
  // The page of the widget that shows the field, in page order.
  std::optional<std::uint64_t> page_index;
  // The widget's /Rect as left, bottom, right, top.
  std::optional<std::array<double, 4>> widget_rect;
  ChangeAnalysis changes;
  // The certificate that signed (a document timestamp's: the authority's).
  std::optional<X509Certificate> signer_certificate;
  // Fully qualified; "DocumentTimestamp" for a document timestamp no field
  // refers to, "UnreadFields" for the report on an incomplete form (which
  // `unread_fields` marks: a field may carry that name too).
  std::string field_name;
  std::vector<X509Certificate> chain;  // signer first
  std::vector<Explanation> explanations;
  std::optional<std::string> signer_name;
  std::optional<std::string> signing_time_text;  // /M as read
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;
  std::optional<std::string> subfilter;
  std::optional<std::string> algorithm;  // "RSA 2048-bit with SHA-256"
  // Cross-reference sections read for the signed part of the file (at
  // least 1 once set); 0 when never set.
  std::uint64_t revision = 0;
  std::uint64_t signed_length = 0;  // the end of the byte range
  std::optional<DerTime> signing_time;
  std::optional<DerTime> trusted_time;
  bool certification = false;
  std::uint8_t certification_permission = 0;  // 1 to 3 when `certification`
  // `signed` in the record's design, a keyword here.
  bool is_signed = false;  // the field's /V is a signature dictionary
  bool widget_visible = false;
  bool document_timestamp = false;
  bool has_timestamp = false;
  // The report that the form's fields could not all be read: no field's.
  bool unread_fields = false;
  // Set by the drawing of validity marks when it drew this report's mark.
  bool mark_drawn = false;
  ValidationStatus status = ValidationStatus::Unknown;
  std::optional<DigestAlgorithm> digest_algorithm;

  friend bool operator==(const SignatureReport&, const SignatureReport&) = default;
};

// A fresh report of a field: every optional empty, status unknown.
SignatureReport new_signature_report(std::string field_name);

}  // namespace varnosta::sign
