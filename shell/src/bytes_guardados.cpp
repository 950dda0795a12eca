#include "tolvanesk-shell/bytes_guardados.hpp"

#include "tolvanesk-shell/arquivos.hpp"

#include "base/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace tolvanesk::shell {

std::expected<BytesGuardados, std::string> BytesGuardados::mapear(int fd, std::size_t tamanho) {
  if (tamanho == 0) {
    ::close(fd);
    return BytesGuardados();
  }
  void* mapa = ::mmap(nullptr, tamanho, PROT_READ, MAP_PRIVATE, fd, 0);
  const int erro = errno;
  ::close(fd);
  if (mapa == MAP_FAILED) return std::unexpected(std::string(std::strerror(erro)));
  BytesGuardados b;
  b.mapa_ = std::shared_ptr<const std::uint8_t>(static_cast<const std::uint8_t*>(mapa),
                                                [tamanho](const std::uint8_t* p) {
                                                  ::munmap(const_cast<std::uint8_t*>(p), tamanho);
                                                });
  b.tamanho_ = tamanho;
  return b;
}

void BytesGuardados::descartar_inicio(std::size_t n) {
  if (mapa_) {
    inicio_ += std::min(n, tamanho_ - inicio_);
  } else {
    memoria_.erase(memoria_.begin(), memoria_.begin() + static_cast<std::ptrdiff_t>(std::min(n, memoria_.size())));
  }
}

std::vector<std::uint8_t> BytesGuardados::tomar_vetor() {
  if (!mapa_) return std::exchange(memoria_, {});
  const auto b = bytes();
  std::vector<std::uint8_t> v(b.begin(), b.end());
  *this = BytesGuardados();
  return v;
}

int arquivo_sem_nome(const std::filesystem::path& pasta) {
  std::vector<std::filesystem::path> onde;
  if (!pasta.empty()) onde.push_back(pasta);
  std::error_code ec;
  if (auto t = std::filesystem::temp_directory_path(ec); !ec) onde.push_back(t);
  for (const auto& p : onde) {
    if (const int fd = ::open(p.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) return fd;
    std::string modelo = (p / "tolvanesk-guardado-XXXXXX").string();
    if (const int fd = ::mkostemp(modelo.data(), O_CLOEXEC); fd >= 0) {
      ::unlink(modelo.c_str());
      return fd;
    }
  }
  return -1;
}

AcumuladorDeBytes::AcumuladorDeBytes(std::uint64_t maximo_na_memoria, std::filesystem::path pasta)
    : maximo_na_memoria_(maximo_na_memoria), pasta_(std::move(pasta)) {}

AcumuladorDeBytes::~AcumuladorDeBytes() { descartar(); }

void AcumuladorDeBytes::reservar(std::uint64_t n) {
  if (arquivo_ >= 0) return;
  parar_paginas();
  try {
    memoria_.reserve(static_cast<std::size_t>(std::min(n, maximo_na_memoria_)));
  } catch (const std::bad_alloc&) {
    // Only room asked ahead, which a system that maps no more than it has
    // may refuse: the buffer then grows as the bytes come.
  }
}

bool AcumuladorDeBytes::juntar(std::span<const std::uint8_t> pedaco) {
  if (falhou_) return false;
  // A piece copied in may move the buffer.
  parar_paginas();
  if (arquivo_ < 0 && memoria_.size() + pedaco.size() > maximo_na_memoria_) {
    arquivo_ = arquivo_sem_nome(pasta_);
    falhou_ = arquivo_ < 0 || gravar_tudo(arquivo_, memoria_) != 0;
    memoria_ = {};
  }
  if (!falhou_ && arquivo_ >= 0) {
    falhou_ = gravar_tudo(arquivo_, pedaco) != 0;
  } else if (!falhou_) {
    memoria_.insert(memoria_.end(), pedaco.begin(), pedaco.end());
  }
  if (falhou_) {
    descartar();
    falhou_ = true;
    return false;
  }
  tamanho_ += pedaco.size();
  return true;
}

ssize_t AcumuladorDeBytes::ler_de(int fd, std::size_t maximo) {
  if (falhou_) return -1;
  const std::size_t tem = memoria_.size();
  if (arquivo_ >= 0 || tem + maximo > maximo_na_memoria_) {
    // Past the memory's cap the bytes go to the file, through a piece.
    std::vector<std::uint8_t> pedaco(std::min<std::size_t>(maximo, std::size_t{1} << 20));
    const ssize_t n = ::read(fd, pedaco.data(), pedaco.size());
    if (n > 0 && !juntar(std::span<const std::uint8_t>(pedaco.data(), static_cast<std::size_t>(n)))) return -1;
    return n;
  }
  // The buffer grows only once it is full: a read is cut to the room left
  // rather than copying all that came to a buffer twice the size for the
  // last few bytes.
  if (memoria_.capacity() == tem) {
    parar_paginas();
    memoria_.reserve(std::min<std::size_t>(std::max(tem + maximo, 2 * memoria_.capacity()), maximo_na_memoria_));
  }
  maximo = std::min(maximo, memoria_.capacity() - tem);
  // The room's pages are mapped a few megabytes at a time, in one call
  // each, rather than one fault a page as the reads fill them: on a thread
  // of their own while the reads wait on the pipe, never far past what
  // came (a long claim that is not sent leaves the rest only reserved).
  if (!paginas_) {
    paginas_ = std::make_unique<base::PagesAhead>(memoria_.data() + tem, memoria_.capacity() - tem);
    paginas_de_ = tem;
    mapeado_ = tem;
  }
  if (tem + maximo > mapeado_) {
    constexpr std::size_t passo = std::size_t{4} << 20;
    const std::size_t ate = std::min(memoria_.capacity(), std::max(tem + maximo, mapeado_ + passo));
    paginas_->begin_step(mapeado_ - paginas_de_, ate - mapeado_);
    mapeado_ = ate;
  }
  memoria_.resize(tem + maximo);
  const ssize_t n = ::read(fd, memoria_.data() + tem, maximo);
  const int erro = errno;
  memoria_.resize(tem + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) tamanho_ += static_cast<std::size_t>(n);
  errno = erro;
  return n;
}

std::expected<BytesGuardados, std::string> AcumuladorDeBytes::terminar() {
  if (falhou_) return std::unexpected(std::string("não deu para guardar os bytes em disco"));
  if (arquivo_ < 0) {
    parar_paginas();
    tamanho_ = 0;
    return BytesGuardados(std::exchange(memoria_, {}));
  }
  const int fd = std::exchange(arquivo_, -1);
  auto r = BytesGuardados::mapear(fd, static_cast<std::size_t>(std::exchange(tamanho_, 0)));
  if (!r) return std::unexpected("não deu para ler os bytes guardados em disco: " + r.error());
  return r;
}

void AcumuladorDeBytes::descartar() {
  parar_paginas();
  if (arquivo_ >= 0) ::close(arquivo_);
  arquivo_ = -1;
  memoria_ = {};
  tamanho_ = 0;
}

void AcumuladorDeBytes::parar_paginas() {
  paginas_.reset();
  paginas_de_ = 0;
  mapeado_ = 0;
}

}  // namespace tolvanesk::shell
