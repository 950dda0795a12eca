import { comoUpdateState, notasPara } from './atualizacao-do-app';
import { comoTokenState, hostDeDesenvolvimento, mesclarSimulacao } from './onde-estou';
import { comoEstadoDaJanela } from '../paginas/desktop/janela-do-token.page';
import { versaoDaCompilacao } from '../sobre/lancamento';
import { resumoDaVersao } from '../sobre/sobre.dialogo';
import { secoesDoCaminho } from '../comum/faixa/faixa-do-lugar';

describe('update state checks', () => {
  const casos: [string, unknown, Record<string, unknown> | null][] = [
    ['not an object', 'x', null],
    ['an array', [], null],
    ['empty', {}, { atual: '', formato: 'desconhecido', automatica: false, fase: 'nenhuma', versao: null, data: null, progresso: null }],
    ['trimmed texts', { atual: ' 1.0 ', versao: '  2.0 ', data: ' ' }, { atual: '1.0', versao: '2.0', data: null }],
    ['unknown kind and phase', { formato: 'snap', fase: 'x' }, { formato: 'desconhecido', fase: 'nenhuma' }],
    ['automatic only when exactly true', { automatica: 'true' }, { automatica: false }],
    ['progress clamped', { progresso: 140 }, { progresso: 100 }],
    ['negative progress', { progresso: -3 }, { progresso: 0 }],
    ['progress as text dropped', { progresso: '50' }, { progresso: null }],
  ];
  it.each(casos)('%s', (_n, entrada, esperado) => {
    const r = comoUpdateState(entrada);
    if (esperado === null) expect(r).toBeNull();
    else expect(r).toMatchObject(esperado);
  });

  it('keeps the three languages and falls back to Portuguese', () => {
    const e = comoUpdateState({ notas: { 'pt-BR': 'a\nb', 'es-MX': ' ', fr: 'x', 'en-US': 'c' } });
    expect(e?.notas).toEqual({ 'pt-BR': 'a\nb', 'en-US': 'c' });
    expect(notasPara(e, 'es-MX')).toBe('a\nb');
    expect(notasPara(comoUpdateState({ notas: { 'es-MX': 'só' } }), 'pt-BR')).toBeNull();
  });
});

describe('the place service', () => {
  it('reads token states of the three kinds only', () => {
    expect(comoTokenState({ tipo: 'desconhecido' })).toBeNull();
    expect(comoTokenState(null)).toBeNull();
    expect(comoTokenState({ tipo: 'sem-driver', dispositivo: 'X' })).toEqual({ tipo: 'sem-driver', dispositivo: 'X' });
    expect(comoTokenState({ tipo: 'nenhum', extra: 1 })).toEqual({ tipo: 'nenhum' });
  });

  const hosts: [string, boolean][] = [
    ['localhost', true],
    ['127.0.0.1', true],
    ['[::1]', true],
    ['app.localhost', true],
    ['painel.test', true],
    ['tolvanesk.com.br', false],
    ['127.0.0.2', false],
    ['Localhost', true],
  ];
  it.each(hosts)('simulates on %s: %s', (host, sim) => {
    expect(hostDeDesenvolvimento(host, 'tolvanesk-app.invalid')).toBe(sim);
  });

  it("never simulates on the shell's own asset host", () => {
    expect(hostDeDesenvolvimento('localhost', 'localhost')).toBe(false);
    expect(hostDeDesenvolvimento('LOCALHOST', 'localhost')).toBe(false);
    expect(hostDeDesenvolvimento('127.0.0.1', 'localhost')).toBe(true);
  });

  it('merges the query into the stored simulation', () => {
    expect(mesclarSimulacao({}, new URLSearchParams('rede=offline&token=conectado&ligacao=com'))).toEqual({ rede: 'offline', token: 'conectado', ligacao: 'com' });
    expect(mesclarSimulacao({ rede: 'offline', token: 'nenhum' }, new URLSearchParams('rede=online&token=outro'))).toEqual({ token: 'nenhum' });
  });
});

describe('the token window state', () => {
  it('takes the reply field by field', () => {
    expect(comoEstadoDaJanela(null)).toBeNull();
    expect(comoEstadoDaJanela({ codigo: 'x' })).toBeNull();
    expect(comoEstadoDaJanela({ etapa: 'pin', restantes: 1.5, pinErrado: 'sim', titular: 3 })).toMatchObject({
      etapa: 'pin',
      restantes: null,
      pinErrado: false,
      titular: null,
      codigo: '',
    });
  });
});

describe('the version of the build', () => {
  const t = (k: string, p?: Record<string, unknown>) => (p ? `${k}(${Object.values(p).join(',')})` : k);
  it('is the São Paulo day of the build as YY.MM.DD', () => {
    // 02:30 UTC on 21 November is still 20 November in São Paulo.
    expect(versaoDaCompilacao({ hora: '2026-11-21T02:30:00Z', commit: 'abc' })).toBe('26.11.20');
    expect(versaoDaCompilacao({ hora: 'nunca', commit: 'abc' })).toBeNull();
    expect(versaoDaCompilacao(null)).toBeNull();
  });
  it('joins the summary, with the development words when there is no build record', () => {
    expect(resumoDaVersao(t, null, null, null)).toBe('Tolvanesk resumo.desenvolvimento · resumo.navegador');
    expect(resumoDaVersao(t, '26.11.20', 'abc', '2.4.0')).toBe('Tolvanesk 26.11.20 · resumo.build(abc) · resumo.app(2.4.0)');
  });
});

describe('the place strip sections', () => {
  const D = 'documentos@/documentos/todos';
  const casos: [string, string[]][] = [
    ['/documentos/todos', [D, 'criados']],
    ['/documentos/grupo/', [D, 'grupo']],
    ['/documentos/organizacao?x=1', [D, 'organizacao']],
    ['/documentos/lixeira#a', [D, 'lixeira']],
    ['/documentos/novo', [D, 'novo']],
    ['/minhas-assinaturas', [D, 'minhasAssinaturas']],
    ['/para-assinar', ['paraAssinar']],
    ['/pastas', ['pastas']],
    ['/modelos', ['modelos']],
    ['/contatos', ['contatos']],
    ['/empresa', ['empresa']],
    ['/perfil', ['perfil']],
    ['/suporte', ['suporte']],
    ['/documentos/123', [D, 'documento']],
    ['/assinar/abc', ['paraAssinar@/para-assinar', 'assinar']],
    ['/minhas-assinaturas/9', [D, 'minhasAssinaturas']],
    ['/suporte/chamado/2', ['suporte@/suporte']],
    ['/documentos', []],
    ['/inicio', []],
  ];
  it.each(casos)('%s', (caminho, esperado) => {
    expect(secoesDoCaminho(caminho).map((s) => (s.rota ? `${s.chave}@${s.rota}` : s.chave))).toEqual(esperado);
  });
});
