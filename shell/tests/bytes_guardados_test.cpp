#include "tolvanesk-shell/bytes_guardados.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using tolvanesk::shell::AcumuladorDeBytes;

constexpr std::size_t mib = std::size_t{1} << 20;

// How many of the pages from `from` to `to` bytes past `data` are in memory.
std::size_t paginas_na_memoria(const std::uint8_t* data, std::size_t from, std::size_t to) {
  const auto pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto inicio = reinterpret_cast<std::uintptr_t>(data + from) / pagina * pagina;
  const auto fim = reinterpret_cast<std::uintptr_t>(data + to) / pagina * pagina;
  std::vector<unsigned char> em((fim - inicio) / pagina);
  if (::mincore(reinterpret_cast<void*>(inicio), fim - inicio, em.data()) != 0) return ~std::size_t{0};
  return static_cast<std::size_t>(std::count_if(em.begin(), em.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

// A stream read straight into the buffer gives back every byte, whether it
// fills the room set aside, grows past it through several buffers, or ends
// long before a claim: then only a little past what came is ever mapped,
// the rest of the claim staying reserved.
TEST(AcumuladorDeBytes, ReadsAStreamWholeAndMapsLittlePastWhatCame) {
  const struct {
    std::size_t reservado, enviado;
  } casos[] = {
      {96 * mib, 3 * mib + 5},
      {0, 21 * mib + 3},
      {16 * mib, 16 * mib},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.enviado);
    std::vector<std::uint8_t> esperado(c.enviado);
    for (std::size_t i = 0; i < esperado.size(); ++i) esperado[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 9);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    std::jthread escritor([&] {
      std::size_t foi = 0;
      while (foi < esperado.size()) {
        const ssize_t w = ::write(tubo[1], esperado.data() + foi, std::min(esperado.size() - foi, 300 * std::size_t{1024}));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        foi += static_cast<std::size_t>(w);
      }
      ::close(tubo[1]);
    });
    AcumuladorDeBytes acumulado(std::uint64_t{1} << 30, {});
    acumulado.reservar(c.reservado);
    const bool reivindicado = c.reservado > 32 * mib;
    ssize_t n = 0;
    while ((n = acumulado.ler_de(tubo[0], mib)) > 0 || (n < 0 && errno == EINTR)) {
      // All that came, the stream still open: a mapper gone past its bound
      // has the time to show it.
      if (reivindicado && acumulado.tamanho() == c.enviado) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    escritor.join();
    ::close(tubo[0]);
    ASSERT_EQ(n, 0);
    auto guardado = acumulado.terminar();
    ASSERT_TRUE(guardado) << guardado.error();
    ASSERT_FALSE(guardado->no_disco());
    EXPECT_TRUE(std::ranges::equal(guardado->bytes(), esperado));
    if (reivindicado) {
      // The buffer still holds its room: past what came, some megabytes at
      // most are in memory.
      EXPECT_EQ(paginas_na_memoria(guardado->bytes().data(), 32 * mib, c.reservado), 0u);
    }
  }
}

}  // namespace
