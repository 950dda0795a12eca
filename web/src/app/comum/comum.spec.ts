import fc from 'fast-check';

import { dataDaOrganizacao, dataHoraDaOrganizacao, definirFormatoDeData } from './datas-da-organizacao';
import { cnpjValido, cpfValido, mascaraCnpj, mascaraCpf, soDigitos } from './documentos';
import { mensagemDeErro } from './erros';
import { emailValido, iniciais, monograma, nomeCurto } from './nomes';
import { lerPreferencias } from './preferencias';

// Thousands of generated cases: on a loaded machine they take longer than
// the runner's 5 s default, while the cases themselves stay the same.
const PROPRIEDADE_MS = 60_000;

describe('CPF and CNPJ', () => {
  it.each([
    ['', ''],
    ['1234', '123.4'],
    ['123456', '123.456'],
    ['1234567', '123.456.7'],
    ['1234567890', '123.456.789-0'],
    ['529.982.247-25', '529.982.247-25'],
    ['52998224725999', '529.982.247-25'],
    ['abc', ''],
  ])('mascaraCpf(%j) = %j', (entrada, saida) => expect(mascaraCpf(entrada)).toBe(saida));

  it.each([
    ['11', '11'],
    ['11222', '11.222'],
    ['11222333', '11.222.333'],
    ['112223330001', '11.222.333/0001'],
    ['11222333000181', '11.222.333/0001-81'],
    ['1122233300018199', '11.222.333/0001-81'],
  ])('mascaraCnpj(%j) = %j', (entrada, saida) => expect(mascaraCnpj(entrada)).toBe(saida));

  it.each([
    ['529.982.247-25', true],
    ['52998224725', true],
    ['11144477735', true],
    ['52998224724', false],
    ['52998224715', false],
    ['11111111111', false],
    ['00000000000', false],
    ['5299822472', false],
    ['529982247250', false],
  ])('cpfValido(%j) = %j', (n, ok) => expect(cpfValido(n)).toBe(ok));

  it.each([
    ['11.222.333/0001-81', true],
    ['11444777000161', true],
    ['11222333000182', false],
    ['11222333000191', false],
    ['22222222222222', false],
    ['1122233300018', false],
  ])('cnpjValido(%j) = %j', (n, ok) => expect(cnpjValido(n)).toBe(ok));

  it('masks never throw and keep only the digits, in order', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), (t) => {
        expect(soDigitos(mascaraCpf(t))).toBe(soDigitos(t).slice(0, 11));
        expect(soDigitos(mascaraCnpj(t))).toBe(soDigitos(t).slice(0, 14));
        cpfValido(t);
        cnpjValido(t);
      }),
      { numRuns: 2000 },
    );
  }, PROPRIEDADE_MS);
});

describe('names', () => {
  it('shortens, abbreviates and monograms', () => {
    expect(nomeCurto('  Maria   da   silva ')).toBe('Maria S');
    expect(monograma('maria da silva')).toBe('MS');
    expect(iniciais('Ana')).toBe('AN');
    expect(iniciais('')).toBe('?');
    expect(iniciais('  maria  da silva')).toBe('MS');
    expect(nomeCurto('')).toBe('');
    expect(nomeCurto('Joana')).toBe('Joana');
    expect(monograma('dos 123 Érica von Ålund')).toBe('ÉÅ');
    expect(monograma('de da do')).toBe('');
  });

  it.each([
    ['ana@exemplo.com.br', true],
    ['  ana@exemplo.co  ', true],
    ['ana@exemplo.c', false],
    ['ana@@exemplo.com', false],
    ['ana exemplo@x.com', false],
    ['@exemplo.com', false],
  ])('emailValido(%j) = %j', (t, ok) => expect(emailValido(t)).toBe(ok));
});

describe('organisation dates and preferences', () => {
  afterEach(() => definirFormatoDeData('America/Sao_Paulo', 'dd/MM/yyyy'));

  it('rearranges a calendar day without conversion', () => {
    expect(dataDaOrganizacao('2024-02-29')).toBe('29/02/2024');
    expect(dataDaOrganizacao('2024-02-29T23:59:00-12:00')).toBe('29/02/2024');
    definirFormatoDeData('Asia/Tokyo', 'MM/dd/yyyy');
    expect(dataDaOrganizacao('2024-02-29')).toBe('02/29/2024');
    expect(dataHoraDaOrganizacao('2024-02-29T20:00:00Z')).toBe('03/01/2024, 05:00 AM');
    expect(dataDaOrganizacao('')).toBe('—');
    expect(dataHoraDaOrganizacao('nunca')).toBe('—');
  });

  it('falls back to the defaults for stored values that do not read', () => {
    expect(lerPreferencias(null)).toEqual({
      timezone: 'America/Sao_Paulo',
      dateFormat: 'dd/MM/yyyy',
      organizationName: '',
      organizationKind: 'empresa',
    });
    expect(lerPreferencias({ organizationKind: 'ong', organizationName: 7 }).organizationKind).toBe('empresa');
    expect(lerPreferencias({ organizationKind: 'pessoa_fisica' }).organizationKind).toBe('pessoa_fisica');
  });
});

describe('mensagemDeErro', () => {
  afterEach(() => document.documentElement.setAttribute('lang', 'pt-BR'));

  it.each([
    ['pt-BR', 'Sem conexão com o servidor. Tente de novo.'],
    ['en-US', 'Couldn’t reach the server. Please try again.'],
    ['es', 'No hay conexión con el servidor. Intenta de nuevo.'],
  ])('at status 0 in %s', (lang, texto) => {
    document.documentElement.setAttribute('lang', lang);
    expect(mensagemDeErro({ status: 0, error: null }, 'padrão')).toBe(texto);
  });

  it('prefers the body, then the fallback', () => {
    expect(mensagemDeErro({ status: 400, error: { message: 'Algo.' } }, 'padrão')).toBe('Algo.');
    expect(mensagemDeErro({ status: 400, error: { message: ['Primeiro.', 'Segundo.'] } }, 'padrão')).toBe('Primeiro.');
    expect(mensagemDeErro({ status: 0, error: { message: '   ' } }, 'padrão')).toBe('Sem conexão com o servidor. Tente de novo.');
    expect(mensagemDeErro({ status: 500, error: { message: [1] } }, 'padrão')).toBe('padrão');
    expect(mensagemDeErro(null, 'padrão')).toBe('padrão');
    expect(mensagemDeErro('texto', 'padrão')).toBe('padrão');
    // A request that never reached the server: the browser's own error is not the answer.
    expect(mensagemDeErro({ status: 0, error: new TypeError('Failed to fetch') }, 'padrão')).toBe('Sem conexão com o servidor. Tente de novo.');
    expect(mensagemDeErro({ status: 0, error: new Event('error') }, 'padrão')).toBe('Sem conexão com o servidor. Tente de novo.');
  });
});
