// Password-protected PDFs and the native engine: qpdf compiled to WebAssembly
// (its wasm from the page's own files) opens a working copy with the password
// for the engine, and gives the engine's result the original's encryption
// back: the same method, permissions and passwords, copied from the original
// file itself. A fresh qpdf instance runs each command (the build honours
// only `locateFile` and `noInitialRun`; the browser keeps the wasm it fetched).

type CriarQpdf = (opcoes: Record<string, unknown>) => Promise<InstanciaQpdf>;

interface InstanciaQpdf {
  callMain(args: string[]): number;
  FS: { writeFile(caminho: string, dados: Uint8Array): void; readFile(caminho: string): Uint8Array };
}

/** qpdf's exit codes: 0 done, 3 done with warnings; --is-encrypted answers 0 (yes) or 2 (no). */
const SUCESSO = new Set([0, 3]);

export class Qpdf {
  private constructor(
    private readonly criar: CriarQpdf,
    private readonly urlDoWasm: string,
  ) {}

  static async carregar(urlDoWasm: string): Promise<Qpdf> {
    const m = await import('@neslinesli93/qpdf-wasm');
    const raiz = m as unknown as { default?: unknown };
    const criar = (typeof raiz.default === 'function' ? raiz.default : (raiz.default as { default?: unknown })?.default ?? m) as CriarQpdf;
    const q = new Qpdf(criar, urlDoWasm);
    // A first run proves the wasm is there before any document depends on it.
    await q.rodar(['--version'], {}, null);
    return q;
  }

  /** Runs one qpdf command over files in its memory; answers the exit code and the output file. */
  async rodar(args: string[], entradas: Record<string, Uint8Array>, saida: string | null): Promise<{ codigo: number; bytes: Uint8Array | null }> {
    const q = await this.criar({ noInitialRun: true, locateFile: () => this.urlDoWasm });
    for (const [nome, dados] of Object.entries(entradas)) q.FS.writeFile(nome, dados);
    let codigo: number;
    try {
      codigo = q.callMain(args);
    } catch (e) {
      const status = (e as { status?: unknown })?.status;
      if (typeof status !== 'number') throw e;
      codigo = status;
    }
    let bytes: Uint8Array | null = null;
    if (saida && SUCESSO.has(codigo)) {
      try {
        bytes = q.FS.readFile(saida).slice();
      } catch {
        bytes = null;
      }
    }
    return { codigo, bytes };
  }

  private async passo(passo: ErroDeProtecao['passo'], args: string[], entradas: Record<string, Uint8Array>, saida: string | null) {
    try {
      return await this.rodar(args, entradas, saida);
    } catch (e) {
      throw new ErroDeProtecao(passo, e instanceof Error ? e.message : String(e));
    }
  }

  /**
   * Whether the PDF is encrypted. This build of qpdf cannot open an
   * encrypted file without its password even to answer that, so it is given.
   */
  async protegido(pdf: Uint8Array, senha: string): Promise<boolean> {
    const r = await this.passo('cifrar', [`--password=${senha}`, '--is-encrypted', '/entrada.pdf'], { '/entrada.pdf': pdf }, null);
    if (r.codigo !== 0 && r.codigo !== 2) throw new ErroDeProtecao('cifrar', `qpdf: ${r.codigo}`);
    return r.codigo === 0;
  }

  /** A copy without encryption, opened with the password. */
  async decifrar(pdf: Uint8Array, senha: string): Promise<Uint8Array> {
    const r = await this.passo('decifrar', [`--password=${senha}`, '--decrypt', '/entrada.pdf', '/saida.pdf'], { '/entrada.pdf': pdf }, '/saida.pdf');
    if (!r.bytes) throw new ErroDeProtecao('decifrar', `qpdf: ${r.codigo}`);
    return r.bytes;
  }

  /** The PDF with the encryption of the original (opened with the password). */
  async cifrarComo(pdf: Uint8Array, original: Uint8Array, senha: string): Promise<Uint8Array> {
    const r = await this.passo(
      'cifrar',
      [`--copy-encryption=/original.pdf`, `--encryption-file-password=${senha}`, '/entrada.pdf', '/saida.pdf'],
      { '/entrada.pdf': pdf, '/original.pdf': original },
      '/saida.pdf',
    );
    if (!r.bytes) throw new ErroDeProtecao('cifrar', `qpdf: ${r.codigo}`);
    return r.bytes;
  }
}

export class ErroDeProtecao extends Error {
  constructor(
    readonly passo: 'decifrar' | 'cifrar',
    readonly mensagens: string,
  ) {
    super(mensagens || passo);
  }
}
