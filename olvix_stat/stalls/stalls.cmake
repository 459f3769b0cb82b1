# olvix-stat --stalls: the BPF programs compiled by clang for the BPF target against a vmlinux.h
# dumped from this machine's BTF into the build folder, their skeleton made by bpftool, libbpf
# linked in; the process scan's task iterator likewise. Without clang, bpftool, libbpf or the
# kernel's BTF, olvix-stat builds without them.
option(OLVIX_STALLS "olvix-stat --stalls (needs clang, bpftool, libbpf and the kernel's BTF)" ON)
set(OLVIX_STALLS_MISSING "")
if(OLVIX_STALLS)
  find_program(OLVIX_BPF_CLANG NAMES clang clang-14)
  find_program(OLVIX_BPFTOOL bpftool PATHS /usr/sbin /sbin)
  pkg_check_modules(LIBBPF libbpf)
  if(NOT OLVIX_BPF_CLANG)
    list(APPEND OLVIX_STALLS_MISSING clang)
  endif()
  if(NOT OLVIX_BPFTOOL)
    list(APPEND OLVIX_STALLS_MISSING bpftool)
  endif()
  if(NOT LIBBPF_FOUND)
    list(APPEND OLVIX_STALLS_MISSING libbpf-dev)
  endif()
  if(NOT EXISTS /sys/kernel/btf/vmlinux)
    list(APPEND OLVIX_STALLS_MISSING "the kernel's BTF")
  endif()
endif()

set(_stalls ${CMAKE_CURRENT_SOURCE_DIR}/stalls)
target_sources(olvix_stat_core PRIVATE ${_stalls}/stall_reading.cpp ${_stalls}/stall_access.cpp
  ${_stalls}/stall_report.cpp ${_stalls}/stall_run.cpp ${_stalls}/stall_metrics.cpp)
if(OLVIX_STALLS AND OLVIX_STALLS_MISSING STREQUAL "")
  set(OLVIX_STALLS_BUILT ON PARENT_SCOPE)
  set(OLVIX_STALLS_BUILT ON)
  set(_gen ${CMAKE_CURRENT_BINARY_DIR}/stalls)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64")
    set(_bpf_arch x86)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(_bpf_arch arm64)
  else()
    set(_bpf_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  add_custom_command(OUTPUT ${_gen}/vmlinux.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
    COMMAND ${OLVIX_BPFTOOL} btf dump file /sys/kernel/btf/vmlinux format c > ${_gen}/vmlinux.h
    COMMENT "vmlinux.h from this machine's BTF" VERBATIM)
  # vmlinux.h has forward declarations clang warns about; they are harmless.
  add_custom_command(OUTPUT ${_gen}/stalls.bpf.o
    COMMAND ${OLVIX_BPF_CLANG} -g -O2 -target bpf -D__TARGET_ARCH_${_bpf_arch} -Wall
      -Wno-missing-declarations -I${_gen} -I${_stalls} -c ${_stalls}/stalls.bpf.c
      -o ${_gen}/stalls.bpf.o
    DEPENDS ${_stalls}/stalls.bpf.c ${_stalls}/stall_maps.h ${_gen}/vmlinux.h
    COMMENT "The stall programs (clang -target bpf)" VERBATIM)
  add_custom_command(OUTPUT ${_gen}/stalls.skel.h
    COMMAND ${OLVIX_BPFTOOL} gen skeleton ${_gen}/stalls.bpf.o name stalls_bpf > ${_gen}/stalls.skel.h
    DEPENDS ${_gen}/stalls.bpf.o
    COMMENT "The stall programs' skeleton (bpftool gen skeleton)" VERBATIM)
  # The same tools build the process scan's task iterator (read/task_hugetlb.bpf.c).
  set(_read ${CMAKE_CURRENT_SOURCE_DIR}/read)
  add_custom_command(OUTPUT ${_gen}/task_hugetlb.bpf.o
    COMMAND ${OLVIX_BPF_CLANG} -g -O2 -target bpf -D__TARGET_ARCH_${_bpf_arch} -Wall
      -Wno-missing-declarations -I${_gen} -c ${_read}/task_hugetlb.bpf.c
      -o ${_gen}/task_hugetlb.bpf.o
    DEPENDS ${_read}/task_hugetlb.bpf.c ${_gen}/vmlinux.h
    COMMENT "The task iterator (clang -target bpf)" VERBATIM)
  add_custom_command(OUTPUT ${_gen}/task_hugetlb.skel.h
    COMMAND ${OLVIX_BPFTOOL} gen skeleton ${_gen}/task_hugetlb.bpf.o name task_hugetlb_bpf
      > ${_gen}/task_hugetlb.skel.h
    DEPENDS ${_gen}/task_hugetlb.bpf.o
    COMMENT "The task iterator's skeleton (bpftool gen skeleton)" VERBATIM)
  add_custom_target(olvix_stalls_skeleton DEPENDS ${_gen}/stalls.skel.h ${_gen}/task_hugetlb.skel.h)
  add_dependencies(olvix_stat_core olvix_stalls_skeleton)
  target_sources(olvix_stat_core PRIVATE ${_stalls}/stall_trace.cpp ${_stalls}/stall_btf.cpp
    ${_read}/task_hugetlb.cpp)
  target_include_directories(olvix_stat_core PRIVATE ${_gen})
  target_include_directories(olvix_stat_core PUBLIC ${LIBBPF_INCLUDE_DIRS})
  target_link_libraries(olvix_stat_core PUBLIC ${LIBBPF_LINK_LIBRARIES})
else()
  string(REPLACE ";" ", " _why "${OLVIX_STALLS_MISSING}")
  if(OLVIX_STALLS)
    set(_why "${_why} missing at build time")
  else()
    set(_why "configured with OLVIX_STALLS=OFF")
  endif()
  message(STATUS "olvix-stat builds without --stalls: ${_why}")
  target_sources(olvix_stat_core PRIVATE ${_stalls}/stall_trace_none.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/read/task_hugetlb_none.cpp)
  set_source_files_properties(${_stalls}/stall_trace_none.cpp PROPERTIES
    COMPILE_DEFINITIONS "OLVIX_STALLS_WHY=\"${_why}\"")
endif()
