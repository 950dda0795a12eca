// The HTTP client's readers of what a server sends. The first byte picks:
// 0, header lines one by one as the transfer hands them over (status line,
// Content-Length); 1, a redirect's Location resolved against the address it
// came from, checked as every address is; otherwise the rest is the whole
// answer of a server on loopback, read by the real client (status line,
// headers, body cap), with no redirect followed.
#include "a3/http.hpp"
#include "fuzz_check.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using namespace tolvanesk::a3;

namespace {

std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// A server on 127.0.0.1 that answers each connection with the bytes set for
// it, then closes.
class Servidor {
 public:
  Servidor() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0);
    socklen_t n = sizeof a;
    check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0);
    porta_ = ntohs(a.sin_port);
    std::thread([this] { servir(); }).detach();
  }
  std::uint16_t porta() const { return porta_; }
  void responder_com(std::string r) {
    std::lock_guard t(trava_);
    resposta_ = std::move(r);
  }

 private:
  void servir() {
    while (true) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request up to its blank line, then the answer.
      std::string pedido;
      char b[4096];
      while (pedido.find("\r\n\r\n") == std::string::npos && pedido.size() < 65536) {
        const ssize_t k = ::read(c, b, sizeof b);
        if (k <= 0) break;
        pedido.append(b, static_cast<std::size_t>(k));
      }
      std::string r;
      {
        std::lock_guard t(trava_);
        r = resposta_;
      }
      std::size_t em = 0;
      while (em < r.size()) {
        const ssize_t k = ::send(c, r.data() + em, r.size() - em, MSG_NOSIGNAL);
        if (k <= 0) break;
        em += static_cast<std::size_t>(k);
      }
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    }
  }
  int fd_ = -1;
  std::uint16_t porta_ = 0;
  std::mutex trava_;
  std::string resposta_;
};

void linhas_do_cabecalho(std::string_view t) {
  CabecalhoDaResposta r;
  while (!t.empty()) {
    const std::size_t fim = t.find('\n');
    const std::string_view linha = t.substr(0, fim == std::string_view::npos ? t.size() : fim + 1);
    t.remove_prefix(linha.size());
    const CabecalhoDaResposta antes = r;
    ler_linha_do_cabecalho(r, linha);
    check(r.status >= 0 && r.status <= 999);
    if (linha.starts_with("HTTP/")) {
      check(!r.total);
    } else {
      check(r.status == antes.status);
    }
    if (r.total && r.total != antes.total) {
      // A new length comes only from a Content-Length line of digits.
      const std::string l = minusculas(std::string(linha));
      check(l.starts_with("content-length:"));
      check(std::any_of(l.begin() + 15, l.end(), [](char c) { return c >= '0' && c <= '9'; }));
      check(std::all_of(l.begin() + 15, l.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\r' || c == '\n';
      }));
    }
  }
}

// The scheme and host curl reads from an address, lower-cased.
bool partes(const std::string& endereco, std::string& esquema, std::string& host) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (curl_url_set(u.get(), CURLUPART_URL, endereco.c_str(), 0) != CURLUE_OK) return false;
  char* p = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &p, 0) != CURLUE_OK) return false;
  esquema = minusculas(p);
  curl_free(p);
  p = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &p, 0) != CURLUE_OK) return false;
  host = minusculas(p);
  curl_free(p);
  return true;
}

void redirecionamento(std::string_view t) {
  const std::size_t quebra = t.find('\n');
  if (quebra == std::string_view::npos) return;
  const std::string base(t.substr(0, quebra));
  const std::string local(t.substr(quebra + 1));
  if (base.find('\0') != std::string::npos || local.find('\0') != std::string::npos) return;
  // The Location resolved against the address it answered, as the
  // transfer resolves it before the next step is checked.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return;
  if (curl_url_set(u.get(), CURLUPART_URL, local.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return;
  char* p = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &p, 0) != CURLUE_OK) return;
  const std::string proximo = p;
  curl_free(p);
  for (bool na_maquina : {false, true}) {
    ClienteHttp c;
    c.http_na_maquina = na_maquina;
    if (!endereco_permitido(c, proximo)) continue;
    std::string esquema, host;
    check(partes(proximo, esquema, host));
    const bool local_ok = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    check(esquema == "https" || (esquema == "http" && na_maquina && local_ok));
  }
}

void resposta_inteira(std::string_view t, std::uint8_t opcoes) {
  static Servidor* servidor = new Servidor();
  servidor->responder_com(std::string(t));
  ClienteHttp c;
  c.http_na_maquina = true;
  c.limite = std::chrono::seconds(5);
  c.corpo_maximo = (opcoes & 1) != 0 ? 64 : 4096;
  const std::string endereco = "http://127.0.0.1:" + std::to_string(servidor->porta()) + "/x";
  if ((opcoes & 2) == 0) {
    PedidoHttp p;
    p.metodo = "GET";
    p.endereco = endereco;
    auto r = enviar(c, p);
    if (r) {
      check(r->status >= 0 && r->status <= 999);
      check(r->corpo.size() <= c.corpo_maximo);
      check(!r->corpo_excedeu || r->corpo.empty());
    }
  } else {
    std::uint64_t recebido = 0;
    auto r = receber(c, endereco, [&](std::span<const std::uint8_t> b, std::optional<std::uint64_t>) {
      recebido += b.size();
      return true;
    });
    check(recebido <= c.corpo_maximo);
    if (r) check(*r >= 0 && *r <= 999);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::string_view resto(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 0: linhas_do_cabecalho(resto); break;
    case 1: redirecionamento(resto); break;
    default: resposta_inteira(resto, data[0]); break;
  }
  return 0;
}
