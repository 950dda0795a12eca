/*
 * Runs the token scan, the certificate check, the signing and the module loading against a
 * SoftHSM2 token, with the openssl command as the independent judge of signatures. Tests that use
 * the shared token begin with REQUIRE_TOKEN; token() builds it on first use, and what a test
 * writes to it stays for the tests after it. Faults come from loading FALHAS_PKCS11_SO in place of
 * SoftHSM2's module while a Falhas object names the fault and counts the calls made, so that
 * object must be alive before the module is used. A typical test makes a key reference with
 * chave(), signs through assinar() or assinar_no_token(), and then compares the result and the
 * call counts.
 */
#include "a3/codificacao.hpp"
#include "a3/estado.hpp"
#include "a3/pkcs11.hpp"
#include "a3/registros.hpp"
#include "a3/varredura.hpp"

#include <a3_testing/falhas.hpp>
#include <a3_testing/token_de_teste.hpp>
#include <base/utf8.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/rand.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace tolvanesk::a3;
using a3_testing::TokenDeTeste;
namespace fs = std::filesystem;
using T = ErroDoToken::Tipo;

const char* opensc_modulo = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";

// Used both for the certificates that adicionar makes and for those the tests write through
// openssl, so that they differ by name and key and not by their extensions.
const std::string ext_a3 =
    "certificatePolicies = 2.16.76.1.2.3.10\n"
    "subjectAltName = "
    "otherName:2.16.76.1.3.1;PRINTABLESTRING:01011980123456789090000000000000000000000000\n"
    "basicConstraints = CA:FALSE\n";

// The program's one token: an RSA e-CPF A3 (id 01), a P-256 certificate
// (02) and a CA certificate without key (03).
struct Token {
  TokenDeTeste token;
  a3_testing::CertificadoDeTeste rsa, ec, ca;
  Token() {
    // Without a token the certificates stay empty. REQUIRE_TOKEN looks at problema() before a test
    // reaches them.
    if (!token.problema().empty()) return;
    rsa = token.adicionar("rsa", "MARIA DA SILVA:12345678909", ext_a3, "01", false);
    ec = token.adicionar("ec", "MARIA EC:12345678909", ext_a3, "02", true);
    ca = token.adicionar("ca", "AC TESTE", "basicConstraints = critical,CA:TRUE\n", "03", false,
                         true);
  }
};

// Built at the first call and kept until the program ends, so a run that picks only tests without
// a token creates none.
Token& token() {
  static Token t;
  return t;
}

// Expands to two statements and leaves the last semicolon to the caller, so it cannot be the
// unbraced body of an if.
#define REQUIRE_TOKEN()                                                       \
  TOLVANESK_REQUIRE(token().token.problema().empty(),                         \
                    "a SoftHSM2 token (" << token().token.problema() << ")"); \
  TOLVANESK_REQUIRE_PROGRAM("openssl")

using a3_testing::Falhas;

// Refers to a key of the shared token through the given module. The id is in hex, two digits a
// byte: "01" gives {0x01}, and "" leaves the id empty, which makes the lookup depend on the label,
// or on the class alone when there is no label either. Text that is not hex makes std::stoi throw.
ChaveNoToken chave(const std::string& modulo, const std::string& id) {
  ChaveNoToken c{modulo, token().token.serie(), {}, std::nullopt, {}};
  for (std::size_t i = 0; i < id.size(); i += 2)
    c.id_da_chave.push_back(static_cast<std::uint8_t>(std::stoi(id.substr(i, 2), nullptr, 16)));
  return c;
}

// Fresh data on each run, so a signature left from earlier or a fixed answer cannot match.
// RAND_bytes returns 1 on success; anything else fails the test but still returns the buffer.
std::vector<std::uint8_t> aleatorios(std::size_t n) {
  std::vector<std::uint8_t> d(n);
  EXPECT_EQ(RAND_bytes(d.data(), static_cast<int>(n)), 1);
  return d;
}

void gravar(const fs::path& p, std::span<const std::uint8_t> b) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before a command is started to read it.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The expected id of a certificate: with -r openssl prints the digest in hex first, and its first
// 16 digits are the first 8 bytes of the SHA-256 of the DER.
std::string id_pelo_openssl(const fs::path& der) {
  auto r = base_testing::run_command("openssl dgst -sha256 -r " +
                                     base_testing::shell_quote(der.string()));
  return r.output.substr(0, 16);
}

// Signs with a new PinSecreto on each call, because assinar_no_token consumes the one it gets. The
// access option lets the call wait up to 20 seconds for the token.
std::expected<std::vector<std::uint8_t>, ErroDoToken> assinar(const ChaveNoToken& c,
                                                              std::span<const std::uint8_t> dados,
                                                              bool ec = false,
                                                              const char* pin = TokenDeTeste::pin) {
  return assinar_no_token(c, PinSecreto(pin), dados, ec,
                          AcessoAoToken{std::chrono::seconds(20), {}});
}

// The reference signature, made from the key file outside the token. RSA with PKCS #1 v1.5 padding
// has no random part, so the same key and data give the same bytes and tests may compare for
// equality. An ECDSA signature normally differs each time, which is why the EC test verifies
// instead.
std::vector<std::uint8_t> assinatura_do_openssl(const fs::path& chave_pem,
                                                std::span<const std::uint8_t> dados) {
  base_testing::TempDir t("a3-openssl");
  gravar(t / "dados", dados);
  base_testing::run_command("openssl dgst -sha256 -sign " +
                            base_testing::shell_quote(chave_pem.string()) + " -out " +
                            base_testing::shell_quote((t / "sig").string()) + " " +
                            base_testing::shell_quote((t / "dados").string()));
  return base_testing::read_file_bytes(t / "sig");
}

TEST(Varredura, FindsTheTokensCertificates) {
  REQUIRE_TOKEN();
  base_testing::TempDir vazia("a3-raiz");
  // With a module pointed at and an empty root to search, the list holds that module and nothing
  // else, whatever is installed on the machine.
  const auto lista = bibliotecas_candidatas(a3_testing::softhsm2_modulo, vazia.path());
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_STREQ(lista[0].fabricante, "apontada");
  const auto v = procurar_tokens(lista, OpcoesDaVarredura{{}, vazia.path(), std::nullopt});
  EXPECT_EQ(v.situacao, VarreduraDeTokens::Situacao::CertificadosEncontrados);
  EXPECT_EQ(v.bibliotecas_abertas, std::vector<std::string>{a3_testing::softhsm2_modulo});
  ASSERT_EQ(v.certificados.size(), 2u);
  const auto& t = token();
  const a3_testing::CertificadoDeTeste* esperados[] = {&t.rsa, &t.ec};
  for (std::size_t i = 0; i < 2; ++i) {
    // The token lists its objects in an order of its own.
    auto it = std::find_if(
        v.certificados.begin(), v.certificados.end(),
        [&](const TokenEncontrado& e) { return e.certificado == esperados[i]->bytes; });
    ASSERT_NE(it, v.certificados.end()) << i;
    const auto& c = *it;
    EXPECT_EQ(c.id, id_pelo_openssl(esperados[i]->der));
    // The two escapes are the UTF-8 middle dot. The space after them also ends the second escape,
    // which would otherwise take in any hex digit that followed.
    EXPECT_EQ(c.dispositivo, "SoftHSM v2 \xc2\xb7 Token A");
    EXPECT_EQ(c.chave.serie, t.token.serie());
    EXPECT_EQ(c.chave.biblioteca, a3_testing::softhsm2_modulo);
    // The array above is in id order, so index 0 is the RSA certificate under 01 and index 1 the
    // EC one under 02.
    EXPECT_EQ(c.chave.id_da_chave, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i + 1)});
    EXPECT_EQ(c.chave.rotulo, std::string(i == 0 ? "rsa" : "ec"));
  }
  // The CA certificate has no key to sign with, so it is reported apart from the two that can be
  // chosen, though its bytes are still handed over.
  ASSERT_EQ(v.outros.size(), 1u);
  EXPECT_EQ(v.outros[0], t.ca.bytes);
  // The report the panel gets.
  const auto corpo = corpo_certificados(v);
  EXPECT_EQ(corpo["certificados"].size(), 2u);
  EXPECT_EQ(corpo["outros"][0], base64_encode_string(t.ca.bytes, Base64::Padrao));
}

TEST(Varredura, ToolPrintsTheScan) {
  REQUIRE_TOKEN();
  const std::string programa = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-a3";
  base_testing::TempDir usb("a3-usb");
  // The module comes from the environment and both folders are the same empty one, so the tool
  // sees just the test token. Its error stream is discarded because the output is parsed as JSON,
  // and a stray message would break that.
  auto r = base_testing::run_command(
      std::string("TOLVANESK_PKCS11=") + a3_testing::softhsm2_modulo + " " + programa +
          " varrer --usb " + usb.path().string() + " --raiz " + usb.path().string(),
      60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto j = nlohmann::json::parse(r.output);
  ASSERT_EQ(j["certificados"].size(), 2u);
  // Compared as a set, since the order of the certificates is the token's. The fields checked by
  // index further down have the same value for both.
  std::set<std::string> ids{j["certificados"][0]["id"].get<std::string>(),
                            j["certificados"][1]["id"].get<std::string>()};
  EXPECT_EQ(ids, (std::set<std::string>{id_pelo_openssl(token().rsa.der),
                                        id_pelo_openssl(token().ec.der)}));
  EXPECT_EQ(j["certificados"][0]["dispositivo"], "SoftHSM v2 \xc2\xb7 Token A");
  EXPECT_EQ(j["certificados"][0]["chave"]["serie"], token().token.serie());
  EXPECT_EQ(j["outros"].size(), 1u);
  EXPECT_EQ(j["situacao"], "CertificadosEncontrados");
  EXPECT_EQ(j["bibliotecas_abertas"], nlohmann::json::array({a3_testing::softhsm2_modulo}));
  // The serial is the one softhsm2-util shows.
  auto slots = base_testing::run_command("softhsm2-util --show-slots");
  EXPECT_NE(slots.output.find("Serial number:    " + token().token.serie()), std::string::npos);
}

TEST(AssinarNoToken, RsaSignatureEqualsOpensslsOnEveryMechanismPath) {
  REQUIRE_TOKEN();
  const auto dados = aleatorios(300);
  // 256 bytes for a 2048-bit key. With CKM_RSA_PKCS the caller hashes the data and wraps the
  // digest itself, while the SHA-256 mechanism does both in the token; a mistake in that wrapping
  // would show as different bytes here.
  const auto esperada = assinatura_do_openssl(token().rsa.chave, dados);
  ASSERT_EQ(esperada.size(), 256u);
  auto direta = assinar(chave(a3_testing::softhsm2_modulo, "01"), dados);
  ASSERT_TRUE(direta.has_value()) << direta.error().texto;
  EXPECT_EQ(*direta, esperada);
  for (const char* pedido : {"sem_sha256", "sha256_invalido"}) {
    Falhas f(pedido);
    ASSERT_TRUE(f.pronto());
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados);
    ASSERT_TRUE(r.has_value()) << pedido << ": " << r.error().texto;
    EXPECT_EQ(*r, esperada) << pedido;
    // Without the mechanism listed, one SignInit (CKM_RSA_PKCS); listed but
    // refused, the refused one and the fallback.
    EXPECT_EQ(f.contagem("C_SignInit"), std::string(pedido) == "sem_sha256" ? 1 : 2) << pedido;
  }
}

TEST(AssinarNoToken, AKeyThatAsksForThePinOnEveryUseSigns) {
  REQUIRE_TOKEN();
  TOLVANESK_REQUIRE_PROGRAM("pkcs11-tool");
  // A key of its own under id 04, marked CKA_ALWAYS_AUTHENTICATE as the
  // signing keys of some cards are: SoftHSM2 then refuses C_Sign without a
  // context-specific login after C_SignInit.
  base_testing::TempDir t("a3-sempre");
  const auto pem = t / "chave.pem";
  const auto der = t / "chave.der";
  // The key is converted to DER for pkcs11-tool to write, and the && chain stops at the first
  // command that fails, so the status covers the whole of it. The key stays on the shared token
  // after this test; it has an id and a label of its own, so lookups of the other keys by id or
  // label do not meet it.
  auto feita = base_testing::run_command(
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + pem.string() +
      " && openssl pkcs8 -topk8 -nocrypt -in " + pem.string() + " -outform DER -out " + der.string() +
      " && pkcs11-tool --module " + a3_testing::softhsm2_modulo + " --token-label " +
      base_testing::shell_quote(token().token.rotulo()) + " --login --pin " + TokenDeTeste::pin +
      " --write-object " + der.string() + " --type privkey --id 04 --label sempre --usage-sign --always-auth",
      120, base_testing::ErrorOutput::merged);
  ASSERT_EQ(feita.status, 0) << feita.output;
  const auto dados = aleatorios(300);
  auto r = assinar(chave(a3_testing::softhsm2_modulo, "04"), dados);
  ASSERT_TRUE(r.has_value()) << r.error().texto;
  EXPECT_EQ(*r, assinatura_do_openssl(pem, dados));
  // The fallback mechanism logs in again for its own operation.
  Falhas f("sha256_invalido");
  ASSERT_TRUE(f.pronto());
  auto pelo_recurso = assinar(chave(FALHAS_PKCS11_SO, "04"), dados);
  ASSERT_TRUE(pelo_recurso.has_value()) << pelo_recurso.error().texto;
  EXPECT_EQ(*pelo_recurso, *r);
  // One login opens the session to the user and one follows the accepted C_SignInit. The refused
  // C_SignInit began no operation, so no login belongs to it.
  EXPECT_EQ(f.contagem("C_Login"), 2);
}

TEST(AssinarNoToken, ToolSignsWithThePinFromADescriptor) {
  REQUIRE_TOKEN();
  base_testing::TempDir t("a3-ferramenta");
  const auto dados = aleatorios(300);
  gravar(t / "dados", dados);
  const std::string programa = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-a3";
  // The data to sign comes on standard input and the PIN on another descriptor, so the two never
  // mix and the PIN is not among the tool's arguments.
  const std::string base = programa + " assinar " + a3_testing::softhsm2_modulo + " " +
                           base_testing::shell_quote(token().token.serie()) + " 01 --pin-fd 3 < " +
                           (t / "dados").string();
  // The PIN goes to descriptor 3 from a here-document.
  auto r = base_testing::run_command("exec 3<<EOF\n1234\nEOF\n" + base, 60,
                                     base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  // The line end printed after the Base64 is not part of it and is removed before decoding.
  std::string b64 = r.output;
  while (!b64.empty() && b64.back() == '\n') b64.pop_back();
  auto sig = base64_decode_vec(b64, Base64::Padrao);
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(*sig, assinatura_do_openssl(token().rsa.chave, dados));
  // A wrong marker PIN: the failure, never the PIN, on either stream.
  const std::string marcador = "MARCA-PIN-7319";
  auto errado = base_testing::run_command("exec 3<<EOF\n" + marcador + "\nEOF\n" + base, 60,
                                          base_testing::ErrorOutput::merged);
  EXPECT_EQ(errado.status, 2);
  // Both streams are merged, so equality with this one line already means that nothing else was
  // printed on either.
  EXPECT_EQ(errado.output, "PinErrado\n");
  EXPECT_EQ(errado.output.find(marcador), std::string::npos);
}

TEST(AssinarNoToken, EcSignatureVerifiesWithOpenssl) {
  REQUIRE_TOKEN();
  const auto dados = aleatorios(300);
  // The mechanism list has no say for an EC key.
  for (const char* modulo :
       {a3_testing::softhsm2_modulo, static_cast<const char*>(FALHAS_PKCS11_SO)}) {
    Falhas f("sem_sha256");
    auto r = assinar(chave(modulo, "02"), dados, true);
    ASSERT_TRUE(r.has_value()) << r.error().texto;
    // The result is the raw pair, r and then s, each 32 bytes for P-256. It has a fixed width, so
    // leading zeros must be kept for the halves to be split at byte 32.
    ASSERT_EQ(r->size(), 64u);
    // r and s as the DER ECDSA-Sig-Value that openssl verifies.
    ECDSA_SIG* s = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over both numbers, so freeing the signature frees them as well. They
    // must not be freed separately.
    ECDSA_SIG_set0(s, BN_bin2bn(r->data(), 32, nullptr), BN_bin2bn(r->data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself. It is released with
    // OPENSSL_free, after the bytes are in the file.
    const int n = i2d_ECDSA_SIG(s, &der);
    ECDSA_SIG_free(s);
    base_testing::TempDir t("a3-ec");
    gravar(t / "sig", std::span<const std::uint8_t>(der, static_cast<std::size_t>(n)));
    OPENSSL_free(der);
    gravar(t / "dados", dados);
    const auto v = base_testing::run_command(
        "openssl pkey -in " + token().ec.chave.string() + " -pubout -out " +
        (t / "pub.pem").string() + " && openssl dgst -sha256 -verify " + (t / "pub.pem").string() +
        " -signature " + (t / "sig").string() + " " + (t / "dados").string());
    EXPECT_EQ(v.output, "Verified OK\n") << modulo;
  }
}

TEST(AssinarNoToken, PinFaultsAndMissingTokens) {
  REQUIRE_TOKEN();
  const std::vector<std::uint8_t> dados{1, 2, 3};
  auto errado = assinar(chave(a3_testing::softhsm2_modulo, "01"), dados, false, "0000");
  ASSERT_FALSE(errado.has_value());
  // The token gives no hint of how many tries are left, so the count is empty rather than zero.
  // The next block has it flag the final try, and the count becomes 1.
  EXPECT_EQ(errado.error(), (ErroDoToken{T::PinErrado, std::nullopt, {}}));
  {
    Falhas f("final_try");
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados, false, "0000");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (ErroDoToken{T::PinErrado, 1u, {}}));
  }
  {
    // The lock is found before a session is opened: neither C_OpenSession nor C_Login is called,
    // so a blocked token is never sent a PIN.
    Falhas f("user_pin_locked");
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().tipo, T::PinBloqueado);
    EXPECT_EQ(f.contagem("C_Login"), 0);
    EXPECT_EQ(f.contagem("C_OpenSession"), 0);
  }
  {
    Falhas f("pin_locked");
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().tipo, T::PinBloqueado);
  }
  {
    // A token pulled out still gets the whole closing sequence, once each. Leaving early would
    // keep the module initialised for whoever opens it next.
    Falhas f("removido");
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().tipo, T::SemToken);
    EXPECT_EQ(f.contagem("C_Logout"), 1);
    EXPECT_EQ(f.contagem("C_CloseSession"), 1);
    EXPECT_EQ(f.contagem("C_Finalize"), 1);
  }
  {
    // Two slots of one serial: the earlier one is the token, here one that
    // opens no session.
    Falhas f("dois_slots");
    auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), dados);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (ErroDoToken{T::Outro, std::nullopt,
                                      "o token recusou: C_OpenSession: CKR_DEVICE_ERROR"}));
    // The failure came before the login, and the PIN was not tried on the other slot.
    EXPECT_EQ(f.contagem("C_Login"), 0);
  }
  auto outra_serie = chave(a3_testing::softhsm2_modulo, "01");
  outra_serie.serie = "nao-existe";
  EXPECT_EQ(assinar(outra_serie, dados).error().tipo, T::SemToken);
  // A certificate whose key the token does not hold: the token is there.
  EXPECT_EQ(assinar(chave(a3_testing::softhsm2_modulo, "09"), dados).error(),
            (ErroDoToken{T::Outro, std::nullopt, texto_token_sem_a_chave}));
  // Found by label, and by class alone only when there is one key.
  auto por_rotulo = chave(a3_testing::softhsm2_modulo, "");
  por_rotulo.rotulo = "rsa";
  EXPECT_TRUE(assinar(por_rotulo, dados).has_value());
  por_rotulo.rotulo = "nenhuma";
  EXPECT_EQ(assinar(por_rotulo, dados).error(), (ErroDoToken{T::Outro, std::nullopt, texto_token_sem_a_chave}));
  EXPECT_EQ(assinar(chave(a3_testing::softhsm2_modulo, ""), dados).error(),
            (ErroDoToken{T::Outro, std::nullopt, texto_chave_sem_identificacao}));
  auto nao_abre = assinar(chave("/nao/existe.so", "01"), dados);
  ASSERT_FALSE(nao_abre.has_value());
  EXPECT_EQ(nao_abre.error().tipo, T::Outro);
  // Only the start is compared, because the rest is the loader's own message and changes with the
  // system.
  EXPECT_TRUE(
      nao_abre.error().texto.starts_with("a biblioteca do token não abriu: /nao/existe.so: "))
      << nao_abre.error().texto;
}

// A module under a Latin-1 folder name that the loader refuses: its
// message quotes the path, and the failure's text goes to the window's and
// the panel's JSON.
TEST(AssinarNoToken, ALoaderMessageThatIsNotUtf8ReachesTheWindowAsUtf8) {
  base_testing::TempDir t("a3-latin1");
  // The literal is split because d is a hex digit and would be read as part of the escape. The
  // byte F3 is an accented letter in Latin-1, but followed by a plain letter it is not valid
  // UTF-8.
  const fs::path modulo = t / "m\xf3" "dulo.so";
  std::ofstream(modulo) << "não é ELF";
  const std::vector<std::uint8_t> dados{1, 2, 3};
  // The module never loads, so the serial is not looked up and this test needs no token.
  auto r = assinar(ChaveNoToken{modulo.string(), "1", {0x01}, std::nullopt, {}}, dados);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().tipo, T::Outro);
  const std::string& texto = r.error().texto;
  EXPECT_TRUE(base::is_valid_utf8(texto)) << texto;
  // The bad byte becomes EF BF BD, the replacement character U+FFFD, and the rest of the path
  // stays readable.
  EXPECT_NE(texto.find("a biblioteca do token não abriu: " + (t / "m\xef\xbf\xbd" "dulo.so").string() + ": "),
            std::string::npos)
      << texto;
  EstadoDaJanela e;
  e.etapa = "erro";
  e.mensagem = texto;
  // The JSON library throws when it dumps a string that is not UTF-8, so an unconverted message
  // would turn a failed signature into an exception here.
  EXPECT_NO_THROW((void)janela_em_json(e).dump());
  EXPECT_NO_THROW((void)corpo_evento(Evento{Evento::Tipo::Erro, {}, texto}).dump());
}

TEST(AssinarNoToken, ThePinIsZeroedOnEveryPath) {
  REQUIRE_TOKEN();
  const std::vector<std::uint8_t> dados{1, 2, 3};
  struct Caso {
    const char* falha;
    std::string modulo, serie, pin;
  };
  const std::string serie = token().token.serie();
  // In order: a signature that succeeds, a wrong PIN, a module that does not open, a serial that
  // is not found, a PIN that is locked, and a token removed on the way. The empty fault name
  // injects nothing.
  const Caso casos[] = {
      {"", a3_testing::softhsm2_modulo, serie, "1234"},
      {"", a3_testing::softhsm2_modulo, serie, "9999"},
      {"", "/nao/existe.so", serie, "1234"},
      {"", a3_testing::softhsm2_modulo, "outra", "1234"},
      {"user_pin_locked", FALHAS_PKCS11_SO, serie, "1234"},
      {"removido", FALHAS_PKCS11_SO, serie, "1234"},
  };
  for (const Caso& c : casos) {
    Falhas f(c.falha);
    int vezes = 0;
    bool zerado = true;
    PinSecreto pin(c.pin);
    pin.ao_apagar_for_testing([&](std::span<const std::uint8_t> b) {
      ++vezes;
      // The empty check matters because all_of is true for an empty range, which would let a wipe
      // of nothing pass as zeroed.
      zerado = zerado && !b.empty() &&
               std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
    });
    ChaveNoToken k = chave(c.modulo, "01");
    k.serie = c.serie;
    auto r = assinar_no_token(k, std::move(pin), dados, false);
    // Exactly one wipe, seen while the moved-from object is still in scope: the callee has wiped
    // the PIN by the time it returns, and the object left behind does not report a second time.
    EXPECT_EQ(vezes, 1) << c.modulo << " " << c.pin;
    EXPECT_TRUE(zerado) << c.modulo << " " << c.pin;
    if (!r) {
      EXPECT_EQ(r.error().texto.find(c.pin), std::string::npos);
    }
  }
}

// The PIN lives no longer than the token needs it: wiped before the
// signature is begun for a key that logs in once, kept until the
// context-specific login for one that asks on every use.
TEST(AssinarNoToken, ThePinIsWipedOnceTheKeyIsKnown) {
  REQUIRE_TOKEN();
  Falhas f("");
  ASSERT_TRUE(f.pronto());
  // Starts at -1 so that a hook that never ran cannot be mistaken for one that ran before the
  // first C_SignInit, which gives 0.
  int inicios = -1;
  PinSecreto pin(TokenDeTeste::pin);
  pin.ao_apagar_for_testing(
      [&](std::span<const std::uint8_t>) { inicios = f.contagem("C_SignInit"); });
  auto r = assinar_no_token(chave(FALHAS_PKCS11_SO, "01"), std::move(pin), aleatorios(40), false);
  ASSERT_TRUE(r.has_value()) << r.error().texto;
  EXPECT_EQ(f.contagem("C_Login"), 1);
  EXPECT_EQ(inicios, 0);
}

// The module answers that it was already initialised. The scan and the signing each call
// C_Initialize, hence 2, and neither calls C_Finalize, since that would end the sessions of
// whoever initialised it first.
TEST(Modulos, SomebodyElsesInitialisationIsLeftInPlace) {
  REQUIRE_TOKEN();
  Falhas f("ja_inicializado");
  const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
  EXPECT_EQ(v.certificados.size(), 2u);
  auto r = assinar(chave(FALHAS_PKCS11_SO, "01"), std::vector<std::uint8_t>{1});
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(f.contagem("C_Initialize"), 2);
  EXPECT_EQ(f.contagem("C_Finalize"), 0);
}

// C_GetInterface is asked first in both blocks. When it offers a version 3 table,
// C_GetFunctionList is not called at all; when it does not, the older function is called once and
// the table is of version 2.
TEST(Modulos, TheFunctionTableComesFromTheInterfaceOfVersion3) {
  REQUIRE_TOKEN();
  {
    Falhas f("interface3");
    auto m = abrir_biblioteca(FALHAS_PKCS11_SO);
    ASSERT_TRUE(m.has_value()) << m.error().descricao();
    EXPECT_EQ(m->versao_da_tabela().first, 3);
    EXPECT_EQ(f.contagem("C_GetInterface"), 1);
    EXPECT_EQ(f.contagem("C_GetFunctionList"), 0);
    // The initialised token and SoftHSM2's free slot.
    EXPECT_GE(m->slots_com_token().value().size(), 1u);
  }
  {
    Falhas f("");
    auto m = abrir_biblioteca(FALHAS_PKCS11_SO);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->versao_da_tabela().first, 2);
    EXPECT_EQ(f.contagem("C_GetInterface"), 1);
    EXPECT_EQ(f.contagem("C_GetFunctionList"), 1);
  }
}

// Both modules lead to the same token, so its certificates are met twice. The copy from the module
// earlier in the list is kept, and that module is the one a later signing will load.
TEST(Varredura, ACertificateSeenThroughTwoModulesIsListedOnce) {
  REQUIRE_TOKEN();
  Falhas f("");
  const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{
      {a3_testing::softhsm2_modulo, "apontada"}, {FALHAS_PKCS11_SO, "OpenSC"}});
  EXPECT_EQ(v.bibliotecas_abertas.size(), 2u);
  ASSERT_EQ(v.certificados.size(), 2u);
  for (const auto& c : v.certificados) EXPECT_EQ(c.chave.biblioteca, a3_testing::softhsm2_modulo);
  EXPECT_EQ(v.outros.size(), 1u);
  // The second module was walked all the same.
  EXPECT_GE(f.contagem("C_GetAttributeValue"), 3);
}

// A card with a second PIN shows a second token of the same serial, first
// in the slot list: the certificate's PIN goes to the token where the scan
// saw the certificate, never to the other PIN's, which would count it wrong.
TEST(AssinarNoToken, ACardWithTwoPinsSignsOnTheTokenOfTheCertificate) {
  REQUIRE_TOKEN();
  Falhas f("dois_pins");
  ASSERT_TRUE(f.pronto());
  const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
  auto it = std::find_if(v.certificados.begin(), v.certificados.end(),
                         [](const TokenEncontrado& e) { return e.certificado == token().rsa.bytes; });
  ASSERT_NE(it, v.certificados.end());
  EXPECT_EQ(it->chave.serie, token().token.serie());
  // Both tokens have the same serial, so the token's label goes along in the key reference to tell
  // them apart.
  EXPECT_EQ(it->chave.rotulo_do_token, "Token A");
  const auto dados = aleatorios(100);
  auto r = assinar_no_token(it->chave, PinSecreto(TokenDeTeste::pin), dados, false,
                            AcessoAoToken{std::chrono::seconds(20), {}});
  ASSERT_TRUE(r.has_value()) << static_cast<int>(r.error().tipo) << " " << r.error().texto;
  EXPECT_EQ(*r, assinatura_do_openssl(token().rsa.chave, dados));
  // A single login: the right token was picked beforehand, not found by trying the PIN on one
  // after the other.
  EXPECT_EQ(f.contagem("C_Login"), 1);
}

// A reader with its own keypad (a protected authentication path) takes the
// PIN there: the module is logged in without one, whatever PIN came from the
// window; without a keypad an empty PIN is never tried.
TEST(AssinarNoToken, AReaderWithItsOwnKeypadNeverGetsThePin) {
  REQUIRE_TOKEN();
  const auto dados = aleatorios(100);
  const auto esperada = assinatura_do_openssl(token().rsa.chave, dados);
  const auto com = [&](const ChaveNoToken& c, const char* pin) {
    return assinar_no_token(c, PinSecreto(pin), dados, false, AcessoAoToken{std::chrono::seconds(20), {}});
  };
  {
    // The fault carries what is typed on the keypad, here the right PIN.
    const std::string pedido = std::string("teclado=") + TokenDeTeste::pin;
    Falhas f(pedido.c_str());
    ASSERT_TRUE(f.pronto());
    const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
    auto it = std::find_if(v.certificados.begin(), v.certificados.end(),
                           [](const TokenEncontrado& e) { return e.certificado == token().rsa.bytes; });
    ASSERT_NE(it, v.certificados.end());
    EXPECT_TRUE(it->chave.pin_no_leitor);
    // An empty, a right and a wrong PIN from the window all sign, which shows that the window's
    // PIN has no part in it. That makes three logins, none of them with a PIN passed to the
    // module.
    for (const char* pin : {"", TokenDeTeste::pin, "0000"}) {
      auto r = com(it->chave, pin);
      ASSERT_TRUE(r.has_value()) << pin << ": " << r.error().texto;
      EXPECT_EQ(*r, esperada) << pin;
    }
    EXPECT_EQ(f.contagem("C_Login"), 3);
    EXPECT_EQ(f.contagem("C_Login com PIN"), 0);
  }
  {
    Falhas f("teclado=0000");  // typed wrong on the keypad
    // This key reference was not made by a scan, so the keypad has to be noticed from the token
    // itself when signing.
    auto r = com(chave(FALHAS_PKCS11_SO, "01"), "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (ErroDoToken{T::PinErrado, std::nullopt, {}}));
  }
  {
    Falhas f("");
    const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
    ASSERT_FALSE(v.certificados.empty());
    EXPECT_FALSE(v.certificados.front().chave.pin_no_leitor);
    auto r = com(chave(FALHAS_PKCS11_SO, "01"), "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (ErroDoToken{T::Outro, std::nullopt, "o token pede o PIN, que não foi digitado"}));
    // The refusal comes before the login, so an empty PIN does not use up one of the token's
    // tries.
    EXPECT_EQ(f.contagem("C_Login"), 0);
  }
}

// The RSA certificate's value cannot be read, so it is left out by itself: the scan goes on to the
// EC and the CA certificate instead of giving up on the token.
TEST(Varredura, SensitiveValueLeavesOnlyThatCertificateOut) {
  REQUIRE_TOKEN();
  Falhas f("sensivel");
  const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
  ASSERT_EQ(v.certificados.size(), 1u);
  EXPECT_EQ(v.certificados[0].certificado, token().ec.bytes);
  EXPECT_EQ(v.outros.size(), 1u);
}

TEST(TravaDoToken, AHangingModuleMakesScanAndSigningGiveUpOnTime) {
  REQUIRE_TOKEN();
  // The hung call holds the lock for 8 s (two calls of 4 s), far past the
  // waiters' 2 s.
  Falhas f("pendura=4");
  std::jthread preso([] {
    (void)procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}});
  });
  // Waits until the other thread is inside the module, and so holds the lock, before the clock
  // starts. Otherwise the calls below could get the lock first and never have to wait.
  while (f.contagem("C_GetSlotList") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto inicio = std::chrono::steady_clock::now();
  AcessoAoToken curto{std::chrono::seconds(2), {}};
  std::expected<std::vector<std::uint8_t>, ErroDoToken> assinatura;
  // Signing waits in a thread of its own so that both waits run side by side. One after the other
  // they would take about 4 seconds instead of 2.
  std::jthread assinando([&] {
    assinatura = assinar_no_token(chave(a3_testing::softhsm2_modulo, "01"), PinSecreto("1234"),
                                  std::vector<std::uint8_t>{1}, false, curto);
  });
  const auto v =
      procurar_tokens(std::vector<BibliotecaDoToken>{{a3_testing::softhsm2_modulo, "apontada"}},
                      OpcoesDaVarredura{curto, "/nao/existe", std::nullopt});
  // The join comes before the result is read, since the thread writes it without a lock.
  assinando.join();
  const auto passou = std::chrono::steady_clock::now() - inicio;
  EXPECT_TRUE(v.certificados.empty());
  EXPECT_TRUE(v.bibliotecas_abertas.empty());
  // A scan that cannot get the lock has no error to return and reports nothing found with no
  // library opened, while the signing gives an error with a text.
  EXPECT_EQ(v.situacao, VarreduraDeTokens::Situacao::NadaEncontrado);
  ASSERT_FALSE(assinatura.has_value());
  EXPECT_EQ(assinatura.error(),
            (ErroDoToken{T::Outro, std::nullopt, "o token não respondeu a tempo"}));
  // The lower bound leaves 100 ms of slack under the 2 seconds of waiting. The upper one stays
  // under the 8 seconds of the hang, so a call that simply waited for the lock to be released
  // would fail it.
  EXPECT_GE(passou, std::chrono::milliseconds(1900));
  EXPECT_LT(passou, std::chrono::milliseconds(7500));
  preso.join();
  // Once free, the lock serves again.
  EXPECT_TRUE(trava_do_token(std::chrono::milliseconds(100)).has_value());
}

TEST(Modulos, OpenscIsOpenedThroughItsInterface) {
  TOLVANESK_REQUIRE(fs::exists(opensc_modulo), "OpenSC's module " << opensc_modulo);
  auto m = abrir_biblioteca(opensc_modulo);
  ASSERT_TRUE(m.has_value()) << m.error().descricao();
  EXPECT_GE(m->versao_da_tabela().first, 3);
  // Assigning an error destroys the open module, so the scan below opens the library from the
  // start.
  m = std::unexpected(ErroPkcs11{});
  base_testing::TempDir usb("a3-usb");
  // A made-up USB device, laid out as a folder with its vendor id in a file, as Linux shows them.
  // The module opens and holds no certificate, and the scan says so even with this device present.
  fs::create_directories(usb / "1-1");
  std::ofstream(usb / "1-1" / "idVendor") << "0529\n";
  const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{opensc_modulo, "OpenSC"}},
                                 OpcoesDaVarredura{{}, usb.path(), std::nullopt});
  EXPECT_EQ(v.bibliotecas_abertas, std::vector<std::string>{opensc_modulo});
  EXPECT_TRUE(v.certificados.empty());
  EXPECT_EQ(v.situacao, VarreduraDeTokens::Situacao::NadaEncontrado);
}

}  // namespace

// Before the PIN is asked, the token that would get it must hold the chosen
// certificate where its key is looked for. A token given the same serial
// (or put in the first one's place) holds another one there; a token that
// keeps a certificate of another key under the same id and label leaves the
// key in doubt. Another certificate of the same key (a renewal kept beside
// the first) changes nothing. No login is made.
TEST(ConferirCertificadoNoToken, TheTokenThatWouldGetThePinHoldsTheChosenCertificate) {
  REQUIRE_TOKEN();
  TOLVANESK_REQUIRE_PROGRAM("pkcs11-tool");
  Falhas f("");
  ASSERT_TRUE(f.pronto());
  const AcessoAoToken acesso{std::chrono::seconds(20), {}};
  // Turns the outcome into one text, so that the tables can state what they expect as a string. A
  // missing token gets a fixed name, because only its type is of interest.
  auto conferir = [&](const ChaveNoToken& c, std::span<const std::uint8_t> cert) -> std::string {
    auto r = conferir_certificado_no_token(c, cert, acesso);
    if (r) return "ok";
    return r.error().tipo == T::SemToken ? "sem token" : r.error().texto;
  };
  ChaveNoToken rsa = chave(FALHAS_PKCS11_SO, "01");
  rsa.rotulo = "rsa";
  ChaveNoToken outra_serie = rsa;
  outra_serie.serie = "0000000000000000";
  // With no id, both the key and its certificate have to be found through the label.
  ChaveNoToken so_rotulo = chave(FALHAS_PKCS11_SO, "");
  so_rotulo.rotulo = "ec";
  // Write another certificate beside the first, under its id and label.
  base_testing::TempDir t("a3-conferir");
  // Makes a self-signed certificate and writes it to the token under id 01 and label rsa. The
  // config argument is a shell command that must leave the key in a .pem file of the same name, or
  // openssl has nothing to sign with. The writing goes through a separate process and SoftHSM2's
  // own module, so its login is not counted by the Falhas object above. What is written stays on
  // the shared token.
  auto escrever = [&](const char* nome, const std::string& config) -> std::vector<std::uint8_t> {
    const fs::path cfg = t / (std::string(nome) + ".cnf"), der = t / (std::string(nome) + ".der");
    std::ofstream(cfg) << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nC = BR\nCN = " << nome
                       << "\n[ext]\n"
                       << ext_a3;
    const auto q = [](const fs::path& p) { return base_testing::shell_quote(p.string()); };
    auto r = base_testing::run_command(
        config + " && openssl req -x509 -new -key " + q(t / (std::string(nome) + ".pem")) +
            " -config " + q(cfg) + " -extensions ext -days 30 -outform DER -out " + q(der) +
            " && pkcs11-tool --module " + a3_testing::softhsm2_modulo + " --token-label " +
            q(token().token.rotulo()) + " --login --pin " + TokenDeTeste::pin + " --write-object " +
            q(der) + " --type cert --id 01 --label rsa",
        120);
    EXPECT_EQ(r.status, 0) << r.output;
    // Without the file an empty vector comes back, and the caller's assertion stops the test
    // there.
    return std::filesystem::exists(der) ? base_testing::read_file_bytes(der)
                                        : std::vector<std::uint8_t>{};
  };
  const auto q = [](const fs::path& p) { return base_testing::shell_quote(p.string()); };
  const std::string sem_o_certificado = texto_token_sem_o_certificado;
  struct Caso {
    const char* nome;
    const ChaveNoToken* chave;
    const std::vector<std::uint8_t>* certificado;
    std::string esperado;
  };
  // Run before anything is written beside the RSA certificate: the later cases change what id 01
  // holds.
  const std::vector<Caso> antes = {
      {"the chosen certificate at its key's id", &rsa, &token().rsa.bytes, "ok"},
      {"another certificate at that id (another token of that serial)", &rsa, &token().ec.bytes,
       sem_o_certificado},
      {"found by its label", &so_rotulo, &token().ec.bytes, "ok"},
      {"a serial no token has", &outra_serie, &token().rsa.bytes, "sem token"},
  };
  for (const Caso& c : antes) EXPECT_EQ(conferir(*c.chave, *c.certificado), c.esperado) << c.nome;

  const auto renovado =
      escrever("renovado", "cp " + q(token().rsa.chave) + " " + q(t / "renovado.pem"));
  ASSERT_FALSE(renovado.empty());
  EXPECT_EQ(conferir(rsa, token().rsa.bytes), "ok") << "a renewal of the same key beside it";
  EXPECT_EQ(conferir(rsa, renovado), "ok") << "the renewal chosen";
  const auto alheio =
      escrever("alheio", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                             q(t / "alheio.pem"));
  ASSERT_FALSE(alheio.empty());
  // Id 01 now holds three certificates of two keys. Nothing tells which of them the private key
  // belongs to, so the original is refused as well as the foreign one, although it passed a moment
  // ago.
  for (const std::vector<std::uint8_t>* cert :
       std::vector<const std::vector<std::uint8_t>*>{&token().rsa.bytes, &alheio}) {
    EXPECT_EQ(conferir(rsa, *cert), texto_certificados_de_outra_chave);
  }
  EXPECT_EQ(f.contagem("C_Login"), 0);
}

// The token checked before the PIN was asked is swapped after the check: the
// slot re-initialised (same slot, serial and label) and written again. The
// signing session, logged in, finds out before anything is signed.
TEST(AssinarNoToken, ATokenChangedAfterTheCheckSignsNothing) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  TOLVANESK_REQUIRE_PROGRAM("pkcs11-tool");
  // A token of this test's own (the program's one stays as it is), its
  // SOFTHSM2_CONF given back at the end.
  const char* antes = std::getenv("SOFTHSM2_CONF");
  // The value is copied because the pointer from getenv may no longer hold once the variable is
  // set again. The guard is declared before the token, so it is destroyed after it, and the token
  // is taken down while its own configuration is still in force. A variable that was not set is
  // removed, not set to empty.
  struct Devolve {
    std::optional<std::string> v;
    ~Devolve() {
      if (v) {
        ::setenv("SOFTHSM2_CONF", v->c_str(), 1);
      } else {
        ::unsetenv("SOFTHSM2_CONF");
      }
    }
  } devolve{antes != nullptr ? std::optional<std::string>(antes) : std::nullopt};
  TokenDeTeste t("Token T");
  TOLVANESK_REQUIRE(t.problema().empty(), "a SoftHSM2 token (" << t.problema() << ")");
  // The two certificates have the same name and differ by key, so a check that compared names
  // would not notice the swap.
  const auto a = t.adicionar("a", "MARIA DA SILVA:12345678909", ext_a3, "01", false);
  const auto b = t.adicionar("b", "MARIA DA SILVA:12345678909", ext_a3, "0b", false);
  ASSERT_FALSE(a.bytes.empty());
  ASSERT_FALSE(b.bytes.empty());
  const auto q = [](const fs::path& p) { return base_testing::shell_quote(p.string()); };
  const std::string rotulo = base_testing::shell_quote(t.rotulo());
  const std::string pin = TokenDeTeste::pin;
  // Initialising the token again erases its objects, so each command built on this one starts from
  // an empty token.
  const std::string reiniciar = std::string("softhsm2-util --init-token --token ") + rotulo +
                                " --label " + rotulo + " --so-pin " + TokenDeTeste::pin_so +
                                " --pin " + pin;
  // Imports under id 01 and label k whichever certificate's key is given, as certificado_em does
  // for the certificate. With the same id and label, the replacement looks like the original to a
  // lookup.
  auto chave_em = [&](const a3_testing::CertificadoDeTeste& c) {
    return "softhsm2-util --import " + q(c.chave) + " --id 01 --label k --token " + rotulo +
           " --pin " + pin;
  };
  auto certificado_em = [&](const a3_testing::CertificadoDeTeste& c) {
    return std::string("pkcs11-tool --module ") + a3_testing::softhsm2_modulo + " --token-label " +
           rotulo + " --login --pin " + pin + " --write-object " + q(c.der) +
           " --type cert --id 01 --label k";
  };
  auto rodar = [](const std::string& c) {
    auto r = base_testing::run_command(c, 120);
    EXPECT_EQ(r.status, 0) << c << ": " << r.output;
  };
  const std::string original = reiniciar + " && " + chave_em(a) + " && " + certificado_em(a);
  struct Caso {
    const char* nome;
    std::string troca;
    bool assina;
  };
  // The first case runs the shell's true, which changes nothing and proves that the check lets a
  // good token sign. In the second the chosen certificate is gone. In the third it is there but
  // the private key is not its own, so comparing certificates alone would pass it. In the fourth
  // the right pair is there beside a certificate of another key.
  const std::vector<Caso> casos = {
      {"nothing changed", "true", true},
      {"another certificate and key under the id",
       reiniciar + " && " + chave_em(b) + " && " + certificado_em(b), false},
      {"the chosen certificate beside another key",
       reiniciar + " && " + chave_em(b) + " && " + certificado_em(a), false},
      {"a certificate of another key beside the chosen one",
       reiniciar + " && " + chave_em(a) + " && " + certificado_em(a) + " && " + certificado_em(b),
       false},
  };
  const std::vector<std::uint8_t> dados = aleatorios(48);
  const AcessoAoToken acesso{std::chrono::seconds(20), {}};
  base_testing::TempDir vazia("a3-raiz");
  for (const Caso& c : casos) {
    // Puts the starting state back, since the case before has replaced the token's contents.
    rodar(original);
    Falhas f("");
    ASSERT_TRUE(f.pronto());
    const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}},
                                   OpcoesDaVarredura{{}, vazia.path(), std::nullopt});
    // One certificate, as the token was erased and a single pair written. Its key reference comes
    // from the scan and so includes the slot, which is needed further down.
    ASSERT_EQ(v.certificados.size(), 1u) << c.nome;
    const ChaveNoToken& k = v.certificados[0].chave;
    ASSERT_TRUE(k.slot.has_value());
    ASSERT_TRUE(conferir_certificado_no_token(k, a.bytes, acesso).has_value()) << c.nome;
    // The swap happens between the successful check and the signing, while the key reference and
    // the chosen certificate stay the same.
    rodar(c.troca);
    // The last argument is the certificate that was chosen, and it is what lets the signing
    // session compare the token with it again.
    auto r = assinar_no_token(k, PinSecreto(TokenDeTeste::pin), dados, false, acesso, a.bytes);
    if (c.assina) {
      ASSERT_TRUE(r.has_value()) << c.nome << ": " << r.error().texto;
      EXPECT_EQ(*r, assinatura_do_openssl(a.chave, dados)) << c.nome;
    } else {
      ASSERT_FALSE(r.has_value()) << c.nome;
      EXPECT_EQ(r.error(), (ErroDoToken{T::Outro, std::nullopt, texto_token_mudou})) << c.nome;
      // The refusal has to come before the signature is begun, not after it has been made and
      // thrown away.
      EXPECT_EQ(f.contagem("C_SignInit"), 0) << c.nome;
    }
    // Another slot than the scan's, whatever its token says, is not that token.
    if (c.assina) {
      ChaveNoToken outro_slot = k;
      // The serial and the labels still match here, and only the slot number is one higher, so the
      // slot by itself must be enough to refuse the token.
      outro_slot.slot = *k.slot + 1;
      const auto noutro =
          assinar_no_token(outro_slot, PinSecreto(TokenDeTeste::pin), dados, false, acesso, a.bytes);
      ASSERT_FALSE(noutro.has_value()) << c.nome;
      EXPECT_EQ(noutro.error().tipo, T::SemToken);
    }
  }
}
