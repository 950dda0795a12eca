#include "tolvanesk-shell/arquivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace tolvanesk::shell {

namespace {

constexpr std::size_t maximo_de_bytes_do_nome = 255;

std::string texto_do_sistema(int erro) { return std::strerror(erro); }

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

// 0, or the errno of the first failing write.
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

// The sibling written whole and flushed; the errno of the step that failed.
int escrever_irmao(const std::filesystem::path& alvo, const std::filesystem::path& tmp, std::span<const std::uint8_t> bytes,
                   std::optional<mode_t> modo) {
  Descritor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  if (!modo) {
    struct stat st {};
    modo = ::stat(alvo.c_str(), &st) == 0 ? (st.st_mode & 0777) : (0666 & ~umask_do_processo());
  }
  if (::fchmod(fd.get(), *modo & 07777) != 0) return errno;
  if (const int erro = gravar_tudo(fd.get(), bytes); erro != 0) return erro;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.fechar();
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

std::expected<void, std::string> temp_sibling_path(const std::filesystem::path& alvo, std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> modo) {
  const std::filesystem::path tmp = caminho_temporario(alvo);
  // A leftover of an earlier save, or anything planted at the name, goes;
  // a link is removed itself, its target untouched.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return nao_salvou(errno);
  if (const int erro = escrever_irmao(alvo, tmp, bytes, modo); erro != 0) {
    if (erro != EEXIST) ::unlink(tmp.c_str());
    return nao_salvou(erro);
  }
  if (::rename(tmp.c_str(), alvo.c_str()) != 0) {
    const int erro = errno;
    ::unlink(tmp.c_str());
    return nao_salvou(erro);
  }
  sincronizar_pasta(alvo);
  return {};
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
