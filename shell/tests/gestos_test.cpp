// The rule of the commands that act outside the page: a recent gesture, a
// few a minute; which downloads may be opened; which addresses may leave.
#include "tolvanesk-shell/gestos.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::shell;
using R = PortaoDeGestos::Resposta;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Times are built by hand and passed to the gate, so a span of 70 seconds is checked without any
// waiting.
TEST(PortaoDeGestos, NeedsARecentGestureAndKeepsToTheRate) {
  PortaoDeGestos p;
  const auto t0 = PortaoDeGestos::Relogio::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(p.pedir(t0), R::SemGesto);
  p.gesto(t0);
  EXPECT_EQ(p.pedir(t0 + milliseconds(100)), R::Permitido);
  // The gesture no longer counts once its seconds have passed.
  EXPECT_EQ(p.pedir(t0 + PortaoDeGestos::validade + milliseconds(1)), R::SemGesto);
  // Gestures again and again: still no more than the minute's share.
  std::size_t permitidos = 1;
  // 39 more requests in 39 seconds, all within a minute of the first grant. The gesture is renewed
  // at the same instant as each request, so only the rate can refuse one. The count starts at 1
  // for the grant at 100 ms.
  for (int i = 1; i < 40; ++i) {
    const auto t = t0 + seconds(i);
    p.gesto(t);
    if (p.pedir(t) == R::Permitido) ++permitidos;
  }
  EXPECT_EQ(permitidos, PortaoDeGestos::por_minuto);
  // The last gesture was at this same instant, so the answer must be Demais and not SemGesto.
  EXPECT_EQ(p.pedir(t0 + seconds(39)), R::Demais);
  // A minute after the first ones, room again.
  p.gesto(t0 + seconds(70));
  EXPECT_EQ(p.pedir(t0 + seconds(70)), R::Permitido);
  // The window test of the panel expects these same sentences as the refusals a page receives, so
  // a new wording has to change in both places.
  EXPECT_EQ(texto_da_recusa(R::SemGesto), "Ação precisa de um clique na página");
  EXPECT_EQ(texto_da_recusa(R::Demais), "Muitos pedidos; tente de novo em um minuto");
}

// The span only views the characters and ends at the first NUL of a literal; an empty literal
// gives an empty span.
std::span<const std::uint8_t> b(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Downloads, OnlyDocumentsAreOpened) {
  const struct {
    const char* nome;
    // The ELF row splits its literal because a hex escape takes every hex digit after it: unsplit,
    // the E would join \x7f.
    const char* inicio;
    // The two flags are not opposites: an unknown extension or an HTML page is neither. The first
    // bytes outweigh the name, so parece.pdf starting with #! counts as executable.
    bool executavel, documento;
  } casos[] = {
      {"contrato.pdf", "%PDF-1.7", false, true},
      {"foto.JPG", "\xff\xd8\xff", false, true},
      {"planilha.xlsx", "PK\x03\x04", false, true},
      {"evil.desktop", "[Desktop Entry]", true, false},
      {"x.sh", "echo", true, false},
      {"c.exe", "MZ", true, false},
      {"app.AppImage", "", true, false},
      {"parece.pdf", "#!/bin/sh\n", true, false},
      {"parece.txt", "\x7f" "ELF", true, false},
      {"entrada.txt", "[Desktop Entry]\nExec=x", true, false},
      {"sem-extensao", "dados", false, false},
      {"pagina.html", "<html>", false, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(download_executavel(c.nome, b(c.inicio)), c.executavel) << c.nome;
    EXPECT_EQ(download_e_documento(c.nome, b(c.inicio)), c.documento) << c.nome;
  }
}

TEST(EnderecoParaFora, PrivateHostsAndMailtoFields) {
  const struct {
    const char* entrada;
    const char* saida;  // nullptr: refused
  } casos[] = {
      {"https://exemplo.com/a?b=1", "https://exemplo.com/a?b=1"},
      {"http://127.0.0.1:1/", nullptr},
      {"http://localhost/", nullptr},
      {"http://painel.localhost/", nullptr},
      {"http://10.1.2.3/", nullptr},
      {"http://172.20.0.1/", nullptr},
      {"http://172.32.0.1/", "http://172.32.0.1/"},
      {"http://192.168.0.1/", nullptr},
      {"http://169.254.169.254/latest", nullptr},
      {"http://0.0.0.0/", nullptr},
      {"http://[::1]/", nullptr},
      {"http://[fd00::1]/", nullptr},
      {"http://[fe80::1]/", nullptr},
      {"http://[::ffff:127.0.0.1]/", nullptr},
      {"http://[2001:db8::1]/", "http://[2001:db8::1]/"},
      // The same private addresses written as browsers also read them.
      {"http://2130706433:631/admin", nullptr},
      {"http://127.1/", nullptr},
      {"http://0x7f.0.0.1/", nullptr},
      {"http://3232235521/", nullptr},
      {"http://0xa9.0xfe.0xa9.0xfe/latest", nullptr},
      {"http://012.1/", nullptr},
      {"http://0/", nullptr},
      {"https://134744072/", "https://8.8.8.8/"},
      {"mailto:a@b.com?subject=Oi&attach=/etc/passwd&body=x", "mailto:a@b.com?subject=Oi&body=x"},
      {"mailto:a@b.com?Attachment=%2Fetc%2Fpasswd", "mailto:a@b.com"},
      {"mailto:a@b.com?cc=c@d.com&bcc=e@f.com&to=g@h.com", "mailto:a@b.com?cc=c@d.com&bcc=e@f.com&to=g@h.com"},
      {"tel:+5511999999999", "tel:+5511999999999"},
  };
  for (const auto& c : casos) {
    const auto e = Endereco::ler(c.entrada);
    // Refused rows must parse too, which shows that the refusal comes from endereco_para_fora and
    // not from the parser.
    ASSERT_TRUE(e) << c.entrada;
    const auto r = endereco_para_fora(*e);
    if (c.saida == nullptr) {
      // Stops the test here, since reading error() from a result that holds a value is undefined.
      ASSERT_FALSE(r) << c.entrada << " -> " << r.value_or("");
      EXPECT_EQ(r.error(), "Endereço não permitido");
    } else {
      // The fallback text turns an unexpected refusal into a plain mismatch that names the entry.
      EXPECT_EQ(r.value_or("recusado"), c.saida) << c.entrada;
    }
  }
}

}  // namespace
