#pragma once

#include "a3/http.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Self-update: the signed manifest, minisign signatures checked with
// libsodium, SemVer precedence, the install kind and the replacement of the
// AppImage; and the shell's update state record.
namespace tolvanesk::shell {

// ---- minisign ----

struct ChaveMinisign {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> publica{};
};

// A public key file's text ("untrusted comment: ..." then the key line); the
// key line alone is read too.
std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view texto);
// The settings' form: standard Base64 of the key file's text.
std::expected<ChaveMinisign, std::string> ler_chave_das_configuracoes(std::string_view base64);

struct AssinaturaMinisign {
  bool pre_hash = true;  // "ED": over BLAKE2b-512 of the file; "Ed": over the file
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 64> assinatura{};
  std::string comentario_confiavel;
  std::array<std::uint8_t, 64> assinatura_global{};
};

// The four lines of a .minisig file.
std::expected<AssinaturaMinisign, std::string> ler_assinatura_minisign(std::string_view texto);

// Checks key id, the signature over the file, the global signature over the
// signature and the trusted comment, then (when `versao` is given) that the
// trusted comment's tab-separated field "version:" names that version (a
// leading "v" of either ignored). Answers the trusted comment.
std::expected<std::string, std::string> verificar_arquivo(const std::filesystem::path& arquivo,
                                                          const AssinaturaMinisign& assinatura,
                                                          const ChaveMinisign& chave,
                                                          const std::optional<std::string>& versao);
std::expected<std::string, std::string> verificar_bytes(std::span<const std::uint8_t> bytes,
                                                        const AssinaturaMinisign& assinatura,
                                                        const ChaveMinisign& chave,
                                                        const std::optional<std::string>& versao);

// The manifest is signed as the packages are, with the same key, in a
// .minisig file beside it (endereco_da_assinatura: ".minisig" after the
// path). Its trusted comment carries a tab-separated field "expires:" with
// the Unix time in seconds until which the manifest holds, so that an old
// signed manifest cannot be served forever to hold updates back. Checks the
// signature, the global signature and that `agora` is before the expiry.
std::expected<void, std::string> verificar_manifesto(std::string_view manifesto, std::string_view assinatura,
                                                     const ChaveMinisign& chave, std::chrono::system_clock::time_point agora);
std::string endereco_da_assinatura(std::string_view manifesto);

// ---- versions ----

struct VersaoSemantica {
  std::uint64_t maior = 0, menor = 0, correcao = 0;
  std::vector<std::string> pre;
  std::string texto;  // as written, without a leading "v"
};
// major.minor.patch[-pre][+build], SemVer 2.0.0, a leading "v" allowed.
std::optional<VersaoSemantica> ler_versao(std::string_view texto);
// SemVer precedence: <0, 0, >0 (build metadata ignored).
int comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b);

// ---- the manifest ----

struct AtualizacaoEncontrada {
  std::string versao;
  std::optional<std::string> notas;  // the standard "notes"
  nlohmann::json manifesto;
  std::string url;
  std::string assinatura;  // the .minisig text
};

// A newer version than `atual`, none, or the fault.
std::expected<std::optional<AtualizacaoEncontrada>, std::string> ler_manifesto(std::string_view texto,
                                                                              const VersaoSemantica& atual);

// `notas` of the state: pt-BR, en-US, es-MX from "notas" (trimmed, at most
// 4000 characters, empty ones dropped), and pt-BR from the standard notes
// when absent.
nlohmann::json notas_da_atualizacao(const AtualizacaoEncontrada& a);
// "pub_date" as a string cut to 40 characters, or null.
nlohmann::json data_da_atualizacao(const AtualizacaoEncontrada& a);

// ---- the updater ----

struct Atualizador {
  std::vector<std::string> enderecos;
  ChaveMinisign chave;
  bool http_na_maquina = false;
  VersaoSemantica atual;
  a3::ClienteHttp cliente;  // time limit, User-Agent, trusted extras
};

// From the context's "updater" settings (endpoints, pubkey,
// dangerousInsecureTransportProtocol); an empty or unreadable key, or no
// endpoint, cannot prepare it.
std::expected<Atualizador, std::string> preparar_atualizador(const nlohmann::json& ajustes, std::string_view versao_atual);

// Asks the endpoints in order; the first answer decides. A manifest is read
// only once its signature holds (verificar_manifesto); one without a good
// signature, or past its expiry, is refused.
std::expected<std::optional<AtualizacaoEncontrada>, std::string> checar(const Atualizador& a);

// Streams the package into the AppImage's temporary sibling (created
// exclusively, never following a link, 0600), checks its signature and
// version, gives it the old file's mode plus the execute bits, flushes it
// and renames it over the AppImage. `progresso` gets each piece's length
// and the announced total. Nothing is left beside the AppImage on failure.
using AoBaixar = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;
std::expected<void, std::string> baixar_e_instalar(const Atualizador& a, const AtualizacaoEncontrada& u,
                                                   const std::filesystem::path& appimage, const AoBaixar& progresso);

// Replaces this process by the program again with the given arguments: the
// AppImage when APPIMAGE names one, else this executable. Returns only on
// failure, with the system's text.
std::string executar_de_novo(char** argv);

// ---- install kind ----

enum class FormatoDeInstalacao : std::uint8_t { Appimage, Deb, Rpm, Arch, Windows, Mac, Desconhecido };
std::string_view formato_json(FormatoDeInstalacao f);
std::string_view formato_log(FormatoDeInstalacao f);

enum class PacoteGravado : std::uint8_t { Nenhum, Debian, Rpm, AppImage, Outro };
// The package kind recorded by the build (TOLVANESK_PACOTE).
PacoteGravado pacote_da_compilacao();

struct InstalacaoDetectada {
  std::filesystem::path executavel;
  std::optional<std::filesystem::path> appimage;
  bool pacman = false;
  bool dpkg = false;
  PacoteGravado pacote = PacoteGravado::Nenhum;
};

// The probes look under `raiz` ("/" in the program): var/lib/pacman/local
// and var/lib/dpkg/info/tolvanesk.list (or tolvanesk:amd64.list).
InstalacaoDetectada detectar_instalacao(const std::filesystem::path& raiz = "/");
FormatoDeInstalacao tipo_de_instalacao(const InstalacaoDetectada& d);
// Whether the kind can replace itself: for an AppImage, a write bit on the
// file and a probe file that can be made in its folder.
bool atualiza_sozinha(FormatoDeInstalacao f, const InstalacaoDetectada& d);

// ---- the state record ----

enum class FaseDaAtualizacao : std::uint8_t { Nenhuma, Disponivel, Baixando, Pronta, Falhou };

struct EstadoDaAtualizacao {
  std::string atual;
  FormatoDeInstalacao formato = FormatoDeInstalacao::Desconhecido;
  bool automatica = false;
  FaseDaAtualizacao fase = FaseDaAtualizacao::Nenhuma;
  std::optional<std::string> versao;
  nlohmann::json notas = nlohmann::json::object();
  nlohmann::json data = nullptr;
  std::optional<int> progresso;
};
// The pages' JSON, members in the fixed order.
std::string estado_json(const EstadoDaAtualizacao& e);

// Percent of `recebido` of `total`, rounded down, at most 99.
int percentual(std::uint64_t recebido, std::uint64_t total);

class Atualizacao {
 public:
  explicit Atualizacao(std::string atual);
  EstadoDaAtualizacao estado_da_atualizacao() const;
  // Changes the state under its lock; answers the copy for the event.
  EstadoDaAtualizacao mudar(const std::function<void(EstadoDaAtualizacao&)>& f);
  // app_atualizar's phase test: when the installation replaces itself and
  // the phase is disponivel or falhou, sets baixando (progress 0) in the
  // same hold and answers the copy; a second caller finds baixando.
  std::optional<EstadoDaAtualizacao> comecar_download();
  void guardar_encontrada(AtualizacaoEncontrada a);
  std::optional<AtualizacaoEncontrada> encontrada() const;

 private:
  mutable std::mutex trava_estado_;
  EstadoDaAtualizacao estado_;
  mutable std::mutex trava_encontrada_;
  std::optional<AtualizacaoEncontrada> encontrada_;
};

}  // namespace tolvanesk::shell
