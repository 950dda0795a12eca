#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Signing on a PKCS#11 token: the modules of the usual A3 token makers, the
// client that loads one and calls its function table, the process-wide token
// lock and the signature itself.
namespace tolvanesk::a3 {

// A failure of the PKCS#11 client: a call that answered something else than
// CKR_OK (its name and return value), or a fault of the client itself (a
// module that does not load, a missing function, a length out of bounds).
struct ErroPkcs11 {
  std::string funcao;               // "C_Login"; empty for a fault of the client
  std::optional<unsigned long> rv;  // the call's return value
  std::string texto;                // the client's own fault

  // "C_Login: CKR_DEVICE_ERROR", or the client's text.
  std::string descricao() const;
};

// The standard name of a return value ("CKR_PIN_INCORRECT"), or its number
// in hexadecimal for a value the standard does not name.
std::string nome_do_retorno(unsigned long rv);

// A token's information with its padded text fields as the module gave them.
struct InfoDoToken {
  std::string rotulo;
  std::string fabricante;
  std::string modelo;
  std::string serie;
  unsigned long flags = 0;
};

// One attribute of a search template.
struct AtributoPkcs11 {
  unsigned long tipo = 0;
  std::vector<std::uint8_t> valor;
};

// An attribute whose value is a CK_ULONG (a class, a certificate type).
AtributoPkcs11 atributo_numerico(unsigned long tipo, unsigned long valor);

// An opened and initialised module: the loaded library and its function
// table. Releasing it finalises the module (unless somebody else in this
// process had initialised it) and unloads the library.
class ModuloPkcs11 {
 public:
  using Slot = unsigned long;
  using Sessao = unsigned long;
  using Objeto = unsigned long;

  ModuloPkcs11(ModuloPkcs11&&) noexcept;
  ModuloPkcs11& operator=(ModuloPkcs11&&) noexcept;
  ~ModuloPkcs11();

  // Loads the file (lazy binding, local symbols), gets its function table
  // and initialises it.
  static std::expected<ModuloPkcs11, ErroPkcs11> carregar(const std::string& caminho);
  // Initialises a function table (a CK_FUNCTION_LIST) that is already in
  // this process (tests, fuzzing); nothing is unloaded on release.
  static std::expected<ModuloPkcs11, ErroPkcs11> de_tabela(void* tabela);

  // Whether releasing calls C_Finalize (false when C_Initialize answered
  // that the module was already initialised).
  bool finaliza() const;
  // The version that the function table in use declares (3.x when it came
  // from C_GetInterface).
  std::pair<int, int> versao_da_tabela() const;

  std::expected<std::vector<Slot>, ErroPkcs11> slots_com_token() const;
  std::expected<InfoDoToken, ErroPkcs11> info_do_token(Slot slot) const;
  // A read-only session without notification callback.
  std::expected<Sessao, ErroPkcs11> abrir_sessao(Slot slot) const;
  void fechar_sessao(Sessao sessao) const;
  // An empty PIN logs in with no PIN at all (NULL_PTR), as a token with a
  // protected authentication path wants: the person types it on the
  // reader's own keypad.
  std::expected<void, ErroPkcs11> login_de_usuario(Sessao sessao,
                                                   std::span<std::uint8_t> pin) const;
  void logout(Sessao sessao) const;
  // The objects that match the template, at most `maximo` of them.
  std::expected<std::vector<Objeto>, ErroPkcs11> procurar(Sessao sessao,
                                                          std::span<const AtributoPkcs11> modelo,
                                                          std::size_t maximo) const;
  std::expected<std::vector<unsigned long>, ErroPkcs11> mecanismos(Slot slot) const;
  // C_SignInit with the mechanism (no parameter), then C_Sign for the length
  // and for the signature. A key that asks for its PIN on every use
  // (CKA_ALWAYS_AUTHENTICATE) gets `pin_de_contexto` in a context-specific
  // login between the two (an empty one: typed on the reader's keypad).
  std::expected<std::vector<std::uint8_t>, ErroPkcs11> assinar(
      Sessao sessao, unsigned long mecanismo, Objeto chave, std::span<const std::uint8_t> dados,
      std::optional<std::span<std::uint8_t>> pin_de_contexto = std::nullopt) const;
  // Reads the attributes of an object, lengths first and then values. An
  // attribute the module has no value for (sensitive, unknown type,
  // unavailable length) is none; a call that fails otherwise is the error.
  std::expected<std::vector<std::optional<std::vector<std::uint8_t>>>, ErroPkcs11> atributos(
      Sessao sessao, Objeto objeto, std::span<const unsigned long> tipos) const;

 public:
  struct Estado;  // defined with the client's code

 private:
  explicit ModuloPkcs11(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

// An open session of a module, closed when this goes; logged out first
// once a login succeeded on it.
class SessaoAberta {
 public:
  SessaoAberta(const ModuloPkcs11& modulo, ModuloPkcs11::Sessao sessao) : modulo_(&modulo), sessao_(sessao) {}
  SessaoAberta(const SessaoAberta&) = delete;
  SessaoAberta& operator=(const SessaoAberta&) = delete;
  ~SessaoAberta() {
    if (logada_) modulo_->logout(sessao_);
    modulo_->fechar_sessao(sessao_);
  }
  ModuloPkcs11::Sessao operator*() const { return sessao_; }
  // The user is logged in on it: logged out before it is closed.
  void logada() { logada_ = true; }

 private:
  const ModuloPkcs11* modulo_;
  ModuloPkcs11::Sessao sessao_;
  bool logada_ = false;
};

struct BibliotecaDoToken {
  std::string caminho;
  const char* fabricante = "";  // a label with static lifetime
};

// Where the private key of a certificate found by the scan is.
struct ChaveNoToken {
  std::string biblioteca;
  std::string serie;
  std::vector<std::uint8_t> id_da_chave;
  std::optional<std::string> rotulo;
  // The label of the token where the scan saw the certificate (trimmed):
  // a card with two PINs shows two tokens of one serial, one per PIN.
  std::string rotulo_do_token;
  // The token has a protected authentication path
  // (CKF_PROTECTED_AUTHENTICATION_PATH): its PIN is typed on the reader's
  // own keypad and never passes through this program.
  bool pin_no_leitor = false;
  // The slot where the scan saw the certificate: signing goes to that slot
  // only, never to another token given the same serial and label.
  std::optional<unsigned long> slot;

  friend bool operator==(const ChaveNoToken&, const ChaveNoToken&) = default;
};

struct ErroDoToken {
  enum class Tipo : std::uint8_t { PinErrado, PinBloqueado, SemToken, Outro };
  Tipo tipo = Tipo::Outro;
  std::optional<std::uint32_t> restantes;  // PinErrado
  std::string texto;                       // Outro

  friend bool operator==(const ErroDoToken&, const ErroDoToken&) = default;
};

// A PIN's bytes: moved, never copied, and overwritten with zeros when they
// are released (at the latest when the object goes).
class PinSecreto {
 public:
  PinSecreto() = default;
  explicit PinSecreto(std::string_view bytes);
  PinSecreto(PinSecreto&& outro) noexcept;
  PinSecreto& operator=(PinSecreto&& outro) noexcept;
  PinSecreto(const PinSecreto&) = delete;
  PinSecreto& operator=(const PinSecreto&) = delete;
  ~PinSecreto();

  std::span<std::uint8_t> bytes() { return bytes_; }
  bool vazio() const { return bytes_.empty(); }
  // Zeroes and releases the bytes.
  void apagar();
  // Called with the zeroed bytes just before they are released.
  void ao_apagar_for_testing(std::function<void(std::span<const std::uint8_t>)> f) {
    ao_apagar_ = std::move(f);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::function<void(std::span<const std::uint8_t>)> ao_apagar_;
};

// The fixed table of module paths, in order, with their makers' labels.
std::span<const BibliotecaDoToken> tabela_de_bibliotecas();

// The modules named by `apontadas` (TOLVANESK_PKCS11's value, paths split at
// ":") that exist, then those of the table, under `raiz`, that exist and are
// not already listed (paths compared once resolved). A module file that all
// may write, or that lies in a folder where all may replace files (writable
// by all without the sticky bit), is left out: its code would see the PIN.
std::vector<BibliotecaDoToken> bibliotecas_candidatas(std::optional<std::string_view> apontadas,
                                                      const std::filesystem::path& raiz);
// The same with TOLVANESK_PKCS11 and the table's own paths.
std::vector<BibliotecaDoToken> bibliotecas_candidatas();

std::expected<ModuloPkcs11, ErroPkcs11> abrir_biblioteca(const std::string& caminho);

// The hold of the process-wide token lock; released when it goes.
class GuardaDoToken {
 public:
  GuardaDoToken(GuardaDoToken&& o) noexcept : dono_(o.dono_) { o.dono_ = false; }
  GuardaDoToken& operator=(GuardaDoToken&&) = delete;
  GuardaDoToken(const GuardaDoToken&) = delete;
  GuardaDoToken& operator=(const GuardaDoToken&) = delete;
  ~GuardaDoToken();

 private:
  friend std::optional<GuardaDoToken> trava_do_token(std::chrono::milliseconds prazo);
  GuardaDoToken() = default;
  bool dono_ = true;
};

// The process-wide lock of every token operation, waited for until the
// deadline; none when it did not come free in time. (A flag under a mutex
// and a condition variable rather than a timed mutex: thread checkers see
// its waits, which they miss in a timed mutex's clock lock.)
std::optional<GuardaDoToken> trava_do_token(std::chrono::milliseconds prazo);

// How token operations reach the modules and how long they wait for the lock.
struct AcessoAoToken {
  std::chrono::milliseconds prazo_da_trava{std::chrono::seconds(60)};
  // Opens a module; `abrir_biblioteca` when empty.
  std::function<std::expected<ModuloPkcs11, ErroPkcs11>(const std::string&)> abrir;
};

// On a token with a protected authentication path (as its flags say at
// signing time) the login goes without a PIN, for the reader's keypad, and
// `pin` is wiped unsent; on any other token an empty `pin` is refused
// before a login could count it as a wrong try.
// With `certificado` (the one the person chose), the token is checked again
// after the login, in the session that signs and before anything is signed:
// still the serial of `chave`, the certificate at the key's place with no
// certificate of another key beside it, and an RSA key of the certificate's
// modulus; otherwise texto_token_mudou and nothing is signed. (Without it,
// as the command line signs, the key is taken by its place alone.)
std::expected<std::vector<std::uint8_t>, ErroDoToken> assinar_no_token(
    const ChaveNoToken& chave, PinSecreto pin, std::span<const std::uint8_t> dados,
    bool curva_eliptica, const AcessoAoToken& acesso = {},
    std::span<const std::uint8_t> certificado = {});

ErroDoToken erro_do_token(const ErroPkcs11& erro);

// Before the PIN goes anywhere: the token that signing would log in to (the
// slot `assinar_no_token` chooses) holds, where the key is looked for
// (under the key's CKA_ID, else its label), the very certificate the run
// chose, read as a public object without a login; and no certificate there
// carries another key. SemToken when the token is not there; Outro with
// one of the texts below when it is another token (one given the same
// serial) or its certificates leave the key in doubt.
std::expected<void, ErroDoToken> conferir_certificado_no_token(
    const ChaveNoToken& chave, std::span<const std::uint8_t> certificado,
    const AcessoAoToken& acesso = {});

inline constexpr const char* texto_token_sem_o_certificado =
    "O token conectado não guarda o certificado escolhido (pode ser outro token com o mesmo "
    "número de série). O PIN não foi pedido e nada foi assinado.";
inline constexpr const char* texto_token_mudou =
    "O token mudou depois de conferido (foi trocado ou regravado): a chave nele não é a do "
    "certificado escolhido. Nada foi assinado.";
inline constexpr const char* texto_certificados_de_outra_chave =
    "O token guarda, com a mesma identificação do certificado escolhido, outro certificado de "
    "outra chave: não dá para saber qual chave assinaria. O PIN não foi pedido e nada foi "
    "assinado.";

// The failures of a token that is there, logged in, without the
// certificate's key: none under its CKA_ID (or label), or, for a
// certificate with neither, more than one key to choose from.
inline constexpr const char* texto_token_sem_a_chave =
    "o token não guarda a chave deste certificado; escolha outro certificado na página";
inline constexpr const char* texto_chave_sem_identificacao =
    "o certificado não diz qual das chaves do token é a dele; escolha outro certificado na página";

// The DER DigestInfo of SHA-256 over the bytes (51 bytes).
std::array<std::uint8_t, 51> digest_info_sha256(std::span<const std::uint8_t> dados);

}  // namespace tolvanesk::a3
