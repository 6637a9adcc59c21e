#pragma once

#include <functional>

class BaseLoader;

// How the GUI thread hands work to a loader: the window implements it and
// runs `fn` on the loader's thread while marking the program as loading.
class LoadScheduler
{
public:
    virtual ~LoadScheduler() = default;

    virtual void scheduleLoad(BaseLoader* loader, std::function<void()> fn) = 0;
    virtual bool isLoading() const = 0;
};
