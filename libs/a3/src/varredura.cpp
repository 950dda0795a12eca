/*
 * Scans tokens through a list of PKCS#11 libraries and collects the X.509 certificates found on
 * them. procurar_tokens takes the token lock first and keeps it until it returns, then hands each
 * slot of each opened library to varrer_slot, which adds to one shared result. That sharing is
 * what lets a certificate reached through two libraries be listed once. When no certificate was
 * found and no library opened, a USB vendor lookup tells a plugged-in device without a driver from
 * nothing at all. Failures on a library, slot or object skip just that item.
 */
#include "a3/varredura.hpp"

#include "a3/certificado.hpp"
#include "a3/codificacao.hpp"
#include "a3/resposta.hpp"

#include <base/utf8.hpp>

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvanesk::a3 {

namespace {

// Vendor ids are compared as exact text after trimming, so they stay as four lower-case hex
// digits, the form sysfs writes. The first row that matches wins.
constexpr TokenUsb tabela_usb[] = {
    {"0529", "token SafeNet/Aladdin eToken"},
    {"08e6", "token ou leitora Gemalto/Thales"},
    {"163c", "token Watchdata (ProxKey)"},
    {"096e", "token Feitian (ePass)"},
    {"24dc", "token Aladdin R.D."},
    {"072f", "leitora de cartão ACS"},
    {"04e6", "leitora de cartão SCM/Identiv"},
    {"076b", "leitora de cartão HID Omnikey"},
    {"0b97", "leitora de cartão O2Micro"},
    {"058f", "leitora de cartão Alcor"},
    {"1a44", "leitora de cartão VASCO"},
};

// At most this much of a sysfs file is read.
constexpr std::size_t maximo_do_arquivo = 4096;
// The certificate objects looked at on one token.
constexpr std::size_t maximo_de_objetos = 256;

// Reaching the end before the buffer is full sets eofbit and failbit, which is normal here, so
// only badbit counts as a failure. gcount then gives the real length: a file holding "0529" and a
// newline yields 5 bytes.
std::optional<std::string> ler_texto(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string s(maximo_do_arquivo, '\0');
  f.read(s.data(), static_cast<std::streamsize>(s.size()));
  if (f.bad()) return std::nullopt;
  s.resize(static_cast<std::size_t>(f.gcount()));
  return s;
}

// The result points into the caller's text, which must outlive it.
std::string_view sem_brancos(std::string_view s) {
  auto branco = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

// A clock set before 1970 gives 0 rather than a negative time.
std::int64_t agora_em_segundos() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// A padded text field of the token's information, trimmed; empty when its
// bytes are not UTF-8 (a label written in a Windows code page), which no
// page or JSON answer could carry.
std::string texto_do_token(const std::string& campo) {
  std::string t = trim_padded_text(campo);
  return base::is_valid_utf8(t) ? t : std::string();
}

// Model "M" and label "R" give "M · R" (the escaped bytes are the middle dot in UTF-8); with one
// of them blank the other stands alone. `fabricante` is the last resort and must not be null then.
std::string nome_do_dispositivo(const InfoDoToken& info, const char* fabricante) {
  const std::string modelo = texto_do_token(info.modelo);
  const std::string rotulo = texto_do_token(info.rotulo);
  if (!modelo.empty() && !rotulo.empty()) return modelo + " \xc2\xb7 " + rotulo;
  if (!modelo.empty()) return modelo;
  if (!rotulo.empty()) return rotulo;
  return fabricante;
}

void varrer_slot(const ModuloPkcs11& m, ModuloPkcs11::Slot slot, const BibliotecaDoToken& b,
                 std::int64_t agora, VarreduraDeTokens& v) {
  auto info = m.info_do_token(slot);
  if (!info) return;
  const std::string dispositivo = nome_do_dispositivo(*info, b.fabricante);
  // Unlike the display name, these two get no UTF-8 check; they go into ChaveNoToken as trimmed.
  const std::string serie = trim_padded_text(info->serie);
  const std::string rotulo_do_token = trim_padded_text(info->rotulo);
  auto aberta = m.abrir_sessao(slot);
  if (!aberta) return;
  const SessaoAberta sessao(m, *aberta);
  // Both attributes must match, so keys and certificates of other types are not returned.
  const AtributoPkcs11 modelo[] = {atributo_numerico(CKA_CLASS, CKO_CERTIFICATE),
                                   atributo_numerico(CKA_CERTIFICATE_TYPE, CKC_X_509)};
  auto objetos = m.procurar(*sessao, modelo, maximo_de_objetos);
  struct Lido {
    std::vector<std::uint8_t> valor;
    std::vector<std::uint8_t> id;
    std::optional<std::string> rotulo;
  };
  std::vector<Lido> lidos;
  if (objetos) {
    const unsigned long tipos[] = {CKA_VALUE, CKA_ID, CKA_LABEL};
    for (ModuloPkcs11::Objeto o : *objetos) {
      auto a = m.atributos(*sessao, o, tipos);
      // The answers come in the order of `tipos`. An object without a value has nothing to parse
      // and is dropped, while a missing id becomes an empty vector and a missing label stays
      // nullopt.
      if (!a || !(*a)[0]) continue;
      Lido l{std::move(*(*a)[0]), (*a)[1] ? std::move(*(*a)[1]) : std::vector<std::uint8_t>(),
             std::nullopt};
      if ((*a)[2]) {
        const std::string texto((*a)[2]->begin(), (*a)[2]->end());
        // A label that is not UTF-8, or is blank once trimmed, is treated as absent; the
        // certificate itself is kept.
        if (base::is_valid_utf8(texto)) {
          std::string r = trim_padded_text(texto);
          if (!r.empty()) l.rotulo = std::move(r);
        }
      }
      lidos.push_back(std::move(l));
    }
  }
  for (Lido& l : lidos) {
    auto c = ler_certificado(l.valor, agora);
    if (!c) continue;
    // Authority certificates are kept apart, compared by their full bytes, and do not count as a
    // find in procurar_tokens.
    if (c->autoridade) {
      if (std::find(v.outros.begin(), v.outros.end(), l.valor) == v.outros.end())
        v.outros.push_back(l.valor);
      continue;
    }
    // The id has to be taken before l.valor is moved into the result below.
    std::string id = id_do_certificado(l.valor);
    const bool repetido = std::any_of(v.certificados.begin(), v.certificados.end(),
                                      [&](const TokenEncontrado& t) { return t.id == id; });
    // The first sighting wins, so the order of the libraries decides which path and slot a
    // certificate reachable through several of them is tied to.
    if (repetido) continue;
    v.certificados.push_back(TokenEncontrado{
        std::move(id), std::move(l.valor), dispositivo,
        ChaveNoToken{b.caminho, serie, std::move(l.id), std::move(l.rotulo), rotulo_do_token,
                     (info->flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0, slot}});
  }
}

}  // namespace

std::span<const TokenUsb> tokens_usb() { return tabela_usb; }

// The first 8 bytes of the SHA-256 digest as 16 lower-case hex digits, high nibble first: a byte
// 0xa7 adds "a" and then "7". The same DER gives the same id on any token or library.
std::string id_do_certificado(std::span<const std::uint8_t> der) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto d = sha256_digest(der);
  std::string id;
  for (std::size_t i = 0; i < 8; ++i) {
    id += hex[d[i] >> 4];
    id += hex[d[i] & 15];
  }
  return id;
}

std::optional<std::string> dispositivo_usb_conhecido(const std::filesystem::path& pasta) {
  std::error_code ec;
  std::filesystem::directory_iterator it(pasta, ec);
  if (ec) return std::nullopt;
  // The error_code form of increment keeps a folder that changes during the walk from throwing; an
  // error ends the search. Entries come in no set order, so with two known devices either may be
  // named.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto fabricante = ler_texto(it->path() / "idVendor");
    // Entries without an idVendor file are passed over.
    if (!fabricante) continue;
    const std::string_view f = sem_brancos(*fabricante);
    for (const TokenUsb& t : tabela_usb) {
      if (f != t.fabricante) continue;
      const auto produto = ler_texto(it->path() / "product");
      const std::string_view p = produto ? sem_brancos(*produto) : std::string_view();
      // A product "P" with a table description "D" gives "P (D)"; a missing, blank or non-UTF-8
      // product leaves "D".
      if (p.empty() || !base::is_valid_utf8(p)) return std::string(t.descricao);
      return std::string(p) + " (" + t.descricao + ")";
    }
  }
  return std::nullopt;
}

VarreduraDeTokens procurar_tokens(std::span<const BibliotecaDoToken> bibliotecas,
                                  const OpcoesDaVarredura& opcoes) {
  VarreduraDeTokens v;
  // A module stuck in a call holds the lock: after the deadline the scan
  // answers that it found nothing.
  auto guarda = trava_do_token(opcoes.acesso.prazo_da_trava);
  if (!guarda) return v;
  // One instant serves the whole scan, so all certificates are judged against the same time.
  const std::int64_t agora = opcoes.agora.value_or(agora_em_segundos());
  for (const BibliotecaDoToken& b : bibliotecas) {
    auto m = opcoes.acesso.abrir ? opcoes.acesso.abrir(b.caminho) : abrir_biblioteca(b.caminho);
    if (!m) continue;
    // Recorded before the slots are asked for: a library that opens but shows no token still
    // proves that a driver is installed, which rules out SemDriver below.
    v.bibliotecas_abertas.push_back(b.caminho);
    auto slots = m->slots_com_token();
    if (!slots) continue;
    for (ModuloPkcs11::Slot s : *slots) varrer_slot(*m, s, b, agora, v);
  }
  if (!v.certificados.empty()) {
    v.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
    return v;
  }
  auto usb = dispositivo_usb_conhecido(opcoes.pasta_usb);
  if (usb && v.bibliotecas_abertas.empty()) {
    v.situacao = VarreduraDeTokens::Situacao::SemDriver;
    v.dispositivo_sem_driver = std::move(*usb);
  }
  return v;
}

}  // namespace tolvanesk::a3
