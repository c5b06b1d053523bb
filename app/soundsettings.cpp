/*
 * Holds volume, mute and pause as a value: each change returns an altered copy and leaves the
 * original alone. Gain and State turn the value into a factor for the sound and a text for the
 * user.
 */
#include "app/soundsettings.h"

#include "audio/mix/outputstage.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// The constructor and both volume steps go through here, so volumeDb_ stays in range, and Louder
// at the maximum returns an equal copy.
int HeldVolume(int db)
{
    return std::clamp(db, OutputStage::kMinVolumeDb, OutputStage::kMaxVolumeDb);
}

} // namespace

SoundSettings::SoundSettings(int volumeDb)
    : volumeDb_(HeldVolume(volumeDb))
{
}

SoundSettings SoundSettings::Louder() const
{
    SoundSettings louder = *this;
    louder.volumeDb_ = HeldVolume(volumeDb_ + 1);
    return louder;
}

SoundSettings SoundSettings::Quieter() const
{
    SoundSettings quieter = *this;
    quieter.volumeDb_ = HeldVolume(volumeDb_ - 1);
    return quieter;
}

SoundSettings SoundSettings::MuteToggled() const
{
    SoundSettings toggled = *this;
    toggled.muted_ = !muted_;
    return toggled;
}

SoundSettings SoundSettings::PauseToggled() const
{
    SoundSettings toggled = *this;
    toggled.paused_ = !paused_;
    return toggled;
}

float SoundSettings::Gain() const
{
    // Muting leaves volumeDb_ untouched, so unmuting brings the old gain back; paused_ has no
    // effect here.
    return muted_ ? 0.0f : GainOfDb(volumeDb_);
}

QString SoundSettings::State() const
{
    // At -3 dB and muted this gives "-3 dB, muted"; at 0 dB, neither muted nor paused, it is
    // empty.
    QStringList state;
    if (volumeDb_ != 0)
        state
            << QStringLiteral("%1%2 dB").arg(volumeDb_ > 0 ? QStringLiteral("+") : QString()).arg(volumeDb_);
    if (muted_)
        state << QCoreApplication::translate("SoundSettings", "muted");
    if (paused_)
        state << QCoreApplication::translate("SoundSettings", "paused");
    return state.join(QStringLiteral(", "));
}
