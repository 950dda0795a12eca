#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Printing the editor's document: the system's print dialog once, then the
// PDF of the pages chosen sent as it is to the printer chosen (the printing
// system reads PDF; "Print to File" writes it). The page makes that PDF
// between the two steps, so that what is printed is what it shows.
namespace tolvanesk::shell {

// What the print dialog opens for.
struct PedidoDeImpressao {
  std::string titulo;           // the document's name
  std::uint32_t paginas = 0;    // how many pages it has
  std::uint32_t atual = 1;      // the page in view, from 1
  // Where printing to a file writes unless the person changes it: beside the
  // document, under its name (empty: the toolkit's own choice).
  std::filesystem::path arquivo_sugerido;

  friend bool operator==(const PedidoDeImpressao&, const PedidoDeImpressao&) = default;
};

// Inclusive page ranges from 1, in the document's order.
using PaginasDaImpressao = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The person's choice: the printer by its name, the dialog's settings as
// key and value (the printer's own options among them), and the pages.
struct EscolhaDeImpressao {
  std::string impressora;
  std::vector<std::pair<std::string, std::string>> ajustes;
  PaginasDaImpressao paginas;
};

// A choice, nothing when the person cancelled, or the toolkit's error text.
using RespostaDaImpressao = std::expected<std::optional<EscolhaDeImpressao>, std::string>;

// Shows the print dialog: called on the main thread, it returns at once and
// answers from the main loop once the person has chosen.
using DialogoDeImpressao = std::function<void(const PedidoDeImpressao&, std::function<void(RespostaDaImpressao)>)>;

// How the dialog's page choice reads.
enum class ModoDasPaginas : std::uint8_t { Todas, Atual, Intervalos };

// The pages a dialog's choice names, of a document of `total` pages with
// `atual` in view: every page, the one in view, or the ranges typed (from
// 0, as the toolkit gives them; an end below its start is the start alone),
// cut to the document, sorted and joined where they touch. Empty when none
// of them lies in the document.
PaginasDaImpressao paginas_da_impressao(ModoDasPaginas modo, const std::vector<std::pair<int, int>>& intervalos,
                                        std::uint32_t total, std::uint32_t atual);

// The ranges as the page asks for them: "1-3,5".
std::string texto_das_paginas(const PaginasDaImpressao& paginas);

}  // namespace tolvanesk::shell
