// The A1 signing module in Node's WebCrypto and node-forge, on fixtures made
// here with openssl; its signatures are checked by `openssl cms -verify`.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import forge from 'node-forge';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

function semOpenssl() {
  try {
    execFileSync('openssl', ['version'], { stdio: 'ignore' });
    return null;
  } catch {
    return 'openssl is missing';
  }
}
const falta = semOpenssl();
if (falta && process.env.CI) throw new Error(falta);

const SENHA = 'segredo de teste';

describe.skipIf(falta)('the A1 signing module', () => {
  let tmp;
  let m;
  const arq = (n) => join(tmp, n);
  const ssl = (...args) => execFileSync('openssl', args, { cwd: tmp, stdio: ['ignore', 'pipe', 'pipe'] });
  const bytes = (n) => new Uint8Array(readFileSync(arq(n)));

  /** A certificate signed by the test CA, with the given common name and personal-data value. */
  function certificado(nome, cn, dados) {
    ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${nome}.key`, '-out', `${nome}.csr`, '-subj', `/CN=${cn}`);
    const ext = dados === null ? 'keyUsage=digitalSignature\n' : `subjectAltName=otherName:2.16.76.1.3.1;UTF8:${dados},email:x@exemplo.com.br\n`;
    writeFileSync(arq(`${nome}.ext`), ext);
    ssl('x509', '-req', '-in', `${nome}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '30', '-extfile', `${nome}.ext`, '-out', `${nome}.pem`);
  }
  const p12 = (nome, ...args) => {
    ssl('pkcs12', '-export', '-passout', `pass:${SENHA}`, '-out', `${nome}.p12`, ...args);
    return bytes(`${nome}.p12`);
  };

  beforeAll(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'tolvanesk-a1-'));
    ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-subj', '/CN=AC Teste ICP', '-days', '30');
    ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'outro.key', '-out', 'outro.pem', '-subj', '/CN=Outra AC', '-days', '30');
    certificado('maria', 'Maria da Silva:12345678901', '01021990' + '12345678901' + '0'.repeat(22));
    certificado('curto', 'Empresa:123', '010219901234');
    certificado('letras', 'Sem CPF', '01021990' + '1234567890A' + '0'.repeat(22));
    certificado('sem-san', 'Joana:12345678901234', null);
    writeFileSync(arq('cadeia.pem'), readFileSync(arq('ca.pem')).toString() + readFileSync(arq('outro.pem')).toString());
    m = await import('../src/app/a1/modulo-a1.ts');
  });
  afterAll(() => tmp && rmSync(tmp, { recursive: true, force: true }));

  it('opens a file: the signer first, its issuer, then the unrelated certificate; names and CPF', async () => {
    const c = await m.abrirCertificado(p12('maria', '-inkey', 'maria.key', '-in', 'maria.pem', '-certfile', 'cadeia.pem'), SENHA);
    expect(c.titular).toBe('Maria da Silva');
    expect(c.emissor).toBe('AC Teste ICP');
    expect(c.cpf).toBe('12345678901');
    expect(c.validoAte.getTime()).toBeGreaterThan(Date.now());
    const cns = c.cadeia.map((d) => forge.pki.certificateFromAsn1(forge.asn1.fromDer(Buffer.from(d).toString('binary'))).subject.getField('CN').value);
    expect(cns).toEqual(['Maria da Silva:12345678901', 'AC Teste ICP', 'Outra AC']);
    // The chain keeps the file's bytes of each certificate.
    const pem = (n) => new Uint8Array(execFileSync('openssl', ['x509', '-in', arq(n), '-outform', 'DER']));
    expect(c.cadeia[0]).toEqual(pem('maria.pem'));
    expect(c.chave.extractable).toBe(false);
    expect(c.chave.usages).toEqual(['sign']);
    await expect(crypto.subtle.exportKey('pkcs8', c.chave)).rejects.toThrow();
  });

  it.each([
    ['a personal-data value shorter than 19 characters', 'curto', 'Empresa:123', null],
    ['letters among the CPF digits', 'letras', 'Sem CPF', null],
    ['no alternative names, a CNPJ of 14 digits', 'sem-san', 'Joana', null],
  ])('%s', async (_n, nome, titular, cpf) => {
    const c = await m.abrirCertificado(p12(nome, '-inkey', `${nome}.key`, '-in', `${nome}.pem`), SENHA);
    expect(c.titular).toBe(titular);
    expect(c.cpf).toBe(cpf);
  });

  it.each([
    ['Nome Sobrenome:12345678901', 'Nome Sobrenome'],
    ['Empresa LTDA:12345678000199', 'Empresa LTDA'],
    ['Nome:1234567890', 'Nome:1234567890'],
    ['Nome:123456789012345', 'Nome:123456789012345'],
    ['Nome 12345678901', 'Nome 12345678901'],
  ])('the holder of %j is %j', (cn, titular) => {
    expect(m.titularDoNome(cn)).toBe(titular);
  });

  it('refuses with the module messages: wrong password and not PKCS#12 alike, no key, no matching certificate', async () => {
    const bom = p12('maria2', '-inkey', 'maria.key', '-in', 'maria.pem');
    const recusa = (a, s) => m.abrirCertificado(a, s).then(() => null, (e) => [e.name, e.message]);
    expect(await recusa(bom, 'errada')).toEqual(['ErroDoA1', m.ERROS_DO_A1.senha]);
    expect(await recusa(new TextEncoder().encode('não é um PKCS#12'), SENHA)).toEqual(['ErroDoA1', m.ERROS_DO_A1.senha]);
    expect(await recusa(p12('sem-chave', '-nokeys', '-in', 'maria.pem'), SENHA)).toEqual(['ErroDoA1', m.ERROS_DO_A1.semChave]);
    expect(await recusa(p12('sem-par', '-inkey', 'maria.key', '-nocerts', '-certfile', 'outro.pem'), SENHA)).toEqual(['ErroDoA1', m.ERROS_DO_A1.semPar]);
  });

  it('signs the attributes into a detached CMS that openssl verifies against the data', async () => {
    const c = await m.abrirCertificado(p12('maria3', '-inkey', 'maria.key', '-in', 'maria.pem', '-certfile', 'cadeia.pem'), SENHA);
    const dados = Buffer.from('%PDF-1.7 conteúdo assinado\n'.repeat(50));
    writeFileSync(arq('dados.bin'), dados);
    const a = forge.asn1;
    const oid = (o) => a.create(a.Class.UNIVERSAL, a.Type.OID, false, a.oidToDer(o).getBytes());
    const atributo = (o, v) => a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [oid(o), a.create(a.Class.UNIVERSAL, a.Type.SET, true, [v])]);
    const resumo = forge.md.sha256.create().update(dados.toString('binary')).digest().getBytes();
    const conjunto = a.create(a.Class.UNIVERSAL, a.Type.SET, true, [
      atributo('1.2.840.113549.1.9.3', oid('1.2.840.113549.1.7.1')),
      atributo('1.2.840.113549.1.9.4', a.create(a.Class.UNIVERSAL, a.Type.OCTETSTRING, false, resumo)),
    ]);
    const atributos = new Uint8Array(Buffer.from(a.toDer(conjunto).getBytes(), 'binary'));
    const cms = await m.assinarAtributos(atributos, c);
    writeFileSync(arq('assinatura.der'), cms);
    const saida = execFileSync('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', arq('assinatura.der'), '-content', arq('dados.bin'), '-CAfile', arq('ca.pem'), '-purpose', 'any', '-out', '/dev/null'], { stdio: ['ignore', 'pipe', 'pipe'] });
    expect(saida.toString()).toBe('');
    // The structure: version 1, SHA-256, detached data, the three certificates in chain order,
    // one signer info of six fields (no unsigned attributes) whose attributes are the ones sent.
    const raiz = a.fromDer(Buffer.from(cms).toString('binary'));
    const sd = raiz.value[1].value[0].value;
    expect(a.derToInteger(sd[0].value)).toBe(1);
    expect(sd[2].value).toHaveLength(1);
    expect(sd[3].value.map((x) => a.toDer(x).getBytes())).toEqual(c.cadeia.map((d) => Buffer.from(d).toString('binary')));
    const si = sd[4].value[0].value;
    expect(si).toHaveLength(6);
    expect(a.toDer(si[3]).getBytes().slice(1)).toBe(a.toDer(conjunto).getBytes().slice(1));
    writeFileSync(arq('outro.bin'), Buffer.concat([dados, Buffer.from('x')]));
    expect(() => execFileSync('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', arq('assinatura.der'), '-content', arq('outro.bin'), '-CAfile', arq('ca.pem'), '-purpose', 'any', '-out', '/dev/null'], { stdio: 'ignore' })).toThrow();
  });

  it('Base64 both ways over more than one slice', () => {
    const b = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(m.paraBase64(b)).toBe(Buffer.from(b).toString('base64'));
    expect(m.deBase64(Buffer.from(b).toString('base64'))).toEqual(b);
  });
});
