# What the desktop and man show of the programs: the menu entries of the manager and the
# monitor, their icons in the freedesktop sizes, their AppStream metadata and the manual
# pages. They go to the system's shared data folders, not to the application folder: the
# menus, the software centres and man look only there.
set(OLM_SYSTEM_DATADIR /usr/share CACHE PATH
    "Data folder of the system for the menu entries, icons, AppStream metadata and manual pages")
if(IS_ABSOLUTE "${OLM_SYSTEM_DATADIR}")
    set(olm_datadir "${OLM_SYSTEM_DATADIR}")
else()
    set(olm_datadir "\${CMAKE_INSTALL_PREFIX}/${OLM_SYSTEM_DATADIR}")
endif()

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
        install(FILES ${png} DESTINATION ${OLM_SYSTEM_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
    endforeach()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${icon}.svg DESTINATION ${OLM_SYSTEM_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT desktop)
endforeach()
add_custom_target(olm_icons ALL DEPENDS ${olm_icon_files})

install(FILES
    ${OLM_DESKTOP_BINARY_DIR}/br.com.olmprintserver.OlmPrintServer.metainfo.xml
    ${OLM_DESKTOP_BINARY_DIR}/br.com.olmprintserver.OlmPrintMonitor.metainfo.xml
    DESTINATION ${OLM_SYSTEM_DATADIR}/metainfo
    COMPONENT desktop)

# The menu entries and manual pages, configured again for the folder installed to. A live
# installation (no DESTDIR) also refreshes the icon theme's cache, where there is one, so
# that the menus find the new icons at once; a package leaves that to its triggers.
install(CODE "
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop/configure-for-prefix.cmake\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(OLM_RELEASE_DATE \"${OLM_RELEASE_DATE}\")
    set(datadir \"\$ENV{DESTDIR}${olm_datadir}\")
    message(STATUS \"Installing: \${datadir}/applications/olmprintserver.desktop, olmprintmonitor.desktop\")
    message(STATUS \"Installing: \${datadir}/man/man1/OlmPrintServer.1, Spoolcap.1, OlmPrintMonitor.1\")
    olm_configure_for_prefix(\"${CMAKE_CURRENT_LIST_DIR}\" \"\${CMAKE_INSTALL_PREFIX}\"
        \"\${datadir}/applications\" \"\${datadir}/man/man1\")
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND EXISTS \"\${datadir}/icons/hicolor/index.theme\")
        find_program(olm_icon_cache gtk-update-icon-cache)
        if(olm_icon_cache)
            execute_process(COMMAND \"\${olm_icon_cache}\" --quiet --ignore-theme-index \"\${datadir}/icons/hicolor\")
        endif()
    endif()
" COMPONENT desktop)
