#pragma once

#include "audio/mix/panlaws.h"

#include <Qt>

#include <optional>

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
    StartAbxTest, // opens the blind A/B/X test
    HearLaw1,     // 1 to 5: the laws of kLaws in their order (LawOfAction)
    HearLaw2,
    HearLaw3,
    HearLaw4,
    HearLaw5,
    StepDistanceModel, // the pan laws' next distance model, in the order of kDistanceModels
    SwitchLoudnessMatch,
};

// The law that a HearLaw action chooses; nothing for any other action.
std::optional<Law> LawOfAction(KeyAction action);

// The action of `key` (a Qt::Key) pressed with `modifiers`. Modifiers are ignored, but that
// Ctrl+O wants Ctrl.
KeyAction ActionOfKey(int key, Qt::KeyboardModifiers modifiers);

// How far a move or turn key goes, in pixels of a drag: 1, or 10 with Shift.
int KeyStep(Qt::KeyboardModifiers modifiers);
