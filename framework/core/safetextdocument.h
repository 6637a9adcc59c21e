#pragma once

#include <QTextDocument>
#include <QVariant>

class QUrl;

// A text document for HTML that comes from outside the program: notes read
// from scene files or pasted, and texts sent by a server. Qt's own document
// reads whatever local file or path an image or style sheet names, so a file
// someone sent could show (and export) any picture on this computer, and a
// name like a FIFO blocks forever. This one reads nothing by itself: it serves
// "data:" images up to a bounded size and the program's own resources, and
// answers everything else with an empty value.
class SafeTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    // The largest decoded "data:" payload and picture served; larger ones are
    // refused as if they were missing.
    static constexpr qsizetype maxDataBytes = 16 * 1024 * 1024;
    static constexpr int maxImageSide = 8192;

    explicit SafeTextDocument(QObject* parent = nullptr);

    // What a safe document answers for a resource; a read-only HTML view that
    // has a document of its own answers the same way.
    static QVariant safeResource(int type, const QUrl& url);

protected:
    QVariant loadResource(int type, const QUrl& url) override;
};
