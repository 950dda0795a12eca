import { TestBed } from '@angular/core/testing';

import { NAVEGADOR, Navegador } from './navegador';
import { CHAVE_DA_RECARGA, VersaoNova } from './versao-nova';

function montar(publicado = '<script src="main-NOVO.js" type="module"></script>') {
  const idas: string[] = [];
  let agora = 1_000_000;
  const navegador: Navegador & { avancar(ms: number): void } = {
    urlAtual: () => 'http://x.test/editor?a=1',
    irPara: (e) => idas.push(e),
    armazenamento: () => sessionStorage,
    indexPublicado: async () => publicado,
    scriptPrincipalAtual: () => 'main-VELHO.js',
    agora: () => agora,
    avancar: (ms) => (agora += ms),
  };
  TestBed.configureTestingModule({ providers: [{ provide: NAVEGADOR, useValue: navegador }] });
  return { versao: TestBed.inject(VersaoNova), idas, navegador };
}

const falha = new TypeError('Failed to fetch dynamically imported module: x');

describe('VersaoNova', () => {
  beforeEach(() => sessionStorage.clear());

  it('reloads at the destination once, then shows the notice', () => {
    const { versao, idas, navegador } = montar();
    expect(versao.aoFalharModulo(new Error('outra'))).toBe(false);
    expect(versao.aoFalharModulo(falha, '/leitor?x=1')).toBe(true);
    expect(idas).toEqual([new URL('leitor?x=1', document.baseURI).href]);
    expect(sessionStorage.getItem(CHAVE_DA_RECARGA)).toBe('1000000');
    navegador.avancar(119_999);
    expect(versao.aoFalharModulo(falha)).toBe(true);
    expect(idas).toHaveLength(1);
    expect(versao.aviso()).toEqual({ destino: 'http://x.test/editor?a=1' });
    versao.dispensar();
    navegador.avancar(1);
    expect(versao.aoFalharModulo(falha)).toBe(true);
    expect(idas).toHaveLength(2);
  });

  it('asks instead of reloading while a page holds unsaved data, and a probe that throws counts', () => {
    const { versao, idas } = montar();
    const tirar = versao.registrarDadosNaoSalvos(() => {
      throw new Error('sonda');
    });
    expect(versao.temDadosNaoSalvos()).toBe(true);
    versao.aoFalharModulo(falha);
    expect(idas).toEqual([]);
    expect(versao.aviso()).not.toBeNull();
    tirar();
    expect(versao.temDadosNaoSalvos()).toBe(false);
  });

  it('compares the published main module at most every five minutes', async () => {
    const { versao, navegador } = montar();
    expect(await versao.conferirVersaoPublicada()).toBe(true);
    expect(versao.aviso()).toEqual({ destino: 'http://x.test/editor?a=1' });
    versao.dispensar();
    navegador.avancar(299_999);
    expect(await versao.conferirVersaoPublicada()).toBe(false);
    navegador.avancar(1);
    expect(await versao.conferirVersaoPublicada()).toBe(true);
  });

  it.each([
    ['<script src="main-VELHO.js" type="module"></script>'],
    ['<p>sem script</p>'],
    [''],
  ])('no notice when the published page has %j', async (html) => {
    const { versao } = montar(html);
    expect(await versao.conferirVersaoPublicada()).toBe(false);
    expect(versao.aviso()).toBeNull();
  });
});
