#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvanesk::app {
class ArquivosEmbutidos;
}

// What the local scheme serves for a request path.
namespace tolvanesk::shell {

// The lookup key of a request path: one trailing "/" dropped, the rest
// percent-decoded (invalid UTF-8 replaced), empty meaning "index.html", one
// leading "/" removed and put back. No query.
std::string chave_do_pedido(std::string_view caminho);

// Whether a path no entry answers may be a route of the application, which
// the entry page answers: not a file name (its last part does not end in
// the extension of a kind of file the table carries) and not inside a folder of files only ("/ocr/…", "/ort/…", "/fonts/…"; a
// folder with pages, as "/ferramentas/", and "/marca" itself may be routes).
bool pode_ser_rota(const app::ArquivosEmbutidos& arquivos, std::string_view chave);

// The entry that answers the path: the key itself, then key + ".html", key +
// "/index.html", and "/index.html" for a path that may be a route; nothing
// otherwise, so that a missing asset is missing (404) and never the entry
// page.
std::optional<std::string> caminho_servido(const app::ArquivosEmbutidos& arquivos, std::string_view caminho_do_pedido);

// The content type: from the bytes where they carry a known signature,
// otherwise from the extension (".svg" always by extension).
std::string tipo_de_conteudo(std::string_view caminho, std::span<const std::uint8_t> bytes);

}  // namespace tolvanesk::shell
