// A 200 MiB PDF through the reader's commands beside dd: the editor page
// reads it with leitor_ler and writes it back with leitor_salvar, in the
// program's own window (under Xvfb when there is no display), while a 10 ms
// timer of the main loop measures its longest stall; dd copies the same file
// with conv=fsync, its start-up subtracted. The file's bytes must come back
// unchanged.
#include "tolvanesk-shell/aplicacao.hpp"

#include "tolvanesk_shell_testing/janela.hpp"

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Generates a large file, times dd copying it, then starts the application and has its editor page
// read and save the same bytes through the IPC commands. The page holds the buffer between the two
// commands, so the contents never pass through the test's own strings. Both copies are compared
// with the input at the end, and that result decides the exit status. The data folders must be
// redirected before the application is created.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 200 x 1024 x 1024 bytes, a multiple of 8, so the 64-bit generator below fills the buffer
// exactly.
constexpr std::size_t tamanho = 209715200;
constexpr int rodadas = 3;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's order stays. The list must not be empty; {30, 10, 20} gives
// 20, and an even count gives the upper of the two middle values.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a command line and answers how long it took, or a negative number
// when it failed.
double cronometrar(const std::string& linha) {
  const auto inicio = Clock::now();
  // The shell's own start is part of this time, and it cancels out when the start-up runs are
  // subtracted from the dd runs.
  const int r = std::system((linha + " >/dev/null 2>&1").c_str());
  if (r != 0) return -1;
  return ms(Clock::now() - inicio);
}

using tolvanesk_shell_testing::avaliar;
using tolvanesk_shell_testing::esperar;

// cmp exits with 0 only for identical files, so a file that cannot be read counts as different.
bool iguais(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// Without a display the benchmark starts again under Xvfb and its own bus.
int sob_xvfb(char** argv) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1") != 0) {
    fmt::print("bench-leitor: skipped (no display, and no xvfb-run or dbus-run-session)\n");
    return 0;
  }
  ::setenv("TOLVANESK_BENCH_XVFB", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  ::setenv("GDK_BACKEND", "x11", 0);
  ::setenv("NO_AT_BRIDGE", "1", 0);
  // Runs this program again inside a private bus and a virtual display, without its arguments.
  // "-a" lets xvfb-run pick a free display number.
  std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), const_cast<char*>("xvfb-run"),
                             const_cast<char*>("-a"), argv[0], nullptr};
  ::execvp(args[0], args.data());
  // Reached only when execvp fails, since on success it does not return.
  fmt::print(stderr, "bench-leitor: dbus-run-session did not start\n");
  return 1;
}

}  // namespace

int main(int, char** argv) {
  // The variable set before the restart stops a second one if there is still no display.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("TOLVANESK_BENCH_XVFB") == nullptr) return sob_xvfb(argv);
  const fs::path pasta = fs::temp_directory_path() / fmt::format("tvk-bench-leitor-{}", ::getpid());
  fs::create_directories(pasta);
  // Points the XDG folders into the temporary one, so the run leaves the user's own data alone.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    fs::create_directories(pasta / v);
    ::setenv(v, (pasta / v).c_str(), 1);
  }
  const fs::path entrada = pasta / "entrada.pdf";
  const fs::path saida = pasta / "saida.pdf";
  const fs::path copia = pasta / "copia-do-dd.pdf";
  {
    std::vector<std::uint8_t> bytes(tamanho);
    // The fixed seed gives the same bytes on every run.
    std::mt19937_64 g(35);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t x = g();
      std::memcpy(bytes.data() + i, &x, 8);
    }
    const std::string marca = "%PDF-1.7\n";
    std::copy(marca.begin(), marca.end(), bytes.begin());
    std::ofstream(entrada, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // dd, its start-up measured on an empty copy.
  std::vector<double> partida, dd;
  // Reading /dev/null leaves an empty copy, so these runs time dd without data. They come before
  // the real copies, because the last of those is compared with the input at the end.
  for (int i = 0; i < 5; ++i) partida.push_back(cronometrar("dd if=/dev/null of='" + copia.string() + "' bs=1M conv=fsync"));
  for (int i = 0; i < rodadas; ++i) {
    dd.push_back(cronometrar("dd if='" + entrada.string() + "' of='" + copia.string() + "' bs=1M conv=fsync"));
  }
  const double t_dd = mediana(dd) - mediana(partida);

  tolvanesk::shell::Ajustes ajustes;
  // The process number keeps two benches running at once from sharing an application id.
  ajustes.id_da_aplicacao = fmt::format("br.com.tolvanesk.bench.p{}", ::getpid());
  ajustes.pasta_de_dados = pasta / "dados";
  ajustes.pasta_de_downloads = pasta / "Downloads";
  tolvanesk::shell::Aplicacao app(tolvanesk::shell::contexto_do_programa(std::nullopt), {"tolvanesk"}, std::move(ajustes));
  auto iniciou = app.iniciar_for_testing();
  if (!iniciou || !*iniciou) {
    fmt::print(stderr, "bench-leitor: the window did not start: {}\n", iniciou ? "another instance" : iniciou.error());
    return 1;
  }
  WebKitWebView* editor = app.webview_for_testing("editor");
  webkit_web_view_load_uri(editor, "tolvanesk-app://localhost/editor?origem=desktop");
  const std::string chamar = "const chamar = (...a) => window.__TOLVANESK_IPC__.invoke(...a); ";
  // Loading can end before the IPC object exists, so both are awaited. The answer arrives as JSON,
  // hence the quotes inside the string.
  if (!esperar([&] {
        return !webkit_web_view_is_loading(editor) && avaliar(editor, "return typeof window.__TOLVANESK_IPC__;") == "\"object\"";
      })) {
    fmt::print(stderr, "bench-leitor: the page did not load\n");
    return 1;
  }
  const std::string ler = app.leitor().register_reader_file(entrada, "editor").id;
  const std::string salvar = app.leitor().register_reader_file(saida, "editor").id;

  std::vector<double> leituras, gravacoes;
  Clock::duration parada{};
  bool ok = true;
  for (int i = 0; i < rodadas && ok; ++i) {
    const tolvanesk_shell_testing::Relogio relogio;
    auto inicio = Clock::now();
    // Keeps the buffer on the window for the save and answers only its length, so the 200 MiB do
    // not travel back as a script result.
    const std::string n = avaliar(editor, chamar + "window.__b = await chamar('leitor_ler', { id: '" + ler + "' }); return window.__b.byteLength;");
    leituras.push_back(ms(Clock::now() - inicio));
    inicio = Clock::now();
    // The buffer is the request body, so the target's id goes in a header. Clearing the reference
    // afterwards lets the page free the memory before the next round.
    const std::string r = avaliar(editor, chamar + "const r = await chamar('leitor_salvar', window.__b, { headers: { 'x-tolvanesk-arquivo': '" +
                                              salvar + "' } }); window.__b = null; return r;");
    gravacoes.push_back(ms(Clock::now() - inicio));
    parada = std::max(parada, relogio.maior());
    // Expects the text "209715200" and a JSON null. A wrong answer ends the loop, but its times
    // are already stored, so the medians have at least one value.
    ok = n == std::to_string(tamanho) && r == "null";
    if (!ok) fmt::print(stderr, "bench-leitor: leitor_ler answered {}, leitor_salvar {}\n", n, r);
  }
  // The files are compared only when every round answered as expected.
  ok = ok && iguais(entrada, saida) && iguais(entrada, copia);
  const double t_ler = mediana(leituras), t_salvar = mediana(gravacoes);
  fmt::print("reader commands, one PDF of 200 MiB (median of {} rounds)\n", rodadas);
  fmt::print("  leitor_ler          {:9.1f} ms\n", t_ler);
  fmt::print("  leitor_salvar       {:9.1f} ms\n", t_salvar);
  fmt::print("  dd bs=1M conv=fsync {:9.1f} ms (start-up {:.1f} ms subtracted)\n", t_dd, mediana(partida));
  fmt::print("  ratio (ler + salvar) / dd: {:.2f}\n", (t_ler + t_salvar) / std::max(t_dd, 0.001));
  fmt::print("  longest main-loop stall: {:.1f} ms\n", ms(parada));
  fmt::print("  bytes unchanged: {}\n", ok ? "yes" : "NO");
  // With an error code, a failed cleanup does not throw and cannot change the result.
  std::error_code ec;
  fs::remove_all(pasta, ec);
  // _Exit neither flushes streams nor runs destructors, so the report must be flushed by hand
  // first.
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}
