#include "a3/resposta.hpp"

#include <base/utf8.hpp>

#include <limits>
#include <vector>

namespace tolvanesk::a3 {

namespace {

// Builds the value from the parser's events, appending members to their
// object so that a repeated one stays beside the first.
class Construtor : public nlohmann::json_sax<JsonLido> {
 public:
  JsonLido raiz;
  bool falhou = false;

  bool null() override { return por(JsonLido(nullptr)); }
  bool boolean(bool b) override { return por(JsonLido(b)); }
  bool number_integer(number_integer_t v) override { return por(JsonLido(v)); }
  bool number_unsigned(number_unsigned_t v) override { return por(JsonLido(v)); }
  bool number_float(number_float_t v, const string_t&) override { return por(JsonLido(v)); }
  bool string(string_t& s) override { return por(JsonLido(std::move(s))); }
  bool binary(binary_t&) override { return falhar(); }
  bool start_object(std::size_t) override { return abrir(JsonLido::object()); }
  bool start_array(std::size_t) override { return abrir(JsonLido::array()); }
  bool end_object() override { return fechar(); }
  bool end_array() override { return fechar(); }
  bool key(string_t& k) override {
    chave_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return falhar();
  }

 private:
  bool falhar() {
    falhou = true;
    return false;
  }
  // Places a value in the open container (or as the root) and answers
  // where it now is.
  JsonLido* colocar(JsonLido v) {
    if (pilha_.empty()) {
      raiz = std::move(v);
      return &raiz;
    }
    JsonLido& topo = *pilha_.back();
    if (topo.is_array()) {
      topo.get_ref<JsonLido::array_t&>().push_back(std::move(v));
      return &topo.get_ref<JsonLido::array_t&>().back();
    }
    // The ordered map is a vector of members: appending to it directly keeps
    // a repeated key as a member of its own.
    auto& membros =
        static_cast<JsonLido::object_t::Container&>(topo.get_ref<JsonLido::object_t&>());
    membros.emplace_back(std::move(chave_), std::move(v));
    return &membros.back().second;
  }
  bool por(JsonLido v) {
    colocar(std::move(v));
    return true;
  }
  bool abrir(JsonLido v) {
    pilha_.push_back(colocar(std::move(v)));
    return true;
  }
  bool fechar() {
    pilha_.pop_back();
    return true;
  }

  std::string chave_;
  // Containers only grow at their end, and an open container is the last
  // member of its parent, so these pointers stay valid until it closes.
  std::vector<JsonLido*> pilha_;
};

std::string mensagem_da_resposta(const JsonLido& v, long status) {
  if (v.is_object()) {
    auto m = v.find("message");
    if (m != v.end()) {
      if (m->is_string()) return m->get<std::string>();
      if (m->is_array()) {
        std::string junto;
        bool primeiro = true;
        for (const auto& e : *m) {
          if (!e.is_string()) continue;
          if (!primeiro) junto += ' ';
          junto += e.get_ref<const std::string&>();
          primeiro = false;
        }
        return junto;
      }
    }
  }
  return "o servidor respondeu " + std::to_string(status);
}

}  // namespace

JsonLido ler_corpo_json(std::string_view corpo) {
  if (corpo.empty()) return nullptr;
  Construtor c;
  const bool ok = JsonLido::sax_parse(corpo.begin(), corpo.end(), &c,
                                      nlohmann::detail::input_format_t::json, true);
  if (!ok || c.falhou) return nullptr;
  return std::move(c.raiz);
}

std::expected<JsonLido, ErroDaApi> ler_resposta(std::expected<RespostaHttp, std::string> resposta) {
  // The client's description of a failed exchange can hold the system's
  // own texts in the locale's encoding (curl's connection failures quote
  // strerror); they reach the window's and the panel's JSON as UTF-8.
  if (!resposta)
    return std::unexpected(ErroDaApi{ErroDaApi::Tipo::SemConexao, base::utf8_lossy(resposta.error()), 0});
  RespostaHttp r = std::move(*resposta);
  JsonLido valor = r.corpo_excedeu ? JsonLido(nullptr) : ler_corpo_json(r.corpo);
  r.corpo.clear();
  r.corpo.shrink_to_fit();
  if (r.status >= 200 && r.status <= 299) return valor;
  ErroDaApi e;
  e.mensagem = mensagem_da_resposta(valor, r.status);
  if (r.status == 404 || r.status == 410) {
    e.tipo = ErroDaApi::Tipo::PedidoSumiu;
  } else if (r.status == 409) {
    e.tipo = ErroDaApi::Tipo::Conflito;
  } else {
    e.tipo = ErroDaApi::Tipo::Recusado;
    e.status = r.status < 0 ? 0
               : r.status > std::numeric_limits<std::uint16_t>::max()
                   ? std::numeric_limits<std::uint16_t>::max()
                   : static_cast<std::uint16_t>(r.status);
  }
  return std::unexpected(std::move(e));
}

std::string trim_padded_text(std::string_view texto) {
  auto branco = [](char c) { return c == '\0' || c == ' '; };
  while (!texto.empty() && branco(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && branco(texto.back())) texto.remove_suffix(1);
  return std::string(texto);
}

}  // namespace tolvanesk::a3
