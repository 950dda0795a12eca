// The comment tools of the editor's panel ("Anotar", "Formas", "Carimbo"):
// forms of the engine's editar-comentarios, the comment placed over the text
// selected in the viewer, made by the engine with its own appearance so that
// every reader draws what the page shows. The options are checked here with
// the engine's rules and texts.

import type { AcaoNativa, Campo, ContextoDoPainel, PedidoDaFerramenta, RecusaDoFormulario, Valor, Valores } from './catalogo-de-ferramentas';
import { CARIMBOS } from './dicionario-dos-comentarios';

/** The kinds of the Anotar tool: notes, text marks and typed text. */
export const ESPECIES_DE_ANOTAR = ['nota', 'realce', 'sublinhado', 'tachado', 'ondulado', 'caixa-de-texto', 'maquina-de-escrever', 'chamada', 'texto-inserido', 'marca', 'anexo', 'modelo-3d'] as const;
/** The kinds of the Formas tool: shapes and measurements. */
export const ESPECIES_DE_FORMAS = ['retangulo', 'oval', 'linha', 'seta', 'poligono', 'nuvem', 'linhas-ligadas', 'lapis', 'marca-texto', 'distancia', 'area'] as const;
type Retangulo = readonly [number, number, number, number];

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

export const CAMPOS_DE_ANOTAR: readonly Campo[] = [
  { tipo: 'escolha', id: 'especie', rotulo: 'ferr.comentar.especie', padrao: 'nota', opcoes: ESPECIES_DE_ANOTAR.map((e) => [e, 'ferr.comentar.especie.' + e] as const) },
  CONTEUDO,
  { tipo: 'numero', id: 'tamanho', rotulo: 'ferr.comentar.tamanho', padrao: 12, min: 1, max: 400, quando: (v) => ['caixa-de-texto', 'maquina-de-escrever', 'chamada'].includes(String(v['especie'])) },
  { tipo: 'arquivo', id: 'anexo', rotulo: 'ferr.comentar.anexo', aceitar: '*/*', quando: (v) => v['especie'] === 'anexo' },
  { tipo: 'arquivo', id: 'modelo', rotulo: 'ferr.comentar.modelo', aceitar: '.u3d,.prc,model/u3d,model/prc', quando: (v) => v['especie'] === 'modelo-3d' },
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
  OPACIDADE,
  { tipo: 'numero', id: 'papel', rotulo: 'ferr.comentar.papel', padrao: 72, min: 0.000001, max: 1e6, quando: deFormas('distancia', 'area') },
  { tipo: 'numero', id: 'real', rotulo: 'ferr.comentar.real', padrao: 1, min: 1e-9, max: 1e9, quando: deFormas('distancia', 'area') },
  { tipo: 'texto', id: 'unidade', rotulo: 'ferr.comentar.unidade', padrao: 'in', quando: deFormas('distancia', 'area') },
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
  readonly travado: boolean;
  /** The place on its page of the comment it answers. */
  readonly responde: number | null;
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
      travado: c['travado'] === true,
      responde: typeof c['responde'] === 'number' ? c['responde'] : null,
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

export type EdicaoDoComentario = 'responder' | 'editar' | 'estilo' | 'redimensionar' | 'travar' | 'destravar' | 'excluir';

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

  function anotar(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const especie = texto(v, 'especie') || 'nota';
    if (!(ESPECIES_DE_ANOTAR as readonly string[]).includes(especie)) return { erro: `especie: ${json(especie)} não é uma espécie de comentário` };
    const onde = lugar(c);
    if (recusou(onde)) return onde;
    const visual = estilo(v, false);
    if (recusou(visual)) return visual;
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
    }
    else if (especie === 'caixa-de-texto' || especie === 'maquina-de-escrever') {
      const tamanho = lerNumero(v['tamanho'], 'tamanho', 12, 1, 400);
      if (recusou(tamanho)) return tamanho;
      acao['tamanho'] = tamanho;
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

  function formas(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
    const especie = texto(v, 'especie') || 'retangulo';
    if (!(ESPECIES_DE_FORMAS as readonly string[]).includes(especie)) return { erro: `especie: ${json(especie)} não é uma forma` };
    const onde = lugar(c);
    if (recusou(onde)) return onde;
    const visual = estilo(v, true);
    if (recusou(visual)) return visual;
    if (v['preencher'] === true && ['retangulo', 'oval', 'poligono', 'nuvem', 'area'].includes(especie)) {
      const preenchimento = lerCor(v['preenchimento'], 'preenchimento');
      if (recusou(preenchimento)) return preenchimento;
      visual['preenchimento'] = preenchimento;
    }
    const [x0, y0, x1, y1] = onde.r;
    const cantos = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
    const base: Record<string, unknown> = { pagina: onde.pagina, ...visual };
    switch (especie) {
      case 'retangulo':
      case 'oval':
        return pedidoDeComentarios({ tipo: 'criar', especie, retangulo: [x0, y0, x1, y1], ...base }, c);
      case 'linha':
      case 'seta':
        return pedidoDeComentarios({ tipo: 'criar', especie: 'linha', pontos: [[x0, y1], [x1, y1]], pontas: ['nenhuma', especie === 'seta' ? 'seta-aberta' : 'nenhuma'], ...base }, c);
      case 'poligono':
      case 'nuvem':
        return pedidoDeComentarios({ tipo: 'criar', especie: 'poligono', pontos: cantos, nuvem: especie === 'nuvem', ...base }, c);
      case 'linhas-ligadas':
        return pedidoDeComentarios({ tipo: 'criar', especie, pontos: [[x0, y1], [(x0 + x1) / 2, y0], [x1, y1]], ...base }, c);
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
    const onde = lugar(c);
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
      const meio = [(x0 + x1) / 2, (y0 + y1) / 2];
      return pedidoDeComentarios({ tipo: 'carimbo-de-imagem', pagina: onde.pagina, pontos: [meio], nome: imagem.nome, ...extra }, c, imagem);
    }
    const nome = texto(v, 'carimbo') || 'Approved';
    if (!(CARIMBOS as readonly string[]).includes(nome)) return { erro: `carimbo: ${json(nome)} não é um carimbo do conjunto` };
    // The stamp's usual proportions from the selection's left.
    const altura = Math.max(y1 - y0, 30);
    return pedidoDeComentarios({ tipo: 'criar', pagina: onde.pagina, especie: 'carimbo', carimbo: nome, retangulo: [x0, y0, x0 + altura * 3.6, y0 + altura], ...extra }, c);
  }

  /**
   * The request of an edit of a listed comment: an answer or a new text takes
   * the form's text (and an answer its author), a restyle the form's colour
   * and opacity, a resize the selected text's rectangle on the comment's page.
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
    } else if (tipo === 'redimensionar') {
      const onde = lugar(c);
      if (recusou(onde)) return onde;
      if (onde.pagina !== alvo.pagina) return { erro: `retangulo: selecione o texto na página ${alvo.pagina}, a do comentário` };
      acao['retangulo'] = [...onde.r];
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
  return { ANOTAR, FORMAS, CARIMBO, pedidoNoComentario };
}
