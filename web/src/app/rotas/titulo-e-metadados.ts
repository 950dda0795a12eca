import { DOCUMENT } from '@angular/common';
import { Injectable, Injector, effect, inject } from '@angular/core';
import { Meta, Title } from '@angular/platform-browser';
import { RouterStateSnapshot, TitleStrategy } from '@angular/router';

import { Idioma } from '../idioma/idioma';
import { Idioma as Codigo, normalizarIdioma } from '../idioma/idiomas';
import { ORIGEM_DO_SITE } from '../nucleo/ambiente';

export interface Seo {
  descricao?: string;
  caminho?: string;
  idioma?: string;
  versoes?: Partial<Record<Codigo, string>>;
  artigo?: { publicado?: string; modificado?: string };
}

export const DESCRICOES_PADRAO: Readonly<Record<Codigo, string>> = {
  'pt-BR':
    'Assinatura eletrônica com trilha de auditoria, selo ICP-Brasil da plataforma e verificação pública. Quem assina não precisa criar conta.',
  'en-US':
    'Electronic signatures with an audit trail, the platform’s PAdES electronic seal and public verification. Signers don’t need an account.',
  'es-MX':
    'Firma electrónica con registro de auditoría, sello electrónico PAdES de la plataforma y verificación pública. Quien firma no necesita crear cuenta.',
};

/** Portuguese page titles and their English and Spanish forms. */
export const TITULOS: Readonly<Record<string, readonly [string, string]>> = {
  'Documentos — Tolvanesk': ['Documents — Tolvanesk', 'Documentos — Tolvanesk'],
  'Documentos do grupo — Tolvanesk': ['Group documents — Tolvanesk', 'Documentos del grupo — Tolvanesk'],
  'Documentos da organização — Tolvanesk': ['Organization documents — Tolvanesk', 'Documentos de la organización — Tolvanesk'],
  'Lixeira — Tolvanesk': ['Trash — Tolvanesk', 'Papelera — Tolvanesk'],
  'Pastas — Tolvanesk': ['Folders — Tolvanesk', 'Carpetas — Tolvanesk'],
  'Modelos — Tolvanesk': ['Templates — Tolvanesk', 'Plantillas — Tolvanesk'],
  'Empresa — Tolvanesk': ['Company — Tolvanesk', 'Empresa — Tolvanesk'],
  'Perfil — Tolvanesk': ['Profile — Tolvanesk', 'Perfil — Tolvanesk'],
  'Contatos — Tolvanesk': ['Contacts — Tolvanesk', 'Contactos — Tolvanesk'],
  'Novo documento — Tolvanesk': ['New document — Tolvanesk', 'Nuevo documento — Tolvanesk'],
  'Documento — Tolvanesk': ['Document — Tolvanesk', 'Documento — Tolvanesk'],
  'Entrar — Tolvanesk': ['Sign in — Tolvanesk', 'Iniciar sesión — Tolvanesk'],
  'Criar conta — Tolvanesk': ['Create account — Tolvanesk', 'Crear cuenta — Tolvanesk'],
  'Criar senha nova — Tolvanesk': ['Create a new password — Tolvanesk', 'Crear una contraseña nueva — Tolvanesk'],
  'Aceitar convite — Tolvanesk': ['Accept invitation — Tolvanesk', 'Aceptar invitación — Tolvanesk'],
  'Assinar documento — Tolvanesk': ['Sign document — Tolvanesk', 'Firmar documento — Tolvanesk'],
  'Acompanhar documento — Tolvanesk': ['Track document — Tolvanesk', 'Seguimiento del documento — Tolvanesk'],
  'Verificar documento — Tolvanesk': ['Verify document — Tolvanesk', 'Verificar documento — Tolvanesk'],
  'Verificar documento assinado online — Tolvanesk': [
    'Verify a signed document online — Tolvanesk',
    'Verificar un documento firmado en línea — Tolvanesk',
  ],
  'Central de Ajuda — Tolvanesk': ['Help Center (in Portuguese) — Tolvanesk', 'Centro de ayuda (en portugués) — Tolvanesk'],
  'Documentação da API — Tolvanesk': [
    'API documentation (in Portuguese) — Tolvanesk',
    'Documentación de la API (en portugués) — Tolvanesk',
  ],
  'Termos de uso — Tolvanesk': ['Terms of use — Tolvanesk', 'Términos de uso — Tolvanesk'],
  'Política de privacidade — Tolvanesk': ['Privacy policy — Tolvanesk', 'Política de privacidad — Tolvanesk'],
  'Política de cancelamento e reembolso — Tolvanesk': [
    'Cancellation and refund policy — Tolvanesk',
    'Política de cancelación y reembolso — Tolvanesk',
  ],
};

export function traduzirTitulo(titulo: string, idioma: Codigo): string {
  if (idioma === 'pt-BR' || !Object.hasOwn(TITULOS, titulo)) return titulo;
  return TITULOS[titulo][idioma === 'en-US' ? 0 : 1];
}

const LOCAIS: Readonly<Record<Codigo, string>> = { 'pt-BR': 'pt_BR', 'en-US': 'en_US', 'es-MX': 'es_MX' };
const PREVIAS: Readonly<Record<Codigo, string>> = {
  'pt-BR': '/site/previa.png',
  'en-US': '/site/previa-en.png',
  'es-MX': '/site/previa-es.png',
};

function seoDaCadeia(estado: RouterStateSnapshot): Seo | null {
  let seo: Seo | null = null;
  for (let r: RouterStateSnapshot['root'] | null = estado.root; r; r = r.firstChild) {
    const s = r.data?.['seo'] as Seo | undefined;
    if (s && typeof s === 'object') seo = s;
  }
  return seo;
}

/** Sets the title and the search and sharing metadata after every navigation and language change. */
@Injectable({ providedIn: 'root' })
export class TituloEMetadados extends TitleStrategy {
  private readonly title = inject(Title);
  private readonly meta = inject(Meta);
  private readonly documento = inject(DOCUMENT);
  private readonly idioma = inject(Idioma);
  private readonly site = inject(ORIGEM_DO_SITE);
  private ultimo: RouterStateSnapshot | null = null;

  constructor() {
    super();
    effect(
      () => {
        this.idioma.atual();
        if (this.ultimo) this.aplicar(this.ultimo);
      },
      { injector: inject(Injector) },
    );
  }

  override updateTitle(estado: RouterStateSnapshot): void {
    this.ultimo = estado;
    this.aplicar(estado);
  }

  private aplicar(estado: RouterStateSnapshot): void {
    const seo = seoDaCadeia(estado);
    const idioma = normalizarIdioma(seo?.idioma) ?? this.idioma.atual();
    const titulo = traduzirTitulo(this.buildTitle(estado) ?? 'Tolvanesk', idioma);
    this.title.setTitle(titulo);
    const descricao = seo?.descricao ?? DESCRICOES_PADRAO[idioma];
    this.nome('description', descricao);
    this.nome('robots', seo ? 'index, follow' : 'noindex, nofollow');
    this.propriedade('og:type', seo?.artigo ? 'article' : 'website');
    this.propriedadeOuNada('article:published_time', seo?.artigo?.publicado);
    this.propriedadeOuNada('article:modified_time', seo?.artigo?.modificado);
    const caminho = seo?.caminho ?? (estado.url.split(/[?#]/)[0] || '/');
    const url = this.site + caminho;
    this.propriedade('og:title', titulo);
    this.propriedade('og:description', descricao);
    this.propriedade('og:url', url);
    this.propriedade('og:locale', LOCAIS[idioma]);
    this.propriedade('og:image', this.site + PREVIAS[idioma]);
    this.propriedade('og:image:alt', titulo);
    this.meta.getTags('property="og:locale:alternate"').forEach((t) => this.meta.removeTagElement(t));
    const versoes = seo?.versoes;
    if (versoes) {
      for (const c of Object.keys(LOCAIS) as Codigo[]) {
        if (c !== idioma && versoes[c]) this.meta.addTag({ property: 'og:locale:alternate', content: LOCAIS[c] });
      }
    }
    this.canonico(seo ? url : null);
    this.alternativas(versoes ?? null);
  }

  private nome(nome: string, conteudo: string): void {
    this.meta.updateTag({ name: nome, content: conteudo });
  }

  private propriedade(p: string, conteudo: string): void {
    this.meta.updateTag({ property: p, content: conteudo });
  }

  private propriedadeOuNada(p: string, conteudo: string | undefined): void {
    if (conteudo) this.propriedade(p, conteudo);
    else this.meta.removeTag(`property="${p}"`);
  }

  private canonico(url: string | null): void {
    let link = this.documento.head.querySelector<HTMLLinkElement>('link[rel="canonical"]');
    if (url === null) {
      link?.remove();
      return;
    }
    if (!link) {
      link = this.documento.createElement('link');
      link.rel = 'canonical';
      this.documento.head.appendChild(link);
    }
    link.href = url;
  }

  private alternativas(versoes: Partial<Record<Codigo, string>> | null): void {
    this.documento.head.querySelectorAll('link[rel="alternate"][hreflang]').forEach((l) => l.remove());
    if (!versoes) return;
    const pares: [string, string][] = (Object.keys(LOCAIS) as Codigo[]).filter((c) => versoes[c]).map((c) => [c, versoes[c]!]);
    if (versoes['pt-BR']) pares.push(['x-default', versoes['pt-BR']]);
    for (const [lingua, caminho] of pares) {
      const l = this.documento.createElement('link');
      l.rel = 'alternate';
      l.hreflang = lingua;
      l.href = this.site + caminho;
      this.documento.head.appendChild(l);
    }
  }
}
