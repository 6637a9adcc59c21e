#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTextDocument>
#include <QVariant>

// One value of the autosave file as a connection of its own, outside the
// store, reads it: what a crash would leave. Invalid while the file is busy.
inline QVariant valueInFile(const QString& path, const QString& statement, const QVariant& bound = QVariant())
{
    QVariant value;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(path);
        // Read only: opening must not create the file before the store does.
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (probe.open()) {
            QSqlQuery query(probe);
            query.prepare(statement);
            if (bound.isValid())
                query.addBindValue(bound);
            if (query.exec() && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return value;
}

// The text a note's row in the autosave file shows; empty while the file
// does not hold the row (or is busy).
inline QString noteTextInFile(const QString& path, qint64 id)
{
    const QVariant html = valueInFile(path, QStringLiteral("SELECT text FROM items_notes WHERE id=?"), id);
    if (!html.isValid())
        return QString();
    QTextDocument document;
    document.setHtml(html.toString());
    return document.toPlainText();
}
