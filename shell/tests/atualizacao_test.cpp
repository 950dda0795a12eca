/*
 * Exercises the updater from end to end: reading keys, signatures, versions and manifests, working
 * out how the program was installed, tracking download state, replacing an AppImage and restarting
 * it. The Minisign fixture runs the real minisign once per suite and leaves keys, a package and
 * signatures in a shared temporary folder. Servidor builds on it with an HTTPS server whose
 * answers are computed from the fixture's fields at request time, so a test sets those fields
 * first and then calls the updater. The remaining tests need neither and work on plain values,
 * temporary folders, the APPIMAGE variable or a forked child.
 */
#include "tolvanesk-shell/atualizacao.hpp"
#include "tolvanesk-shell/arquivos.hpp"

#include <a3_testing/servidor_https.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;

// Keeps the set-id and sticky bits along with the nine permission bits. A failed stat gives 0, so
// a missing file reads as one without permissions.
unsigned modo(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line reads it. Rewriting an existing file keeps its old mode, which is why callers set
// permissions afterwards.
void escrever(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// Two key pairs, a package and its signatures, made with minisign itself.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made before the program check because Servidor reads a fixture text in a member initialiser,
    // which runs before SetUp can skip the test; pasta_ must already point somewhere by then.
    pasta_ = new base_testing::TempDir("minisign");
    if (!base_testing::have_program("minisign")) return;
    const std::string p = shell_quote(pasta_->path().string());
    std::string pacote(300000, '\0');
    // A fixed pattern instead of constant bytes: positions 0, 1, 2 and 3 get 0, 16, 32 and 49,
    // since 131 >> 3 is 16 and 393 >> 3 is 49. The same package comes out on each run.
    for (std::size_t i = 0; i < pacote.size(); ++i) pacote[i] = static_cast<char>((i * 131) >> 3);
    escrever(pasta_->path() / "pkg", pacote);
    // -W makes keys without a password, so nothing waits for input. Plain -S gives the prehashed
    // form and -l the legacy one; padrao.minisig gets no -t and so carries minisign's default
    // comment, which names no version. The doubled backslash leaves \t for the shell's printf,
    // which turns it into a real tab. The && chain makes one failed step fail the whole command.
    const std::string linha =
        "cd " + p + " && minisign -G -W -p k.pub -s k.key && minisign -G -W -p outra.pub -s outra.key &&"
        " minisign -S -s k.key -m pkg -x ED.minisig -t \"$(printf 'timestamp:0\\tversion:1.0.7')\" &&"
        " minisign -S -l -s k.key -m pkg -x Ed.minisig -t \"$(printf 'timestamp:0\\tversion:1.0.7')\" &&"
        " minisign -S -s k.key -m pkg -x padrao.minisig &&"
        " minisign -S -s k.key -m pkg -x v.minisig -t \"$(printf 'timestamp:0\\tversion:v1.0.7\\tfile:pkg')\" &&"
        " minisign -S -s outra.key -m pkg -x outra.minisig -t \"$(printf 'timestamp:0\\tversion:1.0.7')\"";
    pronto_ = run_command(linha, 60).status == 0;
  }
  static void TearDownTestSuite() { delete pasta_; }
  // Tells two situations apart: minisign not being there is handled by the macro, while a minisign
  // that ran but failed to make the fixtures is a test failure.
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("minisign");
    ASSERT_TRUE(pronto_) << "minisign could not make the fixtures";
  }
  static fs::path em(const char* nome) { return pasta_->path() / nome; }
  static std::string texto(const char* nome) { return base_testing::read_file_text(em(nome)); }
  // This helper and the next dereference the parse result unchecked, so they are for texts known
  // to parse. Malformed texts go straight to the parser, as in KeyAndSignatureTexts.
  static ChaveMinisign chave(const char* nome = "k.pub") { return *ler_chave_minisign(texto(nome)); }
  static AssinaturaMinisign assinatura(const std::string& t) { return *ler_assinatura_minisign(t); }

  // Shared by the tests of one suite. Servidor inherits SetUpTestSuite, so its suite gets a new
  // folder and new keys of its own.
  static inline base_testing::TempDir* pasta_ = nullptr;
  static inline bool pronto_ = false;
};

TEST_F(Minisign, ChecksLikeMinisignDoes) {
  const std::optional<std::string> v107 = "1.0.7";
  struct Caso {
    const char* nome;
    std::string assinatura;
    std::string chave;
    std::optional<std::string> versao;
    bool aceita;
  };
  std::string editada = texto("ED.minisig");
  // Both texts are 13 characters long, so only the version inside the trusted comment changes. The
  // matching case asks for no version, which leaves the signature over the comment as the reason
  // to refuse.
  editada.replace(editada.find("version:1.0.7"), 13, "version:1.0.8");
  // Several cases differ in one input on purpose. padrao.minisig passes when no version is asked
  // and fails when 1.0.7 is; ED.minisig passes for 1.0.7 and v1.0.7 but fails for 1.0.8, although
  // its signature is good each time.
  const std::vector<Caso> casos = {
      {"prehashed", texto("ED.minisig"), "k.pub", v107, true},
      {"legacy", texto("Ed.minisig"), "k.pub", v107, true},
      {"v prefix in the comment", texto("v.minisig"), "k.pub", v107, true},
      {"v prefix in the release", texto("ED.minisig"), "k.pub", "v1.0.7", true},
      {"no version asked", texto("padrao.minisig"), "k.pub", std::nullopt, true},
      {"default comment", texto("padrao.minisig"), "k.pub", v107, false},
      {"another version", texto("ED.minisig"), "k.pub", "1.0.8", false},
      {"edited trusted comment", editada, "k.pub", std::nullopt, false},
      {"wrong key", texto("ED.minisig"), "outra.pub", v107, false},
      {"signed by the other key", texto("outra.minisig"), "k.pub", v107, false},
  };
  for (const Caso& c : casos) {
    auto r = verificar_arquivo(em("pkg"), assinatura(c.assinatura), chave(c.chave.c_str()), c.versao);
    EXPECT_EQ(r.has_value(), c.aceita) << c.nome << ": " << (r ? *r : r.error());
  }
  // One changed byte of the package fails both forms.
  auto bytes = base_testing::read_file_bytes(em("pkg"));
  // Flips one bit at offset 150000 of 300000. The length stays the same, so the refusal has to
  // come from the content.
  bytes[bytes.size() / 2] ^= 1;
  for (const char* forma : {"ED.minisig", "Ed.minisig"}) {
    EXPECT_FALSE(verificar_bytes(bytes, assinatura(texto(forma)), chave(), v107)) << forma;
  }
  auto r = verificar_arquivo(em("pkg"), assinatura(texto("padrao.minisig")), chave(), v107);
  ASSERT_FALSE(r);
  // Pins the message, to show that the refusal comes from the comment without a version and not
  // from a bad signature.
  EXPECT_EQ(r.error(), "a assinatura não diz para qual versão foi feita");
}

TEST_F(Minisign, KeyAndSignatureTexts) {
  // The settings carry the key file's text in Base64.
  const auto b64 = run_command("base64 -w0 " + shell_quote(em("k.pub").string())).output;
  auto k = ler_chave_das_configuracoes(b64);
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->publica, chave().publica);
  EXPECT_EQ(ler_chave_das_configuracoes("").error(), "sem chave de verificação");
  EXPECT_FALSE(ler_chave_das_configuracoes("não é base64"));
  const std::string sig = texto("ED.minisig");
  // The malformed texts are an empty one, one cut in half, one with an extra line in front, and
  // one with the right four-line layout whose Base64 fields are far too short for a signature.
  for (const std::string& ruim : {std::string(), sig.substr(0, sig.size() / 2), "x\n" + sig,
                                  std::string("untrusted comment: a\nRWQ=\ntrusted comment: b\nAAAA\n")}) {
    EXPECT_FALSE(ler_assinatura_minisign(ruim)) << ruim;
  }
}

TEST_F(Minisign, TheToolPrintsTheCommentOrRefuses) {
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-atualizacao";
  ASSERT_TRUE(fs::exists(tool));
  const std::string base = shell_quote(tool) + " verificar " + shell_quote(em("pkg").string()) + " ";
  // Error output is discarded here because the standard output is compared exactly, down to the
  // newline after the trusted comment.
  auto r = run_command(base + shell_quote(em("ED.minisig").string()) + " " + shell_quote(em("k.pub").string()) +
                       " --versao 1.0.7", 60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "timestamp:0\tversion:1.0.7\n");
  // No --versao is given, so the other key is the one reason to refuse. The exit status separates
  // the outcomes: 0 for accepted, 2 for refused and 1 for a command the tool does not know.
  r = run_command(base + shell_quote(em("ED.minisig").string()) + " " + shell_quote(em("outra.pub").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("recusada: "), std::string::npos);
  EXPECT_EQ(run_command(shell_quote(tool) + " conferir").status, 1);
}

TEST(Versoes, SemVerPrecedence) {
  // Listed in rising order; the loop compares each neighbouring pair in both directions. beta.2
  // before beta.11 and v1.0.7 before 1.0.10 would fail under a text comparison, and v1.0.7 also
  // shows that the prefix does not count.
  const char* ordem[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.6", "v1.0.7", "1.0.10", "1.2.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordem); ++i) {
    auto a = ler_versao(ordem[i]);
    auto b = ler_versao(ordem[i + 1]);
    ASSERT_TRUE(a && b) << ordem[i];
    EXPECT_LT(comparar_versoes(*a, *b), 0) << ordem[i] << " < " << ordem[i + 1];
    EXPECT_GT(comparar_versoes(*b, *a), 0);
  }
  // Build metadata is accepted but has no part in the ordering, so the two compare as equal.
  EXPECT_EQ(comparar_versoes(*ler_versao("1.0.7+build.5"), *ler_versao("1.0.7")), 0);
  // These cover missing or extra numbers, leading zeros (also in a numeric pre-release part),
  // letters in a number, and empty pre-release or build parts.
  for (const char* ruim : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.a.0", "1.0.0-a..b"}) {
    EXPECT_FALSE(ler_versao(ruim)) << ruim;
  }
}

TEST(Manifesto, NewerVersionsNotesAndDate) {
  const auto atual = *ler_versao("1.0.6");
  // extra is raw JSON text placed after the platforms object, so it must be empty or begin with a
  // comma. The last brace closes the whole manifest.
  auto manifesto = [](const std::string& versao, const std::string& extra) {
    return R"({"version":")" + versao + R"(","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}})" +
           extra + "}";
  };
  // The result has two levels: an error means the manifest could not be read, while a value
  // holding an empty optional means it was read and offers nothing newer. 1.0.6-rc.1 belongs here
  // because a pre-release ranks below its release.
  for (const char* igual_ou_velha : {"1.0.6", "1.0.5", "1.0.6-rc.1"}) {
    auto r = ler_manifesto(manifesto(igual_ou_velha, ""), atual);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->has_value()) << igual_ou_velha;
  }
  EXPECT_FALSE(ler_manifesto("[]", atual));
  // A newer version without platforms is an error, not an absence of updates.
  EXPECT_FALSE(ler_manifesto(R"({"version":"1.0.7"})", atual));
  EXPECT_FALSE(ler_manifesto(R"({"version":"sete"})", atual));

  const std::string longa(5000, 'n');
  // Notes per language are trimmed. The number under es-MX and the fr entry are dropped, and the
  // blank pt-BR falls back to the general notes, giving "padrão". The 50-character date is cut to
  // 40.
  auto r = ler_manifesto(manifesto("1.0.7", R"(,"notes":"  padrão  ","pub_date":")" + std::string(50, 'd') +
                                                R"(","notas":{"en-US":"  english ","es-MX":3,"fr":"x","pt-BR":"   "})"),
                         atual);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->versao, "1.0.7");
  EXPECT_EQ((*r)->url, "https://x/p");
  EXPECT_EQ(notas_da_atualizacao(**r), (nlohmann::json{{"en-US", "english"}, {"pt-BR", "padrão"}}));
  EXPECT_EQ(data_da_atualizacao(**r), std::string(40, 'd'));
  // The note is 4999 letters plus a two-byte character, 5001 bytes in all, and comes back as its
  // first 4000 letters. This manifest has no pub_date, so the date is null.
  r = ler_manifesto(manifesto("1.1.0", R"(,"notas":{"pt-BR":")" + std::string(4999, 'a') + R"(é"})"), atual);
  ASSERT_TRUE(r && *r);
  const std::string pt = notas_da_atualizacao(**r)["pt-BR"];
  EXPECT_EQ(pt, std::string(4000, 'a'));
  EXPECT_EQ(data_da_atualizacao(**r), nullptr);
}

TEST(Instalacao, KindFromTheFacts) {
  using F = FormatoDeInstalacao;
  struct Caso {
    const char* nome;
    InstalacaoDetectada d;
    F formato;
  };
  // After the executable's path come the AppImage path, the pacman and dpkg findings and the
  // recorded package kind. An AppImage path wins over all the rest. The package databases count
  // only for an executable under a system folder: "/usrx/bin" has dpkg set but falls through to
  // the recorded Rpm, and the relative "usr/bin" with both set and nothing recorded ends as
  // Desconhecido.
  const Caso casos[] = {
      {"appimage", {"/usr/bin/tolvanesk", fs::path("/tmp/x.AppImage"), true, true, PacoteGravado::Debian}, F::Appimage},
      {"arch under /usr/local", {"/usr/local/bin/tolvanesk", std::nullopt, true, false, PacoteGravado::Nenhum}, F::Arch},
      {"deb under /opt", {"/opt/tolvanesk/tolvanesk", std::nullopt, false, true, PacoteGravado::Nenhum}, F::Deb},
      {"usrx is not /usr", {"/usrx/bin/tolvanesk", std::nullopt, false, true, PacoteGravado::Rpm}, F::Rpm},
      {"relative path", {"usr/bin/tolvanesk", std::nullopt, true, true, PacoteGravado::Nenhum}, F::Desconhecido},
      {"recorded deb", {"/home/a/tolvanesk", std::nullopt, false, false, PacoteGravado::Debian}, F::Deb},
      {"recorded appimage", {"/home/a/tolvanesk", std::nullopt, false, false, PacoteGravado::AppImage}, F::Appimage},
      {"recorded other", {"/home/a/tolvanesk", std::nullopt, false, false, PacoteGravado::Outro}, F::Desconhecido},
  };
  for (const Caso& c : casos) EXPECT_EQ(tipo_de_instalacao(c.d), c.formato) << c.nome;
  // The JSON name is lower case while the log name keeps its capital.
  EXPECT_EQ(formato_json(F::Desconhecido), "desconhecido");
  EXPECT_EQ(formato_log(F::Appimage), "Appimage");
}

TEST(Instalacao, ProbesUnderTheRootAndTheAppImageTests) {
  // Takes the place of "/" for the package database probes, so the result does not depend on what
  // the host has installed.
  base_testing::TempDir raiz("raiz");
  ::unsetenv("APPIMAGE");
  EXPECT_FALSE(detectar_instalacao(raiz.path()).pacman);
  fs::create_directories(raiz.path() / "var/lib/pacman/local/tolvanesk");  // 9 bytes: too short
  fs::create_directories(raiz.path() / "var/lib/dpkg/info");
  // A similar name that must not match; the name has to be tolvanesk itself.
  escrever(raiz.path() / "var/lib/dpkg/info/tolva-nesk.list", "");
  auto d = detectar_instalacao(raiz.path());
  EXPECT_FALSE(d.pacman);
  EXPECT_FALSE(d.dpkg);
  EXPECT_FALSE(d.appimage);
  EXPECT_FALSE(d.executavel.empty());
  fs::create_directories(raiz.path() / "var/lib/pacman/local/tolvanesk-1.0.6-1");
  // The list file may carry an architecture after a colon, and dpkg must still be recognised.
  escrever(raiz.path() / "var/lib/dpkg/info/tolvanesk:amd64.list", "");
  d = detectar_instalacao(raiz.path());
  EXPECT_TRUE(d.pacman);
  EXPECT_TRUE(d.dpkg);

  // APPIMAGE naming nothing is ignored.
  ::setenv("APPIMAGE", (raiz.path() / "nada.AppImage").c_str(), 1);
  EXPECT_FALSE(detectar_instalacao(raiz.path()).appimage);
  const fs::path app = raiz.path() / "Tolvanesk.AppImage";
  escrever(app, "#!/bin/sh\n");
  ::setenv("APPIMAGE", app.c_str(), 1);
  // The path is kept in d, so the checks below still work after the variable is unset. Unsetting
  // it also keeps it from reaching later tests.
  d = detectar_instalacao(raiz.path());
  ::unsetenv("APPIMAGE");
  ASSERT_TRUE(d.appimage);
  fs::permissions(app, fs::perms(0755));
  EXPECT_TRUE(atualiza_sozinha(FormatoDeInstalacao::Appimage, d));
  // The folder stays writable and just the file loses its write bits. Root would pass an ordinary
  // access check on such a file, so for this to hold under root the mode bits themselves must
  // count.
  fs::permissions(app, fs::perms(0555));
  EXPECT_FALSE(atualiza_sozinha(FormatoDeInstalacao::Appimage, d));
  // No probe is left behind.
  int entradas = 0;
  // Finding out whether the folder takes new files may leave a hidden file behind; names starting
  // with .tolvanesk are counted to show that none remains.
  for (const auto& e : fs::directory_iterator(raiz.path())) entradas += e.path().filename().string().starts_with(".tolvanesk");
  EXPECT_EQ(entradas, 0);
  EXPECT_FALSE(atualiza_sozinha(FormatoDeInstalacao::Deb, d));
  // The AppImage in d is read-only at this point, so the answer for Windows does not depend on it.
  EXPECT_TRUE(atualiza_sozinha(FormatoDeInstalacao::Windows, d));
}

TEST(Instalacao, AWritableAppImageInAFolderWhereNothingCanBeMade) {
  // sysfs refuses new files even to root; a plain folder without write
  // bits does so to anyone else.
  InstalacaoDetectada d;
  base_testing::TempDir pasta("so-leitura");
  // The file itself is writable in both branches and the folder is what refuses. Root ignores the
  // missing write bits of a plain folder, hence the sysfs file there.
  if (::geteuid() == 0) {
    d.appimage = "/sys/kernel/mm/transparent_hugepage/enabled";
    TOLVANESK_REQUIRE(fs::exists(*d.appimage) && (modo(*d.appimage) & 0222) != 0, "a writable sysfs file");
  } else {
    // The extra level lets the test lock "sub" while the temporary folder itself keeps its normal
    // mode.
    d.appimage = pasta.path() / "sub" / "Tolvanesk.AppImage";
    fs::create_directories(d.appimage->parent_path());
    escrever(*d.appimage, "x");
    fs::permissions(d.appimage->parent_path(), fs::perms(0555));
  }
  EXPECT_FALSE(atualiza_sozinha(FormatoDeInstalacao::Appimage, d));
  // Without write permission on the folder its file could not be deleted, so the mode goes back
  // before pasta is destroyed.
  if (::geteuid() != 0) fs::permissions(d.appimage->parent_path(), fs::perms(0755));
}

TEST(EstadoDaAtualizacao, JsonProgressAndOneDownloadAtATime) {
  Atualizacao a("1.0.6");
  // Compared as text, which pins the key order and the use of null, rather than a missing key, for
  // values not yet known.
  EXPECT_EQ(estado_json(a.estado_da_atualizacao()),
            R"({"atual":"1.0.6","formato":"desconhecido","automatica":false,"fase":"nenhuma","versao":null,)"
            R"("notas":{},"data":null,"progresso":null})");
  EXPECT_FALSE(a.comecar_download());  // not automatic yet
  a.mudar([](EstadoDaAtualizacao& s) {
    s.formato = FormatoDeInstalacao::Appimage;
    s.automatica = true;
    s.fase = FaseDaAtualizacao::Disponivel;
    s.versao = "1.0.7";
    s.notas = {{"pt-BR", "b"}, {"en-US", "a"}};
    s.data = "2026";
  });
  // Starting a download moves the phase to "baixando", sets progress to 0 and returns that state.
  // The notes were given with pt-BR first but come out sorted by key. While this download is on, a
  // second start returns nothing.
  auto c = a.comecar_download();
  ASSERT_TRUE(c);
  EXPECT_EQ(estado_json(*c), R"({"atual":"1.0.6","formato":"appimage","automatica":true,"fase":"baixando",)"
                             R"("versao":"1.0.7","notas":{"en-US":"a","pt-BR":"b"},"data":"2026","progresso":0})");
  EXPECT_FALSE(a.comecar_download());
  // 1000 bytes in four pieces of 300: 30, 60, 90, then 99.
  std::vector<int> vistos;
  std::uint64_t total = 0;
  for (int i = 0; i < 4; ++i) vistos.push_back(percentual(total += 300, 1000));
  EXPECT_EQ(vistos, (std::vector<int>{30, 60, 90, 99}));
  // Multiplying this count by 100 would overflow 64 bits, and the result must still stop at 99.
  EXPECT_EQ(percentual(UINT64_MAX, 2), 99);
}

// The updater against a stand-in release server on loopback.
class Servidor : public Minisign {
 protected:
  void SetUp() override {
    Minisign::SetUp();
    // A fatal failure or skip inside the base SetUp returns from that function alone, so it has to
    // be checked here before going on.
    if (HasFatalFailure() || IsSkipped()) return;
    TOLVANESK_REQUIRE_PROGRAM("openssl");
    ASSERT_TRUE(a3_testing::criar_certificado(pasta_->path()));
    // The handler reads the fixture's fields on each request, so a test can change them after the
    // server has started.
    servidor_ = std::make_unique<a3_testing::ServidorHttps>(em("site.crt"), em("site.key"),
                                                            [this](const auto& p) { return responder(p); });
    ASSERT_TRUE(servidor_->pronto());
  }
  std::string manifesto() const {
    // Rebuilt from the fields at each call, and it needs servidor_ for the package address. dump()
    // writes no spaces, which the "changed after signing" case relies on when it searches for the
    // version text.
    return nlohmann::json{{"version", versao_publicada},
                          {"notes", "novidades"},
                          {"pub_date", "2026-12-16T10:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", servidor_->origem() + caminho_do_pacote},
                                                           {"signature", assinatura_publicada}}}}}}
        .dump();
  }
  // The manifest's .minisig, made by minisign over the manifest served.
  std::string assinar_manifesto() const {
    // Signs the manifest as built, before mudar_manifesto is applied. A change made by that hook
    // therefore reaches the served copy alone and no longer matches the signature.
    const std::string m = manifesto();
    escrever(em("latest.json"), m);
    const std::string linha = "cd " + shell_quote(pasta_->path().string()) + " && minisign -S -s " + chave_do_manifesto +
                              " -m latest.json -x latest.json.minisig -t " + shell_quote(comentario_do_manifesto);
    if (run_command(linha, 60).status != 0) return "";
    return texto("latest.json.minisig");
  }
  // Gives a moment relative to now as Unix seconds in text, the form the expires field uses. A
  // negative duration gives a past moment.
  static std::string daqui_a(std::chrono::seconds s) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                              (std::chrono::system_clock::now() + s).time_since_epoch())
                              .count());
  }
  a3_testing::RespostaDeTeste responder(const a3_testing::PedidoRecebido& p) {
    a3_testing::RespostaDeTeste r;
    if (p.caminho == "/latest.json") {
      r.corpo = manifesto();
      if (mudar_manifesto) mudar_manifesto(r.corpo);
    } else if (p.caminho == "/latest.json.minisig") {
      // The body is sent whatever the status is, so with 404 a good signature still arrives and
      // the client must refuse on the status.
      r.status = status_da_assinatura;
      r.corpo = assinar_manifesto();
      if (mudar_assinatura) mudar_assinatura(r.corpo);
    } else if (p.caminho == "/pkg") {
      r.corpo = texto("pkg");
    } else if (p.caminho == "/pkg-mudado") {
      r.corpo = texto("pkg");
      // One flipped bit, with the length unchanged.
      r.corpo[10] ^= 1;
    } else if (p.caminho == "/volta") {
      r = {302, {{"Location", "/pkg"}}, "", 0};
    } else {
      r.status = 404;
    }
    return r;
  }
  Atualizador atualizador() {
    const auto b64 = run_command("base64 -w0 " + shell_quote(em("k.pub").string())).output;
    auto a = preparar_atualizador({{"endpoints", {servidor_->origem() + "/latest.json"}}, {"pubkey", b64}}, "1.0.6");
    EXPECT_TRUE(a) << a.error();
    // The server's certificate was made for this run, so the client needs it as an extra
    // certificate to accept the connection.
    a->cliente.certificados_extra = texto("site.crt");
    return *a;
  }

  std::string versao_publicada = "1.0.7";
  std::string caminho_do_pacote = "/pkg";
  // Runs while the fixture is being constructed, before SetUp.
  std::string assinatura_publicada = texto("ED.minisig");
  // How the manifest is signed and served.
  std::string chave_do_manifesto = "k.key";
  std::string comentario_do_manifesto = "timestamp:0\texpires:" + daqui_a(std::chrono::hours(24));
  int status_da_assinatura = 200;
  // Applied to the body just before it is served; an empty function leaves it as it is.
  std::function<void(std::string&)> mudar_manifesto, mudar_assinatura;
  // Declared last so that it is destroyed first, before the fields its handler reads.
  std::unique_ptr<a3_testing::ServidorHttps> servidor_;
};

TEST_F(Servidor, ChecksTheManifest) {
  auto u = checar(atualizador());
  ASSERT_TRUE(u) << u.error();
  ASSERT_TRUE(u->has_value());
  EXPECT_EQ((*u)->versao, "1.0.7");
  EXPECT_EQ(notas_da_atualizacao(**u), (nlohmann::json{{"pt-BR", "novidades"}}));
  for (const char* em_dia : {"1.0.6", "1.0.5"}) {
    // The next request already sees the new version. Equal and older versions both give a success
    // with nothing inside.
    versao_publicada = em_dia;
    u = checar(atualizador());
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->has_value()) << em_dia;
  }
  // An empty key cannot prepare the updater; plain http is refused without
  // the allowance.
  auto sem = preparar_atualizador({{"endpoints", {"https://x/latest.json"}}, {"pubkey", ""}}, "1.0.6");
  ASSERT_FALSE(sem);
  EXPECT_EQ(sem.error(), "sem chave de verificação");
  Atualizador a = atualizador();
  a.enderecos = {"http://127.0.0.1:" + std::to_string(servidor_->porta()) + "/latest.json"};
  EXPECT_FALSE(checar(a));
}

// The manifest is read only under a good signature of the release key that
// has not expired: a manifest changed after signing, one signed by another
// key, one without its signature, an expired one, one that names no expiry
// and one whose expiry was moved are refused, and nothing of them is taken.
TEST_F(Servidor, RefusesAManifestWithoutAGoodSignature) {
  // Computed once, because the same number goes into the signed comment and into the expected
  // message.
  const std::string ontem = daqui_a(-std::chrono::hours(24));
  const std::string valido = comentario_do_manifesto;
  struct Caso {
    const char* nome;
    std::string chave, comentario;
    int status;
    std::function<void(std::string&)> manifesto, assinatura;
    std::string erro;
  };
  // Each expected message differs, which shows which check refused. In "expiry moved" the comment
  // is edited after signing and the message is about the comment, not the date, so a later expiry
  // written in afterwards gains nothing.
  const std::vector<Caso> casos = {
      {"changed after signing", "k.key", valido, 200, [](std::string& m) { m.replace(m.find("\"version\":\"1.0.7\""), 17, "\"version\":\"9.9.9\""); }, {},
       "a assinatura do manifesto não confere"},
      {"another key", "outra.key", valido, 200, {}, {}, "a assinatura é de outra chave"},
      {"no signature", "k.key", valido, 404, {}, {}, "sem a assinatura do manifesto (respondeu 404)"},
      {"not a signature", "k.key", valido, 200, {}, [](std::string& a) { a = "<html>nada</html>"; },
       "a assinatura do manifesto não é do minisign (não é uma assinatura do minisign)"},
      {"expired", "k.key", "timestamp:0\texpires:" + ontem, 200, {}, {}, "o manifesto venceu (valia até " + ontem + ")"},
      {"no expiry", "k.key", "timestamp:0\tfile:latest.json", 200, {}, {},
       "a assinatura do manifesto não diz até quando vale"},
      {"expiry moved", "k.key", "timestamp:0\texpires:" + ontem, 200, {},
       [&](std::string& a) { a.replace(a.find(ontem), ontem.size(), daqui_a(std::chrono::hours(48))); },
       "o comentário confiável da assinatura não confere"},
  };
  for (const Caso& c : casos) {
    // All five fields are set on each round, so an empty function also clears the hook left by the
    // previous case.
    chave_do_manifesto = c.chave;
    comentario_do_manifesto = c.comentario;
    status_da_assinatura = c.status;
    mudar_manifesto = c.manifesto;
    mudar_assinatura = c.assinatura;
    const auto u = checar(atualizador());
    ASSERT_FALSE(u) << c.nome;
    EXPECT_EQ(u.error(), c.erro) << c.nome;
  }
  // The same manifest, well signed, is found; the signature beside an
  // address with a query keeps the query.
  chave_do_manifesto = "k.key";
  comentario_do_manifesto = valido;
  status_da_assinatura = 200;
  mudar_manifesto = mudar_assinatura = nullptr;
  const auto u = checar(atualizador());
  ASSERT_TRUE(u) << u.error();
  EXPECT_TRUE(u->has_value());
  // The suffix belongs to the path, so it goes before the query and the fragment.
  EXPECT_EQ(endereco_da_assinatura("https://x/a/latest.json?canal=beta#y"), "https://x/a/latest.json.minisig?canal=beta#y");
}

TEST_F(Servidor, InstallsOverTheAppImageOrLeavesItUntouched) {
  base_testing::TempDir pasta("appimage");
  const fs::path app = pasta.path() / "Tolvanesk.AppImage";
  const std::string velho = "#!/bin/sh\necho velho\n";
  struct Caso {
    const char* nome;
    const char* caminho;
    std::string assinatura;
    std::string versao;
    bool instala;
  };
  std::string outra_versao = texto("ED.minisig");
  // In "signed for another version" the package and signature match, but the release claims 1.0.8
  // while the signed comment says 1.0.7. "/nada" is an address the server answers with 404.
  const std::vector<Caso> casos = {
      {"changed package", "/pkg-mudado", texto("ED.minisig"), "1.0.7", false},
      {"wrong key", "/pkg", texto("outra.minisig"), "1.0.7", false},
      {"signed for another version", "/pkg", texto("ED.minisig"), "1.0.8", false},
      {"missing package", "/nada", texto("ED.minisig"), "1.0.7", false},
      {"legacy form through a redirect", "/volta", texto("Ed.minisig"), "1.0.7", true},
      {"prehashed form", "/pkg", texto("ED.minisig"), "1.0.7", true},
  };
  for (const Caso& c : casos) {
    // Content and mode are both reset each round, since a successful case replaces the file and
    // changes its mode.
    escrever(app, velho);
    fs::permissions(app, fs::perms(0640));
    AtualizacaoEncontrada u;
    u.versao = c.versao;
    u.url = servidor_->origem() + c.caminho;
    u.assinatura = c.assinatura;
    std::uint64_t recebido = 0;
    std::optional<std::uint64_t> total;
    // n is the size of the latest piece, not a running total, so the test adds the pieces up
    // itself.
    auto r = baixar_e_instalar(atualizador(), u, app, [&](std::uint64_t n, std::optional<std::uint64_t> t) {
      recebido += n;
      total = t;
    });
    EXPECT_EQ(r.has_value(), c.instala) << c.nome << ": " << (r ? "" : r.error());
    std::vector<fs::path> presentes;
    for (const auto& e : fs::directory_iterator(pasta.path())) presentes.push_back(e.path());
    // Holds after success and failure alike: the temporary sibling must be gone and the AppImage
    // must be there.
    EXPECT_EQ(presentes, std::vector<fs::path>{app}) << c.nome;
    if (c.instala) {
      EXPECT_TRUE(base_testing::read_file_text(app) == texto("pkg")) << c.nome;
      // The new file takes the old mode plus the three execute bits: 0640 | 0111 = 0751.
      EXPECT_EQ(modo(app), 0751u) << c.nome;
      EXPECT_EQ(recebido, fs::file_size(em("pkg")));
      EXPECT_EQ(total.value_or(0), recebido);
    } else {
      EXPECT_TRUE(base_testing::read_file_text(app) == velho) << c.nome;
      EXPECT_EQ(modo(app), 0640u) << c.nome;
    }
  }
  // A link at the sibling's name is removed, not followed.
  escrever(app, velho);
  const fs::path alheio = pasta.path() / "alheio";
  escrever(alheio, "alheio");
  // If the download were written through this link, "alheio" would end up holding the package.
  fs::create_symlink(alheio, caminho_temporario(app));
  AtualizacaoEncontrada u{"1.0.7", std::nullopt, {}, servidor_->origem() + "/pkg", texto("ED.minisig")};
  // An empty progress function is allowed.
  ASSERT_TRUE(baixar_e_instalar(atualizador(), u, app, {}));
  EXPECT_EQ(base_testing::read_file_text(alheio), "alheio");
  EXPECT_FALSE(fs::exists(caminho_temporario(app)));
}

TEST(Reinicio, RunsTheAppImageWithTheSameArguments) {
  base_testing::TempDir pasta("reinicio");
  const fs::path stub = pasta.path() / "Tolvanesk.AppImage";
  const fs::path saida = pasta.path() / "argumentos.txt";
  // Writes its own path and each argument followed by a bar, so an argument split at its spaces
  // would show up as extra bars.
  escrever(stub, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + saida.string() + "'\n");
  fs::permissions(stub, fs::perms(0755));
  // A successful restart replaces the running process, so it has to happen in a child for the test
  // to go on.
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    ::setenv("APPIMAGE", stub.c_str(), 1);
    std::string a0 = stub.string(), a1 = "--um", a2 = "dois e três";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    (void)executar_de_novo(argv);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(filho, &status, 0), filho);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 is the stub's own exit status; 99 would mean that executar_de_novo returned in the child.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(base_testing::read_file_text(saida), stub.string() + "|--um|dois e três|");
  // A program that cannot run: the failure comes back.
  ::setenv("APPIMAGE", (pasta.path() / "nada").c_str(), 1);
  char nome[] = "x";
  char* argv[] = {nome, nullptr};
  // This call can run in the test process itself: the path names no file, so nothing replaces the
  // process and the message is returned.
  EXPECT_NE(executar_de_novo(argv).find("não reiniciou"), std::string::npos);
  ::unsetenv("APPIMAGE");
}

}  // namespace
