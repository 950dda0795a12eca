// The login exchange's answer as the site sends it: the first two bytes are
// the status (below 1000), the third says whether the body was cut at its
// cap, the rest is the body. A session comes only from a 2xx with a
// three-part token and a user object; a refusal keeps the status.
#include "tolvanesk-shell/entrar.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 65536) return 0;
  tolvanesk::a3::RespostaHttp r;
  r.status = (data[0] << 8 | data[1]) % 1000;
  r.corpo_excedeu = (data[2] & 1) != 0;
  r.corpo.assign(reinterpret_cast<const char*>(data + 3), size - 3);
  const bool dois = r.status >= 200 && r.status <= 299;
  const auto s = tolvanesk::shell::resposta_da_troca(r);
  using E = tolvanesk::a3::ErroDoServidor;
  if (s) {
    check(dois && !r.corpo_excedeu);
    check(std::count(s->access_token.begin(), s->access_token.end(), '.') == 2);
    check(s->user.is_object());
  } else if (s.error().tipo == E::Tipo::Recusou) {
    // The site's message as it came, an empty one too.
    check(!dois && s.error().status == r.status);
  } else {
    check(dois && s.error().texto == "resposta sem a sessão");
  }
  return 0;
}
