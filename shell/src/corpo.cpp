/*
 * Reads a request's body in pieces into an accumulator, stopping once the limit is passed, so an
 * oversized body comes back flagged rather than whole. The stream and the settings are taken from
 * the call first, the blocking reads run as a task on the reading pool, and the result returns to
 * the main thread. There either the continuation gets the body or the call is answered with the
 * failure.
 */
#include "corpo.hpp"

#include <algorithm>

namespace tolvanesk::shell {

std::expected<Corpo, Recusa> ler_corpo(const LeitorDoCorpo& ler, std::uint64_t limite, const GuardaDoCorpo& guarda) {
  // One byte past the limit shows that more came; nothing beyond it is read.
  const std::uint64_t alvo = limite + 1;
  constexpr std::size_t pedaco = std::size_t{1} << 20;
  AcumuladorDeBytes acumulado(guarda.maximo_na_memoria, guarda.pasta);
  // A declared size is not trusted for more than a first reservation.
  acumulado.reservar(std::min<std::uint64_t>(alvo, std::uint64_t{64} << 20));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(pedaco, alvo)));
  while (acumulado.tamanho() < alvo) {
    // The last request shrinks to what is still missing: with a limit of 2 MiB, two full pieces
    // are followed by a read of a single byte.
    const std::size_t quer = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), alvo - acumulado.tamanho()));
    auto n = ler(buffer.data(), quer);
    if (!n) return std::unexpected(recusa("Não deu para ler o pedido: " + n.error()));
    if (*n == 0) break;
    if (!acumulado.juntar(std::span<const std::uint8_t>(buffer.data(), std::min(*n, quer)))) break;
  }
  auto bytes = acumulado.terminar();
  if (!bytes) return std::unexpected(recusa("Não deu para ler o pedido: " + bytes.error()));
  Corpo c;
  // Measured before the bytes are moved away. With a limit of 10, ten bytes give false and eleven
  // give true. Passing the limit is not an error here: the command checks the flag and words its
  // own refusal.
  c.passou = bytes->size() > limite;
  c.bytes = std::move(*bytes);
  return c;
}

void ler_corpo_fora_do_principal(const ChamadaP& c, std::uint64_t limite, std::function<void(Corpo)> seguir) {
  std::shared_ptr<GInputStream> s(webkit_uri_scheme_request_get_http_body(c->pedido), [](GInputStream* f) {
    if (f != nullptr) g_object_unref(f);
  });
  std::weak_ptr<bool> vivo = c->e->vivo;
  const GuardaDoCorpo guarda{c->e->ajustes.motor.maximo_na_memoria, c->e->ajustes.motor.pasta_temporaria};
  auto tarefa = [c, vivo, s = std::move(s), limite, guarda, seguir = std::move(seguir)]() mutable {
    // A request without a stream keeps this empty body, which counts as success, so the
    // continuation still runs.
    std::expected<Corpo, Recusa> corpo = Corpo{};
    if (s != nullptr) {
      corpo = ler_corpo(
          [f = s.get()](std::uint8_t* out, std::size_t n) -> std::expected<std::size_t, std::string> {
            GError* erro = nullptr;
            const gssize lido = g_input_stream_read(f, out, n, nullptr, &erro);
            if (lido < 0) {
              std::string m = erro != nullptr ? erro->message : "erro desconhecido";
              if (erro != nullptr) g_error_free(erro);
              return std::unexpected(std::move(m));
            }
            return static_cast<std::size_t>(lido);
          },
          limite, guarda);
      s.reset();
    }
    no_principal([c = std::move(c), vivo, corpo = std::move(corpo), seguir = std::move(seguir)]() mutable {
      // The shell may have ended during the read; then its state must not be touched and the call
      // is left unanswered.
      if (vivo.expired()) return;
      if (!corpo) return responder_erro(c, corpo.error());
      seguir(std::move(*corpo));
    });
  };
  // A refused task never runs, so the call is answered here. The task holds its own copy of the
  // call, which leaves this one usable after the move.
  if (!c->e->leitura->submit(std::move(tarefa))) {
    responder_erro(c, recusa("a tarefa foi cancelada"));
  }
}

}  // namespace tolvanesk::shell
