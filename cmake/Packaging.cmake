# What a desktop installs besides the program, and the Debian package made from it with CPack
# (scripts/package.sh). The package is made from these install rules and the build CI already has,
# so `cmake --install` and the package put the same files in the same places.
include(GNUInstallDirs)

# The tools users run, under names no other package is likely to take.
set(VP_INSTALLED_TOOLS vp-export vp-inspect vp-reel vp-edit vp-library vp-maptiles vp-keys)
set(VP_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/man/vantorel-pro.1)
foreach(tool ${VP_INSTALLED_TOOLS})
  string(REPLACE "vp-" "vantorel-" installed ${tool})
  install(PROGRAMS $<TARGET_FILE:${tool}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed})
  list(APPEND VP_INSTALLED_TOOL_PATHS "${CMAKE_INSTALL_BINDIR}/${installed}")
  list(APPEND VP_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/man/${installed}.1)
endforeach()
# A renamed file is not a target, so a stripping install (`cmake --install --strip`, CPack) strips
# these itself.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(tool ${VP_INSTALLED_TOOL_PATHS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
        --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${tool}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Man pages, compressed as Debian keeps them (gzip -n: no name or time stamp, so the same page
# makes the same bytes).
find_program(VP_GZIP gzip REQUIRED)
foreach(page ${VP_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(out ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VP_GZIP} -9 -n -c ${page} > ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND VP_MAN_OUTPUTS ${out})
endforeach()
# The package is native (its version has no Debian revision), so its changelog is changelog.gz.
set(VP_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${VP_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${VP_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${VP_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)

# The icon at the theme's sizes, rendered from the application's SVG mark with the program's own
# SVG renderer (no PNG is kept in the sources).
set(VP_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(VP_LOGO ${CMAKE_SOURCE_DIR}/src/platform/drawing/artwork/logo.svg)
add_executable(icon-render tools/icon-render/main.cpp)
target_link_libraries(icon-render PRIVATE Qt6::Gui Qt6::Svg)
foreach(size ${VP_ICON_SIZES})
  list(APPEND VP_ICON_OUTPUTS ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/vantorel-pro.png)
endforeach()
add_custom_command(OUTPUT ${VP_ICON_OUTPUTS}
  COMMAND icon-render ${VP_LOGO} ${CMAKE_BINARY_DIR}/icons ${VP_ICON_SIZES}
  DEPENDS icon-render ${VP_LOGO} VERBATIM)
add_custom_target(desktop-files ALL DEPENDS ${VP_ICON_OUTPUTS} ${VP_MAN_OUTPUTS} ${VP_CHANGELOG})

install(FILES src/app/vantorel-pro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VP_LOGO} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vantorel-pro.svg)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES src/app/pro.vantorel.VantorelPro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VP_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's copyright file carries the repository's LICENSE word for word, as the body of its
# "proprietary" licence paragraph (each line indented one space, a blank line written as " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE VP_LICENSE_TEXT)
string(STRIP "${VP_LICENSE_TEXT}" VP_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" VP_LICENSE_TEXT "${VP_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VP_LICENSE_TEXT " ${VP_LICENSE_TEXT}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${VP_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel-pro)

# The Debian package. CPack's DEB generator rather than debhelper: it packages exactly what the
# install rules above install, from a build that already exists (CI's own), with no second build
# and no debian/ folder to keep in step with the CMake rules.
set(VP_PACKAGE_MAINTAINER "Vantorel Pro developers <developers@vantorel.pro>"
  CACHE STRING "Maintainer field of the Debian package")
# CPack would otherwise build every target (tests, benchmarks, developer tools) before packaging;
# scripts/package.sh builds what the package holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel-pro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack indents the long description and marks its empty lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "review, cut and export Tesla dashcam footage
Vantorel Pro keeps a library of the event folders a Tesla car records to its
USB drive, plays an event's six cameras side by side in sync with a telemetry
overlay, edits without changing the recorded video files, and exports H.264
MP4 files with the overlays burned in and music, voice-overs and sound effects
mixed in.

The command-line tools vantorel-export, vantorel-inspect, vantorel-reel,
vantorel-edit, vantorel-library, vantorel-maptiles and vantorel-keys do the
same work without a window.")
# Libraries come from the binaries themselves (dpkg-shlibdeps); what they load at run time by name
# does not: Qt's X11 and Wayland platform plugins, the fonts the overlays are drawn in and the
# icon theme of the windows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-inter, fonts-jetbrains-mono, breeze-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
