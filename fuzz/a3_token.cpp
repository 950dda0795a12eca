// Fuzzes the token scan and signing over a function table of this program
// whose answers (return values, counts, lengths and bytes) come from the
// input. The fake writes only within the buffers it is given but reports any
// length, as a faulty module may.
#include "a3/pkcs11.hpp"
#include "a3/varredura.hpp"

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

using namespace tolvanesk::a3;

namespace {

// The input of the current run, read from the front.
struct Entrada {
  // A view of the fuzzer's own buffer that shrinks from the front. The order of reads gives each
  // byte its meaning, so an added read shifts what the later ones see.
  std::span<const std::uint8_t> resto;
  // Yields 0 once the input is used up. From then on rv() answers CKR_OK and relatado() answers
  // CK_UNAVAILABLE_INFORMATION.
  std::uint8_t byte() {
    if (resto.empty()) return 0;
    const std::uint8_t b = resto[0];
    resto = resto.subspan(1);
    return b;
  }
  // Ranges from 0 to 65535: a low half of 0x2C and a high half of 0x01 give 300.
  CK_ULONG numero() { return static_cast<CK_ULONG>(byte()) | (static_cast<CK_ULONG>(byte()) << 8); }
  // A return value: mostly CKR_OK, else one of the answers the code tells apart.
  CK_RV rv() {
    // Repetition sets the weights: CKR_OK fills 8 of the 20 entries, so about two draws in five
    // succeed. A byte of 28 gives index 8, CKR_GENERAL_ERROR.
    static constexpr CK_RV valores[] = {CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_OK,
                                        CKR_GENERAL_ERROR,
                                        CKR_DEVICE_REMOVED,
                                        CKR_PIN_INCORRECT,
                                        CKR_PIN_LOCKED,
                                        CKR_BUFFER_TOO_SMALL,
                                        CKR_ATTRIBUTE_SENSITIVE,
                                        CKR_ATTRIBUTE_TYPE_INVALID,
                                        CKR_MECHANISM_INVALID,
                                        CKR_USER_ALREADY_LOGGED_IN,
                                        CKR_CRYPTOKI_ALREADY_INITIALIZED,
                                        CKR_TOKEN_NOT_PRESENT,
                                        0x80000001UL};
    return valores[byte() % std::size(valores)];
  }
  // Writes exactly n bytes, zeros after the input ends, so the caller must keep n within the
  // buffer.
  void bytes(void* destino, CK_ULONG n) {
    auto* d = static_cast<std::uint8_t*>(destino);
    for (CK_ULONG i = 0; i < n; ++i) d[i] = byte();
  }
};

// The PKCS#11 functions below have fixed signatures with no room for a context, so they reach the
// current input through this pointer. It must be set before a function of the table runs.
Entrada* entrada = nullptr;

// A length as reported: usually the true one, sometimes a lie.
CK_ULONG relatado(CK_ULONG verdadeiro) {
  // Two remainders of eight lie. With a true length of 3, a byte of 9 picks case 1, and a numero()
  // of 300 then reports 303.
  switch (entrada->byte() % 8) {
    case 0:
      return CK_UNAVAILABLE_INFORMATION;
    case 1:
      return verdadeiro + entrada->numero();
    default:
      return verdadeiro;
  }
}

CK_RV f_initialize(void*) { return entrada->rv(); }
CK_RV f_finalize(void*) { return CKR_OK; }
// Follows the two-call convention: a null list asks for the count, a second call fills the list.
// Each call draws its own count, so the two may disagree.
CK_RV f_slots(CK_BBOOL, CK_SLOT_ID* lista, CK_ULONG* n) {
  const CK_RV rv = entrada->rv();
  if (lista == nullptr) {
    *n = entrada->byte() % 5;
    return rv;
  }
  // On entry *n is the list's capacity. It bounds the writes here, before the reported length
  // replaces it.
  const CK_ULONG k = std::min<CK_ULONG>(*n, entrada->byte() % 5);
  for (CK_ULONG i = 0; i < k; ++i) lista[i] = entrada->byte();
  *n = relatado(k);
  return rv;
}
CK_RV f_token_info(CK_SLOT_ID, CK_TOKEN_INFO* info) {
  const CK_RV rv = entrada->rv();
  // PKCS#11 pads its text fields with spaces and does not end them with NUL. The numeric fields
  // get the same filler bytes.
  std::memset(info, ' ', sizeof *info);
  // The label holds 32 bytes and the model 16, so the remainders by 33 and 17 reach a full field
  // but never pass it.
  entrada->bytes(info->label, entrada->byte() % 33);
  entrada->bytes(info->model, entrada->byte() % 17);
  // The serial is "S" and one input byte, so that the signing finds it.
  info->serialNumber[0] = 'S';
  // Gives S0, S1 or S2. A byte of 4 leaves remainder 1 and so S1, the serial the signing below
  // asks for.
  info->serialNumber[1] = static_cast<unsigned char>('0' + entrada->byte() % 3);
  // A plain assignment, which clears the filler left by memset; the next line can then add its
  // bit.
  info->flags = entrada->byte() & 1 ? CKF_USER_PIN_LOCKED : 0;
  if (entrada->byte() & 1) info->flags |= CKF_USER_PIN_FINAL_TRY;
  return rv;
}
CK_RV f_open(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* s) {
  *s = 7;
  return entrada->rv();
}
CK_RV f_close(CK_SESSION_HANDLE) { return entrada->rv(); }
// The PIN is not looked at: a wrong or locked PIN is an answer drawn from the input.
CK_RV f_login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR*, CK_ULONG) { return entrada->rv(); }
CK_RV f_logout(CK_SESSION_HANDLE) { return entrada->rv(); }
CK_RV f_find_init(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG) { return entrada->rv(); }
CK_RV f_find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* objetos, CK_ULONG maximo, CK_ULONG* n) {
  // At most three handles are written, within maximo, though one count in sixteen claims maximo +
  // 1. With the input used up, k is 0 and the claim is still maximo + 1 with CKR_OK.
  const CK_ULONG k = std::min<CK_ULONG>(maximo, entrada->byte() % 4);
  for (CK_ULONG i = 0; i < k; ++i) objetos[i] = entrada->byte();
  *n = entrada->byte() % 16 == 0 ? maximo + 1 : k;
  return entrada->rv();
}
CK_RV f_find_final(CK_SESSION_HANDLE) { return entrada->rv(); }
CK_RV f_atributos(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE* t, CK_ULONG n) {
  const CK_RV rv = entrada->rv();
  for (CK_ULONG i = 0; i < n; ++i) {
    // A null pValue asks for the length alone, answered with 0 to 2999 or as unavailable. That
    // answer need not match what the filling call reports.
    if (t[i].pValue == nullptr) {
      t[i].ulValueLen =
          entrada->byte() % 8 == 0 ? CK_UNAVAILABLE_INFORMATION : entrada->numero() % 3000;
    } else {
      // Bounded by the caller's buffer and by the input left, so values are made of real input
      // bytes and not of trailing zeros.
      const CK_ULONG k = std::min<CK_ULONG>(t[i].ulValueLen, entrada->resto.size());
      entrada->bytes(t[i].pValue, k);
      t[i].ulValueLen = relatado(k);
    }
  }
  // The result was drawn first but the lengths are written regardless, so an error can come with
  // changed attributes.
  return rv;
}
CK_RV f_mecanismos(CK_SLOT_ID, CK_MECHANISM_TYPE* lista, CK_ULONG* n) {
  const CK_RV rv = entrada->rv();
  if (lista == nullptr) {
    *n = entrada->byte() % 4;
    return rv;
  }
  const CK_ULONG k = std::min<CK_ULONG>(*n, entrada->byte() % 4);
  static constexpr CK_MECHANISM_TYPE m[] = {CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_ECDSA,
                                            CKM_SHA1_RSA_PKCS};
  // Each entry is drawn on its own, so a mechanism may appear twice.
  for (CK_ULONG i = 0; i < k; ++i) lista[i] = m[entrada->byte() % 4];
  *n = relatado(k);
  return rv;
}
CK_RV f_sign_init(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE) { return entrada->rv(); }
CK_RV f_sign(CK_SESSION_HANDLE, CK_BYTE*, CK_ULONG, CK_BYTE* assinatura, CK_ULONG* n) {
  const CK_RV rv = entrada->rv();
  if (assinatura == nullptr) {
    *n = entrada->byte() % 8 == 0 ? 1u << 20 : entrada->numero() % 600;
    return rv;
  }
  const CK_ULONG k = std::min<CK_ULONG>(*n, entrada->resto.size());
  entrada->bytes(assinatura, k);
  *n = relatado(k);
  return rv;
}

CK_FUNCTION_LIST tabela() {
  // Value-initialised, so each function not assigned below stays null. Code that starts to call
  // another PKCS#11 function needs a fake here as well.
  CK_FUNCTION_LIST t{};
  t.version = {2, 40};
  t.C_Initialize = f_initialize;
  t.C_Finalize = f_finalize;
  t.C_GetSlotList = f_slots;
  t.C_GetTokenInfo = f_token_info;
  t.C_OpenSession = f_open;
  t.C_CloseSession = f_close;
  t.C_Login = f_login;
  t.C_Logout = f_logout;
  t.C_FindObjectsInit = f_find_init;
  t.C_FindObjects = f_find;
  t.C_FindObjectsFinal = f_find_final;
  t.C_GetAttributeValue = f_atributos;
  t.C_GetMechanismList = f_mecanismos;
  t.C_SignInit = f_sign_init;
  t.C_Sign = f_sign;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Entrada e{std::span(data, size)};
  // The functions read through this pointer to a local, so it holds for this run only.
  entrada = &e;
  CK_FUNCTION_LIST t = tabela();
  // Some tables lack functions, as a partial module's would.
  const std::uint8_t faltam = e.byte();
  // Each of the low three bits drops one function: 5 removes C_GetMechanismList and
  // C_FindObjectsFinal and keeps C_Logout.
  if (faltam & 1) t.C_GetMechanismList = nullptr;
  if (faltam & 2) t.C_Logout = nullptr;
  if (faltam & 4) t.C_FindObjectsFinal = nullptr;
  // The opener ignores the path, so both libraries below answer through the same table. It
  // captures t by reference, so t must outlive acesso.
  AcessoAoToken acesso{std::chrono::milliseconds(100),
                       [&](const std::string&) { return ModuloPkcs11::de_tabela(&t); }};
  const std::vector<BibliotecaDoToken> bibliotecas{{"fuzz", "apontada"}, {"fuzz", "OpenSC"}};
  const auto v = procurar_tokens(bibliotecas, OpcoesDaVarredura{acesso, "/nonexistent", 0});
  for (const auto& c : v.certificados) {
    if (c.id.size() != 16) std::abort();
  }
  ChaveNoToken chave{"fuzz", "S1", {}, std::nullopt};
  // The key may be sought by id, by label, by both or by neither, since each is set by its own
  // input bit.
  if (e.byte() & 1) chave.id_da_chave = {1};
  if (e.byte() & 1) chave.rotulo = "r";
  const std::uint8_t dados[] = {1, 2, 3};
  auto r = assinar_no_token(chave, PinSecreto("1234"), dados, (e.byte() & 1) != 0, acesso);
  // Failure is an accepted outcome here, but a success must carry a signature.
  if (r && r->empty()) std::abort();
  // The input object dies on return, so the pointer is not left aimed at it.
  entrada = nullptr;
  return 0;
}
