/*
 * Maps a key press to an action, and a law action to its law, by searching small constant tables.
 * Nothing here keeps state or carries an action out: the caller asks ActionOfKey first, then
 * LawOfAction or KeyStep for what the action needs.
 */
#include "app/keyactions.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

struct KeyBinding {
    int key;
    // False means that Ctrl does not matter, not that it must be up.
    bool control; // only with Ctrl
    KeyAction action;
};

// The first match wins. No key stands here twice; to give a key a second action with Ctrl, put
// that entry before the plain one, which matches with Ctrl held too.
constexpr std::array kKeyBindings{
    KeyBinding{Qt::Key_Left, false, KeyAction::MoveLeft},
    KeyBinding{Qt::Key_Right, false, KeyAction::MoveRight},
    KeyBinding{Qt::Key_Up, false, KeyAction::MoveUp},
    KeyBinding{Qt::Key_Down, false, KeyAction::MoveDown},
    KeyBinding{Qt::Key_PageUp, false, KeyAction::TurnUp},
    KeyBinding{Qt::Key_PageDown, false, KeyAction::TurnDown},
    KeyBinding{Qt::Key_Home, false, KeyAction::PutSceneBack},
    KeyBinding{Qt::Key_Space, false, KeyAction::Pause},
    KeyBinding{Qt::Key_M, false, KeyAction::Mute},
    KeyBinding{Qt::Key_Plus, false, KeyAction::VolumeUp},
    KeyBinding{Qt::Key_Equal, false, KeyAction::VolumeUp}, // + without Shift
    KeyBinding{Qt::Key_Minus, false, KeyAction::VolumeDown},
    KeyBinding{Qt::Key_V, false, KeyAction::ShowMeters},
    KeyBinding{Qt::Key_O, true, KeyAction::OpenMusicFile},
    KeyBinding{Qt::Key_F1, false, KeyAction::ShowKeys},
    KeyBinding{Qt::Key_B, false, KeyAction::SwitchMix},
    KeyBinding{Qt::Key_G, false, KeyAction::ShowLens},
    KeyBinding{Qt::Key_Escape, false, KeyAction::HideLens},
    KeyBinding{Qt::Key_F, false, KeyAction::ShowFieldMap},
    KeyBinding{Qt::Key_R, false, KeyAction::RecordLesson},
    KeyBinding{Qt::Key_X, false, KeyAction::StartAbxTest},
    KeyBinding{Qt::Key_1, false, KeyAction::HearLaw1},
    KeyBinding{Qt::Key_2, false, KeyAction::HearLaw2},
    KeyBinding{Qt::Key_3, false, KeyAction::HearLaw3},
    KeyBinding{Qt::Key_4, false, KeyAction::HearLaw4},
    KeyBinding{Qt::Key_5, false, KeyAction::HearLaw5},
    KeyBinding{Qt::Key_D, false, KeyAction::StepDistanceModel},
    KeyBinding{Qt::Key_N, false, KeyAction::SwitchLoudnessMatch},
};

constexpr KeyAction kLawActions[] = {KeyAction::HearLaw1, KeyAction::HearLaw2, KeyAction::HearLaw3,
                                     KeyAction::HearLaw4, KeyAction::HearLaw5};
// Checks only the lengths: the order must be kept in step with kLaws by hand.
static_assert(std::size(kLawActions) == std::size(kLaws));

} // namespace

KeyAction ActionOfKey(int key, Qt::KeyboardModifiers modifiers)
{
    for (const KeyBinding& binding : kKeyBindings) {
        // Ctrl+M still mutes, while O without Ctrl matches nothing and ends as None.
        if (binding.key == key && (!binding.control || modifiers.testFlag(Qt::ControlModifier)))
            return binding.action;
    }
    return KeyAction::None;
}

std::optional<Law> LawOfAction(KeyAction action)
{
    for (std::size_t i = 0; i < std::size(kLawActions); ++i) {
        // The shared index makes the pair: HearLaw3 stands at index 2 and gives kLaws[2].
        if (kLawActions[i] == action)
            return kLaws[i];
    }
    return std::nullopt;
}

int KeyStep(Qt::KeyboardModifiers modifiers)
{
    // ActionOfKey ignores Shift, so Shift+Left is still MoveLeft, only with a step of 10.
    return modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
}
