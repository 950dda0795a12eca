/*
 * Turns JSON values into typed records field by field, and builds the JSON bodies that go the
 * other way. Each record reader hands ler_registro a table of fields and a callback that stores
 * the value of field i, so the table order and the callback's indexes have to agree. The first
 * fault stops the reading and travels up as text, through nested records too; ler_vista and
 * ler_fim turn that text into an ErroDaApi. The body builders share no state with the readers and
 * report no faults.
 */
#include "a3/registros.hpp"

#include "a3/codificacao.hpp"
#include "a3/varredura.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace tolvanesk::a3 {

namespace {

using Falha = std::string;

// One field of a record: its key and whether it may be absent or null.
struct Campo {
  const char* chave;
  // Being absent is accepted only in the object form. In the array form the position must still be
  // there, holding null.
  bool opcional;
};

// Reads field `i` from its value, or gives the fault.
using LerCampo = std::function<std::expected<void, Falha>(std::size_t i, const JsonLido& v)>;

// Writes a number so that it still looks like a floating point one: 15.0 fails to read back from
// one digit ("2e+01"), succeeds with two ("15") and leaves as "15.0".
std::string numero_real(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Seventeen significant digits identify any double, so this text is a sound fallback if the loop
  // finds nothing shorter.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // The shortest text that reads back as the same number.
  for (int p = 1; p <= 17; ++p) {
    char curto[64];
    std::snprintf(curto, sizeof curto, "%.*g", p, d);
    if (std::strtod(curto, nullptr) == d) {
      std::snprintf(buf, sizeof buf, "%s", curto);
      break;
    }
  }
  std::string s = buf;
  // Text with a point or an exponent is already recognisable as a real: 100.0 becomes "1e+02" and
  // gets no suffix.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string tipo_invalido(const JsonLido& v, std::string_view esperado) {
  return "invalid type: " + descrever_valor_json(v) + ", expected " + std::string(esperado);
}

// The record of `campos` from an object (members in key order, as a parsed
// map gives them, a repeated key right after its first) or an array.
std::expected<void, Falha> ler_registro(const JsonLido& v, std::string_view nome,
                                        std::span<const Campo> campos, const LerCampo& ler) {
  // Used only in length faults, for example "struct Vista with 7 elements".
  const std::string no_arranjo = std::string(nome) + " with " + std::to_string(campos.size()) +
                                 (campos.size() == 1 ? " element" : " elements");
  if (v.is_array()) {
    const std::size_t n = v.size();
    // Position i of the array is field i of the table. A short array fails even when only optional
    // fields are left: four elements for Vista give "invalid length 4".
    for (std::size_t i = 0; i < campos.size(); ++i) {
      if (i >= n)
        return std::unexpected("invalid length " + std::to_string(n) + ", expected " + no_arranjo);
      const JsonLido& e = v[i];
      if (e.is_null() && campos[i].opcional) continue;
      if (auto ok = ler(i, e); !ok) return ok;
    }
    // Extra elements are noticed only after the known fields were read, so a bad field is reported
    // before the excess length.
    if (n > campos.size()) {
      return std::unexpected("invalid length " + std::to_string(n) +
                             ", expected fewer elements in array");
    }
    return {};
  }
  if (!v.is_object()) return std::unexpected(tipo_invalido(v, nome));
  const auto& membros = v.get_ref<const JsonLido::object_t&>();
  // Pointers into the object avoid copying the values; they hold because the object is not changed
  // while they are in use.
  std::vector<const std::pair<const std::string, JsonLido>*> ordem;
  ordem.reserve(membros.size());
  for (const auto& m : membros) ordem.push_back(&m);
  // Sorting makes the first fault reported depend on the key names, not on the order of arrival.
  // The sort must be stable so that repeated keys keep their order.
  std::stable_sort(ordem.begin(), ordem.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<bool> visto(campos.size(), false);
  for (const auto* m : ordem) {
    std::size_t i = 0;
    while (i < campos.size() && m->first != campos[i].chave) ++i;
    if (i == campos.size()) continue;  // unknown keys are skipped
    // Checked before the null test, so an optional field sent twice as null is still a duplicate.
    // Repeated unknown keys never get here.
    if (visto[i]) return std::unexpected("duplicate field `" + m->first + "`");
    visto[i] = true;
    // The field counts as seen but the callback is not called, so the destination keeps its
    // initial value. A null in a required field goes on to the callback, which refuses it as a
    // wrong type.
    if (m->second.is_null() && campos[i].opcional) continue;
    if (auto ok = ler(i, m->second); !ok) return ok;
  }
  // Runs after the values were read: a wrong type in a present field wins over a missing one.
  // Among missing fields the first in table order is named.
  for (std::size_t i = 0; i < campos.size(); ++i) {
    if (!visto[i] && !campos[i].opcional)
      return std::unexpected(std::string("missing field `") + campos[i].chave + "`");
  }
  return {};
}

std::expected<void, Falha> texto(const JsonLido& v, std::string& destino) {
  if (!v.is_string()) return std::unexpected(tipo_invalido(v, "a string"));
  destino = v.get<std::string>();
  return {};
}

// Needs no case for null, since ler_registro skips null in optional fields before calling.
std::expected<void, Falha> texto_opcional(const JsonLido& v, std::optional<std::string>& destino) {
  if (!v.is_string()) return std::unexpected(tipo_invalido(v, "a string"));
  destino = v.get<std::string>();
  return {};
}

// The order here fixes both the array form and the case numbers in ler_registro_vista; moving an
// entry means changing that switch.
constexpr Campo campos_vista[] = {{"estado", false},    {"codigo", false},    {"expiraEm", false},
                                  {"documento", false}, {"signatario", true}, {"cpfEsperado", true},
                                  {"assinar", true}};
// Same order as the destination pointers in ler_registro_para_assinar.
constexpr Campo campos_para_assinar[] = {{"certificado", false},
                                         {"titular", false},
                                         {"emissor", false},
                                         {"atributos", false},
                                         {"algoritmo", false}};
constexpr Campo campos_fim[] = {{"estado", false}, {"erro", true}};
constexpr Campo campos_erro[] = {{"mensagem", false}};

// An answer that arrived but does not fit the record gets the same type as a failed exchange, with
// status 0. A null value, which ler_resposta gives for an unparsable body of a 2xx answer, ends
// here as "resposta ilegível: invalid type: null, expected struct Vista".
template <typename R>
std::expected<R, ErroDaApi> ilegivel(std::expected<R, Falha> r) {
  if (!r)
    return std::unexpected(
        ErroDaApi{ErroDaApi::Tipo::SemConexao, "resposta ilegível: " + r.error(), 0});
  return std::move(*r);
}

}  // namespace

std::string descrever_valor_json(const JsonLido& v) {
  switch (v.type()) {
    case JsonLido::value_t::null:
      return "null";
    case JsonLido::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case JsonLido::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case JsonLido::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case JsonLido::value_t::number_float:
      return "floating point `" + numero_real(v.get<double>()) + "`";
    case JsonLido::value_t::string:
      // Dumping adds the quotes and escapes; the replace handler keeps invalid UTF-8 from throwing
      // while a fault is being described.
      return "string " + v.dump(-1, ' ', false, JsonLido::error_handler_t::replace);
    case JsonLido::value_t::array:
      return "sequence";
    case JsonLido::value_t::object:
      return "map";
    default:
      return "a value";
  }
}

std::expected<ParaAssinar, std::string> ler_registro_para_assinar(const JsonLido& valor) {
  ParaAssinar p;
  auto ok = ler_registro(valor, "struct ParaAssinar", campos_para_assinar,
                         [&](std::size_t i, const JsonLido& v) {
                           // Indexed by table position, so it needs one pointer for each entry of
                           // campos_para_assinar.
                           std::string* destinos[] = {&p.certificado, &p.titular, &p.emissor,
                                                      &p.atributos, &p.algoritmo};
                           return texto(v, *destinos[i]);
                         });
  if (!ok) return std::unexpected(ok.error());
  return p;
}

std::expected<Vista, std::string> ler_registro_vista(const JsonLido& valor) {
  Vista r;
  auto ok = ler_registro(valor, "struct Vista", campos_vista,
                         [&](std::size_t i, const JsonLido& v) -> std::expected<void, Falha> {
                           switch (i) {
                             case 0:
                               return texto(v, r.estado);
                             case 1:
                               return texto(v, r.codigo);
                             case 2:
                               return texto(v, r.expiraEm);
                             case 3:
                               return texto(v, r.documento);
                             case 4:
                               return texto_opcional(v, r.signatario);
                             case 5:
                               return texto_opcional(v, r.cpfEsperado);
                             default: {
                               // The nested fault passes up unchanged, without the outer key: an
                               // empty object in "assinar" reads "missing field `certificado`".
                               auto p = ler_registro_para_assinar(v);
                               if (!p) return std::unexpected(p.error());
                               r.assinar = std::move(*p);
                               return {};
                             }
                           }
                         });
  if (!ok) return std::unexpected(ok.error());
  return r;
}

std::expected<ErroNaPagina, std::string> ler_registro_erro_na_pagina(const JsonLido& valor) {
  ErroNaPagina e;
  auto ok = ler_registro(valor, "struct ErroNaPagina", campos_erro,
                         [&](std::size_t, const JsonLido& v) { return texto(v, e.mensagem); });
  if (!ok) return std::unexpected(ok.error());
  return e;
}

std::expected<Fim, std::string> ler_registro_fim(const JsonLido& valor) {
  Fim f;
  auto ok = ler_registro(valor, "struct Fim", campos_fim,
                         [&](std::size_t i, const JsonLido& v) -> std::expected<void, Falha> {
                           if (i == 0) return texto(v, f.estado);
                           auto e = ler_registro_erro_na_pagina(v);
                           if (!e) return std::unexpected(e.error());
                           f.erro = std::move(*e);
                           return {};
                         });
  if (!ok) return std::unexpected(ok.error());
  return f;
}

std::expected<Vista, ErroDaApi> ler_vista(JsonLido valor) {
  return ilegivel(ler_registro_vista(valor));
}
std::expected<Fim, ErroDaApi> ler_fim(JsonLido valor) { return ilegivel(ler_registro_fim(valor)); }

// Gives one of three shapes: a missing driver wins over everything else, then the certificates
// found, then "sem-token". The entries of v.outros go out only beside at least one of
// v.certificados; alone they still give "sem-token".
nlohmann::json corpo_certificados(const VarreduraDeTokens& v) {
  nlohmann::json o = nlohmann::json::object();
  if (v.situacao == VarreduraDeTokens::Situacao::SemDriver) {
    o["dispositivo"] = v.dispositivo_sem_driver;
    o["problema"] = "sem-driver";
  } else if (!v.certificados.empty()) {
    nlohmann::json lista = nlohmann::json::array();
    for (const TokenEncontrado& t : v.certificados) {
      lista.push_back({{"certificado", base64_encode_string(t.certificado, Base64::Padrao)},
                       {"dispositivo", t.dispositivo},
                       {"id", t.id}});
    }
    nlohmann::json outros = nlohmann::json::array();
    for (const auto& c : v.outros) outros.push_back(base64_encode_string(c, Base64::Padrao));
    o["certificados"] = std::move(lista);
    o["outros"] = std::move(outros);
  } else {
    o["problema"] = "sem-token";
  }
  return o;
}

nlohmann::json corpo_assinatura(std::span<const std::uint8_t> assinatura,
                                std::string_view certificado) {
  // The signature bytes are encoded here, while the certificate is already text and goes out
  // unchanged.
  return nlohmann::json{{"assinatura", base64_encode_string(assinatura, Base64::Padrao)},
                        {"certificado", std::string(certificado)}};
}

nlohmann::json corpo_evento(const Evento& e) {
  nlohmann::json o = nlohmann::json::object();
  switch (e.tipo) {
    case Evento::Tipo::Cancelado:
      o["evento"] = "cancelado";
      break;
    case Evento::Tipo::PinErrado:
      o["evento"] = "pin-errado";
      // The key is present even when the count is unknown, as null, so that the reader can tell an
      // unknown count from a number such as 1.
      o["restantes"] = e.restantes ? nlohmann::json(*e.restantes) : nlohmann::json(nullptr);
      break;
    case Evento::Tipo::PinBloqueado:
      o["evento"] = "pin-bloqueado";
      break;
    case Evento::Tipo::SemToken:
      o["evento"] = "sem-token";
      break;
    case Evento::Tipo::Erro:
      o["evento"] = "erro";
      o["mensagem"] = e.mensagem;
      break;
  }
  return o;
}

}  // namespace tolvanesk::a3
