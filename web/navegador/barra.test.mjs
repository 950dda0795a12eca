// The app bar in the desktop (fake bridge) and on the site: tabs and
// document, update notice, token pill and popup, account, widths.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta, token } from './ambiente.mjs';
import { CAPTURAS, chamadasDe, ponteViva, responder } from './ponte-viva.mjs';

const motivo = exigir();

const CONECTADO = {
  tipo: 'conectado',
  titular: 'MARIA DA SILVA',
  cpf: '***.456.789-**',
  tipoDoCertificado: 'e-CPF A3',
  emissor: 'AC Teste',
  validoAte: '31/08/2027',
  dispositivo: 'SafeNet eToken 5110',
};

async function barra({ respostas = {}, largura = 1280, locale = 'pt-BR', antes } = {}) {
  const { p, erros } = await pagina({ locale, viewport: { width: largura, height: 44 }, antes });
  await ponteViva(p, { app_estado: { aba: 'editor', documento: null, enviado: false }, ...respostas });
  await p.goto(`${LOCAL}/barra-do-app`);
  await pronta(p);
  await p.waitForSelector('.tv-barra-aba');
  return { p, erros };
}

const visivel = (p, sel) => p.evaluate((s) => [...document.querySelectorAll(s)].some((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'), sel);
const troca = (p, detalhe) => p.evaluate((d) => window.dispatchEvent(new CustomEvent('tolvanesk:troca', { detail: d })), detalhe);
const atualizacao = (p, detalhe) => p.evaluate((d) => window.dispatchEvent(new CustomEvent('tolvanesk:atualizacao', { detail: d })), detalhe);
const aba = (lugar) => `.tv-barra-aba[data-lugar=${lugar}]`;

describe.skipIf(motivo)('the app bar', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('follows the tab state: selection, document, titles, back to the PDF; switching goes through the shell', async () => {
    const { p, erros } = await barra();
    expect(await p.getAttribute(aba('editor'), 'aria-selected')).toBe('true');
    expect(await p.getAttribute(aba('editor'), 'title')).toBe('Editor de PDF: abrir, editar, preencher e organizar PDFs (Ctrl+1)');
    expect(await p.getAttribute(aba('assinaturas'), 'title')).toBe('Assinaturas: enviar para assinar, acompanhar e assinar documentos (Ctrl+2)');
    expect(await p.$('[data-testid=barra-documento]')).toBeNull();

    await troca(p, { aba: 'editor', documento: 'contrato <b>.pdf', enviado: false });
    await p.waitForSelector('[data-testid=barra-documento]');
    expect(await p.textContent('[data-testid=barra-documento]')).toBe('contrato <b>.pdf');
    expect(await p.getAttribute(aba('editor'), 'title')).toBe('Editor de PDF: contrato <b>.pdf (Ctrl+1)');
    expect(await p.$('[data-testid=barra-voltar]')).toBeNull();

    await troca(p, { aba: 'assinaturas', documento: 'contrato <b>.pdf', enviado: true });
    await p.waitForSelector('[data-testid=barra-voltar]');
    expect(await p.getAttribute(aba('assinaturas'), 'aria-selected')).toBe('true');
    expect(await p.getAttribute('[data-testid=barra-voltar]', 'title')).toBe('Voltar ao editor, com contrato <b>.pdf aberto');

    // A click asks the shell; the highlight waits for its event.
    await p.click(aba('editor'));
    expect((await chamadasDe(p, 'app_trocar')).map((c) => c.argumentos)).toEqual([{ aba: 'editor' }]);
    expect(await p.getAttribute(aba('assinaturas'), 'aria-selected')).toBe('true');
    await troca(p, { aba: 'editor', documento: 'contrato <b>.pdf', enviado: true });
    await p.waitForFunction(() => !document.querySelector('[data-testid=barra-voltar]'));

    // Help and account only bring the panel forward; the brand asks for the about dialog.
    await p.click('[data-testid=barra-ajuda]');
    await p.click('[data-testid=barra-conta]');
    await p.click('[data-testid=barra-marca]');
    expect((await chamadasDe(p, 'app_trocar')).map((c) => c.argumentos.aba)).toEqual(['editor', 'assinaturas', 'assinaturas']);
    expect((await chamadasDe(p, 'app_sobre')).map((c) => c.argumentos)).toEqual([null]);
    expect(erros).toEqual([]);
  });

  it('without the bridge keeps its defaults', async () => {
    const { p } = await pagina({ viewport: { width: 1280, height: 44 } });
    await p.goto(`${LOCAL}/barra-do-app`);
    await pronta(p);
    await p.waitForSelector('tv-barra-tolvanesk');
    expect(await p.getAttribute('tv-barra-tolvanesk', 'data-plataforma')).toBe('web');
    expect(await p.$('[data-test=aviso-de-versao-nova]')).toBeNull();
    expect(await p.$('.tv-barra-token')).toBeNull();
  });

  const avisos = [
    // state, text of the notice (null: none)
    [{ versao: '26.12.1', fase: 'disponivel', atual: '26.11.2' }, 'Nova versão 26.12.1 — Atualizar'],
    [{ versao: '26.12.1', fase: 'falhou' }, 'Nova versão 26.12.1 — Atualizar'],
    [{ versao: '26.12.1', fase: 'baixando' }, 'Baixando a 26.12.1… 0%'],
    [{ versao: '26.12.1', fase: 'baixando', progresso: 140 }, 'Baixando a 26.12.1… 100%'],
    [{ versao: '26.12.1', fase: 'pronta' }, 'Reiniciar para a 26.12.1'],
    [{ versao: '26.12.1', fase: 'nenhuma' }, null],
    [{ versao: '   ', fase: 'disponivel' }, null],
    [{ versao: '26.12.1', fase: 'inventada' }, null],
  ];

  it('shows the update notice by phase and opens the news tab', async () => {
    const { p } = await barra({ respostas: { app_atualizacao: { versao: '26.12.1', fase: 'disponivel' } } });
    await p.waitForSelector('[data-test=aviso-de-versao-nova]');
    expect(await p.getAttribute('[data-test=aviso-de-versao-nova]', 'title')).toBe('O Tolvanesk 26.12.1 saiu: veja as novidades e atualize');
    await p.click('[data-test=aviso-de-versao-nova]');
    expect((await chamadasDe(p, 'app_sobre')).map((c) => c.argumentos)).toEqual([{ aba: 'novidades' }]);
    for (const [estado, texto] of avisos) {
      await atualizacao(p, estado);
      await p.waitForFunction(
        (t) => (document.querySelector('[data-test=aviso-de-versao-nova]')?.textContent.replace(/\s+/g, ' ').trim() ?? null) === t,
        texto,
      );
    }
    // A malformed event keeps the last state.
    await atualizacao(p, { versao: '26.12.1', fase: 'pronta' });
    await atualizacao(p, 'lixo');
    await p.waitForTimeout(50);
    expect(await p.textContent('[data-test=aviso-de-versao-nova]')).toContain('Reiniciar para a 26.12.1');
  });

  const tokens = [
    // a3_estado answer, data-token, text of the pill, title
    [CONECTADO, 'conectado', 'A3 conectado MARIA', 'Certificado A3 conectado: MARIA DA SILVA, válido até 31/08/2027. Clique para ver o que dá para fazer.'],
    [{ tipo: 'sem-driver', dispositivo: 'ProxKey' }, 'sem-driver', 'Token sem driver', 'Um token foi conectado, mas falta o programa do fabricante'],
    [{ tipo: 'nenhum' }, 'nenhum', 'Sem token', 'Nenhum token ou cartão A3 neste computador'],
    [{ tipo: 'desconhecido' }, null, null, null],
    [{ erro: 'falhou' }, null, null, null],
  ];

  it('shows the token pill from the token state', async () => {
    for (const [resposta, tipo, texto, titulo] of tokens) {
      const { p } = await barra({ respostas: { a3_estado: resposta } });
      await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'a3_estado'));
      if (tipo === null) {
        await p.waitForTimeout(100);
        expect(await p.$('.tv-barra-token'), JSON.stringify(resposta)).toBeNull();
      } else {
        await p.waitForSelector(`.tv-barra-token[data-token=${tipo}]`);
        expect((await p.textContent('.tv-barra-token')).replace(/\s+/g, ' ').trim()).toBe(texto);
        expect(await p.getAttribute('.tv-barra-token', 'title')).toBe(titulo);
      }
      await p.context().close();
    }
  });

  it('the token popup widens the bar through the shell first, and narrows it when closed', async () => {
    const { p } = await barra({ respostas: { a3_estado: CONECTADO } });
    await p.setViewportSize({ width: 1280, height: 600 });
    await p.click('.tv-barra-token');
    await p.waitForSelector('tv-janela-do-certificado [role=dialog]');
    expect(await p.textContent('[data-testid=jc-titular]')).toBe('MARIA DA SILVA');
    expect(await p.evaluate(() => document.documentElement.classList.contains('tv-barra-aberta'))).toBe(true);
    expect(await p.evaluate(() => getComputedStyle(document.documentElement).backgroundColor)).toBe('rgba(0, 0, 0, 0)');
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !document.querySelector('tv-janela-do-certificado'));
    expect((await chamadasDe(p, 'app_barra_aberta')).map((c) => c.argumentos)).toEqual([{ aberta: true }, { aberta: false }]);
    expect(await p.evaluate(() => document.documentElement.classList.contains('tv-barra-aberta'))).toBe(false);

    // "Ver o que espera a minha assinatura" closes and brings the panel forward.
    await p.click('.tv-barra-token');
    await p.click('[data-testid=jc-para-assinar]');
    await p.waitForFunction(() => !document.querySelector('tv-janela-do-certificado'));
    expect((await chamadasDe(p, 'app_trocar')).map((c) => c.argumentos)).toEqual([{ aba: 'assinaturas' }]);

    // When the shell cannot widen the bar the popup stays closed.
    await responder(p, 'app_barra_aberta', { erro: 'não' });
    await p.click('.tv-barra-token');
    await p.waitForTimeout(100);
    expect(await p.$('tv-janela-do-certificado')).toBeNull();
  });

  const larguras = [
    // width, help, shortcut hints, short labels, tab icons
    [1101, true, true, false, true],
    [760, false, false, false, true],
    [520, false, false, true, true],
    [380, false, false, true, false],
  ];

  it('fits the widths', async () => {
    for (const [largura, ajuda, teclas, curtos, icones] of larguras) {
      const { p } = await barra({ largura, respostas: { a3_estado: { tipo: 'nenhum' } } });
      await p.waitForSelector('.tv-barra-token');
      expect(await visivel(p, '.tv-barra-ajuda'), `${largura} help`).toBe(ajuda);
      expect(await visivel(p, '.tv-barra-tecla'), `${largura} keys`).toBe(teclas);
      expect(await visivel(p, '.tv-curto'), `${largura} short`).toBe(curtos);
      expect(await visivel(p, '.tv-longo'), `${largura} long`).toBe(!curtos);
      expect(await visivel(p, '.tv-barra-aba-icone'), `${largura} icons`).toBe(icones);
      expect(await visivel(p, '.tv-barra-token-nome'), `${largura} no-token label`).toBe(largura > 760);
      // Nothing spills out of the strip.
      expect(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      await p.context().close();
    }
  });

  it('on a Mac the hints read ⌘1 and ⌘2', async () => {
    const { p } = await barra({ antes: (pg) => pg.addInitScript(() => Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' })) });
    expect(await p.textContent(`${aba('editor')} .tv-barra-tecla`)).toBe('⌘1');
    expect(await p.textContent(`${aba('assinaturas')} .tv-barra-tecla`)).toBe('⌘2');
  });

  it('on the site: a fixed label, initials of the signed-in user, sign-in link otherwise', async () => {
    const nomes = [
      ['Ana', 'AN', 'Ana'],
      ['João Carlos da Silva', 'JS', 'João'],
      ['   ', '?', ''],
    ];
    for (const [nome, ini, primeiro] of nomes) {
      const sessao = { accessToken: token({ exp: Math.floor(Date.now() / 1000) + 3600 }), user: { id: 1, fullName: nome } };
      const { p } = await pagina({
        viewport: { width: 1280, height: 200 },
        antes: (pg) => pg.addInitScript((s) => localStorage.setItem('tolvanesk.sessao', s), JSON.stringify(sessao)),
      });
      await p.goto(`${LOCAL}/barra-do-app`);
      await pronta(p);
      await p.waitForSelector('[data-testid=barra-iniciais]');
      expect(await p.textContent('[data-testid=barra-iniciais]')).toBe(ini);
      expect((await p.textContent('.tv-barra-primeiro')).trim()).toBe(primeiro);
      expect(await p.$('.tv-barra-aba')).toBeNull();
      expect(await p.textContent('[data-testid=barra-rotulo]')).toContain('Assinaturas');
      await p.context().close();
    }
    const { p } = await pagina({ viewport: { width: 1280, height: 200 } });
    await p.goto(`${SITE}/barra-do-app`);
    await pronta(p);
    await p.waitForSelector('.tv-barra-entrar');
    expect(await visivel(p, '[data-testid=barra-baixar-app]')).toBe(true);
  });

  it('writes a picture of the bar, 1280 × 44', async () => {
    const { p } = await barra({ respostas: { a3_estado: CONECTADO, app_atualizacao: { versao: '26.12.1', fase: 'disponivel' }, app_estado: { aba: 'editor', documento: 'contrato.pdf', enviado: false } } });
    await p.waitForSelector('.tv-barra-token');
    await p.waitForSelector('[data-test=aviso-de-versao-nova]');
    mkdirSync(CAPTURAS, { recursive: true });
    const caminho = join(CAPTURAS, 'barra-do-app.png');
    await p.screenshot({ path: caminho });
    const png = readFileSync(caminho);
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([1280, 44]);
  });
});
