/*
 * Checks the PDFs a page sends for saving and works out where they go. A folder save arrives as
 * one body holding the files back to back, with their sizes and names in two headers.
 * limite_da_pasta adds up the sizes from the headers alone, and preparar_pasta matches the same
 * lists against the body and returns offsets into it. com_extensao_pdf and salvar_no_destino deal
 * with the path the person chose.
 */
#include "tolvanesk-shell/leitor.hpp"

#include "tolvanesk-shell/motor.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"

#include <sys/stat.h>

namespace tolvanesk::shell {

namespace {

bool eh_pdf(std::span<const std::uint8_t> bytes) { return motor::has_pdf_signature(bytes); }

std::vector<std::string> nomes_da_pasta(const Cabecalhos& cabecalhos) {
  const std::string_view lista = cabecalho(cabecalhos, "x-tolvanesk-nomes").value_or("");
  std::vector<std::string> nomes;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t barra = lista.find('/', inicio);
    // The list is split before its parts are decoded, so a slash that comes out of decoding cannot
    // shift the count. There is one name more than there are slashes: an empty header gives one
    // empty name.
    nomes.push_back(decodificar_cabecalho(lista.substr(inicio, barra == std::string_view::npos ? std::string_view::npos : barra - inicio)));
    if (barra == std::string_view::npos) break;
    inicio = barra + 1;
  }
  return nomes;
}

// The sizes and names of a folder save, checked in their order up to their
// counts.
std::expected<std::pair<std::vector<std::uint64_t>, std::vector<std::string>>, Recusa> listas_da_pasta(
    const Cabecalhos& cabecalhos) {
  auto tamanhos = ler_tamanhos_64(cabecalho(cabecalhos, "x-tolvanesk-tamanhos").value_or(""));
  if (!tamanhos) return std::unexpected(tamanhos.error());
  std::vector<std::string> nomes = nomes_da_pasta(cabecalhos);
  // The caller indexes both lists with one counter, so their lengths must agree.
  if (tamanhos->empty() || tamanhos->size() > maximo_da_pasta || nomes.size() != tamanhos->size()) {
    return std::unexpected(recusa("Pedido inválido"));
  }
  return std::pair{std::move(*tamanhos), std::move(nomes)};
}

}  // namespace

std::expected<void, Recusa> reader_body_pdf(const std::optional<Corpo>& corpo) {
  if (!corpo) return std::unexpected(recusa("Sem o PDF"));
  // passou covers a body cut off by its limit, whose bytes alone could look small enough.
  if (corpo->passou || corpo->bytes.size() > maximo_do_pdf) return std::unexpected(recusa("Arquivo grande demais"));
  if (!eh_pdf(corpo->bytes.bytes())) return std::unexpected(recusa("Isso não é um PDF"));
  return {};
}

std::expected<std::vector<ArquivoDaPasta>, Recusa> preparar_pasta(const std::optional<Corpo>& corpo,
                                                                  const Cabecalhos& cabecalhos) {
  if (!corpo) return std::unexpected(recusa("Sem os PDFs"));
  auto listas = listas_da_pasta(cabecalhos);
  if (!listas) return std::unexpected(listas.error());
  const auto& [tamanhos, nomes] = *listas;
  // A view, not a copy. The returned entries hold positions in this body, so it has to outlive
  // their use.
  const std::span<const std::uint8_t> corpo_lido = corpo->bytes.bytes();
  std::vector<ArquivoDaPasta> arquivos;
  std::uint64_t inicio = 0;
  for (std::size_t i = 0; i < tamanhos.size(); ++i) {
    const std::uint64_t tamanho = tamanhos[i];
    const std::optional<std::uint64_t> fim = base::checked_add(inicio, tamanho);
    // A sum that overflows is treated like an end beyond the body. With sizes 100 and 50 and a
    // body of 150 bytes, the files start at 0 and 100 and the last end is 150, which fits.
    if (!fim || *fim > corpo_lido.size()) {
      // What was not read because of its size is too large, not short.
      if (fim && corpo->passou && tamanho > maximo_do_pdf) return std::unexpected(recusa("Arquivo grande demais"));
      return std::unexpected(recusa("Os tamanhos não batem com o corpo"));
    }
    if (tamanho > maximo_do_pdf) return std::unexpected(recusa("Arquivo grande demais"));
    const auto bytes = corpo_lido.subspan(static_cast<std::size_t>(inicio), static_cast<std::size_t>(tamanho));
    if (!eh_pdf(bytes)) return std::unexpected(recusa("Isso não é um PDF"));
    std::string nome = limpar_nome(nomes[i]);
    // The ".pdf" goes after the whole name, which makes room for it.
    if (!base::eq_ignore_ascii_case(separar_extensao(nome).second, ".pdf")) nome = cortar_nome(nome, maximo_do_nome - 4) + ".pdf";
    arquivos.push_back({std::move(nome), static_cast<std::size_t>(inicio), static_cast<std::size_t>(tamanho)});
    inicio = *fim;
  }
  // Bytes left over after the last file refuse the whole save, as does a body that was cut off.
  if (corpo->passou || inicio != corpo_lido.size()) return std::unexpected(recusa("Os tamanhos não batem com o corpo"));
  return arquivos;
}

std::uint64_t limite_da_pasta(const Cabecalhos& cabecalhos) {
  const auto listas = listas_da_pasta(cabecalhos);
  if (!listas) return 0;
  std::uint64_t total = 0;
  for (std::uint64_t t : listas->first) {
    // Stops at the first oversized file, because preparar_pasta refuses the save there anyway.
    // This also bounds the sum to maximo_da_pasta times maximo_do_pdf. Invalid lists give 0.
    if (t > maximo_do_pdf) break;
    total += t;
  }
  return total;
}

std::filesystem::path com_extensao_pdf(const std::filesystem::path& escolhido) {
  const std::string nome = escolhido.filename().string();
  const auto [tronco, ext] = separar_extensao(nome);
  if (base::eq_ignore_ascii_case(ext, ".pdf")) return escolhido;
  // An extension is replaced, not added to: "ata.docx" becomes "ata.pdf", and "ata" becomes
  // "ata.pdf". A name ending in ".PDF" was already returned unchanged.
  return escolhido.parent_path() / ((ext.empty() ? nome : tronco) + ".pdf");
}

std::expected<std::filesystem::path, std::string> salvar_no_destino(TravasDeSalvamento& salvamentos,
                                                                    const std::filesystem::path& escolhido,
                                                                    const std::filesystem::path& corrigido,
                                                                    std::span<const std::uint8_t> bytes) {
  // An unchanged path is the one the person picked, so it is written as such. A corrected path was
  // not picked by anyone and goes through salvar_livre; callers should use the returned path, not
  // corrigido.
  if (corrigido == escolhido) {
    if (auto ok = salvamentos.salvar(escolhido, bytes); !ok) return std::unexpected(ok.error());
    return escolhido;
  }
  return salvamentos.salvar_livre(corrigido.parent_path(), corrigido.filename().string(), bytes);
}

}  // namespace tolvanesk::shell
