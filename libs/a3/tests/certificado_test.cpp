/*
 * Checks how certificates are read and whether they may sign, first on a set generated by a Python
 * script and then on those found in the signatures of corpus PDFs. For the reading, the openssl
 * program serves as a second opinion on names and expiry date. The last test makes keys,
 * certificates and signatures with openssl and checks which signatures are accepted for a
 * certificate and in what form they come back. The fixture generates its set once per suite into a
 * temporary folder, and its tests find each certificate there by file name.
 */
#include "a3/certificado.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace tolvanesk::a3;
namespace fs = std::filesystem;

// 2027-03-14 12:00:00 UTC, the notAfter of the generated certificates.
constexpr std::int64_t fim_da_validade = 1805025600;

// Owns the folder of generated certificates for the whole suite. A failed generation is kept in
// problema_ and stops each test in SetUp, before it reads files that may not exist.
class Certificados : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pasta_ = new base_testing::TempDir("a3-certificados");
    const auto r = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote(A3_GERAR_CERTIFICADOS) + " " +
            base_testing::shell_quote(pasta_->path().string()),
        120);
    // Keeps the script's output rather than a mere flag, so the requirement in SetUp can say why
    // there are no certificates.
    if (r.status != 0) problema_ = new std::string(r.output);
  }
  static void TearDownTestSuite() {
    delete pasta_;
    delete problema_;
    pasta_ = nullptr;
    problema_ = nullptr;
  }
  void SetUp() override {
    TOLVANESK_REQUIRE(problema_ == nullptr, "python3-cryptography's certificates ("
                                                << (problema_ ? *problema_ : "") << ")");
  }
  static std::vector<std::uint8_t> der(const std::string& nome) {
    return base_testing::read_file_bytes(pasta_->file(nome + ".der"));
  }
  // The default time 0 is 1970, before these certificates begin to be valid. Reading does not
  // depend on the dates, so tests that ignore validity can leave it out.
  static std::optional<CertificadoLido> ler(const std::string& nome, std::int64_t agora = 0) {
    return ler_certificado(der(nome), agora);
  }

  static base_testing::TempDir* pasta_;
  static std::string* problema_;
};
base_testing::TempDir* Certificados::pasta_ = nullptr;
std::string* Certificados::problema_ = nullptr;

TEST_F(Certificados, IcpBrasilKindsClassesAndCpf) {
  struct Caso {
    std::string nome, titular, tipo;
    std::optional<std::string> cpf;
    bool icp;
  };
  // The CPF shows its first three and last two digits, so 12345678909 becomes 123.***.***-09. One
  // of all zeros counts as absent. A certificate carrying both a CNPJ and a CPF is taken as e-CPF,
  // and without an ICP-Brasil policy the CPF is still read while icpBrasil is false. A holder
  // without a usable commonName is shown by the one-line form of the whole name.
  const Caso casos[] = {
      {"a3", "MARIA DA SILVA", "e-CPF A3", "123.***.***-09", true},
      {"sem-classe", "JOAO", "e-CPF", "123.***.***-09", true},
      {"sem-politica", "ANA", "Certificado sem política ICP-Brasil", "123.***.***-09", false},
      {"embrulhado", "PEDRO", "e-CPF A1", "123.***.***-09", true},
      {"embrulhado-inverso", "PAULO", "e-CPF A4", "123.***.***-09", true},
      {"zeros", "ZE", "e-CPF A3", std::nullopt, true},
      {"cnpj", "EMPRESA LTDA", "e-CNPJ A3", std::nullopt, true},
      {"cnpj-e-cpf", "EMPRESA LTDA", "e-CPF A3", "123.***.***-09", true},
      {"bmp", "C = BR, O = ICP-Brasil, CN = MARIA BMP, CN = MARIA PRINTABLE", "e-CPF A3",
       "123.***.***-09", true},
      {"dois-pontos-letra", "NOME:A1", "e-CPF A3", std::nullopt, true},
      {"sem-cn", "C = BR, O = Empresa \xc3\x87", "Certificado sem política ICP-Brasil",
       std::nullopt, false},
      {"utf8", "JOS\xc3\x89 \xc3\x87\xc3\x83O", "e-CPF A3", "123.***.***-09", true},
  };
  for (const Caso& c : casos) {
    auto l = ler(c.nome);
    // Ends the test at the first unreadable certificate, as the lines below dereference the
    // result.
    ASSERT_TRUE(l.has_value()) << c.nome;
    EXPECT_EQ(l->titular, c.titular) << c.nome;
    EXPECT_EQ(l->emissor, "AC TESTE ICP v1") << c.nome;
    EXPECT_EQ(l->tipoDoCertificado, c.tipo) << c.nome;
    EXPECT_EQ(l->cpf, c.cpf) << c.nome;
    EXPECT_EQ(l->icpBrasil, c.icp) << c.nome;
    EXPECT_FALSE(l->autoridade) << c.nome;
    EXPECT_EQ(l->validoAte, "2027-03-14") << c.nome;
  }
}

TEST_F(Certificados, AuthorityKeyAndValidity) {
  auto ca = ler("ca-p256");
  ASSERT_TRUE(ca.has_value());
  EXPECT_TRUE(ca->autoridade);
  EXPECT_TRUE(ca->chaveEc);
  auto p384 = ler("ec-p384");
  ASSERT_TRUE(p384.has_value());
  EXPECT_TRUE(p384->chaveEc);
  EXPECT_FALSE(ler("a3")->chaveEc);
  // The final second still counts as valid: 1805025600 is not expired and 1805025601 is.
  EXPECT_FALSE(ler("a3", fim_da_validade)->vencido);
  EXPECT_TRUE(ler("a3", fim_da_validade + 1)->vencido);
  // Time 0 lies before the start of validity, yet vencido is false: it speaks of the end alone.
  // impedimento_de_uso is what also looks at the start.
  EXPECT_FALSE(ler("a3", 0)->vencido);
}

// 2020-01-01 00:00:00 UTC, their notBefore.
constexpr std::int64_t inicio_da_validade = 1577836800;

TEST_F(Certificados, WhatForbidsSigningWithTheCertificate) {
  using I = ImpedimentoDeUso;
  struct Caso {
    const char* nome;
    std::int64_t agora;
    std::optional<I> esperado;
  };
  // One day after the start, well inside the validity, so the rows that use it are decided by the
  // usages and not by the dates.
  const std::int64_t meio = inicio_da_validade + 86400;
  // The two unreadable extensions are treated differently: a key usage that cannot be read forbids
  // signing, while an extended one that cannot be read does not. An extended usage that is
  // readable but names client use alone does forbid it.
  const Caso casos[] = {
      // Without key usages only the dates count, both ends included.
      {"a3", inicio_da_validade, std::nullopt},
      {"a3", fim_da_validade, std::nullopt},
      {"a3", inicio_da_validade - 1, I::AindaNaoVale},
      {"a3", fim_da_validade + 1, I::Vencido},
      {"uso-icp", meio, std::nullopt},
      {"uso-nao-repudio", meio, std::nullopt},
      {"uso-cifragem", meio, I::SemUsoDeAssinatura},
      {"uso-ilegivel", meio, I::SemUsoDeAssinatura},
      {"estendido-cliente", meio, I::SemFinalidadeDeDocumento},
      {"estendido-documento", meio, std::nullopt},
      {"estendido-qualquer", meio, std::nullopt},
      {"estendido-ilegivel", meio, std::nullopt},
      // The dates are told before the usages.
      {"uso-cifragem", fim_da_validade + 1, I::Vencido},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.nome) + " at " + std::to_string(c.agora));
    const auto bytes = der(c.nome);
    // An impediment does not stop the certificate from being read, so it can still be shown with
    // the reason it cannot be used.
    ASSERT_TRUE(ler_certificado(bytes, c.agora).has_value());
    EXPECT_EQ(impedimento_de_uso(bytes, c.agora), c.esperado);
  }
  // No bytes give no impediment. A null result therefore does not prove that there is a
  // certificate; ler_certificado answers that.
  EXPECT_EQ(impedimento_de_uso({}, 0), std::nullopt);
}

TEST_F(Certificados, BytesThatAreNotACertificateGiveNothing) {
  auto bytes = der("a3");
  EXPECT_FALSE(ler_certificado({}, 0));
  // The outer header still announces the full length here, so the reader has to notice that the
  // content ends early.
  EXPECT_FALSE(ler_certificado(std::span(bytes).first(bytes.size() / 2), 0));
  // A certificate opens with the DER tag for a sequence, 0x30; 0x31 is the tag for a set. The rest
  // of the bytes are intact.
  bytes[0] = 0x31;
  EXPECT_FALSE(ler_certificado(bytes, 0));
}

TEST(CpfDosDados, StripsWrappersAndChecksTheDigits) {
  auto b = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // Eight digits of a date, 01011980, then the eleven of the CPF: 19 characters, so the CPF starts
  // at position 8.
  const std::string dados = "0101198012345678909";
  // Thirty characters, the 0x1e used in the long-form lengths below.
  const std::string dados_longos = dados + "00000000000";
  EXPECT_EQ(cpf_dos_dados(b(dados)), "12345678909");
  // 0x04 is an octet string and 0x13 its length, 19. The header must go before positions are
  // counted, or the digits would be read two places off.
  EXPECT_EQ(cpf_dos_dados(b("\x04\x13" + dados)), "12345678909");
  // Two wrappers, one inside the other: the outer length 0x15 is 21, the 19 characters plus the
  // two bytes of the inner header.
  EXPECT_EQ(cpf_dos_dados(b("\xa0\x15\x0c\x13" + dados)), "12345678909");
  // Long-form lengths of one and two octets.
  EXPECT_EQ(cpf_dos_dados(b(std::string("\x04\x81\x1e") + dados_longos)), "12345678909");
  // The length 4 is given explicitly because the literal holds a zero byte, where the string would
  // otherwise end.
  EXPECT_EQ(cpf_dos_dados(b(std::string("\x04\x82\x00\x1e", 4) + dados_longos)), "12345678909");
  // A header that runs past the end is taken as it stands (so its bytes
  // shift the digits off their places).
  EXPECT_EQ(cpf_dos_dados(b("\x04\x7f" + dados)), "80123456789");
  // A wrapper around nothing leaves no characters to read.
  EXPECT_EQ(cpf_dos_dados(b(std::string("\x04\x00", 2))), std::nullopt);
  // Positions 8 to 18 are eleven zeros, which stand for no CPF; the 12 comes after them and is not
  // looked at.
  EXPECT_EQ(cpf_dos_dados(b("010119800000000000012")), std::nullopt);
  // Seventeen characters leave nine digits after the date, two too few.
  EXPECT_EQ(cpf_dos_dados(b("01011980123456789")), std::nullopt);
  // Long enough, but the eleventh place holds a letter.
  EXPECT_EQ(cpf_dos_dados(b("010119801234567890X")), std::nullopt);
  // A Latin-1 byte is one character of two UTF-8 bytes: before the date it
  // shifts the digits, inside it leaves position 8 within a character.
  EXPECT_EQ(cpf_dos_dados(b("\xe9"
                            "101198012345678909")),
            "01234567890");
  EXPECT_EQ(cpf_dos_dados(b("0101198"
                            "\xe9"
                            "12345678909")),
            std::nullopt);
  // A tag with no length after it: the header reader must not go past the single byte.
  EXPECT_EQ(cpf_dos_dados(b("\x04")), std::nullopt);
}

// What openssl says of a certificate: the subject's and issuer's first
// commonName, their one-line forms and the notAfter date.
struct VistoPeloOpenssl {
  // Both stay empty when the name has no commonName, which the comparison tells apart from an
  // empty one.
  std::optional<std::string> titular, emissor;
  std::string linha_titular, linha_emissor, data;
};

// Expects openssl's multiline form, one attribute per line as "commonName = MARIA". The value is
// cut after the first " = ", so a later one inside the name is kept.
std::optional<std::string> primeiro_cn(const std::string& bloco) {
  std::istringstream in(bloco);
  std::string linha;
  while (std::getline(in, linha)) {
    const auto p = linha.find("commonName");
    const auto igual = linha.find(" = ");
    if (p != std::string::npos && igual != std::string::npos) return linha.substr(igual + 3);
  }
  return std::nullopt;
}

std::string apos_igual(const std::string& s) {
  // "notAfter=2027-03-14" gives "2027-03-14". The first equals sign is the one that counts, since
  // a one-line name has more of them. Without any, npos + 1 wraps to 0 and the whole text is kept.
  std::string t = s.substr(s.find('=') + 1);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

// Asks openssl about one DER file and splits the combined output into its answers. The commands
// are joined by ";" so that a failed question still leaves its place and the later answers keep
// their index.
VistoPeloOpenssl openssl(const fs::path& der) {
  const std::string f = base_testing::shell_quote(der.string());
  const std::string o = "openssl x509 -inform DER -in " + f + " -noout ";
  // One shell for the five questions, their answers apart by a line "@@".
  const auto r = base_testing::run_command(
      o + "-subject -nameopt multiline,-esc_msb,utf8; echo @@; " + o +
      "-issuer -nameopt multiline,-esc_msb,utf8; echo @@; " + o +
      "-subject -nameopt oneline,-esc_msb,utf8; echo @@; " + o +
      "-issuer -nameopt oneline,-esc_msb,utf8; echo @@; " + o + "-enddate -dateopt iso_8601");
  std::vector<std::string> partes;
  std::size_t i = 0;
  while (true) {
    const auto f2 = r.output.find("@@\n", i);
    partes.push_back(r.output.substr(i, f2 == std::string::npos ? std::string::npos : f2 - i));
    if (f2 == std::string::npos) break;
    // Skips the two signs and the line break. The last answer has no separator after it, which is
    // how the loop ends.
    i = f2 + 3;
  }
  VistoPeloOpenssl v;
  // With the answers out of step nothing is filled in. The empty date then differs from the one we
  // read, so the comparison fails instead of passing unnoticed.
  if (partes.size() != 5) return v;
  v.titular = primeiro_cn(partes[0]);
  v.emissor = primeiro_cn(partes[1]);
  v.linha_titular = apos_igual(partes[2]);
  v.linha_emissor = apos_igual(partes[3]);
  // Keeps the year, month and day, the form validoAte uses, and drops the time.
  v.data = apos_igual(partes[4]).substr(0, 10);
  return v;
}

// Removes what follows the first colon when it is digits throughout: "MARIA:12345678909" becomes
// "MARIA", while "NOME:A1" stays whole. It repeats on openssl's text what our reader does to the
// holder's name.
std::string sem_digitos_finais(std::string s) {
  const auto p = s.find(':');
  if (p == std::string::npos) return s;
  for (std::size_t i = p + 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return s;
  }
  s.resize(p);
  return s;
}

// Our reading beside openssl's: the first commonName when it is the one we
// use, the one-line form otherwise.
void comparar_com_openssl(const fs::path& der) {
  const auto bytes = base_testing::read_file_bytes(der);
  auto l = ler_certificado(bytes, 0);
  // This returns from the comparison alone, so the loops that call it go on to the next
  // certificate.
  ASSERT_TRUE(l.has_value()) << der;
  const VistoPeloOpenssl o = openssl(der);
  // A name without a commonName gets a placeholder, which leaves the one-line form below as the
  // way to agree.
  const std::string cn =
      o.titular ? sem_digitos_finais(*o.titular) : std::string("(sem commonName)");
  EXPECT_TRUE(l->titular == cn || l->titular == sem_digitos_finais(o.linha_titular))
      << der << ": " << l->titular << " | " << cn << " | " << o.linha_titular;
  const std::string cn_emissor = o.emissor ? *o.emissor : std::string("(sem commonName)");
  // The issuer is compared as it stands: digits after a colon are removed from the holder's name
  // and not from this one.
  EXPECT_TRUE(l->emissor == cn_emissor || l->emissor == o.linha_emissor)
      << der << ": " << l->emissor << " | " << cn_emissor << " | " << o.linha_emissor;
  EXPECT_EQ(l->validoAte, o.data) << der;
}

TEST_F(Certificados, AgreeWithOpenssl) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  // Goes through the folder rather than a list, so a certificate added to the generator is
  // compared without a change here.
  for (const auto& e : fs::directory_iterator(pasta_->path())) {
    if (e.path().extension() == ".der") comparar_com_openssl(e.path());
  }
}

// The certificates in the signatures of corpus files, beside openssl.
int comparar_certificados_do_corpus(const std::vector<fs::path>& pdfs) {
  base_testing::TempDir pasta("a3-corpus");
  // Counts certificates and not files. The callers ask for a minimum, since the statuses of the
  // tools below are not checked and a tool that produced nothing would otherwise look like
  // success.
  int certificados = 0;
  for (std::size_t i = 0; i < pdfs.size(); ++i) {
    // A folder per PDF, numbered by its place in the list, keeps the dumps of one file from mixing
    // with those of another.
    const fs::path sub = pasta / std::to_string(i);
    fs::create_directories(sub);
    // pdfsig writes its dumps into the current directory, hence the cd before it.
    base_testing::run_command("cd " + base_testing::shell_quote(sub.string()) +
                              " && pdfsig -dump " + base_testing::shell_quote(pdfs[i].string()) +
                              " >/dev/null 2>&1");
    for (const auto& blob : fs::directory_iterator(sub)) {
      const std::string b = base_testing::shell_quote(blob.path().string());
      const std::string pem = blob.path().string() + ".pem";
      base_testing::run_command("openssl pkcs7 -inform DER -in " + b + " -print_certs -out " +
                                base_testing::shell_quote(pem) + " 2>/dev/null");
      // One DER file per certificate of the blob.
      const std::string texto = fs::exists(pem) ? base_testing::read_file_text(pem) : "";
      std::size_t pos = 0;
      int k = 0;
      while ((pos = texto.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos) {
        const auto fim = texto.find("-----END CERTIFICATE-----", pos);
        if (fim == std::string::npos) break;
        // 25 is the length of the closing marker, so the piece runs from the start of one marker
        // to the end of the other.
        const std::string um = texto.substr(pos, fim + 25 - pos) + "\n";
        // Past the opening marker just used, so the next search finds the following certificate.
        pos = fim;
        const fs::path p = blob.path().string() + "." + std::to_string(k++);
        std::ofstream(p.string() + ".pem") << um;
        base_testing::run_command(
            "openssl x509 -in " + base_testing::shell_quote(p.string() + ".pem") +
            " -outform DER -out " + base_testing::shell_quote(p.string() + ".cer"));
        comparar_com_openssl(p.string() + ".cer");
        ++certificados;
      }
    }
  }
  return certificados;
}

const fs::path corpus_dir = fs::path(TOLVANESK_SHARED_DIR) / "corpus";

TEST(CertificadosDoCorpus, NamedSampleAgreesWithOpenssl) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  const std::vector<fs::path> pdfs{
      corpus_dir / "qpdf/qpdf/qtest/qpdf/digitally-signed.pdf",
      corpus_dir / "signed/pyhanko-pades-lta-dss-indirect-arrs-test-2.pdf",
      corpus_dir / "signed/pdfcpu-testPAdES_BT.pdf"};
  // Three files can reach ten because a signature usually carries its chain as well as the
  // signer's certificate.
  EXPECT_GE(comparar_certificados_do_corpus(pdfs), 10);
}

TEST(HeavyCertificadosDoCorpus, EverySignedFileAgreesWithOpenssl) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(corpus_dir / "signed")) {
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  }
  // Directory order is unspecified; sorting gives each PDF the same folder number from run to run.
  std::sort(pdfs.begin(), pdfs.end());
  EXPECT_GE(comparar_certificados_do_corpus(pdfs), 80);
}

}  // namespace

namespace {

// A signature as a token gives it, made by openssl with a key of every kind
// and size the tokens carry: PKCS #1 v1.5 as it is, ECDSA turned from DER
// into r || s of the order's length (66 bytes each for P-521's 521 bits).
TEST(AssinaturaDoCertificado, VerifiesTheTokensFormWithTheCertificatesKey) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  base_testing::TempDir t("a3-assinaturas");
  const auto q = [](const fs::path& p) { return base_testing::shell_quote(p.string()); };
  // A zero byte and 0xff are in the data so that handling it as text, or as a string that ends at
  // zero, would be noticed.
  const std::vector<std::uint8_t> dados{'1', '7', 0, 0xff, 'x'};
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // openssl signs it.
  std::ofstream(t / "dados", std::ios::binary).write(reinterpret_cast<const char*>(dados.data()), 5);
  struct Caso {
    const char* nome;
    const char* gerar;
    std::size_t metade;  // 0 for RSA
  };
  const Caso casos[] = {
      {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", 0},
      {"rsa4096", "-algorithm RSA -pkeyopt rsa_keygen_bits:4096", 0},
      {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", 32},
      {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", 48},
      {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", 66},
  };
  // Filled in step, one entry per case, so equal indexes belong together. Index 0 is the rsa2048
  // pair, which the search for a leading zero relies on.
  std::vector<std::vector<std::uint8_t>> certificados, assinaturas;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path k = t / (std::string(c.nome) + ".pem"), der = t / (std::string(c.nome) + ".der"),
                   sig = t / (std::string(c.nome) + ".sig");
    const auto r = base_testing::run_command(
        "openssl genpkey " + std::string(c.gerar) + " -out " + q(k) + " && openssl req -x509 -new -key " + q(k) +
        " -subj /CN=T -days 30 -outform DER -out " + q(der) + " && openssl dgst -sha256 -sign " + q(k) + " -out " +
        q(sig) + " " + q(t / "dados"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::uint8_t> a = base_testing::read_file_bytes(sig);
    std::vector<std::uint8_t> em_der;
    if (c.metade != 0) {
      // Keeps the DER form before a is overwritten with r || s.
      em_der = a;
      // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
      const unsigned char* p = a.data();
      ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(a.size()));
      ASSERT_NE(s, nullptr);
      a.assign(2 * c.metade, 0);
      // Pads with zeros in front to the fixed half. Without this an r that is one byte shorter
      // would pull s out of its place.
      BN_bn2binpad(ECDSA_SIG_get0_r(s), a.data(), static_cast<int>(c.metade));
      BN_bn2binpad(ECDSA_SIG_get0_s(s), a.data() + c.metade, static_cast<int>(c.metade));
      ECDSA_SIG_free(s);
    }
    certificados.push_back(base_testing::read_file_bytes(der));
    assinaturas.push_back(a);
    EXPECT_EQ(assinatura_do_certificado(certificados.back(), dados, a), a);
    if (c.metade != 0) {
      // A module that writes the DER form itself: judged, and brought back
      // to r || s, the form the panel embeds.
      EXPECT_EQ(assinatura_do_certificado(certificados.back(), dados, em_der), a);
      // A byte after a complete DER signature: the form must match to its end, not just begin
      // well.
      em_der.push_back(0);
      EXPECT_FALSE(assinatura_do_certificado(certificados.back(), dados, em_der).has_value());
    }
    auto outra = dados;
    // Flips one bit, turning the first byte from '1' into '0'.
    outra[0] ^= 1;
    EXPECT_FALSE(assinatura_do_certificado(certificados.back(), outra, a).has_value());
    auto curta = a;
    // The lost byte is the last one, so what remains is a different number. That sets it apart
    // from a missing leading zero, which is accepted further down.
    curta.pop_back();
    EXPECT_FALSE(assinatura_do_certificado(certificados.back(), dados, curta).has_value());
  }
  {
    // A module that drops the value's leading zero bytes gives the same
    // number; data whose signature begins with a zero byte is looked for.
    BIO* b = BIO_new_file((t / "rsa2048.pem").c_str(), "r");
    ASSERT_NE(b, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    ASSERT_NE(k, nullptr);
    bool achou = false;
    // PKCS #1 v1.5 gives one signature per message, so the counter serves as changing data. With a
    // 2048-bit modulus a first byte of zero turns up between once in 128 and once in 256 tries, so
    // 20000 are far more than enough.
    for (std::uint32_t i = 0; i < 20000 && !achou; ++i) {
      std::vector<std::uint8_t> d(reinterpret_cast<const std::uint8_t*>(&i),
                                  reinterpret_cast<const std::uint8_t*>(&i) + sizeof i);
      std::vector<std::uint8_t> sig(256);
      // Goes in as the room available and comes back as the length written, so it is set again for
      // each try.
      std::size_t n = sig.size();
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, k), 1);
      ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &n, d.data(), d.size()), 1);
      EVP_MD_CTX_free(ctx);
      if (n != 256 || sig[0] != 0) continue;
      achou = true;
      EXPECT_EQ(assinatura_do_certificado(certificados[0], d, sig), sig);
      // Without its leading zero byte the value is judged by its number and
      // given back at the modulus's length: a CMS checker takes no other.
      EXPECT_EQ(assinatura_do_certificado(certificados[0], d, std::span(sig).subspan(1)), sig);
    }
    EVP_PKEY_free(k);
    // Without this a search that found nothing would skip the checks inside the loop and still
    // pass.
    EXPECT_TRUE(achou);
  }
  // Every signature against every other certificate: a key of another pair.
  for (std::size_t i = 0; i < certificados.size(); ++i) {
    // The five pairs give twenty crossings, among them an RSA signature against a curve key and
    // halves of the wrong size. Each must end in a refusal, not an error.
    for (std::size_t j = 0; j < certificados.size(); ++j) {
      if (i != j) {
        EXPECT_FALSE(assinatura_do_certificado(certificados[i], dados, assinaturas[j]).has_value()) << i << " " << j;
      }
    }
  }
  // An empty sequence is well-formed DER but no certificate, so there is no key to check with and
  // nothing is returned.
  EXPECT_FALSE(assinatura_do_certificado(std::vector<std::uint8_t>{0x30, 0x00}, dados, assinaturas[0]).has_value());
}

}  // namespace
