# What the Windows cross build takes from the build machine. Debian ships no Windows builds of these, so
# the header-only forms are used: fmt and spdlog header-only, nlohmann-json, and GoogleTest built from
# Debian's sources with the same toolchain. Only the folders named here are made visible to the cross
# compiler; the rest of the host's /usr/include stays out of its way.

set(TK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TK_HOST_HEADERS})
foreach(dir fmt spdlog nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TK_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(tk_host_fmt INTERFACE)
target_include_directories(tk_host_fmt SYSTEM INTERFACE ${TK_HOST_HEADERS})
target_compile_definitions(tk_host_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS tk_host_fmt)

add_library(tk_host_spdlog INTERFACE)
target_compile_definitions(tk_host_spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(tk_host_spdlog INTERFACE tk_host_fmt)
add_library(spdlog::spdlog ALIAS tk_host_spdlog)

add_library(tk_host_json INTERFACE)
target_include_directories(tk_host_json SYSTEM INTERFACE ${TK_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS tk_host_json)

# cpp-httplib compiled from the Debian version's own source (scripts/install-deps.sh --windows fetches it),
# without TLS: the MES gateway is plain HTTP on the local machine. tk_mes is left out when it is missing.
set(TK_HTTPLIB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.cache/windows-src/cpp-httplib
    CACHE PATH "Folder holding cpp-httplib's single header httplib.h")
if(EXISTS ${TK_HTTPLIB_SOURCE_DIR}/httplib.h)
  add_library(tk_host_httplib INTERFACE)
  target_include_directories(tk_host_httplib SYSTEM INTERFACE ${TK_HTTPLIB_SOURCE_DIR})
  target_link_libraries(tk_host_httplib INTERFACE ws2_32)
  add_library(PkgConfig::HTTPLIB ALIAS tk_host_httplib)
else()
  message(STATUS "No ${TK_HTTPLIB_SOURCE_DIR}/httplib.h: run scripts/install-deps.sh --windows")
endif()

if(TK_BUILD_TESTS)
  set(TK_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "Debian's googletest sources")
  if(NOT EXISTS ${TK_GOOGLETEST_SOURCES}/CMakeLists.txt)
    message(FATAL_ERROR "${TK_GOOGLETEST_SOURCES} is missing: run scripts/install-deps.sh --windows")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${TK_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The compiler's runtime DLLs go beside the programs, as they would on a Windows machine.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "${dll} of the cross compiler not found")
  endif()
  file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

# Programs run under wine64 with a prefix of their own inside the build tree and no debug chatter.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(TK_WINE64 ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(TK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

# Windows headers: nothing older than Windows 7, and no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
