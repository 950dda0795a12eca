// The browser-side hand-over of a document to the new-document page: one
// IndexedDB record, valid for an hour and read once. Every failure of the
// database answers nothing (or false for the write).

const BANCO = 'tolvanesk-site';
const LOJA = 'pendentes';
const CHAVE = 'documento-do-site';
export const VALIDADE_DO_DOCUMENTO_DO_SITE_MS = 3_600_000;

function abrir(): Promise<IDBDatabase | null> {
  return new Promise((ok) => {
    try {
      if (typeof indexedDB === 'undefined') return ok(null);
      const r = indexedDB.open(BANCO, 1);
      r.onupgradeneeded = () => {
        if (!r.result.objectStoreNames.contains(LOJA)) r.result.createObjectStore(LOJA);
      };
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ok(null);
      r.onblocked = () => ok(null);
    } catch {
      ok(null);
    }
  });
}

function pedir<T>(db: IDBDatabase, modo: IDBTransactionMode, fazer: (loja: IDBObjectStore) => IDBRequest<T>): Promise<T | null> {
  return new Promise((ok) => {
    try {
      const tx = db.transaction(LOJA, modo);
      const r = fazer(tx.objectStore(LOJA));
      let valor: T | null = null;
      r.onsuccess = () => (valor = r.result);
      tx.oncomplete = () => ok(valor);
      tx.onerror = () => ok(null);
      tx.onabort = () => ok(null);
    } catch {
      ok(null);
    }
  });
}

export async function guardarDocumentoDoSite(arquivo: File, agora = Date.now()): Promise<boolean> {
  const db = await abrir();
  if (!db) return false;
  try {
    const r = await pedir(db, 'readwrite', (l) => l.put({ nome: arquivo.name, dados: arquivo, em: agora }, CHAVE));
    return r !== null;
  } finally {
    db.close();
  }
}

export async function tomarDocumentoDoSite(agora = Date.now()): Promise<File | null> {
  const db = await abrir();
  if (!db) return null;
  try {
    const r = (await pedir(db, 'readonly', (l) => l.get(CHAVE))) as { nome?: unknown; dados?: unknown; em?: unknown } | null;
    if (r === null) return null;
    await pedir(db, 'readwrite', (l) => l.delete(CHAVE));
    if (typeof r !== 'object' || typeof r.nome !== 'string' || !(r.dados instanceof Blob) || typeof r.em !== 'number') return null;
    if (agora - r.em >= VALIDADE_DO_DOCUMENTO_DO_SITE_MS || agora < r.em) return null;
    return new File([r.dados], r.nome, { type: r.dados.type || 'application/pdf' });
  } finally {
    db.close();
  }
}
