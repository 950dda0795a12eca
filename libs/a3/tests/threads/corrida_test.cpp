// Threads meeting in the shared A3 record: labelled tsan, so `make tsan`
// runs them under ThreadSanitizer; they run in every other build too.
#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/fluxo.hpp"

#include <a3_testing/fluxo_de_teste.hpp>
#include <a3_testing/token_de_teste.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace tolvanesk::a3;

const LinkDoPedido link_de_teste{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234", "1234"};

TEST(Corrida, TwoLinksAtOnceStartOneRun) {
  // Each round starts from a fresh record, since a bad interleaving may show in just a few of
  // them.
  for (int volta = 0; volta < 50; ++volta) {
    auto a3 = std::make_shared<A3>();
    auto c = std::make_shared<ContextoDoA3>();
    c->a3 = a3;
    c->janela = std::make_shared<a3_testing::JanelaFalsa>(a3);
    c->relogio = std::make_shared<a3_testing::RelogioFalso>();
    c->registrar = [](const std::string&) {};
    std::atomic<int> fios{0};
    // The function is counted and dropped, so no run goes forward and the stage stays at
    // "conferindo" for the check below.
    c->iniciar_fio = [&](std::function<void()> f) -> std::expected<void, std::string> {
      ++fios;
      (void)f;
      return {};
    };
    // Both threads are held here until the other arrives, which makes their calls overlap.
    std::latch largada(2);
    auto ir = [&] {
      largada.arrive_and_wait();
      iniciar_pedido(c, link_de_teste);
    };
    std::thread a(ir), b(ir);
    a.join();
    b.join();
    // One run and one thread that only shows the window.
    EXPECT_EQ(fios, 2);
    EXPECT_EQ(a3->pedido_atual(), link_de_teste.pedido);
    EXPECT_EQ(a3->janela().etapa, "conferindo");
  }
}

TEST(Corrida, PinCancelAndDestructionRaceForOneRequest) {
  auto relogio = relogio_do_sistema();
  int pins = 0, nenhum = 0;
  for (int volta = 0; volta < 200; ++volta) {
    A3 a3;
    // The window wants a shared_ptr but the record lives on the stack, hence the deleter that does
    // nothing. The record is declared first, so it outlives the window.
    a3_testing::JanelaFalsa janela(std::shared_ptr<A3>(&a3, [](A3*) {}));
    auto [envio, espera] = canal_do_pin();
    a3.guardar_pin_pendente(std::move(envio), "p");
    // Three racing threads and this one, which goes on to wait for the PIN.
    std::latch largada(4);
    std::atomic<int> entregues{0};
    std::thread p([&] {
      largada.arrive_and_wait();
      if (a3_janela_pin(a3, PinSecreto("1234"), "p")) ++entregues;
    });
    std::thread c([&] {
      largada.arrive_and_wait();
      a3_janela_cancelar(a3, &janela);
    });
    std::thread f([&] {
      largada.arrive_and_wait();
      janela_fechada(a3);
    });
    largada.arrive_and_wait();
    // The 10 seconds are a ceiling: the PIN, the cancel or the closing should end the wait long
    // before.
    auto r = espera.esperar(*relogio, relogio->agora() + std::chrono::seconds(10), {});
    p.join();
    c.join();
    f.join();
    EXPECT_FALSE(a3.pin_pendente());
    EXPECT_TRUE(a3.pedido_cancelado());  // the destruction always sets it
    // The two ends must agree: a PIN reported as delivered is one the waiter got, and a wait that
    // ended without one means the delivery was refused.
    EXPECT_EQ(r.has_value(), entregues == 1);
    (r ? pins : nenhum) += 1;
  }
  EXPECT_EQ(pins + nenhum, 200);
}

TEST(Corrida, StateScansDuringASigning) {
  a3_testing::TokenDeTeste token("Token Corrida");
  TOLVANESK_REQUIRE(token.problema().empty(), "a SoftHSM2 token (" << token.problema() << ")");
  const auto cert = token.adicionar("rsa", "MARIA:12345678909", "basicConstraints = CA:FALSE\n", "01", false);
  ASSERT_FALSE(cert.bytes.empty());
  base_testing::TempDir usb("a3-usb");
  OpcoesDoEstado o;
  o.bibliotecas = [] { return std::vector<BibliotecaDoToken>{{a3_testing::softhsm2_modulo, "SoftHSM"}}; };
  // An empty folder, so that the machine's own USB devices stay out of the scan.
  o.varredura.pasta_usb = usb.path();
  A3 a3;
  // The key id {1} is the "01" the certificate was added under.
  ChaveNoToken chave{a3_testing::softhsm2_modulo, token.serie(), {1}, std::nullopt, {}};
  std::atomic<int> assinadas{0};
  std::thread assinando([&] {
    for (int i = 0; i < 5; ++i) {
      const std::vector<std::uint8_t> dados(100, static_cast<std::uint8_t>(i));
      if (assinar_no_token(chave, PinSecreto(a3_testing::TokenDeTeste::pin), dados, false)) ++assinadas;
    }
  });
  std::vector<std::thread> estados;
  std::atomic<int> conectados{0};
  for (int i = 0; i < 3; ++i) {
    estados.emplace_back([&] {
      // Three threads of three scans give the 9 expected below. A scan that met a signing must
      // still report the token as connected, not as missing or busy.
      for (int k = 0; k < 3; ++k)
        if (a3_estado(a3, o).tipo == EstadoDoToken::Tipo::Conectado) ++conectados;
    });
  }
  // The threads use locals of this test by reference, so they are joined before the counters are
  // read and before anything goes out of scope.
  assinando.join();
  for (auto& t : estados) t.join();
  EXPECT_EQ(assinadas, 5);
  EXPECT_EQ(conectados, 9);
}

}  // namespace
