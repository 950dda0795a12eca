import { Injectable, computed, inject, signal } from '@angular/core';

import { FUSO_PADRAO } from '../idioma/idiomas';
import { JANELA } from '../nucleo/ambiente';
import { gravar, lerJson } from '../nucleo/armazenamento';
import { FORMATO_PADRAO, definirFormatoDeData } from './datas-da-organizacao';

export const CHAVE_DAS_PREFERENCIAS = 'tolvanesk.preferencias';

export type TipoDeOrganizacao = 'empresa' | 'pessoa_fisica';

export interface Preferencias {
  timezone: string;
  dateFormat: string;
  organizationName: string;
  organizationKind: TipoDeOrganizacao;
}

export const PREFERENCIAS_PADRAO: Preferencias = {
  timezone: FUSO_PADRAO,
  dateFormat: FORMATO_PADRAO,
  organizationName: '',
  organizationKind: 'empresa',
};

function texto(v: unknown, padrao: string): string {
  return typeof v === 'string' ? v : padrao;
}

function tipo(v: unknown, padrao: TipoDeOrganizacao): TipoDeOrganizacao {
  return v === 'empresa' || v === 'pessoa_fisica' ? v : padrao;
}

/** Reads a stored record: a missing or unreadable one gives the defaults. */
export function lerPreferencias(v: unknown): Preferencias {
  const o = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  return {
    timezone: texto(o['timezone'], PREFERENCIAS_PADRAO.timezone),
    dateFormat: texto(o['dateFormat'], PREFERENCIAS_PADRAO.dateFormat),
    organizationName: texto(o['organizationName'], ''),
    organizationKind: tipo(o['organizationKind'], 'empresa'),
  };
}

/** The organisation's preferences, one per page. */
@Injectable({ providedIn: 'root' })
export class PreferenciasDaOrganizacao {
  private readonly janela = inject(JANELA);
  private readonly estado = signal<Preferencias>(lerPreferencias(lerJson('local', CHAVE_DAS_PREFERENCIAS, this.janela)));

  readonly timezone = computed(() => this.estado().timezone);
  readonly dateFormat = computed(() => this.estado().dateFormat);
  readonly organizationName = computed(() => this.estado().organizationName);
  readonly organizationKind = computed(() => this.estado().organizationKind);
  readonly pessoaFisica = computed(() => this.estado().organizationKind === 'pessoa_fisica');

  constructor() {
    definirFormatoDeData(this.timezone(), this.dateFormat());
  }

  definir(p: Partial<Preferencias>): void {
    const atual = this.estado();
    const novo: Preferencias = {
      timezone: texto(p.timezone, atual.timezone),
      dateFormat: texto(p.dateFormat, atual.dateFormat),
      organizationName: texto(p.organizationName, ''),
      organizationKind: tipo(p.organizationKind, atual.organizationKind),
    };
    this.estado.set(novo);
    gravar('local', CHAVE_DAS_PREFERENCIAS, JSON.stringify(novo), this.janela);
    definirFormatoDeData(novo.timezone, novo.dateFormat);
  }
}
