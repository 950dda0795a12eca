// The program as the desktop starts it for a D-Bus activatable entry: a
// private session bus whose only service is the program's, the entry and
// the service file as the program registers them, and the link handed over
// the way a launcher that honours DBusActivatable hands it (GIO's own
// launch). Every process's command line is read while the link travels.
#include "tolvanesk-shell/aplicacao.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What every process's command line shows, joined.
std::vector<std::string> linhas_de_comando() {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator("/proc", ec)) {
    const std::string nome = d.path().filename().string();
    if (nome.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end while it is read.
    const int fd = ::open((d.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string s;
    char bloco[4096];
    for (ssize_t n; (n = ::read(fd, bloco, sizeof bloco)) > 0;)
      s.append(bloco, static_cast<std::size_t>(n));
    ::close(fd);
    if (!s.empty()) v.push_back(nome + ": " + s);
  }
  return v;
}

TEST(AtivacaoPeloBarramento, TheLinkReachesTheProgramAndNoCommandLineShowsItsSecret) {
  TOLVANESK_REQUIRE_PROGRAM("dbus-daemon");
  const fs::path programa = fs::path(TOLVANESK_BIN_DIR) / "tolvanesk";
  TOLVANESK_REQUIRE(fs::exists(programa), programa.string());
  const std::string id =
      tolvanesk::shell::contexto_do_programa(std::nullopt).configuracao.identificador;
  base_testing::TempDir t("ativacao");
  const auto registro = tolvanesk::shell::registro_do_esquema(programa.string(), id);
  ASSERT_TRUE(registro && registro->servico);
  fs::create_directories(t / "services");
  fs::create_directories(t / "applications");
  std::ofstream(t / "services" / (id + ".service")) << *registro->servico;
  const fs::path entrada = t / "applications" / (id + ".desktop");
  std::ofstream(entrada) << registro->entrada;
  std::ofstream(t / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/"
         "busconfig.dtd\">\n<busconfig><type>session</type>"
      << "<listen>unix:dir=" << t.path().string() << "</listen><servicedir>"
      << (t / "services").string()
      << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
         "eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

  // The bus, its address on a pipe, its own and its services' errors in a
  // file.
  const std::string erros = (t / "erros").string();
  const std::string conf = "--config-file=" + (t / "bus.conf").string();
  const gchar* argv[] = {"dbus-daemon", conf.c_str(), "--nofork", "--print-address=1", nullptr};
  GPid barramento = 0;
  gint saida = -1;
  GError* erro = nullptr;
  const int fd_erros = ::open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd_erros, 0);
  struct Dados {
    int fd;
  } dados{fd_erros};
  ASSERT_TRUE(g_spawn_async_with_pipes(
      nullptr, const_cast<gchar**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      [](gpointer p) { ::dup2(static_cast<Dados*>(p)->fd, 2); }, &dados, &barramento, nullptr,
      &saida, nullptr, &erro))
      << (erro != nullptr ? erro->message : "");
  ::close(fd_erros);
  std::string endereco;
  for (char c; ::read(saida, &c, 1) == 1 && c != '\n';) endereco += c;
  ::close(saida);
  ASSERT_FALSE(endereco.empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", endereco.c_str(), 1);

  // A malformed request (no code) with a secret: the program says so when
  // the link reached it, and asks nothing of the network.
  const std::string segredo = "SEGREDOdoPEDIDOabcdefghijklmnopqrstuvwx-_01";
  ASSERT_EQ(segredo.size(), 43u);
  const std::string link =
      "tolvanesk://assinar-a3?pedido=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&segredo=" + segredo;
  GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entrada.c_str());
  ASSERT_NE(app, nullptr);
  GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
  const bool lancado = g_app_info_launch_uris(G_APP_INFO(app), uris, nullptr, &erro);
  g_list_free(uris);
  g_object_unref(app);
  EXPECT_TRUE(lancado) << (erro != nullptr ? erro->message : "");

  bool chegou = false;
  std::vector<std::string> mostraram;
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (lancado && !chegou && std::chrono::steady_clock::now() < prazo) {
    for (const std::string& l : linhas_de_comando()) {
      if (l.find(segredo) != std::string::npos) mostraram.push_back(l);
    }
    chegou = base_testing::read_file_text(erros).find(
                 "[tolvanesk] tolvanesk:// malformado, ignorado") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(chegou) << base_testing::read_file_text(erros);
  EXPECT_TRUE(mostraram.empty()) << mostraram.front();
  // The program was started by the bus as its service, with no link.
  bool servico = false;
  for (const std::string& l : linhas_de_comando()) {
    servico = servico || (l.find(programa.string()) != std::string::npos &&
                          l.find(std::string("--gapplication-service")) != std::string::npos);
  }
  EXPECT_TRUE(servico);

  // The program and the bus end with the test.
  if (GDBusConnection* c = g_dbus_connection_new_for_address_sync(
          endereco.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr)) {
    if (GVariant* r = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)) {
      guint32 pid = 0;
      g_variant_get(r, "(u)", &pid);
      g_variant_unref(r);
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    g_object_unref(c);
  }
  ::kill(barramento, SIGTERM);
  int status = 0;
  ::waitpid(barramento, &status, 0);
  g_spawn_close_pid(barramento);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
