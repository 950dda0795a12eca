// The initialization script of every webview of the main window, run in each
// page's main frame before the page's own scripts. The shell puts the site's
// two host names and the local scheme in place of the quoted @…@ marks.
(function () {
  try {
    Object.defineProperty(window, '__TOLVANESK_DESKTOP__', { value: true, writable: false });
  } catch (e) {
    return;
  }
  const SITE = ['@SITE@', '@WWW@'];
  const LOCAL = '@LOCAL@';
  const host = (location.hostname || '').toLowerCase();
  const ehSite = (h) => SITE.indexOf(h) >= 0;
  if (!(ehSite(host) || location.protocol === LOCAL)) return;

  const chamar = (comando, argumentos, opcoes) => {
    const ponte = window.__TOLVANESK_IPC__;
    if (!ponte || typeof ponte.invoke !== 'function') return Promise.reject(new Error('IPC indisponível'));
    return ponte.invoke(comando, argumentos, opcoes);
  };

  document.addEventListener('keydown', (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey) return;
    let aba = null;
    if (ev.code === 'Digit1' || ev.code === 'Numpad1' || ev.key === '1') aba = 'editor';
    else if (ev.code === 'Digit2' || ev.code === 'Numpad2' || ev.key === '2') aba = 'assinaturas';
    if (!aba) return;
    ev.preventDefault();
    ev.stopPropagation();
    chamar('app_trocar', { aba }).catch(() => {});
  }, true);

  const blobs = new Map();
  const criarUrl = URL.createObjectURL.bind(URL);
  const revogarUrl = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = function (obj) {
    const u = criarUrl(obj);
    if (obj instanceof Blob) blobs.set(u, obj);
    return u;
  };
  URL.revokeObjectURL = function (u) {
    setTimeout(() => { blobs.delete(u); revogarUrl(u); }, 60000);
  };

  const ehDownload = (a) => !!a && a.hasAttribute('download') && /^(blob:|data:)/i.test(a.href || '');
  const salvar = async (a) => {
    const nome = a.getAttribute('download') || 'documento.pdf';
    try {
      let blob = blobs.get(a.href);
      if (!blob) blob = await (await fetch(a.href)).blob();
      const bytes = new Uint8Array(await blob.arrayBuffer());
      await chamar('salvar_download', bytes, { headers: { 'x-tolvanesk-nome': encodeURIComponent(nome) } });
    } catch (e) {
      console.error('[Tolvanesk] download falhou:', e);
      alert('Não foi possível salvar o arquivo. Tente de novo.');
    }
  };
  const clicarOriginal = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (ehDownload(this)) { salvar(this); return; }
    return clicarOriginal.call(this);
  };

  const fora = (url) => chamar('abrir_fora', { url }).catch((e) => console.warn('[Tolvanesk] não abriu no navegador:', e));
  const esquemaDeFora = (p) => ['https:', 'http:', 'mailto:', 'tel:', 'sms:', 'whatsapp:'].indexOf(p) >= 0;
  const linkDe = (alvo) => (alvo && alvo.closest ? alvo.closest('a[href], area[href]') : null);

  document.addEventListener('click', (ev) => {
    if (ev.defaultPrevented || ev.button > 1) return;
    const a = linkDe(ev.target);
    if (!a) return;
    if (ehDownload(a)) { ev.preventDefault(); salvar(a); return; }
    let u;
    try { u = new URL(a.getAttribute('href'), location.href); } catch (e) { return; }
    const alvo = a.getAttribute('target');
    const novaAba = (alvo && alvo !== '_self' && alvo !== '_top') || ev.button === 1 || ev.ctrlKey || ev.metaKey || ev.shiftKey;
    const doSite = (u.protocol === 'http:' || u.protocol === 'https:') && ehSite(u.hostname.toLowerCase());
    if ((u.protocol === 'mailto:' || u.protocol === 'tel:' || !doSite || novaAba) && esquemaDeFora(u.protocol)) {
      ev.preventDefault();
      fora(u.href);
    }
  }, true);

  document.addEventListener('auxclick', (ev) => {
    if (ev.button !== 1) return;
    const a = linkDe(ev.target);
    if (!a) return;
    ev.preventDefault();
    let u;
    try { u = new URL(a.getAttribute('href'), location.href); } catch (e) { return; }
    fora(u.href);
  }, true);

  window.open = function (primeiro) {
    let enviado = false;
    let fechado = false;
    const enviar = (v) => {
      if (enviado) return;
      const t = v == null ? '' : String(v);
      if (t === '' || t === 'about:blank') return;
      let u;
      try { u = new URL(t, location.href); } catch (e) { return; }
      enviado = true;
      fora(u.href);
    };
    const local = {
      get href() { return 'about:blank'; },
      set href(v) { enviar(v); },
      assign(v) { enviar(v); },
      replace(v) { enviar(v); },
      toString() { return 'about:blank'; },
    };
    const substituta = {
      get location() { return local; },
      set location(v) { enviar(v); },
      get closed() { return fechado; },
      close() { fechado = true; },
      opener: null,
      focus() {},
      blur() {},
      postMessage() {},
    };
    enviar(primeiro);
    return substituta;
  };
})();
