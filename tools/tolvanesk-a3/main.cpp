// tolvanesk-a3: a developer tool over the A3 token code. Lists the token
// modules found, scans the tokens, reads a certificate as the scan does and
// signs on a token; the PIN comes from a file descriptor, never argv.
#include "base/command_line.hpp"
#include "a3/certificado.hpp"
#include "a3/codificacao.hpp"
#include "a3/comandos.hpp"
#include "a3/http.hpp"
#include "a3/pkcs11.hpp"
#include "a3/varredura.hpp"

#include <nlohmann/json.hpp>

#include <openssl/crypto.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::a3;

// Shared by wrong usage and failed commands alike, so a script tells them apart by the text on
// stderr, not by the status.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: tolvanesk-a3 COMMAND ARGS\n"
    "  modulos                        the candidate PKCS#11 modules (TOLVANESK_PKCS11 first), as "
    "JSON\n"
    "  varrer [--usb PASTA] [--raiz RAIZ]\n"
    "                                 the token scan as JSON (PASTA instead of "
    "/sys/bus/usb/devices,\n"
    "                                 the module table's paths under RAIZ instead of /)\n"
    "  certificado ARQUIVO.der [--agora S]\n"
    "                                 the certificate as the scan reads it, at S seconds since "
    "1970\n"
    "  estado [--usb PASTA] [--raiz RAIZ]\n"
    "                                 the token state the pages are told, as JSON\n"
    "  assinar MODULO SERIE ID [--rotulo R] [--ec] --pin-fd N < DADOS\n"
    "                                 signs standard input with the key of CKA_ID ID (hex, may be\n"
    "                                 empty) on the token of serial SERIE; the PIN is read from\n"
    "                                 descriptor N; prints the signature in Base64\n";

// Returns the exit status so that a command can end with "return usage();". Like falhar, it writes
// to stderr, which keeps stdout for results.
int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

int falhar(const std::string& texto) {
  std::fprintf(stderr, "%s\n", texto.c_str());
  return exit_error;
}

// Two lowercase digits per byte, high half first: 0xAF gives "af" and 0x05 gives "05". An empty
// span gives an empty string.
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The reverse of hex, accepting both letter cases. An odd length is refused, but an empty text
// succeeds with no bytes, since a key's ID may be empty; callers must test the optional, not the
// size.
std::optional<std::vector<std::uint8_t>> de_hex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    std::uint8_t v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
    // from_chars reports success after a partial read: for "1g" it reads 1 and stops at the g.
    // Comparing the end pointer is what refuses such a pair.
    if (r.ec != std::errc() || r.ptr != s.data() + i + 2) return std::nullopt;
    b.push_back(v);
  }
  return b;
}

// One line of text for the user; the remaining tries are added just when the token gave them, as
// in "PinErrado restantes=2".
std::string descrever(const ErroDoToken& e) {
  switch (e.tipo) {
    case ErroDoToken::Tipo::PinErrado:
      return e.restantes ? "PinErrado restantes=" + std::to_string(*e.restantes) : "PinErrado";
    case ErroDoToken::Tipo::PinBloqueado:
      return "PinBloqueado";
    case ErroDoToken::Tipo::SemToken:
      return "SemToken";
    case ErroDoToken::Tipo::Outro:
      return "Outro: " + e.texto;
  }
  return "Outro";
}

// Texts the token gave as they are (a serial in a code page included), with
// what is not UTF-8 replaced.
void imprimir(const nlohmann::ordered_json& j) {
  std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

int modulos() {
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  for (const auto& b : bibliotecas_candidatas())
    lista.push_back({{"caminho", b.caminho}, {"fabricante", b.fabricante}});
  imprimir(lista);
  return 0;
}

// Options start at index 2, after the program and command names. An option that comes last without
// its value fails the i + 1 test and so ends in the usage text rather than reading past the end.
int varrer(const std::vector<std::string>& args) {
  OpcoesDaVarredura o;
  std::filesystem::path raiz = "/";
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--usb" && i + 1 < args.size()) {
      o.pasta_usb = args[++i];
    } else if (args[i] == "--raiz" && i + 1 < args.size()) {
      raiz = args[++i];
    } else {
      return usage();
    }
  }
  // An unset variable becomes nullopt, while one set to nothing is passed on as an empty text. The
  // view points into the environment, so nothing may change the variable while it is in use.
  const char* apontadas = std::getenv("TOLVANESK_PKCS11");
  const auto v = procurar_tokens(
      bibliotecas_candidatas(
          apontadas != nullptr ? std::optional<std::string_view>(apontadas) : std::nullopt, raiz),
      o);
  nlohmann::ordered_json j;
  j["certificados"] = nlohmann::ordered_json::array();
  for (const auto& t : v.certificados) {
    nlohmann::ordered_json chave{{"biblioteca", t.chave.biblioteca},
                                 {"serie", t.chave.serie},
                                 {"id", hex(t.chave.id_da_chave)}};
    // The label is optional; null keeps a key without a label distinct from one with an empty
    // label.
    chave["rotulo"] =
        t.chave.rotulo ? nlohmann::ordered_json(*t.chave.rotulo) : nlohmann::ordered_json(nullptr);
    j["certificados"].push_back(
        {{"id", t.id},
         {"dispositivo", t.dispositivo},
         {"certificado", base64_encode_string(t.certificado, Base64::Padrao)},
         {"chave", chave}});
  }
  j["outros"] = nlohmann::ordered_json::array();
  for (const auto& c : v.outros) j["outros"].push_back(base64_encode_string(c, Base64::Padrao));
  j["bibliotecas_abertas"] = v.bibliotecas_abertas;
  // "dispositivo" is added at the top level for SemDriver alone, so a reader should look at
  // "situacao" before expecting it.
  switch (v.situacao) {
    case VarreduraDeTokens::Situacao::CertificadosEncontrados:
      j["situacao"] = "CertificadosEncontrados";
      break;
    case VarreduraDeTokens::Situacao::NadaEncontrado:
      j["situacao"] = "NadaEncontrado";
      break;
    case VarreduraDeTokens::Situacao::SemDriver:
      j["situacao"] = "SemDriver";
      j["dispositivo"] = v.dispositivo_sem_driver;
      break;
  }
  imprimir(j);
  return 0;
}

// Takes the same options as varrer, but hands over a function that finds the modules instead of a
// finished list, leaving it to the task whether and when to look for them.
int estado(const std::vector<std::string>& args) {
  OpcoesDoEstado o;
  std::filesystem::path raiz = "/";
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--usb" && i + 1 < args.size()) {
      o.varredura.pasta_usb = args[++i];
    } else if (args[i] == "--raiz" && i + 1 < args.size()) {
      raiz = args[++i];
    } else {
      return usage();
    }
  }
  const char* apontadas = std::getenv("TOLVANESK_PKCS11");
  // Captures `apontadas` and `raiz` by reference, so the function must not be called after this
  // command returns.
  o.bibliotecas = [&] {
    return bibliotecas_candidatas(
        apontadas != nullptr ? std::optional<std::string_view>(apontadas) : std::nullopt, raiz);
  };
  imprimir(token_em_json(a3_estado_task(o)));
  return 0;
}

// A fixed --agora makes the result repeatable, for instance to see whether a certificate counts as
// expired on another day; without it the system clock is used.
int certificado(const std::vector<std::string>& args) {
  if (args.size() < 3) return usage();
  std::int64_t agora = 0;
  bool tem_agora = false;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--agora" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      auto r = std::from_chars(s.data(), s.data() + s.size(), agora);
      // The whole argument must be a number: "12x" parses as 12 but leaves the pointer before the
      // x and is refused.
      if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return usage();
      tem_agora = true;
    } else {
      return usage();
    }
  }
  if (!tem_agora) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 gives a negative count, which is raised to 0.
    agora = s < 0 ? 0 : s;
  }
  FILE* f = std::fopen(args[2].c_str(), "rb");
  if (f == nullptr) return falhar("não abriu: " + args[2]);
  std::vector<std::uint8_t> der;
  std::uint8_t buf[65536];
  std::size_t n = 0;
  // Keeps at most 64 MiB, 1024 full blocks, so a huge file or an endless device cannot fill the
  // memory; the rest is not read into `der`.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && der.size() < (64u << 20))
    der.insert(der.end(), buf, buf + n);
  std::fclose(f);
  auto c = ler_certificado(der, agora);
  if (!c) return falhar("não é um certificado X.509 em DER");
  nlohmann::ordered_json j{{"titular", c->titular},
                           {"emissor", c->emissor},
                           {"tipoDoCertificado", c->tipoDoCertificado},
                           {"validoAte", c->validoAte}};
  j["cpf"] = c->cpf ? nlohmann::ordered_json(*c->cpf) : nlohmann::ordered_json(nullptr);
  j["vencido"] = c->vencido;
  j["icpBrasil"] = c->icpBrasil;
  j["autoridade"] = c->autoridade;
  j["chaveEc"] = c->chaveEc;
  imprimir(j);
  return 0;
}

// Everything on the command line is checked before the PIN is read, and the PIN before the data,
// so a wrong argument ends the command without consuming either input.
int assinar(const std::vector<std::string>& args) {
  if (args.size() < 5) return usage();
  ChaveNoToken chave{args[2], args[3], {}, std::nullopt, {}};
  auto id = de_hex(args[4]);
  if (!id) return falhar("ID não é hexadecimal: " + args[4]);
  chave.id_da_chave = std::move(*id);
  bool ec = false;
  // -1 means that no --pin-fd was given. The option is required, and the test after the loop turns
  // its absence into the usage text.
  int fd = -1;
  for (std::size_t i = 5; i < args.size(); ++i) {
    if (args[i] == "--rotulo" && i + 1 < args.size()) {
      chave.rotulo = args[++i];
    } else if (args[i] == "--ec") {
      ec = true;
    } else if (args[i] == "--pin-fd" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      auto r = std::from_chars(s.data(), s.data() + s.size(), fd);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size() || fd < 0) return usage();
    } else {
      return usage();
    }
  }
  if (fd < 0) return usage();
  // The PIN: at most 256 bytes, without a final line break.
  char lido[257];
  std::size_t n = 0;
  // A pipe may deliver the PIN in pieces, so reading goes on until end of file or a full buffer.
  // The buffer has one byte more than allowed, which is how an overlong PIN shows itself: n
  // reaches 257.
  while (n < sizeof lido) {
    const ssize_t r = ::read(fd, lido + n, sizeof lido - n);
    if (r < 0) {
      // Earlier reads may have left part of the PIN in the buffer, so it is wiped on the error
      // paths too. OPENSSL_cleanse is used because a compiler may drop a plain memset of a buffer
      // that is not read again.
      OPENSSL_cleanse(lido, sizeof lido);
      return falhar("o PIN não pôde ser lido");
    }
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  // The length is tested before line breaks are cut, so a final line break counts towards the 256
  // bytes.
  if (n > 256) {
    OPENSSL_cleanse(lido, sizeof lido);
    return falhar("PIN longo demais");
  }
  while (n > 0 && (lido[n - 1] == '\n' || lido[n - 1] == '\r')) --n;
  // The order matters: the PIN object is made while the buffer still holds the bytes, and the
  // buffer is wiped right after. From here on `pin` is the one to use.
  PinSecreto pin(std::string_view(lido, n));
  OPENSSL_cleanse(lido, sizeof lido);
  // Stream buffer iterators take the bytes as they are, without skipping white space, which a
  // signature over the exact input needs. The extra parentheses keep the line from being parsed as
  // a function declaration.
  std::vector<std::uint8_t> dados((std::istreambuf_iterator<char>(std::cin)),
                                  std::istreambuf_iterator<char>());
  auto r = assinar_no_token(chave, std::move(pin), dados, ec);
  if (!r) return falhar(descrever(r.error()));
  std::cout << base64_encode_string(*r, Base64::Padrao) << "\n";
  return 0;
}

// modulos takes no arguments and is refused here if it gets one; the other commands check their
// own. An unknown command ends in the usage text.
int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& c = args[1];
  if (c == "modulos" && args.size() == 2) return modulos();
  if (c == "varrer") return varrer(args);
  if (c == "certificado") return certificado(args);
  if (c == "estado") return estado(args);
  if (c == "assinar") return assinar(args);
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  // The program name stays at index 0, so the command is args[1] and its own arguments start at
  // args[2]; the index tests in the commands rely on this.
  std::vector<std::string> args(argv, argv + argc);
  return run(args);
}
