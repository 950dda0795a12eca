// Fuzzes the CMS SignedData reader: the first byte gives the length of a
// content digest that follows it, the rest is the signature. A SignedData
// that reads has its signer's certificate looked up and, when found, its
// signature verified over the digest.
#include "sign/signed_data.hpp"
#include "sign/signer_info.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t digest_length = data[0] % 65;
  if (size < 1 + digest_length) return 0;
  const pkcs7::Bytes digest(data + 1, digest_length);
  const pkcs7::Bytes blob(data + 1 + digest_length, size - 1 - digest_length);
  auto read = sign::read_signed_data(blob);
  if (!read) return 0;
  if (read->notices.size() > 2) std::abort();
  const sign::X509Certificate* signer = sign::find_signer_certificate(*read);
  if (signer == nullptr) return 0;
  sign::NoticeList notices;
  (void)sign::verify_signer_signature(read->signer_info, *signer, digest, notices);
  return 0;
}
