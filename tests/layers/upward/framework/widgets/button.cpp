#include "framework/frames/panel.h"
