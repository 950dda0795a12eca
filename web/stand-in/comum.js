// Stand-in pages of the embedded front end: until the real front end lands,
// these pages show what the desktop shell offers and let tests watch it.
(function () {
  window.__eventos = [];
  for (const nome of ['tolvanesk:troca', 'tolvanesk:sobre', 'tolvanesk:arquivo', 'tolvanesk:atualizacao']) {
    window.addEventListener(nome, (ev) => {
      window.__eventos.push({ nome, detalhe: ev.detail === undefined ? null : ev.detail });
      const ul = document.getElementById('eventos');
      if (ul) {
        const li = document.createElement('li');
        li.textContent = nome + ' ' + JSON.stringify(ev.detail === undefined ? null : ev.detail);
        ul.appendChild(li);
      }
    });
  }
  window.chamar = (comando, argumentos, opcoes) => {
    const ponte = window.__TOLVANESK_IPC__;
    if (!ponte) return Promise.reject('IPC indisponível');
    return ponte.invoke(comando, argumentos, opcoes);
  };
})();
