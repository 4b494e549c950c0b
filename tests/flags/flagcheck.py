"""Recomputes the status codes of a flag database on its own, from the files as dbfread
reads them, and compares them with the codes stored there.

flagcheck.py CODE FOLDER YYYY-MM-DD  ->  JSON: checked rows, mismatches, deleted iffs, stamp
flagcheck.py dump TABLE KEY FIELD...  ->  JSON: the fields of each live row by its key
"""
import calendar
import datetime
import glob
import json
import os
import sys

from dbfread import DBF


def find(folder, name):
    for path in glob.glob(os.path.join(folder, '*')) + glob.glob(os.path.join(folder, '*', '*')):
        if os.path.relpath(path, folder).lower() == name.lower():
            return path
    return None


def rows(path, deleted=False):
    """Records with NULL fields as None, from the _NullFlags bits (dbfread leaves them raw)."""
    table = DBF(path, encoding='cp1251', char_decode_errors='replace', raw=False)
    nullable, bit = {}, 0
    for f in table.fields:
        if f.type != '0' and (f.reserved1 & 0xFF) & 0x02:
            nullable[f.name] = bit
            bit += 1
    out = []
    for rec in (table.deleted if deleted else table):
        rec = dict(rec)
        flags = rec.pop('_NullFlags', b'') or b''
        for name, b in nullable.items():
            if b // 8 < len(flags) and flags[b // 8] & (1 << (b % 8)):
                rec[name] = None
        out.append({k.lower(): v for k, v in rec.items()})
    return out


def add_months(d, n):
    m = d.month - 1 + n
    y, m = d.year + m // 12, m % 12 + 1
    return datetime.date(y, m, min(d.day, calendar.monthrange(y, m)[1]))


class Windows:
    def __init__(self, t):
        self.t, self.m, self.y = t, add_months(t, 1), add_months(t, 12)
        self.q = (t.month + 2) // 3

    def month(self, d):
        return d is not None and self.t < d < self.m

    def quarter(self, d):
        return d is not None and d > self.t and d.year == self.t.year and (d.month + 2) // 3 == self.q

    def year(self, d):
        return d is not None and self.t < d < self.y


def date_of(v):
    return v if isinstance(v, datetime.date) else None


def code4417(doc, replaced, w):
    kst, wd, dv = doc['kst'], doc.get('wd', None), doc.get('dv', None)
    if kst is not None:
        s = kst.strip().lower()
        if s.startswith('чинний'):
            for test, a, b in ((w.month, '1023', '1033'), (w.quarter, '1022', '1032')):
                if test(date_of(wd)):
                    return b if replaced else a
            if s == 'чинний' and w.year(date_of(wd)):
                return '1031' if replaced else '1021'
        if s.startswith('ще не введений в дію'):
            if w.month(date_of(dv)):
                return '1043'
            if w.quarter(date_of(dv)):
                return '1042'
            if s == 'ще не введений в дію' and w.year(date_of(dv)):
                return '1041'
    # dbfread gives a blank date as None too: the _NullFlags bit tells NULL apart; the
    # generated databases hold no blank dates.
    if wd is not None and wd < w.t:
        return '01'
    return '0'


def code4452(doc):
    kst = doc['kst']
    if kst is None:
        return '0'
    return '0' if kst.strip().startswith('1') else '01'


def code7719(end, w):
    if end is False:
        return '01'
    if end is None:
        return '0'
    try:
        e = datetime.datetime.strptime(end.strip()[-10:], '%Y/%m/%d').date()
    except ValueError:
        return '01'
    if w.month(e):
        return '1023'
    if w.quarter(e):
        return '1032'
    if w.year(e):
        return '1041'
    return '01' if e < w.t else '0'


def dump(path, key, fields):
    """Prints {key: {field: value}} of the live rows, NULL as null, dates as ISO text."""
    out = {}
    for r in rows(path):
        out[str(r[key.lower()]).strip()] = {
            f: (v.isoformat() if isinstance(v, datetime.date) else (v.strip() if isinstance(v, str) else v))
            for f in fields for v in [r.get(f.lower())]}
    print(json.dumps(out, ensure_ascii=False))


def main():
    if sys.argv[1] == 'dump':
        return dump(sys.argv[2], sys.argv[3], sys.argv[4:])
    code, folder, today = sys.argv[1], sys.argv[2], datetime.date.fromisoformat(sys.argv[3])
    w = Windows(today)
    docs = rows(find(folder, 'docs.dbf'))
    result = {'checked': 0, 'mismatches': [], 'deleted': []}
    comments = None
    reestr = find(folder, 'Reestr/minireestrall.DBF')
    if reestr:
        comments = set()
        for r in rows(reestr):
            if any((r.get(c) or '').strip() for c in ('mcomment', 'mcomment2', 'mcomment3')):
                comments.add((r['miff'] or '').strip())
    replaced = {(r['iff'] or '').strip() for r in rows(find(folder, 'docs_rx.dbf'))}
    ends = {}
    for r in rows(find(folder, 'docs_ca.dbf')):
        if (r['ca'] or '').strip() == '4460':
            ends.setdefault((r['iff'] or '').strip(), r['but1'])
    for doc in docs:
        iff = (doc['iff'] or '').strip()
        if code == '4417':
            want1 = code4417(doc, iff in replaced, w)
        elif code == '4452':
            want1 = code4452(doc)
        else:
            want1 = code7719(ends.get(iff, False), w)
        got1 = (doc['flag1'] or '').strip() if doc['flag1'] is not None else None
        if got1 != want1:
            result['mismatches'].append('%s flag1 %s want %s' % (iff, got1, want1))
        if code in ('4417', '4452') and comments is not None:
            want2 = '30' if iff in comments else None
            got2 = doc['flag2'].strip() if doc['flag2'] is not None else None
            if got2 != want2:
                result['mismatches'].append('%s flag2 %s want %s' % (iff, got2, want2))
        result['checked'] += 1
    result['deleted'] = sorted((r['iff'] or '').strip() for r in rows(find(folder, 'docs.dbf'), True))
    result['stamp'] = rows(find(folder, 'info.dbf'))[0]['flagupdate'].strip()
    print(json.dumps(result, ensure_ascii=False))


main()
