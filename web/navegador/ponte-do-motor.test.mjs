// The test bridge's word for a worker run that failed: a refusal as the
// worker words it, and any other end with how it ended and what the worker
// wrote to stderr, never an empty error.
import { spawnSync } from 'node:child_process';

import { describe, expect, it } from 'vitest';

import { falhaDoMotor } from './motor-vivo.mjs';

const rodar = (script) => spawnSync('/bin/sh', ['-c', script], { encoding: 'utf8' });

describe('the test bridge names how the worker failed', () => {
  it.each([
    ['a refusal, its last line', rodar('echo "lendo" >&2; echo "nao-permitido: as permissões do PDF" >&2; exit 2'), /^nao-permitido: as permissões do PDF$/],
    ['an exit without a word', rodar('exit 3'), /^motor-falhou: the worker exited with status 3, with nothing on stderr$/],
    ['a refusal status without a word', rodar('exit 2'), /^motor-falhou: the worker exited with status 2, with nothing on stderr$/],
    ['a crash, all of its stderr', rodar('echo "==1==ERROR: AddressSanitizer: heap-use-after-free" >&2; echo "    #0 0x1 in f" >&2; exit 1'), /^motor-falhou: the worker exited with status 1, its stderr:\n==1==ERROR: AddressSanitizer: heap-use-after-free\n {4}#0 0x1 in f$/],
    ['a signal', rodar('kill -SEGV $$'), /^motor-falhou: the worker was killed by SIGSEGV, with nothing on stderr$/],
    ['a program that does not start', spawnSync('/nao/existe/tolvanesk-motor', [], { encoding: 'utf8' }), /^motor-falhou: the worker did not run \(.*ENOENT.*\), with nothing on stderr$/],
  ])('%s', (_, r, esperado) => {
    expect(falhaDoMotor(r)).toMatch(esperado);
  });
});
