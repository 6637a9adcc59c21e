#include "app/services/updateplatform.h"

#ifdef Q_OS_MACOS
#include <QProcess>
#endif

bool adjustInstalledBundle(const QString& bundleContentsFolder)
{
#ifdef Q_OS_MACOS
    return QProcess::execute(QStringLiteral("dot_clean"), {bundleContentsFolder}) == 0;
#else
    Q_UNUSED(bundleContentsFolder);
    return true;
#endif
}
