import { DOCUMENT } from '@angular/common';
import { InjectionToken, inject } from '@angular/core';

import { JANELA } from './ambiente';
import { obterArmazenamento } from './armazenamento';

/** What the new-version handling needs of the browser, so that tests can stand in for it. */
export interface Navegador {
  urlAtual(): string;
  /** Reloads when the address is the current one, else loads it. */
  irPara(endereco: string): void;
  /** Session storage, or null. */
  armazenamento(): Storage | null;
  /** The host page as published, or empty text when it cannot be had. */
  indexPublicado(): Promise<string>;
  /** The source of the first script element whose source contains "main". */
  scriptPrincipalAtual(): string | null;
  agora(): number;
}

export const NAVEGADOR = new InjectionToken<Navegador>('NAVEGADOR', {
  providedIn: 'root',
  factory: (): Navegador => {
    const janela = inject(JANELA);
    const documento = inject(DOCUMENT);
    return {
      urlAtual: () => janela?.location.href ?? '',
      irPara: (endereco) => {
        if (!janela) return;
        if (endereco === janela.location.href) janela.location.reload();
        else janela.location.assign(endereco);
      },
      armazenamento: () => obterArmazenamento('sessao', janela),
      indexPublicado: async () => {
        if (!janela) return '';
        try {
          const r = await janela.fetch(new URL('index.html', documento.baseURI).href, {
            cache: 'no-store',
            headers: { accept: 'text/html' },
          });
          return r.ok ? await r.text() : '';
        } catch {
          return '';
        }
      },
      scriptPrincipalAtual: () => {
        for (const s of Array.from(documento.querySelectorAll('script'))) {
          const src = s.getAttribute('src');
          if (src && src.includes('main')) return src;
        }
        return null;
      },
      agora: () => Date.now(),
    };
  },
});
