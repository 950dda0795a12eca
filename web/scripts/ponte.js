// The command bridge, in every frame: window.__TOLVANESK_IPC__.invoke(command,
// arguments, options) posts to the command channel and answers its JSON or
// bytes; a refusal rejects with the command's text.
(function () {
  if (window.__TOLVANESK_IPC__) return;
  const binario = (a) => a instanceof ArrayBuffer || ArrayBuffer.isView(a) || (typeof Blob !== 'undefined' && a instanceof Blob);
  async function invoke(comando, argumentos, opcoes) {
    const headers = Object.assign({}, (opcoes && opcoes.headers) || {});
    let body;
    if (binario(argumentos)) {
      body = argumentos;
      headers['content-type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(argumentos === undefined ? {} : argumentos);
      headers['content-type'] = 'application/json';
    }
    const r = await fetch('ipc://localhost/' + encodeURIComponent(comando), { method: 'POST', body, headers });
    if (!r.ok) throw await r.text();
    const tipo = r.headers.get('content-type') || '';
    if (tipo.startsWith('application/json')) return await r.json();
    return await r.arrayBuffer();
  }
  Object.defineProperty(window, '__TOLVANESK_IPC__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();
