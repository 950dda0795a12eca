// Vitest 5 prints a failed run's summary with Map.groupBy, which the Node of
// Debian 13 (20) lacks: without it the summary itself throws, the errors are
// never printed, and the reporters after it never hear that the run ended.
if (typeof Map.groupBy !== 'function') {
  Object.defineProperty(Map, 'groupBy', {
    configurable: true,
    writable: true,
    value(itens, chave) {
      const grupos = new Map();
      let i = 0;
      for (const item of itens) {
        const k = chave(item, i++);
        const g = grupos.get(k);
        if (g) g.push(item);
        else grupos.set(k, [item]);
      }
      return grupos;
    },
  });
}
