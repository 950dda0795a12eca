#pragma once

#include "tolvanesk-shell/bytes_guardados.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

// Whether the worker runs inside bubblewrap. Automatica: where bwrap is
// installed and the sandbox it makes can hold another one, which the worker
// starts itself for LibreOffice (checked once, by a probe that nests the two);
// elsewhere the worker runs without it and a log line says so.
enum class CaixaDeAreia : std::uint8_t { Automatica, Desligada };

// How the engine worker is started and how far it may go. The worker reads
// hostile files, so it starts with little of the shell: an environment of
// the locale, the font, LibreOffice and engine settings and the sanitizer
// options alone (none of the display, the session bus or the home folder),
// no descriptor but its three pipes, PR_SET_NO_NEW_PRIVS, no core file, the
// memory and processor limits below, and, where it nests, a bubblewrap
// sandbox without network, with read-only system folders, nothing of the
// home folder and a private /tmp (perfil_da_caixa). A worker killed by a
// limit fails as a crash does.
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
  // Request bodies read by the command channel keep to the same two.
  std::uint64_t maximo_na_memoria = maximo_na_memoria_padrao;
  std::filesystem::path pasta_temporaria;
  CaixaDeAreia caixa = CaixaDeAreia::Automatica;
  // The bubblewrap program; empty: the system's (/usr/bin, /bin,
  // /usr/local/bin).
  std::filesystem::path bwrap;
};

// The installed bubblewrap, or an empty path.
std::filesystem::path bwrap_do_sistema();

// The sandbox around `programa` as bwrap's arguments (after the program
// itself), ending in "--" and the program: every namespace of its own (no
// network), /usr, /etc and /opt read-only with the merged-/usr links, the
// fontconfig cache read-only, a fresh /dev and /proc, /tmp private and
// TMPDIR there, and read-only the program's own folder and the folders
// `tambem` (an AppImage's mount, a LibreOffice outside /usr). It dies with
// the shell.
std::vector<std::string> perfil_da_caixa(const std::filesystem::path& programa,
                                         const std::vector<std::filesystem::path>& tambem = {});

// The probe: whether a sandbox of that profile starts here and holds the
// sandbox the worker makes for LibreOffice (namespaces, /proc, /dev and /tmp
// of its own inside). The error is bwrap's own text.
std::expected<void, std::string> testar_caixa(const std::filesystem::path& bwrap);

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

  // Whether workers run in the sandbox of `bwrap`: its probe, made on the
  // first call and kept for the set's life; the first answer is logged.
  bool caixa_funciona(const std::filesystem::path& bwrap);

 private:
  mutable std::mutex trava_;
  bool encerrado_ = false;
  std::set<pid_t> vivos_;
  std::mutex trava_da_caixa_;
  std::optional<bool> caixa_;
};

// What a worker left behind.
struct SaidaDoTrabalhador {
  int status = 0;  // as waitpid reports it
  BytesGuardados saida;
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
