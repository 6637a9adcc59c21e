#pragma once

class QDataStream;

// True when the stream, read from its current position, holds a painter path
// that Qt can read and use safely. Qt 6.4 appends one element per announced
// element even after the stream ran dry, silently drops coordinates it does
// not accept (which breaks a curve apart) and trusts the element types when
// the path is used later. So the whole path is checked before Qt reads it: a
// count the bytes can hold, known element types, curve data only right after
// a curve, finite coordinates of a sane size, and a start index and fill rule
// in range. Reads the path's bytes; the caller reads again from a copy.
bool painterPathFits(QDataStream& stream);
