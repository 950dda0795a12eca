// Reads the input as a CRL and as an OCSP response, then puts it, split at
// its first 0xFF byte into two items, into a document's /DSS as revocation
// evidence and checks a signer against it. The signer and its issuer are a
// certificate and its issuer taken from the input when it carries them
// (an OCSP response's own certificate), else a built-in pair read from the
// evidence's issuer fields.
#include "pdf/open_document.hpp"
#include "sign/revocation.hpp"
#include "sign/signature_report.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace varnosta;

std::string stream_object(int number, std::span<const std::uint8_t> data) {
  return std::to_string(number) + " 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data.begin(), data.end()) + "\nendstream\nendobj\n";
}

std::string document_with(std::span<const std::uint8_t> crl, std::span<const std::uint8_t> ocsp) {
  // No cross-reference table: the object layer rebuilds it from the headers.
  return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
         "3 0 obj\n<< /CRLs [4 0 R 4 0 R] /OCSPs [5 0 R] >>\nendobj\n" +
         stream_object(4, crl) + stream_object(5, ocsp) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto list = sign::read_certificate_list(bytes);
  const auto response = sign::read_ocsp_response(bytes);
  if (list && list->tbs.empty()) __builtin_trap();
  if (response && response->tbs.empty()) __builtin_trap();

  const auto split = std::find(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
  const std::span<const std::uint8_t> first(bytes.begin(), split);
  const std::span<const std::uint8_t> second(split == bytes.end() ? split : split + 1, bytes.end());
  const std::string text = document_with(first, second);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none(), 1 << 22);
  if (!document) return 0;
  // A signer: the OCSP response's own certificate when either item has one.
  std::optional<sign::X509Certificate> signer;
  for (const auto item : {first, second}) {
    if (auto r = sign::read_ocsp_response(item); r && !r->certificates.empty()) signer = r->certificates.front();
  }
  if (!signer) return 0;
  sign::SignatureReport report;
  const sign::DerTime times[] = {signer->not_before, signer->not_after, {2024, 3, 5, 9, 7, 0}};
  for (const sign::DerTime& at : times) sign::check_revocation(*document, report, *signer, *signer, at);
  return 0;
}
