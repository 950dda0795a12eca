// The document's one history: what the person did, in order, for undo and
// redo. Two levels: the versions (the bytes as opened, then each result of
// a native operation, a page organising step or a password change, with its
// label), and on top of the current version the steps made in the page (a
// comment, a mark or a field value, each a step of the viewer's own
// history). A native
// result takes the page's steps with it: they become a version of their own
// first ("Mudanças na página"), so undo takes them back one step at a time.
// A new change after an undo drops what was undone, at both levels; nothing
// else leaves it: steps undone in the page that an undo of their version
// would lose become versions of their own, from the bytes the page kept as
// it undid each. The saved state is a mark on one position: undoing back to
// it is saved again. Kept within a memory budget: past it the oldest
// versions go, once the person said so (or the budget is lifted).

export interface Versao {
  readonly bytes: Uint8Array;
  /** What made this version ("Abrir", the operation's name…). */
  readonly rotulo: string;
}

/** A step made in the page on top of the current version. */
export type PassoNaPagina =
  /** One step of the viewer's own history (a comment, a highlight, a mark, a field value). */
  { readonly tipo: 'visor' };

/** A step of the page as the history keeps it. */
interface PassoGuardado {
  readonly id: number;
  readonly passo: PassoNaPagina;
  /** The document with this step made, kept when it was undone. */
  bytes?: Uint8Array;
}

/** What an undo or a redo asks the page to do. */
export type Movimento =
  | { readonly nivel: 'pagina'; readonly passo: PassoNaPagina }
  | { readonly nivel: 'versao'; readonly versao: Versao; readonly rotulo: string };

interface VersaoGuardada extends Versao {
  readonly id: number;
}

/** 512 MiB of versions at most. */
export const ORCAMENTO_DAS_VERSOES = 512 * 1024 * 1024;

export class Historico {
  private versoes: VersaoGuardada[] = [];
  private indice = -1;
  /** The page's steps on the current version; those from `cursor` on were undone. */
  private passos: PassoGuardado[] = [];
  private cursor = 0;
  private proximo = 1;
  /** The position that is on disk; null: none (a new document, or a version that left). */
  private salvo: number | null = null;
  private descartou = false;
  /** Whether the budget holds (the person may lift it). */
  private limitado = true;

  constructor(private readonly orcamento = ORCAMENTO_DAS_VERSOES) {}

  /**
   * Starts over with the bytes as opened. A document read from a file starts
   * saved; a new one (`salvo` false) is unsaved until its first save.
   */
  comecar(bytes: Uint8Array, rotulo: string, salvo = true): void {
    const id = this.proximo++;
    this.versoes = [{ bytes, rotulo, id }];
    this.indice = 0;
    this.passos = [];
    this.cursor = 0;
    this.salvo = salvo ? id : null;
    this.descartou = false;
    this.limitado = true;
  }

  /** Drops everything (the document closed). */
  esvaziar(): void {
    this.versoes = [];
    this.indice = -1;
    this.passos = [];
    this.cursor = 0;
    this.salvo = null;
  }

  get atual(): Versao | null {
    return this.versoes[this.indice] ?? null;
  }

  /** Whether steps made in the page lie on top of the current version. */
  get comPassosNaPagina(): boolean {
    return this.cursor > 0;
  }

  /** A step made in the page: what was undone ahead of it goes, in the page and the versions. */
  registrar(passo: PassoNaPagina): void {
    this.passos = this.passos.slice(0, this.cursor);
    this.passos.push({ id: this.proximo++, passo });
    this.cursor = this.passos.length;
    this.cortarVersoesAdiante();
  }

  /**
   * A new version after the current one; what was undone ahead of it goes.
   * With `naPagina`, the bytes of the current version with the page's steps
   * (when there are any) first become a version of their own under that
   * label.
   */
  adicionar(bytes: Uint8Array, rotulo: string, naPagina?: { bytes: Uint8Array; rotulo: string }): void {
    if (naPagina && this.cursor > 0) {
      const marca = this.marcaAtual();
      this.empurrar(naPagina.bytes, naPagina.rotulo);
      // Those bytes are what was saved, when the page's steps were.
      if (this.salvo === marca) this.salvo = this.versoes[this.indice].id;
    }
    this.empurrar(bytes, rotulo);
  }

  /**
   * Whether adding versions of these sizes would pass the memory budget, so
   * that the oldest would go (false once the budget was lifted).
   */
  passariaDoOrcamento(...tamanhos: number[]): boolean {
    if (!this.limitado) return false;
    const agora = this.versoesAteAqui().reduce((n, v) => n + v.bytes.length, 0);
    return agora + tamanhos.reduce((a, b) => a + b, 0) > this.orcamento;
  }

  /** Keeps every version whatever memory they take, until another document starts. */
  manterTudo(): void {
    this.limitado = false;
  }

  private empurrar(bytes: Uint8Array, rotulo: string): void {
    this.cortarVersoesAdiante();
    this.passos = [];
    this.cursor = 0;
    this.versoes.push({ bytes, rotulo, id: this.proximo++ });
    this.indice = this.versoes.length - 1;
    let total = this.versoes.reduce((n, v) => n + v.bytes.length, 0);
    while (this.limitado && total > this.orcamento && this.indice > 0) {
      total -= this.versoes[0].bytes.length;
      this.versoes.shift();
      this.indice--;
      this.descartou = true;
    }
  }

  private cortarVersoesAdiante(): void {
    if (this.indice >= 0) this.versoes.length = this.indice + 1;
  }

  /** Whether versions were dropped to keep within the budget, once. */
  tomarDescarte(): boolean {
    const d = this.descartou;
    this.descartou = false;
    return d;
  }

  podeDesfazer(): boolean {
    return this.cursor > 0 || this.indice > 0;
  }

  podeRefazer(): boolean {
    return this.cursor < this.passos.length || (this.cursor === 0 && this.indice >= 0 && this.indice < this.versoes.length - 1);
  }

  /**
   * Takes back the last step: a step in the page, or else the current
   * version (the page shows the one before). `agora`, for a step in the
   * page, is the document as it is before the undo (with that step): kept,
   * so that an undo of the version itself turns the steps undone on it into
   * versions of their own (labelled `rotuloNaPagina`), which redo brings
   * back; a step whose bytes were not kept goes with its version.
   */
  desfazer(agora?: Uint8Array | null, rotuloNaPagina = ''): Movimento | null {
    if (this.cursor > 0) {
      this.cursor--;
      const p = this.passos[this.cursor];
      if (agora) p.bytes = agora;
      return { nivel: 'pagina', passo: p.passo };
    }
    if (this.indice <= 0) return null;
    const rotulo = this.versoes[this.indice].rotulo;
    // The steps undone on this version: versions ahead of it, in order,
    // as far as each one's bytes were kept (nothing else lies ahead).
    const adiante: VersaoGuardada[] = [];
    for (const p of this.passos) {
      if (!p.bytes) break;
      adiante.push({ bytes: p.bytes, rotulo: rotuloNaPagina, id: p.id });
    }
    if (adiante.length > 0) this.versoes.splice(this.indice + 1, this.versoes.length - this.indice - 1, ...adiante);
    this.indice--;
    this.passos = [];
    return { nivel: 'versao', versao: this.versoes[this.indice], rotulo };
  }

  /** Whether the next undo takes back a step made in the page. */
  get desfazNaPagina(): boolean {
    return this.cursor > 0;
  }

  /** Whether the next redo makes again a step made in the page. */
  get refazNaPagina(): boolean {
    return this.cursor < this.passos.length;
  }

  refazer(): Movimento | null {
    if (this.cursor < this.passos.length) {
      const p = this.passos[this.cursor];
      this.cursor++;
      return { nivel: 'pagina', passo: p.passo };
    }
    if (this.cursor > 0 || this.indice < 0 || this.indice >= this.versoes.length - 1) return null;
    this.indice++;
    const v = this.versoes[this.indice];
    return { nivel: 'versao', versao: v, rotulo: v.rotulo };
  }

  /** The label of what undo would take back, or of what redo would make (null for a step in the page). */
  rotuloParaDesfazer(): string | null {
    return this.cursor === 0 && this.indice > 0 ? this.versoes[this.indice].rotulo : null;
  }

  rotuloParaRefazer(): string | null {
    return this.cursor === 0 && this.cursor === this.passos.length && this.indice < this.versoes.length - 1 ? this.versoes[this.indice + 1].rotulo : null;
  }

  /** The position shown is what is on disk now; `null`: no position is (what was written lies between two). */
  marcarSalvo(marca: number | null = this.marcaAtual()): void {
    this.salvo = marca;
  }

  /** Whether the position shown is the one on disk. */
  get estaSalvo(): boolean {
    return this.salvo !== null && this.salvo === this.marcaAtual();
  }

  /** The position shown, as a mark that moves with every step, undo and redo (null: none). */
  get marca(): number | null {
    return this.marcaAtual();
  }

  private marcaAtual(): number | null {
    if (this.cursor > 0) return this.passos[this.cursor - 1].id;
    return this.versoes[this.indice]?.id ?? null;
  }

  /** The versions the document shown rests on, from the one opened to the current one. */
  versoesAteAqui(): readonly Versao[] {
    return this.versoes.slice(0, this.indice + 1);
  }

  get posicao(): number {
    return this.indice;
  }
}
