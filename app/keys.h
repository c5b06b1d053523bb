#pragma once

#include <QString>

// The keys and gestures of the window, as a short text: the help box (F1) and --help show it.
QString KeysText();
