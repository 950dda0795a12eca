#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Start-up helpers: the PDF files of a command line, the start-up timing lines
// and the test override of the update address.
namespace tolvanesk::shell {

// The PDF files a command line names: the first argument (the program) and
// every argument starting with "-" skipped; "file://" arguments turned into
// local paths (host empty or "localhost"); relative paths joined to `base`
// when one is given; kept when the extension is "pdf" (any letter case) and an
// existing regular file has that path. Order kept.
std::vector<std::filesystem::path> arquivos_pdf_dos_argumentos(const std::vector<std::string>& argumentos,
                                                                const std::optional<std::filesystem::path>& base);

// Start-up timing (TOLVANESK_MEDIR present, valid Unicode, not empty, not "0").
bool medir_ativo();
// Records the start of `run`; the first call wins.
void marcar_instante_inicial();
// "[medir] ", the milliseconds right-aligned in six characters, " ms  ", text.
std::string linha_de_medida(std::uint64_t ms, std::string_view texto);
void medir(std::string_view texto);
void medir_uma_vez(std::atomic<bool>& feito, std::string_view texto);

// The test override of the update address: `valor` is the raw value of
// TOLVANESK_ATUALIZACAO_URL (nothing when it is unset). Changes the updater
// settings when the value names an http(s) address on this machine and
// answers the log lines to write, each ending in a line feed.
std::string aplicar_endereco_de_atualizacao(nlohmann::json& atualizador, const std::optional<std::string>& valor);

}  // namespace tolvanesk::shell
