// What the panel hands to the system: an address from abrir_fora that may
// leave is again an address, never one of a private host, and a mailto one
// keeps only its plain fields; the kind of a downloaded file; the program's
// path written into a desktop entry reads back as that path.
#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/gestos.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "fuzz_check.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  using namespace tolvanesk::shell;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  auto e = Endereco::ler(texto);
  // Judged where the address's written form reads back at all (a path of
  // an unknown scheme can normalise into an authority; that is the
  // reader's, not what leaves).
  // A host a browser would read as an IPv4 address is held in the dotted
  // form, the one every comparison of the shell expects.
  if (e && e->especial() && e->host.find(':') == std::string::npos) {
    in_addr a{};
    if (::inet_aton(e->host.c_str(), &a) == 1) check(::inet_pton(AF_INET, e->host.c_str(), &a) == 1);
  }
  if (e && Endereco::ler(e->texto())) {
    if (auto fora = endereco_para_fora(*e)) {
      const auto de_novo = Endereco::ler(*fora);
      check(de_novo.has_value());
      check(de_novo->esquema == e->esquema);
      if (de_novo->http_ou_https()) check(!host_privado(de_novo->host));
      if (de_novo->esquema == "mailto" && de_novo->consulta) {
        for (auto [nome, valor] : ler_formulario(*de_novo->consulta)) {
          for (char& c : nome) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
          check(nome == "to" || nome == "cc" || nome == "bcc" || nome == "subject" || nome == "body");
        }
      }
    }
  }
  const auto bytes = std::span(data, size);
  if (download_e_documento(texto, bytes)) check(!download_executavel(texto, bytes));
  if (auto exec = programa_no_exec(texto)) {
    check(exec->size() >= 2 && exec->front() == '"' && exec->back() == '"');
    for (char c : *exec) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  return 0;
}
