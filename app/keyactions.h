#pragma once

#include <Qt>

// What each key does in the window (app/keys.h says it to the user): a table from a key and its
// modifiers to an action, which the window carries out.
enum class KeyAction {
    None, // not the window's key
    MoveLeft,
    MoveRight,
    MoveUp,
    MoveDown,
    TurnUp, // as a right drag upwards: the angle grows
    TurnDown,
    PutSceneBack,
    Pause,
    Mute,
    VolumeUp,
    VolumeDown,
    ShowMeters,
    OpenMusicFile,
    ShowKeys,
    SwitchMix,
    ShowLens, // shows the lens, or hides it when it is shown
    HideLens,
    ShowFieldMap,
    RecordLesson, // starts recording a lesson, or saves the one being recorded
};

// The action of `key` (a Qt::Key) pressed with `modifiers`. Modifiers are ignored, but that
// Ctrl+O wants Ctrl.
KeyAction ActionOfKey(int key, Qt::KeyboardModifiers modifiers);

// How far a move or turn key goes, in pixels of a drag: 1, or 10 with Shift.
int KeyStep(Qt::KeyboardModifiers modifiers);
