#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace base {
class PagesAhead;
}

// Large byte buffers that need not sit on the heap: the engine worker's
// answers and the command channel's request bodies.
namespace tolvanesk::shell {

// Of a buffer that arrives piece by piece, the most bytes held in memory:
// past it the buffer goes to an unlinked file on disk.
inline constexpr std::uint64_t maximo_na_memoria_padrao = std::uint64_t{1} << 30;

// Bytes in memory, or those of an unlinked temporary file mapped read-only,
// which the page cache holds rather than the heap. Copies of a mapped buffer
// share the one mapping.
class BytesGuardados {
 public:
  BytesGuardados() = default;
  BytesGuardados(std::vector<std::uint8_t> bytes) : memoria_(std::move(bytes)) {}  // NOLINT(google-explicit-constructor)

  // Maps the first `tamanho` bytes of the file `fd`, which it closes.
  static std::expected<BytesGuardados, std::string> mapear(int fd, std::size_t tamanho);

  std::span<const std::uint8_t> bytes() const {
    if (mapa_) return {mapa_.get() + inicio_, tamanho_ - inicio_};
    return memoria_;
  }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }
  bool no_disco() const { return mapa_ != nullptr; }
  // Leaves out the first `n` bytes (all of them when there are fewer).
  void descartar_inicio(std::size_t n);
  // The bytes as a vector of their own: those in memory moved out (the
  // buffer is then empty), a mapped file's copied.
  std::vector<std::uint8_t> tomar_vetor();

 private:
  std::vector<std::uint8_t> memoria_;
  std::shared_ptr<const std::uint8_t> mapa_;
  std::size_t tamanho_ = 0;
  std::size_t inicio_ = 0;
};

// An unlinked file, open for reading and writing, in `pasta` or else in the
// system's temporary folder: O_TMPFILE where the file system has it, else a
// named one removed at once. -1 when none can be made.
int arquivo_sem_nome(const std::filesystem::path& pasta);

// A buffer filled piece by piece: in memory up to `maximo_na_memoria`
// bytes, then, with what came before, in an unlinked file of `pasta`.
class AcumuladorDeBytes {
 public:
  AcumuladorDeBytes(std::uint64_t maximo_na_memoria, std::filesystem::path pasta);
  ~AcumuladorDeBytes();
  AcumuladorDeBytes(const AcumuladorDeBytes&) = delete;
  AcumuladorDeBytes& operator=(const AcumuladorDeBytes&) = delete;

  // Room for that many bytes in memory (never more than the memory's cap),
  // where the system grants it.
  void reservar(std::uint64_t n);
  // Adds a piece: false once the file could not be made or written, after
  // which nothing more is kept.
  bool juntar(std::span<const std::uint8_t> pedaco);
  // Reads what the descriptor has, at most `maximo` bytes, straight into the
  // buffer where it is in memory (no copy through a piece of its own): the
  // count read, 0 at the end of the stream, below 0 where the read failed
  // (errno as it left it) or the bytes could not be kept (falhou()).
  ssize_t ler_de(int fd, std::size_t maximo);
  std::uint64_t tamanho() const { return tamanho_; }
  bool falhou() const { return falhou_; }
  // The bytes as they came (the file mapped read-only), or the failure's
  // text. The accumulator is empty afterwards.
  std::expected<BytesGuardados, std::string> terminar();
  // Drops all that came.
  void descartar();

 private:
  void parar_paginas();

  std::uint64_t maximo_na_memoria_;
  std::filesystem::path pasta_;
  std::vector<std::uint8_t> memoria_;
  // The memory's room past what came, which ler_de fills: its pages are
  // mapped by a thread a little ahead of the reads (`paginas_`, over the
  // room from `paginas_de_`), and `mapeado_` is how far the reads have asked
  // for them. Stopped before the buffer moves or goes.
  std::unique_ptr<base::PagesAhead> paginas_;
  std::size_t paginas_de_ = 0;
  std::size_t mapeado_ = 0;
  int arquivo_ = -1;
  std::uint64_t tamanho_ = 0;
  bool falhou_ = false;
};

}  // namespace tolvanesk::shell
