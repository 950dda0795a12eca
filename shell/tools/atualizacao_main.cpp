// tolvanesk-atualizacao verificar PACOTE ASSINATURA CHAVE [--versao V]
//
// Checks an update package against its .minisig file as the updater does:
// CHAVE is a minisign public key file, or the Base64 of its text as the
// program's settings hold it. Prints the trusted comment (exit 0) or the
// refusal (exit 2); a usage fault exits 1.
#include "tolvanesk-shell/atualizacao.hpp"

#include "base/command_line.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* texto_de_uso =
    "uso: tolvanesk-atualizacao verificar PACOTE ASSINATURA CHAVE [--versao V]\n";

int uso() {
  std::fputs(texto_de_uso, stderr);
  return 1;
}

std::optional<std::string> ler_texto(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvanesk::shell;
  if (auto resposta = base::answer_usage(argc, argv, texto_de_uso, {{"--versao", 1}}))
    return *resposta;
  if (argc != 5 && argc != 7) return uso();
  if (std::string_view(argv[1]) != "verificar") return uso();
  std::optional<std::string> versao;
  if (argc == 7) {
    if (std::string_view(argv[5]) != "--versao") return uso();
    versao = argv[6];
  }
  auto recusar = [](const std::string& m) {
    std::fprintf(stderr, "recusada: %s\n", m.c_str());
    return 2;
  };
  const auto texto_da_assinatura = ler_texto(argv[3]);
  if (!texto_da_assinatura) return recusar(std::string("não deu para ler a assinatura ") + argv[3]);
  auto assinatura = ler_assinatura_minisign(*texto_da_assinatura);
  if (!assinatura) return recusar(assinatura.error());
  std::error_code ec;
  std::expected<ChaveMinisign, std::string> chave = std::unexpected(std::string());
  if (std::filesystem::is_regular_file(argv[4], ec)) {
    const auto t = ler_texto(argv[4]);
    chave = t ? ler_chave_minisign(*t) : std::unexpected(std::string("não deu para ler a chave"));
  } else {
    chave = ler_chave_das_configuracoes(argv[4]);
  }
  if (!chave) return recusar(chave.error());
  auto ok = verificar_arquivo(argv[2], *assinatura, *chave, versao);
  if (!ok) return recusar(ok.error());
  std::printf("%s\n", ok->c_str());
  return 0;
}
