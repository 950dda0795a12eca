// The ICP-Brasil block of the signing page on the stand-in site: A3 through
// the program (the real bridge, polling the stand-in service), and the offer
// of the A3 tab in a browser.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { SITE, api, chamadas, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const motivo = exigir();
const BASE = 'POST /api/assinar/tk%201';
const certificado = (id, mais = {}) => ({
  id, titular: `Titular ${id}`, cpf: '12345678901', cnpj: null, emissor: 'AC Teste', tipo: 'e-CPF A3',
  validoAte: '2030-01-31', icpBrasil: true, dispositivo: 'eToken 5110', ...mais,
});

/** The stand-in signing service: the request's states in turn (the last repeats). */
function servico(estados) {
  let i = 0;
  api.assinar = (_req, corpo, rota) => {
    if (rota === `${BASE}/icp/a3/pedido`) return [200, { id: 'p 1', link: 'tolvanesk://assinar-a3?pedido=p1', codigo: '4821' }, 0];
    if (rota === 'GET /api/assinar/tk%201/icp/a3/pedido/p%201') return [200, estados[Math.min(i++, estados.length - 1)], 0];
    if (rota === `${BASE}/icp/a3/pedido/p%201/escolha`) return [200, {}, 0];
    if (rota === 'DELETE /api/assinar/tk%201/icp/a3/pedido/p%201') return [204, null, 0];
    return [404, { message: 'Não encontrado.' }, 0];
  };
}

describe.skipIf(motivo)('the ICP-Brasil block of the signing page', () => {
  beforeAll(iniciar);
  afterAll(encerrar);
  afterEach(() => api.zerar());

  it('inside the program: a3_atender, the one usable certificate chosen, the PIN in the program, wrong PIN notice, signed', async () => {
    servico([
      { estado: 'conferindo', appConectado: true },
      { estado: 'escolher', appConectado: true, certificados: [certificado('c1', { validoAte: '2020-01-01' }), certificado('c2'), certificado('c3', { icpBrasil: false })] },
      { estado: 'escolher', appConectado: true },
    ]);
    const { p } = await pagina({ desktop: true, respostas: { a3_atender: null } });
    await p.goto(`${SITE}/assinar/tk%201`);
    await pronta(p);
    await p.waitForSelector('tv-assinatura-a3[data-etapa=escolher]', { timeout: 10000 });
    expect(await chamadas(p, 'a3_atender')).toEqual([{ comando: 'a3_atender', argumentos: { link: 'tolvanesk://assinar-a3?pedido=p1' } }]);
    expect(await p.isVisible('[data-testid=no-app]')).toBe(true);
    expect(await p.getAttribute('[data-id=c2]', 'aria-checked')).toBe('true');
    expect(await p.isDisabled('[data-id=c1]')).toBe(true);
    expect(await p.isDisabled('[data-id=c3]')).toBe(true);
    expect(await p.textContent('[data-id=c1]')).toContain('Venceu em 01/01/2020');
    expect(await p.isDisabled('[data-testid=assinar]')).toBe(true);
    await p.fill('[data-testid=nome]', 'Maria da Silva');
    servico([
      { estado: 'aguardando-pin', pinsErrados: 1, restantes: 1 },
      { estado: 'aguardando-pin', pinsErrados: 1, restantes: 1 },
      { estado: 'pronto', resultado: { evento: 'ev-1', concluido: true } },
    ]);
    await p.click('[data-testid=assinar]');
    await p.waitForSelector('[data-testid=pin-errado]', { timeout: 10000 });
    expect(await p.textContent('[data-testid=pin-errado]')).toContain('Resta 1 tentativa antes de o token bloquear o PIN.');
    expect(await p.textContent('[data-testid=codigo]')).toContain('4821');
    const escolha = api.pedidos.find((x) => x.rota === `${BASE}/icp/a3/pedido/p%201/escolha`);
    expect(escolha.corpo).toEqual({ certificado: 'c2', assinatura: { nome: 'Maria da Silva' } });
    await p.waitForSelector('tv-assinatura-a3[data-etapa=pronto]', { timeout: 10000 });
    expect(await p.textContent('tv-assinatura-a3')).toContain('e-CPF A3 de Titular c2, emitido pela AC Teste.');
    await p.click('[data-testid=concluir]');
    await p.waitForSelector('[data-testid=assinado]');
  });

  const telas = [
    ['a single expired certificate', [{ estado: 'escolher', certificados: [certificado('c1', { validoAte: '2020-03-31' })] }], 'invalido', 'O certificado de Titular c1 venceu em 31/03/2020.'],
    ['a missing driver without its name', [{ estado: 'sem-driver' }], 'sem-driver', 'O app encontrou Token, mas o computador não tem o programa do fabricante'],
    ['no token', [{ estado: 'sem-token' }], 'sem-token', 'Nenhum token encontrado'],
    ['an error of the request', [{ estado: 'erro', erro: { mensagem: 'O servidor não aceitou a assinatura.' } }], 'erro', 'O servidor não aceitou a assinatura.'],
  ];
  it.each(telas)('inside the program, %s', async (_n, estados, etapa, texto) => {
    servico(estados);
    const { p } = await pagina({ desktop: true, respostas: { a3_atender: null } });
    await p.goto(`${SITE}/assinar/tk%201`);
    await pronta(p);
    await p.waitForSelector(`tv-assinatura-a3[data-etapa=${etapa}]`, { timeout: 10000 });
    expect(await p.textContent('tv-assinatura-a3')).toContain(texto);
  });

  it.each([
    ['the token locks the PIN', { estado: 'pin-bloqueado' }, 'bloqueado'],
    ['the program goes back to choosing', { estado: 'escolher', certificados: [certificado('c2')] }, 'escolher'],
  ])('while signing, %s', async (_n, depois, etapa) => {
    servico([{ estado: 'escolher', certificados: [certificado('c2')] }]);
    const { p } = await pagina({ desktop: true, respostas: { a3_atender: null } });
    await p.goto(`${SITE}/assinar/tk%201`);
    await pronta(p);
    await p.waitForSelector('tv-assinatura-a3[data-etapa=escolher]', { timeout: 10000 });
    await p.fill('[data-testid=nome]', 'Maria');
    servico([{ estado: 'aguardando-pin' }, depois]);
    await p.click('[data-testid=assinar]');
    await p.waitForSelector('tv-assinatura-a3[data-etapa=pin]');
    await p.waitForSelector(`tv-assinatura-a3[data-etapa=${etapa}]`, { timeout: 10000 });
  });

  it('a failing a3_atender shows the generic error', async () => {
    servico([{ estado: 'conferindo' }]);
    const { p } = await pagina({ desktop: true, respostas: { a3_atender: { erro: 'Pedido inválido' } } });
    await p.goto(`${SITE}/assinar/tk%201`);
    await pronta(p);
    await p.waitForSelector('tv-assinatura-a3[data-etapa=erro]', { timeout: 10000 });
    expect(await p.textContent('[data-testid=erro]')).toBe('Não foi possível falar com o Tolvanesk agora. Tente de novo.');
  });

  it('in a browser without the mark there is no A3 tab; "I have the app" sets the mark and opens it, closed', async () => {
    servico([{ estado: 'conferindo' }]);
    const { p } = await pagina();
    await p.goto(`${SITE}/assinar/tk%201`);
    await pronta(p);
    expect(await p.locator('[data-testid=aba-a3]').count()).toBe(0);
    expect(await p.getAttribute('[data-testid=aba-a1]', 'aria-selected')).toBe('true');
    await p.click('[data-testid=aba-assinador]');
    await p.click('[data-testid=tem-app]');
    await p.waitForSelector('tv-assinatura-a3[data-etapa=fechado]', { timeout: 10000 });
    expect(await p.evaluate(() => localStorage.getItem('tolvanesk:a3-app-ja-atendeu'))).toBe('1');
    expect(await p.getAttribute('[data-testid=abrir-app]', 'href')).toBe('tolvanesk://assinar-a3?pedido=p1');
    expect(await p.textContent('[data-testid=codigo]')).toContain('4821');
  });
});
