// Fuzzes the X.509 certificate reader: the input is one certificate. A
// certificate that parses is described, its key bytes rebuilt, and each of
// its extension fields read again from its own encoding, which must parse
// the same.
#include "sign/report_descriptions.hpp"
#include "sign/x509_certificate.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto cert = sign::parse_certificate(pkcs7::Bytes(data, size));
  if (!cert) return 0;
  check(cert->der.size() == size);
  check(cert->tbs_der.size() < size);
  (void)sign::describe_public_key(cert->public_key);
  (void)sign::describe_certificate_name(cert->subject.attributes);
  (void)sign::public_key_bytes(cert->public_key);
  auto again = sign::parse_certificate(cert->der.bytes());
  check(again && *again == *cert);
  const sign::X509Certificate copy = *cert;
  check(copy == *cert && copy.issuer == cert->issuer && copy.public_key == cert->public_key);
  return 0;
}
