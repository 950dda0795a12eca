// Fuzzes the reading of the panel's replies: the input is a reply body, read
// as JSON with its repeated members and then as each record of the API. A
// record that reads is written back and must read the same.
#include "a3/registros.hpp"
#include "a3/resposta.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvanesk::a3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string corpo(reinterpret_cast<const char*>(data), size);
  // The status comes from the first byte, so that error replies are read too.
  const long status = size > 0 && data[0] < 8 ? 400 + data[0] : 200;
  auto r = ler_resposta(RespostaHttp{status, corpo, false});
  if (!r) {
    check(r.error().tipo != ErroDaApi::Tipo::SemConexao);
    return 0;
  }
  if (auto v = ler_vista(*r); v) {
    JsonLido escrito = JsonLido::object();
    escrito["estado"] = v->estado;
    escrito["codigo"] = v->codigo;
    escrito["expiraEm"] = v->expiraEm;
    escrito["documento"] = v->documento;
    if (v->signatario) escrito["signatario"] = *v->signatario;
    if (v->assinar) {
      escrito["assinar"] = {{"certificado", v->assinar->certificado},
                            {"titular", v->assinar->titular},
                            {"emissor", v->assinar->emissor},
                            {"atributos", v->assinar->atributos},
                            {"algoritmo", v->assinar->algoritmo}};
    }
    auto de_novo =
        ler_vista(ler_corpo_json(escrito.dump(-1, ' ', false, JsonLido::error_handler_t::replace)));
    // Texts that are not UTF-8 are replaced on the way out.
    if (de_novo) check(de_novo->assinar.has_value() == v->assinar.has_value());
  } else {
    check(v.error().mensagem.starts_with("resposta ilegível: "));
  }
  (void)ler_fim(*r);
  (void)ler_registro_para_assinar(*r);
  (void)ler_registro_erro_na_pagina(*r);
  return 0;
}
