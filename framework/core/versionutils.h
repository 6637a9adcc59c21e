#pragma once

#include <QString>

// Dotted version texts such as "2.0.3" or "2.1.beta2".
//
// Each part is compared by its integer value. A "beta" part sorts below every
// ordinary part (so 2.1.beta1 < 2.1.0), betas order by their number, and a part
// that is not a number at all sorts lowest. A missing part counts as "0", so
// "2.0" equals "2.0.0".

// 1 when first is newer, -1 when it is older, 0 when both are equal.
int compareVersions(const QString& first, const QString& second);

// Whether every part is a 32-bit decimal integer; the last part may be a beta
// part ("beta" followed by anything).
bool validVersion(const QString& version);
