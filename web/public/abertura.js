// Takes the opening screen away once the first page of the program is drawn.
(function () {
  var raiz = document.querySelector('app-root');
  var abertura = document.getElementById('tv-abertura');
  if (!raiz || !abertura || typeof MutationObserver === 'undefined') return;
  var pronto = function () { return raiz.querySelector(':scope > router-outlet + :not(tv-aviso-de-versao-nova)'); };
  var observador = new MutationObserver(function () {
    if (!pronto()) return;
    abertura.remove();
    observador.disconnect();
  });
  observador.observe(raiz, { childList: true });
})();
