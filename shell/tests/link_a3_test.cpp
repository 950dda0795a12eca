/*
 * Checks how a signing link is read, what its secret may contain and which pages the token window
 * may open. The link test builds addresses from one valid request id and secret, spoils a single
 * part at a time and compares the kind of answer; a last link checks the values read out. The
 * secret's rule is then tested on its own, and the navigation test parses each address before
 * asking about it.
 */
#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/links.hpp"
#include "tolvanesk-shell/navegacao.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tolvanesk::shell;
using T = LeituraDoLinkA3::Tipo;

// The id has the dashed 8-4-4-4-12 form; the tests below vary its case, its dashes and its length.
const std::string pedido = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Exactly 43 characters, with both - and _ among them. Dropping the first leaves 42, so a test can
// add one character and keep the length right.
const std::string segredo = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";

// Nothing is escaped here: what a test passes goes into the link as it is, so it can place %2B, or
// a repeated member through resto.
std::string link(const std::string& inicio, const std::string& p, const std::string& s, const std::string& c,
                 const std::string& resto = "") {
  return inicio + "?pedido=" + p + "&segredo=" + s + "&codigo=" + c + resto;
}

TEST(LerLinkA3, TheLinksFormAndItsThreeMembers) {
  struct Caso {
    std::string texto;
    T tipo;
  };
  const std::string base = "tolvanesk://assinar-a3";
  // NaoE is a link of another kind; Malformado is the right kind with a missing, repeated or
  // ill-formed member. An unknown member is ignored. The scheme matches in any case, the name
  // after it only in lower case. The secrets ending in %2B and %2F have 43 characters once
  // decoded, so it is the character that is refused.
  const std::vector<Caso> casos = {
      {link(base, pedido, segredo, "1234"), T::Pedido},
      {link(base, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", segredo, "1234"), T::Pedido},
      {link(base, "0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0", segredo, "1234"), T::Malformado},
      {link(base, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", segredo, "1234"), T::Malformado},
      {link(base, pedido + "0", segredo, "1234"), T::Malformado},
      {link(base, pedido, segredo.substr(1), "1234"), T::Malformado},
      {link(base, pedido, segredo + "A", "1234"), T::Malformado},
      {link(base, pedido, segredo.substr(1) + "%2B", "1234"), T::Malformado},
      {link(base, pedido, segredo.substr(1) + "%2F", "1234"), T::Malformado},
      {link(base, pedido, segredo.substr(1) + "=", "1234"), T::Malformado},
      {link(base, pedido, segredo, "12a4"), T::Malformado},
      {link(base, pedido, segredo, "12345"), T::Malformado},
      {link(base, pedido, segredo, "1234", "&pedido=" + pedido), T::Malformado},
      {link(base, pedido, segredo, "1234", "&x=1"), T::Pedido},
      {base + "?pedido=" + pedido + "&segredo=" + segredo, T::Malformado},
      {link("tolvanesk://assinar-a3/", pedido, segredo, "1234"), T::Pedido},
      {link("tolvanesk:assinar-a3", pedido, segredo, "1234"), T::Pedido},
      {link("TOLVANESK://assinar-a3", pedido, segredo, "1234"), T::Pedido},
      {link("tolvanesk://Assinar-A3", pedido, segredo, "1234"), T::NaoE},
      {"tolvanesk://abrir?tela=/documentos", T::NaoE},
      {link("https://assinar-a3", pedido, segredo, "1234"), T::NaoE},
      {"", T::NaoE},
      {"não é um link", T::NaoE},
  };
  for (const auto& c : casos) EXPECT_EQ(ler_link_a3(c.texto).tipo, c.tipo) << c.texto;
  const auto l = ler_link_a3(link(base, pedido, segredo, "0042"));
  // The code stays text: as a number, 0042 would lose its zeros.
  EXPECT_EQ(l.link, (tolvanesk::a3::LinkDoPedido{pedido, segredo, "0042"}));
}

TEST(SegredoValido, FortyThreeUrlSafeCharacters) {
  EXPECT_TRUE(segredo_valido(segredo));
  EXPECT_FALSE(segredo_valido(segredo.substr(1)));
  EXPECT_FALSE(segredo_valido(segredo + "a"));
  // The length is right again here, so only the last character can cause the refusal.
  EXPECT_FALSE(segredo_valido(segredo.substr(1) + "+"));
  EXPECT_FALSE(segredo_valido(segredo.substr(1) + "/"));
  EXPECT_FALSE(segredo_valido(""));
}

TEST(NavegacaoDoToken, OnlyItsOwnPage) {
  // Slashes at the end are tolerated, one or several, but nothing may follow them.
  for (const std::string& ok : {endereco_local("/janela-do-token"), endereco_local("/janela-do-token/"),
                                endereco_local("/janela-do-token//")}) {
    auto e = Endereco::ler(ok);
    ASSERT_TRUE(e.has_value()) << ok;
    EXPECT_TRUE(navegacao_do_token(*e)) << ok;
  }
  // The path must match as a whole, neither a page below it nor a longer name, and the right path
  // on another host is not enough.
  for (const std::string& nao : {endereco_local("/editor"), endereco_local("/janela-do-token/x"),
                                 endereco_local("/janela-do-tokenx"), std::string("https://example.com/janela-do-token")}) {
    auto e = Endereco::ler(nao);
    // The address must parse first, so that the refusal comes from the navigation rule and not
    // from a reading error.
    ASSERT_TRUE(e.has_value()) << nao;
    EXPECT_FALSE(navegacao_do_token(*e)) << nao;
  }
}

}  // namespace
