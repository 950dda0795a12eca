// Runs the browser files (one part of them with --shard=K/N), and runs once
// more, on its own, each file that failed. These files drive a browser, the
// engine worker and a stand-in shell beside the other tests of the suite; on
// a machine loaded past its processors a wait of theirs has run out where it
// never does otherwise, and a case that fails leaves the page in a state the
// file's later cases trip over. A file that fails twice fails the run; one
// that passes the second time is named in the log with its first failures
// (printed as they happened, above). A run that failed without naming a file
// (the configuration, an error no file owned) is not run again.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';

const vitest = join(process.cwd(), 'node_modules', '.bin', 'vitest');
const base = ['run', '--config', 'navegador/vitest.config.mjs'];
const pasta = mkdtempSync(join(tmpdir(), 'tolvanesk-navegador-'));

function rodar(argumentos, nome) {
  const relato = join(pasta, nome);
  const r = spawnSync(vitest, [...base, ...argumentos], { stdio: 'inherit', env: { ...process.env, TOLVANESK_FALHAS_EM: relato } });
  let visto = null;
  try {
    visto = JSON.parse(readFileSync(relato, 'utf8'));
  } catch {
    visto = null;
  }
  return { codigo: r.status ?? 1, visto };
}

let codigo;
try {
  const primeira = rodar(process.argv.slice(2), 'primeira.json');
  codigo = primeira.codigo;
  const falharam = primeira.visto?.falharam ?? [];
  if (codigo !== 0 && primeira.visto && primeira.visto.errosSoltos === 0 && falharam.length > 0) {
    const nomes = falharam.map((f) => relative(process.cwd(), f));
    process.stdout.write(`\nnavegador: ${nomes.length} file(s) failed; running each once more on its own: ${nomes.join(', ')}\n`);
    codigo = 0;
    for (const [i, f] of falharam.entries()) {
      const outra = rodar([f], `outra-${i}.json`);
      const ok = outra.codigo === 0;
      process.stdout.write(`navegador: ${nomes[i]} ${ok ? 'passed on its second run (its first failures are above)' : 'failed again'}\n`);
      if (!ok) codigo = outra.codigo;
    }
  }
} finally {
  rmSync(pasta, { recursive: true, force: true });
}
process.exit(codigo);
