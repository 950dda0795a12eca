// Prints why a case failed the moment it fails, ahead of the file's summary
// at the end of the run: a log cut down to its first lines still says why.
// With TOLVANESK_FALHAS_EM set, it also writes there, at the end of the run,
// which files failed and how many errors no file owned (see correr.mjs).
import { writeFileSync } from 'node:fs';

export default class FalhasNaHora {
  onTestCaseResult(caso) {
    const r = caso.result();
    if (r.state !== 'failed') return;
    const linhas = [`failed: ${caso.fullName}`];
    for (const e of r.errors ?? []) {
      linhas.push(`  ${String(e.message ?? e).split('\n').slice(0, 6).join('\n  ')}`);
      const onde = String(e.stack ?? '').split('\n').filter((l) => l.includes('.test.mjs') || l.includes('navegador/'));
      for (const l of onde.slice(0, 3)) linhas.push(`    ${l.trim()}`);
    }
    process.stdout.write(`${linhas.join('\n')}\n`);
  }

  onTestRunEnd(modulos, errosSoltos) {
    const destino = process.env.TOLVANESK_FALHAS_EM;
    if (!destino) return;
    const falharam = modulos.filter((m) => m.state() === 'failed').map((m) => m.moduleId);
    writeFileSync(destino, JSON.stringify({ falharam, errosSoltos: errosSoltos.length }));
  }
}
