#pragma once

#include "app/commands/transformcommand.h"

// Takes every rotation, scale, mirroring and shear off the items, keeping
// each item's origin where it is in the scene. The change happens in
// finalize.
class ResetTransformCommand : public TransformCommand
{
public:
    explicit ResetTransformCommand(QList<GraphicsItem*> items);

    void finalize() override;

private:
    void reset();
};
