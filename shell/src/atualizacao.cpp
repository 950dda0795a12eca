/*
 * Finds, verifies and installs a newer release of the program, and keeps the state reported about
 * it. preparar_atualizador builds an Atualizador from the settings; checar uses it to fetch a
 * manifest and its signature, and parses the manifest only after verificar_manifesto accepts it.
 * baixar_e_instalar then writes the package beside the AppImage, verifies it and renames it into
 * place. The signature checks all end in verificar_mensagem. Another part works out how the
 * program was installed and whether it can replace itself. Atualizacao holds the state and the
 * release found, each under its own mutex.
 */
#include "tolvanesk-shell/atualizacao.hpp"

#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "a3/codificacao.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef TOLVANESK_PACOTE
// The build can set this to deb, rpm or appimage, in any letter case; pacote_da_compilacao maps it
// to a PacoteGravado.
#define TOLVANESK_PACOTE ""
#endif

namespace tolvanesk::shell {

namespace {

namespace fs = std::filesystem;

// sodium_init answers 0 the first time, 1 when already done and -1 on failure, hence the test for
// >= 0. The static runs it once even with several threads, and a failure is remembered for the
// life of the process.
bool iniciar_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Reads errno, so it has to be called before any close, unlink or other call that could change it.
std::string erro_do_sistema(std::string_view o_que) { return std::string(o_que) + ": " + std::strerror(errno); }

// The lines of a text, without their "\r\n" or "\n".
std::vector<std::string_view> linhas(std::string_view t) {
  // The views point into t, which must outlive them. A final line break adds no empty line:
  // "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line.
  std::vector<std::string_view> l;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t f = t.find('\n', i);
    if (f == std::string_view::npos) f = t.size();
    std::string_view s = t.substr(i, f - i);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    l.push_back(s);
    i = f + 1;
  }
  return l;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_de(std::string_view s, std::size_t tamanho,
                                                               std::string_view o_que) {
  auto b = a3::base64_decode_vec(s, a3::Base64::Padrao);
  // The exact size is what lets the callers copy from fixed offsets without checking bounds again.
  if (!b || b->size() != tamanho) return std::unexpected("não é " + std::string(o_que) + " do minisign");
  return std::move(*b);
}

// Drops a single leading v, so that v1.2.0 and 1.2.0 count as the same version when a signature is
// compared.
std::string sem_v(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return std::string(v);
}

// The first tab-separated field of a trusted comment that begins with
// `nome`, without it.
std::optional<std::string> campo_do_comentario(std::string_view c, std::string_view nome) {
  // Looking for "version:" in "timestamp:5\tversion:2.0" gives "2.0". The last field ends at the
  // end of the text, which sets i to size + 1 and stops the loop.
  std::size_t i = 0;
  while (i <= c.size()) {
    std::size_t f = c.find('\t', i);
    if (f == std::string_view::npos) f = c.size();
    const std::string_view campo = c.substr(i, f - i);
    if (campo.starts_with(nome)) return std::string(campo.substr(nome.size()));
    i = f + 1;
  }
  return std::nullopt;
}

// The signature over the message (the file, or its BLAKE2b-512), then the
// global signature, then the version.
std::expected<std::string, std::string> verificar_mensagem(std::span<const std::uint8_t> mensagem,
                                                           const AssinaturaMinisign& a, const ChaveMinisign& chave,
                                                           const std::optional<std::string>& versao,
                                                           std::string_view do_que = "do pacote") {
  if (!iniciar_sodium()) return std::unexpected(std::string("sem a biblioteca de assinaturas"));
  // The key id only tells early, with a clearer message, that another key signed; the proof is the
  // check of the signature that follows.
  if (a.id != chave.id) return std::unexpected(std::string("a assinatura é de outra chave"));
  if (crypto_sign_verify_detached(a.assinatura.data(), mensagem.data(), mensagem.size(), chave.publica.data()) != 0) {
    return std::unexpected("a assinatura " + std::string(do_que) + " não confere");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment. This ties
  // the comment to this one signature, so a version or an expiry read from it cannot be altered or
  // carried over from another file.
  std::vector<std::uint8_t> global(a.assinatura.begin(), a.assinatura.end());
  global.insert(global.end(), a.comentario_confiavel.begin(), a.comentario_confiavel.end());
  if (crypto_sign_verify_detached(a.assinatura_global.data(), global.data(), global.size(), chave.publica.data()) != 0) {
    return std::unexpected(std::string("o comentário confiável da assinatura não confere"));
  }
  // Without a version nothing is compared here. verificar_manifesto calls it that way and reads an
  // expiry from the comment instead. With one, a comment that lacks the field is an error, so an
  // older signed package cannot pass for the version announced.
  if (versao) {
    const std::optional<std::string> assinada = campo_do_comentario(a.comentario_confiavel, "version:");
    if (!assinada) return std::unexpected(std::string("a assinatura não diz para qual versão foi feita"));
    if (sem_v(*assinada) != sem_v(*versao)) {
      return std::unexpected("a assinatura é da versão " + *assinada + ", não da " + *versao);
    }
  }
  // The comment is returned only after the global signature held, so callers can read further
  // fields from it.
  return a.comentario_confiavel;
}

// Incremental BLAKE2b without a key, at the full 64 bytes that pre-hashed minisign signatures
// cover. fim closes the state, so it is called once, after the last mais.
struct Blake {
  crypto_generichash_state estado{};
  Blake() { crypto_generichash_init(&estado, nullptr, 0, crypto_generichash_BYTES_MAX); }
  void mais(std::span<const std::uint8_t> b) { crypto_generichash_update(&estado, b.data(), b.size()); }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> fim() {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> h{};
    crypto_generichash_final(&estado, h.data(), h.size());
    return h;
  }
};

// Checks the file open at `fd` (read from its start).
std::expected<std::string, std::string> verificar_fd(int fd, const AssinaturaMinisign& a, const ChaveMinisign& chave,
                                                     const std::optional<std::string>& versao) {
  if (!iniciar_sodium()) return std::unexpected(std::string("sem a biblioteca de assinaturas"));
  // A pre-hashed signature covers the digest, so the file can be read in pieces of 1 MiB. The
  // other kind covers the file itself and needs all of it in memory at once.
  if (a.pre_hash) {
    Blake b;
    std::vector<std::uint8_t> buf(1u << 20);
    off_t pos = 0;
    while (true) {
      // pread takes its own position and leaves the descriptor's alone. After a download the
      // descriptor stands at the end of the file, where a plain read would find nothing.
      const ssize_t n = ::pread(fd, buf.data(), buf.size(), pos);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(erro_do_sistema("não deu para ler o pacote"));
      }
      if (n == 0) break;
      b.mais(std::span(buf.data(), static_cast<std::size_t>(n)));
      pos += n;
    }
    const auto h = b.fim();
    return verificar_mensagem(h, a, chave, versao);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(erro_do_sistema("não deu para ler o pacote"));
  const auto tamanho = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is checked as an empty message.
  if (tamanho == 0) return verificar_mensagem({}, a, chave, versao);
  void* m = ::mmap(nullptr, tamanho, PROT_READ, MAP_PRIVATE, fd, 0);
  if (m == MAP_FAILED) return std::unexpected(erro_do_sistema("não deu para ler o pacote"));
  // The mapping has to last until the check is over. The result owns its strings, so it stays
  // valid after the unmapping.
  auto r = verificar_mensagem(std::span(static_cast<const std::uint8_t*>(m), tamanho), a, chave, versao);
  ::munmap(m, tamanho);
  return r;
}

// Works on ASCII only and does not depend on the locale: 'D' is 68 and becomes 100, 'd'. Bytes of
// accented letters stay as they are.
std::string minusculas_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Trimming comes first, so that blanks around the text do not use up the limit.
std::string aparar_e_cortar(std::string_view s, std::size_t maximo) { return cortar_caracteres(aparar(s), maximo); }

}  // namespace

// ---- minisign ----

std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view texto) {
  const auto l = linhas(texto);
  std::string_view linha;
  // Takes both the key file, with its comment line first, and the bare Base64 line. Empty text
  // leaves linha empty, which base64_de refuses by its size.
  if (l.size() >= 2 && l[0].starts_with("untrusted comment:")) {
    linha = l[1];
  } else if (!l.empty()) {
    linha = l[0];
  }
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key, which gives
  // the offsets 2 and 10 below.
  auto b = base64_de(linha, 42, "uma chave");
  if (!b) return std::unexpected(b.error());
  if ((*b)[0] != 'E' || (*b)[1] != 'd') return std::unexpected(std::string("não é uma chave Ed25519 do minisign"));
  ChaveMinisign c;
  std::copy_n(b->begin() + 2, 8, c.id.begin());
  std::copy_n(b->begin() + 10, 32, c.publica.begin());
  return c;
}

std::expected<ChaveMinisign, std::string> ler_chave_das_configuracoes(std::string_view base64) {
  if (base64.empty()) return std::unexpected(std::string("sem chave de verificação"));
  // The settings hold the whole text of the key file in Base64, and the key line inside it is
  // Base64 again, so two decodings happen: one here and one in ler_chave_minisign.
  auto t = a3::base64_decode_vec(base64, a3::Base64::Padrao);
  if (!t) return std::unexpected(std::string("a chave de verificação não é base64"));
  return ler_chave_minisign(std::string_view(reinterpret_cast<const char*>(t->data()), t->size()));
}

std::expected<AssinaturaMinisign, std::string> ler_assinatura_minisign(std::string_view texto) {
  auto l = linhas(texto);
  while (!l.empty() && l.back().empty()) l.pop_back();
  constexpr std::string_view confiavel = "trusted comment: ";
  // Once empty lines at the end are dropped, four lines must remain: untrusted comment, signature,
  // trusted comment and global signature. The prefix includes its space, because the global
  // signature covers only the text after it.
  if (l.size() != 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with(confiavel)) {
    return std::unexpected(std::string("não é uma assinatura do minisign"));
  }
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The global
  // signature is 64 bytes with no header.
  auto s = base64_de(l[1], 74, "uma assinatura");
  if (!s) return std::unexpected(s.error());
  auto g = base64_de(l[3], 64, "uma assinatura");
  if (!g) return std::unexpected(g.error());
  AssinaturaMinisign a;
  // The case of the second letter picks the message: "ED" signs the BLAKE2b-512 of the file, "Ed"
  // signs the file itself. The verifying functions branch on pre_hash accordingly.
  if ((*s)[0] == 'E' && (*s)[1] == 'D') {
    a.pre_hash = true;
  } else if ((*s)[0] == 'E' && (*s)[1] == 'd') {
    a.pre_hash = false;
  } else {
    return std::unexpected(std::string("algoritmo de assinatura desconhecido"));
  }
  std::copy_n(s->begin() + 2, 8, a.id.begin());
  std::copy_n(s->begin() + 10, 64, a.assinatura.begin());
  a.comentario_confiavel = std::string(l[2].substr(confiavel.size()));
  std::copy_n(g->begin(), 64, a.assinatura_global.begin());
  return a;
}

std::expected<std::string, std::string> verificar_bytes(std::span<const std::uint8_t> bytes,
                                                        const AssinaturaMinisign& assinatura,
                                                        const ChaveMinisign& chave,
                                                        const std::optional<std::string>& versao) {
  if (!iniciar_sodium()) return std::unexpected(std::string("sem a biblioteca de assinaturas"));
  // The bytes are already in memory, so the unhashed kind needs no copy; the other goes through
  // the same digest as verificar_fd.
  if (!assinatura.pre_hash) return verificar_mensagem(bytes, assinatura, chave, versao);
  Blake b;
  b.mais(bytes);
  const auto h = b.fim();
  return verificar_mensagem(h, assinatura, chave, versao);
}

// Accepts a manifest when its signature holds and the signed expiry is still ahead of agora. The
// expiry bounds how long an old, correctly signed manifest can go on being offered.
std::expected<void, std::string> verificar_manifesto(std::string_view manifesto, std::string_view assinatura,
                                                     const ChaveMinisign& chave, std::chrono::system_clock::time_point agora) {
  auto a = ler_assinatura_minisign(assinatura);
  if (!a) return std::unexpected("a assinatura do manifesto não é do minisign (" + a.error() + ")");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(manifesto.data()), manifesto.size());
  std::expected<std::string, std::string> ok;
  if (a->pre_hash) {
    Blake b;
    b.mais(bytes);
    const auto h = b.fim();
    ok = verificar_mensagem(h, *a, chave, std::nullopt, "do manifesto");
  } else {
    ok = verificar_mensagem(bytes, *a, chave, std::nullopt, "do manifesto");
  }
  if (!ok) return std::unexpected(ok.error());
  const std::optional<std::string> validade = campo_do_comentario(*ok, "expires:");
  std::uint64_t ate = 0;
  // At most 19 digits: 9999999999999999999 still fits in 64 unsigned bits, so the sum below cannot
  // wrap. A sign, a space or an empty field makes the value invalid.
  const bool numero = validade && !validade->empty() && validade->size() <= 19 &&
                      std::all_of(validade->begin(), validade->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numero) return std::unexpected(std::string("a assinatura do manifesto não diz até quando vale"));
  for (char c : *validade) ate = ate * 10 + static_cast<std::uint64_t>(c - '0');
  const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
  // The limit itself is already too late: with expires:100, second 99 passes and second 100 is
  // refused. A clock set before the epoch is refused as well.
  if (segundos < 0 || static_cast<std::uint64_t>(segundos) >= ate) {
    return std::unexpected("o manifesto venceu (valia até " + *validade + ")");
  }
  return {};
}

std::string endereco_da_assinatura(std::string_view manifesto) {
  // npos is the largest value, so min gives the first of the two marks, or npos when there is
  // neither. The suffix goes on the path, before the query: m.json?canal=x becomes
  // m.json.minisig?canal=x.
  const std::size_t fim = std::min(manifesto.find('?'), manifesto.find('#'));
  if (fim == std::string_view::npos) return std::string(manifesto) + ".minisig";
  return std::string(manifesto.substr(0, fim)) + ".minisig" + std::string(manifesto.substr(fim));
}

std::expected<std::string, std::string> verificar_arquivo(const fs::path& arquivo, const AssinaturaMinisign& assinatura,
                                                          const ChaveMinisign& chave,
                                                          const std::optional<std::string>& versao) {
  // The descriptor is opened and closed here; verificar_fd only reads from it.
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(erro_do_sistema("não deu para abrir o pacote"));
  auto r = verificar_fd(fd, assinatura, chave, versao);
  ::close(fd);
  return r;
}

// ---- versions ----

std::optional<VersaoSemantica> ler_versao(std::string_view t) {
  // Reads a semantic version, with or without a leading v, and refuses anything malformed instead
  // of guessing. texto keeps the text without the v, build part included.
  if (!t.empty() && t.front() == 'v') t.remove_prefix(1);
  VersaoSemantica v;
  v.texto = std::string(t);
  // The build part is split off before the hyphen is looked for, since it may contain hyphens:
  // 1.0.0+a-b has no pre-release. It is only validated, so comparar_versoes never weighs it.
  const std::size_t mais = t.find('+');
  std::string_view nucleo = t.substr(0, mais);
  if (mais != std::string_view::npos) {
    const std::string_view build = t.substr(mais + 1);
    if (build.empty()) return std::nullopt;
    std::size_t i = 0;
    // With <=, a dot at the end leaves one last empty identifier to look at, so 1.0.0+a. is
    // refused.
    while (i <= build.size()) {
      std::size_t f = build.find('.', i);
      if (f == std::string_view::npos) f = build.size();
      const std::string_view id = build.substr(i, f - i);
      if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; })) {
        return std::nullopt;
      }
      i = f + 1;
    }
  }
  const std::size_t hifen = nucleo.find('-');
  const std::string_view numeros = nucleo.substr(0, hifen);
  std::uint64_t* campos[] = {&v.maior, &v.menor, &v.correcao};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    std::size_t f = numeros.find('.', i);
    if (k < 2 && f == std::string_view::npos) return std::nullopt;
    if (k == 2) {
      if (f != std::string_view::npos) return std::nullopt;
      f = numeros.size();
    }
    const std::string_view n = numeros.substr(i, f - i);
    // 0 is accepted and 01 is not. Up to 19 digits fit in 64 bits, so the sum cannot overflow.
    if (n.empty() || (n.size() > 1 && n[0] == '0') || n.size() > 19) return std::nullopt;
    std::uint64_t x = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return std::nullopt;
      x = x * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *campos[k] = x;
    i = f + 1;
  }
  if (hifen != std::string_view::npos) {
    const std::string_view pre = nucleo.substr(hifen + 1);
    if (pre.empty()) return std::nullopt;
    std::size_t j = 0;
    while (j <= pre.size()) {
      std::size_t f = pre.find('.', j);
      if (f == std::string_view::npos) f = pre.size();
      const std::string_view id = pre.substr(j, f - j);
      if (id.empty()) return std::nullopt;
      bool numerico = true;
      for (char c : id) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
        numerico = numerico && c >= '0' && c <= '9';
      }
      // The ban on leading zeros holds only for identifiers made of digits: 1.0.0-01 is refused
      // and 1.0.0-0a is accepted. comparar_versoes relies on it when it compares lengths.
      if (numerico && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
      j = f + 1;
    }
  }
  return v;
}

// Negative, zero or positive as a comes before, equals or follows b, by the precedence rules of
// semantic versioning.
int comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.maior, b.maior)) return c;
  if (int c = cmp(a.menor, b.menor)) return c;
  if (int c = cmp(a.correcao, b.correcao)) return c;
  // A release ranks above its own pre-releases: for 1.0.0 against 1.0.0-rc this is cmp(true,
  // false), which is 1. Two releases give 0.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool nx = std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool ny = std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (nx && ny) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      // Digits of equal length sort as text just as they do as numbers, so nothing is converted
      // and long identifiers cannot overflow.
      if (int c = cmp(x, y)) return c;
    } else if (nx != ny) {
      // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-a.
      return nx ? -1 : 1;
    } else if (int c = cmp(x, y)) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list is the newer one: 1.0.0-a comes before
  // 1.0.0-a.1.
  return cmp(a.pre.size(), b.pre.size());
}

// ---- the manifest ----

std::expected<std::optional<AtualizacaoEncontrada>, std::string> ler_manifesto(std::string_view texto,
                                                                              const VersaoSemantica& atual) {
  // The last argument turns exceptions off; broken JSON comes back as a discarded value, tested
  // next.
  nlohmann::json m = nlohmann::json::parse(texto.begin(), texto.end(), nullptr, false);
  if (m.is_discarded() || !m.is_object()) return std::unexpected(std::string("o manifesto não é um objeto JSON"));
  auto v = m.find("version");
  if (v == m.end() || !v->is_string()) return std::unexpected(std::string("o manifesto não tem a versão"));
  auto versao = ler_versao(v->get<std::string>());
  if (!versao) return std::unexpected(std::string("versão inválida no manifesto"));
  // An equal or older version is a success with nothing inside, not an error. It is settled before
  // the package fields are read, so an up-to-date program does not complain about a manifest
  // without them.
  if (comparar_versoes(*versao, atual) <= 0) return std::optional<AtualizacaoEncontrada>();
  AtualizacaoEncontrada a;
  a.versao = versao->texto;
  if (auto n = m.find("notes"); n != m.end() && n->is_string()) a.notas = n->get<std::string>();
  const nlohmann::json* p = nullptr;
  if (auto ps = m.find("platforms"); ps != m.end() && ps->is_object()) {
    if (auto l = ps->find("linux-x86_64"); l != ps->end() && l->is_object()) p = &*l;
  }
  if (p == nullptr) return std::unexpected(std::string("o manifesto não tem o pacote linux-x86_64"));
  auto url = p->find("url");
  auto sig = p->find("signature");
  if (url == p->end() || !url->is_string() || sig == p->end() || !sig->is_string()) {
    return std::unexpected(std::string("o pacote linux-x86_64 do manifesto não tem url e assinatura"));
  }
  a.url = url->get<std::string>();
  a.assinatura = sig->get<std::string>();
  // Moved last, because p, url and sig all point into m.
  a.manifesto = std::move(m);
  return a;
}

nlohmann::json notas_da_atualizacao(const AtualizacaoEncontrada& a) {
  nlohmann::json notas = nlohmann::json::object();
  if (auto n = a.manifesto.find("notas"); n != a.manifesto.end() && n->is_object()) {
    // Only these three languages are copied; other keys, values that are not text and notes that
    // are blank after trimming are left out.
    for (const char* tag : {"pt-BR", "en-US", "es-MX"}) {
      auto t = n->find(tag);
      if (t == n->end() || !t->is_string()) continue;
      std::string s = aparar_e_cortar(t->get_ref<const std::string&>(), 4000);
      if (!s.empty()) notas[tag] = std::move(s);
    }
  }
  // The single "notes" text stands in for Portuguese when the object per language gave none,
  // including when its pt-BR was blank.
  if (!notas.contains("pt-BR") && a.notas) {
    std::string s = aparar_e_cortar(*a.notas, 4000);
    if (!s.empty()) notas["pt-BR"] = std::move(s);
  }
  return notas;
}

nlohmann::json data_da_atualizacao(const AtualizacaoEncontrada& a) {
  auto d = a.manifesto.find("pub_date");
  if (d == a.manifesto.end() || !d->is_string()) return nullptr;
  // The date is passed on as text, cut to a maximum and not parsed; a missing one becomes a JSON
  // null.
  return cortar_caracteres(d->get_ref<const std::string&>(), 40);
}

// ---- the updater ----

std::expected<Atualizador, std::string> preparar_atualizador(const nlohmann::json& ajustes, std::string_view versao_atual) {
  Atualizador a;
  auto atual = ler_versao(versao_atual);
  if (!atual) return std::unexpected("a versão do programa é inválida: " + std::string(versao_atual));
  a.atual = std::move(*atual);
  if (!ajustes.is_object()) return std::unexpected(std::string("sem os ajustes do atualizador"));
  auto chave = ler_chave_das_configuracoes(ajustes.value("pubkey", ""));
  if (!chave) return std::unexpected(chave.error());
  a.chave = *chave;
  if (auto e = ajustes.find("endpoints"); e != ajustes.end() && e->is_array()) {
    for (const auto& x : *e) {
      // Entries that are not text are skipped; it is an error only when no address is left.
      if (x.is_string()) a.enderecos.push_back(x.get<std::string>());
    }
  }
  if (a.enderecos.empty()) return std::unexpected(std::string("sem endereço do manifesto"));
  a.http_na_maquina = ajustes.value("dangerousInsecureTransportProtocol", false);
  a.cliente.limite = std::chrono::seconds(30);
  a.cliente.http_na_maquina = a.http_na_maquina;
  a.cliente.user_agent = "Tolvanesk-app/" + a.atual.texto + " (atualizacao)";
  return a;
}

std::expected<std::optional<AtualizacaoEncontrada>, std::string> checar(const Atualizador& a) {
  // A copy, so that the limits for a small manifest do not stay in the Atualizador, whose client
  // baixar_e_instalar also starts from. The body may have up to 1 MiB.
  a3::ClienteHttp c = a.cliente;
  c.corpo_maximo = 1u << 20;
  c.redirecionamentos = 5;
  std::string erro = "sem endereço do manifesto";
  // Addresses are tried in order. A failed request, a status outside 200 to 299 or an oversized
  // body moves on to the next, and the last error is the one returned. Once a manifest and its
  // signature have both arrived, their result is final, good or bad.
  for (const std::string& endereco : a.enderecos) {
    a3::PedidoHttp p;
    p.metodo = "GET";
    p.endereco = endereco;
    p.cabecalhos = {{"Accept", "application/json"}};
    auto r = a3::enviar(c, p);
    if (!r) {
      erro = r.error();
      continue;
    }
    if (r->status < 200 || r->status > 299) {
      erro = "o manifesto respondeu " + std::to_string(r->status);
      continue;
    }
    if (r->corpo_excedeu) {
      erro = "o manifesto é grande demais";
      continue;
    }
    // Nothing of the manifest is read before its signature holds.
    a3::ClienteHttp ca = c;
    // A signature is four short lines, so 4096 bytes are enough, and a larger answer counts as a
    // failure of this address.
    ca.corpo_maximo = 4096;
    a3::PedidoHttp pa;
    pa.metodo = "GET";
    pa.endereco = endereco_da_assinatura(endereco);
    auto ra = a3::enviar(ca, pa);
    if (!ra) {
      erro = "sem a assinatura do manifesto: " + ra.error();
      continue;
    }
    if (ra->status < 200 || ra->status > 299 || ra->corpo_excedeu) {
      erro = ra->corpo_excedeu ? std::string("a assinatura do manifesto é grande demais")
                               : "sem a assinatura do manifesto (respondeu " + std::to_string(ra->status) + ")";
      continue;
    }
    if (auto ok = verificar_manifesto(r->corpo, ra->corpo, a.chave, std::chrono::system_clock::now()); !ok) {
      // A signature that does not hold, or an expired manifest, ends the search without trying the
      // remaining addresses.
      return std::unexpected(ok.error());
    }
    return ler_manifesto(r->corpo, a.atual);
  }
  return std::unexpected(erro);
}

std::expected<void, std::string> baixar_e_instalar(const Atualizador& a, const AtualizacaoEncontrada& u,
                                                   const fs::path& appimage, const AoBaixar& progresso) {
  auto assinatura = ler_assinatura_minisign(u.assinatura);
  if (!assinatura) {
    // Some manifests carry the .minisig text in Base64.
    auto t = a3::base64_decode_vec(u.assinatura, a3::Base64::Padrao);
    if (t) assinatura = ler_assinatura_minisign(std::string_view(reinterpret_cast<const char*>(t->data()), t->size()));
    if (!assinatura) return std::unexpected(assinatura.error());
  }
  struct stat antigo{};
  // Makes sure there is an AppImage to replace before anything is downloaded, and keeps its mode
  // for the new file.
  if (::stat(appimage.c_str(), &antigo) != 0) return std::unexpected(erro_do_sistema("sem o AppImage"));
  // In the same folder as the target, because rename replaces a file in one step only within a
  // file system.
  const fs::path irmao = caminho_temporario(appimage);
  // A leftover at the sibling's name is removed, never opened.
  ::unlink(irmao.c_str());
  // O_EXCL makes the open fail if something took the name after the unlink. The file is readable
  // too, since verificar_fd reads it back through this same descriptor, and 0600 leaves it without
  // execute permission until it is verified.
  const int fd = ::open(irmao.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(erro_do_sistema("não deu para criar o arquivo novo"));
  // Undoes everything for failures while fd is open. After the close further down, the error paths
  // remove the sibling themselves, as closing the number again could hit another file.
  auto desistir = [&](std::string erro) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(irmao.c_str());
    return std::unexpected(std::move(erro));
  };
  a3::ClienteHttp c = a.cliente;
  c.limite = std::chrono::hours(2);
  // 2ull << 30 is 2 GiB. This limit and the two hours replace the values meant for the manifest.
  c.corpo_maximo = 2ull << 30;
  c.redirecionamentos = 5;
  std::string falha_de_escrita;
  auto status = a3::receber(c, u.url, [&](std::span<const std::uint8_t> b, std::optional<std::uint64_t> total) {
    std::size_t feito = 0;
    while (feito < b.size()) {
      // write may take fewer bytes than asked, so the loop goes on from feito until the piece is
      // complete.
      const ssize_t n = ::write(fd, b.data() + feito, b.size() - feito);
      if (n < 0) {
        if (errno == EINTR) continue;
        falha_de_escrita = erro_do_sistema("não deu para gravar o pacote");
        return false;
      }
      feito += static_cast<std::size_t>(n);
    }
    if (progresso) progresso(b.size(), total);
    return true;
  });
  // Looked at before the status, so that a full disk is reported as such and not as a failed
  // download.
  if (!falha_de_escrita.empty()) return desistir(falha_de_escrita);
  if (!status) return desistir("o download falhou: " + status.error());
  if (*status < 200 || *status > 299) return desistir("o download respondeu " + std::to_string(*status));
  if (::fsync(fd) != 0) return desistir(erro_do_sistema("não deu para gravar o pacote"));
  // Checks what was written, through the descriptor that wrote it, and requires the signature to
  // name the version the manifest announced. Until this passes, the installed AppImage has not
  // been touched.
  if (auto ok = verificar_fd(fd, *assinatura, a.chave, u.versao); !ok) return desistir(ok.error());
  // Keeps the old permissions and adds execute for everyone: 0644 becomes 0755. The second fsync
  // is for the mode, which changed after the first one.
  if (::fchmod(fd, (antigo.st_mode & 07777) | 0111) != 0 || ::fsync(fd) != 0) {
    return desistir(erro_do_sistema("não deu para preparar o pacote"));
  }
  if (::close(fd) != 0) {
    ::unlink(irmao.c_str());
    return std::unexpected(erro_do_sistema("não deu para gravar o pacote"));
  }
  if (::rename(irmao.c_str(), appimage.c_str()) != 0) {
    // The text is made before the unlink, which could overwrite errno.
    const std::string e = erro_do_sistema("não deu para trocar o AppImage");
    ::unlink(irmao.c_str());
    return std::unexpected(e);
  }
  // Flushing the folder makes the rename itself last through a power cut. It is best effort: the
  // new file is already in place, so a failure here is not reported. A bare file name has an empty
  // parent, which means the current folder.
  const int pasta = ::open(appimage.parent_path().empty() ? "." : appimage.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pasta >= 0) {
    (void)::fsync(pasta);
    ::close(pasta);
  }
  return {};
}

// execv returns only when it fails, so a returned text always describes an error.
std::string executar_de_novo(char** argv) {
  const char* appimage = std::getenv("APPIMAGE");
  // An AppImage is started by its path, so a file renamed into that place is what runs. Otherwise
  // the running executable is started again.
  const std::string programa = appimage != nullptr && *appimage != '\0' ? appimage : "/proc/self/exe";
  ::execv(programa.c_str(), argv);
  return erro_do_sistema("não reiniciou " + programa);
}

// ---- install kind ----

std::string_view formato_json(FormatoDeInstalacao f) {
  // With no default label, a compiler can warn when a new format has no case; a value without one
  // ends as "desconhecido".
  switch (f) {
    case FormatoDeInstalacao::Appimage: return "appimage";
    case FormatoDeInstalacao::Deb: return "deb";
    case FormatoDeInstalacao::Rpm: return "rpm";
    case FormatoDeInstalacao::Arch: return "arch";
    case FormatoDeInstalacao::Windows: return "windows";
    case FormatoDeInstalacao::Mac: return "mac";
    case FormatoDeInstalacao::Desconhecido: break;
  }
  return "desconhecido";
}

// The same mapping as formato_json with other spellings, so a new format needs an entry in both.
std::string_view formato_log(FormatoDeInstalacao f) {
  switch (f) {
    case FormatoDeInstalacao::Appimage: return "Appimage";
    case FormatoDeInstalacao::Deb: return "Deb";
    case FormatoDeInstalacao::Rpm: return "Rpm";
    case FormatoDeInstalacao::Arch: return "Arch";
    case FormatoDeInstalacao::Windows: return "Windows";
    case FormatoDeInstalacao::Mac: return "Mac";
    case FormatoDeInstalacao::Desconhecido: break;
  }
  return "Desconhecido";
}

PacoteGravado pacote_da_compilacao() {
  const std::string p = minusculas_ascii(TOLVANESK_PACOTE);
  if (p.empty()) return PacoteGravado::Nenhum;
  if (p == "deb") return PacoteGravado::Debian;
  if (p == "rpm") return PacoteGravado::Rpm;
  if (p == "appimage") return PacoteGravado::AppImage;
  return PacoteGravado::Outro;
}

// Only gathers facts; tipo_de_instalacao decides between them. raiz is put before the package
// database paths alone, while APPIMAGE and /proc are read from the running system.
InstalacaoDetectada detectar_instalacao(const fs::path& raiz) {
  InstalacaoDetectada d;
  std::error_code ec;
  // A variable that names a file no longer there is ignored.
  if (const char* a = std::getenv("APPIMAGE"); a != nullptr && *a != '\0' && fs::exists(a, ec)) d.appimage = fs::path(a);
  d.executavel = fs::read_symlink("/proc/self/exe", ec);
  if (ec) d.executavel.clear();
  // Without a pacman database the constructor sets ec and the loop body never runs. Pacman keeps a
  // folder per installed package here, named by package and then version, hence the test by
  // prefix.
  for (fs::directory_iterator it(raiz / "var/lib/pacman/local", ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    if (nome.size() > 9 && nome.starts_with("tolvanesk-")) {
      d.pacman = true;
      break;
    }
  }
  // dpkg keeps a list of files per installed package; for some packages the name carries the
  // architecture, so both forms are tried.
  d.dpkg = fs::exists(raiz / "var/lib/dpkg/info/tolvanesk.list", ec) ||
           fs::exists(raiz / "var/lib/dpkg/info/tolvanesk:amd64.list", ec);
  d.pacote = pacote_da_compilacao();
  return d;
}

FormatoDeInstalacao tipo_de_instalacao(const InstalacaoDetectada& d) {
  // A running AppImage wins over any package database, since the same machine may also have the
  // program installed as a package.
  if (d.appimage) return FormatoDeInstalacao::Appimage;
  auto it = d.executavel.begin();
  bool do_sistema = false;
  // The first component of an absolute path is the root, so ++it reaches the folder below it: for
  // /usr/bin/x that is usr.
  if (d.executavel.is_absolute() && it != d.executavel.end() && ++it != d.executavel.end()) {
    do_sistema = *it == "usr" || *it == "opt";
  }
  // The package databases count only when the program runs from /usr or /opt. A copy run from a
  // home folder is not taken for the installed package, even if one exists.
  if (do_sistema && d.pacman) return FormatoDeInstalacao::Arch;
  if (do_sistema && d.dpkg) return FormatoDeInstalacao::Deb;
  // The last resort is the package kind recorded in the build.
  switch (d.pacote) {
    case PacoteGravado::Debian: return FormatoDeInstalacao::Deb;
    case PacoteGravado::Rpm: return FormatoDeInstalacao::Rpm;
    case PacoteGravado::AppImage: return FormatoDeInstalacao::Appimage;
    default: return FormatoDeInstalacao::Desconhecido;
  }
}

bool atualiza_sozinha(FormatoDeInstalacao f, const InstalacaoDetectada& d) {
  if (f == FormatoDeInstalacao::Windows || f == FormatoDeInstalacao::Mac) return true;
  if (f != FormatoDeInstalacao::Appimage) return false;
  if (!d.appimage || !d.appimage->has_parent_path()) return false;
  struct stat st{};
  // A file with no write bit at all is left alone, even where the folder would allow the rename.
  if (::stat(d.appimage->c_str(), &st) != 0 || (st.st_mode & 0222) == 0) return false;
  // The probe never follows a link at its name.
  const fs::path sonda = d.appimage->parent_path() / (".tolvanesk-atualizacao-" + std::to_string(::getpid()));
  const int fd = ::open(sonda.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(sonda.c_str());
  return true;
}

// ---- the state record ----

std::string estado_json(const EstadoDaAtualizacao& e) {
  // Indexed by the number of the phase, so the order must follow FaseDaAtualizacao, and a new
  // phase needs its text here or the index runs past the end.
  static constexpr std::string_view fases[] = {"nenhuma", "disponivel", "baixando", "pronta", "falhou"};
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["atual"] = e.atual;
  j["formato"] = formato_json(e.formato);
  j["automatica"] = e.automatica;
  j["fase"] = fases[static_cast<int>(e.fase)];
  j["versao"] = e.versao ? nlohmann::ordered_json(*e.versao) : nlohmann::ordered_json(nullptr);
  // The plain json goes through text to become an ordered_json; anything that is not an object is
  // sent as an empty one.
  j["notas"] = e.notas.is_object() ? nlohmann::ordered_json::parse(e.notas.dump()) : nlohmann::ordered_json::object();
  j["data"] = nlohmann::ordered_json::parse(e.data.dump());
  j["progresso"] = e.progresso ? nlohmann::ordered_json(*e.progresso) : nlohmann::ordered_json(nullptr);
  // Bytes that are not valid UTF-8 are replaced instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int percentual(std::uint64_t recebido, std::uint64_t total) {
  if (total == 0) return 0;
  // Multiplying a value above UINT64_MAX / 100 would wrap to a small number, so it is held at the
  // maximum instead.
  const std::uint64_t vezes = recebido > UINT64_MAX / 100 ? UINT64_MAX : recebido * 100;
  // 50 of 200 gives 25, and 200 of 200 gives 99. 100 is never returned, so the end of a download
  // has to be told by the phase.
  return static_cast<int>(std::min<std::uint64_t>(vezes / total, 99));
}

Atualizacao::Atualizacao(std::string atual) { estado_.atual = std::move(atual); }

EstadoDaAtualizacao Atualizacao::estado_da_atualizacao() const {
  std::lock_guard t(trava_estado_);
  return estado_;
}

// f runs with the mutex held, so it must not call back into the methods that read or change the
// state. The copy returned is taken under the same lock, so it is exactly what f left.
EstadoDaAtualizacao Atualizacao::mudar(const std::function<void(EstadoDaAtualizacao&)>& f) {
  std::lock_guard t(trava_estado_);
  f(estado_);
  return estado_;
}

// The test and the change to Baixando share one lock, so of two calls at once only one gets a
// state back; the other finds Baixando and gets nothing. A failed download may be started again.
std::optional<EstadoDaAtualizacao> Atualizacao::comecar_download() {
  std::lock_guard t(trava_estado_);
  if (!estado_.automatica ||
      !(estado_.fase == FaseDaAtualizacao::Disponivel || estado_.fase == FaseDaAtualizacao::Falhou)) {
    return std::nullopt;
  }
  estado_.fase = FaseDaAtualizacao::Baixando;
  estado_.progresso = 0;
  return estado_;
}

void Atualizacao::guardar_encontrada(AtualizacaoEncontrada a) {
  std::lock_guard t(trava_encontrada_);
  encontrada_ = std::move(a);
}

// Gives a copy and keeps the original, so a download that failed can be retried with the same
// release.
std::optional<AtualizacaoEncontrada> Atualizacao::encontrada() const {
  std::lock_guard t(trava_encontrada_);
  return encontrada_;
}

}  // namespace tolvanesk::shell
