// Names that pages and users give files: a cleaned name is valid UTF-8, at
// most 248 bytes, one component without control characters, and keeps room
// for its numbered variants and its temporary sibling.
#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/exportar.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_name(const std::string& n) {
  using namespace tolvanesk::shell;
  check(!n.empty() && n.size() <= maximo_do_nome && base::is_valid_utf8(n));
  check(n.find('/') == std::string::npos && n.find('\\') == std::string::npos);
  for (std::size_t i = 0; i < n.size();) {
    const char32_t c = base::decode_utf8_lossy(n, i);
    check(c > 0x1f && (c < 0x7f || c > 0x9f));
  }
  check(n != "." && n != "..");
  const auto [tronco, ext] = separar_extensao(n);
  check(tronco + ext == n);
  check((tronco + " (9999)" + ext).size() <= 255);
  check(caminho_temporario("/p/" + n).filename().string().size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  using namespace tolvanesk::shell;
  const std::string_view texto(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string limpo = limpar_nome(texto);
  check_name(limpo);
  // Cleaning again keeps a clean name (not always the same one: the trims
  // run once each, so " . ." at an end can lose one more piece).
  check_name(limpar_nome(limpo));
  check_name(limpar_nome(decodificar_cabecalho(texto)));
  const auto formato = static_cast<tolvanesk::motor::ExportFormat>(data[0] % 6);
  check_name(nome_sugerido(texto, formato));
  check(cortar_nome(texto, 244).size() <= 244);
  // Any name at all gets a sibling within the file system's limit.
  check(caminho_temporario(std::filesystem::path("/p") / std::string(texto)).filename().string().size() <= 255);
  return 0;
}
