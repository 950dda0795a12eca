#include "tolvanesk-shell/arquivos.hpp"

#include "tolvanesk-shell/nomes.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace tolvanesk::shell {

std::string texto_do_erro(int erro) {
  switch (erro) {
    case ENOSPC: return "não há espaço livre no disco";
    case EDQUOT: return "a cota de espaço em disco acabou";
    case EACCES:
    case EPERM: return "sem permissão para isso nesta pasta ou neste arquivo";
    case EROFS: return "o disco só permite leitura";
    case EFBIG: return "o arquivo ficou grande demais para este disco";
    case ENOENT: return "o arquivo ou a pasta não existe";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "é uma pasta, não um arquivo";
    case ENAMETOOLONG: return "o nome do arquivo é longo demais";
    case EIO: return "erro de leitura ou gravação no disco";
    case EBUSY:
    case ETXTBSY: return "o arquivo está em uso";
    default: return std::strerror(erro);
  }
}

namespace {

constexpr std::size_t maximo_de_bytes_do_nome = 255;

std::string texto_do_sistema(int erro) { return texto_do_erro(erro); }

std::unexpected<std::string> nao_salvou(int erro) { return std::unexpected("Não deu para salvar: " + texto_do_sistema(erro)); }

// FNV-1a, 32 bits: a fixed hash, so that the sibling of a target keeps its
// name from one run to the next and a leftover is found again.
std::uint32_t hash_do_nome(std::string_view nome) {
  std::uint32_t h = 2166136261u;
  for (char c : nome) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// The process's umask, read without changing it (umask(2) would, for every
// thread at once).
mode_t umask_do_processo() {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.starts_with("Umask:")) {
      unsigned valor = 0;
      if (std::sscanf(linha.c_str() + 6, "%o", &valor) == 1) return static_cast<mode_t>(valor & 0777);
    }
  }
  return 022;
}

class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; the system's error, or 0.
  int fechar() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

int gravar_tudo(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  return 0;
}

namespace {

// What a save keeps of the file it replaces.
struct Anterior {
  mode_t modo = 0;
  uid_t dono = 0;
  gid_t grupo = 0;
  nlink_t ligacoes = 0;
};

std::optional<Anterior> anterior_de(const std::filesystem::path& alvo) {
  struct stat st {};
  if (::lstat(alvo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Anterior{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_nlink};
}

// The extended attributes of the old file (ACLs among them) carried to the
// new one. A name the file system or the user may not set is skipped: the
// content is what a save must not lose.
void copiar_atributos(const std::filesystem::path& de, int para) {
  Descritor origem(::open(de.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (origem.get() < 0) return;
  const ssize_t tamanho = ::flistxattr(origem.get(), nullptr, 0);
  if (tamanho <= 0 || tamanho > (1 << 16)) return;
  std::vector<char> nomes(static_cast<std::size_t>(tamanho));
  const ssize_t n = ::flistxattr(origem.get(), nomes.data(), nomes.size());
  if (n <= 0) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
    const char* nome = nomes.data() + i;
    i += std::strlen(nome) + 1;
    const ssize_t t = ::fgetxattr(origem.get(), nome, nullptr, 0);
    if (t < 0 || t > (1 << 16)) continue;
    std::vector<char> valor(static_cast<std::size_t>(t));
    const ssize_t lido = ::fgetxattr(origem.get(), nome, valor.data(), valor.size());
    if (lido < 0) continue;
    (void)::fsetxattr(para, nome, valor.data(), static_cast<std::size_t>(lido), 0);
  }
}

// The sibling written whole and flushed; the errno of the step that failed.
int escrever_irmao(const std::filesystem::path& alvo, const std::filesystem::path& tmp, std::span<const std::uint8_t> bytes,
                   std::optional<mode_t> modo, const std::optional<Anterior>& anterior) {
  Descritor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  if (anterior) {
    // Owner and group first (a change of owner clears the set-id bits, so
    // the mode follows); a user who may not give the file away keeps it.
    (void)::fchown(fd.get(), anterior->dono, anterior->grupo);
    copiar_atributos(alvo, fd.get());
  }
  if (!modo) modo = anterior ? anterior->modo : (0666 & ~umask_do_processo());
  if (::fchmod(fd.get(), *modo & 07777) != 0) return errno;
  if (const int erro = gravar_tudo(fd.get(), bytes); erro != 0) return erro;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.fechar();
}

// A file with other hard links is rewritten in place, so that every name
// keeps showing one file; the flushed sibling holds the new content until
// then. 0, or the errno of the step that failed.
int reescrever_no_lugar(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes) {
  Descritor fd(::open(alvo.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (::ftruncate(fd.get(), 0) != 0) return errno;
  if (const int erro = gravar_tudo(fd.get(), bytes); erro != 0) return erro;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.fechar();
}

// The path a save of `alvo` must change: every link on the way followed
// (one that points nowhere names the file it will create), the folder made
// real, so that the sibling lands beside the file itself.
std::expected<std::filesystem::path, int> resolver(const std::filesystem::path& alvo) {
  std::filesystem::path p = alvo;
  for (int voltas = 0;; ++voltas) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) break;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (voltas == 40) return std::unexpected(ELOOP);
    char destino[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), destino, sizeof destino);
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == sizeof destino) return std::unexpected(ENAMETOOLONG);
    const std::filesystem::path lido(std::string(destino, static_cast<std::size_t>(n)));
    p = lido.is_absolute() ? lido : p.parent_path() / lido;
  }
  if (!p.has_filename()) return std::unexpected(EISDIR);
  const std::filesystem::path pasta = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  char* real = ::realpath(pasta.c_str(), nullptr);
  if (real == nullptr) return std::unexpected(errno);
  std::filesystem::path resolvido = std::filesystem::path(real) / p.filename();
  ::free(real);
  return resolvido;
}

// rename(2) that never replaces: RENAME_NOREPLACE, or where the file system
// lacks it, a hard link and the removal of the old name. 0, or the errno.
int publicar_sem_substituir(const std::filesystem::path& de, const std::filesystem::path& para) {
  if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(de.c_str(), para.c_str()) != 0) return errno;
  ::unlink(de.c_str());
  return 0;
}

// Flushes the folder's entry of the renamed file; a folder that cannot be
// flushed (some file systems refuse) changes nothing of the save.
void sincronizar_pasta(const std::filesystem::path& alvo) {
  const std::filesystem::path pasta = alvo.has_parent_path() ? alvo.parent_path() : std::filesystem::path(".");
  Descritor fd(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

std::filesystem::path caminho_temporario(const std::filesystem::path& alvo) {
  const std::string nome = alvo.filename().string();
  if (nome.size() + sufixo_salvando.size() <= maximo_de_bytes_do_nome) {
    return alvo.parent_path() / (nome + std::string(sufixo_salvando));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash_do_nome(nome));
  std::size_t corte = maximo_de_bytes_do_nome - sufixo_salvando.size() - 9;
  // Never inside a UTF-8 sequence: back up to the start of a character.
  while (corte > 0 && (static_cast<unsigned char>(nome[corte]) & 0xC0) == 0x80) --corte;
  return alvo.parent_path() / (nome.substr(0, corte) + "-" + hex + std::string(sufixo_salvando));
}

std::expected<void, std::string> temp_sibling_path(const std::filesystem::path& escolhido, std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> modo, Ligacoes ligacoes) {
  const auto resolvido = ligacoes == Ligacoes::Seguir ? resolver(escolhido) : std::expected<std::filesystem::path, int>(escolhido);
  if (!resolvido) return nao_salvou(resolvido.error());
  const std::filesystem::path& alvo = *resolvido;
  const std::filesystem::path tmp = caminho_temporario(alvo);
  // A leftover of an earlier save, or anything planted at the name, goes;
  // a link is removed itself, its target untouched.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return nao_salvou(errno);
  const std::optional<Anterior> anterior = anterior_de(alvo);
  if (const int erro = escrever_irmao(alvo, tmp, bytes, modo, anterior); erro != 0) {
    if (erro != EEXIST) ::unlink(tmp.c_str());
    return nao_salvou(erro);
  }
  if (anterior && anterior->ligacoes > 1) {
    if (const int erro = reescrever_no_lugar(alvo, bytes); erro != 0) {
      // The target may be cut: the whole new content stays in the sibling.
      return std::unexpected("Não deu para salvar: " + texto_do_sistema(erro) + "; o conteúdo novo ficou em " + tmp.string());
    }
    ::unlink(tmp.c_str());
    return {};
  }
  if (::rename(tmp.c_str(), alvo.c_str()) != 0) {
    const int erro = errno;
    ::unlink(tmp.c_str());
    return nao_salvou(erro);
  }
  sincronizar_pasta(alvo);
  return {};
}

std::expected<std::filesystem::path, std::string> salvar_com_nome_livre(const std::filesystem::path& pasta,
                                                                        std::string_view nome,
                                                                        std::span<const std::uint8_t> bytes) {
  const std::filesystem::path primeiro = pasta / std::string(nome);
  const std::filesystem::path tmp = caminho_temporario(primeiro);
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return nao_salvou(errno);
  if (const int erro = escrever_irmao(primeiro, tmp, bytes, std::nullopt, std::nullopt); erro != 0) {
    if (erro != EEXIST) ::unlink(tmp.c_str());
    return nao_salvou(erro);
  }
  for (int n = 0; n <= maximo_de_variantes; ++n) {
    std::filesystem::path destino = pasta / variante(nome, n);
    const int erro = publicar_sem_substituir(tmp, destino);
    if (erro == 0) {
      sincronizar_pasta(destino);
      return destino;
    }
    if (erro != EEXIST) {
      ::unlink(tmp.c_str());
      return nao_salvou(erro);
    }
  }
  ::unlink(tmp.c_str());
  return std::unexpected("Não deu para salvar: nenhum nome livre para " + std::string(nome));
}

// ---- the locks ----

struct TravasDeSalvamento::Entrada {
  std::mutex trava;
  int usuarios = 0;
};

TravasDeSalvamento::Guarda::Guarda(TravasDeSalvamento* dono, std::string chave) : dono_(dono), chave_(std::move(chave)) {}

TravasDeSalvamento::Guarda::Guarda(Guarda&& o) noexcept : dono_(std::exchange(o.dono_, nullptr)), chave_(std::move(o.chave_)) {}

TravasDeSalvamento::Guarda::~Guarda() {
  if (dono_ != nullptr) dono_->soltar(chave_);
}

TravasDeSalvamento::Guarda TravasDeSalvamento::travar(const std::filesystem::path& alvo) {
  std::error_code ec;
  std::filesystem::path absoluto = std::filesystem::absolute(alvo, ec);
  if (ec) absoluto = alvo;
  std::string chave = absoluto.lexically_normal().string();
  std::shared_ptr<Entrada> entrada;
  {
    std::lock_guard t(trava_);
    auto& e = entradas_[chave];
    if (!e) e = std::make_shared<Entrada>();
    ++e->usuarios;
    entrada = e;
  }
  entrada->trava.lock();
  return Guarda(this, std::move(chave));
}

void TravasDeSalvamento::soltar(const std::string& chave) {
  std::lock_guard t(trava_);
  const auto it = entradas_.find(chave);
  if (it == entradas_.end()) return;
  it->second->trava.unlock();
  if (--it->second->usuarios == 0) entradas_.erase(it);
}

std::expected<void, std::string> TravasDeSalvamento::salvar(const std::filesystem::path& alvo,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::optional<mode_t> modo) {
  const Guarda g = travar(alvo);
  return temp_sibling_path(alvo, bytes, modo);
}

std::expected<std::filesystem::path, std::string> TravasDeSalvamento::salvar_livre(const std::filesystem::path& pasta,
                                                                                   std::string_view nome,
                                                                                   std::span<const std::uint8_t> bytes) {
  const Guarda g = travar(pasta / std::string(nome));
  return salvar_com_nome_livre(pasta, nome, bytes);
}

std::error_code criar_pasta_privada(const std::filesystem::path& pasta) {
  std::filesystem::path feito;
  for (const std::filesystem::path& parte : pasta) {
    feito /= parte;
    if (::mkdir(feito.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  struct stat st {};
  if (::stat(pasta.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((st.st_mode & 07777) != 0700 && ::chmod(pasta.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

// ---- reading ----

std::expected<std::vector<std::uint8_t>, FalhaDeLeitura> ler_arquivo_limitado(const std::filesystem::path& caminho,
                                                                              std::uint64_t limite) {
  const auto abrir = [](int erro) { return std::unexpected(FalhaDeLeitura{FalhaDeLeitura::Tipo::Abrir, texto_do_sistema(erro)}); };
  const auto grande = [] { return std::unexpected(FalhaDeLeitura{FalhaDeLeitura::Tipo::Grande, {}}); };
  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  Descritor fd(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return abrir(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return abrir(errno);
  if (S_ISDIR(st.st_mode)) return abrir(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(FalhaDeLeitura{FalhaDeLeitura::Tipo::Abrir, "não é um arquivo comum"});
  if (static_cast<std::uint64_t>(st.st_size) > limite) return grande();
  std::vector<std::uint8_t> bytes;
  // The size read is a first reservation (and one byte to see the end); the
  // read itself stops one byte past the limit, whatever the file has become.
  bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  constexpr std::size_t pedaco = std::size_t{8} << 20;
  while (bytes.size() <= limite) {
    std::size_t quer = static_cast<std::size_t>(std::min<std::uint64_t>(pedaco, limite + 1 - bytes.size()));
    if (bytes.capacity() > bytes.size()) quer = std::min(quer, bytes.capacity() - bytes.size());
    const std::size_t em = bytes.size();
    bytes.resize(em + quer);
    const ssize_t n = ::read(fd.get(), bytes.data() + em, quer);
    const int erro = errno;
    bytes.resize(em + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (erro == EINTR) continue;
      return abrir(erro);
    }
    if (n == 0) break;
  }
  if (bytes.size() > limite) return grande();
  return bytes;
}

}  // namespace tolvanesk::shell
