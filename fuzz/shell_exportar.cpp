// The export command's headers as a page sends them (format, name, language,
// one a line, the name percent-encoded), then the names the save dialog
// offers and the path the export is written to: a request reads only with a
// known format, the offered name is a clean file name with the format's
// extension, and the chosen path keeps its folder.
#include "tolvanesk-shell/exportar.hpp"

#include "base/utf8.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view linha(std::string_view& resto) {
  const std::size_t fim = resto.find('\n');
  const std::string_view l = resto.substr(0, fim);
  resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  using namespace tolvanesk::shell;
  std::string_view resto(reinterpret_cast<const char*>(data), size);
  Cabecalhos h;
  h.emplace_back("x-tolvanesk-formato", std::string(linha(resto)));
  if (!resto.empty()) h.emplace_back("x-tolvanesk-nome", std::string(linha(resto)));
  if (!resto.empty()) h.emplace_back("x-tolvanesk-idioma", std::string(linha(resto)));
  const auto pedido = ler_pedido_de_exportacao(h);
  if (!pedido) {
    check(pedido.error().texto == "Formato desconhecido");
    return 0;
  }
  const auto& info = tolvanesk::motor::export_format_info(pedido->formato);
  const std::string nome = nome_sugerido(pedido->nome.value_or("documento.pdf"), pedido->formato);
  check(!nome.empty() && base::is_valid_utf8(nome) && nome.find('/') == std::string::npos && nome != "." && nome != "..");
  check(nome.size() <= maximo_do_nome);
  if (pedido->idioma) check(!pedido->idioma->empty() && base::is_valid_utf8(*pedido->idioma));
  // The dialog's choice: the offered name in a folder, the format's
  // extension on its last component.
  const std::filesystem::path escolhido = std::filesystem::path("/pasta") / std::string(resto.substr(0, 255));
  const std::string ultimo = escolhido.filename().string();
  if (ultimo.empty() || ultimo == "." || ultimo == ".." || ultimo.find('\0') != std::string::npos) return 0;
  const std::filesystem::path final = com_extensao_do_formato(escolhido, pedido->formato);
  check(final.parent_path() == escolhido.parent_path());
  std::string e = final.extension().string();
  for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  check(e == "." + std::string(info.extension) || (e == ".htm" && info.extension == "html"));
  return 0;
}
