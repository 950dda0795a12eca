#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Engine worker processes: started one per request with the request on
// their standard input, watched for their answer size and their time, and
// killed at shutdown.
namespace tolvanesk::shell {

// The memory a worker may map (RLIMIT_AS) unless the settings say
// otherwise: 3 GiB. Builds with AddressSanitizer set none, since the
// sanitizer alone maps terabytes of shadow.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t limite_de_memoria_padrao = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::uint64_t limite_de_memoria_padrao = 0;
#else
inline constexpr std::uint64_t limite_de_memoria_padrao = std::uint64_t{3} << 30;
#endif
#else
inline constexpr std::uint64_t limite_de_memoria_padrao = std::uint64_t{3} << 30;
#endif

// How the engine worker is started and how far it may go. The worker reads
// hostile files, so it starts with little of the shell: an environment of
// the locale, the font, LibreOffice and engine settings and the sanitizer
// options alone (none of the display, the session bus or the home folder),
// no descriptor but its three pipes, PR_SET_NO_NEW_PRIVS, no core file, and
// the memory and processor limits below. A worker killed by a limit fails
// as a crash does.
struct ProgramaDoMotor {
  std::filesystem::path caminho;
  // Extra environment entries ("NAME=value") for the worker.
  std::vector<std::string> ambiente;
  // A worker still running after this long is killed.
  std::chrono::milliseconds limite_de_tempo = std::chrono::minutes(10);
  // RLIMIT_AS in bytes; 0 sets none.
  std::uint64_t limite_de_memoria = limite_de_memoria_padrao;
  // RLIMIT_CPU: processor seconds the worker may use (SIGXCPU, then a kill
  // a few seconds later).
  std::chrono::seconds limite_de_processador = std::chrono::minutes(10);
  // The most bytes of standard output a worker may write: an answer (report
  // and PDF) of more is killed as a failure.
  std::uint64_t maximo_da_resposta = std::uint64_t{4} << 30;
  // Of those, the most held in the shell's memory: the rest of a larger
  // answer goes, with what came before, to an unlinked file in
  // `pasta_temporaria` (the program sets the user's cache folder, which is
  // on disk where /tmp may be memory), else in the system's temporary folder.
  std::uint64_t maximo_na_memoria = std::uint64_t{1} << 30;
  std::filesystem::path pasta_temporaria;
};

// The bytes of an answer: in memory, or those of an unlinked temporary file
// mapped read-only, which the page cache holds rather than the heap. Copies
// of a mapped answer share the one mapping.
class BytesDaResposta {
 public:
  BytesDaResposta() = default;
  BytesDaResposta(std::vector<std::uint8_t> bytes) : memoria_(std::move(bytes)) {}  // NOLINT(google-explicit-constructor)

  // Maps the first `tamanho` bytes of the file `fd`, which it closes.
  static std::expected<BytesDaResposta, std::string> mapear(int fd, std::size_t tamanho);

  std::span<const std::uint8_t> bytes() const {
    if (mapa_) return {mapa_.get() + inicio_, tamanho_ - inicio_};
    return memoria_;
  }
  std::size_t size() const { return bytes().size(); }
  bool no_disco() const { return mapa_ != nullptr; }
  // Leaves out the first `n` bytes (all of them when there are fewer).
  void descartar_inicio(std::size_t n);

 private:
  std::vector<std::uint8_t> memoria_;
  std::shared_ptr<const std::uint8_t> mapa_;
  std::size_t tamanho_ = 0;
  std::size_t inicio_ = 0;
};

// The workers running now. Once closed, none starts and those still running
// are killed; each is reaped by the thread that started it.
class TrabalhadoresDoMotor {
 public:
  TrabalhadoresDoMotor() = default;
  TrabalhadoresDoMotor(const TrabalhadoresDoMotor&) = delete;
  TrabalhadoresDoMotor& operator=(const TrabalhadoresDoMotor&) = delete;

  // Kills every running worker and lets no new one start.
  void encerrar();
  bool encerrado() const;

  // Starts `iniciar` (which answers the new process, or -1) under the lock,
  // unless the set is closed, and counts the process as running.
  template <typename F>
  pid_t iniciar_com(F&& iniciar) {
    std::lock_guard trava(trava_);
    if (encerrado_) return -1;
    const pid_t pid = iniciar();
    if (pid > 0) vivos_.insert(pid);
    return pid;
  }

  // The process has exited (it is not yet reaped): it is no longer killed.
  void terminou(pid_t pid);

 private:
  mutable std::mutex trava_;
  bool encerrado_ = false;
  std::set<pid_t> vivos_;
};

// What a worker left behind.
struct SaidaDoTrabalhador {
  int status = 0;  // as waitpid reports it
  BytesDaResposta saida;
  std::string erros;  // standard error, its first MiB
  bool passou_do_tempo = false;
  bool passou_da_resposta = false;
};

// Whether an entry of the shell's environment ("NAME=value") is passed on
// to the worker.
bool passa_ao_trabalhador(std::string_view entrada);

// Runs one worker: writes the head and the body to its standard input while
// reading both of its outputs. Fails (with the system's text) when it cannot
// start, or when the set is closed.
std::expected<SaidaDoTrabalhador, std::string> rodar_trabalhador(const ProgramaDoMotor& programa,
                                                                  TrabalhadoresDoMotor& trabalhadores,
                                                                  std::span<const std::uint8_t> cabeca,
                                                                  std::span<const std::uint8_t> corpo);

}  // namespace tolvanesk::shell
