import { ChangeDetectorRef, Component, DestroyRef, ElementRef, computed, effect, inject, signal, untracked, viewChild } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { tradutor } from '../../idioma/tradutor';
import { BotaoBaixarOApp, BotaoSobre } from '../../leitor/botoes';
import { DICIONARIO_DO_LEITOR } from '../../leitor/dicionario';
import { FERRAMENTAS, Ferramenta, MarcaDeTarja, textoSemCodigo } from '../../leitor/ferramentas';
import { AcaoNativa, ContextoDoPainel, Entrada, PedidoDaFerramenta, relatorioEmPalavras } from '../../leitor/catalogo-de-ferramentas';
import { DICIONARIO_DAS_FERRAMENTAS } from '../../leitor/dicionario-das-ferramentas';
import { nomesDasPartes, partesDaResposta } from '../../leitor/ferramentas-do-motor';
import { ExecutorDoPainel, FonteCarregada, PainelDeFerramentas } from '../../leitor/painel-de-ferramentas';
import { FonteDaResposta, fonteDeApoio, fontesDaResposta, lerCatalogo } from '../../leitor/fonte-do-documento';
import { ExecutorDoOrganizador, Organizador } from '../../leitor/organizador';
import { BlocosDaPagina, FaceRefeita, lerBlocos } from '../../leitor/blocos-de-texto';
import { EditorDeTexto, ExecutorDoEditorDeTexto } from '../../leitor/editor-de-texto';
import { AreaLida, ExecutorDoEscaneado } from '../../leitor/editor-de-escaneado';
import { FaceTrueType, lerTrueType } from '../../leitor/fonte-truetype';
import { FonteReconhecida, fontesDaPagina, fontesReconhecidas } from '../../leitor/assinaturas';
import { desenharLetras, opcaoDeDesenhos, pedidosDeDesenho } from '../../leitor/desenhos';
import { DICIONARIO_DO_ESCANEADO } from '../../leitor/dicionario-do-escaneado';
import { ApoioDaLeitura, ChamarOMotor, FalhaDoEscaneado, LinhaReconhecida, aplicarTextoEscaneado, caixaSemGiro, girarRgba, etapaDoReconhecimento, falhaDoReconhecimento, bytesDaFonteLida, bytesDaVariante, chaveDoCatalogo, comTextosNovos, lerAreaEscaneada, linhasLidas, pintarEscaneado, soOQueMudou } from '../../leitor/escaneado';
import { PassoDeOrganizar, RecusaDeOrganizar, organizar } from '../../leitor/organizar';
import { RespostaDoMotor, comoBytes, lerRespostaDoMotor, mudaODocumento, pedidoAoMotor, textoDaRecusa } from '../../leitor/motor';
import { ArquivoEscolhido } from '../../leitor/arquivo-escolhido';
import { comAparenciasDoMotor, enderecoDoLink, respostasSemIcone } from '../../leitor/comentarios';
import { Historico, Movimento } from '../../leitor/historico';
import { Aviso, avisosDoRelatorio, falaDeAssinatura } from '../../leitor/avisos';
import { DireitosDaMudanca, atualizacaoIncremental, lerDireitosDaMudanca, temDireitosDeUso } from '../../leitor/incremental';
import { AssinaturaMostrada, assinaturasDoRelatorio, assinaturasMostradas, quebraAssinatura } from '../../leitor/assinaturas-do-documento';
import { ErroDeProtecao, Qpdf } from '../../leitor/protecao';
import { ORCAMENTO_DO_ROTEIRO_MS } from '../../leitor/roteiros';
import { FalhaAoAbrir, RelatorioDosRoteiros, Visor } from '../../leitor/visor';
import { comOsValoresNoXfa } from '../../leitor/xfa';
// The worker's and the shell's sentences in the page's other languages (registered as the page loads).
import '../../leitor/traducoes-do-motor';
import { traduzirDoServidor } from '../../idioma/servidor';
import { JANELA } from '../../nucleo/ambiente';
import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { VersaoNova } from '../../nucleo/versao-nova';
import { Invocar, invokeDaPonte } from '../../sessao/ponte';

/** A file the shell holds for the reader, by its key. */
export interface ArquivoDoLeitor {
  readonly id: string;
  readonly nome: string;
}

export function comoArquivoDoLeitor(v: unknown): ArquivoDoLeitor | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  return typeof r['id'] === 'string' && r['id'] !== '' ? { id: r['id'], nome: typeof r['nome'] === 'string' ? r['nome'] : 'documento.pdf' } : null;
}

type Escolha = 'salvar' | 'descartar' | 'cancelar' | 'sobrescrever' | 'salvar-como' | 'fazer';

/** A question of the page: its text and its answers, the last one the main one. */
interface Pergunta {
  readonly texto: string;
  readonly opcoes: readonly { readonly valor: Escolha; readonly rotulo: string }[];
}

/** A document opened with a password: the bytes as opened carry its encryption. */
interface Protecao {
  readonly senha: string;
  readonly original: Uint8Array;
}

/** A document waiting to become the one shown (its password is being asked). */
interface Pendente {
  readonly id: string;
  readonly bytes: Uint8Array;
  readonly nome: string;
  readonly chave: string | null;
  /** Where the history of the document shown stood when this file was asked for (see aoAbrirPendente). */
  readonly marca: number | null;
}

/**
 * The PDF reader and editor: EmbedPDF shows the document and makes the
 * in-page changes (comments, fields, redaction marks); the native engine
 * runs the operations that must be exact; the page keeps the versions for
 * undo and saves through the program.
 */
@Component({
  selector: 'tv-leitor-page',
  host: { '(window:beforeunload)': 'aoSair($event)', '[attr.data-feitos]': 'feitos()' },
  template: `
    <header class="tv-leitor-topo">
      <tv-marca class="tv-leitor-marca" variante="icone" [tamanho]="26" />
      <span class="tv-divisor" aria-hidden="true"></span>
      <div class="tv-leitor-nomes">
        @if (nomeNoTopo(); as n) {
          <!-- Marked as the reader's name once the document is taken. -->
          <strong class="tv-leitor-nome" [attr.data-testid]="carregando() ? null : 'leitor-nome'" [title]="n">{{ n }}</strong>
        }
      </div>
      <div class="tv-leitor-acoes">
        @if (naoSalvo()) {
          <span class="tv-leitor-nao-salvo" data-testid="leitor-nao-salvo">{{ t('leitor.naoSalvo') }}</span>
        }
        <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="escolher()" [disabled]="ocupado()" data-testid="leitor-abrir" [title]="t('leitor.abrir') + ' (Ctrl+O)'">
          <tv-icone nome="abrir" [tamanho]="16" />{{ t('leitor.abrir') }}
        </button>
        <!-- The document's controls take their place as the file starts loading (usable once it opened), so that the viewer fits the first page to its final size. -->
        @if (aberto() || carregando()) {
          <span class="tv-leitor-acoes-do-documento" [attr.inert]="aberto() ? null : ''">
          <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="desfazer()" [disabled]="ocupado() || !podeDesfazer()" data-testid="leitor-desfazer" [title]="t('leitor.desfazer') + ' (Ctrl+Z)'">{{ t('leitor.desfazer') }}</button>
          <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="refazer()" [disabled]="ocupado() || !podeRefazer()" data-testid="leitor-refazer" [title]="t('leitor.refazer') + ' (Ctrl+Shift+Z)'">{{ t('leitor.refazer') }}</button>
          @if (noApp) {
            @for (f of ferramentas; track f.operacao) {
              <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="executar(f)" [disabled]="ocupado()" [attr.data-testid]="'leitor-' + f.operacao">
                <tv-icone [nome]="f.icone" [tamanho]="16" />{{ t(f.rotulo) }}
              </button>
            }
            @if (arquivo() || (carregando() && chegando()?.chave)) {
              <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="salvar()" [disabled]="ocupado()" data-testid="leitor-salvar" [title]="t('leitor.salvar') + ' (Ctrl+S)'">
                <tv-icone nome="salvar" [tamanho]="16" />{{ t('leitor.salvar') }}
              </button>
            }
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="salvarComo()" [disabled]="ocupado()" data-testid="leitor-salvar-como" [title]="t('leitor.salvarComo') + ' (Ctrl+Shift+S)'">
              {{ t('leitor.salvarComo') }}
            </button>
          } @else {
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="baixar()" data-testid="leitor-baixar">
              <tv-icone nome="baixar" [tamanho]="16" />{{ t('leitor.baixar') }}
            </button>
          }
          <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="enviarParaAssinatura()" [disabled]="ocupado()" data-testid="leitor-enviar">
            <tv-icone nome="enviar-assinatura" [tamanho]="16" />{{ t('leitor.enviar') }}
          </button>
          </span>
        }
        <tv-botao-baixar-o-app />
        <tv-botao-sobre />
      </div>
      <input #seletor type="file" accept="application/pdf,.pdf" hidden (change)="aoEscolherArquivo(seletor)" data-testid="leitor-arquivo" />
    </header>
    @if (trabalhando(); as r) {
      <div class="tv-leitor-progresso" role="progressbar" [attr.aria-label]="tf('painel.executando', { ferramenta: r })" data-testid="ferramenta-progresso">
        @if (etapa(); as e) {
          <progress max="1" [attr.value]="e.fracao"></progress>
          <span data-testid="ferramenta-etapa">{{ e.texto }}</span>
        } @else {
          <progress></progress>
          <span>{{ tf('painel.executando', { ferramenta: r }) }}</span>
        }
        <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="cancelar()" data-testid="ferramenta-cancelar">{{ tf('painel.cancelar') }}</button>
      </div>
    }
    @if (assinaturas().length > 0) {
      <ul class="tv-leitor-assinaturas" data-testid="leitor-assinaturas" [attr.aria-label]="t('leitor.assinaturas')">
        @for (a of assinaturas(); track $index) {
          <li data-testid="leitor-assinatura" [attr.data-estado]="a.estado" [title]="a.mensagens.join('\n')">
            {{ t('leitor.assinatura.linha', { quem: a.quem ?? t('leitor.assinatura.semNome'), quando: a.quando ?? '—' }) }} ·
            <span [class.tv-leitor-assinatura--invalida]="a.estado === 'invalida'">{{ t('leitor.assinatura.' + a.estado) }}</span>
          </li>
        }
      </ul>
    }
    @if (mensagemNoIdioma(); as m) {
      <p class="tv-alerta" [class.tv-alerta--erro]="m.erro" [class.tv-alerta--sucesso]="!m.erro" role="status" data-testid="leitor-mensagem">{{ m.texto }}</p>
    }
    <main class="tv-leitor-mesa" (contextmenu)="aoMenu($event)">
      <!-- The panel takes its place as the file starts loading, and is used once it opened: the viewer's fitted zoom is worked out once, on its final width. -->
      @if ((aberto() || carregando()) && noApp) {
        <tv-painel-de-ferramentas [executor]="executorDoPainel" [ocupado]="ocupado() || !aberto()" [geracao]="geracao()" [documento]="documento()" [attr.inert]="aberto() ? null : ''" (contextmenu)="$event.stopPropagation()" />
      }
      @if (carregando()) {
        <p class="tv-leitor-carregando" data-testid="leitor-carregando">{{ t('leitor.carregando') }}</p>
      }
      @if (!aberto() && !carregando()) {
        <div class="tv-vazio" data-testid="leitor-vazio">
          <h1>{{ t('leitor.vazio.titulo') }}</h1>
          <p>{{ t('leitor.vazio.texto') }}</p>
          <button type="button" class="tv-botao tv-botao--primario" (click)="escolher()">{{ t('leitor.abrir') }}</button>
        </div>
      }
      <div class="tv-leitor-area">
        <div #visor class="tv-leitor-visor" [class.tv-leitor-visor--vazio]="!aberto() && !pendente" data-testid="leitor-visor"></div>
        @if (aberto() && organizando()) {
          <tv-organizador class="tv-leitor-organizador" [executor]="executorDoOrganizador" [paginas]="totalDePaginas()" [geracao]="geracao()" [ocupado]="ocupado()" (fechar)="organizando.set(false)" (contextmenu)="$event.stopPropagation()" />
        }
        @if (aberto() && blocosEmEdicao(); as b) {
          <tv-editor-de-texto class="tv-leitor-organizador" [executor]="executorDoEditorDeTexto" [blocos]="b" [geracao]="geracao()" [ocupado]="ocupado()" (fechar)="fecharEditorDeTexto()" (contextmenu)="$event.stopPropagation()" />
        }
      </div>
    </main>
    @if (menu(); as m) {
      <div class="tv-leitor-menu" role="menu" [style.left.px]="m.x" [style.top.px]="m.y" data-testid="leitor-menu" (keydown.escape)="menu.set(null)">
        <button type="button" role="menuitem" (click)="doMenu('selection:copy')">{{ t('leitor.menu.copiar') }}</button>
        <button type="button" role="menuitem" (click)="selecionarTudo()" data-testid="menu-selecionar-tudo">{{ t('leitor.menu.selecionarTudo') }}</button>
        <button type="button" role="menuitem" (click)="doMenu('annotation:add-comment')">{{ t('leitor.menu.comentar') }}</button>
        <button type="button" role="menuitem" (click)="doMenu('annotation:add-highlight')">{{ t('leitor.menu.destacar') }}</button>
        <button type="button" role="menuitem" (click)="doMenu('panel:toggle-search')">{{ t('leitor.menu.buscar') }}</button>
        <button type="button" role="menuitem" [disabled]="ocupado() || !podeDesfazer()" (click)="menu.set(null); desfazer()" data-testid="menu-desfazer">{{ t('leitor.desfazer') }}</button>
        <button type="button" role="menuitem" [disabled]="ocupado()" (click)="doMenu('rotate:clockwise')" data-testid="menu-girar">{{ t('leitor.menu.girar') }}</button>
        <button type="button" role="menuitem" [disabled]="ocupado()" (click)="doMenu('document:print')">{{ t('leitor.menu.imprimir') }}</button>
      </div>
    }
    <dialog #pergunta class="tv-leitor-pergunta" data-testid="leitor-pergunta" (cancel)="responder('cancelar')">
      @if (perguntaAtual(); as q) {
        <p data-testid="pergunta-texto">{{ q.texto }}</p>
        <div class="tv-leitor-pergunta-acoes">
          @for (o of q.opcoes; track o.valor; let ultima = $last) {
            <button type="button" class="tv-botao" [class.tv-botao--primario]="ultima" [class.tv-botao--secundario]="!ultima && !$first" [class.tv-botao--fantasma]="$first && !ultima" (click)="responder(o.valor)" [attr.data-testid]="'pergunta-' + o.valor">{{ o.rotulo }}</button>
          }
        </div>
      }
    </dialog>
  `,
  styles: `
    :host { display: flex; flex-direction: column; height: calc(100dvh - var(--tv-barra-do-app, 0px)); background: var(--tv-mesa-pdf, #e6e9ee); }
    .tv-leitor-topo { flex: none; display: flex; align-items: center; gap: 10px; min-height: 52px; padding: 6px 16px; background: var(--tv-superficie-1, #fff); border-bottom: 1px solid var(--tv-linha, #e1e5eb); flex-wrap: wrap; }
    .tv-divisor { width: 1px; height: 22px; background: var(--tv-linha, #e1e5eb); }
    .tv-leitor-nomes { display: flex; flex-direction: column; min-width: 0; flex: 1; }
    .tv-leitor-nome { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .tv-leitor-acoes { display: flex; align-items: center; gap: 6px; flex-wrap: wrap; }
    .tv-leitor-acoes-do-documento { display: contents; }
    .tv-leitor-nao-salvo { font-size: 12px; color: var(--tv-aviso, #b45309); }
    .tv-alerta { flex: none; margin: 8px 16px 0; white-space: pre-line; }
    .tv-leitor-assinaturas { flex: none; margin: 6px 16px 0; padding: 0; list-style: none; font-size: 12px; color: var(--tv-texto-2, #475467); }
    .tv-leitor-assinatura--invalida { color: var(--tv-erro, #b42318); font-weight: 600; }
    .tv-leitor-mesa { position: relative; flex: 1; min-height: 0; display: flex; flex-direction: row; }
    .tv-leitor-progresso { flex: none; display: flex; align-items: center; gap: 10px; margin: 8px 16px 0; font-size: 13px; }
    .tv-leitor-progresso progress { width: 160px; }
    .tv-leitor-area { position: relative; flex: 1; min-height: 0; min-width: 0; display: flex; }
    .tv-leitor-visor { flex: 1; min-height: 0; min-width: 0; }
    .tv-leitor-organizador { position: absolute; inset: 0; z-index: 3; }
    .tv-leitor-visor--vazio { visibility: hidden; }
    .tv-leitor-carregando { position: absolute; top: 12px; left: 0; right: 0; text-align: center; z-index: 2; }
    .tv-vazio { position: absolute; inset: 0; z-index: 1; text-align: center; padding-top: 10vh; }
    .tv-leitor-menu { position: fixed; z-index: 1001; display: flex; flex-direction: column; min-width: 180px; padding: 4px; background: var(--tv-superficie-1, #fff); border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 8px; box-shadow: var(--tv-sombra-2); }
    .tv-leitor-menu button { text-align: left; border: 0; background: transparent; padding: 6px 10px; border-radius: 6px; font: inherit; color: inherit; cursor: pointer; }
    .tv-leitor-menu button:hover:not(:disabled) { background: var(--tv-superficie-3, #e9ecf1); }
    .tv-leitor-pergunta { border: 0; border-radius: var(--tv-raio-3, 12px); padding: 20px 24px; max-width: 440px; box-shadow: var(--tv-sombra-3); background: var(--tv-superficie-1, #fff); color: var(--tv-texto); }
    .tv-leitor-pergunta-acoes { display: flex; justify-content: flex-end; gap: 8px; margin-top: 12px; }
  `,
  imports: [Icone, Marca, BotaoBaixarOApp, BotaoSobre, PainelDeFerramentas, Organizador, EditorDeTexto],
})
export class LeitorPage {
  protected readonly t = tradutor(DICIONARIO_DO_LEITOR);
  protected readonly tf = tradutor(DICIONARIO_DAS_FERRAMENTAS);
  protected readonly te = tradutor(DICIONARIO_DO_ESCANEADO);
  private readonly troca = inject(TrocaDeAba);
  private readonly janela = inject(JANELA);
  private readonly rota = inject(ActivatedRoute);
  private readonly escolhidoNoInicio = inject(ArquivoEscolhido);
  readonly noApp = this.troca.modo === 'app';
  private readonly invocar: Invocar | null = this.noApp ? invokeDaPonte(this.janela) : null;
  readonly ferramentas = FERRAMENTAS;

  readonly arquivo = signal<string | null>(null);
  /** The document being loaded: its name and reader file. */
  protected readonly chegando = signal<{ readonly nome: string; readonly chave: string | null } | null>(null);
  /** The name in the header: that of the document being loaded, then of the one shown. */
  protected readonly nomeNoTopo = computed(() => (this.carregando() ? (this.chegando()?.nome ?? this.nome()) : this.nome()));
  readonly nome = signal<string | null>(null);
  readonly aberto = signal(false);
  readonly carregando = signal(false);
  readonly ocupado = signal(false);
  /** The label of the tool whose request runs, for the progress line. */
  readonly trabalhando = signal<string | null>(null);
  /** A step of the work in progress that says more than its label (the text recognition's), with its share done when known. */
  readonly etapa = signal<{ texto: string; fracao: number | null } | null>(null);
  /** Bumped by each command and by cancel: an answer of an older turn is dropped. */
  private vez = 0;
  /**
   * The turn that is past the point cancel could undo (its result is being
   * opened in the viewer, or the document is being saved), and the words
   * that say so when cancel is pressed.
   */
  private semCancelarNaVez: { vez: number; porque: (ferramenta: string) => string } | null = null;
  /** How many commands have ended (done, refused or cancelled): what waits for one reads it. */
  readonly feitos = signal(0);
  readonly mensagem = signal<{ texto: string; erro: boolean } | null>(null);
  /** The message as shown: each line the worker or the shell said in Portuguese, in the page's language where the page knows it. */
  readonly mensagemNoIdioma = computed(() => {
    const m = this.mensagem();
    const idioma = this.t.idioma();
    return m && { ...m, texto: m.texto.split('\n').map((l) => traduzirDoServidor(l, idioma)).join('\n') };
  });
  readonly menu = signal<{ x: number; y: number } | null>(null);
  /** The pages in a grid over the document, for organising. */
  readonly organizando = signal(false);
  /** The text blocks of a page over its picture, for rewriting a paragraph. */
  readonly blocosEmEdicao = signal<BlocosDaPagina | null>(null);
  readonly totalDePaginas = computed(() => (this.geracao(), this.aberto() ? (this.visor?.paginas() ?? 0) : 0));
  readonly naoSalvo = computed(() => this.troca.naoSalvo());
  /** Bumped by every change, so that the undo buttons follow. */
  readonly geracao = signal(0);
  /** Bumped when another document is shown: the tools forget what they held of the last one. */
  readonly documento = signal(0);
  readonly podeDesfazer = computed(() => (this.geracao(), this.historico.podeDesfazer()));
  readonly podeRefazer = computed(() => (this.geracao(), this.historico.podeRefazer()));
  private readonly seletor = viewChild<ElementRef<HTMLInputElement>>('seletor');
  private readonly lugarDoVisor = viewChild.required<ElementRef<HTMLElement>>('visor');
  private readonly pergunta = viewChild.required<ElementRef<HTMLDialogElement>>('pergunta');
  private readonly editorDeTexto = viewChild(EditorDeTexto);
  private readonly painel = viewChild(PainelDeFerramentas);
  /** Whether the paragraph editor holds a change to a paragraph not applied yet. */
  readonly paragrafoPendente = computed(() => this.editorDeTexto()?.alterado() ?? false);
  /** Whether the scanned-page editor holds lines rewritten and not applied yet. */
  private readonly linhasPendentes = computed(() => this.painel()?.escaneado()?.alterado() ?? false);
  /** Whether an editor holds a change not applied yet (a paragraph, lines of a scanned page). */
  readonly edicaoPendente = computed(() => this.paragrafoPendente() || this.linhasPendentes());
  /**
   * Whether the document differs from its file; what the window is told
   * adds a change not applied yet in an editor (a paragraph, lines of a
   * scanned page) and text typed into a comment's text box not in its
   * comment yet, which closing the window would drop as well.
   */
  private naoSalvoNoDocumento = false;

  private visor: Visor | null = null;
  private montando: Promise<Visor> | null = null;
  /** Everything the person did to the document shown, for undo and redo. */
  private readonly historico = new Historico();
  pendente: Pendente | null = null;
  /** The notes of the engine's reports of the command that runs, said when it ends; null between commands. */
  private avisosDaVez: Aviso[] | null = null;
  /** Who the comments made here are by, once the program said. */
  private autor: string | null = null;
  /** For a new document, the file whose folder its first save starts in. */
  private pastaDoNovo: string | null = null;
  private protecao: Protecao | null = null;
  /**
   * The document as it is in its file, as read or last written here, under
   * the protection it has there; null for a new document never saved.
   */
  private noDisco: { readonly bytes: Uint8Array; readonly protecao: Protecao | null } | null = null;
  /** The protection each version was made under: undo and redo take it back with the version. */
  private readonly protecaoDasVersoes = new WeakMap<Uint8Array, Protecao | null>();
  private qpdf: Promise<Qpdf> | null = null;
  private respostaDaPergunta: ((e: Escolha) => void) | null = null;
  private readonly desenho = inject(ChangeDetectorRef);
  readonly perguntaAtual = signal<Pergunta | null>(null);
  /** The digital signatures of the document shown. */
  readonly assinaturas = signal<readonly AssinaturaMostrada[]>([]);
  /** The versions whose results said that a signature of the document no longer holds. */
  private readonly quebramAssinatura = new WeakSet<Uint8Array>();
  /** The versions whose change the person allowed, told it breaks the signatures. */
  private readonly quebraConsentida = new WeakSet<Uint8Array>();
  /** The signatures of the file as it is on disk (read when opened, again after each save). */
  private assinaturasNoDisco: readonly AssinaturaMostrada[] = [];
  /** Moves with each reading of the signatures: a later one wins. */
  private leituraDasAssinaturas = 0;

  constructor() {
    const versao = inject(VersaoNova);
    const soltar = versao.registrarDadosNaoSalvos(() => this.perderiaAoSair());
    effect(() => {
      const pendente = this.edicaoPendente() || this.escritoNaCaixa();
      untracked(() => this.troca.informarNaoSalvo(this.naoSalvoNoDocumento || pendente));
    });
    effect(() => {
      const emAndamento = this.emAndamento();
      untracked(() => this.troca.informarEmAndamento(emAndamento));
    });
    inject(DestroyRef).onDestroy(() => {
      soltar();
      this.visor?.destruir();
      this.troca.informarNaoSalvo(false);
      this.troca.informarEmAndamento(false);
    });
    const j = this.janela;
    if (j) {
      // Other modules of the page (and the window tests) read a page's text through this event.
      const aoPedirTexto = (ev: Event) => {
        const d = (ev as CustomEvent).detail as { pagina?: unknown; responder?: unknown } | null;
        const responder = d?.responder;
        if (typeof responder !== 'function') return;
        if (!this.visor || !this.aberto()) return void responder(null);
        this.visor.texto(Number(d?.pagina) || 1).then(
          (t) => responder(t === null ? null : t.replace(/\s+/g, ' ').trim()),
          () => responder(null),
        );
      };
      j.addEventListener('tv:texto-da-pagina', aoPedirTexto);
      inject(DestroyRef).onDestroy(() => j.removeEventListener('tv:texto-da-pagina', aoPedirTexto));
      // Before the viewer's own shortcuts, which it takes on the document.
      const teclar = (ev: KeyboardEvent) => this.aoTeclar(ev);
      j.addEventListener('keydown', teclar, true);
      inject(DestroyRef).onDestroy(() => j.removeEventListener('keydown', teclar, true));
      const fecharMenu = () => this.menu.set(null);
      j.addEventListener('click', fecharMenu);
      inject(DestroyRef).onDestroy(() => j.removeEventListener('click', fecharMenu));
    }
    if (this.noApp && j) {
      // The window's close prompt saves through this when the person chooses Salvar: true once saved.
      // A command that runs ends first (or is cancelled), and what it made is saved with the rest.
      const global = j as unknown as Record<string, unknown>;
      global['__TOLVANESK_SALVAR__'] = async () => {
        let salvo = false;
        if (!this.aberto()) return false;
        // A change not applied yet in an editor is applied first, or dropped, as the person says.
        await this.naVez(async (ainda) => {
          if (!(await this.semEdicaoPendente(ainda, true))) return;
          salvo = this.aberto() && (await this.salvarAgora());
        });
        return salvo;
      };
      inject(DestroyRef).onDestroy(() => delete global['__TOLVANESK_SALVAR__']);
      const aoChegar = () => void this.aoChegarArquivo();
      j.addEventListener('tolvanesk:arquivo', aoChegar);
      inject(DestroyRef).onDestroy(() => j.removeEventListener('tolvanesk:arquivo', aoChegar));
    }
    queueMicrotask(() => void this.iniciar());
  }

  private async iniciar(): Promise<void> {
    // The viewer's engine compiles while the file is read.
    void this.montar().catch(() => undefined);
    void this.lerAutor();
    const escolhido = this.escolhidoNoInicio.tomar();
    if (escolhido) {
      await this.mostrar(new Uint8Array(await escolhido.arrayBuffer()), escolhido.name, null);
      return;
    }
    if (!this.invocar) return;
    const chave = this.rota.snapshot.queryParamMap.get('arquivo');
    if (chave) {
      const estado = this.janela?.history.state as { nome?: unknown } | null;
      await this.abrirDoShell({ id: chave, nome: typeof estado?.nome === 'string' ? estado.nome : 'documento.pdf' });
      return;
    }
    await this.tomarPendente();
  }

  private montar(): Promise<Visor> {
    this.montando ??= (async () => {
      const v = await this.criarVisor(false);
      this.visor = v;
      return v;
    })();
    this.montando.catch(() => (this.montando = null));
    return this.montando;
  }

  /** A viewer of the page, mounted (unseen over the one shown, when `escondido`). */
  private async criarVisor(escondido: boolean): Promise<Visor> {
    const j = this.janela;
    const escuro = !!j?.matchMedia?.('(prefers-color-scheme: dark)').matches;
    const v = new Visor(this.lugarDoVisor().nativeElement, {
      mudou: () => {
        this.verEscrita();
        this.seguirOSalvo();
        this.geracao.update((n) => n + 1);
      },
      escrevendo: () => this.verEscrita(),
      passo: (p) => {
        this.passosFeitos++;
        this.historico.registrar(p);
      },
      abriu: (id) => void this.aoAbrirPendente(id),
      roteiros: (r) => this.aoRoteiros(r),
      endereco: (uri) => this.abrirEndereco(uri),
    }, {
      numero: this.t('leitor.roteiro.numero'),
      faixaEntre: this.t('leitor.roteiro.faixaEntre'),
      faixaMaior: this.t('leitor.roteiro.faixaMaior'),
      faixaMenor: this.t('leitor.roteiro.faixaMenor'),
    }, null, {
      zoom: this.t('leitor.visor.zoom'),
      abrir: this.t('leitor.abrir'),
      fechar: this.t('leitor.visor.fechar'),
      idioma: this.t.idioma(),
      semData: this.t('leitor.comentario.semData'),
    }, this.noApp);
    try {
      await v.montar(this.t.idioma(), escuro, j?.location.origin ?? 'http://localhost', escondido);
    } catch (e) {
      v.destruir();
      throw e;
    }
    if (this.autor) v.definirAutor(this.autor);
    return v;
  }

  /** What the form's scripts said, as the page's message: never a browser dialog. */
  private aoRoteiros(r: RelatorioDosRoteiros): void {
    const linhas: string[] = [];
    if (r.indisponivel !== undefined) linhas.push(this.t('leitor.roteiro.indisponivel', { motivo: r.indisponivel }));
    linhas.push(...r.alertas.filter((a) => a.trim() !== ''));
    if (r.recusado) linhas.push(this.t('leitor.roteiro.recusado', { campo: r.campo }));
    for (const f of r.falhas) {
      linhas.push(
        f.motivo === 'tempo'
          ? this.t('leitor.roteiro.tempo', { campo: f.campo, ms: ORCAMENTO_DO_ROTEIRO_MS })
          : this.t('leitor.roteiro.erro', { campo: f.campo, detalhe: f.detalhe }),
      );
    }
    if (linhas.length === 0) return;
    this.mensagem.set({ texto: linhas.join('\n'), erro: r.recusado || r.falhas.length > 0 || r.indisponivel !== undefined });
  }

  /**
   * The person's name as the author of their comments: the program's
   * answer (the signed-in account's name, else the system user's).
   */
  private async lerAutor(): Promise<void> {
    if (!this.invocar) return;
    const nome = await this.chamar('leitor_autor').catch(() => null);
    if (typeof nome !== 'string' || nome.trim() === '') return;
    this.autor = nome.trim();
    (await this.montar().catch(() => null))?.definirAutor(this.autor);
  }

  private async tomarPendente(): Promise<void> {
    const a = comoArquivoDoLeitor(await this.chamar('leitor_pendente').catch(() => null));
    if (a) await this.abrirDoShell(a);
  }

  private async aoChegarArquivo(): Promise<void> {
    await this.aVezDoArquivo(async () => {
      if (!(await this.podeTrocar())) return;
      await this.tomarPendente();
    });
  }

  /**
   * A file that comes takes the page's turn as a command does: a command
   * that runs on the document shown ends first (or is cancelled), since its
   * answer would land on the document that comes and what it made is asked
   * about like any unsaved change; a question open (a join's, a signature's)
   * is answered first, and what it lets run ends. The words of what ran
   * before stay while the file is asked about.
   */
  private aVezDoArquivo(f: () => Promise<void>): Promise<void> {
    return this.naVez(f, undefined, true);
  }

  /**
   * Whether the document shown may give way: nothing unsaved, or the user
   * saved or discarded it ('descartou': what is unsaved is not to be used).
   * Asked within the page's turn, so that no other question or command
   * comes between.
   */
  private async podeTrocar(): Promise<boolean | 'descartou'> {
    const vez = this.vez;
    if (!(await this.semEdicaoPendente(() => vez === this.vez, true))) return false;
    if (!this.naoSalvoNoDocumento) return true;
    const e = await this.perguntar({
      texto: this.t('leitor.naoSalvo.pergunta'),
      opcoes: [
        { valor: 'cancelar', rotulo: this.t('leitor.naoSalvo.cancelar') },
        { valor: 'descartar', rotulo: this.t('leitor.naoSalvo.descartar') },
        { valor: 'salvar', rotulo: this.t('leitor.salvar') },
      ],
    });
    if (e === 'cancelar') return false;
    if (e === 'descartar') return 'descartou';
    // A save that started is not stopped: cancel is refused until it ends.
    return (await this.semVolta(() => this.salvarAgora(), (ferramenta) => this.t('leitor.cancelarSalvando', { ferramenta }))) === true;
  }

  /**
   * Shows a question and answers the person's choice. Its words and buttons
   * are drawn before the dialog opens: opened first, it showed the last
   * question's until the page drew again, and a click or a screen reader
   * met that one.
   */
  private perguntar(q: Pergunta): Promise<Escolha> {
    const d = this.pergunta().nativeElement;
    this.respostaDaPergunta?.('cancelar');
    this.perguntaAtual.set(q);
    this.desenho.detectChanges();
    return new Promise((ok) => {
      this.respostaDaPergunta = ok;
      if (!d.open) d.showModal();
    });
  }

  responder(e: Escolha): void {
    const d = this.pergunta().nativeElement;
    if (d.open) d.close();
    const r = this.respostaDaPergunta;
    this.respostaDaPergunta = null;
    r?.(e);
  }

  private async abrirDoShell(a: ArquivoDoLeitor): Promise<void> {
    this.carregando.set(true);
    let bytes: Uint8Array | null = null;
    try {
      bytes = comoBytes(await this.chamar('leitor_ler', { id: a.id }));
    } catch (e) {
      this.carregando.set(false);
      this.mensagem.set({ texto: this.t('leitor.naoAbriu', { motivo: traduzirDoServidor(textoSemCodigo(textoDaRecusa(e)), this.t.idioma()) }), erro: true });
      return;
    }
    if (!bytes) {
      this.carregando.set(false);
      return;
    }
    await this.mostrar(bytes, a.nome, a.id);
  }

  private textoDaFalha(f: FalhaAoAbrir): string {
    if (f.tipo === 'danificado') return this.t('leitor.naoAbriu', { motivo: this.t('leitor.danificado') });
    if (f.tipo === 'senha') return this.t('leitor.naoAbriu', { motivo: this.t('leitor.semSenha') });
    return this.t('leitor.naoAbriu', { motivo: f.texto });
  }

  /**
   * Why a result did not open in place of the document shown. One that asks
   * for a password does not wait for it as a file opened does: its prompt
   * goes, and the document shown is back.
   */
  private naoAbriu(r: { id: string; falha: FalhaAoAbrir | null }): string {
    if (r.falha?.tipo === 'senha') this.visor?.fecharPendente(r.id, this.visor.documento);
    return r.falha ? this.textoDaFalha(r.falha) : '';
  }

  /** Shows a document; the one shown stays when this one does not open. */
  private async mostrar(bytes: Uint8Array, nome: string, chave: string | null): Promise<boolean> {
    this.chegando.set({ nome, chave });
    this.carregando.set(true);
    // The strip above the page names the document coming, so that the page
    // has its final height before the viewer fits the first page to it; the
    // name shown before comes back if this one does not open.
    const nomeAntes = this.aberto() ? this.nome() : null;
    this.troca.informarDocumento(nome);
    if (this.pendente) {
      this.visor?.fecharPendente(this.pendente.id, this.aberto() ? this.visor.documento : null);
      this.pendente = null;
    }
    let r: Awaited<ReturnType<Visor['abrir']>>;
    // After a few documents the file opens in a viewer of its own, and the
    // one that showed the others goes with all they left in it. Not a file
    // that asks for its password: that is asked over the document shown, in
    // its viewer, and the file would be read twice (the next file renews).
    const velho = this.visor && this.visor.aberturas >= VISOR_RENOVADO_APOS && !pedeSenha(bytes) ? this.visor : null;
    let novo: Visor | null = null;
    try {
      const v = velho ? (novo = await this.criarVisor(true)) : await this.montar();
      r = await v.abrir(bytes, nome);
      if (novo && velho) {
        if (r.falha) {
          // It did not open: the one shown stays. A password is asked for
          // over it, in its own viewer, where it stays open behind the prompt.
          novo.destruir();
          novo = null;
          if (r.falha.tipo === 'senha') r = await velho.abrir(bytes, nome);
        } else {
          velho.passarLugar(novo);
          velho.destruir();
          novo.mostrar();
          this.visor = novo;
          this.montando = Promise.resolve(novo);
        }
        novo = null;
      }
    } catch (e) {
      novo?.destruir();
      this.carregando.set(false);
      this.troca.informarDocumento(nomeAntes);
      this.mensagem.set({ texto: this.t('leitor.naoAbriu', { motivo: traduzirDoServidor(textoDaRecusa(e), this.t.idioma()) }), erro: true });
      return false;
    }
    this.carregando.set(false);
    if (r.falha) this.troca.informarDocumento(nomeAntes);
    if (r.falha?.tipo === 'senha') {
      // The viewer asks for the password; the document is taken when it opens.
      this.pendente = { id: r.id, bytes, nome, chave, marca: this.historico.marca };
      this.mensagem.set(null);
      return false;
    }
    if (r.falha) {
      this.mensagem.set({ texto: this.textoDaFalha(r.falha), erro: true });
      return false;
    }
    this.tomar(bytes, nome, chave);
    return true;
  }

  /**
   * Before something else takes the viewer's place: a file waiting there for
   * its password would lose its prompt, and the person the file they meant
   * to open. They are asked first; kept, this throws (the caller leaves the
   * document as it was) and the prompt stays.
   */
  private async soltarPendente(): Promise<void> {
    const p = this.pendente;
    if (!p) return;
    if (!this.visor?.esperaSenha(p.id)) {
      // Its prompt was cancelled; opened meanwhile, it waits for the command that runs (aoAbrirPendente).
      if (!this.visor?.tem(p.id)) this.pendente = null;
      return;
    }
    const e = await this.perguntar({
      texto: this.t('leitor.pendente.pergunta', { nome: p.nome }),
      opcoes: [
        { valor: 'cancelar', rotulo: this.t('leitor.pendente.manter') },
        { valor: 'fazer', rotulo: this.t('leitor.pendente.continuar') },
      ],
    });
    if (e !== 'fazer') throw new Error(this.t('leitor.pendente.mantido', { nome: p.nome }));
    if (this.pendente !== p) return;
    this.pendente = null;
    this.visor?.fecharPendente(p.id, this.visor.documento);
  }

  /**
   * A file opened with its password becomes the document shown. A command
   * that runs on the one shown ends first, its answer landing there. What
   * changed in the document shown since the file was asked for (that
   * answer, an undo or a redo made behind the prompt) is asked about before
   * it goes, and kept, the file is closed.
   */
  private async aoAbrirPendente(id: string): Promise<void> {
    const p = this.pendente;
    if (!p || p.id !== id) return;
    // Meanwhile the document the command works on is the one in view, where its answer lands.
    if (this.ocupado()) this.visor?.voltarAoAtual();
    await this.aVezDoArquivo(async () => {
      if (this.pendente !== p) return;
      if ((this.historico.marca !== p.marca && this.naoSalvoNoDocumento) || this.edicaoPendente()) {
        this.visor?.voltarAoAtual();
        if (!(await this.podeTrocar())) {
          if (this.pendente !== p) return;
          this.pendente = null;
          this.visor?.fecharPendente(p.id, this.visor.documento);
          return;
        }
        if (this.pendente !== p) return;
      }
      this.pendente = null;
      this.visor?.tomarPendente(id);
      const senha = this.visor?.senhaDe(id) ?? null;
      this.tomar(p.bytes, p.nome, p.chave, senha === null ? null : { senha, original: p.bytes });
    });
  }

  private tomar(bytes: Uint8Array, nome: string, chave: string | null, protecao: Protecao | null = null, novo = false): void {
    this.protecao = protecao;
    this.noDisco = novo ? null : { bytes, protecao };
    this.protecaoDasVersoes.set(bytes, protecao);
    this.historico.comecar(bytes, this.t(novo ? 'leitor.versao.novo' : 'leitor.versao.aberto'), !novo);
    this.visor?.esquecerComentariosDoVisor();
    this.arquivo.set(chave);
    this.pastaDoNovo = null;
    this.nome.set(nome);
    this.aberto.set(true);
    this.blocosEmEdicao.set(null);
    this.mensagem.set(null);
    this.troca.informarDocumento(nome);
    this.verEscrita();
    this.informarNaoSalvo(novo);
    this.documento.update((n) => n + 1);
    this.geracao.update((n) => n + 1);
    this.assinaturasNoDisco = [];
    void this.lerAssinaturas(!novo);
  }

  /**
   * The signatures of the document shown, read again (a new version may have
   * lost or kept them): listed by the viewer, judged by the engine's
   * `assinaturas` on the version's bytes. `doDisco`: those bytes are the file.
   */
  private async lerAssinaturas(doDisco = false): Promise<void> {
    const vez = ++this.leituraDasAssinaturas;
    const versao = this.historico.atual;
    const lidas = (await this.visor?.assinaturas().catch(() => [])) ?? [];
    let mostradas: AssinaturaMostrada[] = [];
    if (lidas.length > 0 && versao) {
      mostradas = (await this.julgarAssinaturas(versao.bytes)) ?? (await assinaturasMostradas(lidas, this.t.idioma()));
    }
    if (vez !== this.leituraDasAssinaturas) return;
    this.assinaturas.set(mostradas);
    if (doDisco) this.assinaturasNoDisco = mostradas;
  }

  /**
   * The engine's verdict on the signatures of these bytes; null where no
   * engine answers (in a browser) or the bytes are protected (their working
   * copy is written anew, so it would not show what the signatures cover).
   */
  private async julgarAssinaturas(bytes: Uint8Array): Promise<AssinaturaMostrada[] | null> {
    if (!this.invocar || this.protecao) return null;
    try {
      const r = await this.chamarOMotor('assinaturas', {}, [bytes]);
      return assinaturasDoRelatorio(r.relatorio, this.t.idioma());
    } catch {
      return null;
    }
  }

  /** Whether the document differs from its file, as the window is told (with a change not applied yet in an editor). */
  private informarNaoSalvo(naoSalvo: boolean): void {
    this.naoSalvoNoDocumento = naoSalvo;
    this.troca.informarNaoSalvo(naoSalvo || this.edicaoPendente() || this.escritoNaCaixa());
  }

  /**
   * Text typed into a comment's text box, the cursor still in it, that its
   * comment does not hold yet: the viewer takes it only as the box loses
   * the focus, and the window's close, the reload and leaving for another
   * page (which ask by what the window is told) went without a word. The
   * commands take it in first (concluirEdicao), as the window's Salvar does.
   */
  private readonly escritoNaCaixa = signal(false);

  private verEscrita(): void {
    this.escritoNaCaixa.set(this.visor?.escrevendoNaCaixa() ?? false);
  }

  /**
   * The editor holding a change not applied yet, if one does: the paragraph
   * editor's paragraph, the scanned-page editor's lines; with `leitura`
   * (another version is about to show), also an area of a scanned page
   * read and not rewritten, which describes the version shown and goes
   * with it. Its words are under `leitor.<chave>`; it drops the change, or
   * applies it within a command's turn (a reading has nothing to apply).
   */
  private pendenteNaEdicao(ainda: () => boolean, leitura = false): { chave: string; descartar(): void; aplicar: (() => Promise<boolean>) | null } | null {
    const texto = this.editorDeTexto();
    if (texto?.alterado()) {
      return {
        chave: 'leitor.paragrafo',
        descartar: () => texto.descartar(),
        aplicar: () =>
          texto.aplicarPendente({
            ...this.executorDoEditorDeTexto,
            reescrever: (opcoes, rotulo) => this.noMotor(ainda, 'editar-texto', opcoes, ['documento'], rotulo),
            fontesRefeitas: (pagina) => this.fontesRefeitasNaVez(pagina, ainda),
          }),
      };
    }
    const escaneado = this.painel()?.escaneado();
    if (escaneado?.alterado()) {
      return {
        chave: 'leitor.escaneado',
        descartar: () => escaneado.descartar(),
        aplicar: () => escaneado.aplicarPendente((area, textos) => this.aplicarEscaneadoNaVez(ainda, area, textos)),
      };
    }
    if (leitura && escaneado?.area()) return { chave: 'leitor.leitura', descartar: () => escaneado.descartar(), aplicar: null };
    return null;
  }

  /** What the page says when `ferramenta` did not run because an editor's change not applied yet (or, with `leitura`, an area read) was kept. */
  private mantido(ferramenta: string, leitura = false): string {
    return this.t(`${this.pendenteNaEdicao(() => false, leitura)?.chave ?? 'leitor.paragrafo'}.mantido`, { ferramenta });
  }

  /**
   * Before something drops a change not applied yet in an editor (a
   * paragraph of the paragraph editor, lines of the scanned-page editor):
   * another file, the editor or its tool closed, the window closed, an
   * undo, another version. The person keeps editing, drops the change, or,
   * where the command reads the document only after asking (`aplicavel`;
   * not an undo, nor a result already made from the document without it),
   * has it applied first, within the command's turn. `leitura`: another
   * version is about to show, and an area of a scanned page read in this
   * one is asked about too (kept, the command does not go on). Answers
   * whether the command may go on.
   */
  private async semEdicaoPendente(ainda: () => boolean, aplicavel: boolean, leitura = false): Promise<boolean> {
    if (this.aplicandoEdicao > 0) return true;
    // Each editor holding one is asked about in turn (a paragraph editor
    // kept open may sit beside the scanned-page tool).
    for (let pendente = this.pendenteNaEdicao(ainda, leitura); pendente; pendente = this.pendenteNaEdicao(ainda, leitura)) {
      const c = pendente.chave;
      const aplicar = aplicavel ? pendente.aplicar : null;
      const e = await this.perguntar({
        texto: this.t(aplicar ? `${c}.pergunta` : `${c}.perguntaSemAplicar`),
        opcoes: [
          { valor: 'cancelar', rotulo: this.t(`${c}.continuar`) },
          { valor: 'descartar', rotulo: this.t(`${c}.descartar`) },
          ...(aplicar ? [{ valor: 'fazer' as const, rotulo: this.t(`${c}.aplicar`) }] : []),
        ],
      });
      if (e === 'descartar') {
        pendente.descartar();
        continue;
      }
      if (e !== 'fazer' || !aplicar || !ainda()) return false;
      this.aplicandoEdicao++;
      try {
        if (!(await aplicar())) return false;
      } finally {
        this.aplicandoEdicao--;
      }
    }
    return true;
  }

  /** A change not applied yet in an editor asked about in a turn of its own; answers whether what asked may go on. */
  private async semEdicaoPendenteNaVez(): Promise<boolean> {
    let pode = false;
    await this.naVez(async (ainda) => void (pode = await this.semEdicaoPendente(ainda, true)), undefined, true);
    return pode;
  }

  /** While an editor's own change is applied: it is the change, and is not asked about. */
  private aplicandoEdicao = 0;

  /** The paragraph editor closed (its button, another tool): a paragraph changed in it is asked about first. */
  fecharEditorDeTexto(): void {
    if (!this.paragrafoPendente()) return void this.blocosEmEdicao.set(null);
    void this.naVez(
      async (ainda) => {
        if (await this.semEdicaoPendente(ainda, true)) this.blocosEmEdicao.set(null);
      },
      undefined,
      true,
    );
  }

  /** "Mudanças não salvas" follows the history: undoing back to what is on disk is saved again. */
  private seguirOSalvo(): void {
    this.informarNaoSalvo(!this.historico.estaSalvo);
  }

  /** Whether the document shown holds steps made in the page on top of its version's bytes. */
  private comMudancasNaPagina(): boolean {
    return this.historico.comPassosNaPagina || (this.visor?.podeDesfazer() ?? false) || (this.visor?.digitando() ?? false);
  }

  /**
   * The current document: the version's own bytes while nothing changed in
   * the page on top of it. `ainda`: whether the command that asks is still
   * wanted (see comDadosDoXfa); null once it is not. Without `formulario`
   * the page's bytes are answered as the viewer writes them, what was typed
   * into an XFA form not yet carried into its data: that makes a version,
   * which only a command in the page's turn may do.
   */
  private async bytesAtuais(ainda?: () => boolean, formulario = true): Promise<Uint8Array | null> {
    const v = this.historico.atual;
    if (!v || !this.visor) return null;
    this.passosNosBytes = this.passosFeitos;
    if (!this.comMudancasNaPagina()) return v.bytes;
    const daPagina = await this.bytesDaPagina(this.visor);
    return formulario ? this.comDadosDoXfa(v.bytes, daPagina, ainda) : daPagina;
  }

  /**
   * The viewer's bytes as the page keeps them: replies made in the page are
   * written as replies, without an icon of their own. Whatever takes these
   * bytes (a save, an engine edit, a version of the page's changes) holds
   * the replies so: an edit made from the viewer's own bytes gave a reply the
   * viewer's icon, which every reader then drew, and saved so.
   */
  private async bytesDaPagina(v: Visor): Promise<Uint8Array> {
    return respostasSemIcone(await v.bytes());
  }

  /**
   * The page's bytes with what was typed into an XFA form carried into its
   * data by the engine (xfa.ts); the filled form becomes the next version.
   * A command cancelled while the engine fills the form leaves the document
   * as it was: no version is made, and null answers.
   */
  private async comDadosDoXfa(base: Uint8Array, daPagina: Uint8Array, ainda?: () => boolean): Promise<Uint8Array | null> {
    const protecao = this.protecao;
    const abrir = (b: Uint8Array) => (protecao ? this.comProtecao((q) => q.decifrar(b, protecao.senha)) : Promise.resolve(b));
    const r = await comOsValoresNoXfa(await abrir(base), await abrir(daPagina), this.chamarOMotor, this.nome() ?? 'documento.pdf');
    if (ainda && !ainda()) return null;
    if (!r.preenchido) return daPagina;
    const resultado = protecao ? await this.comProtecao((q) => q.cifrarComo(r.bytes, protecao.original, protecao.senha)) : r.bytes;
    if (ainda && !ainda()) return null;
    await this.novaVersao(resultado, this.t('leitor.versao.formulario'), daPagina);
    return resultado;
  }

  escolher(): void {
    if (this.noApp) {
      void this.escolherNoShell();
      return;
    }
    this.seletor()?.nativeElement.click();
  }

  private async escolherNoShell(): Promise<void> {
    if (!this.invocar) return;
    let a: ArquivoDoLeitor | null;
    try {
      a = comoArquivoDoLeitor(await this.chamar('leitor_escolher'));
    } catch (e) {
      this.mensagem.set({ texto: textoSemCodigo(textoDaRecusa(e)), erro: true });
      return;
    }
    const escolhido = a;
    if (!escolhido) return;
    await this.aVezDoArquivo(async () => {
      if (await this.podeTrocar()) await this.abrirDoShell(escolhido);
    });
  }

  async aoEscolherArquivo(campo: HTMLInputElement): Promise<void> {
    const arquivo = campo.files?.[0];
    campo.value = '';
    if (!arquivo) return;
    await this.aVezDoArquivo(async () => {
      if (await this.podeTrocar()) await this.mostrar(new Uint8Array(await arquivo.arrayBuffer()), arquivo.name, null);
    });
  }

  private marcasDeTarja(): MarcaDeTarja[] {
    return this.visor?.marcas() ?? [];
  }

  /** A tool of the bar: its options from what the page holds. */
  async executar(f: Ferramenta): Promise<void> {
    if (!this.invocar || !this.visor) return;
    const o = f.opcoes({ nome: this.nome() ?? 'documento.pdf', marcas: this.marcasDeTarja() });
    if ('falta' in o) {
      this.mensagem.set({ texto: this.t(o.falta), erro: true });
      return;
    }
    await this.executarNoMotor(f.operacao, o.opcoes, ['documento'], this.t(f.rotulo));
  }

  /** What the tools panel asks of the page. */
  readonly executorDoPainel: ExecutorDoPainel = {
    contexto: (): ContextoDoPainel => ({ nome: this.nome() ?? 'documento.pdf', paginas: this.visor?.paginas() ?? 0, selecao: this.visor?.selecao() ?? null, versao: this.historico.atual }),
    executar: (a: AcaoNativa, p: PedidoDaFerramenta, rotulo: string, calado?: boolean) =>
      a.novoDocumento ? this.criarNoMotor(a.operacao, p.opcoes, p.entradas, rotulo, p.partes) : this.executarNoMotor(a.operacao, p.opcoes, p.entradas, rotulo, calado),
    executarPartes: (a: AcaoNativa, p: PedidoDaFerramenta, rotulo: string) => this.novosDocumentos(a.operacao, p.opcoes, rotulo),
    executarProtecao: (a: AcaoNativa, p: PedidoDaFerramenta, rotulo: string) => this.mudarProtecao(a.operacao, p.opcoes, rotulo),
    exportar: (formato: string, rotulo: string) => this.exportar(formato, rotulo),
    recusar: (texto: string) => {
      this.mensagem.set({ texto, erro: true });
      this.feitos.update((n) => n + 1);
    },
    enviar: () => void this.enviarParaAssinatura(),
    comando: (id: string) => this.comandoDaBarra(id),
    comentarios: () => this.visor?.comentarios() ?? [],
    lugar: (gesto, terminou, rastro, perdeu) => this.visor?.lugarNaPagina(gesto, terminou, rastro, perdeu),
    organizar: (aberto: boolean) => this.organizando.set(aberto),
    editarTexto: (relatorio: unknown) => (relatorio === null ? this.fecharEditorDeTexto() : this.blocosEmEdicao.set(lerBlocos(relatorio))),
    miniatura: (pagina: number, largura: number) => this.visor?.miniatura(pagina, largura) ?? Promise.resolve(null),
    fonteDoDocumento: (pagina: number, rotulo: string) => this.fonteDoDocumento(pagina, rotulo),
    reconhecerFontes: (pagina: number, rotulo: string) => this.reconhecerFontes(pagina, rotulo),
    escaneado: {
      lerArea: (pagina, caixa) => this.lerAreaEscaneada(pagina, caixa),
      aplicar: (area, textos) => this.aplicarEscaneado(area, textos),
    } satisfies ExecutorDoEscaneado,
    deixarFerramenta: () => this.semEdicaoPendenteNaVez(),
  };

  /**
   * `reconhecer-fontes` on the fonts of a page (from 1): their signatures
   * read in the page from the current bytes, against the editor's
   * catalogue, by name, measures and the letters' shapes. When the engine
   * asks for drawings, the page draws the letters of the document's fonts
   * from the file's own programs and those of the catalogue faces from their
   * files, and asks again with them. The document does not change.
   */
  private async reconhecerFontes(pagina: number, rotulo: string): Promise<readonly FonteReconhecida[] | undefined> {
    if (!this.invocar || !this.visor) return undefined;
    let feitas: FonteReconhecida[] | undefined;
    await this.trabalhar(async (ainda) => {
      const bytes = await this.bytesAtuais(ainda);
      if (!bytes) return;
      const protecao = this.protecao;
      const aberto = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const { doc, fontes } = await fontesDaPagina(aberto, pagina - 1);
      const assinaturas = fontes.map((f) => f.assinatura);
      if (!ainda()) return;
      if (assinaturas.length === 0) throw new Error(this.tf('painel.reconhecidas.nenhuma', { pagina }));
      const catalogo = await this.catalogoDoEditor();
      let r = await this.chamarOMotor('reconhecer-fontes', { assinaturas }, [catalogo.bytes]);
      const pedidos = pedidosDeDesenho(r.relatorio, assinaturas.length);
      if (pedidos) {
        if (!ainda()) return;
        const faces = new Map<string, FaceTrueType | null>();
        for (const chave of new Set(pedidos.faces.map((p) => p.face))) faces.set(chave, await this.faceParaDesenhar(catalogo.arquivos, chave));
        if (!ainda()) return;
        const feitos = await desenharLetras(doc, fontes, pedidos.pdf, faces, pedidos.faces);
        if (!ainda()) return;
        const { desenhos, bytes: dados } = opcaoDeDesenhos(
          pedidos.pdf.map((p, i) => ({ ...p, bytes: feitos.pdf[i] })),
          pedidos.faces.map((p, i) => ({ ...p, bytes: feitos.faces[i] })),
        );
        r = await this.chamarOMotor('reconhecer-fontes', { assinaturas, desenhos }, [catalogo.bytes, dados]);
      }
      if (!ainda()) return;
      feitas = fontesReconhecidas(r.relatorio);
      this.mensagem.set({ texto: this.tf('painel.reconhecidas.feito', { n: feitas.length, pagina }), erro: false });
    }, rotulo);
    return feitas;
  }

  /** A catalogue face (by key) read for drawing its letters; null when it is not listed or does not read. */
  private async faceParaDesenhar(arquivos: ReadonlyMap<string, string>, chave: string): Promise<FaceTrueType | null> {
    const a = arquivos.get(chave);
    if (!a) return null;
    try {
      return lerTrueType(new Uint8Array(await (await this.buscarNoSite(a)).arrayBuffer()));
    } catch {
      return null;
    }
  }

  /** The editor's faces loaded as web fonts for the scanned-page tool, by catalogue key. */
  private readonly facesDoEscaneado = new Map<string, Promise<string>>();

  /** A file the page's own site serves, by its path; a status other than success is an error. */
  private async buscarNoSite(endereco: string): Promise<Response> {
    const r = await fetch(new URL(endereco.replace(/^\//, ''), document.baseURI).href);
    if (!r.ok) throw new Error(String(r.status));
    return r;
  }

  /** The engine as the scanned-page steps call it: one request, its report and its byte part. */
  private readonly chamarOMotor: ChamarOMotor = async (operacao, opcoes, arquivos) => {
    const pedido = pedidoAoMotor(operacao, opcoes, arquivos);
    const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
    if (!resposta) throw new Error(this.t('leitor.semPdf'));
    // Its notes are said once the command that asked ends.
    this.avisosDaVez?.push(...avisosDoRelatorio(resposta.relatorio));
    return { relatorio: resposta.relatorio, bytes: resposta.pdf };
  };

  /** A catalogue face as a web font of its own, by key; answers its family name. */
  private faceDoCatalogo(chave: string, arquivo: (chave: string) => Promise<Uint8Array>): Promise<string> {
    let f = this.facesDoEscaneado.get(chave);
    if (!f) {
      f = (async () => {
        const familia = `tv-escaneado-${chave}`;
        const face = new FontFace(familia, (await arquivo(chave)).slice().buffer);
        await face.load();
        document.fonts.add(face);
        return familia;
      })();
      f.catch(() => this.facesDoEscaneado.delete(chave));
      this.facesDoEscaneado.set(chave, f);
    }
    return f;
  }

  /** The editor's font catalogue: its file, and the entries by key. */
  private async catalogoDoEditor(): Promise<{ bytes: Uint8Array; arquivos: Map<string, string>; familias: Map<string, string> }> {
    let bytes: Uint8Array;
    let json: unknown;
    try {
      bytes = new Uint8Array(await (await this.buscarNoSite('fonts/editor/catalogo.json')).arrayBuffer());
      json = JSON.parse(new TextDecoder().decode(bytes));
    } catch {
      throw new Error(this.te('escaneado.semCatalogo'));
    }
    const fontes = (json as { fontes?: unknown })?.fontes;
    const arquivos = new Map<string, string>();
    const familias = new Map<string, string>();
    for (const f of Array.isArray(fontes) ? fontes : []) {
      if (typeof f?.chave === 'string' && typeof f?.arquivo === 'string') arquivos.set(f.chave, f.arquivo);
      if (typeof f?.chave === 'string' && typeof f?.familia === 'string') familias.set(f.chave, f.familia);
    }
    return { bytes, arquivos, familias };
  }

  /**
   * The page's text recognition on the area: the recognition module the
   * build serves, loaded on first use; without it the tool says so.
   */
  private async reconhecer(rgba: Uint8Array, largura: number, altura: number): Promise<LinhaReconhecida[]> {
    const endereco = new URL('ocr/motor.js', document.baseURI).href;
    let modulo: { lerArea(r: { data: Uint8Array; width: number; height: number }, opcoes?: unknown, aoProgresso?: (p: unknown) => void): Promise<LinhaReconhecida[]> };
    try {
      modulo = await import(/* @vite-ignore */ endereco);
    } catch (e) {
      throw new Error(this.te('escaneado.semReconhecimento', { motivo: textoDaRecusa(e) }));
    }
    try {
      return await modulo.lerArea({ data: rgba, width: largura, height: altura }, {}, (p) => this.etapa.set(etapaDoReconhecimento(p, this.te)));
    } catch (e) {
      throw new Error(falhaDoReconhecimento(e, this.te));
    } finally {
      this.etapa.set(null);
    }
  }

  /**
   * `ler-area` on an area of a page (from 1) drawn at 200 dpi: the engine's
   * requests for drawings and font files are answered from the editor's
   * catalogue. The document does not change.
   */
  private async lerAreaEscaneada(pagina: number, caixa: readonly [number, number, number, number]): Promise<AreaLida | undefined> {
    const v = this.visor;
    if (!this.invocar || !v) return undefined;
    let lida: AreaLida | undefined;
    await this.trabalhar(async (ainda) => {
      // The area read takes the place of the one shown, and of the lines rewritten over it.
      if (!(await this.semEdicaoPendente(ainda, true)) || !ainda()) return;
      const folha = v.tamanhoDaPagina(pagina - 1);
      if (!folha) throw new Error(this.te('escaneado.semPagina', { pagina }));
      // The area is chosen on the page as the person reads it, turned by its
      // rotation; the engine takes its box on the unturned page and the
      // rotation that turns it into the picture.
      const tamanho = folha.giro % 2 === 1 ? { largura: folha.altura, altura: folha.largura } : folha;
      const x0 = Math.max(0, caixa[0]);
      const y0 = Math.max(0, caixa[1]);
      const w0 = Math.min(caixa[2] > 0 ? caixa[2] : tamanho.largura, tamanho.largura - x0);
      const h0 = Math.min(caixa[3] > 0 ? caixa[3] : tamanho.altura, tamanho.altura - y0);
      if (!(w0 > 0 && h0 > 0)) throw new Error(this.te('escaneado.semArea'));
      // 200 dpi, less where a side would pass the engine's 16384 pixels. The
      // box keeps to whole pixels of that grid: a box that starts between two
      // pixels would be drawn resampled, every letter blurred by half a pixel.
      const escala = Math.min(200 / 72, Math.floor((16384 / Math.max(w0, h0)) * 1000) / 1000);
      const grade = (v: number) => Math.round(v * escala) / escala;
      const [x, y] = [grade(x0), grade(y0)];
      const w = Math.min(grade(w0), tamanho.largura - x);
      const h = Math.min(grade(h0), tamanho.altura - y);
      const naFolha = caixaSemGiro([x, y, w, h], folha);
      const desenho = await v.desenhoDaArea(pagina - 1, naFolha, escala);
      if (!ainda() || !desenho) return;
      const figura = girarRgba(desenho.rgba, desenho.largura, desenho.altura, folha.giro);
      const catalogo = await this.catalogoDoEditor();
      const arquivo = async (chave: string) => {
        const a = catalogo.arquivos.get(chave);
        if (!a) throw new Error(this.te('escaneado.semFonte'));
        return new Uint8Array(await (await this.buscarNoSite(a)).arrayBuffer());
      };
      const apoio: ApoioDaLeitura = {
        reconhecer: (rgba, largura, altura) => this.reconhecer(rgba, largura, altura),
        catalogo: async () => catalogo.bytes,
        arquivoDaFonte: arquivo,
        desenhar: async (chave, texto, corpo, largura, altura, base) => {
          const familia = await this.faceDoCatalogo(chave, arquivo);
          return coberturaDoTexto(familia, lerTrueType(await arquivo(chave)), texto, corpo, largura, altura, base);
        },
      };
      // The picture's own size in pixels per point: the engine rounds it.
      const area = { rgba: figura.rgba, largura: figura.largura, altura: figura.altura, escala: figura.largura / w, caixa: naFolha, rotacao: (folha.giro % 4) * 90 };
      const { lido, fontes } = await lerAreaEscaneada(this.chamarOMotor, area, apoio);
      if (!ainda()) return;
      const familia = async (negrito: boolean) => {
        const chave = chaveDoCatalogo(lido, negrito);
        return chave ? this.faceDoCatalogo(chave, arquivo).catch(() => null) : null;
      };
      const chave = chaveDoCatalogo(lido, false) ?? chaveDoCatalogo(lido, true);
      const familias = { comum: await familia(false), negrito: await familia(true) };
      const imagem = await figuraDaArea(figura.rgba, figura.largura, figura.altura);
      // Cancelled while its faces or picture were made, the reading is of a
      // version that another command may have replaced by now: its lines are
      // not shown, nor painted into that one.
      if (!ainda()) {
        if (imagem) URL.revokeObjectURL(imagem);
        return;
      }
      lida = {
        pagina,
        lido,
        fontes,
        familias,
        nomeDaFamilia: chave ? (catalogo.familias.get(chave) ?? chave) : null,
        caixa: [x, y, w, h],
        folha,
        figura: imagem,
      };
      this.mensagem.set({ texto: this.te('escaneado.lida', { n: linhasLidas(lido).length, pagina }), erro: false });
    }, this.te('escaneado.versao'));
    return lida;
  }

  /**
   * `aplicar-texto` with the new texts, the widths it asks for measured in
   * the faces named, and its answer painted into the page with pdf-lib as
   * the next version.
   */
  private async aplicarEscaneado(area: AreaLida, textos: readonly string[]): Promise<boolean> {
    if (!this.invocar || !this.visor) return false;
    const antes = linhasLidas(area.lido).map((l) => l.texto);
    const quais = new Set(textos.flatMap((t, i) => (t !== antes[i] ? [i] : [])));
    const mudadas = quais.size;
    if (mudadas === 0) {
      this.mensagem.set({ texto: this.te('escaneado.nadaMudou'), erro: false });
      this.feitos.update((n) => n + 1);
      return false;
    }
    let feito = false;
    await this.trabalhar(async (ainda) => {
      this.emJogo();
      this.aplicandoEdicao++;
      try {
        feito = await this.aplicarEscaneadoNaVez(ainda, area, textos);
      } finally {
        this.aplicandoEdicao--;
      }
    }, this.te('escaneado.versao'));
    return feito;
  }

  /** The new texts of an area's lines painted into the page (see aplicarEscaneado), within a command's turn; answers whether they were. */
  private async aplicarEscaneadoNaVez(ainda: () => boolean, area: AreaLida, textos: readonly string[]): Promise<boolean> {
    const antes = linhasLidas(area.lido).map((l) => l.texto);
    const quais = new Set(textos.flatMap((t, i) => (t !== antes[i] ? [i] : [])));
    const mudadas = quais.size;
    const rotulo = this.te('escaneado.versao');
    const consentiu = await this.consentirQuebra();
    if (consentiu === null) return false;
    const catalogo = await this.catalogoDoEditor();
    // A face named by the answer: a document font the engine built from
    // the scan, else a catalogue face.
    const arquivoDoCatalogo = async (chave: string) => {
      const lida = bytesDaFonteLida(area.lido, area.fontes, chave);
      if (lida) return lida;
      const a = catalogo.arquivos.get(chave);
      return a ? new Uint8Array(await (await this.buscarNoSite(a)).arrayBuffer()) : null;
    };
    const medir = async (fonte: string, lista: readonly string[], variantes: readonly Record<string, unknown>[], pacote: Uint8Array) => {
      const propria = bytesDaVariante(variantes, pacote, fonte);
      const bytes = propria ?? (await arquivoDoCatalogo(fonte));
      if (!bytes) return null;
      const familia = `tv-escaneado-medida-${fonte}`;
      const face = new FontFace(familia, bytes.slice().buffer);
      await face.load();
      document.fonts.add(face);
      try {
        return larguraEmEm(familia, lista);
      } finally {
        document.fonts.delete(face);
      }
    };
    const aplicado = await aplicarTextoEscaneado(this.chamarOMotor, comTextosNovos(area.lido, textos), area.fontes, medir, ((area.folha?.giro ?? 0) % 4) * 90);
    if (!ainda()) return false;
    const bytes = await this.bytesAtuais(ainda);
    if (!bytes) return false;
    const protecao = this.protecao;
    const aberto = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
    const novo = await pintarEscaneado(aberto, area.pagina - 1, soOQueMudou(aplicado, quais), arquivoDoCatalogo);
    if (!ainda()) return false;
    const resultado = protecao ? await this.comProtecao((q) => q.cifrarComo(novo, protecao.original, protecao.senha)) : novo;
    if (!ainda()) return false;
    await this.novaVersao(resultado, rotulo, bytes);
    if (consentiu) this.quebraConsentida.add(resultado);
    const texto = this.te('escaneado.aplicado', { n: mudadas });
    this.mensagem.set({ texto: protecao ? `${texto} ${this.t('leitor.protecao.mantida')}` : texto, erro: false });
    return true;
  }

  /**
   * `fonte-do-documento` on a page (from 1) of the document shown: the page's
   * picture and lines as the viewer draws and reads them go to the engine,
   * and the faces it builds are loaded into the page's fonts. The document
   * does not change.
   */
  private async fonteDoDocumento(pagina: number, rotulo: string): Promise<FonteCarregada | undefined> {
    if (!this.invocar || !this.visor) return undefined;
    let feita: FonteCarregada | undefined;
    await this.trabalhar(async (ainda) => {
      const fontes = await this.refazerFonte(pagina, ainda);
      if (!fontes || !ainda()) return;
      const carregar = async (f: FonteDaResposta | null) => {
        if (!f) return null;
        const face = new FontFace(f.familia, f.bytes.slice().buffer, { weight: f.negrito ? '700' : '400' });
        await face.load();
        document.fonts.add(face);
        return f.familia;
      };
      const comum = await carregar(fontes.comum);
      const negrito = await carregar(fontes.negrito);
      if (!ainda()) return;
      feita = { comum, negrito };
      const n = (fontes.comum ?? fontes.negrito)!.doDocumento;
      this.mensagem.set({ texto: this.tf('painel.fonte.feita', { n, pagina }), erro: false });
    }, rotulo);
    return feita;
  }

  /**
   * The faces `fonte-do-documento` rebuilds from a page (from 1): its picture
   * and lines as the viewer draws and reads them go to the engine. Null when
   * the work was left for another; a refusal is thrown.
   */
  private async refazerFonte(pagina: number, ainda: () => boolean): Promise<{ comum: FonteDaResposta | null; negrito: FonteDaResposta | null } | null> {
    const amostra = await this.visor!.amostraDoTexto(pagina - 1);
    if (!ainda() || !amostra) return null;
    if (amostra.linhas.length === 0) throw new Error(this.tf('painel.fonte.semTexto', { pagina }));
    const apoio = await this.apoioDaFonte(amostra.familias);
    if (!ainda()) return null;
    const opcoes = { largura: amostra.largura, altura: amostra.altura, linhas: amostra.linhas, ...(apoio.opcoes ? { apoio: apoio.opcoes } : {}) };
    const pedido = pedidoAoMotor('fonte-do-documento', opcoes, [amostra.rgba, ...apoio.arquivos]);
    const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
    if (!ainda()) return null;
    const fontes = resposta ? fontesDaResposta(resposta.relatorio, resposta.pdf) : null;
    if (!fontes) throw new Error(this.t('leitor.semPdf'));
    if (!fontes.comum && !fontes.negrito) throw new Error(this.tf('painel.fonte.nenhuma', { pagina }));
    return fontes;
  }

  /**
   * The editor's own faces of the page's families (or of the families they
   * stand in for), regular and bold, as the request's fallback fonts: the
   * engine predicts from their metrics where each character's ink sits, so
   * that narrow letters and marks are found too. A family the catalogue
   * lacks, or a file that does not load, leaves that face without one.
   */
  private async apoioDaFonte(familias: { comum: string; negrito: string }): Promise<{ opcoes: Record<string, unknown> | null; arquivos: Uint8Array[] }> {
    const nenhum = { opcoes: null, arquivos: [] };
    const buscar = (endereco: string) => this.buscarNoSite(endereco);
    let catalogo;
    try {
      catalogo = lerCatalogo(await (await buscar('fonts/editor/catalogo.json')).json());
    } catch {
      return nenhum;
    }
    const opcoes: Record<string, unknown> = {};
    const arquivos: Uint8Array[] = [];
    for (const [lado, familia, negrito] of [['comum', familias.comum, false], ['negrito', familias.negrito, true]] as const) {
      const f = fonteDeApoio(catalogo, familia, negrito);
      if (!f) continue;
      try {
        arquivos.push(new Uint8Array(await (await buscar(f.arquivo)).arrayBuffer()));
      } catch {
        continue;
      }
      opcoes[lado] = { arquivo: arquivos.length, chave: f.chave, alturaX: f.alturaX, alturaMaiuscula: f.alturaMaiuscula };
    }
    return arquivos.length ? { opcoes, arquivos } : nenhum;
  }

  /** What the paragraph editor asks of the page: the engine's rewrite and listing on the current bytes. */
  readonly executorDoEditorDeTexto: ExecutorDoEditorDeTexto = {
    miniatura: (pagina: number, largura: number) => this.visor?.miniatura(pagina, largura) ?? Promise.resolve(null),
    reescrever: async (opcoes: Record<string, unknown>, rotulo: string) => {
      this.aplicandoEdicao++;
      try {
        return await this.executarNoMotor('editar-texto', opcoes, ['documento'], rotulo);
      } finally {
        this.aplicandoEdicao--;
      }
    },
    listar: (pagina: number) => this.listarBlocos(pagina),
    dizer: (texto: string) => this.mensagem.set({ texto, erro: false }),
    fontesRefeitas: (pagina: number) => this.fontesRefeitas(pagina),
    deixarParagrafo: async () => {
      const geracao = this.geracao();
      return (await this.semEdicaoPendenteNaVez()) && this.geracao() === geracao;
    },
  };

  /** The rebuilt faces of a page for the paragraph editor; undefined when refused (the page said why). */
  private async fontesRefeitas(pagina: number): Promise<readonly FaceRefeita[] | undefined> {
    if (!this.invocar || !this.visor) return undefined;
    let faces: readonly FaceRefeita[] | undefined;
    await this.trabalhar(async (ainda) => void (faces = await this.fontesRefeitasNaVez(pagina, ainda)), this.t('leitor.refazendoFonte'));
    return faces;
  }

  /** The rebuilt faces of a page, within a command's turn; undefined once the command is no longer wanted. */
  private async fontesRefeitasNaVez(pagina: number, ainda: () => boolean): Promise<readonly FaceRefeita[] | undefined> {
    const fontes = await this.refazerFonte(pagina, ainda);
    if (!fontes || !ainda()) return undefined;
    return [fontes.comum, fontes.negrito].filter((f): f is FonteDaResposta => f !== null);
  }

  /**
   * The blocks of a page listed again for the paragraph editor after the
   * document changed: outside the page's turn, so that the words of what
   * changed it stay. An answer for a version no longer shown is dropped;
   * blocks that cannot be read again leave the page, with the refusal said.
   * Being outside the turn it makes no version: the blocks are read from
   * the page as shown, and values typed into an XFA form go into its data
   * when a command (the rewrite) takes its turn.
   */
  private async listarBlocos(pagina: number): Promise<void> {
    const geracao = this.geracao();
    const atual = () => geracao === this.geracao() && this.blocosEmEdicao() !== null;
    try {
      const bytes = await this.bytesAtuais(undefined, false);
      if (!bytes || !atual()) return;
      const protecao = this.protecao;
      const paraOMotor = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const pedido = pedidoAoMotor('blocos-de-texto', { pagina, fontes: true }, [paraOMotor]);
      const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
      if (!atual()) return;
      const blocos = resposta ? lerBlocos(resposta.relatorio) : null;
      if (!blocos) throw new Error(this.t('leitor.semPdf'));
      this.blocosEmEdicao.set(blocos);
    } catch (e) {
      if (!atual()) return;
      this.blocosEmEdicao.set(null);
      this.mensagem.set({ texto: textoSemCodigo(textoDaRecusa(e)), erro: true });
    }
  }

  /** A bar icon: the page in view duplicated or deleted here, any other the viewer's command. */
  private comandoDaBarra(id: string): void {
    const v = this.visor;
    if (!v) return;
    const pagina = Math.min(v.paginaAtual(), Math.max(0, v.paginas() - 1));
    if (id === 'pagina:duplicar') void this.organizarPaginas({ tipo: 'duplicar', paginas: [pagina] }, this.tf('organizar.versao.duplicar'));
    else if (id === 'pagina:excluir') void this.organizarPaginas({ tipo: 'excluir', paginas: [pagina] }, this.tf('organizar.versao.excluir'));
    // The page itself turns, as the organiser turns it: the view alone would
    // show it turned and save it as it was.
    else if (id === 'rotate:clockwise') void this.organizarPaginas({ tipo: 'girar', paginas: [pagina], graus: 90 }, this.tf('organizar.versao.girar'));
    else if (id === 'rotate:counter-clockwise') void this.organizarPaginas({ tipo: 'girar', paginas: [pagina], graus: 270 }, this.tf('organizar.versao.girar'));
    else if (id === 'document:print' && this.noApp) void this.imprimir();
    else v.comando(id);
  }

  /**
   * Prints the document as the page shows it (with what changed in the
   * page): the program's print dialog once, then the PDF of the pages
   * chosen, cut here, goes to the printer as it is. A change not applied
   * yet in an editor is asked about first, as the saves ask: the pages
   * went to the printer without it. Asked while a command runs (Ctrl+P;
   * the menu waits disabled) it waits for its turn and prints what the
   * command made, as a save does: it was left out without a word. One
   * print waits at a time: Ctrl+P pressed again meanwhile is the same
   * print asked again, not a second print dialog once the first is done.
   */
  async imprimir(): Promise<void> {
    if (!this.invocar || !this.visor || !this.aberto() || this.impressaoNaFila) return;
    this.impressaoNaFila = true;
    try {
      await this.imprimirNaVez();
    } finally {
      this.impressaoNaFila = false;
    }
  }

  /** A print that waits for its turn or runs. */
  private impressaoNaFila = false;

  private async imprimirNaVez(): Promise<void> {
    await this.naVez(async (ainda) => {
      const v = this.visor;
      if (!v || !this.aberto()) return;
      if (!(await this.semEdicaoPendenteNoQueSai(ainda, this.t('leitor.menu.imprimir')))) return;
      const total = v.paginas();
      const cabecalhos: Record<string, string> = {};
      const chave = this.arquivo() ?? this.pastaDoNovo;
      if (chave) cabecalhos['x-tolvanesk-arquivo'] = chave;
      const escolha = comoEscolhaDeImpressao(
        await this.chamar('leitor_imprimir', { paginas: total, atual: Math.min(v.paginaAtual(), total - 1) + 1, nome: this.nome() ?? 'documento.pdf' }, cabecalhos),
      );
      if (!escolha || !ainda()) return;
      const bytes = await this.bytesAtuais(ainda);
      if (!bytes) return;
      const protecao = this.protecao;
      const aberto = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const fora: number[] = [];
      for (let i = 0; i < total; i++) if (!escolha.paginas.some(([de, ate]) => i + 1 >= de && i + 1 <= ate)) fora.push(i);
      const pdf = fora.length > 0 ? await organizar(aberto, { tipo: 'excluir', paginas: fora }) : aberto;
      if (!ainda()) return;
      await this.chamar('leitor_imprimir', pdf, { 'x-tolvanesk-impressao': escolha.impressao, 'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf') });
      this.mensagem.set({ texto: this.t('leitor.impresso', { n: total - fora.length }), erro: false });
    }, this.t('leitor.menu.imprimir'));
  }

  /** What the page organiser asks of the page. */
  readonly executorDoOrganizador: ExecutorDoOrganizador = {
    miniatura: (pagina: number, largura: number) => this.visor?.miniatura(pagina, largura) ?? Promise.resolve(null),
    organizar: (passo: PassoDeOrganizar, rotulo: string) => this.organizarPaginas(passo, rotulo),
  };

  /**
   * A step of page organising, done in the page with pdf-lib on the current
   * bytes (on a protected document, on the copy opened with its password,
   * the result protected again as the original); the result is the next
   * version, named after the step.
   */
  async organizarPaginas(passo: PassoDeOrganizar, rotulo: string): Promise<void> {
    if (!this.visor || this.ocupado()) return;
    await this.trabalhar(async (ainda) => {
      this.emJogo();
      const consentiu = await this.consentirQuebra();
      if (consentiu === null) return;
      const bytes = await this.bytesAtuais(ainda);
      if (!bytes) return;
      const antes = this.visor!.paginas();
      const protecao = this.protecao;
      const aberto = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      let novo: Uint8Array;
      try {
        novo = await organizar(aberto, passo);
      } catch (e) {
        if (e instanceof RecusaDeOrganizar) throw new Error(this.tf(e.chave, e.valores));
        throw e;
      }
      if (!ainda()) return;
      const resultado = protecao ? await this.comProtecao((q) => q.cifrarComo(novo, protecao.original, protecao.senha)) : novo;
      if (!ainda()) return;
      await this.novaVersao(resultado, rotulo, bytes);
      if (consentiu) this.quebraConsentida.add(resultado);
      const n = this.visor!.paginas();
      const feito =
        passo.tipo === 'mover'
          ? this.tf('organizar.feito.mover', { de: passo.de + 1, para: passo.para + 1 })
          : passo.tipo === 'inserir'
            ? this.tf('organizar.feito.inserir', { n: n - antes, total: n })
            : this.tf('organizar.feito.' + passo.tipo, { pagina: (passo.paginas[0] ?? 0) + 1, n });
      this.mensagem.set({ texto: protecao ? `${feito} ${this.t('leitor.protecao.mantida')}` : feito, erro: false });
    }, rotulo);
  }

  /**
   * Before a change that writes the whole file anew (the page's own
   * organising and painting): on a document whose signatures hold, the
   * person is told that they will not and asked first, within the change's
   * turn (a file that comes waits for the answer). Answers whether they
   * allowed it (false: no signature to lose), or null when they did not.
   */
  private async consentirQuebra(): Promise<boolean | null> {
    if (!this.assinaturas().some((a) => a.estado !== 'invalida')) return false;
    const e = await this.perguntar({
      texto: this.t('leitor.assinatura.antes'),
      opcoes: [
        { valor: 'cancelar', rotulo: this.t('leitor.naoSalvo.cancelar') },
        { valor: 'fazer', rotulo: this.t('leitor.assinatura.fazerMesmoAssim') },
      ],
    });
    return e === 'fazer' ? true : null;
  }

  /**
   * A link of the document was clicked: a web, e-mail or phone address opens
   * outside (the program's browser, or a new tab of this one); any other is
   * not followed.
   */
  private abrirEndereco(uri: string): void {
    const endereco = enderecoDoLink(uri);
    if (!endereco) {
      this.mensagem.set({ texto: this.t('leitor.link.recusado'), erro: true });
      return;
    }
    if (this.invocar) {
      this.invocar('abrir_fora', { url: endereco }).catch(() => this.mensagem.set({ texto: this.t('leitor.link.falhou'), erro: true }));
      return;
    }
    this.janela?.open?.(endereco, '_blank', 'noopener,noreferrer');
  }

  /**
   * A native operation on the current bytes (and the files the tool chose);
   * its PDF becomes the next version, named after the tool, and its report is
   * said in words. Answers the report, or undefined when it was refused or
   * cancelled.
   */
  async executarNoMotor(operacao: string, opcoes: unknown, entradas: readonly Entrada[], rotulo: string, calado = false): Promise<unknown> {
    if (!this.invocar || !this.visor) return undefined;
    // The result would get the original's encryption back, which PDF/A refuses.
    if (operacao === 'converter-pdfa' && this.protecao) {
      this.mensagem.set({ texto: this.tf('painel.pdfa.protegido'), erro: true });
      this.feitos.update((n) => n + 1);
      return undefined;
    }
    let relatorio: unknown = undefined;
    const dito = calado ? this.mensagem() : null;
    await this.trabalhar(async (ainda) => void (relatorio = await this.noMotor(ainda, operacao, opcoes, entradas, rotulo, calado)), rotulo);
    if (calado && this.mensagem() === null) this.mensagem.set(dito);
    return relatorio;
  }

  /** A native operation within a command's turn (see executarNoMotor): its report, or undefined once no longer wanted. */
  private async noMotor(ainda: () => boolean, operacao: string, opcoes: unknown, entradas: readonly Entrada[], rotulo: string, calado = false): Promise<unknown> {
    if (mudaODocumento(operacao, opcoes)) this.emJogo();
    const precisa = entradas.includes('documento');
    const lidos = precisa ? await this.bytesAtuais(ainda) : null;
    if (precisa && !lidos) return undefined;
    // The page's changes on a signed document (or a form with usage
    // rights) go to the engine after the signed bytes, as they are saved:
    // an edit the engine adds after them in turn keeps the signatures.
    const apos = lidos ? await this.aposAsAssinaturas(lidos) : null;
    const bytes = apos?.bytes ?? lidos;
    const nota = apos?.bytes ? this.notaAoGravar.get(apos.bytes) : lidos ? this.notaAoGravar.get(lidos) : undefined;
    if (nota) this.avisosDaVez?.push({ texto: nota });
    const protecao = this.protecao;
    // The working copy opened with the password is the file written anew:
    // its signatures no longer hold in what the engine gets, so the engine
    // cannot tell that the edit breaks them. The person is asked first.
    const consentiu = bytes && protecao && mudaODocumento(operacao, opcoes) ? await this.consentirQuebra() : false;
    if (consentiu === null || !ainda()) return undefined;
    // The engine gets a working copy opened with the password; its result gets the original's encryption back.
    const paraOMotor = bytes && protecao ? await this.comProtecao(async (q) => q.decifrar(bytes, protecao.senha)) : bytes;
    const arquivos = entradas.map((e) => (e === 'documento' ? paraOMotor! : e.bytes));
    const pedido = pedidoAoMotor(operacao, opcoes, arquivos);
    const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
    if (!ainda()) return undefined;
    if (!resposta) throw new Error(this.t('leitor.semPdf'));
    if (resposta.pdf) {
      const pdf = resposta.pdf;
      const resultado = protecao ? await this.comProtecao((q) => q.cifrarComo(pdf, protecao.original, protecao.senha)) : pdf;
      if (!ainda()) return undefined;
      await this.novaVersao(resultado, rotulo, bytes);
      if (consentiu) this.quebraConsentida.add(resultado);
    }
    const palavras = relatorioEmPalavras(operacao, resposta.relatorio, this.t.idioma());
    // On a protected document what matters most is that the result stays protected.
    if (!calado) this.mostrarAvisos(resposta.relatorio, protecao && resposta.pdf ? this.t('leitor.protecao.mantida') : palavras, !!resposta.pdf);
    return resposta.relatorio;
  }

  /**
   * An extraction or a split: the engine's new documents, each protected as
   * the document shown when that one is, saved in one folder the person
   * chooses under numbered names; the document shown stays as it is.
   */
  private async novosDocumentos(operacao: string, opcoes: Record<string, unknown>, rotulo: string): Promise<unknown> {
    if (!this.invocar || !this.visor) return undefined;
    let relatorio: unknown = undefined;
    await this.trabalhar(async (ainda) => {
      // The parts are lost if the window closes before they are written.
      this.emJogo();
      const bytes = await this.bytesAtuais(ainda);
      if (!bytes) return;
      const protecao = this.protecao;
      const paraOMotor = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const pedido = pedidoAoMotor(operacao, opcoes, [paraOMotor]);
      const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
      if (!ainda()) return;
      const partes = resposta ? partesDaResposta(resposta.relatorio, resposta.pdf) : null;
      if (!resposta || !partes) throw new Error(this.t('leitor.semPdf'));
      const arquivos: Uint8Array[] = [];
      for (const p of partes) arquivos.push(protecao ? await this.comProtecao((q) => q.cifrarComo(p.bytes, protecao.original, protecao.senha)) : p.bytes);
      if (!ainda()) return;
      const corpo = new Uint8Array(arquivos.reduce((n, a) => n + a.length, 0));
      arquivos.reduce((pos, a) => (corpo.set(a, pos), pos + a.length), 0);
      const nomes = nomesDasPartes(this.nome() ?? 'documento.pdf', arquivos.length, this.t.idioma());
      const salvo = (await this.chamar('leitor_salvar_na_pasta', corpo, {
        'x-tolvanesk-tamanhos': arquivos.map((a) => a.length).join(','),
        'x-tolvanesk-nomes': nomes.map((n) => encodeURIComponent(n)).join('/'),
      })) as { pasta?: unknown; arquivos?: unknown } | null;
      relatorio = resposta.relatorio;
      const palavras = salvo ? this.tf('relatorio.partes.salvas', { n: Number(salvo.arquivos ?? arquivos.length), pasta: String(salvo.pasta ?? '') }) : this.tf('relatorio.partes.cancelado');
      this.mostrarAvisos(resposta.relatorio, palavras, false);
    }, rotulo);
    return relatorio;
  }

  /**
   * Protecting with a password, or taking it off: the document goes to the
   * engine as it stands, protected or not, with the password it was opened
   * with unless the form gave the owner's; the result is the next version,
   * opened with its new password, and the page keeps that protection for
   * what comes after.
   */
  private async mudarProtecao(operacao: string, opcoes: Record<string, unknown>, rotulo: string): Promise<unknown> {
    if (!this.invocar || !this.visor) return undefined;
    let relatorio: unknown = undefined;
    await this.trabalhar(async (ainda) => {
      this.emJogo();
      const antes = this.protecao;
      const naPagina = this.comMudancasNaPagina();
      const base = naPagina ? await this.bytesParaGravar(ainda) : (this.historico.atual?.bytes ?? null);
      if (!base) return;
      const chave = operacao === 'tirar-senha' ? 'senha' : 'senhaAtual';
      const pedidas = antes && opcoes[chave] === undefined ? { ...opcoes, [chave]: antes.senha } : opcoes;
      const pedido = pedidoAoMotor(operacao, pedidas, [base]);
      let resposta;
      try {
        resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
      } catch (e) {
        if (textoDaRecusa(e).startsWith('nao-permitido:')) throw new Error(this.tf('relatorio.tirarSenha.semDono'));
        throw e;
      }
      if (!ainda()) return;
      if (!resposta?.pdf) throw new Error(this.t('leitor.semPdf'));
      const resultado = resposta.pdf;
      const senha = operacao === 'proteger-com-senha' && typeof pedidas['senha'] === 'string' ? (pedidas['senha'] as string) : null;
      // The changes made in the page become a version of their own, under the protection they had.
      if (naPagina) this.protecaoDasVersoes.set(base, antes);
      this.protecao = senha !== null ? { senha, original: resultado } : null;
      try {
        await this.novaVersao(resultado, rotulo, base);
      } catch (e) {
        this.protecao = antes;
        throw e;
      }
      relatorio = resposta.relatorio;
      this.mostrarAvisos(resposta.relatorio, relatorioEmPalavras(operacao, resposta.relatorio, this.t.idioma()));
    }, rotulo);
    return relatorio;
  }

  /**
   * A native operation that makes a new document (from files, or joining
   * PDFs): the result opens as a new, unsaved document of its own, whose
   * first save asks where; the document shown before stays as it is on disk
   * (its unsaved changes are asked about first, as when another file opens).
   */
  async criarNoMotor(operacao: string, opcoes: unknown, entradas: readonly Entrada[], rotulo: string, partes?: readonly PedidoDaFerramenta[]): Promise<unknown> {
    if (!this.invocar || !this.visor) return undefined;
    let relatorio: unknown = undefined;
    await this.trabalhar(async (ainda) => {
      this.emJogo();
      // Asked within the command's turn: a file that comes meanwhile waits for the answer.
      const troca = this.aberto() ? await this.podeTrocar() : true;
      if (!troca) return;
      const precisa = entradas.includes('documento');
      // Changes the person discarded stay out: the document goes in as it is in its file.
      const doArquivo = troca === 'descartou' ? this.noDisco : undefined;
      if (precisa && doArquivo === null) throw new Error(this.t('leitor.descartado.semArquivo'));
      const bytes = precisa ? (doArquivo ? doArquivo.bytes : await this.bytesAtuais(ainda)) : null;
      if (precisa && !bytes) return;
      const protecao = doArquivo ? doArquivo.protecao : this.protecao;
      const paraOMotor = bytes && protecao ? await this.comProtecao(async (q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const arquivos = entradas.map((e) => (e === 'documento' ? paraOMotor! : e.bytes));
      let resposta: RespostaDoMotor | null;
      let palavras: string | null = null;
      if (partes && partes.length > 1) {
        // One PDF of each part, then those joined in order.
        const pdfs: Uint8Array[] = [];
        for (const parte of partes) {
          const r = await this.chamarOMotor(operacao, parte.opcoes, parte.entradas.map((e) => (e === 'documento' ? paraOMotor! : e.bytes)));
          if (!ainda()) return;
          if (!r.bytes) throw new Error(this.t('leitor.semPdf'));
          pdfs.push(r.bytes);
        }
        const nomes = partes.map((p) => nomeDoNovo(p.entradas.find((e) => e !== 'documento')?.nome ?? 'documento.pdf', false));
        const j = await this.chamarOMotor('juntar', { nomes, intervalos: nomes.map(() => '') }, pdfs);
        resposta = { relatorio: j.relatorio, pdf: j.bytes };
        const paginas = Number((j.relatorio as { paginas?: unknown } | null)?.paginas) || 0;
        palavras = this.tf('relatorio.criar.imagens', { n: partes.length, paginas: this.tf('relatorio.paginas', { n: paginas }) });
      } else {
        const pedido = pedidoAoMotor(operacao, opcoes, arquivos);
        resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
      }
      if (!ainda()) return;
      if (!resposta?.pdf) throw new Error(this.t('leitor.semPdf'));
      const pdf = resposta.pdf;
      // What the document shown brings into the new one keeps its password
      // and encryption, as the parts of an extraction do.
      const herdada = bytes && protecao ? { senha: protecao.senha, original: protecao.original } : null;
      const novo = herdada ? await this.comProtecao((q) => q.cifrarComo(pdf, herdada.original, herdada.senha)) : pdf;
      if (!ainda()) return;
      const primeira = entradas.find((e) => e !== 'documento');
      const nome = nomeDoNovo(entradas[0] === 'documento' || !primeira ? (this.nome() ?? 'documento.pdf') : primeira.nome, operacao === 'juntar');
      const pasta = this.arquivo() ?? this.pastaDoNovo;
      this.semPassosDesdeOInicio(rotulo);
      await this.semVolta(async () => {
        await this.soltarPendente();
        const r = await this.visor!.abrir(novo, nome, herdada?.senha);
        if (r.falha) throw new Error(this.naoAbriu(r));
        this.tomar(novo, nome, null, herdada, true);
        this.pastaDoNovo = pasta;
      });
      relatorio = resposta.relatorio;
      const feito = `${palavras ?? relatorioEmPalavras(operacao, resposta.relatorio, this.t.idioma())} ${this.t('leitor.novo.aberto')}`;
      this.mostrarAvisos(resposta.relatorio, herdada ? `${feito} ${this.t('leitor.protecao.mantida')}` : feito);
    }, rotulo);
    return relatorio;
  }

  /**
   * The words of a report and every note it carries (`avisos`), as the
   * page's message. A note about a signature marks the version it came with:
   * saving that version asks first.
   */
  private mostrarAvisos(relatorio: unknown, texto: string, comPdf = true): void {
    const avisos = [...(this.avisosDaVez?.splice(0) ?? []), ...avisosDoRelatorio(relatorio)];
    const linhas = [...new Set([texto, ...avisos.map((a) => a.texto)])].filter((l) => l.trim() !== '');
    this.mensagem.set({ texto: linhas.join('\n'), erro: false });
    const atual = this.historico.atual;
    if (comPdf && atual && avisos.some(falaDeAssinatura)) this.quebramAssinatura.add(atual.bytes);
  }

  /** `motor_exportar`: the current bytes converted and saved where the person chooses. */
  private async exportar(formato: string, rotulo: string): Promise<void> {
    if (!this.invocar || !this.visor) return;
    await this.trabalhar(async (ainda) => {
      // The exported file is lost if the window closes before it is written.
      this.emJogo();
      const bytes = await this.bytesAtuais(ainda);
      if (!bytes) return;
      const protecao = this.protecao;
      const paraOMotor = protecao ? await this.comProtecao(async (q) => q.decifrar(bytes, protecao.senha)) : bytes;
      const cabecalhos: Record<string, string> = {
        'x-tolvanesk-formato': formato,
        'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf'),
        'x-tolvanesk-idioma': this.t.idioma(),
      };
      // The dialog starts in the document's folder.
      const chave = this.arquivo() ?? this.pastaDoNovo;
      if (chave) cabecalhos['x-tolvanesk-arquivo'] = chave;
      // The saved file's name; or, for a file that left content out, an
      // object with the name, the pages it holds only in part and the notes
      // that tell them, which the person reads with the name.
      const salvo = await this.chamar('motor_exportar', paraOMotor, cabecalhos);
      if (!ainda()) return;
      const nome = typeof salvo === 'string' ? salvo : (salvo as { nome?: unknown } | null)?.nome;
      if (typeof nome !== 'string' || nome === '') {
        this.mensagem.set({ texto: this.tf('painel.exportar.cancelado'), erro: false });
        return;
      }
      this.mostrarAvisos(salvo, this.tf('painel.exportado', { nome }), false);
    }, rotulo);
  }

  /**
   * Drops the answer of the request that runs: the document stays as it is.
   * Once its result is being opened in the viewer the document shown is
   * already going, and cancel is refused in words; the command ends as done.
   */
  cancelar(): void {
    const r = this.trabalhando();
    if (!r) return;
    if (this.semCancelarNaVez?.vez === this.vez) {
      this.mensagem.set({ texto: this.semCancelarNaVez.porque(r), erro: true });
      return;
    }
    this.vez++;
    this.trabalhando.set(null);
    this.liberar();
    this.mensagem.set({ texto: this.tf('painel.cancelado', { ferramenta: r }), erro: false });
    this.feitos.update((n) => n + 1);
  }

  /** A step with qpdf; its failure says which step in the page's words. */
  private async comProtecao<T>(f: (q: Qpdf) => Promise<T>): Promise<T> {
    let q: Qpdf;
    try {
      this.qpdf ??= Qpdf.carregar(new URL('/qpdf/qpdf.wasm', this.janela?.location.origin ?? 'http://localhost').href);
      q = await this.qpdf;
    } catch (e) {
      this.qpdf = null;
      throw new Error(this.t('leitor.protecao.semQpdf', { motivo: textoDaRecusa(e) }));
    }
    try {
      return await f(q);
    } catch (e) {
      if (e instanceof ErroDeProtecao) {
        throw new Error(this.t(e.passo === 'decifrar' ? 'leitor.protecao.naoDecifrou' : 'leitor.protecao.naoCifrou', { motivo: e.mensagens }));
      }
      throw e;
    }
  }

  /**
   * The bytes to write: the current ones, with the original's encryption
   * when the document was opened with a password and what the viewer wrote
   * lost it.
   */
  private async bytesParaGravar(ainda?: () => boolean): Promise<Uint8Array | null> {
    const lidos = await this.bytesAtuais(ainda);
    const protecao = this.protecao;
    const versao = this.historico.atual;
    // The comments drawn with the viewer's tools are written with the
    // engine's appearances; under usage rights, those the page made since
    // the version are drawn as still being made (see comAparenciasDoMotor).
    const criados =
      lidos && versao && !protecao && lidos !== versao.bytes && (await this.comDireitosDeUso(versao.bytes)) ? ((await this.direitosDaMudanca(versao.bytes, lidos).catch(() => null))?.criados ?? []) : [];
    const bytes = lidos && this.visor && !protecao ? await comAparenciasDoMotor(lidos, this.visor.comentariosDoVisor, this.chamarOMotor, this.nome() ?? 'documento.pdf', criados) : lidos;
    // When the incremental update cannot be made, the rewrite breaks the
    // signatures and saving it asks first.
    const aposAsAssinaturas = bytes ? await this.aposAsAssinaturas(bytes) : null;
    if (bytes && versao && aposAsAssinaturas) {
      if (aposAsAssinaturas.bytes) return aposAsAssinaturas.bytes;
      if (this.assinaturas().length > 0) this.quebramAssinatura.add(versao.bytes);
      return bytes;
    }
    if (!bytes || !protecao) return bytes;
    return this.comProtecao(async (q) => ((await q.protegido(bytes, protecao.senha)) ? bytes : q.cifrarComo(bytes, protecao.original, protecao.senha)));
  }

  /**
   * A signed document keeps the bytes its signatures cover, and a form with
   * usage rights the bytes their signature covers: what changed in the page
   * (these bytes, written anew by the viewer) goes after them as an
   * incremental update. Usage rights that do not grant the change (or that
   * a whole rewrite voids) are said of the bytes when they are written
   * (notaAoGravar); the update leaves them out. Null when there is nothing
   * to keep (no signature nor usage rights, a protected document, no change
   * on the version); else the update, or null in it when it cannot be made.
   */
  private async aposAsAssinaturas(bytes: Uint8Array): Promise<{ bytes: Uint8Array | null } | null> {
    const versao = this.historico.atual;
    if (!versao || this.protecao || bytes === versao.bytes) return null;
    // A judgement the worker could not give grants nothing.
    const direitos = (await this.comDireitosDeUso(versao.bytes)) ? await this.direitosDaMudanca(versao.bytes, bytes).catch(() => 'sem-juizo' as const) : null;
    if (this.assinaturas().length === 0 && !direitos) return null;
    const semDireitos = direitos === 'sem-juizo' || (direitos !== null && direitos.restam && !direitos.concedida);
    const incremental = await atualizacaoIncremental(versao.bytes, bytes, semDireitos).catch(() => null);
    if (incremental && semDireitos) this.notaAoGravar.set(incremental, this.t(direitos === 'sem-juizo' ? 'leitor.direitos.semJuizo' : 'leitor.direitos.retirados'));
    if (!incremental && (direitos === 'sem-juizo' || direitos?.restam)) this.notaAoGravar.set(bytes, this.t('leitor.direitos.semValor'));
    return { bytes: incremental };
  }

  /** Whether a version's bytes carry usage rights. */
  private readonly direitosDasVersoes = new WeakMap<Uint8Array, Promise<boolean>>();

  /** Whether a version's bytes carry usage rights, read once a version: most documents carry none, and their saves go without asking the worker. */
  private comDireitosDeUso(versao: Uint8Array): Promise<boolean> {
    let com = this.direitosDasVersoes.get(versao);
    if (!com) this.direitosDasVersoes.set(versao, (com = temDireitosDeUso(versao).catch(() => false)));
    return com;
  }

  /** The worker's judgement of the change from a version to these bytes under the version's usage rights; null without rights. */
  private async direitosDaMudanca(versao: Uint8Array, bytes: Uint8Array): Promise<DireitosDaMudanca | null> {
    return lerDireitosDaMudanca((await this.chamarOMotor('direitos-de-uso', {}, [versao, bytes])).relatorio);
  }

  /** What the page tells when these bytes are written, beside that they were. */
  private readonly notaAoGravar = new WeakMap<Uint8Array, string>();

  private ditoAoGravar(bytes: Uint8Array): string {
    const nota = this.notaAoGravar.get(bytes);
    return nota ? `${this.t('leitor.salvo')}\n${nota}` : this.t('leitor.salvo');
  }

  /**
   * The result of a tool becomes the next version of the document, shown and
   * put in the history under the tool's label; what was undone ahead of it
   * goes. `base` is the bytes the tool worked on: when they held changes
   * made in the page, those become a version of their own first, so that
   * undo takes them back one step at a time. Every tool that changes the
   * document ends with this call.
   */
  async novaVersao(resultado: Uint8Array, rotulo: string, base: Uint8Array | null): Promise<void> {
    this.semPassosDesdeOInicio(rotulo);
    // The result was made from the document without the change not applied yet in an editor: that change is kept or dropped, not applied.
    const vez = this.vez;
    if (!(await this.semEdicaoPendente(() => vez === this.vez, false, true))) throw new Error(this.mantido(rotulo, true));
    await this.semVolta(() => this.novaVersaoJaPedida(resultado, rotulo, base));
  }

  private async novaVersaoJaPedida(resultado: Uint8Array, rotulo: string, base: Uint8Array | null): Promise<void> {
    const naPagina = base && this.comMudancasNaPagina() ? { bytes: base, rotulo: this.t('leitor.versao.naPagina') } : undefined;
    // Past the memory budget the oldest versions would leave the history:
    // only with the person's word.
    if (this.historico.passariaDoOrcamento(resultado.length, naPagina?.bytes.length ?? 0)) {
      const e = await this.perguntar({
        texto: this.t('leitor.versoes.pergunta'),
        opcoes: [
          { valor: 'cancelar', rotulo: this.t('leitor.versoes.manter') },
          { valor: 'descartar', rotulo: this.t('leitor.versoes.descartar') },
        ],
      });
      if (e !== 'descartar') this.historico.manterTudo();
    }
    await this.mostrarVersao(resultado);
    this.historico.adicionar(resultado, rotulo, naPagina);
    if (this.historico.tomarDescarte()) this.mensagem.set({ texto: this.t('leitor.versoes.descartadas'), erro: false });
    this.seguirOSalvo();
  }

  /** Shows a version's bytes in the viewer; the history is the caller's. */
  private async mostrarVersao(bytes: Uint8Array): Promise<void> {
    const v = this.visor;
    if (!v) return;
    await this.soltarPendente();
    // A version shown again takes back the protection it was made under; a new one keeps the current.
    if (this.protecaoDasVersoes.has(bytes)) this.protecao = this.protecaoDasVersoes.get(bytes) ?? null;
    else this.protecaoDasVersoes.set(bytes, this.protecao);
    const r = await v.abrir(bytes, this.nome() ?? 'documento.pdf', this.protecao?.senha);
    if (r.falha) throw new Error(this.naoAbriu(r));
    // An area of a scanned page was read from the version shown before: its
    // lines and boxes describe that one's pages (a page removed or added
    // moves the others), and are not painted into this one.
    this.painel()?.escaneado()?.descartar();
    this.geracao.update((n) => n + 1);
    void this.lerAssinaturas();
  }

  /** Takes back the last thing done: a step in the page, or a version. */
  async desfazer(): Promise<void> {
    await this.enfileirar(() => this.mover((agora) => this.historico.desfazer(agora, this.t('leitor.versao.naPagina')), () => this.historico.refazer(), true));
  }

  async refazer(): Promise<void> {
    await this.enfileirar(() => this.mover(() => this.historico.refazer(), () => this.historico.desfazer(), false));
  }

  /**
   * Undo and redo asked while a command runs or a question is open wait
   * their turn, as a save does (keys pressed in a row each count, in the
   * order pressed): the history is read, and a change not applied yet in
   * an editor asked about, when the turn comes.
   */
  private movimentos: Promise<void> = Promise.resolve();

  private enfileirar(f: () => Promise<void>): Promise<void> {
    const vez = this.movimentos.then(async () => {
      while (this.ocupado()) await this.livre();
      await f();
    });
    this.movimentos = vez.catch(() => undefined);
    return vez;
  }

  /** One move through the history; a version that does not open again puts the history back. */
  private async mover(ir: (agora: Uint8Array | null) => Movimento | null, voltar: () => unknown, desfazendo: boolean): Promise<void> {
    const v = this.visor;
    if (!v || this.ocupado()) return;
    if (!(desfazendo ? this.historico.podeDesfazer() : this.historico.podeRefazer())) return;
    await this.trabalhar(async (ainda) => {
      this.emJogo();
      // A move to another version also drops an area of a scanned page read in this one; a step in the page keeps it.
      const outraVersao = desfazendo ? !this.historico.desfazNaPagina : !this.historico.refazNaPagina;
      if (!(await this.semEdicaoPendente(ainda, false, outraVersao))) {
        this.mensagem.set({ texto: this.mantido(this.t(desfazendo ? 'leitor.desfazer' : 'leitor.refazer'), outraVersao), erro: false });
        return;
      }
      // A step undone in the page keeps the document as it was with it: an
      // undo of its version later makes it a version of its own, which redo
      // brings back.
      const agora = desfazendo && this.historico.desfazNaPagina ? await this.bytesDaPagina(v).catch(() => null) : null;
      const m = ir(agora);
      if (!m) return;
      if (m.nivel === 'pagina') {
        if (desfazendo) v.desfazer();
        else v.refazer();
      } else {
        try {
          await this.mostrarVersao(m.versao.bytes);
        } catch (e) {
          voltar();
          throw e;
        }
        this.mensagem.set({ texto: this.t(desfazendo ? 'leitor.desfeito' : 'leitor.refeito', { rotulo: m.rotulo }), erro: false });
      }
      this.seguirOSalvo();
      this.geracao.update((n) => n + 1);
    });
  }

  /** Saves over the file; answers whether it was saved. */
  private async salvarAgora(): Promise<boolean> {
    const chave = this.arquivo();
    if (!chave) return this.salvarComoAgora();
    const bytes = await this.bytesParaGravar();
    if (!bytes) return false;
    const conferido = await this.podeGravarAssinado(bytes);
    if (!conferido) return false;
    try {
      await this.chamar('leitor_salvar', bytes, { 'x-tolvanesk-arquivo': chave });
    } catch (e) {
      const recusa = textoDaRecusa(e);
      // Another program changed the file since it was opened here, or took it away.
      const sumiu = recusa.startsWith('sumiu-do-disco:');
      if (!sumiu && !recusa.startsWith('mudou-no-disco:')) throw e;
      const chaves = sumiu ? 'leitor.sumiuDoDisco' : 'leitor.mudouNoDisco';
      const escolha = await this.perguntar({
        texto: this.t(`${chaves}.pergunta`, { nome: this.nome() ?? '' }),
        opcoes: [
          { valor: 'cancelar', rotulo: this.t('leitor.naoSalvo.cancelar') },
          { valor: 'salvar-como', rotulo: this.t('leitor.salvarComo') },
          { valor: 'sobrescrever', rotulo: this.t(`${chaves}.sobrescrever`) },
        ],
      });
      if (escolha === 'salvar-como') return this.salvarComoAgora({ bytes, assinaturas: conferido.assinaturas });
      if (escolha !== 'sobrescrever') {
        this.mensagem.set({ texto: this.t(`${chaves}.naoSalvo`), erro: false });
        return false;
      }
      await this.chamar('leitor_salvar', bytes, { 'x-tolvanesk-arquivo': chave, 'x-tolvanesk-sobrescrever': 'sim' });
    }
    this.gravouAssinaturas(conferido.assinaturas);
    this.marcarSalvo();
    this.noDisco = { bytes, protecao: this.protecao };
    this.mensagem.set({ texto: this.ditoAoGravar(bytes), erro: false });
    return true;
  }

  /**
   * Whether these bytes may be written as far as the document's signatures
   * go: the engine judges them, and when a signature that held on disk would
   * no longer hold (or a result said so), the person is asked first, unless
   * they allowed that change when it was made. Answers the signatures of the
   * bytes as judged (null: not judged), or null when the person cancelled.
   */
  private async podeGravarAssinado(bytes: Uint8Array): Promise<{ assinaturas: AssinaturaMostrada[] | null } | null> {
    const versoes = this.historico.versoesAteAqui();
    const antes = this.assinaturasNoDisco.length > 0 ? this.assinaturasNoDisco : this.assinaturas();
    const assinaturas = antes.length > 0 ? await this.julgarAssinaturas(bytes) : null;
    const quebra = versoes.some((v) => this.quebramAssinatura.has(v.bytes)) || (assinaturas !== null && quebraAssinatura(antes, assinaturas));
    if (!quebra || versoes.some((v) => this.quebraConsentida.has(v.bytes))) return { assinaturas };
    const e = await this.perguntar({
      texto: this.t('leitor.assinatura.pergunta'),
      opcoes: [
        { valor: 'cancelar', rotulo: this.t('leitor.naoSalvo.cancelar') },
        { valor: 'salvar', rotulo: this.t('leitor.assinatura.salvarMesmoAssim') },
      ],
    });
    return e === 'salvar' ? { assinaturas } : null;
  }

  /** What was written is the file now: its signatures, as judged before the write, are those on disk. */
  private gravouAssinaturas(assinaturas: AssinaturaMostrada[] | null): void {
    if (assinaturas === null) return;
    this.leituraDasAssinaturas++;
    this.assinaturas.set(assinaturas);
    this.assinaturasNoDisco = assinaturas;
  }

  private async salvarComoAgora(prontos?: { bytes: Uint8Array; assinaturas: AssinaturaMostrada[] | null }): Promise<boolean> {
    const bytes = prontos?.bytes ?? (await this.bytesParaGravar());
    if (!bytes) return false;
    const conferido = prontos ?? (await this.podeGravarAssinado(bytes));
    if (!conferido) return false;
    const cabecalhos: Record<string, string> = { 'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf') };
    const chave = this.arquivo() ?? this.pastaDoNovo;
    if (chave) cabecalhos['x-tolvanesk-arquivo'] = chave;
    const a = comoArquivoDoLeitor(await this.chamar('leitor_salvar_como', bytes, cabecalhos));
    if (!a) return false;
    this.arquivo.set(a.id);
    this.pastaDoNovo = null;
    this.nome.set(a.nome);
    this.gravouAssinaturas(conferido.assinaturas);
    this.troca.informarDocumento(a.nome);
    this.marcarSalvo();
    this.noDisco = { bytes, protecao: this.protecao };
    this.mensagem.set({ texto: this.ditoAoGravar(bytes), erro: false });
    return true;
  }

  /**
   * A save asked while a command runs (Ctrl+S; the buttons wait disabled)
   * waits for its turn and saves what the command made, as the window's
   * Salvar does: it was left out without a word, the document unsaved.
   */
  async salvar(): Promise<void> {
    if (!this.aberto() || !this.noApp) return;
    await this.salvarNaVez(() => this.salvarAgora(), this.t('leitor.salvar'));
  }

  async salvarComo(): Promise<void> {
    if (!this.aberto() || !this.noApp) return;
    await this.salvarNaVez(() => this.salvarComoAgora(), this.t('leitor.salvarComo').replace(/…$/, ''));
  }

  /**
   * Before the document leaves the page as it stands (written to its file,
   * printed, handed over for signing): a change not applied yet in an editor is
   * applied, dropped or kept, as the person says; kept, the page says that
   * `rotulo` did not run. Answers whether it may go on.
   */
  private async semEdicaoPendenteNoQueSai(ainda: () => boolean, rotulo: string): Promise<boolean> {
    const dito = this.mensagem();
    if (await this.semEdicaoPendente(ainda, true)) return true;
    // An apply that failed said why in its own words.
    if (ainda() && this.mensagem() === dito) this.mensagem.set({ texto: this.mantido(rotulo), erro: false });
    return false;
  }

  /** The saves asked that wait for their turn or run: closing the window would drop them. */
  private readonly salvamentosNaFila = signal(0);

  /**
   * A save in its turn. A change not applied yet in an editor is asked
   * about first, as the window's Salvar asks: the file was written without
   * it and the page said it was saved.
   */
  private async salvarNaVez(gravar: () => Promise<boolean>, rotulo: string): Promise<void> {
    this.salvamentosNaFila.update((n) => n + 1);
    try {
      await this.naVez(async (ainda) => {
        if (this.aberto() && (await this.semEdicaoPendenteNoQueSai(ainda, rotulo)) && this.aberto()) await gravar();
      });
    } finally {
      this.salvamentosNaFila.update((n) => n - 1);
    }
  }

  /** The browser's copy: the current bytes as a download. */
  async baixar(): Promise<void> {
    const j = this.janela;
    const bytes = await this.bytesParaGravar().catch(() => null);
    if (!bytes || !j) return;
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/pdf' }));
    const a = j.document.createElement('a');
    a.href = url;
    a.download = this.nome() ?? 'documento.pdf';
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  async enviarParaAssinatura(): Promise<void> {
    if (!this.aberto()) return;
    if (!this.noApp) {
      this.troca.abrirNoPainel('/documentos/novo', true);
      return;
    }
    await this.trabalhar(async (ainda) => {
      if (!(await this.semEdicaoPendenteNoQueSai(ainda, this.t('leitor.enviar')))) return;
      const bytes = await this.bytesAtuais();
      if (!bytes) return;
      // The signing service stamps and signs the pages and the people who sign
      // open them without the password: a protected document goes as the
      // working copy opened with it. What is saved to the file stays protected.
      const protecao = this.protecao;
      const paraAssinar = protecao ? await this.comProtecao((q) => q.decifrar(bytes, protecao.senha)) : bytes;
      await this.chamar('assinatura_preparar', paraAssinar, { 'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf') });
      if (protecao) this.mensagem.set({ texto: this.t('leitor.protecao.enviadoSemSenha'), erro: false });
    });
  }

  aoTeclar(ev: KeyboardEvent): void {
    const ctrl = ev.ctrlKey || ev.metaKey;
    if (!ctrl || ev.altKey) return;
    const k = ev.key.toLowerCase();
    const agir = (f: () => unknown) => {
      ev.preventDefault();
      ev.stopPropagation();
      void f();
    };
    if (k === 's' && ev.shiftKey) agir(() => this.salvarComo());
    // Without a file of its own the save asks where (salvarAgora).
    else if (k === 's') agir(() => this.salvar());
    else if (k === 'o' && !ev.shiftKey) agir(() => this.escolher());
    else if (k === 'p' && !ev.shiftKey && this.noApp && this.aberto()) agir(() => this.imprimir());
    else if (k === 'f' && !ev.shiftKey && this.aberto()) agir(() => this.visor?.buscar());
    else if ((k === 'z' || k === 'y') && editavel(ev)) return;
    else if ((k === 'z' && ev.shiftKey) || (k === 'y' && !ev.shiftKey)) agir(() => this.refazer());
    else if (k === 'z') agir(() => this.desfazer());
  }

  /**
   * Leaving for another page of the program's own (a button or link of the
   * page, which the browser's unload does not see): what it would lose is
   * asked about first, as when another file opens; a command under way
   * ends first. Answers whether the page may go.
   */
  async podeSair(): Promise<boolean> {
    if (!this.perderiaAoSair()) return true;
    let pode = false;
    await this.naVez(async () => void (pode = (await this.podeTrocar()) !== false), undefined, true);
    return pode;
  }

  aoSair(ev: BeforeUnloadEvent): void {
    if (!this.perderiaAoSair()) return;
    ev.preventDefault();
    ev.returnValue = '';
  }

  aoMenu(ev: MouseEvent): void {
    if (!this.aberto()) return;
    ev.preventDefault();
    this.menu.set({ x: ev.clientX, y: ev.clientY });
  }

  /** The context menu's "select all": the text of the page in view. */
  async selecionarTudo(): Promise<void> {
    this.menu.set(null);
    const tem = await this.visor?.selecionarTudo().catch(() => false);
    if (tem === false) this.mensagem.set({ texto: this.t('leitor.menu.semTexto'), erro: false });
  }

  doMenu(comando: string): void {
    this.menu.set(null);
    this.comandoDaBarra(comando);
  }

  /**
   * One command at a time; a refusal shows its text without the code. With a
   * label the command shows the progress line and may be cancelled: `ainda`
   * then tells whether its answer is still wanted. `manterMensagem`: the
   * words shown stay until the command says its own.
   */
  private async trabalhar(f: (ainda: () => boolean) => Promise<void>, rotulo?: string, manterMensagem = false): Promise<void> {
    if (this.ocupado()) return;
    const vez = ++this.vez;
    const ainda = () => vez === this.vez;
    this.ocupado.set(true);
    this.emJogoNaVez.set(false);
    this.passosNoInicio = this.passosFeitos;
    if (rotulo) this.trabalhando.set(rotulo);
    if (!manterMensagem) this.mensagem.set(null);
    this.avisosDaVez = [];
    try {
      // What was typed into a field or a comment's text box just before is
      // part of the document the command starts from (a save, a tool, the
      // question whether it may go).
      this.visor?.concluirEdicao();
      await this.visor?.camposGravados();
      this.passosNoInicio = this.passosFeitos;
      await f(ainda);
      // What the engine noted in the reports that the command read itself.
      const avisos = this.avisosDaVez ?? [];
      if (ainda() && avisos.length > 0) {
        const m = this.mensagem();
        const linhas = [...new Set([m?.texto ?? '', ...avisos.map((a) => a.texto)])].filter((l) => l.trim() !== '');
        this.mensagem.set({ texto: linhas.join('\n'), erro: m?.erro ?? false });
      }
    } catch (e) {
      const texto = e instanceof FalhaDoEscaneado ? this.te(e.message, e.parametros) : textoSemCodigo(textoDaRecusa(e));
      if (ainda()) this.mensagem.set({ texto, erro: true });
    } finally {
      if (ainda()) this.avisosDaVez = null;
      if (ainda()) {
        this.liberar();
        this.trabalhando.set(null);
        this.feitos.update((n) => n + 1);
      }
    }
  }

  /**
   * A step that cannot be taken back once begun, cancel refused meanwhile
   * with `porque` (see cancelar): by default opening a result in the viewer
   * in place of the document shown. The caller checked just before that its
   * turn is still wanted.
   */
  private async semVolta<T>(f: () => Promise<T>, porque = (ferramenta: string) => this.tf('painel.cancelarTarde', { ferramenta })): Promise<T> {
    const antes = this.semCancelarNaVez;
    const marca = { vez: this.vez, porque };
    this.semCancelarNaVez = marca;
    try {
      return await f();
    } finally {
      if (this.semCancelarNaVez === marca) this.semCancelarNaVez = antes?.vez === this.vez ? antes : null;
    }
  }

  /** The steps made in the viewer so far, and their count when the command that runs began. */
  private passosFeitos = 0;
  private passosNoInicio = 0;
  /** The count of the steps made in the viewer when the current bytes were last read. */
  private passosNosBytes = 0;

  /**
   * What was just written is the file: the position shown is saved, unless
   * the person changed the document in the page after its bytes were read
   * (the save runs while the page stays in their hands); then no position
   * is, and the document stays unsaved.
   */
  private marcarSalvo(): void {
    this.historico.marcarSalvo(this.passosFeitos === this.passosNosBytes ? undefined : null);
    this.seguirOSalvo();
  }

  /**
   * A result about to replace the document shown is refused when the person
   * changed it in the page while the command ran: those changes are not in
   * what the command worked on, and would go with the document replaced.
   */
  private semPassosDesdeOInicio(rotulo: string): void {
    if (this.passosFeitos !== this.passosNoInicio) throw new Error(this.t('leitor.mudouDurante', { ferramenta: rotulo }));
  }

  /** Those waiting for the command that runs to end or be cancelled. */
  private esperandoOFim: (() => void)[] = [];

  /** Resolves once no command runs. */
  private livre(): Promise<void> {
    if (!this.ocupado()) return Promise.resolve();
    return new Promise((ok) => this.esperandoOFim.push(ok));
  }

  /**
   * A command that waits for its turn instead of being left out: once the
   * one that runs ends (or is cancelled), and any other that waited before
   * it took its turn.
   */
  private async naVez(f: (ainda: () => boolean) => Promise<void>, rotulo?: string, manterMensagem = false): Promise<void> {
    while (this.ocupado()) await this.livre();
    await this.trabalhar(f, rotulo, manterMensagem);
  }

  /**
   * The command that runs makes something that closing the window would
   * drop: a change of the document, or files being written (an export, the
   * parts of an extraction). A listing makes nothing.
   */
  private readonly emJogoNaVez = signal(false);

  private emJogo(): void {
    this.emJogoNaVez.set(true);
  }

  /**
   * What leaving would drop besides the unsaved changes: the result of the
   * command that runs (see emJogo), or a save that runs or waits for its turn.
   */
  private readonly emAndamento = computed(() => (this.ocupado() && this.emJogoNaVez()) || this.salvamentosNaFila() > 0);

  /**
   * Whether leaving now loses something the person did: the one answer that
   * closing the window (with its own words for each), leaving the page (by
   * the browser or for another of the program's pages), the reload for a new
   * version and the restart for an update all ask by.
   */
  private readonly perderiaAoSair = computed(() => this.naoSalvo() || this.emAndamento());

  private liberar(): void {
    this.ocupado.set(false);
    this.emJogoNaVez.set(false);
    for (const ok of this.esperandoOFim.splice(0)) ok();
  }

  private chamar(comando: string, argumentos?: unknown, headers?: Record<string, string>): Promise<unknown> {
    if (!this.invocar) return Promise.resolve(null);
    return this.invocar(comando, argumentos, headers ? { headers } : undefined);
  }
}

/** How many documents a viewer opens before the next file opens in a new one. */
const VISOR_RENOVADO_APOS = 4;

/** How far from each end of a file its trailers are looked for. */
const TRECHO_DO_TRAILER = 1 << 20;

/**
 * Whether a file looks encrypted, so that it may ask for a password: the
 * trailer of an encrypted file (or its cross-reference stream, whose
 * dictionary is never encrypted) names its /Encrypt dictionary, and the
 * trailers are at the end, or at the start of a linearized file. A word
 * elsewhere only costs a viewer renewal put off to the next file.
 */
export function pedeSenha(bytes: Uint8Array): boolean {
  const procurar = (de: number, ate: number) => {
    const trecho = new TextDecoder('latin1').decode(bytes.subarray(de, ate));
    return /\/Encrypt(?![A-Za-z0-9#_.-])/.test(trecho);
  };
  if (bytes.length <= 2 * TRECHO_DO_TRAILER) return procurar(0, bytes.length);
  return procurar(0, TRECHO_DO_TRAILER) || procurar(bytes.length - TRECHO_DO_TRAILER, bytes.length);
}

/** The print dialog's answer: its key and the pages chosen (ranges from 1). */
export function comoEscolhaDeImpressao(v: unknown): { impressao: string; paginas: [number, number][] } | null {
  const r = v as { impressao?: unknown; paginas?: unknown } | null;
  if (typeof r?.impressao !== 'string' || !Array.isArray(r.paginas)) return null;
  const paginas = r.paginas.filter((p): p is [number, number] => Array.isArray(p) && p.length === 2 && p.every((n) => Number.isInteger(n) && n >= 1));
  return paginas.length > 0 ? { impressao: r.impressao, paginas } : null;
}

/** A new document's name: the first file's, as a PDF; a join says so. */
export function nomeDoNovo(primeiro: string, juntado: boolean): string {
  const tronco = primeiro.replace(/\.[^./\\]*$/, '') || 'documento';
  return juntado ? `${tronco} (combinado).pdf` : `${tronco}.pdf`;
}

/**
 * Whether a key event comes from where the person types (a text field, a
 * list, an editable text, also inside the viewer's shadow root): its undo
 * keys belong to that element.
 */
export function editavel(ev: Event): boolean {
  const alvo = (ev.composedPath?.()[0] ?? ev.target) as Element | null;
  if (!alvo || typeof (alvo as HTMLElement).tagName !== 'string') return false;
  const el = alvo as HTMLElement;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag !== 'input') return false;
  const tipo = ((el as HTMLInputElement).type || 'text').toLowerCase();
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(tipo);
}

/**
 * Text drawn at `corpo` pixels per em in a loaded web font, pen at x 0,
 * baseline at `base`: the coverage of each pixel, 0 paper to 255 ink. Each
 * character is drawn at its unrounded pen position from the face's own
 * advances (when the file reads), as the engine places them, not where the
 * browser's text layout rounds them.
 */
function coberturaDoTexto(familia: string, face: FaceTrueType | null, texto: string, corpo: number, largura: number, altura: number, base: number): Uint8Array {
  const saida = new Uint8Array(Math.max(0, largura * altura));
  if (largura <= 0 || altura <= 0) return saida;
  const tela = new OffscreenCanvas(largura, altura);
  const g = tela.getContext('2d');
  if (!g) return saida;
  g.font = `${corpo}px "${familia}"`;
  g.fontKerning = 'none';
  g.fillStyle = '#000';
  g.textBaseline = 'alphabetic';
  if (face) {
    let pen = 0;
    for (const ch of texto) {
      g.fillText(ch, pen, base);
      pen += face.avanco(face.glifo(ch.codePointAt(0)!)) * corpo;
    }
  } else g.fillText(texto, 0, base);
  const pixels = g.getImageData(0, 0, largura, altura).data;
  for (let i = 0; i < saida.length; i++) saida[i] = pixels[4 * i + 3];
  return saida;
}

/** The advance of each text in a loaded web font, in em. */
function larguraEmEm(familia: string, textos: readonly string[]): number[] {
  const g = new OffscreenCanvas(1, 1).getContext('2d');
  if (!g) return textos.map(() => 0);
  const em = 1000;
  g.font = `${em}px "${familia}"`;
  return textos.map((t) => g.measureText(t).width / em);
}

/** RGBA rows as a PNG behind an object URL; null when the browser cannot make one. */
async function figuraDaArea(rgba: Uint8Array, largura: number, altura: number): Promise<string | null> {
  try {
    const tela = new OffscreenCanvas(largura, altura);
    const g = tela.getContext('2d');
    if (!g) return null;
    g.putImageData(new ImageData(new Uint8ClampedArray(rgba), largura, altura), 0, 0);
    return URL.createObjectURL(await tela.convertToBlob({ type: 'image/png' }));
  } catch {
    return null;
  }
}
