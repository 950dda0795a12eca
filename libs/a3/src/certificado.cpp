/*
 * Reads X.509 certificates handed in as DER bytes and answers questions about them: the fields to
 * display, the public key, the holder's CPF, whether they may sign at a given moment, and whether
 * a signature verifies under their key. Each function that takes a whole certificate parses it
 * afresh with ler_x509 and returns copies, so no OpenSSL object outlives a call and no state is
 * shared between calls. OIDs are compared as dotted text. ler_certificado and cpf_do_certificado
 * walk the subjectAltName in the same way and must stay in step, as must the tests of notAfter in
 * ler_certificado and impedimento_de_uso.
 */
#include "a3/certificado.hpp"

#include <base/utf8.hpp>
#include <pkcs7/signing_purposes.hpp>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

namespace tolvanesk::a3 {

namespace {

// Turns an OpenSSL free function into a deleter type without state, so the aliases below need no
// function pointer passed at each construction. unique_ptr does not call it for a null pointer,
// which lets the result of a failed d2i call be stored directly and tested afterwards.
template <typename T, void (*F)(T*)>
struct Liberar {
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Liberar<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Liberar<BIO, BIO_free_all>>;
using PoliciesPtr =
    std::unique_ptr<CERTIFICATEPOLICIES, Liberar<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Liberar<GENERAL_NAMES, GENERAL_NAMES_free>>;
using EcdsaPtr = std::unique_ptr<ECDSA_SIG, Liberar<ECDSA_SIG, ECDSA_SIG_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Liberar<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BitsPtr = std::unique_ptr<ASN1_BIT_STRING, Liberar<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using UsoEstendidoPtr =
    std::unique_ptr<EXTENDED_KEY_USAGE, Liberar<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;
using ConstraintsPtr =
    std::unique_ptr<BASIC_CONSTRAINTS, Liberar<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>>;

std::string texto_do_oid(const ASN1_OBJECT* o) {
  char buf[256];
  const int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
  // The return value is the length the full text needs, so one of 256 or more means `buf` holds a
  // cut text. Empty is returned then, which matches none of the OIDs compared in this code.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// A view into the extension, not a copy: it is valid only while the X509 that owns `ext` lives.
std::span<const std::uint8_t> dados_da_extensao(X509_EXTENSION* ext) {
  const ASN1_OCTET_STRING* d = X509_EXTENSION_get_data(ext);
  if (d == nullptr) return {};
  return std::span(ASN1_STRING_get0_data(d), static_cast<std::size_t>(ASN1_STRING_length(d)));
}

// A DER header at `i`: the tag's content start and length; none when the
// length form is not short or long with one or two octets, or the content
// runs past the end.
struct Cabecalho {
  // Index of the first content octet, counted from the start of the whole span and not from the
  // tag.
  std::size_t inicio;
  std::size_t tamanho;
};
// Takes the tag to be one octet. With i = 0 and octets 04 82 01 2c, the length is 0x012c = 300 and
// the content starts at 4.
std::optional<Cabecalho> cabecalho(std::span<const std::uint8_t> v, std::size_t i) {
  if (i + 2 > v.size()) return std::nullopt;
  std::size_t p = i + 1;
  const std::uint8_t l = v[p++];
  std::size_t n = 0;
  if (l < 0x80) {
    n = l;
  } else if (l == 0x81 || l == 0x82) {
    // The low seven bits count the length octets that follow: 0x81 gives one, 0x82 two.
    const std::size_t octetos = l & 0x7f;
    if (p + octetos > v.size()) return std::nullopt;
    for (std::size_t k = 0; k < octetos; ++k) n = (n << 8) | v[p++];
  } else {
    return std::nullopt;
  }
  // Compared by subtraction because `p` is at most v.size() here, so the right side cannot wrap.
  if (n > v.size() - p) return std::nullopt;
  return Cabecalho{p, n};
}

// The DER tags cpf_dos_dados may strip: OCTET STRING, UTF8String, PrintableString, IA5String and
// the constructed context tag [0]. SEQUENCE must stay out, as its tag 0x30 is also the character
// '0', with which the bare content can begin.
bool envoltorio(std::uint8_t tag) {
  return tag == 0x04 || tag == 0x0c || tag == 0x13 || tag == 0x16 || tag == 0xa0;
}

// The null test comes first because ASN1_TIME_to_tm reads a null time as the current one. The
// broken-down time is in UTC, hence timegm and not mktime, which would apply the machine's time
// zone.
std::optional<std::int64_t> segundos_unix(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string data_iso(std::int64_t segundos) {
  using namespace std::chrono;
  // floor, not a cast, so that times before 1970 fall on the right day: -1 second is 1969-12-31,
  // while truncation would give 1970-01-01.
  const sys_days dia = floor<days>(sys_seconds(seconds(segundos)));
  const year_month_day ymd(dia);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// The certificate in `der`, read whole by OpenSSL; null when it is empty,
// too long for OpenSSL's length or not a certificate.
X509Ptr ler_x509(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return nullptr;
  // d2i_X509 advances the pointer it is given, so it gets one of its own.
  const unsigned char* p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

// The first commonName decides. If its string type is not accepted or its bytes are not UTF-8, the
// answer is null and later commonNames are not tried; ler_certificado then shows the whole name
// instead.
std::optional<std::string> nome_comum(const X509_name_st* nome) {
  if (nome == nullptr) return std::nullopt;
  // The entries of a name come in order, those of one relative
  // distinguished name next to each other.
  const int n = X509_NAME_entry_count(nome);
  for (int i = 0; i < n; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(nome, i);
    if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)) != NID_commonName) continue;
    const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
    const int tipo = ASN1_STRING_type(v);
    // The bytes of these four types can be taken as UTF-8 without conversion. Others, such as
    // BMPString with two bytes per character, cannot.
    if (tipo != V_ASN1_UTF8STRING && tipo != V_ASN1_NUMERICSTRING &&
        tipo != V_ASN1_PRINTABLESTRING && tipo != V_ASN1_IA5STRING) {
      return std::nullopt;
    }
    std::string texto(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                      static_cast<std::size_t>(ASN1_STRING_length(v)));
    if (!base::is_valid_utf8(texto)) return std::nullopt;
    return texto;
  }
  return std::nullopt;
}

// Fallback for a name without a usable commonName. Failure gives an empty string, not null, so
// ler_certificado can use the result directly as the display text.
std::string nome_em_uma_linha(const X509_name_st* nome) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || nome == nullptr) return {};
  // Without ESC_MSB removed, each byte of an accented letter would be printed as a backslash and
  // two hex digits; with it removed, the UTF-8 bytes pass through.
  const unsigned long flags = (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;
  if (X509_NAME_print_ex(bio.get(), nome, 0, flags) < 0) return {};
  char* p = nullptr;
  // `p` points into the BIO's own buffer, so the text has to be copied before `bio` is released on
  // return.
  const long n = BIO_get_mem_data(bio.get(), &p);
  if (n <= 0 || p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(n));
}

// Peels DER wrappers until the content begins, then takes characters 8 to 18 as the CPF. For a0 15
// 04 13 followed by the 19 digits 0101198012345678901, the first pass leaves 04 13 and the digits,
// the second only the digits, and the result is 12345678901. Null if anything but digits stands
// there or all eleven are zero.
std::optional<std::string> cpf_dos_dados(std::span<const std::uint8_t> valor) {
  std::span<const std::uint8_t> resto = valor;
  while (!resto.empty() && envoltorio(resto[0])) {
    if (resto.size() == 1) break;  // one byte left: it is the content
    auto c = cabecalho(resto, 0);
    // A first byte that looks like a wrapper but has no valid header is taken as content, so the
    // loop ends without failing.
    if (!c) break;
    if (c->tamanho == 0) return std::nullopt;
    // Strictly shorter than before, since the header itself takes at least two octets; this is
    // what ends the loop.
    resto = resto.subspan(c->inicio, c->tamanho);
  }
  // ISO 8859-1 into text: every byte one character.
  std::string texto;
  for (std::uint8_t b : resto) base::append_utf8(texto, b);
  // Counts UTF-8 bytes, not characters: 8 skipped plus 11 for the CPF make 19. Longer text is
  // fine, the rest is ignored.
  if (texto.size() < 19) return std::nullopt;
  // True when index `i` starts a character or is the end of the text, that is, when it is not on a
  // UTF-8 continuation byte. It keeps the cut at 8 and 19 from splitting a character.
  auto fronteira = [&](std::size_t i) {
    return i == texto.size() || (static_cast<unsigned char>(texto[i]) & 0xc0) != 0x80;
  };
  if (!fronteira(8) || !fronteira(19)) return std::nullopt;
  const std::string digitos = texto.substr(8, 11);
  bool so_zeros = true;
  for (char ch : digitos) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (ch != '0') so_zeros = false;
  }
  if (so_zeros) return std::nullopt;
  return digitos;
}

// Builds the display record in one pass over the extensions followed by a summary. Null means that
// the bytes are not a certificate or that notAfter cannot be read; other fields that cannot be
// read fall back to defaults. `agora` is in Unix seconds.
std::optional<CertificadoLido> ler_certificado(std::span<const std::uint8_t> der,
                                               std::int64_t agora) {
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  CertificadoLido c;

  c.titular = nome_comum(X509_get_subject_name(x.get()))
                  .value_or(nome_em_uma_linha(X509_get_subject_name(x.get())));
  // Drops a number appended to the name: "NOME:12345678901" becomes "NOME". Only the first colon
  // is looked at and all that follows must be digits, so "NOME: filial" and "NOME:1:2" stay whole.
  // A colon at the very end is dropped too.
  if (const std::size_t dois_pontos = c.titular.find(':'); dois_pontos != std::string::npos) {
    bool digitos = true;
    for (std::size_t i = dois_pontos + 1; i < c.titular.size(); ++i) {
      if (c.titular[i] < '0' || c.titular[i] > '9') digitos = false;
    }
    if (digitos) c.titular.resize(dois_pontos);
  }
  c.emissor = nome_comum(X509_get_issuer_name(x.get()))
                  .value_or(nome_em_uma_linha(X509_get_issuer_name(x.get())));

  // Gathered during the loop and turned into text only after it, because the type depends on both
  // the policies and the alternative names, and the extensions may come in either order.
  std::optional<std::string> politica;
  std::optional<std::string> cpf;
  bool cnpj = false;
  int restricoes = 0;
  bool ca = false;
  const int n = X509_get_ext_count(x.get());
  for (int i = 0; i < n; ++i) {
    X509_EXTENSION* ext = X509_get_ext(x.get(), i);
    const std::string oid = texto_do_oid(X509_EXTENSION_get_object(ext));
    const auto dados = dados_da_extensao(ext);
    // The d2i calls move `q`, never `dados`.
    const unsigned char* q = dados.data();
    const long tamanho = static_cast<long>(dados.size());
    if (oid == "2.5.29.32") {
      PoliciesPtr pol(d2i_CERTIFICATEPOLICIES(nullptr, &q, tamanho));
      // An unreadable extension leaves what an earlier one gave; a readable one replaces it, even
      // when it holds no matching policy.
      if (!pol) continue;
      politica.reset();
      for (int k = 0; k < sk_POLICYINFO_num(pol.get()); ++k) {
        const std::string t = texto_do_oid(sk_POLICYINFO_value(pol.get(), k)->policyid);
        // The prefix, with its final dot, is 12 characters long; the substr(12) below relies on
        // that.
        if (t.size() >= 12 && t.starts_with("2.16.76.1.2.")) {
          politica = t;
          break;
        }
      }
    } else if (oid == "2.5.29.17") {
      NamesPtr nomes(d2i_GENERAL_NAMES(nullptr, &q, tamanho));
      if (!nomes) continue;
      for (int k = 0; k < sk_GENERAL_NAME_num(nomes.get()); ++k) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes.get(), k);
        // g->d is a union: otherName may be read only after this test.
        if (g->type != GEN_OTHERNAME) continue;
        const std::string tipo = texto_do_oid(g->d.otherName->type_id);
        if (tipo == "2.16.76.1.3.3") {
          cnpj = true;
        } else if (tipo == "2.16.76.1.3.1") {
          unsigned char* bruto = nullptr;
          // With a null `bruto`, OpenSSL allocates the output, which must go back through
          // OPENSSL_free. The value is encoded again with its tag, the form in which cpf_dos_dados
          // expects it.
          const int len = i2d_ASN1_TYPE(g->d.otherName->value, &bruto);
          if (len > 0 && bruto != nullptr) {
            // Assigned even when the result is null, so a later entry without a usable CPF erases
            // an earlier one.
            cpf =
                cpf_dos_dados(std::span<const std::uint8_t>(bruto, static_cast<std::size_t>(len)));
          } else {
            cpf.reset();
          }
          OPENSSL_free(bruto);
        }
      }
    } else if (oid == "2.5.29.19") {
      // Reaches exactly 1 only for a single, readable extension: a second one makes it 2, and an
      // unreadable one counts twice.
      ++restricoes;
      ConstraintsPtr bc(d2i_BASIC_CONSTRAINTS(nullptr, &q, tamanho));
      if (bc) {
        ca = bc->ca != 0;
      } else {
        ++restricoes;  // not understood: never counts as the one
      }
    }
  }
  // Needs both the count of one and the CA flag; an absent, repeated or unreadable
  // basicConstraints gives false.
  c.autoridade = restricoes == 1 && ca;

  if (const X509_PUBKEY* chave = X509_get_X509_PUBKEY(x.get())) {
    ASN1_OBJECT* alg = nullptr;
    if (X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, chave) == 1 && alg != nullptr) {
      // Looks only at the algorithm OID stored beside the key (id-ecPublicKey), so the key itself
      // does not have to be decoded, nor its curve be known to OpenSSL.
      c.chaveEc = texto_do_oid(alg) == "1.2.840.10045.2.1";
    }
  }

  if (politica) {
    // The CPF wins when both are present; with neither, the type is "e-CPF" as well.
    const std::string tipo = cnpj && !cpf ? "e-CNPJ" : "e-CPF";
    const std::string depois = politica->substr(12);
    // The first arc after the prefix gives the class: 2.16.76.1.2.3.45 leaves "3.45", hence "3"
    // and "A3". An arc such as 101 has more than one digit and gives no class.
    const std::string primeira = depois.substr(0, depois.find('.'));
    std::string classe;
    if (primeira.size() == 1 && primeira[0] >= '1' && primeira[0] <= '4')
      classe = std::string("A") + primeira;
    c.tipoDoCertificado = classe.empty() ? tipo : tipo + " " + classe;
    c.icpBrasil = true;
  } else {
    c.tipoDoCertificado = "Certificado sem política ICP-Brasil";
  }
  // Shows only the first three and last two digits: 12345678901 becomes 123.***.***-01.
  // cpf_dos_dados guarantees eleven digits, so both substr calls are in range.
  if (cpf) c.cpf = cpf->substr(0, 3) + ".***.***-" + cpf->substr(9, 2);

  const auto fim = segundos_unix(X509_get0_notAfter(x.get()));
  if (!fim) return std::nullopt;
  // Strict comparison: at the very second of notAfter the certificate still counts as valid.
  c.vencido = *fim < agora;
  c.validoAte = data_iso(*fim);
  return c;
}

// The DER of the whole SubjectPublicKeyInfo, algorithm and parameters included, not just the key
// bits.
std::optional<std::vector<std::uint8_t>> chave_do_certificado(std::span<const std::uint8_t> der) {
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  const X509_PUBKEY* chave = X509_get_X509_PUBKEY(x.get());
  if (chave == nullptr) return std::nullopt;
  unsigned char* bruto = nullptr;
  const int n = i2d_X509_PUBKEY(chave, &bruto);
  if (n <= 0 || bruto == nullptr) return std::nullopt;
  // Copied out so that OpenSSL's buffer can be freed with its own allocator.
  std::vector<std::uint8_t> b(bruto, bruto + n);
  OPENSSL_free(bruto);
  return b;
}

// The modulus as big-endian bytes without leading zeros, 256 of them for a 2048-bit key. Null for
// other key types, including keys restricted to RSA-PSS, which have a base id of their own.
std::optional<std::vector<std::uint8_t>> modulo_rsa_do_certificado(
    std::span<const std::uint8_t> der) {
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  // Borrowed from `x`, so it is not freed here.
  EVP_PKEY* chave = X509_get0_pubkey(x.get());
  if (chave == nullptr || EVP_PKEY_base_id(chave) != EVP_PKEY_RSA) return std::nullopt;
  BIGNUM* lido = nullptr;
  if (EVP_PKEY_get_bn_param(chave, "n", &lido) != 1 || lido == nullptr) return std::nullopt;
  const std::unique_ptr<BIGNUM, decltype(&BN_free)> n(lido, &BN_free);
  std::vector<std::uint8_t> b(static_cast<std::size_t>(BN_num_bytes(n.get())));
  BN_bn2bin(n.get(), b.data());
  return b;
}

// Gives the full CPF, where ler_certificado keeps only the masked one. Null both when the
// certificate cannot be read and when it holds no usable CPF.
std::optional<std::string> cpf_do_certificado(std::span<const std::uint8_t> der) {
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  // The same reading as the scan's: the last holder's data of the last
  // subjectAltName wins.
  std::optional<std::string> cpf;
  const int n = X509_get_ext_count(x.get());
  for (int i = 0; i < n; ++i) {
    X509_EXTENSION* ext = X509_get_ext(x.get(), i);
    if (texto_do_oid(X509_EXTENSION_get_object(ext)) != "2.5.29.17") continue;
    const auto dados = dados_da_extensao(ext);
    const unsigned char* q = dados.data();
    NamesPtr nomes(d2i_GENERAL_NAMES(nullptr, &q, static_cast<long>(dados.size())));
    if (!nomes) continue;
    for (int k = 0; k < sk_GENERAL_NAME_num(nomes.get()); ++k) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes.get(), k);
      if (g->type != GEN_OTHERNAME || texto_do_oid(g->d.otherName->type_id) != "2.16.76.1.3.1") continue;
      unsigned char* bruto = nullptr;
      const int len = i2d_ASN1_TYPE(g->d.otherName->value, &bruto);
      cpf = len > 0 && bruto != nullptr
                ? cpf_dos_dados(std::span<const std::uint8_t>(bruto, static_cast<std::size_t>(len)))
                : std::nullopt;
      OPENSSL_free(bruto);
    }
  }
  return cpf;
}

// Gives the first obstacle found, in the order dates, key usage, extended key usage. Null means
// none was found, but also that `der` is no certificate; a caller that must tell the two apart
// reads it first, as estado_do_token does with ler_certificado.
std::optional<ImpedimentoDeUso> impedimento_de_uso(std::span<const std::uint8_t> der,
                                                   std::int64_t agora) {
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  // The same reading of the dates as the scan's: the last second of
  // notAfter is still valid.
  const auto inicio = segundos_unix(X509_get0_notBefore(x.get()));
  const auto fim = segundos_unix(X509_get0_notAfter(x.get()));
  if (inicio && agora < *inicio) return ImpedimentoDeUso::AindaNaoVale;
  if (fim && *fim < agora) return ImpedimentoDeUso::Vencido;
  // The extension's value, or none with `presente` saying whether the
  // certificate has it (once) or not.
  int presente = 0;
  BitsPtr uso(static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x.get(), NID_key_usage, &presente, nullptr)));
  // Bit 0 is digitalSignature, bit 1 nonRepudiation (contentCommitment);
  // a key usage that cannot be read allows neither.
  if (presente != -1 &&
      (!uso || (ASN1_BIT_STRING_get_bit(uso.get(), 0) == 0 && ASN1_BIT_STRING_get_bit(uso.get(), 1) == 0))) {
    // `presente` is -1 when the extension is absent, so a certificate without key usage gets past
    // this test. It is -2 when the extension is repeated; `uso` is null then and the certificate
    // is refused here.
    return ImpedimentoDeUso::SemUsoDeAssinatura;
  }
  // A list that cannot be read names no purpose to hold against the
  // certificate, as the document signature check reads it.
  UsoEstendidoPtr usos(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x.get(), NID_ext_key_usage, &presente, nullptr)));
  // Null as well when the extension is absent, so a certificate that does not limit its purposes
  // is accepted. If there is a list, one fitting purpose is enough.
  if (usos) {
    bool serve = false;
    for (int k = 0; k < sk_ASN1_OBJECT_num(usos.get()) && !serve; ++k) {
      serve = varnosta::pkcs7::is_document_signing_purpose(texto_do_oid(sk_ASN1_OBJECT_value(usos.get(), k)));
    }
    if (!serve) return ImpedimentoDeUso::SemFinalidadeDeDocumento;
  }
  return std::nullopt;
}

// Checks a token's signature over `dados` against the certificate's key and returns it in standard
// form: r || s for EC, modulus length for RSA. `dados` is the message itself, not its digest,
// since the verification hashes it with SHA-256. Null when the value does not verify or any step
// before that fails.
std::optional<std::vector<std::uint8_t>> assinatura_do_certificado(std::span<const std::uint8_t> der,
                                                                   std::span<const std::uint8_t> dados,
                                                                   std::span<const std::uint8_t> assinatura) {
  if (assinatura.empty() || assinatura.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  const X509Ptr x = ler_x509(der);
  if (!x) return std::nullopt;
  EVP_PKEY* chave = X509_get0_pubkey(x.get());
  if (chave == nullptr) return std::nullopt;
  const int tipo = EVP_PKEY_base_id(chave);
  if (tipo != EVP_PKEY_RSA && tipo != EVP_PKEY_EC) return std::nullopt;
  // `padrao` is the value in its standard form, `valor` what OpenSSL
  // verifies (the DER ECDSA-Sig-Value for an EC key).
  std::vector<std::uint8_t> padrao(assinatura.begin(), assinatura.end());
  std::vector<std::uint8_t> valor = padrao;
  if (tipo == EVP_PKEY_EC) {
    // The token's r || s, two halves of the order's length. A value of
    // another length is taken as that DER form written by the module
    // itself, read strictly and brought back to r || s.
    const int bits = EVP_PKEY_get_bits(chave);
    // Bits rounded up to whole bytes: 256 gives 32, so r || s has 64 bytes; 521 gives 66, so 132.
    const std::size_t metade = bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
    if (metade == 0) return std::nullopt;
    const int n = static_cast<int>(metade);
    if (assinatura.size() == 2 * metade) {
      BIGNUM* r = BN_bin2bn(assinatura.data(), n, nullptr);
      BIGNUM* s = BN_bin2bn(assinatura.data() + metade, n, nullptr);
      EcdsaPtr sig(ECDSA_SIG_new());
      if (r == nullptr || s == nullptr || !sig || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        // ECDSA_SIG_set0 takes ownership of both numbers only when it succeeds, so on this path
        // they are still ours. BN_free accepts null, which covers a failed BN_bin2bn.
        BN_free(r);
        BN_free(s);
        return std::nullopt;
      }
      unsigned char* saida = nullptr;
      const int len = i2d_ECDSA_SIG(sig.get(), &saida);
      if (len <= 0 || saida == nullptr) return std::nullopt;
      // Only `valor` changes: `padrao` already holds the token's r || s.
      valor.assign(saida, saida + len);
      OPENSSL_free(saida);
    } else {
      const unsigned char* p = assinatura.data();
      EcdsaPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(assinatura.size())));
      // d2i_ECDSA_SIG leaves `p` after what it read, so this refuses bytes that follow the
      // signature.
      if (!sig || p != assinatura.data() + assinatura.size()) return std::nullopt;
      padrao.assign(2 * metade, 0);
      // BN_bn2binpad pads on the left with zeros up to `n` bytes and returns -1 when the number
      // needs more, so an r or s too large for the curve is refused.
      if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), padrao.data(), n) != n ||
          BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), padrao.data() + metade, n) != n)
        return std::nullopt;
    }
  } else if (const int k = EVP_PKEY_get_size(chave); k > 0 && assinatura.size() < static_cast<std::size_t>(k)) {
    // A module that drops the leading zero bytes of the value: the same
    // number, which OpenSSL (and every CMS checker) takes only at the
    // modulus's length.
    padrao.assign(static_cast<std::size_t>(k) - assinatura.size(), 0);
    // For a 256-byte modulus and a 254-byte value, two zero bytes now stand before the signature.
    padrao.insert(padrao.end(), assinatura.begin(), assinatura.end());
    valor = padrao;
  }
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // No padding is set, so an RSA key is checked with OpenSSL's default, PKCS #1 v1.5. The verify
  // call can also return negative values on error, hence the comparison with 1.
  const bool confere = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave) == 1 &&
                       EVP_DigestVerify(ctx.get(), valor.data(), valor.size(), dados.data(), dados.size()) == 1;
  if (!confere) return std::nullopt;
  return padrao;
}

// Pairs a fixed code with a text for people; estado_do_token stores the first and appends the
// second, in brackets, to the certificate's type.
MarcaDoImpedimento marca_do_impedimento(ImpedimentoDeUso i) {
  switch (i) {
    case ImpedimentoDeUso::AindaNaoVale:
      return {"ainda-nao-vale", "ainda não vale"};
    case ImpedimentoDeUso::Vencido:
      return {"vencido", "vencido"};
    case ImpedimentoDeUso::SemUsoDeAssinatura:
      return {"sem-uso-de-assinatura", "não permite assinatura digital"};
    case ImpedimentoDeUso::SemFinalidadeDeDocumento:
      return {"sem-finalidade-de-documento", "não é para assinar documentos"};
  }
  // Reached only by a value outside the four enumerators, which a C++ enum can hold; it is still
  // reported as an obstacle.
  return {"sem-uso-de-assinatura", "não permite assinatura digital"};
}

}  // namespace tolvanesk::a3
