#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>

// The memory that documents may spend on decoded pictures. A bound per
// picture does not bound a text: a megabyte of HTML names a hundred pictures
// of a quarter gigabyte each, every one within the bound. So each document
// has a budget of its own, and all of them draw on one pool as well; a
// picture beyond either is not decoded. What a document took goes back to
// the pool when the document goes (a document keeps its pictures while it
// lives).
class PicturePool
{
public:
    explicit PicturePool(qint64 limit);

    const qint64 limit;

    bool take(qint64 bytes);
    void give(qint64 bytes);
    qint64 used() const;

private:
    mutable QMutex mutex;
    qint64 inUse = 0;
};

class PictureBudget
{
public:
    // `owner` names the text in the reasons given: "note" gives "the
    // pictures of one note", "of all notes together".
    PictureBudget(qint64 limit, std::shared_ptr<PicturePool> pool, QString owner);
    ~PictureBudget();
    PictureBudget(const PictureBudget&) = delete;
    PictureBudget& operator=(const PictureBudget&) = delete;

    const qint64 limit;

    // Takes the bytes of one decoded picture of width × height; false, with
    // the reason in `refusal`, when they do not fit what is left.
    bool take(int width, int height, QString& refusal);
    qint64 taken() const { return spent; }

    // What a decoded picture costs: four bytes a pixel, as the pixmap a
    // document draws it from has.
    static qint64 bytesFor(int width, int height);

private:
    qint64 spent = 0;
    std::shared_ptr<PicturePool> pool;
    QString owner;
};
