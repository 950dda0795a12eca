#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The recent files: the list that the editor's start screen shows, newest
// first, kept in memory and in "recentes.json" in the application data
// folder.
namespace tolvanesk::shell {

struct Recente {
  std::filesystem::path caminho;
  std::uint64_t quando = 0;  // milliseconds since 1970-01-01 00:00 UTC

  friend bool operator==(const Recente&, const Recente&) = default;
};

// The text of recentes.json read as a JSON array whose entries are objects
// with a string `caminho` and an unsigned integer `quando` (other members
// ignored), or arrays of exactly those two values. Any other text, an entry
// that lacks a member, repeats one or has a value of the wrong type give an
// empty list. Read as a stream of tokens, so a repeated member is seen (a
// parsed value would keep only its last).
std::vector<Recente> ler_recentes(std::string_view texto);

// The list as the file holds it, compact: [{"caminho":...,"quando":...},...];
// nothing when a path is not valid UTF-8.
std::optional<std::string> escrever_recentes(const std::vector<Recente>& lista);

// The answer of editor_recentes: [{"indice":0,"nome":...,"quando":...},...],
// `nome` the last component of the path as text, or "documento.pdf".
std::string resposta_de_recentes(const std::vector<Recente>& lista);

// Now in milliseconds since the Unix epoch; 0 before it.
std::uint64_t agora_em_ms();

// The list of one process, read from its file at first use and never again.
class Recentes {
 public:
  static constexpr std::size_t maximo = 12;
  // The most bytes of recentes.json read; a larger file counts as an empty
  // list.
  static constexpr std::uint64_t maximo_do_arquivo = std::uint64_t{1} << 20;

  // `arquivo`: recentes.json, or nothing when there is no data folder (the
  // list then lives in memory only).
  explicit Recentes(std::optional<std::filesystem::path> arquivo);

  // Reads the file when it was not read yet.
  void carregar();
  // The path at the front with that time, once, and at most 12 entries.
  void registrar(const std::filesystem::path& caminho, std::uint64_t quando);
  std::vector<Recente> lista();
  std::optional<std::filesystem::path> caminho_de(std::size_t indice);
  // Every entry of that path goes.
  void remover(const std::filesystem::path& caminho);
  // What the file is to hold now: nothing without a file, or when a path is
  // not UTF-8.
  std::optional<std::string> texto_para_gravar();
  const std::optional<std::filesystem::path>& arquivo() const { return arquivo_; }

 private:
  std::vector<Recente>& carregada();

  std::mutex trava_;
  std::optional<std::filesystem::path> arquivo_;
  std::optional<std::vector<Recente>> lista_;
};

}  // namespace tolvanesk::shell
