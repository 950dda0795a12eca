// What pages send to the shell: addresses and links, the headers and body of
// motor_executar, header values and file names, local paths and answers.
#include "tolvanesk-shell/links.hpp"
#include "tolvanesk-shell/motor.hpp"
#include "tolvanesk-shell/navegacao.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/servidor_local.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  std::string_view resto(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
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
      std::optional<std::span<const std::uint8_t>> corpo;
      if (!resto.empty()) corpo = std::span(reinterpret_cast<const std::uint8_t*>(resto.data()), resto.size());
      auto p = preparar_motor(corpo, h);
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
    default: {
      (void)chave_do_pedido(resto);
      (void)ler_resposta(std::span(reinterpret_cast<const std::uint8_t*>(resto.data()), resto.size()));
      (void)tipo_de_conteudo(linha(resto), std::span(reinterpret_cast<const std::uint8_t*>(resto.data()), resto.size()));
      break;
    }
  }
  return 0;
}
