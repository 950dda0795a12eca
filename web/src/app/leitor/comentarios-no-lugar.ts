// Where a comment goes when the person shows it on the page: a press, drag
// and release (a point, a box, a line's ends or a stroke), or clicks that put
// down a shape's corners one after another until a double click. The viewer's
// pointer layer (EmbedPDF's interaction manager) hands each page's events
// over in points from the top left of the page as it lies unturned, its zoom
// and every turn undone; the engine takes places on the page as shown, turned
// by the page's own rotation, so each point is turned again by it. While the
// page is being shown a place, text selection and the viewer's own tools wait.

/** How the place is shown: by dragging, or by clicking corner after corner. */
export type Gesto = 'arrastar' | 'vertices';

/** A point in points from the top left of the page. */
export type Ponto = readonly [number, number];

/** The place shown: its page (from 1) and the points of the gesture, in order. */
export interface LugarNaPagina {
  readonly pagina: number;
  readonly pontos: readonly Ponto[];
}

interface Posicao {
  readonly x: number;
  readonly y: number;
}

interface EventoDoPonteiro {
  readonly clientX?: number;
  readonly clientY?: number;
  setPointerCapture?(): void;
  releasePointerCapture?(): void;
}

/** What is drawn over the page while the gesture goes on: the box, the line, the stroke or the corners so far. */
export type Rastro = 'caixa' | 'linha' | 'traco' | 'cantos';

const SVG = 'http://www.w3.org/2000/svg';

/**
 * The trace of a gesture, drawn over everything in the window's own
 * coordinates (those of the pointer), so that the page's zoom and turn do
 * not enter into it; it takes no pointer events.
 */
class Risco {
  private svg: SVGSVGElement | null = null;
  private readonly tela: [number, number][] = [];

  constructor(
    private readonly rastro: Rastro,
    private readonly documento: Document | null,
  ) {}

  ponto(evt: EventoDoPonteiro, novo: boolean): void {
    if (!this.documento || typeof evt.clientX !== 'number' || typeof evt.clientY !== 'number') return;
    const p: [number, number] = [evt.clientX, evt.clientY];
    const t = this.tela;
    if (this.rastro === 'traco') t.push(p);
    else if (this.rastro === 'cantos') {
      // The corners so far, and a last point that follows the pointer.
      if (t.length === 0) t.push(p);
      else if (novo) t[t.length - 1] = p;
      if (novo) t.push(p);
      else t[t.length - 1] = p;
    } else if (t.length === 0) t.push(p, p);
    else t[1] = p;
    this.desenhar();
  }

  apagar(): void {
    this.svg?.remove();
    this.svg = null;
    this.tela.length = 0;
  }

  private desenhar(): void {
    const d = this.documento!;
    if (!this.svg) {
      this.svg = d.createElementNS(SVG, 'svg');
      this.svg.setAttribute('data-testid', 'rastro-do-lugar');
      this.svg.setAttribute('style', 'position:fixed;inset:0;width:100vw;height:100vh;pointer-events:none;z-index:2147483647;overflow:visible');
      d.body.appendChild(this.svg);
    }
    const [a, b] = [this.tela[0], this.tela[this.tela.length - 1]];
    const atributos: Record<string, string> =
      this.rastro === 'caixa'
        ? { x: String(Math.min(a[0], b[0])), y: String(Math.min(a[1], b[1])), width: String(Math.abs(b[0] - a[0])), height: String(Math.abs(b[1] - a[1])) }
        : this.rastro === 'linha'
          ? { x1: String(a[0]), y1: String(a[1]), x2: String(b[0]), y2: String(b[1]) }
          : { points: this.tela.map(([x, y]) => `${x},${y}`).join(' ') };
    const forma = d.createElementNS(SVG, this.rastro === 'caixa' ? 'rect' : this.rastro === 'linha' ? 'line' : 'polyline');
    for (const [k, v] of Object.entries({ ...atributos, fill: 'none', stroke: '#1a73e8', 'stroke-width': '1.5' })) forma.setAttribute(k, v);
    if (this.rastro !== 'traco') forma.setAttribute('stroke-dasharray', '4 3');
    this.svg.replaceChildren(forma);
  }
}

interface Maos {
  onPointerDown?(pos: Posicao, evt: EventoDoPonteiro): void;
  onPointerMove?(pos: Posicao, evt: EventoDoPonteiro): void;
  onPointerUp?(pos: Posicao, evt: EventoDoPonteiro): void;
  onPointerCancel?(pos: Posicao, evt: EventoDoPonteiro): void;
  onDoubleClick?(pos: Posicao, evt: EventoDoPonteiro): void;
}

/** A page as the viewer has it: its size unturned, in points, and its own rotation in quarter turns clockwise. */
export interface PaginaDoVisor {
  readonly largura: number;
  readonly altura: number;
  readonly giro: number;
}

/**
 * A point of the unturned page (from its top left, as the viewer gives
 * points) on the page as shown, turned clockwise by its rotation.
 */
export function comoMostrado([x, y]: Ponto, p: PaginaDoVisor): Ponto {
  switch (((p.giro % 4) + 4) % 4) {
    case 1:
      return [p.altura - y, x];
    case 2:
      return [p.largura - x, p.altura - y];
    case 3:
      return [y, p.largura - x];
    default:
      return [x, y];
  }
}

/** A rectangle x0 y0 x1 y1 of the unturned page on the page as shown. */
export function retanguloComoMostrado(r: readonly [number, number, number, number], p: PaginaDoVisor): [number, number, number, number] {
  const [a, b] = [comoMostrado([r[0], r[1]], p), comoMostrado([r[2], r[3]], p)];
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
}

/** What this file uses of the viewer's interaction manager. */
export interface GerenteDeInteracao {
  registerMode(m: { id: string; scope: 'page'; exclusive: boolean; cursor?: string }): void;
  registerHandlers(o: { documentId: string; modeId: string; pageIndex: number; handlers: Maos }): () => void;
  forDocument(id: string): { activate(modo: string): void; activateDefaultMode(): void; getActiveMode(): string };
}

/** The viewer's mode while it is shown a place. */
export const MODO_DO_LUGAR = 'tolvanesk-lugar';

// A stroke keeps at most as many points as the engine takes for one shape.
const MAXIMO_DE_PONTOS = 10000;
// Points closer than this to the one before add nothing to a stroke or a shape.
const PASSO_MINIMO = 0.5;

const ponto = (p: Posicao): Ponto => [Math.round(p.x * 100) / 100, Math.round(p.y * 100) / 100];
const perto = (a: Ponto, b: Ponto, d: number) => Math.hypot(a[0] - b[0], a[1] - b[1]) < d;

/**
 * Listens on every page of the document for the gesture, and tells each one
 * finished, its points on the page as shown. Answers the function that stops
 * listening and gives the viewer its own mode back.
 */
export function capturarLugar(
  gerente: GerenteDeInteracao,
  documento: string,
  paginas: readonly PaginaDoVisor[],
  gesto: Gesto,
  terminou: (l: LugarNaPagina) => void,
  rastro: Rastro = gesto === 'vertices' ? 'cantos' : 'caixa',
): () => boolean {
  gerente.registerMode({ id: MODO_DO_LUGAR, scope: 'page', exclusive: true, cursor: 'crosshair' });
  const risco = new Risco(rastro, typeof document === 'undefined' ? null : document);
  let pagina = -1;
  let pontos: Ponto[] = [];
  let arrastando = false;
  const acrescentar = (p: Ponto) => {
    const ultimo = pontos.at(-1);
    if (ultimo && perto(ultimo, p, PASSO_MINIMO)) return;
    // A very long stroke keeps every other point, its ends kept.
    if (pontos.length >= MAXIMO_DE_PONTOS) pontos = pontos.filter((_, i) => i % 2 === 0 || i === pontos.length - 1);
    pontos.push(p);
  };
  const acabar = () => {
    risco.apagar();
    const folha = paginas[pagina];
    const feito = { pagina: pagina + 1, pontos: pontos.map((p) => comoMostrado(p, folha)) };
    pagina = -1;
    pontos = [];
    arrastando = false;
    if (feito.pontos.length > 0) terminou(feito);
  };
  const soltar: (() => void)[] = [];
  for (let i = 0; i < paginas.length; i++) {
    const maos: Maos =
      gesto === 'arrastar'
        ? {
            onPointerDown: (pos, evt) => {
              pagina = i;
              pontos = [ponto(pos)];
              arrastando = true;
              evt.setPointerCapture?.();
              risco.apagar();
              risco.ponto(evt, true);
            },
            onPointerMove: (pos, evt) => {
              if (!arrastando || pagina !== i) return;
              acrescentar(ponto(pos));
              risco.ponto(evt, false);
            },
            onPointerUp: (pos, evt) => {
              if (!arrastando || pagina !== i) return;
              evt.releasePointerCapture?.();
              acrescentar(ponto(pos));
              acabar();
            },
            onPointerCancel: () => {
              pagina = -1;
              pontos = [];
              arrastando = false;
              risco.apagar();
            },
          }
        : {
            onPointerDown: (pos, evt) => {
              // A click on another page starts the shape again there.
              if (pagina !== i) {
                pagina = i;
                pontos = [];
                risco.apagar();
              }
              acrescentar(ponto(pos));
              risco.ponto(evt, true);
            },
            onPointerMove: (_pos, evt) => {
              if (pagina === i) risco.ponto(evt, false);
            },
            onDoubleClick: () => {
              if (pagina === i) acabar();
            },
          };
    soltar.push(gerente.registerHandlers({ documentId: documento, modeId: MODO_DO_LUGAR, pageIndex: i, handlers: maos }));
  }
  // Escape lets go of the gesture under way (the corners clicked so far).
  const aoTeclar = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || pagina < 0) return;
    pagina = -1;
    pontos = [];
    arrastando = false;
    risco.apagar();
  };
  if (typeof document !== 'undefined') document.addEventListener('keydown', aoTeclar);
  const escopo = gerente.forDocument(documento);
  escopo.activate(MODO_DO_LUGAR);
  // Answers whether a gesture was under way (corners clicked, a drag not let go).
  return () => {
    const sobre = pagina >= 0 && pontos.length > 0;
    if (typeof document !== 'undefined') document.removeEventListener('keydown', aoTeclar);
    risco.apagar();
    for (const s of soltar) s();
    if (escopo.getActiveMode() === MODO_DO_LUGAR) escopo.activateDefaultMode();
    return sobre;
  };
}
