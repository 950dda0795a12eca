/*
 * Handles start-up input: the PDF files named on the command line, the optional timing lines on
 * standard error, and a test address for the updater. The timing functions share one starting
 * instant, fixed by the first call that asks for it, so marcar_instante_inicial has to run before
 * the work to be measured. The updater's address is accepted only when it points at this machine.
 */
#include "tolvanesk-shell/inicio.hpp"

#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvanesk::shell {

namespace {

std::optional<std::filesystem::path> caminho_de_arquivo_url(const std::string& arg) {
  GError* erro = nullptr;
  gchar* host = nullptr;
  gchar* nome = g_filename_from_uri(arg.c_str(), &host, &erro);
  if (erro != nullptr) g_error_free(erro);
  std::optional<std::filesystem::path> out;
  // Only a file URL without a host, or with "localhost", names a local file. Both strings belong
  // to this function, and g_free accepts null, so the two calls below cover the failed conversion
  // too.
  if (nome != nullptr && (host == nullptr || std::string_view(host).empty() || std::string_view(host) == "localhost")) {
    out = std::filesystem::path(nome);
  }
  g_free(nome);
  g_free(host);
  return out;
}

bool extensao_pdf(const std::filesystem::path& p) {
  const std::string e = p.extension().string();
  if (e.size() != 4) return false;
  // Setting bit 0x20 folds ASCII capitals, so ".PDF" and ".Pdf" pass. The length test above keeps
  // these indexes in range.
  return e[0] == '.' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 'd' && (e[3] | 0x20) == 'f';
}

std::chrono::steady_clock::time_point instante_inicial() {
  static const auto t = std::chrono::steady_clock::now();
  return t;
}

}  // namespace

std::vector<std::filesystem::path> arquivos_pdf_dos_argumentos(const std::vector<std::string>& argumentos,
                                                                const std::optional<std::filesystem::path>& base) {
  std::vector<std::filesystem::path> out;
  // Starts at 1 because the first argument is the program itself.
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (a.starts_with("-")) continue;
    std::filesystem::path p;
    if (a.size() > 6 && a.starts_with("file://")) {
      auto local = caminho_de_arquivo_url(a);
      if (!local) continue;
      p = *local;
    } else {
      p = a;
    }
    // Relative paths are resolved against the given folder; with no base they stay relative to
    // this process's working directory.
    if (base && !a.starts_with("/") && p.is_relative()) p = *base / p;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a folder called
    // "x.pdf" and a missing file are left out silently.
    if (extensao_pdf(p) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(p);
  }
  return out;
}

bool medir_ativo() {
  // The variable is read once, at the first call; changing it later has no effect. Unset, empty,
  // "0" and invalid UTF-8 all mean off.
  static const bool ativo = [] {
    const char* v = std::getenv("TOLVANESK_MEDIR");
    if (v == nullptr) return false;
    const std::string_view s = v;
    return base::is_valid_utf8(s) && !s.empty() && s != "0";
  }();
  return ativo;
}

void marcar_instante_inicial() { (void)instante_inicial(); }

std::string linha_de_medida(std::uint64_t ms, std::string_view texto) {
  std::string n = std::to_string(ms);
  // Pads to six columns: 42 gets four spaces in front. Longer numbers are not cut.
  if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
  return "[medir] " + n + " ms  " + std::string(texto) + "\n";
}

void medir(std::string_view texto) {
  if (!medir_ativo()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - instante_inicial());
  const std::string l = linha_de_medida(static_cast<std::uint64_t>(ms.count()), texto);
  // One write per line, so lines from several threads never mix.
  static std::mutex escrita;
  std::lock_guard trava(escrita);
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

void medir_uma_vez(std::atomic<bool>& feito, std::string_view texto) {
  if (!medir_ativo()) return;
  // exchange returns the old value, so of several threads only one prints. While measuring is off,
  // the flag stays untouched.
  if (!feito.exchange(true)) medir(texto);
}

std::string aplicar_endereco_de_atualizacao(nlohmann::json& atualizador, const std::optional<std::string>& valor) {
  if (!valor) return {};
  const std::string ignorada = "[tolvanesk] TOLVANESK_ATUALIZACAO_URL ignorada: só vale um endereço desta máquina\n";
  if (!base::is_valid_utf8(*valor)) return ignorada;
  const std::string texto = aparar(*valor);
  auto e = Endereco::ler(texto);
  if (!e || !e->http_ou_https() || !e->tem_host || !host_desta_maquina(e->host)) return ignorada;
  // A configuration that is not an object is left alone and, unlike a refused address, gives no
  // message.
  if (!atualizador.is_object()) return {};
  const std::string normal = e->texto();
  // Replaces the whole endpoint list. The flag below is written for https as well, so a true left
  // from the configuration becomes false.
  atualizador["endpoints"] = nlohmann::json::array({normal});
  atualizador["dangerousInsecureTransportProtocol"] = e->esquema == "http";
  return "[tolvanesk] atualização: manifesto de teste em " + normal + "\n";
}

}  // namespace tolvanesk::shell
