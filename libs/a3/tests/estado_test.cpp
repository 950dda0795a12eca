/*
 * Checks how a token scan becomes a state and when that state is cached. Hand-built scans of
 * generated certificates go to estado_do_token with a chosen clock, so validity is tested without
 * a token or the real time. The later tests go through a3_estado_task and a3_estado, with
 * OpcoesDoEstado supplying the library list and the USB folder. In the cache test the library
 * callback also counts scans, and the calls to reivindicar and liberar decide whether the cache
 * may answer.
 */
#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/varredura.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace tolvanesk::a3;
namespace fs = std::filesystem;
using E = EstadoDoToken::Tipo;

// 2027-03-14 12:00:00 UTC, the notAfter of most generated certificates;
// longo.der ends in 2031.
constexpr std::int64_t antes = 1805025600 - 86400;
// One day past the notAfter of a3.der: a3 has expired while longo is still valid.
constexpr std::int64_t entre = 1805025600 + 86400;
// Later than longo's last day, 02/05/2031, so both certificates have expired.
constexpr std::int64_t depois = 1951000000;

// The certificates are generated once for the suite and shared through static members; the tests
// only read them.
class EstadoDoTokenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pasta_ = new base_testing::TempDir("a3-estado");
    const auto r = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote(A3_GERAR_CERTIFICADOS) + " " +
            base_testing::shell_quote(pasta_->path().string()),
        120);
    // Only recorded here; SetUp checks it before each test, so a failed generator is reported
    // there and not as unreadable .der files.
    ok_ = r.status == 0;
  }
  static void TearDownTestSuite() {
    delete pasta_;
    pasta_ = nullptr;
  }
  void SetUp() override { TOLVANESK_REQUIRE(ok_, "python3-cryptography's certificates"); }
  // The id is computed from the bytes just read, so the two agree as they would in a scan.
  static TokenEncontrado entrada(const std::string& nome, const std::string& dispositivo) {
    TokenEncontrado t;
    t.certificado = base_testing::read_file_bytes(pasta_->file(nome + ".der"));
    t.id = id_do_certificado(t.certificado);
    t.dispositivo = dispositivo;
    return t;
  }
  // Keeps the order of v, which the tests rely on as scan order. One library is listed as opened,
  // so a scan whose entries are all unusable gives Nenhum and not Desconhecido.
  static VarreduraDeTokens com(std::vector<TokenEncontrado> v) {
    VarreduraDeTokens s;
    s.certificados = std::move(v);
    s.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
    s.bibliotecas_abertas = {"/m.so"};
    return s;
  }
  static inline base_testing::TempDir* pasta_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(EstadoDoTokenTest, TheCertificateThatWouldBeUsed) {
  const auto e = estado_do_token(com({entrada("a3", "Token 1")}), antes);
  // Compares the whole text, so key order counts, the CPF must be masked, and a usable certificate
  // must carry no "impedimento".
  EXPECT_EQ(token_em_json(e).dump(),
            R"({"tipo":"conectado","titular":"MARIA DA SILVA","cpf":"123.***.***-09",)"
            R"("tipoDoCertificado":"e-CPF A3","emissor":"AC TESTE ICP v1","validoAte":"14/03/2027",)"
            R"("dispositivo":"Token 1"})");

  // The expired one first in scan order: the valid one is answered.
  auto v = estado_do_token(com({entrada("a3", "T1"), entrada("longo", "T2")}), entre);
  EXPECT_EQ(v.titular, "LONGO");
  EXPECT_EQ(v.tipoDoCertificado, "e-CPF A3");
  EXPECT_EQ(v.dispositivo, "T2");
  EXPECT_EQ(v.validoAte, "02/05/2031");
  // Both valid: scan order.
  EXPECT_EQ(estado_do_token(com({entrada("a3", "T1"), entrada("longo", "T2")}), antes).dispositivo, "T1");
  // Only expired ones: the first, marked.
  v = estado_do_token(com({entrada("a3", "T1"), entrada("longo", "T2")}), depois);
  EXPECT_EQ(v.dispositivo, "T1");
  EXPECT_EQ(v.tipoDoCertificado, "e-CPF A3 (vencido)");

  // The signing run's refusals, each marked with its reason: one that can
  // sign is answered before them, whatever the scan's order.
  struct Recusa {
    const char* nome;
    std::int64_t agora;
    // Compared as an ending: the rows that start with a space leave the certificate's kind before
    // it unchecked.
    const char* tipo;
    const char* impedimento;
  };
  for (const Recusa& r : {Recusa{"a3", 1577836800 - 1, "e-CPF A3 (ainda não vale)", "ainda-nao-vale"},
                          Recusa{"a3", depois, "e-CPF A3 (vencido)", "vencido"},
                          Recusa{"uso-cifragem", antes, " (não permite assinatura digital)", "sem-uso-de-assinatura"},
                          Recusa{"estendido-cliente", antes, " (não é para assinar documentos)",
                                 "sem-finalidade-de-documento"}}) {
    SCOPED_TRACE(r.nome);
    const auto sozinho = estado_do_token(com({entrada(r.nome, "T1")}), r.agora);
    EXPECT_TRUE(sozinho.tipoDoCertificado.ends_with(r.tipo)) << sozinho.tipoDoCertificado;
    EXPECT_EQ(token_em_json(sozinho)["impedimento"], r.impedimento);
    // Only the rows refused for their usage run at this clock. The refused entry is put first, so
    // answering T2 shows that usability outranks scan order.
    if (r.agora == antes) {
      const auto com_boa = estado_do_token(com({entrada(r.nome, "T1"), entrada("uso-icp", "T2")}), r.agora);
      EXPECT_EQ(com_boa.dispositivo, "T2");
      EXPECT_FALSE(token_em_json(com_boa).contains("impedimento"));
    }
  }

  // No CPF: one em dash.
  EXPECT_EQ(estado_do_token(com({entrada("sem-cn", "T")}), antes).cpf, "\u2014");

  // Bytes that are no certificate leave that entry out.
  auto lixo = entrada("a3", "L");
  // Replaces the bytes only; the id still comes from the real certificate, so the entry must be
  // dropped for its content.
  lixo.certificado = {1, 2, 3};
  EXPECT_EQ(estado_do_token(com({lixo}), antes).tipo, E::Nenhum);
}

TEST(EstadoDoToken, WithoutCertificates) {
  VarreduraDeTokens v;
  EXPECT_EQ(token_em_json(estado_do_token(v, 0)).dump(), R"({"tipo":"desconhecido"})");
  // An opened library is what separates "nenhum" from "desconhecido": some module was able to look
  // and found nothing.
  v.bibliotecas_abertas = {"/usr/lib/opensc-pkcs11.so"};
  EXPECT_EQ(token_em_json(estado_do_token(v, 0)).dump(), R"({"tipo":"nenhum"})");
  v.bibliotecas_abertas.clear();
  v.situacao = VarreduraDeTokens::Situacao::SemDriver;
  v.dispositivo_sem_driver = "SafeNet eToken";
  EXPECT_EQ(token_em_json(estado_do_token(v, 0)).dump(), R"({"tipo":"sem-driver","dispositivo":"SafeNet eToken"})");
}

// A USB tree with one known token.
void usb_conhecido(const fs::path& pasta) {
  const auto d = pasta / "1-1";
  fs::create_directories(d);
  // Takes the vendor from the first row of the program's own table, so the fake device stays a
  // known one if the table changes.
  std::ofstream(d / "idVendor") << tokens_usb()[0].fabricante << "\n";
  std::ofstream(d / "product") << "Token USB\n";
}

TEST(A3EstadoTask, ModulesAndUsbTree) {
  base_testing::TempDir usb("a3-usb");
  base_testing::TempDir vazio("a3-usb-vazio");
  usb_conhecido(usb.path());
  OpcoesDoEstado o;
  // With no library to open, the USB tree alone decides between SemDriver and Desconhecido.
  o.bibliotecas = [] { return std::vector<BibliotecaDoToken>{}; };
  o.varredura.pasta_usb = usb.path();
  const auto e = a3_estado_task(o);
  EXPECT_EQ(e.tipo, E::SemDriver);
  EXPECT_FALSE(e.dispositivo.empty());
  o.varredura.pasta_usb = vazio.path();
  EXPECT_EQ(a3_estado_task(o).tipo, E::Desconhecido);
  const char* opensc = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
  if (fs::exists(opensc)) {
    // The USB folder is still the empty one, so the change from Desconhecido to Nenhum comes from
    // the module being opened.
    o.bibliotecas = [opensc] { return std::vector<BibliotecaDoToken>{{opensc, "OpenSC"}}; };
    EXPECT_EQ(a3_estado_task(o).tipo, E::Nenhum);
  } else {
    TOLVANESK_REQUIRE(false, "OpenSC's module at " << opensc);
  }
}

TEST(A3Estado, CacheDuringARequestAndOneScanForCallsThatMeet) {
  A3 a3;
  base_testing::TempDir vazio("a3-usb-vazio");
  // Atomic because the scans below run on std::async threads.
  std::atomic<int> varreduras{0};
  OpcoesDoEstado o;
  o.varredura.pasta_usb = vazio.path();
  o.bibliotecas = [&] {
    ++varreduras;
    return std::vector<BibliotecaDoToken>{};
  };
  // No request: every call scans and fills the cache.
  EXPECT_EQ(a3_estado(a3, o).tipo, E::Desconhecido);
  EXPECT_EQ(varreduras, 1);
  EXPECT_EQ(a3.estado_em_cache(), (EstadoDoToken{E::Desconhecido}));
  // Nenhum is a marker: with no library and an empty USB folder a scan here gives Desconhecido, so
  // the type returned tells whether the cache or a scan answered.
  a3.guardar_estado_em_cache(EstadoDoToken{E::Nenhum});
  EXPECT_EQ(a3_estado(a3, o).tipo, E::Desconhecido);
  EXPECT_EQ(varreduras, 2);
  // During a request the cache answers.
  ASSERT_TRUE(a3.reivindicar("p"));
  a3.guardar_estado_em_cache(EstadoDoToken{E::Nenhum});
  EXPECT_EQ(a3_estado(a3, o).tipo, E::Nenhum);
  EXPECT_EQ(varreduras, 2);
  // ... and one scan fills an empty cache.
  a3.guardar_estado_em_cache(std::nullopt);
  // The first call finds the cache empty and scans; the second is answered from what it stored, so
  // the count goes from 2 to 3 and not to 4.
  EXPECT_EQ(a3_estado(a3, o).tipo, E::Desconhecido);
  EXPECT_EQ(a3_estado(a3, o).tipo, E::Desconhecido);
  EXPECT_EQ(varreduras, 3);
  // Must come before the concurrent part: with the request still claimed, the filled cache would
  // answer, no scan would start, and the wait on dentro below would never end.
  a3.liberar();

  // Two calls while one scan runs: the second shares it.
  std::promise<void> dentro, solta;
  auto solta_f = solta.get_future().share();
  bool primeira = true;
  o.bibliotecas = [&] {
    ++varreduras;
    // Only the first scan signals and blocks. A second one would return at once and show up as a
    // count of 2, where setting the promise again would throw.
    if (primeira) {
      primeira = false;
      dentro.set_value();
      solta_f.wait();
    }
    return std::vector<BibliotecaDoToken>{};
  };
  varreduras = 0;
  auto a = std::async(std::launch::async, [&] { return a3_estado(a3, o); });
  // Holds back the second call until the first is known to be inside its scan.
  dentro.get_future().wait();
  auto b = std::async(std::launch::async, [&] { return a3_estado(a3, o); });
  // Gives the second call time to arrive while the scan is still blocked. If it came after the
  // scan ended, it would scan by itself, since no request is claimed, and the count would be 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  solta.set_value();
  EXPECT_EQ(a.get().tipo, E::Desconhecido);
  EXPECT_EQ(b.get().tipo, E::Desconhecido);
  EXPECT_EQ(varreduras, 1);
}

TEST(A3, TheEmptyRecordAtStartUp) {
  A3 a3;
  EXPECT_FALSE(a3.pedido_atual().has_value());
  EXPECT_EQ(a3.janela(), EstadoDaJanela{});
  EXPECT_FALSE(a3.pedido_cancelado());
  EXPECT_FALSE(a3.estado_em_cache().has_value());
  EXPECT_TRUE(a3.reivindicar("a"));
  // A refused claim must leave the record alone: the current request is still "a" afterwards.
  EXPECT_FALSE(a3.reivindicar("b"));
  EXPECT_EQ(a3.pedido_atual(), "a");
}

}  // namespace
