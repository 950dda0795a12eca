// The A1 signing module in Node's WebCrypto and node-forge, on fixtures made
// here with openssl; its signatures are checked by `openssl cms -verify`.
import { execFileSync, spawnSync } from 'node:child_process';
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

  // DER builders of the tests' signed attributes.
  const A = forge.asn1;
  const U = A.Class.UNIVERSAL;
  const no = (tipo, v) => A.create(U, tipo, Array.isArray(v), v);
  const oidDer = (o) => no(A.Type.OID, A.oidToDer(o).getBytes());
  const algoritmo = (o) => no(A.Type.SEQUENCE, [oidDer(o)]);
  const atributo = (o, ...vs) => no(A.Type.SEQUENCE, [oidDer(o), no(A.Type.SET, vs)]);
  const paraDer = (n) => new Uint8Array(Buffer.from(A.toDer(n).getBytes(), 'binary'));
  const resumo = (alg, b) => execFileSync('openssl', ['dgst', `-${alg}`, '-binary'], { input: b }).toString('binary');
  const derDoPem = (n) => new Uint8Array(execFileSync('openssl', ['x509', '-in', arq(n), '-outform', 'DER']));
  const OIDS = {
    tipo: '1.2.840.113549.1.9.3',
    resumo: '1.2.840.113549.1.9.4',
    hora: '1.2.840.113549.1.9.5',
    contra: '1.2.840.113549.1.9.6',
    protecao: '1.2.840.113549.1.9.52',
    cert: '1.2.840.113549.1.9.16.2.12',
    certV2: '1.2.840.113549.1.9.16.2.47',
    data: '1.2.840.113549.1.7.1',
    sha256: '2.16.840.1.101.3.4.2.1',
  };

  it('signs only the signed attributes of a document signature by the opened certificate; openssl verifies what it signs', async () => {
    const c = await m.abrirCertificado(p12('maria4', '-inkey', 'maria.key', '-in', 'maria.pem', '-certfile', 'cadeia.pem'), SENHA);
    const dados = Buffer.from('%PDF-1.7 outro conteúdo\n'.repeat(40));
    writeFileSync(arq('dados4.bin'), dados);
    const tipo = atributo(OIDS.tipo, oidDer(OIDS.data));
    const digest = atributo(OIDS.resumo, no(A.Type.OCTETSTRING, resumo('sha256', dados)));
    const hora = (t = '270102183000Z') => no(A.Type.UTCTIME, t);
    const protecao = (resumoOid, assinaturaOid) =>
      atributo(OIDS.protecao, no(A.Type.SEQUENCE, [algoritmo(resumoOid), A.create(A.Class.CONTEXT_SPECIFIC, 1, true, [oidDer(assinaturaOid)])]));
    const certV2 = (der) => atributo(OIDS.certV2, no(A.Type.SEQUENCE, [no(A.Type.SEQUENCE, [no(A.Type.SEQUENCE, [no(A.Type.OCTETSTRING, resumo('sha256', der))])])]));
    const certV1 = (der) => atributo(OIDS.cert, no(A.Type.SEQUENCE, [no(A.Type.SEQUENCE, [no(A.Type.SEQUENCE, [no(A.Type.OCTETSTRING, resumo('sha1', der))])])]));
    const maria = c.cadeia[0];
    const outro = derDoPem('outro.pem');
    const aceitos = [
      ['a signing time, an algorithm protection of SHA-256 with RSA and the signing certificate', [tipo, digest, atributo(OIDS.hora, hora()), protecao(OIDS.sha256, '1.2.840.113549.1.1.11'), certV2(maria)]],
      ['a GeneralizedTime, the protection naming bare RSA, the first signing-certificate form', [tipo, atributo(OIDS.hora, no(A.Type.GENERALIZEDTIME, '20270102183000Z')), digest, protecao(OIDS.sha256, '1.2.840.113549.1.1.1'), certV1(maria)]],
    ];
    for (const [nome, lista] of aceitos) {
      const cms = await m.assinarAtributos(paraDer(no(A.Type.SET, lista)), c);
      writeFileSync(arq('aceito.der'), cms);
      const r = spawnSync('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', arq('aceito.der'), '-content', arq('dados4.bin'), '-CAfile', arq('ca.pem'), '-purpose', 'any', '-out', '/dev/null']);
      expect(r.status, `${nome}: ${r.stderr}`).toBe(0);
    }
    const base = paraDer(no(A.Type.SET, [tipo, digest]));
    const longa = new Uint8Array([base[0], 0x81, base[1], ...base.slice(2)]);
    const recusados = [
      ['two signing times', [tipo, digest, atributo(OIDS.hora, hora()), atributo(OIDS.hora, hora('270102183100Z'))]],
      ['two values in one signing time', [tipo, digest, atributo(OIDS.hora, hora(), hora('270102183100Z'))]],
      ['a signing time that is no time', [tipo, digest, atributo(OIDS.hora, no(A.Type.INTEGER, '\x01'))]],
      ['a countersignature', [tipo, digest, atributo(OIDS.contra, no(A.Type.SEQUENCE, [no(A.Type.INTEGER, '\x01')]))]],
      ['a protection naming SHA-384', [tipo, digest, protecao('2.16.840.1.101.3.4.2.2', '1.2.840.113549.1.1.11')]],
      ['a protection naming ECDSA', [tipo, digest, protecao(OIDS.sha256, '1.2.840.10045.4.3.2')]],
      ['a protection naming RSA-PSS', [tipo, digest, protecao(OIDS.sha256, '1.2.840.113549.1.1.10')]],
      ['a digest of SHA-384 length', [tipo, atributo(OIDS.resumo, no(A.Type.OCTETSTRING, resumo('sha384', dados)))]],
      ['two digests', [tipo, digest, digest]],
      ['two values in one digest', [tipo, atributo(OIDS.resumo, no(A.Type.OCTETSTRING, resumo('sha256', dados)), no(A.Type.OCTETSTRING, resumo('sha256', dados)))]],
      ['no content type', [digest]],
      ['no digest', [tipo]],
      ['a time-stamp token content type', [atributo(OIDS.tipo, oidDer('1.2.840.113549.1.9.16.1.4')), digest]],
      ['the signing certificate of another certificate', [tipo, digest, certV2(outro)]],
      ['the first signing-certificate form of another certificate', [tipo, digest, certV1(outro)]],
      ['both signing-certificate forms', [tipo, digest, certV2(maria), certV1(maria)]],
      ['an attribute without values', [tipo, digest, no(A.Type.SEQUENCE, [oidDer('1.2.3.4'), no(A.Type.SET, [])])]],
    ];
    for (const [nome, lista] of recusados) {
      const erro = await m.assinarAtributos(paraDer(no(A.Type.SET, lista)), c).then(() => null, (e) => [e.name, e.message]);
      expect(erro, nome).toEqual(['ErroDoA1', m.ERROS_DO_A1.atributos]);
    }
    for (const [nome, b] of [['a length in long form', longa], ['bytes after the set', new Uint8Array([...base, 0])], ['not a set', paraDer(tipo)]]) {
      const erro = await m.assinarAtributos(b, c).then(() => null, (e) => [e.name, e.message]);
      expect(erro, nome).toEqual(['ErroDoA1', m.ERROS_DO_A1.atributos]);
    }
  });

  it('tells why a certificate cannot sign documents: its dates, its key usage, its purposes', async () => {
    const casos = [
      ['keyUsage=digitalSignature', null],
      ['keyUsage=nonRepudiation', null],
      ['keyUsage=keyEncipherment,dataEncipherment', 'sem-uso-de-assinatura'],
      ['extendedKeyUsage=serverAuth,clientAuth', 'sem-finalidade-de-documento'],
      ['extendedKeyUsage=serverAuth,emailProtection', null],
      ['extendedKeyUsage=1.3.6.1.5.5.7.3.36', null],
      ['keyUsage=digitalSignature\nextendedKeyUsage=timeStamping', 'sem-finalidade-de-documento'],
    ];
    for (const [i, [ext, esperado]] of casos.entries()) {
      const nome = `uso${i}`;
      ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${nome}.key`, '-out', `${nome}.csr`, '-subj', `/CN=Uso ${i}`);
      writeFileSync(arq(`${nome}.ext`), `${ext}\n`);
      ssl('x509', '-req', '-in', `${nome}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '30', '-extfile', `${nome}.ext`, '-out', `${nome}.pem`);
      const c = await m.abrirCertificado(p12(nome, '-inkey', `${nome}.key`, '-in', `${nome}.pem`), SENHA);
      expect(m.impedimentoDeUso(c.cadeia[0], new Date()), ext).toBe(esperado);
    }
    const c = await m.abrirCertificado(p12('maria5', '-inkey', 'maria.key', '-in', 'maria.pem'), SENHA);
    const desde = c.validoDesde.getTime();
    const ate = c.validoAte.getTime();
    expect(desde).toBeLessThan(ate);
    const em = (t) => m.impedimentoDeUso(c.cadeia[0], new Date(t));
    expect([em(desde - 1000), em(desde), em(ate + 999), em(ate + 1000)]).toEqual(['ainda-nao-vale', null, null, 'vencido']);
  });

  it('a file of several keys and certificates signs with the key of the certificate it shows', async () => {
    // Two files without a MAC joined into one: the keys in the order Joana, Maria; the
    // certificates in the order Maria, Joana.
    const chave = (n) => forge.pki.privateKeyFromPem(readFileSync(arq(`${n}.key`), 'utf8'));
    const cert = (n) => forge.pki.certificateFromPem(readFileSync(arq(`${n}.pem`), 'utf8'));
    const conteudos = (k, c) => {
      const pfx = forge.pkcs12.toPkcs12Asn1(chave(k), [cert(c)], SENHA, { useMac: false, algorithm: '3des' });
      return A.fromDer(pfx.value[1].value[1].value[0].value).value;
    };
    const pfx = forge.pkcs12.toPkcs12Asn1(chave('sem-san'), [cert('maria')], SENHA, { useMac: false, algorithm: '3des' });
    const juntos = no(A.Type.SEQUENCE, [...conteudos('sem-san', 'maria'), ...conteudos('maria', 'sem-san')]);
    pfx.value[1].value[1].value[0] = no(A.Type.OCTETSTRING, A.toDer(juntos).getBytes());
    const c = await m.abrirCertificado(paraDer(pfx), SENHA);
    expect(c.titular).toBe('Joana');
    expect(c.cadeia[0]).toEqual(derDoPem('sem-san.pem'));
    const dados = Buffer.from('%PDF-1.7 de duas chaves\n');
    writeFileSync(arq('dados6.bin'), dados);
    const conjunto = no(A.Type.SET, [atributo(OIDS.tipo, oidDer(OIDS.data)), atributo(OIDS.resumo, no(A.Type.OCTETSTRING, resumo('sha256', dados)))]);
    writeFileSync(arq('duas.der'), await m.assinarAtributos(paraDer(conjunto), c));
    const r = spawnSync('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', arq('duas.der'), '-content', arq('dados6.bin'), '-CAfile', arq('ca.pem'), '-purpose', 'any', '-signer', arq('quem.pem'), '-out', '/dev/null']);
    expect(r.status, String(r.stderr)).toBe(0);
    expect(execFileSync('openssl', ['x509', '-in', arq('quem.pem'), '-noout', '-subject']).toString()).toContain('Joana');
  });

  it('an EC authority in the file goes into the signature: the chain walks through it and openssl verifies with the root alone', async () => {
    // Root (RSA) -> intermediate (EC P-256) -> signer (RSA): forge reads neither the EC key nor its certificate.
    writeFileSync(arq('ac.ext'), 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n');
    ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ac-ec.key', '-out', 'ac-ec.csr', '-subj', '/CN=AC Intermediaria EC');
    ssl('x509', '-req', '-in', 'ac-ec.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '30', '-extfile', 'ac.ext', '-out', 'ac-ec.pem');
    ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'sob-ec.key', '-out', 'sob-ec.csr', '-subj', '/CN=Pedro Souza:12345678901');
    writeFileSync(arq('sob-ec.ext'), 'keyUsage=digitalSignature,nonRepudiation\n');
    ssl('x509', '-req', '-in', 'sob-ec.csr', '-CA', 'ac-ec.pem', '-CAkey', 'ac-ec.key', '-CAcreateserial', '-days', '30', '-extfile', 'sob-ec.ext', '-out', 'sob-ec.pem');
    // The root listed before the EC authority, so only a walk through the EC certificate orders them.
    writeFileSync(arq('cadeia-ec.pem'), readFileSync(arq('ca.pem')).toString() + readFileSync(arq('ac-ec.pem')).toString());
    const c = await m.abrirCertificado(p12('sob-ec', '-inkey', 'sob-ec.key', '-in', 'sob-ec.pem', '-certfile', 'cadeia-ec.pem'), SENHA);
    expect(c.titular).toBe('Pedro Souza');
    expect(c.cadeia).toEqual([derDoPem('sob-ec.pem'), derDoPem('ac-ec.pem'), derDoPem('ca.pem')]);
    const dados = Buffer.from('%PDF-1.7 assinado sob uma AC EC\n');
    writeFileSync(arq('dados-ec.bin'), dados);
    const conjunto = no(A.Type.SET, [atributo(OIDS.tipo, oidDer(OIDS.data)), atributo(OIDS.resumo, no(A.Type.OCTETSTRING, resumo('sha256', dados)))]);
    writeFileSync(arq('sob-ec.der'), await m.assinarAtributos(paraDer(conjunto), c));
    const certificados = execFileSync('openssl', ['pkcs7', '-inform', 'DER', '-in', arq('sob-ec.der'), '-print_certs', '-noout']).toString();
    expect(certificados.match(/^subject=.*$/gm)).toEqual(['subject=CN = Pedro Souza:12345678901', 'subject=CN = AC Intermediaria EC', 'subject=CN = AC Teste ICP']);
    // No -untrusted: the intermediate can come only from the signature's own certificates.
    const r = spawnSync('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', arq('sob-ec.der'), '-content', arq('dados-ec.bin'), '-CAfile', arq('ca.pem'), '-purpose', 'any', '-out', '/dev/null']);
    expect(r.status, String(r.stderr)).toBe(0);
  });

  it('an EC or RSA-PSS key is refused as a key of another type, not as a file without a key', async () => {
    ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ec.key', '-out', 'ec.pem', '-subj', '/CN=Chave EC', '-days', '30');
    ssl('req', '-x509', '-newkey', 'rsa-pss', '-pkeyopt', 'rsa_keygen_bits:2048', '-nodes', '-keyout', 'pss.key', '-out', 'pss.pem', '-subj', '/CN=Chave PSS', '-days', '30');
    for (const n of ['ec', 'pss']) {
      const erro = await m.abrirCertificado(p12(n, '-inkey', `${n}.key`, '-in', `${n}.pem`), SENHA).then(() => null, (e) => [e.name, e.message]);
      expect(erro, n).toEqual(['ErroDoA1', m.ERROS_DO_A1.outraChave]);
    }
  });

  it('an RSA key that no certificate of the file matches, beside a certificate it cannot read, is refused as such, not as a key of another type', async () => {
    // The EC certificate is one forge cannot read; the RSA key is none of the file's.
    ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ec-solto.key', '-out', 'ec-solto.pem', '-subj', '/CN=Certificado EC', '-days', '30');
    writeFileSync(arq('ec-e-outro.pem'), readFileSync(arq('ec-solto.pem')).toString() + readFileSync(arq('outro.pem')).toString());
    const recusa = (a) => m.abrirCertificado(a, SENHA).then(() => null, (e) => [e.name, e.message]);
    expect(await recusa(p12('sem-par-ec', '-inkey', 'maria.key', '-nocerts', '-certfile', 'ec-e-outro.pem'))).toEqual(['ErroDoA1', m.ERROS_DO_A1.semParIlegivel]);
    // The same key beside its own certificate and the unreadable one opens.
    writeFileSync(arq('ec-e-maria.pem'), readFileSync(arq('ec-solto.pem')).toString() + readFileSync(arq('maria.pem')).toString());
    expect((await m.abrirCertificado(p12('par-e-ec', '-inkey', 'maria.key', '-nocerts', '-certfile', 'ec-e-maria.pem'), SENHA)).titular).toBe('Maria da Silva');
  });

  it('Base64 both ways over more than one slice', () => {
    const b = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(m.paraBase64(b)).toBe(Buffer.from(b).toString('base64'));
    expect(m.deBase64(Buffer.from(b).toString('base64'))).toEqual(b);
  });
});
