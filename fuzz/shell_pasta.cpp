// The headers and body of a folder save: the sizes and names lines, then
// the body. Whatever is accepted lies inside the body, covers it exactly and
// has names that can be created.
#include "tolvanesk-shell/leitor.hpp"

#include "base/utf8.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <cstdlib>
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
  if (size < 1 || size > 65536) return 0;
  using namespace tolvanesk::shell;
  std::string_view resto(reinterpret_cast<const char*>(data + 1), size - 1);
  Cabecalhos h;
  h.emplace_back("x-tolvanesk-tamanhos", std::string(linha(resto)));
  h.emplace_back("x-tolvanesk-nomes", std::string(linha(resto)));
  const std::uint64_t limite = limite_da_pasta(h);
  std::optional<Corpo> corpo;
  if ((data[0] & 1) == 0) {
    // The body as the channel hands it over: cut one byte past the cap.
    Corpo c;
    std::vector<std::uint8_t> bytes(resto.begin(), resto.end());
    if (bytes.size() > limite) {
      bytes.resize(static_cast<std::size_t>(limite) + 1);
      c.passou = true;
    }
    c.bytes = std::move(bytes);
    corpo = std::move(c);
  }
  const auto arquivos = preparar_pasta(corpo, h);
  if (!arquivos) {
    check(!arquivos.error().texto.empty());
    return 0;
  }
  check(corpo && !corpo->passou);
  check(!arquivos->empty() && arquivos->size() <= maximo_da_pasta);
  std::size_t em = 0;
  for (const ArquivoDaPasta& a : *arquivos) {
    check(a.inicio == em && a.tamanho <= maximo_do_pdf);
    em += a.tamanho;
    check(a.nome.size() <= maximo_do_nome && base::is_valid_utf8(a.nome));
    check(a.nome.find('/') == std::string::npos && base::eq_ignore_ascii_case(separar_extensao(a.nome).second, ".pdf"));
  }
  check(em == corpo->bytes.size() && em <= limite);
  return 0;
}
