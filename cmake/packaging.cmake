# Installation and the Debian package: the program and its database reader together in the
# program folder (packaging/install_dirs.cmake), the menu entry and the icon in the usual shared
# places under the installation prefix.
#
#   cmake --install <build>          /opt/kpi/KPI_15/{kpi,kpi-jetread}, the menu entry and icon
#   cpack -G DEB   (in <build>)      kpi_<version>_<arch>.deb with the same files under /usr
include(GNUInstallDirs)

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/install_dirs.cmake)

# The UNO libraries are found through the rpath to LibreOffice's program folder that the
# workbook module links in. CMake's own build rpath (the SDK's link folder) is left out of the
# program from the start: rewriting it on install fails beside the linked-in one, and the
# installed program must keep LibreOffice's.
set_target_properties(kpi PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
install(TARGETS kpi kpi-jetread RUNTIME DESTINATION "${KPI_PROGRAM_DIR}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/kpi.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/kpi.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/kpi.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/kpi.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The icon as PNGs in the usual sizes too, for menus and docks that take no SVG, rendered from
# the SVG whenever the program is built.
find_program(KPI_RSVG_CONVERT rsvg-convert REQUIRED)
set(kpi_icon_pngs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/kpi.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
    COMMAND ${KPI_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_CURRENT_LIST_DIR}/../packaging/kpi.svg
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../packaging/kpi.svg
    VERBATIM)
  list(APPEND kpi_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(kpi_icons DEPENDS ${kpi_icon_pngs})
add_dependencies(kpi kpi_icons)
# kpi(1), made when the program is linked (src/app).
install(FILES ${CMAKE_BINARY_DIR}/packaging/kpi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Installing and packaging copy what is built and build nothing themselves: build the program
# first. The package's test then makes its package from the two programs without waiting for
# the rest of the build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The package puts the program folder where KPI_ROOT_DIR says and the shared files under /usr.
# Its version is the program's, then the build number as its revision ("1.5-416"): every build
# of a later commit is an update that apt installs. The window's caption keeps the program's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME kpi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KPI_BUILD_NUMBER_USED})
set(CPACK_PACKAGE_VENDOR "Команда КПЭ")
set(CPACK_PACKAGE_CONTACT "Команда КПЭ <kpi@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "КПЭ: формуляр КПЭ доставки бензовозов")
set(CPACK_PACKAGE_DESCRIPTION
    "Ведёт формуляр КПЭ доставки топлива бензовозами: читает базу данных программы
«Торвелия» (DATA/baza.mdb) и обновляет формуляр (.xls) своим движком Excel 97-2003;
книги, которые движок не берёт, открывает LibreOffice Calc.
Программа ставится в ${KPI_PROGRAM_DIR}; папки DATA и SYSTEM программы «Торвелия»
должны лежать в ${KPI_ROOT_DIR}.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps names the libraries' packages (Qt, libmdb3, libx11-6, the UNO libraries);
# the programs the tool starts and the files it loads are named here. LibreOffice Calc only opens
# the workbooks our engine declines: without it those get a message and stay as they are.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, fonts-wine, fonts-liberation2")
set(CPACK_GENERATOR DEB)
# A source package ("make package_source") leaves out what git leaves out: the build folders
# and the sample installation.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "^${CMAKE_SOURCE_DIR}/build[^/]*/" "^${CMAKE_SOURCE_DIR}/sample/"
    "\\.pyc$" "/__pycache__/")
include(CPack)
