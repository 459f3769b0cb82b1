# Installing olvix and olvix-stat and packaging them. Linux: `cmake --install` puts the
# programs, olvix's desktop entry and icons drawn at build time, their manual pages (made from
# each program's own usage text) and olvix-stat's exporter files under the prefix, and CPack
# makes two Debian packages of the same tree, one per component: olvix (the desktop program)
# and olvix-stat (needs no X). Windows: CPack makes a zip of olvix.exe and a short README.
include(GNUInstallDirs)

# The packages carry the version olvix itself reports (olvix/CMakeLists.txt hands the same one
# to the program); scripts/test-package.sh checks that the installed program agrees.
set(OLVIX_VERSION ${PROJECT_VERSION})

# The maintainer of the Debian packages and their changelogs: the olvix developers, at the
# address whoever builds the package gives.
set(OLVIX_MAINTAINER_EMAIL "olvix@example.org" CACHE STRING
    "Address of the olvix developers in the Debian packages' maintainer field and changelogs")
set(OLVIX_PACKAGE_MAINTAINER "olvix developers <${OLVIX_MAINTAINER_EMAIL}>")
set(olvix_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME olvix)
set(CPACK_PACKAGE_VERSION ${OLVIX_VERSION})
set(CPACK_PACKAGE_VENDOR "olvix developers")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop monitor of Linux huge-page memory")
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

# The manual page writer: it runs a freshly built program for its usage text (a sanitized
# build must not fail the step on a leak report of the one-shot help run).
add_executable(olvix_manpage packaging/olvix_manpage.cpp)
set_target_properties(olvix_manpage PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${olvix_pkg_dir})
# olvix_manual_page(PROGRAM): ${olvix_pkg_dir}/PROGRAM.1.gz from packaging/PROGRAM.1.in.
function(olvix_manual_page program)
  add_custom_command(OUTPUT ${olvix_pkg_dir}/${program}.1.gz
      BYPRODUCTS ${olvix_pkg_dir}/${program}.1
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:olvix_manpage> $<TARGET_FILE:${program}>
              ${PROJECT_SOURCE_DIR}/packaging/${program}.1.in ${olvix_pkg_dir}/${program}.1
      COMMAND gzip -9nkf ${olvix_pkg_dir}/${program}.1
      DEPENDS ${program} olvix_manpage ${PROJECT_SOURCE_DIR}/packaging/${program}.1.in
      COMMENT "Writing the ${program} manual page from its usage text" VERBATIM)
endfunction()

# Each package has its own changelog beside the shared copyright file.
# olvix_package_docs(PACKAGE COMPONENT): /usr/share/doc/PACKAGE/{copyright,changelog.gz}.
set(olvix_doc_files)
function(olvix_package_docs package component)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.${package}
                 ${olvix_pkg_dir}/${package}/changelog @ONLY)
  add_custom_command(OUTPUT ${olvix_pkg_dir}/${package}/changelog.gz
      COMMAND gzip -9nkf ${olvix_pkg_dir}/${package}/changelog
      DEPENDS ${olvix_pkg_dir}/${package}/changelog VERBATIM)
  install(FILES packaging/copyright ${olvix_pkg_dir}/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  set(olvix_doc_files ${olvix_doc_files} ${olvix_pkg_dir}/${package}/changelog.gz PARENT_SCOPE)
endfunction()

set(olvix_built_files)
# olvix, the desktop program: its entry, the icons drawn at build time, its page.
if(TARGET olvix)
  add_executable(olvix_icon packaging/olvix_icon.cpp)
  target_link_libraries(olvix_icon PRIVATE quelt_runtime)
  set_target_properties(olvix_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${olvix_pkg_dir})
  set(olvix_icon_sizes 16 32 48 64 128 256)
  set(olvix_icon_files)
  foreach(size ${olvix_icon_sizes})
    list(APPEND olvix_icon_files ${olvix_pkg_dir}/icons/${size}x${size}/apps/olvix.png)
  endforeach()
  add_custom_command(OUTPUT ${olvix_icon_files}
      COMMAND olvix_icon ${olvix_pkg_dir}/icons ${olvix_icon_sizes}
      DEPENDS olvix_icon
      COMMENT "Drawing the olvix icons" VERBATIM)
  olvix_manual_page(olvix)
  list(APPEND olvix_built_files ${olvix_icon_files} ${olvix_pkg_dir}/olvix.1.gz)

  install(TARGETS olvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT olvix)
  install(FILES packaging/olvix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT olvix)
  foreach(size ${olvix_icon_sizes})
    install(FILES ${olvix_pkg_dir}/icons/${size}x${size}/apps/olvix.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT olvix)
  endforeach()
  install(FILES ${olvix_pkg_dir}/olvix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT olvix)
  olvix_package_docs(olvix olvix)
endif()

# olvix-stat: the program, its page, the systemd unit (installed, not enabled: no maintainer
# script enables it) and the Prometheus alert rules.
if(TARGET olvix-stat)
  olvix_manual_page(olvix-stat)
  list(APPEND olvix_built_files ${olvix_pkg_dir}/olvix-stat.1.gz)
  install(TARGETS olvix-stat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT olvix_stat)
  install(FILES ${olvix_pkg_dir}/olvix-stat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT olvix_stat)
  install(FILES packaging/systemd/olvix-stat.service DESTINATION lib/systemd/system
          COMPONENT olvix_stat)
  install(FILES packaging/prometheus/olvix-rules.yml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/olvix-stat/prometheus COMPONENT olvix_stat)
  olvix_package_docs(olvix-stat olvix_stat)
endif()

add_custom_target(olvix_install_files ALL DEPENDS ${olvix_built_files} ${olvix_doc_files})

# `cmake --build BUILD --target uninstall` removes what `cmake --install` put in place.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/packaging/uninstall.cmake
    VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OLVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_OLVIX_PACKAGE_NAME olvix)
set(CPACK_DEBIAN_OLVIX_STAT_PACKAGE_NAME olvix-stat)
# The first line of each description is its summary; lines of at most 80 columns: the Debian
# control file keeps them as they are.
string(JOIN "\n" CPACK_DEBIAN_OLVIX_DESCRIPTION
    "desktop monitor of Linux huge-page memory"
    "olvix reads the kernel's huge-page counters (the hugetlb pool and transparent"
    "huge pages in /proc/meminfo) and the per-size pools under"
    "/sys/kernel/mm/hugepages, and shows them in one window: a live graph, a table"
    "of the newest samples, a table of the pools and running means. Every reading is"
    "also printed as a text block on standard output. It can append a CSV log and"
    "write a PNG screenshot of its own window, and has twelve colour themes."
    "olvix-stat, its companion for servers without a display, has a package of its"
    "own.")
string(JOIN "\n" CPACK_DEBIAN_OLVIX_STAT_DESCRIPTION
    "huge-page memory of a Linux machine as text, JSON, a check and metrics"
    "olvix-stat prints the whole picture of a machine's huge pages on the command"
    "line: pools per size and NUMA node, transparent huge pages, the processes"
    "holding huge pages and findings, as text or JSON, and runs as a monitoring"
    "check. As an exporter it serves Prometheus metrics over HTTP or writes them for"
    "node_exporter's textfile collector; alert rules and a systemd unit (not"
    "enabled) come with it. It needs no display and no X library: olvix, the"
    "desktop monitor, is packaged apart.")
# dpkg-shlibdeps states every shared library each program links with its minimum version:
# for olvix libx11-6, libxext6, libx11-xcb1, libxcb1, libxcb-shm0, libc6, libstdc++6,
# libgcc-s1; for olvix-stat (its C++ runtime linked in, its HTTP endpoint its
# own) libc6, libncursesw6, libtinfo6 and libbpf1 (--stalls). Without it, the same names
# unversioned.
find_program(OLVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(OLVIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(JOIN ", " CPACK_DEBIAN_OLVIX_PACKAGE_DEPENDS libc6 libgcc-s1 libstdc++6 libx11-6 libxext6
              libx11-xcb1 libxcb1 libxcb-shm0)
  string(JOIN ", " CPACK_DEBIAN_OLVIX_STAT_PACKAGE_DEPENDS libbpf1 libc6 libncursesw6 libtinfo6)
endif()
# The build without X makes olvix-stat's package alone.
set(CPACK_COMPONENTS_ALL)
if(TARGET olvix)
  list(APPEND CPACK_COMPONENTS_ALL olvix)
endif()
if(TARGET olvix-stat)
  list(APPEND CPACK_COMPONENTS_ALL olvix_stat)
endif()
include(CPack)
