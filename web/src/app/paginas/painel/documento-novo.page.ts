import { Component, computed, inject, signal } from '@angular/core';

import { Icone } from '../../comum/icones/icone';
import { tradutor } from '../../idioma/tradutor';
import { JANELA } from '../../nucleo/ambiente';
import { MODO_DA_BARRA } from '../../nucleo/modo';
import { Navegacoes } from '../../nucleo/navegacoes';
import { tomarDocumentoParaAssinar } from '../../sessao/ponte';
import { Sessao } from '../../sessao/sessao';
import { tomarDocumentoDoSite } from './documento-do-site';
import { DICIONARIO_DO_PAINEL } from './painel.dicionario';

function dentroDoProgramaOuMoldura(janela: Window | null, modo: unknown): boolean {
  if (!janela) return false;
  try {
    if (janela.top !== janela) return true;
  } catch {
    return true;
  }
  return modo !== null || Object.hasOwn(janela, '__TOLVANESK_DESKTOP__');
}

/** The new-document page: the first step of sending a PDF for signing, taking over a PDF the editor handed on. */
@Component({
  selector: 'tv-document-new-page',
  template: `
    <main class="tv-pagina" data-pagina="documento-novo">
      <h1 class="tv-pagina-titulo">{{ t('novo.titulo') }}</h1>
      @if (veioDoEditor(); as nome) {
        <section class="tv-passagem-do-editor" data-testid="passagem">
          <div class="tv-passagem-caminho">
            <span class="tv-passagem-ponto" data-testid="passagem-de"><tv-icone [nome]="noPrograma ? 'computador' : 'navegador'" [tamanho]="18" />{{ t(noPrograma ? 'passagem.de.app' : 'passagem.de.web') }}</span>
            <span aria-hidden="true">→</span>
            <span class="tv-passagem-ponto" data-testid="passagem-para"><tv-icone nome="nuvem" [tamanho]="18" />{{ conta() }}</span>
          </div>
          <p data-testid="passagem-titulo">
            @for (parte of tituloDaPassagem(); track $index) {
              @if (parte.nome) { <strong>{{ parte.texto }}</strong> } @else { {{ parte.texto }} }
            }
          </p>
          <p class="tv-texto-2">{{ t('passagem.texto', { conta: conta() }) }}</p>
        </section>
      }
      @if (erro(); as e) {
        <div class="tv-alerta tv-alerta--erro" role="alert" data-testid="erro">{{ e }}</div>
      }
      <label class="tv-botao tv-botao--secundario">
        {{ t('novo.escolher') }}
        <input type="file" accept="application/pdf" hidden data-testid="arquivo" (change)="escolher($event)" />
      </label>
      @if (arquivo(); as a) {
        <p data-testid="arquivo-escolhido">{{ t('novo.arquivo', { nome: a.name }) }}</p>
      }
      <label>{{ t('novo.nome') }} <input type="text" data-testid="nome" [value]="nome()" (input)="nome.set($any($event.target).value)" /></label>
    </main>
  `,
  styles: `
    .tv-passagem-do-editor { border: 1px solid var(--tv-linha); border-radius: var(--tv-raio-2, 8px); padding: var(--tv-esp-3, 12px); margin-bottom: var(--tv-esp-4, 16px); }
    .tv-passagem-caminho { display: flex; gap: var(--tv-esp-2, 8px); align-items: center; flex-wrap: wrap; }
    .tv-passagem-ponto { display: inline-flex; gap: 6px; align-items: center; }
  `,
  imports: [Icone],
})
export class DocumentNewPage {
  protected readonly t = tradutor(DICIONARIO_DO_PAINEL);
  private readonly janela = inject(JANELA);
  private readonly sessao = inject(Sessao);
  private readonly navegacoes = inject(Navegacoes);
  protected readonly noPrograma = dentroDoProgramaOuMoldura(this.janela, inject(MODO_DA_BARRA));

  readonly arquivo = signal<File | null>(null);
  readonly nome = signal('');
  readonly erro = signal<string | null>(null);
  readonly veioDoEditor = signal<string | null>(null);
  private escolhido = false;

  protected readonly conta = computed(() => {
    const org = this.sessao.usuario()?.['organizationName'];
    return typeof org === 'string' && org.trim() ? this.t('passagem.conta', { org }) : this.t('passagem.contaSemOrg');
  });
  protected readonly tituloDaPassagem = computed(() => {
    const nome = this.veioDoEditor() ?? '';
    const marca = '\u0000';
    return this.t('passagem.titulo', { nome: marca })
      .split(/(\u0000)/)
      .filter((p) => p !== '')
      .map((p) => (p === marca ? { texto: nome, nome: true } : { texto: p, nome: false }));
  });

  constructor() {
    void this.tomar();
  }

  private async tomar(): Promise<void> {
    const doPrograma = await tomarDocumentoParaAssinar(this.janela);
    const arquivo = doPrograma ?? (await tomarDocumentoDoSite());
    if (!arquivo) return;
    const referrer = typeof document !== 'undefined' ? document.referrer : '';
    const anteriores = this.navegacoes.anteriores();
    const doEditor = doPrograma !== null || anteriores.some((u) => u.startsWith('/leitor')) || referrer.includes('/leitor');
    if (doEditor) this.veioDoEditor.set(arquivo.name);
    if (this.escolhido) return;
    this.usar(arquivo);
  }

  escolher(ev: Event): void {
    const f = (ev.target as HTMLInputElement).files?.[0];
    if (!f) return;
    this.escolhido = true;
    this.usar(f);
  }

  private usar(f: File): void {
    if (f.type !== 'application/pdf') {
      this.erro.set(this.t('novo.naoPdf'));
      return;
    }
    this.erro.set(null);
    this.arquivo.set(f);
    if (this.nome() === '') this.nome.set(f.name.replace(/\.pdf$/i, ''));
  }
}
