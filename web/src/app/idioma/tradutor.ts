import { Signal, inject } from '@angular/core';

import { Idioma } from './idioma';
import {
  Dicionario,
  Idioma as Codigo,
  OpcoesDeData,
  Parametros,
  formatarData,
  formatarDataHora,
  formatarDataPorExtenso,
  formatarLista,
  formatarNumero,
  formatarTamanho,
  traduzir,
} from './idiomas';

export interface Traducao {
  (chave: string, parametros?: Parametros): string;
  readonly idioma: Signal<Codigo>;
  dataHora(valor: unknown, opcoes?: OpcoesDeData): string;
  data(valor: unknown, opcoes?: OpcoesDeData): string;
  dataPorExtenso(valor: unknown, opcoes?: OpcoesDeData): string;
  numero(valor: number, opcoes?: Intl.NumberFormatOptions): string;
  tamanho(bytes: number): string;
  lista(itens: readonly string[]): string;
}

/** Binds a page's dictionary to the current language; call in an injection context. */
export function tradutor(dicionario: Dicionario): Traducao {
  const idioma = inject(Idioma).atual;
  const t = ((chave: string, parametros?: Parametros) => traduzir(dicionario, idioma(), chave, parametros)) as Traducao;
  return Object.assign(t, {
    idioma,
    dataHora: (v: unknown, o?: OpcoesDeData) => formatarDataHora(idioma(), v, o),
    data: (v: unknown, o?: OpcoesDeData) => formatarData(idioma(), v, o),
    dataPorExtenso: (v: unknown, o?: OpcoesDeData) => formatarDataPorExtenso(idioma(), v, o),
    numero: (v: number, o?: Intl.NumberFormatOptions) => formatarNumero(idioma(), v, o),
    tamanho: (b: number) => formatarTamanho(idioma(), b),
    lista: (itens: readonly string[]) => formatarLista(idioma(), itens),
  });
}
