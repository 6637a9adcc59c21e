/*
 * Supplies the one error category that gives navigation error numbers their text, falling back to
 * the generic errno messages.
 */
#include "app/view/navlib.h"

#include <cstring>

namespace {

class NavlibCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "navlib"; }

    std::string message(int number) const override
    {
        // The numbers are the low 16 bits of a result: InvalidProperty, 0x80040201, carries 0x201,
        // which is 513.
        switch (number) {
        case 55:
            return "Insufficient buffer space.";
        case 513:
            return "Cannot locate the requested navlib property.";
        case 514:
            return "The requested function is not valid.";
        default:
            return std::generic_category().message(number);
        }
    }
};

} // namespace

const std::error_category& navlib::category()
{
    static const NavlibCategory instance;
    return instance;
}
