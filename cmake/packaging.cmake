# The Debian package (CPack): scripts/package-linux.sh builds it as
# dist/veltrana_<version>_amd64.deb. The program keeps its data in its working
# folder; the desktop entry starts it through a launcher that runs it in the
# user's data folder (~/.local/share/veltrana), while /usr/bin/veltrana run from a
# terminal works where it is started, as a build does.
# The folder Debian names after the package, not after the project.
set(CMAKE_INSTALL_DOCDIR "share/doc/veltrana" CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(VELTRANA_DOC_DIR "${CMAKE_INSTALL_FULL_DOCDIR}")
set(VELTRANA_BIN "${CMAKE_INSTALL_FULL_BINDIR}/veltrana")
set(VELTRANA_LAUNCHER "${CMAKE_INSTALL_FULL_LIBEXECDIR}/veltrana/veltrana-launcher")
set(_gen "${PROJECT_BINARY_DIR}/packaging")
configure_file(packaging/linux/veltrana-launcher.in "${_gen}/veltrana-launcher" @ONLY)
configure_file(packaging/linux/veltrana.desktop.in "${_gen}/veltrana.desktop" @ONLY)

install(TARGETS veltrana RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS "${_gen}/veltrana-launcher" DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/veltrana)
install(FILES "${_gen}/veltrana.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/icons/veltrana.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/icons/veltrana-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME veltrana.png)
install(FILES packaging/icons/veltrana-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME veltrana.png)
install(FILES README.md packaging/linux/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/docs/guides")
  install(DIRECTORY docs/guides/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrana)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tarnell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for Icom transceivers over CI-V (French interface)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tunes Icom transceivers (IC-7300, IC-705, IC-9700, IC-7100, IC-7610) over their USB\n\
serial port, shows the radio's spectrum scope and waterfall, keeps frequency memories\n\
in SQLite, searches the EiBi broadcast schedule and runs a call launcher; other CAT\n\
programs share the radio through a pseudo-terminal or a rigctld endpoint.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Veltrana developers <veltrana@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links come from dpkg-shlibdeps; SDL2_mixer (loaded at run time by
# the call launcher), the fonts it draws with and the helpers it starts are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, fonts-dejavu-core, fonts-symbola, fonts-noto-color-emoji")
# libsecret: the Secret Service, opened at run time for the network password.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, xdg-utils, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
