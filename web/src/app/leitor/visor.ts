// The EmbedPDF viewer and editor inside the reader page: the PDFium engine in
// a worker, its plugins drawn with Preact in the container's shadow root, the
// wasm from the embedded files and no request outside the page's origin. The
// page keeps the document's versions; the viewer shows and edits one.
import type { EmbedPdfContainer, PluginRegistry } from '@embedpdf/snippet';

import type { MarcaDeTarja } from './ferramentas';
import { LinhaDaAmostra, TextoNaPagina, escalaDaAmostra, familiaSob, familiasDoTexto, linhasDoTexto, recorteDoTexto } from './fonte-do-documento';
import { carregarSnippet, soltarPdfium, urlDoPdfium } from './arranque';
import { AnotacaoDoVisor, ComentarioDaLista, listaDeComentarios } from './comentarios';
import { GerenteDeInteracao, Gesto, LugarNaPagina, PaginaDoVisor, Rastro, capturarLugar, retanguloComoMostrado } from './comentarios-no-lugar';
import { Caixa, CaixaQuickJS, FalhaDeRoteiro, RoteiroDeCampo, TextosDosRoteiros, TipoDeRoteiro, aoMudarCampo } from './roteiros';
import type { PassoNaPagina } from './historico';

/** The viewer's drawing area, as far as the page listens to it. */
interface AreaDoVisor {
  onViewportResize(f: (e: { documentId: string }) => void): () => void;
  hasGate(chave: string, documento: string): boolean;
}

// The viewer's zoom keeps the top of the page in place when it fits (its
// VerticalZoomFocus.Top, which the package does not export), as its own
// fit after a resize does.
const FOCO_NO_ALTO_DA_PAGINA = 1;

/** What the viewer answers about a document it could not open. */
export type FalhaAoAbrir = { readonly tipo: 'senha' } | { readonly tipo: 'danificado' } | { readonly tipo: 'outra'; readonly texto: string };

/** What the viewer tells the page. */
export interface OuvintesDoVisor {
  /** An in-page change (a comment, a field, a mark) was made, undone or redone. */
  mudou(): void;
  /** A new step made in the page, for the page's history (before `mudou`). */
  passo?(p: PassoNaPagina): void;
  /** The document of this id is open and shown (a password, if asked, was given). */
  abriu(id: string): void;
  /** What a field's scripts had to say: a refused value, alerts, scripts stopped. */
  roteiros?(r: RelatorioDosRoteiros): void;
  /** A link of the document shown leads to this address (as the file has it). */
  endereco?(uri: string): void;
  /** Text was typed into a comment's text box, or its box left: see escrevendoNaCaixa. */
  escrevendo?(): void;
}

export interface RelatorioDosRoteiros {
  readonly campo: string;
  readonly recusado: boolean;
  readonly alertas: readonly string[];
  /** Scripts that failed or ran past their budget, each told once per document. */
  readonly falhas: readonly FalhaDeRoteiro[];
  /** Why the sandbox could not start, if it could not. */
  readonly indisponivel?: string;
}

/** A document's field scripts, read once from the engine. */
interface RoteirosDoDocumento {
  readonly campos: RoteiroDeCampo[];
  readonly doDocumento: string[];
}

// How long after an undo or redo the field changes it makes are taken as its
// own and not as the user's: the scripts do not run again on them.
const SILENCIO_APOS_DESFAZER_MS = 1500;

// The snippet's own file, export, protection and history controls give way to
// the page's: saving goes through the program, undo spans the page's versions,
// and redaction is applied by the native engine.
const CATEGORIAS_DA_PAGINA = [
  'document-open', 'document-close', 'document-export', 'document-protect', 'document-capture', 'history',
  'redaction-apply', 'redaction-commit', 'annotation-redaction',
];

interface Retangulo {
  readonly origin: { readonly x: number; readonly y: number };
  readonly size: { readonly width: number; readonly height: number };
}

/** The redaction marks of the viewer's state as page view rectangles (pages from 1). */
export function marcasDoEstado(pendentes: Record<number, readonly { rect: Retangulo; rects?: readonly Retangulo[] }[]> | undefined): MarcaDeTarja[] {
  const out: MarcaDeTarja[] = [];
  for (const [pagina, itens] of Object.entries(pendentes ?? {})) {
    for (const item of itens) {
      for (const r of item.rects?.length ? item.rects : [item.rect]) {
        out.push({ pagina: Number(pagina) + 1, retangulo: [r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height] });
      }
    }
  }
  return out;
}

interface FormularioDoDocumento {
  getFormValues(): Record<string, string>;
  setFormValues(valores: Record<string, string>): { toPromise(): Promise<boolean> };
}

interface FormularioDoVisor {
  forDocument(id: string): FormularioDoDocumento;
  onFieldValueChange(f: (e: { documentId: string; annotationId: string; widget: { field: { name: string } } }) => void): () => void;
  onFormReady(f: (e: { documentId: string; fields: readonly { name: string; value: string }[] }) => void): () => void;
}

interface ComentariosDoDocumento {
  getState(): { hasPendingChanges: boolean; pages: Record<number, string[]>; byUid: Record<string, { object: AnotacaoDoVisor }> };
  commit(): { toPromise(): Promise<boolean> };
}

// How long the reading of a document's comments past its first page waits
// for that page's drawing (a viewer kept unseen draws none).
const ESPERA_PELO_DESENHO_MS = 1500;

/** A text box comment (FreeText) and a pencil stroke (Ink) as the viewer's comment layer holds them. */
const TIPO_CAIXA_DE_TEXTO = 3;
const TIPO_TRACO = 15;

/** What the page does to the text box typed into. */
interface CaixaDeTextoDoVisor {
  getSelectedAnnotation(): { object: { id: string; type: number; pageIndex: number; contents?: string } } | null;
  updateAnnotation(pagina: number, id: string, mudanca: { contents: string }): unknown;
  getActiveTool(): { defaults?: { type?: number }; behavior?: { commitDelay?: number } } | null;
}

// How long a save waits for the viewer's comment commits to finish.
const ESPERA_PELOS_COMENTARIOS_MS = 30_000;

// How long a read of the document waits for what was typed into its fields
// to reach it (see camposGravados), and how long after the last keystroke,
// or the last value a field typed into took, the page sees on its own that
// the document holds what the field shows.
const ESPERA_PELOS_CAMPOS_MS = 5000;
const CONFERIR_CAMPOS_APOS_MS = 350;
// How many times in a row a field's value is given again to the document
// without the document keeping it (the field's scripts may decide otherwise).
const REFEITOS_NO_MAXIMO = 3;

/** A task of the viewer's engine, as far as the page drives one. */
interface TarefaDoMotor<R> {
  wait(ok: (r: R) => void, falha: (e: { type: 'reject' | 'abort'; reason: unknown }) => void): void;
  resolve(r: R): void;
  reject(razao: unknown): void;
  abort(razao: unknown): void;
  progress(p: unknown): void;
}

interface DocumentoDoMotor {
  readonly id: string;
  readonly pages: readonly { readonly index: number }[];
}

/** The engine calls through which the comment layer reads a document's comments. */
export interface LeituraDeAnotacoes {
  getPageAnnotations(doc: DocumentoDoMotor, pagina: DocumentoDoMotor['pages'][number]): TarefaDoMotor<unknown[]>;
  getAllAnnotations(doc: DocumentoDoMotor): TarefaDoMotor<Record<number, unknown[]>>;
}

/**
 * Makes the engine read a document's comments one page per request. Its own
 * reading takes 500 pages in one request at the lowest priority, but the
 * worker runs one request at a time: once started, that request held back the
 * drawing of the first page until the comments of every page were read (about
 * a second for a 350-page book). Page by page, each render goes first.
 * The first page's comments are read at once; the others once `depoisDaPrimeira`
 * says (the first page drawn): each page's answer is taken in by the viewer on
 * the page's thread, which the first drawing waits for.
 * A page that cannot be read ends the reading with its reason, as before.
 */
export function anotacoesPorPagina(motor: LeituraDeAnotacoes, lidas?: (documento: string) => void, depoisDaPrimeira?: () => Promise<void>): void {
  const deUmaVez = motor.getAllAnnotations.bind(motor);
  motor.getAllAnnotations = (doc) => {
    const paginas = doc.pages;
    if (paginas.length === 0) {
      const t = deUmaVez(doc);
      t.wait(() => lidas?.(doc.id), () => lidas?.(doc.id));
      return t;
    }
    const primeira = motor.getPageAnnotations(doc, paginas[0]);
    // The engine's own task type, so that whoever waits on it sees what it expects.
    const Tarefa = primeira.constructor as new () => TarefaDoMotor<Record<number, unknown[]>>;
    const todas = new Tarefa();
    const porPagina: Record<number, unknown[]> = {};
    let atual: TarefaDoMotor<unknown[]> = primeira;
    let parou = false;
    const abortar = todas.abort.bind(todas);
    todas.abort = (razao) => {
      if (!parou) lidas?.(doc.id);
      parou = true;
      atual.abort(razao);
      abortar(razao);
    };
    const seguir = (i: number) => {
      atual.wait(
        (anotacoes) => {
          if (parou) return;
          const indice = paginas[i].index;
          porPagina[indice] = anotacoes;
          todas.progress({ page: indice, result: anotacoes });
          if (i + 1 >= paginas.length) {
            todas.resolve(porPagina);
            lidas?.(doc.id);
            return;
          }
          const proxima = () => {
            if (parou) return;
            atual = motor.getPageAnnotations(doc, paginas[i + 1]);
            seguir(i + 1);
          };
          if (i === 0 && depoisDaPrimeira) void depoisDaPrimeira().then(proxima, proxima);
          else proxima();
        },
        (e) => {
          if (parou) return;
          parou = true;
          todas.reject(e.reason);
          lidas?.(doc.id);
        },
      );
    };
    seguir(0);
    return todas;
  };
}

/** A task of the viewer as a promise that rejects with its reason. */
function esperar<T>(t: { toPromise(): Promise<T> }): Promise<T> {
  return t.toPromise().catch((e: unknown) => {
    throw (e as { reason?: unknown })?.reason ?? e;
  });
}

/**
 * Labels the viewer writes in English whatever its language (they are not
 * in its dictionaries): the zoom field's, the file button's and the close
 * buttons' (followed by what they close).
 */
export interface RotulosFixosDoVisor {
  readonly zoom: string;
  readonly abrir: string;
  readonly fechar: string;
  /** The comment list's dates are written in US English: written again in this language. */
  readonly idioma?: string;
  /** What a comment without a date says. */
  readonly semData?: string;
}

const MESES_DO_VISOR = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/**
 * A date of the viewer's comment list ("Dec 29, 2:04 AM", its US English
 * month, day and time, no year) in the language given; null for any other
 * text.
 */
export function dataDoVisor(texto: string, idioma: string): string | null {
  const m = /^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{1,2}), (\d{1,2}):(\d{2})\s(AM|PM)$/.exec(texto.trim());
  if (!m) return null;
  const hora = (Number(m[3]) % 12) + (m[5] === 'PM' ? 12 : 0);
  // Any year: the text names none and the words written name none.
  const d = new Date(2000, MESES_DO_VISOR.indexOf(m[1]), Number(m[2]), hora, Number(m[4]));
  return new Intl.DateTimeFormat(idioma, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(d);
}

/**
 * Texts the viewer writes in English whatever its language (not in its
 * dictionaries): those of its list of redaction marks.
 */
const TEXTOS_FIXOS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  'pt-BR': { 'Text Redaction': 'Tarja de texto', 'Area Redaction': 'Tarja de área', Page: 'Página' },
  es: { 'Text Redaction': 'Tachadura de texto', 'Area Redaction': 'Tachadura de área', Page: 'Página' },
};

/** Writes the viewer's fixed English texts and comment dates under `raiz` in the page's language. */
export function traduzirTextos(raiz: Node, idioma: string, semData: string): void {
  const fixos = TEXTOS_FIXOS[localeDoVisor(idioma)] ?? {};
  const percorrer = (document as Document).createTreeWalker(raiz, NodeFilter.SHOW_TEXT);
  for (let n = percorrer.nextNode(); n; n = percorrer.nextNode()) {
    const t = n.nodeValue ?? '';
    if (t.length > 24) continue;
    const limpo = t.trim();
    const fixo = Object.hasOwn(fixos, limpo) ? t.replace(limpo, fixos[limpo]) : null;
    const novo = fixo ?? (limpo === '(no date)' ? semData : dataDoVisor(t, idioma));
    if (novo !== null && novo !== t) n.nodeValue = novo;
  }
}

/**
 * The program's word for redaction in the viewer's own dictionaries: it
 * says "tarjar" (and "tachar" in Spanish) where the viewer says "redigir"
 * ("redactar"), a word that means to write.
 */
const TERMOS_DA_TARJA: Readonly<Record<string, readonly (readonly [RegExp, string])[]>> = {
  'pt-BR': [
    [/Redigir/g, 'Tarjar'], [/redigir/g, 'tarjar'], [/REDIGIDO/g, 'TARJADO'], [/Redigido/g, 'Tarjado'], [/redigido/g, 'tarjado'],
    [/Redações/g, 'Tarjas'], [/redações/g, 'tarjas'], [/Redação/g, 'Tarja'], [/redação/g, 'tarja'],
  ],
  es: [
    [/Redactar/g, 'Tachar'], [/redactar/g, 'tachar'], [/REDACTADO/g, 'TACHADO'],
    [/Redacciones/g, 'Tachaduras'], [/redacciones/g, 'tachaduras'], [/Redacción/g, 'Tachadura'], [/redacción/g, 'tachadura'],
  ],
};

/** Every text of a dictionary of the viewer with the program's words for redaction, in place. */
export function comTermosDaTarja(traducoes: Record<string, unknown>, locale: string): void {
  const termos = TERMOS_DA_TARJA[locale];
  if (!termos) return;
  const trocar = (o: Record<string, unknown>, nivel: number) => {
    if (nivel > 16) return;
    for (const [k, v] of Object.entries(o)) {
      if (typeof v === 'string') o[k] = termos.reduce((s, [de, para]) => s.replace(de, para), v);
      else if (v && typeof v === 'object') trocar(v as Record<string, unknown>, nivel + 1);
    }
  };
  trocar(traducoes, 0);
}

/** Puts the page's words in place of the viewer's fixed English labels under `raiz`. */
export function traduzirRotulos(raiz: ParentNode, rotulos: RotulosFixosDoVisor): void {
  for (const el of Array.from(raiz.querySelectorAll('[aria-label]'))) {
    const r = el.getAttribute('aria-label') ?? '';
    const novo = r === 'Set zoom' ? rotulos.zoom : r === 'Open File' ? rotulos.abrir : r.startsWith('Close ') ? `${rotulos.fechar} ${r.slice(6)}`.trim() : null;
    // Written again as it was, a label is a change all the same, and the page's observer would put it right without end.
    if (novo !== null && novo !== r) el.setAttribute('aria-label', novo);
  }
}

/** The viewer's own dictionary for the front end's language. */
export function localeDoVisor(idioma: string): string {
  return idioma.startsWith('es') ? 'es' : idioma.startsWith('en') ? 'en' : 'pt-BR';
}

export function falhaDe(razao: unknown): FalhaAoAbrir {
  const r = razao as { code?: unknown; message?: unknown } | null;
  if (r?.code === 4) return { tipo: 'senha' };
  if (r?.code === 3 || r?.code === 13 || r?.code === 2) return { tipo: 'danificado' };
  return { tipo: 'outra', texto: typeof r?.message === 'string' ? r.message : String(razao) };
}

/**
 * How the document opened last was first drawn: when the open was asked and
 * when the first page's picture arrived (the page's clock, performance.now()),
 * the zoom it was drawn at and every zoom after it.
 */
export interface PrimeiroDesenho {
  readonly pedido: number;
  readonly desenhado: number | null;
  readonly zoomAoDesenhar: number | null;
  readonly zoomsDepois: readonly number[];
}

interface ZoomDoVisor {
  onZoomChange(f: (e: { documentId: string; newZoom: number }) => void): () => void;
  forDocument(id: string): { getState(): { currentZoomLevel?: number } } | null;
}

// The viewer's scroll area always keeps its vertical scroll bar: one that
// appeared once the pages were laid out made the area narrower and the fitted
// zoom was worked out again, drawing the first page a second time.
const ESTILO_DO_VISOR = '.bg-bg-app { overflow-y: scroll !important; }';

/** Resolves after `n` frames have been laid out (at once where there are no frames). */
function quadrosDepois(n: number): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || n <= 0) return Promise.resolve();
  return new Promise((ok) => requestAnimationFrame(() => void quadrosDepois(n - 1).then(ok)));
}

export class Visor {
  private container: EmbedPdfContainer | null = null;
  private registro: PluginRegistry | null = null;
  private atual: string | null = null;
  // Field values filled in the page (the form puts each in the viewer's history too).
  private preenchido = false;
  // Set while the page moves the viewer's history: what that changes is no new step.
  private movendo = false;
  // The fields of the document shown typed into: the value each had before,
  // each value typed, in order, the box typed into, how many values went to
  // the document and how many the document took, by widget.
  private readonly digitados = new Map<string, Digitado>();
  private conferirCampos: ReturnType<typeof setTimeout> | null = null;
  // Pencil strokes let go whose comment the viewer has not made yet: it
  // makes it on a timer of its own a moment after the stroke ends (so that
  // the next stroke joins it), and each of these settles once that timer ran.
  private readonly tracosPorFazer = new Set<Promise<void>>();
  // A press with the pencil, while it is down: whether the viewer was still
  // to make strokes let go before it, and whether the pointer moved since.
  private ponta: { antes: boolean; moveu: boolean } | null = null;
  // Where a click with the pencil that started the strokes was let go.
  private ponto: { alvo: EventTarget | undefined; pointerId: number } | null = null;
  // While the pointer pressed on the pages is not let go (a comment being
  // dragged or resized, a stroke being drawn): what it does is made only
  // when it is, and this settles then.
  private apertado: { solto: Promise<void>; soltar: () => void } | null = null;
  private soltar: (() => void)[] = [];
  private origem = 'http://localhost';
  // The field values last seen in each document, for what a change was before.
  private readonly valoresVistos = new Map<string, Record<string, string>>();
  private readonly roteirosLidos = new Map<string, Promise<RoteirosDoDocumento>>();
  private readonly falhasDitas = new Map<string, Set<string>>();
  private caixa: Promise<Caixa> | null = null;
  private fila: Promise<void> = Promise.resolve();
  private aplicando = 0;
  private silencioAte = 0;
  // The password each document was opened with, as given to the viewer's own prompt.
  private readonly senhas = new Map<string, string>();
  /** The documents whose password the viewer asks for, over the one shown, which stays open behind them. */
  private readonly esperandoSenha = new Set<string>();
  // Each document's comments read from the engine: until then the comment
  // layer would replace what is drawn on the page with what it read.
  private readonly comentariosLidos = new Map<string, { lidos: Promise<void>; ok: () => void }>();
  /** How many documents this viewer opened. */
  private abertos = 0;
  private desenho: { documento: string | null; pedido: number; desenhado: number | null; zoomAoDesenhar: number | null; zoomsDepois: number[] } | null = null;
  // The first drawing of the document opened last, which the reading of its
  // other pages' comments waits for, for at most ESPERA_PELO_DESENHO_MS.
  private desenhada: Promise<void> = Promise.resolve();
  private aoDesenhar: (() => void) | null = null;

  constructor(
    private readonly alvo: HTMLElement,
    private readonly ouvintes: OuvintesDoVisor,
    private readonly textosDosRoteiros: TextosDosRoteiros | null = null,
    private readonly caixaDeTeste: (() => Promise<Caixa>) | null = null,
    private readonly rotulosFixos: RotulosFixosDoVisor | null = null,
    // The page prints through the program's own dialog: the viewer's print
    // (a PDF in a frame, which the desktop's web view prints blank) is off.
    private readonly impressaoDaPagina = false,
  ) {}

  /**
   * Mounts the viewer once, in the language and colour scheme given;
   * `escondido`, unseen over whatever is shown there until `mostrar`.
   */
  async montar(idioma: string, escuro: boolean, origem: string, escondido = false): Promise<PluginRegistry> {
    if (this.registro) return this.registro;
    this.origem = origem;
    // The steps to the first page, on the page's timeline beside the drawing's.
    performance.mark('tolvanesk:visor');
    const [{ default: EmbedPDF }, wasmUrl] = await Promise.all([carregarSnippet(), urlDoPdfium(origem)]);
    const container = EmbedPDF.init({
      type: 'container',
      target: this.alvo,
      worker: true,
      wasmUrl,
      fontFallback: null,
      fonts: { ui: { family: "Inter, system-ui, sans-serif", stylesheetUrl: null }, signature: null },
      tabBar: 'never',
      theme: { preference: escuro ? 'dark' : 'light' },
      disabledCategories: this.impressaoDaPagina ? [...CATEGORIAS_DA_PAGINA, 'document-print'] : CATEGORIAS_DA_PAGINA,
      documentManager: { maxDocuments: 4 },
      i18n: { defaultLocale: localeDoVisor(idioma) },
      // A link's address goes through the page, which opens it outside.
      annotations: { annotationAuthor: 'Tolvanesk', autoCommit: true, autoOpenLinks: false },
      stamp: { manifests: [] },
      tiling: { tileSize: 768, overlapPx: 2.5, extraRings: 0 },
      scroll: { defaultBufferSize: 2 },
      // Pages and tiles reach the <img> as PNG. The browser keeps each picture's
      // file bytes for a while after its <img> is gone, beside its decoded
      // copy: as uncompressed bitmaps those bytes were as large as the pixels,
      // and a scroll through an illustrated book left the page process twice
      // as large as after its first page. A PNG of a page is several times
      // smaller; its encoding (about 20 ms a tile on a busy machine, in the
      // engine's encoder workers, beside the drawing) did not move the first
      // page's time.
      render: { withForms: true, withAnnotations: true, defaultImageType: 'image/png' },
      permissions: { enforceDocumentPermissions: false },
    } as Parameters<typeof EmbedPDF.init>[0]);
    if (!container) throw new Error('visor');
    this.container = container;
    const raizDoVisor: ParentNode & EventTarget = container.shadowRoot ?? container;
    const estilo = document.createElement('style');
    estilo.textContent = ESTILO_DO_VISOR;
    raizDoVisor.appendChild(estilo);
    // The first picture of a page that arrives after an open is its first drawing.
    const aoCarregar = (ev: Event) => {
      const d = this.desenho;
      if (!d || d.documento === null || d.desenhado !== null || !(ev.target instanceof HTMLImageElement)) return;
      d.desenhado = performance.now();
      this.aoDesenhar?.();
      d.zoomAoDesenhar = this.capacidade<ZoomDoVisor>('zoom')?.forDocument(d.documento)?.getState().currentZoomLevel ?? null;
      // Also on the page's timeline, where the window tests and profiles read it.
      performance.mark('tolvanesk:primeira-pagina', { detail: { zoom: d.zoomAoDesenhar, largura: this.alvo.clientWidth, altura: this.alvo.clientHeight } });
    };
    raizDoVisor.addEventListener('load', aoCarregar, true);
    this.soltar.push(() => raizDoVisor.removeEventListener('load', aoCarregar, true));
    // A field's text goes into the document a moment after each keystroke
    // (see camposGravados).
    const aoDigitar = (ev: Event) => {
      const campo = campoDeTexto(ev.composedPath()[0]);
      if (!campo) return;
      let d = this.digitados.get(campo.name);
      if (!d) {
        const antes = this.atual ? this.formulario()?.forDocument(this.atual).getFormValues()[campo.name] : undefined;
        d = { valores: antes === undefined ? [] : [antes], caixa: campo, refeitos: 0, enviados: 0, tomados: new Map() };
        this.digitados.set(campo.name, d);
      }
      d.valores.push(campo.value);
      d.enviados++;
      d.caixa = campo;
      d.refeitos = 0;
      this.conferirDepois();
    };
    raizDoVisor.addEventListener('input', aoDigitar, true);
    // What is typed into a comment's text box reaches the comment only as
    // the box loses the focus: until then the page is told, so that what
    // closing would lose counts it.
    const aoEscrever = (ev: Event) => {
      const alvo = ev.composedPath()[0];
      if (alvo instanceof HTMLElement && alvo.isContentEditable) this.ouvintes.escrevendo?.();
    };
    const aoSairDaCaixa = (ev: Event) => {
      if (ev.target instanceof HTMLElement && ev.target.isContentEditable) setTimeout(() => this.ouvintes.escrevendo?.(), 0);
    };
    raizDoVisor.addEventListener('input', aoEscrever, true);
    raizDoVisor.addEventListener('focusout', aoSairDaCaixa, true);
    // The viewer makes nothing of strokes whose first is a single point: a
    // click with the pencil (a dot, or a press that only ends a comment's
    // selection) would drop the strokes drawn after it within the delay. A
    // click that starts the strokes is taken back from the viewer (it makes
    // nothing of it on its own either) as the next press comes, before the
    // viewer takes that press, so that what follows is made; a click after a
    // stroke still to be made is kept in it.
    // (The click's own target may be gone, a selection's frame it let go
    // of: the press's own, on the same page, reaches the same strokes.)
    const aoApertarComAPonta = (ev: Event) => {
      const ponto = this.ponto;
      this.ponto = null;
      const alvo = ponto?.alvo instanceof Node && ponto.alvo.isConnected ? ponto.alvo : ev.composedPath()[0];
      if (ponto && alvo) alvo.dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, composed: true, pointerId: ponto.pointerId }));
      if (this.ferramentaAtiva()?.defaults?.type === TIPO_TRACO) this.ponta = { antes: this.tracosPorFazer.size > 0, moveu: false };
    };
    const aoMoverAPonta = () => void (this.ponta && (this.ponta.moveu = true));
    // The viewer sets the stroke's timer as it takes the release, after this
    // listener: a timer of the same delay set a turn later runs after its,
    // however late a busy machine runs them both. Until then the stroke is
    // in no document, and what closing would lose counts it.
    const aoSoltar = (ev: Event) => {
      const ponta = this.ponta;
      this.ponta = null;
      const ferramenta = this.ferramentaAtiva();
      if (ferramenta?.defaults?.type !== TIPO_TRACO) return;
      if (ponta && !ponta.antes && !ponta.moveu) {
        this.ponto = { alvo: ev.composedPath()[0], pointerId: (ev as PointerEvent).pointerId };
        return;
      }
      const demora = ferramenta.behavior?.commitDelay ?? 800;
      const feito = new Promise<void>((ok) => setTimeout(() => setTimeout(ok, demora), 0));
      this.tracosPorFazer.add(feito);
      this.ouvintes.escrevendo?.();
      void feito.then(() => {
        this.tracosPorFazer.delete(feito);
        this.ouvintes.escrevendo?.();
      });
    };
    raizDoVisor.addEventListener('pointerdown', aoApertarComAPonta, true);
    raizDoVisor.addEventListener('pointermove', aoMoverAPonta, true);
    raizDoVisor.addEventListener('pointerup', aoSoltar, true);
    const aoApertar = (ev: Event) => {
      if (this.apertado || (ev as PointerEvent).button !== 0) return;
      let soltar = () => undefined as void;
      const solto = new Promise<void>((ok) => (soltar = ok));
      this.apertado = { solto, soltar };
    };
    // Let go anywhere (the pointer may leave the pages while dragging), or
    // the window losing the focus. The viewer's own handlers of the release
    // run first, so that what they make is there when this settles.
    const aoLargar = () => {
      const a = this.apertado;
      if (!a) return;
      this.apertado = null;
      setTimeout(a.soltar, 0);
    };
    const doc = container.ownerDocument;
    const janelaDoVisor = doc.defaultView;
    raizDoVisor.addEventListener('pointerdown', aoApertar, true);
    doc.addEventListener('pointerup', aoLargar, true);
    doc.addEventListener('pointercancel', aoLargar, true);
    // A button let go outside the window sends no release here: the next
    // move with no button down tells it, or a save would wait for a click.
    const aoMover = (ev: Event) => {
      if (this.apertado && ((ev as PointerEvent).buttons & 1) === 0) aoLargar();
    };
    doc.addEventListener('pointermove', aoMover, true);
    janelaDoVisor?.addEventListener('blur', aoLargar);
    this.soltar.push(() => {
      raizDoVisor.removeEventListener('input', aoDigitar, true);
      raizDoVisor.removeEventListener('input', aoEscrever, true);
      raizDoVisor.removeEventListener('focusout', aoSairDaCaixa, true);
      raizDoVisor.removeEventListener('pointerdown', aoApertarComAPonta, true);
      raizDoVisor.removeEventListener('pointermove', aoMoverAPonta, true);
      raizDoVisor.removeEventListener('pointerup', aoSoltar, true);
      raizDoVisor.removeEventListener('pointerdown', aoApertar, true);
      doc.removeEventListener('pointerup', aoLargar, true);
      doc.removeEventListener('pointercancel', aoLargar, true);
      doc.removeEventListener('pointermove', aoMover, true);
      janelaDoVisor?.removeEventListener('blur', aoLargar);
      aoLargar();
      if (this.conferirCampos !== null) clearTimeout(this.conferirCampos);
    });
    if (escondido) Object.assign(container.style, { position: 'absolute', inset: '0', visibility: 'hidden' });
    const rotulos = this.rotulosFixos;
    if (rotulos && typeof MutationObserver !== 'undefined') {
      // The viewer draws its controls again as it goes: its labels are put right each time.
      const raiz: ParentNode = container.shadowRoot ?? container;
      const datas = rotulos.idioma && !rotulos.idioma.startsWith('en') ? rotulos.idioma : null;
      const observador = new MutationObserver((mudancas) => {
        traduzirRotulos(raiz, rotulos);
        if (!datas) return;
        for (const m of mudancas) {
          if (m.type === 'characterData') traduzirTextos(m.target, datas, rotulos.semData ?? '');
          for (const n of Array.from(m.addedNodes)) traduzirTextos(n, datas, rotulos.semData ?? '');
        }
      });
      observador.observe(raiz, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-label'] });
      traduzirRotulos(raiz, rotulos);
      if (datas) traduzirTextos(raiz as Node, datas, rotulos.semData ?? '');
      this.soltar.push(() => observador.disconnect());
    }
    const registro = await container.registry;
    performance.mark('tolvanesk:visor-pronto');
    // The viewer's dictionary with the program's word for redaction, drawn again with it.
    const i18n = (registro.getPlugin('i18n') as unknown as { provides?(): { getLocaleInfo(c: string): { translations?: Record<string, unknown> } | null; setLocale(c: string): void } } | null)?.provides?.();
    const locale = localeDoVisor(idioma);
    const dicionario = i18n?.getLocaleInfo(locale)?.translations;
    if (i18n && dicionario && TERMOS_DA_TARJA[locale]) {
      comTermosDaTarja(dicionario, locale);
      i18n.setLocale('en');
      i18n.setLocale(locale);
    }
    anotacoesPorPagina(registro.getEngine() as unknown as LeituraDeAnotacoes, (id) => this.leituraDosComentarios(id).ok(), () => this.primeiraDesenhada());
    this.registro = registro;
    this.ligar(registro);
    return registro;
  }

  /** Resolves once the document opened last is first drawn, or has waited long enough. */
  private primeiraDesenhada(): Promise<void> {
    return this.desenhada;
  }

  private leituraDosComentarios(id: string): { lidos: Promise<void>; ok: () => void } {
    let l = this.comentariosLidos.get(id);
    if (!l) {
      let ok = () => undefined as void;
      const lidos = new Promise<void>((r) => (ok = r));
      l = { lidos, ok: () => ok() };
      this.comentariosLidos.set(id, l);
    }
    return l;
  }

  private capacidade<T>(id: string): T | null {
    const p = this.registro?.getPlugin(id) as { provides?: () => T } | null | undefined;
    return p?.provides?.() ?? null;
  }

  private ligar(registro: PluginRegistry): void {
    void registro;
    const historico = this.capacidade<{ onHistoryChange: (f: (e: { documentId: string }) => void) => () => void }>('history');
    const s = historico?.onHistoryChange((e: { documentId: string; state?: { global?: { canRedo?: boolean } } }) => {
      if (e.documentId !== this.atual) return;
      // A new command leaves nothing to redo; an undo or redo of the page's is not new.
      if (!this.movendo && e.state?.global?.canRedo === false) this.ouvintes.passo?.({ tipo: 'visor' });
      this.ouvintes.mudou();
    });
    if (s) this.soltar.push(s);
    const anotacoes = this.capacidade<{
      onNavigate(f: (e: { documentId: string; result: { outcome: string; uri?: string } }) => void): () => void;
      onAnnotationEvent(f: (e: { documentId: string; pageIndex?: number; committed?: boolean }) => void): () => void;
    }>('annotation');
    const n = anotacoes?.onNavigate((e) => {
      if (e.documentId === this.atual && e.result.outcome === 'uri' && typeof e.result.uri === 'string') this.ouvintes.endereco?.(e.result.uri);
    });
    if (n) this.soltar.push(n);
    // The pages are drawn with their comments (so that those the comment
    // layer cannot draw still show): a page whose comments changed in the
    // document (made, changed, deleted, undone) is drawn again, or what was
    // taken away would stay on its picture.
    // However the search panel closes (its own button among them), what it
    // found is no longer marked on the pages.
    let buscando = false;
    const ui = this.capacidade<{ onSidebarChanged(f: () => void): () => void }>('ui');
    const b = ui?.onSidebarChanged(() => {
      const agora = this.buscaAberta();
      if (buscando && !agora) this.capacidade<{ forDocument(id: string): { stopSearch(): void } }>('search')?.forDocument(this.atual ?? '')?.stopSearch();
      buscando = agora;
    });
    if (b) this.soltar.push(b);
    const c = anotacoes?.onAnnotationEvent((e) => {
      if (e.committed && typeof e.pageIndex === 'number') this.redesenhar(e.documentId, e.pageIndex);
      // A comment the viewer drew or changed is drawn again by the engine when the file is saved.
      const feito = e as { type?: string; annotation?: { id?: unknown } };
      if ((feito.type === 'create' || feito.type === 'update') && typeof feito.annotation?.id === 'string') this.desenhadosNoVisor.add(feito.annotation.id);
    });
    if (c) this.soltar.push(c);
    const formulario = this.formulario();
    const f = formulario?.onFieldValueChange((e) => {
      if (e.documentId !== this.atual) return;
      this.preenchido = true;
      // A keystroke's value that lands after the later ones is put right.
      const d = this.digitados.get(e.widget.field.name);
      if (d) {
        d.tomados.set(e.annotationId, (d.tomados.get(e.annotationId) ?? 0) + 1);
        this.conferirDepois();
      }
      this.aoMudarCampo(e.documentId, e.widget.field.name);
      this.ouvintes.mudou();
    });
    if (f) this.soltar.push(f);
    const pronto = formulario?.onFormReady((e) => {
      this.valoresVistos.set(e.documentId, Object.fromEntries(e.fields.map((c) => [c.name, c.value])));
    });
    if (pronto) this.soltar.push(pronto);
    const dm = this.documentos();
    // The viewer asks for a password itself and forgets it once the document
    // opened; the page needs it for the native engine's working copy.
    const gerente = registro.getPlugin('document-manager') as unknown as {
      retryDocument?: (id: string, o?: { password?: string }) => unknown;
    } | null;
    const tentar = gerente?.retryDocument?.bind(gerente);
    if (gerente && tentar) {
      gerente.retryDocument = (id, o) => {
        if (typeof o?.password === 'string') this.senhas.set(id, o.password);
        return tentar(id, o);
      };
    }
    const aberto = dm?.onDocumentOpened(
      (d: { id: string }) =>
        void this.leituraDosComentarios(d.id).lidos.then(() => {
          // Its password given, it waits for the page to take it (tomarPendente).
          this.esperandoSenha.delete(d.id);
          this.ouvintes.abriu(d.id);
        }),
    );
    if (aberto) this.soltar.push(aberto);
    // Its prompt cancelled, the viewer shows the one that stayed open behind it.
    const fechado = dm?.onDocumentClosed((id: string) => {
      if (this.esperandoSenha.delete(id)) this.esquecer(id);
    });
    if (fechado) this.soltar.push(fechado);
    // The first document's first fit waits for its area's size: the viewer
    // fits on load, when the area it draws in is not measured yet, and again
    // on the area's resize, after 150 ms of quiet. While the first document
    // this viewer opens waits for that first fit (the zoom holds its area
    // closed), the fit is made at the first resize, the one the wait would
    // make: its first page is drawn that much sooner. The later, delayed fit
    // finds the same zoom; later documents, and any resize after the first
    // fit, go by the viewer's own wait as before.
    const area = this.capacidade<AreaDoVisor>('viewport');
    const ajuste = registro.getPlugin('zoom') as unknown as { recalcAuto?(documento: string, foco: number): void } | null;
    const medida = area?.onViewportResize((e) => {
      if (this.abertos > 0 || this.atual !== null) return;
      let fechada = false;
      try {
        fechada = area.hasGate('zoom', e.documentId);
      } catch {
        return;
      }
      if (fechada) ajuste?.recalcAuto?.(e.documentId, FOCO_NO_ALTO_DA_PAGINA);
    });
    if (medida) this.soltar.push(medida);
    const z = this.capacidade<ZoomDoVisor>('zoom')?.onZoomChange((e) => {
      const d = this.desenho;
      if (!d || d.documento !== e.documentId || d.desenhado === null) return;
      d.zoomsDepois.push(e.newZoom);
      performance.mark('tolvanesk:zoom', { detail: { zoom: e.newZoom, largura: this.alvo.clientWidth, altura: this.alvo.clientHeight } });
    });
    if (z) this.soltar.push(z);
  }

  /** How the document opened last was first drawn; null before any open. */
  get primeiroDesenho(): PrimeiroDesenho | null {
    return this.desenho;
  }

  private paraRedesenhar = new Map<string, Set<number>>();

  // The unique names (NM) of the comments drawn or changed with the viewer's
  // own tools, in any document this viewer showed.
  private readonly desenhadosNoVisor = new Set<string>();

  /** The unique names of the comments drawn or changed with the viewer's own tools. */
  get comentariosDoVisor(): ReadonlySet<string> {
    return this.desenhadosNoVisor;
  }

  /** Another file is taken: what the viewer drew in the last one is no longer to be drawn again. */
  esquecerComentariosDoVisor(): void {
    this.desenhadosNoVisor.clear();
  }

  /** Draws a page again, with the others of the same moment. */
  private redesenhar(documento: string, pagina: number): void {
    const vazio = this.paraRedesenhar.size === 0;
    const paginas = this.paraRedesenhar.get(documento) ?? new Set<number>();
    paginas.add(pagina);
    this.paraRedesenhar.set(documento, paginas);
    if (!vazio) return;
    queueMicrotask(() => {
      const todas = this.paraRedesenhar;
      this.paraRedesenhar = new Map();
      const loja = (this.registro as unknown as { getStore?(): { dispatchToCore(a: unknown): unknown } } | null)?.getStore?.();
      for (const [documentId, p] of todas) loja?.dispatchToCore({ type: 'REFRESH_PAGES', payload: { documentId, pageIndexes: [...p] } });
    });
  }

  private formulario(): FormularioDoVisor | null {
    return this.capacidade<FormularioDoVisor>('form');
  }

  /**
   * A field changed in the page: its scripts and the form's calculations run
   * in the sandbox, one change after another, and what they set goes back
   * into the document. The changes they make themselves, and those of an
   * undo or redo, start no scripts.
   */
  private aoMudarCampo(documento: string, campo: string): void {
    const form = this.formulario()?.forDocument(documento);
    if (!form) return;
    const antes = this.valoresVistos.get(documento) ?? {};
    const agora = form.getFormValues();
    this.valoresVistos.set(documento, agora);
    if (this.aplicando > 0 || performance.now() < this.silencioAte || !this.textosDosRoteiros) return;
    if (!(campo in agora) || antes[campo] === agora[campo]) return;
    const anterior = antes[campo] ?? '';
    this.fila = this.fila.then(() => this.rodarRoteiros(documento, campo, anterior)).catch(() => undefined);
  }

  private async rodarRoteiros(documento: string, campo: string, anterior: string): Promise<void> {
    const roteiros = await this.roteirosDe(documento);
    if (!roteiros.campos.some((r) => r.tipo !== 'format') || documento !== this.atual) return;
    let caixa: Caixa;
    try {
      caixa = await this.caixaDosRoteiros();
    } catch (e) {
      this.caixa = null;
      this.ouvintes.roteiros?.({ campo, recusado: false, alertas: [], falhas: [], indisponivel: e instanceof Error ? e.message : String(e) });
      return;
    }
    const form = this.formulario()?.forDocument(documento);
    if (!form || documento !== this.atual) return;
    const valores = form.getFormValues();
    const efeitos = aoMudarCampo(caixa, roteiros.campos, roteiros.doDocumento, campo, anterior, valores);
    if (Object.keys(efeitos.valores).length > 0) {
      // What the scripts set is the field's value, whatever was typed.
      for (const n of Object.keys(efeitos.valores)) this.digitados.delete(n);
      this.aplicando++;
      try {
        await esperar(form.setFormValues(efeitos.valores));
      } finally {
        this.aplicando--;
        this.valoresVistos.set(documento, form.getFormValues());
      }
    }
    const ditas = this.falhasDitas.get(documento) ?? new Set<string>();
    this.falhasDitas.set(documento, ditas);
    const novas = efeitos.falhas.filter((f) => !ditas.has(f.id));
    for (const f of novas) ditas.add(f.id);
    if (efeitos.recusado || efeitos.alertas.length > 0 || novas.length > 0) {
      this.ouvintes.roteiros?.({ campo, recusado: efeitos.recusado, alertas: efeitos.alertas, falhas: novas });
    }
  }

  private roteirosDe(documento: string): Promise<RoteirosDoDocumento> {
    let lidos = this.roteirosLidos.get(documento);
    if (!lidos) {
      lidos = this.lerRoteiros(documento);
      this.roteirosLidos.set(documento, lidos);
    }
    return lidos;
  }

  private async lerRoteiros(documento: string): Promise<RoteirosDoDocumento> {
    const doc = this.documentos()?.getDocument(documento);
    if (!doc || !this.registro) return { campos: [], doDocumento: [] };
    const motor = this.registro.getEngine();
    const doDocumento = (await esperar(motor.getDocumentJavaScriptActions(doc)).catch(() => [])).map((a) => a.script);
    const campos: RoteiroDeCampo[] = [];
    const vistos = new Set<string>();
    for (const pagina of doc.pages) {
      const acoes = await esperar(motor.getPageWidgetJavaScriptActions(doc, pagina)).catch(() => []);
      for (const a of acoes) {
        const tipo = a.eventType as TipoDeRoteiro;
        // The widgets of one field carry the field's actions each.
        const chave = `${a.fieldName}\u0000${tipo}\u0000${a.script}`;
        if (vistos.has(chave)) continue;
        vistos.add(chave);
        campos.push({ id: a.id || chave, campo: a.fieldName, tipo, script: a.script });
      }
    }
    return { campos, doDocumento };
  }

  private caixaDosRoteiros(): Promise<Caixa> {
    this.caixa ??= this.caixaDeTeste
      ? this.caixaDeTeste()
      : CaixaQuickJS.carregar(new URL('/quickjs/emscripten-module.wasm', this.origem).href, this.textosDosRoteiros!);
    return this.caixa;
  }

  private documentos(): import('@embedpdf/snippet').DocumentManagerCapability | null {
    return this.capacidade('document-manager');
  }

  /** The id of the document shown. */
  get documento(): string | null {
    return this.atual;
  }

  /**
   * Opens the bytes as a new document and shows it; the one shown before is
   * closed only once this one opened. A password-protected file stays pending
   * while the viewer asks for its password (`abriu` follows).
   */
  async abrir(bytes: Uint8Array, nome: string, senha?: string): Promise<{ id: string; falha: FalhaAoAbrir | null }> {
    const dm = this.documentos();
    if (!dm) throw new Error('visor');
    const anterior = this.atual;
    const buffer = bytes.slice().buffer;
    // The viewer fits the first page to the size its area had when the
    // document loaded: what the page lays out for the document coming (its
    // name, its controls) is laid out and measured first, two frames on.
    await quadrosDepois(2);
    const desenho = { documento: null as string | null, pedido: performance.now(), desenhado: null, zoomAoDesenhar: null, zoomsDepois: [] };
    this.desenho = desenho;
    this.desenhada = new Promise<void>((ok) => {
      const pronto = () => {
        clearTimeout(limite);
        if (this.aoDesenhar === pronto) this.aoDesenhar = null;
        ok();
      };
      const limite = setTimeout(pronto, ESPERA_PELO_DESENHO_MS);
      this.aoDesenhar = pronto;
    });
    performance.mark('tolvanesk:abrir');
    const { documentId, task } = await esperar(
      dm.openDocumentBuffer({ buffer, name: nome, autoActivate: true, ...(senha !== undefined ? { password: senha } : {}) }),
    );
    if (senha !== undefined) this.senhas.set(documentId, senha);
    desenho.documento = documentId;
    try {
      await esperar(task);
      performance.mark('tolvanesk:documento-lido');
    } catch (e) {
      // The engine has its WebAssembly by now, whatever the file was.
      soltarPdfium();
      const falha = falhaDe(e);
      if (falha.tipo === 'senha') {
        // The one shown stays open behind the prompt, the document of the
        // page's commands until this one opens.
        this.esperandoSenha.add(documentId);
        return { id: documentId, falha };
      }
      void esperar(dm.closeDocument(documentId)).catch(() => undefined);
      if (anterior) dm.setActiveDocument(anterior);
      return { id: documentId, falha };
    }
    soltarPdfium();
    // The first page is drawn by now or soon; what is drawn on the document
    // waits for its comments to be read, so that none drawn first is lost.
    await this.leituraDosComentarios(documentId).lidos;
    this.trocar(documentId, anterior);
    this.abertos++;
    return { id: documentId, falha: null };
  }

  /**
   * How many documents this viewer opened. The viewer's engine keeps part
   * of what each closed document held (its WebAssembly memory only grows):
   * what it held goes only with the viewer itself.
   */
  get aberturas(): number {
    return this.abertos;
  }

  /**
   * Who the comments made from now on are by. The viewer reads the name
   * from its settings at each comment, and has no other way to change it.
   */
  definirAutor(nome: string): void {
    const plugin = this.registro?.getPlugin('annotation') as unknown as { config?: { annotationAuthor?: string } } | null;
    if (plugin?.config && nome.trim() !== '') plugin.config.annotationAuthor = nome;
  }

  /** Shows a viewer mounted unseen. */
  mostrar(): void {
    if (this.container) Object.assign(this.container.style, { position: '', inset: '', visibility: '' });
  }

  // The place the comment tools ask to be shown on a page, kept across the
  // document's versions, and how to stop listening for it.
  private pedidoDeLugar: { gesto: Gesto; terminou: (l: LugarNaPagina) => void; rastro?: Rastro; perdeu?: () => void } | null = null;
  private soltarLugar: (() => boolean) | null = null;

  /**
   * Listens on the pages of the document shown (and of every version shown
   * after it) for a place shown by `gesto`, drawing `rastro` over it as it
   * goes, and tells each one; null stops and gives the viewer its own tools
   * back. `perdeu`: a gesture under way went with the document it was made
   * on, when another document or version took its place.
   */
  lugarNaPagina(gesto: Gesto | null, terminou: (l: LugarNaPagina) => void, rastro?: Rastro, perdeu?: () => void): void {
    this.pedidoDeLugar = gesto ? { gesto, terminou, rastro, perdeu } : null;
    this.ligarLugar();
  }

  /**
   * The place asked for goes on in the viewer that takes this one's place
   * (renewed after a few documents); a gesture under way here went with
   * the document it was made on.
   */
  passarLugar(para: Visor): void {
    const p = this.pedidoDeLugar;
    const sobre = this.soltarLugar?.() ?? false;
    this.soltarLugar = null;
    this.pedidoDeLugar = null;
    if (!p) return;
    para.lugarNaPagina(p.gesto, p.terminou, p.rastro, p.perdeu);
    if (sobre) p.perdeu?.();
  }

  private ligarLugar(trocou = false): void {
    const perdeu = this.pedidoDeLugar?.perdeu;
    const sobre = this.soltarLugar?.() ?? false;
    this.soltarLugar = null;
    if (trocou && sobre) perdeu?.();
    const p = this.pedidoDeLugar;
    const gerente = this.capacidade<GerenteDeInteracao>('interaction-manager');
    if (!p || !gerente || !this.atual) return;
    this.soltarLugar = capturarLugar(gerente, this.atual, this.folhas(), p.gesto, p.terminou, p.rastro);
  }

  /** The pages of the document shown: their unturned size and their own rotation. */
  private folhas(): PaginaDoVisor[] {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    return (doc?.pages ?? []).map((p) => ({ largura: p.size.width, altura: p.size.height, giro: p.rotation ?? 0 }));
  }

  private trocar(novo: string, anterior: string | null): void {
    this.atual = novo;
    this.preenchido = false;
    this.digitados.clear();
    this.ligarLugar(true);
    if (anterior && anterior !== novo) {
      this.esquecer(anterior);
      void esperar(this.documentos()!.closeDocument(anterior)).catch(() => undefined);
    }
  }

  /** The password the document was opened with, if it asked for one. */
  senhaDe(id: string): string | null {
    return this.senhas.get(id) ?? null;
  }

  private esquecer(id: string): void {
    this.senhas.delete(id);
    this.comentariosLidos.delete(id);
    this.valoresVistos.delete(id);
    this.roteirosLidos.delete(id);
    this.falhasDitas.delete(id);
  }

  /** Whether the viewer still asks for this document's password (its prompt was not cancelled). */
  esperaSenha(id: string): boolean {
    return this.esperandoSenha.has(id);
  }

  /** Whether the viewer holds this document (shown or not). */
  tem(id: string): boolean {
    return this.documentos()?.isDocumentOpen(id) ?? false;
  }

  /** A document opened with its password takes the place of the one shown. */
  tomarPendente(id: string): void {
    const dm = this.documentos();
    if (!dm?.isDocumentOpen(id)) return;
    dm.setActiveDocument(id);
    this.trocar(id, this.atual);
  }

  /** The document shown in front again, over one opened with its password that waits to take its place. */
  voltarAoAtual(): void {
    const dm = this.documentos();
    if (this.atual && dm?.isDocumentOpen(this.atual)) dm.setActiveDocument(this.atual);
  }

  /** Closes a document that never opened (its password was not given). */
  fecharPendente(id: string, voltarPara: string | null): void {
    const dm = this.documentos();
    if (!dm) return;
    this.esperandoSenha.delete(id);
    this.esquecer(id);
    void esperar(dm.closeDocument(id)).catch(() => undefined);
    if (voltarPara && dm.isDocumentOpen(voltarPara)) dm.setActiveDocument(voltarPara);
    if (this.atual === id) this.atual = voltarPara;
  }

  /** The document as PDFium writes it with the in-page changes. */
  async bytes(): Promise<Uint8Array> {
    const exp = this.capacidade<{ forDocument(id: string): { saveAsCopy(): { toPromise(): Promise<ArrayBuffer> } } }>('export');
    if (!exp || !this.atual) throw new Error('visor');
    const id = this.atual;
    await this.camposGravados();
    await this.comentariosGravados(id);
    return new Uint8Array(await esperar(exp.forDocument(id).saveAsCopy()));
  }

  /**
   * Takes what is typed into a comment's text box in the page into the
   * comment, the cursor left where it is: the viewer does it only as the box
   * loses the focus, and a copy written while the cursor is still there
   * would have the text the box had before. (Taking the focus away would
   * not do: the box stays open to typing, and what is typed into it then is
   * never taken.) The box typed into is the comment selected. The viewer
   * writes the text into the box again, which puts the cursor at its start:
   * it goes back to where it was (at the end, when the browser does not say).
   */
  concluirEdicao(): void {
    const caixa = this.caixaEscrita();
    if (!caixa) return;
    const { raiz, ativo, doc, escolhido, texto } = caixa;
    const selecao = (raiz as ShadowRoot & { getSelection?(): Selection | null }).getSelection?.() ?? raiz.ownerDocument.getSelection();
    let cursor = ativo.textContent?.length ?? 0;
    if (selecao && selecao.rangeCount > 0 && selecao.anchorNode && ativo.contains(selecao.anchorNode)) {
      const antes = raiz.ownerDocument.createRange();
      antes.selectNodeContents(ativo);
      antes.setEnd(selecao.anchorNode, selecao.anchorOffset);
      cursor = antes.toString().length;
    }
    const observador = new MutationObserver(() => {
      observador.disconnect();
      if (raiz.activeElement !== ativo) return;
      const passos = raiz.ownerDocument.createTreeWalker(ativo, NodeFilter.SHOW_TEXT);
      let resta = cursor;
      for (let n = passos.nextNode(); n; n = passos.nextNode()) {
        const tamanho = (n as Text).length;
        if (resta <= tamanho) return void selecao?.collapse(n, resta);
        resta -= tamanho;
      }
      selecao?.selectAllChildren(ativo);
      selecao?.collapseToEnd();
    });
    observador.observe(ativo, { subtree: true, childList: true, characterData: true });
    setTimeout(() => observador.disconnect(), 2000);
    doc.updateAnnotation(escolhido.pageIndex, escolhido.id, { contents: texto });
  }

  /**
   * Whether the comment's text box typed into, the cursor still in it,
   * shows text its comment does not hold yet (see concluirEdicao), or a
   * pencil stroke let go is not a comment yet: closing now would lose it.
   */
  escrevendoNaCaixa(): boolean {
    return this.tracosPorFazer.size > 0 || this.caixaEscrita() !== null;
  }

  private ferramentaAtiva(): ReturnType<CaixaDeTextoDoVisor['getActiveTool']> {
    return this.atual ? (this.capacidade<{ forDocument(id: string): CaixaDeTextoDoVisor }>('annotation')?.forDocument(this.atual).getActiveTool() ?? null) : null;
  }

  /** The comment's text box typed into, when it shows other text than its comment holds. */
  private caixaEscrita(): { raiz: ShadowRoot; ativo: HTMLElement; doc: CaixaDeTextoDoVisor; escolhido: { id: string; pageIndex: number }; texto: string } | null {
    const raiz = this.container?.shadowRoot;
    const ativo = raiz?.activeElement;
    if (!raiz || !(ativo instanceof HTMLElement) || !ativo.isContentEditable || !this.atual) return null;
    const doc = this.capacidade<{ forDocument(id: string): CaixaDeTextoDoVisor }>('annotation')?.forDocument(this.atual);
    const escolhido = doc?.getSelectedAnnotation()?.object;
    if (!doc || !escolhido || escolhido.type !== TIPO_CAIXA_DE_TEXTO) return null;
    const texto = ativo.innerText.replace(/\u00A0/g, ' ');
    return texto === (escolhido.contents ?? '') ? null : { raiz, ativo, doc, escolhido, texto };
  }

  /**
   * Waits for what the pointer does on the pages to be made: a drag let go,
   * and the pencil stroke just drawn (the viewer's pencil makes the comment
   * of the strokes drawn only a moment after the last one ends, so that the
   * next one joins it); a copy written before would lack them.
   */
  private async tracoGravado(): Promise<void> {
    // A comment dragged or resized, the pointer still down, is moved only when
    // it is let go: a copy written before would have it where it was, while
    // the page shows it elsewhere; a document taken away would lose the move.
    while (this.apertado) await this.apertado.solto;
    // Each stroke let go is waited for until the viewer made its comment (or
    // found it drew nothing), however late: the document then holds it as a
    // change to commit, which the copy waits for (see comentariosGravados).
    // The tool may have changed meanwhile: the viewer still makes it.
    while (this.tracosPorFazer.size > 0) await Promise.all(this.tracosPorFazer);
  }

  /** Whether text typed into a field of the document shown may not have reached it yet. */
  digitando(): boolean {
    const valores = this.atual ? this.formulario()?.forDocument(this.atual).getFormValues() : undefined;
    return [...this.digitados].some(([nome, d]) => d.enviados > Math.max(0, ...d.tomados.values()) || valores?.[nome] !== mostrado(d));
  }

  /** Once the typing stops, the document gets what the fields show. */
  private conferirDepois(): void {
    if (this.conferirCampos !== null) clearTimeout(this.conferirCampos);
    this.conferirCampos = setTimeout(() => {
      this.conferirCampos = null;
      void this.camposGravados();
    }, CONFERIR_CAMPOS_APOS_MS);
  }

  /**
   * Waits until what was typed into the fields of the document shown is in
   * the engine's document, and the scripts those values started have run.
   * The form sends each keystroke's value to the engine as it comes and
   * takes it as the field's value once the engine holds it: a copy written
   * while the last ones are on their way would lack them, and a save or a
   * tool run with the cursor still in the field would leave out the last
   * letters typed: each value sent is waited for until the document took
   * it (the form tells each one it takes, for each widget of the field).
   * Those values are not always taken in the order typed, and one may land
   * well after the field went still: whenever the document is read, a field
   * whose document value is the one it had before or one typed before the
   * last, while the box shows the last, gets it again, however long ago the
   * typing stopped. Any other value is the one the field's scripts kept.
   * The fields typed into are looked at again at each read, until another
   * document is shown.
   */
  async camposGravados(): Promise<void> {
    await this.tracoGravado();
    const limite = Date.now() + ESPERA_PELOS_CAMPOS_MS;
    for (;;) {
      const fila = this.fila;
      await fila;
      const id = this.atual;
      const form = id ? this.formulario()?.forDocument(id) : null;
      if (!form) {
        this.digitados.clear();
        return;
      }
      const valores = form.getFormValues();
      const refazer: Record<string, string> = {};
      let aCaminho = false;
      for (const [nome, d] of this.digitados) {
        const naCaixa = mostrado(d);
        if (!(nome in valores)) this.digitados.delete(nome);
        else if (d.enviados > Math.max(0, ...d.tomados.values())) aCaminho = true;
        else if (valores[nome] === naCaixa) d.refeitos = 0;
        else if (naCaixa !== undefined && naCaixa === d.valores.at(-1) && d.valores.includes(valores[nome]) && d.refeitos < REFEITOS_NO_MAXIMO) {
          d.refeitos++;
          d.enviados++;
          refazer[nome] = naCaixa;
        } else this.digitados.delete(nome);
      }
      if (Object.keys(refazer).length > 0) await esperar(form.setFormValues(refazer)).catch(() => undefined);
      else if (!aCaminho && fila === this.fila) return;
      if (Date.now() > limite) {
        this.digitados.clear();
        return;
      }
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  /**
   * Waits until every comment drawn, changed or taken back in the page is in
   * the engine's document. The viewer commits comments on its own, one batch
   * at a time: a commit asked for while one is running answers at once and
   * leaves the later changes pending, so a copy written then would lack them.
   */
  private async comentariosGravados(id: string): Promise<void> {
    const a = this.capacidade<{ forDocument(id: string): ComentariosDoDocumento }>('annotation');
    if (!a) return;
    const doc = a.forDocument(id);
    const limite = Date.now() + ESPERA_PELOS_COMENTARIOS_MS;
    while (doc.getState().hasPendingChanges) {
      await esperar(doc.commit());
      if (!doc.getState().hasPendingChanges) return;
      if (Date.now() > limite) throw new Error('Os comentários ainda não foram gravados no documento. Tente salvar de novo.');
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  private historico(): { canUndo(): boolean; canRedo(): boolean; undo(): void; redo(): void } | null {
    const h = this.capacidade<{ forDocument(id: string): { canUndo(): boolean; canRedo(): boolean; undo(): void; redo(): void } }>('history');
    return h && this.atual ? h.forDocument(this.atual) : null;
  }

  /** Whether the document shown differs from the bytes it was opened from. */
  mudou(): boolean {
    return this.preenchido || this.podeDesfazer();
  }

  podeDesfazer(): boolean {
    return this.historico()?.canUndo() ?? false;
  }

  podeRefazer(): boolean {
    return this.historico()?.canRedo() ?? false;
  }

  desfazer(): void {
    this.silencioAte = performance.now() + SILENCIO_APOS_DESFAZER_MS;
    // What an undo or a redo gives the fields is theirs from then on.
    this.digitados.clear();
    this.mover(() => this.historico()?.undo());
  }

  refazer(): void {
    this.silencioAte = performance.now() + SILENCIO_APOS_DESFAZER_MS;
    this.digitados.clear();
    this.mover(() => this.historico()?.redo());
  }

  private mover(f: () => void): void {
    this.movendo = true;
    try {
      f();
    } finally {
      this.movendo = false;
    }
  }

  /** A page's text as the engine extracts it (pages from 1). */
  async texto(pagina: number): Promise<string | null> {
    const dm = this.documentos();
    const doc = this.atual ? dm?.getDocument(this.atual) : null;
    if (!doc || !this.registro) return null;
    return esperar(this.registro.getEngine().extractText(doc, [pagina - 1]));
  }

  /** The digital signatures of the document shown, as its engine reads them (none validated here). */
  async assinaturas(): Promise<{ conteudo: Uint8Array; quando: string; motivo: string }[]> {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    if (!doc || !this.registro) return [];
    const lidas = await esperar(this.registro.getEngine().getSignatures(doc));
    return lidas.map((a) => ({ conteudo: new Uint8Array(a.contents), quando: a.time ?? '', motivo: a.reason ?? '' }));
  }

  /** The comments of the document shown, as the comment layer holds them now. */
  comentarios(): ComentarioDaLista[] {
    const a = this.capacidade<{ forDocument(id: string): ComentariosDoDocumento }>('annotation');
    if (!a || !this.atual) return [];
    const estado = a.forDocument(this.atual).getState();
    const todas: AnotacaoDoVisor[] = [];
    for (const pagina of Object.keys(estado.pages ?? {}).map(Number).sort((x, y) => x - y)) {
      for (const uid of estado.pages[pagina]) {
        const o = estado.byUid[uid]?.object;
        if (o) todas.push(o);
      }
    }
    return listaDeComentarios(todas);
  }

  /** The redaction marks drawn in the page, for the engine to apply. */
  marcas(): MarcaDeTarja[] {
    const r = this.capacidade<{ forDocument(id: string): { getState(): { pending: Parameters<typeof marcasDoEstado>[0] } } }>('redaction');
    if (!this.atual || !r) return [];
    // The viewer's marks lie on the unturned page; the engine takes them on the page as shown.
    const folhas = this.folhas();
    return marcasDoEstado(r.forDocument(this.atual).getState().pending).map((m) => {
      const folha = folhas[m.pagina - 1];
      return folha ? { pagina: m.pagina, retangulo: retanguloComoMostrado(m.retangulo, folha) } : m;
    });
  }

  /**
   * The text selected in the document shown: the page (from 1) of its first
   * part and the rectangle around what it selects there, x0 y0 x1 y1 in
   * points from the top left of the page as shown; null without a selection.
   */
  selecao(): { pagina: number; retangulo: [number, number, number, number] } | null {
    type Caixa = { origin: { x: number; y: number }; size: { width: number; height: number } };
    const s = this.capacidade<{ forDocument(id: string): { getBoundingRects(): { page: number; rect: Caixa }[] } }>('selection');
    if (!s || !this.atual) return null;
    const primeira = s.forDocument(this.atual).getBoundingRects()[0];
    if (!primeira) return null;
    const r = primeira.rect;
    const natural: [number, number, number, number] = [r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height];
    // The viewer's rectangles lie on the unturned page; the page as shown is turned by its rotation.
    const folha = this.folhas()[primeira.page];
    return { pagina: primeira.page + 1, retangulo: folha ? retanguloComoMostrado(natural, folha) : natural };
  }

  /** How many pages the document shown has. */
  paginas(): number {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    return doc?.pageCount ?? 0;
  }

  /** A picture of a page (from 0) of the document shown, about `largura` pixels wide, as its engine draws it. */
  async miniatura(pagina: number, largura: number): Promise<Blob | null> {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    const p = doc?.pages[pagina];
    if (!doc || !p || !this.registro) return null;
    const lado = p.rotation % 2 === 1 ? p.size.height : p.size.width;
    const escala = Math.min(1, largura / Math.max(1, lado));
    const figura = await esperar(
      this.registro.getEngine().renderPage(doc, p, { scaleFactor: escala, dpr: globalThis.devicePixelRatio || 1, withAnnotations: true, imageType: 'image/png' }),
    );
    return figura instanceof Blob ? figura : null;
  }

  /**
   * The part of a page (from 0) of the document shown that holds its text,
   * drawn without annotations at about 300 dpi as RGBA rows from the top, and
   * the text lines the viewer's engine reads there, with the font families
   * most of its regular and of its bold text is in; null without a page,
   * lines empty when the page has no text.
   */
  async amostraDoTexto(
    pagina: number,
  ): Promise<{ rgba: Uint8Array; largura: number; altura: number; linhas: LinhaDaAmostra[]; familias: { comum: string; negrito: string } } | null> {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    const p = doc?.pages[pagina];
    if (!doc || !p || !this.registro) return null;
    type Retangulo = { origin: { x: number; y: number }; size: { width: number; height: number } };
    type Caixa = { x: number; y: number; width: number; height: number };
    const motor = this.registro.getEngine() as unknown as {
      getPageGeometry(d: unknown, p: unknown): { toPromise(): Promise<{ runs: { rect: Caixa; charStart: number; glyphs: unknown[]; fontSize?: number }[] }> };
      getTextSlices(d: unknown, s: { pageIndex: number; charIndex: number; charCount: number }[]): { toPromise(): Promise<string[]> };
      getPageTextRects(d: unknown, p: unknown): { toPromise(): Promise<{ rect: Retangulo; font: { family: string; size: number } }[]> };
      renderPageRectRaw(d: unknown, p: unknown, r: Retangulo, o: unknown): { toPromise(): Promise<{ data: Uint8ClampedArray; width: number; height: number }> };
    };
    // The runs' own text (the text rectangles' content is not reliable), the font's name from the rectangle under each run.
    const { runs } = await esperar(motor.getPageGeometry(doc, p));
    const fatias = runs.map((r) => ({ pageIndex: pagina, charIndex: r.charStart, charCount: r.glyphs.length }));
    const conteudos = fatias.length ? await esperar(motor.getTextSlices(doc, fatias)) : [];
    const retangulos = runs.length ? await esperar(motor.getPageTextRects(doc, p)) : [];
    const textos: TextoNaPagina[] = runs.map((r, i) => ({
      content: conteudos[i] ?? '',
      rect: { origin: { x: r.rect.x, y: r.rect.y }, size: { width: r.rect.width, height: r.rect.height } },
      font: { family: familiaSob(retangulos, r.rect), size: r.fontSize ?? 0 },
    }));
    const recorte = recorteDoTexto(textos, p.size.width, p.size.height);
    if (!recorte) return { rgba: new Uint8Array(0), largura: 0, altura: 0, linhas: [], familias: { comum: '', negrito: '' } };
    const escala = escalaDaAmostra(recorte);
    const retangulo = { origin: { x: recorte[0], y: recorte[1] }, size: { width: recorte[2] - recorte[0], height: recorte[3] - recorte[1] } };
    const figura = await esperar(motor.renderPageRectRaw(doc, p, retangulo, { scaleFactor: escala, dpr: 1, withAnnotations: false }));
    const rgba = new Uint8Array(figura.data.buffer, figura.data.byteOffset, figura.data.byteLength);
    // The lines' boxes follow the picture's own size, which the engine rounds.
    const sx = figura.width / Math.max(1e-9, retangulo.size.width);
    return { rgba, largura: figura.width, altura: figura.height, linhas: linhasDoTexto(textos, recorte, sx), familias: familiasDoTexto(textos) };
  }

  /** The unrotated size of a page (from 0) in points and its own rotation in quarter turns clockwise; null without the page. */
  tamanhoDaPagina(pagina: number): PaginaDoVisor | null {
    return this.folhas()[pagina] ?? null;
  }

  /**
   * A part of a page (from 0) drawn without annotations at `escala` pixels
   * per point as RGBA rows from the top; the box is in points from the top
   * left of the unrotated page. The whole page is drawn and the box cut from
   * it on whole pixels: drawn on its own, a box is resampled by the engine
   * and a scan's letters blur. Null without the page.
   */
  async desenhoDaArea(pagina: number, caixa: readonly [number, number, number, number], escala: number): Promise<{ rgba: Uint8Array; largura: number; altura: number } | null> {
    const doc = this.atual ? this.documentos()?.getDocument(this.atual) : null;
    const p = doc?.pages[pagina];
    if (!doc || !p || !this.registro) return null;
    const motor = this.registro.getEngine() as unknown as {
      renderPageRaw(d: unknown, p: unknown, o: unknown): { toPromise(): Promise<{ data: Uint8ClampedArray; width: number; height: number }> };
    };
    const figura = await esperar(motor.renderPageRaw(doc, p, { scaleFactor: escala, rotation: 0, dpr: 1, withAnnotations: false }));
    const x0 = Math.min(figura.width, Math.max(0, Math.round(caixa[0] * escala)));
    const y0 = Math.min(figura.height, Math.max(0, Math.round(caixa[1] * escala)));
    const largura = Math.min(figura.width - x0, Math.round(caixa[2] * escala));
    const altura = Math.min(figura.height - y0, Math.round(caixa[3] * escala));
    if (largura <= 0 || altura <= 0) return null;
    const rgba = new Uint8Array(largura * altura * 4);
    for (let y = 0; y < altura; y++) {
      const inicio = ((y0 + y) * figura.width + x0) * 4;
      rgba.set(figura.data.subarray(inicio, inicio + largura * 4), y * largura * 4);
    }
    return { rgba, largura, altura };
  }

  /** The page in view, from 0. */
  paginaAtual(): number {
    const rolagem = this.capacidade<{ forDocument(id: string): { getCurrentPage(): number } }>('scroll');
    return this.atual && rolagem ? Math.max(0, rolagem.forDocument(this.atual).getCurrentPage() - 1) : 0;
  }

  /**
   * Selects the whole text of the page in view (pages from 1 as the viewer
   * counts them), as the page's context menu offers; answers whether the
   * page has any text.
   */
  async selecionarTudo(): Promise<boolean> {
    const dm = this.documentos();
    const doc = this.atual ? dm?.getDocument(this.atual) : null;
    const rolagem = this.capacidade<{ forDocument(id: string): { getCurrentPage(): number } }>('scroll');
    const selecao = this.capacidade<{ forDocument(id: string): { setSelection(r: unknown): { toPromise(): Promise<void> } } }>('selection');
    if (!doc || !this.registro || !rolagem || !selecao || !this.atual) return false;
    const indice = Math.max(0, Math.min(doc.pages.length - 1, rolagem.forDocument(this.atual).getCurrentPage() - 1));
    const geometria = await esperar(this.registro.getEngine().getPageGeometry(doc, doc.pages[indice]));
    const ultima = geometria.runs.at(-1);
    if (!ultima || ultima.glyphs.length === 0) return false;
    await esperar(selecao.forDocument(this.atual).setSelection({ start: { page: indice, index: 0 }, end: { page: indice, index: ultima.charStart + ultima.glyphs.length - 1 } }));
    return true;
  }

  /** Runs a command of the viewer (print, search, zoom...). */
  comando(id: string): void {
    if (id === 'panel:toggle-search') return this.buscaAberta() ? this.fecharBusca() : this.buscar();
    this.capacidade<{ execute(id: string, a?: unknown, origem?: string): void }>('commands')?.execute(id, undefined, 'ui');
  }

  /** Whether the search panel is open. */
  private buscaAberta(): boolean {
    const ui = this.capacidade<{ forDocument(id: string): { getState(): { activeSidebars?: Record<string, { sidebarId?: string; isOpen?: boolean }> } } }>('ui');
    const barras = this.atual ? ui?.forDocument(this.atual).getState().activeSidebars : undefined;
    return Object.values(barras ?? {}).some((b) => b.sidebarId === 'search-panel' && b.isOpen);
  }

  /** The search panel's field, once it is drawn. */
  private campoDaBusca(): HTMLInputElement | null {
    return (this.container?.shadowRoot ?? this.alvo).querySelector<HTMLInputElement>('[data-sidebar-id=search-panel] input[type=text]');
  }

  /**
   * Opens the search (or goes back to it) with its field focused: the
   * person types at once, and Enter searches (not the button that opened it).
   */
  buscar(): void {
    if (!this.buscaAberta()) this.capacidade<{ execute(id: string, a?: unknown, origem?: string): void }>('commands')?.execute('panel:toggle-search', undefined, 'ui');
    const focar = (n: number) => {
      const el = this.campoDaBusca();
      if (el) {
        el.focus();
        el.select();
      } else if (n > 0) setTimeout(() => focar(n - 1), 50);
    };
    focar(40);
  }

  /** Closes the search (its marks go as it closes). */
  private fecharBusca(): void {
    this.capacidade<{ execute(id: string, a?: unknown, origem?: string): void }>('commands')?.execute('panel:toggle-search', undefined, 'ui');
  }

  destruir(): void {
    this.soltarLugar?.();
    this.soltarLugar = null;
    for (const s of this.soltar) s();
    this.soltar = [];
    // The engine's workers end here: the container, as it goes, only asks
    // the engine to close its documents first, and a close that fails or
    // waits behind a render would leave them, with all they hold.
    try {
      (this.registro?.getEngine() as unknown as { destroy?(): unknown } | undefined)?.destroy?.();
    } catch {
      // Already gone.
    }
    this.container?.remove();
    this.container = null;
    this.registro = null;
  }
}

/** A field of the document shown typed into (see camposGravados). */
interface Digitado {
  /** The value it had before the first keystroke, then each value typed. */
  readonly valores: string[];
  caixa: HTMLInputElement | HTMLTextAreaElement;
  /** How many times in a row its value was given again without the document keeping it. */
  refeitos: number;
  /** How many values went to the document (keystrokes and values given again). */
  enviados: number;
  /** How many values the document took, by widget of the field. */
  readonly tomados: Map<string, number>;
}

/** What a field typed into shows: its box's text, or the last typed when the viewer drew the box anew. */
function mostrado(d: Digitado): string | undefined {
  return d.caixa.isConnected ? d.caixa.value : d.valores.at(-1);
}

/** A field's text box in the viewer (a single line, a password or several lines), or null. */
function campoDeTexto(alvo: EventTarget | null | undefined): HTMLInputElement | HTMLTextAreaElement | null {
  if (alvo instanceof HTMLTextAreaElement) return alvo.name ? alvo : null;
  if (!(alvo instanceof HTMLInputElement) || !alvo.name) return null;
  return ['text', 'password', ''].includes(alvo.type) ? alvo : null;
}
