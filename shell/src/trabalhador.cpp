#include "tolvanesk-shell/trabalhador.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

}  // namespace

std::expected<SaidaDoTrabalhador, std::string> rodar_trabalhador(const ProgramaDoMotor& programa,
                                                                  TrabalhadoresDoMotor& trabalhadores,
                                                                  std::span<const std::uint8_t> cabeca,
                                                                  std::span<const std::uint8_t> corpo) {
  int entrada[2], saida[2], erros[2];
  if (::pipe2(entrada, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor ent_l(entrada[0]), ent_e(entrada[1]);
  if (::pipe2(saida, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor sai_l(saida[0]), sai_e(saida[1]);
  if (::pipe2(erros, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Descritor err_l(erros[0]), err_e(erros[1]);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, ent_l.get(), 0);
  posix_spawn_file_actions_adddup2(&acoes, sai_e.get(), 1);
  posix_spawn_file_actions_adddup2(&acoes, err_e.get(), 2);
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t vazio, padrao;
  sigemptyset(&vazio);
  sigemptyset(&padrao);
  sigaddset(&padrao, SIGPIPE);
  posix_spawnattr_setsigmask(&atributos, &vazio);
  posix_spawnattr_setsigdefault(&atributos, &padrao);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) ambiente.emplace_back(*e);
  for (const std::string& extra : programa.ambiente) ambiente.push_back(extra);
  std::vector<char*> envp;
  for (std::string& s : ambiente) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string caminho = programa.caminho.string();
  char* argv[] = {caminho.data(), nullptr};
  int r = 0;
  const pid_t pid = trabalhadores.iniciar_com([&]() -> pid_t {
    pid_t p = 0;
    r = posix_spawn(&p, caminho.c_str(), &acoes, &atributos, argv, envp.data());
    return r == 0 ? p : -1;
  });
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&atributos);
  if (pid <= 0) {
    if (r == 0) return std::unexpected(std::string("o programa está encerrando"));
    return std::unexpected("não deu para iniciar o motor: " + std::string(std::strerror(r)));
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
  {
    SemSigpipe sem_sigpipe;
    std::size_t escrito = 0;
    const std::size_t total = cabeca.size() + corpo.size();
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
        const ssize_t w = resta == 0 ? 0 : ::write(ent_e.get(), p, std::min<std::size_t>(resta, 1 << 20));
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
      if (const ssize_t got = ler(i_sai, sai_l); got > 0) {
        if (s.saida.size() + static_cast<std::size_t>(got) > programa.maximo_da_resposta) {
          // Nothing of a cut answer is ever taken as the answer.
          s.passou_da_resposta = true;
          s.saida.clear();
          matar();
          sai_l.fechar();
        } else {
          s.saida.insert(s.saida.end(), buffer, buffer + got);
        }
      }
      if (const ssize_t got = ler(i_err, err_l); got > 0 && s.erros.size() < maximo_dos_erros) {
        s.erros.append(reinterpret_cast<const char*>(buffer),
                       std::min(static_cast<std::size_t>(got), maximo_dos_erros - s.erros.size()));
      }
    }
    ent_e.fechar();
  }
  // A worker that closed its outputs and goes on running gets the rest of its
  // time, then is killed.
  while (!saiu(pid)) {
    if (Relogio::now() >= prazo) {
      s.passou_do_tempo = true;
      matar();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
