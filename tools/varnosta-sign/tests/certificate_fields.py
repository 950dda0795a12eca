"""Prints, as JSON, the fields of a DER certificate as python3-asn1crypto's
x509.Certificate reads them, in the form varnosta-sign cert gives them."""
import json
import sys

from asn1crypto import x509

cert = x509.Certificate.load(open(sys.argv[1], 'rb').read())
tbs = cert['tbs_certificate']


def name_fields(name):
    attributes = []
    for rdn in name.chosen:
        for atv in rdn:
            value = atv['value'].native
            attributes.append({'oid': atv['type'].dotted, 'value': value if isinstance(value, str) else ''})
    return {'attributes': attributes, 'der': name.dump().hex()}


def time_text(value):
    t = value.native
    return '%04d.%02d.%02d %02d:%02d:%02d UTC' % (t.year, t.month, t.day, t.hour, t.minute, t.second)


def urls(names):
    return [general.native for general in names if general.name == 'uniform_resource_identifier']


out = {
    'version': int(tbs['version'].native[1:]) - 1 if tbs['version'].native else 0,
    'serial': tbs['serial_number'].contents.hex(),
    'issuer': name_fields(tbs['issuer']),
    'subject': name_fields(tbs['subject']),
    'not_before': time_text(tbs['validity']['not_before']),
    'not_after': time_text(tbs['validity']['not_after']),
    'key_usage': None,
    'extended_key_usage': None,
    'has_basic_constraints': False,
    'is_ca': False,
    'path_len_constraint': None,
    'subject_key_id': None,
    'authority_key_id': None,
    'ocsp_urls': [],
    'crl_urls': [],
    'critical': [],
}
usage_bits = ['digital_signature', 'non_repudiation', 'key_encipherment', 'data_encipherment', 'key_agreement',
              'key_cert_sign', 'crl_sign', 'encipher_only', 'decipher_only']
for extension in tbs['extensions'] or []:
    oid = extension['extn_id'].dotted
    value = extension['extn_value'].parsed
    if extension['critical'].native:
        out['critical'].append(oid)
    if oid == '2.5.29.15':
        out['key_usage'] = [i for i, bit in enumerate(usage_bits) if bit in value.native]
    elif oid == '2.5.29.37':
        out['extended_key_usage'] = [purpose.dotted for purpose in value]
    elif oid == '2.5.29.19':
        out['has_basic_constraints'] = True
        out['is_ca'] = bool(value['ca'].native)
        out['path_len_constraint'] = value['path_len_constraint'].native
    elif oid == '2.5.29.14':
        out['subject_key_id'] = value.native.hex()
    elif oid == '2.5.29.35':
        key_id = value['key_identifier'].native
        out['authority_key_id'] = key_id.hex() if key_id is not None else None
    elif oid == '2.5.29.31':
        for point in value:
            name = point['distribution_point']
            if name.name == 'full_name':
                out['crl_urls'] += urls(name.chosen)
    elif oid == '1.3.6.1.5.5.7.1.1':
        for description in value:
            if description['access_method'].dotted == '1.3.6.1.5.5.7.48.1':
                out['ocsp_urls'] += urls([description['access_location']])
print(json.dumps(out))
