/*
 * Holds the shell's shared state and its text forms. ArquivosDoLeitor gives each opened file a
 * short key and records which labels may use it, ArquivosDoLeitor's pending key hands a file to a
 * page once, Abas tracks the tab and document, and DownloadsEmAndamento maps addresses to
 * destinations. Each of these classes guards its data with its own mutex and returns copies, so
 * callers never hold a reference into it. The free functions build the payload and title from a
 * copied state, stamp files and parse the saved window state.
 */
#include "tolvanesk-shell/estado.hpp"

#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <sys/stat.h>

namespace tolvanesk::shell {

// This dump throws on invalid UTF-8, so names must be passed through utf8_lossy before they get
// here.
std::string ArquivoDoLeitor::json() const { return nlohmann::json{{"id", id}, {"nome", nome}}.dump(); }

namespace {

ArquivoDoLeitor arquivo_do_leitor(const std::string& chave, const std::filesystem::path& p) {
  const std::string n = p.filename().string();
  // A path ending in a separator has no file name and takes the fixed one.
  return {chave, n.empty() ? std::string("documento.pdf") : base::utf8_lossy(n)};
}

// The file itself, every link on the way followed, so that a save goes to
// the document the person opened (a save resolves the path again); a path
// that cannot be resolved stays as chosen.
std::filesystem::path real(const std::filesystem::path& p) {
  // Given a null buffer, realpath allocates the result, which must be released with free once
  // copied.
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return p;
  std::filesystem::path resolvido(r);
  ::free(r);
  return resolvido;
}

}  // namespace

// The caller must hold trava_. Files are matched by resolved path, so opening "a1" again through a
// link returns "a1" and adds the label, while a different file gets "a2". The name shown is that
// of the path chosen, not of the link's target.
ArquivoDoLeitor ArquivosDoLeitor::registrar_sem_trava(const std::filesystem::path& escolhido, std::string_view rotulo) {
  const std::filesystem::path caminho = real(escolhido);
  for (auto& [chave, a] : arquivos_) {
    if (a.caminho == caminho) {
      a.rotulos.emplace(rotulo);
      return arquivo_do_leitor(chave, escolhido);
    }
  }
  ++contador_;
  std::string chave = "a" + std::to_string(contador_);
  arquivos_.emplace(chave, Arquivo{caminho, {std::string(rotulo)}});
  return arquivo_do_leitor(chave, escolhido);
}

ArquivoDoLeitor ArquivosDoLeitor::register_reader_file(const std::filesystem::path& caminho, std::string_view rotulo) {
  std::lock_guard t(trava_);
  return registrar_sem_trava(caminho, rotulo);
}

// An unknown key and a key not registered for this label give the same empty answer, so a label
// reaches only its own files.
std::optional<std::filesystem::path> ArquivosDoLeitor::reader_file_by_key(std::string_view chave,
                                                                          std::string_view rotulo) const {
  std::lock_guard t(trava_);
  const auto it = arquivos_.find(chave);
  if (it == arquivos_.end() || !it->second.rotulos.contains(rotulo)) return std::nullopt;
  return it->second.caminho;
}

ArquivoDoLeitor ArquivosDoLeitor::registrar_pendente(const std::filesystem::path& caminho) {
  std::lock_guard t(trava_);
  // Calls the version without a lock because trava_ is already held; registering and marking as
  // pending are then one step to other threads.
  ArquivoDoLeitor a = registrar_sem_trava(caminho, rotulo_do_editor);
  pendente_ = a.id;
  return a;
}

std::optional<ArquivoDoLeitor> ArquivosDoLeitor::tomar_pendente(std::string_view rotulo) {
  std::lock_guard t(trava_);
  if (!pendente_) return std::nullopt;
  const auto it = arquivos_.find(*pendente_);
  // A label without access leaves the entry pending for the one that has it.
  if (it != arquivos_.end() && !it->second.rotulos.contains(rotulo)) return std::nullopt;
  // Cleared even if the key is no longer registered, so a stale key is not tried again.
  pendente_.reset();
  if (it == arquivos_.end()) return std::nullopt;
  return arquivo_do_leitor(it->first, it->second.caminho);
}

// Size, modification time in nanoseconds and inode, to be compared later: 5 s and 7 ns give
// 5000000007. A file replaced by renaming another over it gets a different inode even if size and
// time agree. Empty if stat fails.
std::optional<CarimboDoArquivo> carimbo_de(const std::filesystem::path& caminho) {
  struct stat st{};
  if (::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  return CarimboDoArquivo{static_cast<std::uint64_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                          static_cast<std::uint64_t>(st.st_ino)};
}

// An unknown key is ignored, and an empty stamp erases the one held.
void ArquivosDoLeitor::marcar_carimbo(std::string_view chave, std::optional<CarimboDoArquivo> carimbo) {
  std::lock_guard t(trava_);
  if (auto it = arquivos_.find(chave); it != arquivos_.end()) it->second.carimbo = carimbo;
}

std::optional<CarimboDoArquivo> ArquivosDoLeitor::carimbo(std::string_view chave) const {
  std::lock_guard t(trava_);
  const auto it = arquivos_.find(chave);
  return it == arquivos_.end() ? std::nullopt : it->second.carimbo;
}

std::optional<std::string> ArquivosDoLeitor::pendente() const {
  std::lock_guard t(trava_);
  return pendente_;
}

std::string_view aba_json(Aba a) { return a == Aba::Editor ? "editor" : "assinaturas"; }
std::string_view aba_log(Aba a) { return a == Aba::Editor ? "Editor" : "Assinaturas"; }

// Without a document the member is written as null rather than left out. Invalid UTF-8 is
// replaced, not thrown on.
std::string troca_payload(const EstadoDasAbas& e) {
  nlohmann::ordered_json j;
  j["aba"] = std::string(aba_json(e.aba));
  j["documento"] = e.documento ? nlohmann::ordered_json(*e.documento) : nlohmann::ordered_json(nullptr);
  j["enviado"] = e.enviado;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string titulo_da_janela(const EstadoDasAbas& e) {
  return e.documento ? *e.documento + " \u2014 Tolvanesk" : std::string("Tolvanesk");
}

EstadoDasAbas Abas::estado_das_abas() const {
  std::lock_guard t(trava_);
  return estado_;
}

EstadoDasAbas Abas::definir_aba(Aba a) {
  std::lock_guard t(trava_);
  estado_.aba = a;
  return estado_;
}

// Trims the name and cuts it to 200; a missing or blank name means no document. Returns the new
// state only if the document changed, so an empty result tells the caller there is nothing to
// announce.
std::optional<EstadoDasAbas> Abas::definir_documento(const std::optional<std::string>& nome) {
  std::optional<std::string> novo;
  if (nome) {
    const std::string aparado = aparar(*nome);
    std::string cortado = cortar_caracteres(aparado, 200);
    if (!cortado.empty()) novo = std::move(cortado);
  }
  std::lock_guard t(trava_);
  if (estado_.documento == novo) return std::nullopt;
  estado_.documento = std::move(novo);
  // The sent mark belongs to the previous document.
  estado_.enviado = false;
  return estado_;
}

void Abas::marcar_enviado() {
  std::lock_guard t(trava_);
  estado_.aba = Aba::Assinaturas;
  // Without a document there is nothing to mark, so the tab changes but enviado stays false.
  estado_.enviado = estado_.documento.has_value();
}

void DownloadsEmAndamento::inserir(const std::string& endereco, const std::filesystem::path& destino) {
  std::lock_guard t(trava_);
  destinos_[endereco] = destino;
}

// Takes the entry out, so a second call for the same address finds nothing.
std::optional<std::filesystem::path> DownloadsEmAndamento::remover(const std::string& endereco) {
  std::lock_guard t(trava_);
  const auto it = destinos_.find(endereco);
  if (it == destinos_.end()) return std::nullopt;
  std::filesystem::path p = std::move(it->second);
  destinos_.erase(it);
  return p;
}

// Unreadable text or a non-object gives the default state, and bad members are dropped one by one.
EstadoDaJanela ler_estado_da_janela(std::string_view texto) {
  const nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
  EstadoDaJanela estado;
  if (!j.is_object()) return estado;
  auto inteiro = [&](const char* k) -> std::optional<int> {
    const auto v = j.find(k);
    // Fractions and text count as absent.
    if (v == j.end() || !v->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed range reads as negative: both are out.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > 100000) return std::nullopt;
    const auto n = v->get<std::int64_t>();
    if (n < -100000 || n > 100000) return std::nullopt;
    return static_cast<int>(n);
  };
  const auto w = inteiro("largura"), h = inteiro("altura"), x = inteiro("x"), y = inteiro("y");
  // Position is kept only with a valid size. 800 by 600 at -20, 10 keeps both; 400 by 600 keeps
  // neither, though maximizada is still read.
  if (w && h && *w >= 420 && *h >= 560) {
    estado.tamanho = std::pair{*w, *h};
    if (x && y) estado.posicao = std::pair{*x, *y};
  }
  const auto m = j.find("maximizada");
  estado.maximizada = m != j.end() && m->is_boolean() && m->get<bool>();
  return estado;
}

}  // namespace tolvanesk::shell
