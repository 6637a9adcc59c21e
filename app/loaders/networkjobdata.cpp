/*
 * Stores the job and manager, then dereferences the manager, which must exist.
 */
#include "app/loaders/networkjobdata.h"

#include <QNetworkAccessManager>

NetworkJobData::NetworkJobData(LoadJob* job, QNetworkAccessManager* manager) : job(job), manager(manager)
{
    manager->clearConnectionCache();
    manager->clearAccessCache();
}
