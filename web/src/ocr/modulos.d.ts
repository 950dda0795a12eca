// The parts of the two plain-JavaScript libraries that the recognition module calls.
declare module 'js-yaml' {
  export function load(texto: string, opcoes?: { schema?: unknown; json?: boolean }): unknown;
  export const JSON_SCHEMA: unknown;
}

declare module 'clipper-lib' {
  export interface IntPoint {
    X: number;
    Y: number;
  }
  export class ClipperOffset {
    constructor(miterLimit?: number, arcTolerance?: number);
    AddPath(caminho: IntPoint[], juncao: number, fim: number): void;
    Execute(solucao: IntPoint[][], delta: number): void;
  }
  export const JoinType: { jtSquare: number; jtRound: number; jtMiter: number };
  export const EndType: { etClosedPolygon: number };
  const ClipperLib: { ClipperOffset: typeof ClipperOffset; JoinType: typeof JoinType; EndType: typeof EndType };
  export default ClipperLib;
}

declare module 'node-forge';
