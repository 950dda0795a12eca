/*
 * Makes file names fit to write, finds or creates files under names not yet taken, and quotes the
 * program's path for the desktop and service entries. Names are handled as UTF-32 while they are
 * trimmed and cut, so no character is split, and go back to UTF-8 at the end. limpar_nome settles
 * the name first, then nome_livre or criar_arquivo_livre walks through its numbered variants. The
 * header helpers share the same trimming and decoding.
 */
#include "tolvanesk-shell/nomes.hpp"

#include "tolvanesk-shell/arquivos.hpp"

#include "base/percent.hpp"
#include "base/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvanesk::shell {

namespace {

// decode_utf8_lossy moves `i` past what it read, which is what ends the loop.
std::u32string para_u32(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) out += base::decode_utf8_lossy(s, i);
  return out;
}

std::string para_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

std::u32string aparar_u32(std::u32string_view s, bool (*tirar)(char32_t)) {
  std::size_t a = 0, b = s.size();
  while (a < b && tirar(s[a])) ++a;
  while (b > a && tirar(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

bool eh_ponto(char32_t c) { return c == U'.'; }

// The stem and extension by character positions.
std::pair<std::u32string, std::u32string> separar_u32(const std::u32string& n) {
  // The last dot splits, so "a.tar.gz" gives "a.tar" and ".gz". A name whose only dot comes first,
  // such as ".perfil", is all stem.
  const std::size_t ponto = n.rfind(U'.');
  if (ponto == std::u32string::npos || ponto == 0) return {n, {}};
  return {n.substr(0, ponto), n.substr(ponto)};
}

// True for the device names that Windows reserves, in either case: "con", "Lpt1", but not "COM0"
// or "COM10". A character outside ASCII settles it at once, since no such name has one.
bool reservado(const std::u32string& tronco) {
  std::string t;
  for (char32_t c : tronco) {
    if (c > 0x7f) return false;
    t += static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
  }
  if (t == "CON" || t == "PRN" || t == "AUX" || t == "NUL") return true;
  if (t.size() == 4 && (t.starts_with("COM") || t.starts_with("LPT")) && t[3] >= '1' && t[3] <= '9') return true;
  return false;
}

std::size_t bytes_em_utf8(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::size_t bytes_em_utf8(std::u32string_view s) {
  std::size_t n = 0;
  for (char32_t c : s) n += bytes_em_utf8(c);
  return n;
}

// The longest extension kept whole when a name is cut to its bytes.
constexpr std::size_t maximo_da_extensao = 32;

// The name cut, by whole characters, to at most `maximo` bytes: the stem,
// trailing white space dropped, when the extension has at most 32 bytes;
// otherwise the whole name, trailing white space and dots dropped.
std::u32string caber_em_bytes(std::u32string nome, std::size_t maximo) {
  std::size_t total = bytes_em_utf8(nome);
  if (total <= maximo) return nome;
  auto [tronco, ext] = separar_u32(nome);
  const bool inteiro = bytes_em_utf8(ext) > maximo_da_extensao;
  std::u32string& cortado = inteiro ? nome : tronco;
  // Cutting "relatorio.pdf" (13 bytes) to 10 takes three characters from the stem and gives
  // "relato.pdf". One character always stays in the part being cut, even if the limit is not
  // reached by then.
  while (total > maximo && cortado.size() > 1) {
    total -= bytes_em_utf8(cortado.back());
    cortado.pop_back();
  }
  while (cortado.size() > 1 && (base::is_white_space(cortado.back()) || (inteiro && cortado.back() == U'.'))) {
    cortado.pop_back();
  }
  return inteiro ? nome : tronco + ext;
}

}  // namespace

// The name itself (n = 0) or its numbered variant n.
std::string variante(std::string_view nome, int n) {
  if (n == 0) return std::string(nome);
  const auto [tronco, ext] = separar_extensao(nome);
  return tronco + " (" + std::to_string(n) + ")" + ext;
}

// Accepts tab and the printable ASCII range only. Other text has to arrive percent-encoded, and
// decodificar_cabecalho restores it.
bool valor_visivel(std::string_view valor) {
  for (char ch : valor) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// Names are compared byte for byte, so the list must hold them in the lower case that callers ask
// for. The first match decides, and a value that is not visible counts as absent. The result
// points into `c` and must not outlive it.
std::optional<std::string_view> cabecalho(const Cabecalhos& c, std::string_view nome) {
  for (const auto& [n, v] : c) {
    if (n == nome) return valor_visivel(v) ? std::optional<std::string_view>(v) : std::nullopt;
  }
  return std::nullopt;
}

std::string aparar(std::string_view texto) { return para_utf8(aparar_u32(para_u32(texto), base::is_white_space)); }

// Counts characters, not bytes: "ação" cut to 3 gives "açã", which takes 5 bytes.
std::string cortar_caracteres(std::string_view texto, std::size_t maximo) {
  std::string cortado;
  std::size_t i = 0, n = 0;
  while (i < texto.size() && n < maximo) {
    base::append_utf8(cortado, base::decode_utf8_lossy(texto, i));
    ++n;
  }
  return cortado;
}

// Percent-decoding comes first because the UTF-8 sequences exist only afterwards: "%C3%A7" becomes
// two bytes and then "ç". Invalid sequences are replaced, so the result is valid UTF-8.
std::string decodificar_cabecalho(std::string_view valor) {
  return base::utf8_lossy(base::percent_decode(valor));
}

std::pair<std::string, std::string> separar_extensao(std::string_view nome) {
  // A "." is never part of a longer UTF-8 sequence: the bytes split where
  // the characters do, and a name that is not UTF-8 keeps its bytes.
  const std::size_t ponto = nome.rfind('.');
  if (ponto == std::string_view::npos || ponto == 0) return {std::string(nome), {}};
  return {std::string(nome.substr(0, ponto)), std::string(nome.substr(ponto))};
}

// Reduces a suggested name to one plain file name that has an extension and fits the byte limit.
// Both kinds of slash count as separators, so "../a\\b?.PDF" keeps only "b?.PDF" and ends as
// "b-.PDF". The steps depend on their order: trimming can empty a name, and the prefix and
// extension added later must be in place before the byte cut.
std::string limpar_nome(std::string_view entrada) {
  std::u32string n = para_u32(entrada);
  const std::size_t barra = n.find_last_of(U"/\\");
  if (barra != std::u32string::npos) n = n.substr(barra + 1);
  for (char32_t& c : n) {
    // The marks that reorder text are out too: "\u202Efdp.sh" would show
    // as a PDF in the dialog and the file manager.
    const bool direcao = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
                         (c >= 0x2066 && c <= 0x2069);
    if (c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|' || c <= 0x1f ||
        (c >= 0x7f && c <= 0x9f) || direcao) {
      c = U'-';
    }
  }
  // Taking off the dots can bare more white space, hence the second white space trim: ". nota ."
  // becomes "nota". Leading dots go too, so the file is not hidden.
  n = aparar_u32(n, base::is_white_space);
  n = aparar_u32(n, eh_ponto);
  n = aparar_u32(n, base::is_white_space);
  // The trims run once each, so ". . ." still leaves "." (the folder itself)
  // and ". .. ." leaves "..": a name of dots alone is no name.
  if (n.find_first_not_of(U'.') == std::u32string::npos) n.clear();
  // A limit in characters: a stem of 200 with ".pdf" comes down to 140 + 4 = 144. The extension is
  // not shortened here; the byte cut below deals with a long one.
  if (n.size() > 150) {
    auto [tronco, ext] = separar_u32(n);
    tronco = tronco.substr(0, 140);
    while (!tronco.empty() && base::is_white_space(tronco.back())) tronco.pop_back();
    n = tronco + ext;
  }
  // An empty name ends as "documento-.pdf", and "con.pdf" as "documento-con.pdf", whose stem is no
  // longer reserved.
  if (n.empty() || reservado(separar_u32(n).first)) n = U"documento-" + n;
  if (n.find(U'.') == std::u32string::npos) n += U".pdf";
  // The character limit does not settle the bytes, since 150 characters may take up to 600.
  n = caber_em_bytes(std::move(n), maximo_do_nome);
  // A whole name cut before its first "." still ends in ".pdf".
  if (n.find(U'.') == std::u32string::npos) n = caber_em_bytes(std::move(n), maximo_do_nome - 4) + U".pdf";
  return para_utf8(n);
}

std::string cortar_nome(std::string_view nome, std::size_t maximo) { return para_utf8(caber_em_bytes(para_u32(nome), maximo)); }

// Uses lstat, so a link that points nowhere still counts as taken. Any error other than "does not
// exist" counts as not free too. Nothing is created, unlike in criar_arquivo_livre.
std::optional<std::filesystem::path> nome_livre(const std::filesystem::path& pasta, std::string_view nome) {
  for (int n = 0; n <= maximo_de_variantes; ++n) {
    const std::filesystem::path p = pasta / variante(nome, n);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
  }
  return std::nullopt;
}

ArquivoNovo::~ArquivoNovo() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> ArquivoNovo::gravar_e_fechar(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // One write may take less than it was offered, so the loop goes on with the rest. Each call
    // offers at most 1 GiB.
    const ssize_t w = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(texto_do_erro(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  // The descriptor is given up before closing, so the destructor cannot close it a second time,
  // not even when close fails.
  const int fd = std::exchange(fd_, -1);
  // close can report a write that failed late, so its error counts. After EINTR Linux has already
  // released the descriptor, and closing again could hit another file.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(texto_do_erro(errno));
  return {};
}

std::expected<ArquivoNovo, std::string> criar_arquivo_livre(const std::filesystem::path& pasta, std::string_view nome) {
  for (int n = 0; n <= maximo_de_variantes; ++n) {
    std::filesystem::path p = pasta / variante(nome, n);
    // O_EXCL makes finding the name free and creating the file one step, so an existing file or
    // link is never overwritten. The next variant is tried only for EEXIST; another error, such as
    // a folder without write permission, would just repeat.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return ArquivoNovo(std::move(p), fd);
    if (errno != EEXIST) return std::unexpected(texto_do_erro(errno));
  }
  return std::unexpected("nenhum nome livre para " + base::utf8_lossy(nome));
}

// Quotes the path for the Exec key in two layers: first the quoted argument, then the string value
// that holds it. For a path `a$b` the first gives `"a\$b"` and the second `"a\\$b"`. A "%" is
// doubled because it would start a field code. Empty paths, invalid UTF-8 and control characters
// give no value.
std::optional<std::string> programa_no_exec(std::string_view caminho) {
  if (caminho.empty() || !base::is_valid_utf8(caminho)) return std::nullopt;
  std::string citado = "\"";
  for (char c : caminho) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') citado += '\\';
    if (c == '%') citado += '%';
    citado += c;
  }
  citado += '"';
  std::string valor;
  for (char c : citado) {
    if (c == '\\') valor += '\\';
    valor += c;
  }
  return valor;
}

// Single quotes keep everything between them literal, so a path is refused rather than escaped
// when it holds a quote, a backslash or a control character.
std::optional<std::string> programa_no_servico(std::string_view caminho) {
  if (caminho.empty() || !base::is_valid_utf8(caminho)) return std::nullopt;
  for (char c : caminho) {
    const auto u = static_cast<unsigned char>(c);
    // (A backslash is read by no two service file readers alike.)
    if (u < 0x20 || u == 0x7f || c == '\'' || c == '\\') return std::nullopt;
  }
  return "'" + std::string(caminho) + "'";
}

// Without a quotable Exec path there is no registration at all. The service is optional: a path
// holding "'" still gets a desktop entry, only without bus activation.
std::optional<RegistroDoEsquema> registro_do_esquema(std::string_view caminho,
                                                     std::string_view id) {
  const auto exec = programa_no_exec(caminho);
  if (!exec) return std::nullopt;
  RegistroDoEsquema r;
  r.entrada = "[Desktop Entry]\nType=Application\nName=Tolvanesk\nExec=" + *exec +
              " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/tolvanesk;\n";
  // DBusActivatable is written only together with the service text, since a launcher that sees it
  // asks the bus to start the program instead of running Exec.
  if (const auto no_servico = programa_no_servico(caminho)) {
    r.entrada += "DBusActivatable=true\n";
    r.servico = "[D-BUS Service]\nName=" + std::string(id) + "\nExec=" + *no_servico +
                " --gapplication-service\n";
  }
  return r;
}

}  // namespace tolvanesk::shell
