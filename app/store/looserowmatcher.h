#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>

// Tells which of the store's tables a loose record came from, and which of
// its fields is which column. A loose record is a row that SQLite's recover
// extension found on a page that no table of the damaged file claims, most
// often because the schema page itself is gone. Its fields come in the order
// of the columns of the file that held it, and that order differs from file
// to file: the store creates its tables from a hash, in the order of one run
// of the program. So a record is judged by its shape (how many fields, what
// each holds), and all records of one table in one file, which share their
// order, are laid out together.
//
// Where the shape leaves a choice (two text columns, say), the columns that
// the evidence cannot settle are left out rather than guessed: a row that
// comes back with a default is better than one whose values changed places.
class LooseRowMatcher
{
public:
    // What a field holds, as far as the store's columns tell values apart.
    // Streamed values are the value texts of the store.
    enum Kind : quint16
    {
        Null = 0x1,
        Integer = 0x2,
        Real = 0x4,
        Blob = 0x8,
        Text = 0x10, // a text that is no streamed value
        Transform = 0x20,
        Path = 0x40,
        Order = 0x80,
        SizeF = 0x100,
        RectF = 0x200,
        Strokes = 0x400,
        OtherStreamed = 0x800,
    };

    // One field of a loose record, in as much detail as matching needs.
    struct Field
    {
        Kind kind = Null;
        quint64 hash = 0; // equal values have equal hashes
        qint64 integer = 0;
        double real = 0;
        quint32 traits = 0; // of a text: Trait flags
        QSize imageSize;    // of a blob that holds an image: its size
    };

    struct Row
    {
        qint64 id = 0; // the record's rowid: the row's id
        QList<Field> fields;
    };

    // Where one record goes: its table, and for every column of that table
    // (in the order of columns(table)) the index of the field that holds it,
    // or -1 when the column is left out. An empty table means that the record
    // fits no table, or more than one.
    struct Match
    {
        QString table;
        QList<int> fields;
    };

    static Field describe(const QVariant& value);
    // Whether a text can name where an image came from: an absolute path, or
    // an address with a scheme and a host (or a file address). Guessing
    // addresses from bare words would take a format name, a checksum or a
    // colour for a web host.
    static bool namesLocation(const QString& text);
    // The store's tables, and the columns of each on disk, "id" first.
    static QList<QString> tables();
    static QList<QString> columns(const QString& table);

    // The column order of a table as the damaged file declared it, when its
    // schema survived; those records are laid out by it.
    void setFileColumns(const QString& table, const QList<QString>& columns);
    // Ids of rows that the recovered tables hold already, which references
    // of loose records may point to.
    void addKnownIds(const QString& table, const QList<qint64>& ids);

    void addRow(Row row);
    // One match per added row, in the order added.
    QList<Match> match() const;

private:
    QHash<QString, QList<QString>> fileColumns;
    QHash<QString, QSet<qint64>> knownIds;
    QList<Row> rows;
};
