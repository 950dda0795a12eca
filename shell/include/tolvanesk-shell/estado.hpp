#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The shell's state records that live for the whole process, each behind its
// own lock: the reader files, the tabs, the downloads in progress.
namespace tolvanesk::shell {

// One reader file as the commands answer it: {"id": key, "nome": name}.
struct ArquivoDoLeitor {
  std::string id;
  std::string nome;
  std::string json() const;
};

// What a reader file was on disk when the page last read or wrote it: a
// file whose size, change time or inode differ was changed by another
// program meanwhile.
struct CarimboDoArquivo {
  std::uint64_t tamanho = 0;
  std::int64_t modificado_ns = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const CarimboDoArquivo&, const CarimboDoArquivo&) = default;
};

// The file's stamp now; none when it cannot be read (gone, no permission).
std::optional<CarimboDoArquivo> carimbo_de(const std::filesystem::path& caminho);

// The reader files by key. A key is answered only to the webviews it was
// given to (by their labels): the one that chose, saved or reopened the
// file, and the editor for the files of the command line and of later
// launches. To any other webview the key names no file.
class ArquivosDoLeitor {
 public:
  // The webview that start-up and later launches give their files to.
  static constexpr std::string_view rotulo_do_editor = "editor";

  // The existing key of an equal path (compared component by component), or
  // a new one: "a" and the counter. Either way the key is given to `rotulo`.
  ArquivoDoLeitor register_reader_file(const std::filesystem::path& caminho, std::string_view rotulo);
  // The path of the key, when the key was given to `rotulo`.
  std::optional<std::filesystem::path> reader_file_by_key(std::string_view chave, std::string_view rotulo) const;
  // Registers the path for the editor and makes it the pending file.
  ArquivoDoLeitor registrar_pendente(const std::filesystem::path& caminho);
  // leitor_pendente: takes the pending file out when it was given to
  // `rotulo`; for any other webview it answers nothing and stays pending.
  std::optional<ArquivoDoLeitor> tomar_pendente(std::string_view rotulo);
  std::optional<std::string> pendente() const;

  // The stamp of the file as the page last read or wrote it (by its key).
  void marcar_carimbo(std::string_view chave, std::optional<CarimboDoArquivo> carimbo);
  std::optional<CarimboDoArquivo> carimbo(std::string_view chave) const;

 private:
  struct Arquivo {
    std::filesystem::path caminho;
    std::set<std::string, std::less<>> rotulos;
    std::optional<CarimboDoArquivo> carimbo;
  };

  ArquivoDoLeitor registrar_sem_trava(const std::filesystem::path& caminho, std::string_view rotulo);

  mutable std::mutex trava_;
  std::optional<std::string> pendente_;
  std::map<std::string, Arquivo, std::less<>> arquivos_;
  std::uint64_t contador_ = 0;
};

enum class Aba : std::uint8_t { Editor = 0, Assinaturas = 1 };

std::string_view aba_json(Aba a);  // "editor", "assinaturas"
std::string_view aba_log(Aba a);   // "Editor", "Assinaturas"

struct EstadoDasAbas {
  std::optional<std::string> documento;
  Aba aba = Aba::Editor;
  bool enviado = false;

  friend bool operator==(const EstadoDasAbas&, const EstadoDasAbas&) = default;
};

// {"aba":...,"documento":...,"enviado":...}, compact, keys in this order.
std::string troca_payload(const EstadoDasAbas& e);

// The main window's title for that state.
std::string titulo_da_janela(const EstadoDasAbas& e);

class Abas {
 public:
  EstadoDasAbas estado_das_abas() const;
  // Sets the tab; answers a copy of the new state.
  EstadoDasAbas definir_aba(Aba a);
  // app_documento: trims the name, keeps its first 200 characters, an empty
  // name is none; when it differs from the stored one, stores it and clears
  // `enviado`. Answers the new state when something changed.
  std::optional<EstadoDasAbas> definir_documento(const std::optional<std::string>& nome);
  // After a hand-over to the panel: Assinaturas, and `enviado` when a
  // document is named.
  void marcar_enviado();

 private:
  mutable std::mutex trava_;
  EstadoDasAbas estado_;
};

class DownloadsEmAndamento {
 public:
  void inserir(const std::string& endereco, const std::filesystem::path& destino);
  std::optional<std::filesystem::path> remover(const std::string& endereco);

 private:
  std::mutex trava_;
  std::map<std::string, std::filesystem::path> destinos_;
};

// What .window-state.json says of the window, as start-up applies it: the
// size when both sides are whole numbers of at least 420 × 560, the
// position only beside a size, every number within ±100000, and whether it
// was maximised. Anything else in the file, or a file that is no JSON
// object, says nothing.
struct EstadoDaJanela {
  std::optional<std::pair<int, int>> tamanho;
  std::optional<std::pair<int, int>> posicao;
  bool maximizada = false;
  friend bool operator==(const EstadoDaJanela&, const EstadoDaJanela&) = default;
};
EstadoDaJanela ler_estado_da_janela(std::string_view texto);

}  // namespace tolvanesk::shell
