/*
 * Turns window, token and outcome states into JSON or log text, and keeps the state that a running
 * request shares with the window. A run claims the single request slot, then parks the sending end
 * of a one-shot PIN channel here and blocks on the waiting end. Whoever takes the parked end
 * answers the wait, or ends it just by dropping that end. Request, window, PIN, cache and scan
 * each have a mutex of their own, and values leave by copy or move, so callers hold no lock.
 */
#include "a3/estado.hpp"

#include "a3/codificacao.hpp"

#include <cstdio>
#include <thread>

namespace tolvanesk::a3 {

namespace {

nlohmann::ordered_json opcional(const std::optional<std::string>& t) {
  return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

// The text as a quoted literal: quotes, backslashes and control characters
// escaped, everything else as it stands.
std::string literal(std::string_view t) {
  std::string s = "\"";
  for (char ch : t) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test below 0x20, so
    // UTF-8 text would be escaped.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char b[12];
          std::snprintf(b, sizeof b, "\\u{%x}", u);
          s += b;
        } else {
          s += ch;
        }
    }
  }
  s += '"';
  return s;
}

class RelogioDoSistema final : public Relogio {
 public:
  Instante agora() override { return std::chrono::steady_clock::now(); }
  // True only after the full time with no stop requested. The mutex and condition are local, so
  // nothing but the stop token can end the sleep early.
  bool dormir(std::chrono::nanoseconds quanto, std::stop_token parada) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    return !cv.wait_for(l, parada, quanto, [] { return false; }) && !parada.stop_requested();
  }
  bool esperar_ate(std::condition_variable_any& cv, std::unique_lock<std::mutex>& l, Instante limite,
                   std::stop_token parada, const std::function<bool()>& pronto) override {
    return cv.wait_until(l, parada, limite, pronto);
  }
};

}  // namespace

// Every key is present in every state, with null for an absent value, so a reader need not test
// for missing keys.
nlohmann::ordered_json janela_em_json(const EstadoDaJanela& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["etapa"] = e.etapa;
  j["codigo"] = e.codigo;
  j["documento"] = e.documento;
  j["signatario"] = opcional(e.signatario);
  j["titular"] = opcional(e.titular);
  j["emissor"] = opcional(e.emissor);
  j["dispositivo"] = opcional(e.dispositivo);
  j["restantes"] = e.restantes ? nlohmann::ordered_json(*e.restantes) : nlohmann::ordered_json(nullptr);
  j["pinErrado"] = e.pinErrado;
  j["mensagem"] = opcional(e.mensagem);
  j["pedidoDoPin"] = opcional(e.pedidoDoPin);
  return j;
}

std::string forma_de_log(const Resultado& r) {
  switch (r.tipo) {
    case Resultado::Tipo::Assinado:
      return "Assinado";
    case Resultado::Tipo::Bloqueado:
      return "Bloqueado";
    case Resultado::Tipo::Cancelado:
      return "Cancelado";
    case Resultado::Tipo::Acabou:
      return "Acabou(" + literal(r.texto) + ")";
    case Resultado::Tipo::Erro:
      return "Erro(" + literal(r.texto) + ")";
  }
  return "Erro";
}

// Unlike the window's JSON, the keys here depend on the kind, and "impedimento" appears only when
// there is one.
nlohmann::ordered_json token_em_json(const EstadoDoToken& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  switch (e.tipo) {
    case EstadoDoToken::Tipo::Desconhecido:
      j["tipo"] = "desconhecido";
      break;
    case EstadoDoToken::Tipo::Nenhum:
      j["tipo"] = "nenhum";
      break;
    case EstadoDoToken::Tipo::Conectado:
      j["tipo"] = "conectado";
      j["titular"] = e.titular;
      j["cpf"] = e.cpf;
      j["tipoDoCertificado"] = e.tipoDoCertificado;
      j["emissor"] = e.emissor;
      j["validoAte"] = e.validoAte;
      j["dispositivo"] = e.dispositivo;
      if (!e.impedimento.empty()) j["impedimento"] = e.impedimento;
      break;
    case EstadoDoToken::Tipo::SemDriver:
      j["tipo"] = "sem-driver";
      j["dispositivo"] = e.dispositivo;
      break;
  }
  return j;
}

std::shared_ptr<Relogio> relogio_do_sistema() { return std::make_shared<RelogioDoSistema>(); }

// The channel's shared part.
struct CanalDoPin {
  std::mutex trava;
  std::condition_variable_any cv;
  // Filled by enviar, and emptied by whichever comes first: esperar or the waiting end's
  // destructor.
  std::optional<PinSecreto> pin;
  bool respondido = false;   // an answer was sent (possibly none)
  bool envio_vivo = true;    // the sending end exists
  bool espera_viva = true;   // the waiting end exists
};

std::pair<EnvioDoPin, EsperaDoPin> canal_do_pin() {
  auto c = std::make_shared<CanalDoPin>();
  return {EnvioDoPin(c), EsperaDoPin(c)};
}

EnvioDoPin& EnvioDoPin::operator=(EnvioDoPin&& o) noexcept {
  if (this != &o) {
    // The old channel is let go first, so a wait on it wakes instead of lasting until its limit.
    soltar();
    c_ = std::move(o.c_);
  }
  return *this;
}

EnvioDoPin::~EnvioDoPin() { soltar(); }

void EnvioDoPin::soltar() {
  if (!c_) return;
  {
    std::lock_guard l(c_->trava);
    // Changed under the lock, so the waiter cannot test its condition, miss this change and then
    // sleep through the notification.
    c_->envio_vivo = false;
  }
  c_->cv.notify_all();
  c_.reset();
}

// Works once: the end is released afterwards, and a second call returns false. No PIN is also an
// answer (the person cancelled) and counts as delivered.
bool EnvioDoPin::enviar(std::optional<PinSecreto> pin) {
  if (!c_) return false;
  bool entregue = false;
  {
    std::lock_guard l(c_->trava);
    if (c_->espera_viva && !c_->respondido) {
      c_->pin = std::move(pin);
      c_->respondido = true;
      entregue = true;
    }
  }
  c_->cv.notify_all();
  soltar();
  // An undelivered PIN goes with `pin` here, wiped.
  return entregue;
}

EsperaDoPin::~EsperaDoPin() {
  if (!c_) return;
  // Declared outside the locked block, so a PIN sent but never collected is destroyed after the
  // lock is released.
  std::optional<PinSecreto> resto;
  {
    std::lock_guard l(c_->trava);
    c_->espera_viva = false;
    resto = std::move(c_->pin);
    c_->pin.reset();
  }
}

std::optional<PinSecreto> EsperaDoPin::esperar(Relogio& relogio, Relogio::Instante limite,
                                               std::stop_token parada) {
  if (!c_) return std::nullopt;
  std::unique_lock l(c_->trava);
  relogio.esperar_ate(c_->cv, l, limite, parada, [&] { return c_->respondido || !c_->envio_vivo; });
  // Taken without looking at the wait's result: a PIN that arrives just as the limit passes still
  // counts. Timeout, stop, a dropped sender and an empty PIN all come back as none.
  std::optional<PinSecreto> pin = std::move(c_->pin);
  c_->pin.reset();
  c_->espera_viva = false;
  if (pin && pin->vazio()) return std::nullopt;
  return pin;
}

// Test and claim share one lock, so of two links arriving together only one starts a run. The
// winner must end with liberar, or every later link is refused.
bool A3::reivindicar(const std::string& pedido) {
  std::lock_guard l(trava_pedido_);
  if (pedido_atual_) return false;
  pedido_atual_ = pedido;
  return true;
}

void A3::liberar() {
  std::lock_guard l(trava_pedido_);
  pedido_atual_.reset();
}

std::optional<std::string> A3::pedido_atual() const {
  std::lock_guard l(trava_pedido_);
  return pedido_atual_;
}

bool A3::em_andamento() const {
  std::lock_guard l(trava_pedido_);
  return pedido_atual_.has_value();
}

EstadoDaJanela A3::janela() const {
  std::lock_guard l(trava_janela_);
  return janela_;
}

void A3::trocar_janela(EstadoDaJanela e) {
  std::lock_guard l(trava_janela_);
  janela_ = std::move(e);
}

void A3::guardar_pin_pendente(EnvioDoPin envio, std::string pedido) {
  // Outlives the lock: destroying the replaced end locks its channel and wakes the earlier wait,
  // which then returns no PIN.
  std::optional<EnvioDoPin> velho;
  {
    std::lock_guard l(trava_pin_);
    velho = std::move(pin_pendente_);
    pin_pendente_ = std::move(envio);
    pedido_do_pin_ = std::move(pedido);
  }
}

std::optional<EnvioDoPin> A3::tirar_pin_pendente() {
  std::lock_guard l(trava_pin_);
  std::optional<EnvioDoPin> e = std::move(pin_pendente_);
  // A moved-from optional still holds a value, so without this reset pin_pendente would go on
  // answering true.
  pin_pendente_.reset();
  pedido_do_pin_.clear();
  return e;
}

std::optional<EnvioDoPin> A3::tirar_pin_pendente(std::string_view pedido) {
  std::lock_guard l(trava_pin_);
  // A wrong identity leaves the pending request in place, so a late answer to an earlier one
  // cannot cancel it.
  if (!pin_pendente_ || pedido.empty() || !textos_iguais_em_tempo_constante(pedido, pedido_do_pin_))
    return std::nullopt;
  std::optional<EnvioDoPin> e = std::move(pin_pendente_);
  pin_pendente_.reset();
  pedido_do_pin_.clear();
  return e;
}

bool A3::pin_pendente() const {
  std::lock_guard l(trava_pin_);
  return pin_pendente_.has_value();
}

std::optional<EstadoDoToken> A3::estado_em_cache() const {
  std::lock_guard l(trava_cache_);
  return estado_em_cache_;
}

void A3::guardar_estado_em_cache(std::optional<EstadoDoToken> e) {
  std::lock_guard l(trava_cache_);
  estado_em_cache_ = std::move(e);
}

// The first caller gets the promise and does the scan; those who come meanwhile get only the
// shared future. The scanner fulfils the promise before sair_da_varredura, otherwise a second scan
// could start beside it. Futures already handed out stay valid after that.
A3::Varredura A3::entrar_na_varredura() {
  std::lock_guard l(trava_varredura_);
  if (varredura_) return {*varredura_, std::nullopt};
  std::promise<EstadoDoToken> p;
  varredura_ = p.get_future().share();
  return {*varredura_, std::move(p)};
}

void A3::sair_da_varredura() {
  std::lock_guard l(trava_varredura_);
  varredura_.reset();
}

}  // namespace tolvanesk::a3
