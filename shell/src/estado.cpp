#include "tolvanesk-shell/estado.hpp"

#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include <nlohmann/json.hpp>

namespace tolvanesk::shell {

std::string ArquivoDoLeitor::json() const { return nlohmann::json{{"id", id}, {"nome", nome}}.dump(); }

ArquivoDoLeitor ArquivosDoLeitor::registrar_sem_trava(const std::filesystem::path& caminho) {
  auto nome_de = [](const std::filesystem::path& p) {
    const std::string n = p.filename().string();
    return n.empty() ? std::string("documento.pdf") : base::utf8_lossy(n);
  };
  for (const auto& [chave, p] : arquivos_) {
    if (p == caminho) return {chave, nome_de(p)};
  }
  ++contador_;
  std::string chave = "a" + std::to_string(contador_);
  arquivos_.emplace(chave, caminho);
  return {chave, nome_de(caminho)};
}

ArquivoDoLeitor ArquivosDoLeitor::register_reader_file(const std::filesystem::path& caminho) {
  std::lock_guard t(trava_);
  return registrar_sem_trava(caminho);
}

std::optional<std::filesystem::path> ArquivosDoLeitor::reader_file_by_key(std::string_view chave) const {
  std::lock_guard t(trava_);
  const auto it = arquivos_.find(chave);
  if (it == arquivos_.end()) return std::nullopt;
  return it->second;
}

ArquivoDoLeitor ArquivosDoLeitor::registrar_pendente(const std::filesystem::path& caminho) {
  std::lock_guard t(trava_);
  ArquivoDoLeitor a = registrar_sem_trava(caminho);
  pendente_ = a.id;
  return a;
}

std::optional<std::string> ArquivosDoLeitor::tomar_pendente() {
  std::lock_guard t(trava_);
  std::optional<std::string> p = std::move(pendente_);
  pendente_.reset();
  return p;
}

std::optional<std::string> ArquivosDoLeitor::pendente() const {
  std::lock_guard t(trava_);
  return pendente_;
}

std::string_view aba_json(Aba a) { return a == Aba::Editor ? "editor" : "assinaturas"; }
std::string_view aba_log(Aba a) { return a == Aba::Editor ? "Editor" : "Assinaturas"; }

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

std::optional<EstadoDasAbas> Abas::definir_documento(const std::optional<std::string>& nome) {
  std::optional<std::string> novo;
  if (nome) {
    const std::string aparado = aparar(*nome);
    // The first 200 characters (code points).
    std::string cortado;
    std::size_t i = 0, n = 0;
    while (i < aparado.size() && n < 200) {
      base::append_utf8(cortado, base::decode_utf8_lossy(aparado, i));
      ++n;
    }
    if (!cortado.empty()) novo = std::move(cortado);
  }
  std::lock_guard t(trava_);
  if (estado_.documento == novo) return std::nullopt;
  estado_.documento = std::move(novo);
  estado_.enviado = false;
  return estado_;
}

void Abas::marcar_enviado() {
  std::lock_guard t(trava_);
  estado_.aba = Aba::Assinaturas;
  estado_.enviado = estado_.documento.has_value();
}

void DownloadsEmAndamento::inserir(const std::string& endereco, const std::filesystem::path& destino) {
  std::lock_guard t(trava_);
  destinos_[endereco] = destino;
}

std::optional<std::filesystem::path> DownloadsEmAndamento::remover(const std::string& endereco) {
  std::lock_guard t(trava_);
  const auto it = destinos_.find(endereco);
  if (it == destinos_.end()) return std::nullopt;
  std::filesystem::path p = std::move(it->second);
  destinos_.erase(it);
  return p;
}

}  // namespace tolvanesk::shell
