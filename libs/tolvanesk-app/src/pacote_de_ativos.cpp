/*
 * Turns a list of files into the blob that ArquivosEmbutidos reads. empacotar_ativos sorts and
 * validates its own copy of the list, searches a displacement for each non-empty bucket so that no
 * two paths share a slot, compresses the contents, and lays out header, tables, entries and data.
 * hash_do_caminho serves both the packing and the lookup, so changing it makes existing packs
 * unreadable by path. Failures come back as text, with no partial pack.
 */
#include "tolvanesk-app/pacote_de_ativos.hpp"

#include "bytes_le.hpp"

#include "base/siphash.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvanesk::app {

namespace {

constexpr std::size_t cabecalho = 8 + 4 * 4;
constexpr std::size_t tamanho_da_entrada = 5 * 8;

std::expected<std::vector<std::uint8_t>, std::string> comprimir(std::span<const std::uint8_t> bytes, int qualidade) {
  std::size_t capacidade = BrotliEncoderMaxCompressedSize(bytes.size());
  // Brotli reports 0 when the bound does not fit in size_t; the fallback is then just a guess, and
  // compression fails if it proves too small.
  if (capacidade == 0) capacidade = bytes.size() + 1024;
  std::vector<std::uint8_t> out(capacidade);
  std::size_t escrito = out.size();
  if (BrotliEncoderCompress(qualidade, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &escrito,
                            out.data()) != BROTLI_TRUE) {
    return std::unexpected(std::string("brotli compression failed"));
  }
  out.resize(escrito);
  return out;
}

}  // namespace

std::uint64_t hash_do_caminho(std::string_view caminho, std::uint32_t deslocamento) {
  // The displacement alters both key halves, so each value of d scatters the same paths
  // differently. Unsigned wrap-around in the product and the sum is intended arithmetic.
  const base::SipKey chave{0x746f6c76616e6573ull ^ (static_cast<std::uint64_t>(deslocamento) * 0x9e3779b97f4a7c15ull),
                           0x6b2d617469766f73ull + deslocamento};
  return base::siphash13(chave, std::span(reinterpret_cast<const std::uint8_t*>(caminho.data()), caminho.size()));
}

std::expected<std::vector<std::uint8_t>, std::string> empacotar_ativos(std::vector<ArquivoParaEmpacotar> arquivos,
                                                                       int qualidade) {
  std::sort(arquivos.begin(), arquivos.end(),
            [](const ArquivoParaEmpacotar& a, const ArquivoParaEmpacotar& b) { return a.caminho < b.caminho; });
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    if (!arquivos[i].caminho.starts_with('/')) return std::unexpected("path does not start with /: " + arquivos[i].caminho);
    // Sorting has put equal paths side by side, so comparing with the predecessor finds every
    // duplicate.
    if (i > 0 && arquivos[i].caminho == arquivos[i - 1].caminho) {
      return std::unexpected("duplicate path: " + arquivos[i].caminho);
    }
  }
  // Half the 32-bit range leaves room for the slot count, about 9/8 of n, and keeps entry indices
  // clear of posicao_livre.
  if (arquivos.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return std::unexpected(std::string("too many files"));
  const auto n = static_cast<std::uint32_t>(arquivos.size());
  // About four paths per bucket and one spare slot in nine: 10 files give 3 buckets and 12 slots.
  // The minimum of 1 keeps the modulo defined for an empty list.
  const std::uint32_t baldes = std::max<std::uint32_t>(1, (n + 3) / 4);
  const std::uint32_t posicoes = std::max<std::uint32_t>(1, n + n / 8 + 1);

  // Hash and displace: the fullest buckets pick their displacement first.
  std::vector<std::vector<std::uint32_t>> membros(baldes);
  for (std::uint32_t i = 0; i < n; ++i) membros[hash_do_caminho(arquivos[i].caminho, 0) % baldes].push_back(i);
  std::vector<std::uint32_t> ordem(baldes);
  for (std::uint32_t b = 0; b < baldes; ++b) ordem[b] = b;
  // Large buckets need several free slots at once, which are easiest to find while the table is
  // empty. Stability keeps ties in index order, so the result is repeatable.
  std::stable_sort(ordem.begin(), ordem.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return membros[a].size() > membros[b].size(); });
  std::vector<std::uint32_t> deslocamentos(baldes, 0);
  std::vector<std::uint32_t> slot(posicoes, posicao_livre);
  std::vector<std::uint32_t> tentativa;
  for (std::uint32_t b : ordem) {
    if (membros[b].empty()) continue;
    bool achou = false;
    // Starts at 1 because 0 already chose the bucket; empty buckets keep 0.
    for (std::uint32_t d = 1; d < 100000000u && !achou; ++d) {
      tentativa.clear();
      bool ok = true;
      for (std::uint32_t i : membros[b]) {
        const auto s = static_cast<std::uint32_t>(hash_do_caminho(arquivos[i].caminho, d) % posicoes);
        // tentativa holds slots taken by this bucket in the current try, which slot does not show
        // yet.
        if (slot[s] != posicao_livre || std::find(tentativa.begin(), tentativa.end(), s) != tentativa.end()) {
          ok = false;
          break;
        }
        tentativa.push_back(s);
      }
      if (!ok) continue;
      // Slots are claimed once the whole bucket fits, so a failed d leaves nothing to undo.
      for (std::size_t k = 0; k < tentativa.size(); ++k) slot[tentativa[k]] = membros[b][k];
      deslocamentos[b] = d;
      achou = true;
    }
    if (!achou) return std::unexpected(std::string("no perfect hash found"));
  }

  std::vector<std::vector<std::uint8_t>> comprimidos;
  comprimidos.reserve(n);
  for (const ArquivoParaEmpacotar& a : arquivos) {
    auto c = comprimir(a.bytes, qualidade);
    if (!c) return std::unexpected(c.error() + ": " + a.caminho);
    comprimidos.push_back(std::move(*c));
  }

  std::vector<std::uint8_t> out;
  out.insert(out.end(), magia_do_pacote.begin(), magia_do_pacote.end());
  le::u32(out, versao_do_pacote);
  le::u32(out, n);
  le::u32(out, baldes);
  le::u32(out, posicoes);
  for (std::uint32_t d : deslocamentos) le::u32(out, d);
  for (std::uint32_t s : slot) le::u32(out, s);
  const std::size_t tabela = out.size();
  // Reserves the entry table before appending paths and data, so the offsets taken from out.size()
  // are final. With 10 files the first path starts at 24 + 12 + 48 + 400 = 484.
  out.resize(out.size() + static_cast<std::size_t>(n) * tamanho_da_entrada);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t em = tabela + static_cast<std::size_t>(i) * tamanho_da_entrada;
    const std::uint64_t inicio_do_caminho = out.size();
    out.insert(out.end(), arquivos[i].caminho.begin(), arquivos[i].caminho.end());
    const std::uint64_t inicio_dos_dados = out.size();
    out.insert(out.end(), comprimidos[i].begin(), comprimidos[i].end());
    le::put_u64(out, em, inicio_do_caminho);
    le::put_u64(out, em + 8, arquivos[i].caminho.size());
    le::put_u64(out, em + 16, inicio_dos_dados);
    le::put_u64(out, em + 24, comprimidos[i].size());
    // The reader sizes its buffer by this figure and rejects a stream that does not fill it
    // exactly.
    le::put_u64(out, em + 32, arquivos[i].bytes.size());
  }
  static_assert(cabecalho == 24);
  return out;
}

}  // namespace tolvanesk::app
