#!/usr/bin/python3
# What the reports should show, read from the database folder's tables by dbfread alone:
# an independent count for the tests. Arguments: folder report [params...]; prints JSON.
import datetime
import json
import sys

import dbfread


def table(folder, name):
    try:
        return list(dbfread.DBF('%s/%s.dbf' % (folder, name), encoding='cp1251',
                                char_decode_errors='replace'))
    except dbfread.exceptions.DBFNotFound:
        return []


def t(v):
    if v is None:
        return ''
    if isinstance(v, (datetime.date,)):
        return v.strftime('%d.%m.%Y')
    return str(v).strip()


def day(s):
    return datetime.datetime.strptime(s, '%Y-%m-%d').date()


def by_iff(rows, key, value):
    out = {}
    for r in rows:
        out.setdefault(t(r[key]), []).append(r[value])
    return out


def main():
    folder, report = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    docs = table(folder, 'docs')
    ca = by_iff(table(folder, 'docs_ca'), 'IFF', 'CA')

    def in_class(iff, cls):
        return not cls or any(t(c).startswith(cls) and t(c) for c in ca.get(iff, []))

    out = None
    if report == 'r1':  # dv in the period, class, favourites file (one id a line) or '-'
        a, b, cls, fav = day(args[0]), day(args[1]), args[2], args[3]
        favs = None if fav == '-' else set(open(fav).read().split())
        rz = by_iff(table(folder, 'docs_rz'), 'IFF', 'RZ')
        rows = [d for d in docs if d['DV'] and a <= d['DV'] <= b and in_class(t(d['IFF']), cls)
                and (favs is None or t(d['IFF']) in favs)]
        rows.sort(key=lambda d: d['IFF'])
        out = [[''.join(t(c) + ';' for c in ca.get(t(d['IFF']), []))[:100], t(d['CAPTION']),
                t(d['NAMEUA']), t(d['KST']), t(d['DV']),
                ''.join(t(c) + ';' for c in rz.get(t(d['IFF']), []))[:100]] for d in rows]
    elif report == 'r2':
        a, b, cls = day(args[0]), day(args[1]), args[2]
        rx = by_iff(table(folder, 'docs_rx'), 'ID', 'RX')
        rows = [d for d in docs if d['WD'] and a <= d['WD'] <= b and in_class(t(d['IFF']), cls)]
        rows.sort(key=lambda d: d['IFF'])
        out = []
        for d in rows:
            for r in rx.get(t(d['IFF']), [None]):
                out.append([t(d['CAPTION']), t(r) or 'Без заміни'])
    elif report == 'r3':  # issue name, class
        issue, cls = args[0], args[1]
        in_force = set((t(r['ID']), t(r['AZ'])) for r in table(folder, 'docs_az') if not r['WD'])
        am = [(t(r['IFF']), t(r['AZ'])) for r in table(folder, 'docs_az_pi')
              if t(r['PI']) == issue and (t(r['ID']), t(r['AZ'])) in in_force]
        amended = set(i for i, _ in am)
        byk = {t(d['IFF']): d for d in docs}
        rows = []
        for r in table(folder, 'docs_pi'):
            i = t(r['IFF'])
            if t(r['PI']) != issue or i in amended or i not in byk:
                continue
            d = byk[i]
            rows.append((i, t(d['CAPTION']), 'С' if d['WD'] else 'Н', t(d['WD'] or d['DV'])))
        rows += [(i, t(byk[i]['CAPTION']), 'З', a) for i, a in am if i in byk]
        seen, uniq = set(), []
        for r in rows:
            if r not in seen and in_class(r[0], cls):
                seen.add(r)
                uniq.append(r)
        uniq.sort(key=lambda r: r[0])
        out = [[c, ty, co] for _, c, ty, co in uniq]
    elif report == 'r6':
        rows = [d for d in docs if t(d.get('FLAG4'))]
        out = sorted(t(d['CAPTION']) for d in rows)
    elif report == 'r5':  # class
        cls = args[0]
        rows = [d for d in docs if d['TXF'] and in_class(t(d['IFF']), cls)]
        rows.sort(key=lambda d: d['IFF'])
        out = [t(d['CAPTION']) for d in rows]
    elif report == 'r5count':
        prefs = sorted(t(p['PREF']) for p in table(folder, 'prefics'))
        out = []
        for p in prefs:
            n = [0] * 6
            for d in docs:
                c, k = t(d['CAPTION']), t(d['KST'])
                if not (c.startswith(p) and len(c) >= len(p) + 2 and c[len(p) + 1].isdigit()):
                    continue
                n[0] += 1
                n[1] += k.startswith('чинний') or k.startswith('ще не введен')
                n[2] += k.startswith('скасов')
                n[3] += k.startswith('замін')
                n[4] += k.startswith('не прийн')
                n[5] += d['TXF'] is not None
            if n[0]:
                out.append([p] + [str(x) for x in n])
    elif report.startswith('s'):  # the sales reports: s1..s8 from to
        a, b = day(args[0]), day(args[1])
        prod = by_iff(table(folder, 'docs_prod'), 'IFF', 'PROD')
        steps = {}
        for s in table(folder, 'docs_step'):
            steps.setdefault(t(s['IFF']), []).append(s)
        inv = [d for d in docs if a <= d['INDATE'] <= b]
        pays = lambda d: [s for s in steps.get(t(d['IFF']), []) if t(s['TYPEDOC']) == 'Оплата']
        notes = lambda d: [s for s in steps.get(t(d['IFF']), [])
                           if t(s['TYPEDOC']).startswith('Розхідна')]
        n = report[1:]
        if n == '1':
            out = sum(len(prod.get(t(d['IFF']), [])) for d in inv)
        elif n == '2':
            rows = table(folder, 'docs_prod')
            keys = set(t(d['IFF']) for d in inv)
            out = len(set((t(r['PROD']), t(r['NAMEUA'])) for r in rows if t(r['IFF']) in keys))
        elif n == '3':
            out = sum(1 for d in inv for s in pays(d) if not s['DATEDOC'])
        elif n == '4':
            out = sum(len(pays(d)) for d in inv if any(not s['DATEDOC'] for s in notes(d))
                      and any(s['DATEDOC'] for s in pays(d)))
        elif n == '5':
            allrows = sum(max(1, len(pays(d))) for d in inv)
            paid = sum(1 for d in inv for s in pays(d) if s['DATEDOC'])
            out = [allrows, paid]
        elif n == '6':
            out = sum(1 for d in inv for s in pays(d) if s['DATEDOC'])
        elif n == '8':
            out = sum(max(1, len(prod.get(t(d['IFF']), []))) * max(1, len(notes(d))) *
                      len([s for s in pays(d) if s['DATEDOC'] and a <= s['DATEDOC'] <= b])
                      for d in docs)
    elif report == 'clients':  # names: the products of every client of those names
        names = set(args)
        out = [[t(d['NAMEUA']), len(ca.get(t(d['IFF']), []))] for d in docs
               if t(d['NAMEUA']) in names]
    print(json.dumps(out, ensure_ascii=False))


main()
