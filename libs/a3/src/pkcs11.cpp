/*
 * Wraps a PKCS#11 module's C function table in methods that return std::expected. A module comes
 * from a shared library or a ready table and is initialised before the caller gets it; from there
 * the usual path is slots, session, login, object search, attributes and signature. The methods
 * check for missing functions and for lengths that do not fit before using them. Beside the
 * wrapper stand the PIN holder that wipes its bytes, the process-wide token lock and the mapping
 * of return codes to token errors. The wrapper methods do not take that lock themselves, so the
 * caller must hold a GuardaDoToken around them.
 */
#include "a3/pkcs11.hpp"

#include "a3/codificacao.hpp"
#include "a3/resposta.hpp"

#include <base/utf8.hpp>

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

// The interface records of PKCS#11 3.0, which the 2.40 header lacks. A 3.x
// function list begins with the 2.40 layout, so it is read through that.
namespace {

// The module fills memory with this layout, so the order and types of the fields must stay as the
// standard has them.
struct InterfaceCk {
  CK_UTF8CHAR* pInterfaceName;
  void* pFunctionList;
  CK_FLAGS flags;
};
using CkGetInterface = CK_RV (*)(CK_UTF8CHAR* nome, CK_VERSION* versao, InterfaceCk** interface,
                                 CK_FLAGS flags);

}  // namespace

namespace tolvanesk::a3 {

namespace {

struct NomeDoRetorno {
  unsigned long rv;
  const char* nome;
};

// nome_do_retorno searches this from the top, so the order does not matter for correctness; a code
// absent here is shown as a number.
constexpr NomeDoRetorno nomes_dos_retornos[] = {
    {0x0, "CKR_OK"},
    {0x1, "CKR_CANCEL"},
    {0x2, "CKR_HOST_MEMORY"},
    {0x3, "CKR_SLOT_ID_INVALID"},
    {0x5, "CKR_GENERAL_ERROR"},
    {0x6, "CKR_FUNCTION_FAILED"},
    {0x7, "CKR_ARGUMENTS_BAD"},
    {0x8, "CKR_NO_EVENT"},
    {0x9, "CKR_NEED_TO_CREATE_THREADS"},
    {0xa, "CKR_CANT_LOCK"},
    {0x10, "CKR_ATTRIBUTE_READ_ONLY"},
    {0x11, "CKR_ATTRIBUTE_SENSITIVE"},
    {0x12, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {0x13, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {0x1B, "CKR_ACTION_PROHIBITED"},
    {0x20, "CKR_DATA_INVALID"},
    {0x21, "CKR_DATA_LEN_RANGE"},
    {0x30, "CKR_DEVICE_ERROR"},
    {0x31, "CKR_DEVICE_MEMORY"},
    {0x32, "CKR_DEVICE_REMOVED"},
    {0x40, "CKR_ENCRYPTED_DATA_INVALID"},
    {0x41, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {0x50, "CKR_FUNCTION_CANCELED"},
    {0x51, "CKR_FUNCTION_NOT_PARALLEL"},
    {0x54, "CKR_FUNCTION_NOT_SUPPORTED"},
    {0x60, "CKR_KEY_HANDLE_INVALID"},
    {0x62, "CKR_KEY_SIZE_RANGE"},
    {0x63, "CKR_KEY_TYPE_INCONSISTENT"},
    {0x64, "CKR_KEY_NOT_NEEDED"},
    {0x65, "CKR_KEY_CHANGED"},
    {0x66, "CKR_KEY_NEEDED"},
    {0x67, "CKR_KEY_INDIGESTIBLE"},
    {0x68, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {0x69, "CKR_KEY_NOT_WRAPPABLE"},
    {0x6a, "CKR_KEY_UNEXTRACTABLE"},
    {0x70, "CKR_MECHANISM_INVALID"},
    {0x71, "CKR_MECHANISM_PARAM_INVALID"},
    {0x82, "CKR_OBJECT_HANDLE_INVALID"},
    {0x90, "CKR_OPERATION_ACTIVE"},
    {0x91, "CKR_OPERATION_NOT_INITIALIZED"},
    {0xa0, "CKR_PIN_INCORRECT"},
    {0xa1, "CKR_PIN_INVALID"},
    {0xa2, "CKR_PIN_LEN_RANGE"},
    {0xa3, "CKR_PIN_EXPIRED"},
    {0xa4, "CKR_PIN_LOCKED"},
    {0xb0, "CKR_SESSION_CLOSED"},
    {0xb1, "CKR_SESSION_COUNT"},
    {0xb3, "CKR_SESSION_HANDLE_INVALID"},
    {0xb4, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {0xb5, "CKR_SESSION_READ_ONLY"},
    {0xb6, "CKR_SESSION_EXISTS"},
    {0xb7, "CKR_SESSION_READ_ONLY_EXISTS"},
    {0xb8, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {0xc0, "CKR_SIGNATURE_INVALID"},
    {0xc1, "CKR_SIGNATURE_LEN_RANGE"},
    {0xd0, "CKR_TEMPLATE_INCOMPLETE"},
    {0xd1, "CKR_TEMPLATE_INCONSISTENT"},
    {0xe0, "CKR_TOKEN_NOT_PRESENT"},
    {0xe1, "CKR_TOKEN_NOT_RECOGNIZED"},
    {0xe2, "CKR_TOKEN_WRITE_PROTECTED"},
    {0xf1, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {0xf2, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x100, "CKR_USER_ALREADY_LOGGED_IN"},
    {0x101, "CKR_USER_NOT_LOGGED_IN"},
    {0x102, "CKR_USER_PIN_NOT_INITIALIZED"},
    {0x103, "CKR_USER_TYPE_INVALID"},
    {0x104, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"},
    {0x105, "CKR_USER_TOO_MANY_TYPES"},
    {0x110, "CKR_WRAPPED_KEY_INVALID"},
    {0x112, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {0x113, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {0x115, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {0x121, "CKR_RANDOM_NO_RNG"},
    {0x130, "CKR_DOMAIN_PARAMS_INVALID"},
    {0x140, "CKR_CURVE_NOT_SUPPORTED"},
    {0x150, "CKR_BUFFER_TOO_SMALL"},
    {0x160, "CKR_SAVED_STATE_INVALID"},
    {0x170, "CKR_INFORMATION_SENSITIVE"},
    {0x180, "CKR_STATE_UNSAVEABLE"},
    {0x190, "CKR_CRYPTOKI_NOT_INITIALIZED"},
    {0x191, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {0x1a0, "CKR_MUTEX_BAD"},
    {0x1a1, "CKR_MUTEX_NOT_LOCKED"},
    {0x1b0, "CKR_NEW_PIN_MODE"},
    {0x1b1, "CKR_NEXT_OTP"},
    {0x1c0, "CKR_EXCEEDED_MAX_ITERATIONS"},
    {0x1c1, "CKR_FIPS_SELF_TEST_FAILED"},
    {0x1c2, "CKR_LIBRARY_LOAD_FAILED"},
    {0x1c3, "CKR_PIN_TOO_WEAK"},
    {0x1c4, "CKR_PUBLIC_KEY_INVALID"},
    {0x200, "CKR_FUNCTION_REJECTED"},
};

// Lengths a module may announce: beyond them the answer is a fault.
constexpr unsigned long maximo_de_slots = 4096;
// These limits are checked before a vector of the announced size is allocated, so a wild count
// ends as an error and not as a huge allocation.
constexpr unsigned long maximo_de_mecanismos = 4096;
// 1,048,576 bytes for one attribute value; the signature limit below is 65,536 bytes.
constexpr unsigned long maximo_de_atributo = 1u << 20;
constexpr unsigned long maximo_de_assinatura = 1u << 16;

// An error has one of three shapes: function with return code (here), text alone
// (falha_do_cliente), or function with text for a reply that makes no sense. descricao tells them
// apart by which parts are set.
ErroPkcs11 falha(const char* funcao, CK_RV rv) { return ErroPkcs11{funcao, rv, {}}; }
ErroPkcs11 falha_do_cliente(std::string texto) {
  return ErroPkcs11{{}, std::nullopt, std::move(texto)};
}
ErroPkcs11 sem_funcao(const char* funcao) {
  return falha_do_cliente(std::string("o módulo não tem ") + funcao);
}

template <std::size_t N>
std::string campo(const unsigned char (&c)[N]) {
  // The token info fields are fixed-width, blank-padded and not null-terminated, so exactly N
  // bytes are taken; the padding stays in the string.
  return std::string(reinterpret_cast<const char*>(c), N);
}

}  // namespace

// PKCS#11 passes numbers as a CK_ULONG in the machine's own size and byte order, so the bytes are
// copied as they lie in memory. On 64-bit little-endian Linux the value 3 becomes 03 followed by
// seven zero bytes.
AtributoPkcs11 atributo_numerico(unsigned long tipo, unsigned long valor) {
  const CK_ULONG v = valor;
  AtributoPkcs11 a{tipo, std::vector<std::uint8_t>(sizeof v)};
  std::memcpy(a.valor.data(), &v, sizeof v);
  return a;
}

std::string nome_do_retorno(unsigned long rv) {
  for (const auto& n : nomes_dos_retornos) {
    if (n.rv == rv) return n.nome;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  // Takes the lowest four bits each round and puts the digit in front: 0x2f3 yields 3, then f,
  // then 2, and reads "2f3". The s.empty() test makes sure there is at least one digit.
  for (unsigned long v = rv; v != 0 || s.empty(); v >>= 4) s.insert(s.begin(), hex[v & 15]);
  if (rv >= CKR_VENDOR_DEFINED) return "CKR_VENDOR_DEFINED+0x" + s;
  return "0x" + s;
}

// With funcao "C_Login" and rv 0xa0 this gives "C_Login: CKR_PIN_INCORRECT"; without a function
// only the text is returned.
std::string ErroPkcs11::descricao() const {
  if (funcao.empty()) return texto;
  if (!rv) return funcao + ": " + texto;
  return funcao + ": " + nome_do_retorno(*rv);
}

// Owns the loaded library and, where this object did the initialising, the duty to finalise it.
struct ModuloPkcs11::Estado {
  void* biblioteca = nullptr;  // dlopen's handle; none for a table given
  // Points to a table owned by the module or by whoever gave it to de_tabela; it is never freed
  // here.
  CK_FUNCTION_LIST* f = nullptr;
  // Set only after our own C_Initialize returned CKR_OK, so a failed load or a module initialised
  // by others is not finalised.
  bool finalizar = false;

  ~Estado() {
    // C_Finalize has to run before dlclose, because the table and the code it points to live in
    // the library.
    if (finalizar && f != nullptr && f->C_Finalize != nullptr) (void)f->C_Finalize(nullptr);
    if (biblioteca != nullptr) dlclose(biblioteca);
  }
};

ModuloPkcs11::ModuloPkcs11(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Estado to
// delete it. A moved-from module has a null e_, so its methods must not be called.
ModuloPkcs11::ModuloPkcs11(ModuloPkcs11&&) noexcept = default;
ModuloPkcs11& ModuloPkcs11::operator=(ModuloPkcs11&&) noexcept = default;
ModuloPkcs11::~ModuloPkcs11() = default;

namespace {

std::expected<void, ErroPkcs11> inicializar(ModuloPkcs11::Estado& e) {
  if (e.f->C_Initialize == nullptr) return std::unexpected(sem_funcao("C_Initialize"));
  CK_C_INITIALIZE_ARGS args{};
  // Lets the module use the operating system's locks, since no mutex functions are supplied and
  // calls may come from several threads.
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = e.f->C_Initialize(&args);
  if (rv == CKR_OK) {
    e.finalizar = true;
    return {};
  }
  // Somebody else in this process initialised it: it is used, and left
  // initialised for them.
  if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) return {};
  return std::unexpected(falha("C_Initialize", rv));
}

}  // namespace

// Prefers a 3.x table from C_GetInterface and falls back to C_GetFunctionList when that function
// is missing, gives no table or gives one below version 3. An error code from C_GetInterface ends
// the load without a fallback. On each early return Estado closes the library.
std::expected<ModuloPkcs11, ErroPkcs11> ModuloPkcs11::carregar(const std::string& caminho) {
  auto e = std::make_unique<Estado>();
  // Clears any older loader error, so that the message read below belongs to this dlopen.
  dlerror();
  // RTLD_LOCAL keeps the module's symbols out of the global scope; PKCS#11 modules export the same
  // names, such as C_GetFunctionList.
  e->biblioteca = dlopen(caminho.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (e->biblioteca == nullptr) {
    // The loader's message names the file and, in the locale's own
    // encoding, the reason: a path or a locale that is not UTF-8 must not
    // carry its bytes into the window's and the panel's JSON.
    const char* msg = dlerror();
    return std::unexpected(falha_do_cliente(msg != nullptr ? base::utf8_lossy(msg) : "o módulo não carregou"));
  }
  auto* get_interface = reinterpret_cast<CkGetInterface>(dlsym(e->biblioteca, "C_GetInterface"));
  if (get_interface != nullptr) {
    InterfaceCk* interface = nullptr;
    // Null name and version with no flags ask for the module's default interface.
    const CK_RV rv = get_interface(nullptr, nullptr, &interface, 0);
    if (rv != CKR_OK) return std::unexpected(falha("C_GetInterface", rv));
    if (interface != nullptr && interface->pFunctionList != nullptr) {
      auto* lista = static_cast<CK_FUNCTION_LIST*>(interface->pFunctionList);
      if (lista->version.major >= 3) e->f = lista;
    }
  }
  if (e->f == nullptr) {
    auto* get_list =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(e->biblioteca, "C_GetFunctionList"));
    if (get_list == nullptr) return std::unexpected(sem_funcao("C_GetFunctionList"));
    CK_FUNCTION_LIST* lista = nullptr;
    const CK_RV rv = get_list(&lista);
    if (rv != CKR_OK) return std::unexpected(falha("C_GetFunctionList", rv));
    if (lista == nullptr)
      return std::unexpected(falha_do_cliente("C_GetFunctionList: sem tabela de funções"));
    e->f = lista;
  }
  if (auto ok = inicializar(*e); !ok) return std::unexpected(ok.error());
  return ModuloPkcs11(std::move(e));
}

// biblioteca stays null, so nothing is unloaded at the end; the caller must keep the table valid
// for as long as the returned module lives, as the destructor may still call C_Finalize through
// it.
std::expected<ModuloPkcs11, ErroPkcs11> ModuloPkcs11::de_tabela(void* tabela) {
  if (tabela == nullptr) return std::unexpected(falha_do_cliente("sem tabela de funções"));
  auto e = std::make_unique<Estado>();
  e->f = static_cast<CK_FUNCTION_LIST*>(tabela);
  if (auto ok = inicializar(*e); !ok) return std::unexpected(ok.error());
  return ModuloPkcs11(std::move(e));
}

// False when the module was already initialised by somebody else in the process.
bool ModuloPkcs11::finaliza() const { return e_->finalizar; }

std::pair<int, int> ModuloPkcs11::versao_da_tabela() const {
  return {e_->f->version.major, e_->f->version.minor};
}

// Asks for the count first and then for the list, with CK_TRUE limiting both to slots that hold a
// token. No token gives an empty vector, not an error.
std::expected<std::vector<ModuloPkcs11::Slot>, ErroPkcs11> ModuloPkcs11::slots_com_token() const {
  auto* fn = e_->f->C_GetSlotList;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_GetSlotList"));
  // The count can change between the two calls (a token plugged in).
  for (int tentativa = 0; tentativa < 4; ++tentativa) {
    CK_ULONG n = 0;
    CK_RV rv = fn(CK_TRUE, nullptr, &n);
    if (rv != CKR_OK) return std::unexpected(falha("C_GetSlotList", rv));
    if (n > maximo_de_slots)
      return std::unexpected(falha_do_cliente("C_GetSlotList: slots demais"));
    std::vector<CK_SLOT_ID> slots(n);
    if (n == 0) return slots;
    // n goes in as the room available and comes back as the number written. If one slot was
    // counted and two now hold tokens, the module answers CKR_BUFFER_TOO_SMALL and the next round
    // counts afresh.
    rv = fn(CK_TRUE, slots.data(), &n);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return std::unexpected(falha("C_GetSlotList", rv));
    if (n > slots.size())
      return std::unexpected(falha_do_cliente("C_GetSlotList: contagem inválida"));
    // A token pulled out between the calls leaves fewer slots than were counted; the unused tail
    // is cut off.
    slots.resize(n);
    return slots;
  }
  // Reached only when the list outgrew its buffer in all four rounds.
  return std::unexpected(falha("C_GetSlotList", CKR_BUFFER_TOO_SMALL));
}

std::expected<InfoDoToken, ErroPkcs11> ModuloPkcs11::info_do_token(Slot slot) const {
  auto* fn = e_->f->C_GetTokenInfo;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_GetTokenInfo"));
  CK_TOKEN_INFO info{};
  const CK_RV rv = fn(slot, &info);
  if (rv != CKR_OK) return std::unexpected(falha("C_GetTokenInfo", rv));
  return InfoDoToken{campo(info.label), campo(info.manufacturerID), campo(info.model),
                     campo(info.serialNumber), info.flags};
}

std::expected<ModuloPkcs11::Sessao, ErroPkcs11> ModuloPkcs11::abrir_sessao(Slot slot) const {
  auto* fn = e_->f->C_OpenSession;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_OpenSession"));
  CK_SESSION_HANDLE s = 0;
  // CKF_SERIAL_SESSION is mandatory in PKCS#11. Without CKF_RW_SESSION the session is read-only,
  // which is enough for searching and signing.
  const CK_RV rv = fn(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
  if (rv != CKR_OK) return std::unexpected(falha("C_OpenSession", rv));
  return s;
}

// The return code is dropped, as closing is cleanup and the caller can do nothing more with the
// session; logout does the same.
void ModuloPkcs11::fechar_sessao(Sessao sessao) const {
  if (e_->f->C_CloseSession != nullptr) (void)e_->f->C_CloseSession(sessao);
}

// In PKCS#11 a login holds for all sessions this application has with the token, not just this
// one. The PIN is passed straight from the caller's buffer, with no copy made here; an empty PIN
// goes as a null pointer with length 0.
std::expected<void, ErroPkcs11> ModuloPkcs11::login_de_usuario(Sessao sessao,
                                                               std::span<std::uint8_t> pin) const {
  auto* fn = e_->f->C_Login;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_Login"));
  const CK_RV rv = fn(sessao, CKU_USER, pin.empty() ? nullptr : pin.data(), pin.size());
  if (rv != CKR_OK) return std::unexpected(falha("C_Login", rv));
  return {};
}

void ModuloPkcs11::logout(Sessao sessao) const {
  if (e_->f->C_Logout != nullptr) (void)e_->f->C_Logout(sessao);
}

// Returns at most maximo handles; an empty modelo matches all objects the session can see, and
// finding none gives an empty vector.
std::expected<std::vector<ModuloPkcs11::Objeto>, ErroPkcs11> ModuloPkcs11::procurar(
    Sessao sessao, std::span<const AtributoPkcs11> modelo, std::size_t maximo) const {
  auto* init = e_->f->C_FindObjectsInit;
  auto* find = e_->f->C_FindObjects;
  auto* final = e_->f->C_FindObjectsFinal;
  if (init == nullptr) return std::unexpected(sem_funcao("C_FindObjectsInit"));
  if (find == nullptr) return std::unexpected(sem_funcao("C_FindObjects"));
  if (final == nullptr) return std::unexpected(sem_funcao("C_FindObjectsFinal"));
  // The module only reads the template, whatever its declaration says.
  std::vector<std::vector<std::uint8_t>> valores;
  // The entries point into the buffers held by valores, so valores must stay alive while the
  // module reads the template.
  std::vector<CK_ATTRIBUTE> t;
  valores.reserve(modelo.size());
  for (const AtributoPkcs11& a : modelo) {
    valores.push_back(a.valor);
    t.push_back(CK_ATTRIBUTE{a.tipo, valores.back().empty() ? nullptr : valores.back().data(),
                             static_cast<CK_ULONG>(valores.back().size())});
  }
  CK_RV rv = init(sessao, t.empty() ? nullptr : t.data(), t.size());
  if (rv != CKR_OK) return std::unexpected(falha("C_FindObjectsInit", rv));
  std::vector<Objeto> achados;
  // Holds an error from the loop. The loop breaks instead of returning because an open search must
  // be closed with C_FindObjectsFinal before the session can start another.
  std::expected<std::vector<Objeto>, ErroPkcs11> fim;
  while (achados.size() < maximo) {
    CK_OBJECT_HANDLE lote[16];
    CK_ULONG n = 0;
    // Never asks for more than is still wanted: with maximo 20 and enough matches the requests are
    // 16 and then 4.
    const CK_ULONG pedir =
        static_cast<CK_ULONG>(std::min<std::size_t>(16, maximo - achados.size()));
    rv = find(sessao, lote, pedir, &n);
    if (rv != CKR_OK) {
      fim = std::unexpected(falha("C_FindObjects", rv));
      break;
    }
    // A count above what was asked for would make the insert below read past the end of lote.
    if (n > pedir) {
      fim = std::unexpected(falha_do_cliente("C_FindObjects: contagem inválida"));
      break;
    }
    if (n == 0) break;
    achados.insert(achados.end(), lote, lote + n);
  }
  rv = final(sessao);
  // The error from the search comes before one from closing it, since it is the cause.
  if (!fim.has_value()) return fim;
  if (rv != CKR_OK) return std::unexpected(falha("C_FindObjectsFinal", rv));
  return achados;
}

// Works as slots_com_token does: count, fetch, and up to four rounds if the list grows in between.
std::expected<std::vector<unsigned long>, ErroPkcs11> ModuloPkcs11::mecanismos(Slot slot) const {
  auto* fn = e_->f->C_GetMechanismList;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_GetMechanismList"));
  for (int tentativa = 0; tentativa < 4; ++tentativa) {
    CK_ULONG n = 0;
    CK_RV rv = fn(slot, nullptr, &n);
    if (rv != CKR_OK) return std::unexpected(falha("C_GetMechanismList", rv));
    if (n > maximo_de_mecanismos)
      return std::unexpected(falha_do_cliente("C_GetMechanismList: mecanismos demais"));
    std::vector<CK_MECHANISM_TYPE> m(n);
    if (n == 0) return std::vector<unsigned long>();
    rv = fn(slot, m.data(), &n);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return std::unexpected(falha("C_GetMechanismList", rv));
    if (n > m.size())
      return std::unexpected(falha_do_cliente("C_GetMechanismList: contagem inválida"));
    return std::vector<unsigned long>(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return std::unexpected(falha("C_GetMechanismList", CKR_BUFFER_TOO_SMALL));
}

// Runs C_SignInit, the optional second login and then C_Sign twice, first for the length and then
// for the bytes. dados goes to the module as given, so any hashing the mechanism does not do must
// have been done before.
std::expected<std::vector<std::uint8_t>, ErroPkcs11> ModuloPkcs11::assinar(
    Sessao sessao, unsigned long mecanismo, Objeto chave, std::span<const std::uint8_t> dados,
    std::optional<std::span<std::uint8_t>> pin_de_contexto) const {
  auto* init = e_->f->C_SignInit;
  auto* sign = e_->f->C_Sign;
  if (init == nullptr) return std::unexpected(sem_funcao("C_SignInit"));
  if (sign == nullptr) return std::unexpected(sem_funcao("C_Sign"));
  // Checked before C_SignInit, so that a missing C_Login does not leave a signing operation open
  // in the session.
  if (pin_de_contexto && e_->f->C_Login == nullptr) return std::unexpected(sem_funcao("C_Login"));
  // No parameters are passed, so only mechanisms that need none can be used here.
  CK_MECHANISM m{mecanismo, nullptr, 0};
  CK_RV rv = init(sessao, &m, chave);
  if (rv != CKR_OK) return std::unexpected(falha("C_SignInit", rv));
  if (pin_de_contexto) {
    // The PIN again, for this one operation only.
    CK_UTF8CHAR* p = pin_de_contexto->empty() ? nullptr : pin_de_contexto->data();
    // The context-specific login serves keys that demand the PIN for each use. It is valid only
    // while an operation is active, so it must stand between C_SignInit and C_Sign.
    rv = e_->f->C_Login(sessao, CKU_CONTEXT_SPECIFIC, p, pin_de_contexto->size());
    if (rv != CKR_OK) return std::unexpected(falha("C_Login", rv));
  }
  // The module reads the data only.
  std::vector<std::uint8_t> entrada(dados.begin(), dados.end());
  CK_ULONG n = 0;
  // With a null output buffer C_Sign only reports the length and keeps the operation active; the
  // next call with a real buffer finishes it. For a 2048-bit RSA key n would be 256.
  rv = sign(sessao, entrada.empty() ? nullptr : entrada.data(), entrada.size(), nullptr, &n);
  if (rv != CKR_OK) return std::unexpected(falha("C_Sign", rv));
  if (n == 0 || n > maximo_de_assinatura) {
    return std::unexpected(
        ErroPkcs11{"C_Sign", std::nullopt, "comprimento de assinatura inválido"});
  }
  std::vector<std::uint8_t> assinatura(n);
  rv = sign(sessao, entrada.empty() ? nullptr : entrada.data(), entrada.size(), assinatura.data(),
            &n);
  if (rv != CKR_OK) return std::unexpected(falha("C_Sign", rv));
  if (n > assinatura.size()) {
    return std::unexpected(
        ErroPkcs11{"C_Sign", std::nullopt, "comprimento de assinatura inválido"});
  }
  // The length announced first may be an upper bound, so the buffer is cut to what was really
  // written.
  assinatura.resize(n);
  return assinatura;
}

// The result has one entry for each of tipos, in the same order. nullopt means the token does not
// give that attribute; an empty vector means it exists with length zero. The first call learns the
// lengths, the second fetches the values.
std::expected<std::vector<std::optional<std::vector<std::uint8_t>>>, ErroPkcs11>
ModuloPkcs11::atributos(Sessao sessao, Objeto objeto, std::span<const unsigned long> tipos) const {
  auto* fn = e_->f->C_GetAttributeValue;
  if (fn == nullptr) return std::unexpected(sem_funcao("C_GetAttributeValue"));
  auto aceito = [](CK_RV rv, bool consulta) {
    // The sensitive and invalid-type codes concern single attributes: the module still fills in
    // the others and marks the refused ones, so the reply is usable. A buffer that is too small is
    // accepted only while asking for lengths.
    return rv == CKR_OK || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID ||
           (consulta && rv == CKR_BUFFER_TOO_SMALL);
  };
  std::vector<CK_ATTRIBUTE> t;
  for (unsigned long tipo : tipos) t.push_back(CK_ATTRIBUTE{tipo, nullptr, 0});
  CK_RV rv = fn(sessao, objeto, t.data(), t.size());
  if (!aceito(rv, true)) return std::unexpected(falha("C_GetAttributeValue", rv));
  std::vector<std::optional<std::vector<std::uint8_t>>> valores(tipos.size());
  std::vector<CK_ATTRIBUTE> pedido;
  std::vector<std::size_t> posicao;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The mark for an unavailable attribute is the largest CK_ULONG, so it must be tested before
    // the length limit or it would count as too long.
    if (t[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) continue;
    if (t[i].ulValueLen > maximo_de_atributo) {
      return std::unexpected(
          ErroPkcs11{"C_GetAttributeValue", std::nullopt, "atributo longo demais"});
    }
    valores[i].emplace(t[i].ulValueLen);
    posicao.push_back(i);
  }
  if (posicao.empty()) return valores;
  // Only the available attributes are asked for again, and posicao leads back to their places. If
  // the second of three is unavailable, posicao is {0, 2} and pedido[1] fills valores[2]. valores
  // is not resized from here on, so the pointers stay valid.
  for (std::size_t i : posicao) {
    pedido.push_back(CK_ATTRIBUTE{t[i].type, valores[i]->empty() ? nullptr : valores[i]->data(),
                                  static_cast<CK_ULONG>(valores[i]->size())});
  }
  rv = fn(sessao, objeto, pedido.data(), pedido.size());
  if (!aceito(rv, false)) return std::unexpected(falha("C_GetAttributeValue", rv));
  for (std::size_t k = 0; k < posicao.size(); ++k) {
    auto& v = valores[posicao[k]];
    // An attribute that had a length in the first call can still be refused in the second; it then
    // becomes nullopt like the others.
    if (pedido[k].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
      v.reset();
    } else if (pedido[k].ulValueLen > v->size()) {
      return std::unexpected(
          ErroPkcs11{"C_GetAttributeValue", std::nullopt, "comprimento inválido"});
    } else {
      v->resize(pedido[k].ulValueLen);
    }
  }
  return valores;
}

// Takes its own copy of the bytes; wiping the source remains with the caller.
PinSecreto::PinSecreto(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
PinSecreto::PinSecreto(PinSecreto&& outro) noexcept
    : bytes_(std::move(outro.bytes_)), ao_apagar_(std::move(outro.ao_apagar_)) {
  // Leaves the source empty, so its destructor neither wipes nor calls ao_apagar_.
  outro.bytes_.clear();
}
PinSecreto& PinSecreto::operator=(PinSecreto&& outro) noexcept {
  if (this != &outro) {
    // The PIN held until now is wiped before its buffer is replaced. The self-assignment test
    // above keeps this from erasing the very PIN being moved.
    apagar();
    bytes_ = std::move(outro.bytes_);
    ao_apagar_ = std::move(outro.ao_apagar_);
    outro.bytes_.clear();
  }
  return *this;
}
PinSecreto::~PinSecreto() { apagar(); }

// Uses OPENSSL_cleanse because a plain memset before a release may be optimised away. ao_apagar_
// runs after the wipe and before the clear, so it sees the zeroed bytes at their full length. An
// empty PIN returns at once, which makes a second call harmless.
void PinSecreto::apagar() {
  if (bytes_.empty()) return;
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  if (ao_apagar_) ao_apagar_(bytes_);
  bytes_.clear();
  bytes_.shrink_to_fit();
}

namespace {

// The one lock of this process: every token operation runs under it.
struct TravaDoToken {
  // The mutex guards only ocupada and is held for moments; the flag is what marks the token as
  // taken. That lets a waiter give up after a deadline and a guard be destroyed on another thread
  // than the one that took it.
  std::mutex m;
  std::condition_variable cv;
  bool ocupada = false;
};

TravaDoToken& trava_do_processo() {
  // A function-local static is built on first use, and the language makes that safe across
  // threads.
  static TravaDoToken t;
  return t;
}

}  // namespace

// A guard that is not the owner releases nothing. The notification comes after the mutex is freed,
// so the woken thread does not run straight into it.
GuardaDoToken::~GuardaDoToken() {
  if (!dono_) return;
  TravaDoToken& t = trava_do_processo();
  {
    std::lock_guard l(t.m);
    t.ocupada = false;
  }
  t.cv.notify_one();
}

// Waits up to prazo and returns nullopt if the token is still taken; a prazo of zero just tests
// once. The lock is not recursive: a thread that already holds a guard and asks again waits out
// its own deadline.
std::optional<GuardaDoToken> trava_do_token(std::chrono::milliseconds prazo) {
  TravaDoToken& t = trava_do_processo();
  std::unique_lock l(t.m);
  // The condition is checked again after each wake-up, so a spurious one does not hand out the
  // lock.
  if (!t.cv.wait_for(l, prazo, [&] { return !t.ocupada; })) return std::nullopt;
  t.ocupada = true;
  return GuardaDoToken();
}

std::expected<ModuloPkcs11, ErroPkcs11> abrir_biblioteca(const std::string& caminho) {
  return ModuloPkcs11::carregar(caminho);
}

// Only a return code from a named function can become a specific kind; errors of text alone go to
// Outro with their description. CKR_PIN_LOCKED, for example, becomes PinBloqueado.
ErroDoToken erro_do_token(const ErroPkcs11& erro) {
  using T = ErroDoToken::Tipo;
  if (!erro.funcao.empty() && erro.rv) {
    switch (*erro.rv) {
      case CKR_SLOT_ID_INVALID:
      case CKR_DEVICE_REMOVED:
      // Removing a token invalidates its sessions, so a dead session handle is read as a missing
      // token.
      case CKR_SESSION_HANDLE_INVALID:
      case CKR_TOKEN_NOT_PRESENT:
        return ErroDoToken{T::SemToken, std::nullopt, {}};
      case CKR_PIN_INCORRECT:
        return ErroDoToken{T::PinErrado, std::nullopt, {}};
      case CKR_PIN_LOCKED:
        return ErroDoToken{T::PinBloqueado, std::nullopt, {}};
      default:
        break;
    }
  }
  return ErroDoToken{T::Outro, std::nullopt, "o token recusou: " + erro.descricao()};
}

// Hashes dados itself, so the caller passes the message and not its digest. The 19 fixed bytes and
// the 32 of the digest make up the 51, which is why the copy starts at offset 19.
std::array<std::uint8_t, 51> digest_info_sha256(std::span<const std::uint8_t> dados) {
  std::array<std::uint8_t, 51> r{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  const auto d = sha256_digest(dados);
  std::copy(d.begin(), d.end(), r.begin() + 19);
  return r;
}

}  // namespace tolvanesk::a3
