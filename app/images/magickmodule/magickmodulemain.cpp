// The entry of libmirabo_magick.so: the only code of the program that calls
// ImageMagick. Everything else reaches it through magickmodule.h.

#include "app/images/magickmodule/magickmoduleutils.h"

#include <Magick++.h>

#include <QByteArray>
#include <QList>

#include <list>

namespace {

// The security policy elements that are installed on top of the policy file,
// one element per call.
QList<QByteArray> securityPolicyElements(int threads)
{
    return {
        "<policy domain=\"module\" rights=\"none\" pattern=\"URL\" />",
        "<policy domain=\"filter\" rights=\"none\" pattern=\"*\" />",
        "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>",
        "<policy domain=\"delegate\" rights=\"read | write\" pattern=\"*\" />",
        QByteArray("<policy domain=\"resource\" name=\"thread\" value=\"%0\"/>")
            .replace("%0", QByteArray::number(threads)),
    };
}

QString version()
{
    size_t number = 0;
    return QString::fromLatin1(MagickCore::GetMagickVersion(&number));
}

MagickModuleSetup& recordedSetup()
{
    static MagickModuleSetup setup;
    return setup;
}

void initialize(MagickModuleSetup const& setup)
{
    recordedSetup() = setup;
    // The allocator first, before ImageMagick allocates anything.
    if (setup.acquireAligned && setup.relinquishAligned)
        MagickCore::SetMagickAlignedMemoryMethods(setup.acquireAligned, setup.relinquishAligned);
    Magick::InitializeMagick("");
    if (!setup.configured)
        return;

    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    for (QByteArray const& element : securityPolicyElements(setup.threads))
        MagickCore::SetMagickSecurityPolicy(element.constData(), exception);
    Magick::ResourceLimits::thread(MagickCore::MagickSizeType(setup.threads));
    // Also when the policy could not be written (a policy value is a ceiling,
    // so these can only lower what a system policy allows). No time limit:
    // ImageMagick counts it from its first pixel cache in the process and
    // ends the whole process when it runs out, which in a program that runs
    // for days would be any later decode.
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(setup.maxPixels));
    Magick::ResourceLimits::memory(MagickCore::MagickSizeType(setup.memoryLimit));
    Magick::ResourceLimits::map(MagickCore::MagickSizeType(setup.mapLimit));
    Magick::ResourceLimits::disk(0);
    if (!setup.temporaryPath.isEmpty())
        MagickCore::SetImageRegistry(MagickCore::StringRegistryType, "temporary-path",
                                     setup.temporaryPath.constData(), exception);
    MagickCore::DestroyExceptionInfo(exception);
}

void terminate()
{
    Magick::TerminateMagick();
}

QByteArray coderList()
{
    std::list<Magick::CoderInfo> coders;
    Magick::coderInfoList(&coders, Magick::CoderInfo::TrueMatch, Magick::CoderInfo::AnyMatch,
                          Magick::CoderInfo::AnyMatch);
    auto flag = [](bool value) { return value ? "true" : "false"; };
    QByteArray list;
    for (Magick::CoderInfo const& coder : coders) {
        list += QByteArray::fromStdString(coder.name()) + ": (" + QByteArray::fromStdString(coder.description())
                + ") : " + "Readable = " + flag(coder.isReadable()) + ", " + "Writable = "
                + flag(coder.isWritable()) + ", " + "Multiframe = " + flag(coder.isMultiFrame()) + "\n";
    }
    return list;
}

MagickModuleFunctions const moduleFunctions{
    MagickModuleInterfaceVersion, version, initialize, terminate, coderList, magickmodule::encode,
    MAGICKCORE_QUANTUM_DEPTH,
    magickmodule::readFrames, magickmodule::releaseFrames, magickmodule::frameInfo, magickmodule::largestFrame,
};

} // namespace

MagickModuleSetup const& magickmodule::setup()
{
    return recordedSetup();
}

extern "C" __attribute__((visibility("default"))) MagickModuleFunctions const* mirabo_magick_module()
{
    return &moduleFunctions;
}
