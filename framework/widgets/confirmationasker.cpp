/*
 * Holds the one shared asker pointer, null until something installs itself.
 */
#include "framework/widgets/confirmationasker.h"

ConfirmationAsker* ConfirmationAsker::instance = nullptr;
