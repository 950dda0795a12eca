#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Request-header values and file names: percent-decoding of header values,
// safe file names and free paths.
namespace tolvanesk::shell {

// Request headers of one call, names in lower case, in arrival order.
using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

// Whether every byte is TAB or visible ASCII (0x20 to 0x7E).
bool valor_visivel(std::string_view valor);

// The first header of that name whose value counts (valor_visivel); a value
// with any other byte is treated as a missing header.
std::optional<std::string_view> cabecalho(const Cabecalhos& c, std::string_view nome);

// Leading and trailing Unicode white space removed (UTF-8 in and out).
std::string aparar(std::string_view texto);

// The first `maximo` characters (code points) of UTF-8 text.
std::string cortar_caracteres(std::string_view texto, std::size_t maximo);

std::string decodificar_cabecalho(std::string_view valor);
std::pair<std::string, std::string> separar_extensao(std::string_view nome);

// The most bytes of a cleaned name, so that a numbered variant (" (9999)")
// stays within the 255 bytes of a file name.
inline constexpr std::size_t maximo_do_nome = 248;

// A name safe to create, of at most 150 characters before shortening and at
// most maximo_do_nome bytes, extension included: no folder part, no control
// character or mark that reorders the text shown, no name of dots alone.
std::string limpar_nome(std::string_view nome);

// The name within `maximo` bytes, cut by whole characters: the stem
// (trailing white space dropped) when the extension has at most 32 bytes,
// otherwise the whole name (trailing white space and dots dropped).
std::string cortar_nome(std::string_view nome, std::size_t maximo);

// The most numbered variants of a taken name.
inline constexpr int maximo_de_variantes = 9999;

// The name itself (n = 0) or its numbered variant n: "nome (n).ext".
std::string variante(std::string_view nome, int n);

// The name, or its first numbered variant ("nome (1).ext" to "nome
// (9999).ext"), at which nothing exists (a link counts, wherever it points);
// nothing when all are taken.
std::optional<std::filesystem::path> nome_livre(const std::filesystem::path& pasta, std::string_view nome);

// A file just created, open for writing; closed with the object.
class ArquivoNovo {
 public:
  ArquivoNovo(std::filesystem::path caminho, int fd) : caminho_(std::move(caminho)), fd_(fd) {}
  ArquivoNovo(ArquivoNovo&& o) noexcept : caminho_(std::move(o.caminho_)), fd_(std::exchange(o.fd_, -1)) {}
  ArquivoNovo& operator=(ArquivoNovo&&) = delete;
  ~ArquivoNovo();

  const std::filesystem::path& caminho() const { return caminho_; }
  // Writes all the bytes and closes the file; the system's text on failure.
  std::expected<void, std::string> gravar_e_fechar(std::span<const std::uint8_t> bytes);

 private:
  std::filesystem::path caminho_;
  int fd_ = -1;
};

// Creates the file at the name or at its first free numbered variant, with
// O_CREAT|O_EXCL|O_NOFOLLOW: nothing that exists is opened, so nothing is
// overwritten and no planted link is followed. Fails with "nenhum nome livre
// para NOME" when every variant is taken, or with the system's text.
std::expected<ArquivoNovo, std::string> criar_arquivo_livre(const std::filesystem::path& pasta, std::string_view nome);

// The program's path as the quoted first word of a desktop entry's Exec
// key: inside the double quotes '"', '`', '$' and '\\' take a backslash,
// '%' is doubled, and then every backslash is doubled again as the entry's
// string values require. Nothing for a path with a control character or
// invalid UTF-8, which no entry can carry.
std::optional<std::string> programa_no_exec(std::string_view caminho);

// The program's path as the first word of a D-Bus service file's Exec line,
// which the bus splits as a shell would: in single quotes. Nothing for a
// path with a single quote, a backslash, a control character or invalid
// UTF-8.
std::optional<std::string> programa_no_servico(std::string_view caminho);

// What makes the program at `caminho` the desktop's handler of tolvanesk://
// links for the application `id`: its desktop entry (named `id` and
// ".desktop", started with the link as its argument where the launcher runs
// the Exec line), and, when the path can be written in one, the D-Bus
// service that starts it as GApplication's service (named `id` and
// ".service"). With the service, the entry is D-Bus activatable: a launcher
// that honours it hands the link over the bus (GApplication's Open), so the
// link and its secret never stand on a command line. Nothing for a path no
// entry can carry.
struct RegistroDoEsquema {
  std::string entrada;
  std::optional<std::string> servico;
};
std::optional<RegistroDoEsquema> registro_do_esquema(std::string_view caminho, std::string_view id);

}  // namespace tolvanesk::shell
