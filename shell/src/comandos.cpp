#include "interno.hpp"

#include "tolvanesk-shell/inicio.hpp"

#include "base/utf8.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tolvanesk::shell {

namespace {

void log(const std::string& linha) {
  const std::string l = linha + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// One call of a page, from its arrival to its one answer.
struct Chamada {
  Estado* e = nullptr;
  WebKitURISchemeRequest* pedido = nullptr;
  std::string comando;
  std::string rotulo;
  std::string origem;  // the Origin header, echoed for CORS
  Cabecalhos cabecalhos;
  std::optional<std::vector<std::uint8_t>> corpo;  // a raw body
  nlohmann::json argumentos = nlohmann::json::object();
  bool respondida = false;

  ~Chamada() {
    if (pedido != nullptr) g_object_unref(pedido);
  }
};

namespace {

using ChamadaP = std::shared_ptr<Chamada>;

SoupMessageHeaders* cabecalhos_cors(const std::string& origem) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", origem.empty() ? "*" : origem.c_str());
  soup_message_headers_append(h, "Vary", "Origin");
  return h;
}

void terminar(WebKitURISchemeRequest* pedido, int status, const char* tipo, std::vector<std::uint8_t> corpo,
              SoupMessageHeaders* h) {
  auto* bytes = new std::vector<std::uint8_t>(std::move(corpo));
  GBytes* b = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(b)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, tipo);
  soup_message_headers_replace(h, "Content-Type", tipo);
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(b);
}

void responder(const ChamadaP& c, int status, const char* tipo, std::vector<std::uint8_t> corpo) {
  if (c->respondida) return;
  c->respondida = true;
  terminar(c->pedido, status, tipo, std::move(corpo), cabecalhos_cors(c->origem));
}

void responder_json(const ChamadaP& c, const nlohmann::json& v) {
  const std::string t = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  responder(c, 200, "application/json", std::vector<std::uint8_t>(t.begin(), t.end()));
}

void responder_json_texto(const ChamadaP& c, const std::string& t) {
  responder(c, 200, "application/json", std::vector<std::uint8_t>(t.begin(), t.end()));
}

void responder_bytes(const ChamadaP& c, std::vector<std::uint8_t> b) {
  responder(c, 200, "application/octet-stream", std::move(b));
}

void responder_erro(const ChamadaP& c, const std::string& texto) {
  responder(c, 400, "text/plain; charset=utf-8", std::vector<std::uint8_t>(texto.begin(), texto.end()));
}

std::string erro_de_argumento(const Chamada& c, std::string_view chave) {
  return "argumento `" + std::string(chave) + "` inválido no comando " + c.comando;
}

// A blocking task on the pool whose answer comes back on the main thread.
void no_bloqueio(const ChamadaP& c, std::function<std::expected<std::vector<std::uint8_t>, std::string>()> tarefa) {
  std::weak_ptr<bool> vivo = c->e->vivo;
  // The call travels on to the main thread, so that its request is always
  // answered and released there.
  const bool aceita = c->e->bloqueio->submit([c, vivo, tarefa = std::move(tarefa)]() mutable {
    auto r = tarefa();
    no_principal([c = std::move(c), vivo, r = std::move(r)]() mutable {
      if (vivo.expired()) return;
      if (r) {
        responder_bytes(c, std::move(*r));
      } else {
        responder_erro(c, r.error());
      }
    });
  });
  if (!aceita) responder_erro(c, "a tarefa foi cancelada");
}

// ---- the commands ----

void cmd_abrir_fora(const ChamadaP& c) {
  const auto& a = c->argumentos;
  if (!a.contains("url") || !a["url"].is_string()) return responder_erro(c, erro_de_argumento(*c, "url"));
  auto e = Endereco::ler(a["url"].get<std::string>());
  if (!e) return responder_erro(c, e.error());
  if (!abrir_fora_permitido(*e)) return responder_erro(c, "Endereço não permitido");
  abrir_no_sistema(*c->e, e->texto());
  responder_json(c, nullptr);
}

void cmd_app_documento(const ChamadaP& c) {
  const auto& a = c->argumentos;
  std::optional<std::string> nome;
  if (a.contains("nome") && !a["nome"].is_null()) {
    if (!a["nome"].is_string()) return responder_erro(c, erro_de_argumento(*c, "nome"));
    nome = a["nome"].get<std::string>();
  }
  if (auto mudou = c->e->abas.definir_documento(nome)) emit_troca(*c->e, *mudou);
  responder_json(c, nullptr);
}

void cmd_app_estado(const ChamadaP& c) {
  medir_uma_vez(c->e->medido_app_estado, "barra: montada (app_estado)");
  responder_json_texto(c, troca_payload(c->e->abas.estado_das_abas()));
}

void cmd_app_versao(const ChamadaP& c) { responder_json(c, c->e->contexto.pacote.versao.texto()); }

void cmd_app_trocar(const ChamadaP& c) {
  const auto& a = c->argumentos;
  if (!a.contains("aba") || !a["aba"].is_string()) return responder_erro(c, erro_de_argumento(*c, "aba"));
  const std::string aba = a["aba"].get<std::string>();
  if (aba != "editor" && aba != "assinaturas") return responder_erro(c, erro_de_argumento(*c, "aba"));
  std::weak_ptr<bool> vivo = c->e->vivo;
  no_principal([c, vivo, painel = aba == "assinaturas"] {
    if (vivo.expired()) return;
    trocar_aba(*c->e, painel);
    responder_json(c, nullptr);
  });
}

void cmd_app_sobre(const ChamadaP& c) {
  if (c->corpo) return responder_erro(c, "o comando app_sobre recebe argumentos JSON");
  const auto& a = c->argumentos;
  bool novidades = false;
  if (a.contains("aba") && !a["aba"].is_null()) {
    if (!a["aba"].is_string()) return responder_erro(c, erro_de_argumento(*c, "aba"));
    const std::string aba = a["aba"].get<std::string>();
    if (aba != "sobre" && aba != "novidades") return responder_erro(c, erro_de_argumento(*c, "aba"));
    novidades = aba == "novidades";
  }
  log(std::string("[tolvanesk] sobre: ") + (novidades ? "Novidades" : "Sobre"));
  trocar_aba(*c->e, false);
  emitir_evento(*c->e, "editor", "tolvanesk:sobre", novidades ? "\"novidades\"" : "\"sobre\"");
  responder_json(c, nullptr);
}

void cmd_app_pagina_de_download(const ChamadaP& c) {
  // Every Linux installation kind gives the "linux" page.
  const std::string endereco = c->e->hosts.origem_do_site + "/download#linux";
  if (auto ok = abrir_com_o_sistema(*c->e, endereco); !ok) return responder_erro(c, ok.error());
  responder_json(c, nullptr);
}

void cmd_salvar_download(const ChamadaP& c) {
  if (!c->corpo) return responder_erro(c, "Corpo do download vazio");
  if (c->corpo->size() > maximo_por_entrada) return responder_erro(c, "Arquivo grande demais");
  std::string nome;
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-nome")) nome = decodificar_cabecalho(*h);
  auto pasta = pasta_downloads(*c->e);
  if (!pasta) return responder_erro(c, pasta.error());
  const std::filesystem::path destino = nome_livre(*pasta, limpar_nome(nome));
  {
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    if (!out) return responder_erro(c, "Não deu para salvar: " + std::string(std::strerror(errno)));
    out.write(reinterpret_cast<const char*>(c->corpo->data()), static_cast<std::streamsize>(c->corpo->size()));
    out.close();
    if (!out) return responder_erro(c, "Não deu para salvar: " + std::string(std::strerror(errno)));
  }
  log("[tolvanesk] download salvo: " + destino.string() + " (" + std::to_string(c->corpo->size()) + " bytes)");
  avisar_download(*c->e, destino);
  responder_json(c, base::utf8_lossy(destino.string()));
}

void cmd_motor_executar(const ChamadaP& c) {
  std::optional<std::span<const std::uint8_t>> corpo;
  if (c->corpo) corpo = std::span<const std::uint8_t>(*c->corpo);
  auto preparado = preparar_motor(corpo, c->cabecalhos);
  c->corpo.reset();
  if (!preparado) return responder_erro(c, preparado.error());
  const ProgramaDoMotor programa = c->e->ajustes.motor;
  if (auto* t = std::get_if<TrabalhoDoMotor>(&*preparado)) {
    no_bloqueio(c, [programa, t = std::move(*t)] { return motor_executar_task(t, programa); });
    return;
  }
  PedidoDoLeitor p = std::get<PedidoDoLeitor>(std::move(*preparado));
  const auto caminho = c->e->leitor.reader_file_by_key(p.chave);
  if (!caminho) return responder_erro(c, "opcoes: arquivo desconhecido");
  no_bloqueio(c, [programa, p = std::move(p), caminho = *caminho]() mutable
              -> std::expected<std::vector<std::uint8_t>, std::string> {
    struct stat st {};
    if (::stat(caminho.c_str(), &st) != 0) return std::unexpected("ilegivel: não deu para abrir: " + std::string(std::strerror(errno)));
    if (static_cast<std::uint64_t>(st.st_size) > maximo_do_arquivo_do_leitor) {
      return std::unexpected(std::string("grande-demais: arquivo grande demais"));
    }
    std::ifstream in(caminho, std::ios::binary);
    if (!in) return std::unexpected("ilegivel: não deu para abrir: " + std::string(std::strerror(errno)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      return std::unexpected("ilegivel: não deu para abrir: " + std::string(std::strerror(errno)));
    }
    auto t = trabalho_do_leitor(std::move(p), std::move(bytes));
    if (!t) return std::unexpected(t.error());
    return motor_executar_task(*t, programa);
  });
}

using Comando = void (*)(const ChamadaP&);

struct Entrada {
  std::string_view nome;
  Comando fazer;  // nullptr: not in this build yet
};

const Entrada comandos[] = {
    {"motor_executar", cmd_motor_executar},
    {"motor_exportar", nullptr},
    {"leitor_ler", nullptr},
    {"leitor_pendente", nullptr},
    {"leitor_escolher", nullptr},
    {"leitor_salvar", nullptr},
    {"leitor_salvar_como", nullptr},
    {"leitor_salvar_na_pasta", nullptr},
    {"editor_recentes", nullptr},
    {"editor_abrir_recente", nullptr},
    {"salvar_download", cmd_salvar_download},
    {"abrir_fora", cmd_abrir_fora},
    {"app_documento", cmd_app_documento},
    {"app_estado", cmd_app_estado},
    {"app_versao", cmd_app_versao},
    {"app_trocar", cmd_app_trocar},
    {"app_sobre", cmd_app_sobre},
    {"app_pagina_de_download", cmd_app_pagina_de_download},
    {"assinatura_preparar", nullptr},
    {"assinatura_pendente", nullptr},
    {"assinatura_tomar", nullptr},
    {"app_entrar_pelo_navegador", nullptr},
    {"app_sessao", nullptr},
    {"app_sessao_guardar", nullptr},
    {"app_atualizacao", nullptr},
    {"app_atualizar", nullptr},
    {"app_reiniciar", nullptr},
    {"a3_estado", nullptr},
    {"a3_atender", nullptr},
    {"a3_janela_estado", nullptr},
    {"a3_janela_pin", nullptr},
    {"a3_janela_cancelar", nullptr},
};

// The handler: true when the name is a command of the table.
bool invoke_handler(const ChamadaP& c) {
  for (const Entrada& en : comandos) {
    if (en.nome != c->comando) continue;
    if (en.fazer == nullptr) {
      responder_erro(c, c->comando + ": não está disponível nesta versão");
    } else {
      en.fazer(c);
    }
    return true;
  }
  return false;
}

// The calling frame by its Origin: the local origin, or a remote page.
app::OrigemDaPagina origem_da_chamada(const std::string& origem) {
  if (origem == app::origem_local) return app::OrigemDaPagina::da_origem_local();
  app::OrigemDaPagina o;
  auto e = Endereco::ler(origem);
  if (!e || !e->tem_host) return o;  // matches no entry
  o.esquema = e->esquema;
  o.host = e->host;
  o.porta = e->porta;
  o.caminho = "/";
  return o;
}

}  // namespace

void tratar_canal(Estado& e, WebKitURISchemeRequest* pedido) {
  auto c = std::make_shared<Chamada>();
  c->e = &e;
  c->pedido = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pedido));
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char* nome = nullptr;
    const char* valor = nullptr;
    while (soup_message_headers_iter_next(&it, &nome, &valor)) {
      std::string n = nome;
      for (char& ch : n) ch = static_cast<char>(g_ascii_tolower(ch));
      c->cabecalhos.emplace_back(std::move(n), valor);
    }
  }
  for (const auto& [n, v] : c->cabecalhos) {
    if (n == "origin") {
      c->origem = v;
      break;
    }
  }
  const char* metodo = webkit_uri_scheme_request_get_http_method(pedido);
  const std::string_view m = metodo != nullptr ? metodo : "GET";
  if (m == "OPTIONS") {
    // The preflight of a cross-origin call.
    SoupMessageHeaders* h = cabecalhos_cors(c->origem);
    soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
    std::string pedidos = "content-type";
    for (const auto& [n, v] : c->cabecalhos) {
      if (n == "access-control-request-headers") pedidos = v;
    }
    soup_message_headers_append(h, "Access-Control-Allow-Headers", pedidos.c_str());
    soup_message_headers_append(h, "Access-Control-Max-Age", "600");
    c->respondida = true;
    terminar(c->pedido, 204, "text/plain", {}, h);
    return;
  }
  if (m != "POST") return responder_erro(c, "o canal de comandos só aceita POST");
  const char* caminho = webkit_uri_scheme_request_get_path(pedido);
  std::string comando = caminho != nullptr ? caminho : "";
  if (comando.starts_with('/')) comando.erase(0, 1);
  c->comando = decodificar_cabecalho(comando);
  WebKitWebView* w = webkit_uri_scheme_request_get_web_view(pedido);
  for (const auto& [rotulo, v] : e.webviews) {
    if (v == w) c->rotulo = rotulo;
  }
  const auto admitida =
      e.contexto.acesso.admitir_chamada(c->comando, "principal", c->rotulo, origem_da_chamada(c->origem));
  if (!admitida) return responder_erro(c, admitida.error());

  // The body: JSON arguments, or raw bytes.
  std::vector<std::uint8_t> corpo;
  if (GInputStream* s = webkit_uri_scheme_request_get_http_body(pedido)) {
    std::uint8_t buffer[65536];
    while (true) {
      const gssize n = g_input_stream_read(s, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      if (corpo.size() + static_cast<std::size_t>(n) > maximo_do_corpo + 1) break;
      corpo.insert(corpo.end(), buffer, buffer + n);
    }
    g_object_unref(s);
  }
  const auto tipo = cabecalho(c->cabecalhos, "content-type");
  if (tipo && std::string_view(*tipo).starts_with("application/json")) {
    nlohmann::json a = nlohmann::json::parse(corpo.begin(), corpo.end(), nullptr, false);
    if (a.is_discarded() || !(a.is_object() || a.is_null())) {
      return responder_erro(c, "os argumentos do comando " + c->comando + " não são um objeto JSON");
    }
    if (a.is_object()) c->argumentos = std::move(a);
  } else {
    c->corpo = std::move(corpo);
  }
  if (!invoke_handler(c)) responder_erro(c, "comando " + c->comando + " não encontrado");
}

std::expected<std::filesystem::path, std::string> pasta_downloads(Estado& e) {
  std::filesystem::path pasta = e.ajustes.pasta_de_downloads;
  if (pasta.empty()) {
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      pasta = d;
    } else if (const char* casa = g_get_home_dir()) {
      pasta = std::filesystem::path(casa) / "Downloads";
    } else {
      return std::unexpected(std::string("Sem pasta de Downloads: a pasta pessoal é desconhecida"));
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  if (ec) return std::unexpected("Não deu para criar " + pasta.string() + ": " + ec.message());
  return pasta;
}

void avisar_download(Estado& e, const std::filesystem::path& caminho) {
  if (e.janela == nullptr) return;
  const std::string nome = base::utf8_lossy(caminho.filename().string());
  const std::string pasta = base::utf8_lossy(caminho.parent_path().string());
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(e.janela), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", (nome + "\n\nSalvo em " + pasta).c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Download concluído");
  gtk_dialog_add_button(GTK_DIALOG(d), "Fechar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), "Abrir", GTK_RESPONSE_ACCEPT);
  using Par = std::pair<Estado*, std::string>;
  auto* dados = new Par(&e, caminho.string());
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint resposta, gpointer p) {
                          auto* par = static_cast<Par*>(p);
                          if (resposta == GTK_RESPONSE_ACCEPT) {
                            if (gchar* uri = g_filename_to_uri(par->second.c_str(), nullptr, nullptr)) {
                              (void)abrir_com_o_sistema(*par->first, uri);
                              g_free(uri);
                            }
                          }
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        dados, [](gpointer p, GClosure*) { delete static_cast<Par*>(p); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(d);
}

}  // namespace tolvanesk::shell
