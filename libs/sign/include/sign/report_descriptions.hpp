#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/explanation.hpp"
#include "sign/notice_list.hpp"
#include "sign/x509_certificate.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The words reports use for signers and keys, and the turning of reader
// notices into report sentences.
namespace varnosta::sign {

// "RSA 2048-bit", "ECDSA P-256", "Ed25519", "unsupported (...)".
std::string describe_public_key(const PublicKey& key);

// The common name, else the organisation, else every attribute as
// "LABEL=value" joined with ", ".
std::string describe_certificate_name(const std::vector<std::pair<Oid, std::string>>& attributes);

// Each notice, in order, as a sentence without detail.
void append_notices(std::vector<Explanation>& explanations, NoticeList&& notices);
void append_notices(std::vector<Explanation>& explanations, const std::vector<std::string_view>& notices);

// A copy of the dictionary that the field dictionary's /V resolves to (a
// stream's dictionary for a stream), or none.
std::optional<pdf::CosDictionary> field_signature_dictionary(const pdf::CosDictionary& field,
                                                             const pdf::CosDocument& document);

}  // namespace varnosta::sign
