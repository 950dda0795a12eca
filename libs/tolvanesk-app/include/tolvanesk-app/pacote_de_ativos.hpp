#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The packed form of the embedded files, written by the build's packing tool
// and read by ArquivosEmbutidos. All numbers little-endian:
//
//   "TVKATIVO"                       8 bytes, magic
//   u32 version (1), u32 N entries, u32 B buckets, u32 S slots
//   B × u32                          displacement of each bucket
//   S × u32                          entry index of each slot, 0xFFFFFFFF free
//   N × { u64 path offset, u64 path length,
//         u64 data offset, u64 data length, u64 decompressed size }
//   paths and brotli streams         offsets from the start of the blob
//
// A path's bucket is hash(path, 0) mod B; its slot is hash(path, d) mod S,
// with d the bucket's displacement. Entries stand in ascending byte order of
// their paths, so equal inputs give identical packs.
namespace tolvanesk::app {

struct ArquivoParaEmpacotar {
  std::string caminho;  // absolute, "/" separated
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::string_view magia_do_pacote = "TVKATIVO";
inline constexpr std::uint32_t versao_do_pacote = 1;
inline constexpr std::uint32_t posicao_livre = 0xFFFFFFFFu;

// The hash of the perfect-hash table (SipHash-1-3 under a fixed key mixed with
// the displacement).
std::uint64_t hash_do_caminho(std::string_view caminho, std::uint32_t deslocamento);

// Compresses every file (brotli at `qualidade`, 0 to 11) and builds the pack.
// Refuses duplicate paths, paths not starting with "/", and more entries or
// bytes than the format holds.
std::expected<std::vector<std::uint8_t>, std::string> empacotar_ativos(std::vector<ArquivoParaEmpacotar> arquivos,
                                                                       int qualidade);

}  // namespace tolvanesk::app
