# Installation and the Debian packages.
#
# Package "tessaview" (component product): the console in bin, in the
# application menu with its icon; the platform bridge library in a private
# library folder; the engine host in libexec; an autostart template in the
# data folder. Package "tessaview-testviewer" (component testviewer): the test
# viewer, apart because its H.264 decoder would bring a codec library with
# dozens of dependencies to every installation.
include(GNUInstallDirs)

set(TESSAVIEW_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tessaview)
set(TESSAVIEW_TOOLDIR ${CMAKE_INSTALL_LIBEXECDIR}/tessaview)

# The programs find the library relative to themselves, under any prefix.
function(tessaview_program_install target destination)
  cmake_path(ABSOLUTE_PATH destination BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE from)
  cmake_path(ABSOLUTE_PATH TESSAVIEW_PRIVATE_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE to)
  file(RELATIVE_PATH to_library ${from} ${to})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_library}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT product)
endfunction()
tessaview_program_install(tessaviewConsole ${CMAKE_INSTALL_BINDIR})
tessaview_program_install(enginehost ${TESSAVIEW_TOOLDIR})
install(TARGETS platformbridge LIBRARY DESTINATION ${TESSAVIEW_PRIVATE_LIBDIR} COMPONENT product)
install(TARGETS testviewer RUNTIME DESTINATION ${TESSAVIEW_TOOLDIR} COMPONENT testviewer)

# The icon and the desktop entries carry the bundle identifier, the name the
# console gives its windows' desktop file and its own autostart entry.
set(TESSAVIEW_RESOURCES ${CMAKE_SOURCE_DIR}/tessaviewConsole/resources)
install(FILES ${TESSAVIEW_RESOURCES}/tessaview_menubar_icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TESSAVIEW_BUNDLE_ID}.svg
  COMPONENT product)

# Both entries start the console by its installed path, as the console's own
# autostart entry does; that path is known only when installing (the package
# installs under /usr whatever the build's prefix). The autostart entry is a
# template in the data folder, not in the system autostart folder: starting at
# login is each user's choice (the console's Launch at login writes the same
# entry to the user's autostart folder; an administrator may copy it to
# /etc/xdg/autostart for everyone).
install(CODE "
  set(tessaview_entries
    \"${TESSAVIEW_RESOURCES}/console.desktop.in\" \"${CMAKE_INSTALL_DATADIR}/applications\"
    \"${TESSAVIEW_RESOURCES}/autostart.desktop.in\" \"${CMAKE_INSTALL_DATADIR}/tessaview/autostart\")
  set(tessaview_entry_dir \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entries\")
  set(TESSAVIEW_BUNDLE_ID \"${TESSAVIEW_BUNDLE_ID}\")
  set(tessaview_console \"${CMAKE_INSTALL_BINDIR}/tessaviewConsole\")"
  COMPONENT product)
install(CODE [[
  cmake_path(ABSOLUTE_PATH tessaview_console BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  # Quoted as one argument when the shell would split it, then the escapes of
  # every desktop entry string.
  set(TESSAVIEW_CONSOLE_EXEC "${tessaview_console}")
  if(tessaview_console MATCHES "[ \t\n\"'\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" TESSAVIEW_CONSOLE_EXEC "${tessaview_console}")
    set(TESSAVIEW_CONSOLE_EXEC "\"${TESSAVIEW_CONSOLE_EXEC}\"")
  endif()
  string(REPLACE "\\" "\\\\" TESSAVIEW_CONSOLE_EXEC "${TESSAVIEW_CONSOLE_EXEC}")
  string(REPLACE "%" "%%" TESSAVIEW_CONSOLE_EXEC "${TESSAVIEW_CONSOLE_EXEC}")
  while(tessaview_entries)
    list(POP_FRONT tessaview_entries template destination)
    cmake_path(GET template STEM stem)
    set(entry "${tessaview_entry_dir}/${stem}/${TESSAVIEW_BUNDLE_ID}.desktop")
    configure_file("${template}" "${entry}" @ONLY)
    cmake_path(ABSOLUTE_PATH destination BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
    file(INSTALL "${entry}" DESTINATION "${destination}")
  endwhile()
]] COMPONENT product)

# Debian packages: cpack -G DEB. Library dependencies come from the programs
# (dpkg-shlibdeps); what they load at run time or talk to is named here.
set(CPACK_PACKAGE_NAME tessaview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tessaview)
set(CPACK_PACKAGE_CONTACT "tessaview developers <developers@tessaview.invalid>")
# Each package's description: summary line, then the long text.
set(CPACK_DEBIAN_PRODUCT_DESCRIPTION
  "display-extension server: viewers on the network become extra monitors
Tablets, phones, computers and browsers on the local network become extra
monitors of this X11 desktop: the server creates a virtual monitor per viewer,
streams its picture (JPEG or H.264, optionally over TLS) and takes the
viewer's keyboard, mouse, touch and pen input. The console in the application
menu starts and stops the server and edits its settings.")
set(CPACK_DEBIAN_TESTVIEWER_DESCRIPTION
  "test viewer for the tessaview display-extension server
Connects to a tessaview server as any viewer does (plain or TLS, JPEG or
H.264), reports what it received as one JSON line, saves the picture and
sends input: a way to try a server without a real viewer.")
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL product testviewer)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PRODUCT_PACKAGE_NAME tessaview)
# Loaded or reached at run time, not linked: the tray icon is an SVG that Qt's
# SVG image plugin draws; notifications come over the session bus; the menu's
# icon is found through the hicolor theme; the viewer list marks each viewer
# with a symbol few text fonts have; the engine host starts its own Xvfb when
# there is no desktop; the test viewer tries the server out.
set(CPACK_DEBIAN_PRODUCT_PACKAGE_DEPENDS libqt6svg6)
set(CPACK_DEBIAN_PRODUCT_PACKAGE_RECOMMENDS
  "default-dbus-session-bus | dbus-session-bus, hicolor-icon-theme, fonts-symbola | fonts-noto-color-emoji")
set(CPACK_DEBIAN_PRODUCT_PACKAGE_SUGGESTS "xvfb, tessaview-testviewer")
set(CPACK_DEBIAN_TESTVIEWER_PACKAGE_NAME tessaview-testviewer)
include(CPack)
