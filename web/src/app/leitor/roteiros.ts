// Form field scripts (the JavaScript of a field's keystroke, validate and
// calculate actions) in a QuickJS sandbox: a fresh runtime for each script,
// with a memory limit and a time budget, and nothing of the page inside it.
// The sandbox holds only what the scripts of real forms use: `event`,
// `getField`, the common Acrobat AF functions, `util.printf` and `app.alert`
// (whose text comes back to the page as its own message). QuickJS itself has
// no network, no timers and no DOM; pending jobs are never run.
//
// Format scripts are not run: the field shows its raw value, since the viewer
// draws a field's appearance from its value and a formatted text would become
// the value itself.
import type { QuickJSWASMModule } from 'quickjs-emscripten-core';

/** The texts the sandbox's AF functions show (in the page's language). */
export interface TextosDosRoteiros {
  /** A value that is not a number; {campo} is the field's name. */
  readonly numero: string;
  /** {min} and {max}. */
  readonly faixaEntre: string;
  /** {min}. */
  readonly faixaMaior: string;
  /** {max}. */
  readonly faixaMenor: string;
}

export type TipoDeRoteiro = 'keystroke' | 'format' | 'validate' | 'calculate';

/** A field script as the engine extracts it, in document order. */
export interface RoteiroDeCampo {
  readonly id: string;
  readonly campo: string;
  readonly tipo: TipoDeRoteiro;
  readonly script: string;
}

export interface EventoDoRoteiro {
  readonly tipo: TipoDeRoteiro;
  /** The field the event is for. */
  readonly alvo: string;
  /** The field whose change started it. */
  readonly origem: string;
  readonly valor: string;
  readonly willCommit: boolean;
  readonly change: string;
}

export interface PedidoAoRoteiro {
  readonly script: string;
  /** The document's own scripts (functions the field scripts call), run first. */
  readonly doDocumento: readonly string[];
  readonly evento: EventoDoRoteiro;
  readonly valores: Readonly<Record<string, string>>;
}

export type ResultadoDoRoteiro =
  | {
      readonly ok: true;
      readonly rc: boolean;
      readonly valor: string;
      /** Fields the script set through `getField(name).value = …`. */
      readonly escritos: Readonly<Record<string, string>>;
      readonly alertas: readonly string[];
    }
  | { readonly ok: false; readonly motivo: 'tempo' | 'erro'; readonly detalhe: string; readonly alertas: readonly string[] };

/** What runs one script: the QuickJS sandbox, or a stand-in in the unit tests. */
export interface Caixa {
  rodar(p: PedidoAoRoteiro): ResultadoDoRoteiro;
}

/** Time one script (with the document's own scripts) may take. */
export const ORCAMENTO_DO_ROTEIRO_MS = 100;
/** Memory one script's runtime may take. */
export const MEMORIA_DO_ROTEIRO = 16 * 1024 * 1024;

// Runs inside the sandbox before each script. `__dados` carries the event, the
// field values and the texts; `__resultado()` gives back what the script did.
const AMBIENTE = String.raw`
(function (g) {
  var d = JSON.parse(g.__dados);
  delete g.__dados;
  var valores = d.valores, escritos = {}, alertas = [], T = d.textos;
  var NUMERO = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/;
  function nomes() { return Object.keys(valores); }
  function Campo(nome) { this.name = nome; }
  Object.defineProperty(Campo.prototype, 'value', {
    get: function () {
      var v = valores[this.name];
      if (v === undefined) return '';
      return NUMERO.test(v) ? Number(v) : v;
    },
    set: function (v) {
      var s = v === null || v === undefined ? '' : String(v);
      valores[this.name] = s;
      escritos[this.name] = s;
    },
  });
  Object.defineProperty(Campo.prototype, 'valueAsString', {
    get: function () { var v = valores[this.name]; return v === undefined ? '' : v; },
  });
  Campo.prototype.getArray = function () {
    var p = this.name + '.', out = [];
    nomes().forEach(function (n) { if (n.indexOf(p) === 0) out.push(new Campo(n)); });
    return out.length ? out : [this];
  };
  Campo.prototype.setFocus = function () {};
  Campo.prototype.setAction = function () {};
  function getField(nome) {
    nome = String(nome);
    if (Object.prototype.hasOwnProperty.call(valores, nome)) return new Campo(nome);
    var p = nome + '.';
    return nomes().some(function (n) { return n.indexOf(p) === 0; }) ? new Campo(nome) : null;
  }
  g.getField = getField;
  g.numFields = nomes().length;
  g.getNthFieldName = function (i) { return nomes()[i] || ''; };
  g.calculateNow = function () {};
  g.dirty = false;
  var e = d.evento;
  g.event = {
    name: { keystroke: 'Keystroke', format: 'Format', validate: 'Validate', calculate: 'Calculate' }[e.tipo],
    type: 'Field', value: e.valor, change: e.change, changeEx: '', willCommit: e.willCommit, rc: true,
    target: getField(e.alvo), targetName: e.alvo, source: getField(e.origem),
    selStart: 0, selEnd: 0, commitKey: 2, fieldFull: false, modifier: false, shift: false,
  };
  function texto(s, v) { return s.replace(/\{(\w+)\}/g, function (_, k) { return v[k] === undefined ? '' : String(v[k]); }); }
  g.app = {
    alert: function (m) {
      var s = m !== null && typeof m === 'object' ? m.cMsg : m;
      alertas.push(String(s === undefined ? '' : s));
      return 1;
    },
    beep: function () {},
    platform: 'UNIX',
    viewerType: 'Reader',
  };
  g.console = { println: function () {}, show: function () {}, clear: function () {}, hide: function () {} };
  function AFMakeNumber(x) {
    if (typeof x === 'number') return isFinite(x) ? x : null;
    if (x === null || x === undefined) return null;
    var s = String(x).replace(/[\s\u00a0]/g, '').replace(/[^\d.,+\-eE]/g, '');
    if (s === '') return null;
    var virgula = s.lastIndexOf(','), ponto = s.lastIndexOf('.');
    if (virgula >= 0 && ponto >= 0) {
      s = virgula > ponto ? s.replace(/\./g, '').replace(',', '.') : s.replace(/,/g, '');
    } else if (virgula >= 0) {
      s = /^[+-]?\d{1,3}(,\d{3})+$/.test(s) && s.split(',').length > 2 ? s.replace(/,/g, '') : s.replace(',', '.');
    }
    if (!NUMERO.test(s)) return null;
    var n = Number(s);
    return isFinite(n) ? n : null;
  }
  g.AFMakeNumber = AFMakeNumber;
  g.AFSimple_Calculate = function (op, lista) {
    var campos = typeof lista === 'string' ? lista.split(/\s*,\s*/) : Array.prototype.slice.call(lista || []);
    var ns = [];
    campos.forEach(function (nome) {
      var f = getField(String(nome).trim());
      if (!f) return;
      f.getArray().forEach(function (k) { var n = AFMakeNumber(k.valueAsString); ns.push(n === null ? 0 : n); });
    });
    var r;
    switch (String(op).toUpperCase()) {
      case 'SUM': r = ns.reduce(function (a, b) { return a + b; }, 0); break;
      case 'PRD': r = ns.reduce(function (a, b) { return a * b; }, 1); break;
      case 'AVG': r = ns.length ? ns.reduce(function (a, b) { return a + b; }, 0) / ns.length : 0; break;
      case 'MIN': r = ns.length ? Math.min.apply(null, ns) : 0; break;
      case 'MAX': r = ns.length ? Math.max.apply(null, ns) : 0; break;
      default: throw new Error('AFSimple_Calculate: ' + op);
    }
    g.event.value = r;
  };
  function numeroAoConfirmar() {
    var ev = g.event;
    if (!ev.willCommit) return;
    var v = ev.value === null || ev.value === undefined ? '' : String(ev.value);
    if (v.trim() === '') return;
    if (AFMakeNumber(v) === null) {
      g.app.alert(texto(T.numero, { campo: ev.targetName }));
      ev.rc = false;
    }
  }
  g.AFNumber_Keystroke = numeroAoConfirmar;
  g.AFPercent_Keystroke = numeroAoConfirmar;
  g.AFNumber_Format = function () {};
  g.AFPercent_Format = function () {};
  ['AFSpecial_Format', 'AFSpecial_Keystroke', 'AFSpecial_KeystrokeEx', 'AFDate_Format', 'AFDate_FormatEx',
   'AFDate_Keystroke', 'AFDate_KeystrokeEx', 'AFTime_Format', 'AFTime_FormatEx', 'AFTime_Keystroke', 'AFTime_KeystrokeEx']
    .forEach(function (n) { g[n] = function () {}; });
  g.AFRange_Validate = function (bMaior, nMaior, bMenor, nMenor) {
    var ev = g.event, v = ev.value === null || ev.value === undefined ? '' : String(ev.value);
    if (v.trim() === '') return;
    var n = AFMakeNumber(v);
    if (n === null) return;
    var fora = (bMaior && n < nMaior) || (bMenor && n > nMenor);
    if (!fora) return;
    var m = bMaior && bMenor ? texto(T.faixaEntre, { min: nMaior, max: nMenor })
      : bMaior ? texto(T.faixaMaior, { min: nMaior }) : texto(T.faixaMenor, { max: nMenor });
    g.app.alert(m);
    ev.rc = false;
  };
  function separar(inteiro, sep) {
    return inteiro.replace(/\B(?=(\d{3})+(?!\d))/g, sep);
  }
  g.util = {
    printf: function (fmt) {
      var args = Array.prototype.slice.call(arguments, 1), i = 0;
      return String(fmt).replace(/%(,\d)?([+ 0#-]*)(\d+)?(?:\.(\d+))?([dfsx%])/g, function (all, sep, flags, largura, prec, tipo) {
        if (tipo === '%') return '%';
        var a = args[i++], s;
        if (tipo === 's') s = String(a === undefined ? '' : a);
        else if (tipo === 'x') s = (Math.trunc(Number(a)) >>> 0).toString(16);
        else {
          var n = Number(a);
          if (!isFinite(n)) n = 0;
          s = tipo === 'd' ? String(Math.trunc(n)) : n.toFixed(prec === undefined ? 6 : Number(prec));
          var estilo = sep ? Number(sep.slice(1)) : 1;
          var neg = s.charAt(0) === '-', corpo = neg ? s.slice(1) : s, partes = corpo.split('.');
          var milhar = estilo === 0 ? ',' : estilo === 2 ? '.' : '';
          var decimal = estilo === 2 || estilo === 3 ? ',' : '.';
          corpo = (milhar ? separar(partes[0], milhar) : partes[0]) + (partes.length > 1 ? decimal + partes[1] : '');
          s = (neg ? '-' : flags.indexOf('+') >= 0 ? '+' : '') + corpo;
        }
        if (largura && s.length < Number(largura)) {
          var pad = flags.indexOf('0') >= 0 && tipo !== 's' ? '0' : ' ';
          s = flags.indexOf('-') >= 0 ? s + ' '.repeat(Number(largura) - s.length) : pad.repeat(Number(largura) - s.length) + s;
        }
        return s;
      });
    },
  };
  g.__resultado = function () {
    var ev = g.event, v = ev.value;
    return JSON.stringify({ rc: ev.rc !== false, valor: v === null || v === undefined ? '' : String(v), escritos: escritos, alertas: alertas });
  };
  g.__alertas = function () { return JSON.stringify(alertas); };
})(this);
`;

/** The QuickJS sandbox: one module, a fresh runtime and context for each script. */
export class CaixaQuickJS implements Caixa {
  private constructor(
    private readonly modulo: QuickJSWASMModule,
    private readonly textos: TextosDosRoteiros,
    private readonly orcamentoMs: number,
  ) {}

  /** Loads QuickJS with its wasm from the page's own files. */
  static async carregar(urlDoWasm: string, textos: TextosDosRoteiros, orcamentoMs = ORCAMENTO_DO_ROTEIRO_MS): Promise<CaixaQuickJS> {
    const [{ newQuickJSWASMModuleFromVariant, newVariant }, { default: variante }] = await Promise.all([
      import('quickjs-emscripten-core'),
      import('@jitl/quickjs-wasmfile-release-sync'),
    ]);
    const modulo = await newQuickJSWASMModuleFromVariant(
      newVariant(variante, {
        wasmBinary: async () => {
          const r = await fetch(urlDoWasm);
          if (!r.ok) throw new Error(`${urlDoWasm}: ${r.status}`);
          return r.arrayBuffer();
        },
      }),
    );
    return new CaixaQuickJS(modulo, textos, orcamentoMs);
  }

  rodar(p: PedidoAoRoteiro): ResultadoDoRoteiro {
    // The budget is the document's and the field's scripts' own: the runtime
    // and the environment they run in are set up before the clock starts, so
    // a busy machine does not stop a short script for the host's own work.
    let prazo = Number.POSITIVE_INFINITY;
    let interrompido = false;
    const rt = this.modulo.newRuntime({
      memoryLimitBytes: MEMORIA_DO_ROTEIRO,
      maxStackSizeBytes: 512 * 1024,
      interruptHandler: () => (interrompido = interrompido || Date.now() > prazo),
    });
    const vm = rt.newContext();
    const alertas = (): string[] => {
      const r = vm.evalCode('typeof __alertas === "function" ? __alertas() : "[]"');
      if (r.error) {
        r.error.dispose();
        return [];
      }
      const s = vm.getString(r.value);
      r.value.dispose();
      try {
        return JSON.parse(s) as string[];
      } catch {
        return [];
      }
    };
    try {
      const dados = vm.newString(JSON.stringify({ evento: p.evento, valores: p.valores, textos: this.textos }));
      vm.setProp(vm.global, '__dados', dados);
      dados.dispose();
      for (const [fonte, nome] of [[AMBIENTE, 'ambiente.js'], ...p.doDocumento.map((s, i) => [s, `documento-${i + 1}.js`]), [p.script, 'campo.js']] as const) {
        const r = vm.evalCode(fonte, nome);
        if (r.error) {
          const erro = vm.dump(r.error) as { name?: unknown; message?: unknown } | string;
          r.error.dispose();
          if (interrompido) return { ok: false, motivo: 'tempo', detalhe: '', alertas: [] };
          const detalhe =
            typeof erro === 'object' && erro !== null ? [erro.name, erro.message].filter((x) => typeof x === 'string' && x).join(': ') : String(erro);
          return { ok: false, motivo: 'erro', detalhe, alertas: alertas() };
        }
        r.value.dispose();
        if (nome === 'ambiente.js') prazo = Date.now() + this.orcamentoMs;
      }
      const r = vm.evalCode('__resultado()');
      if (r.error) {
        r.error.dispose();
        return { ok: false, motivo: interrompido ? 'tempo' : 'erro', detalhe: '', alertas: [] };
      }
      const saida = JSON.parse(vm.getString(r.value)) as { rc: boolean; valor: string; escritos: Record<string, string>; alertas: string[] };
      r.value.dispose();
      return { ok: true, ...saida };
    } finally {
      vm.dispose();
      rt.dispose();
    }
  }
}

/** A script that failed or was stopped, for the page's message. */
export interface FalhaDeRoteiro {
  readonly id: string;
  readonly campo: string;
  readonly motivo: 'tempo' | 'erro';
  readonly detalhe: string;
}

export interface EfeitosDosRoteiros {
  /** The values to set in the document (the changed field's own, when restored or changed by its scripts). */
  readonly valores: Record<string, string>;
  /** The changed field's new value was refused and goes back to the previous one. */
  readonly recusado: boolean;
  readonly alertas: string[];
  readonly falhas: FalhaDeRoteiro[];
}

/**
 * What follows a field's change: its keystroke (at commit) and validate
 * scripts, then the calculate scripts of every field in document order, each
 * seeing the values the ones before it computed.
 */
export function aoMudarCampo(
  caixa: Caixa,
  roteiros: readonly RoteiroDeCampo[],
  doDocumento: readonly string[],
  campo: string,
  anterior: string,
  valores: Readonly<Record<string, string>>,
): EfeitosDosRoteiros {
  const alertas: string[] = [];
  const falhas: FalhaDeRoteiro[] = [];
  const trabalho: Record<string, string> = { ...valores };
  const rodar = (r: RoteiroDeCampo, evento: Omit<EventoDoRoteiro, 'tipo' | 'alvo'>) => {
    const res = caixa.rodar({ script: r.script, doDocumento, evento: { ...evento, tipo: r.tipo, alvo: r.campo }, valores: trabalho });
    alertas.push(...res.alertas);
    if (!res.ok) falhas.push({ id: r.id, campo: r.campo, motivo: res.motivo, detalhe: res.detalhe });
    return res;
  };
  for (const tipo of ['keystroke', 'validate'] as const) {
    for (const r of roteiros) {
      if (r.campo !== campo || r.tipo !== tipo) continue;
      const res = rodar(r, { origem: campo, valor: trabalho[campo] ?? '', willCommit: true, change: '' });
      if (!res.ok) continue;
      if (!res.rc) return { valores: { [campo]: anterior }, recusado: true, alertas, falhas };
      trabalho[campo] = res.valor;
    }
  }
  for (const r of roteiros) {
    if (r.tipo !== 'calculate') continue;
    const res = rodar(r, { origem: campo, valor: trabalho[r.campo] ?? '', willCommit: true, change: '' });
    if (!res.ok) continue;
    for (const [n, v] of Object.entries(res.escritos)) if (n in trabalho) trabalho[n] = v;
    if (res.rc) trabalho[r.campo] = res.valor;
  }
  const mudados: Record<string, string> = {};
  for (const [n, v] of Object.entries(trabalho)) if (v !== valores[n]) mudados[n] = v;
  return { valores: mudados, recusado: false, alertas, falhas };
}
