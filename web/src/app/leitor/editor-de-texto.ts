import { Component, DestroyRef, ElementRef, computed, effect, inject, input, output, signal, untracked, viewChild } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import {
  ALINHAMENTOS,
  Alinhamento,
  BlocoDaPagina,
  BlocosDaPagina,
  EscolhaDeFonte,
  EstiloDaLetra,
  FaceRefeita,
  FonteDaPagina,
  OPCOES_DO_PROPRIO,
  OpcoesDoParagrafo,
  caixaNaFigura,
  comEstilo,
  estilosAposMudanca,
  frasesDaReescrita,
  larguraDoBloco,
  letrasSemDesenho,
  opcoesDaEdicao,
  pedacosComEstilo,
  pedidoDeEdicao,
  semEtiqueta,
} from './blocos-de-texto';
import { DICIONARIO_DO_EDITOR_DE_TEXTO } from './dicionario-do-editor-de-texto';

/** What the paragraph editor asks of the page that hosts it. */
export interface ExecutorDoEditorDeTexto {
  /** A picture of a page (from 0) about this wide, or null. */
  miniatura(pagina: number, largura: number): Promise<Blob | null>;
  /** Runs `editar-texto` on the document shown; its PDF becomes a version named `rotulo`. Answers its report, or undefined when refused. */
  reescrever(opcoes: Record<string, unknown>, rotulo: string): Promise<unknown>;
  /**
   * Lists the blocks of a page (from 1) of the document shown again, without
   * taking the page's turn or its message; the new listing comes back through
   * the input.
   */
  listar(pagina: number): Promise<void>;
  /** Says a sentence in the page's message line. */
  dizer(texto: string): void;
  /**
   * The faces `fonte-do-documento` rebuilds from a page (from 1) of the
   * document shown, to complete a paragraph's font; undefined when refused
   * (the page said why).
   */
  fontesRefeitas(pagina: number): Promise<readonly FaceRefeita[] | undefined>;
  /**
   * Before the paragraph being changed gives way (another one clicked,
   * Escape): the page asks whether to apply it, drop it or keep editing.
   * Answers whether the other may open: once dropped; not when kept, nor
   * when applied (the document changed, and its blocks are listed anew).
   */
  deixarParagrafo(): Promise<boolean>;
}

/** The standard fonts the paragraph editor offers. */
const PADRAO = ['helvetica', 'times', 'courier'] as const;

/** The picture is drawn at the page's own size in points, at most this wide. */
const LARGURA_MAXIMA = 1200;

/**
 * The page as the engine draws it with its text blocks over it: a click on
 * a block opens its text in place, and applying it rewrites that paragraph
 * through the engine, as a version the page's undo takes back. The blocks
 * are listed again whenever the document shown changes.
 */
@Component({
  selector: 'tv-editor-de-texto',
  template: `
    <section class="tv-edt" data-testid="editor-de-texto" [attr.aria-label]="t('editarTexto.titulo', { pagina: blocos().pagina })">
      <header class="tv-edt-topo">
        <h2>{{ t('editarTexto.titulo', { pagina: blocos().pagina }) }}</h2>
        <p class="tv-edt-ajuda">{{ t(blocos().blocos.length ? 'editarTexto.ajuda' : 'editarTexto.nenhum') }}</p>
        <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="fechar.emit()" data-testid="editar-texto-fechar">{{ t('editarTexto.fechar') }}</button>
      </header>
      <div class="tv-edt-folha" data-testid="editar-texto-folha" [style.width.px]="largura()" [style.aspect-ratio]="proporcao()">
        @if (figura(); as url) {
          <img [src]="url" alt="" draggable="false" />
        }
        @for (b of blocos().blocos; track b.indice) {
          <button
            type="button"
            class="tv-edt-bloco"
            [class.tv-edt-bloco--camada]="b.invisivel"
            [class.tv-edt-bloco--escolhido]="escolhido()?.indice === b.indice"
            [style.left.%]="posicao(b).esquerda * 100"
            [style.top.%]="posicao(b).topo * 100"
            [style.width.%]="posicao(b).largura * 100"
            [style.height.%]="posicao(b).altura * 100"
            [disabled]="ocupado()"
            [title]="b.texto"
            [attr.aria-label]="t(b.invisivel ? 'editarTexto.camada' : 'editarTexto.bloco', { n: b.indice + 1, texto: b.texto })"
            [attr.data-testid]="'bloco-' + b.indice"
            (click)="escolher(b)"
          ></button>
        }
        @if (escolhido(); as b) {
          <form
            class="tv-edt-edicao"
            [style.left.%]="posicao(b).esquerda * 100"
            [style.top.%]="posicao(b).topo * 100"
            [style.min-width.%]="posicao(b).largura * 100"
            (submit)="$event.preventDefault(); aplicar(b)"
            novalidate
            data-testid="bloco-edicao"
          >
            <div class="tv-edt-estilos" role="toolbar" [attr.aria-label]="t('editarTexto.estilos')">
              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno tv-edt-negrito" (mousedown)="$event.preventDefault()" (click)="negritar()" [title]="t('editarTexto.negrito')" [attr.aria-label]="t('editarTexto.negrito')" data-testid="bloco-negrito">N</button>
              <input type="color" [value]="cor()" (input)="cor.set($any($event.target).value)" [attr.aria-label]="t('editarTexto.corEscolhida')" data-testid="bloco-cor-valor" />
              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (mousedown)="$event.preventDefault()" (click)="colorir()" data-testid="bloco-cor">{{ t('editarTexto.cor') }}</button>
              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (mousedown)="$event.preventDefault()" (click)="tirarDestaque()" data-testid="bloco-sem-destaque">{{ t('editarTexto.semDestaque') }}</button>
            </div>
            <textarea #campo [rows]="linhas()" [value]="texto()" [readonly]="ocupado()" (input)="mudarTexto($any($event.target).value)" (keydown.escape)="$event.preventDefault(); sair()" [attr.aria-label]="t('editarTexto.novo', { n: b.indice + 1 })" data-testid="bloco-texto"></textarea>
            @if (destacado()) {
              <p class="tv-edt-previa" [attr.aria-label]="t('editarTexto.previa')" data-testid="bloco-previa">
                @for (p of pedacos(); track p.inicio) {
                  <span [style.font-weight]="p.estilo.negrito ? 700 : null" [style.color]="p.estilo.cor ?? null">{{ p.texto }}</span>
                }
              </p>
            }
            <details class="tv-edt-opcoes" data-testid="bloco-opcoes">
              <summary>{{ t('editarTexto.opcoes') }}</summary>
              <div class="tv-edt-grade">
                <label>
                  <span>{{ t('editarTexto.fonte') }}</span>
                  <select [value]="valorDaFonte()" (change)="escolherFonte($any($event.target).value)" data-testid="bloco-fonte">
                    <option value="manter">{{ t('editarTexto.fonte.propria', { fonte: b.fonte || '?' }) }}</option>
                    @if (fontesDoDocumento().length) {
                      <optgroup [label]="t('editarTexto.fonte.documento')">
                        @for (f of fontesDoDocumento(); track f.recurso) {
                          <option [value]="'recurso:' + f.recurso">{{ f.completa ? nomeDe(f) : t('editarTexto.fonte.parcial', { fonte: nomeDe(f) }) }}</option>
                        }
                      </optgroup>
                    }
                    <optgroup [label]="t('editarTexto.fonte.completar')">
                      <option value="refeita">{{ t('editarTexto.fonte.refeita') }}</option>
                    </optgroup>
                    <optgroup [label]="t('editarTexto.fonte.padrao')">
                      @for (p of padrao; track p) {
                        <option [value]="'padrao:' + p">{{ t('editarTexto.fonte.' + p) }}</option>
                      }
                    </optgroup>
                  </select>
                </label>
                @if (semDesenho(); as letras) {
                  <p class="tv-edt-aviso" data-testid="bloco-fonte-aviso">{{ t('editarTexto.fonte.semDesenho', { letras }) }}</p>
                }
                <label>
                  <span>{{ t('editarTexto.tamanho') }}</span>
                  <input type="number" min="1" max="400" step="any" [value]="tamanho() ?? ''" (change)="tamanho.set(numero($any($event.target).value))" data-testid="bloco-tamanho" />
                </label>
                <label>
                  <span>{{ t('editarTexto.largura') }}</span>
                  <input type="number" min="4" max="20000" step="any" [value]="larguraDoParagrafo() ?? ''" (change)="larguraDoParagrafo.set(numero($any($event.target).value))" data-testid="bloco-largura" />
                </label>
                <label>
                  <span>{{ t('editarTexto.alinhamento') }}</span>
                  <select [value]="alinhamento()" (change)="alinhamento.set($any($event.target).value)" data-testid="bloco-alinhamento">
                    <option value="">{{ t('editarTexto.alinhamento.proprio', { alinhamento: t('editarTexto.alinhamento.' + (b.alinhamento ?? 'esquerda')) }) }}</option>
                    @for (a of alinhamentos; track a) {
                      <option [value]="a">{{ t('editarTexto.alinhamento.' + a) }}</option>
                    }
                  </select>
                </label>
                <label>
                  <span>{{ t('editarTexto.direita') }}</span>
                  <input type="number" step="any" [value]="deslocamento()[0]" (change)="deslocar(0, $any($event.target).value)" data-testid="bloco-dx" />
                </label>
                <label>
                  <span>{{ t('editarTexto.abaixo') }}</span>
                  <input type="number" step="any" [value]="deslocamento()[1]" (change)="deslocar(1, $any($event.target).value)" data-testid="bloco-dy" />
                </label>
                <label>
                  <span>{{ t('editarTexto.corDoParagrafo') }}</span>
                  <input type="color" [value]="corDoParagrafo()" (input)="corDoParagrafo.set($any($event.target).value)" data-testid="bloco-cor-paragrafo" />
                </label>
              </div>
            </details>
            <label class="tv-edt-empurrar">
              <input type="checkbox" [checked]="empurrar()" (change)="empurrar.set($any($event.target).checked)" data-testid="bloco-empurrar" />
              <span>{{ t('editarTexto.empurrar') }}</span>
            </label>
            <div class="tv-edt-acoes">
              <button type="submit" class="tv-botao tv-botao--primario tv-botao--pequeno" [disabled]="ocupado()" data-testid="bloco-aplicar">{{ t('editarTexto.aplicar') }}</button>
              <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="escolhido.set(null)" data-testid="bloco-cancelar">{{ t('editarTexto.cancelar') }}</button>
            </div>
          </form>
        }
      </div>
    </section>
  `,
  styles: `
    :host { display: block; overflow: auto; background: var(--tv-mesa-pdf, #e6e9ee); }
    .tv-edt { padding: 12px 16px 32px; }
    .tv-edt-topo { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 12px; margin-bottom: 10px; }
    .tv-edt-topo h2 { font-size: 16px; margin: 0; }
    .tv-edt-ajuda { flex: 1; font-size: 13px; margin: 0; color: var(--tv-texto-suave, #5b6472); }
    .tv-edt-folha { position: relative; margin: 0 auto; background: #fff; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.25); }
    .tv-edt-folha img { position: absolute; inset: 0; width: 100%; height: 100%; }
    .tv-edt-bloco { position: absolute; padding: 0; margin: -2px; border: 2px dashed rgba(37, 99, 235, 0.55); border-radius: 3px; background: rgba(37, 99, 235, 0.06); box-sizing: content-box; cursor: text; }
    .tv-edt-bloco:hover:not(:disabled), .tv-edt-bloco:focus-visible { background: rgba(37, 99, 235, 0.16); border-style: solid; }
    .tv-edt-bloco--camada { border-color: rgba(180, 83, 9, 0.55); background: rgba(180, 83, 9, 0.06); }
    .tv-edt-bloco--escolhido { border-style: solid; border-color: var(--tv-primaria, #2563eb); }
    .tv-edt-edicao { position: absolute; z-index: 2; display: flex; flex-direction: column; gap: 6px; padding: 6px; background: var(--tv-superficie-1, #fff); border: 1px solid var(--tv-primaria, #2563eb); border-radius: 6px; box-shadow: var(--tv-sombra-2); }
    .tv-edt-edicao textarea { font: inherit; font-size: 14px; min-width: 240px; resize: both; padding: 4px 6px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 4px; background: var(--tv-superficie-1, #fff); color: inherit; }
    .tv-edt-acoes { display: flex; gap: 6px; }
    .tv-edt-empurrar { display: flex; align-items: center; gap: 6px; font-size: 13px; }
    .tv-edt-estilos { display: flex; align-items: center; gap: 6px; }
    .tv-edt-estilos input[type='color'] { width: 28px; height: 24px; padding: 0; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 4px; background: none; }
    .tv-edt-negrito { font-weight: 700; }
    .tv-edt-previa { margin: 0; max-width: 480px; font-size: 14px; white-space: pre-wrap; padding: 4px 6px; border: 1px dashed var(--tv-linha, #e1e5eb); border-radius: 4px; }
    .tv-edt-opcoes { font-size: 13px; }
    .tv-edt-opcoes summary { cursor: pointer; }
    .tv-edt-grade { display: grid; grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 6px 10px; margin-top: 6px; max-width: 480px; }
    .tv-edt-grade label { display: flex; flex-direction: column; gap: 2px; }
    .tv-edt-grade label:first-child { grid-column: 1 / -1; }
    .tv-edt-grade input[type='number'], .tv-edt-grade select { font: inherit; padding: 2px 4px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 4px; background: var(--tv-superficie-1, #fff); color: inherit; }
    .tv-edt-grade input[type='color'] { width: 40px; height: 24px; padding: 0; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 4px; background: none; }
    .tv-edt-aviso { grid-column: 1 / -1; margin: 0; color: var(--tv-aviso, #b45309); }
  `,
})
export class EditorDeTexto {
  protected readonly t = tradutor(DICIONARIO_DO_EDITOR_DE_TEXTO);
  readonly executor = input.required<ExecutorDoEditorDeTexto>();
  readonly blocos = input.required<BlocosDaPagina>();
  readonly ocupado = input(false);
  /** Moves whenever the document shown changes: the blocks are listed and drawn again. */
  readonly geracao = input(0);
  readonly fechar = output<void>();

  readonly escolhido = signal<BlocoDaPagina | null>(null);
  readonly texto = signal('');
  /** How each letter of the new text stands apart (bold, a colour); one entry per position of the text. */
  readonly letras = signal<EstiloDaLetra[]>([]);
  /** The colour the "Cor" button gives the selected stretch: the paragraph's own at first. */
  readonly cor = signal('#000000');
  /** The paragraph's options; what equals its own look is not sent. */
  readonly fonte = signal<EscolhaDeFonte>(OPCOES_DO_PROPRIO.fonte);
  readonly tamanho = signal<number | null>(null);
  readonly larguraDoParagrafo = signal<number | null>(null);
  readonly alinhamento = signal<Alinhamento | ''>('');
  readonly deslocamento = signal<readonly [number, number]>([0, 0]);
  readonly corDoParagrafo = signal('#000000');
  protected readonly padrao = PADRAO;
  protected readonly alinhamentos = ALINHAMENTOS;
  /** The page's fonts that carry a program, by their resources. */
  readonly fontesDoDocumento = computed(() => this.blocos().fontes ?? []);
  readonly valorDaFonte = computed(() => {
    const f = this.fonte();
    return f.tipo === 'documento' ? 'recurso:' + f.recurso : f.tipo === 'padrao' ? 'padrao:' + f.nome : f.tipo;
  });
  /** The letters of the new text the chosen document font's program draws no glyph for; empty when it draws them all or does not read. */
  readonly semDesenho = computed(() => {
    const f = this.fonte();
    if (f.tipo !== 'documento') return '';
    const escolhida = this.fontesDoDocumento().find((x) => x.recurso === f.recurso);
    return escolhida ? (letrasSemDesenho(this.texto(), escolhida.dados) ?? '') : '';
  });
  readonly pedacos = computed(() => pedacosComEstilo(this.texto(), this.letras()));
  readonly destacado = computed(() => this.letras().some((e) => e.negrito || e.cor));
  /** Whether what stands below a paragraph that grows moves down out of its way; kept from one paragraph to the next. */
  readonly empurrar = signal(true);
  readonly figura = signal<string | null>(null);
  readonly largura = computed(() => Math.min(LARGURA_MAXIMA, this.ladosMostrados()[0]));
  readonly proporcao = computed(() => `${this.ladosMostrados()[0]} / ${this.ladosMostrados()[1]}`);
  readonly linhas = computed(() => Math.min(12, Math.max(2, this.texto().split('\n').length + 1)));
  private readonly campo = viewChild<ElementRef<HTMLTextAreaElement>>('campo');
  private readonly ladosMostrados = computed(() => {
    const l = this.blocos();
    return l.rotacao % 180 === 90 ? [l.altura, l.largura] : [l.largura, l.altura];
  });
  /** The paragraph's text and options as they were when it was clicked. */
  private readonly inicial = signal<string | null>(null);
  /**
   * Whether the paragraph clicked holds text or options the person changed
   * and did not apply yet: closing the editor or changing the document under
   * it would drop them.
   */
  readonly alterado = computed(() => this.escolhido() !== null && this.inicial() !== this.estado());
  private readonly estado = computed(() =>
    JSON.stringify([this.texto(), this.letras(), this.fonte(), this.tamanho(), this.larguraDoParagrafo(), this.alinhamento(), this.deslocamento(), this.corDoParagrafo()]),
  );
  /** The document version the blocks were listed from; another one is listed again. */
  private listadaEm: number | null = null;
  private vez = 0;

  constructor() {
    // The picture follows the page and the document shown.
    effect(() => {
      this.geracao();
      const pagina = this.blocos().pagina;
      const largura = this.largura();
      const vez = ++this.vez;
      untracked(() => {
        void this.executor()
          .miniatura(pagina - 1, largura)
          .then((f) => {
            if (!f || vez !== this.vez) return;
            const antiga = this.figura();
            this.figura.set(URL.createObjectURL(f));
            if (antiga) URL.revokeObjectURL(antiga);
          })
          .catch(() => undefined);
      });
    });
    // Another version of the document (a rewrite, an undo, another tool): once the page is free, the blocks are read again.
    effect(() => {
      const g = this.geracao();
      const ocupado = this.ocupado();
      untracked(() => {
        if (this.listadaEm === null) this.listadaEm = g;
        if (ocupado || g === this.listadaEm) return;
        this.listadaEm = g;
        this.escolhido.set(null);
        void this.executor().listar(this.blocos().pagina);
      });
    });
    inject(DestroyRef).onDestroy(() => {
      this.vez++;
      const f = this.figura();
      if (f) URL.revokeObjectURL(f);
    });
  }

  posicao(b: BlocoDaPagina) {
    return caixaNaFigura(b.caixa, this.blocos());
  }

  /** Opens a paragraph clicked; one being changed is asked about first, and stays while it is. */
  async escolher(b: BlocoDaPagina): Promise<void> {
    if (this.alterado()) {
      if (this.escolhido()?.indice === b.indice || !(await this.executor().deixarParagrafo())) return;
    }
    this.escolhido.set(b);
    this.texto.set(b.texto);
    this.letras.set([]);
    // The options start at the paragraph's own look.
    this.fonte.set(OPCOES_DO_PROPRIO.fonte);
    this.tamanho.set(b.tamanho);
    this.larguraDoParagrafo.set(Math.round(larguraDoBloco(b) * 100) / 100);
    this.alinhamento.set('');
    this.deslocamento.set([0, 0]);
    this.cor.set(b.cor ?? '#000000');
    this.corDoParagrafo.set(b.cor ?? '#000000');
    this.inicial.set(untracked(() => this.estado()));
    queueMicrotask(() => this.campo()?.nativeElement.focus());
    setTimeout(() => this.campo()?.nativeElement.focus(), 0);
  }

  /**
   * Applies what was changed in the paragraph clicked through `executor`
   * (the page's, or one that runs within a command already in its turn);
   * answers whether the paragraph was rewritten.
   */
  async aplicar(b: BlocoDaPagina, executor?: ExecutorDoEditorDeTexto): Promise<boolean> {
    if (!executor && this.ocupado()) return false;
    const ex = executor ?? this.executor();
    const opcoes: OpcoesDoParagrafo = {
      fonte: this.fonte(),
      tamanho: this.tamanho(),
      largura: this.larguraDoParagrafo(),
      alinhamento: this.alinhamento(),
      deslocamento: this.deslocamento(),
      cor: this.corDoParagrafo(),
    };
    let refeitas: readonly FaceRefeita[] = [];
    if (opcoes.fonte.tipo === 'refeita') {
      const faces = await ex.fontesRefeitas(this.blocos().pagina);
      if (faces === undefined) return false;
      if (!faces.length) {
        ex.dizer(this.t('editarTexto.fonte.semRefeita'));
        return false;
      }
      refeitas = faces;
    }
    const pedido = pedidoDeEdicao(this.blocos(), b, this.texto(), this.empurrar(), this.letras(), opcoesDaEdicao(b, opcoes, refeitas));
    const relatorio = await ex.reescrever(pedido, this.t('editarTexto.versao'));
    if (relatorio === undefined) return false;
    if (this.escolhido() === b) this.escolhido.set(null);
    ex.dizer(this.palavras(relatorio));
    return true;
  }

  /** Applies the paragraph being changed through `executor`; true when there was none. */
  aplicarPendente(executor: ExecutorDoEditorDeTexto): Promise<boolean> {
    const b = this.escolhido();
    return b && this.alterado() ? this.aplicar(b, executor) : Promise.resolve(true);
  }

  /** Escape in the text box: the paragraph closes, what was changed in it asked about first. */
  async sair(): Promise<void> {
    if (this.alterado() && !(await this.executor().deixarParagrafo())) return;
    this.escolhido.set(null);
  }

  /** Drops what was changed in the paragraph clicked, as its Cancelar does. */
  descartar(): void {
    this.escolhido.set(null);
  }

  escolherFonte(valor: string): void {
    if (valor.startsWith('recurso:')) this.fonte.set({ tipo: 'documento', recurso: valor.slice('recurso:'.length) });
    else if (valor.startsWith('padrao:') && (PADRAO as readonly string[]).includes(valor.slice('padrao:'.length))) {
      this.fonte.set({ tipo: 'padrao', nome: valor.slice('padrao:'.length) as (typeof PADRAO)[number] });
    } else this.fonte.set(valor === 'refeita' ? { tipo: 'refeita' } : { tipo: 'manter' });
  }

  /** A number field's value, or null when blank or not a number. */
  numero(valor: string): number | null {
    const n = Number.parseFloat(valor);
    return Number.isFinite(n) ? n : null;
  }

  deslocar(eixo: 0 | 1, valor: string): void {
    const d = [...this.deslocamento()] as [number, number];
    d[eixo] = this.numero(valor) ?? 0;
    this.deslocamento.set(d);
  }

  nomeDe(f: FonteDaPagina): string {
    return semEtiqueta(f.face);
  }

  mudarTexto(novo: string): void {
    this.letras.set(estilosAposMudanca(this.texto(), novo, this.letras()));
    this.texto.set(novo);
  }

  /** Bold on the selected stretch, or off when it is all bold already. */
  negritar(): void {
    const letras = this.letras();
    this.destacar((inicio, fim) => ({ negrito: !Array.from({ length: fim - inicio }, (_, k) => letras[inicio + k]).every((e) => e?.negrito) }));
  }

  colorir(): void {
    this.destacar(() => ({ cor: this.cor() }));
  }

  tirarDestaque(): void {
    this.destacar(() => ({ negrito: false, cor: null }));
  }

  /** Lays a style over the stretch selected in the new text; with nothing selected, says how. */
  private destacar(mudanca: (inicio: number, fim: number) => { negrito?: boolean; cor?: string | null }): void {
    const campo = this.campo()?.nativeElement;
    if (!campo) return;
    const [inicio, fim] = [campo.selectionStart, campo.selectionEnd];
    if (inicio === fim) {
      this.executor().dizer(this.t('editarTexto.escolhaUmTrecho'));
      return;
    }
    this.letras.set(comEstilo(this.texto(), this.letras(), inicio, fim, mudanca(inicio, fim)));
    campo.focus();
    campo.setSelectionRange(inicio, fim);
  }

  /** What a rewrite did, in the page's language. */
  palavras(relatorio: unknown): string {
    return frasesDaReescrita(relatorio)
      .map(([chave, valores]) => this.t(chave, valores))
      .join(' ');
  }
}
