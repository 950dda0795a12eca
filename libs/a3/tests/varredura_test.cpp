/*
 * Runs the token scan against an in-memory PKCS#11 function table and checks how the found
 * certificate is named and identified. The test points a shared global at the current case's data,
 * and the table's functions read it while the scan calls them. Each case must yield one
 * certificate whose state can be written as JSON.
 */
#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/varredura.hpp"

#include <base_testing/read_file.hpp>

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <cstring>

namespace {

using namespace tolvanesk::a3;

// A token of this program: one slot whose information a test sets, and one
// certificate object.
struct Falso {
  std::string modelo, rotulo;
  std::vector<std::uint8_t> certificado;
  std::string rotulo_do_objeto;
};
// PKCS#11 calls carry no context for these functions, so the case reaches them through this
// global. It must be set before a scan, as info and atributos read it unchecked.
Falso* falso = nullptr;

// Token text fields have a fixed width, padded with blanks and without a terminator: "Maria" in
// the 32-byte label is 5 letters and 27 blanks. Longer text is cut at N.
template <std::size_t N>
void preencher(unsigned char (&campo)[N], const std::string& s) {
  std::memset(campo, ' ', N);
  std::memcpy(campo, s.data(), std::min(N, s.size()));
}

CK_RV ok_init(void*) { return CKR_OK; }
CK_RV ok_fin(void*) { return CKR_OK; }
CK_RV slots(CK_BBOOL, CK_SLOT_ID* l, CK_ULONG* n) {
  // A null list asks only for the count.
  if (l != nullptr && *n >= 1) l[0] = 1;
  *n = 1;
  return CKR_OK;
}
CK_RV info(CK_SLOT_ID, CK_TOKEN_INFO* i) {
  std::memset(i, 0, sizeof *i);
  preencher(i->model, falso->modelo);
  preencher(i->label, falso->rotulo);
  preencher(i->serialNumber, "S1");
  return CKR_OK;
}
CK_RV abrir(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* s) {
  *s = 1;
  return CKR_OK;
}
CK_RV fechar(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV init(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG) { return CKR_OK; }
// Set once the single object has been handed out, so the next C_FindObjects answers 0 and the
// search ends. Closing the search resets it for the next one.
bool dado = false;
CK_RV achar(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* o, CK_ULONG, CK_ULONG* n) {
  *n = dado ? 0 : 1;
  o[0] = 5;
  dado = true;
  return CKR_OK;
}
CK_RV final(CK_SESSION_HANDLE) {
  dado = false;
  return CKR_OK;
}
CK_RV atributos(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE* t, CK_ULONG n) {
  for (CK_ULONG i = 0; i < n; ++i) {
    std::string v;
    if (t[i].type == CKA_VALUE) v.assign(falso->certificado.begin(), falso->certificado.end());
    if (t[i].type == CKA_LABEL) v = falso->rotulo_do_objeto;
    if (t[i].type == CKA_ID) {
      // The missing key id is marked by its length alone; the other attributes are still filled,
      // although the whole call returns CKR_ATTRIBUTE_TYPE_INVALID.
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      continue;
    }
    if (t[i].pValue != nullptr)
      std::memcpy(t[i].pValue, v.data(), std::min<std::size_t>(v.size(), t[i].ulValueLen));
    // The length is overwritten only after the copy, which needs it as the buffer's capacity.
    t[i].ulValueLen = v.size();
  }
  return CKR_ATTRIBUTE_TYPE_INVALID;
}

CK_FUNCTION_LIST tabela() {
  // Entries not assigned below stay null, so a scan that needs another function must have it added
  // here.
  CK_FUNCTION_LIST t{};
  t.version = {2, 40};
  t.C_Initialize = ok_init;
  t.C_Finalize = ok_fin;
  t.C_GetSlotList = slots;
  t.C_GetTokenInfo = info;
  t.C_OpenSession = abrir;
  t.C_CloseSession = fechar;
  t.C_FindObjectsInit = init;
  t.C_FindObjects = achar;
  t.C_FindObjectsFinal = final;
  t.C_GetAttributeValue = atributos;
  return t;
}

TEST(Varredura, DeviceNamesFromModelLabelOrMaker) {
  const auto der = base_testing::read_file_bytes(std::string(TOLVANESK_SOURCE_DIR) +
                                                 "/fuzz/seeds/a3-certificado/a3.der");
  struct Caso {
    std::string modelo, rotulo, rotulo_do_objeto, dispositivo;
    std::optional<std::string> rotulo_lido;
  };
  const Caso casos[] = {
      {"eToken", "Maria", "chave", "eToken \xc2\xb7 Maria", "chave"},
      {"", "Maria", std::string(" \0 ", 3), "Maria", std::nullopt},
      {"eToken", "", "\xff", "eToken", std::nullopt},
      {"", "", "", "apontada", std::nullopt},
      // Fields that are not UTF-8 (Latin-1 here) name nothing: the answers
      // built from the name are JSON.
      {"eToken", "Jo\xe3o", "chave", "eToken", "chave"},
      {"\xff\xfe", "Maria", "", "Maria", std::nullopt},
      {"e\xe9", "\xe3", "", "apontada", std::nullopt},
  };
  // Declared before acesso, whose loader refers to it.
  CK_FUNCTION_LIST t = tabela();
  AcessoAoToken acesso{std::chrono::seconds(5),
                       [&](const std::string&) { return ModuloPkcs11::de_tabela(&t); }};
  for (const Caso& c : casos) {
    Falso f{c.modelo, c.rotulo, der, c.rotulo_do_objeto};
    falso = &f;
    const auto v = procurar_tokens(std::vector<BibliotecaDoToken>{{"falso", "apontada"}},
                                   OpcoesDaVarredura{acesso, "/nao/existe", 0});
    ASSERT_EQ(v.certificados.size(), 1u) << c.dispositivo;
    EXPECT_EQ(v.certificados[0].dispositivo, c.dispositivo);
    EXPECT_EQ(v.certificados[0].chave.serie, "S1");
    EXPECT_TRUE(v.certificados[0].chave.id_da_chave.empty());
    EXPECT_EQ(v.certificados[0].chave.rotulo, c.rotulo_lido) << c.dispositivo;
    EXPECT_EQ(v.certificados[0].id, id_do_certificado(der));
    EXPECT_NO_THROW((void)token_em_json(estado_do_token(v, 0)).dump()) << c.dispositivo;
    falso = nullptr;
  }
}

}  // namespace
