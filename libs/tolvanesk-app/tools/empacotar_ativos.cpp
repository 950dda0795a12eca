// Build tool: packs a folder of front-end files into the asset table blob.
//   tolvanesk-empacotar-ativos PASTA SAIDA [QUALIDADE]
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// The largest front-end file packed (the recognition models are the large ones).
constexpr std::uint64_t maximo_por_arquivo = std::uint64_t{1} << 30;

int main(int argc, char** argv) {
  constexpr const char* uso = "uso: tolvanesk-empacotar-ativos PASTA SAIDA [QUALIDADE]\n";
  // A returned value means the usage helper has settled the run, and it becomes the exit status.
  if (auto resposta = base::answer_usage(argc, argv, uso)) return *resposta;
  if (argc < 3 || argc > 4) {
    std::fputs(uso, stderr);
    // A wrong argument count has its own status, apart from the 1 returned when reading, packing
    // or writing fails.
    return 64;
  }
  namespace fs = std::filesystem;
  const fs::path raiz = argv[1];
  const int qualidade = argc == 4 ? std::atoi(argv[3]) : 9;
  std::vector<tolvanesk::app::ArquivoParaEmpacotar> arquivos;
  std::error_code ec;
  // The constructor and increment report through ec instead of throwing, so an unreadable folder
  // ends the loop and is reported after it.
  for (fs::recursive_directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto bytes = base::read_file_bytes(it->path(), maximo_por_arquivo);
    if (!bytes) {
      std::fprintf(stderr, "tolvanesk-empacotar-ativos: não leu %s: %s\n", it->path().c_str(),
                   bytes.error().message().c_str());
      return 1;
    }
    // The key is the path below PASTA with forward slashes and one in front: PASTA/ocr/x.bin
    // becomes /ocr/x.bin. empacotar_ativos refuses a path without that leading slash.
    arquivos.push_back({"/" + fs::relative(it->path(), raiz).generic_string(), std::move(*bytes)});
  }
  // A walk cut short would yield a pack with files left out, so nothing is packed after an error.
  if (ec) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s: %s\n", raiz.c_str(), ec.message().c_str());
    return 1;
  }
  auto pacote = tolvanesk::app::empacotar_ativos(std::move(arquivos), qualidade);
  if (!pacote) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s\n", pacote.error().c_str());
    return 1;
  }
  // concat appends without a separator, so um.bin gives um.bin.tmp in the same folder. An error
  // reported in the block below returns before SAIDA is touched.
  const fs::path temporario = fs::path(argv[2]).concat(".tmp");
  {
    std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pacote->data()), static_cast<std::streamsize>(pacote->size()));
    if (!out) {
      std::fprintf(stderr, "tolvanesk-empacotar-ativos: não gravou %s\n", temporario.c_str());
      return 1;
    }
  }
  // The stream's block has ended, so the file is closed by now. The rename replaces an existing
  // SAIDA.
  fs::rename(temporario, argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s\n", ec.message().c_str());
    return 1;
  }
  return 0;
}
