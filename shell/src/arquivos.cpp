/*
 * Saves, names and reads the program's files, turning system errors into Portuguese text. Saves of
 * whole files use the options from como_salvar, which fix the temporary sibling's name and ask for
 * flushing. TravasDeSalvamento adds a mutex per target path, so that its saves to one target run
 * in turn, and the returned Guarda releases that mutex when destroyed. ler_arquivo_limitado
 * returns a regular file whole, or refuses it once it passes the limit.
 */
#include "tolvanesk-shell/arquivos.hpp"

#include "tolvanesk-shell/nomes.hpp"

#include "base/file_bytes.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    // Through unsigned char, so that a byte such as 0xC3 enters as 195; a signed char would be
    // extended to 0xFFFFFFC3 and change the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Owns a descriptor and closes it on every way out of its scope. Copying is disabled because two
// owners would close the same number twice.
class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int gravar_tudo(int fd, std::span<const std::uint8_t> bytes) {
  const auto escrito = base::write_all_bytes(fd, bytes);
  return escrito ? 0 : escrito.error().value();
}

namespace {

// How the program writes its files: each flushed whole, the folder too, the
// temporary sibling at its fixed name (caminho_temporario), so that a
// leftover of a save cut short is found again and removed.
base::WriteFileOptions como_salvar() {
  base::WriteFileOptions o;
  o.flush = base::WriteFileOptions::Flush::Always;
  o.no_sibling = base::WriteFileOptions::NoSibling::Refuse;
  o.sibling_name = [](const std::string& alvo) { return caminho_temporario(alvo).string(); };
  return o;
}

}  // namespace

std::filesystem::path caminho_temporario(const std::filesystem::path& alvo) {
  const std::string nome = alvo.filename().string();
  if (nome.size() + sufixo_salvando.size() <= maximo_de_bytes_do_nome) {
    return alvo.parent_path() / (nome + std::string(sufixo_salvando));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash_do_nome(nome));
  // The 9 bytes are the hyphen and eight hex digits, so prefix, hash and suffix together reach 255
  // at most. The hash covers the whole name, which keeps apart long names that differ only after
  // the cut.
  std::size_t corte = maximo_de_bytes_do_nome - sufixo_salvando.size() - 9;
  // Never inside a UTF-8 sequence: back up to the start of a character.
  while (corte > 0 && (static_cast<unsigned char>(nome[corte]) & 0xC0) == 0x80) --corte;
  return alvo.parent_path() / (nome.substr(0, corte) + "-" + hex + std::string(sufixo_salvando));
}

std::expected<void, std::string> temp_sibling_path(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> modo, Ligacoes ligacoes) {
  base::WriteFileOptions opcoes = como_salvar();
  opcoes.mode = modo;
  opcoes.follow_links = ligacoes == Ligacoes::Seguir;
  auto salvo = base::replace_file_bytes(alvo.string(), bytes, opcoes);
  if (salvo) return {};
  std::string texto = "Não deu para salvar: " + texto_do_sistema(salvo.error().error.value());
  // The target may be cut: the whole new content stayed in the sibling.
  if (!salvo.error().kept_in.empty()) texto += "; o conteúdo novo ficou em " + salvo.error().kept_in;
  return std::unexpected(std::move(texto));
}

std::expected<std::filesystem::path, std::string> salvar_com_nome_livre(const std::filesystem::path& pasta,
                                                                        std::string_view nome,
                                                                        std::span<const std::uint8_t> bytes) {
  // The callback turns an attempt number into a path. The result has three cases: an error, an
  // empty optional when no name was free, and the path that was written.
  const auto salvo = base::write_new_file_bytes([&](int n) { return (pasta / variante(nome, n)).string(); }, maximo_de_variantes + 1, bytes,
                                                como_salvar());
  if (!salvo) return nao_salvou(salvo.error().error.value());
  if (!*salvo) return std::unexpected("Não deu para salvar: nenhum nome livre para " + std::string(nome));
  return std::filesystem::path(**salvo);
}

// ---- the locks ----

struct TravasDeSalvamento::Entrada {
  // usuarios counts the holder and the threads waiting for it, and is guarded by the owner's
  // trava_, not by this mutex.
  std::mutex trava;
  int usuarios = 0;
};

TravasDeSalvamento::Guarda::Guarda(TravasDeSalvamento* dono, std::string chave) : dono_(dono), chave_(std::move(chave)) {}

// The moved-from guard loses dono_, so its destructor does nothing and the lock is released once.
TravasDeSalvamento::Guarda::Guarda(Guarda&& o) noexcept : dono_(std::exchange(o.dono_, nullptr)), chave_(std::move(o.chave_)) {}

TravasDeSalvamento::Guarda::~Guarda() {
  if (dono_ != nullptr) dono_->soltar(chave_);
}

TravasDeSalvamento::Guarda TravasDeSalvamento::travar(const std::filesystem::path& alvo) {
  std::error_code ec;
  std::filesystem::path absoluto = std::filesystem::absolute(alvo, ec);
  if (ec) absoluto = alvo;
  // The key is the absolute path tidied as text, so a/./b and a/b share one lock; links are not
  // resolved.
  std::string chave = absoluto.lexically_normal().string();
  std::shared_ptr<Entrada> entrada;
  {
    std::lock_guard t(trava_);
    auto& e = entradas_[chave];
    if (!e) e = std::make_shared<Entrada>();
    // Counted before waiting on the entry's mutex, so that soltar cannot erase an entry another
    // thread is about to lock.
    ++e->usuarios;
    entrada = e;
  }
  // Waited for with trava_ already released: the holder needs trava_ in soltar, so waiting under
  // it would block both for good.
  entrada->trava.lock();
  return Guarda(this, std::move(chave));
}

void TravasDeSalvamento::soltar(const std::string& chave) {
  std::lock_guard t(trava_);
  const auto it = entradas_.find(chave);
  if (it == entradas_.end()) return;
  it->second->trava.unlock();
  // With one holder and one waiter, usuarios goes 2, 1, 0, and the entry leaves the map only at 0,
  // after its mutex was unlocked.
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
  // The lock is on the plain name even when the file ends up under a variant, so saves that start
  // from the same name choose theirs in turn.
  const Guarda g = travar(pasta / std::string(nome));
  return salvar_com_nome_livre(pasta, nome, bytes);
}

std::error_code criar_pasta_privada(const std::filesystem::path& pasta) {
  std::filesystem::path feito;
  for (const std::filesystem::path& parte : pasta) {
    // Each prefix is tried in turn: for a/b/c, mkdir runs on a, a/b and a/b/c. Parents that
    // already exist keep their mode.
    feito /= parte;
    if (::mkdir(feito.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  struct stat st {};
  if (::stat(pasta.c_str(), &st) != 0) return {errno, std::generic_category()};
  // mkdir also answers EEXIST for a plain file, so the type still has to be checked.
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // An existing folder may have another mode, and the umask can take bits from a new one, so only
  // the last folder is brought to exactly 0700.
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
  // Asked of the open descriptor, so type and size belong to the file being read even if the path
  // is renamed meanwhile.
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
    // For a 100-byte file with 101 bytes reserved and a larger limit, the first read asks for 101
    // and gets 100, the next asks for 1 and gets 0. A file that outgrows the reserve is read in
    // pieces of up to 8 MiB, never past limite + 1 in total.
    std::size_t quer = static_cast<std::size_t>(std::min<std::uint64_t>(pedaco, limite + 1 - bytes.size()));
    if (bytes.capacity() > bytes.size()) quer = std::min(quer, bytes.capacity() - bytes.size());
    const std::size_t em = bytes.size();
    bytes.resize(em + quer);
    const ssize_t n = ::read(fd.get(), bytes.data() + em, quer);
    const int erro = errno;
    // Cuts the vector back to what was really read; a failed read counts as zero, so a retry after
    // EINTR goes on from the same place.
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
