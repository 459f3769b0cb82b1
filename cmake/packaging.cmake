# Installing olvix and packaging it. Linux: `cmake --install` puts the program, its desktop
# entry, icons drawn at build time and its manual page (made from the program's own usage
# text) under the prefix, and CPack makes a Debian package of the same tree. Windows: CPack
# makes a zip of olvix.exe and a short README.
include(GNUInstallDirs)

# The packages carry the version olvix itself reports (olvix/CMakeLists.txt hands the same one
# to the program); scripts/test-package.sh checks that the installed program agrees.
set(OLVIX_VERSION ${PROJECT_VERSION})

# The maintainer of the Debian package and its changelog: the olvix developers, at the
# address whoever builds the package gives.
set(OLVIX_MAINTAINER_EMAIL "olvix@example.org" CACHE STRING
    "Address of the olvix developers in the Debian package's maintainer field and changelog")
set(OLVIX_PACKAGE_MAINTAINER "olvix developers <${OLVIX_MAINTAINER_EMAIL}>")
set(olvix_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME olvix)
set(CPACK_PACKAGE_VERSION ${OLVIX_VERSION})
set(CPACK_PACKAGE_VENDOR "olvix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop monitor of Linux huge-page memory")
# Lines of at most 80 columns: the Debian control file keeps them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "olvix reads the kernel's huge-page counters (the hugetlb pool and transparent"
    "huge pages in /proc/meminfo) and the per-size pools under"
    "/sys/kernel/mm/hugepages, and shows them in one window: a live graph, a table"
    "of the newest samples, a table of the pools and running means. Every reading is"
    "also printed as a text block on standard output. It can append a CSV log and"
    "write a PNG screenshot of its own window, and has twelve colour themes."
    "olvix-stat, its companion for servers without a display, prints the whole"
    "picture on the command line: pools per size and NUMA node, transparent huge"
    "pages, the processes holding huge pages and findings, as text or JSON, and"
    "runs as a monitoring check. As an exporter it serves Prometheus metrics over"
    "HTTP or writes them for node_exporter's textfile collector; alert rules and a"
    "systemd unit (not enabled) come with it.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip: one folder holding olvix.exe (static, needs no DLLs) and README.txt.
  install(TARGETS olvix RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
                 ${olvix_pkg_dir}/README.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${olvix_pkg_dir}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME olvix-${OLVIX_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

# Build-time tools: the icon painter and the manual page writer.
add_executable(olvix_icon packaging/olvix_icon.cpp)
target_link_libraries(olvix_icon PRIVATE quelt_runtime)
add_executable(olvix_manpage packaging/olvix_manpage.cpp)
set_target_properties(olvix_icon olvix_manpage PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${olvix_pkg_dir})

set(olvix_icon_sizes 16 32 48 64 128 256)
set(olvix_icon_files)
foreach(size ${olvix_icon_sizes})
  list(APPEND olvix_icon_files ${olvix_pkg_dir}/icons/${size}x${size}/apps/olvix.png)
endforeach()
add_custom_command(OUTPUT ${olvix_icon_files}
    COMMAND olvix_icon ${olvix_pkg_dir}/icons ${olvix_icon_sizes}
    DEPENDS olvix_icon
    COMMENT "Drawing the olvix icons" VERBATIM)

# The page's options, synopsis and themes come from running the freshly built olvix (a
# sanitized build must not fail the step on a leak report of the one-shot help run).
add_custom_command(OUTPUT ${olvix_pkg_dir}/olvix.1.gz
    BYPRODUCTS ${olvix_pkg_dir}/olvix.1
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:olvix_manpage> $<TARGET_FILE:olvix>
            ${PROJECT_SOURCE_DIR}/packaging/olvix.1.in ${olvix_pkg_dir}/olvix.1
    COMMAND gzip -9nkf ${olvix_pkg_dir}/olvix.1
    DEPENDS olvix olvix_manpage ${PROJECT_SOURCE_DIR}/packaging/olvix.1.in
    COMMENT "Writing the olvix manual page from its usage text" VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${olvix_pkg_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${olvix_pkg_dir}/changelog.gz
    COMMAND gzip -9nkf ${olvix_pkg_dir}/changelog
    DEPENDS ${olvix_pkg_dir}/changelog VERBATIM)

set(olvix_stat_page)
if(TARGET olvix-stat)
  # olvix-stat's page comes from its usage text the same way (its template has no themes).
  add_custom_command(OUTPUT ${olvix_pkg_dir}/olvix-stat.1.gz
      BYPRODUCTS ${olvix_pkg_dir}/olvix-stat.1
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:olvix_manpage> $<TARGET_FILE:olvix-stat>
              ${PROJECT_SOURCE_DIR}/packaging/olvix-stat.1.in ${olvix_pkg_dir}/olvix-stat.1
      COMMAND gzip -9nkf ${olvix_pkg_dir}/olvix-stat.1
      DEPENDS olvix-stat olvix_manpage ${PROJECT_SOURCE_DIR}/packaging/olvix-stat.1.in
      COMMENT "Writing the olvix-stat manual page from its usage text" VERBATIM)
  set(olvix_stat_page ${olvix_pkg_dir}/olvix-stat.1.gz)
endif()

add_custom_target(olvix_install_files ALL
    DEPENDS ${olvix_icon_files} ${olvix_pkg_dir}/olvix.1.gz ${olvix_pkg_dir}/changelog.gz
            ${olvix_stat_page})

install(TARGETS olvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/olvix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${olvix_icon_sizes})
  install(FILES ${olvix_pkg_dir}/icons/${size}x${size}/apps/olvix.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${olvix_pkg_dir}/olvix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET olvix-stat)
  install(TARGETS olvix-stat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${olvix_stat_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES packaging/copyright ${olvix_pkg_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# olvix-stat's exporter files: the systemd unit (installed, not enabled: no maintainer script
# enables it) and the Prometheus alert rules.
if(TARGET olvix-stat)
  install(FILES packaging/systemd/olvix-stat.service DESTINATION lib/systemd/system)
  install(FILES packaging/prometheus/olvix-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/olvix-stat/prometheus)
endif()

# `cmake --build BUILD --target uninstall` removes what `cmake --install` put in place.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/packaging/uninstall.cmake
    VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OLVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps states every shared library the programs link (libx11-6, libxext6,
# libx11-xcb1, libxcb1, libxcb-shm0, libc6, libstdc++6, libgcc-s1) with its minimum version;
# without it, the same names unversioned.
# olvix-stat opens libmicrohttpd at run time for --listen, which dpkg-shlibdeps cannot see:
# it is named here, at the version of the newest function the endpoint uses.
set(olvix_runtime_depends)
if(TARGET olvix-stat)
  set(olvix_runtime_depends "libmicrohttpd12 (>= 0.9.64)")
endif()
find_program(OLVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(OLVIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${olvix_runtime_depends}")
else()
  string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS libc6 libgcc-s1 libstdc++6 libx11-6 libxext6
              libx11-xcb1 libxcb1 libxcb-shm0 ${olvix_runtime_depends})
endif()
include(CPack)
