# Removes every file listed in the install manifest that `cmake --install` wrote:
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: ${MANIFEST} not found (nothing was installed from this build)")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(path ${installed})
  if(EXISTS "$ENV{DESTDIR}${path}" OR IS_SYMLINK "$ENV{DESTDIR}${path}")
    message(STATUS "Removing $ENV{DESTDIR}${path}")
    file(REMOVE "$ENV{DESTDIR}${path}")
  endif()
endforeach()
