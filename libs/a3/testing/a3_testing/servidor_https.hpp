/*
 * Serves scripted HTTPS answers to a client under test and keeps the requests it got.
 * ServidorHttps binds a port chosen by the system and runs one thread, which accepts, does the TLS
 * handshake, parses a request, records it, calls the handler and writes the answer. The test
 * thread shares only the stop flag and the locked request list with it while it runs. SiteDeTeste
 * joins a new certificate and a server; check pronto() before using either server.
 */
#pragma once

// A small HTTPS server on loopback for tests: one connection at a time, each
// answered by a handler and then closed. It also writes a test certificate
// with openssl(1) for 127.0.0.1 and 127.0.0.2.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace a3_testing {

// Makes site.key and site.crt in `pasta`; false when openssl failed.
inline bool criar_certificado(const std::filesystem::path& pasta) {
  // -nodes leaves the key without a passphrase, so the server can load it unattended. The
  // addresses go in subjectAltName because clients match an IP address there.
  const std::string cmd = "cd '" + pasta.string() +
                          "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout site.key -out site.crt -days 2"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,IP:127.0.0.2 >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct PedidoRecebido {
  std::string metodo;
  std::string caminho;  // with the query
  // A header sent twice keeps its last value.
  std::map<std::string, std::string> cabecalhos;  // names in lower case
  std::string corpo;
};

struct RespostaDeTeste {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
  // When set, the body is this many bytes of 'x' (sent until the client
  // hangs up) and Content-Length is left out.
  std::uint64_t enchimento = 0;
  // When set, the whole answer goes a byte at a time, this long apart,
  // until it ends or the client hangs up.
  std::chrono::milliseconds gotejar{0};
};

class ServidorHttps {
 public:
  using Tratador = std::function<RespostaDeTeste(const PedidoRecebido&)>;

  // A failure at any step returns early with porta_ still 0, which is what pronto() reports.
  // SIGPIPE is ignored for the whole process, since writing to a client that hung up would
  // otherwise kill the test program.
  ServidorHttps(const std::filesystem::path& crt, const std::filesystem::path& key, Tratador t,
                const char* ip = "127.0.0.1")
      : tratador_(std::move(t)) {
    ::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, crt.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    int um = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    // sin_port was left at zero, so the system picks a free port; getsockname reads it back below.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // Started last, so the thread sees the context, socket and port already set.
    fio_ = std::thread([this] { laco(); });
  }
  // The order matters: the thread uses fd_ and ctx_ until it is joined, so both are released
  // afterwards. An idle server notices the flag within about 50 ms; one in the middle of a read
  // may first wait for the socket timeout.
  ~ServidorHttps() {
    parar_ = true;
    if (fio_.joinable()) fio_.join();
    if (fd_ >= 0) ::close(fd_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  ServidorHttps(const ServidorHttps&) = delete;
  ServidorHttps& operator=(const ServidorHttps&) = delete;

  bool pronto() const { return porta_ != 0; }
  std::uint16_t porta() const { return porta_; }
  std::string origem(const char* ip = "127.0.0.1") const {
    return std::string("https://") + ip + ":" + std::to_string(porta_);
  }
  // Returns a copy, so the caller can inspect it while the thread goes on adding.
  std::vector<PedidoRecebido> recebidos() const {
    std::lock_guard t(trava_);
    return recebidos_;
  }

 private:
  void laco() {
    while (!parar_) {
      pollfd p{fd_, POLLIN, 0};
      // The short timeout exists so that parar_ is looked at regularly even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Five seconds per socket read or write, so a silent client cannot block the only thread for
      // good.
      timeval t{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
      SSL* s = SSL_new(ctx_);
      SSL_set_fd(s, c);
      if (SSL_accept(s) == 1) atender(s);
      SSL_shutdown(s);
      SSL_free(s);
      ::close(c);
      // OpenSSL's error queue belongs to the thread; emptying it keeps a failed handshake from
      // leaving errors behind for the next connection.
      ERR_clear_error();
    }
  }

  void atender(SSL* s) {
    std::string dados;
    char buf[16384];
    std::size_t fim = std::string::npos;
    // A read may bring part of the body along with the headers; what follows the blank line is
    // picked up as the start of p.corpo.
    while ((fim = dados.find("\r\n\r\n")) == std::string::npos) {
      const int n = SSL_read(s, buf, sizeof buf);
      if (n <= 0) return;
      dados.append(buf, static_cast<std::size_t>(n));
    }
    PedidoRecebido p;
    const std::string cab = dados.substr(0, fim);
    std::size_t pos = cab.find("\r\n");
    const std::string linha = cab.substr(0, pos);
    // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" these are at
    // 3 and 10, giving the 6 characters "/a?b=1".
    const std::size_t e1 = linha.find(' '), e2 = linha.rfind(' ');
    p.metodo = linha.substr(0, e1);
    p.caminho = linha.substr(e1 + 1, e2 - e1 - 1);
    // `pos` sits on the line break before the next header, hence the steps of 2. The last header
    // has no break after it, because `cab` stops before the blank line, so it runs to the end of
    // the text.
    while (pos != std::string::npos && pos < cab.size()) {
      const std::size_t prox = cab.find("\r\n", pos + 2);
      const std::string l = cab.substr(pos + 2, prox == std::string::npos ? std::string::npos : prox - pos - 2);
      if (const std::size_t dp = l.find(':'); dp != std::string::npos) {
        std::string k = l.substr(0, dp);
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string v = l.substr(dp + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        p.cabecalhos[k] = v;
      }
      pos = prox;
    }
    p.corpo = dados.substr(fim + 4);
    // Only Content-Length is understood; without it, the body is whatever arrived with the
    // headers.
    const std::size_t tamanho =
        p.cabecalhos.count("content-length") ? std::stoull(p.cabecalhos["content-length"]) : 0;
    while (p.corpo.size() < tamanho) {
      const int n = SSL_read(s, buf, sizeof buf);
      if (n <= 0) return;
      p.corpo.append(buf, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the handler runs, so a request counts even if its answer never gets
      // through. The lock ends with this block, so the handler may call recebidos().
      std::lock_guard t(trava_);
      recebidos_.push_back(p);
    }
    // Runs on the server's thread, so whatever the handler shares with the test needs its own
    // protection.
    const RespostaDeTeste r = tratador_(p);
    std::string saida = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    for (const auto& [k, v] : r.cabecalhos) saida += k + ": " + v + "\r\n";
    // Without a length, the client learns the end of the body from the connection closing.
    if (r.enchimento == 0) saida += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
    saida += "\r\n" + r.corpo;
    if (r.gotejar.count() > 0) {
      for (char ch : saida) {
        // The flag is checked for each byte, so destruction does not have to wait for a slow
        // answer to finish.
        if (parar_ || !escrever(s, std::string(1, ch))) return;
        std::this_thread::sleep_for(r.gotejar);
      }
      return;
    }
    if (!escrever(s, saida)) return;
    const std::string bloco(65536, 'x');
    for (std::uint64_t feito = 0; feito < r.enchimento && !parar_; feito += bloco.size()) {
      if (!escrever(s, bloco)) return;
    }
  }

  // Loops until everything is written; false means the client is gone or the write timed out.
  // Empty text returns true without calling SSL_write.
  static bool escrever(SSL* s, const std::string& d) {
    std::size_t feito = 0;
    while (feito < d.size()) {
      const int n = SSL_write(s, d.data() + feito, static_cast<int>(d.size() - feito));
      if (n <= 0) return false;
      feito += static_cast<std::size_t>(n);
    }
    return true;
  }

  Tratador tratador_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::uint16_t porta_ = 0;
  std::atomic<bool> parar_{false};
  std::thread fio_;
  mutable std::mutex trava_;
  std::vector<PedidoRecebido> recebidos_;
};

// A stand-in with a certificate of its own in a fresh folder, for one test
// suite; not ready when openssl is missing or no port could be had.
class SiteDeTeste {
 public:
  // If openssl is missing or fails, servidor_ stays null and pronto() is false; servidor() must
  // not be called then.
  SiteDeTeste(std::string_view prefixo, ServidorHttps::Tratador t) : pasta_(prefixo) {
    if (!base_testing::have_program("openssl") || !criar_certificado(pasta_.path())) return;
    pem_ = base_testing::read_file_text(pasta_.path() / "site.crt");
    servidor_ = std::make_unique<ServidorHttps>(pasta_.path() / "site.crt", pasta_.path() / "site.key", std::move(t));
  }
  bool pronto() const { return servidor_ && servidor_->pronto(); }
  // The certificate, for the client's extra trust.
  const std::string& pem() const { return pem_; }
  ServidorHttps& servidor() { return *servidor_; }

 private:
  // Declared first and so destroyed last: the server stops before its folder goes.
  base_testing::TempDir pasta_;
  std::string pem_;
  std::unique_ptr<ServidorHttps> servidor_;
};

}  // namespace a3_testing
