# Installation and the Debian package: the program and its database reader together in the
# program folder (packaging/install_dirs.cmake); a link to the program, the menu entry, the
# icons, the manual page, the AppStream metadata and the package's documents in the usual
# shared places under the installation prefix (docs/packaging.md lists them).
#
#   cmake --install <build>          /opt/kpi/KPI_15/{kpi,kpi-jetread} and the shared files
#   cpack -G DEB   (in <build>)      kpi_<version>_<arch>.deb with the same files under /usr
include(GNUInstallDirs)

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/install_dirs.cmake)

# The UNO libraries are found through the rpath to LibreOffice's program folder that the
# workbook module links in. CMake's own build rpath (the SDK's link folder) is left out of the
# program from the start: rewriting it on install fails beside the linked-in one, and the
# installed program must keep LibreOffice's. (Debian links the four UNO libraries into the
# system's library folder too, but one of them, libuno_cppuhelpergcc3, needs libraries that are
# only in the program folder and finds them through its $ORIGIN, which is the folder it was
# loaded from: loaded through that link, it does not find them. The lintian override says so.)
set_target_properties(kpi PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
install(TARGETS kpi kpi-jetread RUNTIME DESTINATION "${KPI_PROGRAM_DIR}")
# A stripped install (the package's) drops the compilers' notes too, as Debian's packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program kpi kpi-jetread)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}${KPI_PROGRAM_DIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The menu entry's Exec: the program's path as one argument in double quotes, so that a path
# with spaces or other reserved characters stays whole (the desktop entry's rules). Inside the
# quotes ", `, $ and \ take a backslash; the key's value then doubles every backslash, and a
# % is doubled so that it is no field code.
set(exec "${KPI_PROGRAM_DIR}/kpi")
foreach(reserved "\\" "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(KPI_DESKTOP_EXEC "\"${exec}\"")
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
# kpi(1), made when the program is linked (src/app), and the program on the PATH for it: a link
# to the program in its folder, which the program follows back to find its root.
install(FILES ${CMAKE_BINARY_DIR}/packaging/kpi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ${KPI_PROGRAM_DIR}/kpi ${CMAKE_BINARY_DIR}/packaging/bin/kpi SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/kpi DESTINATION ${CMAKE_INSTALL_BINDIR})

# The package's maintainer, in its control file, changelog and copyright: set it to the team
# that builds and hands out the package.
set(KPI_PACKAGE_MAINTAINER "Команда КПЭ <kpi@torvelia.ru>" CACHE STRING
    "The package's maintainer, \"Name <address>\"")
# The AppStream metadata, under the program's component id.
set(KPI_APPSTREAM_ID ru.torvelia.kpi)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/kpi.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${KPI_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${KPI_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The package's documents in /usr/share/doc/kpi: its copyright, its changelog (compressed, as
# Debian's are) and README.Debian, the installation an administrator makes.
# README.Debian tells of the package, whose prefix is /usr.
set(KPI_BINDIR /usr/${CMAKE_INSTALL_BINDIR})
foreach(document copyright changelog README.Debian)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/${document}.in
                 ${CMAKE_BINARY_DIR}/packaging/doc/${document} @ONLY)
endforeach()
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/doc/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/doc/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/doc/copyright ${CMAKE_BINARY_DIR}/packaging/doc/changelog.Debian.gz
              ${CMAKE_BINARY_DIR}/packaging/doc/README.Debian
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports and the package does on purpose, each with its reason.
if(KPI_ROOT_DIR MATCHES "^/opt/")
  set(KPI_OPT_OVERRIDE "# The program finds the planning program's files from its own folder, so it goes into that
# program's tree, /opt/kpi unless KPI_ROOT_DIR says otherwise (README.md, \"Installing\").
kpi: dir-or-file-in-opt [opt/*]")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/lintian-overrides.in
               ${CMAKE_BINARY_DIR}/packaging/lintian/kpi @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian/kpi DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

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
set(CPACK_PACKAGE_CONTACT "${KPI_PACKAGE_MAINTAINER}")
# The description in English, the Russian beside it; its lines fit 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delivery KPI workbook of a fuel tanker fleet (${KPI_SUMMARY_RU})")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the delivery KPI workbook of a fuel tanker fleet: reads the trips from
the planning program Torvelia's database (DATA/baza.mdb), writes one row per
trip of the report date into the workbook (.xls, Excel 97-2003) with its own
engine, and opens the saved workbook. Workbooks the engine declines are edited
in LibreOffice Calc. The program goes to ${KPI_PROGRAM_DIR};
the planning program's DATA and SYSTEM folders are expected in
${KPI_ROOT_DIR} (README.Debian).

Ведёт формуляр КПЭ доставки топлива бензовозами: читает рейсы из базы данных
программы «Торвелия» (DATA/baza.mdb) и записывает в формуляр (.xls, Excel
97-2003) строку на каждый рейс отчётной даты своим движком; книги, которые
движок не берёт, правит LibreOffice Calc. Программа ставится в
${KPI_PROGRAM_DIR}; папки DATA и SYSTEM программы «Торвелия» должны лежать в
${KPI_ROOT_DIR} (README.Debian).")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps names the libraries' packages (Qt, libmdb3, libx11-6, libxcb1, the UNO libraries);
# the programs the tool starts and the files it loads are named here. LibreOffice Calc only opens
# the workbooks our engine declines: without it those get a message and stay as they are.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SVG plugins draw the scalable icon, and the one built into the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, fonts-wine, fonts-liberation2")
set(CPACK_GENERATOR DEB)
# A source package ("make package_source") leaves out what git leaves out: the build folders
# and the sample installation.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "^${CMAKE_SOURCE_DIR}/build[^/]*/" "^${CMAKE_SOURCE_DIR}/sample/"
    "\\.pyc$" "/__pycache__/")
include(CPack)
