# The version. project(Quelvix VERSION ...) in the top CMakeLists.txt holds
# the one number; from there it goes into
#   - the VERSIONINFO resources of Quelvix.dll and quelvix.exe
#     (quelvix_version_resource below, called from windows.cmake and cli/),
#   - the package's QuelvixConfigVersion.cmake (install.cmake),
#   - quelvix.h, which states it as QUELVIX_VERSION_MAJOR/MINOR/PATCH for the
#     compiler: a header can take nothing from the build, so configuring
#     stops here when the header's numbers differ from the project's;
#   - the Python package's quelvix.__version__ (the wheels' version), which
#     Python reads without a build: checked here the same way;
#   - the .NET assemblies and NuGet packages, whose projects read this
#     number from CMakeLists.txt (bindings/dotnet/Quelvix.Build.props);
#   - CHANGELOG.md, whose section of the version is the packages' release
#     notes: packing stops without one.
# The names the resources give are the project's own, stated once here;
# the NuGet packages and the .NET assemblies take the copyright, the licence
# (an SPDX expression, the text in LICENSE) and the addresses from here too,
# and the Python wheel's metadata is checked against them.
set(QUELVIX_PRODUCT_NAME "Quelvix")
set(QUELVIX_COMPANY_NAME "Quelvix")
set(QUELVIX_LEGAL_COPYRIGHT "Copyright (C) 2026 Quelvix")
set(QUELVIX_LICENSE "MIT")
set(QUELVIX_PROJECT_URL "https://quelvix.example/")
set(QUELVIX_REPOSITORY_URL "https://quelvix.example/quelvix.git")

file(STRINGS ${PROJECT_SOURCE_DIR}/include/quelvix.h _quelvix_version_lines
     REGEX "^#define QUELVIX_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(_part MAJOR MINOR PATCH)
  set(_header_value "")
  foreach(_line IN LISTS _quelvix_version_lines)
    if(_line MATCHES "^#define QUELVIX_VERSION_${_part} +([0-9]+)$")
      set(_header_value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT _header_value STREQUAL PROJECT_VERSION_${_part})
    message(FATAL_ERROR "include/quelvix.h defines QUELVIX_VERSION_${_part} as '${_header_value}', "
                        "but the project's version is ${PROJECT_VERSION}: change both together")
  endif()
endforeach()

file(STRINGS ${PROJECT_SOURCE_DIR}/bindings/python/quelvix/__init__.py _quelvix_python_version
     REGEX "^__version__ = ")
if(NOT _quelvix_python_version STREQUAL "__version__ = \"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "bindings/python/quelvix/__init__.py says '${_quelvix_python_version}', "
                      "but the project's version is ${PROJECT_VERSION}: change both together")
endif()

# Gives `target` a VERSIONINFO resource: the project's version, names and
# copyright, with the description and the file type (VFT_DLL or VFT_APP)
# of this file. Windows Explorer's Details tab and installers read it.
function(quelvix_version_resource target description file_type)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  if(file_type STREQUAL "VFT_DLL")
    set(QUELVIX_RC_ORIGINAL_FILENAME "${_name}.dll")
  else()
    set(QUELVIX_RC_ORIGINAL_FILENAME "${_name}.exe")
  endif()
  set(QUELVIX_RC_INTERNAL_NAME "${_name}")
  set(QUELVIX_RC_DESCRIPTION "${description}")
  set(QUELVIX_RC_FILE_TYPE ${file_type})
  set(_rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  # For the test that reads the resource back (tests/version).
  set_target_properties(${target} PROPERTIES QUELVIX_ORIGINAL_FILENAME "${QUELVIX_RC_ORIGINAL_FILENAME}"
                                             QUELVIX_DESCRIPTION "${description}")
endfunction()
