// A PKCS#11 module for the tests that forwards to SoftHSM2 (or the module
// that FALHAS_PKCS11_ALVO names) and injects the faults that FALHAS_PKCS11
// asks for, a comma-separated list read at every call:
//   final_try          C_GetTokenInfo sets CKF_USER_PIN_FINAL_TRY after a refused PIN
//   user_pin_locked    C_GetTokenInfo sets CKF_USER_PIN_LOCKED
//   pin_locked         C_Login answers CKR_PIN_LOCKED
//   sem_sha256         C_GetMechanismList leaves CKM_SHA256_RSA_PKCS out
//   sha256_invalido    C_SignInit answers CKR_MECHANISM_INVALID for CKM_SHA256_RSA_PKCS
//   removido           C_Sign answers CKR_DEVICE_REMOVED
//   assinatura=MODO    C_Sign plays with lengths: "curta" gives the signature
//                      without its last byte, "longa" answers CKR_OK claiming
//                      more bytes than the buffer holds, "buffer" answers
//                      CKR_BUFFER_TOO_SMALL to the buffer it asked for,
//                      "zero" asks for a buffer of no bytes, "folga" asks for
//                      16 bytes more than it writes (which the standard allows)
//   ja_inicializado    C_Initialize answers CKR_CRYPTOKI_ALREADY_INITIALIZED
//   interface3         C_GetInterface gives a version 3.0 function list (else none)
//   sensivel           CKA_VALUE of the objects whose CKA_ID is 01 is sensitive
//   pendura=S          C_GetSlotList sleeps S seconds first
//   dois_slots         C_GetSlotList puts first a slot of its own whose token has
//                      the serial of the first real one and opens no session
//   dois_pins          the same first slot as a card's other PIN: its token has
//                      the label "Outro PIN", shows no object and refuses every PIN
//   teclado=PIN        a reader with its own keypad: C_GetTokenInfo sets
//                      CKF_PROTECTED_AUTHENTICATION_PATH and a C_Login without a
//                      PIN logs in with PIN, as if the person typed it there; a
//                      C_Login that brings a PIN is counted as "C_Login com PIN"
// It counts its calls by function name (falhas_pkcs11_contagem).
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

enum Funcao {
  Initialize,
  Finalize,
  GetSlotList,
  GetTokenInfo,
  OpenSession,
  CloseSession,
  Login,
  Logout,
  FindObjectsInit,
  GetAttributeValue,
  GetMechanismList,
  SignInit,
  Sign,
  GetInterface,
  GetFunctionList,
  LoginComPin,
  Total
};
constexpr const char* nomes[] = {
    "C_Initialize",       "C_Finalize", "C_GetSlotList", "C_GetTokenInfo",    "C_OpenSession",
    "C_CloseSession",     "C_Login",    "C_Logout",      "C_FindObjectsInit", "C_GetAttributeValue",
    "C_GetMechanismList", "C_SignInit", "C_Sign",        "C_GetInterface",    "C_GetFunctionList",
    "C_Login com PIN"};

std::atomic<int> contagens[Total];
std::atomic<bool> pin_recusado{false};
constexpr CK_SLOT_ID slot_falso = 0x7ffff00;
std::atomic<CK_SLOT_ID> slot_real{0};
// The session that dois_pins opened on its own slot.
std::atomic<CK_SESSION_HANDLE> sessao_falsa{CK_INVALID_HANDLE};
CK_FUNCTION_LIST* alvo = nullptr;
CK_FUNCTION_LIST tabela;
CK_FUNCTION_LIST tabela3;

void contar(Funcao f) { contagens[f].fetch_add(1); }

std::string pedido(std::string_view nome) {
  const char* v = std::getenv("FALHAS_PKCS11");
  if (v == nullptr) return {};
  std::string_view s = v;
  while (!s.empty()) {
    const auto f = s.find(',');
    std::string_view p = s.substr(0, f);
    if (p == nome) return "1";
    if (p.size() > nome.size() && p.starts_with(nome) && p[nome.size()] == '=')
      return std::string(p.substr(nome.size() + 1));
    if (f == std::string_view::npos) break;
    s.remove_prefix(f + 1);
  }
  return {};
}
bool pede(std::string_view nome) { return !pedido(nome).empty(); }

CK_RV my_Initialize(void* args) {
  contar(Initialize);
  CK_RV rv = alvo->C_Initialize(args);
  // The same target module stays loaded between the tests' loads of this
  // one, so its own "already" is not an answer of ours.
  if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) rv = CKR_OK;
  if (rv == CKR_OK && pede("ja_inicializado")) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  return rv;
}
CK_RV my_Finalize(void* r) {
  contar(Finalize);
  return alvo->C_Finalize(r);
}
CK_RV my_GetSlotList(CK_BBOOL present, CK_SLOT_ID* list, CK_ULONG* n) {
  contar(GetSlotList);
  if (auto s = pedido("pendura"); !s.empty())
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(s.c_str())));
  if (!pede("dois_slots") && !pede("dois_pins")) return alvo->C_GetSlotList(present, list, n);
  CK_ULONG total = 0;
  CK_RV rv = alvo->C_GetSlotList(present, nullptr, &total);
  if (rv != CKR_OK) return rv;
  std::vector<CK_SLOT_ID> reais(total);
  rv = alvo->C_GetSlotList(present, reais.data(), &total);
  if (rv != CKR_OK || total == 0) return rv;
  reais.resize(total);
  slot_real = reais[0];
  reais.insert(reais.begin(), slot_falso);
  if (list == nullptr) {
    *n = reais.size();
    return CKR_OK;
  }
  if (*n < reais.size()) {
    *n = reais.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::memcpy(list, reais.data(), reais.size() * sizeof(CK_SLOT_ID));
  *n = reais.size();
  return CKR_OK;
}
CK_RV my_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  contar(GetTokenInfo);
  const CK_RV rv = alvo->C_GetTokenInfo(slot == slot_falso ? slot_real.load() : slot, info);
  if (rv != CKR_OK) return rv;
  if (slot == slot_falso && pede("dois_pins")) {
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, "Outro PIN", 9);
  }
  if (pede("user_pin_locked")) info->flags |= CKF_USER_PIN_LOCKED;
  if (pede("final_try") && pin_recusado.load()) info->flags |= CKF_USER_PIN_FINAL_TRY;
  if (pede("teclado")) info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
  return rv;
}
CK_RV my_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify,
                     CK_SESSION_HANDLE* s) {
  contar(OpenSession);
  if (slot == slot_falso && !pede("dois_pins")) return CKR_DEVICE_ERROR;
  const CK_RV rv = alvo->C_OpenSession(slot == slot_falso ? slot_real.load() : slot, flags, app, notify, s);
  if (rv == CKR_OK && slot == slot_falso) sessao_falsa = *s;
  return rv;
}
CK_RV my_CloseSession(CK_SESSION_HANDLE s) {
  contar(CloseSession);
  if (s == sessao_falsa) sessao_falsa = CK_INVALID_HANDLE;
  return alvo->C_CloseSession(s);
}
CK_RV my_Login(CK_SESSION_HANDLE s, CK_USER_TYPE u, CK_UTF8CHAR* pin, CK_ULONG n) {
  contar(Login);
  if (pede("pin_locked")) return CKR_PIN_LOCKED;
  if (s == sessao_falsa) {
    pin_recusado = true;
    return CKR_PIN_INCORRECT;
  }
  std::string teclado = pedido("teclado");
  if (!teclado.empty() && pin != nullptr) contar(LoginComPin);
  const bool do_teclado = !teclado.empty() && pin == nullptr;
  auto* digitado = reinterpret_cast<CK_UTF8CHAR*>(teclado.data());
  const CK_RV rv = do_teclado ? alvo->C_Login(s, u, digitado, teclado.size()) : alvo->C_Login(s, u, pin, n);
  if (rv == CKR_PIN_INCORRECT) pin_recusado = true;
  return rv;
}
CK_RV my_Logout(CK_SESSION_HANDLE s) {
  contar(Logout);
  return alvo->C_Logout(s);
}
CK_RV my_FindObjectsInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n) {
  contar(FindObjectsInit);
  if (s == sessao_falsa) {
    // A label no object has: the search finds nothing.
    char nada[] = "\x01nada\x01";
    CK_ATTRIBUTE ninguem{CKA_LABEL, nada, sizeof nada - 1};
    return alvo->C_FindObjectsInit(s, &ninguem, 1);
  }
  return alvo->C_FindObjectsInit(s, t, n);
}
CK_RV my_GetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE* t, CK_ULONG n) {
  contar(GetAttributeValue);
  if (pede("sensivel")) {
    unsigned char id[64];
    CK_ATTRIBUTE a{CKA_ID, id, sizeof id};
    if (alvo->C_GetAttributeValue(s, o, &a, 1) == CKR_OK && a.ulValueLen == 1 && id[0] == 1) {
      bool tem_valor = false;
      for (CK_ULONG i = 0; i < n; ++i) tem_valor = tem_valor || t[i].type == CKA_VALUE;
      if (tem_valor) {
        CK_RV rv = CKR_OK;
        for (CK_ULONG i = 0; i < n; ++i) {
          if (t[i].type == CKA_VALUE) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
          } else {
            const CK_RV r = alvo->C_GetAttributeValue(s, o, &t[i], 1);
            if (r != CKR_OK && rv == CKR_OK) rv = r;
          }
        }
        return rv;
      }
    }
  }
  return alvo->C_GetAttributeValue(s, o, t, n);
}
CK_RV my_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* n) {
  contar(GetMechanismList);
  if (!pede("sem_sha256")) return alvo->C_GetMechanismList(slot, list, n);
  CK_ULONG total = 0;
  CK_RV rv = alvo->C_GetMechanismList(slot, nullptr, &total);
  if (rv != CKR_OK) return rv;
  std::vector<CK_MECHANISM_TYPE> todos(total);
  rv = alvo->C_GetMechanismList(slot, todos.data(), &total);
  if (rv != CKR_OK) return rv;
  todos.resize(total);
  std::vector<CK_MECHANISM_TYPE> ficam;
  for (auto m : todos) {
    if (m != CKM_SHA256_RSA_PKCS) ficam.push_back(m);
  }
  if (list == nullptr) {
    *n = ficam.size();
    return CKR_OK;
  }
  if (*n < ficam.size()) {
    *n = ficam.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::memcpy(list, ficam.data(), ficam.size() * sizeof(CK_MECHANISM_TYPE));
  *n = ficam.size();
  return CKR_OK;
}
CK_RV my_SignInit(CK_SESSION_HANDLE s, CK_MECHANISM* m, CK_OBJECT_HANDLE k) {
  contar(SignInit);
  if (m != nullptr && m->mechanism == CKM_SHA256_RSA_PKCS &&
      (pede("sha256_invalido") || pede("sem_sha256"))) {
    return CKR_MECHANISM_INVALID;
  }
  return alvo->C_SignInit(s, m, k);
}
CK_RV my_Sign(CK_SESSION_HANDLE s, CK_BYTE* d, CK_ULONG n, CK_BYTE* sig, CK_ULONG* sn) {
  contar(Sign);
  if (pede("removido")) return CKR_DEVICE_REMOVED;
  const std::string modo = pedido("assinatura");
  if (modo.empty() || sn == nullptr) return alvo->C_Sign(s, d, n, sig, sn);
  if (sig == nullptr) {
    const CK_RV rv = alvo->C_Sign(s, d, n, nullptr, sn);
    if (rv != CKR_OK) return rv;
    if (modo == "zero") *sn = 0;
    if (modo == "folga") *sn += 16;
    return CKR_OK;
  }
  const CK_ULONG dado = *sn;
  if (modo == "buffer") {
    *sn = dado + 1;
    return CKR_BUFFER_TOO_SMALL;
  }
  const CK_RV rv = alvo->C_Sign(s, d, n, sig, sn);
  if (rv != CKR_OK) return rv;
  if (modo == "curta") *sn -= 1;
  if (modo == "longa") *sn = dado + 16;
  return CKR_OK;
}

bool preparar() {
  if (alvo != nullptr) return true;
  const char* caminho = std::getenv("FALHAS_PKCS11_ALVO");
  void* h = dlopen(caminho != nullptr ? caminho : "/usr/lib/softhsm/libsofthsm2.so",
                   RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return false;
  auto* get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList"));
  if (get == nullptr || get(&alvo) != CKR_OK || alvo == nullptr) return false;
  tabela = *alvo;
  tabela.C_Initialize = my_Initialize;
  tabela.C_Finalize = my_Finalize;
  tabela.C_GetSlotList = my_GetSlotList;
  tabela.C_GetTokenInfo = my_GetTokenInfo;
  tabela.C_OpenSession = my_OpenSession;
  tabela.C_CloseSession = my_CloseSession;
  tabela.C_Login = my_Login;
  tabela.C_Logout = my_Logout;
  tabela.C_FindObjectsInit = my_FindObjectsInit;
  tabela.C_GetAttributeValue = my_GetAttributeValue;
  tabela.C_GetMechanismList = my_GetMechanismList;
  tabela.C_SignInit = my_SignInit;
  tabela.C_Sign = my_Sign;
  tabela3 = tabela;
  tabela3.version.major = 3;
  tabela3.version.minor = 0;
  return true;
}

struct Interface {
  CK_UTF8CHAR* nome;
  void* lista;
  CK_FLAGS flags;
};
CK_UTF8CHAR nome_pkcs11[] = "PKCS 11";
Interface interface3{nome_pkcs11, &tabela3, 0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** lista) {
  contar(GetFunctionList);
  if (lista == nullptr) return CKR_ARGUMENTS_BAD;
  if (!preparar()) return CKR_GENERAL_ERROR;
  *lista = &tabela;
  return CKR_OK;
}

__attribute__((visibility("default"))) CK_RV C_GetInterface(CK_UTF8CHAR*, CK_VERSION*,
                                                            Interface** interface, CK_FLAGS) {
  contar(GetInterface);
  if (interface == nullptr) return CKR_ARGUMENTS_BAD;
  if (!preparar()) return CKR_GENERAL_ERROR;
  *interface = pede("interface3") ? &interface3 : nullptr;
  return CKR_OK;
}

__attribute__((visibility("default"))) int falhas_pkcs11_contagem(const char* funcao) {
  for (int i = 0; i < Total; ++i) {
    if (std::strcmp(nomes[i], funcao) == 0) return contagens[i].load();
  }
  return -1;
}

__attribute__((visibility("default"))) void falhas_pkcs11_zerar() {
  for (auto& c : contagens) c = 0;
  pin_recusado = false;
}

}  // extern "C"
