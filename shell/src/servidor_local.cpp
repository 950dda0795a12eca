/*
 * Maps a request path to an entry of the embedded file table and names a content type for its
 * bytes. `caminho_servido` turns the path into a key, tries that key and two page names, and falls
 * back to the main page when `pode_ser_rota` finds that the key looks like a route rather than an
 * absent file. The type comes from the leading bytes first, then from the extension, with SVG as
 * the exception.
 */
#include "tolvanesk-shell/servidor_local.hpp"

#include "tolvanesk-shell/nomes.hpp"

#include "tolvanesk-app/arquivos_embutidos.hpp"

#include <cstring>

namespace tolvanesk::shell {

namespace {

bool comeca(std::span<const std::uint8_t> b, std::string_view assinatura, std::size_t em = 0) {
  return b.size() >= em + assinatura.size() && std::memcmp(b.data() + em, assinatura.data(), assinatura.size()) == 0;
}

std::string_view extensao(std::string_view caminho) {
  // Only the last part counts: "/v1.2/app" has no extension.
  const std::size_t barra = caminho.rfind('/');
  const std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  const std::size_t ponto = nome.rfind('.');
  return ponto == std::string_view::npos ? std::string_view() : nome.substr(ponto);
}

}  // namespace

std::string chave_do_pedido(std::string_view caminho) {
  // "/docs/" becomes "/docs", and "/" becomes empty and then "/index.html".
  if (caminho.ends_with('/')) caminho.remove_suffix(1);
  std::string c = decodificar_cabecalho(caminho);
  if (c.empty()) c = "index.html";
  if (c.starts_with('/')) c.erase(0, 1);
  return "/" + c;
}

bool pode_ser_rota(const app::ArquivosEmbutidos& arquivos, std::string_view chave) {
  // The names of the kinds of file the table carries; a route's last part
  // may hold a dot of its own (a signing link's token), so only these count.
  static constexpr std::string_view de_arquivo[] = {
      ".js", ".mjs", ".css", ".map", ".json", ".webmanifest", ".wasm", ".tar", ".onnx", ".yml", ".txt",
      ".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".ico", ".ttf", ".otf", ".woff", ".woff2", ".pdf", ".html"};
  const std::string_view ext = extensao(chave);
  for (const std::string_view e : de_arquivo) {
    if (ext == e) return false;
  }
  // "/ocr/x" lies in the folder "/ocr/": a folder of the table that holds no
  // page is one of files only.
  const std::size_t barra = chave.find('/', 1);
  // A key with one part has no folder to judge.
  if (barra == std::string_view::npos) return true;
  const std::string_view pasta = chave.substr(0, barra + 1);
  bool de_arquivos = false;
  for (const app::ArquivoGuardado& a : arquivos.listar_arquivos()) {
    if (!a.caminho.starts_with(pasta)) continue;
    if (a.caminho.ends_with(".html")) return true;
    de_arquivos = true;
  }
  // A folder absent from the table also counts as a route.
  return !de_arquivos;
}

std::optional<std::string> caminho_servido(const app::ArquivosEmbutidos& arquivos, std::string_view caminho_do_pedido) {
  const std::string chave = chave_do_pedido(caminho_do_pedido);
  for (const std::string& tentativa : {chave, chave + ".html", chave + "/index.html"}) {
    if (arquivos.contem(tentativa)) return tentativa;
  }
  // An absent "/x.js" gets nothing here, not the main page in place of a script.
  if (arquivos.contem("/index.html") && pode_ser_rota(arquivos, chave)) return std::string("/index.html");
  return std::nullopt;
}

std::string tipo_de_conteudo(std::string_view caminho, std::span<const std::uint8_t> b) {
  const std::string_view ext = extensao(caminho);
  // Decided by name, since the signatures below have none for SVG.
  if (ext == ".svg") return "image/svg+xml";
  if (comeca(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (comeca(b, "\xff\xd8\xff")) return "image/jpeg";
  if (comeca(b, "GIF87a") || comeca(b, "GIF89a")) return "image/gif";
  // RIFF holds other formats too, so bytes 8 to 11 must agree.
  if (comeca(b, "RIFF") && comeca(b, "WEBP", 8)) return "image/webp";
  // The length is given because a view made from the bare literal would end at its first zero, be
  // empty and match everything.
  if (comeca(b, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (comeca(b, "wOF2")) return "font/woff2";
  if (comeca(b, "wOFF")) return "font/woff";
  if (comeca(b, std::string_view("\x00\x01\x00\x00", 4)) || comeca(b, "true")) return "font/ttf";
  if (comeca(b, "OTTO")) return "font/otf";
  // The literal is split so that the `a` is not read as another hex digit of the escape.
  if (comeca(b, std::string_view("\x00" "asm", 4))) return "application/wasm";
  if (comeca(b, "ustar", 257)) return "application/x-tar";
  if (comeca(b, "%PDF-")) return "application/pdf";
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json" || ext == ".webmanifest") return "application/json";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt" || ext == ".yml") return "text/plain";
  return "application/octet-stream";
}

}  // namespace tolvanesk::shell
