// Prints why a case failed the moment it fails, ahead of the file's summary
// at the end of the run: a log cut down to its first lines still says why.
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
}
