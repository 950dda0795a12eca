// ReadableStream async iteration, which pdf.js's text extraction uses and
// some WebKitGTK releases lack. Installed before pdf.js is loaded.
export function instalarIteracaoDeFluxos(escopo: typeof globalThis = globalThis): void {
  const RS = (escopo as { ReadableStream?: typeof ReadableStream }).ReadableStream;
  if (!RS) return;
  const proto = RS.prototype as unknown as Record<PropertyKey, unknown>;
  if (typeof proto[Symbol.asyncIterator] === 'function') return;
  async function* valores(this: ReadableStream<unknown>, opcoes?: { preventCancel?: boolean }) {
    const leitor = this.getReader();
    let terminou = false;
    try {
      for (;;) {
        const { done, value } = await leitor.read();
        if (done) {
          terminou = true;
          return;
        }
        yield value;
      }
    } finally {
      if (!terminou && !opcoes?.preventCancel) await leitor.cancel().catch(() => undefined);
      leitor.releaseLock();
    }
  }
  Object.defineProperty(proto, 'values', { value: valores, writable: true, configurable: true });
  Object.defineProperty(proto, Symbol.asyncIterator, { value: valores, writable: true, configurable: true });
}
