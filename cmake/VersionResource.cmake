# The version resource of a Windows program or DLL: what a file's properties
# show (file and product version, product name, a description), from the
# project's version, the number `tqln7316 --version` prints.
set(TQLN_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionResource.rc.in)

# tqln_add_version_resource(TARGET DESCRIPTION FILENAME DLL|APP)
function(tqln_add_version_resource target description filename kind)
  set(TQLN_RC_DESCRIPTION "${description}")
  set(TQLN_RC_FILENAME "${filename}")
  get_filename_component(TQLN_RC_INTERNAL_NAME "${filename}" NAME_WE)
  if(kind STREQUAL "DLL")
    set(TQLN_RC_FILETYPE VFT_DLL)
  else()
    set(TQLN_RC_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${TQLN_VERSION_RESOURCE_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
