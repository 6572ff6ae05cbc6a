#!/usr/bin/python3
"""Independent reader and writer of table files for the interop tests.

  dbf_interop.py read TABLE       prints the last-update date as dbfread and
                                  as the dbf package read it, then every
                                  record as read by dbfread
  dbf_interop.py write TABLE      writes a table with the dbf package and
                                  prints the records it wrote
  dbf_interop.py write-all TABLE  writes a table with every field type the
                                  dbf package writes and prints, as CSV,
                                  what `dbftool dump --csv` must show of it

For read and write each record is one line: the deletion mark, then
field=value pairs joined by '|', values normalised (text without trailing
blanks, numbers with six decimals, dates YYYYMMDD, logicals T/F, empty for
nothing).  Text is decoded from the table's code page and printed as UTF-8.
"""
import datetime
import decimal
import struct
import sys


def norm(v):
    if v is None:
        return ''
    if isinstance(v, bool):
        return 'T' if v else 'F'
    if isinstance(v, (int, float)):
        return '%.6f' % v
    if isinstance(v, datetime.date):
        return v.strftime('%Y%m%d')
    if isinstance(v, bytes):
        v = v.decode('latin-1')
    return str(v).rstrip(' ')


def line(deleted, pairs):
    return ('*' if deleted else ' ') + '|'.join('%s=%s' % (k, norm(v)) for k, v in pairs)


def read(path):
    import dbf
    import dbfread
    # No encoding given: both readers take it from the code-page mark.
    table = dbfread.DBF(path, load=True, ignore_missing_memofile=True)
    print('date=%s' % table.date)
    other = dbf.Table(path)
    other.open(dbf.READ_ONLY)
    print('last_update=%s' % other.last_update)
    other.close()
    rows = [(False, r) for r in table.records] + [(True, r) for r in table.deleted]
    print('count=%d' % (len(table.records) + len(table.deleted)))
    for deleted, rec in rows:
        print(line(deleted, rec.items()))


def table_type(letters):
    """The first of the library's table types, in its own order, whose field
    types include every one of `letters` (picked by what it holds, so the
    plainest type that will do)."""
    import dbf
    for name, kind in dbf.table_types.items():
        held = set()
        for t in getattr(kind, '_field_types', {}):
            v = getattr(t, 'value', t)
            held.add(chr(v) if isinstance(v, int) else v.decode('latin-1'))
        if set(letters) <= held:
            return name
    raise SystemExit('the dbf library has no table type with fields ' + letters)


def write(path):
    import dbf
    table = dbf.Table(path, 'NAME C(10); QTY N(8,2); RATIO F(12,4); BORN D; OK L; N0 N(5,0)',
                      dbf_type=table_type('CDFLN'), codepage='cp1252')
    table.open(dbf.READ_WRITE)
    rows = [
        ('alpha', 12.5, 0.25, datetime.date(2026, 2, 7), True, 7),
        ('beta', -3.75, -1234.5678, datetime.date(1999, 12, 31), False, -42),
        ('gamma', 0, 0, None, None, 0),
        ('d\xe9j\xe0 \u20ac', 99999.99, 3.1416, datetime.date(2000, 2, 29), True, 99999),
    ]
    names = ['NAME', 'QTY', 'RATIO', 'BORN', 'OK', 'N0']
    for r in rows:
        table.append(dict((n.lower(), v) for n, v in zip(names, r) if v is not None))
    table.close()
    print('count=%d' % len(rows))
    for r in rows:
        print(line(False, zip(names, r)))


# write-all: the values written, and how dump shows them (see `dbftool dump
# --help`): text as written, N and F with their decimals, dates ISO, I as an
# integer, Y with four decimals, T with milliseconds when there are any, B as
# the shortest text that reads back as the double, M as the memo block
# number (none for 0).  A value left out is what the dbf package writes for
# nothing.
ALL_SPEC = ('NAME C(14); QTY N(9,2); RATIO F(12,4); BORN D; OK L; CNT I; PRICE Y; '
            'STAMP T; REAL B; NOTE M')
ALL_ROWS = [
    dict(name='plain', qty=12.5, ratio=0.25, born=datetime.date(2026, 2, 7), ok=True, cnt=7,
         price=decimal.Decimal('12.3456'), stamp=datetime.datetime(2026, 2, 7, 13, 45, 30, 123000),
         real=0.1, note='a memo'),
    dict(name='a,b "c"', qty=-3.75, ratio=-1234.5678, born=datetime.date(1999, 12, 31), ok=False,
         cnt=-2147483647, price=decimal.Decimal('-922337203685477.5807'),
         stamp=datetime.datetime(1999, 12, 31, 23, 59, 59), real=-2.5e-300, note=''),
    dict(name='cr\rlf\nend', qty=0, ratio=0, cnt=2147483646, price=decimal.Decimal('0.0001'),
         real=1e300),
    dict(name='d\xe9j\xe0 \u20ac\xdf', qty=123456.78, ratio=3.1416, born=datetime.date(2000, 2, 29),
         ok=True, cnt=0, price=decimal.Decimal('2500'), stamp=datetime.datetime(2000, 2, 29),
         real=3.0, note='second memo'),
    dict(),
]
DELETED_ROW = 1  # 0-based: the second row is deleted


def csv_field(text):
    """RFC 4180: quoted when it holds a comma, a quote, CR or LF."""
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def number_text(v):
    """The text dump gives a double: integers below 1e15 without decimals,
    others with the fewest significant digits that read back the same."""
    if v == int(v) and abs(v) < 1e15:
        return '%.0f' % v
    for precision in range(1, 18):
        text = '%.*g' % (precision, v)
        if float(text) == v:
            return text
    return text


def memo_blocks(path, field_name):
    """The memo block number of every record, read from the table's bytes:
    the header gives where records start and their length, the field's
    descriptor its offset in the record (filled by this writer)."""
    data = open(path, 'rb').read()
    count, header_length, record_length = struct.unpack('<IHH', data[4:12])
    pos = 32
    while data[pos] != 0x0D:
        name = data[pos:pos + 11].split(b'\0')[0].decode('ascii')
        if name == field_name:
            offset = struct.unpack('<I', data[pos + 12:pos + 16])[0]
        pos += 32
    return [struct.unpack('<I', data[header_length + r * record_length + offset:][:4])[0]
            for r in range(count)]


def write_all(path):
    import dbf
    table = dbf.Table(path, ALL_SPEC, dbf_type=table_type('CNFDLIYTBM'), codepage='cp1252')
    table.open(dbf.READ_WRITE)
    for row in ALL_ROWS:
        table.append(row)
    dbf.delete(table[DELETED_ROW])
    table.close()
    blocks = memo_blocks(path, 'NOTE')
    out = ['RECNO,DELETED,NAME,QTY,RATIO,BORN,OK,CNT,PRICE,STAMP,REAL,NOTE']
    for i, row in enumerate(ALL_ROWS):
        stamp = row.get('stamp')
        stamp_text = ''
        if stamp is not None:
            stamp_text = stamp.strftime('%Y-%m-%d %H:%M:%S')
            if stamp.microsecond:
                stamp_text += '.%03d' % (stamp.microsecond // 1000)
        ok = row.get('ok')
        if row.get('note'):
            assert blocks[i] > 0, 'a memo without a block'
        fields = [
            str(i + 1), '*' if i == DELETED_ROW else '',
            row.get('name', ''),
            '%.2f' % row['qty'] if 'qty' in row else '',
            '%.4f' % row['ratio'] if 'ratio' in row else '',
            row['born'].isoformat() if row.get('born') else '',
            '' if ok is None else ('T' if ok else 'F'),
            str(row.get('cnt', 0)),
            str(row.get('price', decimal.Decimal(0)).quantize(decimal.Decimal('0.0001'))),
            stamp_text,
            number_text(row.get('real', 0.0)),
            str(blocks[i]) if blocks[i] else '',
        ]
        out.append(','.join(csv_field(f) for f in fields))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    sys.stdout.reconfigure(encoding='utf-8', newline='\n')
    {'read': read, 'write': write, 'write-all': write_all}[sys.argv[1]](sys.argv[2])
