// The token window against a fake signing flow: every phase's view, the PIN
// form's refusal lines, one PIN per request, and the footer button.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';
import { CAPTURAS, chamadasDe, ponteViva, responder } from './ponte-viva.mjs';

const motivo = exigir();

const BASE = {
  etapa: 'conferindo',
  codigo: 'K7Q2',
  documento: 'contrato.pdf',
  signatario: 'Ana',
  titular: null,
  emissor: null,
  dispositivo: null,
  restantes: null,
  pinErrado: false,
  mensagem: null,
};
const estado = (mudancas) => ({ ...BASE, ...mudancas });
const PIN = {
  etapa: 'pin',
  titular: 'ANA SOUZA',
  emissor: 'AC Teste',
  dispositivo: 'SafeNet eToken 5110',
  pedidoDoPin: 'P1',
};

async function janela(inicial, locale = 'pt-BR') {
  const { p, erros } = await pagina({ locale, viewport: { width: 460, height: 500 } });
  await ponteViva(p, { a3_janela_estado: inicial });
  await p.goto(`${LOCAL}/janela-do-token`);
  await pronta(p);
  return { p, erros };
}

const texto = (p, sel) => p.textContent(sel).then((t) => t?.trim() ?? null);

describe.skipIf(motivo)('the token window', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('without the bridge stays blank and calls nothing', async () => {
    const { p } = await pagina();
    await p.goto(`${LOCAL}/janela-do-token`);
    await pronta(p);
    await p.waitForTimeout(900);
    expect(await p.evaluate(() => document.querySelector('tv-janela-do-token-page').textContent.trim())).toBe('');
  });

  it('before the first state and on null renders nothing', async () => {
    const { p } = await janela(null);
    await p.waitForTimeout(900);
    expect(await p.evaluate(() => document.querySelector('tv-janela-do-token-page').children.length)).toBe(0);
    expect((await chamadasDe(p, 'a3_janela_estado')).length).toBeGreaterThanOrEqual(2);
  });

  const vistas = [
    // etapa changes, heading, text (null: none), spinner, footer
    [{ etapa: 'conferindo' }, 'Conferindo o pedido de assinatura…', null, true, 'Cancelar'],
    [{ etapa: 'procurando' }, 'Procurando o token e os certificados dele…', null, true, 'Cancelar'],
    [{ etapa: 'sem-token' }, 'Nenhum token encontrado', 'Conecte o token, ou ponha o cartão na leitora: esta janela percebe sozinha.', false, 'Cancelar'],
    [
      { etapa: 'sem-driver', dispositivo: 'Watchdata ProxKey (USB)' },
      'O token está conectado, mas falta o programa dele',
      'Achamos Watchdata ProxKey (USB). Instale o programa do fabricante (SafeNet, Watchdata, SafeSign) e tente de novo.',
      false,
      'Cancelar',
    ],
    [{ etapa: 'sem-driver' }, 'O token está conectado, mas falta o programa dele', 'Achamos . Instale o programa do fabricante (SafeNet, Watchdata, SafeSign) e tente de novo.', false, 'Cancelar'],
    [{ etapa: 'na-pagina', dispositivo: 'eToken' }, 'Escolha o certificado na página do Tolvanesk', 'O token já foi lido. Quando você escolher o certificado na página, esta janela pede o PIN.', false, 'Cancelar'],
    [{ etapa: 'pin' }, 'Conferindo o pedido de assinatura…', null, true, 'Cancelar'],
    [{ etapa: 'no-token' }, 'O token assina o resumo do documento', 'Não tire o token até terminar.', true, 'Cancelar'],
    [{ etapa: 'selando' }, 'O Tolvanesk sela o PDF (PAdES ICP-Brasil)', 'Não tire o token até terminar.', true, 'Cancelar'],
    [{ etapa: 'pronto' }, 'Assinado', 'A assinatura voltou ao Tolvanesk. Pode voltar à página.', false, 'Fechar'],
    [{ etapa: 'bloqueado' }, 'O token bloqueou o PIN', null, false, 'Fechar'],
    [
      { etapa: 'erro', mensagem: 'O tempo para assinar com o token acabou. Comece de novo pela página.' },
      'Não deu para assinar com o token',
      'O tempo para assinar com o token acabou. Comece de novo pela página.',
      false,
      'Fechar',
    ],
    [{ etapa: 'cancelado' }, 'Conferindo o pedido de assinatura…', null, true, 'Fechar'],
  ];

  it('shows each phase as the flow reports it', async () => {
    const { p, erros } = await janela(estado({}));
    for (const [mudancas, titulo, txt, giro, rodape] of vistas) {
      await responder(p, 'a3_janela_estado', estado(mudancas));
      await p.waitForFunction((e) => document.querySelector('.tv-jt')?.dataset.etapa === e, mudancas.etapa);
      await p.waitForFunction((t) => document.querySelector('[data-testid=jt-titulo]')?.textContent.trim() === t, titulo);
      if (txt !== null) await p.waitForFunction((t) => document.querySelector('[data-testid=jt-texto]')?.textContent.trim() === t, txt);
      else if (mudancas.etapa !== 'bloqueado') expect(await p.$('[data-testid=jt-texto]'), mudancas.etapa).toBeNull();
      expect(!!(await p.$('[data-testid=jt-giro]')), mudancas.etapa).toBe(giro);
      expect(await texto(p, '[data-testid=jt-rodape]'), mudancas.etapa).toBe(rodape);
      // The request code everywhere but in the signed state; the device never twice in sem-driver.
      expect(!!(await p.$('[data-testid=jt-codigo]')), mudancas.etapa).toBe(mudancas.etapa !== 'pronto');
      const dispositivo = await p.$('[data-testid=jt-dispositivo]');
      expect(!!dispositivo, mudancas.etapa).toBe(!!mudancas.dispositivo && mudancas.etapa !== 'sem-driver');
    }
    expect(erros).toEqual([]);
  });

  it('hides the document row when the name is empty and the footer cancels', async () => {
    const { p } = await janela(estado({ etapa: 'na-pagina', documento: '' }));
    await p.waitForSelector('[data-testid=jt-titulo]');
    expect(await p.$('[data-testid=jt-documento]')).toBeNull();
    await p.click('[data-testid=jt-rodape]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'a3_janela_cancelar'));
  });

  const recusas = [
    [null, 'PIN incorreto. Confira e digite de novo: depois de algumas tentativas erradas, o token bloqueia.', 'pt-BR'],
    [0, 'PIN incorreto. Confira e digite de novo: depois de algumas tentativas erradas, o token bloqueia.', 'pt-BR'],
    [1, 'PIN incorreto. Resta 1 tentativa antes de o token bloquear.', 'pt-BR'],
    [3, 'PIN incorreto. Restam 3 tentativas antes de o token bloquear.', 'pt-BR'],
    [3, 'Wrong PIN. 3 attempts left before the token locks.', 'en-US'],
  ];

  it('states the refused PIN by the attempts left', async () => {
    for (const [restantes, linha, locale] of recusas) {
      const { p } = await janela(estado({ ...PIN, pinErrado: true, restantes }), locale);
      await p.waitForSelector('#tv-pin-erro');
      expect(await texto(p, '#tv-pin-erro'), String(restantes)).toBe(linha);
      expect(await p.getAttribute('#tv-pin-campo', 'aria-invalid')).toBe('true');
      expect(await p.getAttribute('#tv-pin-campo', 'aria-describedby')).toBe('tv-pin-erro');
      await p.context().close();
    }
  });

  it('the form: data, hint, focus, an empty PIN refused, spaces sent as typed, Enter twice sends once', async () => {
    const { p } = await janela(estado({ ...PIN, emissor: null }));
    await p.waitForSelector('#tv-pin-campo');
    expect(await texto(p, '[data-testid=pin-titular]')).toBe('ANA SOUZA');
    expect(await texto(p, '[data-testid=pin-certificado]')).toBe('Certificado A3 ·');
    expect(await texto(p, '[data-testid=pin-codigo]')).toBe('K7Q2');
    expect(await texto(p, '#tv-pin-dica')).toBe('O PIN vai direto para o token. Nem o site nem o Tolvanesk recebem o PIN.');
    await p.waitForFunction(() => document.activeElement?.id === 'tv-pin-campo');
    expect(await p.getAttribute('#tv-pin-campo', 'type')).toBe('password');
    expect(await p.isDisabled('[data-testid=pin-assinar]')).toBe(true);
    await p.press('#tv-pin-campo', 'Enter');
    await p.waitForTimeout(100);
    expect(await chamadasDe(p, 'a3_janela_pin')).toEqual([]);

    await p.evaluate(() => (window.__respostas.a3_janela_pin = { atraso: 300, valor: null }));
    await p.type('#tv-pin-campo', ' 12 ');
    await p.keyboard.press('Enter');
    await p.keyboard.press('Enter');
    await p.waitForTimeout(400);
    const enviados = await chamadasDe(p, 'a3_janela_pin');
    expect(enviados.map((c) => c.argumentos)).toEqual([{ pin: ' 12 ', pedidoDoPin: 'P1' }]);
    expect(await texto(p, '[data-testid=pin-assinar]')).toBe('Assinando…');
    expect(await p.isDisabled('#tv-pin-campo')).toBe(true);
  });

  it('a failed hand-over enables the form again without a message', async () => {
    const { p } = await janela(estado(PIN));
    await responder(p, 'a3_janela_pin', { erro: 'A janela não está pedindo o PIN agora' });
    await p.waitForSelector('#tv-pin-campo');
    await p.type('#tv-pin-campo', '1234');
    await p.click('[data-testid=pin-assinar]');
    await p.waitForFunction(() => !document.querySelector('#tv-pin-campo').disabled);
    expect(await p.$('#tv-pin-erro')).toBeNull();
    expect(await p.textContent('body')).not.toContain('A janela não está pedindo');
  });

  it('a first refusal re-enables the form by the flag, a second one within 1.5 s', async () => {
    const { p } = await janela(estado(PIN));
    // The flow takes the PIN and, too quickly for any poll to see no-token, asks again.
    await p.evaluate(() => {
      window.__funcoes.a3_janela_pin = () => {
        const antes = window.__respostas.a3_janela_estado;
        // A refusal opens a new request, with an identity of its own.
        window.__respostas.a3_janela_estado = { ...antes, pinErrado: true, restantes: null, pedidoDoPin: 'P2' };
        return null;
      };
    });
    await p.waitForSelector('#tv-pin-campo');
    await p.type('#tv-pin-campo', '1111');
    await p.keyboard.press('Enter');
    await p.waitForSelector('#tv-pin-erro');
    await p.waitForFunction(() => !document.querySelector('#tv-pin-campo').disabled);

    await p.type('#tv-pin-campo', '2222');
    const enviouEm = Date.now();
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => document.querySelector('#tv-pin-campo').disabled);
    await p.waitForFunction(() => !document.querySelector('#tv-pin-campo').disabled, null, { timeout: 3000 });
    expect(Date.now() - enviouEm).toBeLessThan(1500 + 400);
    const pedidos = (await chamadasDe(p, 'a3_janela_pin')).map((c) => [c.argumentos.pin, c.argumentos.pedidoDoPin]);
    expect(pedidos).toEqual([
      ['1111', 'P1'],
      ['2222', 'P2'],
    ]);
  });

  it('Escape and the close button cancel the PIN request; markup in the message is text', async () => {
    const { p } = await janela(estado(PIN));
    await p.waitForSelector('#tv-pin-campo');
    await p.keyboard.press('Escape');
    await p.click('.tv-pin-x');
    await p.waitForFunction(() => window.__chamadas.filter((c) => c.comando === 'a3_janela_cancelar').length === 2);
    expect(await p.$('[data-testid=pin-fundo]')).toBeNull();

    const marcacao = '<img src=x onerror="window.__rodou=1"><b>negrito</b>';
    await responder(p, 'a3_janela_estado', estado({ etapa: 'erro', mensagem: marcacao }));
    await p.waitForSelector('[data-testid=jt-texto]');
    expect(await texto(p, '[data-testid=jt-texto]')).toBe(marcacao);
    expect(await p.$('.tv-jt-corpo img, .tv-jt-corpo b')).toBeNull();
    expect(await p.evaluate(() => window.__rodou ?? 0)).toBe(0);
  });

  it('writes a picture of the PIN form, 460 × 500', async () => {
    const { p } = await janela(estado({ ...PIN, pinErrado: true, restantes: 3 }));
    await p.waitForSelector('#tv-pin-erro');
    mkdirSync(CAPTURAS, { recursive: true });
    const caminho = join(CAPTURAS, 'janela-do-token.png');
    await p.screenshot({ path: caminho });
    const png = readFileSync(caminho);
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([460, 500]);
  });
});
