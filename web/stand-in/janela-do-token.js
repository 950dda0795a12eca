// Asks for the window state every 400 ms and redraws when it changed; the
// panel's texts are shown as text, never as markup.
const fim = ['pronto', 'bloqueado', 'erro', 'cancelado'];
let ultimo = null;
const texto = (id, v) => { document.getElementById(id).textContent = v == null ? '' : String(v); };
const desenhar = (e) => {
  texto('etapa', e.etapa);
  texto('documento', e.documento);
  texto('codigo', e.codigo);
  texto('titular', e.titular);
  texto('mensagem', e.mensagem);
  document.getElementById('formulario').hidden = !(e.etapa === 'pin' && e.titular != null);
  texto('botao', fim.includes(e.etapa) ? 'Fechar' : 'Cancelar');
};
const perguntar = () => chamar('a3_janela_estado').then((e) => {
  if (!e) return;
  const j = JSON.stringify(e);
  if (j === ultimo) return;
  ultimo = j;
  window.__estado = e;
  desenhar(e);
}).catch(() => {});
perguntar();
setInterval(perguntar, 400);
document.getElementById('formulario').onsubmit = (ev) => {
  ev.preventDefault();
  const campo = document.getElementById('pin');
  const pin = campo.value;
  campo.value = '';
  // The PIN answers the request shown, by its identity.
  const pedidoDoPin = window.__estado ? window.__estado.pedidoDoPin : null;
  chamar('a3_janela_pin', { pin, pedidoDoPin }).then(() => texto('recusa', ''), (r) => texto('recusa', r));
};
document.getElementById('botao').onclick = () => chamar('a3_janela_cancelar').catch(() => {});
