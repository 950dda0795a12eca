import { Component, DestroyRef, computed, inject, input, signal } from '@angular/core';
import { NavigationEnd, Router, RouterLink } from '@angular/router';

import { Dicionario } from '../../idioma/idiomas';
import { tradutor } from '../../idioma/tradutor';
import { normalizarCaminho } from '../../nucleo/ambiente';
import { MODO_DA_BARRA } from '../../nucleo/modo';
import { OndeEstou } from '../../nucleo/onde-estou';
import { Sessao } from '../../sessao/sessao';
import { Icone } from '../icones/icone';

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

export const DICIONARIO_DA_FAIXA: Dicionario = {
  'pt-BR': {
    'onde.aria': 'Onde você está',
    'moldura.editor': 'Editor de PDF',
    'moldura.assinaturas': 'Assinaturas',
    'onde.secao.documentos': 'Documentos',
    'onde.secao.criados': 'Criados por mim',
    'onde.secao.grupo': 'Do grupo',
    'onde.secao.organizacao': 'Da organização',
    'onde.secao.lixeira': 'Lixeira',
    'onde.secao.novo': 'Novo documento',
    'onde.secao.documento': 'Documento',
    'onde.secao.paraAssinar': 'Para eu assinar',
    'onde.secao.minhasAssinaturas': 'Minhas assinaturas',
    'onde.secao.pastas': 'Pastas',
    'onde.secao.modelos': 'Modelos',
    'onde.secao.contatos': 'Contatos',
    'onde.secao.empresa': 'Empresa',
    'onde.secao.perfil': 'Perfil',
    'onde.secao.suporte': 'Suporte',
    'onde.secao.assinar': 'Assinar',
    'onde.editor.app': 'Neste computador',
    'onde.editor.app.texto': 'funciona sem internet; o arquivo só muda quando você salva',
    'onde.editor.web': 'No navegador',
    'onde.editor.web.texto': 'o PDF fica neste aparelho; nada vai para a nuvem',
    'onde.editor.semArquivo': 'Nenhum PDF aberto',
    'onde.editor.dicaEnvio': '“Enviar para assinatura” leva uma cópia para a sua conta online',
    'onde.online': 'Online',
    'onde.online.texto': 'na conta de {org}',
    'onde.online.textoSemOrg': 'na sua conta do Tolvanesk',
    'onde.offline': 'Sem conexão',
    'onde.offline.texto': 'o que fizer agora não chega ao servidor até a conexão voltar',
  },
  'en-US': {
    'onde.aria': 'Where you are',
    'moldura.editor': 'PDF editor',
    'moldura.assinaturas': 'Signatures',
    'onde.secao.documentos': 'Documents',
    'onde.secao.criados': 'Created by me',
    'onde.secao.grupo': 'From the group',
    'onde.secao.organizacao': 'From the organization',
    'onde.secao.lixeira': 'Trash',
    'onde.secao.novo': 'New document',
    'onde.secao.documento': 'Document',
    'onde.secao.paraAssinar': 'For me to sign',
    'onde.secao.minhasAssinaturas': 'My signatures',
    'onde.secao.pastas': 'Folders',
    'onde.secao.modelos': 'Templates',
    'onde.secao.contatos': 'Contacts',
    'onde.secao.empresa': 'Company',
    'onde.secao.perfil': 'Profile',
    'onde.secao.suporte': 'Support',
    'onde.secao.assinar': 'Sign',
    'onde.editor.app': 'On this computer',
    'onde.editor.app.texto': 'works offline; the file changes only when you save',
    'onde.editor.web': 'In the browser',
    'onde.editor.web.texto': 'the PDF stays on this device; nothing goes to the cloud',
    'onde.editor.semArquivo': 'No PDF open',
    'onde.editor.dicaEnvio': '“Send for signature” takes a copy to your online account',
    'onde.online': 'Online',
    'onde.online.texto': 'in the account of {org}',
    'onde.online.textoSemOrg': 'in your Tolvanesk account',
    'onde.offline': 'Offline',
    'onde.offline.texto': 'what you do now does not reach the server until the connection is back',
  },
  'es-MX': {
    'onde.aria': 'Dónde estás',
    'moldura.editor': 'Editor de PDF',
    'moldura.assinaturas': 'Firmas',
    'onde.secao.documentos': 'Documentos',
    'onde.secao.criados': 'Creados por mí',
    'onde.secao.grupo': 'Del grupo',
    'onde.secao.organizacao': 'De la organización',
    'onde.secao.lixeira': 'Papelera',
    'onde.secao.novo': 'Nuevo documento',
    'onde.secao.documento': 'Documento',
    'onde.secao.paraAssinar': 'Para que yo firme',
    'onde.secao.minhasAssinaturas': 'Mis firmas',
    'onde.secao.pastas': 'Carpetas',
    'onde.secao.modelos': 'Plantillas',
    'onde.secao.contatos': 'Contactos',
    'onde.secao.empresa': 'Empresa',
    'onde.secao.perfil': 'Perfil',
    'onde.secao.suporte': 'Soporte',
    'onde.secao.assinar': 'Firmar',
    'onde.editor.app': 'En esta computadora',
    'onde.editor.app.texto': 'funciona sin internet; el archivo solo cambia cuando guardas',
    'onde.editor.web': 'En el navegador',
    'onde.editor.web.texto': 'el PDF se queda en este dispositivo; nada va a la nube',
    'onde.editor.semArquivo': 'Ningún PDF abierto',
    'onde.editor.dicaEnvio': '“Enviar a firma” lleva una copia a tu cuenta en línea',
    'onde.online': 'En línea',
    'onde.online.texto': 'en la cuenta de {org}',
    'onde.online.textoSemOrg': 'en tu cuenta de Tolvanesk',
    'onde.offline': 'Sin conexión',
    'onde.offline.texto': 'lo que hagas ahora no llega al servidor hasta que vuelva la conexión',
  },
};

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
