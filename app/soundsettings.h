#pragma once

#include <QString>

// How the sound after the mix is set: the master volume, mute and pause, as the command line and
// the keys set them. A value: each change gives a new one. What the output stage is given follows
// from it (Gain, Paused), and so does the line below the level meters (State).
class SoundSettings {
public:
    // The volume in dB, held within OutputStage::kMinVolumeDb to kMaxVolumeDb; playing, not muted.
    explicit SoundSettings(int volumeDb = 0);

    int VolumeDb() const { return volumeDb_; }
    bool Muted() const { return muted_; }
    bool Paused() const { return paused_; }

    // 1 dB up or down, no further than the volume's limits.
    SoundSettings Louder() const;
    SoundSettings Quieter() const;
    // Muted, or not; the volume stays as it is.
    SoundSettings MuteToggled() const;
    // Paused, or playing again.
    SoundSettings PauseToggled() const;

    // The output stage's gain: the volume's, or 0 while muted.
    float Gain() const;
    // What differs from the sound as it starts, e.g. "+1 dB, muted, paused"; empty when nothing.
    QString State() const;

    bool operator==(const SoundSettings&) const = default;

private:
    int volumeDb_;
    bool muted_ = false;
    bool paused_ = false;
};
