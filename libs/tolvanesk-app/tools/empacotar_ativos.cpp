// Build tool: packs a folder of front-end files into the asset table blob.
//   tolvanesk-empacotar-ativos PASTA SAIDA [QUALIDADE]
#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "uso: tolvanesk-empacotar-ativos PASTA SAIDA [QUALIDADE]\n");
    return 64;
  }
  namespace fs = std::filesystem;
  const fs::path raiz = argv[1];
  const int qualidade = argc == 4 ? std::atoi(argv[3]) : 9;
  std::vector<tolvanesk::app::ArquivoParaEmpacotar> arquivos;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "tolvanesk-empacotar-ativos: não leu %s\n", it->path().c_str());
      return 1;
    }
    arquivos.push_back({"/" + fs::relative(it->path(), raiz).generic_string(), std::move(bytes)});
  }
  if (ec) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s: %s\n", raiz.c_str(), ec.message().c_str());
    return 1;
  }
  auto pacote = tolvanesk::app::empacotar_ativos(std::move(arquivos), qualidade);
  if (!pacote) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s\n", pacote.error().c_str());
    return 1;
  }
  const fs::path temporario = fs::path(argv[2]).concat(".tmp");
  {
    std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pacote->data()), static_cast<std::streamsize>(pacote->size()));
    if (!out) {
      std::fprintf(stderr, "tolvanesk-empacotar-ativos: não gravou %s\n", temporario.c_str());
      return 1;
    }
  }
  fs::rename(temporario, argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "tolvanesk-empacotar-ativos: %s\n", ec.message().c_str());
    return 1;
  }
  return 0;
}
