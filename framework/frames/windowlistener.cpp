/*
 * Creates window listeners through a replaceable factory held in a function-local static, and
 * builds a plain WindowListener while that factory is empty.
 */
#include "framework/frames/windowlistener.h"

namespace {

WindowListener::Factory& factory()
{
    static WindowListener::Factory current;
    return current;
}

} // namespace

void WindowListener::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

WindowListener* WindowListener::create(QWidget* window)
{
    if (const Factory& make = factory())
        return make(window);
    return new WindowListener(window);
}
