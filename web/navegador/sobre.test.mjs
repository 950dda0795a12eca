// The about dialog and its update card in the editor page, against a fake
// shell: phases, unsaved changes, install kinds, notes by language, tabs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';
import { chamadasDe, ponteViva, responderBytes } from './ponte-viva.mjs';

const motivo = exigir();
// A one-page PDF for the reader, enough to mark changes as unsaved.
const PEQUENO = Buffer.from('%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj 3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');

async function editor({ estado, locale = 'pt-BR', respostas = {} } = {}) {
  const { p, erros } = await pagina({ locale, viewport: { width: 1000, height: 800 } });
  await ponteViva(p, { app_atualizacao: estado ?? null, app_versao: ' 2.4.0 ', ...respostas });
  await p.goto(`${LOCAL}/editor?origem=desktop`);
  await pronta(p);
  return { p, erros };
}

const abrirSobre = (p, aba) => p.evaluate((a) => window.dispatchEvent(new CustomEvent('tolvanesk:sobre', { detail: a })), aba);
const atualizacao = (p, d) => p.evaluate((x) => window.dispatchEvent(new CustomEvent('tolvanesk:atualizacao', { detail: x })), d);
const texto = (p, sel) => p.evaluate((s) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null, sel);
const selecionada = (p, aba) => p.waitForFunction((a) => document.getElementById(`sobre-aba-${a}`)?.getAttribute('aria-selected') === 'true' && document.querySelector('[role=tabpanel]')?.dataset.aba === a, aba);
const BASE = { atual: '26.11.2', versao: '26.12.1', automatica: true, formato: 'appimage' };

describe.skipIf(motivo)('the update card', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('follows the phases, the first answer and later events', async () => {
    const { p, erros } = await editor({ estado: { ...BASE, fase: 'disponivel', notas: { 'pt-BR': 'linha 1\nlinha <b>2</b>' } } });
    await abrirSobre(p, 'novidades');
    await p.waitForSelector('[data-testid=cartao-de-atualizacao]');
    expect(await texto(p, '[data-testid=cartao-de-atualizacao] h3')).toBe('Versão 26.12.1 disponível');
    expect(await p.textContent('[data-testid=atualizacao-notas]')).toBe('linha 1\nlinha <b>2</b>');
    expect(await p.$eval('[data-testid=atualizacao-notas]', (e) => getComputedStyle(e).whiteSpace)).toBe('pre-line');
    expect(await p.$('[data-testid=atualizacao-notas] b')).toBeNull();
    // The dialog opened on the news tab moves the focus to the card's action.
    await p.waitForFunction(() => document.activeElement?.dataset.testid === 'atualizacao-primario');
    await p.click('[data-testid=atualizacao-primario]');
    expect(await chamadasDe(p, 'app_atualizar')).toHaveLength(1);

    const fases = [
      [{ fase: 'baixando', progresso: 140 }, '[data-testid=atualizacao-progresso]', 'Baixando e conferindo… 100%'],
      [{ fase: 'baixando' }, '[data-testid=atualizacao-progresso]', 'Baixando e conferindo… 0%'],
      [{ fase: 'falhou' }, '[data-testid=atualizacao-falhou]', 'Não deu para atualizar agora. Tente de novo ou baixe a versão nova na página de download.'],
      [{ fase: 'pronta' }, '[data-testid=atualizacao-primario]', 'Reiniciar agora'],
    ];
    for (const [mudanca, seletor, esperado] of fases) {
      await atualizacao(p, { ...BASE, ...mudanca });
      await p.waitForFunction(([s, t]) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() === t, [seletor, esperado]);
    }
    expect(await p.$eval('progress', (e) => e.value).catch(() => null)).toBeNull();
    // A phase that becomes "pronta" takes the focus to the restart button.
    await p.waitForFunction(() => document.activeElement?.dataset.testid === 'atualizacao-primario');
    await atualizacao(p, { ...BASE, fase: 'falhou' });
    await p.waitForSelector('[data-testid=atualizacao-pagina]');
    expect(await texto(p, '[data-testid=atualizacao-primario]')).toBe('Tentar de novo');
    await p.click('[data-testid=atualizacao-pagina]');
    expect(await chamadasDe(p, 'app_pagina_de_download')).toHaveLength(1);
    for (const oculto of [{ ...BASE, fase: 'nenhuma' }, { ...BASE, versao: '  ', fase: 'disponivel' }]) {
      await atualizacao(p, oculto);
      await p.waitForFunction(() => !document.querySelector('[data-testid=cartao-de-atualizacao]'));
      await atualizacao(p, { ...BASE, fase: 'disponivel' });
      await p.waitForSelector('[data-testid=cartao-de-atualizacao]');
    }
    expect(erros).toEqual([]);
  });

  it('a failed restart shows the failure only outside "pronta"', async () => {
    const { p } = await editor({ estado: { ...BASE, fase: 'pronta' }, respostas: { app_reiniciar: { erro: 'Nada para reiniciar' } } });
    await abrirSobre(p, 'novidades');
    await p.click('[data-testid=atualizacao-primario]');
    await p.waitForTimeout(100);
    expect(await p.$('[data-testid=atualizacao-falhou]')).toBeNull();
    await atualizacao(p, { ...BASE, fase: 'disponivel' });
    await p.waitForSelector('[data-testid=atualizacao-falhou]');
    expect(await texto(p, '[data-testid=atualizacao-primario]')).toBe('Atualizar agora');
  });

  const pacotes = [
    ['deb', 'sudo apt install ./Tolvanesk-Linux.deb'],
    ['rpm', 'sudo dnf install ./Tolvanesk-Linux.rpm'],
    ['arch', 'sudo pacman -U ./Tolvanesk-Linux-Arch.pkg.tar.zst'],
    ['snap', null],
  ];
  it('without self-update shows the install command of the package kind, else the manual text', async () => {
    const { p } = await editor({ estado: { ...BASE, automatica: false, fase: 'disponivel' } });
    await abrirSobre(p, 'novidades');
    await p.waitForSelector('[data-testid=atualizacao-manual]');
    for (const [formato, comando] of pacotes) {
      await atualizacao(p, { ...BASE, automatica: false, fase: 'disponivel', formato });
      if (comando) await p.waitForFunction((c) => document.querySelector('[data-testid=atualizacao-comando]')?.textContent === c, comando);
      else await p.waitForSelector('[data-testid=atualizacao-manual]');
    }
    expect(await texto(p, '[data-testid=atualizacao-manual]')).toBe('Baixe a versão nova na página de download e instale por cima desta.');
  });

  const notas = [
    // notes, language, shown
    [{ 'pt-BR': 'só português' }, 'en-US', 'só português'],
    [{ 'es-MX': 'sólo español' }, 'es-MX', 'sólo español'],
    [{ 'es-MX': 'sólo español' }, 'pt-BR', null],
    [{ 'es-MX': 'sólo español' }, 'en-US', null],
  ];
  it('shows the notes of the language, else the Portuguese ones', async () => {
    for (const [n, locale, esperado] of notas) {
      const { p } = await editor({ locale, estado: { ...BASE, fase: 'disponivel', notas: n } });
      await abrirSobre(p, 'novidades');
      await p.waitForSelector('[data-testid=cartao-de-atualizacao]');
      expect(await texto(p, '[data-testid=atualizacao-notas]'), `${locale} ${JSON.stringify(n)}`).toBe(esperado);
      await p.context().close();
    }
  });

  it('unsaved changes: "windows" blocks the update, the others block only the restart', async () => {
    const { p } = await editor({ estado: { ...BASE, fase: 'disponivel', formato: 'windows' }, respostas: { leitor_pendente: { id: 'k', nome: 'a.pdf' } } });
    await responderBytes(p, 'leitor_ler', PEQUENO);
    await responderBytes(p, 'motor_executar', Buffer.concat([Buffer.from([2, 0, 0, 0]), Buffer.from('{}'), PEQUENO]));
    await p.evaluate(() => {
      history.pushState({}, '', '/leitor');
      window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    });
    await p.waitForSelector('[data-testid=leitor-inverter]');
    await p.click('[data-testid=leitor-inverter]');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await abrirSobre(p, 'novidades');
    await p.waitForSelector('[data-testid=atualizacao-nao-salvo]');
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(true);
    await atualizacao(p, { ...BASE, fase: 'disponivel', formato: 'deb' });
    await p.waitForFunction(() => !document.querySelector('[data-testid=atualizacao-nao-salvo]'));
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(false);
    await atualizacao(p, { ...BASE, fase: 'pronta', formato: 'deb' });
    await p.waitForSelector('[data-testid=atualizacao-nao-salvo]');
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(true);
  });

  it('an edit still being made holds the restart back as unsaved changes do: the restart would drop it', async () => {
    const { p } = await editor({ estado: { ...BASE, fase: 'pronta', formato: 'deb' }, respostas: { leitor_pendente: { id: 'k', nome: 'a.pdf' } } });
    await responderBytes(p, 'leitor_ler', PEQUENO);
    await p.evaluate((b64) => {
      const resposta = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      // The engine's answer waits until the test lets it go.
      window.__funcoes.motor_executar = () => new Promise((ok) => (window.__soltar = () => ok(resposta.slice().buffer)));
    }, Buffer.concat([Buffer.from([2, 0, 0, 0]), Buffer.from('{}'), PEQUENO]).toString('base64'));
    await p.evaluate(() => {
      history.pushState({}, '', '/leitor');
      window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    });
    await p.waitForSelector('[data-testid=leitor-inverter]');
    await abrirSobre(p, 'novidades');
    await p.waitForSelector('[data-testid=atualizacao-primario]');
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(false);
    await p.evaluate(() => document.querySelector('[data-testid=leitor-inverter]').click());
    await p.waitForFunction(() => typeof window.__soltar === 'function');
    await p.waitForSelector('[data-testid=atualizacao-nao-salvo]');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(true);
    await p.evaluate(() => window.__soltar());
    // Landed, the edit is an unsaved change: the restart stays held back.
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    expect(await p.isDisabled('[data-testid=atualizacao-primario]')).toBe(true);
  });
});

describe.skipIf(motivo)('the about dialog', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('in the program: its version in the facts and the summary; tabs move with the arrows', async () => {
    const { p } = await editor();
    await abrirSobre(p, 'sobre');
    await p.waitForSelector('dialog.tv-sobre[open]');
    await p.waitForFunction(() => document.querySelector('[data-testid=sobre-onde-roda]')?.textContent.trim() === 'App de computador 2.4.0');
    expect(await texto(p, '[data-testid=sobre-versao]')).toMatch(/^Versão \d\d\.\d\d\.\d\d · \d{1,2} de \p{L}+ de \d{4}$/u);
    await p.focus('#sobre-aba-sobre');
    await p.keyboard.press('ArrowLeft');
    await selecionada(p, 'suporte');
    await p.waitForFunction(() => document.activeElement?.id === 'sobre-aba-suporte');
    expect(await texto(p, '[data-testid=sobre-resumo]')).toMatch(/^Tolvanesk \d\d\.\d\d\.\d\d · build [0-9a-f]+ · app de computador 2\.4\.0$/);
    await p.keyboard.press('ArrowRight');
    await selecionada(p, 'sobre');
    await p.keyboard.press('End');
    await selecionada(p, 'suporte');
    await p.keyboard.press('Home');
    await selecionada(p, 'sobre');
    expect(await p.$$eval('[role=tab][tabindex="0"]', (l) => l.length)).toBe(1);
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !document.querySelector('dialog.tv-sobre'));
  });

  it('in a browser: no card, no program version, summary ends with the browser', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 800 } });
    await p.goto(`${SITE}/editor`);
    await pronta(p);
    await p.click('tv-botao-sobre button');
    await p.waitForSelector('dialog.tv-sobre[open]');
    expect(await texto(p, '[data-testid=sobre-onde-roda]')).toBe('Navegador');
    await p.click('#sobre-aba-novidades');
    await selecionada(p, 'novidades');
    expect(await p.$('tv-cartao-de-atualizacao')).toBeNull();
    expect(await p.$$eval('.tv-sobre-nota h4', (l) => l.map((x) => x.textContent))).toEqual(['Entrar pelo navegador', 'Linux em qualquer sistema']);
    await p.click('#sobre-aba-suporte');
    await selecionada(p, 'suporte');
    expect(await texto(p, '[data-testid=sobre-resumo]')).toMatch(/ · navegador$/);
  });

  it('keeps its tab row in place on every tab: clicks at the first places land on each tab', async () => {
    const { p } = await editor();
    await abrirSobre(p, 'sobre');
    await p.waitForSelector('dialog.tv-sobre[open]');
    const lugares = () => p.$$eval('[role=tab]', (l) => l.map((b) => { const r = b.getBoundingClientRect(); return [b.id, Math.round(r.x), Math.round(r.y), Math.round(r.width)]; }));
    const primeiros = await lugares();
    expect(primeiros.map((l) => l[0])).toEqual(['sobre-aba-sobre', 'sobre-aba-novidades', 'sobre-aba-licenca', 'sobre-aba-suporte']);
    const fila = () => p.$eval('[role=tablist]', (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y)]; });
    const primeiraFila = await fila();
    for (const [id, x, y, largura] of [...primeiros.slice(1), primeiros[0]]) {
      await p.mouse.click(x + largura / 2, y + 8);
      await selecionada(p, id.replace('sobre-aba-', ''));
      expect(await fila(), id).toEqual(primeiraFila);
      // The selected tab's bolder label may move its neighbours by a pixel, never off the pointer.
      for (const [[, x1, y1], [, x0, y0]] of (await lugares()).map((l, i) => [l, primeiros[i]])) {
        expect(y1, id).toBe(y0);
        expect(Math.abs(x1 - x0), id).toBeLessThanOrEqual(2);
      }
    }
  });
});
