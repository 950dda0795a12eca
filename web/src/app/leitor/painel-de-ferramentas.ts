import { Component, ElementRef, computed, effect, input, signal, untracked, viewChild } from '@angular/core';

import { Icone } from '../comum/icones/icone';
import { Idioma } from '../idioma/idiomas';
import { traduzirDoServidor } from '../idioma/servidor';
import { tradutor } from '../idioma/tradutor';
import {
  AcaoNativa,
  ArquivoDaFerramenta,
  Campo,
  ContextoDoPainel,
  FERRAMENTAS_DO_PAINEL,
  FORMATOS,
  FerramentaDoPainel,
  GRUPOS,
  Grupo,
  Ocorrencia,
  PedidoDaFerramenta,
  Valor,
  Valores,
  destinoDoLink,
  letraDaEscolha,
  editarLinks,
  marcarAcessibilidade,
  molduraDoLink,
  ocorrencias,
  pedidoDeLinks,
  pedidoDeMarcas,
  pedidoNoComentario,
  recusou,
  valoresIniciais,
} from './catalogo-de-ferramentas';
import { ESCOPOS, LinkDaLista, MarcaDaLista, TIPOS_DE_TEXTO, linksDoRelatorio, propriedadesDaMarca, marcasDoRelatorio, problemasDoRelatorio, vizinhas } from './ferramentas-do-motor';
import {
  ComentarioDoMotor,
  ESTADOS_DE_REVISAO,
  EdicaoDoComentario,
  EdicaoPeloGesto,
  ICONES_DE_NOTA,
  comentariosDoRelatorio,
  editarComentario,
  gestoDaFerramenta,
  oferece,
  rastroDaFerramenta,
} from './comentarios-do-motor';
import type { Gesto, LugarNaPagina, Rastro } from './comentarios-no-lugar';
import { ComentarioDaLista } from './comentarios';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';
import { EditorDeEscaneado, ExecutorDoEscaneado } from './editor-de-escaneado';
import { FonteReconhecida } from './assinaturas';
import { DICIONARIO_DA_PRIVACIDADE, LinhaDoRelatorio, linhasDaPrivacidade } from './privacidade';
import { RelatorioDoPdfa, relatorioDoPdfa } from './pdfa';
import { CampoDaLista, camposDoRelatorio, excluirDaLista, lugarNaTabulacao, valoresDepoisDaEdicao, valoresDoCampo } from './formulario';
import { ObjetosDaPagina, objetosDoRelatorio } from './dicionario-dos-objetos';
import { ObjetosDaPaginaLista } from './objetos-da-pagina';

/** What the panel asks of the page that hosts it. */
export interface ExecutorDoPainel {
  contexto(): ContextoDoPainel;
  /**
   * Runs a native request; answers its report, or undefined when it was
   * refused or cancelled (the page said why). `calado`: a list read again
   * after a change, whose words would hide what the change did.
   */
  executar(acao: AcaoNativa, pedido: PedidoDaFerramenta, rotulo: string, calado?: boolean): Promise<unknown>;
  /** A request whose answer is new documents, which the person saves apart; the document shown stays. */
  executarPartes(acao: AcaoNativa, pedido: PedidoDaFerramenta, rotulo: string): Promise<unknown>;
  /** A change of the document's passwords, sent as the document stands. */
  executarProtecao(acao: AcaoNativa, pedido: PedidoDaFerramenta, rotulo: string): Promise<unknown>;
  exportar(formato: string, rotulo: string): Promise<void>;
  /** A refusal of the form, in the page's message. */
  recusar(texto: string): void;
  enviar(): void;
  /** A command of the viewer (zoom, rotate, find, print). */
  comando(id: string): void;
  /** The comments of the document shown. */
  comentarios(): readonly ComentarioDaLista[];
  /** Listens on the pages for a place shown by the gesture, each told to `terminou`; null stops. */
  lugar?(gesto: Gesto | null, terminou: (l: LugarNaPagina) => void, rastro?: Rastro, perdeu?: () => void): void;
  /** Shows or hides the pages in a grid for organising. */
  organizar(aberto: boolean): void;
  /** Shows a page's text blocks (the report of `blocos-de-texto`) over it for rewriting, or, with null, stops. */
  editarTexto(relatorio: unknown): void;
  /**
   * Rebuilds the typeface of a page (from 1) from its picture and lines and
   * loads the faces built into the page's fonts; answers their family names,
   * or undefined when it was refused (the page said why).
   */
  fonteDoDocumento(pagina: number, rotulo: string): Promise<FonteCarregada | undefined>;
  /** The catalogue families the engine names for the fonts of a page (from 1); undefined when refused (the page said why). */
  reconhecerFontes(pagina: number, rotulo: string): Promise<readonly FonteReconhecida[] | undefined>;
  /** The scanned-page editor's reading and painting. */
  readonly escaneado: ExecutorDoEscaneado;
  /**
   * Asked before the tool open gives way while its form holds lines
   * rewritten and not applied (the scanned-page editor's): answers whether
   * it may, once the person applied or dropped them.
   */
  deixarFerramenta(): Promise<boolean>;
  /** A picture of a page (from 0) of the document shown, about this wide, or null. */
  miniatura(pagina: number, largura: number): Promise<Blob | null>;
}

/** The faces of a rebuilt typeface, loaded as web fonts under these family names. */
export interface FonteCarregada {
  readonly comum: string | null;
  readonly negrito: string | null;
}

/** The sample line is drawn this many pixels per em. */
const EM_DA_AMOSTRA = 32;

/** The tags of the accessibility report the panel lists, each with its controls. */
const MARCAS_MOSTRADAS = 300;

/** The bar over the tools: the viewer's own commands, by icon. */
export const BARRA: readonly (readonly [string, string])[] = [
  ['zoom-menos', 'zoom:out'],
  ['zoom-mais', 'zoom:in'],
  ['ajustar-largura', 'zoom:fit-width'],
  ['ajustar-pagina', 'zoom:fit-page'],
  ['girar-anti', 'rotate:counter-clockwise'],
  ['girar', 'rotate:clockwise'],
  ['buscar', 'panel:toggle-search'],
  // The page in view, as the organiser does it (a version each).
  ['duplicar', 'pagina:duplicar'],
  ['excluir', 'pagina:excluir'],
  ['imprimir', 'document:print'],
];

/**
 * The editor's tools: a list by group, then the chosen tool's form. The
 * page runs the request; while it runs every tool here is disabled.
 */
@Component({
  selector: 'tv-painel-de-ferramentas',
  template: `
    <aside class="tv-ferramentas" data-testid="ferramentas" [attr.aria-label]="t('painel.titulo')">
      <div class="tv-ferramentas-barra" role="toolbar">
        @for (b of barra; track b[0]) {
          <button type="button" class="tv-ferramentas-icone" (click)="executor().comando(b[1])" [disabled]="ocupado()" [title]="t('barra.' + b[0])" [attr.aria-label]="t('barra.' + b[0])" [attr.data-testid]="'barra-' + b[0]">
            <tv-icone [nome]="b[0]" [tamanho]="16" />
          </button>
        }
      </div>
      @if (escolhida(); as f) {
        <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="fechar()" [disabled]="ocupado()" data-testid="ferramenta-voltar">{{ t('painel.voltar') }}</button>
        <h2 class="tv-ferramentas-titulo"><tv-icone [nome]="f.icone ?? f.id" [tamanho]="18" />{{ t('ferramenta.' + f.id) }}</h2>
        @switch (f.servico.tipo) {
          @case ('indisponivel') {
            <p class="tv-ferramentas-nota" data-testid="ferramenta-indisponivel">{{ t('painel.indisponivel', { ferramenta: t('ferramenta.' + f.id) }) }}</p>
          }
          @case ('pagina') {
            @if (comandoDe(f) === 'enviar') {
              <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="executor().enviar()" [disabled]="ocupado()">{{ t('ferramenta.enviar-assinatura') }}</button>
            } @else if (comandoDe(f) === 'escaneado') {
              <tv-editor-de-escaneado [executor]="executor().escaneado" [ocupado]="ocupado()" />
            } @else if (comandoDe(f) === 'organizar') {
              <p class="tv-ferramentas-nota" data-testid="ferramenta-organizar">{{ t('painel.organizar') }}</p>
            } @else {
              <p class="tv-ferramentas-nota">{{ t(comandoDe(f) === 'comentarios' ? 'painel.comentarios' : 'painel.preencher') }}</p>
              @if (comandoDe(f) === 'comentarios') {
                @if (comentarios().length === 0) {
                  <p class="tv-ferramentas-nota" data-testid="comentarios-vazio">{{ t('painel.comentarios.nenhum') }}</p>
                } @else {
                  <ol class="tv-ferramentas-comentarios" data-testid="comentarios">
                    @for (c of comentarios(); track $index) {
                      <li data-testid="comentario" [attr.data-tipo]="c.tipo" [attr.data-pagina]="c.pagina">
                        <span class="tv-ferramentas-comentario-cabeca">{{ t('painel.comentario.cabeca', { pagina: c.pagina, tipo: nomeDoTipo(c.tipo) }) }}</span>
                        <span class="tv-ferramentas-comentario-autor" data-testid="comentario-autor">{{ c.autor ?? t('painel.comentario.semAutor') }}</span>
                        @if (c.conteudo !== null) {
                          <span class="tv-ferramentas-comentario-texto" data-testid="comentario-texto">{{ c.conteudo }}</span>
                        }
                      </li>
                    }
                  </ol>
                }
              }
            }
          }
          @case ('exportar') {
            @if (!formatoDe(f)) {
              <label class="tv-campo">
                <span>{{ t('painel.exportar.formato') }}</span>
                <select data-testid="campo-formato" [value]="formato()" (change)="formato.set($any($event.target).value)">
                  @for (x of formatos; track x) {
                    <option [value]="x">{{ t('formato.' + x) }}</option>
                  }
                </select>
              </label>
            }
            <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="exportar(f)" [disabled]="ocupado()" data-testid="acao-exportar">{{ t('painel.exportar') }}</button>
          }
          @case ('nativa') {
            <form class="tv-ferramentas-form" (submit)="$event.preventDefault()">
              @for (c of camposDe(f); track c.id) {
                @if (!c.quando || c.quando(valores(), executor().contexto())) {
                  @switch (c.tipo) {
                    @case ('marca') {
                      <label class="tv-campo tv-campo--marca">
                        <input type="checkbox" [checked]="valores()[c.id] === true" (change)="mudar(c.id, $any($event.target).checked)" [attr.data-testid]="'campo-' + c.id" />
                        <span>{{ t(c.rotulo) }}</span>
                      </label>
                    }
                    @case ('escolha') {
                      <label class="tv-campo">
                        <span>{{ t(c.rotulo) }}</span>
                        <select [value]="valores()[c.id]" (change)="mudar(c.id, $any($event.target).value)" [attr.data-testid]="'campo-' + c.id">
                          @for (o of opcoesDe(c); track o[0]) {
                            <option [value]="o[0]" [selected]="valores()[c.id] === o[0]">{{ t(o[1]) }}</option>
                          }
                        </select>
                      </label>
                    }
                    @case ('arquivo') {
                      <label class="tv-campo">
                        <span>{{ t(c.rotulo) }}</span>
                        <input type="file" [attr.accept]="aceitarDe(c)" [multiple]="variosDe(c)" (change)="escolherArquivos(c, $any($event.target))" [attr.data-testid]="'campo-' + c.id" />
                      </label>
                      @if (variosDe(c)) {
                        <ol class="tv-ferramentas-ordem" data-testid="ordem">
                          @for (i of ordem(); track i; let k = $index) {
                            <li>
                              <span>{{ nomeNaOrdem(c, i) }}</span>
                              <input type="text" [value]="intervalos()[k] ?? ''" (input)="mudarIntervalo(k, $any($event.target).value)" [attr.aria-label]="t('painel.intervalo', { nome: nomeNaOrdem(c, i) })" [attr.data-testid]="'intervalo-' + k" />
                              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="mover(k, -1)" [disabled]="k === 0" [attr.data-testid]="'subir-' + k">{{ t('painel.subir') }}</button>
                              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="mover(k, 1)" [disabled]="k === ordem().length - 1" [attr.data-testid]="'descer-' + k">{{ t('painel.descer') }}</button>
                            </li>
                          }
                        </ol>
                      }
                    }
                    @default {
                      <label class="tv-campo">
                        <span>{{ t(c.rotulo) }}</span>
                        @if (c.tipo === 'texto' && linhasDe(c) > 1) {
                          <textarea [rows]="linhasDe(c)" [value]="valores()[c.id]" (input)="mudar(c.id, $any($event.target).value)" [attr.data-testid]="'campo-' + c.id"></textarea>
                        } @else {
                          <input
                            [type]="c.tipo === 'numero' ? 'number' : c.tipo === 'cor' ? 'color' : c.tipo === 'senha' ? 'password' : 'text'"
                            [attr.min]="minDe(c)"
                            [attr.max]="maxDe(c)"
                            [attr.step]="passoDe(c)"
                            [value]="valores()[c.id]"
                            (input)="mudar(c.id, $any($event.target).value)"
                            [attr.data-testid]="'campo-' + c.id"
                          />
                        }
                      </label>
                    }
                  }
                }
              }
              @if (gestoDoLugar(); as g) {
                <p class="tv-ferramentas-nota" data-testid="ferramenta-dica-lugar">{{ t(porGesto() ? dicaDoGesto(porGesto()!.tipo) : 'painel.comentar.dica.' + g) }}</p>
              }
              <div class="tv-ferramentas-acoes">
                @for (a of acoesDe(f); track a.id ?? a.operacao; let primeira = $first) {
                  <button type="button" class="tv-botao tv-botao--pequeno" [class.tv-botao--primario]="primeira" [class.tv-botao--secundario]="!primeira" (click)="executar(f, a)" [disabled]="ocupado()" [attr.data-testid]="'acao-' + (a.id ?? a.operacao)">
                    {{ t(a.rotulo) }}
                  </button>
                }
              </div>
            </form>
            @if (fonte(); as fo) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.fonte.titulo') }}</h3>
              @for (f of [fo.comum, fo.negrito]; track $index) {
                @if (f) {
                  <p class="tv-ferramentas-nota" [attr.data-testid]="$index === 0 ? 'fonte-comum' : 'fonte-negrito'">{{ t($index === 0 ? 'painel.fonte.comum' : 'painel.fonte.negrito', { familia: f }) }}</p>
                }
              }
              <label class="tv-campo">
                <span>{{ t('painel.fonte.prova') }}</span>
                <input type="text" [value]="prova()" (input)="prova.set($any($event.target).value)" data-testid="fonte-prova" />
              </label>
              <canvas #amostra class="tv-ferramentas-amostra" width="272" height="64" data-testid="fonte-amostra" [attr.aria-label]="prova()"></canvas>
            }
            @if (reconhecidas().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.reconhecidas.titulo') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="fontes-reconhecidas">
                @for (r of reconhecidas(); track r.fonte) {
                  <li [attr.data-fonte]="r.fonte" [attr.data-familia]="r.familia" [attr.data-mesmas-medidas]="r.mesmasMedidas">{{ t('painel.reconhecidas.fonte', { fonte: r.fonte, familia: r.familia }) }}</li>
                }
              </ul>
            }
            @if (achados().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.ocorrencias') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="ocorrencias">
                @for (o of achados(); track $index) {
                  <li>
                    <label class="tv-campo--marca">
                      <input type="checkbox" [checked]="!ignorados().has(o.id ?? '')" (change)="tarjarOcorrencia(o.id ?? '', $any($event.target).checked)" [attr.aria-label]="tp('painel.tarjarOcorrencia')" [attr.data-testid]="'ocorrencia-' + o.id" />
                      <span>{{ t('painel.ocorrencia', { pagina: o.pagina, tipo: o.tipo, texto: o.texto }) }}</span>
                    </label>
                  </li>
                }
              </ul>
            }
            @if (pdfa(); as p) {
              @if (p.achados.length > 0) {
                <h3 class="tv-ferramentas-grupo">{{ t('painel.pdfa.achados') }}</h3>
                <ul class="tv-ferramentas-achados" data-testid="pdfa-achados">
                  @for (a of p.achados; track $index) {
                    <li data-testid="pdfa-achado" [attr.data-clausula]="a.clausula" [attr.data-corrigivel]="a.corrigivel">
                      {{ a.pagina === null ? t('painel.pdfa.achado', { clausula: a.clausula, texto: a.texto }) : t('painel.pdfa.achadoNaPagina', { clausula: a.clausula, pagina: a.pagina, texto: a.texto }) }}
                      <span class="tv-ferramentas-pdfa-marca">({{ t(a.corrigivel ? 'painel.pdfa.corrige' : 'painel.pdfa.fica') }})</span>
                    </li>
                  }
                  @if (p.total > p.achados.length) {
                    <li>{{ t('painel.pdfa.mais', { n: p.total - p.achados.length }) }}</li>
                  }
                </ul>
              }
              @if (p.depois.length > 0) {
                <h3 class="tv-ferramentas-grupo">{{ t('painel.pdfa.depois') }}</h3>
                <ul class="tv-ferramentas-achados" data-testid="pdfa-depois">
                  @for (a of p.depois; track $index) {
                    <li>{{ a.pagina === null ? t('painel.pdfa.achado', { clausula: a.clausula, texto: a.texto }) : t('painel.pdfa.achadoNaPagina', { clausula: a.clausula, pagina: a.pagina, texto: a.texto }) }}</li>
                  }
                </ul>
              }
            }
            @if (doMotor().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.comentar.titulo') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="comentarios-do-motor">
                @for (c of doMotor(); track $index; let i = $index) {
                  <li [attr.data-testid]="'comentario-do-motor-' + i" [attr.data-travado]="c.travado" [attr.data-responde]="c.responde">
                    <span>{{ t('painel.comentar.item', { pagina: c.pagina, tipo: c.responde === null ? nomeDoTipo(c.tipo) : t('painel.comentar.resposta'), autor: c.autor || t('painel.comentario.semAutor'), conteudo: c.conteudo }) }}</span>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('responder', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-responder-' + i">{{ t('painel.comentar.responder') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('editar', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-editar-' + i">{{ t('painel.comentar.editar') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('estilo', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-estilo-' + i">{{ t('painel.comentar.estilo') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('redimensionar', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-redimensionar-' + i">{{ t('painel.comentar.redimensionar') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario(c.travado ? 'destravar' : 'travar', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-travar-' + i">{{ t(c.travado ? 'painel.comentar.destravar' : 'painel.comentar.travar') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('excluir', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-excluir-' + i">{{ t('painel.comentar.excluir') }}</button>
                    <select #estado (change)="definirEstado(c, estado.value); estado.value = ''" [disabled]="ocupado()" [attr.aria-label]="t('painel.comentar.estado')" [attr.data-testid]="'comentario-estado-' + i">
                      <option value="" selected>{{ t('painel.comentar.estado') }}</option>
                      @for (e of estadosDeRevisao; track e) {
                        <option [value]="e">{{ t('painel.comentar.estado.' + e) }}</option>
                      }
                    </select>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('autor', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-autor-' + i">{{ t('painel.comentar.autor') }}</button>
                    <select #marcado (change)="comEscolha('marcar', c, 'marcado', marcado.value); marcado.value = ''" [disabled]="ocupado()" [attr.aria-label]="t('painel.comentar.marcar')" [attr.data-testid]="'comentario-marcar-' + i">
                      <option value="" selected>{{ t('painel.comentar.marcar') }}</option>
                      <option value="sim">{{ t('painel.comentar.marcar.sim') }}</option>
                      <option value="nao">{{ t('painel.comentar.marcar.nao') }}</option>
                    </select>
                    @if (oferece('icone', c)) {
                      <select #icone (change)="escolherIcone(c, icone.value); icone.value = c.icone ?? ''" [disabled]="ocupado()" [attr.aria-label]="t('ferr.comentar.iconeDaNota')" [attr.data-testid]="'comentario-icone-' + i">
                        <option value="" [selected]="c.icone === null" [disabled]="c.icone !== null">{{ t('ferr.comentar.iconeDaNota') }}</option>
                        @for (n of iconesDaNota; track n) {
                          <option [value]="n" [selected]="n === c.icone">{{ t('ferr.comentar.iconeDaNota.' + n) }}</option>
                        }
                      </select>
                    }
                    @if (oferece('preenchimento', c)) {
                      <label class="tv-ferramentas-comentario-escolha">
                        <span>{{ t('painel.comentar.preenchimento') }}</span>
                        <input type="color" value="#ffff00" (change)="comEscolha('preenchimento', c, 'preenchimento', $any($event.target).value)" [disabled]="ocupado()" [attr.data-testid]="'comentario-preenchimento-' + i" />
                      </label>
                    }
                    @if (oferece('sem-preenchimento', c)) {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('sem-preenchimento', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-sem-preenchimento-' + i">{{ t('painel.comentar.sem-preenchimento') }}</button>
                    }
                    @if (oferece('cor-da-borda', c)) {
                      <label class="tv-ferramentas-comentario-escolha">
                        <span>{{ t('painel.comentar.cor-da-borda') }}</span>
                        <input type="color" value="#000000" (change)="comEscolha('cor-da-borda', c, 'corDaBorda', $any($event.target).value)" [disabled]="ocupado()" [attr.data-testid]="'comentario-cor-da-borda-' + i" />
                      </label>
                    }
                    @if (oferece('tamanho', c)) {
                      <label class="tv-ferramentas-comentario-escolha">
                        <span>{{ t('painel.comentar.tamanho') }}</span>
                        <input type="number" min="1" max="400" step="any" (change)="comEscolha('tamanho', c, 'tamanho', $any($event.target).value)" [disabled]="ocupado()" [attr.data-testid]="'comentario-tamanho-' + i" />
                      </label>
                    }
                    @if (oferece('seta', c)) {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('seta', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-seta-' + i">{{ t('painel.comentar.seta') }}</button>
                    }
                    <label class="tv-ferramentas-comentario-escolha">
                      <span>{{ t('painel.comentar.assunto') }}</span>
                      <input type="text" [value]="c.assunto" (change)="comEscolha('assunto', c, 'assunto', $any($event.target).value, true)" [disabled]="ocupado()" [attr.data-testid]="'comentario-assunto-' + i" />
                    </label>
                    @if (oferece('apagar', c)) {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('apagar', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-apagar-' + i">{{ t('painel.comentar.apagar') }}</button>
                    }
                    @if (oferece('redesenhar', c)) {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="noComentario('redesenhar', c)" [disabled]="ocupado()" [attr.data-testid]="'comentario-redesenhar-' + i">{{ t('painel.comentar.redesenhar') }}</button>
                    }
                  </li>
                }
              </ul>
            }
            @if (links().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.links.titulo') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="links">
                @for (l of links(); track $index; let i = $index) {
                  <li [attr.data-testid]="'link-' + i">
                    <span>{{ t('painel.links.pagina', { pagina: l.pagina, destino: destinoDe(l) }) }}</span>
                    @if (l.editavel) {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="mudarLink(l)" [disabled]="ocupado()" [attr.data-testid]="'link-mudar-' + i">{{ t('painel.links.mudar') }}</button>
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="linkNaSelecao(l)" [disabled]="ocupado()" [attr.data-testid]="'link-levar-' + i">{{ t('painel.links.levar') }}</button>
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="molduraNoLink(l)" [disabled]="ocupado()" [attr.data-testid]="'link-moldura-' + i">{{ t('painel.links.moldura') }}</button>
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="removerLink(l)" [disabled]="ocupado()" [attr.data-testid]="'link-remover-' + i">{{ t('painel.links.remover') }}</button>
                    }
                  </li>
                }
              </ul>
            }
            @if (camposDoFormulario().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.form.titulo') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="campos-do-formulario">
                @for (c of camposDoFormulario(); track $index; let i = $index) {
                  <li [attr.data-testid]="'campo-do-formulario-' + i" [attr.data-nome]="c.nome">
                    <span>{{ t('painel.form.campo', { nome: c.nome, tipo: t('ferr.form.tipoDoCampo.' + c.tipo), paginas: c.paginas.join(', ') }) }}{{ naTabulacao(c) }}</span>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="escolherCampo(c)" [disabled]="ocupado()" [attr.data-testid]="'campo-escolher-' + i">{{ t('painel.form.escolher') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="excluirCampo(c)" [disabled]="ocupado()" [attr.data-testid]="'campo-excluir-' + i">{{ t('painel.form.excluir') }}</button>
                  </li>
                }
              </ul>
            }
            @if (problemas(); as ps) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.a11y.problemas') }}</h3>
              @if (ps.length === 0) {
                <p class="tv-ferramentas-nota" data-testid="a11y-sem-problemas">{{ t('painel.a11y.nenhumProblema') }}</p>
              } @else {
                <ul class="tv-ferramentas-achados" data-testid="a11y-problemas">
                  @for (p of ps; track $index) {
                    <li [attr.data-codigo]="p.codigo">{{ noIdioma(p.texto) }}</li>
                  }
                </ul>
              }
            }
            @if (marcas().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ t('painel.a11y.marcas') }}</h3>
              <ol class="tv-ferramentas-achados" data-testid="a11y-marcas">
                @for (m of marcasMostradas(); track m.id[0] + '-' + m.id[1]; let i = $index) {
                  <li [attr.data-testid]="'marca-' + i" [attr.data-papel]="m.papel">
                    <span>{{ m.pagina === null ? t('painel.a11y.elementoSemPagina', { tipo: m.tipo }) : t('painel.a11y.elemento', { tipo: m.tipo, pagina: m.pagina }) }}</span>
                    @if (m.texto) {
                      <span class="tv-ferramentas-marca-texto">{{ m.texto }}</span>
                    }
                    @if (deTexto(m)) {
                      <select [value]="m.papel" (change)="mudarTipo(m, $any($event.target).value)" [disabled]="ocupado()" [attr.aria-label]="t('painel.a11y.tipo')" [attr.data-testid]="'marca-tipo-' + i">
                        @for (tipo of tiposDeTexto; track tipo) {
                          <option [value]="tipo" [selected]="tipo === m.papel">{{ tipo }}</option>
                        }
                      </select>
                    }
                    @if (m.papel === 'Figure') {
                      <input type="text" [value]="m.alt ?? ''" #alt [attr.aria-label]="t('painel.a11y.alt')" [attr.data-testid]="'marca-alt-' + i" />
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="mudarAlt(m, alt.value)" [disabled]="ocupado()" [attr.data-testid]="'marca-salvar-alt-' + i">{{ t('painel.a11y.salvarAlt') }}</button>
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="decorativa(m)" [disabled]="ocupado()" [attr.data-testid]="'marca-decorativa-' + i">{{ t('painel.a11y.decorativa') }}</button>
                    }
                    @if (m.papel === 'TH') {
                      <select (change)="mudarEscopo(m, $any($event.target))" [disabled]="ocupado()" [attr.aria-label]="t('painel.a11y.escopo')" [attr.data-testid]="'marca-escopo-' + i">
                        <option value="" selected>{{ t('painel.a11y.escopo.escolher') }}</option>
                        @for (e of escopos; track e) {
                          <option [value]="e">{{ t('painel.a11y.escopo.' + e) }}</option>
                        }
                      </select>
                    }
                    @if (m.papel === 'Table') {
                      <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="desfazerTabela(m)" [disabled]="ocupado()" [attr.data-testid]="'marca-desfazer-tabela-' + i">{{ t('painel.a11y.desfazerTabela') }}</button>
                    }
                    <select #propriedade [disabled]="ocupado()" [attr.aria-label]="t('painel.a11y.propriedade')" [attr.data-testid]="'marca-propriedade-' + i">
                      @for (k of propriedadesDaMarca(m); track k) {
                        <option [value]="k">{{ t('painel.a11y.propriedade.' + k) }}</option>
                      }
                    </select>
                    <input type="text" #valorDaPropriedade [attr.aria-label]="t('painel.a11y.valor')" [attr.data-testid]="'marca-valor-' + i" />
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="mudarPropriedade(m, propriedade.value, valorDaPropriedade.value)" [disabled]="ocupado()" [attr.data-testid]="'marca-salvar-propriedade-' + i">{{ t('painel.a11y.salvarPropriedade') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="artefato(m)" [disabled]="ocupado()" [attr.data-testid]="'marca-artefato-' + i">{{ t('painel.a11y.artefato') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="moverMarca(m, i, -1)" [disabled]="ocupado() || !vizinhasDe(i).antes" [attr.data-testid]="'marca-subir-' + i">{{ t('painel.a11y.subir') }}</button>
                    <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="moverMarca(m, i, 1)" [disabled]="ocupado() || !vizinhasDe(i).depois" [attr.data-testid]="'marca-descer-' + i">{{ t('painel.a11y.descer') }}</button>
                  </li>
                }
              </ol>
              @if (marcas().length > marcasMostradas().length || marcasCortadas()) {
                <p class="tv-ferramentas-nota">{{ t('painel.a11y.cortadas') }}</p>
              }
            }
            @if (objetos(); as o) {
              <tv-objetos-da-pagina [lista]="o" [ocupado]="ocupado()" [geracao]="geracao()" [miniatura]="executor().miniatura" (escolha)="escolherObjetos($event)" (copia)="mudar('copia', $event)" (listar)="listarObjetos($event)" />
            }
            @if (linhas().length > 0) {
              <h3 class="tv-ferramentas-grupo">{{ tp('painel.relatorio') }}</h3>
              <ul class="tv-ferramentas-achados" data-testid="relatorio-linhas">
                @for (l of linhas(); track $index) {
                  <li>{{ tp(l.chave, l.params) }}</li>
                }
              </ul>
            }
          }
        }
      } @else {
        <h2 class="tv-ferramentas-titulo">{{ t('painel.titulo') }}</h2>
        @for (g of grupos; track g) {
          <h3 class="tv-ferramentas-grupo">{{ t('grupo.' + g) }}</h3>
          <div class="tv-ferramentas-lista">
            @for (f of porGrupo(g); track f.id) {
              <button type="button" class="tv-ferramentas-botao" (click)="abrir(f)" [disabled]="ocupado()" [attr.data-testid]="'ferramenta-' + f.id" [class.tv-ferramentas-botao--indisponivel]="f.servico.tipo === 'indisponivel'">
                <tv-icone [nome]="f.icone ?? f.id" [tamanho]="16" /><span>{{ t('ferramenta.' + f.id) }}</span>
              </button>
            }
          </div>
        }
      }
    </aside>
  `,
  styles: `
    :host { display: block; flex: none; width: 300px; min-height: 0; overflow-y: auto; background: var(--tv-superficie-1, #fff); border-right: 1px solid var(--tv-linha, #e1e5eb); }
    .tv-ferramentas { display: flex; flex-direction: column; gap: 6px; padding: 10px 12px 24px; }
    .tv-ferramentas-barra { display: flex; flex-wrap: wrap; gap: 2px; padding-bottom: 6px; border-bottom: 1px solid var(--tv-linha, #e1e5eb); }
    .tv-ferramentas-icone { display: inline-flex; align-items: center; justify-content: center; width: 30px; height: 30px; border: 0; border-radius: 6px; background: transparent; color: inherit; cursor: pointer; }
    .tv-ferramentas-icone:hover:not(:disabled) { background: var(--tv-superficie-3, #e9ecf1); }
    .tv-ferramentas-titulo { display: flex; align-items: center; gap: 6px; font-size: 15px; margin: 6px 0; }
    .tv-ferramentas-grupo { font-size: 11px; text-transform: uppercase; letter-spacing: 0.04em; color: var(--tv-texto-suave, #5b6472); margin: 10px 0 2px; }
    .tv-ferramentas-lista { display: flex; flex-direction: column; }
    .tv-ferramentas-botao { display: flex; align-items: center; gap: 8px; border: 0; background: transparent; padding: 5px 8px; border-radius: 6px; font: inherit; color: inherit; text-align: left; cursor: pointer; }
    .tv-ferramentas-botao:hover:not(:disabled) { background: var(--tv-superficie-3, #e9ecf1); }
    .tv-ferramentas-botao:disabled { cursor: default; opacity: 0.5; }
    .tv-ferramentas-botao--indisponivel { color: var(--tv-texto-suave, #5b6472); }
    .tv-ferramentas-form { display: flex; flex-direction: column; gap: 8px; }
    .tv-campo { display: flex; flex-direction: column; gap: 2px; font-size: 13px; }
    .tv-campo--marca { flex-direction: row; align-items: center; gap: 6px; }
    .tv-campo input[type='text'], .tv-campo input[type='number'], .tv-campo select, .tv-campo textarea { font: inherit; padding: 4px 6px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 6px; background: var(--tv-superficie-1, #fff); color: inherit; }
    .tv-ferramentas-acoes { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 6px; }
    .tv-ferramentas-nota { font-size: 13px; }
    .tv-ferramentas-ordem { display: flex; flex-direction: column; gap: 4px; padding-left: 18px; font-size: 13px; }
    .tv-ferramentas-ordem li span { display: block; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .tv-ferramentas-comentarios { font-size: 13px; padding-left: 18px; max-height: 50vh; overflow-y: auto; }
    .tv-ferramentas-comentarios li { margin-bottom: 6px; }
    .tv-ferramentas-comentarios span { display: block; }
    .tv-ferramentas-comentario-texto { white-space: pre-wrap; }
    .tv-ferramentas-comentario-escolha { display: inline-flex; align-items: center; gap: 4px; font-size: 12px; }
    .tv-ferramentas-amostra { width: 272px; height: 64px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 6px; background: #fff; }
    .tv-ferramentas-achados { font-size: 13px; padding-left: 18px; max-height: 40vh; overflow-y: auto; }
    .tv-ferramentas-pdfa-marca { color: var(--tv-texto-suave, #5b6472); }
    .tv-ferramentas-achados li { margin-bottom: 4px; }
    .tv-ferramentas-marca-texto { display: block; color: var(--tv-texto-suave, #5b6472); overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  `,
  imports: [Icone, EditorDeEscaneado, ObjetosDaPaginaLista],
})
export class PainelDeFerramentas {
  protected readonly t = tradutor(DICIONARIO_DAS_FERRAMENTAS);
  protected readonly tp = tradutor(DICIONARIO_DA_PRIVACIDADE);
  readonly executor = input.required<ExecutorDoPainel>();
  readonly ocupado = input(false);
  /** Moves whenever the document shown or its comments change. */
  readonly geracao = input(0);
  /** Moves when another document is shown: what a tool found in the last one goes. */
  readonly documento = input(0);

  readonly grupos = GRUPOS;
  readonly barra = BARRA;
  readonly formatos = FORMATOS;
  readonly escolhida = signal<FerramentaDoPainel | null>(null);
  readonly valores = signal<Record<string, Valor>>({});
  readonly formato = signal<string>(FORMATOS[0]);
  /** The merge's order: 0 is the document shown, n the n-th file chosen. */
  readonly ordem = signal<number[]>([0]);
  readonly intervalos = signal<string[]>(['']);
  readonly achados = signal<Ocorrencia[]>([]);
  /** The occurrences of the search that a redaction leaves alone. */
  readonly ignorados = signal<ReadonlySet<string>>(new Set());
  /** The privacy operations' report, line by line. */
  readonly linhas = signal<LinhaDoRelatorio[]>([]);
  readonly comentarios = signal<readonly ComentarioDaLista[]>([]);
  /** The typeface the page's letters rebuilt, and the words drawn in it. */
  readonly fonte = signal<FonteCarregada | null>(null);
  readonly prova = signal('');
  readonly reconhecidas = signal<readonly FonteReconhecida[]>([]);
  /** The PDF/A check's findings. */
  readonly pdfa = signal<RelatorioDoPdfa | null>(null);
  /** The fields the last edit of the form tool left. */
  readonly camposDoFormulario = signal<readonly CampoDaLista[]>([]);
  /** The links the last list of the links tool found. */
  readonly links = signal<readonly LinkDaLista[]>([]);
  /** The comments the engine's last list of the document found. */
  readonly doMotor = signal<readonly ComentarioDoMotor[]>([]);
  /** The accessibility report: its problems (null before one was read) and its tags. */
  readonly problemas = signal<readonly { codigo: string; texto: string }[] | null>(null);
  /** A sentence of the worker's, in the page's language where the page knows it. */
  protected noIdioma(texto: string): string {
    return traduzirDoServidor(texto, this.t.idioma() as Idioma);
  }
  readonly marcas = signal<readonly MarcaDaLista[]>([]);
  readonly marcasCortadas = signal(false);
  /** The objects of a page the objects tool listed last. */
  readonly objetos = signal<ObjetosDaPagina | null>(null);
  readonly marcasMostradas = computed(() => this.marcas().slice(0, MARCAS_MOSTRADAS));
  readonly tiposDeTexto = TIPOS_DE_TEXTO;
  readonly propriedadesDaMarca = propriedadesDaMarca;
  readonly escopos = ESCOPOS;
  private readonly amostra = viewChild<ElementRef<HTMLCanvasElement>>('amostra');
  /** The scanned-page editor, while its tool is open. */
  readonly escaneado = viewChild(EditorDeEscaneado);
  private readonly porId = computed(() => new Map(FERRAMENTAS_DO_PAINEL.map((f) => [f.id, f])));

  /** How the comment tool open now takes its place on the page, if it takes one. */
  readonly gestoDoLugar = computed(() => {
    const f = this.escolhida();
    // Not let go while the page is busy: a gesture under way when a command
    // starts ends as the person ends it, and waits for the page (noLugar).
    if (!f) return null;
    return this.porGesto() ? 'arrastar' : gestoDaFerramenta(f.id, this.valores());
  });
  /** What is drawn over the page while that gesture goes on. */
  private readonly rastroDoLugar = computed(() => {
    const f = this.escolhida();
    const g = this.porGesto();
    if (g) return g.tipo === 'apagar' ? 'traco' : g.tipo === 'seta' ? 'linha' : 'caixa';
    return f ? rastroDaFerramenta(f.id, this.valores()) : 'caixa';
  });
  /** The listed comment the next drag on the page edits: a resize takes its new box, an erasure the eraser's stroke, a callout its arrow's point. */
  readonly porGesto = signal<{ readonly tipo: EdicaoPeloGesto; readonly c: ComentarioDoMotor } | null>(null);

  porGrupo(g: Grupo): FerramentaDoPainel[] {
    return FERRAMENTAS_DO_PAINEL.filter((f) => f.grupo === g);
  }

  constructor() {
    // A comment tool open makes its comment where the person clicks or drags on the page.
    effect(() => {
      const gesto = this.gestoDoLugar();
      const rastro = this.rastroDoLugar();
      untracked(() => this.executor().lugar?.(gesto, (lugar) => void this.noLugar(lugar), rastro, () => void this.naoFeito()));
    });
    effect(() => {
      if (!this.ocupado()) untracked(() => this.esperandoLivre.splice(0).forEach((ok) => ok()));
    });
    let visto: number | null = null;
    effect(() => {
      const d = this.documento();
      if (visto !== null && d !== visto) untracked(() => this.esquecer());
      visto = d;
    });
    effect(() => {
      this.geracao();
      const f = this.escolhida();
      untracked(() => this.comentarios.set(f && this.comandoDe(f) === 'comentarios' ? this.executor().comentarios() : []));
    });
    effect(() => {
      const fo = this.fonte();
      const texto = this.prova();
      const c = this.amostra()?.nativeElement;
      const familia = fo?.comum ?? fo?.negrito;
      const g = c?.getContext('2d');
      if (!c || !g || !familia) return;
      g.clearRect(0, 0, c.width, c.height);
      g.fillStyle = '#000';
      g.textBaseline = 'alphabetic';
      g.font = `${EM_DA_AMOSTRA}px "${familia.replace(/["\\]/g, '')}"`;
      g.fillText(texto, 8, 48);
    });
  }

  abrir(f: FerramentaDoPainel | string): void {
    const ferramenta = typeof f === 'string' ? this.porId().get(f) : f;
    if (!ferramenta) return;
    if (this.escaneado()?.alterado()) return void this.depoisDeDeixar(() => this.abrir(ferramenta));
    this.escolhida.set(ferramenta);
    this.porGesto.set(null);
    this.executor().organizar(this.comandoDe(ferramenta) === 'organizar');
    this.executor().editarTexto(null);
    this.achados.set([]);
    this.ignorados.set(new Set());
    this.linhas.set([]);
    this.pdfa.set(null);
    this.links.set([]);
    this.camposDoFormulario.set([]);
    this.doMotor.set([]);
    this.problemas.set(null);
    this.marcas.set([]);
    this.marcasCortadas.set(false);
    this.objetos.set(null);
    this.fonte.set(null);
    this.ordem.set([0]);
    this.intervalos.set(['']);
    this.valores.set(ferramenta.servico.tipo === 'nativa' ? valoresIniciais(ferramenta.servico.campos, this.executor().contexto()) : {});
  }

  /** Another document: what the tools read or found of the last one, and the files chosen for it, go. */
  private esquecer(): void {
    const f = this.escolhida();
    this.porGesto.set(null);
    this.escaneado()?.descartar();
    this.achados.set([]);
    this.ignorados.set(new Set());
    this.linhas.set([]);
    this.objetos.set(null);
    this.fonte.set(null);
    this.reconhecidas.set([]);
    // The engine's lists named the last document's comments, links and tags by their places, and its fields by their names:
    // kept, their lines would edit this one's.
    this.doMotor.set([]);
    this.links.set([]);
    this.camposDoFormulario.set([]);
    this.problemas.set(null);
    this.marcas.set([]);
    this.marcasCortadas.set(false);
    // The PDF/A findings were the last document's.
    this.pdfa.set(null);
    this.ordem.set([0]);
    this.intervalos.set(['']);
    if (f) this.valores.set(f.servico.tipo === 'nativa' ? valoresIniciais(f.servico.campos, this.executor().contexto()) : {});
  }

  /** `f` once the page let the scanned-page editor's lines not applied go (applied or dropped), as the person said. */
  private depoisDeDeixar(f: () => void): void {
    void this.executor()
      .deixarFerramenta()
      .then((pode) => {
        if (pode && !this.escaneado()?.alterado()) f();
      });
  }

  fechar(): void {
    if (this.escaneado()?.alterado()) return void this.depoisDeDeixar(() => this.fechar());
    if (this.escolhida() && this.comandoDe(this.escolhida()!) === 'organizar') this.executor().organizar(false);
    this.executor().editarTexto(null);
    this.escolhida.set(null);
  }

  /** A comment kind's name; a kind without one keeps its PDF name. */
  nomeDoTipo(tipo: string): string {
    const chave = 'comentario.' + tipo;
    const nome = this.t(chave);
    return nome === chave ? tipo : nome;
  }

  mudar(id: string, v: Valor): void {
    this.valores.update((x) => ({ ...x, [id]: v }));
  }

  /** The objects chosen in the page's list; one text box chosen shows its lettering in the form. */
  escolherObjetos(selecao: string): void {
    this.valores.update((x) => ({ ...x, ...letraDaEscolha(selecao), selecao }));
  }

  async escolherArquivos(c: Campo, campo: HTMLInputElement): Promise<void> {
    const lidos: ArquivoDaFerramenta[] = [];
    for (const a of Array.from(campo.files ?? [])) lidos.push({ nome: a.name, bytes: new Uint8Array(await a.arrayBuffer()) });
    this.mudar(c.id, lidos);
    if (this.variosDe(c)) {
      this.ordem.set([0, ...lidos.map((_, i) => i + 1)]);
      this.intervalos.set(['', ...lidos.map(() => '')]);
    }
  }

  nomeNaOrdem(c: Campo, i: number): string {
    if (i === 0) return this.t('painel.documentoAtual', { nome: this.executor().contexto().nome });
    const a = this.valores()[c.id];
    return Array.isArray(a) ? ((a as ArquivoDaFerramenta[])[i - 1]?.nome ?? '') : '';
  }

  mover(k: number, passo: number): void {
    const troca = <T>(xs: T[]) => {
      const ys = xs.slice();
      [ys[k], ys[k + passo]] = [ys[k + passo], ys[k]];
      return ys;
    };
    if (k + passo < 0 || k + passo >= this.ordem().length) return;
    this.ordem.update(troca);
    this.intervalos.update((xs) => troca([...xs, ...Array(Math.max(0, this.ordem().length - xs.length)).fill('')]));
  }

  mudarIntervalo(k: number, texto: string): void {
    this.intervalos.update((xs) => {
      const ys = xs.slice();
      ys[k] = texto;
      return ys;
    });
  }

  /** Those waiting for the page to be free again. */
  private readonly esperandoLivre: (() => void)[] = [];

  private async quandoLivre(): Promise<void> {
    while (this.ocupado()) await new Promise<void>((ok) => this.esperandoLivre.push(ok));
  }

  /** A gesture that was not made, said once the page is free (what took its document's place has its own words first). */
  private async naoFeito(): Promise<void> {
    await this.quandoLivre();
    this.executor().recusar(this.t('painel.comentar.naoFeito'));
  }
  /** The comment the last gesture makes, while the engine makes it. */
  private feitoNoLugar: Promise<void> | null = null;

  /**
   * A gesture of the comment tool ended on the page. Let go while the page
   * is busy (a save, a file that comes, the comment of the gesture before),
   * it waits for the page, and is made then on the version it was drawn on
   * (the one the comment before made, for that one), with the tool it was
   * drawn with; when another document or version is shown by then, or
   * another tool is open, the person is told that it was not made.
   */
  private async noLugar(lugar: LugarNaPagina): Promise<void> {
    const f = this.escolhida();
    if (this.ocupado() || this.feitoNoLugar) {
      const documento = this.documento();
      // Drawn while the engine made the gesture before's comment: on the version that one makes.
      while (this.feitoNoLugar) await this.feitoNoLugar.catch(() => undefined);
      const versao = this.executor().contexto().versao;
      await this.quandoLivre();
      if (this.feitoNoLugar) return void this.noLugar(lugar);
      if (this.documento() !== documento || this.executor().contexto().versao !== versao || this.escolhida() !== f) return this.naoFeito();
    }
    if (!f || f.servico.tipo !== 'nativa') return;
    const alvo = this.porGesto();
    const fazer = alvo
      ? (this.porGesto.set(null), this.noComentario(alvo.tipo, alvo.c, lugar))
      : gestoDaFerramenta(f.id, this.valores())
        ? this.executar(f, f.servico.acoes[0], lugar)
        : null;
    if (!fazer) return;
    const feito = (this.feitoNoLugar = fazer.finally(() => {
      if (this.feitoNoLugar === feito) this.feitoNoLugar = null;
    }));
    await feito;
  }

  /** Runs an action of the tool; `lugar`, the place the person showed on the page for it. */
  async executar(f: FerramentaDoPainel, a: AcaoNativa, lugar?: LugarNaPagina): Promise<void> {
    const ex = this.executor();
    // The merge order and the unticked occurrences live in the panel, not in a field; a tool's own
    // field of the same name (the split's "intervalos") keeps what the person typed.
    const doPainel: Record<string, Valor> = { ordem: this.ordem().join(','), intervalos: this.intervalos().join('\n'), ignorar: [...this.ignorados()].join('\n') };
    const proprios = new Set(f.servico.tipo === 'nativa' ? f.servico.campos.map((c) => c.id) : []);
    const valores = { ...this.valores(), ...Object.fromEntries(Object.entries(doPainel).filter(([k]) => !proprios.has(k))) };
    const pedido = a.montar(valores, lugar ? { ...ex.contexto(), lugar } : ex.contexto());
    if (recusou(pedido)) {
      ex.recusar(pedido.erro);
      return;
    }
    // The tool's own action makes a version named after the tool; another action after its button.
    const rotulo = a === (f.servico.tipo === 'nativa' ? f.servico.acoes[0] : null) ? this.t('ferramenta.' + f.id) : this.t(a.rotulo);
    if (a.operacao === 'reconhecer-fontes') {
      this.reconhecidas.set([]);
      this.reconhecidas.set((await ex.reconhecerFontes(Number(pedido.opcoes['pagina']), rotulo)) ?? []);
      return;
    }
    if (a.operacao === 'fonte-do-documento') {
      this.fonte.set(null);
      this.fonte.set((await ex.fonteDoDocumento(Number(pedido.opcoes['pagina']), rotulo)) ?? null);
      return;
    }
    const pdfa = a.operacao === 'converter-pdfa' || a.operacao === 'verificar-pdfa';
    if (pdfa) this.pdfa.set(null);
    const relatorio = a.via === 'partes' ? await ex.executarPartes(a, pedido, rotulo) : a.via === 'protecao' ? await ex.executarProtecao(a, pedido, rotulo) : await ex.executar(a, pedido, rotulo);
    if (pdfa && relatorio !== undefined) {
      // The findings' translations are a chunk of their own, loaded with the first check.
      if (a.operacao === 'verificar-pdfa') await import('./traducoes-do-pdfa');
      this.pdfa.set(a.operacao === 'verificar-pdfa' ? relatorioDoPdfa(relatorio, this.t.idioma()) : null);
    }
    if (relatorio !== undefined) await this.depoisDoMotor(f, a.operacao, relatorio);
    if (a.operacao === 'localizar' && relatorio !== undefined) {
      this.achados.set(ocorrencias(relatorio));
      this.ignorados.set(new Set());
    }
    if (a.operacao === 'blocos-de-texto' && relatorio !== undefined) ex.editarTexto(relatorio);
    if (relatorio !== undefined) this.linhas.set(linhasDaPrivacidade(a.operacao, relatorio, this.tp.idioma()));
  }

  /**
   * What the links and accessibility tools show after an answer: the list
   * read, or, after a change, the list read again from the new version.
   */
  private async depoisDoMotor(f: FerramentaDoPainel, operacao: string, relatorio: unknown): Promise<void> {
    if (operacao === 'links') this.links.set(linksDoRelatorio(relatorio));
    if (operacao === 'preparar-formulario') {
      const campos = camposDoRelatorio(relatorio);
      this.camposDoFormulario.set(campos);
      const depois = valoresDepoisDaEdicao(campos, this.valores());
      if (depois) this.valores.set(depois);
    }
    if (f.id === 'objetos' && (operacao === 'objetos' || operacao === 'editar-objetos')) {
      // After a change the indices may name other objects: a page not listed again leaves no list to choose from.
      this.objetos.set(objetosDoRelatorio(operacao, relatorio, Number(this.valores()['pagina']), this.objetos()));
    }
    if (operacao === 'comentarios') {
      this.doMotor.set(comentariosDoRelatorio(relatorio));
      this.listaLidaEm = untracked(() => this.geracao());
    }
    if (operacao === 'acessibilidade') {
      this.problemas.set(problemasDoRelatorio(relatorio));
      this.marcas.set(marcasDoRelatorio(relatorio));
      this.marcasCortadas.set((relatorio as { cortados?: unknown } | null)?.cortados === true);
    }
    const lista = operacao === 'editar-links' ? 'links' : operacao === 'marcar-acessibilidade' ? 'acessibilidade' : operacao === 'editar-comentarios' ? 'comentarios' : null;
    const acao = lista && f.servico.tipo === 'nativa' ? f.servico.acoes.find((x) => x.operacao === lista) : undefined;
    if (!acao) return;
    const pedido = acao.montar(this.valores(), this.executor().contexto());
    if (recusou(pedido)) {
      // The links of the version before would name others of this one: none are shown until listed again.
      if (lista === 'links') this.links.set([]);
      return;
    }
    const lido = await this.executor().executar(acao, pedido, this.t(acao.rotulo), true);
    if (lido !== undefined) await this.depoisDoMotor(f, acao.operacao, lido);
  }

  /** The objects of a page (from 1) listed again for the objects tool, after another version was shown. */
  async listarObjetos(pagina: number): Promise<void> {
    const f = this.escolhida();
    const acao = f?.id === 'objetos' && f.servico.tipo === 'nativa' ? f.servico.acoes.find((x) => x.operacao === 'objetos') : undefined;
    if (!acao) return;
    const pedido = acao.montar({ ...this.valores(), pagina }, this.executor().contexto());
    if (recusou(pedido)) {
      this.objetos.set(null);
      return;
    }
    const lido = await this.executor().executar(acao, pedido, this.t(acao.rotulo), true);
    if (this.escolhida() === f) this.objetos.set(lido === undefined ? null : objetosDoRelatorio('objetos', lido, pagina));
  }

  /** One edit of the links or tags tool, from the lists. */
  private async editar(acao: AcaoNativa, pedido: PedidoDaFerramenta): Promise<void> {
    const f = this.escolhida();
    if (!f) return;
    const relatorio = await this.executor().executar(acao, pedido, this.t('ferramenta.' + f.id));
    if (relatorio !== undefined) await this.depoisDoMotor(f, acao.operacao, relatorio);
  }

  destinoDe(l: LinkDaLista): string {
    if (l.endereco !== null) return l.endereco;
    if (l.paraPagina !== null) return this.t('painel.links.paraPagina', { pagina: l.paraPagina });
    return this.t('painel.links.semDestino');
  }

  async mudarLink(l: LinkDaLista): Promise<void> {
    const ctx = this.executor().contexto();
    const destino = destinoDoLink(this.valores(), ctx);
    if (recusou(destino)) {
      this.executor().recusar(this.t('painel.links.semDestinoEscolhido'));
      return;
    }
    await this.editar(editarLinks('painel.links.mudar'), pedidoDeLinks({ tipo: 'mudar', pagina: l.pagina, indice: l.indice, ...destino }, ctx));
  }

  readonly estadosDeRevisao = ESTADOS_DE_REVISAO;
  readonly iconesDaNota = ICONES_DE_NOTA;
  readonly oferece = oferece;

  /** What the page says while it waits for the drag of an edit of a listed comment. */
  dicaDoGesto(tipo: EdicaoPeloGesto): string {
    return tipo === 'apagar' ? 'painel.comentar.passeABorracha' : tipo === 'seta' ? 'painel.comentar.cliqueOndeASeta' : 'painel.comentar.arrasteORetangulo';
  }

  /**
   * A value chosen in a listed comment's own control (a colour, a size,
   * marked or not, a subject), its edit made with it; an empty value asks
   * for nothing, but where `vazio` lets it (a subject taken away).
   */
  async comEscolha(tipo: EdicaoDoComentario, c: ComentarioDoMotor, chave: string, valor: string, vazio = false): Promise<void> {
    if (valor !== '' || vazio) await this.noComentario(tipo, c, undefined, { [chave]: valor });
  }

  /** A note's icon chosen in its menu, which shows the one it has: that one again asks for nothing. */
  async escolherIcone(c: ComentarioDoMotor, icone: string): Promise<void> {
    if (icone !== c.icone) await this.comEscolha('icone', c, 'icone', icone);
  }

  /** The review state chosen in a listed comment's menu, set in the name of the form's author. */
  async definirEstado(c: ComentarioDoMotor, estado: string): Promise<void> {
    if (estado !== '') await this.noComentario('estado', c, undefined, { estado });
  }

  /** The page's generation when the engine's list of comments was read: its places name the comments of that version. */
  private listaLidaEm = -1;

  /**
   * The comment chosen in the list, named by its place in the document as
   * it stands. The list's places name the comments of the version it was
   * read on: once the page changed since (a comment taken away or made in
   * the viewer, an undo), a place may name another comment. The list is
   * then read again and the comment found in it among those of its page,
   * kind, text and author, by its rank among them; when as many of them are
   * no longer there, the person is told to choose it again in the new list.
   */
  private async naListaAtual(c: ComentarioDoMotor): Promise<ComentarioDoMotor | null> {
    if (this.listaLidaEm === untracked(() => this.geracao())) return c;
    const f = this.escolhida();
    const acao = f?.servico.tipo === 'nativa' ? f.servico.acoes.find((x) => x.operacao === 'comentarios') : undefined;
    const pedido = acao?.montar(this.valores(), this.executor().contexto());
    if (!f || !acao || !pedido || recusou(pedido)) {
      this.executor().recusar(this.t('painel.comentar.mudou'));
      return null;
    }
    const igual = (x: ComentarioDoMotor) => x.pagina === c.pagina && x.tipo === c.tipo && x.conteudo === c.conteudo && x.autor === c.autor;
    const antes = this.doMotor().filter(igual);
    const lido = await this.executor().executar(acao, pedido, this.t(acao.rotulo), true);
    if (lido === undefined) return null;
    await this.depoisDoMotor(f, acao.operacao, lido);
    const depois = this.doMotor().filter(igual);
    const posto = antes.findIndex((x) => x.indice === c.indice);
    if (posto >= 0 && antes.length === depois.length) return depois[posto];
    this.executor().recusar(this.t('painel.comentar.mudou'));
    return null;
  }

  /** An answer, a new text or look or place, a lock or a removal of a comment the engine listed, or its review state. */
  async noComentario(tipo: EdicaoDoComentario, escolhido: ComentarioDoMotor, lugar?: LugarNaPagina, escolha: Valores = {}): Promise<void> {
    const c = await this.naListaAtual(escolhido);
    if (!c) return;
    const ctx = this.executor().contexto();
    // Without selected text, a resize takes the box the next drag on the page
    // gives; an erasure always takes the eraser's stroke drawn next, a
    // callout's arrow the point where the next click or drag ends.
    if ((tipo === 'redimensionar' && !lugar && !ctx.selecao) || ((tipo === 'apagar' || tipo === 'seta') && !lugar)) {
      this.porGesto.set({ tipo, c });
      this.executor().recusar(this.t(this.dicaDoGesto(tipo)));
      return;
    }
    const pedido = pedidoNoComentario(tipo, c, { ...this.valores(), ...escolha }, lugar ? { ...ctx, lugar } : ctx);
    if (recusou(pedido)) {
      this.executor().recusar(pedido.erro);
      return;
    }
    await this.editar(editarComentario(tipo === 'icone' ? 'ferr.comentar.iconeDaNota' : 'painel.comentar.' + tipo), pedido);
  }


  /** A listed link moved over the text selected on its page; where it leads and its look stay. */
  async linkNaSelecao(l: LinkDaLista): Promise<void> {
    const ctx = this.executor().contexto();
    const s = ctx.selecao;
    if (!s || s.pagina !== l.pagina) {
      this.executor().recusar(this.t('painel.links.selecaoNaPagina', { pagina: l.pagina }));
      return;
    }
    await this.editar(editarLinks('painel.links.levar'), pedidoDeLinks({ tipo: 'mudar', pagina: l.pagina, indice: l.indice, retangulo: [...s.retangulo] }, ctx));
  }

  /** A listed link given the frame of the form: shown in the colour chosen, or taken away; where it leads stays. */
  async molduraNoLink(l: LinkDaLista): Promise<void> {
    const moldura = molduraDoLink(this.valores());
    if (recusou(moldura)) {
      this.executor().recusar(moldura.erro);
      return;
    }
    await this.editar(editarLinks('painel.links.moldura'), pedidoDeLinks({ tipo: 'mudar', pagina: l.pagina, indice: l.indice, ...moldura }, this.executor().contexto()));
  }

  async removerLink(l: LinkDaLista): Promise<void> {
    await this.editar(editarLinks('painel.links.remover'), pedidoDeLinks({ tipo: 'remover', pagina: l.pagina, indice: l.indice }, this.executor().contexto()));
  }

  /** A field of the list chosen: the form shows its properties, the ones a change starts from. */
  escolherCampo(c: CampoDaLista): void {
    this.valores.set(valoresDoCampo(c, this.valores()));
  }

  /** A field's place in its page's tab order, as the list shows it after its pages. */
  naTabulacao(c: CampoDaLista): string {
    const n = lugarNaTabulacao(c);
    return n === null ? '' : this.t('painel.form.naTabulacao', { n });
  }

  /** Deletes a field of the list, in a version named after the button. */
  async excluirCampo(c: CampoDaLista): Promise<void> {
    const f = this.escolhida();
    const acao = f?.servico.tipo === 'nativa' ? f.servico.acoes.find((a) => a.id === 'excluir-campo') : undefined;
    if (!f || !acao) return;
    const relatorio = await this.executor().executar(acao, excluirDaLista(c.nome, this.executor().contexto()), this.t(acao.rotulo));
    if (relatorio !== undefined) await this.depoisDoMotor(f, acao.operacao, relatorio);
  }

  deTexto(m: MarcaDaLista): boolean {
    return (TIPOS_DE_TEXTO as readonly string[]).includes(m.papel);
  }

  vizinhasDe(i: number): ReturnType<typeof vizinhas> {
    return vizinhas(this.marcas(), i);
  }

  async mudarTipo(m: MarcaDaLista, tipo: string): Promise<void> {
    if (tipo === m.papel) return;
    await this.editar(marcarAcessibilidade('painel.a11y.tipo'), pedidoDeMarcas({ tipo: 'propriedade', elemento: [...m.id], propriedade: 'tipo', texto: tipo }, this.executor().contexto()));
  }

  async mudarAlt(m: MarcaDaLista, texto: string): Promise<void> {
    await this.editar(
      marcarAcessibilidade('painel.a11y.alt'),
      pedidoDeMarcas({ tipo: 'texto-alternativo', elemento: [...m.id], texto: texto.trim() === '' ? null : texto }, this.executor().contexto()),
    );
  }

  /** A property of a tag (its language, title, the text it stands for, a table's summary); empty takes it away. */
  async mudarPropriedade(m: MarcaDaLista, propriedade: string, texto: string): Promise<void> {
    await this.editar(
      marcarAcessibilidade('painel.a11y.propriedade'),
      pedidoDeMarcas({ tipo: 'propriedade', elemento: [...m.id], propriedade, texto: texto.trim() === '' ? null : texto.trim() }, this.executor().contexto()),
    );
  }

  /** A table header's scope (Row, Column or Both), or none: the menu goes back to asking. */
  async mudarEscopo(m: MarcaDaLista, menu: HTMLSelectElement): Promise<void> {
    const escopo = menu.value;
    menu.value = '';
    if (escopo === '') return;
    await this.mudarPropriedade(m, 'escopo', escopo === 'nenhum' ? '' : escopo);
  }

  /** A table's tags become plain ones (the table, its rows and groups Div; a cell P, or Div when it holds tags): the content stays. */
  async desfazerTabela(m: MarcaDaLista): Promise<void> {
    await this.editar(marcarAcessibilidade('painel.a11y.desfazerTabela'), pedidoDeMarcas({ tipo: 'desfazer-tabela', elemento: [...m.id] }, this.executor().contexto()));
  }

  /** A tag's content marked as no part of the document's content (a running header, a page number): the tag goes. */
  async artefato(m: MarcaDaLista): Promise<void> {
    await this.editar(marcarAcessibilidade('painel.a11y.artefato'), pedidoDeMarcas({ tipo: 'artefato', elemento: [...m.id] }, this.executor().contexto()));
  }

  async decorativa(m: MarcaDaLista): Promise<void> {
    await this.editar(marcarAcessibilidade('painel.a11y.decorativa'), pedidoDeMarcas({ tipo: 'decorativa', elemento: [...m.id] }, this.executor().contexto()));
  }

  /** The tag read before its sibling before it (-1), or after the one after it (1). */
  async moverMarca(m: MarcaDaLista, i: number, passo: -1 | 1): Promise<void> {
    const v = vizinhas(this.marcas(), i);
    const alvo = passo < 0 ? v.antes : v.depois;
    if (!alvo) return;
    await this.editar(
      marcarAcessibilidade(passo < 0 ? 'painel.a11y.subir' : 'painel.a11y.descer'),
      pedidoDeMarcas({ tipo: 'mover', elemento: [...m.id], alvo: [...alvo.id], depois: passo > 0 }, this.executor().contexto()),
    );
  }

  tarjarOcorrencia(id: string, tarjar: boolean): void {
    this.ignorados.update((xs) => {
      const ys = new Set(xs);
      if (tarjar) ys.delete(id);
      else ys.add(id);
      return ys;
    });
  }

  async exportar(f: FerramentaDoPainel): Promise<void> {
    await this.executor().exportar(this.formatoDe(f) ?? this.formato(), this.t('ferramenta.' + f.id));
  }

  // Narrowing helpers for the template.
  camposDe(f: FerramentaDoPainel): readonly Campo[] {
    return f.servico.tipo === 'nativa' ? f.servico.campos : [];
  }
  acoesDe(f: FerramentaDoPainel): readonly AcaoNativa[] {
    return f.servico.tipo === 'nativa' ? f.servico.acoes : [];
  }
  formatoDe(f: FerramentaDoPainel): string | undefined {
    return f.servico.tipo === 'exportar' ? f.servico.formato : undefined;
  }
  comandoDe(f: FerramentaDoPainel): string | undefined {
    return f.servico.tipo === 'pagina' ? f.servico.comando : undefined;
  }
  opcoesDe(c: Campo): readonly (readonly [string, string])[] {
    return c.tipo === 'escolha' ? c.opcoes : [];
  }
  aceitarDe(c: Campo): string | null {
    return c.tipo === 'arquivo' ? c.aceitar : null;
  }
  variosDe(c: Campo): boolean {
    return c.tipo === 'arquivo' && c.varios === true;
  }
  linhasDe(c: Campo): number {
    return c.tipo === 'texto' ? (c.linhas ?? 1) : 1;
  }
  minDe(c: Campo): number | null {
    return c.tipo === 'numero' ? c.min : null;
  }
  maxDe(c: Campo): number | null {
    return c.tipo === 'numero' ? c.max : null;
  }
  passoDe(c: Campo): number | string | null {
    return c.tipo === 'numero' ? (c.passo ?? 'any') : null;
  }
}
