/*
 * Holds at most one document waiting to be signed, in a slot guarded by a mutex. A new document
 * replaces the waiting one, and taking it empties the slot. A separate check recognises the https
 * address of the site's sending page.
 */
#include "tolvanesk-shell/assinatura.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace tolvanesk::shell {

bool eh_tela_de_envio(std::string_view endereco, const HostsDaNavegacao& hosts) {
  const auto e = Endereco::ler(endereco);
  return e && e->esquema == "https" && eh_do_site(*e, hosts) && e->caminho == caminho_da_tela_de_envio;
}

void DocumentoParaAssinar::guardar(std::string nome, std::vector<std::uint8_t> dados, Instante agora) {
  Pendente novo{std::move(nome), std::move(dados), agora};
  std::optional<Pendente> antigo;
  {
    std::lock_guard t(trava_);
    antigo = std::exchange(documento_, std::move(novo));
  }
  // The document nobody took is freed outside the lock.
}

void DocumentoParaAssinar::expirar_documento(Instante agora) {
  std::optional<Pendente> velho;  // freed after the lock is released
  std::lock_guard t(trava_);
  // A document exactly validade old stays, and so does one whose time is ahead of agora.
  if (documento_ && agora > documento_->criado && agora - documento_->criado > validade) {
    velho = std::exchange(documento_, std::nullopt);
  }
}

std::string DocumentoParaAssinar::descrever() const {
  std::lock_guard t(trava_);
  if (!documento_) return "null";
  nlohmann::ordered_json j{{"nome", documento_->nome}, {"tamanho", documento_->dados.size()}};
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<DocumentoParaAssinar::Pendente> DocumentoParaAssinar::tomar() {
  std::lock_guard t(trava_);
  std::optional<Pendente> p = std::move(documento_);
  // A moved-from optional still counts as filled; without the reset, descrever would go on
  // reporting a document already taken.
  documento_.reset();
  return p;
}

}  // namespace tolvanesk::shell
