#pragma once

#include "tolvanesk-shell/endereco.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the remote panel may do outside its page: save a download, hand an
// address to the system opener. Each needs the person (a click or a key the
// shell saw in that webview moments before) and runs a few times a minute
// at most, so that a page cannot fill the Downloads folder or open a stream
// of addresses by itself.
namespace tolvanesk::shell {

class PortaoDeGestos {
 public:
  using Relogio = std::chrono::steady_clock;
  // How long after a gesture a command may still count on it.
  static constexpr std::chrono::seconds validade{10};
  // The most commands in any minute.
  static constexpr std::size_t por_minuto = 6;

  enum class Resposta : std::uint8_t { Permitido, SemGesto, Demais };

  // A click or a key press in the webview.
  void gesto(Relogio::time_point agora);
  // Whether a command may run now; one that may counts against the minute.
  Resposta pedir(Relogio::time_point agora);

 private:
  std::optional<Relogio::time_point> ultimo_;
  std::deque<Relogio::time_point> usados_;
};

// The page's text of a refusal: "Ação precisa de um clique na página" or
// "Muitos pedidos; tente de novo em um minuto".
std::string texto_da_recusa(PortaoDeGestos::Resposta r);

// Whether a file the panel downloads may be handed to the system's default
// handler ("Abrir"): documents only (PDF, images, office files and plain
// text), by name and content both; an executable kind (a .desktop entry, a
// script, a program, or content that starts as one) never.
bool download_e_documento(std::string_view nome, std::span<const std::uint8_t> inicio);

// Whether the name or the content is of a kind the system could run.
bool download_executavel(std::string_view nome, std::span<const std::uint8_t> inicio);

// The address the panel may hand to the system opener, or the refusal:
// http(s) to a host of this machine or of a private network is refused
// ("Endereço não permitido"); mailto keeps only to, cc, bcc, subject and
// body of its query (attach and the rest go).
std::expected<std::string, std::string> endereco_para_fora(const Endereco& e);
// The written form every hand-off to the system opener gives (a link or a
// new window of any page too): a mailto keeps only to, cc, bcc, subject and
// body, so that no page makes the mail program attach a file of the
// person's.
std::string endereco_limpo_para_fora(const Endereco& e);

// Whether a host written as an address (IPv4 or IPv6) or a name belongs to
// this machine, a private or link-local network, or is unspecified.
bool host_privado(std::string_view host);

}  // namespace tolvanesk::shell
