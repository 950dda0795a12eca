#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The embedded front end: files by absolute path, each stored as one brotli
// stream, found through a perfect-hash table computed when the program is
// built. The table is a view over one packed blob that lives in the
// executable; nothing is built at start-up.
namespace tolvanesk::app {

// A hash that the content security policy of one page accepts.
struct HashDeCsp {
  enum class Tipo : std::uint8_t { Script, Estilo };
  Tipo tipo = Tipo::Script;
  // The source expression, quotes included ("'sha256-…'").
  std::string fonte;
};

// One entry as stored.
struct ArquivoGuardado {
  std::string_view caminho;
  std::span<const std::uint8_t> guardado;  // brotli stream
  std::uint64_t tamanho = 0;               // bytes once decompressed
};

class ArquivosEmbutidos {
 public:
  // The table over a packed blob (see pacote_de_ativos.hpp); nothing when the
  // blob is not a well-formed pack. The blob must outlive the table.
  static std::optional<ArquivosEmbutidos> sobre(std::span<const std::uint8_t> pacote);

  // The decompressed bytes of the entry whose path is exactly `caminho`;
  // nothing when there is none. Decompresses anew on every call.
  std::optional<std::vector<std::uint8_t>> obter_arquivo(std::string_view caminho) const;

  // Whether an entry has exactly this path (no decompression).
  bool contem(std::string_view caminho) const;

  // Every entry in table order, still compressed.
  std::vector<ArquivoGuardado> listar_arquivos() const;

  // The global hashes followed by the page's own: none in this program.
  std::vector<HashDeCsp> hashes_de_csp(std::string_view caminho) const;

  std::size_t quantidade() const { return quantidade_; }

 private:
  ArquivosEmbutidos() = default;
  std::optional<std::size_t> indice_de(std::string_view caminho) const;
  ArquivoGuardado entrada(std::size_t i) const;

  std::span<const std::uint8_t> pacote_;
  std::size_t quantidade_ = 0;
  std::size_t baldes_ = 0;
  std::size_t posicoes_ = 0;
};

}  // namespace tolvanesk::app
