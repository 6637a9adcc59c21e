#pragma once

#include <QByteArray>
#include <QString>

// The picture gate of the documents that show outside HTML (notes): the
// bytes of a "data:" picture meet the header check a picture file meets
// (imageheader.h), and an SVG is rewritten as an SVG file is before Qt's
// reader sees it (svgutils.h), so that it names no file of this computer
// and holds no picture that lies about its size. Returns the bytes to
// decode, or null bytes and the reason in `refusal`.
QByteArray admitDataPicture(QByteArray const& bytes, QString& refusal);
