#pragma once

// The window's controls, found by their object names as the stored layout gives them.

#include "app/timage.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

template <typename Control> Control* FindControl(const QWidget& form, const char* name)
{
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("the window has no control ") + name);
    return control;
}

inline QLabel* Label(const QWidget& form, const char* name)
{
    return FindControl<QLabel>(form, name);
}

inline TImage* Image(const QWidget& form, const char* name)
{
    return FindControl<TImage>(form, name);
}

// The sprites, by the names that the program uses for them.
inline TImage* Speakers(const QWidget& form)
{
    return Image(form, "imSrc");
}

inline TImage* Listener(const QWidget& form)
{
    return Image(form, "imCam");
}
