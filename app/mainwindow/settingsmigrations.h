#pragma once

class MainWindow;

// Registers how the settings of older versions are carried forward: moved
// keys, converted values, deleted keys, the old mouse preference turned into
// key bindings and the old colour scheme.
//
// The application registers the table with no window before it reads any
// setting (a start with files reads "OpenFilesIn" before a window exists);
// the window registers it again with itself before its set-up, which gives
// the two conversions that need it (the scroll preference and the colours)
// their window. Both of those run only after the window's construction.
void addSettingsMigrators(MainWindow* window);
