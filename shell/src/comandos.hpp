#pragma once

// The commands of the pages, by name. Each takes a call whose arguments are
// read and answers it once, at once or from a task.

#include "chamada.hpp"

namespace tolvanesk::shell {

// Runs the command of the table named by the call: true when there is one.
bool invoke_handler(const ChamadaP& c);

// Commands with a file of their own.
void cmd_motor_executar(const ChamadaP& c);   // comando_motor.cpp
void cmd_salvar_download(const ChamadaP& c);  // downloads.cpp
void cmd_motor_exportar(const ChamadaP& c);   // comando_exportar.cpp

// comando_leitor.cpp
void cmd_leitor_ler(const ChamadaP& c);
void cmd_leitor_pendente(const ChamadaP& c);
void cmd_leitor_escolher(const ChamadaP& c);
void cmd_leitor_salvar(const ChamadaP& c);
void cmd_leitor_salvar_como(const ChamadaP& c);
void cmd_leitor_salvar_na_pasta(const ChamadaP& c);
void cmd_leitor_imprimir(const ChamadaP& c);
void cmd_leitor_autor(const ChamadaP& c);

// comando_recentes.cpp
void cmd_editor_recentes(const ChamadaP& c);
void cmd_editor_abrir_recente(const ChamadaP& c);
// Records the file as the newest recent one (on the main thread), then
// writes recentes.json on the blocking pool.
void registrar_recente(Estado& e, const std::filesystem::path& caminho);

// login_no_app.cpp
void cmd_app_entrar_pelo_navegador(const ChamadaP& c);
void cmd_app_sessao(const ChamadaP& c);
void cmd_app_sessao_guardar(const ChamadaP& c);

// atualizacao_no_app.cpp
void cmd_app_atualizacao(const ChamadaP& c);
void cmd_app_atualizar(const ChamadaP& c);
void cmd_app_reiniciar(const ChamadaP& c);

// comando_assinatura.cpp
void cmd_assinatura_preparar(const ChamadaP& c);
void cmd_assinatura_pendente(const ChamadaP& c);
void cmd_assinatura_tomar(const ChamadaP& c);

// The reader and export commands' read of a file, on the pool: the
// settings' hook first, then at most 200 MiB ("Não deu para abrir: " and the
// system's text, or "Arquivo grande demais").
std::expected<std::vector<std::uint8_t>, Recusa> ler_pdf_do_leitor(
    const std::function<void(const std::filesystem::path&)>& antes_de_ler, const std::filesystem::path& caminho);

// comando_a3.cpp
void cmd_a3_estado(const ChamadaP& c);
void cmd_a3_atender(const ChamadaP& c);
void cmd_a3_janela_estado(const ChamadaP& c);
void cmd_a3_janela_pin(const ChamadaP& c);
void cmd_a3_janela_cancelar(const ChamadaP& c);
// The PIN command's own reading of its body: the PIN goes straight from the
// body into a PinSecreto and the body is wiped; the JSON arguments are never
// made.
void a3_janela_pin_do_corpo(const ChamadaP& c, Corpo corpo);

}  // namespace tolvanesk::shell
