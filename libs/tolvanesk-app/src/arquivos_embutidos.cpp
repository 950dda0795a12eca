/*
 * Reads the packed blob in place. sobre checks the header, the table sizes and the entry offsets
 * once, and the later reads dereference their results on the strength of those checks. A lookup
 * hashes the path to a bucket, hashes it again with that bucket's displacement to a slot, and
 * accepts the entry there when its stored path matches. obter_arquivo then decompresses into a
 * fresh buffer, whereas entrada and listar_arquivos hand out views into the blob.
 */
#include "tolvanesk-app/arquivos_embutidos.hpp"

#include "bytes_le.hpp"
#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace tolvanesk::app {

namespace {

constexpr std::size_t cabecalho = 24;
constexpr std::size_t tamanho_da_entrada = 40;

}  // namespace

std::optional<ArquivosEmbutidos> ArquivosEmbutidos::sobre(std::span<const std::uint8_t> pacote) {
  // The size test comes first: it keeps the memcmp and the four header reads below inside the
  // blob.
  if (pacote.size() < cabecalho || std::memcmp(pacote.data(), magia_do_pacote.data(), 8) != 0) return std::nullopt;
  if (le::read_u32(pacote, 8) != versao_do_pacote) return std::nullopt;
  const std::uint64_t n = *le::read_u32(pacote, 12);
  const std::uint64_t b = *le::read_u32(pacote, 16);
  const std::uint64_t s = *le::read_u32(pacote, 20);
  // Both counts are divisors in indice_de, so zero must be refused here even for a pack with no
  // entries.
  if (b == 0 || s == 0) return std::nullopt;
  // Every count is below 2^32, so these sums cannot overflow 64 bits.
  const std::uint64_t fim_da_tabela = cabecalho + 4 * b + 4 * s + tamanho_da_entrada * n;
  if (fim_da_tabela > pacote.size()) return std::nullopt;
  ArquivosEmbutidos t;
  t.pacote_ = pacote;
  t.quantidade_ = static_cast<std::size_t>(n);
  t.baldes_ = static_cast<std::size_t>(b);
  t.posicoes_ = static_cast<std::size_t>(s);
  // Every entry's path and data must lie inside the blob.
  for (std::size_t i = 0; i < t.quantidade_; ++i) {
    const std::size_t em = cabecalho + 4 * t.baldes_ + 4 * t.posicoes_ + i * tamanho_da_entrada;
    // Pair 0 is the path (offset at +0, length at +8), pair 1 the data (+16 and +24).
    for (std::size_t par = 0; par < 2; ++par) {
      const std::uint64_t inicio = *le::read_u64(pacote, em + 16 * par);
      const std::uint64_t tamanho = *le::read_u64(pacote, em + 16 * par + 8);
      // Subtracting after the first test avoids inicio + tamanho, which could wrap around 64 bits
      // and pass.
      if (inicio > pacote.size() || tamanho > pacote.size() - inicio) return std::nullopt;
    }
  }
  return t;
}

ArquivoGuardado ArquivosEmbutidos::entrada(std::size_t i) const {
  const std::size_t em = cabecalho + 4 * baldes_ + 4 * posicoes_ + i * tamanho_da_entrada;
  const auto inicio_do_caminho = static_cast<std::size_t>(*le::read_u64(pacote_, em));
  const auto tamanho_do_caminho = static_cast<std::size_t>(*le::read_u64(pacote_, em + 8));
  const auto inicio_dos_dados = static_cast<std::size_t>(*le::read_u64(pacote_, em + 16));
  const auto tamanho_dos_dados = static_cast<std::size_t>(*le::read_u64(pacote_, em + 24));
  ArquivoGuardado a;
  a.caminho = std::string_view(reinterpret_cast<const char*>(pacote_.data() + inicio_do_caminho), tamanho_do_caminho);
  a.guardado = pacote_.subspan(inicio_dos_dados, tamanho_dos_dados);
  a.tamanho = *le::read_u64(pacote_, em + 32);
  return a;
}

std::optional<std::size_t> ArquivosEmbutidos::indice_de(std::string_view caminho) const {
  if (quantidade_ == 0) return std::nullopt;
  const std::size_t balde = static_cast<std::size_t>(hash_do_caminho(caminho, 0) % baldes_);
  const std::uint32_t d = *le::read_u32(pacote_, cabecalho + 4 * balde);
  const std::size_t posicao = static_cast<std::size_t>(hash_do_caminho(caminho, d) % posicoes_);
  const std::uint32_t i = *le::read_u32(pacote_, cabecalho + 4 * baldes_ + 4 * posicao);
  // sobre does not look at slot values, so the index is bounded here before entrada uses it.
  if (i == posicao_livre || i >= quantidade_) return std::nullopt;
  // An unknown path also hashes to some slot, often an occupied one; the full comparison is what
  // rejects it.
  if (entrada(i).caminho != caminho) return std::nullopt;
  return i;
}

bool ArquivosEmbutidos::contem(std::string_view caminho) const { return indice_de(caminho).has_value(); }

std::optional<std::vector<std::uint8_t>> ArquivosEmbutidos::obter_arquivo(std::string_view caminho) const {
  const auto i = indice_de(caminho);
  if (!i) return std::nullopt;
  const ArquivoGuardado a = entrada(*i);
  // The decompressed size is our own build's figure; the decoder still writes
  // no more than it and the result must fill it exactly.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(a.tamanho));
  std::size_t escrito = out.size();
  // escrito goes in as the buffer's capacity and comes out as the bytes written. A stream that
  // fails to decode gives the caller the same empty result as a missing path.
  if (BrotliDecoderDecompress(a.guardado.size(), a.guardado.data(), &escrito, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      escrito != out.size()) {
    return std::nullopt;
  }
  return out;
}

std::vector<ArquivoGuardado> ArquivosEmbutidos::listar_arquivos() const {
  std::vector<ArquivoGuardado> out;
  out.reserve(quantidade_);
  for (std::size_t i = 0; i < quantidade_; ++i) out.push_back(entrada(i));
  return out;
}

std::vector<HashDeCsp> ArquivosEmbutidos::hashes_de_csp(std::string_view) const { return {}; }

}  // namespace tolvanesk::app
