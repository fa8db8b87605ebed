# What the desktop and man show of the programs: the menu entries of the manager and the
# monitor, their icons in the freedesktop sizes, their AppStream metadata and the manual
# pages. They go to the system's shared data folders, not to the application folder: the
# menus, the software centres and man look only there.
#
# The folder is OLM_SYSTEM_DATADIR (relative: below the installation folder), or at install
# time the environment's OLM_SYSTEM_DATADIR: a test that installs into a scratch folder
# without DESTDIR points it there, so that it never writes into the machine's /usr/share.
set(OLM_SYSTEM_DATADIR /usr/share CACHE PATH
    "Data folder of the system for the menu entries, icons, AppStream metadata and manual pages")

set(OLM_DESKTOP_BINARY_DIR ${CMAKE_BINARY_DIR}/data/desktop)
set(OLM_MAN_BINARY_DIR ${CMAKE_BINARY_DIR}/data/man)
set(OLM_ICONS_BINARY_DIR ${CMAKE_BINARY_DIR}/data/icons)

# The release date of the AppStream metadata and the manual pages: the day of the build, or
# the day SOURCE_DATE_EPOCH names (a package build sets it from its changelog), so that a
# package is built the same again.
string(TIMESTAMP OLM_RELEASE_DATE "%Y-%m-%d" UTC)

include(${CMAKE_CURRENT_LIST_DIR}/desktop/configure-for-prefix.cmake)
olm_configure_for_prefix(${CMAKE_CURRENT_LIST_DIR} "${CMAKE_INSTALL_PREFIX}" ${OLM_DESKTOP_BINARY_DIR}
    ${OLM_MAN_BINARY_DIR})
foreach(component OlmPrintServer OlmPrintMonitor)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop/br.com.olmprintserver.${component}.metainfo.xml.in
        ${OLM_DESKTOP_BINARY_DIR}/br.com.olmprintserver.${component}.metainfo.xml @ONLY)
endforeach()

# The icons: each size drawn from the picture made for it (the small sizes keep only the
# big shapes, on whole pixels), rendered at build time by librsvg from the SVG sources.
find_program(OLM_RSVG_CONVERT rsvg-convert REQUIRED DOC "rsvg-convert (librsvg2-bin), renders the icons")
set(olm_icon_files)
set(olm_icon_installs)
foreach(icon olmprintserver olmprintmonitor)
    foreach(size 16 22 24 32 48 64 128 256)
        if(size EQUAL 16)
            set(picture ${CMAKE_CURRENT_LIST_DIR}/icons/${icon}-small.svg)
        elseif(size LESS 32 AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/icons/${icon}-medium.svg)
            set(picture ${CMAKE_CURRENT_LIST_DIR}/icons/${icon}-medium.svg)
        else()
            set(picture ${CMAKE_CURRENT_LIST_DIR}/icons/${icon}.svg)
        endif()
        set(png ${OLM_ICONS_BINARY_DIR}/${size}x${size}/apps/${icon}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${OLM_ICONS_BINARY_DIR}/${size}x${size}/apps
            COMMAND ${OLM_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${picture}
            DEPENDS ${picture}
            VERBATIM)
        list(APPEND olm_icon_files ${png})
        string(APPEND olm_icon_installs "olm_install_data(\"\${olm_datadir}/icons/hicolor/${size}x${size}/apps\" \"${png}\")\n")
    endforeach()
    string(APPEND olm_icon_installs
        "olm_install_data(\"\${olm_datadir}/icons/hicolor/scalable/apps\" \"${CMAKE_CURRENT_LIST_DIR}/icons/${icon}.svg\")\n")
endforeach()
add_custom_target(olm_icons ALL DEPENDS ${olm_icon_files})

# Everything at install time, for the folder installed to: the icons and the metadata as
# built, the menu entries and manual pages configured again for that folder (in the build
# tree, then installed from there). A live
# installation (no DESTDIR) also refreshes the icon theme's cache, where there is one, so
# that the menus find the new icons at once; a package leaves that to its triggers.
install(CODE "
    if(DEFINED ENV{OLM_SYSTEM_DATADIR})
        set(olm_datadir \"\$ENV{OLM_SYSTEM_DATADIR}\")
    else()
        set(olm_datadir \"${OLM_SYSTEM_DATADIR}\")
    endif()
    if(NOT IS_ABSOLUTE \"\${olm_datadir}\")
        set(olm_datadir \"\${CMAKE_INSTALL_PREFIX}/\${olm_datadir}\")
    endif()
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop/configure-for-prefix.cmake\")
    ${olm_icon_installs}
    olm_install_data(\"\${olm_datadir}/metainfo\"
        \"${OLM_DESKTOP_BINARY_DIR}/br.com.olmprintserver.OlmPrintServer.metainfo.xml\"
        \"${OLM_DESKTOP_BINARY_DIR}/br.com.olmprintserver.OlmPrintMonitor.metainfo.xml\")

    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(OLM_RELEASE_DATE \"${OLM_RELEASE_DATE}\")
    set(configured \"${CMAKE_BINARY_DIR}/data/for-install\")
    olm_configure_for_prefix(\"${CMAKE_CURRENT_LIST_DIR}\" \"\${CMAKE_INSTALL_PREFIX}\"
        \"\${configured}/applications\" \"\${configured}/man\")
    olm_install_data(\"\${olm_datadir}/applications\"
        \"\${configured}/applications/olmprintserver.desktop\" \"\${configured}/applications/olmprintmonitor.desktop\")
    olm_install_data(\"\${olm_datadir}/man/man1\" \"\${configured}/man/OlmPrintServer.1\" \"\${configured}/man/Spoolcap.1\"
        \"\${configured}/man/OlmPrintMonitor.1\")
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND EXISTS \"\${olm_datadir}/icons/hicolor/index.theme\")
        find_program(olm_icon_cache gtk-update-icon-cache)
        if(olm_icon_cache)
            execute_process(COMMAND \"\${olm_icon_cache}\" --quiet \"\${olm_datadir}/icons/hicolor\")
        endif()
    endif()
" COMPONENT desktop)
