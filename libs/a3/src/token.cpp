// Where the modules are, and signing on a token.
#include "a3/pkcs11.hpp"

#include "a3/certificado.hpp"
#include "a3/codificacao.hpp"
#include "a3/resposta.hpp"

#include <p11-kit/pkcs11.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tolvanesk::a3 {

namespace {

// The certificate objects compared on one token.
constexpr std::size_t maximo_de_certificados = 256;

constexpr const char* safenet = "SafeNet (eToken, Thales/Gemalto)";
constexpr const char* idprime = "Thales IDPrime";
constexpr const char* safesign = "SafeSign (GD StarSign e outros)";
constexpr const char* watchdata = "Watchdata (ProxKey)";
constexpr const char* oberthur = "Oberthur / IDEMIA (AWP)";
constexpr const char* athena = "Athena / NXP (ASEP11)";
constexpr const char* opensc = "OpenSC";

const BibliotecaDoToken tabela[] = {
    {"/usr/lib/libeTPkcs11.so", safenet},
    {"/usr/lib64/libeTPkcs11.so", safenet},
    {"/usr/lib/x86_64-linux-gnu/libeTPkcs11.so", safenet},
    {"/usr/local/lib/libeTPkcs11.so", safenet},
    {"/usr/lib/libIDPrimePKCS11.so", idprime},
    {"/usr/lib/x86_64-linux-gnu/libIDPrimePKCS11.so", idprime},
    {"/usr/lib/libaetpkss.so", safesign},
    {"/usr/lib/libaetpkss.so.3", safesign},
    {"/usr/lib64/libaetpkss.so", safesign},
    {"/usr/local/lib/libaetpkss.so", safesign},
    {"/usr/lib/watchdata/ICP/lib/libwdpkcs_icp.so", watchdata},
    {"/usr/lib/watchdata/lib/libwdpkcs.so", watchdata},
    {"/opt/watchdata/lib64/libwdpkcs.so", watchdata},
    {"/usr/lib/libwdpkcs.so", watchdata},
    {"/usr/lib/libOcsCryptoki.so", oberthur},
    {"/usr/local/AWP/lib/libOcsCryptoki.so", oberthur},
    {"/usr/lib/libASEP11.so", athena},
    {"/usr/lib/x64-athena/libASEP11.so", athena},
    {"/usr/lib/opensc-pkcs11.so", opensc},
    {"/usr/lib/pkcs11/opensc-pkcs11.so", opensc},
    {"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", opensc},
    {"/usr/lib64/opensc-pkcs11.so", opensc},
};

bool arquivo_comum(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::filesystem::path canonico(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}

// Whether somebody else than its owner could put other code in the module's
// place: the file writable by all, or a folder on its way (as named or
// resolved) where all may replace entries (writable by all without the
// sticky bit). Such a module would run in this process and see the PIN.
// `p` is absolute.
bool alteravel_por_outros(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IWOTH) != 0) return true;
  for (const std::filesystem::path& caminho : {p.lexically_normal(), canonico(p)}) {
    for (std::filesystem::path d = caminho.parent_path();; d = d.parent_path()) {
      if (::stat(d.c_str(), &st) != 0) return true;
      if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return true;
      if (d == d.root_path() || d.parent_path() == d) break;
    }
  }
  return false;
}

bool modulo_utilizavel(const std::filesystem::path& p) {
  return arquivo_comum(p) && !alteravel_por_outros(p);
}

using T = ErroDoToken::Tipo;
ErroDoToken sem_token() { return ErroDoToken{T::SemToken, std::nullopt, {}}; }
ErroDoToken pin_bloqueado() { return ErroDoToken{T::PinBloqueado, std::nullopt, {}}; }
ErroDoToken outro(std::string texto) {
  return ErroDoToken{T::Outro, std::nullopt, std::move(texto)};
}

std::span<const std::uint8_t> bytes_de(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The template of the certificate's objects: `modelo` and the key's CKA_ID
// when it has one, else its label when it has one, else nothing more.
std::vector<AtributoPkcs11> onde_esta(const ChaveNoToken& chave,
                                      std::vector<AtributoPkcs11> modelo) {
  if (!chave.id_da_chave.empty()) {
    modelo.push_back(AtributoPkcs11{CKA_ID, chave.id_da_chave});
  } else if (chave.rotulo) {
    const auto r = bytes_de(*chave.rotulo);
    modelo.push_back(AtributoPkcs11{CKA_LABEL, {r.begin(), r.end()}});
  }
  return modelo;
}

// The token of the key's serial; of several (a card with a PIN for signing
// besides the one for logging in), the one with the label where the scan
// saw the certificate, so the PIN never goes to the other PIN's slot.
std::expected<ModuloPkcs11::Slot, ErroDoToken> slot_da_chave(const ModuloPkcs11& m,
                                                             const ChaveNoToken& chave) {
  auto slots = m.slots_com_token();
  if (!slots) return std::unexpected(sem_token());
  std::optional<ModuloPkcs11::Slot> slot, do_rotulo;
  for (ModuloPkcs11::Slot s : *slots) {
    if (chave.slot && s != *chave.slot) continue;
    auto info = m.info_do_token(s);
    if (!info || trim_padded_text(info->serie) != chave.serie) continue;
    if (!slot) slot = s;
    if (!chave.rotulo_do_token.empty() && trim_padded_text(info->rotulo) == chave.rotulo_do_token) {
      do_rotulo = s;
      break;
    }
  }
  if (do_rotulo) slot = do_rotulo;
  if (!slot) return std::unexpected(sem_token());
  return *slot;
}

// The token lock held, the key's module open and the token of its key
// found; the module closes before the lock goes.
struct TokenDaChave {
  GuardaDoToken guarda;
  ModuloPkcs11 modulo;
  ModuloPkcs11::Slot slot;
};

std::expected<TokenDaChave, ErroDoToken> abrir_o_token_da_chave(const ChaveNoToken& chave,
                                                                const AcessoAoToken& acesso) {
  // A module stuck in a call holds the lock: after the deadline the caller
  // gives up instead of waiting for good.
  auto guarda = trava_do_token(acesso.prazo_da_trava);
  if (!guarda) return std::unexpected(outro("o token não respondeu a tempo"));
  auto aberto = acesso.abrir ? acesso.abrir(chave.biblioteca) : abrir_biblioteca(chave.biblioteca);
  if (!aberto)
    return std::unexpected(outro("a biblioteca do token não abriu: " + aberto.error().descricao()));
  auto slot = slot_da_chave(*aberto, chave);
  if (!slot) return std::unexpected(slot.error());
  return TokenDaChave{std::move(*guarda), std::move(*aberto), *slot};
}

// A refusal of the module while the certificates are compared: only a
// token gone is told as such; any other refusal is the token's.
std::unexpected<ErroDoToken> falha(const ErroPkcs11& e) {
  const ErroDoToken t = erro_do_token(e);
  return std::unexpected(t.tipo == T::SemToken ? t : outro("o token recusou: " + e.descricao()));
}

// Whether the token of session `s` holds `certificado` where the key is
// looked for (under its CKA_ID, else its label) and no certificate there
// carries another key than `chave_escolhida` (the certificate's).
std::expected<void, ErroDoToken> certificado_na_sessao(
    const ModuloPkcs11& m, ModuloPkcs11::Sessao s, const ChaveNoToken& chave,
    std::span<const std::uint8_t> certificado, const std::vector<std::uint8_t>& chave_escolhida) {
  const std::vector<AtributoPkcs11> modelo =
      onde_esta(chave, {atributo_numerico(CKA_CLASS, CKO_CERTIFICATE),
                        atributo_numerico(CKA_CERTIFICATE_TYPE, CKC_X_509)});
  // Without an id or a label every certificate of the token is in the
  // search (its authorities' among them): the chosen one must be there, the
  // others say nothing of the key.
  const bool no_lugar_da_chave = modelo.size() > 2;
  auto objetos = m.procurar(s, modelo, maximo_de_certificados);
  if (!objetos) return falha(objetos.error());
  bool presente = false, de_outra_chave = false;
  const unsigned long valor[] = {CKA_VALUE};
  for (ModuloPkcs11::Objeto o : *objetos) {
    auto a = m.atributos(s, o, valor);
    if (!a) return falha(a.error());
    if (!(*a)[0]) continue;  // a value the token does not show compares to nothing
    const std::vector<std::uint8_t>& der = *(*a)[0];
    if (std::ranges::equal(der, certificado)) {
      presente = true;
      continue;
    }
    if (!no_lugar_da_chave) continue;
    // Another certificate of the same key (a renewal kept beside the old
    // one) leaves the key as it was; one of another key does not.
    // (Bytes that are no certificate carry no key.)
    const auto outra = chave_do_certificado(der);
    if (outra && *outra != chave_escolhida) de_outra_chave = true;
  }
  if (!presente) return std::unexpected(outro(texto_token_sem_o_certificado));
  if (de_outra_chave) return std::unexpected(outro(texto_certificados_de_outra_chave));
  return {};
}

// The token checked before the PIN was asked can have been swapped for
// another (or rewritten) since: in the session that signs, logged in, it is
// checked again, so that the key that signs is the chosen certificate's.
std::expected<void, ErroDoToken> mesmo_token_logado(const ModuloPkcs11& m, ModuloPkcs11::Slot slot,
                                                    ModuloPkcs11::Sessao s,
                                                    const ChaveNoToken& chave,
                                                    ModuloPkcs11::Objeto objeto,
                                                    std::span<const std::uint8_t> certificado) {
  const auto chave_escolhida = chave_do_certificado(certificado);
  if (!chave_escolhida) return std::unexpected(outro(texto_token_mudou));
  auto info = m.info_do_token(slot);
  if (!info) return std::unexpected(sem_token());
  if (trim_padded_text(info->serie) != chave.serie)
    return std::unexpected(outro(texto_token_mudou));
  if (auto ok = certificado_na_sessao(m, s, chave, certificado, *chave_escolhida); !ok) {
    if (ok.error().tipo == T::SemToken) return ok;
    return std::unexpected(outro(texto_token_mudou));
  }
  // An RSA private key shows its modulus (a public part, readable even when
  // the key is sensitive): another key under the certificate's id is found
  // here, before it signs. A token that does not show it leaves the check
  // to the verification of the signature against the certificate.
  if (const auto n = modulo_rsa_do_certificado(certificado)) {
    const unsigned long modulo[] = {CKA_MODULUS};
    const auto a = m.atributos(s, objeto, modulo);
    if (a && a->size() == 1 && (*a)[0]) {
      std::span<const std::uint8_t> v = *(*a)[0];
      while (!v.empty() && v.front() == 0) v = v.subspan(1);
      if (!std::ranges::equal(v, *n)) return std::unexpected(outro(texto_token_mudou));
    }
  }
  return {};
}

// The steps after the login: the key, the mechanism and the signature. The
// PIN goes to the token again only for a key that asks for it on every use;
// for any other it is wiped as soon as the key is known.
std::expected<std::vector<std::uint8_t>, ErroDoToken> assinar_logado(
    const ModuloPkcs11& m, ModuloPkcs11::Slot slot, ModuloPkcs11::Sessao s,
    const ChaveNoToken& chave, std::span<const std::uint8_t> dados, bool ec, PinSecreto& pin,
    std::span<const std::uint8_t> certificado) {
  std::vector<AtributoPkcs11> modelo =
      onde_esta(chave, {atributo_numerico(CKA_CLASS, CKO_PRIVATE_KEY)});
  const bool so_a_classe = modelo.size() == 1;
  auto achados = m.procurar(s, modelo, so_a_classe ? 2 : 1);
  if (!achados) return std::unexpected(sem_token());
  // The token answered, logged in, and holds no such key: it is there, the
  // certificate's key is not (a certificate left behind by a renewal, or
  // written alone). Told as it is, not as a token gone.
  if (achados->empty()) return std::unexpected(outro(texto_token_sem_a_chave));
  if (so_a_classe && achados->size() != 1) return std::unexpected(outro(texto_chave_sem_identificacao));
  const ModuloPkcs11::Objeto objeto = achados->front();
  if (!certificado.empty()) {
    if (auto ok = mesmo_token_logado(m, slot, s, chave, objeto, certificado); !ok)
      return std::unexpected(ok.error());
  }
  // CKA_ALWAYS_AUTHENTICATE: a CK_BBOOL, absent on most keys.
  const unsigned long sempre_pedir[] = {CKA_ALWAYS_AUTHENTICATE};
  const auto pede = m.atributos(s, objeto, sempre_pedir);
  const bool pede_o_pin = pede && pede->size() == 1 && (*pede)[0] && (*pede)[0]->size() == 1 &&
                          (*pede)[0]->front() == CK_TRUE;
  if (!pede_o_pin) pin.apagar();
  const auto de_contexto =
      pede_o_pin ? std::optional<std::span<std::uint8_t>>(pin.bytes()) : std::nullopt;

  auto lista = m.mecanismos(slot);
  const std::vector<unsigned long> mecanismos =
      lista ? std::move(*lista) : std::vector<unsigned long>();
  auto concluir = [](std::expected<std::vector<std::uint8_t>, ErroPkcs11> r)
      -> std::expected<std::vector<std::uint8_t>, ErroDoToken> {
    if (!r) return std::unexpected(erro_do_token(r.error()));
    return std::move(*r);
  };
  if (ec) {
    const auto d = sha256_digest(dados);
    return concluir(m.assinar(s, CKM_ECDSA, objeto, d, de_contexto));
  }
  const bool tem_sha256 =
      std::find(mecanismos.begin(), mecanismos.end(), CKM_SHA256_RSA_PKCS) != mecanismos.end();
  if (!mecanismos.empty() && !tem_sha256)
    return concluir(m.assinar(s, CKM_RSA_PKCS, objeto, digest_info_sha256(dados), de_contexto));
  auto r = m.assinar(s, CKM_SHA256_RSA_PKCS, objeto, dados, de_contexto);
  if (!r && r.error().rv == CKR_MECHANISM_INVALID)
    return concluir(m.assinar(s, CKM_RSA_PKCS, objeto, digest_info_sha256(dados), de_contexto));
  return concluir(std::move(r));
}

}  // namespace

std::span<const BibliotecaDoToken> tabela_de_bibliotecas() { return tabela; }

std::vector<BibliotecaDoToken> bibliotecas_candidatas(std::optional<std::string_view> apontadas,
                                                      const std::filesystem::path& raiz) {
  std::vector<BibliotecaDoToken> lista;
  if (apontadas) {
    std::string_view resto = *apontadas;
    while (true) {
      const std::size_t f = resto.find(':');
      const std::string_view peca = resto.substr(0, f);
      // Only absolute paths: a relative one would name a file of whatever
      // folder the program was started in, and a bare name is looked up by
      // the loader elsewhere than the file found here.
      if (!peca.empty() && std::filesystem::path(peca).is_absolute() &&
          modulo_utilizavel(std::filesystem::path(peca))) {
        lista.push_back(BibliotecaDoToken{std::string(peca), "apontada"});
      }
      if (f == std::string_view::npos) break;
      resto.remove_prefix(f + 1);
    }
  }
  for (const BibliotecaDoToken& b : tabela) {
    const std::filesystem::path caminho = raiz / std::filesystem::path(b.caminho).relative_path();
    const std::filesystem::path c = canonico(caminho);
    const bool repetido = std::any_of(lista.begin(), lista.end(), [&](const BibliotecaDoToken& e) {
      return canonico(e.caminho).compare(c) == 0;
    });
    if (!repetido && modulo_utilizavel(caminho))
      lista.push_back(BibliotecaDoToken{caminho.string(), b.fabricante});
  }
  return lista;
}

std::vector<BibliotecaDoToken> bibliotecas_candidatas() {
  const char* v = std::getenv("TOLVANESK_PKCS11");
  return bibliotecas_candidatas(v != nullptr ? std::optional<std::string_view>(v) : std::nullopt,
                                "/");
}

std::expected<std::vector<std::uint8_t>, ErroDoToken> assinar_no_token(
    const ChaveNoToken& chave, PinSecreto pin, std::span<const std::uint8_t> dados,
    bool curva_eliptica, const AcessoAoToken& acesso, std::span<const std::uint8_t> certificado) {
  auto aberto = abrir_o_token_da_chave(chave, acesso);
  if (!aberto) return std::unexpected(aberto.error());
  const ModuloPkcs11& m = aberto->modulo;
  const ModuloPkcs11::Slot slot = aberto->slot;
  auto info = m.info_do_token(slot);
  if (!info) return std::unexpected(sem_token());
  if ((info->flags & CKF_USER_PIN_LOCKED) != 0) return std::unexpected(pin_bloqueado());
  // A reader with its own keypad takes the PIN there: whatever PIN came is
  // never sent. Elsewhere a login without a PIN would only spend a try.
  const bool no_leitor = (info->flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  if (no_leitor) {
    pin.apagar();
  } else if (pin.vazio()) {
    return std::unexpected(outro("o token pede o PIN, que não foi digitado"));
  }

  auto aberta = m.abrir_sessao(slot);
  if (!aberta) return std::unexpected(erro_do_token(aberta.error()));
  SessaoAberta sessao(m, *aberta);
  std::expected<std::vector<std::uint8_t>, ErroDoToken> resultado;
  auto login = m.login_de_usuario(*sessao, pin.bytes());
  if (login || login.error().rv == CKR_USER_ALREADY_LOGGED_IN) {
    sessao.logada();
    resultado = assinar_logado(m, slot, *sessao, chave, dados, curva_eliptica, pin, certificado);
  } else if (login.error().rv == CKR_PIN_INCORRECT) {
    auto depois = m.info_do_token(slot);
    if (!depois) {
      resultado = std::unexpected(ErroDoToken{T::PinErrado, std::nullopt, {}});
    } else if ((depois->flags & CKF_USER_PIN_LOCKED) != 0) {
      resultado = std::unexpected(pin_bloqueado());
    } else {
      const bool ultima = (depois->flags & CKF_USER_PIN_FINAL_TRY) != 0;
      resultado = std::unexpected(
          ErroDoToken{T::PinErrado, ultima ? std::optional<std::uint32_t>(1) : std::nullopt, {}});
    }
  } else {
    resultado = std::unexpected(erro_do_token(login.error()));
  }
  pin.apagar();
  return resultado;
}

std::expected<void, ErroDoToken> conferir_certificado_no_token(
    const ChaveNoToken& chave, std::span<const std::uint8_t> certificado,
    const AcessoAoToken& acesso) {
  const auto chave_escolhida = chave_do_certificado(certificado);
  if (!chave_escolhida) return std::unexpected(outro(texto_token_sem_o_certificado));
  auto aberto = abrir_o_token_da_chave(chave, acesso);
  if (!aberto) return std::unexpected(aberto.error());
  const ModuloPkcs11& m = aberto->modulo;
  const ModuloPkcs11::Slot slot = aberto->slot;
  auto aberta = m.abrir_sessao(slot);
  if (!aberta) return falha(aberta.error());
  const SessaoAberta sessao(m, *aberta);
  return certificado_na_sessao(m, *sessao, chave, certificado, *chave_escolhida);
}

}  // namespace tolvanesk::a3
