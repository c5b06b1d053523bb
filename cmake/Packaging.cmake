# Installing and packaging: what `cmake --install` puts where besides the program itself (whose
# rule is in app/), and the Debian package that `cpack -G DEB` makes of it (see the `package`
# presets and scripts/test-package).
include(GNUInstallDirs)

set(_vortelle_resources ${PROJECT_SOURCE_DIR}/resources)
set(_vortelle_doc ${CMAKE_INSTALL_DATADIR}/doc/vortelle)

install(FILES ${_vortelle_resources}/vortelle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_vortelle_resources}/org.vortelle.Vortelle.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at every size that tools/draw_pictures draws, in the layout of the hicolor theme.
install(DIRECTORY ${_vortelle_resources}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual page and the changelog, compressed without a name or time in the header, so that the
# same sources give the same bytes.
find_program(VORTELLE_GZIP gzip REQUIRED)
set(_vortelle_compressed)
foreach(source IN ITEMS resources/vortelle.1 packaging/changelog)
    get_filename_component(name ${source} NAME)
    set(copy ${PROJECT_BINARY_DIR}/packaging/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
        COMMAND ${VORTELLE_GZIP} -9 -n -f ${copy}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
    list(APPEND _vortelle_compressed ${copy}.gz)
endforeach()
add_custom_target(vortelle_documents ALL DEPENDS ${_vortelle_compressed})
install(FILES ${PROJECT_BINARY_DIR}/packaging/vortelle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_vortelle_doc})

# The changelog's newest entry is this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _vortelle_newest LIMIT_COUNT 1)
if(NOT _vortelle_newest MATCHES "^vortelle \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with \"${_vortelle_newest}\", not with an entry "
                        "for version ${PROJECT_VERSION}: add one")
endif()

# The copyright file in Debian's machine-readable format, with the terms taken from LICENSE: each
# line indented by a space, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _vortelle_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${_vortelle_license}")
set(_vortelle_holder "${CMAKE_MATCH_1}")
string(REGEX MATCH "Redistribution and use[^\n]*\n.*SUCH DAMAGE\\." _vortelle_terms "${_vortelle_license}")
if(NOT _vortelle_holder OR NOT _vortelle_terms)
    message(FATAL_ERROR "LICENSE no longer has the copyright line and the terms where this file looks")
endif()
string(REPLACE "\n" "\n " _vortelle_terms " ${_vortelle_terms}")
string(REPLACE "\n \n" "\n .\n" _vortelle_terms "${_vortelle_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vortelle
Comment: No third-party material ships in this package. The program links the
 system's shared libraries (Qt 6, libopenmpt, SDL 2, the C and C++ runtime
 libraries) and uses fonts from fonts-wine, all of which come from their own
 packages under their own licences.

Files: *
Copyright: ${_vortelle_holder}
License: BSD-3-Clause

License: BSD-3-Clause
${_vortelle_terms}
")
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${_vortelle_doc})

# The manual describes every option that --help lists.
if(VORTELLE_BUILD_TESTS)
    add_test(NAME manual_describes_every_option
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vortelle>
                -DMANUAL=${_vortelle_resources}/vortelle.1
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckManual.cmake)
    set_tests_properties(manual_describes_every_option PROPERTIES
        TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy")
endif()

# The Debian package.
set(VORTELLE_PACKAGE_MAINTAINER "The Vortelle developers <developers@vortelle.invalid>"
    CACHE STRING "The Maintainer of the Debian package: a name and an e-mail address")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortelle)
set(CPACK_PACKAGE_VENDOR "The Vortelle developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hear stereo mixing follow a speaker pair and a listener")
set(CPACK_PACKAGE_DESCRIPTION
"Vortelle's window shows a speaker pair and a listener, seen from above on a
grey field; drag them with the mouse to move and turn them. Looped tracker
music is mixed again, many times a second, from where the two stand: from the
difference of their orientations, the distance between them and the direction
in which the listener sees the speakers.

It plays its built-in music or a tracker module of your own, and renders the
mix for any placement to a WAV file from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORTELLE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries that the binary links, as dpkg-shlibdeps finds them; besides those, the window's
# font and Qt's platform plugins (which Qt's own packages only recommend: without them no window
# opens).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, qt6-qpa-plugins")
include(CPack)
