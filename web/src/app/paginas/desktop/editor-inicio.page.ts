import { Component, inject, signal } from '@angular/core';
import { Router } from '@angular/router';

import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { tradutor } from '../../idioma/tradutor';
import { adiantarOLeitor } from '../../leitor/arranque';
import { ArquivoEscolhido } from '../../leitor/arquivo-escolhido';
import { BotaoBaixarOApp, BotaoSobre } from '../../leitor/botoes';
import { DICIONARIO_DO_LEITOR } from '../../leitor/dicionario';
import { textoDaRecusa } from '../../leitor/motor';
import { JANELA } from '../../nucleo/ambiente';
import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { Invocar, invokeDaPonte } from '../../sessao/ponte';
import { ArquivoDoLeitor, comoArquivoDoLeitor } from './leitor.page';

export interface Recente {
  readonly indice: number;
  readonly nome: string;
  readonly quando: unknown;
}

export function comoRecentes(v: unknown): Recente[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((r) =>
    typeof r === 'object' && r !== null && Number.isInteger((r as Recente).indice) && typeof (r as Recente).nome === 'string'
      ? [{ indice: (r as Recente).indice, nome: (r as Recente).nome, quando: (r as Recente).quando }]
      : [],
  );
}

/** The editor's start page: open a PDF, or one of the recent files. */
@Component({
  selector: 'tv-editor-inicio-page',
  template: `
    <header class="tv-editor-inicio-topo">
      <tv-marca variante="logo" [tamanho]="28" />
      <span class="tv-barra-espaco"></span>
      <tv-botao-baixar-o-app />
      <tv-botao-sobre />
    </header>
    <main class="tv-pagina tv-pagina--estreita" data-pagina="editor">
      <h1 class="tv-pagina-titulo">{{ t('editor.titulo') }}</h1>
      <p class="tv-texto-2">{{ t('editor.texto') }}</p>
      <p><button type="button" class="tv-botao tv-botao--primario" (click)="abrir()" data-testid="editor-abrir"><tv-icone nome="abrir" [tamanho]="18" />{{ t('leitor.abrir') }}</button></p>
      <input #seletor type="file" accept="application/pdf,.pdf" hidden (change)="aoEscolher(seletor)" data-testid="editor-arquivo" />
      @if (noApp) {
        <h2 class="tv-secao-titulo">{{ t('editor.recentes') }}</h2>
        @if (recentes().length === 0) {
          <p class="tv-texto-2" data-testid="editor-sem-recentes">{{ t('editor.semRecentes') }}</p>
        } @else {
          <ul class="tv-editor-recentes" data-testid="editor-recentes">
            @for (r of recentes(); track r.indice) {
              <li><button type="button" class="tv-link" (click)="abrirRecente(r)"><tv-icone nome="documento" [tamanho]="16" />{{ r.nome }}</button></li>
            }
          </ul>
        }
        @if (erro(); as e) {
          <p class="tv-alerta tv-alerta--erro" role="alert">{{ e }}</p>
        }
      }
    </main>
  `,
  styles: `
    .tv-editor-inicio-topo { display: flex; align-items: center; gap: 8px; padding: 10px 16px; border-bottom: 1px solid var(--tv-linha, #e1e5eb); }
    .tv-barra-espaco { flex: 1; }
    .tv-editor-recentes { list-style: none; padding: 0; display: flex; flex-direction: column; gap: 6px; }
    .tv-editor-recentes button { display: inline-flex; gap: 6px; align-items: center; border: 0; background: transparent; padding: 4px 0; cursor: pointer; font: inherit; }
  `,
  imports: [Icone, Marca, BotaoBaixarOApp, BotaoSobre],
})
export class EditorInicioPage {
  protected readonly t = tradutor(DICIONARIO_DO_LEITOR);
  private readonly router = inject(Router);
  private readonly escolhido = inject(ArquivoEscolhido);
  protected readonly noApp = inject(TrocaDeAba).modo === 'app';
  private readonly invocar: Invocar | null = this.noApp ? invokeDaPonte(inject(JANELA)) : null;
  readonly recentes = signal<Recente[]>([]);
  readonly erro = signal<string | null>(null);

  constructor() {
    if (this.invocar) this.invocar('editor_recentes').then((r) => this.recentes.set(comoRecentes(r)), () => undefined);
    // What this page opens, it opens in the reader: its viewer and engine load
    // while the person picks the file, once the start page itself is drawn.
    const j = inject(JANELA);
    if (j) {
      if (typeof j.requestIdleCallback === 'function') j.requestIdleCallback(() => adiantarOLeitor(), { timeout: 2000 });
      else j.setTimeout(() => adiantarOLeitor(), 500);
    }
  }

  abrir(): void {
    if (!this.invocar) {
      (document.querySelector('[data-testid=editor-arquivo]') as HTMLInputElement | null)?.click();
      return;
    }
    this.invocar('leitor_escolher').then((a) => this.irAoLeitor(comoArquivoDoLeitor(a)), (e) => this.erro.set(textoDaRecusa(e)));
  }

  abrirRecente(r: Recente): void {
    this.invocar?.('editor_abrir_recente', { indice: r.indice }).then(
      (a) => {
        const arquivo = comoArquivoDoLeitor(a);
        if (arquivo) this.irAoLeitor(arquivo);
        else this.erro.set(this.t('editor.naoAbriuRecente'));
      },
      (e) => this.erro.set(textoDaRecusa(e)),
    );
  }

  aoEscolher(campo: HTMLInputElement): void {
    const arquivo = campo.files?.[0];
    campo.value = '';
    if (!arquivo) return;
    this.escolhido.entregar(arquivo);
    void this.router.navigateByUrl('/leitor');
  }

  private irAoLeitor(a: ArquivoDoLeitor | null): void {
    if (!a) return;
    void this.router.navigate(['/leitor'], { queryParams: { arquivo: a.id }, state: { nome: a.nome } });
  }
}
