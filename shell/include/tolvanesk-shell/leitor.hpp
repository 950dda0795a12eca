#pragma once

#include "tolvanesk-shell/arquivos.hpp"

#include "tolvanesk-shell/canal.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/recusa.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The checks of the reader commands that need neither the window nor the
// disk: the PDF of a body, the body and headers of a folder save, and the
// names that saves end up writing.
namespace tolvanesk::shell {

// The largest PDF a page hands to the shell, 200 MiB.
inline constexpr std::uint64_t maximo_do_pdf = 209715200;
// The most files of one folder save.
inline constexpr std::size_t maximo_da_pasta = 200;

// A body that is one PDF: "Sem o PDF" without a raw body, "Arquivo grande
// demais" over 200 MiB, "Isso não é um PDF" without "%PDF-" at an offset from
// 0 to 1023.
std::expected<void, Recusa> reader_body_pdf(const std::optional<Corpo>& corpo);

// One file of a folder save: its cleaned name and where it lies in the body.
struct ArquivoDaPasta {
  std::string nome;
  std::size_t inicio = 0;
  std::size_t tamanho = 0;

  friend bool operator==(const ArquivoDaPasta&, const ArquivoDaPasta&) = default;
};

// leitor_salvar_na_pasta's checks in order: a raw body ("Sem os PDFs"); the
// sizes of x-tolvanesk-tamanhos, 64-bit ("Tamanhos inválidos"); the names of
// x-tolvanesk-nomes split at "/" and decoded; 1 to 200 sizes and as many
// names ("Pedido inválido"); then each file in order: within the body ("Os
// tamanhos não batem com o corpo"), at most 200 MiB ("Arquivo grande
// demais"), a PDF ("Isso não é um PDF"), its name cleaned and given ".pdf"
// when its extension is not pdf; then the sizes cover the body exactly. A
// file over 200 MiB whose bytes were never read (the cap below stops there)
// is "Arquivo grande demais".
std::expected<std::vector<ArquivoDaPasta>, Recusa> preparar_pasta(const std::optional<Corpo>& corpo,
                                                                  const Cabecalhos& cabecalhos);

// The body a folder save may carry: the sum of its sizes up to the first
// one over 200 MiB, or 0 when the lists do not read, or count wrong.
std::uint64_t limite_da_pasta(const Cabecalhos& cabecalhos);

// A chosen path given the extension pdf: another extension is replaced,
// none is added; pdf in any letter case stays.
std::filesystem::path com_extensao_pdf(const std::filesystem::path& escolhido);

// Saves to the path chosen in a dialog, corrected to `corrigido`, and
// answers where the bytes went: the chosen path is replaced (the dialog
// asked); a corrected one that differs is only ever a new file, the
// corrected name or its first free variant, whatever appears there
// meanwhile (the dialog asked only about the chosen one).
std::expected<std::filesystem::path, std::string> salvar_no_destino(TravasDeSalvamento& salvamentos,
                                                                    const std::filesystem::path& escolhido,
                                                                    const std::filesystem::path& corrigido,
                                                                    std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::shell
