#include "a3/pkcs11.hpp"
#include "a3/codificacao.hpp"
#include "a3/varredura.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tolvanesk::a3;
namespace fs = std::filesystem;
using T = ErroDoToken::Tipo;

void tocar(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

std::vector<std::pair<std::string, std::string>> lista(const std::vector<BibliotecaDoToken>& l,
                                                       const fs::path& raiz) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& b : l) {
    std::string c = b.caminho;
    if (c.starts_with(raiz.string())) c = c.substr(raiz.string().size());
    r.emplace_back(c, b.fabricante);
  }
  return r;
}

TEST(BibliotecasCandidatas, TableUnderARootWithNamedModulesFirst) {
  base_testing::TempDir raiz("a3-raiz");
  const fs::path r = raiz.path();
  using L = std::vector<std::pair<std::string, std::string>>;
  EXPECT_TRUE(bibliotecas_candidatas(std::nullopt, r).empty());
  EXPECT_EQ(tabela_de_bibliotecas().size(), 22u);

  tocar(r / "opt/x/lib.so");
  tocar(r / "usr/lib/libeTPkcs11.so");
  fs::create_directories(r / "usr/lib64");
  fs::create_symlink(r / "usr/lib/libeTPkcs11.so", r / "usr/lib64/libeTPkcs11.so");
  tocar(r / "usr/lib/opensc-pkcs11.so");
  fs::create_directories(r / "usr/lib/x86_64-linux-gnu");
  fs::create_symlink("../opensc-pkcs11.so", r / "usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");
  tocar(r / "usr/lib/libASEP11.so");
  // A directory where a module would be is no module.
  fs::create_directories(r / "usr/lib/libIDPrimePKCS11.so");

  const std::string x = (r / "opt/x/lib.so").string();
  EXPECT_EQ(lista(bibliotecas_candidatas("/nowhere.so:" + x + "::" + r.string(), r), r),
            (L{{"/opt/x/lib.so", "apontada"},
               {"/usr/lib/libeTPkcs11.so", "SafeNet (eToken, Thales/Gemalto)"},
               {"/usr/lib/libASEP11.so", "Athena / NXP (ASEP11)"},
               {"/usr/lib/opensc-pkcs11.so", "OpenSC"}}));
  // Named, OpenSC's module hides every table path that reaches it.
  const std::string opensc = (r / "usr/lib/x86_64-linux-gnu/opensc-pkcs11.so").string();
  EXPECT_EQ(lista(bibliotecas_candidatas(opensc, r), r),
            (L{{"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", "apontada"},
               {"/usr/lib/libeTPkcs11.so", "SafeNet (eToken, Thales/Gemalto)"},
               {"/usr/lib/libASEP11.so", "Athena / NXP (ASEP11)"}}));
  // The named entries are not compared with each other.
  EXPECT_EQ(bibliotecas_candidatas(x + ":" + x, r).size(), 5u);
  // A relative entry names nothing, even one that reaches an existing file
  // from the folder the program runs in.
  const std::string relativo = fs::relative(x).string();
  ASSERT_TRUE(fs::is_regular_file(relativo)) << relativo;
  EXPECT_EQ(bibliotecas_candidatas(relativo, r).size(), 3u);
}

// Code that anybody could have put in a module's place is never loaded: it
// would run in this process and see the PIN.
TEST(BibliotecasCandidatas, AModuleOthersCouldReplaceIsLeftOut) {
  base_testing::TempDir raiz("a3-modos");
  const fs::path r = raiz.path();
  const struct {
    const char* nome;
    fs::perms arquivo, pasta;
    bool listado;
  } casos[] = {
      {"owner's file and folder", fs::perms(0644), fs::perms(0755), true},
      {"file writable by the group", fs::perms(0664), fs::perms(0755), true},
      {"file writable by all", fs::perms(0666), fs::perms(0755), false},
      {"folder writable by all", fs::perms(0644), fs::perms(0777), false},
      {"folder writable by all with the sticky bit", fs::perms(0644), fs::perms(01777), true},
  };
  int n = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const fs::path pasta = r / std::to_string(n++);
    tocar(pasta / "m.so");
    fs::permissions(pasta / "m.so", caso.arquivo);
    fs::permissions(pasta, caso.pasta);
    EXPECT_EQ(bibliotecas_candidatas((pasta / "m.so").string(), r).size(), caso.listado ? 1u : 0u);
    // Reached through a link from a safe folder, the file's own folder
    // still counts; a table path as well.
    fs::create_directories(r / "usr/lib");
    fs::create_symlink(pasta / "m.so", r / "usr/lib/opensc-pkcs11.so");
    EXPECT_EQ(bibliotecas_candidatas(std::nullopt, r).size(), caso.listado ? 1u : 0u);
    fs::remove(r / "usr/lib/opensc-pkcs11.so");
  }
  // The folder of the link itself.
  fs::create_directories(r / "aberta");
  fs::permissions(r / "aberta", fs::perms(0777));
  fs::create_symlink(r / "0/m.so", r / "aberta/m.so");
  EXPECT_TRUE(bibliotecas_candidatas((r / "aberta/m.so").string(), r).empty());
}

TEST(DispositivoUsb, KnownVendorsInDirectoryOrder) {
  base_testing::TempDir usb("a3-usb");
  const fs::path u = usb.path();
  auto escrever = [&](const std::string& d, const std::string& arquivo, const std::string& texto) {
    fs::create_directories(u / d);
    std::ofstream(u / d / arquivo) << texto;
  };
  EXPECT_EQ(dispositivo_usb_conhecido(u / "nao-existe"), std::nullopt);
  escrever("usb1", "idVendor", "1d6b\n");
  fs::create_directories(u / "1-1:1.0");
  EXPECT_EQ(dispositivo_usb_conhecido(u), std::nullopt);
  escrever("2-1", "idVendor", "08E6\n");
  EXPECT_EQ(dispositivo_usb_conhecido(u), std::nullopt);
  escrever("1-1", "idVendor", "0529\n");
  EXPECT_EQ(dispositivo_usb_conhecido(u), "token SafeNet/Aladdin eToken");
  escrever("1-1", "product", " \n");
  EXPECT_EQ(dispositivo_usb_conhecido(u), "token SafeNet/Aladdin eToken");
  // A product text that is not UTF-8 names nothing.
  escrever("1-1", "product", "eTok\xe9n\n");
  EXPECT_EQ(dispositivo_usb_conhecido(u), "token SafeNet/Aladdin eToken");
  escrever("1-1", "product", "eToken\n");
  EXPECT_EQ(dispositivo_usb_conhecido(u), "eToken (token SafeNet/Aladdin eToken)");

  // The scan with no module: SemDriver with that name.
  auto v = procurar_tokens({}, OpcoesDaVarredura{{}, u, std::nullopt});
  EXPECT_EQ(v.situacao, VarreduraDeTokens::Situacao::SemDriver);
  EXPECT_EQ(v.dispositivo_sem_driver, "eToken (token SafeNet/Aladdin eToken)");
  EXPECT_TRUE(v.bibliotecas_abertas.empty());

  // Two known devices: the first that the directory gives.
  escrever("3-1", "idVendor", "096e");
  std::string primeiro;
  for (const auto& e : fs::directory_iterator(u)) {
    const auto n = e.path().filename().string();
    if (n == "1-1" || n == "3-1") {
      primeiro = n;
      break;
    }
  }
  EXPECT_EQ(dispositivo_usb_conhecido(u),
            primeiro == "1-1" ? "eToken (token SafeNet/Aladdin eToken)" : "token Feitian (ePass)");
}

TEST(ErroDoToken, ReturnValuesToOutcomes) {
  struct Caso {
    unsigned long rv;
    T tipo;
  };
  const Caso casos[] = {{0x3, T::SemToken},  {0x32, T::SemToken},  {0xb3, T::SemToken},
                        {0xe0, T::SemToken}, {0xa0, T::PinErrado}, {0xa4, T::PinBloqueado},
                        {0x30, T::Outro},    {0x70, T::Outro}};
  for (const Caso& c : casos) {
    const auto e = erro_do_token(ErroPkcs11{"C_Sign", c.rv, {}});
    EXPECT_EQ(e.tipo, c.tipo) << c.rv;
    EXPECT_FALSE(e.restantes);
  }
  EXPECT_EQ(erro_do_token(ErroPkcs11{"C_Login", 0x30, {}}).texto,
            "o token recusou: C_Login: CKR_DEVICE_ERROR");
  EXPECT_EQ(erro_do_token(ErroPkcs11{{}, std::nullopt, "o módulo não tem C_Sign"}).texto,
            "o token recusou: o módulo não tem C_Sign");
  EXPECT_EQ(nome_do_retorno(0x80000001UL), "CKR_VENDOR_DEFINED+0x80000001");
  EXPECT_EQ(nome_do_retorno(0x12345UL), "0x12345");
}

TEST(DigestInfo, IsThePrefixAndTheDigest) {
  const std::string abc = "abc";
  const auto d =
      digest_info_sha256(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
  const std::uint8_t prefixo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                  0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  EXPECT_TRUE(std::equal(std::begin(prefixo), std::end(prefixo), d.begin()));
  const auto h = sha256_digest(abc);
  EXPECT_TRUE(std::equal(h.begin(), h.end(), d.begin() + 19));
  EXPECT_EQ(d[19], 0xba);
}

TEST(PinSecreto, MovesWithoutCopiesAndZeroesOnce) {
  int vezes = 0;
  {
    PinSecreto a("1234");
    a.ao_apagar_for_testing([&](std::span<const std::uint8_t> b) {
      ++vezes;
      EXPECT_EQ(b.size(), 4u);
      EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; }));
    });
    PinSecreto b(std::move(a));
    EXPECT_TRUE(a.vazio());
    PinSecreto c;
    c = std::move(b);
    EXPECT_EQ(std::string(c.bytes().begin(), c.bytes().end()), "1234");
  }
  EXPECT_EQ(vezes, 1);
}

}  // namespace
