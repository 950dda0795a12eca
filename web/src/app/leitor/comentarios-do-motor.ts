// The comment tools of the editor's panel ("Anotar", "Formas", "Carimbo"):
// forms of the engine's editar-comentarios, the comment placed where the
// person shows it on the page (a click, a drag, a stroke, a shape's corners)
// or over the text selected in the viewer, made by the engine with its own
// appearance so that every reader draws what the page shows. The options are
// checked here with the engine's rules and texts.

import type { AcaoNativa, Campo, ContextoDoPainel, PedidoDaFerramenta, RecusaDoFormulario, Valor, Valores } from './catalogo-de-ferramentas';
import { REDESENHAVEIS } from './comentarios';
import type { Gesto, LugarNaPagina, Ponto, Rastro } from './comentarios-no-lugar';
import { CARIMBOS } from './dicionario-dos-comentarios';

/** The kinds of the Anotar tool: notes, text marks and typed text. */
export const ESPECIES_DE_ANOTAR = ['nota', 'realce', 'sublinhado', 'tachado', 'ondulado', 'caixa-de-texto', 'maquina-de-escrever', 'chamada', 'texto-inserido', 'marca', 'anexo', 'modelo-3d'] as const;
/** The kinds of the Formas tool: shapes and measurements. */
export const ESPECIES_DE_FORMAS = ['retangulo', 'oval', 'linha', 'seta', 'poligono', 'nuvem', 'linhas-ligadas', 'lapis', 'marca-texto', 'distancia', 'perimetro', 'area'] as const;
type Retangulo = readonly [number, number, number, number];

// The kinds placed over selected text only: they mark the text itself.
const SOBRE_O_TEXTO = ['realce', 'sublinhado', 'tachado', 'ondulado'];
// The kinds whose corners are clicked one after another.
const POR_VERTICES = ['poligono', 'nuvem', 'linhas-ligadas', 'perimetro', 'area'];
// The measurements, which take the scale of the form.
const MEDIDAS = ['distancia', 'perimetro', 'area'] as const;

/**
 * How the tool takes its place on the page for the kind chosen: a drag (a
 * click is a drag that did not move), corners clicked until a double
 * click, or nothing (the kind marks selected text).
 */
export function gestoDaFerramenta(id: string, v: Valores): Gesto | null {
  if (id === 'carimbo') return 'arrastar';
  if (id === 'formas') return POR_VERTICES.includes(texto(v, 'especie') || 'retangulo') ? 'vertices' : 'arrastar';
  if (id === 'anotar') return SOBRE_O_TEXTO.includes(texto(v, 'especie') || 'nota') ? null : 'arrastar';
  return null;
}

/** What is drawn over the page while the gesture of the kind chosen goes on. */
export function rastroDaFerramenta(id: string, v: Valores): Rastro {
  const especie = texto(v, 'especie') || (id === 'formas' ? 'retangulo' : 'nota');
  if (id !== 'formas') return 'caixa';
  if (POR_VERTICES.includes(especie)) return 'cantos';
  if (['linha', 'seta', 'distancia'].includes(especie)) return 'linha';
  return ['lapis', 'marca-texto'].includes(especie) ? 'traco' : 'caixa';
}

/**
 * The box a gesture gives: from where the drag began to where it ended, or,
 * for a click, one of the size given whose top left is the point clicked.
 */
function caixaDoGesto(l: LugarNaPagina, largura: number, altura: number): Retangulo {
  const [a, b] = [l.pontos[0], l.pontos[l.pontos.length - 1]];
  const [x0, x1] = [Math.min(a[0], b[0]), Math.max(a[0], b[0])];
  const [y0, y1] = [Math.min(a[1], b[1]), Math.max(a[1], b[1])];
  if (x1 - x0 >= 2 && y1 - y0 >= 2) return [x0, y0, x1, y1];
  return [a[0], a[1], a[0] + largura, a[1] + altura];
}

const pontas = (l: LugarNaPagina): [Ponto, Ponto] => [l.pontos[0], l.pontos[l.pontos.length - 1]];
const juntos = (a: Ponto, b: Ponto) => Math.hypot(a[0] - b[0], a[1] - b[1]) < 1;
const lista = (ps: readonly Ponto[]) => ps.map(([x, y]) => [x, y]);

const json = (v: unknown) => JSON.stringify(v);
const texto = (v: Valores, id: string) => (typeof v[id] === 'string' ? (v[id] as string) : '');

/** A request of editar-comentarios with one edit, and the file it takes when there is one. */
export function pedidoDeComentarios(acao: Record<string, unknown>, c: ContextoDoPainel, arquivo?: { nome: string; bytes: Uint8Array }): PedidoDaFerramenta {
  if (!arquivo) return { opcoes: { nome: c.nome, acoes: [acao] }, entradas: ['documento'] };
  return { opcoes: { nome: c.nome, arquivo: arquivo.nome, acoes: [acao] }, entradas: ['documento', arquivo] };
}

const COR_PROPRIA: Campo = { tipo: 'marca', id: 'corPropria', rotulo: 'ferr.comentar.corPropria', padrao: false };
const COR: Campo = { tipo: 'cor', id: 'cor', rotulo: 'ferr.comentar.cor', padrao: '#ff0000', quando: (v) => v['corPropria'] === true };
const OPACIDADE: Campo = { tipo: 'numero', id: 'opacidade', rotulo: 'ferr.comentar.opacidade', padrao: 1, min: 0, max: 1, passo: 0.1 };
const CONTEUDO: Campo = { tipo: 'texto', id: 'conteudo', rotulo: 'ferr.comentar.conteudo', linhas: 3 };
const AUTOR: Campo = { tipo: 'texto', id: 'autor', rotulo: 'ferr.comentar.autor' };
const deFormas = (...e: string[]) => (v: Valores) => e.includes(String(v['especie'] ?? 'retangulo'));
/** The standard faces of the text the engine draws in a comment. */
export const FONTES = ['helvetica', 'times', 'courier'] as const;
/** The marks of filling in a form by hand: a tick, a cross, a dot or a line. */
export const MARCAS = ['visto', 'xis', 'ponto', 'linha'] as const;
/** The ends a line or connected lines may have. */
export const PONTAS = ['nenhuma', 'quadrado', 'circulo', 'losango', 'seta-aberta', 'seta-fechada', 'traco', 'seta-aberta-invertida', 'seta-fechada-invertida', 'barra'] as const;
/** The frames of a text box. */
export const FORMAS_DA_BORDA = ['retangulo', 'oval', 'circulo'] as const;
/** When a 3D model comes alive: clicked, the page opened, the page shown. */
export const ATIVACOES = ['clique', 'ao-abrir', 'ao-ver'] as const;
/** The icons an attached file shows on the page. */
export const ICONES_DE_ANEXO = ['alfinete', 'clipe', 'grafico', 'etiqueta'] as const;
/** A note's icons by the engine's names, its default first. */
export const ICONES_DE_NOTA = ['comentario', 'nota', 'ajuda', 'inserir', 'chave', 'novo-paragrafo', 'paragrafo', 'visto', 'circulo', 'cruz', 'mira', 'estrela', 'seta-direita', 'seta-acima'] as const;
const comTexto = (v: Valores) => ['caixa-de-texto', 'maquina-de-escrever', 'chamada'].includes(String(v['especie']));

export const CAMPOS_DE_ANOTAR: readonly Campo[] = [
  { tipo: 'escolha', id: 'especie', rotulo: 'ferr.comentar.especie', padrao: 'nota', opcoes: ESPECIES_DE_ANOTAR.map((e) => [e, 'ferr.comentar.especie.' + e] as const) },
  CONTEUDO,
  { tipo: 'numero', id: 'tamanho', rotulo: 'ferr.comentar.tamanho', padrao: 12, min: 1, max: 400, quando: (v) => ['caixa-de-texto', 'maquina-de-escrever', 'chamada'].includes(String(v['especie'])) },
  { tipo: 'escolha', id: 'fonte', rotulo: 'ferr.comentar.fonte', padrao: 'helvetica', opcoes: FONTES.map((f) => [f, 'ferr.comentar.fonte.' + f] as const), quando: comTexto },
  { tipo: 'marca', id: 'negrito', rotulo: 'ferr.comentar.negrito', padrao: false, quando: comTexto },
  { tipo: 'marca', id: 'italico', rotulo: 'ferr.comentar.italico', padrao: false, quando: comTexto },
  { tipo: 'escolha', id: 'formaDaBorda', rotulo: 'ferr.comentar.formaDaBorda', padrao: 'retangulo', opcoes: FORMAS_DA_BORDA.map((f) => [f, 'ferr.comentar.formaDaBorda.' + f] as const), quando: (v) => v['especie'] === 'caixa-de-texto' },
  // A text box is made borderless unless the person gives its border a width.
  { tipo: 'numero', id: 'larguraDaBorda', rotulo: 'ferr.comentar.larguraDaBorda', padrao: 0, min: 0, max: 100, passo: 0.5, quando: (v) => v['especie'] === 'caixa-de-texto' },
  { tipo: 'cor', id: 'corDaBorda', rotulo: 'ferr.comentar.corDaBordaNova', padrao: '#000000', quando: (v) => v['especie'] === 'caixa-de-texto' && Number(v['larguraDaBorda'] ?? 0) > 0 },
  { tipo: 'escolha', id: 'pontaDaChamada', rotulo: 'ferr.comentar.pontaDaChamada', padrao: 'seta-aberta', opcoes: PONTAS.map((e) => [e, 'ferr.comentar.ponta.' + e] as const), quando: (v) => v['especie'] === 'chamada' },
  { tipo: 'escolha', id: 'marca', rotulo: 'ferr.comentar.marca', padrao: 'visto', opcoes: MARCAS.map((m) => [m, 'ferr.comentar.marca.' + m] as const), quando: (v) => v['especie'] === 'marca' },
  { tipo: 'escolha', id: 'iconeDaNota', rotulo: 'ferr.comentar.iconeDaNota', padrao: 'comentario', opcoes: ICONES_DE_NOTA.map((i) => [i, 'ferr.comentar.iconeDaNota.' + i] as const), quando: (v) => String(v['especie'] ?? 'nota') === 'nota' },
  { tipo: 'arquivo', id: 'anexo', rotulo: 'ferr.comentar.anexo', aceitar: '*/*', quando: (v) => v['especie'] === 'anexo' },
  { tipo: 'escolha', id: 'icone', rotulo: 'ferr.comentar.icone', padrao: 'alfinete', opcoes: ICONES_DE_ANEXO.map((i) => [i, 'ferr.comentar.icone.' + i] as const), quando: (v) => v['especie'] === 'anexo' },
  { tipo: 'arquivo', id: 'modelo', rotulo: 'ferr.comentar.modelo', aceitar: '.u3d,.prc,model/u3d,model/prc', quando: (v) => v['especie'] === 'modelo-3d' },
  { tipo: 'escolha', id: 'ativar', rotulo: 'ferr.comentar.ativar', padrao: 'clique', opcoes: ATIVACOES.map((a) => [a, 'ferr.comentar.ativar.' + a] as const), quando: (v) => v['especie'] === 'modelo-3d' },
  COR_PROPRIA,
  COR,
  OPACIDADE,
  AUTOR,
];

export const CAMPOS_DE_FORMAS: readonly Campo[] = [
  { tipo: 'escolha', id: 'especie', rotulo: 'ferr.comentar.forma', padrao: 'retangulo', opcoes: ESPECIES_DE_FORMAS.map((e) => [e, 'ferr.comentar.especie.' + e] as const) },
  COR_PROPRIA,
  COR,
  { tipo: 'marca', id: 'preencher', rotulo: 'ferr.comentar.preencher', padrao: false, quando: deFormas('retangulo', 'oval', 'poligono', 'nuvem', 'area') },
  { tipo: 'cor', id: 'preenchimento', rotulo: 'ferr.comentar.preenchimento', padrao: '#ffff00', quando: (v) => v['preencher'] === true && deFormas('retangulo', 'oval', 'poligono', 'nuvem', 'area')(v) },
  { tipo: 'numero', id: 'largura', rotulo: 'ferr.comentar.largura', padrao: 1, min: 0, max: 100, passo: 0.5 },
  ...['pontaInicial', 'pontaFinal'].map((id): Campo => ({ tipo: 'escolha', id, rotulo: 'ferr.comentar.' + id, padrao: 'nenhuma', opcoes: PONTAS.map((e) => [e, 'ferr.comentar.ponta.' + e] as const), quando: deFormas('linha', 'linhas-ligadas') })),
  OPACIDADE,
  { tipo: 'numero', id: 'papel', rotulo: 'ferr.comentar.papel', padrao: 72, min: 0.000001, max: 1e6, quando: deFormas(...MEDIDAS) },
  { tipo: 'numero', id: 'real', rotulo: 'ferr.comentar.real', padrao: 1, min: 1e-9, max: 1e9, quando: deFormas(...MEDIDAS) },
  { tipo: 'texto', id: 'unidade', rotulo: 'ferr.comentar.unidade', padrao: 'in', quando: deFormas(...MEDIDAS) },
  // The page's scale covers the whole page asked for, or only the area of the text selected.
  { tipo: 'marca', id: 'escalaNaArea', rotulo: 'ferr.comentar.escalaNaArea', padrao: false, quando: deFormas(...MEDIDAS) },
  { tipo: 'numero', id: 'paginaDaEscala', rotulo: 'ferr.comentar.paginaDaEscala', padrao: 1, min: 1, max: 1e6, quando: (v) => v['escalaNaArea'] !== true && deFormas(...MEDIDAS)(v) },
  { tipo: 'texto', id: 'nomeDaEscala', rotulo: 'ferr.comentar.nomeDaEscala', quando: deFormas(...MEDIDAS) },
  CONTEUDO,
  AUTOR,
];

export const CAMPOS_DE_CARIMBO: readonly Campo[] = [
  { tipo: 'escolha', id: 'carimbo', rotulo: 'ferr.comentar.carimbo', padrao: 'Approved', opcoes: CARIMBOS.map((e) => [e, 'ferr.comentar.carimbo.' + e] as const) },
  { tipo: 'arquivo', id: 'imagem', rotulo: 'ferr.comentar.imagem', aceitar: 'image/*,application/pdf,.pdf' },
  { tipo: 'texto', id: 'assinadoPor', rotulo: 'ferr.comentar.assinadoPor' },
  AUTOR,
];


/** A comment of the document as the engine's `comentarios` lists it, named as editar-comentarios names it. */
export interface ComentarioDoMotor {
  readonly pagina: number;
  readonly indice: number;
  readonly tipo: string;
  readonly conteudo: string;
  readonly autor: string;
  /** Its subject (`Subj`), as another reader shows it beside the author. */
  readonly assunto: string;
  readonly travado: boolean;
  /** The place on its page of the comment it answers. */
  readonly responde: number | null;
  /** A note's icon, by the names of ICONES_DE_NOTA; null for an icon the engine does not draw, or another kind. */
  readonly icone: string | null;
  /** Whether it has a fill (a rectangle's, oval's or polygon's interior, a text box's background). */
  readonly preenchido: boolean;
  /** Whether it is a callout: a text box with an arrow. */
  readonly chamada: boolean;
  /** For a text box, whether a border colour shows on it: false for a border of no width. */
  readonly borda: boolean;
}

const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function comentariosDoRelatorio(relatorio: unknown): ComentarioDoMotor[] {
  const r = (typeof relatorio === 'object' && relatorio !== null ? relatorio : {}) as Record<string, unknown>;
  const lista = Array.isArray(r['comentarios']) ? (r['comentarios'] as unknown[]) : [];
  return lista
    .filter((c): c is Record<string, unknown> => typeof c === 'object' && c !== null)
    .map((c) => ({
      pagina: numero(c['pagina']),
      indice: numero(c['indice']),
      tipo: String(c['tipo'] ?? ''),
      conteudo: String(c['conteudo'] ?? ''),
      autor: String(c['autor'] ?? ''),
      assunto: String(c['assunto'] ?? ''),
      travado: c['travado'] === true,
      responde: typeof c['responde'] === 'number' ? c['responde'] : null,
      icone: typeof c['icone'] === 'string' && (ICONES_DE_NOTA as readonly string[]).includes(c['icone']) ? c['icone'] : null,
      preenchido: c['preenchido'] === true,
      chamada: c['chamada'] === true,
      borda: c['borda'] !== false,
    }));
}

/** The list of the document's comments, read by the engine. */
export const LISTAR_COMENTARIOS: AcaoNativa = {
  operacao: 'comentarios',
  id: 'listar-comentarios',
  rotulo: 'ferr.comentar.listar',
  montar: (_v, c) => ({ opcoes: { nome: c.nome }, entradas: ['documento'] }),
};

/** An edit of one listed comment, named after the button that asks for it. */
export const editarComentario = (rotulo: string): AcaoNativa => ({ operacao: 'editar-comentarios', rotulo, montar: () => ({ erro: 'escolha o comentário' }) });

export type EdicaoDoComentario =
  | 'responder'
  | 'editar'
  | 'estilo'
  | 'redimensionar'
  | 'travar'
  | 'destravar'
  | 'excluir'
  | 'estado'
  | 'marcar'
  | 'apagar'
  | 'preenchimento'
  | 'sem-preenchimento'
  | 'cor-da-borda'
  | 'tamanho'
  | 'autor'
  | 'icone'
  | 'assunto'
  | 'seta'
  | 'redesenhar';

/**
 * The edits of a listed comment that take the next gesture on its page: a
 * resize its new box, an erasure the eraser's stroke, a callout's arrow
 * the point where the gesture ends.
 */
export type EdicaoPeloGesto = Extract<EdicaoDoComentario, 'redimensionar' | 'apagar' | 'seta'>;

/**
 * The kinds of comment each edit of the list is offered for, as the engine
 * takes them: a fill for rectangles, ovals, polygons and text boxes, and
 * taking it away for those that have one; a border colour and a size of
 * text for text boxes (typewriter text and callouts among them); the
 * eraser for drawings; an icon for notes; moving the arrow for callouts;
 * drawing again for the kinds the engine draws (REDESENHAVEIS). The other
 * edits are offered for every comment, and the engine says why when one
 * does not take them.
 */
export const TIPOS_DA_EDICAO: Readonly<Partial<Record<EdicaoDoComentario, ReadonlySet<string>>>> = {
  preenchimento: new Set(['Square', 'Circle', 'Polygon', 'FreeText']),
  'sem-preenchimento': new Set(['Square', 'Circle', 'Polygon', 'FreeText']),
  seta: new Set(['FreeText']),
  'cor-da-borda': new Set(['FreeText']),
  tamanho: new Set(['FreeText']),
  apagar: new Set(['Ink']),
  icone: new Set(['Text']),
  redesenhar: REDESENHAVEIS,
};

/**
 * Whether the list offers the edit for the comment. A reply is a note that
 * shows nothing of its own on the page: it is offered no icon, which the
 * engine would draw over the text it answers. What would show nothing is
 * not offered: a fill taken away from a comment that has none, a border
 * colour on a text box whose border has no width.
 */
export function oferece(tipo: EdicaoDoComentario, c: ComentarioDoMotor): boolean {
  const tipos = TIPOS_DA_EDICAO[tipo];
  if (tipo === 'icone' && c.responde !== null) return false;
  if (tipo === 'sem-preenchimento' && !c.preenchido) return false;
  if (tipo === 'cor-da-borda' && !c.borda) return false;
  if (tipo === 'seta' && !c.chamada) return false;
  return !tipos || tipos.has(c.tipo);
}

/** The review states a comment can be given, by their names in the request. */
export const ESTADOS_DE_REVISAO = ['nenhum', 'aceito', 'rejeitado', 'cancelado', 'concluido'] as const;

/** The readers of the form that the panel's catalogue checks its options with. */
export interface LeitoresDoFormulario {
  lerCor(v: Valor | undefined, chave?: string): string | RecusaDoFormulario;
  lerNumero(v: Valor | undefined, chave: string, padrao: number, min: number, max: number): number | RecusaDoFormulario;
  lerTexto(v: Valor | undefined): string | RecusaDoFormulario;
  recusou(x: unknown): x is RecusaDoFormulario;
}

/**
 * The tools' actions and the requests of the edits of a listed comment, over
 * the catalogue's readers (given, so that this file reads nothing of the
 * catalogue while the catalogue is being built from it).
 */
export function ferramentasDeComentar({ lerCor, lerNumero, lerTexto, recusou }: LeitoresDoFormulario) {
  /** Where the comment goes: the text selected in the viewer. */
  function lugar(c: ContextoDoPainel): { pagina: number; r: Retangulo } | RecusaDoFormulario {
    const s = c.selecao;
    if (!s) return { erro: 'selecione na página o texto onde o comentário vai ficar' };
    return { pagina: s.pagina, r: s.retangulo };
  }

  /** The refusal when there is neither a place shown on the page nor selected text. */
  const SEM_LUGAR: RecusaDoFormulario = { erro: 'clique ou arraste na página onde o comentário vai ficar, ou selecione o texto' };

  /** The font the form chose for the text the engine draws. */
  function fonte(v: Valores): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    const f = texto(v, 'fonte');
    if (f !== '' && f !== 'helvetica') out['fonte'] = f;
    if (v['negrito'] === true) out['negrito'] = true;
    if (v['italico'] === true) out['italico'] = true;
    return out;
  }

  /** A note, typed text or a mark where the person clicked or dragged. */
  function anotarNoLugar(especie: string, l: LugarNaPagina, v: Valores, c: ContextoDoPainel, visual: Record<string, unknown>): PedidoDaFerramenta | RecusaDoFormulario {
    const acao: Record<string, unknown> = { tipo: 'criar', pagina: l.pagina, especie, ...visual };
    const [x, y] = l.pontos[0];
    switch (especie) {
      case 'nota':
        acao['pontos'] = [[x, y]];
        return pedidoDeComentarios(acao, c);
      case 'anexo': {
        const anexo = Array.isArray(v['anexo']) ? (v['anexo'] as readonly { nome: string; bytes: Uint8Array }[])[0] : undefined;
        if (!anexo) return { erro: 'anexo: escolha o arquivo a anexar' };
        acao['pontos'] = [[x, y]];
        return pedidoDeComentarios(acao, c, anexo);
      }
      case 'texto-inserido':
        // The caret's point is where the click was.
        acao['retangulo'] = [x - 5, y - 10, x + 5, y];
        return pedidoDeComentarios(acao, c);
      case 'marca':
        acao['retangulo'] = [...caixaDoGesto(l, 16, 16)];
        return pedidoDeComentarios(acao, c);
      case 'modelo-3d': {
        const modelo = Array.isArray(v['modelo']) ? (v['modelo'] as readonly { nome: string; bytes: Uint8Array }[])[0] : undefined;
        if (!modelo) return { erro: 'modelo: escolha o arquivo do modelo 3D (U3D ou PRC)' };
        const modelo3d: Record<string, unknown> = { tipo: 'modelo-3d', pagina: l.pagina, retangulo: [...caixaDoGesto(l, 240, 180)] };
        if (typeof visual['conteudo'] === 'string') modelo3d['conteudo'] = visual['conteudo'];
        if (typeof visual['ativar'] === 'string') modelo3d['ativar'] = visual['ativar'];
        return pedidoDeComentarios(modelo3d, c, modelo);
      }
      default: {
        const tamanho = lerNumero(v['tamanho'], 'tamanho', 12, 1, 400);
        if (recusou(tamanho)) return tamanho;
        acao['tamanho'] = tamanho;
        Object.assign(acao, fonte(v));
        if (especie !== 'chamada') {
          acao['retangulo'] = [...caixaDoGesto(l, 150, tamanho * 1.6)];
          return pedidoDeComentarios(acao, c);
        }
        // A callout points where the drag began; its box is where it ended
        // (for a click, above and to the right, below near the page's top).
        const [inicio, fim] = pontas(l);
        const arrastou = Math.hypot(fim[0] - inicio[0], fim[1] - inicio[1]) >= 10;
        const caixa = arrastou ? [fim[0], fim[1], fim[0] + 150, fim[1] + 35] : y >= 60 ? [x + 20, y - 60, x + 170, y - 25] : [x + 20, y + 25, x + 170, y + 60];
        acao['retangulo'] = caixa;
        // The knee stands off the side of the box that faces the arrow's point.
        const [bx0, by0, bx1, by1] = caixa;
        const joelho = x < bx0 ? [bx0 - 10, (by0 + by1) / 2] : x > bx1 ? [bx1 + 10, (by0 + by1) / 2] : y < by0 ? [(bx0 + bx1) / 2, by0 - 10] : [(bx0 + bx1) / 2, by1 + 10];
        acao['pontos'] = [joelho, [x, y]];
        return pedidoDeComentarios(acao, c);
      }
    }
  }

  /** The look the person chose: colour (when asked), opacity, width, text and author. */
  function estilo(v: Valores, comLargura: boolean): Record<string, unknown> | RecusaDoFormulario {
    const out: Record<string, unknown> = {};
    if (v['corPropria'] === true) {
      const cor = lerCor(v['cor']);
      if (recusou(cor)) return cor;
      out['cor'] = cor;
    }
    const opacidade = lerNumero(v['opacidade'], 'opacidade', 1, 0, 1);
    if (recusou(opacidade)) return opacidade;
    if (opacidade !== 1) out['opacidade'] = opacidade;
    if (comLargura) {
      const largura = lerNumero(v['largura'], 'largura', 1, 0, 100);
      if (recusou(largura)) return largura;
      out['largura'] = largura;
    }
    const conteudo = lerTexto(v['conteudo']);
    if (recusou(conteudo)) return conteudo;
    if (conteudo !== '') out['conteudo'] = conteudo;
    const autor = lerTexto(v['autor']);
    if (recusou(autor)) return autor;
    if (autor.trim() !== '') out['autor'] = autor.trim();
    return out;
  }

  /**
   * Which mark, icon of a note or of an attached file, frame of a text box or arrow of a
   * callout the person chose; none when it is the engine's own default.
   */
  function escolhaDaEspecie(especie: string, v: Valores): Record<string, unknown> {
    const escolhida = (chave: string, campo: string, padrao: string) => (texto(v, campo) && texto(v, campo) !== padrao ? { [chave]: texto(v, campo) } : {});
    if (especie === 'marca') return escolhida('marca', 'marca', 'visto');
    if (especie === 'nota') return escolhida('icone', 'iconeDaNota', 'comentario');
    if (especie === 'anexo') return escolhida('icone', 'icone', 'alfinete');
    if (especie === 'caixa-de-texto') return escolhida('formaDaBorda', 'formaDaBorda', 'retangulo');
    if (especie === 'chamada') return escolhida('seta', 'pontaDaChamada', 'seta-aberta');
    if (especie === 'modelo-3d') return escolhida('ativar', 'ativar', 'clique');
    return {};
  }

  /** A text box's border as chosen: its width and colour, none while the width is 0. */
  function bordaDaCaixa(especie: string, v: Valores): Record<string, unknown> | RecusaDoFormulario {
    if (especie !== 'caixa-de-texto') return {};
    const largura = lerNumero(v['larguraDaBorda'], 'larguraDaBorda', 0, 0, 100);
    if (recusou(largura)) return largura;
    if (largura === 0) return {};
    const cor = lerCor(v['corDaBorda'] ?? '#000000', 'corDaBorda');
    if (recusou(cor)) return cor;
    return { largura, corDaBorda: cor };
  }

  function anotar(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const especie = texto(v, 'especie') || 'nota';
    if (!(ESPECIES_DE_ANOTAR as readonly string[]).includes(especie)) return { erro: `especie: ${json(especie)} não é uma espécie de comentário` };
    const estilado = estilo(v, false);
    if (recusou(estilado)) return estilado;
    const borda = bordaDaCaixa(especie, v);
    if (recusou(borda)) return borda;
    const visual = { ...estilado, ...escolhaDaEspecie(especie, v), ...borda };
    if (c.lugar && c.lugar.pontos.length > 0 && !SOBRE_O_TEXTO.includes(especie)) return anotarNoLugar(especie, c.lugar, v, c, visual);
    if (!c.selecao && !SOBRE_O_TEXTO.includes(especie)) return SEM_LUGAR;
    const onde = lugar(c);
    if (recusou(onde)) return onde;
    const [x0, y0, x1, y1] = onde.r;
    const acao: Record<string, unknown> = { tipo: 'criar', pagina: onde.pagina, especie, ...visual };
    if (especie === 'nota') acao['pontos'] = [[x1, y0]];
    else if (especie === 'texto-inserido') acao['retangulo'] = [x1 - 5, y1 - 10, x1 + 5, y1];
    else if (especie === 'marca') acao['retangulo'] = [x0 - (y1 - y0) - 2, y0, x0 - 2, y1];
    else if (especie === 'modelo-3d') {
      // A U3D or PRC model in a frame from the selection's start, with the poster the engine draws.
      const modelo = Array.isArray(v['modelo']) ? (v['modelo'] as readonly { nome: string; bytes: Uint8Array }[])[0] : undefined;
      if (!modelo) return { erro: 'modelo: escolha o arquivo do modelo 3D (U3D ou PRC)' };
      const modelo3d: Record<string, unknown> = { tipo: 'modelo-3d', pagina: onde.pagina, retangulo: [x0, y0, x0 + 240, y0 + 180] };
      if (typeof visual['conteudo'] === 'string') modelo3d['conteudo'] = visual['conteudo'];
      if (typeof visual['ativar'] === 'string') modelo3d['ativar'] = visual['ativar'];
      return pedidoDeComentarios(modelo3d, c, modelo);
    } else if (especie === 'anexo') {
      const anexo = Array.isArray(v['anexo']) ? (v['anexo'] as readonly { nome: string; bytes: Uint8Array }[])[0] : undefined;
      if (!anexo) return { erro: 'anexo: escolha o arquivo a anexar' };
      acao['pontos'] = [[x1 + 2, y0]];
      return pedidoDeComentarios(acao, c, anexo);
    } else if (especie === 'chamada') {
      // The box above the text (below it at the top of the page), its arrow pointing at the text's start.
      const acima = y0 >= 60;
      const caixa = acima ? [x0 + 20, y0 - 60, x0 + 170, y0 - 25] : [x0 + 20, y1 + 25, x0 + 170, y1 + 60];
      acao['retangulo'] = caixa;
      acao['pontos'] = acima ? [[x0 + 10, y0 - 15], [x0 + 2, y0]] : [[x0 + 10, y1 + 15], [x0 + 2, y1]];
      const tamanho = lerNumero(v['tamanho'], 'tamanho', 12, 1, 400);
      if (recusou(tamanho)) return tamanho;
      acao['tamanho'] = tamanho;
      Object.assign(acao, fonte(v));
    }
    else if (especie === 'caixa-de-texto' || especie === 'maquina-de-escrever') {
      const tamanho = lerNumero(v['tamanho'], 'tamanho', 12, 1, 400);
      if (recusou(tamanho)) return tamanho;
      acao['tamanho'] = tamanho;
      Object.assign(acao, fonte(v));
      // The box starts at the selection and is wide enough for a line of text.
      acao['retangulo'] = [x0, y0, Math.max(x1, x0 + 150), Math.max(y1, y0 + tamanho * 1.6)];
    } else acao['retangulos'] = [[x0, y0, x1, y1]];
    return pedidoDeComentarios(acao, c);
  }

  /** The measurement's scale: so many points on paper are so much in the real unit. */
  function escala(v: Valores): Record<string, unknown> | RecusaDoFormulario {
    const papel = lerNumero(v['papel'], 'papel', 72, 0.000001, 1e6);
    if (recusou(papel)) return papel;
    const real = lerNumero(v['real'], 'real', 1, 1e-9, 1e9);
    if (recusou(real)) return real;
    const unidade = texto(v, 'unidade').trim() || 'in';
    if ([...unidade].length > 20) return { erro: 'escala.unidade: o nome da unidade, como "m" ou "cm"' };
    return { papel, real, unidade };
  }

  /** The two ends of a line as chosen; an arrow ends in an open arrowhead. */
  function pontasDa(especie: string, v: Valores): [string, string] {
    if (especie === 'seta') return ['nenhuma', 'seta-aberta'];
    return [texto(v, 'pontaInicial') || 'nenhuma', texto(v, 'pontaFinal') || 'nenhuma'];
  }

  /** The ends of connected lines, when either was chosen: with none, the engine leaves both plain. */
  function pontasLigadas(v: Valores): Record<string, unknown> {
    const pontas = pontasDa('linhas-ligadas', v);
    return pontas.every((p) => p === 'nenhuma') ? {} : { pontas };
  }

  /** A shape or a measurement drawn on the page: dragged, stroked, or its corners clicked. */
  function formaNoLugar(especie: string, l: LugarNaPagina, v: Valores, c: ContextoDoPainel, visual: Record<string, unknown>): PedidoDaFerramenta | RecusaDoFormulario {
    const base: Record<string, unknown> = { pagina: l.pagina, ...visual };
    const [inicio, fim] = pontas(l);
    const linha = () => (juntos(inicio, fim) ? null : [[...inicio], [...fim]]);
    switch (especie) {
      case 'retangulo':
      case 'oval':
        return pedidoDeComentarios({ tipo: 'criar', especie, retangulo: [...caixaDoGesto(l, 72, 48)], ...base }, c);
      case 'linha':
      case 'seta': {
        const pontos = linha();
        if (!pontos) return { erro: 'pontos: arraste na página de uma ponta à outra da linha' };
        return pedidoDeComentarios({ tipo: 'criar', especie: 'linha', pontos, pontas: pontasDa(especie, v), ...base }, c);
      }
      case 'poligono':
      case 'nuvem':
        if (l.pontos.length < 3) return { erro: 'pontos: clique nos cantos da forma, pelo menos 3, e dê um clique duplo no último' };
        return pedidoDeComentarios({ tipo: 'criar', especie: 'poligono', pontos: lista(l.pontos), nuvem: especie === 'nuvem', ...base }, c);
      case 'linhas-ligadas':
        if (l.pontos.length < 2) return { erro: 'pontos: clique nos pontos das linhas, pelo menos 2, e dê um clique duplo no último' };
        return pedidoDeComentarios({ tipo: 'criar', especie, pontos: lista(l.pontos), ...pontasLigadas(v), ...base }, c);
      case 'lapis':
        return pedidoDeComentarios({ tipo: 'criar', especie, tracos: [lista(l.pontos)], ...base }, c);
      case 'marca-texto':
        // A highlighter's stroke is as wide as a line of text.
        return pedidoDeComentarios({ tipo: 'criar', especie, tracos: [lista(l.pontos)], ...base, largura: Math.max(Number(base['largura'] ?? 1), 12) }, c);
      default: {
        const e = escala(v);
        if (recusou(e)) return e;
        if (especie === 'distancia') {
          const pontos = linha();
          if (!pontos) return { erro: 'pontos: arraste na página de uma ponta à outra da medida' };
          return pedidoDeComentarios({ tipo: 'medida', medida: especie, pontos, escala: e, ...base }, c);
        }
        if (especie === 'perimetro' && l.pontos.length < 2) return { erro: 'pontos: clique nos pontos do perímetro, pelo menos 2, e dê um clique duplo no último' };
        if (especie === 'area' && l.pontos.length < 3) return { erro: 'pontos: clique nos cantos da área, pelo menos 3, e dê um clique duplo no último' };
        return pedidoDeComentarios({ tipo: 'medida', medida: especie, pontos: lista(l.pontos), escala: e, ...base }, c);
      }
    }
  }

  function formas(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const especie = texto(v, 'especie') || 'retangulo';
    if (!(ESPECIES_DE_FORMAS as readonly string[]).includes(especie)) return { erro: `especie: ${json(especie)} não é uma forma` };
    const visual = estilo(v, true);
    if (recusou(visual)) return visual;
    if (v['preencher'] === true && ['retangulo', 'oval', 'poligono', 'nuvem', 'area'].includes(especie)) {
      const preenchimento = lerCor(v['preenchimento'], 'preenchimento');
      if (recusou(preenchimento)) return preenchimento;
      visual['preenchimento'] = preenchimento;
    }
    if (c.lugar && c.lugar.pontos.length > 0) return formaNoLugar(especie, c.lugar, v, c, visual);
    if (!c.selecao) return SEM_LUGAR;
    const onde = lugar(c);
    if (recusou(onde)) return onde;
    const [x0, y0, x1, y1] = onde.r;
    const cantos = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
    const base: Record<string, unknown> = { pagina: onde.pagina, ...visual };
    switch (especie) {
      case 'retangulo':
      case 'oval':
        return pedidoDeComentarios({ tipo: 'criar', especie, retangulo: [x0, y0, x1, y1], ...base }, c);
      case 'linha':
      case 'seta':
        return pedidoDeComentarios({ tipo: 'criar', especie: 'linha', pontos: [[x0, y1], [x1, y1]], pontas: pontasDa(especie, v), ...base }, c);
      case 'poligono':
      case 'nuvem':
        return pedidoDeComentarios({ tipo: 'criar', especie: 'poligono', pontos: cantos, nuvem: especie === 'nuvem', ...base }, c);
      case 'linhas-ligadas':
        return pedidoDeComentarios({ tipo: 'criar', especie, pontos: [[x0, y1], [(x0 + x1) / 2, y0], [x1, y1]], ...pontasLigadas(v), ...base }, c);
      case 'lapis':
        return pedidoDeComentarios({ tipo: 'criar', especie, tracos: [[[x0, y1 + 2], [(x0 + x1) / 2, y1 + 5], [x1, y1 + 2]]], ...base }, c);
      case 'marca-texto':
        // A stroke as tall as the text, along it.
        return pedidoDeComentarios({ tipo: 'criar', especie, tracos: [[[x0, (y0 + y1) / 2], [x1, (y0 + y1) / 2]]], ...base, largura: Math.max(Number(base['largura'] ?? 1), y1 - y0) }, c);
      default: {
        const e = escala(v);
        if (recusou(e)) return e;
        const pontos = especie === 'distancia' ? [[x0, y1], [x1, y1]] : cantos;
        return pedidoDeComentarios({ tipo: 'medida', medida: especie, pontos, escala: e, ...base }, c);
      }
    }
  }

  function carimbo(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const l = c.lugar && c.lugar.pontos.length > 0 ? c.lugar : null;
    if (!l && !c.selecao) return SEM_LUGAR;
    const onde = l ? { pagina: l.pagina, r: caixaDoGesto(l, 0, 0) } : lugar(c);
    if (recusou(onde)) return onde;
    const [x0, y0, x1, y1] = onde.r;
    const assinadoPor = lerTexto(v['assinadoPor']);
    if (recusou(assinadoPor)) return assinadoPor;
    const autor = lerTexto(v['autor']);
    if (recusou(autor)) return autor;
    const extra: Record<string, unknown> = {};
    if (assinadoPor.trim() !== '') extra['assinadoPor'] = assinadoPor.trim();
    if (autor.trim() !== '') extra['autor'] = autor.trim();
    const imagem = Array.isArray(v['imagem']) ? (v['imagem'] as readonly { nome: string; bytes: Uint8Array }[])[0] : undefined;
    // A picture of the person's, at its own proportions, centred on the selection.
    if (imagem) {
      // A box dragged on the page holds the picture; a click centres it there.
      if (l && x1 - x0 >= 2 && y1 - y0 >= 2) return pedidoDeComentarios({ tipo: 'carimbo-de-imagem', pagina: onde.pagina, retangulo: [x0, y0, x1, y1], nome: imagem.nome, ...extra }, c, imagem);
      const meio = [(x0 + x1) / 2, (y0 + y1) / 2];
      return pedidoDeComentarios({ tipo: 'carimbo-de-imagem', pagina: onde.pagina, pontos: [meio], nome: imagem.nome, ...extra }, c, imagem);
    }
    const nome = texto(v, 'carimbo') || 'Approved';
    if (!(CARIMBOS as readonly string[]).includes(nome)) return { erro: `carimbo: ${json(nome)} não é um carimbo do conjunto` };
    // A dragged box is the stamp's; a click puts the stamp's usual size there.
    if (l) return pedidoDeComentarios({ tipo: 'criar', pagina: onde.pagina, especie: 'carimbo', carimbo: nome, retangulo: [...caixaDoGesto(l, 108, 30)], ...extra }, c);
    // The stamp's usual proportions from the selection's left.
    const altura = Math.max(y1 - y0, 30);
    return pedidoDeComentarios({ tipo: 'criar', pagina: onde.pagina, especie: 'carimbo', carimbo: nome, retangulo: [x0, y0, x0 + altura * 3.6, y0 + altura], ...extra }, c);
  }

  /**
   * The request of an edit of a listed comment: an answer or a new text takes
   * the form's text (and an answer its author), a restyle the form's colour
   * and opacity, a resize the box dragged on the comment's page, or else the
   * selected text's rectangle there; an erasure the eraser's stroke drawn on
   * the drawing's page; a new author the form's; a checkmark, a fill, a
   * border colour, a size or a note's icon the value chosen in the
   * comment's own control.
   */
  function pedidoNoComentario(tipo: EdicaoDoComentario, alvo: ComentarioDoMotor, v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const acao: Record<string, unknown> = { tipo, pagina: alvo.pagina, indice: alvo.indice };
    if (tipo === 'editar') {
      const conteudo = lerTexto(v['conteudo']);
      if (recusou(conteudo)) return conteudo;
      acao['conteudo'] = conteudo;
    } else if (tipo === 'estilo') {
      const visual = estilo(v, false);
      if (recusou(visual)) return visual;
      if (visual['cor'] === undefined && visual['opacidade'] === undefined) return { erro: 'cor: escolha a cor ou a opacidade do comentário' };
      for (const k of ['cor', 'opacidade']) if (visual[k] !== undefined) acao[k] = visual[k];
    } else if (tipo === 'redimensionar' && c.lugar && c.lugar.pontos.length > 0) {
      // The new box dragged on the comment's page.
      if (c.lugar.pagina !== alvo.pagina) return { erro: `retangulo: arraste na página ${alvo.pagina}, a do comentário` };
      const caixa = caixaDoGesto(c.lugar, 0, 0);
      if (caixa[2] - caixa[0] < 2 || caixa[3] - caixa[1] < 2) return { erro: 'retangulo: arraste na página o novo retângulo do comentário' };
      acao['retangulo'] = [...caixa];
    } else if (tipo === 'redimensionar') {
      const onde = lugar(c);
      if (recusou(onde)) return onde;
      if (onde.pagina !== alvo.pagina) return { erro: `retangulo: selecione o texto na página ${alvo.pagina}, a do comentário` };
      acao['retangulo'] = [...onde.r];
    } else if (tipo === 'estado') {
      // The state chosen, set in the name of the form's author.
      const estado = texto(v, 'estado');
      if (!(ESTADOS_DE_REVISAO as readonly string[]).includes(estado)) return { erro: `estado: ${json(estado)} (nenhum, aceito, rejeitado, cancelado ou concluido)` };
      acao['estado'] = estado;
      const autor = lerTexto(v['autor']);
      if (recusou(autor)) return autor;
      if (autor.trim() !== '') acao['autor'] = autor.trim();
    } else if (tipo === 'marcar') {
      // Marked or unmarked with a tick, in the name of the form's author.
      const marcado = texto(v, 'marcado');
      if (marcado !== 'sim' && marcado !== 'nao') return { erro: `marcado: ${json(marcado)} (sim ou nao)` };
      acao['marcado'] = marcado === 'sim';
      const autor = lerTexto(v['autor']);
      if (recusou(autor)) return autor;
      if (autor.trim() !== '') acao['autor'] = autor.trim();
    } else if (tipo === 'apagar') {
      // The eraser's stroke, drawn on the drawing's page.
      const l = c.lugar;
      if (!l || l.pontos.length === 0) return { erro: 'pontos: passe a borracha na página sobre o desenho' };
      if (l.pagina !== alvo.pagina) return { erro: `pontos: passe a borracha na página ${alvo.pagina}, a do desenho` };
      acao['pontos'] = lista(l.pontos);
    } else if (tipo === 'sem-preenchimento') {
      acao['tipo'] = 'preenchimento';
      acao['preenchimento'] = null;
    } else if (tipo === 'seta') {
      // The callout's arrow points where the gesture on its page ends; its knee stays.
      const l = c.lugar;
      if (!l || l.pontos.length === 0) return { erro: 'pontos: clique na página onde a seta vai apontar' };
      if (l.pagina !== alvo.pagina) return { erro: `pontos: clique na página ${alvo.pagina}, a da chamada` };
      acao['tipo'] = 'remodelar';
      acao['pontos'] = [[...l.pontos[l.pontos.length - 1]]];
    } else if (tipo === 'assunto') {
      // The engine's change of author takes the subject alone.
      const assunto = lerTexto(v['assunto']);
      if (recusou(assunto)) return assunto;
      acao['tipo'] = 'autor';
      acao['assunto'] = assunto.trim();
    } else if (tipo === 'preenchimento' || tipo === 'cor-da-borda') {
      const chave = tipo === 'preenchimento' ? 'preenchimento' : 'corDaBorda';
      const cor = lerCor(v[chave], chave);
      if (recusou(cor)) return cor;
      acao[chave] = cor;
    } else if (tipo === 'tamanho') {
      if (v['tamanho'] === undefined || v['tamanho'] === '') return { erro: 'tamanho: o tamanho da letra em pontos de 1 a 400' };
      const tamanho = lerNumero(v['tamanho'], 'tamanho', 12, 1, 400);
      if (recusou(tamanho)) return tamanho;
      acao['tamanho'] = tamanho;
    } else if (tipo === 'autor') {
      // The comment's author becomes the form's.
      const autor = lerTexto(v['autor']);
      if (recusou(autor)) return autor;
      if (autor.trim() === '') return { erro: 'autor: escreva acima o novo autor do comentário' };
      acao['autor'] = autor.trim();
    } else if (tipo === 'icone') {
      // The engine's change of author takes a note's icon alone: the
      // author written above stays out of it.
      const icone = texto(v, 'icone');
      if (!(ICONES_DE_NOTA as readonly string[]).includes(icone)) return { erro: `icone: ${json(icone)} (${ICONES_DE_NOTA.join(', ')})` };
      acao['tipo'] = 'autor';
      acao['icone'] = icone;
    } else if (tipo === 'responder') {
      const conteudo = lerTexto(v['conteudo']);
      if (recusou(conteudo)) return conteudo;
      if (conteudo.trim() === '') return { erro: 'conteudo: o texto da resposta' };
      acao['conteudo'] = conteudo;
      const autor = lerTexto(v['autor']);
      if (recusou(autor)) return autor;
      if (autor.trim() !== '') acao['autor'] = autor.trim();
    }
    return pedidoDeComentarios(acao, c);
  }


  const ANOTAR: AcaoNativa = { operacao: 'editar-comentarios', id: 'anotar', rotulo: 'ferramenta.anotar', montar: anotar };
  const FORMAS: AcaoNativa = { operacao: 'editar-comentarios', id: 'formas', rotulo: 'ferramenta.formas', montar: formas };
  const CARIMBO: AcaoNativa = { operacao: 'editar-comentarios', id: 'carimbo', rotulo: 'ferramenta.carimbo', montar: carimbo };

  /**
   * The scale of the form given to a page, which a reader's own measuring there then takes: the
   * whole page asked for, or only the area of the text selected on a page, under the name written
   * for it.
   */
  function escalaDaPagina(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    if (!(MEDIDAS as readonly string[]).includes(texto(v, 'especie'))) return { erro: 'especie: escolha uma medida (distância, perímetro ou área) para dar a escala' };
    const e = escala(v);
    if (recusou(e)) return e;
    const nome = lerTexto(v['nomeDaEscala']);
    if (recusou(nome)) return nome;
    const comNome = nome.trim() !== '' ? { nome: nome.trim() } : {};
    if (v['escalaNaArea'] === true) {
      const area = areaDaEscala(c);
      if (recusou(area)) return area;
      return pedidoDeComentarios({ tipo: 'escala', pagina: area.pagina, retangulo: [...area.r], escala: e, ...comNome }, c);
    }
    const pagina = Number(v['paginaDaEscala'] ?? 1);
    if (!Number.isInteger(pagina) || pagina < 1 || pagina > c.paginas) return { erro: `paginaDaEscala: o número da página, de 1 a ${c.paginas}` };
    return pedidoDeComentarios({ tipo: 'escala', pagina, escala: e, ...comNome }, c);
  }

  /** The area a page's scale covers: the selected text's, on its page. */
  function areaDaEscala(c: ContextoDoPainel): { pagina: number; r: Retangulo } | RecusaDoFormulario {
    if (!c.selecao) return { erro: 'retangulo: selecione na página o texto da área que recebe a escala' };
    return { pagina: c.selecao.pagina, r: c.selecao.retangulo };
  }
  const ESCALA_DA_PAGINA: AcaoNativa = { operacao: 'editar-comentarios', id: 'escala-da-pagina', rotulo: 'ferr.comentar.escalaDaPagina', montar: escalaDaPagina };
  return { ANOTAR, FORMAS, CARIMBO, ESCALA_DA_PAGINA, pedidoNoComentario };
}
