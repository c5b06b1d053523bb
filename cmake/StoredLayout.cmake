# vortelle_stored_layout(<form.ui> <header>): writes a header with the numbers of the window's
# stored layout that code outside the window needs (the client area, the window's place, the two
# sprites and the background grey), read from the form's .ui file, so that the .ui stays their only
# source. The header is written at configure time; editing the .ui configures again.
function(vortelle_stored_layout ui_file header)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ui_file})
    file(READ ${ui_file} ui)

    # The <rect> of the geometry property that follows the opening tag `opening`.
    function(_vortelle_rect opening prefix)
        string(FIND "${ui}" "${opening}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${ui_file}: no ${opening}")
        endif()
        string(SUBSTRING "${ui}" ${at} -1 rest)
        if(NOT rest MATCHES "<property name=\"geometry\">[ \t\r\n]*<rect>[ \t\r\n]*<x>(-?[0-9]+)</x>[ \t\r\n]*<y>(-?[0-9]+)</y>[ \t\r\n]*<width>([0-9]+)</width>[ \t\r\n]*<height>([0-9]+)</height>")
            message(FATAL_ERROR "${ui_file}: no geometry after ${opening}")
        endif()
        set(${prefix}_X ${CMAKE_MATCH_1} PARENT_SCOPE)
        set(${prefix}_Y ${CMAKE_MATCH_2} PARENT_SCOPE)
        set(${prefix}_W ${CMAKE_MATCH_3} PARENT_SCOPE)
        set(${prefix}_H ${CMAKE_MATCH_4} PARENT_SCOPE)
    endfunction()

    _vortelle_rect("<widget class=\"QWidget\" name=\"frmVortelle\">" FORM)
    _vortelle_rect("name=\"imSrc\">" SRC)
    _vortelle_rect("name=\"imCam\">" CAM)
    # The form's background: the Window colour of its palette's first group.
    if(NOT ui MATCHES "<colorrole role=\"Window\">[ \n]*<brush brushstyle=\"SolidPattern\">[ \n]*<color alpha=\"255\">[ \n]*<red>([0-9]+)</red>[ \n]*<green>([0-9]+)</green>[ \n]*<blue>([0-9]+)</blue>")
        message(FATAL_ERROR "${ui_file}: no background colour (the palette's Window) for frmVortelle")
    endif()
    set(GREY_R ${CMAKE_MATCH_1})
    set(GREY_G ${CMAKE_MATCH_2})
    set(GREY_B ${CMAKE_MATCH_3})

    file(CONFIGURE OUTPUT ${header} @ONLY CONTENT [[
#pragma once

// Written by cmake/StoredLayout.cmake from the window's stored layout (app/tfrmvortelle.ui), its
// only source. Do not edit.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the window's frame is placed on the screen.
inline constexpr QPoint kStoredWindowPosition(@FORM_X@, @FORM_Y@);
// The window's client area.
inline constexpr QSize kClientArea(@FORM_W@, @FORM_H@);
// The speaker pair (imSrc) and the listener (imCam), in client coordinates.
inline constexpr QRect kStoredSpeakers(@SRC_X@, @SRC_Y@, @SRC_W@, @SRC_H@);
inline constexpr QRect kStoredListener(@CAM_X@, @CAM_Y@, @CAM_W@, @CAM_H@);
// The window's background grey, also the field on which the sprites are drawn.
inline constexpr QColor kBackgroundGrey(@GREY_R@, @GREY_G@, @GREY_B@);
]])
endfunction()
