#pragma once

#include "a3/pkcs11.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

// The record that everybody in A3 signing shares (the signing run, the token
// window and its commands, the token state command), the outcome of one
// request, what the token window shows, and the one-shot channel that
// carries the PIN from the window to the run.
namespace tolvanesk::a3 {

// What the token window shows, published whole.
struct EstadoDaJanela {
  std::string etapa;
  std::string codigo;
  std::string documento;
  std::optional<std::string> signatario;
  std::optional<std::string> titular;
  std::optional<std::string> emissor;
  std::optional<std::string> dispositivo;
  std::optional<std::uint32_t> restantes;
  bool pinErrado = false;
  std::optional<std::string> mensagem;
  // The one-time identity of the PIN request the window is showing, present
  // only while one is open: an answer counts only for the request it names,
  // so a PIN sent late (a second send of a refused PIN) never answers the
  // next request.
  std::optional<std::string> pedidoDoPin;

  friend bool operator==(const EstadoDaJanela&, const EstadoDaJanela&) = default;
};

// The eleven keys in field order, null for none.
nlohmann::ordered_json janela_em_json(const EstadoDaJanela& e);

// The outcome of one signing request.
struct Resultado {
  enum class Tipo : std::uint8_t { Assinado, Bloqueado, Cancelado, Acabou, Erro };
  Tipo tipo = Tipo::Erro;
  std::string texto;  // Acabou, Erro

  friend bool operator==(const Resultado&, const Resultado&) = default;
};

// Assinado, ..., Acabou("texto") with the text as a quoted literal.
std::string forma_de_log(const Resultado& r);

// What the pages are told about the token present.
struct EstadoDoToken {
  enum class Tipo : std::uint8_t { Desconhecido, Nenhum, Conectado, SemDriver };
  Tipo tipo = Tipo::Desconhecido;
  std::string titular;
  std::string cpf;
  std::string tipoDoCertificado;
  std::string emissor;
  std::string validoAte;
  std::string dispositivo;  // Conectado, SemDriver
  // Conectado: why the certificate shown cannot sign, as the signing run
  // would refuse it ("vencido", "ainda-nao-vale", "sem-uso-de-assinatura",
  // "sem-finalidade-de-documento"); empty when it can. Its text also ends
  // tipoDoCertificado, in parentheses, which is what the panel shows.
  std::string impedimento;

  friend bool operator==(const EstadoDoToken&, const EstadoDoToken&) = default;
};

nlohmann::ordered_json token_em_json(const EstadoDoToken& e);

// The monotonic clock of the run: now, sleeps and waits that a stop request
// ends. Tests replace it.
class Relogio {
 public:
  using Instante = std::chrono::steady_clock::time_point;
  virtual ~Relogio() = default;
  virtual Instante agora() = 0;
  // False when the stop request ended the sleep.
  virtual bool dormir(std::chrono::nanoseconds quanto, std::stop_token parada) = 0;
  // Waits on `cv` (with `l` held) until `pronto` answers true, the instant
  // comes or a stop is requested; answers `pronto`'s last value.
  virtual bool esperar_ate(std::condition_variable_any& cv, std::unique_lock<std::mutex>& l,
                           Instante limite, std::stop_token parada,
                           const std::function<bool()>& pronto) = 0;
};

std::shared_ptr<Relogio> relogio_do_sistema();

// The one-shot channel of a PIN request. The sending end answers once with
// a PIN or with none (the request was cancelled); dropping it unanswered is
// the same as none.
struct CanalDoPin;

class EnvioDoPin {
 public:
  explicit EnvioDoPin(std::shared_ptr<CanalDoPin> c) : c_(std::move(c)) {}
  EnvioDoPin(EnvioDoPin&&) noexcept = default;
  EnvioDoPin& operator=(EnvioDoPin&& o) noexcept;
  EnvioDoPin(const EnvioDoPin&) = delete;
  EnvioDoPin& operator=(const EnvioDoPin&) = delete;
  ~EnvioDoPin();

  // Hands the answer over. When the waiting end is gone the answer is
  // wiped here and the result is false.
  bool enviar(std::optional<PinSecreto> pin);

 private:
  void soltar();
  std::shared_ptr<CanalDoPin> c_;
};

class EsperaDoPin {
 public:
  explicit EsperaDoPin(std::shared_ptr<CanalDoPin> c) : c_(std::move(c)) {}
  EsperaDoPin(EsperaDoPin&&) noexcept = default;
  EsperaDoPin& operator=(EsperaDoPin&&) = delete;
  EsperaDoPin(const EsperaDoPin&) = delete;
  EsperaDoPin& operator=(const EsperaDoPin&) = delete;
  ~EsperaDoPin();

  // The PIN, or none: an empty answer, the sending end dropped, the instant
  // passed or a stop request.
  std::optional<PinSecreto> esperar(Relogio& relogio, Relogio::Instante limite,
                                    std::stop_token parada);

 private:
  std::shared_ptr<CanalDoPin> c_;
};

std::pair<EnvioDoPin, EsperaDoPin> canal_do_pin();

// The shared record of A3 signing: one per process. Each member has a lock
// of its own, held only to look at, copy, take or replace that member.
class A3 {
 public:
  A3() = default;
  A3(const A3&) = delete;
  A3& operator=(const A3&) = delete;

  // pedido_atual: the request id of the run in progress.
  // Claims the slot for `pedido` when it is empty.
  bool reivindicar(const std::string& pedido);
  void liberar();
  std::optional<std::string> pedido_atual() const;
  bool em_andamento() const;

  // janela
  EstadoDaJanela janela() const;
  void trocar_janela(EstadoDaJanela e);

  // pin_pendente: the sending end of the open PIN request and that
  // request's identity. Storing drops the sending end that was there
  // (outside the lock).
  void guardar_pin_pendente(EnvioDoPin envio, std::string pedido);
  // Takes whatever request is open (a cancel, the window's destruction, a
  // wait that ran out).
  std::optional<EnvioDoPin> tirar_pin_pendente();
  // Takes the open request only when it is the one named; another one stays
  // open.
  std::optional<EnvioDoPin> tirar_pin_pendente(std::string_view pedido);
  bool pin_pendente() const;

  // estado_em_cache
  std::optional<EstadoDoToken> estado_em_cache() const;
  void guardar_estado_em_cache(std::optional<EstadoDoToken> e);

  // The token state scan in progress, shared by the calls that find it
  // running. `entrar` answers the running scan, or (with its promise) a new
  // one that the caller runs and then `sair`s.
  struct Varredura {
    std::shared_future<EstadoDoToken> resultado;
    std::optional<std::promise<EstadoDoToken>> minha;
  };
  Varredura entrar_na_varredura();
  void sair_da_varredura();

  // cancelado: set and cleared by exchange, read without a lock.
  bool pedido_cancelado() const { return cancelado_.load(); }
  bool cancelar() { return cancelado_.exchange(true); }
  bool descancelar() { return cancelado_.exchange(false); }

 private:
  mutable std::mutex trava_pedido_;
  std::optional<std::string> pedido_atual_;
  mutable std::mutex trava_janela_;
  EstadoDaJanela janela_;
  mutable std::mutex trava_pin_;
  std::optional<EnvioDoPin> pin_pendente_;
  std::string pedido_do_pin_;
  mutable std::mutex trava_cache_;
  std::optional<EstadoDoToken> estado_em_cache_;
  mutable std::mutex trava_varredura_;
  std::optional<std::shared_future<EstadoDoToken>> varredura_;
  std::atomic<bool> cancelado_{false};
};

}  // namespace tolvanesk::a3
