#pragma once

// Files that the pages produce, saved in the Downloads folder.

#include "interno.hpp"

namespace tolvanesk::shell {

// The Downloads folder, created when missing.
std::expected<std::filesystem::path, std::string> pasta_downloads(Estado& e);
// The same for a configured folder (empty: the user's), from any thread.
std::expected<std::filesystem::path, std::string> pasta_downloads_em(std::filesystem::path pasta);

// Whether the "Download concluído" dialog offers "Abrir" for the saved
// file: documents only, by its name and its first bytes.
bool oferece_abrir(const std::filesystem::path& caminho);

// The "Download concluído" dialog, with a button that opens the file when
// it is a document.
void avisar_download(Estado& e, const std::filesystem::path& caminho);

// The web engine's downloads: destination, record and dialog.
void ao_baixar(WebKitWebContext* contexto, WebKitDownload* download, gpointer estado);

}  // namespace tolvanesk::shell
