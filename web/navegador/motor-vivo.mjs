// The editor page over the real engine worker: a fake shell whose
// motor_executar runs the worker's command line form on the request the page
// sends and whose motor_exportar runs its export and answers as the shell
// does (the name, with the worker's report when the file left content out), one page for a whole file
// of tests, and the steps those tests take on it (open, run a tool's action,
// save, undo).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';

import { expect } from 'vitest';

import { LOCAL, encerrar, iniciar, pagina, pronta } from './ambiente.mjs';
import { chamadasDe, ponteViva, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';

/** The worker beside the policy tool of the build, unless named. */
export const MOTOR = process.env.TOLVANESK_MOTOR ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'tolvanesk-motor');
/** The worker's test program beside it, which can fail a ZIP entry of an export on purpose. */
export const MOTOR_DE_TESTE = join(dirname(MOTOR), 'tolvanesk-motor-teste');

// Running the worker on a loaded machine, under the sanitizers, takes its time.
export const ESPERA = { timeout: 60000 };

/** How the worker refuses a request: this exit status, and "codigo: texto" as its last line on stderr. */
const RECUSOU = 2;

/**
 * A run of the worker that failed (spawnSync's result), as the page gets it:
 * a refusal as the worker words it; any other end (a crash, a signal, an exit
 * without a word, a program that did not start) with how it ended and all it
 * wrote to stderr, so that a test that fails on it says why.
 */
export function falhaDoMotor(r) {
  const erro = (r.stderr ?? '').toString().trim();
  const ultima = erro.split('\n').at(-1);
  if (r.status === RECUSOU && ultima) return ultima;
  const fim = r.error ? `did not run (${r.error.message})` : r.signal ? `was killed by ${r.signal}` : `exited with status ${r.status}`;
  return `motor-falhou: the worker ${fim}, ${erro ? `its stderr:\n${erro}` : 'with nothing on stderr'}`;
}

/**
 * The shell's motor_executar and motor_exportar in the test process: the
 * request's parts as files, the worker's command line form on them, its
 * report and PDF framed as the shell frames them, its refusal as the shell's
 * "codigo: texto".
 */
function ponteDoMotor(pasta) {
  let n = 0;
  // The ZIP entry the next exports fail on, through the worker's test program.
  let entradaQueFalha = null;
  // Whether the next runs die of a memory fault, through the worker's test program, as a crash in the engine would.
  let quebrado = false;
  const executar = (b64, cabecalhos) => {
    const corpo = Buffer.from(b64, 'base64');
    const tamanhos = cabecalhos['x-tolvanesk-tamanhos'].split(',').map(Number);
    const opcoes = corpo.subarray(0, tamanhos[0]).toString('utf8');
    const arquivos = [];
    let pos = tamanhos[0];
    for (const t of tamanhos.slice(1)) {
      const f = join(pasta, `entrada-${++n}`);
      writeFileSync(f, corpo.subarray(pos, pos + t));
      arquivos.push(f);
      pos += t;
    }
    const saida = join(pasta, `saida-${++n}.pdf`);
    const [programa, env] = quebrado ? [MOTOR_DE_TESTE, { ...process.env, TOLVANESK_MOTOR_QUEBRAR: '1' }] : [MOTOR, process.env];
    const r = spawnSync(programa, ['run', cabecalhos['x-tolvanesk-operacao'], '--opcoes', opcoes, '--saida', saida, ...arquivos], { encoding: 'utf8', maxBuffer: 1 << 26, env });
    if (r.status !== 0) return { erro: falhaDoMotor(r) };
    const relatorio = Buffer.from(r.stdout.trim());
    const tamanho = Buffer.alloc(4);
    tamanho.writeUInt32LE(relatorio.length);
    const pdf = existsSync(saida) ? readFileSync(saida) : Buffer.alloc(0);
    return { b64: Buffer.concat([tamanho, relatorio, pdf]).toString('base64') };
  };
  const exportar = (b64, cabecalhos) => {
    const entrada = join(pasta, `exportar-${++n}.pdf`);
    writeFileSync(entrada, Buffer.from(b64, 'base64'));
    const formato = cabecalhos['x-tolvanesk-formato'];
    const saida = join(pasta, `exportado-${n}.${formato}`);
    const programa = entradaQueFalha ? MOTOR_DE_TESTE : MOTOR;
    const env = entradaQueFalha ? { ...process.env, TOLVANESK_MOTOR_FALHAR_ENTRADA: entradaQueFalha } : process.env;
    const r = spawnSync(programa, ['exportar', formato, '--nome', decodeURIComponent(cabecalhos['x-tolvanesk-nome']), '--saida', saida, entrada], { encoding: 'utf8', env });
    if (r.status !== 0) return { erro: falhaDoMotor(r) };
    // The worker's report follows the saved path on a line of its own when the file left content out.
    const [, linha] = r.stdout.trim().split('\n');
    let relatorio = null;
    try {
      relatorio = linha ? JSON.parse(linha) : null;
    } catch {
      relatorio = null;
    }
    return { nome: basename(saida), relatorio };
  };
  const falharEntrada = (nome) => {
    entradaQueFalha = nome;
  };
  const quebrar = (sim) => {
    quebrado = sim;
  };
  return { executar, exportar, falharEntrada, quebrar };
}

// The page side of the bridge: bytes go out and come back as base64.
const ligarOMotor = (alvo) =>
  alvo.evaluate(() => {
    const b64 = (u) => {
      let s = '';
      for (let i = 0; i < u.length; i += 0x8000) s += String.fromCharCode(...u.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0)).buffer;
    window.__funcoes.motor_executar = async (corpo, opcoes) => {
      window.__pedidosAoMotor = (window.__pedidosAoMotor ?? 0) + 1;
      // A test may hold the answer back until it lets it go.
      if (window.__segurar) await window.__segurar;
      const r = await window.__motorReal(b64(new Uint8Array(corpo)), opcoes.headers);
      window.__respostasDoMotor = (window.__respostasDoMotor ?? 0) + 1;
      if (r.erro) throw r.erro;
      return bytes(r.b64);
    };
    // As the shell answers: the saved name alone for a whole file, else the
    // worker's report (the incomplete pages and their notes) with the name.
    window.__funcoes.motor_exportar = async (corpo, opcoes) => {
      const r = await window.__exportarReal(b64(new Uint8Array(corpo)), opcoes.headers);
      if (r.erro) throw r.erro;
      const relatorio = r.relatorio;
      const comRelatorio = relatorio !== null && typeof relatorio === 'object' && !Array.isArray(relatorio) && Object.keys(relatorio).length > 0;
      return comRelatorio ? { ...relatorio, nome: r.nome } : r.nome;
    };
  });

/** Starts the browser and opens `arquivo` in the editor page, its engine the worker; `respostas` adds answers of the shell; `locale`, the browser's language. */
export async function editorComMotor(arquivo, nomeInicial, respostas = {}, { locale } = {}) {
  const pasta = mkdtempSync(join(tmpdir(), 'tolvanesk-ferramentas-'));
  await iniciar();
  const { p, erros } = await pagina({ viewport: { width: 1300, height: 900 }, locale });
  const motor = ponteDoMotor(pasta);
  await p.exposeFunction('__motorReal', motor.executar);
  await p.exposeFunction('__exportarReal', motor.exportar);
  await ponteViva(p, { leitor_pendente: { id: nomeInicial, nome: nomeInicial }, app_documento: null, leitor_salvar: null, ...respostas });
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  await responderBytes(p, 'leitor_ler', readFileSync(arquivo));
  await ligarOMotor(p);
  await p.evaluate(() => {
    history.pushState({}, '', '/leitor?origem=desktop');
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  });
  await p.waitForFunction((n) => document.querySelector('[data-testid=leitor-nome]')?.textContent === n, nomeInicial, ESPERA);
  await p.waitForSelector('[data-testid=ferramenta-inverter]', ESPERA);

  const mensagem = () => p.textContent('[data-testid=leitor-mensagem]').catch(() => null);
  const nome = () => p.textContent('[data-testid=leitor-nome]').catch(() => null);
  // The page counts the commands that ended; a click's command is done when the count moves past it.
  const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
  async function clicarEEsperar(seletor) {
    const antes = await feitos();
    await p.click(seletor);
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > n, antes, ESPERA);
  }

  /** The bytes the page saves now, written to a file of the test. */
  let salvos = 0;
  async function salvar() {
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    // The save is done when its command ends, a moment after the shell got the bytes:
    // the next click must not take that end for its own.
    await clicarEEsperar('[data-testid=leitor-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(antes + 1);
    const f = join(pasta, `salvo-${++salvos}.pdf`);
    writeFileSync(f, await ultimoCorpo(p));
    return f;
  }

  async function ferramenta(id) {
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    await p.click(`[data-testid=ferramenta-${id}]`);
  }

  /** Runs an action of the open tool and waits for its words. */
  async function agir(operacao) {
    await clicarEEsperar(`[data-testid=acao-${operacao}]`);
    return mensagem();
  }

  /** Undoes one step; the bytes saved then are the file's. Answers what the page said of the undo. */
  async function desfazerAte(arquivo) {
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    const dito = await mensagem();
    expect(readFileSync(await salvar()).equals(readFileSync(arquivo))).toBe(true);
    return dito;
  }

  /** A new document's first save, through Save As under `nomeDoNovo`, written to a file of the test. */
  async function salvarComo(nomeDoNovo) {
    const antes = (await chamadasDe(p, 'leitor_salvar_como')).length;
    await responder(p, 'leitor_salvar_como', { id: nomeDoNovo, nome: nomeDoNovo });
    await p.click('[data-testid=leitor-salvar-como]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar_como')).length, ESPERA).toBe(antes + 1);
    const f = join(pasta, nomeDoNovo);
    writeFileSync(f, await ultimoCorpo(p));
    return f;
  }

  /** The files of the last folder save, written to files of the test with the names the page gave them. */
  async function salvosNaPasta() {
    const chamada = (await chamadasDe(p, 'leitor_salvar_na_pasta')).at(-1);
    const corpo = await ultimoCorpo(p);
    const tamanhos = chamada.cabecalhos['x-tolvanesk-tamanhos'].split(',').map(Number);
    const nomes = chamada.cabecalhos['x-tolvanesk-nomes'].split('/').map(decodeURIComponent);
    expect(nomes).toHaveLength(tamanhos.length);
    expect(tamanhos.reduce((a, b) => a + b)).toBe(corpo.length);
    let pos = 0;
    return tamanhos.map((t, i) => {
      const caminho = join(pasta, `parte-${i}-${nomes[i]}`);
      writeFileSync(caminho, corpo.subarray(pos, (pos += t)));
      return { caminho, nome: nomes[i] };
    });
  }

  /** Opens another document as the shell hands one over. */
  async function abrir(caminho, nomeDoArquivo) {
    await responder(p, 'leitor_pendente', { id: nomeDoArquivo, nome: nomeDoArquivo });
    await responderBytes(p, 'leitor_ler', readFileSync(caminho));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await expect.poll(nome, ESPERA).toBe(nomeDoArquivo);
    await p.waitForSelector('[data-testid=ferramenta-inverter], [data-testid=ferramenta-voltar]', ESPERA);
  }

  async function fechar() {
    await encerrar();
    rmSync(pasta, { recursive: true, force: true });
  }

  return { p, erros, pasta, mensagem, nome, clicarEEsperar, salvar, salvarComo, salvosNaPasta, ferramenta, agir, desfazerAte, abrir, fechar, falharEntrada: motor.falharEntrada, quebrar: motor.quebrar };
}
