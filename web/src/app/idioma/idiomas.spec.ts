import { TestBed } from '@angular/core/testing';
import fc from 'fast-check';

import { Idioma, idiomaDoNavegador } from './idioma';
import {
  formatarData,
  formatarDataHora,
  formatarDataPorExtenso,
  formatarNumero,
  formatarTamanho,
  mesclarDicionarios,
  normalizarIdioma,
  traduzir,
} from './idiomas';
import { registrarTraducoes, traduzirDoServidor } from './servidor';

// Thousands of generated cases: on a loaded machine they take longer than
// the runner's 5 s default, while the cases themselves stay the same.
const PROPRIEDADE_MS = 60_000;

describe('language tags', () => {
  it.each([
    ['pt-BR', 'pt-BR'],
    ['PT-br', 'pt-BR'],
    [' en_us ', 'en-US'],
    ['en-GB', 'en-US'],
    ['es-AR', 'es-MX'],
    ['es', 'es-MX'],
    ['pt-PT', 'pt-BR'],
    ['de', null],
    ['', null],
    ['   ', null],
    ['fr-FR', null],
    ['e', null],
  ])('%j normalises to %j', (tag, codigo) => {
    expect(normalizarIdioma(tag)).toBe(codigo);
  });

  it('takes the first preferred browser language that is one of ours', () => {
    expect(idiomaDoNavegador({ languages: ['fr-FR', 'es-AR'] })).toBe('es-MX');
    expect(idiomaDoNavegador({ languages: ['de'] })).toBeNull();
    expect(idiomaDoNavegador({ languages: [], language: 'en-AU' })).toBe('en-US');
  });

  it('never throws on any text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), (t) => {
        const c = normalizarIdioma(t);
        expect(c === null || ['pt-BR', 'en-US', 'es-MX'].includes(c)).toBe(true);
      }),
      { numRuns: 2000 },
    );
  }, PROPRIEDADE_MS);
});

describe('the language service', () => {
  beforeEach(() => localStorage.clear());

  it('ranks document, choice, person, profile and browser, in that order', () => {
    const idioma = TestBed.inject(Idioma);
    idioma.escolher('es-MX');
    idioma.definirDaPessoa('en-US');
    idioma.fixarPeloDocumento('pt');
    expect(idioma.atual()).toBe('pt-BR');
    expect(idioma.origem()).toBe('documento');
    expect(document.documentElement.lang).toBe('pt-BR');
    idioma.liberarDocumento();
    expect(idioma.atual()).toBe('es-MX');
    expect(idioma.origem()).toBe('escolha');
    expect(document.documentElement.lang).toBe('es-MX');
    expect(localStorage.getItem('tolvanesk.idioma')).toBe('es-MX');
  });

  it('keeps only an exact stored code', () => {
    localStorage.setItem('tolvanesk.idioma', 'en');
    expect(TestBed.inject(Idioma).escolhido()).toBeNull();
  });

  it('follows another tab writing the choice', () => {
    const idioma = TestBed.inject(Idioma);
    window.dispatchEvent(new StorageEvent('storage', { key: 'tolvanesk.idioma', newValue: 'en-US' }));
    expect(idioma.escolhido()).toBe('en-US');
    window.dispatchEvent(new StorageEvent('storage', { key: 'tolvanesk.idioma', newValue: 'xx' }));
    expect(idioma.escolhido()).toBeNull();
  });
});

describe('traduzir', () => {
  const dic = {
    'pt-BR': { ola: 'Olá, {nome}!', itens: { one: '{n} item', other: '{n} itens' }, valor: 'Total: {v}', so: 'só pt' },
    'en-US': { ola: 'Hello, {nome}!', itens: { one: '{n} item', other: '{n} items' } },
  };

  it.each([
    ['en-US', 'ola', { nome: 'Ana' }, 'Hello, Ana!'],
    ['en-US', 'ola', {}, 'Hello, {nome}!'],
    ['es-MX', 'ola', { nome: 'Ana' }, 'Olá, Ana!'],
    ['en-US', 'so', {}, 'só pt'],
    ['pt-BR', 'nenhuma', {}, 'nenhuma'],
    ['pt-BR', 'constructor', {}, 'constructor'],
    ['pt-BR', 'itens', { n: -1 }, '-1 item'],
    ['pt-BR', 'itens', {}, '{n} itens'],
    ['pt-BR', 'itens', { n: 2 }, '2 itens'],
    ['pt-BR', 'valor', { v: 1234.5 }, 'Total: 1.234,5'],
    ['en-US', 'valor', { v: 1234.5 }, 'Total: 1,234.5'],
  ] as const)('%s %s %j', (idioma, chave, params, esperado) => {
    expect(traduzir(dic, idioma, chave, params)).toBe(esperado);
  });

  it('merges dictionaries per language', () => {
    const m = mesclarDicionarios(dic, { 'en-US': { so: 'en only' } });
    expect(traduzir(m, 'en-US', 'so')).toBe('en only');
    expect(traduzir(m, 'en-US', 'ola', { nome: 'X' })).toBe('Hello, X!');
  });
});

describe('formats', () => {
  it.each([
    [512, 'pt-BR', '512 B'],
    [1536, 'pt-BR', '1,5 KB'],
    [1536, 'en-US', '1.5 KB'],
    [1024 * 1024 * 3.25, 'pt-BR', '3,3 MB'],
    [1024 ** 4 * 2, 'pt-BR', '2.048 GB'],
    [0, 'es-MX', '0 B'],
  ] as const)('size %d in %s is %s', (bytes, idioma, esperado) => {
    expect(formatarTamanho(idioma, bytes).replace(/\u00a0/g, ' ')).toBe(esperado);
  });

  it('formats a calendar day without shifting it, whatever the zone', () => {
    for (const fuso of ['America/Sao_Paulo', 'Pacific/Kiritimati', 'Pacific/Pago_Pago', 'UTC', 'Asia/Tokyo', 'America/Noronha']) {
      expect(formatarData('pt-BR', '2024-02-29', { fuso })).toBe('29/02/2024');
      expect(formatarDataPorExtenso('pt-BR', '2024-02-29', { fuso })).toBe('29 de fevereiro de 2024');
    }
    expect(formatarData('en-US', '2024-02-29')).toBe('02/29/2024');
    expect(formatarData('pt-BR', '2023-02-29')).toBe('—');
  });

  it('formats instants in the zone asked for', () => {
    const v = '2024-03-01T02:30:00Z';
    expect(formatarData('pt-BR', v)).toBe('29/02/2024');
    expect(formatarData('pt-BR', v, { fuso: 'UTC' })).toBe('01/03/2024');
    expect(formatarDataHora('pt-BR', v)).toBe('29/02/2024, 23:30');
    expect(formatarDataHora('pt-BR', v, { fuso: 'UTC', comFuso: true })).toMatch(/^01\/03\/2024, 02:30 UTC$/);
  });

  it.each([[''], [null], [undefined], ['ontem'], [Number.NaN]])('shows a dash for %j', (v) => {
    expect(formatarData('pt-BR', v)).toBe('—');
    expect(formatarDataHora('pt-BR', v)).toBe('—');
    expect(formatarDataPorExtenso('pt-BR', v)).toBe('—');
  });

  it('writes numbers in the language', () => {
    expect(formatarNumero('pt-BR', 1234.5)).toBe('1.234,5');
    expect(formatarNumero('es-MX', 1234.5)).toBe('1,234.5');
  });
});

describe('messages of the web service', () => {
  registrarTraducoes({
    'en-US': {
      'Documento não encontrado.': 'Document not found.',
      'O arquivo {nome} passa de {limite}.': 'The file {nome} is over {limite}.',
      'O arquivo {nome} passa de {limite}. Tente outro.': 'Too big: {nome}. Try another.',
      'Olá   {quem}': 'Hi {quem} {desconhecido}',
    },
  });

  it.each([
    ['Documento não encontrado.', 'en-US', 'Document not found.'],
    ['  Documento   não\nencontrado. ', 'en-US', 'Document not found.'],
    ['Documento não encontrado.', 'pt-BR', 'Documento não encontrado.'],
    ['Documento não encontrado.', 'es-MX', 'Documento não encontrado.'],
    ['O arquivo a.pdf passa de 10 MB.', 'en-US', 'The file a.pdf is over 10 MB.'],
    ['O arquivo a.pdf passa de 10 MB. Tente outro.', 'en-US', 'Too big: a.pdf. Try another.'],
    ['Olá Ana', 'en-US', 'Hi Ana {desconhecido}'],
    ['Outra mensagem', 'en-US', 'Outra mensagem'],
  ] as const)('%j in %s', (texto, idioma, esperado) => {
    expect(traduzirDoServidor(texto, idioma)).toBe(esperado);
  });
});
