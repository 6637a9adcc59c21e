#!/usr/bin/env python3
# For the developer scripts: writes the SQLite database that a scene file of
# the current format carries (its first bytes, which the header displaced,
# put back in place) to DATABASE, and exits 1 when the file holds no intact
# database (another format, cut short, damaged).
#
#   scripts/scene-database.py SCENE DATABASE
import sqlite3
import struct
import sys

data = open(sys.argv[1], 'rb').read()
position = 0


def take(size):
    global position
    chunk = data[position:position + size]
    position += size
    if len(chunk) != size:
        raise ValueError('cut')
    return chunk


def text():
    size, = struct.unpack('>I', take(4))
    return '' if size == 0xffffffff else take(size).decode('utf-16-be')


try:
    version = text()
    take(4)
    offset, = struct.unpack('>q', take(8))
    text()
    text()
    size, = struct.unpack('>I', take(4))
    if size != 0xffffffff:
        take(size)
    start = position
    if not version.startswith('2.') or offset < start or offset + start != len(data):
        raise ValueError('no database')
    open(sys.argv[2], 'wb').write(data[offset:] + data[start:offset])
    database = sqlite3.connect(sys.argv[2])
    if database.execute('PRAGMA integrity_check').fetchone()[0] != 'ok':
        raise ValueError('damaged')
except Exception:
    sys.exit(1)
