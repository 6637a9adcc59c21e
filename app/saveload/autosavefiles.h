#pragma once

#include "framework/core/error.h"

#include <QString>

// Removes an autosave of an ended instance together with the rollback
// journal that a write cut short may have left beside it, the journal
// first: a journal without its database is harmless, a database without its
// journal may be half written. Nobody else ever removes such a journal. The
// first removal that fails ends it, as an error.
Error removeAutoSaveFiles(const QString& path);
