# Flags shared by every target of the project.
#
# The scatter results must match the host's draw for draw, so every sum and
# product is evaluated exactly as written: no fast-math, no contraction of a
# multiply and an add into one fused operation.
function(tqln_set_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow
    -ffp-contract=off -fno-fast-math
    $<$<BOOL:${TQLN_WERROR}>:-Werror>)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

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
