// Settings fixed when the bundle is built (`ng build --define`): the shell's
// local origin, the public site's origin and the build stamp. Unit tests run
// without them and get the defaults.
declare const TOLVANESK_ORIGEM_LOCAL: string | undefined;
declare const TOLVANESK_ORIGEM_DO_SITE: string | undefined;
declare const TOLVANESK_CARIMBO: CarimboDaVersao | null | undefined;

export interface CarimboDaVersao {
  /** Time of the commit the build was made from, ISO 8601. */
  readonly hora: string;
  /** Its short hash. */
  readonly commit: string;
}

export const ORIGEM_LOCAL_DA_COMPILACAO: string =
  typeof TOLVANESK_ORIGEM_LOCAL === 'string' ? TOLVANESK_ORIGEM_LOCAL : 'tolvanesk-app://localhost';

export const ORIGEM_DO_SITE_DA_COMPILACAO: string =
  typeof TOLVANESK_ORIGEM_DO_SITE === 'string' ? TOLVANESK_ORIGEM_DO_SITE : 'https://tolvanesk.com.br';

/** Absent when the build was made outside a git checkout. */
export const CARIMBO_DA_VERSAO: CarimboDaVersao | null =
  typeof TOLVANESK_CARIMBO === 'object' && TOLVANESK_CARIMBO !== null ? TOLVANESK_CARIMBO : null;
