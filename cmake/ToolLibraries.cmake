# The libraries the companion tool builds with, as imported targets:
# CLI11::CLI11, fmt::fmt, Boost::headers, Eigen3::Eigen and
# nlohmann_json::nlohmann_json everywhere, PkgConfig::CAIRO on Linux only
# (PNG pictures).
#
# On Linux they are Debian's packages, found as usual. A Windows cross-build
# has no packages of its own, but CLI11, Boost.Math, Eigen, fmt (in its
# header-only mode) and nlohmann's JSON are headers that serve any
# platform, so the build machine's copies are used. Each is linked into a
# folder of the build tree and only that folder is put on the include path:
# the cross compiler must see these headers and none of the build machine's
# others.
if(NOT WIN32)
  find_package(CLI11 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(Boost REQUIRED)
  find_package(Eigen3 REQUIRED NO_MODULE)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
  return()
endif()

set(TQLN_BUILD_MACHINE_INCLUDE /usr/include CACHE PATH "Where the build machine keeps the header-only libraries")
set(tqln_headers ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${tqln_headers})

# tqln_header_library(TARGET FOLDER PROBE [DEFINITIONS...]): FOLDER below
# the build machine's include folder, included by its last part.
function(tqln_header_library target folder probe)
  set(source ${TQLN_BUILD_MACHINE_INCLUDE}/${folder})
  if(NOT EXISTS ${source}/${probe})
    message(FATAL_ERROR "${source}/${probe} is missing: install the Debian package that provides ${target} "
                        "(bash scripts/install-deps.sh)")
  endif()
  get_filename_component(name ${folder} NAME)
  file(CREATE_LINK ${source} ${tqln_headers}/${name} SYMBOLIC)
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    # Imported include folders are system folders: their warnings are not ours.
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${tqln_headers}
                                               INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
  endif()
endfunction()

tqln_header_library(CLI11::CLI11 CLI CLI.hpp)
tqln_header_library(fmt::fmt fmt format-inl.h FMT_HEADER_ONLY)
tqln_header_library(Boost::headers boost version.hpp)
tqln_header_library(Eigen3::Eigen eigen3/Eigen Dense)
tqln_header_library(nlohmann_json::nlohmann_json nlohmann json.hpp)
