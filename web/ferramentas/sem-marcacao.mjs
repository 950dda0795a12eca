// Text is never markup in the front end: none of the ways to turn a string
// into HTML or to switch off the template sanitiser appears in src/.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const RAIZ = new URL('../src/', import.meta.url).pathname;
const PROIBIDOS = [/\binnerHTML\b/, /\bouterHTML\b/, /\binsertAdjacentHTML\b/, /\bdocument\s*\.\s*write(ln)?\b/, /\bbypassSecurityTrust\w*/];

function* arquivos(pasta) {
  for (const nome of readdirSync(pasta)) {
    const c = join(pasta, nome);
    if (statSync(c).isDirectory()) yield* arquivos(c);
    else if (/\.(ts|html|js|mjs)$/.test(nome)) yield c;
  }
}

const achados = [];
for (const arquivo of arquivos(RAIZ)) {
  readFileSync(arquivo, 'utf8')
    .split('\n')
    .forEach((linha, i) => {
      for (const r of PROIBIDOS) if (r.test(linha)) achados.push(`${relative(RAIZ, arquivo)}:${i + 1}: ${r.source}`);
    });
}
if (achados.length) {
  console.error('markup sinks in src/:\n' + achados.join('\n'));
  process.exit(1);
}
