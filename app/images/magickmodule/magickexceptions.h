/*
 * Flattens a caught ImageMagick exception into plain values that can leave the module. runStep
 * catches warnings before it calls this, so there the first entry is an error.
 */
#pragma once

#include "app/images/magickmodule.h"

#include <Magick++.h>

namespace magickmodule {

// `exception` and the ones nested in it, outermost first.
inline QList<MagickModuleException> describeException(Magick::Exception const& exception)
{
    QList<MagickModuleException> chain;
    for (Magick::Exception const* e = &exception; e; e = e->nested()) {
        MagickModuleException described;
        described.text = QString::fromLocal8Bit(e->what());
        // Tested per link, since an error can carry nested warnings; the casts see the concrete
        // class behind the base pointer.
        described.warning = dynamic_cast<Magick::Warning const*>(e) != nullptr;
        described.policy = dynamic_cast<Magick::ErrorPolicy const*>(e) != nullptr;
        described.fileLevel = dynamic_cast<Magick::ErrorFileOpen const*>(e) != nullptr
                              || dynamic_cast<Magick::ErrorBlob const*>(e) != nullptr;
        chain.append(described);
    }
    return chain;
}

} // namespace magickmodule
