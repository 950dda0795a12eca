const marcar = (e) => {
  document.getElementById('editor').classList.toggle('ativa', e.aba === 'editor');
  document.getElementById('assinaturas').classList.toggle('ativa', e.aba === 'assinaturas');
};
window.addEventListener('tolvanesk:troca', (ev) => marcar(ev.detail));
chamar('app_estado').then(marcar).catch(() => {});
document.getElementById('editor').onclick = () => chamar('app_trocar', { aba: 'editor' }).catch(() => {});
document.getElementById('assinaturas').onclick = () => chamar('app_trocar', { aba: 'assinaturas' }).catch(() => {});
document.getElementById('sobre').onclick = () => chamar('app_sobre').catch(() => {});
