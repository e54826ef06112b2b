# What an install and a package hold.
#
# Linux: the plug-in in lib/, the companion tool in bin/ (when built), the
# README in share/doc/tqln7316. Windows: a ZIP that a user unpacks as it is,
# holding TQLN7316.dll, the companion tool tqln7316.exe beside it (which
# traces that DLL by default), a sample table set in its ZEV folder (so that
# the unpacked folder is a table root) and a short install note:
#
#   bash scripts/package-windows.sh      # build/windows/TQLN7316-<version>-win64.zip
include(GNUInstallDirs)

if(WIN32 AND NOT TQLN_BUILD_PLUGIN)
  # The Windows tool's own tree: the DLL's tree packages the tool.
  return()
endif()

if(WIN32)
  install(FILES $<TARGET_FILE:TQLN7316> DESTINATION .)
  # The tool is built in a tree of its own (preset windows-tool), in another
  # thread model than the DLL's.
  if(TQLN_WINDOWS_TOOL_BUILD_DIR)
    install(PROGRAMS ${TQLN_WINDOWS_TOOL_BUILD_DIR}/tools/tqln7316/tqln7316.exe DESTINATION . OPTIONAL)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/INSTALL-windows.txt DESTINATION . RENAME INSTALL.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  # The sample set is made by the Linux companion tool of TQLN_LINUX_BUILD_DIR,
  # into this tree, by the target sample_tables (the package script runs it).
  # Its manifest records the command line as given, which check prints on
  # the user's machine: the tool is run by its name from within the folder,
  # on `.`, as the user would run it in the unpacked folder (a table root),
  # so that no path of this build reaches the user.
  set(TQLN_SAMPLE_TABLES ${CMAKE_BINARY_DIR}/sample-tables)
  if(TQLN_LINUX_BUILD_DIR)
    add_custom_target(sample_tables
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TQLN_SAMPLE_TABLES}
      # The folder is made first, so the tool is started in it by chdir: a
      # working directory would have to exist before the first command.
      COMMAND ${CMAKE_COMMAND} -E chdir ${TQLN_SAMPLE_TABLES}
              ${CMAKE_COMMAND} -E env "PATH=${TQLN_LINUX_BUILD_DIR}/tools/tqln7316:$ENV{PATH}"
              tqln7316 make-tables . --model gaussian --sigma 2 --force
      COMMENT "Making the sample table set with the Linux companion tool"
      VERBATIM)
  endif()
  install(DIRECTORY ${TQLN_SAMPLE_TABLES}/ZEV DESTINATION . OPTIONAL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS TQLN7316 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET tqln7316_cli)
    install(TARGETS tqln7316_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME TQLN7316)
set(CPACK_PACKAGE_VENDOR "TQLN7316 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Measured-BSDF scatter plug-in for a host optical ray-tracing program")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME TQLN7316-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
