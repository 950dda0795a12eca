#include "a3/registros.hpp"

#include "a3/http.hpp"
#include "a3/varredura.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::a3;

const std::string vista_base =
    R"("estado":"procurando","codigo":"K7Q-2","expiraEm":"2026-12-17T10:00:00Z","documento":"contrato.pdf")";

std::string falha_da_vista(const std::string& texto) {
  auto v = ler_vista(ler_corpo_json(texto));
  if (v) return "(lida)";
  EXPECT_EQ(v.error().tipo, ErroDaApi::Tipo::SemConexao);
  return v.error().mensagem;
}

TEST(LerVista, FaultsAfterUnreadableReply) {
  struct Caso {
    std::string texto, falha;
  };
  const Caso casos[] = {
      {"", "invalid type: null, expected struct Vista"},
      {"true", "invalid type: boolean `true`, expected struct Vista"},
      {"5", "invalid type: integer `5`, expected struct Vista"},
      {"-5", "invalid type: integer `-5`, expected struct Vista"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Vista"},
      {"\"x\"", "invalid type: string \"x\", expected struct Vista"},
      {R"({"estado":"procurando","expiraEm":"e","documento":"d"})", "missing field `codigo`"},
      {R"(["a","b","c"])", "invalid length 3, expected struct Vista with 7 elements"},
      {R"(["a","b","c","d",null,null,null,1])",
       "invalid length 8, expected fewer elements in array"},
      {"{" + vista_base + R"(,"codigo":"outro"})", "duplicate field `codigo`"},
      {"{" + vista_base + R"(,"signatario":5})", "invalid type: integer `5`, expected a string"},
      {"{" + vista_base + R"(,"assinar":"x"})",
       "invalid type: string \"x\", expected struct ParaAssinar"},
      {"{" + vista_base + R"(,"assinar":[]})",
       "invalid length 0, expected struct ParaAssinar with 5 elements"},
      {"{" + vista_base +
           R"(,"assinar":{"certificado":"c","titular":"t","emissor":"e","atributos":"QQ=="}})",
       "missing field `algoritmo`"},
      {R"({"estado":{},"codigo":"c","expiraEm":"e","documento":"d"})",
       "invalid type: map, expected a string"},
      {R"({"estado":[],"codigo":"c","expiraEm":"e","documento":"d"})",
       "invalid type: sequence, expected a string"},
      {R"({"estado":null,"codigo":"c","expiraEm":"e","documento":"d"})",
       "invalid type: null, expected a string"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(falha_da_vista(c.texto), "resposta ilegível: " + c.falha) << c.texto;
}

TEST(LerVista, ObjectAndArrayFormsGiveTheSameRecord) {
  const Vista esperada{"aguardando-pin",
                       "K7Q-2",
                       "amanhã",
                       "contrato.pdf",
                       "Maria",
                       std::nullopt,
                       ParaAssinar{"0123456789abcdef", "MARIA", "AC", "QUJD", "ec"}};
  const std::string objeto =
      R"({"outro":{"x":[1,{"y":2}]},"assinar":{"certificado":"0123456789abcdef","titular":"MARIA","emissor":"AC",)"
      R"("atributos":"QUJD","algoritmo":"ec","extra":null},"estado":"aguardando-pin","codigo":"K7Q-2",)"
      R"("expiraEm":"amanhã","documento":"contrato.pdf","signatario":"Maria","cpfEsperado":null,"outro":1})";
  const std::string arranjo = R"(["aguardando-pin","K7Q-2","amanhã","contrato.pdf","Maria",null,)"
                              R"(["0123456789abcdef","MARIA","AC","QUJD","ec"]])";
  for (const std::string& t : {objeto, arranjo}) {
    auto v = ler_vista(ler_corpo_json(t));
    ASSERT_TRUE(v.has_value()) << v.error().mensagem;
    EXPECT_EQ(*v, esperada) << t;
  }
  // Absent and null optional members are both absent.
  auto sem = ler_vista(ler_corpo_json("{" + vista_base + R"(,"assinar":null})"));
  ASSERT_TRUE(sem.has_value());
  EXPECT_FALSE(sem->assinar);
  EXPECT_FALSE(sem->signatario);
  EXPECT_EQ(sem->estado, "procurando");
}

TEST(LerFim, ErrorIsARecordNeverAPlainString) {
  auto fim = [](const std::string& t) { return ler_fim(ler_corpo_json(t)); };
  auto objeto = fim(R"({"estado":"recusado","erro":{"mensagem":"certificado vencido"}})");
  ASSERT_TRUE(objeto.has_value());
  EXPECT_EQ(objeto->erro, ErroNaPagina{"certificado vencido"});
  auto arranjo = fim(R"({"estado":"recusado","erro":["certificado vencido"]})");
  ASSERT_TRUE(arranjo.has_value());
  EXPECT_EQ(arranjo->erro, ErroNaPagina{"certificado vencido"});
  auto pronto = fim(R"(["pronto",null])");
  ASSERT_TRUE(pronto.has_value());
  EXPECT_EQ(*pronto, (Fim{"pronto", std::nullopt}));
  auto texto = fim(R"({"estado":"recusado","erro":"vencido"})");
  ASSERT_FALSE(texto.has_value());
  EXPECT_EQ(texto.error().mensagem,
            "resposta ilegível: invalid type: string \"vencido\", expected struct ErroNaPagina");
  auto longo = fim(R"({"estado":"x","erro":["a","b"]})");
  ASSERT_FALSE(longo.has_value());
  EXPECT_EQ(longo.error().mensagem,
            "resposta ilegível: invalid length 2, expected fewer elements in array");
  auto curto = fim(R"({"estado":"x","erro":[]})");
  ASSERT_FALSE(curto.has_value());
  EXPECT_EQ(curto.error().mensagem,
            "resposta ilegível: invalid length 0, expected struct ErroNaPagina with 1 element");
  auto curto_fim = fim(R"(["x"])");
  ASSERT_FALSE(curto_fim.has_value());
  EXPECT_EQ(curto_fim.error().mensagem,
            "resposta ilegível: invalid length 1, expected struct Fim with 2 elements");
}

TEST(LerVista, EstadoIsKeptExactly) {
  for (const char* estado : {"pronto", "Pronto", "pronto ", ""}) {
    auto v = ler_vista(ler_corpo_json(std::string(R"({"estado":")") + estado +
                                      R"(","codigo":"c","expiraEm":"e","documento":"d"})"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->estado, estado);
  }
}

TEST(Corpos, AreWrittenByteForByte) {
  VarreduraDeTokens v;
  EXPECT_EQ(json_indentado(corpo_certificados(v)), "{\n  \"problema\": \"sem-token\"\n}");
  v.situacao = VarreduraDeTokens::Situacao::SemDriver;
  v.dispositivo_sem_driver = "eToken (token SafeNet/Aladdin eToken)";
  EXPECT_EQ(json_indentado(corpo_certificados(v)),
            "{\n  \"dispositivo\": \"eToken (token SafeNet/Aladdin eToken)\",\n  \"problema\": "
            "\"sem-driver\"\n}");
  v = VarreduraDeTokens{};
  v.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
  v.certificados.push_back(
      TokenEncontrado{"00112233445566ff", {'A', 'B', 'C'}, "SoftHSM v2 \xc2\xb7 Token A", {}});
  EXPECT_EQ(json_indentado(corpo_certificados(v)),
            "{\n"
            "  \"certificados\": [\n"
            "    {\n"
            "      \"certificado\": \"QUJD\",\n"
            "      \"dispositivo\": \"SoftHSM v2 \xc2\xb7 Token A\",\n"
            "      \"id\": \"00112233445566ff\"\n"
            "    }\n"
            "  ],\n"
            "  \"outros\": []\n"
            "}");
  v.outros.push_back({'A'});
  EXPECT_EQ(json_indentado(corpo_certificados(v)["outros"]), "[\n  \"QQ==\"\n]");

  const std::uint8_t assinatura[] = {0xfb, 0xff, 0xbf, 0x00};
  EXPECT_EQ(json_indentado(corpo_assinatura(assinatura, "00112233445566ff")),
            "{\n  \"assinatura\": \"+/+/AA==\",\n  \"certificado\": \"00112233445566ff\"\n}");

  using E = Evento::Tipo;
  struct Caso {
    Evento evento;
    std::string corpo;
  };
  const Caso eventos[] = {
      {{E::Cancelado, std::nullopt, {}}, "{\n  \"evento\": \"cancelado\"\n}"},
      {{E::PinErrado, 2, {}}, "{\n  \"evento\": \"pin-errado\",\n  \"restantes\": 2\n}"},
      {{E::PinErrado, std::nullopt, {}},
       "{\n  \"evento\": \"pin-errado\",\n  \"restantes\": null\n}"},
      {{E::PinBloqueado, std::nullopt, {}}, "{\n  \"evento\": \"pin-bloqueado\"\n}"},
      {{E::SemToken, std::nullopt, {}}, "{\n  \"evento\": \"sem-token\"\n}"},
      {{E::Erro, std::nullopt, "o token recusou: C_Sign: CKR_DEVICE_ERROR \"x\"\n"},
       "{\n  \"evento\": \"erro\",\n  \"mensagem\": \"o token recusou: C_Sign: CKR_DEVICE_ERROR "
       "\\\"x\\\"\\n\"\n}"},
  };
  for (const Caso& c : eventos) EXPECT_EQ(json_indentado(corpo_evento(c.evento)), c.corpo);
}

}  // namespace
