#include "app/loaders/loadjob.h"

void LoadJob::cancel()
{
    // The exchange makes a cancel from the GUI thread and one from a loader
    // racing each other announce the cancellation exactly once.
    if (!canceled.exchange(true))
        emit canceledCalled();
}
