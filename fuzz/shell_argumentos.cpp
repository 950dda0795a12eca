// The arguments of a launch, and those a later launch forwards with its
// working folder: NUL-separated, the first byte choosing whether relative
// paths join a folder. Plain paths and file:// addresses (escapes, hosts,
// "localhost") over a folder holding a PDF, a PDF-named folder, a link and
// a text file: only existing regular files named .pdf come back, in order;
// a lone tolvanesk: argument goes, in its written form, to the link kinds.
// Every argument read as an address reads back, from its written form, as
// the same address with the same written form.
#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/links.hpp"
#include "fuzz_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of this process with the files the arguments may name, taken
// away when the run ends.
struct PastaDoProcesso {
  fs::path d = fs::temp_directory_path() / ("tvk-fuzz-args-" + std::to_string(::getpid()));
  PastaDoProcesso() {
    fs::create_directories(d / "sub" / "pasta.pdf");
    std::ofstream(d / "a.pdf") << "%PDF-1.4\n";
    std::ofstream(d / "sub" / "B.PDF") << "%PDF-1.4\n";
    std::ofstream(d / "sub" / "c d%.pdf") << "%PDF-1.4\n";
    std::ofstream(d / "texto.txt") << "x";
    std::error_code ec;
    fs::create_symlink(d / "a.pdf", d / "ligado.pdf", ec);
  }
  ~PastaDoProcesso() {
    std::error_code ec;
    fs::remove_all(d, ec);
  }
  PastaDoProcesso(const PastaDoProcesso&) = delete;
  PastaDoProcesso& operator=(const PastaDoProcesso&) = delete;
};

const fs::path& pasta() {
  static const PastaDoProcesso p;
  return p.d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  using namespace tolvanesk::shell;
  std::vector<std::string> args{"tolvanesk"};
  std::string atual;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(atual));
      atual.clear();
    } else {
      atual.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(std::move(atual));
  if (args.size() > 64) return 0;
  const std::optional<fs::path> base = (data[0] & 1) != 0 ? std::optional<fs::path>(pasta()) : std::nullopt;
  const auto pdfs = arquivos_pdf_dos_argumentos(args, base);
  check(pdfs.size() <= args.size() - 1);
  for (const fs::path& p : pdfs) {
    struct stat st {};
    check(::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    check(e == ".pdf");
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto lido = Endereco::ler(args[i]);
    if (!lido) continue;
    const std::string escrito = lido->texto();
    auto de_novo = Endereco::ler(escrito);
    check(de_novo && *de_novo == *lido && de_novo->texto() == escrito);
  }
  // The deep-link service's look at a lone argument, whose written form
  // goes on to the link handlers.
  if (args.size() == 2) {
    if (auto link = Endereco::ler(args[1]); link && link->esquema == "tolvanesk") (void)tipo_de_link(link->texto());
  }
  return 0;
}
