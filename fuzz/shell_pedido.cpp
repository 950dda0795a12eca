// What pages send to the shell: addresses and links, the headers and body of
// motor_executar, header values and file names, local paths, and whole calls
// of the command channel up to the command they reach, their bodies read
// into memory or, past a small memory cap, into an unlinked file.
#include "tolvanesk-shell/canal.hpp"
#include "tolvanesk-shell/links.hpp"
#include "tolvanesk-shell/motor.hpp"
#include "tolvanesk-shell/navegacao.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/servidor_local.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tolvanesk::shell;

const HostsDaNavegacao hosts{"tolvanesk.com.br", "www.tolvanesk.com.br", "desafio.exemplo.net",
                             "https://tolvanesk.com.br"};

std::string_view linha(std::string_view& resto) {
  const std::size_t fim = resto.find('\n');
  const std::string_view l = resto.substr(0, fim);
  resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
  return l;
}

// A call of the channel: the method, the path and "name: value" headers, one
// a line up to an empty line, then the body, handed over in pieces.
void canal(std::string_view resto, std::uint8_t semente) {
  const std::string metodo(linha(resto));
  const std::string caminho(linha(resto));
  Cabecalhos h;
  while (!resto.empty()) {
    const std::string_view l = linha(resto);
    if (l.empty()) break;
    const std::size_t dois_pontos = l.find(": ");
    if (dois_pontos == std::string_view::npos) continue;
    h.emplace_back(std::string(l.substr(0, dois_pontos)), std::string(l.substr(dois_pontos + 2)));
  }
  const CabecaDoPedido cabeca = ler_cabeca(metodo, caminho, h);
  if (cabeca.tipo != CabecaDoPedido::Tipo::Chamada) return;
  const auto limite = limite_do_corpo(cabeca.comando, h);
  if (!limite) {
    check(!limite.error().para_a_pagina().empty());
    return;
  }
  const std::size_t pedaco = 1 + semente % 7;
  std::size_t em = 0;
  auto corpo = ler_corpo(
      [&](std::uint8_t* out, std::size_t n) -> std::expected<std::size_t, std::string> {
        const std::size_t k = std::min({n, pedaco, resto.size() - em});
        if (k > 0) std::memcpy(out, resto.data() + em, k);
        em += k;
        return k;
      },
      *limite, GuardaDoCorpo{(semente & 8) != 0 ? 16 : maximo_na_memoria_padrao, {}});
  check(corpo.has_value());
  // Never more than one byte past the cap, and cut exactly when more came;
  // a body past the memory's cap is kept in a file, byte for byte.
  check(corpo->bytes.size() <= *limite + 1);
  check(corpo->passou == (resto.size() > *limite));
  check(corpo->bytes.no_disco() == ((semente & 8) != 0 && corpo->bytes.size() > 16));
  check(std::equal(corpo->bytes.bytes().begin(), corpo->bytes.bytes().end(), resto.begin(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  auto argumentos = ler_argumentos(cabeca.comando, h, std::move(*corpo));
  if (!argumentos || cabeca.comando != "motor_executar") return;
  auto p = preparar_motor(std::move(argumentos->corpo), h);
  if (p) {
    if (auto* t = std::get_if<TrabalhoDoMotor>(&*p)) (void)checar_trabalho(*t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  std::string_view resto(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      if (auto e = Endereco::ler(resto)) {
        (void)Endereco::ler(e->texto());
        (void)classificar_destino(*e, hosts);
        (void)decidir_editor(*e, hosts);
        (void)decidir_painel(*e, hosts);
        (void)navegacao_barra(*e);
      }
      (void)tipo_de_link(resto);
      (void)conectar_bem_formado(resto);
      if (auto tela = tela_do_link(resto)) (void)abrir_site(*tela, hosts);
      (void)abrir_site(resto, hosts);
      (void)ler_formulario(resto);
      break;
    }
    case 1: {
      Cabecalhos h;
      for (const char* nome : {"x-tolvanesk-operacao", "x-tolvanesk-tamanhos", "x-tolvanesk-opcoes", "x-tolvanesk-arquivo"}) {
        const std::string_view v = linha(resto);
        if (!v.empty()) h.emplace_back(nome, std::string(v));
      }
      std::optional<Corpo> corpo;
      if (!resto.empty()) corpo = Corpo{std::vector<std::uint8_t>(resto.begin(), resto.end()), false};
      auto p = preparar_motor(std::move(corpo), h);
      if (p) {
        if (auto* t = std::get_if<TrabalhoDoMotor>(&*p)) (void)checar_trabalho(*t);
      }
      break;
    }
    case 2: {
      const std::string d = decodificar_cabecalho(resto);
      (void)limpar_nome(d);
      (void)separar_extensao(d);
      (void)aparar(d);
      (void)ler_tamanhos_32(resto);
      (void)ler_tamanhos_64(resto);
      break;
    }
    case 3: {
      (void)chave_do_pedido(resto);
      (void)tipo_de_conteudo(linha(resto), std::span(reinterpret_cast<const std::uint8_t*>(resto.data()), resto.size()));
      break;
    }
    default:
      canal(resto, data[0]);
      break;
  }
  return 0;
}
