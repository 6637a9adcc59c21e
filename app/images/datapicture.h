#pragma once

#include "framework/core/picturebudget.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The picture gate of the documents that show outside HTML (notes): the
// bytes of a "data:" picture meet the header check a picture file meets
// (imageheader.h), and an SVG is rewritten as an SVG file is before Qt's
// reader sees it (svgutils.h), so that it names no file of this computer
// and holds no picture that lies about its size. Returns the bytes to
// decode, or null bytes and the reason in `refusal`.
QByteArray admitDataPicture(QByteArray const& bytes, QString& refusal);

// The decoded pictures of one note may take this much memory, and those of
// all notes together (every note of an opened scene, the notes the undo
// history keeps) that much; a picture beyond either is shown as a
// placeholder and the log says why. One note may thus hold a picture of
// 8192 x 4096 pixels, or a hundred screenshots of 640 x 480, and no scene's
// notes can take the gigabytes that a megabyte of HTML can name.
constexpr qint64 NotePicturesBytes = qint64(128) << 20;
constexpr qint64 AllNotesPicturesBytes = qint64(512) << 20;

// A budget for the pictures of one note's document, drawing on the pool of
// all notes.
std::unique_ptr<PictureBudget> notePictureBudget();
