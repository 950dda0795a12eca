#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Whole files read within a limit, and files the user will open again saved
// so that they hold either their old content or the whole new one.
namespace tolvanesk::shell {

// The system's error in the program's words, for the common ones a person
// meets (no space, no permission, a read-only disk, a file too large, not
// found); any other in the system's own text.
std::string texto_do_erro(int erro);

// ---- saving ----

// What the temporary sibling's name ends with.
inline constexpr std::string_view sufixo_salvando = ".tolvanesk-salvando";

// The temporary sibling of a target: its name with ".tolvanesk-salvando"
// appended, in the same folder. A name that would pass the 255 bytes of a
// file name keeps a prefix cut at a character boundary, then "-", 8 hex
// digits of a hash of the whole name, then the suffix.
std::filesystem::path caminho_temporario(const std::filesystem::path& alvo);

// Writes the bytes to `alvo` through its temporary sibling, as
// base::replace_file_bytes does with each step flushed (the sibling with
// fsync, the folder after the rename), a folder that takes no new file
// refused, and the sibling at caminho_temporario's name:
//   0. the target is resolved: every symbolic link on the way is followed
//      (the link stays a link and the file it names changes), and the
//      folder is made real, so the sibling sits beside the file itself;
//      with Ligacoes::Substituir (the program's own files: a link there was
//      planted, and a secret must not go where it points) a link at the
//      target, or anything else there but a folder, is replaced by the file
//      instead; with Seguir a pipe or a device is written into, and a file
//      the user may not write is refused;
//   1. a leftover at the sibling's name (a file, a link, anything but a
//      folder) is removed; nothing at that name is ever opened or followed;
//   2. the sibling is created with O_CREAT|O_EXCL|O_NOFOLLOW at 0600, given
//      the target's owner, group and extended attributes where the user
//      may set them, then `modo` when one is passed, else the target's
//      permission bits, else (no target) 0666 less the process's umask;
//   3. the bytes are written and flushed to the disk (fsync);
//   4. the sibling is renamed over the target, and the folder is flushed;
//      a target with other hard links, or whose owner or group the sibling
//      cannot be given, is instead rewritten in place after the sibling is
//      flushed, so that all its names keep one file of its owner (should
//      that rewrite fail, the answer names the sibling that holds the whole
//      new content).
// A failure leaves the target as it was, removes the sibling, and answers
// "Não deu para salvar: " and the system's text of the step that failed.
// Runs on the caller's thread; two saves of one target must not overlap
// (TravasDeSalvamento keeps them apart).
enum class Ligacoes : std::uint8_t { Seguir, Substituir };
std::expected<void, std::string> temp_sibling_path(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> modo = std::nullopt,
                                                   Ligacoes ligacoes = Ligacoes::Seguir);

// Writes the bytes as a new file of the folder named `nome`, or its first
// free numbered variant, and answers the path (base::write_new_file_bytes,
// flushed as temp_sibling_path flushes): the sibling is published with a rename that never replaces (RENAME_NOREPLACE, or a hard
// link where the file system lacks it), moving to the next variant when
// something took the name meanwhile. Nothing that exists is replaced.
std::expected<std::filesystem::path, std::string> salvar_com_nome_livre(const std::filesystem::path& pasta,
                                                                        std::string_view nome,
                                                                        std::span<const std::uint8_t> bytes);

// One lock per target path, so that saves of one file run one at a time;
// saves of different files run side by side. Paths are compared made
// absolute and lexically normal ("a//b" and "a/./b" are "a/b").
class TravasDeSalvamento {
 public:
  TravasDeSalvamento() = default;
  TravasDeSalvamento(const TravasDeSalvamento&) = delete;
  TravasDeSalvamento& operator=(const TravasDeSalvamento&) = delete;

  // Holds the target's lock while it lives.
  class Guarda {
   public:
    Guarda(Guarda&& o) noexcept;
    Guarda& operator=(Guarda&&) = delete;
    ~Guarda();

   private:
    friend class TravasDeSalvamento;
    Guarda(TravasDeSalvamento* dono, std::string chave);
    TravasDeSalvamento* dono_ = nullptr;
    std::string chave_;
  };

  // Waits until no other save of the target runs.
  Guarda travar(const std::filesystem::path& alvo);

  // temp_sibling_path under the target's lock.
  std::expected<void, std::string> salvar(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                          std::optional<mode_t> modo = std::nullopt);

  // salvar_com_nome_livre under the lock of the first name.
  std::expected<std::filesystem::path, std::string> salvar_livre(const std::filesystem::path& pasta, std::string_view nome,
                                                                 std::span<const std::uint8_t> bytes);

 private:
  struct Entrada;
  void soltar(const std::string& chave);

  std::mutex trava_;
  std::map<std::string, std::shared_ptr<Entrada>> entradas_;
};

// Creates the folder and the missing ones above it at 0700, and makes the
// folder itself (or the folder a link of the user's names) 0700: the
// program's data is the user's alone. The system's error, if any.
std::error_code criar_pasta_privada(const std::filesystem::path& pasta);

// ---- reading ----

struct FalhaDeLeitura {
  enum class Tipo : std::uint8_t { Abrir, Grande };
  Tipo tipo = Tipo::Abrir;
  std::string texto;  // Abrir: the system's text
};

// The whole file, of at most `limite` bytes: a larger file (by its size, or
// by what arrives, should it grow after its size was read) is Grande and is
// never read beyond limite + 1 bytes. Anything but a regular file is not
// opened for reading ("não é um arquivo comum"); a FIFO never blocks.
std::expected<std::vector<std::uint8_t>, FalhaDeLeitura> ler_arquivo_limitado(const std::filesystem::path& caminho,
                                                                              std::uint64_t limite);

// Writes all of `bytes` to `fd`: 0, or the errno of the first failing write.
int gravar_tudo(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::shell
