#pragma once

#include "tolvanesk-shell/navegacao.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The document the editor hands to signing: the shell holds at most one, for
// at most an hour, and gives it once to the site's upload page.
namespace tolvanesk::shell {

// The upload page's path on the site.
inline constexpr std::string_view caminho_da_tela_de_envio = "/documentos/novo";

// Whether a page at that address is the upload page: on one of the site's
// hosts (any letter case), over https, at exactly /documentos/novo (query and
// fragment not looked at).
bool eh_tela_de_envio(std::string_view endereco, const HostsDaNavegacao& hosts);

class DocumentoParaAssinar {
 public:
  using Instante = std::chrono::steady_clock::time_point;
  // A document held longer than this is dropped (exactly this long still
  // counts).
  static constexpr std::chrono::seconds validade{3600};

  struct Pendente {
    std::string nome;
    std::vector<std::uint8_t> dados;
    Instante criado;
  };

  // Holds the document in place of any other.
  void guardar(std::string nome, std::vector<std::uint8_t> dados, Instante agora);
  // Drops the document when it is older than its lifetime.
  void expirar_documento(Instante agora);
  // assinatura_pendente's answer: {"nome":...,"tamanho":...} or null.
  std::string descrever() const;
  // Takes the document out: exactly one of two concurrent takes has it.
  std::optional<Pendente> tomar();

 private:
  mutable std::mutex trava_;
  std::optional<Pendente> documento_;
};

}  // namespace tolvanesk::shell
