/*
 * Implements the commands behind the token window and the token status. On the PIN side,
 * pin_do_corpo parses a JSON body and wipes it, and a3_janela_pin hands the PIN to the pending
 * request, while cancelling or closing the window answers that request with no PIN. On the status
 * side, a3_estado either serves the cached state, runs a scan or waits for the one in progress,
 * and estado_do_token reduces a scan's certificates to the single one shown. The A3 object carries
 * the state shared by both.
 */
#include "a3/comandos.hpp"

#include "a3/certificado.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tolvanesk::a3 {

nlohmann::ordered_json a3_janela_estado(const A3& a3) { return janela_em_json(a3.janela()); }

// The length is checked before the pending request is taken, so a PIN outside 1 to 64 bytes leaves
// the request waiting for another try. Once taken, the request is used up, even if enviar then
// reports that it has ended.
std::expected<void, std::string> a3_janela_pin(A3& a3, PinSecreto pin, std::string_view pedido) {
  const std::size_t n = pin.bytes().size();
  if (n < 1 || n > 64) return std::unexpected(std::string(texto_pin_invalido));
  auto envio = a3.tirar_pin_pendente(pedido);
  if (!envio) return std::unexpected(std::string(texto_sem_pedido_de_pin));
  if (!envio->enviar(std::move(pin))) return std::unexpected(std::string(texto_pedido_acabou));
  return {};
}

// With a PIN request pending, only that request is answered, with no PIN, and the window is left
// alone. Otherwise the operation is cancelled and the window, if there is one, is closed.
void a3_janela_cancelar(A3& a3, JanelaDoToken* janela) {
  if (auto envio = a3.tirar_pin_pendente()) {
    (void)envio->enviar(std::nullopt);
    return;
  }
  (void)a3.cancelar();
  if (janela != nullptr && janela->existe()) janela->fechar();
}

// Unlike a3_janela_cancelar, does both: cancels the operation first, then answers a pending PIN
// request with no PIN.
void janela_fechada(A3& a3) {
  (void)a3.cancelar();
  if (auto envio = a3.tirar_pin_pendente()) (void)envio->enviar(std::nullopt);
}

namespace {

// A small JSON reader for the PIN's body: nothing of the PIN is kept but in
// the buffer that becomes the PinSecreto.
class LeitorDoCorpo {
 public:
  explicit LeitorDoCorpo(std::span<const char> t) : t_(t) {}

  // Accepts one object holding both "pin" and "pedidoDoPin", each once and each a string, in any
  // order. Other keys are skipped, but their values must still parse. Null on any error, with no
  // reason given.
  std::optional<CorpoDoPin> ler() {
    espacos();
    if (!pega('{')) return std::nullopt;
    std::optional<PinSecreto> pin;
    std::optional<std::string> pedido;
    espacos();
    if (pega('}')) return std::nullopt;
    for (;;) {
      espacos();
      std::vector<std::uint8_t> chave;
      if (!texto(chave)) return std::nullopt;
      espacos();
      if (!pega(':')) return std::nullopt;
      espacos();
      const std::string_view nome(reinterpret_cast<const char*>(chave.data()), chave.size());
      if (nome == "pedidoDoPin") {
        if (pedido) return std::nullopt;  // given twice
        std::vector<std::uint8_t> b;
        if (!texto(b)) return std::nullopt;
        pedido.emplace(b.begin(), b.end());
      } else if (nome == "pin") {
        if (pin) return std::nullopt;  // given twice
        std::vector<std::uint8_t> b;
        b.reserve(t_.size());  // no reallocation leaves a copy behind
        if (!texto(b)) {
          OPENSSL_cleanse(b.data(), b.size());
          return std::nullopt;
        }
        pin.emplace(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        OPENSSL_cleanse(b.data(), b.size());
      } else if (!valor(0)) {
        return std::nullopt;
      }
      espacos();
      if (pega(',')) continue;
      if (pega('}')) break;
      return std::nullopt;
    }
    // fim() allows only white space after the closing brace.
    if (!fim() || !pin || !pedido) return std::nullopt;
    return CorpoDoPin{std::move(*pin), std::move(*pedido)};
  }

 private:
  bool fim() {
    espacos();
    return i_ == t_.size();
  }
  void espacos() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool pega(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Writes one code point in one to four bytes. Surrogates must be sorted out by the caller, as
  // texto does.
  static void utf8(std::vector<std::uint8_t>& b, std::uint32_t cp) {
    if (cp < 0x80) {
      b.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
      b.push_back(static_cast<std::uint8_t>(0xc0 | (cp >> 6)));
      b.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      b.push_back(static_cast<std::uint8_t>(0xe0 | (cp >> 12)));
      b.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3f)));
      b.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3f)));
    } else {
      b.push_back(static_cast<std::uint8_t>(0xf0 | (cp >> 18)));
      b.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3f)));
      b.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3f)));
      b.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3f)));
    }
  }
  std::optional<std::uint32_t> hex4() {
    // `i_` never passes the end, so the subtraction cannot wrap.
    if (t_.size() - i_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }
  // A JSON string into `b` (UTF-8); false for anything else.
  bool texto(std::vector<std::uint8_t>& b) {
    if (!pega('"')) return false;
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        // Bytes from 0x80 up are copied as they come, without a UTF-8 check. No escape yields more
        // bytes than it takes up in the text, which is why the reserve in ler() is enough for the
        // PIN.
        b.push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      switch (e) {
        case '"': b.push_back('"'); break;
        case '\\': b.push_back('\\'); break;
        case '/': b.push_back('/'); break;
        case 'b': b.push_back('\b'); break;
        case 'f': b.push_back('\f'); break;
        case 'n': b.push_back('\n'); break;
        case 'r': b.push_back('\r'); break;
        case 't': b.push_back('\t'); break;
        case 'u': {
          auto v = hex4();
          if (!v) return false;
          std::uint32_t cp = *v;
          if (cp >= 0xd800 && cp < 0xdc00) {
            if (!pega('\\') || !pega('u')) return false;
            auto w = hex4();
            if (!w || *w < 0xdc00 || *w >= 0xe000) return false;
            // Joins a surrogate pair: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (*w - 0xdc00);
          } else if (cp >= 0xdc00 && cp < 0xe000) {
            return false;
          }
          utf8(b, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Skips any JSON value (nested at most 64 deep).
  bool valor(int fundo) {
    // The depth limit bounds the recursion, so deeply nested input fails instead of exhausting the
    // stack.
    if (fundo > 64 || i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '"') {
      std::vector<std::uint8_t> lixo;
      return texto(lixo);
    }
    if (c == '{' || c == '[') {
      const char fecha = c == '{' ? '}' : ']';
      ++i_;
      espacos();
      if (pega(fecha)) return true;
      for (;;) {
        espacos();
        if (c == '{') {
          std::vector<std::uint8_t> k;
          if (!texto(k)) return false;
          espacos();
          if (!pega(':')) return false;
          espacos();
        }
        if (!valor(fundo + 1)) return false;
        espacos();
        // After a comma another element has to follow, so "[1,]" is refused.
        if (pega(',')) continue;
        return pega(fecha);
      }
    }
    for (std::string_view lit : {"true", "false", "null"}) {
      // The min keeps the view inside the body when fewer characters are left than the literal
      // has.
      if (std::string_view(t_.data() + i_, std::min(lit.size(), t_.size() - i_)) == lit) {
        i_ += lit.size();
        return true;
      }
    }
    // A number, loosely: its characters.
    const std::size_t ini = i_;
    while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-' ||
                              t_[i_] == '+' || t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E'))
      ++i_;
    // Nothing consumed means that no JSON value starts here.
    return i_ > ini;
  }

  std::span<const char> t_;
  std::size_t i_ = 0;
};

// "2030-05-09" becomes "09/05/2030"; text that is not 10 characters long is returned as it came.
std::string data_do_brasil(const std::string& iso) {
  if (iso.size() != 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

}  // namespace

// Overwrites the caller's buffer whether or not the parsing succeeded, so the body cannot be read
// a second time.
std::optional<CorpoDoPin> pin_do_corpo(std::span<char> corpo) {
  auto pin = LeitorDoCorpo(corpo).ler();
  OPENSSL_cleanse(corpo.data(), corpo.size());
  return pin;
}

// Picks one certificate for display, or explains why there is none. Certificates that
// ler_certificado cannot read are left out; if none remains, the result is the same as for a scan
// that found none.
EstadoDoToken estado_do_token(const VarreduraDeTokens& v, std::int64_t agora) {
  struct Lido {
    CertificadoLido certificado;
    // Points into `v.certificados`, so it is valid only while the scan result lives.
    const TokenEncontrado* token;
    std::optional<ImpedimentoDeUso> impedimento;
  };
  std::vector<Lido> lidos;
  for (const auto& t : v.certificados) {
    // The signing run's own check: the certificate shown is the one it
    // would take, and what it would refuse is marked with the reason.
    if (auto c = ler_certificado(t.certificado, agora)) {
      lidos.push_back({std::move(*c), &t, impedimento_de_uso(t.certificado, agora)});
    }
  }
  EstadoDoToken e;
  if (!lidos.empty()) {
    // One that can sign before one that cannot, the scan's order among equals.
    std::ranges::stable_sort(lidos, [](const Lido& a, const Lido& b) { return !a.impedimento && b.impedimento; });
    const Lido& escolhido = lidos.front();
    const CertificadoLido& c = escolhido.certificado;
    const TokenEncontrado* t = escolhido.token;
    e.tipo = EstadoDoToken::Tipo::Conectado;
    e.titular = c.titular;
    // A missing CPF is shown as a dash.
    e.cpf = c.cpf.value_or("\u2014");
    e.tipoDoCertificado = c.tipoDoCertificado;
    if (escolhido.impedimento) {
      const MarcaDoImpedimento marca = marca_do_impedimento(*escolhido.impedimento);
      e.tipoDoCertificado += std::string(" (") + marca.texto + ")";
      e.impedimento = marca.codigo;
    }
    e.emissor = c.emissor;
    e.validoAte = data_do_brasil(c.validoAte);
    e.dispositivo = t->dispositivo;
    return e;
  }
  if (v.situacao == VarreduraDeTokens::Situacao::SemDriver) {
    e.tipo = EstadoDoToken::Tipo::SemDriver;
    e.dispositivo = v.dispositivo_sem_driver;
  } else {
    // If no library could be opened, nothing is known about tokens; if at least one was, there is
    // none to show.
    e.tipo = v.bibliotecas_abertas.empty() ? EstadoDoToken::Tipo::Desconhecido : EstadoDoToken::Tipo::Nenhum;
  }
  return e;
}

// Runs the scan and evaluates it in the caller's thread. The list of libraries and the clock can
// be replaced through the options; an empty function selects the system's own.
EstadoDoToken a3_estado_task(const OpcoesDoEstado& o) {
  const auto bibliotecas = o.bibliotecas ? o.bibliotecas() : bibliotecas_candidatas();
  const auto v = procurar_tokens(bibliotecas, o.varredura);
  std::int64_t agora = 0;
  if (o.agora_unix) {
    agora = o.agora_unix();
  } else {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 counts as 0.
    agora = s < 0 ? 0 : s;
  }
  return estado_do_token(v, agora);
}

// While an operation is in progress the cached state is returned without a scan, if there is one.
// Otherwise, the caller that receives `minha` does the scan and publishes the outcome through it,
// and a caller without it takes the outcome from `resultado`.
EstadoDoToken a3_estado(A3& a3, const OpcoesDoEstado& o) {
  if (a3.em_andamento()) {
    if (auto e = a3.estado_em_cache()) return *e;
  }
  auto v = a3.entrar_na_varredura();
  if (v.minha) {
    EstadoDoToken e;
    try {
      e = a3_estado_task(o);
    } catch (...) {
      // The failure is published before leaving the scan, so those waiting get the exception too
      // instead of waiting on.
      v.minha->set_exception(std::current_exception());
      a3.sair_da_varredura();
      throw;
    }
    // Only a completed scan reaches the cache; a failed one leaves it as it was.
    a3.guardar_estado_em_cache(e);
    v.minha->set_value(e);
    a3.sair_da_varredura();
    return e;
  }
  // Blocks until the scan in progress ends, and rethrows its exception if it failed.
  return v.resultado.get();
}

}  // namespace tolvanesk::a3
