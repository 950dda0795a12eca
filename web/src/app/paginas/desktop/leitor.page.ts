import { Component, DestroyRef, ElementRef, computed, effect, inject, signal, viewChild } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';

import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { tradutor } from '../../idioma/tradutor';
import { BotaoBaixarOApp, BotaoSobre } from '../../leitor/botoes';
import { DICIONARIO_DO_LEITOR } from '../../leitor/dicionario';
import { comoBytes, lerRespostaDoMotor, pedidoAoMotor, textoDaRecusa } from '../../leitor/motor';
import { ArquivoEscolhido } from '../../leitor/arquivo-escolhido';
import { abrirPdf, textoDaPagina, tituloDoPdf } from '../../leitor/pdf';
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

const LARGURA_MAXIMA = 900;

interface Folha {
  readonly numero: number;
  readonly largura: number;
  readonly altura: number;
}

/** The PDF reader: opens, shows, reverses the pages, saves and hands over for signing. */
@Component({
  selector: 'tv-leitor-page',
  template: `
    <header class="tv-leitor-topo">
      <tv-marca class="tv-leitor-marca" variante="icone" [tamanho]="26" />
      <span class="tv-divisor" aria-hidden="true"></span>
      <div class="tv-leitor-nomes">
        @if (nome(); as n) {
          <strong class="tv-leitor-nome" data-testid="leitor-nome" [title]="n">{{ n }}</strong>
        }
        @if (titulo(); as tt) {
          <span class="tv-leitor-titulo" data-testid="leitor-titulo" [title]="tt">{{ tt }}</span>
        }
      </div>
      <div class="tv-leitor-acoes">
        @if (naoSalvo()) {
          <span class="tv-leitor-nao-salvo" data-testid="leitor-nao-salvo">{{ t('leitor.naoSalvo') }}</span>
        }
        <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="escolher()" [disabled]="ocupado()" data-testid="leitor-abrir">
          <tv-icone nome="abrir" [tamanho]="16" />{{ t('leitor.abrir') }}
        </button>
        @if (bytes()) {
          @if (noApp) {
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="inverter()" [disabled]="ocupado()" data-testid="leitor-inverter">
              <tv-icone nome="inverter" [tamanho]="16" />{{ t('leitor.inverter') }}
            </button>
            @if (arquivo()) {
              <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="salvar()" [disabled]="ocupado()" data-testid="leitor-salvar">
                <tv-icone nome="salvar" [tamanho]="16" />{{ t('leitor.salvar') }}
              </button>
            }
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="salvarComo()" [disabled]="ocupado()" data-testid="leitor-salvar-como">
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
        }
        <tv-botao-baixar-o-app />
        <tv-botao-sobre />
      </div>
      <input #seletor type="file" accept="application/pdf,.pdf" hidden (change)="aoEscolherArquivo(seletor)" data-testid="leitor-arquivo" />
    </header>
    @if (mensagem(); as m) {
      <p class="tv-alerta" [class.tv-alerta--erro]="m.erro" [class.tv-alerta--sucesso]="!m.erro" role="status" data-testid="leitor-mensagem">{{ m.texto }}</p>
    }
    <main class="tv-leitor-mesa" #mesa>
      @if (carregando()) {
        <p class="tv-leitor-carregando">{{ t('leitor.carregando') }}</p>
      } @else if (!bytes()) {
        <div class="tv-vazio" data-testid="leitor-vazio">
          <h1>{{ t('leitor.vazio.titulo') }}</h1>
          <p>{{ t('leitor.vazio.texto') }}</p>
          <button type="button" class="tv-botao tv-botao--primario" (click)="escolher()">{{ t('leitor.abrir') }}</button>
        </div>
      }
      @for (f of folhas(); track f.numero) {
        <div class="tv-leitor-folha" [attr.data-pagina]="f.numero" [style.width.px]="f.largura" [style.aspect-ratio]="f.largura + ' / ' + f.altura" [attr.aria-label]="t('leitor.pagina', { n: f.numero })" role="img">
          <canvas></canvas>
        </div>
      }
    </main>
  `,
  styles: `
    :host { display: flex; flex-direction: column; min-height: calc(100dvh - var(--tv-barra-do-app, 0px)); background: var(--tv-mesa-pdf, #e6e9ee); }
    .tv-leitor-topo { position: sticky; top: var(--tv-barra-do-app, 0px); z-index: 10; display: flex; align-items: center; gap: 10px; min-height: 52px; padding: 6px 16px; background: var(--tv-superficie-1, #fff); border-bottom: 1px solid var(--tv-linha, #e1e5eb); flex-wrap: wrap; }
    .tv-divisor { width: 1px; height: 22px; background: var(--tv-linha, #e1e5eb); }
    .tv-leitor-nomes { display: flex; flex-direction: column; min-width: 0; flex: 1; }
    .tv-leitor-nome, .tv-leitor-titulo { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .tv-leitor-titulo { font-size: 12px; color: var(--tv-texto-2, #4b5563); }
    .tv-leitor-acoes { display: flex; align-items: center; gap: 6px; flex-wrap: wrap; }
    .tv-leitor-nao-salvo { font-size: 12px; color: var(--tv-aviso, #b45309); }
    .tv-alerta { margin: 8px 16px 0; white-space: pre-line; }
    .tv-leitor-mesa { flex: 1; display: flex; flex-direction: column; align-items: center; gap: 16px; padding: 16px; }
    .tv-leitor-folha { max-width: 100%; background: #fff; box-shadow: var(--tv-sombra-1, 0 1px 3px #0002); }
    .tv-leitor-folha canvas { display: block; width: 100%; height: 100%; }
    .tv-vazio { text-align: center; margin-top: 10vh; }
  `,
  imports: [Icone, Marca, BotaoBaixarOApp, BotaoSobre],
})
export class LeitorPage {
  protected readonly t = tradutor(DICIONARIO_DO_LEITOR);
  private readonly troca = inject(TrocaDeAba);
  private readonly janela = inject(JANELA);
  private readonly rota = inject(ActivatedRoute);
  private readonly destroy = inject(DestroyRef);
  private readonly host: ElementRef<HTMLElement> = inject(ElementRef);
  private readonly escolhidoNoInicio = inject(ArquivoEscolhido);
  readonly noApp = this.troca.modo === 'app';
  private readonly invocar: Invocar | null = this.noApp ? invokeDaPonte(this.janela) : null;

  readonly arquivo = signal<string | null>(null);
  readonly nome = signal<string | null>(null);
  readonly titulo = signal<string | null>(null);
  readonly bytes = signal<Uint8Array | null>(null);
  readonly folhas = signal<readonly Folha[]>([]);
  readonly carregando = signal(false);
  readonly ocupado = signal(false);
  readonly mensagem = signal<{ texto: string; erro: boolean } | null>(null);
  readonly naoSalvo = computed(() => this.troca.naoSalvo());
  private readonly seletor = viewChild<ElementRef<HTMLInputElement>>('seletor');

  private pdf: PDFDocumentProxy | null = null;
  private geracao = 0;
  private observador: IntersectionObserver | null = null;
  private readonly tarefas = new Set<RenderTask>();

  constructor() {
    const versao = inject(VersaoNova);
    const soltar = versao.registrarDadosNaoSalvos(() => this.troca.naoSalvo());
    this.destroy.onDestroy(() => {
      soltar();
      this.fechar();
      this.troca.informarNaoSalvo(false);
    });
    // Pages are drawn as they come into view.
    effect(() => {
      this.folhas();
      queueMicrotask(() => this.observar());
    });
    const j = this.janela;
    if (j) {
      // Other modules of the page (and the window tests) read a page's text through this event.
      const aoPedirTexto = (ev: Event) => {
        const d = (ev as CustomEvent).detail as { pagina?: unknown; responder?: unknown } | null;
        const responder = d?.responder;
        if (typeof responder !== 'function') return;
        const pdf = this.pdf;
        if (!pdf) return void responder(null);
        textoDaPagina(pdf, Number(d?.pagina) || 1).then(
          (t) => responder(t),
          () => responder(null),
        );
      };
      j.addEventListener('tv:texto-da-pagina', aoPedirTexto);
      this.destroy.onDestroy(() => j.removeEventListener('tv:texto-da-pagina', aoPedirTexto));
    }
    if (this.noApp && j) {
      const aoChegar = () => void this.aoChegarArquivo();
      j.addEventListener('tolvanesk:arquivo', aoChegar);
      this.destroy.onDestroy(() => j.removeEventListener('tolvanesk:arquivo', aoChegar));
    }
    void this.iniciar();
  }

  private async iniciar(): Promise<void> {
    const escolhido = this.escolhidoNoInicio.tomar();
    if (escolhido) {
      if (await this.mostrar(new Uint8Array(await escolhido.arrayBuffer()), escolhido.name)) this.troca.informarNaoSalvo(false);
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

  private async tomarPendente(): Promise<void> {
    const a = comoArquivoDoLeitor(await this.chamar('leitor_pendente').catch(() => null));
    if (a) await this.abrirDoShell(a);
  }

  private async aoChegarArquivo(): Promise<void> {
    if (this.troca.naoSalvo() && !(this.janela?.confirm(this.t('leitor.trocarSemSalvar')) ?? false)) return;
    await this.tomarPendente();
  }

  private async abrirDoShell(a: ArquivoDoLeitor): Promise<void> {
    this.carregando.set(true);
    let bytes: Uint8Array | null = null;
    try {
      bytes = comoBytes(await this.chamar('leitor_ler', { id: a.id }));
    } catch (e) {
      this.carregando.set(false);
      this.mensagem.set({ texto: this.t('leitor.naoAbriu', { motivo: textoDaRecusa(e) }), erro: true });
      return;
    }
    if (!bytes) {
      this.carregando.set(false);
      return;
    }
    if (await this.mostrar(bytes.slice(), a.nome)) {
      this.arquivo.set(a.id);
      this.troca.informarNaoSalvo(false);
    }
  }

  /** Shows a document; the previous one stays when this one does not open. */
  private async mostrar(bytes: Uint8Array, nome: string): Promise<boolean> {
    const geracao = ++this.geracao;
    this.carregando.set(true);
    let pdf: PDFDocumentProxy;
    try {
      pdf = await abrirPdf(bytes);
    } catch (e) {
      if (geracao === this.geracao) {
        this.carregando.set(false);
        this.mensagem.set({ texto: this.t('leitor.naoAbriu', { motivo: textoDaRecusa(e) }), erro: true });
      }
      return false;
    }
    if (geracao !== this.geracao) {
      void pdf.loadingTask.destroy();
      return false;
    }
    const titulo = await tituloDoPdf(pdf);
    let v: { width: number; height: number };
    try {
      v = (await pdf.getPage(1)).getViewport({ scale: 1 });
    } catch (e) {
      void pdf.loadingTask.destroy();
      if (geracao === this.geracao) {
        this.carregando.set(false);
        this.mensagem.set({ texto: this.t('leitor.naoAbriu', { motivo: textoDaRecusa(e) }), erro: true });
      }
      return false;
    }
    if (geracao !== this.geracao) {
      void pdf.loadingTask.destroy();
      return false;
    }
    const largura = this.larguraDaFolha();
    const folhas: Folha[] = [];
    for (let i = 1; i <= pdf.numPages; i++) {
      folhas.push({ numero: i, largura, altura: Math.round((largura * v.height) / v.width) });
    }
    this.fechar();
    this.pdf = pdf;
    this.bytes.set(bytes);
    this.nome.set(nome);
    this.titulo.set(titulo);
    this.mensagem.set(null);
    this.carregando.set(false);
    this.folhas.set(folhas);
    this.troca.informarDocumento(nome);
    return true;
  }

  private fechar(): void {
    this.observador?.disconnect();
    this.observador = null;
    for (const t of this.tarefas) t.cancel();
    this.tarefas.clear();
    void this.pdf?.loadingTask.destroy();
    this.pdf = null;
  }

  private larguraDaFolha(): number {
    const w = this.host.nativeElement.clientWidth || this.janela?.innerWidth || LARGURA_MAXIMA;
    return Math.max(200, Math.min(LARGURA_MAXIMA, w - 32));
  }

  private observar(): void {
    this.observador?.disconnect();
    const pdf = this.pdf;
    const j = this.janela;
    if (!pdf || !j || typeof IntersectionObserver !== 'function') return;
    const obs = new IntersectionObserver(
      (entradas) => {
        for (const e of entradas) {
          if (!e.isIntersecting) continue;
          obs.unobserve(e.target);
          void this.desenhar(pdf, e.target as HTMLElement);
        }
      },
      { rootMargin: '200px 0px' },
    );
    this.observador = obs;
    for (const folha of (this.host.nativeElement as HTMLElement).querySelectorAll('.tv-leitor-folha')) obs.observe(folha);
  }

  private async desenhar(pdf: PDFDocumentProxy, folha: HTMLElement): Promise<void> {
    const numero = Number(folha.dataset['pagina']);
    const canvas = folha.querySelector('canvas');
    if (!canvas || !numero) return;
    try {
      const pagina = await pdf.getPage(numero);
      if (pdf !== this.pdf) return;
      const base = pagina.getViewport({ scale: 1 });
      const largura = folha.clientWidth || LARGURA_MAXIMA;
      folha.style.aspectRatio = `${base.width} / ${base.height}`;
      const razao = Math.min(this.janela?.devicePixelRatio || 1, 2);
      const viewport = pagina.getViewport({ scale: (largura / base.width) * razao });
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      const tarefa = pagina.render({ canvas, viewport, annotationMode: 1 });
      this.tarefas.add(tarefa);
      await tarefa.promise.finally(() => this.tarefas.delete(tarefa));
      folha.dataset['desenhada'] = '1';
    } catch {
      // a cancelled or failed page stays blank; the others carry on
    }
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
    const a = comoArquivoDoLeitor(await this.chamar('leitor_escolher').catch(() => null));
    if (a) await this.abrirDoShell(a);
  }

  async aoEscolherArquivo(campo: HTMLInputElement): Promise<void> {
    const arquivo = campo.files?.[0];
    campo.value = '';
    if (!arquivo) return;
    const bytes = new Uint8Array(await arquivo.arrayBuffer());
    if (await this.mostrar(bytes, arquivo.name)) this.troca.informarNaoSalvo(false);
  }

  /** Reverses the page order in the engine; the answer replaces the document shown. */
  async inverter(): Promise<void> {
    const bytes = this.bytes();
    if (!bytes || !this.invocar) return;
    const pedido = pedidoAoMotor('inverter', { nome: this.nome() ?? 'documento.pdf' }, [bytes]);
    await this.trabalhar(async () => {
      const resposta = lerRespostaDoMotor(await this.chamar('motor_executar', pedido.corpo, pedido.cabecalhos));
      if (!resposta?.pdf) throw new Error(this.t('leitor.naoAbriu', { motivo: 'resposta sem o PDF' }));
      if (await this.mostrar(resposta.pdf, this.nome() ?? 'documento.pdf')) this.troca.informarNaoSalvo(true);
    });
  }

  async salvar(): Promise<void> {
    const bytes = this.bytes();
    const chave = this.arquivo();
    if (!bytes || !chave) return;
    await this.trabalhar(async () => {
      await this.chamar('leitor_salvar', bytes, { 'x-tolvanesk-arquivo': chave });
      this.troca.informarNaoSalvo(false);
      this.mensagem.set({ texto: this.t('leitor.salvo'), erro: false });
    });
  }

  async salvarComo(): Promise<void> {
    const bytes = this.bytes();
    if (!bytes) return;
    await this.trabalhar(async () => {
      const a = comoArquivoDoLeitor(await this.chamar('leitor_salvar_como', bytes, { 'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf') }));
      if (!a) return;
      this.arquivo.set(a.id);
      this.nome.set(a.nome);
      this.troca.informarDocumento(a.nome);
      this.troca.informarNaoSalvo(false);
      this.mensagem.set({ texto: this.t('leitor.salvo'), erro: false });
    });
  }

  /** The browser's copy: the current bytes as a download. */
  baixar(): void {
    const bytes = this.bytes();
    const j = this.janela;
    if (!bytes || !j) return;
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/pdf' }));
    const a = j.document.createElement('a');
    a.href = url;
    a.download = this.nome() ?? 'documento.pdf';
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  async enviarParaAssinatura(): Promise<void> {
    const bytes = this.bytes();
    if (!bytes) return;
    if (!this.noApp) {
      this.troca.abrirNoPainel('/documentos/novo', true);
      return;
    }
    await this.trabalhar(async () => {
      await this.chamar('assinatura_preparar', bytes, { 'x-tolvanesk-nome': encodeURIComponent(this.nome() ?? 'documento.pdf') });
    });
  }

  /** One command at a time; a refusal is shown as the command gave it. */
  private async trabalhar(f: () => Promise<void>): Promise<void> {
    if (this.ocupado()) return;
    this.ocupado.set(true);
    this.mensagem.set(null);
    try {
      await f();
    } catch (e) {
      this.mensagem.set({ texto: textoDaRecusa(e), erro: true });
    } finally {
      this.ocupado.set(false);
    }
  }

  private chamar(comando: string, argumentos?: unknown, headers?: Record<string, string>): Promise<unknown> {
    if (!this.invocar) return Promise.resolve(null);
    return this.invocar(comando, argumentos, headers ? { headers } : undefined);
  }
}
