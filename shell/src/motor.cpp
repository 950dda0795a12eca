#include "tolvanesk-shell/motor.hpp"

#include "tolvanesk-motor/motor_error.hpp"
#include "tolvanesk-motor/operation.hpp"

#include "base/utf8.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

extern char** environ;

namespace tolvanesk::shell {

namespace {

namespace m = tolvanesk::motor;

template <typename T>
std::expected<std::vector<T>, std::string> ler_tamanhos(std::string_view texto, std::string_view erro) {
  std::vector<T> out;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t virgula = texto.find(',', inicio);
    const std::string peca = aparar(texto.substr(inicio, virgula == std::string_view::npos ? std::string_view::npos
                                                                                            : virgula - inicio));
    std::string_view p = peca;
    if (p.starts_with('+')) p.remove_prefix(1);
    if (p.empty()) return std::unexpected(std::string(erro));
    for (char c : p) {
      if (c < '0' || c > '9') return std::unexpected(std::string(erro));
    }
    T v = 0;
    const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return std::unexpected(std::string(erro));
    out.push_back(v);
    if (virgula == std::string_view::npos) break;
    inicio = virgula + 1;
  }
  return out;
}

std::string linha(const m::MotorError& e) { return m::motor_error_line(e); }

std::string recusa_de_opcoes(std::string texto) { return linha(m::option_error_from_string(std::move(texto))); }

std::size_t minimo_de_arquivos(m::Operation op) {
  if (op == m::Operation::Juntar || op == m::Operation::Substituir) return 2;
  if (op == m::Operation::Recursos) return 0;
  return 1;
}

// Arrays and objects nested deeper than the limit, strings skipped: such
// options are refused before the recursive reader sees them.
bool aninha_demais(std::string_view texto, std::size_t limite) {
  std::size_t fundo = 0;
  bool em_texto = false, escape = false;
  for (char c : texto) {
    if (em_texto) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        em_texto = false;
      }
      continue;
    }
    if (c == '"') {
      em_texto = true;
    } else if (c == '[' || c == '{') {
      if (++fundo > limite) return true;
    } else if ((c == ']' || c == '}') && fundo > 0) {
      --fundo;
    }
  }
  return false;
}

constexpr std::size_t fundo_maximo_das_opcoes = 128;

std::string falha_do_motor(std::string_view texto) { return linha(m::motor_error(m::MotorErrorKind::Falhou, std::string(texto))); }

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

struct Saida {
  int status = 0;
  std::vector<std::uint8_t> saida;
  std::string erros;
};

constexpr std::size_t maximo_da_saida = std::size_t{8} << 30;
constexpr std::size_t maximo_dos_erros = std::size_t{1} << 20;

std::expected<Saida, std::string> rodar_trabalhador(const ProgramaDoMotor& programa, std::span<const std::uint8_t> cabeca,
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
  pid_t pid = 0;
  const int r = posix_spawn(&pid, caminho.c_str(), &acoes, &atributos, argv, envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) return std::unexpected("não deu para iniciar o motor: " + std::string(std::strerror(r)));
  ent_l.fechar();
  sai_e.fechar();
  err_e.fechar();
  for (int fd : {ent_e.get(), sai_l.get(), err_l.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  Saida s;
  {
    SemSigpipe sem_sigpipe;
    std::size_t escrito = 0;
    const std::size_t total = cabeca.size() + corpo.size();
    bool lendo_saida = true, lendo_erros = true;
    std::uint8_t buffer[65536];
    while (lendo_saida || lendo_erros) {
      pollfd fds[3];
      nfds_t n = 0;
      int i_ent = -1, i_sai = -1, i_err = -1;
      if (ent_e.get() >= 0) {
        i_ent = static_cast<int>(n);
        fds[n++] = {ent_e.get(), POLLOUT, 0};
      }
      if (lendo_saida) {
        i_sai = static_cast<int>(n);
        fds[n++] = {sai_l.get(), POLLIN, 0};
      }
      if (lendo_erros) {
        i_err = static_cast<int>(n);
        fds[n++] = {err_l.get(), POLLIN, 0};
      }
      if (::poll(fds, n, -1) < 0) {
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
      auto ler = [&](int idx, int fd, bool& lendo, auto&& guardar) {
        if (idx < 0 || fds[idx].revents == 0) return;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
          guardar(static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          lendo = false;
        }
      };
      ler(i_sai, sai_l.get(), lendo_saida, [&](std::size_t got) {
        if (s.saida.size() + got <= maximo_da_saida) s.saida.insert(s.saida.end(), buffer, buffer + got);
      });
      ler(i_err, err_l.get(), lendo_erros, [&](std::size_t got) {
        if (s.erros.size() + got <= maximo_dos_erros) s.erros.append(reinterpret_cast<const char*>(buffer), got);
      });
    }
    ent_e.fechar();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.status = status;
  return s;
}

// The worker's own lines go on to the shell's standard error, except its log
// line of the operation, which the shell writes itself.
void repassar_erros(std::string_view erros) {
  std::string out;
  std::size_t inicio = 0;
  while (inicio < erros.size()) {
    std::size_t fim = erros.find('\n', inicio);
    if (fim == std::string_view::npos) fim = erros.size();
    const std::string_view l = erros.substr(inicio, fim - inicio);
    if (!l.starts_with("[tolvanesk] ")) {
      out += l;
      out += '\n';
    }
    inicio = fim + 1;
  }
  if (!out.empty()) std::fputs(out.c_str(), stderr);
}

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> ler_tamanhos_32(std::string_view texto) {
  return ler_tamanhos<std::uint32_t>(texto, "opcoes: tamanhos inválidos");
}

std::expected<std::vector<std::uint64_t>, std::string> ler_tamanhos_64(std::string_view texto) {
  return ler_tamanhos<std::uint64_t>(texto, "Tamanhos inválidos");
}

std::expected<std::variant<TrabalhoDoMotor, PedidoDoLeitor>, std::string> preparar_motor(
    std::optional<std::span<const std::uint8_t>> corpo, const Cabecalhos& cabecalhos) {
  if (corpo && corpo->empty()) corpo.reset();
  const auto nome = cabecalho(cabecalhos, "x-tolvanesk-operacao");
  if (!nome) return std::unexpected(std::string("opcoes: operação desconhecida"));
  const auto op = m::operation_by_name(aparar(*nome));
  if (!op) return std::unexpected(std::string("opcoes: operação desconhecida"));
  const auto indice = static_cast<std::uint8_t>(*op);
  if (corpo) {
    if (corpo->size() > maximo_do_corpo) return std::unexpected(std::string("grande-demais: arquivos grandes demais"));
    const auto lista = cabecalho(cabecalhos, "x-tolvanesk-tamanhos");
    if (!lista) return std::unexpected(std::string("opcoes: sem os tamanhos"));
    auto tamanhos = ler_tamanhos_32(*lista);
    if (!tamanhos) return std::unexpected(tamanhos.error());
    if (tamanhos->size() <= minimo_de_arquivos(*op)) return std::unexpected(std::string("opcoes: sem o PDF"));
    const std::uint32_t das_opcoes = tamanhos->front();
    if (corpo->size() < das_opcoes) return std::unexpected(std::string("opcoes: tamanhos inválidos"));
    const std::string_view texto(reinterpret_cast<const char*>(corpo->data()), das_opcoes);
    if (!base::is_valid_utf8(texto)) return std::unexpected(std::string("opcoes: as opções não são texto"));
    TrabalhoDoMotor t;
    t.operacao = indice;
    t.opcoes = std::string(texto);
    t.entradas.assign(corpo->begin() + das_opcoes, corpo->end());
    t.tamanhos.assign(tamanhos->begin() + 1, tamanhos->end());
    return t;
  }
  PedidoDoLeitor p;
  p.operacao = indice;
  if (const auto opcoes = cabecalho(cabecalhos, "x-tolvanesk-opcoes")) p.opcoes = decodificar_cabecalho(*opcoes);
  const auto chave = cabecalho(cabecalhos, "x-tolvanesk-arquivo");
  if (!chave) return std::unexpected(std::string("opcoes: sem o PDF"));
  p.chave = std::string(*chave);
  return p;
}

std::expected<TrabalhoDoMotor, std::string> trabalho_do_leitor(PedidoDoLeitor pedido, std::vector<std::uint8_t> bytes) {
  if (bytes.size() > maximo_do_arquivo_do_leitor) return std::unexpected(std::string("grande-demais: arquivo grande demais"));
  TrabalhoDoMotor t;
  t.operacao = pedido.operacao;
  t.opcoes = std::move(pedido.opcoes);
  t.tamanhos = {static_cast<std::uint32_t>(bytes.size())};
  t.entradas = std::move(bytes);
  return t;
}

bool tem_assinatura_pdf(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t marca[] = {'%', 'P', 'D', 'F', '-'};
  for (std::size_t i = 0; i < 1024 && i + 5 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, marca, 5) == 0) return true;
  }
  return false;
}

std::expected<void, std::string> checar_trabalho(const TrabalhoDoMotor& t) {
  const auto op = static_cast<m::Operation>(t.operacao);
  const std::string por_pedido = recusa_de_opcoes("de 1 a " + std::to_string(maximo_de_entradas) + " PDFs por pedido");
  // Split by the sizes: the inputs are views into the one buffer.
  std::vector<std::span<const std::uint8_t>> entradas;
  if (t.tamanhos.empty()) {
    if (!t.entradas.empty()) return std::unexpected(por_pedido);
  } else {
    if (t.tamanhos.size() > maximo_de_entradas) return std::unexpected(por_pedido);
    std::size_t inicio = 0;
    for (std::uint32_t tamanho : t.tamanhos) {
      if (tamanho > t.entradas.size() - inicio) {
        return std::unexpected(recusa_de_opcoes("os tamanhos não batem com o corpo"));
      }
      entradas.push_back(std::span(t.entradas).subspan(inicio, tamanho));
      inicio += tamanho;
    }
    if (inicio != t.entradas.size()) return std::unexpected(recusa_de_opcoes("os tamanhos não batem com o corpo"));
  }
  const m::InputBounds limites = m::operation_input_bounds(op);
  const std::string nome(m::operation_name(op));
  if (entradas.size() < limites.fewest || entradas.size() > limites.most) {
    if (limites.fewest == limites.most) {
      return std::unexpected(recusa_de_opcoes(nome + " recebe " + std::to_string(limites.fewest) + " PDF(s), não " +
                                              std::to_string(entradas.size())));
    }
    return std::unexpected(recusa_de_opcoes(nome + " recebe de " + std::to_string(limites.fewest) + " a " +
                                            std::to_string(limites.most) + " PDFs, não " +
                                            std::to_string(entradas.size())));
  }
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    if (entradas[i].size() > maximo_por_entrada) return std::unexpected(linha(m::motor_error(m::MotorErrorKind::GrandeDemais)));
    if (m::operation_checks_pdf_signature(op, i) && !tem_assinatura_pdf(entradas[i])) {
      return std::unexpected(linha(m::motor_error(m::MotorErrorKind::NaoEPdf)));
    }
  }
  if (!aparar(t.opcoes).empty()) {
    if (aninha_demais(t.opcoes, fundo_maximo_das_opcoes)) {
      return std::unexpected(recusa_de_opcoes("as opções não são JSON: arrays and objects nest deeper than " +
                                              std::to_string(fundo_maximo_das_opcoes) + " levels"));
    }
    nlohmann::json valor;
    try {
      valor = nlohmann::json::parse(t.opcoes);
    } catch (const nlohmann::json::exception& e) {
      std::string_view o_que = e.what();
      if (o_que.starts_with("[json.exception.")) {
        const std::size_t fecha = o_que.find("] ");
        if (fecha != std::string_view::npos) o_que.remove_prefix(fecha + 2);
      }
      return std::unexpected(recusa_de_opcoes("as opções não são JSON: " + std::string(o_que)));
    }
    if (!valor.is_object()) return std::unexpected(recusa_de_opcoes("as opções precisam ser um objeto JSON"));
  }
  return {};
}

std::filesystem::path motor_ao_lado_do_programa() {
  std::error_code ec;
  const std::filesystem::path eu = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : eu.parent_path()) / "tolvanesk-motor";
}

std::expected<std::vector<std::uint8_t>, std::string> motor_executar_task(const TrabalhoDoMotor& t,
                                                                          const ProgramaDoMotor& programa) {
  const auto inicio = std::chrono::steady_clock::now();
  if (auto ok = checar_trabalho(t); !ok) return std::unexpected(ok.error());
  const auto op = static_cast<m::Operation>(t.operacao);
  // The worker's request: u32 LE header length, the JSON header, the files.
  nlohmann::json h = {{"operacao", std::string(m::operation_name(op))},
                      {"opcoes", base::utf8_lossy(t.opcoes)},
                      {"tamanhos", t.tamanhos}};
  const std::string texto = h.dump();
  std::vector<std::uint8_t> cabeca;
  cabeca.reserve(4 + texto.size());
  const auto n = static_cast<std::uint32_t>(texto.size());
  for (int i = 0; i < 4; ++i) cabeca.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  for (const char c : texto) cabeca.push_back(static_cast<std::uint8_t>(c));
  auto s = rodar_trabalhador(programa, cabeca, t.entradas);
  if (!s) return std::unexpected(falha_do_motor(s.error()));
  repassar_erros(s->erros);
  if (WIFEXITED(s->status) && WEXITSTATUS(s->status) == 0 && ler_resposta(s->saida)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    const std::string log = "[tolvanesk] " + std::string(m::operation_name(op)) + " em " + std::to_string(ms.count()) + " ms\n";
    std::fputs(log.c_str(), stderr);
    return std::move(s->saida);
  }
  if (WIFEXITED(s->status) && WEXITSTATUS(s->status) == 2 && !s->saida.empty()) {
    return std::unexpected(base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(s->saida.data()), s->saida.size())));
  }
  // Killed by a signal, or an answer that is not one: the engine crashed.
  return std::unexpected(falha_do_motor("erro inesperado no motor"));
}

std::optional<RespostaDoMotor> ler_resposta(std::span<const std::uint8_t> resposta) {
  if (resposta.size() < 4) return std::nullopt;
  const std::uint32_t n = static_cast<std::uint32_t>(resposta[0]) | (static_cast<std::uint32_t>(resposta[1]) << 8) |
                          (static_cast<std::uint32_t>(resposta[2]) << 16) | (static_cast<std::uint32_t>(resposta[3]) << 24);
  if (n > resposta.size() - 4) return std::nullopt;
  RespostaDoMotor r;
  r.relatorio.assign(reinterpret_cast<const char*>(resposta.data() + 4), n);
  r.pdf = resposta.subspan(4 + static_cast<std::size_t>(n));
  return r;
}

}  // namespace tolvanesk::shell
