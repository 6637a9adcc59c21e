#pragma once

#include <QTextDocument>
#include <QVariant>

#include <functional>
#include <memory>

class PictureBudget;
class QUrl;

// A text document for HTML that comes from outside the program: notes read
// from scene files or pasted, and texts sent by a server. Qt's own document
// reads whatever local file or path an image or style sheet names, so a file
// someone sent could show (and export) any picture on this computer, and a
// name like a FIFO blocks forever. This one reads nothing by itself: it serves
// "data:" images up to a bounded size and the program's own resources, and
// answers everything else with an empty value. The bytes of a "data:" image
// can still claim more than they hold, which only a reader of picture
// formats can tell: such a reader is the document's picture gate. And many
// pictures, each within the bounds, can together take more memory than
// there is: a document may have a budget for them (picturebudget.h), beyond
// which a picture is shown as a placeholder.
class SafeTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    // The largest decoded "data:" payload and picture served; larger ones are
    // refused as if they were missing.
    static constexpr qsizetype maxDataBytes = 16 * 1024 * 1024;
    static constexpr int maxImageSide = 8192;

    // Asked about the bytes of each "data:" image before anything decodes
    // them: the bytes to decode (these, or a cleaned copy), or none and why
    // not, which the log then tells. Without a gate every image within the
    // bounds above is decoded.
    using PictureGate = std::function<QByteArray(const QByteArray& bytes, QString& refusal)>;

    explicit SafeTextDocument(QObject* parent = nullptr);
    ~SafeTextDocument() override;

    void setPictureGate(PictureGate gate);
    // Also bounds the size the document lays its pictures out at, whatever
    // size their HTML asks for. Set once, before the document is filled.
    void setPictureBudget(std::unique_ptr<PictureBudget> budget);

    // What a safe document answers for a resource; a read-only HTML view that
    // has a document of its own answers the same way.
    static QVariant safeResource(int type, const QUrl& url, const PictureGate& gate = {},
                                 PictureBudget* budget = nullptr);

    // What stands for a picture that the budget has no room for.
    static QImage placeholderPicture();

protected:
    QVariant loadResource(int type, const QUrl& url) override;

private:
    PictureGate m_pictureGate;
    // Lives as long as the pictures it paid for, which the document keeps.
    std::unique_ptr<PictureBudget> m_pictureBudget;
};
