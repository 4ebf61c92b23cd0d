# Installation for other programs: where the pieces go below the prefix,
# how installed programs and libraries find the libraries beside them, the
# pkg-config files and the CMake package. Whatever prefix `cmake --install
# --prefix` chooses, the installed files find each other: every path they
# hold is relative to where they stand.

# fv_relative(VAR FROM TO BASE ABSOLUTE) - BASE, "/" and the path from the
# folder FROM to TO, both below the prefix; ABSOLUTE when either is an
# absolute path (then nothing can be relative).
function(fv_relative var from to base absolute)
  if(IS_ABSOLUTE "${from}" OR IS_ABSOLUTE "${to}")
    set(${var} "${absolute}" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel "/prefix/${from}" "/prefix/${to}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${var} "${base}/${rel}" PARENT_SCOPE)
endfunction()

# FV_RPATH_PROGRAM, FV_RPATH_LIBRARY: the run path of an installed program
# (the library folder seen from the program folder) and of an installed
# library that needs another one of ours (its own folder).
fv_relative(FV_RPATH_PROGRAM "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}" "\$ORIGIN"
            "${CMAKE_INSTALL_FULL_LIBDIR}")
set(FV_RPATH_LIBRARY "\$ORIGIN")

# The pkg-config files name the prefix through their own folder
# (${pcfiledir}), so that they hold wherever the tree was installed.
fv_relative(FV_PC_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig" "." "\${pcfiledir}"
            "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(FV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(FV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# fv_install_pc(NAME) - cmake/NAME.pc.in made into NAME.pc and installed.
function(fv_install_pc name)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# fv_install_package() - the CMake package of the three libraries
# (find_package(DEZedarur CONFIG): DEZedarur::DEZedarur, DEZedarur::Aerol,
# DEZedarur::FerravelMobileCABSetup) and their pkg-config files. Called once
# every library is defined.
function(fv_install_package)
  include(CMakePackageConfigHelpers)
  set(dest ${CMAKE_INSTALL_LIBDIR}/cmake/DEZedarur)
  install(EXPORT DEZedarurTargets NAMESPACE DEZedarur:: DESTINATION ${dest})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DEZedarurConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/package/DEZedarurConfig.cmake
                                INSTALL_DESTINATION ${dest})
  # A later 2.x serves a host built for an earlier one: the SONAME is the
  # major version.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/DEZedarurConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/DEZedarurConfig.cmake
                ${PROJECT_BINARY_DIR}/package/DEZedarurConfigVersion.cmake
          DESTINATION ${dest})
  fv_install_pc(dezedarur)
  fv_install_pc(aerol)
  fv_install_pc(ferravelmobilecabsetup)
endfunction()
