#include "tolvanesk-shell/trabalhador.hpp"

#include "tolvanesk-shell/arquivos.hpp"

#include "base/file_bytes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tolvanesk::shell {

void TrabalhadoresDoMotor::encerrar() {
  std::lock_guard trava(trava_);
  encerrado_ = true;
  for (pid_t pid : vivos_) ::kill(pid, SIGKILL);
}

bool TrabalhadoresDoMotor::encerrado() const {
  std::lock_guard trava(trava_);
  return encerrado_;
}

void TrabalhadoresDoMotor::terminou(pid_t pid) {
  std::lock_guard trava(trava_);
  vivos_.erase(pid);
}

namespace {

// SIGPIPE stays blocked on this thread while it writes to a worker, and a
// pending one is taken away afterwards, so a worker that dies early cannot
// end the shell.
class SemSigpipe {
 public:
  SemSigpipe() {
    sigemptyset(&so_pipe_);
    sigaddset(&so_pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &so_pipe_, &antes_);
  }
  ~SemSigpipe() {
    const timespec zero{0, 0};
    while (sigtimedwait(&so_pipe_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &antes_, nullptr);
  }
  SemSigpipe(const SemSigpipe&) = delete;
  SemSigpipe& operator=(const SemSigpipe&) = delete;

 private:
  sigset_t so_pipe_{};
  sigset_t antes_{};
};

class Descritor {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  ~Descritor() { fechar(); }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int get() const { return fd_; }
  void fechar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void tomar(int fd) {
    fechar();
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr std::size_t maximo_dos_erros = std::size_t{1} << 20;

using Relogio = std::chrono::steady_clock;

int espera_ate(Relogio::time_point prazo) {
  const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
  return static_cast<int>(std::clamp<decltype(falta)>(falta + 1, 0, INT_MAX));
}

// Whether the process has exited, without reaping it.
bool saiu(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid;
}

// Waits until the process has exited, without reaping it, or until the
// time is up: false then. On the process's descriptor where the system has
// them (Linux 5.3), which wakes at the exit itself; else looking every 2 ms,
// which left a worker's answer waiting 1 ms on average.
bool esperar_saida(pid_t pid, Relogio::time_point prazo) {
  Descritor processo(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  while (!saiu(pid)) {
    if (Relogio::now() >= prazo) return false;
    if (processo.get() >= 0) {
      pollfd p{processo.get(), POLLIN, 0};
      if (::poll(&p, 1, espera_ate(prazo)) < 0 && errno != EINTR) processo.fechar();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

}  // namespace

std::filesystem::path bwrap_do_sistema() {
  for (const char* p : {"/usr/bin/bwrap", "/bin/bwrap", "/usr/local/bin/bwrap"}) {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0) return p;
  }
  return {};
}

namespace {

namespace fs = std::filesystem;

// The top-level folders that merged-/usr systems make links into /usr: the
// links as links, real folders read-only.
void pastas_do_topo(std::vector<std::string>& a) {
  for (const char* topo : {"/bin", "/lib", "/lib32", "/lib64", "/libx32", "/sbin"}) {
    struct stat st {};
    if (::lstat(topo, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char alvo[4096];
      const ssize_t n = ::readlink(topo, alvo, sizeof alvo - 1);
      if (n > 0) a.insert(a.end(), {"--symlink", std::string(alvo, static_cast<std::size_t>(n)), topo});
    } else if (S_ISDIR(st.st_mode)) {
      a.insert(a.end(), {"--ro-bind", topo, topo});
    }
  }
}

bool sob(std::string_view pasta, std::string_view raiz) {
  return pasta == raiz || (pasta.starts_with(raiz) && pasta.size() > raiz.size() && pasta[raiz.size()] == '/');
}

// The program's path with every link resolved, or nothing.
std::optional<fs::path> caminho_real(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

// The folders a run needs beside the program's: an AppImage's mount, and a
// LibreOffice named by the worker's environment outside the system folders.
std::vector<fs::path> pastas_tambem(const std::vector<std::string>& ambiente) {
  std::vector<fs::path> out;
  if (const char* d = std::getenv("APPDIR"); d != nullptr && *d == '/') out.emplace_back(d);
  for (const std::string& e : ambiente) {
    if (e.starts_with("VARNOSTA_SOFFICE=") && e.size() > 17 && e[17] == '/') out.push_back(fs::path(e.substr(17)).parent_path());
  }
  return out;
}

}  // namespace

std::vector<std::string> perfil_da_caixa(const fs::path& programa, const std::vector<fs::path>& tambem) {
  std::vector<std::string> a = {"--unshare-all", "--die-with-parent", "--new-session", "--ro-bind", "/usr", "/usr"};
  pastas_do_topo(a);
  a.insert(a.end(), {"--ro-bind", "/etc", "/etc"});
  std::error_code ec;
  if (fs::is_directory("/opt", ec)) a.insert(a.end(), {"--ro-bind", "/opt", "/opt"});
  a.insert(a.end(), {"--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig",
                     "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  std::vector<std::string> pastas = {programa.parent_path().string()};
  for (const fs::path& t : tambem) {
    if (auto r = caminho_real(t)) pastas.push_back(r->string());
  }
  std::vector<std::string> ligadas;
  for (const std::string& p : pastas) {
    if (p.empty() || p == "/" || sob(p, "/usr") || sob(p, "/etc") || sob(p, "/opt")) continue;
    if (std::find(ligadas.begin(), ligadas.end(), p) != ligadas.end()) continue;
    ligadas.push_back(p);
    a.insert(a.end(), {"--ro-bind", p, p});
  }
  a.insert(a.end(), {"--setenv", "TMPDIR", "/tmp", "--chdir", "/", "--", programa.string()});
  return a;
}

std::expected<void, std::string> testar_caixa(const fs::path& bwrap) {
  if (bwrap.empty()) return std::unexpected(std::string("o bubblewrap (bwrap) não está instalado"));
  const auto real = caminho_real(bwrap);
  if (!real) return std::unexpected("sem o bubblewrap em " + bwrap.string());
  // The outer sandbox as a worker gets it, around the inner one as the
  // worker makes it for LibreOffice, around a program that does nothing.
  std::vector<std::string> args = {real->string()};
  for (std::string& s : perfil_da_caixa(*real)) args.push_back(std::move(s));
  args.insert(args.end(), {"--unshare-all", "--die-with-parent", "--new-session", "--ro-bind", "/usr", "/usr"});
  pastas_do_topo(args);
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--", "/usr/bin/true"});
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  int erros[2];
  if (::pipe2(erros, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  const int nulo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls here, as for a worker.
    if (::dup2(nulo, 0) < 0 || ::dup2(nulo, 1) < 0 || ::dup2(erros[1], 2) < 0) ::_exit(127);
    (void)::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  const int erro_do_fork = errno;
  ::close(erros[1]);
  if (nulo >= 0) ::close(nulo);
  if (pid < 0) {
    ::close(erros[0]);
    return std::unexpected(std::string(std::strerror(erro_do_fork)));
  }
  std::string texto;
  char buffer[1024];
  ssize_t n = 0;
  while ((n = ::read(erros[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (texto.size() < 4096) texto.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(erros[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  if (const std::size_t l = texto.rfind('\n'); l != std::string::npos) texto.erase(0, l + 1);
  if (texto.starts_with("bwrap: ")) texto.erase(0, 7);
  return std::unexpected(texto.empty() ? std::string("o bubblewrap não abriu uma caixa dentro da outra") : texto);
}

bool TrabalhadoresDoMotor::caixa_funciona(const fs::path& bwrap) {
  std::lock_guard trava(trava_da_caixa_);
  if (!caixa_) {
    const auto ok = testar_caixa(bwrap);
    caixa_ = ok.has_value();
    const std::string linha = ok ? std::string("[tolvanesk] motor na caixa de areia do bubblewrap\n")
                                 : "[tolvanesk] motor sem caixa de areia: " + ok.error() + "\n";
    std::fputs(linha.c_str(), stderr);
  }
  return *caixa_;
}

bool passa_ao_trabalhador(std::string_view entrada) {
  const std::size_t igual = entrada.find('=');
  if (igual == std::string_view::npos) return false;
  const std::string_view nome = entrada.substr(0, igual);
  static constexpr std::string_view nomes[] = {"LANG", "LANGUAGE", "TZ", "PATH", "TMPDIR", "SOURCE_DATE_EPOCH",
                                               "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "MSAN_OPTIONS"};
  static constexpr std::string_view prefixos[] = {"LC_", "FONTCONFIG_", "VARNOSTA_", "SAL_"};
  for (std::string_view n : nomes) {
    if (nome == n) return true;
  }
  for (std::string_view p : prefixos) {
    if (nome.starts_with(p)) return true;
  }
  return false;
}

namespace {

// What the child does between its start and exec, in the shell's memory: only
// system calls, nothing that allocates or takes a lock. Its failure goes
// back as an errno on `aviso`, which exec closes.
struct Inicio {
  int entrada = -1, saida = -1, erros = -1, aviso = -1;
  const char* caminho = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  rlim_t memoria = 0;
  rlim_t processador = 0;
};

[[noreturn]] void no_filho(const Inicio& i) {
  const auto falhar = [&](int erro) {
    while (::write(i.aviso, &erro, sizeof erro) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The shell's handlers and blocked signals are not the worker's.
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  for (int sinal = 1; sinal < NSIG; ++sinal) (void)::sigaction(sinal, &padrao, nullptr);
  // The mask goes to the kernel as it is, every signal unblocked: the
  // child starts with all of them blocked (iniciar_filho), and a
  // sanitizer's wrapper of sigprocmask left them so.
  sigset_t vazio;
  sigemptyset(&vazio);
  if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &vazio, nullptr, _NSIG / 8) != 0) falhar(errno);
  if (::dup2(i.entrada, 0) < 0 || ::dup2(i.saida, 1) < 0 || ::dup2(i.erros, 2) < 0) falhar(errno);
  // Every other descriptor goes, whatever its close-on-exec flag; the
  // failure report stays open until exec closes it.
  const unsigned aviso = static_cast<unsigned>(i.aviso);
  if (aviso > 3 && ::close_range(3, aviso - 1, 0) != 0) falhar(errno);
  if (::close_range(aviso + 1, ~0U, 0) != 0) falhar(errno);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) falhar(errno);
  const rlimit sem_core{0, 0};
  if (::setrlimit(RLIMIT_CORE, &sem_core) != 0) falhar(errno);
  if (i.memoria != 0) {
    const rlimit memoria{i.memoria, i.memoria};
    if (::setrlimit(RLIMIT_AS, &memoria) != 0) falhar(errno);
  }
  if (i.processador != 0) {
    const rlimit processador{i.processador, i.processador + 5};
    if (::setrlimit(RLIMIT_CPU, &processador) != 0) falhar(errno);
  }
  ::execve(i.caminho, i.argv, i.envp);
  falhar(errno);
  ::_exit(127);
}

int no_filho_de_clone(void* inicio) { no_filho(*static_cast<const Inicio*>(inicio)); }

// Room for the child's own stack until it execs: no_filho's frames and the
// system calls' wrappers, with ample room for a sanitizer's.
constexpr std::size_t pilha_do_filho = std::size_t{256} << 10;

// Starts the child as posix_spawn does: in this process's memory, on a
// stack of its own, this thread waiting until it has exec'd or failed. A
// fork copies the page tables of all of the shell's memory (a document of
// a hundred megabytes in small pages among it) and marks every page to be
// copied on its next write, which cost more than the worker's own start.
// Every signal stays blocked from before the clone until the child has put
// the default handlers back, so that no handler of the shell runs in it.
// The process, or -1 with errno.
pid_t iniciar_filho(const Inicio& inicio, std::vector<std::uint8_t>& pilha) {
  sigset_t todos, antes;
  sigfillset(&todos);
  pthread_sigmask(SIG_SETMASK, &todos, &antes);
  const pid_t p = ::clone(no_filho_de_clone, pilha.data() + pilha.size(), CLONE_VM | CLONE_VFORK | SIGCHLD,
                          const_cast<Inicio*>(&inicio));
  const int erro = errno;
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  errno = erro;
  return p;
}

}  // namespace

std::expected<SaidaDoTrabalhador, std::string> rodar_trabalhador(const ProgramaDoMotor& programa,
                                                                  TrabalhadoresDoMotor& trabalhadores,
                                                                  std::span<const std::uint8_t> cabeca,
                                                                  std::span<const std::uint8_t> corpo) {
  int entrada[2], saida[2], erros[2], aviso[2];
  if (::pipe2(entrada, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor ent_l(entrada[0]), ent_e(entrada[1]);
  if (::pipe2(saida, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor sai_l(saida[0]), sai_e(saida[1]);
  if (::pipe2(erros, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor err_l(erros[0]), err_e(erros[1]);
  if (::pipe2(aviso, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor avi_l(aviso[0]), avi_e(aviso[1]);
  // Widened before the worker starts, so that a long request never
  // crosses a pipe of 64 KiB.
  base::widen_pipe(ent_e.get());
  base::widen_pipe(sai_l.get());

  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) {
    if (passa_ao_trabalhador(*e)) ambiente.emplace_back(*e);
  }
  for (const std::string& extra : programa.ambiente) ambiente.push_back(extra);
  std::vector<char*> envp;
  for (std::string& s : ambiente) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The worker itself, or bwrap around it where the sandbox nests. A worker
  // that is not there is started bare, so that its absence is reported.
  std::vector<std::string> argumentos;
  if (programa.caixa == CaixaDeAreia::Automatica) {
    const auto real = caminho_real(programa.caminho);
    const fs::path bwrap = programa.bwrap.empty() ? bwrap_do_sistema() : programa.bwrap;
    if (real && trabalhadores.caixa_funciona(bwrap)) {
      argumentos.push_back(bwrap.string());
      for (std::string& s : perfil_da_caixa(*real, pastas_tambem(programa.ambiente))) argumentos.push_back(std::move(s));
    }
  }
  if (argumentos.empty()) argumentos.push_back(programa.caminho.string());
  std::vector<char*> argv;
  for (std::string& s : argumentos) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string& caminho = argumentos.front();
  Inicio inicio;
  inicio.entrada = ent_l.get();
  inicio.saida = sai_e.get();
  inicio.erros = err_e.get();
  inicio.aviso = avi_e.get();
  inicio.caminho = caminho.c_str();
  inicio.argv = argv.data();
  inicio.envp = envp.data();
  inicio.memoria = static_cast<rlim_t>(programa.limite_de_memoria);
  inicio.processador = static_cast<rlim_t>(std::max<std::int64_t>(programa.limite_de_processador.count(), 0));
  int r = 0;
  std::vector<std::uint8_t> pilha(pilha_do_filho);
  const pid_t pid = trabalhadores.iniciar_com([&]() -> pid_t {
    const pid_t p = iniciar_filho(inicio, pilha);
    if (p < 0) r = errno;
    return p;
  });
  if (pid <= 0) {
    if (r == 0) return std::unexpected(std::string("o programa está encerrando"));
    return std::unexpected("não deu para iniciar o motor: " + std::string(std::strerror(r)));
  }
  avi_e.fechar();
  {
    int erro = 0;
    ssize_t n = 0;
    while ((n = ::read(avi_l.get(), &erro, sizeof erro)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof erro)) {
      trabalhadores.terminou(pid);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected("não deu para iniciar o motor: " + std::string(std::strerror(erro)));
    }
  }
  ent_l.fechar();
  sai_e.fechar();
  err_e.fechar();
  for (int fd : {ent_e.get(), sai_l.get(), err_l.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  const Relogio::time_point prazo = Relogio::now() + programa.limite_de_tempo;
  bool morto = false;
  const auto matar = [&] {
    if (!morto) ::kill(pid, SIGKILL);
    morto = true;
  };
  SaidaDoTrabalhador s;
  // The answer as it comes: in memory up to its cap, then in the file.
  AcumuladorDeBytes resposta(programa.maximo_na_memoria, programa.pasta_temporaria);
  // An edit answers a document about the size of its request: room for
  // that and a quarter more is set aside (only what arrives is mapped), so
  // that a long answer is not copied again each time its buffer would have
  // grown.
  const std::uint64_t pedido = cabeca.size() + corpo.size();
  resposta.reservar(std::min<std::uint64_t>(pedido + pedido / 4, programa.maximo_da_resposta));
  {
    SemSigpipe sem_sigpipe;
    std::size_t escrito = 0;
    const std::size_t total = cabeca.size() + corpo.size();
    bool emprestar = true;
    std::uint8_t buffer[65536];
    while (sai_l.get() >= 0 || err_l.get() >= 0) {
      if (Relogio::now() >= prazo) {
        s.passou_do_tempo = true;
        matar();
        break;
      }
      pollfd fds[3];
      nfds_t n = 0;
      int i_ent = -1, i_sai = -1, i_err = -1;
      if (ent_e.get() >= 0) {
        i_ent = static_cast<int>(n);
        fds[n++] = {ent_e.get(), POLLOUT, 0};
      }
      if (sai_l.get() >= 0) {
        i_sai = static_cast<int>(n);
        fds[n++] = {sai_l.get(), POLLIN, 0};
      }
      if (err_l.get() >= 0) {
        i_err = static_cast<int>(n);
        fds[n++] = {err_l.get(), POLLIN, 0};
      }
      if (::poll(fds, n, espera_ate(prazo)) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (i_ent >= 0 && fds[i_ent].revents != 0) {
        const bool na_cabeca = escrito < cabeca.size();
        const std::uint8_t* p = na_cabeca ? cabeca.data() + escrito : corpo.data() + (escrito - cabeca.size());
        const std::size_t resta = na_cabeca ? cabeca.size() - escrito : total - escrito;
        const std::span<const std::uint8_t> parte(p, std::min<std::size_t>(resta, 1 << 20));
        ssize_t w = 0;
        if (emprestar && !parte.empty()) {
          // The request's own pages go into the pipe. The head and the
          // body stay as they are until this call returns, and by then the
          // worker is gone, and with it the only reader of the pipe.
          const auto dado = base::lend_to_pipe(ent_e.get(), parte, false);
          if (dado) {
            w = static_cast<ssize_t>(*dado);
          } else if (dado.error() == std::errc::resource_unavailable_try_again || dado.error() == std::errc::broken_pipe) {
            w = -1;
            errno = dado.error().value();
          } else {
            emprestar = false;  // copied from here on
          }
        }
        if (!emprestar && !parte.empty()) w = ::write(ent_e.get(), parte.data(), parte.size());
        if (w > 0) escrito += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || escrito == total) ent_e.fechar();
      }
      // Reads what is there: the count, 0 at the end (the stream is then
      // closed), -1 when nothing came.
      const auto ler = [&](int idx, Descritor& fd) -> ssize_t {
        if (idx < 0 || fds[idx].revents == 0) return -1;
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) fd.fechar();
        return got;
      };
      // The answer is read straight into its buffer, as much as the pipe
      // holds at a time, and one byte past its cap at most.
      if (i_sai >= 0 && fds[i_sai].revents != 0) {
        const std::uint64_t cabe = programa.maximo_da_resposta - resposta.tamanho();
        const std::size_t quer = cabe >= (std::uint64_t{1} << 20) ? std::size_t{1} << 20 : static_cast<std::size_t>(cabe) + 1;
        const ssize_t got = resposta.ler_de(sai_l.get(), quer);
        if (resposta.falhou()) {
          matar();
          sai_l.fechar();
        } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          sai_l.fechar();
        } else if (resposta.tamanho() > programa.maximo_da_resposta) {
          // Nothing of a cut answer is ever taken as the answer.
          s.passou_da_resposta = true;
          resposta.descartar();
          matar();
          sai_l.fechar();
        }
      }
      if (const ssize_t got = ler(i_err, err_l); got > 0 && s.erros.size() < maximo_dos_erros) {
        s.erros.append(reinterpret_cast<const char*>(buffer),
                       std::min(static_cast<std::size_t>(got), maximo_dos_erros - s.erros.size()));
      }
    }
    ent_e.fechar();
  }
  // A spooled answer that could not be written or read back fails as one
  // over its cap: nothing of it is taken.
  if (!s.passou_da_resposta) {
    auto guardada = resposta.terminar();
    if (guardada) {
      s.saida = std::move(*guardada);
    } else {
      s.passou_da_resposta = true;
    }
  }
  // A worker that closed its outputs and goes on running gets the rest of its
  // time, then is killed.
  if (!esperar_saida(pid, prazo)) {
    s.passou_do_tempo = true;
    matar();
  }
  int status = 0;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  trabalhadores.terminou(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.status = status;
  return s;
}

}  // namespace tolvanesk::shell
