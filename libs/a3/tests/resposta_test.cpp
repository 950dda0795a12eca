/*
 * Feeds hand-built replies to ler_resposta and raw text to ler_corpo_json and trim_padded_text,
 * and compares what comes back with exact values. A success gives a JSON value, null when the body
 * cannot be read, while a failure gives an ErroDaApi whose type, message and code are compared as
 * a whole. The inputs are plain values and the tests share no state, so they can run in any order.
 */
#include "a3/resposta.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::a3;
using T = ErroDaApi::Tipo;

RespostaHttp resposta(long status, std::string corpo, bool excedeu = false) {
  return RespostaHttp{status, std::move(corpo), excedeu};
}

TEST(LerResposta, ClassifiesRepliesByStatusWithTheirMessage) {
  struct Caso {
    long status;
    std::string corpo;
    T tipo;
    std::string mensagem;
    std::uint16_t codigo;
  };
  // A string message is used as it is. An array has its strings joined by one space and its other
  // items dropped, so ["a",3,"b"] gives "a b" and [1,2] gives an empty text, not the fallback. A
  // missing member, a number, null or an unreadable body gives the fallback with the status in it.
  // The code is the status for Recusado and 0 for the other types.
  const Caso casos[] = {
      {404, R"({"message":"pedido não existe"})", T::PedidoSumiu, "pedido não existe", 0},
      {404, "<html>Not Found</html>", T::PedidoSumiu, "o servidor respondeu 404", 0},
      {410, "", T::PedidoSumiu, "o servidor respondeu 410", 0},
      {409, R"({"message":"já assinado"})", T::Conflito, "já assinado", 0},
      {409, "[]", T::Conflito, "o servidor respondeu 409", 0},
      {500, R"({"message":["campo x","inválido"]})", T::Recusado, "campo x inválido", 500},
      {500, R"({"message":[1,2]})", T::Recusado, "", 500},
      {500, R"({"message":["a",3,"b"]})", T::Recusado, "a b", 500},
      {400, R"({"message":7})", T::Recusado, "o servidor respondeu 400", 400},
      {400, R"({"message":null})", T::Recusado, "o servidor respondeu 400", 400},
      {401, R"({"erro":"x"})", T::Recusado, "o servidor respondeu 401", 401},
      {302, "", T::Recusado, "o servidor respondeu 302", 302},
      {503, R"({"message":"longo")", T::Recusado, "o servidor respondeu 503", 503},
  };
  for (const Caso& c : casos) {
    auto r = ler_resposta(resposta(c.status, c.corpo));
    ASSERT_FALSE(r.has_value()) << c.corpo;
    EXPECT_EQ(r.error(), (ErroDaApi{c.tipo, c.mensagem, c.codigo})) << c.status << " " << c.corpo;
  }
}

TEST(LerResposta, SuccessGivesTheValueOrNull) {
  auto vazio = ler_resposta(resposta(204, ""));
  ASSERT_TRUE(vazio.has_value());
  EXPECT_TRUE(vazio->is_null());
  // Not JSON, cut short, two values in a row, and a byte that is not UTF-8: the status alone
  // decides success.
  for (const char* ilegivel : {"não é json", "{\"a\":", "{} {}", "\xff"}) {
    auto r = ler_resposta(resposta(200, ilegivel));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_null()) << ilegivel;
  }
  // A body cut off at the client's limit reads as null, even when what
  // came is JSON.
  auto cortado = ler_resposta(resposta(200, "{}", true));
  ASSERT_TRUE(cortado.has_value());
  EXPECT_TRUE(cortado->is_null());
  auto ok = ler_resposta(resposta(201, R"({"b":1,"a":[true,null]})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][0], true);
  EXPECT_EQ((*ok)["b"], 1);
}

TEST(LerResposta, NoReplyIsNoConnectionWithTheClientsText) {
  auto r = ler_resposta(std::unexpected(std::string("tempo esgotado")));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ErroDaApi{T::SemConexao, "tempo esgotado", 0}));
}

TEST(LerCorpoJson, KeepsRepeatedMembersInTextOrder) {
  const JsonLido v = ler_corpo_json(R"({"codigo":"a","x":{"k":1,"k":2},"codigo":"b"})");
  ASSERT_TRUE(v.is_object());
  std::vector<std::string> chaves;
  for (const auto& [k, _] : v.items()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"codigo", "x", "codigo"}));
  EXPECT_EQ(v.find("codigo")->get<std::string>(), "a");
  EXPECT_EQ(v["x"].size(), 2u);
  // Deep nesting is read without the stack growing with it.
  const std::string fundo = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(ler_corpo_json(fundo).is_array());
}

TEST(TrimPaddedText, RemovesNulsAndSpacesAtBothEnds) {
  // The length is given because a plain literal would end at its first NUL: 2 spaces, 7 characters
  // and 2 NULs make 11.
  EXPECT_EQ(trim_padded_text(std::string("  Token A\0\0", 11)), "Token A");
  EXPECT_EQ(trim_padded_text(std::string(" \0 \0", 4)), "");
  EXPECT_EQ(trim_padded_text(""), "");
  // The tab is not trimmed and so shields the space before it; the NUL between the letters stays
  // too.
  EXPECT_EQ(trim_padded_text(std::string("\0a\0b \t", 6)), std::string("a\0b \t", 5));
}

}  // namespace
