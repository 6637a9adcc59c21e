#pragma once

#include "app/commands/normalizescale.h"
#include "app/commands/transformcommand.h"

// Gives items a common width, height, larger side or scale, each item
// growing or shrinking about its own origin. The change happens in finalize.
class NormalizeScaleCommand : public TransformCommand
{
public:
    // Listed descendants of listed items are dropped; the first remaining
    // item is the reference of NormalizeScale::First.
    NormalizeScaleCommand(QList<GraphicsItem*> items, NormalizeScale::ResizeRule rule,
                          NormalizeScale::SizeSource source);

    void finalize() override;

private:
    void normalize();
    double measure(GraphicsItem* item) const;

    NormalizeScale::ResizeRule resizeRule;
    NormalizeScale::SizeSource sizeSource;
    GraphicsItem* firstItem = nullptr;
};
