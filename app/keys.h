#pragma once

#include <QString>

#include <span>

// The keys and gestures of the window, one row each: what to press, what it does. Rows without
// keys head a group.
struct KeyHelpRow {
    const char* keys;   // empty for a group's heading
    const char* action; // the heading itself, for a heading
};

std::span<const KeyHelpRow> KeyHelpRows();

// The rows as plain text in two columns of fixed-width characters, for a terminal (--help).
QString KeysText();

// The rows as a rich-text table of two columns, for the help box (F1), whose font is proportional.
QString KeysHtml();
