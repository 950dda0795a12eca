import { comoBytes, lerRespostaDoMotor, pedidoAoMotor, textoDaRecusa } from './motor';
import { instalarIteracaoDeFluxos } from './fluxos';

function enquadrar(relatorio: string, pdf: number[] = []): Uint8Array {
  const r = new TextEncoder().encode(relatorio);
  const out = new Uint8Array(4 + r.length + pdf.length);
  new DataView(out.buffer).setUint32(0, r.length, true);
  out.set(r, 4);
  out.set(pdf, 4 + r.length);
  return out;
}

describe('the engine request and its answer', () => {
  it('puts the options text first and lists every part in the sizes', () => {
    const pdf = new TextEncoder().encode('%PDF-1.7 x');
    const { corpo, cabecalhos } = pedidoAoMotor('inverter', { nome: 'ação.pdf' }, [pdf]);
    const opcoes = new TextEncoder().encode('{"nome":"ação.pdf"}');
    expect(cabecalhos).toEqual({ 'x-tolvanesk-operacao': 'inverter', 'x-tolvanesk-tamanhos': `${opcoes.length},${pdf.length}` });
    expect(Array.from(corpo.subarray(0, opcoes.length))).toEqual(Array.from(opcoes));
    expect(Array.from(corpo.subarray(opcoes.length))).toEqual(Array.from(pdf));
  });

  const respostas: [string, unknown, unknown, number[] | null][] = [
    ['report and PDF', enquadrar('{"a":1}', [37, 80]), { a: 1 }, [37, 80]],
    ['report only', enquadrar('{"a":1}'), { a: 1 }, null],
    ['an array of bytes', Array.from(enquadrar('[]', [1])), [], [1]],
    ['an ArrayBuffer', enquadrar('{}', [9]).buffer, {}, [9]],
  ];
  it.each(respostas)('reads the framing: %s', (_nome, resposta, relatorio, pdf) => {
    const r = lerRespostaDoMotor(resposta);
    expect(r?.relatorio).toEqual(relatorio);
    expect(r?.pdf ? Array.from(r.pdf) : null).toEqual(pdf);
  });

  const ruins: [string, unknown][] = [
    ['too short', new Uint8Array([1, 0])],
    ['a length past the end', enquadrar('{}').map((b, i) => (i === 0 ? 200 : b))],
    ['a report that is not JSON', enquadrar('{nao')],
    ['a report that is not UTF-8', enquadrar('\u00ff').map((b, i) => (i === 4 ? 0xff : b))],
    ['not bytes', { a: 1 }],
    ['numbers out of range', [0, 0, 0, 300]],
  ];
  it.each(ruins)('refuses %s', (_nome, resposta) => {
    expect(lerRespostaDoMotor(resposta)).toBeNull();
  });

  it('keeps refusal texts as they came', () => {
    expect(textoDaRecusa('nao-e-pdf: isso não é um PDF')).toBe('nao-e-pdf: isso não é um PDF');
    expect(textoDaRecusa(new Error('x'))).toBe('x');
    expect(comoBytes(null)).toBeNull();
  });
});

describe('stream iteration', () => {
  it('adds async iteration where the stream lacks it, and cancels a stream left early', async () => {
    const cancelados: unknown[] = [];
    class Fluxo {
      private i = 0;
      getReader() {
        return {
          read: async () => (this.i < 3 ? { done: false, value: this.i++ } : { done: true, value: undefined }),
          cancel: async (m?: unknown) => void cancelados.push(m ?? 'cancelado'),
          releaseLock: () => undefined,
        };
      }
    }
    const escopo = { ReadableStream: Fluxo } as unknown as typeof globalThis;
    instalarIteracaoDeFluxos(escopo);
    const lidos: unknown[] = [];
    for await (const v of new Fluxo() as unknown as AsyncIterable<number>) lidos.push(v);
    expect(lidos).toEqual([0, 1, 2]);
    for await (const v of new Fluxo() as unknown as AsyncIterable<number>) if (v === 0) break;
    expect(cancelados).toEqual(['cancelado']);
  });

  it('leaves a native iterator alone', () => {
    const proprio = async function* () {};
    class Fluxo {}
    Object.defineProperty(Fluxo.prototype, Symbol.asyncIterator, { value: proprio });
    instalarIteracaoDeFluxos({ ReadableStream: Fluxo } as unknown as typeof globalThis);
    expect((Fluxo.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator]).toBe(proprio);
  });
});
