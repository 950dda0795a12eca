import { Component, DestroyRef, computed, inject, input, signal } from '@angular/core';
import { NavigationEnd, Router, RouterLink } from '@angular/router';

import { tradutor } from '../../idioma/tradutor';
import { normalizarCaminho } from '../../nucleo/ambiente';
import { MODO_DA_BARRA } from '../../nucleo/modo';
import { OndeEstou } from '../../nucleo/onde-estou';
import { Sessao } from '../../sessao/sessao';
import { Icone } from '../icones/icone';
import { DICIONARIO_DA_FAIXA } from './faixa.dicionario';

export type LugarDaFaixa = 'editor' | 'assinaturas';
export type VarianteDaFaixa = 'completa' | 'so-aviso' | 'no-app';

export interface Secao {
  readonly chave: string;
  readonly rota?: string;
}

const DOCUMENTOS: Secao = { chave: 'documentos', rota: '/documentos/todos' };
const EXATAS: Readonly<Record<string, readonly Secao[]>> = {
  '/documentos/todos': [DOCUMENTOS, { chave: 'criados' }],
  '/documentos/grupo': [DOCUMENTOS, { chave: 'grupo' }],
  '/documentos/organizacao': [DOCUMENTOS, { chave: 'organizacao' }],
  '/documentos/lixeira': [DOCUMENTOS, { chave: 'lixeira' }],
  '/documentos/novo': [DOCUMENTOS, { chave: 'novo' }],
  '/minhas-assinaturas': [DOCUMENTOS, { chave: 'minhasAssinaturas' }],
  '/para-assinar': [{ chave: 'paraAssinar' }],
  '/pastas': [{ chave: 'pastas' }],
  '/modelos': [{ chave: 'modelos' }],
  '/contatos': [{ chave: 'contatos' }],
  '/empresa': [{ chave: 'empresa' }],
  '/perfil': [{ chave: 'perfil' }],
  '/suporte': [{ chave: 'suporte' }],
};

/** The crumbs of a panel path. */
export function secoesDoCaminho(endereco: string): readonly Secao[] {
  const c = normalizarCaminho(endereco);
  if (Object.hasOwn(EXATAS, c)) return EXATAS[c];
  if (c.startsWith('/documentos/')) return [DOCUMENTOS, { chave: 'documento' }];
  if (c.startsWith('/assinar/')) return [{ chave: 'paraAssinar', rota: '/para-assinar' }, { chave: 'assinar' }];
  if (c.startsWith('/minhas-assinaturas/')) return [DOCUMENTOS, { chave: 'minhasAssinaturas' }];
  if (c.startsWith('/suporte/')) return [{ chave: 'suporte', rota: '/suporte' }];
  return [];
}

/** Where the user is: the crumb trail, the sending tip and the place line. */
@Component({
  selector: 'tv-faixa-do-lugar',
  host: {
    '[attr.data-lugar]': 'lugar()',
    '[attr.data-conexao]': 'onde.online() ? "online" : "offline"',
    '[attr.data-variante]': 'variante()',
    '[class.vazia]': 'vazia()',
  },
  template: `
    @if (variante() !== 'so-aviso') {
      <nav class="tv-faixa-trilha" [attr.aria-label]="t('onde.aria')">
        @if (variante() === 'completa') {
          <tv-icone [nome]="lugar() === 'editor' ? 'editar' : 'assinar-tolvanesk'" [tamanho]="16" />
          <a [routerLink]="lugar() === 'editor' ? '/editor' : '/documentos/todos'">{{ lugar() === 'editor' ? t('moldura.editor') : t('moldura.assinaturas') }}</a>
        }
        @for (s of secoes(); track s.chave; let ultima = $last) {
          <span class="tv-faixa-sep" aria-hidden="true">›</span>
          @if (s.rota && !ultima) {
            <a [routerLink]="s.rota" data-testid="faixa-secao">{{ t('onde.secao.' + s.chave) }}</a>
          } @else {
            <span data-testid="faixa-secao" [attr.aria-current]="ultima && !documento() ? 'page' : null">{{ t('onde.secao.' + s.chave) }}</span>
          }
        }
        @if (documento(); as d) {
          <span class="tv-faixa-sep" aria-hidden="true">›</span>
          <span class="tv-faixa-doc" aria-current="page" [title]="d" data-testid="faixa-documento">{{ d }}</span>
        } @else if (lugar() === 'editor' && variante() === 'completa') {
          <span class="tv-faixa-sep" aria-hidden="true">›</span>
          <span aria-current="page">{{ t('onde.editor.semArquivo') }}</span>
        }
      </nav>
    }
    @if (dica()) {
      <span class="tv-faixa-dica" data-testid="faixa-dica"><tv-icone nome="enviar-assinatura" [tamanho]="16" />{{ t('onde.editor.dicaEnvio') }}</span>
    }
    @if (linha(); as l) {
      <span class="tv-faixa-local" data-testid="faixa-local"><tv-icone [nome]="l.icone" [tamanho]="16" /><strong>{{ l.titulo }}</strong> · {{ l.texto }}</span>
    }
  `,
  styles: `
    :host { display: flex; align-items: center; gap: 16px; min-height: 34px; padding: 0 16px; font-size: 13px; overflow: hidden; }
    :host(.vazia) { display: none; }
    .tv-faixa-trilha { display: flex; align-items: center; gap: 6px; min-width: 0; white-space: nowrap; }
    .tv-faixa-trilha a { color: inherit; }
    .tv-faixa-sep { opacity: 0.5; }
    .tv-faixa-doc { overflow: hidden; text-overflow: ellipsis; font-weight: 600; }
    .tv-faixa-dica, .tv-faixa-local { display: inline-flex; align-items: center; gap: 6px; color: var(--tv-texto-2, #4b5563); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    .tv-faixa-local { margin-left: auto; }
  `,
  imports: [Icone, RouterLink],
})
export class FaixaDoLugar {
  readonly lugar = input.required<LugarDaFaixa>();
  readonly documento = input<string | null>(null);
  readonly variante = input<VarianteDaFaixa>('completa');
  protected readonly t = tradutor(DICIONARIO_DA_FAIXA);
  protected readonly onde = inject(OndeEstou);
  private readonly sessao = inject(Sessao);
  private readonly modo = inject(MODO_DA_BARRA);
  private readonly router = inject(Router);
  private readonly caminho = signal(this.router.url);

  readonly secoes = computed(() => (this.lugar() === 'assinaturas' ? secoesDoCaminho(this.caminho()) : []));
  readonly dica = computed(() => this.lugar() === 'editor' && !!this.documento());
  private readonly organizacao = computed(() => {
    const u = this.sessao.usuario();
    const o = u?.['organizationName'] ?? (u?.['organization'] as Record<string, unknown> | undefined)?.['name'];
    return typeof o === 'string' && o.trim() !== '' ? o.trim() : null;
  });
  readonly linha = computed(() => {
    if (this.lugar() === 'editor') {
      if (this.variante() !== 'completa') return null;
      return this.modo !== null
        ? { icone: 'computador', titulo: this.t('onde.editor.app'), texto: this.t('onde.editor.app.texto') }
        : { icone: 'navegador', titulo: this.t('onde.editor.web'), texto: this.t('onde.editor.web.texto') };
    }
    if (!this.onde.online()) return { icone: 'sem-conexao', titulo: this.t('onde.offline'), texto: this.t('onde.offline.texto') };
    if (this.variante() !== 'completa') return null;
    const org = this.organizacao();
    return { icone: 'nuvem', titulo: this.t('onde.online'), texto: org ? this.t('onde.online.texto', { org }) : this.t('onde.online.textoSemOrg') };
  });
  readonly vazia = computed(() => {
    if (this.linha()) return false;
    if (this.variante() === 'so-aviso') return true;
    return this.secoes().length === 0 && !this.documento() && !this.dica();
  });

  constructor() {
    const s = this.router.events.subscribe((e) => {
      if (e instanceof NavigationEnd) this.caminho.set(e.urlAfterRedirects);
    });
    inject(DestroyRef).onDestroy(() => s.unsubscribe());
  }
}
