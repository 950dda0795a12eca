/*
 * Signs the app in by way of the site and keeps the resulting session. Entrar::iniciar draws a
 * verifier and a state, endereco_de_conectar puts the state and the verifier's digest in an
 * address, and ler_consulta_conectar parses the code and state of a link. tomar then matches that
 * state with the pending entry, whose verifier trocar_codigo sends along with the code to get a
 * session. guardar and ler keep the session in memory and on disk. Session JSON from the file, an
 * argument or the server passes through ler_json and sessao_de_valor. The pending entry, the
 * cached session and the file write have separate mutexes.
 */
#include "tolvanesk-shell/entrar.hpp"

#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include "a3/codificacao.hpp"

#include <iostream>
#include <system_error>
#include <vector>

namespace tolvanesk::shell {

namespace {

using ojson = nlohmann::ordered_json;

// Refuses a member repeated in an object at depth 1 to `profundidade`; a
// parse error stops it without keeping the parser's text (which quotes the
// input).
class SemRepeticao : public nlohmann::json_sax<ojson> {
 public:
  explicit SemRepeticao(int profundidade) : profundidade_(profundidade) {}
  // Set to false by a repeated key or a parse error; both handlers also return false, which stops
  // the parse at once.
  bool valido = true;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    pilha_.push_back({true, {}});
    return true;
  }
  // Arrays are pushed too, so they count as a level: an object inside a top-level array is at
  // depth 2.
  bool start_array(std::size_t) override {
    pilha_.push_back({false, {}});
    return true;
  }
  bool end_object() override {
    pilha_.pop_back();
    return true;
  }
  bool end_array() override {
    pilha_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    // The innermost open container is the top of the stack, so its size is the current depth. With
    // profundidade 1, a key repeated in the root object is refused, while one repeated inside the
    // object under "user" (size 2) passes unchecked.
    if (static_cast<int>(pilha_.size()) > profundidade_) return true;
    auto& chaves = pilha_.back().chaves;
    for (const std::string& c : chaves) {
      if (c == k) {
        valido = false;
        return false;
      }
    }
    chaves.push_back(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    valido = false;
    return false;
  }

 private:
  struct Nivel {
    bool objeto;
    std::vector<std::string> chaves;
  };
  int profundidade_;
  std::vector<Nivel> pilha_;
};

// One JSON document without repeated members down to `profundidade`, or
// nothing.
std::optional<ojson> ler_json(std::string_view texto, int profundidade) {
  if (!json_sem_membros_repetidos(texto, profundidade)) return std::nullopt;
  // The SAX pass above builds no value, so the text is parsed a second time. The false argument
  // turns exceptions off, and a failure comes back as a discarded value.
  ojson v = ojson::parse(texto.begin(), texto.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Accepts two shapes: an object with accessToken and user, or an array of exactly two items, token
// first. Only the token's type is checked here; callers that need user to be an object test it
// themselves. The value is taken by copy or move so that user can be moved out of it.
std::optional<SessaoGuardada> sessao_de_valor(ojson v) {
  if (v.is_object()) {
    auto t = v.find("accessToken");
    auto u = v.find("user");
    if (t == v.end() || u == v.end() || !t->is_string()) return std::nullopt;
    return SessaoGuardada{t->get<std::string>(), std::move(*u)};
  }
  if (v.is_array() && v.size() == 2 && v[0].is_string()) {
    return SessaoGuardada{v[0].get<std::string>(), std::move(v[1])};
  }
  return std::nullopt;
}

bool do_alfabeto_url(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Splits at each dot and keeps empty parts, so "a..c" gives three parts and an empty text gives
// one. Callers rely on this when they require exactly three. The views point into the argument,
// which must outlive them.
std::vector<std::string_view> partes_do_token(std::string_view t) {
  std::vector<std::string_view> p;
  std::size_t i = 0;
  while (true) {
    const std::size_t f = t.find('.', i);
    p.push_back(t.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i));
    if (f == std::string_view::npos) break;
    i = f + 1;
  }
  return p;
}

// Unicode White_Space in UTF-8 text.
bool tem_espaco_unicode(std::string_view s) {
  static constexpr std::string_view multibyte[] = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
      "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
      "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (char c : s) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
  }
  // Searching by bytes is enough: each sequence starts with a lead byte, so in valid UTF-8 it
  // cannot match from the middle of another character.
  for (std::string_view m : multibyte) {
    if (s.find(m) != std::string_view::npos) return true;
  }
  return false;
}

// Form encoding of a query value: a space becomes '+', and other bytes outside the kept set become
// '%' with two upper-case digits. "a b/c" gives "a+b%2Fc".
std::string formulario(std::string_view v) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or above in a signed char would be negative, and c
  // >> 4 would index outside hex.
  for (unsigned char c : v) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool json_sem_membros_repetidos(std::string_view texto, int profundidade) {
  SemRepeticao s(profundidade);
  // The last argument makes the parse strict, so text left over after the first document is an
  // error.
  const bool ok = ojson::sax_parse(texto.begin(), texto.end(), &s, nlohmann::detail::input_format_t::json, true);
  return ok && s.valido;
}

ojson sessao_json(const SessaoGuardada& s) {
  ojson o = ojson::object();
  o["accessToken"] = s.access_token;
  o["user"] = s.user;
  return o;
}

std::string sessao_compacta(const SessaoGuardada& s) {
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
  // handler would throw.
  return sessao_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks shape only; the token's claims and expiry are left to ler_sessao_guardada.
std::optional<SessaoGuardada> ler_sessao_guardada_texto(std::string_view texto) {
  auto v = ler_json(texto, 1);
  if (!v) return std::nullopt;
  return sessao_de_valor(std::move(*v));
}

// Separates "no session" from "bad argument". Empty text, null, an object without "sessao" and a
// null "sessao" all succeed with an empty optional; malformed JSON, another top-level type or an
// unusable "sessao" is the error.
std::expected<std::optional<SessaoGuardada>, std::monostate> ler_argumento_sessao(std::string_view texto) {
  if (texto.empty()) return std::optional<SessaoGuardada>();
  // Depth 2 covers the outer object and the session object inside it, so a repeated accessToken is
  // refused as well.
  auto v = ler_json(texto, 2);
  if (!v || !(v->is_object() || v->is_null())) return std::unexpected(std::monostate{});
  if (v->is_null()) return std::optional<SessaoGuardada>();
  auto it = v->find("sessao");
  if (it == v->end() || it->is_null()) return std::optional<SessaoGuardada>();
  auto s = sessao_de_valor(std::move(*it));
  if (!s) return std::unexpected(std::monostate{});
  return s;
}

// Tries the session's fullName, then the system's real name, then the login, each trimmed first. A
// blank name falls through to the next, and so does a real name of "Unknown". The result is empty
// if the login is blank too.
std::string nome_do_autor(const std::optional<SessaoGuardada>& sessao, std::string_view nome_real, std::string_view login) {
  if (sessao && sessao->user.is_object()) {
    const auto it = sessao->user.find("fullName");
    if (it != sessao->user.end() && it->is_string()) {
      std::string nome = aparar(base::utf8_lossy(it->get<std::string>()));
      if (!nome.empty()) return nome;
    }
  }
  std::string real = aparar(base::utf8_lossy(nome_real));
  if (!real.empty() && real != "Unknown") return real;
  return aparar(base::utf8_lossy(login));
}

// Returns the session unchanged if its token has three parts, the middle one decodes to a JSON
// object with a text sid and a whole, non-negative exp later than agora, and user is an object.
// Otherwise returns nothing.
std::optional<SessaoGuardada> ler_sessao_guardada(std::optional<SessaoGuardada> s, std::uint64_t agora) {
  if (!s) return std::nullopt;
  const auto partes = partes_do_token(s->access_token);
  if (partes.size() != 3) return std::nullopt;
  // This view points into s->access_token, so s must not be moved before the payload is decoded.
  // Trailing '=' is dropped so that padded and unpadded payloads reach the decoder alike.
  std::string_view meio = partes[1];
  while (!meio.empty() && meio.back() == '=') meio.remove_suffix(1);
  auto bytes = a3::base64_decode_vec(meio, a3::Base64::Url);
  if (!bytes) return std::nullopt;
  const nlohmann::json claims = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  auto sid = claims.find("sid");
  if (sid == claims.end() || !sid->is_string()) return std::nullopt;
  auto exp = claims.find("exp");
  if (exp == claims.end()) return std::nullopt;
  std::uint64_t e = 0;
  // A fractional exp matches neither branch and is refused, as is a negative one.
  if (exp->is_number_unsigned()) {
    e = exp->get<std::uint64_t>();
  } else if (exp->is_number_integer() && exp->get<std::int64_t>() >= 0) {
    e = static_cast<std::uint64_t>(exp->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  // The expiry second itself is already too late: with exp 1000, agora 999 passes and agora 1000
  // does not.
  if (e <= agora || !s->user.is_object()) return std::nullopt;
  return s;
}

std::uint64_t unix_time_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<LinkConectar> ler_consulta_conectar(std::string_view consulta) {
  std::optional<std::string> codigo, estado;
  for (auto& [k, v] : ler_formulario(consulta)) {
    if (k == "codigo" && !codigo) {
      codigo = std::move(v);
    } else if (k == "estado" && !estado) {
      estado = std::move(v);
    } else {
      // Reached by an unknown key and also by a second codigo or estado, because the tests above
      // fail once the value is set. A link with anything extra is refused whole.
      return std::nullopt;
    }
  }
  if (!codigo || !estado || codigo->size() != 43 || estado->size() < 16 || estado->size() > 128 ||
      !do_alfabeto_url(*codigo) || !do_alfabeto_url(*estado)) {
    return std::nullopt;
  }
  return LinkConectar{std::move(*codigo), std::move(*estado)};
}

std::string endereco_de_conectar(std::string_view origem_do_site, const EntradaPendente& p,
                                 const std::optional<std::string>& provedor) {
  // The address carries only the digest; the verifier itself goes out later, in trocar_codigo.
  const std::string desafio = a3::base64_encode_string(a3::sha256_digest(p.verificador), a3::Base64::Url);
  std::string e(origem_do_site);
  while (!e.empty() && e.back() == '/') e.pop_back();
  e += "/conectar-app?desafio=" + formulario(desafio) + "&estado=" + formulario(p.estado) + "&aparelho=linux";
  // Any other provider is left out without an error. Only these two fixed words can be appended,
  // so they need no encoding.
  if (provedor && (*provedor == "google" || *provedor == "microsoft")) e += "&provedor=" + *provedor;
  return e;
}

std::expected<SessaoGuardada, a3::ErroDoServidor> trocar_codigo(const a3::ClienteHttp& cliente, std::string_view api_base,
                                                               const LinkConectar& link, const std::string& verificador) {
  using E = a3::ErroDoServidor;
  std::string base(api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  a3::PedidoHttp p;
  p.endereco = base + "/auth/app/trocar";
  // Keys in ascending order, which is the order codigo, estado, verificador.
  auto r = a3::http_post_json(cliente, std::move(p),
                              {{"codigo", link.codigo}, {"estado", link.estado}, {"verificador", verificador}});
  // A request that got no reply has no HTTP status, hence the 0.
  if (!r) return std::unexpected(E{E::Tipo::Rede, r.error(), 0});
  return resposta_da_troca(*r);
}

// Turns a reply into a session or an error. Outside 200 to 299 the error is Recusou with the
// status and the server's message, if there is one; a success status without a usable session is
// Rede with status 0. Expiry is not tested here.
std::expected<SessaoGuardada, a3::ErroDoServidor> resposta_da_troca(const a3::RespostaHttp& resposta) {
  using E = a3::ErroDoServidor;
  const a3::RespostaHttp* r = &resposta;
  // Stays null if the body was over the limit or unreadable. Null has no message and is no
  // session, so both paths below handle it.
  ojson valor = nullptr;
  if (!r->corpo_excedeu) {
    if (auto v = ler_json(r->corpo, 1)) valor = std::move(*v);
  }
  if (r->status < 200 || r->status > 299) {
    std::string mensagem = "o servidor recusou a conexão";
    if (valor.is_object()) {
      if (auto m = valor.find("message"); m != valor.end() && m->is_string()) mensagem = m->get<std::string>();
    }
    return std::unexpected(E{E::Tipo::Recusou, std::move(mensagem), static_cast<std::uint16_t>(r->status)});
  }
  auto s = sessao_de_valor(std::move(valor));
  if (!s || partes_do_token(s->access_token).size() != 3 || tem_espaco_unicode(s->access_token) ||
      !s->user.is_object()) {
    return std::unexpected(E{E::Tipo::Rede, "resposta sem a sessão", 0});
  }
  return std::move(*s);
}

Entrar::Entrar(Relogio relogio, Registro registro) : relogio_(std::move(relogio)), registro_(std::move(registro)) {
  // An empty clock or logger is replaced, so the other methods can call both without testing them.
  // The steady clock keeps an entry's age unaffected by changes to the system time.
  if (!relogio_) relogio_ = [] { return std::chrono::steady_clock::now(); };
  if (!registro_) registro_ = [](std::string_view l) { std::cerr << l << std::endl; };
}

std::expected<EntradaPendente, std::string> Entrar::iniciar() {
  auto verificador = a3::sortear_texto();
  if (!verificador) return std::unexpected(verificador.error());
  auto estado = a3::sortear_texto();
  if (!estado) return std::unexpected(estado.error());
  EntradaPendente p{std::move(*verificador), std::move(*estado), relogio_()};
  std::lock_guard t(trava_pendente_);
  // A new attempt replaces the pending one, so a link carrying the earlier state no longer
  // matches.
  pendente_ = p;
  return p;
}

// Hands out the pending entry once, if the state matches. A wrong state leaves the entry in place,
// so a stray link does not cancel the attempt under way.
std::optional<EntradaPendente> Entrar::tomar(std::string_view estado) {
  std::lock_guard t(trava_pendente_);
  // An entry exactly 900 seconds old is still accepted; beyond that it is dropped whatever the
  // state.
  if (pendente_ && relogio_() - pendente_->criada > std::chrono::seconds(900)) pendente_.reset();
  if (!pendente_ || !a3::textos_iguais_em_tempo_constante(pendente_->estado, estado)) return std::nullopt;
  std::optional<EntradaPendente> p = std::move(pendente_);
  // Moving from an optional leaves it engaged, so without this reset the emptied entry would still
  // count as pending.
  pendente_.reset();
  return p;
}

void Entrar::guardar(std::optional<SessaoGuardada> s, const std::optional<std::filesystem::path>& caminho,
                     std::uint64_t agora) {
  // An expired or malformed session becomes empty here, so storing it clears the cache and removes
  // the file.
  s = ler_sessao_guardada(std::move(s), agora);
  // Held over the cache replacement and the write, so that the file ends with
  // the value the cache ends with.
  std::lock_guard arquivo(trava_do_arquivo_);
  {
    // Taken inside the file lock and released before the disk work, so ler does not wait for the
    // write. Keep this order if another method ever needs both locks.
    std::lock_guard t(trava_sessao_);
    sessao_ = s;
  }
  if (!caminho) return;
  std::error_code ec;
  if (!s) {
    std::filesystem::remove(*caminho, ec);
    return;
  }
  const std::string falhou = "[tolvanesk] não guardou a sessão do app: ";
  ec = criar_pasta_privada(caminho->parent_path());
  // Failures to write are only logged; the session stays usable from the cache.
  if (ec) return registro_(falhou + ec.message());
  const std::string texto = sessao_compacta(*s);
  auto ok = temp_sibling_path(*caminho, std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()),
                              mode_t{0600}, Ligacoes::Substituir);
  if (!ok) registro_(falhou + ok.error());
}

std::optional<SessaoGuardada> Entrar::ler(const std::optional<std::filesystem::path>& caminho, std::uint64_t agora) {
  std::lock_guard t(trava_sessao_);
  // The outer optional says whether the cache was filled, the inner one whether there is a
  // session. A missing or unreadable file is cached as "none", so later calls do not read the disk
  // again.
  if (!sessao_) {
    std::optional<SessaoGuardada> lida;
    if (caminho) {
      // A session is a few kilobytes; a larger file is damaged.
      auto bytes = ler_arquivo_limitado(*caminho, 1u << 20);
      if (bytes) lida = ler_sessao_guardada_texto(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    sessao_ = std::move(lida);
  }
  // Expiry is tested at each call, since a cached session can run out while the program is open.
  return ler_sessao_guardada(*sessao_, agora);
}

}  // namespace tolvanesk::shell
