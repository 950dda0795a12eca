#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// OpenSSL's X509_NAME.
struct X509_name_st;

// The facts of an X.509 certificate that the token scan shows, read by the
// conventions of ICP-Brasil (policy arc 2.16.76.1.2, the holder's data in
// otherName 2.16.76.1.3.1, the company's CNPJ in 2.16.76.1.3.3).
namespace tolvanesk::a3 {

struct CertificadoLido {
  std::string titular;
  std::string emissor;
  std::string tipoDoCertificado;
  std::string validoAte;           // YYYY-MM-DD (UTC)
  std::optional<std::string> cpf;  // "123.***.***-09"
  bool vencido = false;
  bool icpBrasil = false;
  bool autoridade = false;
  bool chaveEc = false;

  friend bool operator==(const CertificadoLido&, const CertificadoLido&) = default;
};

// The certificate in `der`, read at `agora` (seconds since the Unix epoch);
// none when the bytes are not a DER X.509 certificate.
std::optional<CertificadoLido> ler_certificado(std::span<const std::uint8_t> der,
                                               std::int64_t agora);

// Why a signature made now with the certificate in `der` would be refused
// by whoever checks it: not yet valid or expired at `agora` (seconds since
// the Unix epoch), a key usage with neither digitalSignature nor
// nonRepudiation (one that cannot be read allows nothing), or an extended
// key usage without a document-signing purpose. A certificate without
// these extensions is limited by its dates alone (RFC 5280). None as well
// for bytes that are not a certificate.
enum class ImpedimentoDeUso { AindaNaoVale, Vencido, SemUsoDeAssinatura, SemFinalidadeDeDocumento };
std::optional<ImpedimentoDeUso> impedimento_de_uso(std::span<const std::uint8_t> der,
                                                   std::int64_t agora);

// How the token state names a refusal: a code for the pages and the words
// that follow the certificate's type ("vencido").
struct MarcaDoImpedimento {
  const char* codigo;
  const char* texto;
};
MarcaDoImpedimento marca_do_impedimento(ImpedimentoDeUso i);

// The name's first commonName when it is a UTF-8, numeric, printable or IA5
// string holding valid UTF-8; none otherwise.
std::optional<std::string> nome_comum(const X509_name_st* nome);

// The name's one-line text form ("C = BR, O = ICP-Brasil, CN = ..."), UTF-8
// kept.
std::string nome_em_uma_linha(const X509_name_st* nome);

// The CPF in the holder's data of an e-CPF (the raw bytes of the otherName's
// value), or none.
std::optional<std::string> cpf_dos_dados(std::span<const std::uint8_t> valor);

// The holder's whole CPF (11 digits) as the certificate carries it, or none.
std::optional<std::string> cpf_do_certificado(std::span<const std::uint8_t> der);

// The DER SubjectPublicKeyInfo of the certificate in `der` (its key), or
// none for bytes that are not a certificate.
std::optional<std::vector<std::uint8_t>> chave_do_certificado(std::span<const std::uint8_t> der);

// The modulus of the certificate's RSA key, big-endian without leading
// zero bytes; none for another kind of key or bytes that are no certificate.
std::optional<std::vector<std::uint8_t>> modulo_rsa_do_certificado(
    std::span<const std::uint8_t> der);

// When `assinatura`, as a token gives it (PKCS #1 v1.5 for an RSA key,
// perhaps without its leading zero bytes; r followed by s, or its DER form,
// for an elliptic-curve one), is a SHA-256 signature over `dados` by the
// public key of the certificate in `der`: the value in its standard form,
// the one a CMS signer embeds and checkers take (RSA at the modulus's
// length; r and s each at the length of the curve's order). None when it
// is not: a token whose key under the certificate's CKA_ID is another
// key's fails here.
std::optional<std::vector<std::uint8_t>> assinatura_do_certificado(std::span<const std::uint8_t> der,
                                                                   std::span<const std::uint8_t> dados,
                                                                   std::span<const std::uint8_t> assinatura);

}  // namespace tolvanesk::a3
