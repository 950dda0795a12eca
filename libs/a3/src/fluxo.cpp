#include "a3/fluxo.hpp"

#include "a3/atributos.hpp"
#include "a3/certificado.hpp"
#include "a3/codificacao.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace tolvanesk::a3 {

namespace {

std::int64_t agora_unix(const ContextoDoA3& c) {
  if (c.agora_unix) return c.agora_unix();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : s;
}

// The CPF's eleven digits, whether written with its dots and dash or not.
std::optional<std::string> digitos_do_cpf(std::string_view t) {
  std::string d;
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') {
      d += ch;
    } else if (ch != '.' && ch != '-' && ch != ' ') {
      return std::nullopt;
    }
  }
  if (d.size() != 11) return std::nullopt;
  return d;
}

Resultado erro(std::string t) { return {Resultado::Tipo::Erro, std::move(t)}; }

const char* texto_do_impedimento(ImpedimentoDeUso i) {
  switch (i) {
    case ImpedimentoDeUso::AindaNaoVale:
      return texto_certificado_ainda_nao_vale;
    case ImpedimentoDeUso::Vencido:
      return texto_certificado_vencido;
    case ImpedimentoDeUso::SemUsoDeAssinatura:
      return texto_certificado_sem_uso_de_assinatura;
    case ImpedimentoDeUso::SemFinalidadeDeDocumento:
      return texto_certificado_sem_finalidade;
  }
  return texto_certificado_sem_uso_de_assinatura;
}

class Execucao {
 public:
  Execucao(const ContextoDoA3& c, const LinkDoPedido& link)
      : c_(c),
        cliente_(c.endereco_da_api, link, instancia_nova(),
                 agente_do_painel(c.versao, c.endereco_da_api, c.cliente), c.transporte),
        bibliotecas_(c.bibliotecas ? c.bibliotecas() : bibliotecas_candidatas()) {
    varredura_ = c.varredura;
    varredura_.agora = agora_unix(c);
  }

  Resultado correr(const LinkDoPedido& link);

 private:
  VarreduraDeTokens varrer() {
    if (c_.varrer) return c_.varrer();
    varredura_.agora = agora_unix(c_);
    return procurar_tokens(bibliotecas_, varredura_);
  }
  void evento(Evento e) { (void)cliente_.enviar_evento(e); }
  void mostrar_varredura() { publicar_janela(c_, estado_da_varredura(base_, atual_)); }
  const TokenEncontrado* achar(const std::string& id) const {
    for (const auto& t : atual_.certificados)
      if (t.id == id) return &t;
    return nullptr;
  }
  // The signing step: an outcome, or none to keep polling.
  std::optional<Resultado> assinar(const ParaAssinar& pa);
  Resultado encerrar(Resultado r) {
    publicar_janela(c_, estado_final(base_, r));
    return r;
  }

  const ContextoDoA3& c_;
  ClienteDoPainel cliente_;
  std::vector<BibliotecaDoToken> bibliotecas_;
  OpcoesDaVarredura varredura_;
  EstadoDaJanela base_;
  VarreduraDeTokens atual_;
  Relogio::Instante prazo_{};
  std::optional<std::string> cpf_esperado_;
};

Resultado Execucao::correr(const LinkDoPedido& link) {
  EstadoDaJanela inicio;
  inicio.etapa = "conferindo";
  inicio.codigo = link.codigo;
  publicar_janela(c_, inicio);

  auto primeira = cliente_.buscar_pedido();
  if (!primeira) return encerrar(resultado_do_erro(primeira.error()));
  base_ = EstadoDaJanela{};
  base_.codigo = primeira->codigo;
  base_.documento = primeira->documento;
  base_.signatario = primeira->signatario;
  cpf_esperado_ = primeira->cpfEsperado;
  if (primeira->codigo != link.codigo) return encerrar(erro(texto_codigo_diferente));

  publicar_janela(c_, com_etapa(base_, "procurando"));
  atual_ = varrer();
  if (auto r = cliente_.enviar_certificados(atual_); !r) return encerrar(resultado_do_erro(r.error()));
  mostrar_varredura();
  prazo_ = c_.relogio->agora() + limite_do_pedido;
  bool paridade = false;
  int falhas = 0;

  for (;;) {
    if (c_.parada.stop_requested()) return {Resultado::Tipo::Cancelado, {}};
    if (c_.relogio->agora() >= prazo_) return encerrar({Resultado::Tipo::Acabou, texto_tempo_acabou});
    if (c_.a3->pedido_cancelado()) {
      evento({Evento::Tipo::Cancelado, {}, {}});
      return {Resultado::Tipo::Cancelado, {}};
    }
    if (!c_.relogio->dormir(intervalo_do_pedido, c_.parada)) return {Resultado::Tipo::Cancelado, {}};
    auto v = cliente_.buscar_pedido();
    const bool par = paridade;
    paridade = !paridade;
    if (!v) {
      if (v.error().tipo == ErroDaApi::Tipo::SemConexao && falhas < falhas_toleradas) {
        ++falhas;
        continue;
      }
      return encerrar(resultado_do_erro(v.error()));
    }
    falhas = 0;
    // The window shows the code and the document of the first answer, and
    // the PIN is asked for them: an answer of another code or document is
    // another request's, or a request changed under the person's eyes.
    if (v->codigo != base_.codigo || v->documento != base_.documento) {
      evento({Evento::Tipo::Erro, {}, texto_pedido_mudou});
      return encerrar(erro(texto_pedido_mudou));
    }
    if (v->cpfEsperado) cpf_esperado_ = v->cpfEsperado;
    const std::string& e = v->estado;
    if (e == "erro") return encerrar(erro(texto_pagina_com_erro));
    if (e == "pronto") return encerrar({Resultado::Tipo::Assinado, {}});
    if (e == "pin-bloqueado") return encerrar({Resultado::Tipo::Bloqueado, {}});
    if (e == "sem-token" || e == "sem-driver" || e == "procurando") {
      if (!par) continue;
      atual_ = varrer();
      if (!atual_.certificados.empty() || e == "procurando") {
        if (auto r = cliente_.enviar_certificados(atual_); !r) return encerrar(resultado_do_erro(r.error()));
      }
      mostrar_varredura();
    } else if (e == "aguardando-pin" && v->assinar) {
      if (auto r = assinar(*v->assinar)) return encerrar(std::move(*r));
    }
  }
}

std::optional<Resultado> Execucao::assinar(const ParaAssinar& pa) {
  auto dados = base64_decode_vec(pa.atributos, Base64::Padrao);
  if (!dados) return erro(texto_formato_desconhecido);
  EstadoDaJanela estado_pin = com_etapa(base_, "pin");
  estado_pin.titular = pa.titular;
  estado_pin.emissor = pa.emissor;
  for (;;) {
    if (achar(pa.certificado) == nullptr) atual_ = varrer();
    auto entrada = copiar_token(achar(pa.certificado));
    if (!entrada) {
      evento({Evento::Tipo::SemToken, {}, {}});
      publicar_janela(c_, com_etapa(base_, "sem-token"));
      return std::nullopt;
    }
    // Only the signed attributes of a signature by this very certificate,
    // for the person the request names, go to the token.
    if (auto ok = conferir_atributos(*dados, entrada->certificado); !ok) {
      registrar(c_, "[tolvanesk] dados a assinar recusados: " + ok.error());
      evento({Evento::Tipo::Erro, {}, texto_nao_sao_atributos});
      return erro(texto_nao_sao_atributos);
    }
    if (cpf_esperado_) {
      const auto esperado = digitos_do_cpf(*cpf_esperado_);
      const auto do_token = cpf_do_certificado(entrada->certificado);
      if (!esperado || !do_token || *esperado != *do_token) {
        evento({Evento::Tipo::Erro, {}, texto_token_de_outra_pessoa});
        return erro(texto_token_de_outra_pessoa);
      }
    }
    // A signature that every checker would refuse is not made: the PIN is
    // not asked for, and the person is told why.
    const std::int64_t agora = agora_unix(c_);
    if (const auto impedimento = impedimento_de_uso(entrada->certificado, agora)) {
      const char* texto = texto_do_impedimento(*impedimento);
      evento({Evento::Tipo::Erro, {}, texto});
      return erro(texto);
    }
    // The key's type is the certificate's, whatever the panel says.
    const auto lido = ler_certificado(entrada->certificado, agora);
    const bool ec = lido && lido->chaveEc;
    // The PIN is asked in the name of the certificate that will sign, read
    // from it: the panel's own words for holder and issuer could name the
    // person while another certificate of the token (a company's) signs.
    if (lido) {
      estado_pin.titular = lido->titular;
      estado_pin.emissor = lido->emissor;
    }

    // The PIN goes to the token whose serial the scan saw. Another token
    // can be given that serial (or be put in the first one's place since
    // the scan): the certificate the page chose must be on the token that
    // would get the PIN, where its key is looked for, before it is asked.
    auto conferido = c_.conferir ? c_.conferir(entrada->chave, entrada->certificado)
                                 : conferir_certificado_no_token(
                                       entrada->chave, entrada->certificado, c_.varredura.acesso);
    if (!conferido) {
      if (conferido.error().tipo == ErroDoToken::Tipo::SemToken) {
        evento({Evento::Tipo::SemToken, {}, {}});
        atual_.certificados.clear();
        publicar_janela(c_, com_etapa(base_, "sem-token"));
        return std::nullopt;
      }
      registrar(c_, "[tolvanesk] o token não confere com o certificado " + entrada->id + ": " +
                        conferido.error().texto);
      evento({Evento::Tipo::Erro, {}, conferido.error().texto});
      return erro(conferido.error().texto);
    }

    estado_pin.dispositivo = entrada->dispositivo;
    // A token with a protected authentication path takes its PIN on the
    // reader's keypad: the window asks for none, so none crosses this
    // computer.
    const bool no_leitor = entrada->chave.pin_no_leitor;
    const auto limite = std::max(prazo_, c_.relogio->agora() + espera_minima_do_pin);
    std::optional<PinSecreto> pin =
        no_leitor ? std::optional<PinSecreto>(PinSecreto()) : esperar_pin(c_, estado_pin, limite);
    if (!pin) {
      evento({Evento::Tipo::Cancelado, {}, {}});
      publicar_janela(c_, com_etapa(base_, "na-pagina"));
      return std::nullopt;
    }
    publicar_janela(c_, com_etapa(estado_pin, "no-token"));
    auto assinatura = c_.assinar ? c_.assinar(entrada->chave, std::move(*pin), *dados, ec)
                                 : assinar_no_token(entrada->chave, std::move(*pin), *dados, ec,
                                                    c_.varredura.acesso, entrada->certificado);
    pin.reset();
    // A token whose key under the certificate's id is another one signs
    // without complaint; that signature never leaves for the panel. What
    // leaves is the value in its standard form, whatever form the module
    // wrote it in: the panel embeds it as it comes.
    if (assinatura) {
      auto padrao = assinatura_do_certificado(entrada->certificado, *dados, *assinatura);
      if (!padrao) {
        registrar(c_, "[tolvanesk] a assinatura do token não confere com o certificado " + entrada->id);
        evento({Evento::Tipo::Erro, {}, texto_chave_de_outro_certificado});
        return erro(texto_chave_de_outro_certificado);
      }
      *assinatura = std::move(*padrao);
      // The person gave up while the token worked (a token slow to sign,
      // or one that waits for a touch): the window closed as cancelled, so
      // the signature does not leave.
      if (c_.a3->pedido_cancelado()) {
        evento({Evento::Tipo::Cancelado, {}, {}});
        return Resultado{Resultado::Tipo::Cancelado, {}};
      }
      publicar_janela(c_, com_etapa(estado_pin, "selando"));
      auto fim = cliente_.enviar_assinatura(entrada->id, *assinatura);
      if (!fim) return resultado_do_erro(fim.error());
      if (fim->estado == "pronto") return Resultado{Resultado::Tipo::Assinado, {}};
      return erro(fim->erro ? fim->erro->mensagem : std::string(texto_assinatura_recusada));
    }
    const ErroDoToken& f = assinatura.error();
    switch (f.tipo) {
      case ErroDoToken::Tipo::PinErrado:
        evento({Evento::Tipo::PinErrado, f.restantes, {}});
        if (no_leitor) {
          std::string texto = texto_pin_do_leitor_errado;
          if (f.restantes == 1u) texto += texto_ultima_tentativa;
          return erro(std::move(texto));
        }
        estado_pin.pinErrado = true;
        estado_pin.restantes = f.restantes;
        continue;
      case ErroDoToken::Tipo::PinBloqueado:
        evento({Evento::Tipo::PinBloqueado, {}, {}});
        return Resultado{Resultado::Tipo::Bloqueado, {}};
      case ErroDoToken::Tipo::SemToken:
        evento({Evento::Tipo::SemToken, {}, {}});
        atual_.certificados.clear();
        publicar_janela(c_, com_etapa(base_, "sem-token"));
        return std::nullopt;
      case ErroDoToken::Tipo::Outro:
        evento({Evento::Tipo::Erro, {}, f.texto});
        return erro(f.texto);
    }
    return erro(f.texto);
  }
}

}  // namespace

void registrar(const ContextoDoA3& c, const std::string& linha) {
  if (c.registrar) {
    c.registrar(linha);
  } else {
    std::fprintf(stderr, "%s\n", linha.c_str());
  }
}

void janela_do_token(const ContextoDoA3& c) {
  if (c.a3->pedido_cancelado() || !c.janela) return;
  if (auto r = c.janela->mostrar_ou_criar(); !r)
    registrar(c, "[tolvanesk] a janela do token não abriu: " + r.error());
}

void publicar_janela(const ContextoDoA3& c, EstadoDaJanela e) {
  c.a3->trocar_janela(std::move(e));
  janela_do_token(c);
}

std::optional<PinSecreto> esperar_pin(const ContextoDoA3& c, const EstadoDaJanela& e,
                                      Relogio::Instante limite) {
  // Each request has an identity of its own, which the window hands back
  // with the PIN: an answer meant for an earlier request (a refused PIN sent
  // twice) is not taken for this one.
  auto pedido = sortear_texto();
  if (!pedido) {
    registrar(c, "[tolvanesk] o PIN não foi pedido: " + pedido.error());
    return std::nullopt;
  }
  EstadoDaJanela com_pedido = e;
  com_pedido.pedidoDoPin = *pedido;
  auto [envio, espera] = canal_do_pin();
  c.a3->guardar_pin_pendente(std::move(envio), std::move(*pedido));
  publicar_janela(c, std::move(com_pedido));
  if (c.a3->pedido_cancelado()) {
    (void)c.a3->tirar_pin_pendente();
    return std::nullopt;
  }
  auto pin = espera.esperar(*c.relogio, limite, c.parada);
  // A wait that ran out leaves no request behind for the window to answer.
  if (!pin) (void)c.a3->tirar_pin_pendente();
  return pin;
}

Resultado a3_fluxo(const ContextoDoA3& c, const LinkDoPedido& link) {
  Resultado r;
  {
    Execucao ex(c, link);
    r = ex.correr(link);
  }
  registrar(c, "[tolvanesk] pedido do A3: " + forma_de_log(r));
  c.a3->liberar();
  c.a3->guardar_estado_em_cache(std::nullopt);
  if (r.tipo == Resultado::Tipo::Assinado && c.relogio->dormir(pausa_depois_de_assinado, c.parada) &&
      c.janela && c.janela->existe()) {
    c.janela->fechar();
  }
  return r;
}

namespace {

// A link that comes while an earlier run holds the request. A run stuck in
// a call of the token's module that never returns keeps the request until
// the program ends: such a link is told so in the window, never dropped
// without a word. A cancelled run still holding the request has not come
// back from the token; another request's link finds out by the token lock.
void link_durante_a_corrida(const ContextoDoA3& c, const std::string& pedido) {
  if (!c.a3->pedido_cancelado() &&
      (c.a3->pedido_atual() == pedido || trava_do_token(prazo_do_token_livre).has_value())) {
    janela_do_token(c);
    return;
  }
  registrar(c, "[tolvanesk] outro pedido do A3 chegou enquanto o anterior espera pelo token");
  EstadoDaJanela e = c.a3->janela();
  e.etapa = "erro";
  e.mensagem = texto_anterior_espera_o_token;
  e.pedidoDoPin.reset();
  c.a3->trocar_janela(std::move(e));
  // Shown even after a cancel, which otherwise keeps the window closed.
  if (!c.janela) return;
  if (auto r = c.janela->mostrar_ou_criar(); !r)
    registrar(c, "[tolvanesk] a janela do token não abriu: " + r.error());
}

std::expected<void, std::string> iniciar(const ContextoDoA3& c, std::function<void()> corpo) {
  if (c.iniciar_fio) return c.iniciar_fio(std::move(corpo));
  try {
    std::thread(std::move(corpo)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace

void iniciar_pedido(std::shared_ptr<const ContextoDoA3> c, LinkDoPedido link) {
  if (!c->a3->reivindicar(link.pedido)) {
    auto r = iniciar(*c, [c, pedido = link.pedido] { link_durante_a_corrida(*c, pedido); });
    if (!r) registrar(*c, "[tolvanesk] a janela do token não abriu: " + r.error());
    return;
  }
  (void)c->a3->descancelar();
  EstadoDaJanela e;
  e.etapa = "conferindo";
  e.codigo = link.codigo;
  c->a3->trocar_janela(std::move(e));
  const ContextoDoA3& ref = *c;
  auto r = iniciar(ref, [c, link = std::move(link)] { (void)a3_fluxo(*c, link); });
  if (!r) {
    registrar(ref, "[tolvanesk] o pedido do A3 não começou: " + r.error());
    ref.a3->liberar();
  }
}

}  // namespace tolvanesk::a3
