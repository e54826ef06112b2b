# Flags shared by every target of the project, carried by one interface
# target that every target links.
#
# The scatter results must match the host's draw for draw, so every sum and
# product is evaluated exactly as written: no fast-math, no contraction of a
# multiply and an add into one fused operation. GCC and Clang (mingw-w64
# included) are the compilers the project builds with; any other is refused
# rather than built without these guarantees.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  message(FATAL_ERROR "TQLN7316 builds with GCC or Clang; ${CMAKE_CXX_COMPILER_ID} can't be told to keep "
                      "the evaluation order (-ffp-contract=off) here.")
endif()

add_library(tqln7316_flags INTERFACE)
target_compile_options(tqln7316_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  -ffp-contract=off -fno-fast-math
  $<$<BOOL:${TQLN_WERROR}>:-Werror>)

# Symbols are hidden unless a target exports them on purpose.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# The plug-in exports its two functions and nothing else.
function(tqln_set_plugin_link_flags target)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map
      -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
  else()
    # The .def file fixes the export table: the two names, undecorated. The
    # GCC and C++ runtimes are linked in, so the DLL imports only kernel32
    # and the C runtime, and a user installs one file.
    target_sources(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/plugin/DllMain.cpp
      ${PROJECT_SOURCE_DIR}/plugin/TQLN7316.def)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
