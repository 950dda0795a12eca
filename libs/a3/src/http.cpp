/*
 * Sends HTTP requests through libcurl, with the body collected whole or handed on in chunks, and
 * writes the indented JSON that POST requests carry. Redirects are followed here and not by curl,
 * so that each hop's address is checked and headers can be dropped before the next request leaves.
 * One Coleta goes through all the hops of a call: curl's callbacks record status, length, size and
 * interruption in it, and the public functions turn those marks into a result or an error. One
 * deadline covers the whole chain.
 */
#include "a3/http.hpp"

#include "raizes.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace tolvanesk::a3 {

namespace {

// Threads may send at the same time, and curl's global setup must run once before the first handle
// is made.
void iniciar_curl() {
  static std::once_flag uma_vez;
  std::call_once(uma_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and its header list. Curl keeps only a pointer to the list, so both must live
// until the transfer ends, and a copy of this struct would free them twice.
struct Easy {
  CURL* c = curl_easy_init();
  curl_slist* cabecalhos = nullptr;
  ~Easy() {
    if (cabecalhos != nullptr) curl_slist_free_all(cabecalhos);
    if (c != nullptr) curl_easy_cleanup(c);
  }
};

// Compares whole names, already in lower case. The IPv6 form has brackets because curl's URL
// parser returns it that way.
bool host_da_maquina(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

struct Destino {
  std::string esquema;
  std::string host;
  std::string porta;  // the scheme's own when the address names none
};

std::string minusculas(std::string s) {
  // Only ASCII letters change, whatever the locale: 'A' is 65 and becomes 97, 'a'. Bytes of UTF-8
  // text pass untouched.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
  return s;
}

// Uses curl's own parser, so the address that is checked is read the same way as the address that
// is fetched. An address without a scheme is refused, since no flag lets curl guess one.
std::expected<Destino, std::string> ler_destino(std::string_view endereco) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::unexpected(std::string("sem memória"));
  const std::string texto(endereco);
  if (curl_url_set(u.get(), CURLUPART_URL, texto.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(std::string("endereço inválido"));
  }
  Destino d;
  char* parte = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &parte, 0) == CURLUE_OK) {
    d.esquema = parte;
    curl_free(parte);
  }
  parte = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &parte, 0) == CURLUE_OK) {
    d.host = parte;
    curl_free(parte);
  }
  parte = nullptr;
  // The default port is filled in so that an https address with :443 and the same one without a
  // port count as one origin.
  if (curl_url_get(u.get(), CURLUPART_PORT, &parte, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    d.porta = parte;
    curl_free(parte);
  }
  d.esquema = minusculas(std::move(d.esquema));
  d.host = minusculas(std::move(d.host));
  return d;
}

// Headers that carry nothing of the person's: the only ones a redirect to
// another origin still gets. Authorization, Cookie and every token header
// a caller adds stay with the origin they were meant for.
bool cabecalho_sem_segredo(const std::string& nome) {
  const std::string k = minusculas(nome);
  return k == "accept" || k == "accept-language" || k == "content-type" || k == "content-language";
}

// Where a redirect may go from `de`: never from https down to plain http;
// to another origin (scheme, host or port) without the caller's secrets.
std::expected<void, std::string> seguir_para(const ClienteHttp& cliente, PedidoHttp& pedido,
                                             const std::string& para) {
  if (auto ok = endereco_permitido(cliente, para); !ok) return ok;
  auto de = ler_destino(pedido.endereco);
  auto prox = ler_destino(para);
  if (!de || !prox) return std::unexpected(std::string("redirecionamento para endereço inválido"));
  if (de->esquema == "https" && prox->esquema != "https") {
    return std::unexpected("redirecionamento recusado: de https para " + prox->esquema);
  }
  if (de->esquema != prox->esquema || de->host != prox->host || de->porta != prox->porta) {
    // The request itself is changed, so the dropped headers do not come back if a later hop
    // returns to the first origin. The caller's request is untouched, because
    // com_redirecionamentos works on a copy.
    std::erase_if(pedido.cabecalhos, [](const auto& kv) { return !cabecalho_sem_segredo(kv.first); });
  }
  pedido.endereco = para;
  return {};
}

// What one transfer collects.
struct Coleta {
  // Just one of corpo and pedaco is set by the callers: enviar gives the string, receber the
  // function.
  const ClienteHttp* cliente = nullptr;
  std::string* corpo = nullptr;  // whole-body mode
  const AoReceber* pedaco = nullptr;
  // The length the answer announced, or none; passed to the chunk receiver, for instance to show
  // progress.
  std::optional<std::uint64_t> total;
  std::uint64_t recebido = 0;
  bool excedeu = false;
  bool interrompido = false;
  // The status of the answer being read, and whether a 3xx one is about to
  // be followed (its body is then nobody's).
  long status_atual = 0;
  bool seguindo = false;
};

// Returning fewer bytes than were given makes curl abort the transfer; excedeu and interrompido
// tell uma_vez which of the two reasons it was.
std::size_t ao_escrever(char* dados, std::size_t, std::size_t n, void* p) {
  auto* c = static_cast<Coleta*>(p);
  // The body of a redirect about to be followed is swallowed: it neither reaches the receiver nor
  // counts against the limit.
  if (c->seguindo && c->status_atual >= 300 && c->status_atual < 400) return n;
  // Counts the bytes as they come, so the limit also holds when the answer announced no length.
  // With a limit of 100 and 90 received, a chunk of 20 is refused whole.
  if (c->recebido + n > c->cliente->corpo_maximo) {
    c->excedeu = true;
    return 0;
  }
  c->recebido += n;
  if (c->corpo != nullptr) {
    c->corpo->append(dados, n);
  } else if (c->pedaco != nullptr) {
    if (!(*c->pedaco)(std::span(reinterpret_cast<const std::uint8_t*>(dados), n), c->total)) {
      c->interrompido = true;
      return 0;
    }
  }
  return n;
}

// Curl calls this during the transfer, also while no data arrives, so a stop request ends a
// stalled connection too. A nonzero return aborts.
int ao_progredir(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* c = static_cast<Coleta*>(p);
  if (!c->cliente->parada.stop_requested()) return 0;
  c->interrompido = true;
  return 1;
}

// Curl passes one complete header line at a time. The values go through CabecalhoDaResposta and
// back because a status line resets both.
std::size_t ao_cabecalho(char* dados, std::size_t, std::size_t n, void* p) {
  auto* c = static_cast<Coleta*>(p);
  CabecalhoDaResposta r{c->status_atual, c->total};
  ler_linha_do_cabecalho(r, std::string_view(dados, n));
  c->status_atual = r.status;
  c->total = r.total;
  return n;
}

// One request without following redirects; `coleta` receives the body.
std::expected<long, std::string> uma_vez(const ClienteHttp& cliente, const PedidoHttp& pedido, Coleta& coleta,
                                         std::chrono::steady_clock::time_point prazo, std::string* proximo) {
  if (auto ok = endereco_permitido(cliente, pedido.endereco); !ok) return std::unexpected(ok.error());
  const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
  // Must come before the timeout is set: curl takes 0 milliseconds as no limit at all, and less
  // than one millisecond left rounds down to 0.
  if (resta.count() <= 0) return std::unexpected(std::string("tempo esgotado"));
  iniciar_curl();
  Easy e;
  if (e.c == nullptr) return std::unexpected(std::string("sem cliente web"));
  for (const auto& [k, v] : pedido.cabecalhos) {
    // A header that would split into two, or that holds no value, is refused.
    if (k.empty() || k.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      return std::unexpected("cabeçalho inválido: " + k);
    }
    curl_slist* s = curl_slist_append(e.cabecalhos, (k + ": " + v).c_str());
    // On failure the old list is still intact and still held by e, whose destructor frees it;
    // assigning the null directly would leak it.
    if (s == nullptr) return std::unexpected(std::string("sem memória"));
    e.cabecalhos = s;
  }
  // Curl would add "Expect: 100-continue" to larger bodies.
  if (curl_slist* s = curl_slist_append(e.cabecalhos, "Expect:")) e.cabecalhos = s;

  // The newline keeps the last embedded certificate and the first extra one from running together
  // on one line.
  const std::string raizes = std::string(raizes_embutidas()) + "\n" + cliente.certificados_extra;
  curl_blob blob{const_cast<char*>(raizes.data()), raizes.size(), CURL_BLOB_COPY};
  CURL* c = e.c;
  curl_easy_setopt(c, CURLOPT_URL, pedido.endereco.c_str());
  // Without this curl may use signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, cliente.http_na_maquina ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The default bundle file and directory are turned off, so only the roots in the blob below are
  // given as authorities.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(resta.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, cliente.user_agent.c_str());
  // Lets curl refuse an answer by its announced length before the body is read. The limit is
  // capped at the largest signed value, since curl_off_t is signed.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(
                                                     std::min<std::uint64_t>(cliente.corpo_maximo, INT64_MAX)));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, e.cabecalhos);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ao_escrever);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &coleta);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ao_cabecalho);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &coleta);
  if (cliente.parada.stop_possible()) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ao_progredir);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &coleta);
  }
  if (pedido.metodo == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Curl does not copy the body given here: pedido must stay alive and unchanged until
    // curl_easy_perform returns. The size is given separately, so zero bytes in the body are sent
    // too.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, pedido.corpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.corpo.size()));
  } else if (pedido.metodo != "GET") {
    return std::unexpected("método não suportado: " + pedido.metodo);
  }
  char erro[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  const CURLcode r = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A status line whose code runs past three digits ("HTTP/2 1100") is no
  // HTTP answer; curl still reports the number.
  if (status < 0 || status > 999) return std::unexpected(std::string("resposta HTTP sem código de estado válido"));
  if (r == CURLE_FILESIZE_EXCEEDED) coleta.excedeu = true;
  // An answer that is too large but has a status is not an error here: the status is returned,
  // with excedeu set for the caller to judge.
  if (r != CURLE_OK && !(coleta.excedeu && status != 0)) {
    if (coleta.interrompido) return std::unexpected(std::string("interrompido"));
    return std::unexpected(std::string(erro[0] != '\0' ? erro : curl_easy_strerror(r)));
  }
  if (proximo != nullptr && status >= 300 && status < 400) {
    char* local = nullptr;
    // Curl gives the Location already resolved to an absolute address. The string belongs to the
    // handle, so it is copied before e is destroyed.
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &local) == CURLE_OK && local != nullptr) *proximo = local;
  }
  return status;
}

// Follows up to cliente.redirecionamentos redirects, each address checked.
std::expected<long, std::string> com_redirecionamentos(const ClienteHttp& cliente, PedidoHttp pedido,
                                                       Coleta& coleta, std::string* corpo) {
  // Fixed once, before the first hop: each redirect gets only the time that is left, so a long
  // chain cannot stretch the limit.
  const auto prazo = std::chrono::steady_clock::now() + cliente.limite;
  for (int passo = 0;; ++passo) {
    std::string proximo;
    if (corpo != nullptr) corpo->clear();
    coleta.recebido = 0;
    coleta.excedeu = false;
    coleta.seguindo = passo < cliente.redirecionamentos;
    auto status = uma_vez(cliente, pedido, coleta, prazo, passo < cliente.redirecionamentos ? &proximo : nullptr);
    if (!status || proximo.empty()) return status;
    if (auto ok = seguir_para(cliente, pedido, proximo); !ok) return std::unexpected(ok.error());
    // Only 307 and 308 promise that method and body are kept. After any other redirect a POST goes
    // on as a GET without its body.
    if (*status != 307 && *status != 308) {
      pedido.metodo = "GET";
      pedido.corpo.clear();
    }
  }
}

void escrever_texto_json(std::string& out, const std::string& s) {
  out += '"';
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          out += "\\u00";
          out += hex[ch >> 4];
          out += hex[ch & 15];
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

// Two spaces per level: at level 1 the members are indented by four and the closing bracket by
// two. The caller has already written the indent of the opening bracket. Empty containers stay on
// one line, and the recursion is as deep as the value's nesting.
void escrever_indentado(std::string& out, const nlohmann::json& v, int nivel) {
  const std::string recuo(static_cast<std::size_t>(nivel + 1) * 2, ' ');
  const std::string recuo_fim(static_cast<std::size_t>(nivel) * 2, ' ');
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool primeiro = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!primeiro) out += ",\n";
        primeiro = false;
        out += recuo;
        escrever_texto_json(out, it.key());
        out += ": ";
        escrever_indentado(out, it.value(), nivel + 1);
      }
      out += "\n" + recuo_fim + "}";
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool primeiro = true;
      for (const auto& e : v) {
        if (!primeiro) out += ",\n";
        primeiro = false;
        out += recuo;
        escrever_indentado(out, e, nivel + 1);
      }
      out += "\n" + recuo_fim + "]";
      return;
    }
    case nlohmann::json::value_t::string:
      escrever_texto_json(out, v.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_float: {
      const double d = v.get<double>();
      // JSON has no form for NaN or infinity, so they are written as null.
      out += std::isfinite(d) ? v.dump() : "null";
      return;
    }
    default:
      out += v.dump();
  }
}

}  // namespace

void ler_linha_do_cabecalho(CabecalhoDaResposta& r, std::string_view linha) {
  // A new status line starts a new answer (after a redirect or a 100).
  if (linha.starts_with("HTTP/")) {
    r.total.reset();
    r.status = 0;
    const std::size_t espaco = linha.find(' ');
    // Three digits at most: a longer run is no status code.
    int digitos = 0;
    // "HTTP/1.1 200 OK" gives 200: the digits start after the first space. With no space the loop
    // starts at the end, and the status stays 0.
    for (std::size_t i = espaco == std::string_view::npos ? linha.size() : espaco + 1;
         i < linha.size() && linha[i] >= '0' && linha[i] <= '9' && digitos < 3; ++i, ++digitos) {
      r.status = r.status * 10 + (linha[i] - '0');
    }
  }
  constexpr std::string_view nome = "content-length:";
  if (linha.size() > nome.size()) {
    std::string inicio(linha.substr(0, nome.size()));
    std::transform(inicio.begin(), inicio.end(), inicio.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
    if (inicio == nome) {
      std::uint64_t v = 0;
      bool algum = false;
      for (char ch : linha.substr(nome.size())) {
        if (ch >= '0' && ch <= '9') {
          // Stops before v * 10 + 9 could pass the 64-bit range. The largest v let through is
          // 1844674407370955160, which still has room for any digit. A length that is too large or
          // malformed leaves the total as it was.
          if (v > (UINT64_MAX - 9) / 10) return;
          v = v * 10 + static_cast<std::uint64_t>(ch - '0');
          algum = true;
        } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
          return;
        }
      }
      if (algum) r.total = v;
    }
  }
}

// Checked for each hop, in seguir_para and again before the transfer. Plain http needs both the
// client's flag and a host of this machine; either alone is refused.
std::expected<void, std::string> endereco_permitido(const ClienteHttp& cliente, std::string_view endereco) {
  auto d = ler_destino(endereco);
  if (!d) return std::unexpected(d.error());
  if (d->esquema == "https") return {};
  if (d->esquema == "http" && cliente.http_na_maquina && host_da_maquina(d->host)) return {};
  return std::unexpected("endereço não permitido: só https (" + d->esquema + ")");
}

// An error means that no usable answer came; a status such as 404 or 500 is a normal result. A
// body over the limit comes back empty with corpo_excedeu set, never cut short.
std::expected<RespostaHttp, std::string> enviar(const ClienteHttp& cliente, const PedidoHttp& pedido) {
  RespostaHttp r;
  Coleta coleta;
  coleta.cliente = &cliente;
  coleta.corpo = &r.corpo;
  auto status = com_redirecionamentos(cliente, pedido, coleta, &r.corpo);
  if (!status) return std::unexpected(status.error());
  r.status = *status;
  r.corpo_excedeu = coleta.excedeu;
  if (r.corpo_excedeu) r.corpo.clear();
  return r;
}

// The chunks of an error answer such as a 404 reach the receiver too, so what it collected counts
// only once the returned status is checked. A receiver that returns false ends the transfer as
// interrupted.
std::expected<long, std::string> receber(const ClienteHttp& cliente, const std::string& endereco,
                                         const AoReceber& pedaco) {
  Coleta coleta;
  coleta.cliente = &cliente;
  coleta.pedaco = &pedaco;
  PedidoHttp p;
  p.metodo = "GET";
  p.endereco = endereco;
  auto status = com_redirecionamentos(cliente, std::move(p), coleta, nullptr);
  // Unlike in enviar, an oversized answer is an error here: the chunks within the limit were
  // already handed out and cannot be taken back.
  if (status && coleta.excedeu) return std::unexpected(std::string("resposta grande demais"));
  return status;
}

std::string json_indentado(const nlohmann::json& valor) {
  std::string out;
  escrever_indentado(out, valor, 0);
  return out;
}

std::expected<RespostaHttp, std::string> http_post_json(const ClienteHttp& cliente, PedidoHttp pedido,
                                                        const nlohmann::json& valor) {
  pedido.metodo = "POST";
  pedido.corpo = json_indentado(valor);
  // Header names ignore case, so a caller's "content-type" is found as well, and no second one is
  // added.
  const bool tem_tipo = std::any_of(pedido.cabecalhos.begin(), pedido.cabecalhos.end(), [](const auto& kv) {
    std::string k = kv.first;
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
    return k == "content-type";
  });
  if (!tem_tipo) pedido.cabecalhos.emplace_back("Content-Type", "application/json; charset=utf-8");
  return enviar(cliente, pedido);
}

std::string ErroDoServidor::mensagem() const {
  if (tipo == Tipo::Rede) return "sem conexão com o Tolvanesk: " + texto;
  return "o servidor recusou a conexão (" + std::to_string(status) + "): " + texto;
}

// Trailing slashes go first, so the result has just one before "api". Plain http is accepted here
// for a host of this machine without asking a client's flag; the requests made later still need
// it.
std::expected<std::string, std::string> a3_api_base(std::string_view origem_do_site) {
  std::string base(origem_do_site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += "/api";
  auto d = ler_destino(base);
  if (!d || !(d->esquema == "https" || (d->esquema == "http" && host_da_maquina(d->host)))) {
    return std::unexpected(std::string("o endereço do servidor é válido"));
  }
  return base;
}

}  // namespace tolvanesk::a3
