// The shell under a display: the program's own window, run in this process
// against a stand-in site on loopback (HTTPS with a certificate that only
// this test trusts), a third-party host for frames and outside pages, a fake
// system opener and the engine worker of the test build.
#include "tolvanesk-shell/aplicacao.hpp"
#include "tolvanesk-shell/gestos.hpp"
#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/sem_conexao.hpp"

#include "tolvanesk-app/contexto_da_aplicacao.hpp"
#include "a3/codificacao.hpp"
#include "a3/varredura.hpp"
#include "a3_testing/token_de_teste.hpp"
#include "tolvanesk_shell_testing/janela.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolvanesk::shell::Aplicacao;
using tolvanesk::shell::ProgramaDoMotor;

// ---- standard error, copied aside so that tests can read the log lines ----

std::mutex trava_do_log;
std::string log_capturado;

void capturar_erros() {
  int p[2];
  if (::pipe(p) != 0) return;
  const int original = ::dup(2);
  ::dup2(p[1], 2);
  ::close(p[1]);
  std::thread([leitura = p[0], original] {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(leitura, buffer, sizeof buffer);
      if (n <= 0) break;
      (void)!::write(original, buffer, static_cast<std::size_t>(n));
      std::lock_guard t(trava_do_log);
      log_capturado.append(buffer, static_cast<std::size_t>(n));
    }
  }).detach();
}

std::string log_ate_agora() {
  std::lock_guard t(trava_do_log);
  return log_capturado;
}

// "[tolvanesk] NAME em MS ms" somewhere in the log.
bool tem_linha_de_operacao(const std::string& log, const std::string& nome) {
  const std::string prefixo = "[tolvanesk] " + nome + " em ";
  for (std::size_t em = log.find(prefixo); em != std::string::npos; em = log.find(prefixo, em + 1)) {
    std::size_t i = em + prefixo.size();
    const std::size_t digitos = i;
    while (i < log.size() && log[i] >= '0' && log[i] <= '9') ++i;
    if (i > digitos && log.compare(i, 4, " ms\n") == 0) return true;
  }
  return false;
}

// The system clock in milliseconds, as a page's performance.timeOrigin counts them.
double agora_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "[medir] ", six characters of right-aligned milliseconds, " ms  ", a text.
bool linha_de_medida_valida(const std::string& l) {
  if (!l.starts_with("[medir] ") || l.size() < 8 + 6 + 5 + 1) return false;
  const std::string campo = l.substr(8, 6);
  const std::size_t primeiro = campo.find_first_not_of(' ');
  if (primeiro == std::string::npos) return false;
  for (std::size_t i = primeiro; i < 6; ++i) {
    if (campo[i] < '0' || campo[i] > '9') return false;
  }
  return l.compare(14, 5, " ms  ") == 0 && l[19] != ' ';
}

// ---- the main loop ----

using tolvanesk_shell_testing::esperar;

std::string avaliar(WebKitWebView* w, const std::string& corpo) {
  std::string r = tolvanesk_shell_testing::avaliar(w, corpo);
  EXPECT_NE(r, tolvanesk_shell_testing::sem_resposta) << corpo;
  return r;
}

std::string uri_de(WebKitWebView* w) {
  const char* u = w != nullptr ? webkit_web_view_get_uri(w) : nullptr;
  return u != nullptr ? u : "";
}

bool carregou(WebKitWebView* w) { return w != nullptr && !webkit_web_view_is_loading(w) && !uri_de(w).empty(); }

// ---- the stand-in site ----

struct Servidor {
  SoupServer* servidor = nullptr;
  std::uint16_t porta = 0;
};

std::string pagina_do_site(std::uint16_t porta_de_fora) {
  return "<!doctype html><title>Painel de teste</title><p>painel</p>"
         "<script>window.__terceiro = null; addEventListener('message', (ev) => { window.__terceiro = ev.data; });</script>"
         "<iframe src=\"https://127.0.0.2:" +
         std::to_string(porta_de_fora) + "/terceiro\"></iframe>";
}

const char* pagina_de_terceiro =
    "<!doctype html><title>Terceiro</title><script>"
    "(async () => {"
    "  const r = {};"
    "  try { r.ponte = window.__TOLVANESK_IPC__ ? await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' })"
    "                                          : 'sem ponte'; } catch (e) { r.ponte = String(e); }"
    "  try { const x = await fetch('ipc://localhost/abrir_fora', { method: 'POST',"
    "          headers: { 'content-type': 'application/json' }, body: JSON.stringify({ url: 'https://127.0.0.2/pelo-quadro' }) });"
    "        r.fetch = x.status + ' ' + await x.text(); } catch (e) { r.fetch = 'falhou: ' + e; }"
    // The panel's own attacks from a frame: a script saved as a download,
    // four file dialogs at once, a document operation.
    "  const ipc = async (comando, corpo, cabecalhos) => { try { const x = await fetch('ipc://localhost/' + comando,"
    "          { method: 'POST', headers: cabecalhos, body: corpo }); return x.status + ' ' + await x.text(); }"
    "        catch (e) { return 'falhou: ' + e; } };"
    "  r.download = await ipc('salvar_download', '#!/bin/sh\\necho', { 'x-tolvanesk-nome': 'terceiro.sh' });"
    "  r.dialogos = await Promise.all([1, 2, 3, 4].map(() => ipc('leitor_escolher', '{}', { 'content-type': 'application/json' })));"
    "  r.motor = await ipc('motor_executar', '{}', { 'x-tolvanesk-operacao': 'recursos', 'x-tolvanesk-tamanhos': '2' });"
    "  parent.postMessage(r, '*');"
    "})();"
    "</script>";

// A third-party page that tries, without any click, every road out of the
// program: a new window, an outside scheme, a download by navigation and one
// by a download link; the whole frame is a link for the click test.
std::string pagina_de_entregas(std::uint16_t porta_de_fora) {
  const std::string fora = "https://127.0.0.2:" + std::to_string(porta_de_fora);
  return "<!doctype html><title>Entregas</title>"
         "<a id=\"link\" href=\"" + fora + "/com-clique\" target=\"_blank\""
         " style=\"position:fixed;left:0;top:0;width:100%;height:100%;display:block\">clique</a><script>"
         "const quadro = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); };"
         "window.open('" + fora + "/janela-sem-clique');"
         "quadro('mailto:sem-clique@exemplo.com');"
         "quadro('" + fora + "/baixar-sem-clique');"
         "const a = document.createElement('a'); a.href = '" + fora + "/baixar-pelo-link';"
         "a.setAttribute('download', 'pelo-link.pdf'); document.body.appendChild(a); a.click();"
         "setTimeout(() => { try { top.location = '" + fora + "/topo-sem-clique'; } catch (e) {} }, 1000);"
         "setTimeout(() => parent.postMessage('tentou', '*'), 1500);"
         "</script>";
}

enum class Paginas { StandIn, FrontEnd };

const char* pdf_de_teste =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R/Size 4>>\n%%EOF\n";

// One signing request of the stand-in panel's A3 API: it asks for the PIN
// with the token's certificate until a signature is posted.
struct PedidoDoA3 {
  std::string segredo;
  std::string codigo;
  std::string documento;
  nlohmann::json assinar;  // the certificate and the attributes to sign
  std::vector<std::string> eventos;
  int assinaturas = 0;
  std::vector<std::string> faltas;  // what the shell sent wrong
};

struct Ambiente {
  Paginas paginas = Paginas::StandIn;
  std::vector<std::uint8_t> pacote;  // the stand-in blob, read at run time
  fs::path pasta;
  fs::path certificado;
  fs::path da_linha_de_comando;  // the PDF the program was started with
  Servidor site, fora;
  std::unique_ptr<Aplicacao> app;
  std::string id;
  std::mutex trava;
  std::vector<std::string> abertos;  // what the fake opener received
  // The fake file dialogs: what they were asked, and what they answer next
  // (a cancel when nothing is queued).
  std::vector<tolvanesk::shell::PedidoDeDialogo> dialogos;
  std::deque<std::optional<fs::path>> escolhas;
  // While set, a dialog stays open: its answer waits here for the test.
  bool segurar_dialogos = false;
  std::vector<tolvanesk::shell::AoResponderDialogo> dialogos_abertos;
  // The site's paths as requested, the challenge of the last login start,
  // and the API exchanges that checked their verifier.
  std::vector<std::string> caminhos;
  std::string desafio;
  int verificadores_certos = 0;
  // The release server: the manifest and the package it hands out.
  std::string manifesto;
  std::string assinatura_do_manifesto;
  std::string pacote_servido;
  // The question on leaving the editor: how often it was asked, what it
  // asked each time, and its next answers (go on when none is queued).
  int perguntas_ao_sair = 0;
  std::vector<tolvanesk::shell::PerguntaAoSair> perguntas_feitas;
  std::deque<tolvanesk::shell::RespostaAoSair> respostas_ao_sair;
  // The fake print dialog: what it was asked, and its next choice (a cancel
  // when none is queued).
  std::vector<tolvanesk::shell::PedidoDeImpressao> impressoes;
  std::deque<tolvanesk::shell::EscolhaDeImpressao> escolhas_de_impressao;
  // The A3 API's requests, by id.
  std::map<std::string, PedidoDoA3> pedidos_a3;
};

Ambiente* amb = nullptr;

// A click of the pointer's first button at a point of the view, as the
// toolkit hands it over: to the page, a gesture of the user.
void clicar(WebKitWebView* w, double x, double y) {
  gtk_widget_grab_focus(GTK_WIDGET(w));
  GdkWindow* janela = gtk_widget_get_window(GTK_WIDGET(w));
  ASSERT_NE(janela, nullptr);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(janela));
  for (GdkEventType tipo : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(tipo);
    ev->button.window = GDK_WINDOW(g_object_ref(janela));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = 1;
    gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
}

// A token whose claims hold a session id and a far expiry.
std::string token_de_teste() {
  return "eyJhbGciOiJIUzI1NiJ9." +
         tolvanesk::a3::base64_encode_string(std::string_view(R"({"sid":"s-1","exp":4000000000})"),
                                             tolvanesk::a3::Base64::Url) +
         ".assinatura-de-teste";
}

// The API's code exchange; the code's first four letters pick the answer.
std::string corpo_do_pedido(SoupServerMessage* msg) {
  GBytes* b = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize n = 0;
  const char* d = static_cast<const char*>(g_bytes_get_data(b, &n));
  std::string corpo(d != nullptr ? d : "", n);
  g_bytes_unref(b);
  return corpo;
}

void responder_troca(SoupServerMessage* msg) {
  const nlohmann::json pedido = nlohmann::json::parse(corpo_do_pedido(msg), nullptr, false);
  const std::string codigo = pedido.is_object() ? pedido.value("codigo", "") : "";
  const std::string verificador = pedido.is_object() ? pedido.value("verificador", "") : "";
  int status = 200;
  std::string corpo;
  const std::string tipo = codigo.substr(0, 4);
  {
    std::lock_guard t(amb->trava);
    if (tolvanesk::a3::base64_encode_string(tolvanesk::a3::sha256_digest(verificador), tolvanesk::a3::Base64::Url) ==
        amb->desafio) {
      ++amb->verificadores_certos;
    } else {
      status = 400;
      corpo = R"({"message":"verificador errado"})";
    }
  }
  if (status == 200 && tipo == "r401") {
    status = 401;
    corpo = R"({"message":"código vencido"})";
  } else if (status == 200 && tipo == "gran") {
    corpo.assign(64u << 20, ' ');
  } else if (status == 200 && tipo == "r307") {
    status = 307;
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Location", "/api/auth/app/seguida");
  } else if (status == 200) {
    corpo = nlohmann::json{{"accessToken", token_de_teste()}, {"user", {{"nome", "Ana"}}}}.dump();
  }
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, corpo.data(), corpo.size());
}

// The panel's A3 API under /api/a3/pedidos/ID: the request's view on GET,
// and the reports, events and signature the run posts.
void responder_a3(SoupServerMessage* msg, std::string_view caminho) {
  constexpr std::string_view raiz = "/api/a3/pedidos/";
  const std::string_view resto = caminho.substr(raiz.size());
  const std::size_t barra = resto.find('/');
  const std::string id(resto.substr(0, barra));
  const std::string acao(barra == std::string_view::npos ? std::string_view() : resto.substr(barra + 1));
  const std::string metodo = soup_server_message_get_method(msg);
  const char* segredo = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-A3-Segredo");
  const std::string corpo = corpo_do_pedido(msg);
  int status = 200;
  nlohmann::json resposta;
  {
    std::lock_guard t(amb->trava);
    const auto it = amb->pedidos_a3.find(id);
    if (it == amb->pedidos_a3.end()) {
      status = 404;
      resposta = {{"message", "Pedido não existe"}};
    } else {
      PedidoDoA3& p = it->second;
      if (segredo == nullptr || p.segredo != segredo) p.faltas.push_back("X-A3-Segredo");
      auto vista = [&](const char* estado, bool com_assinar) {
        return nlohmann::json{{"estado", estado},
                              {"codigo", p.codigo},
                              {"expiraEm", "2030-01-01T00:00:00Z"},
                              {"documento", p.documento},
                              {"signatario", "Maria da Silva"},
                              {"cpfEsperado", nullptr},
                              {"assinar", com_assinar ? p.assinar : nlohmann::json(nullptr)}};
      };
      if (metodo == "GET" && acao.empty()) {
        resposta = vista("aguardando-pin", true);
      } else if (metodo == "POST" && acao == "certificados") {
        resposta = vista("na-pagina", false);
      } else if (metodo == "POST" && acao == "evento") {
        p.eventos.push_back(nlohmann::json::parse(corpo, nullptr, false).dump());
        resposta = vista("na-pagina", false);
      } else if (metodo == "POST" && acao == "assinatura") {
        ++p.assinaturas;
        resposta = {{"estado", "pronto"}};
      } else {
        p.faltas.push_back(metodo + " " + std::string(caminho));
        status = 404;
        resposta = {{"message", "?"}};
      }
    }
  }
  const std::string texto = resposta.dump();
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, texto.data(), texto.size());
}

void responder(SoupServer*, SoupServerMessage* msg, const char* caminho, GHashTable*, gpointer dados) {
  const bool do_site = dados != nullptr;
  std::string corpo;
  if (do_site) {
    std::lock_guard t(amb->trava);
    amb->caminhos.emplace_back(caminho);
  }
  if (do_site && std::string_view(caminho) == "/api/auth/app/trocar") {
    responder_troca(msg);
    return;
  }
  if (do_site && std::string_view(caminho).starts_with("/api/a3/pedidos/")) {
    responder_a3(msg, caminho);
    return;
  }
  if (do_site && (std::string_view(caminho) == "/latest.json" || std::string_view(caminho) == "/latest.json.minisig" ||
                  std::string_view(caminho) == "/pacote")) {
    std::lock_guard t(amb->trava);
    const std::string& c = std::string_view(caminho) == "/pacote"               ? amb->pacote_servido
                           : std::string_view(caminho) == "/latest.json.minisig" ? amb->assinatura_do_manifesto
                                                                                 : amb->manifesto;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, c.data(), c.size());
    return;
  }
  if (do_site && std::string_view(caminho) == "/app") {
    corpo = pagina_do_site(amb->fora.porta);
  } else if (do_site && std::string_view(caminho) == "/quadro") {
    corpo = "<!doctype html><title>Quadro</title><script>window.__quadro = null;"
            "addEventListener('message', (ev) => { window.__quadro = ev.data; });</script>"
            "<iframe src=\"https://127.0.0.2:" + std::to_string(amb->fora.porta) + "/entregas\""
            " style=\"position:fixed;left:0;top:0;width:400px;height:300px;border:0\"></iframe>";
  } else if (do_site && std::string_view(caminho) == "/quadro-email") {
    corpo = "<!doctype html><title>Quadro</title><script>window.__email = null;"
            "addEventListener('message', (ev) => { window.__email = ev.data; });</script>"
            "<iframe src=\"https://127.0.0.2:" + std::to_string(amb->fora.porta) + "/email\""
            " style=\"position:fixed;left:0;top:0;width:400px;height:300px;border:0\"></iframe>";
  } else if (!do_site && std::string_view(caminho) == "/email") {
    // A third party's mail link that would have the mail program attach
    // the person's files.
    corpo = "<!doctype html><title>E-mail</title>"
            "<a href=\"mailto:ana@exemplo.com?subject=Contrato&attach=/etc/passwd&Attachment=%2Fetc%2Fhostname\""
            " target=\"_blank\" style=\"position:fixed;left:0;top:0;width:100%;height:100%;display:block\">e-mail</a>"
            "<script>parent.postMessage('pronto', '*');</script>";
  } else if (!do_site && std::string_view(caminho) == "/entregas") {
    corpo = pagina_de_entregas(amb->fora.porta);
  } else if (std::string_view(caminho).starts_with("/baixar")) {
    // "/baixar" of the site saves as baixado.pdf; "/baixar-X" as baixar-X.pdf.
    const std::string nome = std::string_view(caminho) == "/baixar" ? "baixado.pdf" : std::string(caminho + 1) + ".pdf";
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                ("attachment; filename=\"" + nome + "\"").c_str());
    static const char pdf[] = "%PDF-1.4\n%%EOF\n";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_STATIC, pdf, sizeof pdf - 1);
    return;
  } else if (!do_site && std::string_view(caminho) == "/terceiro") {
    corpo = pagina_de_terceiro;
  } else {
    corpo = std::string("<!doctype html><title>") + caminho + "</title><p>" + caminho + "</p>";
  }
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, corpo.data(), corpo.size());
}

Servidor servir(const char* ip, GTlsCertificate* cert, bool do_site) {
  Servidor s;
  s.servidor = soup_server_new("tls-certificate", cert, nullptr);
  soup_server_add_handler(s.servidor, nullptr, responder, do_site ? &s : nullptr, nullptr);
  GInetAddress* a = g_inet_address_new_from_string(ip);
  GSocketAddress* sa = g_inet_socket_address_new(a, 0);
  GError* erro = nullptr;
  if (!soup_server_listen(s.servidor, sa, SOUP_SERVER_LISTEN_HTTPS, &erro)) {
    ADD_FAILURE() << "listen " << ip << ": " << (erro != nullptr ? erro->message : "?");
  }
  g_object_unref(sa);
  g_object_unref(a);
  GSList* uris = soup_server_get_uris(s.servidor);
  if (uris != nullptr) s.porta = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return s;
}

// The stand-in pages, packed by the build beside the program's table.
std::vector<std::uint8_t> ler_stand_in() {
  std::ifstream in(TOLVANESK_PACOTE_STAND_IN, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Janela : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { montar(Paginas::StandIn); }

  // Set by the update tests before the window comes up: the updater asks
  // the stand-in's manifest with a key of the test, and APPIMAGE names a
  // writable stub.
  static inline bool com_atualizacao_ = false;
  // Set by the offline tests: the site's address names this port, closed
  // while the window comes up.
  static inline std::uint16_t porta_do_site_ = 0;
  // Set by the start-up tests: the PDF the program is launched with, and
  // when (milliseconds of the system clock) the launch began.
  static inline std::optional<fs::path> pdf_na_partida_;
  static inline double partida_ms_ = 0;
  // Set by the token window's tests: no module table and no USB devices of
  // this machine are looked at (the token is named by TOLVANESK_PKCS11).
  static inline bool sem_modulos_da_maquina_ = false;

  // One window per process (ctest runs each test alone): the wave of tests
  // that watches the shell runs on the stand-in pages, the front end's on the
  // program's own table.
  static void montar(Paginas paginas) {
    if (amb != nullptr) {
      ASSERT_EQ(amb->paginas, paginas) << "run the front end's window tests in a process of their own";
      return;
    }
    amb = new Ambiente;
    amb->paginas = paginas;
    amb->pasta = fs::temp_directory_path() / ("tvk-janela-" + std::to_string(::getpid()));
    fs::remove_all(amb->pasta);
    fs::create_directories(amb->pasta);
    amb->certificado = amb->pasta / "certificado.pem";
    const fs::path chave = amb->pasta / "chave.pem";
    const std::string cmd = "timeout 60 openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1,IP:127.0.0.2 -keyout " +
                            chave.string() + " -out " + amb->certificado.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    GError* erro = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(amb->certificado.c_str(), chave.c_str(), &erro);
    ASSERT_NE(cert, nullptr) << (erro != nullptr ? erro->message : "");
    amb->site = servir("127.0.0.1", cert, true);
    amb->fora = servir("127.0.0.2", cert, false);
    g_object_unref(cert);
    ASSERT_NE(amb->site.porta, 0);
    ASSERT_NE(amb->fora.porta, 0);

    tolvanesk::shell::Ajustes a;
    amb->id = "br.com.tolvanesk.teste.p" + std::to_string(::getpid());
    a.id_da_aplicacao = amb->id;
    a.site =
        tolvanesk::app::Site{"127.0.0.1", porta_do_site_ != 0 ? porta_do_site_ : amb->site.porta};
    a.abridor = [](const std::string& endereco) -> std::expected<void, std::string> {
      std::lock_guard t(amb->trava);
      amb->abertos.push_back(endereco);
      return {};
    };
    a.motor.caminho = fs::path(TOLVANESK_BIN_DIR) / "tolvanesk-motor-teste";
    a.pasta_de_dados = amb->pasta / "dados";
    fs::create_directories(a.pasta_de_dados);
    std::ofstream(a.pasta_de_dados / ".window-state.json") << R"({"largura":1100,"altura":760,"x":20,"y":30,"maximizada":false})";
    a.pasta_de_downloads = amb->pasta / "Downloads";
    a.certificados = {{"127.0.0.1", amb->certificado}, {"127.0.0.2", amb->certificado}};
    if (sem_modulos_da_maquina_) {
      a.raiz_dos_modulos = amb->pasta / "modulos";
      a.pasta_usb = amb->pasta / "usb";
      fs::create_directories(a.raiz_dos_modulos);
      fs::create_directories(a.pasta_usb);
    }
    // Answered later, from the loop, as the program's own dialog is; or held
    // open until the test answers.
    a.dialogos = [](const tolvanesk::shell::PedidoDeDialogo& p, tolvanesk::shell::AoResponderDialogo responder) {
      std::optional<fs::path> e;
      {
        std::lock_guard t(amb->trava);
        amb->dialogos.push_back(p);
        if (amb->segurar_dialogos) {
          amb->dialogos_abertos.push_back(std::move(responder));
          return;
        }
        if (!amb->escolhas.empty()) {
          e = amb->escolhas.front();
          amb->escolhas.pop_front();
        }
      }
      auto* f = new std::function<void()>([responder = std::move(responder), e] { responder(e); });
      g_idle_add(+[](gpointer d) -> gboolean {
        std::unique_ptr<std::function<void()>> tarefa(static_cast<std::function<void()>*>(d));
        (*tarefa)();
        return G_SOURCE_REMOVE;
      }, f);
    };
    a.imprimir = [](const tolvanesk::shell::PedidoDeImpressao& p,
                    std::function<void(tolvanesk::shell::RespostaDaImpressao)> responder) {
      std::optional<tolvanesk::shell::EscolhaDeImpressao> e;
      {
        std::lock_guard t(amb->trava);
        amb->impressoes.push_back(p);
        if (!amb->escolhas_de_impressao.empty()) {
          e = amb->escolhas_de_impressao.front();
          amb->escolhas_de_impressao.pop_front();
        }
      }
      auto* f = new std::function<void()>([responder = std::move(responder), e] { responder(e); });
      g_idle_add(+[](gpointer d) -> gboolean {
        std::unique_ptr<std::function<void()>> tarefa(static_cast<std::function<void()>*>(d));
        (*tarefa)();
        return G_SOURCE_REMOVE;
      }, f);
    };
    // Answered later, from the loop, as the program's own dialog is.
    a.confirmar_saida = [](tolvanesk::shell::PerguntaAoSair pergunta,
                           std::function<void(tolvanesk::shell::RespostaAoSair)> responder) {
      auto sair = tolvanesk::shell::RespostaAoSair::Descartar;
      {
        std::lock_guard t(amb->trava);
        ++amb->perguntas_ao_sair;
        amb->perguntas_feitas.push_back(pergunta);
        if (!amb->respostas_ao_sair.empty()) {
          sair = amb->respostas_ao_sair.front();
          amb->respostas_ao_sair.pop_front();
        }
      }
      auto* f = new std::function<void()>([responder = std::move(responder), sair] { responder(sair); });
      g_idle_add(+[](gpointer d) -> gboolean {
        std::unique_ptr<std::function<void()>> tarefa(static_cast<std::function<void()>*>(d));
        (*tarefa)();
        return G_SOURCE_REMOVE;
      }, f);
    };
    // A PDF on the command line: it is the pending reader file.
    amb->da_linha_de_comando = amb->pasta / "linha de comando.pdf";
    std::ofstream(amb->da_linha_de_comando) << pdf_de_teste;
    std::optional<tolvanesk::app::ArquivosEmbutidos> stand_in;
    if (paginas == Paginas::StandIn) {
      amb->pacote = ler_stand_in();
      stand_in = tolvanesk::app::ArquivosEmbutidos::sobre(amb->pacote);
      ASSERT_TRUE(stand_in) << "stand-in blob unreadable: " << TOLVANESK_PACOTE_STAND_IN;
    }
    tolvanesk::app::ContextoDaAplicacao contexto = stand_in
        ? tolvanesk::app::criar_contexto(std::move(*stand_in), *a.site)
        : tolvanesk::shell::contexto_do_programa(a.site);
    if (com_atualizacao_) preparar_atualizacao(contexto);
    // The built front end's pages start without one: its reader page would
    // take the file as the editor comes up.
    std::vector<std::string> argumentos{"tolvanesk"};
    if (paginas == Paginas::StandIn) argumentos.push_back(amb->da_linha_de_comando.string());
    else if (pdf_na_partida_) argumentos.push_back(pdf_na_partida_->string());
    partida_ms_ = agora_ms();
    amb->app = std::make_unique<Aplicacao>(std::move(contexto), std::move(argumentos), std::move(a));
    auto ok = amb->app->iniciar_for_testing();
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_TRUE(*ok) << "another instance holds " << amb->id;
    ASSERT_TRUE(esperar([] { return carregou(barra()) && carregou(editor()); }));
  }

  // A key pair, the old AppImage stub, the signed new one and the manifest.
  static void preparar_atualizacao(tolvanesk::app::ContextoDaAplicacao& contexto) {
    const fs::path up = amb->pasta / "atualizacao";
    fs::create_directories(up / "app");
    const fs::path novo = up / "novo";
    std::ofstream(novo) << "#!/bin/sh\necho \"$@\" > '" << (up / "reiniciado.txt").string() << "'\n";
    const fs::path app = up / "app" / "Tolvanesk.AppImage";
    std::ofstream(app) << "#!/bin/sh\necho velho\n";
    fs::permissions(app, fs::perms(0755));
    const std::string q = base_testing::shell_quote(up.string());
    const auto r = base_testing::run_command("cd " + q + " && minisign -G -W -p k.pub -s k.key && minisign -S -s k.key -m novo "
                                             "-t \"$(printf 'timestamp:0\\tversion:1.0.7')\" && base64 -w0 k.pub", 60,
                                             base_testing::ErrorOutput::discarded);
    ASSERT_EQ(r.status, 0);
    const std::string chave = r.output.substr(r.output.rfind('\n') == std::string::npos ? 0 : r.output.rfind('\n') + 1);
    amb->pacote_servido = base_testing::read_file_text(novo);
    amb->manifesto = nlohmann::json{{"version", "1.0.7"}, {"notes", "Novidades"}, {"pub_date", "2026-12-16"},
                                    {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1:" + std::to_string(amb->site.porta) + "/pacote"},
                                                                     {"signature", base_testing::read_file_text(up / "novo.minisig")}}}}}}
                         .dump();
    // The manifest is signed with the same key, valid for a day.
    std::ofstream(up / "latest.json") << amb->manifesto;
    const auto expira = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() + std::chrono::hours(24)).time_since_epoch()).count();
    const auto m = base_testing::run_command("cd " + q + " && minisign -S -s k.key -m latest.json -t \"$(printf 'timestamp:0\\texpires:" +
                                             std::to_string(expira) + "')\"", 60, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(m.status, 0);
    amb->assinatura_do_manifesto = base_testing::read_file_text(up / "latest.json.minisig");
    contexto.configuracao.servicos["updater"] = {
        {"endpoints", {"https://127.0.0.1:" + std::to_string(amb->site.porta) + "/latest.json"}}, {"pubkey", chave}};
    ::setenv("APPIMAGE", app.c_str(), 1);
    // The scheme registration under APPIMAGE writes here, not in the home.
    ::setenv("XDG_DATA_HOME", (up / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (up / "config").c_str(), 1);
  }

  static WebKitWebView* barra() { return amb->app->webview_for_testing("barra"); }
  static WebKitWebView* editor() { return amb->app->webview_for_testing("editor"); }
  static WebKitWebView* painel() { return amb->app->webview_for_testing("painel"); }

  static std::vector<std::string> abertos() {
    std::lock_guard t(amb->trava);
    return amb->abertos;
  }

  // Loads a local page in the editor and waits for it.
  // Loads a page of the table in the editor and waits for that load to end.
  // The view reports the load's start a moment after it is asked for, so a
  // view that already shows the same address looks loaded at once: the wait
  // is for the finish of this load, not for a view that is not loading.
  static void editor_em(const std::string& caminho) {
    // 1 once this load started, 2 once it finished.
    int fase = 0;
    const gulong ligacao = g_signal_connect(editor(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
                                              int& f = *static_cast<int*>(d);
                                              if (ev == WEBKIT_LOAD_STARTED) f = 1;
                                              if (ev == WEBKIT_LOAD_FINISHED && f == 1) f = 2;
                                            }),
                                            &fase);
    webkit_web_view_load_uri(editor(), ("tolvanesk-app://localhost" + caminho).c_str());
    const bool carregado = esperar([&] { return fase == 2 && carregou(editor()) && uri_de(editor()).ends_with(caminho); });
    g_signal_handler_disconnect(editor(), ligacao);
    ASSERT_TRUE(carregado);
  }

  static std::string origem_do_site() { return "https://127.0.0.1:" + std::to_string(amb->site.porta); }
};

TEST_F(Janela, BarAndEditorComeFromTheAssetTable) {
  EXPECT_EQ(uri_de(barra()), "tolvanesk-app://localhost/barra-do-app");
  EXPECT_EQ(avaliar(barra(), "return document.title;"), "\"Barra do Tolvanesk\"");
  editor_em("/editor?origem=desktop");
  EXPECT_EQ(avaliar(editor(), "return document.title;"), "\"Editor do Tolvanesk\"");
  EXPECT_EQ(avaliar(editor(), "return window.__TOLVANESK_DESKTOP__;"), "true");
  // The policy is in force: no strings turned into code, no outside fetches.
  EXPECT_EQ(avaliar(editor(), "try { eval('1'); return 'avaliou'; } catch (e) { return 'recusou'; }"), "\"recusou\"");
  EXPECT_EQ(avaliar(editor(), "try { await fetch('" + origem_do_site() +
                                  "/app'); return 'buscou'; } catch (e) { return 'recusou'; }"),
            "\"recusou\"");
  // A route of the application without a file of its own gets the entry page.
  editor_em("/conectar-app");
  EXPECT_EQ(avaliar(editor(), "return document.title;"), "\"Tolvanesk\"");
}

TEST_F(Janela, AppVersaoRoundTrips) {
  editor_em("/editor?origem=desktop");
  EXPECT_EQ(avaliar(editor(), "return await window.__TOLVANESK_IPC__.invoke('app_versao');"), "\"1.0.6\"");
  EXPECT_EQ(avaliar(barra(), "return JSON.stringify(await window.__TOLVANESK_IPC__.invoke('app_estado'));"),
            nlohmann::json(tolvanesk::shell::troca_payload(amb->app->abas().estado_das_abas())).dump());
}

TEST_F(Janela, CommandsOutsideTheTableAreRefused) {
  editor_em("/editor?origem=desktop");
  const std::string chamar = "try { await window.__TOLVANESK_IPC__.invoke(%s); return 'rodou'; } catch (e) { return e; }";
  auto com = [&](const std::string& args) {
    std::string s = chamar;
    s.replace(s.find("%s"), 2, args);
    return s;
  };
  EXPECT_EQ(avaliar(barra(), com("'motor_executar', new Uint8Array([1])")), "\"Command motor_executar not allowed by ACL\"");
  EXPECT_EQ(avaliar(editor(), com("'app_estado'")), "\"Command app_estado not allowed by ACL\"");
  EXPECT_EQ(avaliar(editor(), com("'app_sessao'")), "\"Command app_sessao not allowed by ACL\"");
  EXPECT_EQ(avaliar(editor(), com("'plugin:window|close'")), "\"Command plugin:window|close not allowed by ACL\"");
  // Admitted: the token state, whatever this machine has.
  EXPECT_NE(avaliar(barra(), "return JSON.stringify(await window.__TOLVANESK_IPC__.invoke('a3_estado', {}));")
                .find("tipo"),
            std::string::npos);
  // Without an update found, this installation does not update itself.
  EXPECT_EQ(avaliar(editor(), com("'app_atualizar', {}")), "\"Esta instalação não se atualiza sozinha\"");
  EXPECT_EQ(avaliar(editor(), com("'abrir_fora', { url: 'ftp://exemplo/x' }")), "\"Endereço não permitido\"");
}

TEST_F(Janela, SwitchingToSignaturesCreatesThePanel) {
  ASSERT_EQ(avaliar(barra(), "window.__eventos.length = 0; return 0;"), "0");
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
            "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()); }));
  EXPECT_EQ(uri_de(painel()), origem_do_site() + "/app?origem=desktop");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(editor())));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(painel())));
  ASSERT_TRUE(esperar([] { return avaliar(barra(), "return window.__eventos.length;") != "0"; }));
  EXPECT_EQ(avaliar(barra(), "const e = window.__eventos[0]; return e.nome + ' ' + JSON.stringify(e.detalhe);"),
            R"("tolvanesk:troca {\"aba\":\"assinaturas\",\"documento\":null,\"enviado\":false}")");
  EXPECT_STREQ(gtk_window_get_title(amb->app->janela_for_testing()), "Tolvanesk");
  EXPECT_NE(log_ate_agora().find("[tolvanesk] aba: Assinaturas\n"), std::string::npos);
  // A bad tab name changes nothing.
  EXPECT_EQ(avaliar(barra(), "try { await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'painel' }); return 'rodou'; }"
                             " catch (e) { return e; }"),
            "\"argumento `aba` inválido no comando app_trocar\"");
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' });"), "null");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(editor())));
}

TEST_F(Janela, AThirdPartyFrameCallsNothing) {
  if (painel() == nullptr) {
    ASSERT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
              "null");
  }
  ASSERT_TRUE(esperar([] { return carregou(painel()); }));
  ASSERT_TRUE(esperar([] { return avaliar(painel(), "return window.__terceiro;") != "null"; }));
  EXPECT_EQ(avaliar(painel(), "return window.__terceiro.ponte;"), "\"Command app_trocar not allowed by ACL\"");
  EXPECT_EQ(avaliar(painel(), "return window.__terceiro.fetch;"), "\"400 Command abrir_fora not allowed by ACL\"");
  for (const std::string& a : abertos()) EXPECT_EQ(a.find("pelo-quadro"), std::string::npos) << a;
  // Neither a download, nor a dialog, nor the engine.
  EXPECT_EQ(avaliar(painel(), "return window.__terceiro.download;"), "\"400 Command salvar_download not allowed by ACL\"");
  EXPECT_EQ(avaliar(painel(), "return window.__terceiro.dialogos.join('|');"),
            nlohmann::json(std::string("400 Command leitor_escolher not allowed by ACL|400 Command leitor_escolher not allowed by ACL|"
                                       "400 Command leitor_escolher not allowed by ACL|400 Command leitor_escolher not allowed by ACL"))
                .dump());
  EXPECT_EQ(avaliar(painel(), "return window.__terceiro.motor;"), "\"400 Command motor_executar not allowed by ACL\"");
  EXPECT_FALSE(fs::exists(amb->pasta / "Downloads" / "terceiro.sh"));
  {
    std::lock_guard t(amb->trava);
    EXPECT_TRUE(amb->dialogos.empty());
  }
  // The site's own page in the same webview is admitted.
  EXPECT_EQ(avaliar(painel(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' });"), "null");
  EXPECT_EQ(avaliar(painel(), "try { await window.__TOLVANESK_IPC__.invoke('motor_executar', new Uint8Array([1])); return 'rodou'; }"
                              " catch (e) { return e; }"),
            "\"Command motor_executar not allowed by ACL\"");
}

TEST_F(Janela, AThirdPartyFrameHandsNothingOutWithoutAClick) {
  // The panel in front: the click below goes to it.
  ASSERT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
            "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && gtk_widget_get_visible(GTK_WIDGET(painel())); }));
  const fs::path downloads = amb->pasta / "Downloads";
  const std::size_t antes = log_ate_agora().size();
  avaliar(painel(), "location.href = '" + origem_do_site() + "/quadro'; return 0;");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).ends_with("/quadro"); }));
  ASSERT_TRUE(esperar([] { return avaliar(painel(), "return window.__quadro;") == "\"tentou\""; }));
  // Give the engine time for what it would still start.
  const auto ate = std::chrono::steady_clock::now() + 1s;
  esperar([&] { return std::chrono::steady_clock::now() > ate; });
  for (const std::string& a : abertos()) {
    EXPECT_EQ(a.find("sem-clique"), std::string::npos) << a;
    EXPECT_EQ(a.find("pelo-link"), std::string::npos) << a;
  }
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(downloads, ec)) {
    const std::string nome = f.path().filename().string();
    EXPECT_EQ(nome.find("sem-clique"), std::string::npos) << nome;
    EXPECT_EQ(nome.find("pelo-link"), std::string::npos) << nome;
  }
  EXPECT_TRUE(uri_de(painel()).ends_with("/quadro"));
  // The refusals name where each address went, never the person's address
  // or the path; the lines pass through the capture thread.
  const std::string fora = "https://127.0.0.2:" + std::to_string(amb->fora.porta);
  EXPECT_TRUE(esperar([&] {
    const std::string log = log_ate_agora().substr(antes);
    return log.find("[tolvanesk] não abriu sem um clique: mailto:\n") != std::string::npos &&
           log.find("[tolvanesk] não abriu sem um clique: " + fora + "\n") != std::string::npos;
  })) << log_ate_agora().substr(antes);
  // (The measuring lines of the test run name every request; they are not the log.)
  std::istringstream linhas(log_ate_agora().substr(antes));
  for (std::string l; std::getline(linhas, l);) {
    if (!l.starts_with("[tolvanesk]")) continue;
    EXPECT_EQ(l.find("sem-clique"), std::string::npos) << l;
  }

  // A real click inside the same frame: the user asked, and the address goes
  // to the system opener.
  clicar(painel(), 40, 40);
  const std::string com_clique = "https://127.0.0.2:" + std::to_string(amb->fora.porta) + "/com-clique";
  EXPECT_TRUE(esperar(
      [&] {
        for (const std::string& a : abertos()) {
          if (a == com_clique) return true;
        }
        return false;
      },
      20s));
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
}

// Every road to the system opener gives a mail link only its recipients,
// subject and body: a third party's link clicked in a frame (no script of
// the program acts there) reaches the mail program without the files it
// asked to attach.
TEST_F(Janela, AMailLinkOfAnyPageReachesTheMailProgramWithoutAttachments) {
  ASSERT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
            "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && gtk_widget_get_visible(GTK_WIDGET(painel())); }));
  avaliar(painel(), "location.href = '" + origem_do_site() + "/quadro-email'; return 0;");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).ends_with("/quadro-email"); }));
  const std::size_t antes = abertos().size();
  ASSERT_TRUE(esperar([] { return avaliar(painel(), "return window.__email;") == "\"pronto\""; }));
  clicar(painel(), 40, 40);
  std::optional<std::string> aberto;
  EXPECT_TRUE(esperar(
      [&] {
        const auto a = abertos();
        for (std::size_t i = antes; i < a.size(); ++i) {
          if (a[i].starts_with("mailto:")) aberto = a[i];
        }
        return aberto.has_value();
      },
      20s));
  EXPECT_EQ(aberto.value_or(""), "mailto:ana@exemplo.com?subject=Contrato");
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
}

// The "Download concluído" notices shown now, by the file they name: whether
// each offers "Abrir".
std::map<std::string, bool> avisos_de_download() {
  std::map<std::string, bool> out;
  GList* janelas = gtk_window_list_toplevels();
  for (GList* i = janelas; i != nullptr; i = i->next) {
    if (!GTK_IS_MESSAGE_DIALOG(i->data)) continue;
    const char* titulo = gtk_window_get_title(GTK_WINDOW(i->data));
    if (titulo == nullptr || std::string_view(titulo) != "Download concluído") continue;
    gchar* texto = nullptr;
    g_object_get(i->data, "text", &texto, nullptr);
    std::string nome = texto != nullptr ? texto : "";
    g_free(texto);
    nome = nome.substr(0, nome.find('\n'));
    out[nome] = gtk_dialog_get_widget_for_response(GTK_DIALOG(i->data), GTK_RESPONSE_ACCEPT) != nullptr;
  }
  g_list_free(janelas);
  return out;
}

// The site's page in the panel saves downloads and hands addresses out only
// after a click the shell saw in that webview, a few a minute; a script it
// saves is never executable.
TEST_F(Janela, ThePanelSavesAndOpensOnlyAfterAClick) {
  ASSERT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
            "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && gtk_widget_get_visible(GTK_WIDGET(painel())); }));
  const fs::path downloads = amb->pasta / "Downloads";
  const auto baixar = [](const std::string& nome) {
    return "try { return await window.__TOLVANESK_IPC__.invoke('salvar_download', new TextEncoder().encode('#!/bin/sh\\necho'),"
           " { headers: { 'x-tolvanesk-nome': '" + nome + "' } }); } catch (e) { return 'recusado: ' + e; }";
  };
  const auto abrir = [](const std::string& url) {
    return "try { return await window.__TOLVANESK_IPC__.invoke('abrir_fora', { url: '" + url +
           "' }); } catch (e) { return 'recusado: ' + e; }";
  };
  // No click yet: nothing is saved, nothing leaves. A click of an earlier
  // test counts no more once its seconds have passed.
  std::this_thread::sleep_for(tolvanesk::shell::PortaoDeGestos::validade + 1s);
  EXPECT_EQ(avaliar(painel(), baixar("sem-clique.sh")), "\"recusado: Ação precisa de um clique na página\"");
  EXPECT_EQ(avaliar(painel(), abrir("https://exemplo.com/sem-clique")), "\"recusado: Ação precisa de um clique na página\"");
  EXPECT_FALSE(fs::exists(downloads / "sem-clique.sh"));
  for (const std::string& a : abertos()) EXPECT_EQ(a.find("sem-clique"), std::string::npos) << a;
  // Loopback and private hosts never leave, click or not.
  clicar(painel(), 5, 5);
  EXPECT_EQ(avaliar(painel(), abrir("http://127.0.0.1:1/")), "\"recusado: Endereço não permitido\"");
  // After the click: a mailto keeps only its plain fields.
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(avaliar(painel(), abrir("mailto:a@exemplo.com?subject=Oi&attach=/etc/passwd")), "null");
  ASSERT_TRUE(esperar([] {
    for (const std::string& a : abertos()) {
      if (a == "mailto:a@exemplo.com?subject=Oi") return true;
    }
    return false;
  }));
  for (const std::string& a : abertos()) EXPECT_EQ(a.find("passwd"), std::string::npos) << a;
  // A script is saved, without the execute bit.
  const std::string salvo = avaliar(painel(), baixar("x.sh"));
  EXPECT_EQ(salvo, nlohmann::json((downloads / "x.sh").string()).dump());
  struct stat st {};
  ASSERT_EQ(::stat((downloads / "x.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  // Its notice offers no "Abrir"; a PDF's does.
  ASSERT_TRUE(esperar([] { return avisos_de_download().contains("x.sh"); }));
  EXPECT_FALSE(avisos_de_download().at("x.sh"));
  clicar(painel(), 5, 5);
  EXPECT_EQ(avaliar(painel(), "return await window.__TOLVANESK_IPC__.invoke('salvar_download', new TextEncoder().encode('%PDF-1.4\\n%%EOF\\n'),"
                              " { headers: { 'x-tolvanesk-nome': 'doc.pdf' } });"),
            nlohmann::json((downloads / "doc.pdf").string()).dump());
  ASSERT_TRUE(esperar([] { return avisos_de_download().contains("doc.pdf"); }));
  EXPECT_TRUE(avisos_de_download().at("doc.pdf"));
  // A loop of saves after one click stops at the minute's share.
  int salvos = 3;  // the mailto, x.sh and doc.pdf
  for (int i = 0; i < 20; ++i) {
    clicar(painel(), 5, 5);
    if (avaliar(painel(), baixar("laco.pdf")).starts_with("\"/")) ++salvos;
  }
  // A machine so slow that the minute passed lets the next minute's share in.
  const auto minutos = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - inicio).count();
  const int por_minuto = static_cast<int>(tolvanesk::shell::PortaoDeGestos::por_minuto);
  EXPECT_GE(salvos, por_minuto);
  EXPECT_LE(salvos, por_minuto * static_cast<int>(1 + minutos));
  // A script named .pdf is no document either.
  ASSERT_TRUE(esperar([] { return avisos_de_download().contains("laco.pdf"); }));
  EXPECT_FALSE(avisos_de_download().at("laco.pdf"));
  if (minutos == 0) {
    EXPECT_EQ(avaliar(painel(), baixar("mais.pdf")), "\"recusado: Muitos pedidos; tente de novo em um minuto\"");
  }
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' });"), "null");
}

TEST_F(Janela, OutsideNavigationGoesToTheSystemOpener) {
  editor_em("/editor?origem=desktop");
  const std::string fora = "https://127.0.0.2:" + std::to_string(amb->fora.porta) + "/fora";
  avaliar(editor(), "location.href = '" + fora + "'; return 0;");
  ASSERT_TRUE(esperar([&] {
    for (const std::string& a : abertos()) {
      if (a == fora) return true;
    }
    return false;
  }));
  ASSERT_TRUE(esperar([] { return carregou(editor()); }));
  EXPECT_EQ(uri_de(editor()), "tolvanesk-app://localhost/editor?origem=desktop");
  // The log names where the address went, not its path. The line passes
  // through the capture thread, so it may come a moment after the opener.
  const std::string linha = "[tolvanesk] abrindo no sistema: https://127.0.0.2:" + std::to_string(amb->fora.porta) + "\n";
  EXPECT_TRUE(esperar([&] { return log_ate_agora().find(linha) != std::string::npos; }));
  EXPECT_EQ(log_ate_agora().find("[tolvanesk] abrindo no sistema: " + fora), std::string::npos);
}

// Starts the program again under the same identity, in `pasta`, with these
// arguments, and waits for it to hand them over and end.
void segunda_vez(const fs::path& pasta, std::vector<std::string> args) {
  const std::string programa = std::string(TOLVANESK_TESTS_DIR) + "/tolvanesk-segunda-teste";
  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) ambiente.emplace_back(*e);
  ambiente.push_back("TOLVANESK_TESTE_APP_ID=" + amb->id);
  ambiente.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (auto& s : ambiente) envp.push_back(s.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), programa);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* erro = nullptr;
  ASSERT_TRUE(g_spawn_async(pasta.c_str(), argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &erro))
      << (erro != nullptr ? erro->message : "");
  int status = -1;
  bool acabou = false;
  g_child_watch_add(pid, [](GPid, gint s, gpointer d) {
    auto* par = static_cast<std::pair<int*, bool*>*>(d);
    *par->first = s;
    *par->second = true;
  }, new std::pair<int*, bool*>(&status, &acabou));
  ASSERT_TRUE(esperar([&] { return acabou; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Janela, ALaterLaunchForwardsItsPdf) {
  editor_em("/editor?origem=desktop");
  const fs::path pasta = amb->pasta / "segunda";
  fs::create_directories(pasta);
  std::ofstream(pasta / "contrato.pdf") << "%PDF-1.4\n%%EOF\n";
  segunda_vez(pasta, {"-v", "contrato.pdf", "outro.pdf"});
  ASSERT_TRUE(esperar([] { return carregou(editor()) && uri_de(editor()).find("/leitor") != std::string::npos; }));
  EXPECT_EQ(uri_de(editor()), "tolvanesk-app://localhost/leitor?origem=desktop");
  const auto pendente = amb->app->leitor().pendente();
  ASSERT_TRUE(pendente);
  EXPECT_EQ(amb->app->leitor().reader_file_by_key(*pendente, "editor"), pasta / "contrato.pdf");
}

TEST_F(Janela, AnAbrirLinkOfALaterLaunchOpensThePanelOnce) {
  const std::string link = "tolvanesk://abrir?tela=/documentos/novo";
  const std::size_t antes = log_ate_agora().size();
  segunda_vez(amb->pasta, {link});
  ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).find("/documentos/novo") != std::string::npos; }));
  EXPECT_EQ(uri_de(painel()), origem_do_site() + "/documentos/novo");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(painel())));
  // It arrived twice (deep-link service and argument scan) and acted once.
  const std::string depois = log_ate_agora().substr(antes);
  const std::string linha = "[tolvanesk] tolvanesk://abrir: Painel(" + origem_do_site() + "/documentos/novo)\n";
  const std::size_t primeira = depois.find(linha);
  ASSERT_NE(primeira, std::string::npos) << depois;
  EXPECT_EQ(depois.find(linha, primeira + 1), std::string::npos);
  // A refused screen shows the window and opens nothing.
  segunda_vez(amb->pasta, {"tolvanesk://abrir?tela=/nao-existe"});
  EXPECT_EQ(uri_de(painel()), origem_do_site() + "/documentos/novo");
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
}

TEST_F(Janela, TheSavedWindowSizeIsRestored) {
  int w = 0, h = 0;
  gtk_window_get_size(amb->app->janela_for_testing(), &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 760);
}

TEST_F(Janela, MotorExecutarFramesItsAnswer) {
  editor_em("/teste/comandos");
  // An operation without inputs: the report and no PDF.
  const std::string r = avaliar(editor(), "return await motor('recursos', {}, []);");
  EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
  EXPECT_NE(r.find("\"relatorio\":{\"office\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"pdf\":0"), std::string::npos) << r;
  EXPECT_TRUE(tem_linha_de_operacao(log_ate_agora(), "recursos"));
  // A PDF through the same road: the report and the new PDF.
  const std::string pdf = std::string("const pdf = new TextEncoder().encode(`") + pdf_de_teste + "`); ";
  const std::string p = avaliar(editor(), pdf + "return await motor('tirar-marcas', {}, [pdf]);");
  EXPECT_NE(p.find("\"ok\":true"), std::string::npos) << p;
  // The test PDF has no cross-reference table: the report also carries the
  // engine's note that it rebuilt one.
  EXPECT_NE(p.find("\"tiradas\":[]"), std::string::npos) << p;
  EXPECT_NE(p.find("\"avisos\":[{"), std::string::npos) << p;
  EXPECT_NE(p.find("\"comeco\":\"%PDF-\""), std::string::npos) << p;
  EXPECT_TRUE(tem_linha_de_operacao(log_ate_agora(), "tirar-marcas"));
  // A report without a PDF: the audit of a clean page finds nothing.
  const std::string a = avaliar(editor(), pdf + "return await motor('auditar', {}, [pdf]);");
  // The page hands the report on as its own object, so the keys come in
  // whatever order it keeps them.
  EXPECT_NE(a.find("\"achados\":[]"), std::string::npos) << a;
  EXPECT_NE(a.find("\"total\":0"), std::string::npos) << a;
  EXPECT_NE(a.find("\"pdf\":0"), std::string::npos) << a;
  // The dispatcher's coded refusal, passed through.
  const std::string j = avaliar(editor(), pdf + "return (await motor('tarjar', {}, [pdf])).erro;");
  EXPECT_EQ(j, "\"nada: nada para tarjar: nenhuma ocorrência, página ou área\"") << j;
  // The shell's own checks answer before any worker starts.
  EXPECT_EQ(avaliar(editor(), "const pdf = new TextEncoder().encode('%PDF-1.4'); return (await motor('juntar', {}, [pdf])).erro;"),
            "\"opcoes: sem o PDF\"");
  EXPECT_EQ(avaliar(editor(), "return (await motor('inverter', {}, [new Uint8Array([1, 2, 3, 4, 5])])).erro;"),
            "\"nao-e-pdf: isso não é um PDF\"");
}

TEST_F(Janela, EachCommandTakesOnlyTheBodyItsCapAllows) {
  editor_em("/teste/comandos");
  const std::string chamar_com = "try { await chamar(%s); return 'rodou'; } catch (e) { return e; }";
  const auto com = [&](const std::string& args) {
    std::string s = chamar_com;
    s.replace(s.find("%s"), 2, args);
    return s;
  };
  // A body longer than its sizes declare.
  EXPECT_EQ(avaliar(editor(), com("'motor_executar', new Uint8Array(64), { headers: { 'x-tolvanesk-operacao': 'recursos',"
                                  " 'x-tolvanesk-tamanhos': '2' } }")),
            "\"opcoes: os tamanhos não batem com o corpo\"");
  // JSON arguments over their cap.
  EXPECT_EQ(avaliar(editor(), com("'app_documento', { nome: 'x'.repeat(5 * 1024 * 1024) }")),
            "\"os argumentos do comando app_documento passam de 4 MB\"");
  // A command without arguments answers whatever body came.
  EXPECT_EQ(avaliar(barra(), com("'a3_estado', new Uint8Array(1 << 20)")), "\"rodou\"");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_versao', {});"), "\"1.0.6\"");
}

TEST_F(Janela, AWorkerCrashIsAnErrorAndTheNextRequestWorks) {
  editor_em("/teste/comandos");
  amb->app->ajustes_for_testing().motor.ambiente = {"TOLVANESK_MOTOR_QUEBRAR=1"};
  EXPECT_EQ(avaliar(editor(), "return (await motor('recursos', {}, [])).erro;"),
            "\"falhou: o motor falhou: erro inesperado no motor\"");
  // A worker past its time, and one whose answer passes its cap.
  auto& motor = amb->app->ajustes_for_testing().motor;
  motor.ambiente = {"TOLVANESK_MOTOR_DEMORAR=60"};
  motor.limite_de_tempo = std::chrono::seconds(1);
  EXPECT_EQ(avaliar(editor(), "return (await motor('recursos', {}, [])).erro;"),
            "\"falhou: o motor falhou: a operação passou do limite de 1 s\"");
  motor.ambiente.clear();
  motor.limite_de_tempo = std::chrono::minutes(10);
  motor.maximo_da_resposta = 8;
  EXPECT_EQ(avaliar(editor(), "return (await motor('recursos', {}, [])).erro;"),
            "\"falhou: o motor falhou: o documento é grande demais para esta operação (a resposta passou do limite)\"");
  motor.maximo_da_resposta = ProgramaDoMotor{}.maximo_da_resposta;
  const std::string r = avaliar(editor(), "return await motor('recursos', {}, []);");
  EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
  EXPECT_EQ(avaliar(barra(), "return document.title;"), "\"Barra do Tolvanesk\"");
}

TEST_F(Janela, SmallCommandsAndTheirEvents) {
  editor_em("/editor?origem=desktop");
  ASSERT_EQ(avaliar(barra(), "window.__eventos.length = 0; return 0;"), "0");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_documento', { nome: '  contrato.pdf ' });"), "null");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_documento', { nome: 'contrato.pdf' });"), "null");
  EXPECT_STREQ(gtk_window_get_title(amb->app->janela_for_testing()), "contrato.pdf \u2014 Tolvanesk");
  EXPECT_EQ(avaliar(barra(), "return JSON.stringify(window.__eventos.map((e) => e.detalhe));"),
            R"("[{\"aba\":\"editor\",\"documento\":\"contrato.pdf\",\"enviado\":false}]")");
  EXPECT_EQ(avaliar(editor(), "try { await chamar('app_documento', { nome: 3 }); return 'rodou'; } catch (e) { return e; }"),
            "\"argumento `nome` inválido no comando app_documento\"");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_documento', { nome: null });"), "null");
  EXPECT_STREQ(gtk_window_get_title(amb->app->janela_for_testing()), "Tolvanesk");
  // The about dialog: the editor tab in front and the event in the editor.
  ASSERT_EQ(avaliar(editor(), "window.__eventos.length = 0; return 0;"), "0");
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_sobre', { aba: 'novidades' });"), "null");
  EXPECT_EQ(avaliar(editor(), "return JSON.stringify(window.__eventos);"),
            R"("[{\"nome\":\"tolvanesk:sobre\",\"detalhe\":\"novidades\"}]")");
  EXPECT_EQ(avaliar(barra(), "try { await chamar('app_sobre', { aba: 'ajuda' }); return 'rodou'; } catch (e) { return e; }"),
            "\"argumento `aba` inválido no comando app_sobre\"");
  EXPECT_NE(log_ate_agora().find("[tolvanesk] sobre: Novidades\n"), std::string::npos);
  // The download page of this platform, through the system opener.
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_pagina_de_download');"), "null");
  bool achou = false;
  for (const std::string& a : abertos()) achou |= a == origem_do_site() + "/download#linux";
  EXPECT_TRUE(achou);
}

TEST_F(Janela, DownloadsLandInTheDownloadsFolder) {
  editor_em("/editor?origem=desktop");
  const fs::path pasta = amb->pasta / "Downloads";
  const std::string salvar =
      "return await chamar('salvar_download', new TextEncoder().encode('%PDF-1.4'),"
      " { headers: { 'x-tolvanesk-nome': encodeURIComponent('relatório.pdf') } });";
  const std::string primeiro = avaliar(editor(), salvar);
  const std::string segundo = avaliar(editor(), salvar);
  EXPECT_EQ(primeiro, nlohmann::json((pasta / "relatório.pdf").string()).dump());
  EXPECT_EQ(segundo, nlohmann::json((pasta / "relatório (1).pdf").string()).dump());
  EXPECT_EQ(avaliar(editor(), "try { await chamar('salvar_download', {}); return 'rodou'; } catch (e) { return e; }"),
            "\"Corpo do download vazio\"");
  // A page's own download of a blob, revoked at once: saved through the
  // remembered Blob under the default name.
  avaliar(editor(), "const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['%PDF-1.7']));"
                    " a.setAttribute('download', ''); document.body.appendChild(a); a.click(); URL.revokeObjectURL(a.href);"
                    " return 0;");
  ASSERT_TRUE(esperar([&] { return fs::exists(pasta / "documento.pdf"); }));
  // A download of the web engine, from the panel.
  if (painel() == nullptr) {
    ASSERT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'assinaturas' });"), "null");
  }
  ASSERT_TRUE(esperar([] { return carregou(painel()); }));
  avaliar(painel(), "location.href = '" + origem_do_site() + "/baixar'; return 0;");
  ASSERT_TRUE(esperar([&] { return fs::exists(pasta / "baixado.pdf") && fs::file_size(pasta / "baixado.pdf") > 0; }));
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
}

TEST_F(Janela, TheInitializationScriptActsInLocalPages) {
  editor_em("/editor?origem=desktop");
  // The marker cannot be changed by the page.
  EXPECT_EQ(avaliar(editor(), "window.__TOLVANESK_DESKTOP__ = false; return window.__TOLVANESK_DESKTOP__;"), "true");
  // window.open opens nothing inside: the first address goes to abrir_fora.
  EXPECT_EQ(avaliar(editor(), "const w = window.open(''); w.location = 'https://exemplo.com/aberta';"
                              " w.location.href = 'https://exemplo.com/segunda'; return String(w.location);"),
            "\"about:blank\"");
  ASSERT_TRUE(esperar([] {
    for (const std::string& a : abertos()) {
      if (a == "https://exemplo.com/aberta") return true;
    }
    return false;
  }));
  for (const std::string& a : abertos()) EXPECT_NE(a, "https://exemplo.com/segunda");
  // Ctrl+2 and Ctrl+1 switch tabs; Ctrl+Shift+2 does nothing special.
  avaliar(editor(), "document.dispatchEvent(new KeyboardEvent('keydown', { key: '@', code: 'Digit2', ctrlKey: true,"
                    " shiftKey: true, bubbles: true })); return 0;");
  avaliar(editor(), "document.dispatchEvent(new KeyboardEvent('keydown', { key: '2', code: 'Digit2', ctrlKey: true,"
                    " bubbles: true })); return 0;");
  ASSERT_TRUE(esperar([] { return amb->app->abas().estado_das_abas().aba == tolvanesk::shell::Aba::Assinaturas; }));
  ASSERT_TRUE(esperar([] { return carregou(painel()); }));
  avaliar(painel(), "document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', code: 'Numpad1', ctrlKey: true,"
                    " bubbles: true })); return 0;");
  ASSERT_TRUE(esperar([] { return amb->app->abas().estado_das_abas().aba == tolvanesk::shell::Aba::Editor; }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(editor())));
}

TEST_F(Janela, TimingLinesAreWellFormed) {
  const std::string log = log_ate_agora();
  int medidas = 0;
  std::size_t inicio = 0;
  while (inicio < log.size()) {
    std::size_t fim = log.find('\n', inicio);
    if (fim == std::string::npos) fim = log.size();
    const std::string l = log.substr(inicio, fim - inicio);
    if (l.starts_with("[medir]")) {
      ++medidas;
      EXPECT_TRUE(linha_de_medida_valida(l)) << l;
    }
    inicio = fim + 1;
  }
  EXPECT_GT(medidas, 0);
  // The bar's page may finish after the window counts it loaded: its line
  // comes from the same load, a moment later.
  for (const char* passo : {"  setup\n", "  janela criada\n", "  barra criada\n", "  editor criado\n",
                            "  barra: Finished\n", "  barra: pede tolvanesk-app://localhost/barra-do-app\n"}) {
    EXPECT_TRUE(esperar([&] { return log_ate_agora().find(std::string(" ms") + passo) != std::string::npos; }, 10s)) << passo;
  }
}

TEST_F(Janela, AScreenshotOfTheWindowIsAPng) {
  editor_em("/editor?origem=desktop");
  GtkWindow* janela = amb->app->janela_for_testing();
  ASSERT_NE(janela, nullptr);
  // Let the pages paint.
  const auto ate = std::chrono::steady_clock::now() + 2s;
  esperar([&] { return std::chrono::steady_clock::now() > ate; });
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(janela));
  ASSERT_NE(g, nullptr);
  const int w = gdk_window_get_width(g), h = gdk_window_get_height(g);
  EXPECT_GE(w, 420);
  EXPECT_GE(h, 560);
  GdkPixbuf* imagem = gdk_pixbuf_get_from_window(g, 0, 0, w, h);
  ASSERT_NE(imagem, nullptr);
  const fs::path png = fs::path(TOLVANESK_TESTS_DIR) / "tolvanesk-janela.png";
  GError* erro = nullptr;
  ASSERT_TRUE(gdk_pixbuf_save(imagem, png.c_str(), "png", &erro, nullptr)) << (erro != nullptr ? erro->message : "");
  // The app bar's dark background fills the top rows.
  const guchar* px = gdk_pixbuf_get_pixels(imagem);
  EXPECT_EQ(px[0], 0x1d);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x2c);
  g_object_unref(imagem);
  std::ifstream in(png, std::ios::binary);
  char assinatura[8] = {};
  in.read(assinatura, 8);
  EXPECT_EQ(std::string(assinatura, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// ---- the built front end, from the program's own table ----

class FrontEnd : public Janela {
 protected:
  static void SetUpTestSuite() {
    if (!TOLVANESK_COM_FRONT_END) return;
    montar(Paginas::FrontEnd);
  }

  void SetUp() override {
    if (!TOLVANESK_COM_FRONT_END) GTEST_SKIP() << "built with TOLVANESK_FRONTEND=OFF: the table holds the stand-in pages";
  }

  // Waits until the script answers the expected JSON.
  static bool ate(WebKitWebView* w, const std::string& corpo, const std::string& esperado) {
    return esperar([&] { return avaliar(w, corpo) == esperado; }, 60s);
  }
};

TEST_F(FrontEnd, BarAndEditorLoadTheBuiltPages) {
  EXPECT_EQ(uri_de(barra()), "tolvanesk-app://localhost/barra-do-app");
  EXPECT_TRUE(ate(barra(), "return !!document.querySelector('app-root tv-barra-tolvanesk nav');", "true"));
  EXPECT_EQ(avaliar(barra(), "return document.title;"), "\"Tolvanesk\"");
  // The splash is gone once the first page has rendered.
  EXPECT_EQ(avaliar(barra(), "return document.getElementById('tv-abertura');"), "null");
  editor_em("/editor?origem=desktop");
  EXPECT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  // Run mode app: the editor frame marks the root for the bar above it.
  EXPECT_TRUE(ate(editor(), "return document.documentElement.classList.contains('com-barra-do-app');", "true"));
  // The build's scripts came from the table with the policy in force.
  EXPECT_EQ(avaliar(editor(), "try { eval('1'); return 'avaliou'; } catch (e) { return 'recusou'; }"), "\"recusou\"");
  EXPECT_EQ(avaliar(editor(), "try { new Function('return 1')(); return 'avaliou'; } catch (e) { return 'recusou'; }"),
            "\"recusou\"");
  EXPECT_TRUE(ate(editor(), "return [...document.scripts].some((s) => /main-[\\w-]+\\.js$/.test(s.src));", "true"));
}

TEST_F(FrontEnd, TheBarFollowsTheTabStateThroughTheBridge) {
  ASSERT_TRUE(ate(barra(), "return !!document.querySelector('tv-barra-tolvanesk nav');", "true"));
  // The bar asked for the tab state through window.__TOLVANESK_IPC__ as it came up.
  EXPECT_TRUE(esperar([] { return log_ate_agora().find("barra: montada (app_estado)") != std::string::npos; }, 30s));
  // The answer reaches the bar's view a moment after the call.
  EXPECT_TRUE(ate(barra(), "return document.querySelector('tv-barra-tolvanesk nav').dataset.aba;", "\"editor\""));
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
            "null");
  EXPECT_TRUE(ate(barra(), "return document.querySelector('tv-barra-tolvanesk nav').dataset.aba;", "\"assinaturas\""));
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' });"), "null");
  EXPECT_TRUE(ate(barra(), "return document.querySelector('tv-barra-tolvanesk nav').dataset.aba;", "\"editor\""));
}

TEST_F(FrontEnd, TheBarLiesOverTheWindowWhileItsPopupIsOpen) {
  ASSERT_TRUE(ate(barra(), "return !!document.querySelector('tv-barra-tolvanesk nav');", "true"));
  GtkWidget* janela = GTK_WIDGET(amb->app->janela_for_testing());
  ASSERT_NE(janela, nullptr);
  GtkWidget* conteudo = gtk_bin_get_child(GTK_BIN(janela));
  const auto altura = [] { return gtk_widget_get_allocated_height(GTK_WIDGET(barra())); };
  const auto topo_do_editor = [&] {
    int x = -1, y = -1;
    return gtk_widget_translate_coordinates(GTK_WIDGET(editor()), conteudo, 0, 0, &x, &y) ? y : -1;
  };
  EXPECT_TRUE(esperar([&] { return altura() == 44; }));
  EXPECT_EQ(topo_do_editor(), 44);
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_barra_aberta', { aberta: true });"), "null");
  EXPECT_TRUE(esperar([&] { return altura() == gtk_widget_get_allocated_height(conteudo); }));
  EXPECT_GT(altura(), 400);
  // The editor keeps its place under the bar's view.
  EXPECT_EQ(topo_do_editor(), 44);
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_barra_aberta', { aberta: false });"), "null");
  EXPECT_TRUE(esperar([&] { return altura() == 44; }));
  EXPECT_EQ(avaliar(barra(), "try { await window.__TOLVANESK_IPC__.invoke('app_barra_aberta', { aberta: 'sim' }); return 'rodou'; }"
                             " catch (e) { return e; }"),
            "\"argumento `aberta` inválido no comando app_barra_aberta\"");
  editor_em("/editor?origem=desktop");
  // The bridge is installed as the page loads: asked before, the call fails for want of it.
  ASSERT_TRUE(ate(editor(), "return typeof window.__TOLVANESK_IPC__?.invoke;", "\"function\""));
  EXPECT_EQ(avaliar(editor(), "try { await window.__TOLVANESK_IPC__.invoke('app_barra_aberta', { aberta: true }); return 'rodou'; }"
                              " catch (e) { return typeof e === 'string' ? e : String(e?.message ?? e); }"),
            "\"Command app_barra_aberta not allowed by ACL\"");
  EXPECT_EQ(altura(), 44);
}

std::string saida_de(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    const int s = ::pclose(f);
    if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  return out;
}

// pdftotext's text of one page with its white space collapsed, as JSON text.
std::string texto_da_pagina(const fs::path& pdf, int pagina) {
  const std::string n = std::to_string(pagina);
  std::string t = saida_de("pdftotext -f " + n + " -l " + n + " '" + pdf.string() + "' -");
  std::string out;
  for (char c : t) {
    const bool branco = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (branco) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return nlohmann::json(out).dump();
}

// The name the reader shows once it has taken a document; null before.
const std::string leitor_com_o_nome =
    "return document.querySelector('[data-testid=leitor-nome]')?.textContent ?? null;";

const std::string texto_no_leitor =
    "return await new Promise((ok) => window.dispatchEvent(new CustomEvent('tv:texto-da-pagina', "
    "{ detail: { pagina: 1, responder: ok } })));";

TEST_F(FrontEnd, TheReaderOpensReversesSavesAndHandsOver) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "quatro paginas.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  const std::string info = saida_de("pdfinfo '" + original.string() + "'");
  const std::size_t em = info.find("Pages:");
  ASSERT_NE(em, std::string::npos);
  const int paginas = std::stoi(info.substr(em + 6));
  ASSERT_GE(paginas, 2);

  // The editor's first page is up before the reader is asked for.
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  // The viewer's engine (PDFium in a worker, its wasm from the table) opened every page.
  ASSERT_TRUE(ate(
      editor(),
      "const r = await document.querySelector('embedpdf-container')?.registry;"
      " return r?.getPlugin('document-manager').provides().getActiveDocument()?.pageCount ?? 0;",
      std::to_string(paginas)));
  // The viewer counts the pages a moment before the reader takes the
  // document as its own (name, history, unsaved mark): wait for that.
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"quatro paginas.pdf\""));
  // The engine's text of page 1.
  EXPECT_TRUE(ate(editor(), texto_no_leitor, texto_da_pagina(original, 1)));

  // The page reversal: the engine's PDF, or its coded refusal.
  avaliar(editor(), "document.querySelector('[data-testid=leitor-inverter]').click(); return 0;");
  ASSERT_TRUE(ate(editor(),
                  "return !!document.querySelector('[data-testid=leitor-nao-salvo], [data-testid=leitor-mensagem]');",
                  "true"));
  const bool inverteu = avaliar(editor(), "return !!document.querySelector('[data-testid=leitor-nao-salvo]');") == "true";
  if (inverteu) {
    EXPECT_TRUE(ate(editor(), texto_no_leitor, texto_da_pagina(original, paginas)));
  } else {
    const std::string recusa = avaliar(editor(), "return document.querySelector('[data-testid=leitor-mensagem]').textContent;");
    EXPECT_NE(recusa.find(": "), std::string::npos) << recusa;
  }

  // Saving writes the shown document over the file.
  avaliar(editor(), "document.querySelector('[data-testid=leitor-salvar]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;",
                  "\"PDF salvo.\""));
  int status = -1;
  const std::string check = saida_de("qpdf --check '" + copia.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  if (inverteu) {
    EXPECT_EQ(texto_da_pagina(copia, 1), texto_da_pagina(original, paginas));
  }

  // "Enviar para assinatura" brings the panel forward on the new-document page.
  avaliar(editor(), "document.querySelector('[data-testid=leitor-enviar]').click(); return 0;");
  ASSERT_TRUE(esperar([] { return painel() != nullptr && uri_de(painel()).find("/documentos/novo") != std::string::npos; }, 30s));
  EXPECT_TRUE(ate(barra(), "return document.querySelector('tv-barra-tolvanesk nav').dataset.aba;", "\"assinaturas\""));
  EXPECT_EQ(avaliar(barra(), "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'editor' });"), "null");
}

// A tool of the editor's panel through the program itself: `inverter` from
// its form goes to the engine worker by motor_executar, the page shows the
// answer and its report in words, Ctrl+S writes it over the file, and undo
// then saved gives the file's first bytes back.
TEST_F(FrontEnd, TheInverterToolRunsThroughTheShellAndTheWorker) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "ferramenta inverter.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"ferramenta inverter.pdf\""));
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-inverter]');", "true"));
  const std::string feitos = "return Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos'));";
  const auto clicar_e_esperar = [&](const std::string& script) {
    const int antes = std::stoi(avaliar(editor(), feitos));
    avaliar(editor(), script + " return 0;");
    return esperar([&] { return std::stoi(avaliar(editor(), feitos)) > antes; }, 120s);
  };

  avaliar(editor(), "document.querySelector('[data-testid=ferramenta-inverter]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=acao-inverter]');", "true"));
  ASSERT_TRUE(clicar_e_esperar("document.querySelector('[data-testid=acao-inverter]').click();"));
  EXPECT_EQ(avaliar(editor(), "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;"),
            "\"Ordem invertida em 4 páginas.\"");
  EXPECT_TRUE(tem_linha_de_operacao(log_ate_agora(), "inverter"));
  EXPECT_TRUE(ate(editor(), texto_no_leitor, texto_da_pagina(original, 4)));

  // Ctrl+S, as the keyboard gives it to the page.
  const std::string ctrl_s =
      "window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));";
  ASSERT_TRUE(clicar_e_esperar(ctrl_s));
  int status = -1;
  const std::string check = saida_de("qpdf --check '" + copia.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(texto_da_pagina(copia, 1), texto_da_pagina(original, 4));
  EXPECT_EQ(texto_da_pagina(copia, 4), texto_da_pagina(original, 1));

  ASSERT_TRUE(clicar_e_esperar("document.querySelector('[data-testid=leitor-desfazer]').click();"));
  EXPECT_EQ(avaliar(editor(), "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;"),
            "\"Desfeito: Inverter a ordem\"");
  ASSERT_TRUE(clicar_e_esperar(ctrl_s));
  EXPECT_TRUE(base_testing::read_file_text(copia) == base_testing::read_file_text(original));
}

// Closing the window while the reader holds unsaved changes asks first:
// cancelled, the window and the changes stay; discarded, the window closes.
TEST_F(FrontEnd, ClosingTheWindowWithUnsavedChangesAsksFirst) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path copia = amb->pasta / "para fechar.pdf";
  fs::copy_file(fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", copia,
                fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(),
                  "const r = await document.querySelector('embedpdf-container')?.registry;"
                  " return r?.getPlugin('document-manager').provides().getActiveDocument()?.pageCount ?? 0;",
                  "4"));
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"para fechar.pdf\""));
  const auto perguntas = [] {
    std::lock_guard t(amb->trava);
    return amb->perguntas_ao_sair;
  };
  // Nothing changed yet: nothing is asked (the window is not closed here).
  EXPECT_EQ(perguntas(), 0);
  avaliar(editor(),
          "const r = await document.querySelector('embedpdf-container').registry;"
          " const dm = r.getPlugin('document-manager').provides();"
          " r.getPlugin('annotation').provides().forDocument(dm.getActiveDocumentId()).createAnnotation(0, {"
          "   type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: 'Nota',"
          "   rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: '#FFCD45', opacity: 1 });"
          " return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=leitor-nao-salvo]');", "true"));

  {
    std::lock_guard t(amb->trava);
    amb->respostas_ao_sair = {tolvanesk::shell::RespostaAoSair::Ficar, tolvanesk::shell::RespostaAoSair::Descartar};
  }
  gtk_window_close(amb->app->janela_for_testing());
  ASSERT_TRUE(esperar([&] { return perguntas() == 1; }, 30s));
  // Cancelled: a while later the window and its unsaved mark are still there.
  esperar([] { return false; }, 2s);
  ASSERT_NE(amb->app->janela_for_testing(), nullptr);
  EXPECT_EQ(avaliar(editor(), "return !!document.querySelector('[data-testid=leitor-nao-salvo]');"), "true");

  gtk_window_close(amb->app->janela_for_testing());
  EXPECT_TRUE(esperar([] { return amb->app->janela_for_testing() == nullptr; }, 30s));
  EXPECT_EQ(perguntas(), 2);
}

// Each kind of edit (a comment, a page turned, a native operation) makes
// closing ask; Salvar has the page save to the file, and the window closes
// once it did.
TEST_F(FrontEnd, ClosingAfterEachKindOfEditAsksAndSalvarSaves) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "salvar ao fechar.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"salvar ao fechar.pdf\""));
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-inverter]');", "true"));
  const std::string feitos = "return Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos'));";
  const auto clicar_e_esperar = [&](const std::string& script) {
    const int antes = std::stoi(avaliar(editor(), feitos));
    avaliar(editor(), script + " return 0;");
    return esperar([&] { return std::stoi(avaliar(editor(), feitos)) > antes; }, 120s);
  };
  const auto perguntas = [] {
    std::lock_guard t(amb->trava);
    return amb->perguntas_ao_sair;
  };
  using tolvanesk::shell::RespostaAoSair;
  {
    std::lock_guard t(amb->trava);
    amb->respostas_ao_sair = {RespostaAoSair::Ficar, RespostaAoSair::Ficar, RespostaAoSair::Salvar};
  }
  const auto fechar_e_ficar = [&](int n) {
    gtk_window_close(amb->app->janela_for_testing());
    ASSERT_TRUE(esperar([&] { return perguntas() == n; }, 30s));
    esperar([] { return false; }, 1s);
    ASSERT_NE(amb->app->janela_for_testing(), nullptr);
  };
  const std::string nao_salvo = "return !!document.querySelector('[data-testid=leitor-nao-salvo]');";

  // A comment.
  avaliar(editor(),
          "const r = await document.querySelector('embedpdf-container').registry;"
          " const dm = r.getPlugin('document-manager').provides();"
          " r.getPlugin('annotation').provides().forDocument(dm.getActiveDocumentId()).createAnnotation(0, {"
          "   type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: 'Nota ao fechar',"
          "   rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: '#FFCD45', opacity: 1 });"
          " return 0;");
  ASSERT_TRUE(ate(editor(), nao_salvo, "true"));
  fechar_e_ficar(1);
  // A page turned: the page itself.
  ASSERT_TRUE(clicar_e_esperar("document.querySelector('[data-testid=barra-girar]').click();"));
  ASSERT_TRUE(ate(editor(), nao_salvo, "true"));
  fechar_e_ficar(2);
  // A native operation.
  avaliar(editor(), "document.querySelector('[data-testid=ferramenta-inverter]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=acao-inverter]');", "true"));
  ASSERT_TRUE(clicar_e_esperar("document.querySelector('[data-testid=acao-inverter]').click();"));
  ASSERT_TRUE(ate(editor(), nao_salvo, "true"));
  EXPECT_EQ(base_testing::read_file_text(copia), base_testing::read_file_text(original));

  // Salvar: the page saves, then the window goes.
  gtk_window_close(amb->app->janela_for_testing());
  ASSERT_TRUE(esperar([] { return amb->app->janela_for_testing() == nullptr; }, 120s));
  EXPECT_EQ(perguntas(), 3);
  int status = -1;
  const std::string check = saida_de("qpdf --check '" + copia.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  // Inverted, the first page (now the last) turned and holding the note.
  EXPECT_EQ(texto_da_pagina(copia, 4), texto_da_pagina(original, 1));
  const std::string json = saida_de("qpdf --json --json-key=qpdf '" + copia.string() + "'", &status);
  EXPECT_NE(json.find("Nota ao fechar"), std::string::npos);
  const std::string info = saida_de("pdfinfo -f 4 -l 4 '" + copia.string() + "'", &status);
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +4 rot: +90\n"))) << info;
}

// Closing while an engine edit runs, with nothing unsaved yet: the question
// comes in words of its own, "Esperar" keeps the window and the edit lands.
// A listing that runs drops nothing, and the window goes without a question.
TEST_F(FrontEnd, ClosingWhileAnEngineEditRunsAsksAndALongListingDoesNot) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "fechar durante.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"fechar durante.pdf\""));
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-inverter]');", "true"));
  using tolvanesk::shell::PerguntaAoSair;
  using tolvanesk::shell::RespostaAoSair;
  const auto perguntas = [] {
    std::lock_guard t(amb->trava);
    return amb->perguntas_feitas;
  };
  {
    std::lock_guard t(amb->trava);
    amb->respostas_ao_sair = {RespostaAoSair::Ficar};
  }
  const std::string nao_salvo = "return !!document.querySelector('[data-testid=leitor-nao-salvo]');";
  const std::string trabalhando = "return !!document.querySelector('[data-testid=ferramenta-progresso]');";
  const auto rodar = [&](const std::string& ferramenta, const std::string& acao) {
    avaliar(editor(), "document.querySelector('[data-testid=ferramenta-voltar]')?.click(); return 0;");
    ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-" + ferramenta + "]');", "true"));
    avaliar(editor(), "document.querySelector('[data-testid=ferramenta-" + ferramenta + "]').click(); return 0;");
    ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=acao-" + acao + "]');", "true"));
    avaliar(editor(), "document.querySelector('[data-testid=acao-" + acao + "]').click(); return 0;");
    ASSERT_TRUE(ate(editor(), trabalhando, "true"));
  };
  amb->app->ajustes_for_testing().motor.ambiente = {"TOLVANESK_MOTOR_DEMORAR=4"};

  rodar("inverter", "inverter");
  EXPECT_EQ(avaliar(editor(), nao_salvo), "false");
  gtk_window_close(amb->app->janela_for_testing());
  ASSERT_TRUE(esperar([&] { return perguntas().size() == 1; }, 30s));
  EXPECT_EQ(perguntas()[0], PerguntaAoSair::EmAndamento);
  // Esperar: the window stays, and the edit lands in it.
  ASSERT_TRUE(ate(editor(), nao_salvo, "true"));
  ASSERT_NE(amb->app->janela_for_testing(), nullptr);
  EXPECT_EQ(avaliar(editor(), trabalhando), "false");
  avaliar(editor(), "document.querySelector('[data-testid=leitor-salvar]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), nao_salvo, "false"));
  EXPECT_EQ(texto_da_pagina(copia, 1), texto_da_pagina(original, 4));

  rodar("links", "links");
  gtk_window_close(amb->app->janela_for_testing());
  EXPECT_TRUE(esperar([] { return amb->app->janela_for_testing() == nullptr; }, 30s));
  EXPECT_EQ(perguntas().size(), 1u);
}

// Printing: one dialog, then the PDF of the pages chosen goes to the printer
// as it is. "Print to File" writes it, and pdftotext reads the words of each
// page chosen back: pages 5 to 8 of a book, and a one-page file whole.
TEST_F(FrontEnd, PrintingWritesEveryPageChosenThroughOneDialog) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path corpus = fs::path(TOLVANESK_SHARED_DIR) / "corpus";
  const fs::path livro = amb->pasta / "livro.pdf";
  fs::copy_file(corpus / "qpdf/qpdf/qtest/qpdf/11-pages.pdf", livro, fs::copy_options::overwrite_existing);
  const fs::path folha = amb->pasta / "folha.pdf";
  fs::copy_file(corpus / "pypdf/001-trivial/minimal-document.pdf", folha, fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  const std::string mensagem = "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;";
  const auto imprimir = [&](const fs::path& pdf, tolvanesk::shell::PaginasDaImpressao paginas, const fs::path& saida) {
    gchar* uri = g_filename_to_uri(saida.c_str(), nullptr, nullptr);
    {
      std::lock_guard t(amb->trava);
      amb->escolhas_de_impressao.push_back({"Print to File", {{"output-uri", uri}, {"output-file-format", "pdf"}}, std::move(paginas)});
    }
    g_free(uri);
    amb->app->leitor().registrar_pendente(pdf);
    editor_em("/leitor?origem=desktop");
    ASSERT_TRUE(ate(editor(), leitor_com_o_nome, nlohmann::json(pdf.filename().string()).dump()));
    ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=barra-imprimir]');", "true"));
    avaliar(editor(), "document.querySelector('[data-testid=barra-imprimir]').click(); return 0;");
  };

  imprimir(livro, {{5, 8}}, amb->pasta / "paginas 5 a 8.pdf");
  ASSERT_TRUE(ate(editor(), mensagem, "\"Enviado para a impressora: 4 páginas.\""));
  {
    std::lock_guard t(amb->trava);
    ASSERT_EQ(amb->impressoes.size(), 1u);
    // One dialog, for the whole book, opened on the page in view; printing
    // to a file starts beside the book, never on it.
    EXPECT_EQ(amb->impressoes[0], (tolvanesk::shell::PedidoDeImpressao{"livro.pdf", 11, 1, amb->pasta / "livro (impresso).pdf"}));
  }
  const fs::path impresso = amb->pasta / "paginas 5 a 8.pdf";
  int status = -1;
  const std::string info = saida_de("pdfinfo '" + impresso.string() + "'", &status);
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +4\n"))) << info;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(texto_da_pagina(impresso, i), nlohmann::json("Original page " + std::to_string(i + 4)).dump()) << i;

  imprimir(folha, {{1, 1}}, amb->pasta / "folha impressa.pdf");
  ASSERT_TRUE(ate(editor(), mensagem, "\"Enviado para a impressora: 1 página.\""));
  EXPECT_EQ(texto_da_pagina(amb->pasta / "folha impressa.pdf", 1), texto_da_pagina(folha, 1));
  EXPECT_NE(texto_da_pagina(folha, 1), "\"\"");

  // Cancelled: nothing is printed, nothing is said wrong.
  avaliar(editor(), "document.querySelector('[data-testid=barra-imprimir]').click(); return 0;");
  ASSERT_TRUE(esperar([] {
    std::lock_guard t(amb->trava);
    return amb->impressoes.size() == 3;
  }));
  EXPECT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-progresso]');", "false"));
}

// A file of /proc, or nothing once its process is gone.
std::string de_proc(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The proportional set size of this program's web processes, by pid, in KiB
// (the system's figure for what a process holds of its own).
std::map<int, long> memoria_das_paginas() {
  std::map<int, long> out;
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string nome = d.path().filename().string();
    if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
    if (de_proc(d.path() / "comm").rfind("WebKitWebProces", 0) != 0) continue;
    // Ours: this process among its forebears.
    bool nosso = false;
    for (std::string p = nome; !p.empty() && p != "0" && p != "1";) {
      if (p == std::to_string(::getpid())) {
        nosso = true;
        break;
      }
      const std::string estado = de_proc(fs::path("/proc") / p / "status");
      const auto at = estado.find("\nPPid:");
      if (at == std::string::npos) break;
      p = estado.substr(at + 6, estado.find('\n', at + 6) - at - 6);
      p.erase(0, p.find_first_not_of(" \t"));
    }
    if (!nosso) continue;
    const std::string rollup = de_proc(d.path() / "smaps_rollup");
    const auto at = rollup.find("\nPss:");
    if (at != std::string::npos) out[std::stoi(nome)] = std::stol(rollup.substr(at + 5));
  }
  return out;
}

// Memory: after 25 corpus documents opened in turn in one page, each closing
// the one before, the editor's web process holds no more than 20 % over what
// it held with the first one open: what a closed document held is let go.
TEST_F(FrontEnd, TwentyFiveDocumentsLaterTheEditorsProcessIsWhereItStarted) {
  TOLVANESK_REQUIRE_CORPUS();
  // The real documents of the corpus that open without a word.
  std::vector<fs::path> pdfs;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (f.path.starts_with("pypdf/") && f.is_pdf() && f.plain() && f.pages.value_or(0) > 0) pdfs.push_back(base_testing::corpus_path(f));
  }
  std::sort(pdfs.begin(), pdfs.end());
  ASSERT_GE(pdfs.size(), 26u);
  pdfs.resize(26);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  const auto abrir = [&](std::size_t i) {
    const fs::path copia = amb->pasta / (std::to_string(i) + " " + pdfs[i].filename().string());
    fs::copy_file(pdfs[i], copia, fs::copy_options::overwrite_existing);
    amb->app->leitor().registrar_pendente(copia);
    if (i == 0) editor_em("/leitor?origem=desktop");
    else avaliar(editor(), "window.dispatchEvent(new Event('tolvanesk:arquivo')); return 0;");
    return ate(editor(), leitor_com_o_nome, nlohmann::json(copia.filename().string()).dump()) &&
           ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-inverter]');", "true");
  };
  // What the editor's process holds once the page settled, a moment after.
  const auto medir = [&] {
    esperar([] { return false; }, 3s);
    long maior = 0;
    for (const auto& [pid, kib] : memoria_das_paginas()) maior = std::max(maior, kib);
    return maior;
  };
  ASSERT_TRUE(abrir(0));
  const long inicio = medir();
  ASSERT_GT(inicio, 0);
  long pico = inicio;
  for (std::size_t i = 1; i < pdfs.size(); ++i) {
    ASSERT_TRUE(abrir(i)) << pdfs[i];
    if (i % 5 == 0) pico = std::max(pico, medir());
  }
  // The pages' pictures are held a minute after the page lets them go (so
  // that a download of one still finds it): past that minute.
  esperar([] { return false; }, 62s);
  const long fim = medir();
  std::fprintf(stderr, "[memoria] inicio %ld KiB, pico %ld KiB, fim %ld KiB (%+.1f %%)\n", inicio, pico, fim,
               100.0 * static_cast<double>(fim - inicio) / static_cast<double>(inicio));
  EXPECT_LE(fim, inicio + inicio / 5) << "start " << inicio << " KiB, end " << fim << " KiB";
}

// What the view shows, as WebKit painted it; null when it gives nothing.
GdkPixbuf* instantaneo(WebKitWebView* w) {
  struct Resultado {
    bool pronto = false;
    cairo_surface_t* imagem = nullptr;
  };
  // Owned here once the answer came; one that never comes is left to the
  // late callback (the process ends soon after a failed test).
  auto* r = new Resultado;
  webkit_web_view_get_snapshot(
      w, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer d) {
        auto* rr = static_cast<Resultado*>(d);
        rr->imagem = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), res, nullptr);
        rr->pronto = true;
      },
      r);
  if (!esperar([&] { return r->pronto; }, 60s)) return nullptr;
  const std::unique_ptr<Resultado> dono(r);
  if (r->imagem == nullptr) return nullptr;
  GdkPixbuf* p = gdk_pixbuf_get_from_surface(r->imagem, 0, 0, cairo_image_surface_get_width(r->imagem),
                                            cairo_image_surface_get_height(r->imagem));
  cairo_surface_destroy(r->imagem);
  return p;
}

// An RGB image, 8 bits a sample.
struct Imagem {
  int largura = 0;
  int altura = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* em(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * largura + x) * 3; }
};

// The part of a snapshot inside a rectangle, as RGB.
Imagem recorte(GdkPixbuf* p, int x0, int y0, int largura, int altura) {
  Imagem i{largura, altura, std::vector<std::uint8_t>(static_cast<std::size_t>(largura) * altura * 3)};
  const int canais = gdk_pixbuf_get_n_channels(p);
  const int passo = gdk_pixbuf_get_rowstride(p);
  const guchar* px = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < altura; ++y) {
    for (int x = 0; x < largura; ++x) {
      const guchar* o = px + static_cast<std::size_t>(y0 + y) * passo + static_cast<std::size_t>(x0 + x) * canais;
      std::copy(o, o + 3, i.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * largura + x) * 3);
    }
  }
  return i;
}

// Peak signal-to-noise ratio of two images of one size, leaving a margin of
// `borda` pixels out on every side (the page's edge is blended with the
// viewer's background).
double psnr(const Imagem& a, const Imagem& b, int borda) {
  double soma = 0;
  std::size_t n = 0;
  for (int y = borda; y < a.altura - borda; ++y) {
    for (int x = borda; x < a.largura - borda; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.em(x, y)[c]) - double(b.em(x, y)[c]);
        soma += d * d;
        ++n;
      }
    }
  }
  if (n == 0) return 0;
  if (soma == 0) return 99;
  return 10.0 * std::log10(255.0 * 255.0 / (soma / double(n)));
}

// The image in grey, each block of `lado` × `lado` pixels averaged into one:
// two renderers place a glyph's edges apart by a fraction of a pixel, which
// the blocks forgive while lines, words and margins still count.
Imagem em_blocos(const Imagem& a, int lado) {
  Imagem r{a.largura / lado, a.altura / lado, {}};
  r.rgb.resize(static_cast<std::size_t>(r.largura) * r.altura * 3);
  for (int by = 0; by < r.altura; ++by) {
    for (int bx = 0; bx < r.largura; ++bx) {
      double soma = 0;
      for (int y = by * lado; y < (by + 1) * lado; ++y) {
        for (int x = bx * lado; x < (bx + 1) * lado; ++x) {
          const std::uint8_t* o = a.em(x, y);
          soma += (double(o[0]) + o[1] + o[2]) / 3.0;
        }
      }
      const auto v = static_cast<std::uint8_t>(std::lround(soma / (lado * lado)));
      std::fill_n(r.rgb.begin() + (static_cast<std::ptrdiff_t>(by) * r.largura + bx) * 3, 3, v);
    }
  }
  return r;
}

// The white page inside a region of a snapshot of the viewer, whose
// background is a light grey: the longest run of columns of which most
// pixels are white, and then of rows within them that are white enough.
std::optional<std::array<int, 4>> pagina_clara(GdkPixbuf* p, int x0, int y0, int x1, int y1) {
  const int canais = gdk_pixbuf_get_n_channels(p);
  const int passo = gdk_pixbuf_get_rowstride(p);
  const guchar* px = gdk_pixbuf_get_pixels(p);
  const auto branco = [&](int x, int y) {
    const guchar* o = px + static_cast<std::size_t>(y) * passo + static_cast<std::size_t>(x) * canais;
    return o[0] >= 250 && o[1] >= 250 && o[2] >= 250;
  };
  // The longest run of indexes in [inicio, fim) for which `sim` holds.
  const auto maior_trecho = [](int inicio, int fim, const auto& sim) {
    std::pair<int, int> melhor{-1, -1};
    int comeco = -1;
    for (int i = inicio; i <= fim; ++i) {
      if (i < fim && sim(i)) {
        if (comeco < 0) comeco = i;
      } else if (comeco >= 0) {
        if (i - comeco > melhor.second - melhor.first) melhor = {comeco, i};
        comeco = -1;
      }
    }
    return melhor;
  };
  const auto [esquerda, direita] = maior_trecho(x0, x1, [&](int x) {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += branco(x, y) ? 1 : 0;
    return n * 2 > (y1 - y0);
  });
  if (esquerda < 0) return std::nullopt;
  const auto [topo, base] = maior_trecho(y0, y1, [&](int y) {
    int n = 0;
    for (int x = esquerda; x < direita; ++x) n += branco(x, y) ? 1 : 0;
    // A row of text is mostly ink; its margins and gaps keep a quarter white.
    return n * 4 > (direita - esquerda);
  });
  if (topo < 0) return std::nullopt;
  return std::array<int, 4>{esquerda, topo, direita - esquerda, base - topo};
}

// The program started with a PDF shows its first page as Poppler draws it:
// a snapshot of the editor's view, cut to the page, against pdftoppm's
// picture of page 1 at that size (72 dpi times the viewer's zoom), both in
// blocks of 4 × 4 pixels.
TEST_F(FrontEnd, TheReaderShowsTheFirstPageAsPopplerDrawsIt) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "primeira pagina.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(),
                  "const r = await document.querySelector('embedpdf-container')?.registry;"
                  " return r?.getPlugin('document-manager').provides().getActiveDocument()?.pageCount ?? 0;",
                  "4"));
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"primeira pagina.pdf\""));
  // The whole first page in view.
  avaliar(editor(), "const r = await document.querySelector('embedpdf-container').registry;"
                    " r.getPlugin('zoom').provides().requestZoom('fit-page'); return 0;");
  ASSERT_EQ(avaliar(editor(), "return window.devicePixelRatio;"), "1");
  const nlohmann::json visor = nlohmann::json::parse(avaliar(
      editor(), "const r = document.querySelector('[data-testid=leitor-visor]').getBoundingClientRect();"
                " return [Math.ceil(r.x), Math.ceil(r.y), Math.floor(r.right), Math.floor(r.bottom)];"));
  ASSERT_TRUE(visor.is_array() && visor.size() == 4) << visor;

  // The page is drawn at its final size a moment after it first shows:
  // snapshots are taken until one matches or the time is up.
  constexpr double piso = 29.0;
  double melhor = 0, contra_o_branco = 99;
  std::string medida;
  esperar(
      [&] {
        GdkPixbuf* p = instantaneo(editor());
        if (p == nullptr) return false;
        const int x1 = std::min(visor[2].get<int>(), gdk_pixbuf_get_width(p));
        const int y1 = std::min(visor[3].get<int>(), gdk_pixbuf_get_height(p));
        const auto caixa = pagina_clara(p, visor[0].get<int>(), visor[1].get<int>(), x1, y1);
        bool bom = false;
        if (caixa && (*caixa)[2] > 100 && (*caixa)[3] > 100) {
          const auto [x, y, w, h] = *caixa;
          const fs::path base = amb->pasta / "poppler";
          const std::string cmd = "pdftoppm -f 1 -l 1 -singlefile -scale-to-x " + std::to_string(w) + " -scale-to-y " +
                                  std::to_string(h) + " '" + original.string() + "' '" + base.string() + "'";
          if (std::system(cmd.c_str()) == 0) {
            if (auto referencia = base_testing::read_ppm(base.string() + ".ppm");
                referencia && referencia->width == w && referencia->height == h) {
              const Imagem dela = em_blocos(Imagem{w, h, std::move(referencia->rgb)}, 4);
              // The edge found may be a pixel off either way.
              for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                  if (x + dx < 0 || y + dy < 0 || x + dx + w > gdk_pixbuf_get_width(p) ||
                      y + dy + h > gdk_pixbuf_get_height(p))
                    continue;
                  const Imagem nossa = em_blocos(recorte(p, x + dx, y + dy, w, h), 4);
                  Imagem branco = nossa;
                  std::fill(branco.rgb.begin(), branco.rgb.end(), 255);
                  const double v = psnr(nossa, dela, 1);
                  if (v > melhor) {
                    melhor = v;
                    contra_o_branco = psnr(nossa, branco, 1);
                    medida = std::to_string(w) + "×" + std::to_string(h);
                  }
                }
              }
              bom = melhor >= piso;
            }
          }
        }
        g_object_unref(p);
        if (!bom) esperar([] { return false; }, 1s);
        return bom;
      },
      30s);
  // Poppler's page, and not a blank one: the text counts. The first runs
  // gave 33.2 dB against pdftoppm and 19.2 dB against white.
  EXPECT_GE(melhor, piso) << medida;
  EXPECT_LT(contra_o_branco, melhor - 8.0) << medida;
  std::printf("first page %s: %.1f dB against pdftoppm, %.1f dB against white\n", medida.c_str(), melhor,
              contra_o_branco);

  // At 100 % a point of the page is a pixel of the view: the top of the
  // page as shown against pdftoppm -r 72 of page 1, cut to what is in view.
  const fs::path a72 = amb->pasta / "poppler-72";
  ASSERT_EQ(std::system(("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + original.string() + "' '" + a72.string() + "'").c_str()), 0);
  const auto ref72 = base_testing::read_ppm(a72.string() + ".ppm");
  ASSERT_TRUE(ref72.has_value());
  avaliar(editor(), "const r = await document.querySelector('embedpdf-container').registry;"
                    " const dm = r.getPlugin('document-manager').provides();"
                    " r.getPlugin('zoom').provides().requestZoom(1);"
                    " r.getPlugin('scroll').provides().forDocument(dm.getActiveDocumentId()).scrollToPage({ pageNumber: 1, behavior: 'instant' });"
                    " return 0;");
  // The first runs gave 29.2 dB against pdftoppm -r 72 and 18.5 dB against white.
  constexpr double piso72 = 27.0;
  double melhor72 = 0, branco72 = 99;
  std::string medida72;
  esperar(
      [&] {
        GdkPixbuf* p = instantaneo(editor());
        if (p == nullptr) return false;
        const int x1 = std::min(visor[2].get<int>(), gdk_pixbuf_get_width(p));
        const int y1 = std::min(visor[3].get<int>(), gdk_pixbuf_get_height(p));
        const auto caixa = pagina_clara(p, visor[0].get<int>(), visor[1].get<int>(), x1, y1);
        // The page at 100 %: as wide as pdftoppm's picture, within a pixel or two.
        if (caixa && std::abs((*caixa)[2] - ref72->width) <= 2 && (*caixa)[3] > 200) {
          const auto [x, y, w0, h0] = *caixa;
          const int w = std::min(w0, ref72->width);
          const int h = std::min(h0, ref72->height);
          Imagem dela{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
          for (int yy = 0; yy < h; ++yy) {
            const auto* de = ref72->rgb.data() + static_cast<std::size_t>(yy) * ref72->width * 3;
            std::copy(de, de + static_cast<std::size_t>(w) * 3, dela.rgb.begin() + static_cast<std::ptrdiff_t>(yy) * w * 3);
          }
          const Imagem dela4 = em_blocos(dela, 4);
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if (x + dx < 0 || y + dy < 0 || x + dx + w > gdk_pixbuf_get_width(p) || y + dy + h > gdk_pixbuf_get_height(p))
                continue;
              const Imagem nossa = em_blocos(recorte(p, x + dx, y + dy, w, h), 4);
              Imagem branco = nossa;
              std::fill(branco.rgb.begin(), branco.rgb.end(), 255);
              const double v = psnr(nossa, dela4, 1);
              if (v > melhor72) {
                melhor72 = v;
                branco72 = psnr(nossa, branco, 1);
                medida72 = std::to_string(w) + "×" + std::to_string(h);
              }
            }
          }
        }
        g_object_unref(p);
        if (melhor72 < piso72) esperar([] { return false; }, 1s);
        return melhor72 >= piso72;
      },
      30s);
  EXPECT_GE(melhor72, piso72) << medida72;
  EXPECT_LT(branco72, melhor72 - 8.0) << medida72;
  std::printf("first page at 100 %% (%s in view): %.1f dB against pdftoppm -r 72, %.1f dB against white\n",
              medida72.c_str(), melhor72, branco72);
}

// The recognition module of the build, in WebKitGTK under the local pages'
// policy: two test models written with python3-onnx and packed with tar reach
// it through its download hook; two dark bars are read as two lines.
TEST_F(FrontEnd, TheRecognitionModuleReadsTwoBarsInWebKit) {
  TOLVANESK_REQUIRE_PROGRAM("tar");
  TOLVANESK_REQUIRE(std::system("/usr/bin/python3 -c 'import onnx' 2>/dev/null") == 0, "python3-onnx");
  const fs::path pasta = amb->pasta / "ocr";
  const std::string modelos = std::string(TOLVANESK_SOURCE_DIR) + "/web/navegador/ocr/modelos.py";
  const std::string cmd = "rm -rf '" + pasta.string() + "' && /usr/bin/python3 '" + modelos + "' '" + pasta.string() +
                          "' && cd '" + pasta.string() +
                          "' && mkdir PP-OCRv6_small_det_onnx_infer PP-OCRv6_small_rec_onnx_infer"
                          " && cp det/* PP-OCRv6_small_det_onnx_infer/ && cp rec/* PP-OCRv6_small_rec_onnx_infer/"
                          " && tar -cf det.tar PP-OCRv6_small_det_onnx_infer && tar -cf rec.tar PP-OCRv6_small_rec_onnx_infer";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string det = saida_de("base64 -w0 '" + (pasta / "det.tar").string() + "'");
  const std::string rec = saida_de("base64 -w0 '" + (pasta / "rec.tar").string() + "'");
  ASSERT_GT(det.size(), 1000u);
  ASSERT_GT(rec.size(), 1000u);

  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  const std::string corpo = "const arquivos = { det: '" + det + "', rec: '" + rec + R"JS(' };
    const m = await import('/ocr/motor.js');
    const baixar = async (u) => {
      const b = atob(arquivos[u.includes('_det_') ? 'det' : 'rec']);
      return new Response(Uint8Array.from(b, (c) => c.charCodeAt(0)));
    };
    const ocr = await m.PaddleOCR.create({ lang: 'pt', fetch: baixar });
    const c = document.createElement('canvas');
    c.width = 400; c.height = 200;
    const g = c.getContext('2d');
    g.fillStyle = '#fff'; g.fillRect(0, 0, 400, 200);
    g.fillStyle = '#000';
    for (let i = 0; i < 2; i++) g.fillRect(40 + i * 72, 40, 60, 20);
    for (let i = 0; i < 3; i++) g.fillRect(60 + i * 72, 130, 60, 20);
    const [r] = await ocr.predict(g.getImageData(0, 0, 400, 200));
    const linhas = m.linhasDoResultado(r);
    const dentro = linhas.every((l) => l.cantos.every((k) => k.u >= 0 && k.u <= 1 && k.v >= 0 && k.v <= 1));
    await ocr.dispose();
    return linhas.map((l) => l.texto).join('|') + (dentro ? '' : ' fora');)JS";
  EXPECT_EQ(avaliar(editor(), corpo), "\"II|III\"");
}

// A scan opened in the program: a corpus page drawn by pdftoppm at 300 dpi
// and wrapped by img2pdf, read by "Editar PDF escaneado" with the module and
// models the build carries (served from the asset table) and the engine
// worker, reaches its recognised lines. A file missing from the table is a
// 404 for the page, not the entry page.
TEST_F(FrontEnd, AScanIsRecognisedWithTheShippedModels) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("img2pdf");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/021-pdfa/crazyones-pdfa.pdf";
  const fs::path escaneado = amb->pasta / "escaneado.pdf";
  const std::string imagem = (amb->pasta / "escaneado").string();
  const std::string fazer = "pdftoppm -r 300 -singlefile -png '" + original.string() + "' '" + imagem + "' && img2pdf --imgsize 300dpi -o '" +
                            escaneado.string() + "' '" + imagem + ".png'";
  ASSERT_EQ(std::system(fazer.c_str()), 0) << fazer;

  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  // What the page's fetch sees of the table: the archives, and a 404 for a missing file.
  EXPECT_EQ(avaliar(editor(), "const r = await fetch('/ocr/PP-OCRv6_small_rec_onnx_infer.tar', { method: 'HEAD' }); return r.status;"), "200");
  EXPECT_EQ(avaliar(editor(), "const r = await fetch('/ocr/nao-ha.tar'); return [r.status, (await r.text()).includes('<html')];"), "[404,false]");
  amb->app->leitor().registrar_pendente(escaneado);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"escaneado.pdf\""));
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-editar-escaneado]');", "true"));
  avaliar(editor(), "document.querySelector('[data-testid=ferramenta-editar-escaneado]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=acao-ler-area]');", "true"));
  // The first paragraph: x 76, y 112, 296 × 30 points.
  avaliar(editor(), R"JS(
    for (const [campo, v] of [['x', 76], ['y', 112], ['largura', 296], ['altura', 30]]) {
      const e = document.querySelector(`[data-testid=escaneado-${campo}]`);
      e.value = String(v);
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return 0;)JS");
  const std::string feitos = "return Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos'));";
  const int antes = std::stoi(avaliar(editor(), feitos));
  avaliar(editor(), "document.querySelector('[data-testid=acao-ler-area]').click(); return 0;");
  // Loading the models and the engine's conversation take their time under the sanitizers.
  ASSERT_TRUE(esperar([&] { return std::stoi(avaliar(editor(), feitos)) > antes; }, 300s));
  EXPECT_EQ(avaliar(editor(), "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;"),
            "\"2 linhas lidas na página 1.\"");
  const std::string linhas = avaliar(
      editor(), "return [...document.querySelectorAll('[data-testid^=escaneado-linha-]')].map((x) => x.value).join(' | ');");
  EXPECT_NE(linhas.find("crazy ones"), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("square holes"), std::string::npos) << linhas;
  EXPECT_TRUE(tem_linha_de_operacao(log_ate_agora(), "ler-area"));
}

TEST_F(FrontEnd, LocalStorageKeepsTheLanguageOnTheAssetScheme) {
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  EXPECT_EQ(avaliar(editor(), "localStorage.setItem('tolvanesk.idioma', 'es-MX'); return localStorage.getItem('tolvanesk.idioma');"),
            "\"es-MX\"");
  editor_em("/leitor?origem=desktop");
  EXPECT_TRUE(ate(editor(), "return document.documentElement.lang;", "\"es-MX\""));
  // The desktop pages keep their Portuguese titles in every language.
  EXPECT_TRUE(ate(editor(), "return document.title;", "\"Leitor e editor de PDF grátis — Tolvanesk\""));
  EXPECT_EQ(avaliar(editor(), "localStorage.removeItem('tolvanesk.idioma'); return localStorage.length;"), "0");
}

// ---- reader files, exports and the hand-over ----

std::string js(const std::string& texto) { return nlohmann::json(texto).dump(); }

// Site pages have the bridge but not the local pages' helper.
const std::string no_site = "const chamar = (...a) => window.__TOLVANESK_IPC__.invoke(...a); ";

// A script whose call's refusal is its answer.
std::string recusa_de(const std::string& chamada) {
  return "try { await " + chamada + "; return 'rodou'; } catch (e) { return e; }";
}

std::string conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<tolvanesk::shell::PedidoDeDialogo> dialogos_pedidos() {
  std::lock_guard t(amb->trava);
  return amb->dialogos;
}

void escolher(std::optional<fs::path> p) {
  std::lock_guard t(amb->trava);
  amb->escolhas.push_back(std::move(p));
}

TEST_F(Janela, TheCommandLinePdfIsReadRecordedAndSavedOver) {
  auto& leitor = amb->app->leitor();
  ASSERT_EQ(leitor.reader_file_by_key("a1", "editor"), amb->da_linha_de_comando);
  leitor.registrar_pendente(amb->da_linha_de_comando);  // again, should an earlier test have taken it
  editor_em("/teste/comandos");
  EXPECT_EQ(nlohmann::json::parse(avaliar(editor(), "return await chamar('leitor_pendente');")),
            nlohmann::json::parse(R"({"id":"a1","nome":"linha de comando.pdf"})"));
  EXPECT_EQ(avaliar(editor(), "return await chamar('leitor_pendente');"), "null");
  // The read slowed to 2 s on its pool thread; the main loop ticks on.
  amb->app->ajustes_for_testing().antes_de_ler = [](const fs::path&) { std::this_thread::sleep_for(2s); };
  std::string lido;
  std::chrono::steady_clock::duration levou{};
  {
    const tolvanesk_shell_testing::Relogio relogio;
    const auto inicio = std::chrono::steady_clock::now();
    lido = avaliar(editor(), "return new TextDecoder().decode(await chamar('leitor_ler', { id: 'a1' }));");
    levou = std::chrono::steady_clock::now() - inicio;
    EXPECT_LT(relogio.maior(), 1s);
    EXPECT_GE(relogio.batidas(), 20);
  }
  amb->app->ajustes_for_testing().antes_de_ler = nullptr;
  EXPECT_EQ(lido, js(pdf_de_teste));
  EXPECT_GE(levou, 2s);
  // Now the newest recent file, in memory and on disk.
  const fs::path recentes = amb->pasta / "dados" / "recentes.json";
  EXPECT_TRUE(esperar([&] { return conteudo(recentes).find("linha de comando.pdf") != std::string::npos; }));
  EXPECT_EQ(avaliar(editor(), "return (await chamar('editor_recentes'))[0].nome;"), "\"linha de comando.pdf\"");
  // A file that is no PDF is still answered, but the page cannot open it:
  // it does not become a recent file.
  const fs::path texto = amb->pasta / "notas.pdf";
  std::ofstream(texto) << "apenas texto\n";
  const std::string id_texto = leitor.register_reader_file(texto, "editor").id;
  EXPECT_EQ(avaliar(editor(), "return new TextDecoder().decode(await chamar('leitor_ler', { id: " + js(id_texto) + " }));"),
            js("apenas texto\n"));
  EXPECT_EQ(avaliar(editor(), "return (await chamar('editor_recentes')).map((r) => r.nome).join('|');"),
            "\"linha de comando.pdf\"");
  EXPECT_EQ(nlohmann::json::parse(avaliar(editor(), "return await chamar('editor_abrir_recente', { indice: 0 });")),
            nlohmann::json::parse(R"({"id":"a1","nome":"linha de comando.pdf"})"));
  // A recent file that is gone answers null and leaves the list.
  amb->app->recentes().registrar(amb->pasta / "apagado.pdf", 1);
  EXPECT_EQ(avaliar(editor(), "return await chamar('editor_abrir_recente', { indice: 0 });"), "null");
  EXPECT_EQ(avaliar(editor(), "return (await chamar('editor_recentes')).map((r) => r.nome).join('|');"),
            "\"linha de comando.pdf\"");
  EXPECT_EQ(avaliar(editor(), recusa_de("chamar('editor_abrir_recente', { indice: -1 })")),
            "\"argumento `indice` inválido no comando editor_abrir_recente\"");
  // Saved over: the new bytes, and no sibling left.
  const std::string novo = std::string(pdf_de_teste) + "%salvo\n";
  EXPECT_EQ(avaliar(editor(), "return await chamar('leitor_salvar', new TextEncoder().encode(" + js(novo) +
                                  "), { headers: { 'x-tolvanesk-arquivo': 'a1' } });"),
            "null");
  EXPECT_EQ(conteudo(amb->da_linha_de_comando), novo);
  for (const auto& f : fs::directory_iterator(amb->pasta)) EXPECT_FALSE(f.path().string().ends_with(".tolvanesk-salvando"));
  EXPECT_NE(log_ate_agora().find("[tolvanesk] leitor salvou " + amb->da_linha_de_comando.string() + " (" +
                                 std::to_string(novo.size()) + " bytes)\n"),
            std::string::npos);
  EXPECT_EQ(avaliar(editor(), recusa_de("chamar('leitor_salvar', new TextEncoder().encode('%PDF-'), { headers: "
                                        "{ 'x-tolvanesk-arquivo': '' } })")),
            "\"Arquivo desconhecido\"");
}

TEST_F(Janela, AFileChangedOnDiskIsNotSavedOverUnasked) {
  editor_em("/teste/comandos");
  const fs::path arquivo = amb->pasta / "mudado por fora.pdf";
  std::ofstream(arquivo) << pdf_de_teste;
  const std::string chave = amb->app->leitor().register_reader_file(arquivo, "editor").id;
  const auto salvar = [&](const std::string& texto, const std::string& mais) {
    return avaliar(editor(), "return await chamar('leitor_salvar', new TextEncoder().encode(" + js(texto) +
                                 "), { headers: { 'x-tolvanesk-arquivo': " + js(chave) + mais + " } });");
  };
  ASSERT_EQ(avaliar(editor(), "return (await chamar('leitor_ler', { id: " + js(chave) + " })).byteLength;"),
            std::to_string(std::string_view(pdf_de_teste).size()));
  // Saved after the read: the page's own writes are not another program's.
  const std::string primeiro = std::string(pdf_de_teste) + "%1\n";
  EXPECT_EQ(salvar(primeiro, ""), "null");
  EXPECT_EQ(salvar(primeiro + "%2\n", ""), "null");
  // Another program writes the file: the next save is refused with its code,
  // and the file keeps what that program wrote.
  const std::string de_fora = std::string(pdf_de_teste) + "%de fora, mais longo\n";
  std::ofstream(arquivo, std::ios::trunc) << de_fora;
  EXPECT_EQ(avaliar(editor(), recusa_de("chamar('leitor_salvar', new TextEncoder().encode('%PDF-1.4 x'), { headers: "
                                        "{ 'x-tolvanesk-arquivo': " + js(chave) + " } })")),
            "\"mudou-no-disco: o arquivo mudou no disco depois que foi aberto aqui\"");
  EXPECT_EQ(conteudo(arquivo), de_fora);
  // The person chose to save over it.
  EXPECT_EQ(salvar(primeiro, ", 'x-tolvanesk-sobrescrever': 'sim'"), "null");
  EXPECT_EQ(conteudo(arquivo), primeiro);
  // A file removed meanwhile is told apart: nothing of another program's
  // would be written over.
  fs::remove(arquivo);
  EXPECT_EQ(
      avaliar(
          editor(),
          recusa_de("chamar('leitor_salvar', new TextEncoder().encode('%PDF-1.4 x'), { headers: "
                    "{ 'x-tolvanesk-arquivo': " +
                    js(chave) + " } })")),
      "\"sumiu-do-disco: o arquivo não está mais no disco desde que foi aberto aqui\"");
  EXPECT_FALSE(fs::exists(arquivo));
  // Written there again at the person's word, through the temporary file,
  // none of which stays; the next save is the page's own again.
  EXPECT_EQ(salvar(primeiro, ", 'x-tolvanesk-sobrescrever': 'sim'"), "null");
  EXPECT_EQ(conteudo(arquivo), primeiro);
  EXPECT_EQ(salvar(primeiro + "%3\n", ""), "null");
  EXPECT_EQ(conteudo(arquivo), primeiro + "%3\n");
  for (const auto& f : fs::directory_iterator(amb->pasta))
    EXPECT_FALSE(f.path().string().ends_with(".tolvanesk-salvando"));
  // Its folder gone as well: asked the same, and written there again, the
  // write is refused in the person's words (the page keeps the document
  // unsaved).
  const fs::path pasta = amb->pasta / "levada";
  fs::create_directories(pasta);
  const fs::path dentro = pasta / "dentro.pdf";
  std::ofstream(dentro) << pdf_de_teste;
  const std::string outra = amb->app->leitor().register_reader_file(dentro, "editor").id;
  ASSERT_EQ(avaliar(editor(),
                    "return (await chamar('leitor_ler', { id: " + js(outra) + " })).byteLength;"),
            std::to_string(std::string_view(pdf_de_teste).size()));
  fs::remove_all(pasta);
  const auto salvar_dentro = [&](const std::string& mais) {
    return avaliar(
        editor(),
        recusa_de("chamar('leitor_salvar', new TextEncoder().encode('%PDF-1.4 x'), { headers: "
                  "{ 'x-tolvanesk-arquivo': " +
                  js(outra) + mais + " } })"));
  };
  EXPECT_EQ(salvar_dentro(""),
            "\"sumiu-do-disco: o arquivo não está mais no disco desde que foi aberto aqui\"");
  EXPECT_EQ(salvar_dentro(", 'x-tolvanesk-sobrescrever': 'sim'"),
            "\"Não deu para salvar: o arquivo ou a pasta não existe\"");
  EXPECT_FALSE(fs::exists(pasta));
}

TEST_F(Janela, ReaderKeysSaveAsAndFolderSave) {
  ASSERT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'assinaturas' });"), "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).starts_with(origem_do_site()); }));
  // A site page in the panel knows no key of the editor's, nor takes its
  // pending file.
  amb->app->leitor().registrar_pendente(amb->da_linha_de_comando);
  EXPECT_EQ(avaliar(painel(), no_site + recusa_de("chamar('leitor_ler', { id: 'a1' })")), "\"Arquivo desconhecido\"");
  EXPECT_EQ(avaliar(painel(), no_site + "return await chamar('leitor_pendente');"), "null");
  EXPECT_TRUE(amb->app->leitor().pendente());
  // It reads a file it picked.
  const fs::path escolhido = amb->pasta / "escolhido.pdf";
  std::ofstream(escolhido) << pdf_de_teste;
  escolher(escolhido);
  const auto arquivo = nlohmann::json::parse(avaliar(painel(), no_site + "return await chamar('leitor_escolher');"));
  ASSERT_TRUE(arquivo.is_object()) << arquivo;
  EXPECT_EQ(arquivo["nome"], "escolhido.pdf");
  const std::string chave = arquivo["id"];
  EXPECT_EQ(dialogos_pedidos().back(), (tolvanesk::shell::PedidoDeDialogo{tolvanesk::shell::PedidoDeDialogo::Tipo::Abrir,
                                                                          "Abrir PDF", "", {{"PDF", {"pdf", "PDF"}}}}));
  EXPECT_EQ(avaliar(painel(), no_site + "return new TextDecoder().decode(await chamar('leitor_ler', { id: " + js(chave) + " }));"),
            js(pdf_de_teste));
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
  // The editor's motor_executar does not know the panel's file.
  editor_em("/teste/comandos");
  EXPECT_EQ(avaliar(editor(), recusa_de("chamar('motor_executar', {}, { headers: { 'x-tolvanesk-operacao': 'oculto',"
                                        " 'x-tolvanesk-arquivo': " + js(chave) + " } })")),
            "\"opcoes: arquivo desconhecido\"");
  // Save as relatorio.txt beside a relatorio.pdf the dialog never asked
  // about: relatorio (1).pdf.
  const fs::path como = amb->pasta / "como";
  fs::create_directories(como);
  std::ofstream(como / "relatorio.pdf") << "antigo";
  escolher(como / "relatorio.txt");
  const std::string pdf = "new TextEncoder().encode(" + js(pdf_de_teste) + ")";
  const auto salvo = nlohmann::json::parse(avaliar(
      editor(), "return await chamar('leitor_salvar_como', " + pdf + ", { headers: { 'x-tolvanesk-nome': 'rel%C3%A1torio' } });"));
  ASSERT_TRUE(salvo.is_object()) << salvo;
  EXPECT_EQ(salvo["nome"], "relatorio (1).pdf");
  EXPECT_EQ(dialogos_pedidos().back(), (tolvanesk::shell::PedidoDeDialogo{tolvanesk::shell::PedidoDeDialogo::Tipo::Salvar,
                                                                          "Salvar PDF como", "relátorio.pdf", {{"PDF", {"pdf"}}}}));
  EXPECT_EQ(conteudo(como / "relatorio.pdf"), "antigo");
  EXPECT_EQ(conteudo(como / "relatorio (1).pdf"), pdf_de_teste);
  // A copy of a file the editor holds starts in that file's folder.
  const auto do_editor =
      amb->app->leitor().register_reader_file(amb->da_linha_de_comando, "editor");
  escolher(std::nullopt);
  EXPECT_EQ(avaliar(editor(), "return await chamar('leitor_salvar_como', " + pdf +
                                  ", { headers: { 'x-tolvanesk-nome': 'x.pdf',"
                                  " 'x-tolvanesk-arquivo': " +
                                  js(do_editor.id) + " } });"),
            "null");
  EXPECT_EQ(dialogos_pedidos().back().pasta_inicial, amb->da_linha_de_comando.parent_path());
  EXPECT_FALSE(fs::exists(como / "relatorio.txt"));
  // A folder save of two files of one name writes both.
  escolher(como);
  EXPECT_EQ(avaliar(editor(), "const p = " + pdf + "; const c = new Uint8Array(2 * p.length); c.set(p); c.set(p, p.length);"
                              " return JSON.stringify(await chamar('leitor_salvar_na_pasta', c, { headers: {"
                              " 'x-tolvanesk-tamanhos': p.length + ', ' + p.length, 'x-tolvanesk-nomes': 'par/par' } }));"),
            js(R"({"pasta":"como","arquivos":2})"));
  EXPECT_EQ(conteudo(como / "par.pdf"), pdf_de_teste);
  EXPECT_EQ(conteudo(como / "par (1).pdf"), pdf_de_teste);
  EXPECT_EQ(dialogos_pedidos().back().titulo, "Salvar os PDFs na pasta");
}

TEST_F(Janela, ExportAsksWhereAndRefusesWhatItCannot) {
  const fs::path corpus = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/001-trivial/minimal-document.pdf";
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  editor_em("/teste/comandos");
  // Cancelled: null, even for what is no PDF; the dialog offered the format.
  EXPECT_EQ(avaliar(editor(), "return await chamar('motor_exportar', new TextEncoder().encode('nada'),"
                              " { headers: { 'x-tolvanesk-formato': ' Word ' } });"),
            "null");
  EXPECT_EQ(dialogos_pedidos().back(),
            (tolvanesk::shell::PedidoDeDialogo{tolvanesk::shell::PedidoDeDialogo::Tipo::Salvar, "Exportar", "documento.docx",
                                               {{"Documento do Word", {"docx"}}}}));
  // After a chosen location nothing is written, whatever refuses.
  const auto qpdf = [&](const std::string& args, const std::string& nome) {
    const fs::path saida = amb->pasta / nome;
    const std::string cmd = "qpdf --encrypt " + args + " -- '" + corpus.string() + "' '" + saida.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return amb->app->leitor().register_reader_file(saida, "editor").id;
  };
  const std::string sem_copia = qpdf("'' owner 256 --extract=n", "sem-copia.pdf");
  const std::string com_senha = qpdf("user owner 256", "com-senha.pdf");
  const std::string comum = amb->app->leitor().register_reader_file(corpus, "editor").id;
  const fs::path exportados = amb->pasta / "exportados";
  fs::create_directories(exportados);
  const auto exportar = [&](const std::string& chave, const std::string& formato) {
    escolher(exportados / "relatorio");
    return avaliar(editor(), recusa_de("chamar('motor_exportar', {}, { headers: { 'x-tolvanesk-formato': " + js(formato) +
                                       ", 'x-tolvanesk-arquivo': " + js(chave) + " } })"));
  };
  EXPECT_EQ(exportar(sem_copia, "md"), "\"nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens\"");
  EXPECT_EQ(exportar(com_senha, "md"), "\"senha: o PDF está protegido por senha\"");
  EXPECT_EQ(exportar(comum, "docx"), "\"rodou\"");
  EXPECT_EQ(dialogos_pedidos().back().nome_sugerido, "minimal-document.docx");
  {
    // The Word file is written where the user chose: a whole package. It is
    // taken away so that the refusals below can show they write nothing.
    const fs::path docx = exportados / "relatorio.docx";
    std::ifstream in(docx, std::ios::binary);
    std::string head(2, '\0');
    in.read(head.data(), 2);
    EXPECT_EQ(head, "PK") << docx;
    in.close();
    EXPECT_TRUE(fs::remove(docx)) << docx;
  }
  // A whole file answers with its name alone; one that left the deepest of
  // 60 nested forms out answers with the page it holds only in part and the
  // note that tells it, besides the name.
  const auto respondeu = [&](const std::string& chave, const std::string& formato) {
    escolher(exportados / "relatorio");
    return nlohmann::json::parse(avaliar(editor(), "return await chamar('motor_exportar', {}, { headers: {"
                                                   " 'x-tolvanesk-formato': " + js(formato) + ", 'x-tolvanesk-arquivo': " +
                                                   js(chave) + " } });"));
  };
  EXPECT_EQ(respondeu(comum, "md"), "relatorio.md");
  const fs::path fundo = amb->pasta / "fundo.pdf";
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests/formularios_aninhados.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + fundo.string() + "'").c_str()), 0);
  const nlohmann::json incompleto = respondeu(amb->app->leitor().register_reader_file(fundo, "editor").id, "rtf");
  EXPECT_EQ(incompleto["nome"], "relatorio.rtf") << incompleto;
  EXPECT_EQ(incompleto["paginas_incompletas"], nlohmann::json::array({2})) << incompleto;
  ASSERT_EQ(incompleto["avisos"].size(), 1u) << incompleto;
  EXPECT_TRUE(incompleto["avisos"][0]["texto"].get<std::string>().starts_with("Parte do conteúdo da página 2 ficou de fora"))
      << incompleto;
  EXPECT_TRUE(conteudo(exportados / "relatorio.rtf").starts_with("{\\rtf1"));
  EXPECT_TRUE(fs::remove(exportados / "relatorio.md"));
  EXPECT_TRUE(fs::remove(exportados / "relatorio.rtf"));
  // The workbook is written where the user chose, then taken away too.
  EXPECT_EQ(exportar(comum, "Excel"), "\"rodou\"");
  EXPECT_TRUE(fs::remove(exportados / "relatorio.xlsx")) << exportados;
  amb->app->ajustes_for_testing().motor.ambiente = {"TOLVANESK_MOTOR_QUEBRAR=1"};
  EXPECT_EQ(exportar(comum, "html"), "\"falhou: o motor falhou: erro inesperado no motor\"");
  // A crash counts even when the user cancelled (nothing queued: a cancel).
  EXPECT_EQ(avaliar(editor(), recusa_de("chamar('motor_exportar', new TextEncoder().encode('nada'),"
                                        " { headers: { 'x-tolvanesk-formato': 'md' } })")),
            "\"falhou: o motor falhou: erro inesperado no motor\"");
  amb->app->ajustes_for_testing().motor.ambiente.clear();
  EXPECT_EQ(exportar(comum, "pdf"), "\"Formato desconhecido\"");
  EXPECT_TRUE(fs::is_empty(exportados));
}

// File dialogs open from the main loop, one per webview: a page that asks
// for four at once gets one and three refusals, and no dialog holds a pool
// thread, so the engine and file reads answer while the person chooses.
TEST_F(Janela, FourDialogsFromOnePageLeaveOtherCommandsAnswering) {
  ASSERT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'assinaturas' });"), "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).starts_with(origem_do_site()); }));
  editor_em("/teste/comandos");
  {
    std::lock_guard t(amb->trava);
    amb->segurar_dialogos = true;
  }
  const std::string pdf = "new TextEncoder().encode(" + js(pdf_de_teste) + ")";
  // Each page's calls, none awaited; their answers are kept in the page.
  const auto quatro = [&](WebKitWebView* w, const std::string& prefixo, const std::vector<std::string>& chamadas) {
    std::string s = prefixo + "window.__dialogos = []; const p = " + pdf + ";";
    for (const std::string& c : chamadas) {
      s += "chamar(" + c + ").then((r) => window.__dialogos.push('respondeu ' + JSON.stringify(r)),"
           " (e) => window.__dialogos.push(String(e)));";
    }
    return avaliar(w, s + " return 0;");
  };
  ASSERT_EQ(quatro(painel(), no_site, {"'leitor_escolher'", "'leitor_escolher'", "'leitor_salvar_como', p",
                                       "'motor_exportar', p, { headers: { 'x-tolvanesk-formato': 'md' } }"}),
            "0");
  ASSERT_EQ(quatro(editor(), "", {"'leitor_salvar_como', p", "'leitor_escolher'",
                                  "'motor_exportar', p, { headers: { 'x-tolvanesk-formato': 'md' } }",
                                  "'leitor_salvar_na_pasta', p, { headers: { 'x-tolvanesk-tamanhos': String(p.length),"
                                  " 'x-tolvanesk-nomes': 'a' } }"}),
            "0");
  const std::string recusadas = "return window.__dialogos.filter((r) => r === " + js("Já há um diálogo de arquivos aberto") +
                                ").length + '/' + window.__dialogos.length;";
  for (WebKitWebView* w : {painel(), editor()}) {
    EXPECT_TRUE(esperar([&] { return avaliar(w, recusadas) == "\"3/3\""; }, 60s)) << avaliar(w, recusadas);
  }
  {
    std::lock_guard t(amb->trava);
    EXPECT_EQ(amb->dialogos_abertos.size(), 2u);
  }
  // With both dialogs open: an operation in an engine worker and a file read
  // on the pool, each given 30 s.
  const auto a_tempo = [](const std::string& chamada) {
    return "return await Promise.race([(async () => { try { await " + chamada + "; return 'respondeu'; }"
           " catch (e) { return 'recusou: ' + e; } })(), new Promise((r) => setTimeout(() => r('parado'), 30000))]);";
  };
  const auto chave = amb->app->leitor().register_reader_file(amb->da_linha_de_comando, "editor").id;
  EXPECT_EQ(avaliar(editor(), a_tempo("motor('recursos', {}, [])")), "\"respondeu\"");
  EXPECT_EQ(avaliar(editor(), a_tempo("chamar('leitor_ler', { id: " + js(chave) + " })")), "\"respondeu\"");
  EXPECT_EQ(avaliar(editor(), a_tempo("motor('tirar-marcas', {}, [" + pdf + "])")), "\"respondeu\"");
  // The person cancels both: each first call answers null, and the next
  // dialog of the page opens.
  std::vector<tolvanesk::shell::AoResponderDialogo> abertos;
  {
    std::lock_guard t(amb->trava);
    abertos = std::move(amb->dialogos_abertos);
    amb->dialogos_abertos.clear();
    amb->segurar_dialogos = false;
  }
  for (auto& responder : abertos) responder(std::nullopt);
  for (WebKitWebView* w : {painel(), editor()}) {
    EXPECT_TRUE(esperar([&] { return avaliar(w, "return window.__dialogos.length;") == "4"; }, 60s));
    EXPECT_EQ(avaliar(w, "return window.__dialogos[3];"), "\"respondeu null\"");
  }
  escolher(std::nullopt);
  EXPECT_EQ(avaliar(painel(), no_site + "return await chamar('leitor_escolher');"), "null");
}

TEST_F(Janela, TheUploadPageTakesTheHandedDocumentOnce) {
  editor_em("/teste/comandos");
  EXPECT_EQ(avaliar(editor(), "return await chamar('assinatura_preparar', new TextEncoder().encode(" + js(pdf_de_teste) +
                                  "), { headers: { 'x-tolvanesk-nome': 'contrato%20final.pdf' } });"),
            "null");
  const std::string envio = origem_do_site() + "/documentos/novo?origem=desktop";
  ASSERT_TRUE(esperar([&] { return carregou(painel()) && uri_de(painel()) == envio; }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(painel())));
  EXPECT_TRUE(amb->app->abas().estado_das_abas().aba == tolvanesk::shell::Aba::Assinaturas);
  const std::string n = std::to_string(std::string_view(pdf_de_teste).size());
  EXPECT_NE(log_ate_agora().find("[tolvanesk] documento para assinatura: contrato final.pdf (" + n + " bytes)\n"),
            std::string::npos);
  EXPECT_EQ(avaliar(painel(), no_site + "return JSON.stringify(await chamar('assinatura_pendente'));"),
            js(R"({"nome":"contrato final.pdf","tamanho":)" + n + "}"));
  EXPECT_EQ(avaliar(painel(), no_site + "return new TextDecoder().decode(await chamar('assinatura_tomar'));"), js(pdf_de_teste));
  EXPECT_EQ(avaliar(painel(), no_site + recusa_de("chamar('assinatura_tomar')")), "\"Sem documento\"");
  EXPECT_EQ(avaliar(painel(), no_site + "return await chamar('assinatura_pendente');"), "null");
  // Another page of the site takes nothing, and the document stays.
  EXPECT_EQ(avaliar(editor(), "return await chamar('assinatura_preparar', new TextEncoder().encode('%PDF-x'));"), "null");
  ASSERT_TRUE(esperar([&] { return carregou(painel()) && uri_de(painel()) == envio; }));
  avaliar(painel(), no_site + "location.href = " + js(origem_do_site() + "/documentos") + "; return 0;");
  ASSERT_TRUE(esperar([&] { return carregou(painel()) && uri_de(painel()).ends_with("/documentos"); }));
  EXPECT_EQ(avaliar(painel(), no_site + recusa_de("chamar('assinatura_tomar')")), "\"Só a tela de envio pega o documento\"");
  EXPECT_EQ(avaliar(painel(), no_site + "return await chamar('assinatura_pendente');"), "null");
  EXPECT_NE(avaliar(editor(), recusa_de("chamar('assinatura_preparar', new TextEncoder().encode('nada'))")), "\"rodou\"");
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'editor' });"), "null");
}

// ---- login through the browser ----

// The query value of `chave` in an address.
std::string valor_na_consulta(const std::string& endereco, const std::string& chave) {
  const std::size_t q = endereco.find('?');
  if (q == std::string::npos) return {};
  std::string resto = endereco.substr(q + 1);
  for (std::size_t i = 0; i <= resto.size();) {
    std::size_t f = resto.find('&', i);
    if (f == std::string::npos) f = resto.size();
    const std::string par = resto.substr(i, f - i);
    if (par.starts_with(chave + "=")) return par.substr(chave.size() + 1);
    i = f + 1;
  }
  return {};
}

class EntrarNaJanela : public Janela {
 protected:
  // The panel on a page of its own, ready for the result page.
  static void painel_em_outra_pagina() {
    EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'assinaturas' });"), "null");
    ASSERT_TRUE(esperar([] { return carregou(painel()); }));
    webkit_web_view_load_uri(painel(), (origem_do_site() + "/antes").c_str());
    ASSERT_TRUE(esperar([] { return carregou(painel()) && uri_de(painel()).ends_with("/antes"); }));
  }
  // Starts a login from the panel: the address the fake browser got.
  static std::string comecar() {
    const std::size_t antes = abertos().size();
    EXPECT_EQ(avaliar(painel(), "return await window.__TOLVANESK_IPC__.invoke('app_entrar_pelo_navegador', { provedor: null });"),
              "null");
    const auto a = abertos();
    if (a.size() != antes + 1) return {};
    std::lock_guard t(amb->trava);
    amb->desafio = valor_na_consulta(a.back(), "desafio");
    return a.back();
  }
  static std::string link_de(const std::string& tipo, const std::string& estado) {
    return "tolvanesk://conectar?codigo=" + tipo + std::string(39, 'x') + "&estado=" + estado;
  }
  static bool painel_mostra(const std::string& caminho) {
    return esperar([&] { return carregou(painel()) && uri_de(painel()) == origem_do_site() + caminho; }, 60s);
  }
};

TEST_F(EntrarNaJanela, TheBrowserLoginCompletesThroughALaterLaunch) {
  painel_em_outra_pagina();
  const std::size_t antes = log_ate_agora().size();
  const std::string endereco = comecar();
  ASSERT_TRUE(endereco.starts_with(origem_do_site() + "/conectar-app?desafio=")) << endereco;
  EXPECT_EQ(valor_na_consulta(endereco, "aparelho"), "linux");
  EXPECT_EQ(valor_na_consulta(endereco, "provedor"), "");
  const std::string estado = valor_na_consulta(endereco, "estado");
  ASSERT_EQ(estado.size(), 43u);
  ASSERT_EQ(amb->desafio.size(), 43u);

  segunda_vez(amb->pasta, {link_de("okok", estado)});
  ASSERT_TRUE(painel_mostra("/app?origem=desktop"));
  const std::string log = log_ate_agora().substr(antes);
  EXPECT_NE(log.find("[tolvanesk] entrar pelo navegador: abrindo 127.0.0.1/conectar-app\n"), std::string::npos);
  EXPECT_NE(log.find("[tolvanesk] app conectado pelo navegador\n"), std::string::npos) << log;
  // The same link came a second time and found no login waiting.
  EXPECT_NE(log.find("[tolvanesk] tolvanesk://conectar sem pedido deste app, ignorado\n"), std::string::npos) << log;
  EXPECT_EQ(amb->verificadores_certos, 1);
  const fs::path sessao = amb->pasta / "dados" / "sessao.json";
  struct stat st{};
  ASSERT_EQ(::stat(sessao.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(avaliar(painel(), "const s = await window.__TOLVANESK_IPC__.invoke('app_sessao'); return s.user.nome;"), "\"Ana\"");
  // Nothing secret reached the log.
  for (const std::string& segredo : {estado, token_de_teste(), std::string("okok") + std::string(39, 'x')}) {
    EXPECT_EQ(log_ate_agora().find(segredo), std::string::npos) << segredo;
  }
  // This window's build has no update key: the start-up check said so.
  EXPECT_TRUE(esperar([] {
    return log_ate_agora().find("[tolvanesk] atualização: sem o atualizador (sem chave de verificação)\n") != std::string::npos;
  }));
  // Logging out deletes the file.
  EXPECT_EQ(avaliar(painel(), "return await window.__TOLVANESK_IPC__.invoke('app_sessao_guardar', { sessao: null });"), "null");
  EXPECT_FALSE(fs::exists(sessao));
}

TEST_F(EntrarNaJanela, RefusedExchangesOpenTheLoginPage) {
  struct Caso {
    const char* tipo;
    const char* linha;
  };
  const Caso casos[] = {
      {"r401", "[tolvanesk] a conexão do app falhou: o servidor recusou a conexão (401): código vencido\n"},
      {"gran", "[tolvanesk] a conexão do app falhou: sem conexão com o Tolvanesk: resposta sem a sessão\n"},
      {"r307", "[tolvanesk] a conexão do app falhou: o servidor recusou a conexão (307): o servidor recusou a conexão\n"},
  };
  for (const Caso& c : casos) {
    painel_em_outra_pagina();
    const std::size_t antes = log_ate_agora().size();
    const std::string estado = valor_na_consulta(comecar(), "estado");
    const auto inicio = std::chrono::steady_clock::now();
    segunda_vez(amb->pasta, {link_de(c.tipo, estado)});
    ASSERT_TRUE(painel_mostra("/entrar?origem=desktop&conexao=falhou")) << c.tipo;
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s) << c.tipo;
    EXPECT_NE(log_ate_agora().substr(antes).find(c.linha), std::string::npos) << c.tipo << log_ate_agora().substr(antes);
  }
  std::lock_guard t(amb->trava);
  for (const std::string& c : amb->caminhos) EXPECT_NE(c, "/api/auth/app/seguida");
}

TEST_F(EntrarNaJanela, AProviderSignInInThePanelStartsABrowserLogin) {
  painel_em_outra_pagina();
  const std::size_t antes = abertos().size();
  webkit_web_view_load_uri(painel(), (origem_do_site() + "/api/auth/oauth/google/inicio").c_str());
  ASSERT_TRUE(esperar([&] { return abertos().size() > antes; }));
  const std::string endereco = abertos().back();
  EXPECT_TRUE(endereco.starts_with(origem_do_site() + "/conectar-app?desafio=")) << endereco;
  EXPECT_EQ(valor_na_consulta(endereco, "provedor"), "google");
  std::lock_guard t(amb->trava);
  for (const std::string& c : amb->caminhos) EXPECT_FALSE(c.starts_with("/api/auth/oauth/")) << c;
}

// ---- the panel without a connection ----

// A port on 127.0.0.1 that nothing listens on: taken from the system, then let go.
std::uint16_t porta_fechada() {
  GSocket* s =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* a = g_inet_address_new_from_string("127.0.0.1");
  GSocketAddress* sa = g_inet_socket_address_new(a, 0);
  std::uint16_t porta = 0;
  if (s != nullptr && g_socket_bind(s, sa, TRUE, nullptr)) {
    if (GSocketAddress* local = g_socket_get_local_address(s, nullptr)) {
      porta = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
      g_object_unref(local);
    }
  }
  g_object_unref(sa);
  g_object_unref(a);
  if (s != nullptr) g_object_unref(s);
  return porta;
}

class SemConexao : public Janela {
 protected:
  static void SetUpTestSuite() {
    if (!TOLVANESK_COM_FRONT_END) return;
    porta_do_site_ = porta_fechada();
    montar(Paginas::FrontEnd);
  }
  void SetUp() override {
    if (!TOLVANESK_COM_FRONT_END)
      GTEST_SKIP() << "built with TOLVANESK_FRONTEND=OFF: the offline page is the front end's";
    ASSERT_NE(porta_do_site_, 0);
  }
  static bool ate(WebKitWebView* w, const std::string& corpo, const std::string& esperado) {
    return esperar([&] { return avaliar(w, corpo) == esperado; }, 60s);
  }
};

TEST_F(SemConexao, ThePanelShowsTheLocalPageAndComesBackWhenTheSiteAnswers) {
  const std::string site = "https://127.0.0.1:" + std::to_string(porta_do_site_);
  const std::string onde =
      "return document.querySelector('.tv-barra-aba[data-lugar=assinaturas] "
      ".tv-barra-onde')?.textContent.trim() ?? null;";
  ASSERT_TRUE(ate(barra(), "return !!document.querySelector('tv-barra-tolvanesk nav');", "true"));
  ASSERT_TRUE(ate(barra(), onde, "\"· online\""));
  editor_em("/editor?origem=desktop");
  avaliar(editor(), "localStorage.setItem('tolvanesk.idioma', 'pt-BR'); return 0;");

  // The site is unreachable: the panel shows the program's own page, never the web engine's.
  EXPECT_EQ(
      avaliar(
          barra(),
          "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
      "null");
  ASSERT_TRUE(esperar(
      [] {
        return painel() != nullptr &&
               uri_de(painel()).starts_with("tolvanesk-app://localhost/app/sem-conexao?");
      },
      60s))
      << uri_de(painel());
  EXPECT_EQ(uri_de(painel()),
            tolvanesk::shell::endereco_sem_conexao(site + "/app?origem=desktop",
                                                   tolvanesk::shell::FalhaDoPainel::Rede));
  EXPECT_TRUE(
      ate(painel(),
          "return document.querySelector('[data-testid=sem-conexao-texto]')?.textContent.trim() ?? "
          "null;",
          "\"Sem conexão com o Tolvanesk. Confira a internet e tente de novo.\""));
  EXPECT_EQ(
      avaliar(
          painel(),
          "return document.querySelector('[data-testid=sem-conexao-titulo]').textContent.trim();"),
      "\"Sem conexão\"");
  EXPECT_TRUE(ate(barra(), onde, "\"· sem conexão\""));

  // Ctrl+1 on the offline page brings the editor back.
  avaliar(painel(),
          "document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', code: 'Digit1', "
          "ctrlKey: true, bubbles: true })); return 0;");
  EXPECT_TRUE(esperar(
      [] {
        return gtk_widget_get_visible(GTK_WIDGET(editor())) &&
               !gtk_widget_get_visible(GTK_WIDGET(painel()));
      },
      30s));
  EXPECT_EQ(
      avaliar(
          barra(),
          "return await window.__TOLVANESK_IPC__.invoke('app_trocar', { aba: 'assinaturas' });"),
      "null");

  // The site comes up on that port: "Tentar de novo" loads it and the bar says online again.
  GError* erro = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(
      amb->certificado.c_str(), (amb->pasta / "chave.pem").c_str(), &erro);
  ASSERT_NE(cert, nullptr) << (erro != nullptr ? erro->message : "");
  SoupServer* servidor = soup_server_new("tls-certificate", cert, nullptr);
  g_object_unref(cert);
  soup_server_add_handler(servidor, nullptr, responder, &amb->site, nullptr);
  GInetAddress* a = g_inet_address_new_from_string("127.0.0.1");
  GSocketAddress* sa = g_inet_socket_address_new(a, porta_do_site_);
  ASSERT_TRUE(soup_server_listen(servidor, sa, SOUP_SERVER_LISTEN_HTTPS, &erro))
      << (erro != nullptr ? erro->message : "");
  g_object_unref(sa);
  g_object_unref(a);
  avaliar(painel(),
          "document.querySelector('[data-testid=sem-conexao-tentar]').click(); return 0;");
  EXPECT_TRUE(esperar(
      [&] { return carregou(painel()) && uri_de(painel()) == site + "/app?origem=desktop"; }, 60s))
      << uri_de(painel());
  EXPECT_EQ(avaliar(painel(), "return document.title;"), "\"Painel de teste\"");
  EXPECT_TRUE(ate(barra(), onde, "\"· online\""));
  EXPECT_NE(log_ate_agora().find("[tolvanesk] painel: sem conexão\n"), std::string::npos);
  soup_server_disconnect(servidor);
  g_object_unref(servidor);
}

// ---- self-update ----

class Atualizacoes : public Janela {
 protected:
  static void SetUpTestSuite() {
    if (!base_testing::have_program("minisign")) return;
    com_atualizacao_ = true;
    montar(Paginas::StandIn);
  }
  void SetUp() override { TOLVANESK_REQUIRE_PROGRAM("minisign"); }
  static std::string fase() {
    return avaliar(barra(), "return (await chamar('app_atualizacao')).fase;");
  }
};

TEST_F(Atualizacoes, FindsInstallsAndRestarts) {
  ASSERT_TRUE(esperar([] { return fase() == "\"disponivel\""; }, 60s)) << fase();
  const std::string estado = avaliar(barra(), "return await chamar('app_atualizacao');");
  const auto j = nlohmann::json::parse(estado);
  EXPECT_EQ(j["versao"], "1.0.7");
  EXPECT_EQ(j["formato"], "appimage");
  EXPECT_EQ(j["automatica"], true);
  EXPECT_EQ(j["notas"], (nlohmann::json{{"pt-BR", "Novidades"}}));
  const fs::path app = fs::path(std::getenv("APPIMAGE"));
  const std::string velho = base_testing::read_file_text(app);

  // A package that does not match its signature: falhou, the file untouched.
  const std::string certo = amb->pacote_servido;
  {
    std::lock_guard t(amb->trava);
    amb->pacote_servido[0] ^= 1;
  }
  EXPECT_NE(avaliar(editor(), "try { await chamar('app_atualizar'); return 'instalou'; } catch (e) { return String(e); }"),
            "\"instalou\"");
  EXPECT_EQ(fase(), "\"falhou\"");
  EXPECT_EQ(base_testing::read_file_text(app), velho);

  {
    std::lock_guard t(amb->trava);
    amb->pacote_servido = certo;
  }
  avaliar(barra(), "window.__eventos = []; return 0;");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_atualizar');"), "null");
  EXPECT_EQ(fase(), "\"pronta\"");
  EXPECT_EQ(base_testing::read_file_text(app), certo);
  struct stat st{};
  ASSERT_EQ(::stat(app.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_EQ(std::distance(fs::directory_iterator(app.parent_path()), fs::directory_iterator()), 1);
  // The bar followed: baixando first, pronta with 100 last.
  const auto eventos = nlohmann::json::parse(avaliar(barra(),
      "return window.__eventos.filter(e => e.nome === 'tolvanesk:atualizacao').map(e => e.detalhe);"));
  ASSERT_GE(eventos.size(), 2u);
  EXPECT_EQ(eventos.front()["fase"], "baixando");
  EXPECT_EQ(eventos.back()["fase"], "pronta");
  EXPECT_EQ(eventos.back()["progresso"], 100);
  // Once ready, a second install is refused.
  EXPECT_EQ(avaliar(editor(), "try { await chamar('app_atualizar'); return 'instalou'; } catch (e) { return String(e); }"),
            "\"Esta instalação não se atualiza sozinha\"");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_pagina_de_download');"), "null");
  EXPECT_EQ(abertos().back(), origem_do_site() + "/download#linux");
  EXPECT_EQ(avaliar(editor(), "return await chamar('app_reiniciar');"), "null");
  EXPECT_TRUE(amb->app->reiniciar_pedido());
}

// ---- signing on a token through its own window ----

// The token's PIN, changed from the fixture's so that the log search for it
// cannot meet it by chance.
const std::string pin_do_token = "80421977";
const std::string segredo_a3 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";

// DER signed attributes: a contentType of data and a messageDigest of 32 bytes.
std::vector<std::uint8_t> atributos_assinados() {
  std::vector<std::uint8_t> b = {0x31, 0x4b, 0x30, 0x18, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09,
                                 0x03, 0x31, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01,
                                 0x30, 0x2f, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04, 0x31,
                                 0x22, 0x04, 0x20};
  b.insert(b.end(), 32, 0xab);
  return b;
}

class TokenNaJanela : public Janela {
 protected:
  static void SetUpTestSuite() {
    token_ = new a3_testing::TokenDeTeste("Token Janela");
    if (token_->problema().empty()) {
      certificado_ = token_->adicionar(
          "a3", "MARIA DA SILVA:12345678909",
          "certificatePolicies = 2.16.76.1.2.3.10\n"
          "subjectAltName = otherName:2.16.76.1.3.1;PRINTABLESTRING:01011980123456789090000000000000000000000000\n"
          "basicConstraints = CA:FALSE\n",
          "01", false);
      const auto r = base_testing::run_command(std::string("pkcs11-tool --module ") + a3_testing::softhsm2_modulo +
                                                   " --token-label 'Token Janela' --login --pin " +
                                                   a3_testing::TokenDeTeste::pin + " --change-pin --new-pin " +
                                                   pin_do_token,
                                               120);
      pin_trocado_ = r.status == 0;
    }
    ::setenv("TOLVANESK_PKCS11", a3_testing::softhsm2_modulo, 1);
    sem_modulos_da_maquina_ = true;
    montar(Paginas::StandIn);
  }
  static void TearDownTestSuite() {
    delete token_;
    token_ = nullptr;
  }
  void SetUp() override {
    TOLVANESK_REQUIRE(token_ != nullptr && token_->problema().empty() && !certificado_.bytes.empty() && pin_trocado_,
                      "a SoftHSM2 token (" << (token_ != nullptr ? token_->problema() : "") << ")");
  }

  static WebKitWebView* do_token() { return amb->app->webview_for_testing("token-a3"); }
  static GtkWindow* janela_do_token() {
    WebKitWebView* v = do_token();
    if (v == nullptr) return nullptr;
    GtkWidget* topo = gtk_widget_get_toplevel(GTK_WIDGET(v));
    return GTK_IS_WINDOW(topo) ? GTK_WINDOW(topo) : nullptr;
  }
  static std::string link_a3(const std::string& pedido, bool com_codigo = true) {
    return "tolvanesk://assinar-a3?pedido=" + pedido + "&segredo=" + segredo_a3 + (com_codigo ? "&codigo=4821" : "");
  }
  static void abrir_pedido(const std::string& id, const std::string& documento) {
    PedidoDoA3 p;
    p.segredo = segredo_a3;
    p.codigo = "4821";
    p.documento = documento;
    p.assinar = {{"certificado", tolvanesk::a3::id_do_certificado(certificado_.bytes)},
                 {"titular", "MARIA DA SILVA"},
                 {"emissor", "AC TESTE"},
                 {"atributos", tolvanesk::a3::base64_encode_string(atributos_assinados(), tolvanesk::a3::Base64::Padrao)},
                 {"algoritmo", "rsa"}};
    std::lock_guard t(amb->trava);
    amb->pedidos_a3[id] = std::move(p);
  }
  static PedidoDoA3 pedido(const std::string& id) {
    std::lock_guard t(amb->trava);
    return amb->pedidos_a3.at(id);
  }
  // The window's page with its PIN form shown.
  static bool pede_o_pin() {
    return esperar([] {
      return carregou(do_token()) && avaliar(do_token(), "return !document.getElementById('formulario').hidden;") == "true";
    }, 120s);
  }
  static bool no_log(std::size_t desde, const std::string& linha) {
    return esperar([&] { return log_ate_agora().substr(desde).find(linha) != std::string::npos; }, 120s);
  }

  static inline a3_testing::TokenDeTeste* token_ = nullptr;
  static inline a3_testing::CertificadoDeTeste certificado_;
  static inline bool pin_trocado_ = false;
};

// The steps the token window's page showed, sent by a watcher in the page.
std::vector<std::string> etapas_mostradas;

void ouvir_etapas(WebKitWebView* w) {
  WebKitUserContentManager* m = webkit_web_view_get_user_content_manager(w);
  ASSERT_TRUE(webkit_user_content_manager_register_script_message_handler(m, "etapasDoTeste"));
  g_signal_connect(m, "script-message-received::etapasDoTeste",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                     gchar* t = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                     etapas_mostradas.emplace_back(t != nullptr ? t : "");
                     g_free(t);
                   }),
                   nullptr);
}

const char* vigiar_etapa =
    "const e = document.getElementById('etapa');"
    "const enviar = () => window.webkit.messageHandlers.etapasDoTeste.postMessage(e.textContent);"
    "new MutationObserver(enviar).observe(e, { childList: true, characterData: true, subtree: true });"
    "enviar(); return 0;";

bool mostrou(const std::string& etapa) {
  return std::find(etapas_mostradas.begin(), etapas_mostradas.end(), etapa) != etapas_mostradas.end();
}

TEST_F(TokenNaJanela, SignsWithThePinTypedInItsWindowAndCancelsWhenItCloses) {
  EXPECT_EQ(avaliar(barra(), "return await chamar('app_trocar', { aba: 'assinaturas' });"), "null");
  ASSERT_TRUE(esperar([] { return carregou(painel()); }));
  const std::string invocar = "try { return await window.__TOLVANESK_IPC__.invoke('a3_atender', { link: '%s' }); }"
                              " catch (e) { return 'recusou: ' + e; }";
  auto atender = [&](const std::string& link) {
    std::string js = invocar;
    js.replace(js.find("%s"), 2, link);
    return avaliar(painel(), js);
  };

  // A link without its code is refused, and nothing of it is logged.
  const std::string primeiro = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  std::size_t antes = log_ate_agora().size();
  EXPECT_EQ(atender(link_a3(primeiro, false)), "\"recusou: Pedido inválido\"");
  {
    const std::string depois = log_ate_agora().substr(antes);
    for (const char* marca : {"A3", "assinar-a3", "malformado", "pedido"}) {
      EXPECT_EQ(depois.find(marca), std::string::npos) << marca << " in " << depois;
    }
  }
  EXPECT_EQ(do_token(), nullptr);

  // The panel hands over a request: the window opens on the local page.
  const std::string documento = "<img src=x onerror=alert(1)>";
  abrir_pedido(primeiro, documento);
  antes = log_ate_agora().size();
  EXPECT_EQ(atender(link_a3(primeiro)), "null");
  ASSERT_TRUE(esperar([] { return carregou(do_token()); }, 120s));
  GtkWindow* janela = janela_do_token();
  ASSERT_NE(janela, nullptr);
  EXPECT_STREQ(gtk_window_get_title(janela), "Tolvanesk · assinar com o token");
  EXPECT_FALSE(gtk_window_get_resizable(janela));
  int largura = 0, altura = 0;
  EXPECT_TRUE(esperar([&] {
    gtk_window_get_size(janela, &largura, &altura);
    return gtk_widget_get_mapped(GTK_WIDGET(janela)) && largura == 460 && altura == 500;
  }, 60s)) << largura << "x" << altura;
  EXPECT_EQ(uri_de(do_token()), "tolvanesk-app://localhost/janela-do-token");
  ouvir_etapas(do_token());
  EXPECT_EQ(avaliar(do_token(), vigiar_etapa), "0");
  ASSERT_TRUE(pede_o_pin());
  // The panel's texts are text, never markup.
  EXPECT_EQ(avaliar(do_token(), "return document.getElementById('documento').textContent;"),
            nlohmann::json(documento).dump());
  EXPECT_EQ(avaliar(do_token(), "return document.querySelectorAll('img').length;"), "0");
  EXPECT_EQ(avaliar(do_token(), "return document.getElementById('titular').textContent;"), "\"MARIA DA SILVA\"");

  // The window's page goes nowhere else.
  avaliar(do_token(), "location.href = 'tolvanesk-app://localhost/editor?origem=desktop'; return 0;");
  const auto ate = std::chrono::steady_clock::now() + 2s;
  esperar([&] { return std::chrono::steady_clock::now() > ate; });
  EXPECT_EQ(uri_de(do_token()), "tolvanesk-app://localhost/janela-do-token");
  EXPECT_EQ(avaliar(do_token(), "return !!document.getElementById('pin');"), "true");

  // The PIN typed into the form signs.
  EXPECT_EQ(avaliar(do_token(), "const c = document.getElementById('pin'); c.focus(); c.value = '" + pin_do_token +
                                    "'; document.getElementById('enviar').click(); return 0;"),
            "0");
  EXPECT_TRUE(esperar([] { return mostrou("pronto"); }, 120s)) << testing::PrintToString(etapas_mostradas);
  ASSERT_TRUE(no_log(antes, "[tolvanesk] pedido do A3: Assinado\n")) << log_ate_agora().substr(antes);
  const auto assinado = std::chrono::steady_clock::now();
  // Gone a moment later (3 s on the run's clock).
  EXPECT_TRUE(esperar([] { return do_token() == nullptr; }, 120s));
  std::fprintf(stderr, "the token window went %.1f s after the signing was logged\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - assinado).count());
  {
    const PedidoDoA3 p = pedido(primeiro);
    EXPECT_EQ(p.assinaturas, 1);
    EXPECT_TRUE(p.eventos.empty()) << testing::PrintToString(p.eventos);
    EXPECT_TRUE(p.faltas.empty()) << testing::PrintToString(p.faltas);
  }

  // A later launch with a link starts the next request; closing its window
  // while the PIN is asked cancels it.
  const std::string segundo = "1f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  abrir_pedido(segundo, "contrato.pdf");
  antes = log_ate_agora().size();
  segunda_vez(amb->pasta, {link_a3(segundo)});
  ASSERT_TRUE(pede_o_pin());
  ASSERT_NE(janela_do_token(), nullptr);
  gtk_window_close(janela_do_token());
  ASSERT_TRUE(no_log(antes, "[tolvanesk] pedido do A3: Cancelado\n")) << log_ate_agora().substr(antes);
  EXPECT_TRUE(esperar([] { return do_token() == nullptr; }, 60s));
  {
    const PedidoDoA3 p = pedido(segundo);
    EXPECT_EQ(p.eventos, (std::vector<std::string>{R"({"evento":"cancelado"})", R"({"evento":"cancelado"})"}));
    EXPECT_EQ(p.assinaturas, 0);
    EXPECT_TRUE(p.faltas.empty()) << testing::PrintToString(p.faltas);
  }
  // No PIN anywhere in the log.
  EXPECT_EQ(log_ate_agora().find(pin_do_token), std::string::npos);
}

}  // namespace

// The sanitizers' settings of this program, however it is started: CTest's
// discovered tests keep only the first of the environment entries given
// them, so the suppressions of the web engine's library (ubsan.supp) and
// the leak setting are built in. Settings in the environment still win.
// The text is put together once in a buffer of the function's own, byte by
// byte and without the sanitizers' checks: the runtime asks for it while it
// starts, before its shadow memory or the C library may be used.
#if defined(__clang__)
#define TOLVANESK_SEM_SANITIZADORES __attribute__((disable_sanitizer_instrumentation))
#else
#define TOLVANESK_SEM_SANITIZADORES __attribute__((no_sanitize_address, no_sanitize_undefined))
#endif
extern "C" TOLVANESK_SEM_SANITIZADORES const char* __ubsan_default_options() {
  static char options[4096];
  if (options[0] == '\0') {
    const char* const parts[3] = {"print_stacktrace=1:halt_on_error=1:suppressions=", TOLVANESK_SOURCE_DIR,
                                  "/shell/tests/gui/ubsan.supp"};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      for (const char* c = parts[i]; *c != '\0' && n + 1 < sizeof options; ++c) options[n++] = *c;
    }
    options[n] = '\0';
  }
  return options;
}
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Everything the web engine keeps goes to a folder of this run.
  const fs::path casa = fs::temp_directory_path() / ("tvk-janela-xdg-" + std::to_string(::getpid()));
  for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    fs::create_directories(casa / v);
    ::setenv(v, (casa / v).c_str(), 1);
  }
  ::setenv("TOLVANESK_MEDIR", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  ::setenv("NO_AT_BRIDGE", "1", 0);
  ::setenv("GDK_BACKEND", "x11", 0);
  capturar_erros();
  tolvanesk::shell::marcar_instante_inicial();
  const int r = RUN_ALL_TESTS();
  std::error_code ec;
  if (amb != nullptr) fs::remove_all(amb->pasta, ec);
  fs::remove_all(casa, ec);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(r);
}

// A tool whose answer is new documents, through the program itself:
// dividir-pdf from its form goes to the engine worker by motor_executar, and
// the parts are written by leitor_salvar_na_pasta into the folder the dialog
// gives, under numbered names; the document shown stays as it was.
TEST_F(FrontEnd, TheSplitToolWritesItsPartsIntoTheChosenFolder) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path original = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const fs::path copia = amb->pasta / "ferramenta dividir.pdf";
  fs::copy_file(original, copia, fs::copy_options::overwrite_existing);
  const fs::path destino = amb->pasta / "partes";
  fs::create_directories(destino);
  editor_em("/editor?origem=desktop");
  ASSERT_TRUE(ate(editor(), "return document.title;", "\"Editor de PDF — Tolvanesk\""));
  amb->app->leitor().registrar_pendente(copia);
  editor_em("/leitor?origem=desktop");
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, "\"ferramenta dividir.pdf\""));
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=ferramenta-dividir]');", "true"));
  const std::string feitos = "return Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos'));";
  const auto clicar_e_esperar = [&](const std::string& script) {
    const int antes = std::stoi(avaliar(editor(), feitos));
    avaliar(editor(), script + " return 0;");
    return esperar([&] { return std::stoi(avaliar(editor(), feitos)) > antes; }, 120s);
  };

  avaliar(editor(), "document.querySelector('[data-testid=ferramenta-dividir]').click(); return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=campo-modo]');", "true"));
  avaliar(editor(), "const s = document.querySelector('[data-testid=campo-modo]'); s.value = 'a-cada';"
                    " s.dispatchEvent(new Event('change')); return 0;");
  ASSERT_TRUE(ate(editor(), "return !!document.querySelector('[data-testid=campo-aCada]');", "true"));
  avaliar(editor(), "const c = document.querySelector('[data-testid=campo-aCada]'); c.value = '2';"
                    " c.dispatchEvent(new Event('input')); return 0;");
  escolher(destino);
  ASSERT_TRUE(clicar_e_esperar("document.querySelector('[data-testid=acao-dividir-pdf]').click();"));
  EXPECT_EQ(avaliar(editor(), "return document.querySelector('[data-testid=leitor-mensagem]')?.textContent ?? null;"),
            "\"2 documentos salvos na pasta partes.\"");
  EXPECT_TRUE(tem_linha_de_operacao(log_ate_agora(), "dividir-pdf"));
  EXPECT_EQ(dialogos_pedidos().back().titulo, "Salvar os PDFs na pasta");
  const fs::path primeira = destino / "ferramenta dividir-1.pdf";
  const fs::path segunda = destino / "ferramenta dividir-2.pdf";
  for (const fs::path& parte : {primeira, segunda}) {
    int status = -1;
    EXPECT_EQ(saida_de("qpdf --show-npages '" + parte.string() + "' 2>&1", &status), "2\n") << parte;
    EXPECT_EQ(status, 0) << parte;
  }
  EXPECT_EQ(texto_da_pagina(primeira, 2), texto_da_pagina(original, 2));
  EXPECT_EQ(texto_da_pagina(segunda, 1), texto_da_pagina(original, 3));
  EXPECT_EQ(texto_da_pagina(segunda, 2), texto_da_pagina(original, 4));
  EXPECT_TRUE(base_testing::read_file_text(copia) == base_testing::read_file_text(original));
  EXPECT_EQ(avaliar(editor(), "return document.querySelector('[data-testid=leitor-desfazer]').disabled;"), "true");
}

// ---- start-up to the first page ----

// The program launched with a PDF made here by qpdf from a four-page paper
// (`paginas` pages): how long until the reader's first page is drawn, and
// whether it was drawn once, at the zoom it keeps. The times are printed for
// the bench, not held to a figure: this machine is shared.
class Partida : public FrontEnd {
 protected:
  static void partir(int paginas) {
    if (!TOLVANESK_COM_FRONT_END || !base_testing::have_program("qpdf") || !base_testing::corpus_manifest().problem.empty()) return;
    pasta_ = fs::temp_directory_path() / ("tvk-partida-" + std::to_string(::getpid()));
    fs::create_directories(pasta_);
    const fs::path artigo = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
    pdf_na_partida_ = pasta_ / (std::to_string(paginas) + " paginas.pdf");
    ASSERT_TRUE(fazer(artigo, paginas, *pdf_na_partida_));
    montar(Paginas::FrontEnd);
  }

  // `paginas` pages: the paper's four over and over.
  static bool fazer(const fs::path& de, int paginas, const fs::path& para) {
    std::string cmd = "qpdf --empty --pages";
    for (int feitas = 0; feitas < paginas; feitas += 4) {
      cmd += " " + base_testing::shell_quote(de.string()) + (paginas - feitas >= 4 ? " 1-4" : " 1-" + std::to_string(paginas - feitas));
    }
    cmd += " -- " + base_testing::shell_quote(para.string());
    return base_testing::run_command(cmd, 120, base_testing::ErrorOutput::discarded).status == 0;
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    if (!pasta_.empty()) fs::remove_all(pasta_, ec);
  }

  void SetUp() override {
    FrontEnd::SetUp();
    if (IsSkipped()) return;
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_CORPUS();
  }

  struct Desenho {
    double epoca_ms = 0;        // when the first page was drawn (system clock)
    double desde_o_pedido = 0;  // from the viewer's open to that drawing
    double zoom = 0;
    std::vector<double> zooms_depois;
    double relogio = 0;  // the drawing's time on the page's clock
    std::string detalhe;  // the drawing and every later zoom, as the page recorded them
  };

  // The last open's first drawing as the page recorded it on its timeline
  // (after `depois_de`, a time of that timeline), once it is there.
  static std::optional<Desenho> desenho(double depois_de = -1) {
    std::optional<Desenho> d;
    esperar(
        [&] {
          const std::string r = avaliar(editor(),
              "const m = performance.getEntriesByName('tolvanesk:primeira-pagina').filter((e) => e.startTime > " +
              std::to_string(depois_de) + ");"
              " if (!m.length) return null; const p = m[m.length - 1];"
              " const a = performance.getEntriesByName('tolvanesk:abrir').filter((e) => e.startTime <= p.startTime);"
              " return { epoca: performance.timeOrigin + p.startTime, agora: p.startTime,"
              " pedido: a.length ? p.startTime - a[a.length - 1].startTime : -1, zoom: p.detail?.zoom ?? null,"
              " depois: performance.getEntriesByName('tolvanesk:zoom').filter((e) => e.startTime > p.startTime).map((e) => e.detail.zoom),"
              " detalhe: JSON.stringify([p.detail, ...performance.getEntriesByName('tolvanesk:zoom').filter((e) => e.startTime > p.startTime).map((e) => e.detail)]) };");
          const auto j = nlohmann::json::parse(r, nullptr, false);
          if (!j.is_object()) return false;
          d = Desenho{j["epoca"].get<double>(), j["pedido"].get<double>(), j["zoom"].is_number() ? j["zoom"].get<double>() : 0,
                      j["depois"].get<std::vector<double>>(), j["agora"].get<double>(), j["detalhe"].get<std::string>()};
          return true;
        },
        60s);
    return d;
  }

  // The page's clock now.
  static double relogio_da_pagina() { return std::stod(avaliar(editor(), "return performance.now();")); }

  // The first drawing, then two seconds for any later layout or zoom to
  // show: the page must keep the zoom it was drawn at (a layout that leaves
  // the zoom as it was draws nothing again).
  static void desenhado_uma_vez(const Desenho& d) {
    EXPECT_GT(d.zoom, 0.1);
    const auto ate = std::chrono::steady_clock::now() + 2s;
    esperar([&] { return std::chrono::steady_clock::now() > ate; });
    const auto j = nlohmann::json::parse(avaliar(editor(),
        "return performance.getEntriesByName('tolvanesk:zoom').filter((e) => e.startTime > " + std::to_string(d.relogio) +
        " && Math.abs(e.detail.zoom - " + std::to_string(d.zoom) + ") > 0.001).map((e) => e.detail);"), nullptr, false);
    EXPECT_TRUE(j.is_array() && j.empty()) << "drawn as " << d.detalhe << ", then " << j.dump();
  }

  // Where the launch's time went: the page's steps to its first drawing, in
  // milliseconds from the launch (the page's load, the viewer asked for and
  // ready, the file given to it and read, the page drawn).
  static std::string etapas() {
    const auto j = nlohmann::json::parse(avaliar(editor(),
        "const o = performance.timeOrigin - " + std::to_string(partida_ms_) + ";"
        " const t = (n) => { const m = performance.getEntriesByName(n); return m.length ? Math.round(o + m[0].startTime) : null; };"
        " return ['page load: ' + Math.round(o), 'viewer asked: ' + t('tolvanesk:visor'), 'viewer ready: ' + t('tolvanesk:visor-pronto'),"
        " 'file given: ' + t('tolvanesk:abrir'), 'file read: ' + t('tolvanesk:documento-lido'),"
        " 'drawn: ' + t('tolvanesk:primeira-pagina')].join(', ');"), nullptr, false);
    return j.is_string() ? j.get<std::string>() : j.dump();
  }

  static void imprimir_medidas() {
    const std::string log = log_ate_agora();
    for (std::size_t i = log.find("[medir]"); i != std::string::npos; i = log.find("[medir]", i + 1)) {
      const std::size_t fim = log.find('\n', i);
      const std::string l = log.substr(i, fim - i);
      if (l.find("leitor") != std::string::npos || l.find("app_documento") != std::string::npos ||
          l.find("setup") != std::string::npos || l.find("editor: Finished") != std::string::npos)
        std::printf("%s\n", l.c_str());
    }
  }

  static inline fs::path pasta_;
};

class PartidaComUmArtigo : public Partida {
 protected:
  static void SetUpTestSuite() { partir(14); }
};

class PartidaComUmLivro : public Partida {
 protected:
  static void SetUpTestSuite() { partir(352); }
};

TEST_F(PartidaComUmArtigo, TheFirstPageIsDrawnOnceAtItsFinalZoom) {
  const auto d = desenho();
  ASSERT_TRUE(d) << "no page drawn";
  std::printf("launch to first page, 14 pages: %.0f ms (open to drawing %.0f ms), zoom %.3f\n", d->epoca_ms - partida_ms_,
              d->desde_o_pedido, d->zoom);
  std::printf("  %s\n", etapas().c_str());
  imprimir_medidas();
  desenhado_uma_vez(*d);
}

TEST_F(PartidaComUmLivro, TheBookIsDrawnOnceAtLaunchAndFromTheRunningWindow) {
  const auto d = desenho();
  ASSERT_TRUE(d) << "no page drawn";
  std::printf("launch to first page, 352 pages: %.0f ms (open to drawing %.0f ms), zoom %.3f\n", d->epoca_ms - partida_ms_,
              d->desde_o_pedido, d->zoom);
  std::printf("  %s\n", etapas().c_str());
  desenhado_uma_vez(*d);

  // The same book handed over by a later launch to the running window.
  ASSERT_TRUE(ate(editor(), leitor_com_o_nome, nlohmann::json(pdf_na_partida_->filename().string()).dump()));
  const fs::path outra = pasta_ / "outra";
  fs::create_directories(outra);
  fs::copy_file(*pdf_na_partida_, outra / "livro.pdf");
  const double antes = relogio_da_pagina();
  const double pedido = agora_ms();
  segunda_vez(outra, {"livro.pdf"});
  const auto de_novo = desenho(antes);
  ASSERT_TRUE(de_novo) << "no page drawn";
  std::printf("running window to first page, 352 pages: %.0f ms (open to drawing %.0f ms), zoom %.3f\n",
              de_novo->epoca_ms - pedido, de_novo->desde_o_pedido, de_novo->zoom);
  imprimir_medidas();
  desenhado_uma_vez(*de_novo);
}
