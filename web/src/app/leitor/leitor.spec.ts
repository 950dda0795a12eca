import { enderecoParaTentar } from '../paginas/desktop/sem-conexao.page';
import { textoSemCodigo } from './ferramentas';
import { Caixa, PedidoAoRoteiro, ResultadoDoRoteiro, RoteiroDeCampo, aoMudarCampo } from './roteiros';
import { Historico } from './historico';
import { avisosDoRelatorio, falaDeAssinatura } from './avisos';
import { AssinaturaMostrada, assinaturasDoRelatorio, quebraAssinatura } from './assinaturas-do-documento';
import { editavel, nomeDoNovo } from '../paginas/desktop/leitor.page';
import { LeituraDeAnotacoes, anotacoesPorPagina, dataDoVisor, localeDoVisor, marcasDoEstado, traduzirRotulos } from './visor';
import { comoBytes, lerRespostaDoMotor, pedidoAoMotor, textoDaRecusa } from './motor';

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

describe('the history of the document', () => {
  const b = (n: number) => new Uint8Array(n);
  const campo = (..._valores: string[]) => ({ tipo: 'visor' as const });

  it('undoes and redoes across versions with their labels; a new version drops the undone ones', () => {
    const h = new Historico();
    h.comecar(b(1), 'Abrir');
    expect(h.podeDesfazer()).toBe(false);
    h.adicionar(b(2), 'Inverter');
    h.adicionar(b(3), 'Tarjar');
    expect(h.rotuloParaDesfazer()).toBe('Tarjar');
    expect(h.desfazer()).toEqual({ nivel: 'versao', versao: expect.objectContaining({ bytes: b(2), rotulo: 'Inverter' }), rotulo: 'Tarjar' });
    expect(h.rotuloParaRefazer()).toBe('Tarjar');
    expect(h.refazer()).toMatchObject({ nivel: 'versao', rotulo: 'Tarjar' });
    expect(h.refazer()).toBeNull();
    h.desfazer();
    h.desfazer();
    expect(h.atual?.rotulo).toBe('Abrir');
    h.adicionar(b(4), 'Outra');
    expect(h.podeRefazer()).toBe(false);
    expect(h.desfazer()).toMatchObject({ versao: { rotulo: 'Abrir' } });
  });

  it('keeps the page steps in order on top of a version; a native result takes them into a version of their own', () => {
    const h = new Historico();
    h.comecar(b(1), 'Abrir');
    h.registrar({ tipo: 'visor' });
    h.registrar(campo('', 'x'));
    expect(h.comPassosNaPagina).toBe(true);
    h.adicionar(b(3), 'Inverter', { bytes: b(2), rotulo: 'Mudanças na página' });
    expect(h.comPassosNaPagina).toBe(false);
    expect(h.desfazer()).toMatchObject({ nivel: 'versao', versao: { bytes: b(2), rotulo: 'Mudanças na página' }, rotulo: 'Inverter' });
    expect(h.desfazer()).toMatchObject({ nivel: 'versao', versao: { rotulo: 'Abrir' } });
    expect(h.refazer()).toMatchObject({ versao: { bytes: b(2) } });
    expect(h.refazer()).toMatchObject({ versao: { bytes: b(3) } });
    // Without page steps nothing is added for them.
    h.adicionar(b(4), 'Girar', { bytes: b(3), rotulo: 'Mudanças na página' });
    expect(h.desfazer()).toMatchObject({ versao: { bytes: b(3) } });
  });

  it('a change in the page after an undo drops the steps and the versions ahead of it', () => {
    const h = new Historico();
    h.comecar(b(1), 'Abrir');
    h.adicionar(b(2), 'Inverter');
    h.desfazer();
    expect(h.podeRefazer()).toBe(true);
    h.registrar(campo('', 'depois'));
    expect(h.podeRefazer()).toBe(false);
    expect(h.refazer()).toBeNull();
    h.registrar({ tipo: 'visor' });
    expect(h.desfazer()).toEqual({ nivel: 'pagina', passo: { tipo: 'visor' } });
    expect(h.desfazer()).toEqual({ nivel: 'pagina', passo: { tipo: 'visor' } });
    expect(h.podeDesfazer()).toBe(false);
    h.registrar(campo('', 'outra'));
    expect(h.podeRefazer()).toBe(false);
  });

  it('knows when the position shown is the saved one', () => {
    const h = new Historico();
    h.comecar(b(1), 'Abrir');
    expect(h.estaSalvo).toBe(true);
    h.registrar(campo('', 'a'));
    expect(h.estaSalvo).toBe(false);
    h.desfazer();
    expect(h.estaSalvo).toBe(true);
    h.refazer();
    h.marcarSalvo();
    // The saved page steps become a version: that version is what is saved.
    h.adicionar(b(3), 'Inverter', { bytes: b(2), rotulo: 'Mudanças na página' });
    expect(h.estaSalvo).toBe(false);
    h.desfazer();
    expect(h.estaSalvo).toBe(true);
    // A new document is unsaved until its first save.
    h.comecar(b(5), 'Novo documento', false);
    expect(h.estaSalvo).toBe(false);
    h.marcarSalvo();
    expect(h.estaSalvo).toBe(true);
  });

  it('page steps undone and then their version undone come back with redo, as versions of the bytes kept as each was undone', () => {
    const h = new Historico();
    h.comecar(b(1), 'Abrir');
    h.adicionar(b(2), 'Inverter');
    h.registrar({ tipo: 'visor' });
    h.registrar({ tipo: 'visor' });
    h.marcarSalvo();
    // Each undo of a step keeps the document as it was with that step.
    expect(h.desfazer(b(4), 'Mudanças na página')).toMatchObject({ nivel: 'pagina' });
    expect(h.desfazer(b(3), 'Mudanças na página')).toMatchObject({ nivel: 'pagina' });
    expect(h.desfazer(null, 'Mudanças na página')).toMatchObject({ nivel: 'versao', versao: { rotulo: 'Abrir' }, rotulo: 'Inverter' });
    expect(h.refazer()).toMatchObject({ nivel: 'versao', versao: { bytes: b(2) } });
    expect(h.refazer()).toMatchObject({ nivel: 'versao', versao: { bytes: b(3), rotulo: 'Mudanças na página' } });
    expect(h.estaSalvo).toBe(false);
    expect(h.refazer()).toMatchObject({ nivel: 'versao', versao: { bytes: b(4) } });
    // The saved mark went with its step.
    expect(h.estaSalvo).toBe(true);
    expect(h.refazer()).toBeNull();
  });

  it('keeps within its budget by dropping the oldest versions, and says so once', () => {
    const h = new Historico(10);
    h.comecar(b(4), 'Abrir');
    expect(h.passariaDoOrcamento(4)).toBe(false);
    expect(h.passariaDoOrcamento(7)).toBe(true);
    h.adicionar(b(4), 'a');
    expect(h.tomarDescarte()).toBe(false);
    h.adicionar(b(4), 'b');
    expect(h.tomarDescarte()).toBe(true);
    expect(h.tomarDescarte()).toBe(false);
    expect(h.desfazer()).toMatchObject({ versao: { rotulo: 'a' } });
    expect(h.podeDesfazer()).toBe(false);
    // The current version stays even when it alone is over the budget.
    h.adicionar(b(50), 'grande');
    expect(h.atual?.rotulo).toBe('grande');
    expect(h.tomarDescarte()).toBe(true);
    // Lifted at the person's word: nothing goes.
    h.manterTudo();
    expect(h.passariaDoOrcamento(100)).toBe(false);
    h.adicionar(b(50), 'outra');
    expect(h.tomarDescarte()).toBe(false);
    expect(h.desfazer()).toMatchObject({ versao: { rotulo: 'grande' } });
  });
});

describe('what the page reads of the engine reports and of key events', () => {
  it('reads the notes of a report, and tells those about a signature', () => {
    const avisos = avisosDoRelatorio({
      avisos: [{ texto: 'A assinatura de Ana deixa de valer.', mensagem: 'signature broken' }, { texto: 'Uma cópia ficou.' }, { texto: '' }, 3, { mensagem: 'x' }],
    });
    expect(avisos).toEqual([{ texto: 'A assinatura de Ana deixa de valer.', mensagem: 'signature broken' }, { texto: 'Uma cópia ficou.' }]);
    expect(avisos.map(falaDeAssinatura)).toEqual([true, false]);
    expect(avisosDoRelatorio({ avisos: 'não' })).toEqual([]);
    expect(avisosDoRelatorio(null)).toEqual([]);
  });

  it("reads the engine's verdicts on the signatures, and tells a write that loses one", () => {
    const lidas = assinaturasDoRelatorio(
      { assinaturas: [{ campo: 'A', quem: 'Ana', quando: '2019-05-21T10:58:45Z', estado: 'valida', mensagens: ['ok', 3] }, { campo: 'B', estado: 'outro' }] },
      'pt-BR',
    )!;
    expect(lidas.map((a) => [a.campo, a.quem, a.estado, a.mensagens])).toEqual([['A', 'Ana', 'valida', ['ok']], ['B', null, 'desconhecida', []]]);
    expect(lidas[0].quando).toMatch(/^21\/05\/2019/);
    expect(assinaturasDoRelatorio({ total: 0 }, 'pt-BR')).toBeNull();
    const a = (campo: string, estado: AssinaturaMostrada['estado']): AssinaturaMostrada => ({ campo, quem: null, quando: null, estado, mensagens: [] });
    const casos: [AssinaturaMostrada[], AssinaturaMostrada[], boolean][] = [
      [[a('A', 'valida')], [a('A', 'valida')], false],
      [[a('A', 'desconhecida')], [a('A', 'invalida')], true],
      [[a('A', 'valida'), a('B', 'valida')], [a('A', 'valida')], true],
      // Broken already: nothing more to lose.
      [[a('A', 'invalida')], [], false],
      [[a('A', 'naoVerificada')], [], false],
    ];
    for (const [antes, depois, quebra] of casos) expect(quebraAssinatura(antes, depois)).toBe(quebra);
  });

  it("writes the viewer's comment dates in the page's language", () => {
    expect(dataDoVisor('Dec 29, 2:04 AM', 'pt-BR')).toBe('29 de dez., 02:04');
    expect(dataDoVisor('Jan 5, 12:30 PM', 'pt-BR')).toBe('5 de jan., 12:30');
    expect(dataDoVisor('Jan 5, 12:30 AM', 'es')).toBe('5 ene, 00:30');
    expect(dataDoVisor('Pergunta', 'pt-BR')).toBeNull();
    expect(dataDoVisor('Dez 29, 2:04 AM', 'pt-BR')).toBeNull();
  });

  it('tells the places where the person types', () => {
    const evento = (el: Element) => ({ composedPath: () => [el], target: el }) as unknown as Event;
    const input = (type: string) => Object.assign(document.createElement('input'), { type });
    expect(editavel(evento(input('text')))).toBe(true);
    expect(editavel(evento(input('number')))).toBe(true);
    expect(editavel(evento(input('checkbox')))).toBe(false);
    expect(editavel(evento(document.createElement('textarea')))).toBe(true);
    expect(editavel(evento(document.createElement('button')))).toBe(false);
    expect(editavel(evento(document.createElement('div')))).toBe(false);
  });

  it('names a new document after its first file', () => {
    expect(nomeDoNovo('foto.final.png', false)).toBe('foto.final.pdf');
    expect(nomeDoNovo('relatório.pdf', true)).toBe('relatório (combinado).pdf');
    expect(nomeDoNovo('.png', false)).toBe('documento.pdf');
  });
});

describe('texts shown to the person', () => {
  it.each([
    ['nada: uma página só não tem ordem para inverter', 'uma página só não tem ordem para inverter'],
    ['indisponivel: tarjar is not available in this build', 'tarjar is not available in this build'],
    ['Arquivo desconhecido', 'Arquivo desconhecido'],
    ['Não deu: veja', 'Não deu: veja'],
  ])('a refusal without its code: %s', (entrada, saida) => {
    expect(textoSemCodigo(entrada)).toBe(saida);
  });

  it('the offline page tries again only an https address', () => {
    expect(enderecoParaTentar('https://site.test/app?origem=desktop')).toBe('https://site.test/app?origem=desktop');
    for (const ruim of [null, '', 'javascript:alert(1)', 'http://site.test/', 'tolvanesk-app://localhost/leitor', 'nada']) {
      expect(enderecoParaTentar(ruim)).toBeNull();
    }
  });

  it('the viewer speaks the front end language', () => {
    expect(['pt-BR', 'en-US', 'es-MX'].map(localeDoVisor)).toEqual(['pt-BR', 'en', 'es']);
  });
});

describe('redaction marks for the engine', () => {
  const r = (x: number, y: number, w: number, h: number) => ({ origin: { x, y }, size: { width: w, height: h } });
  it('turns areas and text marks into page view rectangles, pages from 1', () => {
    expect(marcasDoEstado({ 0: [{ rect: r(10, 20, 30, 40) }], 2: [{ rect: r(0, 0, 99, 99), rects: [r(1, 2, 3, 4), r(5, 6, 7, 8)] }] })).toEqual([
      { pagina: 1, retangulo: [10, 20, 40, 60] },
      { pagina: 3, retangulo: [1, 2, 4, 6] },
      { pagina: 3, retangulo: [5, 6, 12, 14] },
    ]);
    expect(marcasDoEstado(undefined)).toEqual([]);
  });
});

describe('reading the comments of a document', () => {
  // A task as the engine's: settles once, tells whoever waits.
  class Tarefa<R> {
    private espera: [(r: R) => void, (e: { type: 'reject' | 'abort'; reason: unknown }) => void][] = [];
    estado: 'pendente' | 'feita' | 'falhou' | 'abortada' = 'pendente';
    wait(ok: (r: R) => void, falha: (e: { type: 'reject' | 'abort'; reason: unknown }) => void) {
      this.espera.push([ok, falha]);
    }
    resolve(r: R) {
      this.estado = 'feita';
      for (const [ok] of this.espera) ok(r);
    }
    reject(razao: unknown) {
      this.estado = 'falhou';
      for (const [, f] of this.espera) f({ type: 'reject', reason: razao });
    }
    abort(razao: unknown) {
      this.estado = 'abortada';
      for (const [, f] of this.espera) f({ type: 'abort', reason: razao });
    }
    progress() {}
  }
  const doc = { id: 'd', pages: [{ index: 0 }, { index: 1 }, { index: 2 }] };
  function motor(depoisDaPrimeira?: () => Promise<void>) {
    const pedidos: Tarefa<unknown[]>[] = [];
    const m = {
      getPageAnnotations: () => {
        const t = new Tarefa<unknown[]>();
        pedidos.push(t);
        return t;
      },
      getAllAnnotations: () => new Tarefa<Record<number, unknown[]>>(),
    } as unknown as LeituraDeAnotacoes;
    const lidos: string[] = [];
    anotacoesPorPagina(m, (id) => lidos.push(id), depoisDaPrimeira);
    return { m, pedidos, lidos };
  }

  it('asks for one page at a time, the next once the last answered, and gives every page', () => {
    const { m, pedidos, lidos } = motor();
    let todas: Record<number, unknown[]> | null = null;
    m.getAllAnnotations(doc).wait((r) => (todas = r), () => undefined);
    expect(pedidos.length).toBe(1);
    pedidos[0].resolve(['a']);
    expect(pedidos.length).toBe(2);
    pedidos[1].resolve([]);
    expect(todas).toBeNull();
    expect(lidos).toEqual([]);
    pedidos[2].resolve(['b', 'c']);
    expect(pedidos.length).toBe(3);
    expect(todas).toEqual({ 0: ['a'], 1: [], 2: ['b', 'c'] });
    expect(lidos).toEqual(['d']);
  });

  it('a page that fails ends the reading with its reason; an abort stops the page being read', () => {
    const { m, pedidos, lidos } = motor();
    let razao: unknown = null;
    m.getAllAnnotations(doc).wait(() => undefined, (e) => (razao = e.reason));
    pedidos[0].resolve([]);
    pedidos[1].reject('ruim');
    expect(razao).toBe('ruim');
    expect(pedidos.length).toBe(2);
    expect(lidos).toEqual(['d']);
    const outro = motor();
    outro.m.getAllAnnotations(doc).abort('fechado');
    expect(outro.pedidos[0].estado).toBe('abortada');
    expect(outro.pedidos.length).toBe(1);
    expect(outro.lidos).toEqual(['d']);
  });

  it('reads the pages after the first once it is drawn, and none after an abort meanwhile', async () => {
    let desenhar = () => undefined as void;
    const desenhada = new Promise<void>((ok) => (desenhar = ok));
    const { m, pedidos, lidos } = motor(() => desenhada);
    let todas: Record<number, unknown[]> | null = null;
    m.getAllAnnotations(doc).wait((r) => (todas = r), () => undefined);
    pedidos[0].resolve(['a']);
    await Promise.resolve();
    expect(pedidos.length).toBe(1);
    desenhar();
    await desenhada;
    await Promise.resolve();
    expect(pedidos.length).toBe(2);
    pedidos[1].resolve([]);
    pedidos[2].resolve([]);
    expect(todas).toEqual({ 0: ['a'], 1: [], 2: [] });
    expect(lidos).toEqual(['d']);

    let soltar = () => undefined as void;
    const depois = new Promise<void>((ok) => (soltar = ok));
    const outro = motor(() => depois);
    const lendo = outro.m.getAllAnnotations(doc);
    outro.pedidos[0].resolve([]);
    lendo.abort('fechado');
    soltar();
    await depois;
    await Promise.resolve();
    expect(outro.pedidos.length).toBe(1);
  });
});

describe('what follows a field change', () => {
  // A stand-in sandbox: each script is a function of the event and the values.
  type Corpo = (e: PedidoAoRoteiro['evento'], v: Readonly<Record<string, string>>) => ResultadoDoRoteiro;
  const caixa = (corpos: Record<string, Corpo>): Caixa & { rodados: string[] } => {
    const rodados: string[] = [];
    return {
      rodados,
      rodar: (p) => {
        rodados.push(p.script);
        return corpos[p.script](p.evento, p.valores);
      },
    };
  };
  const ok = (valor: string, rc = true, escritos: Record<string, string> = {}): ResultadoDoRoteiro => ({ ok: true, rc, valor, escritos, alertas: [] });
  const soma = (nomes: string[]): Corpo => (_, v) => ok(String(nomes.reduce((n, k) => n + Number(v[k] || 0), 0)));
  const roteiros: RoteiroDeCampo[] = [
    { id: '1', campo: 'Nota', tipo: 'validate', script: 'faixa' },
    { id: '2', campo: 'Sub', tipo: 'calculate', script: 'sub' },
    { id: '3', campo: 'Total', tipo: 'calculate', script: 'total' },
    { id: '4', campo: 'Laco', tipo: 'calculate', script: 'laco' },
    { id: '5', campo: 'A', tipo: 'format', script: 'formato' },
  ];
  const corpos: Record<string, Corpo> = {
    faixa: (e) => ({ ok: true, rc: Number(e.valor) <= 10, valor: e.valor, escritos: {}, alertas: Number(e.valor) <= 10 ? [] : ['fora'] }),
    sub: soma(['A', 'B']),
    total: soma(['Sub', 'Nota']),
    laco: () => ({ ok: false, motivo: 'tempo', detalhe: '', alertas: [] }),
    formato: () => {
      throw new Error('format scripts are not run');
    },
  };

  it('runs the calculations in document order, each seeing the ones before, and stops none for a failed one', () => {
    const c = caixa(corpos);
    const r = aoMudarCampo(c, roteiros, [], 'A', '1', { A: '2', B: '3', Sub: '4', Total: '4', Nota: '1', Laco: '' });
    expect(r).toEqual({ valores: { Sub: '5', Total: '6' }, recusado: false, alertas: [], falhas: [{ id: '4', campo: 'Laco', motivo: 'tempo', detalhe: '' }] });
    expect(c.rodados).toEqual(['sub', 'total', 'laco']);
  });

  it('a refused value goes back to the previous one and nothing is calculated', () => {
    const c = caixa(corpos);
    const r = aoMudarCampo(c, roteiros, [], 'Nota', '7', { A: '2', B: '3', Sub: '5', Total: '12', Nota: '11', Laco: '' });
    expect(r).toEqual({ valores: { Nota: '7' }, recusado: true, alertas: ['fora'], falhas: [] });
    expect(c.rodados).toEqual(['faixa']);
  });

  it('takes what a script writes to other fields', () => {
    const c = caixa({ x: () => ok('', true, { B: '9', Desconhecido: '1' }) });
    const r = aoMudarCampo(c, [{ id: '1', campo: 'A', tipo: 'calculate', script: 'x' }], [], 'B', '', { A: '', B: '3' });
    expect(r.valores).toEqual({ B: '9' });
  });
});

describe("the viewer's fixed English labels", () => {
  it('are put in the page language, and no other label is touched', () => {
    const raiz = document.createElement('div');
    for (const [tag, rotulo] of [['input', 'Set zoom'], ['button', 'Open File'], ['button', 'Close documento.pdf'], ['button', 'Buscar']]) {
      const el = document.createElement(tag);
      el.setAttribute('aria-label', rotulo);
      raiz.append(el);
    }
    traduzirRotulos(raiz, { zoom: 'Definir o zoom', abrir: 'Abrir PDF', fechar: 'Fechar' });
    expect(Array.from(raiz.querySelectorAll('[aria-label]')).map((e) => e.getAttribute('aria-label'))).toEqual(['Definir o zoom', 'Abrir PDF', 'Fechar documento.pdf', 'Buscar']);
  });

  // The page puts them right each time the viewer's controls change: a label
  // written again as it was changed them once more, without end, on the English page.
  it('are left alone where they already read so', async () => {
    const raiz = document.createElement('div');
    for (const rotulo of ['Set zoom', 'Open PDF', 'Close documento.pdf']) {
      const el = document.createElement('button');
      el.setAttribute('aria-label', rotulo);
      raiz.append(el);
    }
    const mudancas: MutationRecord[] = [];
    const observador = new MutationObserver((m) => mudancas.push(...m));
    observador.observe(raiz, { subtree: true, attributes: true });
    traduzirRotulos(raiz, { zoom: 'Set zoom', abrir: 'Open PDF', fechar: 'Close' });
    await Promise.resolve();
    observador.disconnect();
    expect(mudancas).toEqual([]);
  });
});
