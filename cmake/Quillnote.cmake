# qn_library(<target> [PUBLIC <deps>...] [PRIVATE <deps>...])
# One static library per source folder, made of every .cpp in that folder.
# Sources are globbed so that adding a class needs no edit here.
# PUBLIC: what the folder's headers include (users of the library get it too);
# PRIVATE: what only its .cpp files use. A library includes only what it links.
function(qn_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;DEPS" ${ARGN})
  if(ARG_DEPS)
    message(FATAL_ERROR "qn_library(${name}): say PUBLIC (its headers need them) or PRIVATE instead of DEPS")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(QN_FUZZ)
    # Coverage for the fuzzers only in our libraries, not in build tools.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# qn_test(<target> <folder under tests/> [NO_WIDGETS] [DEPS <targets>...])
# One GoogleTest executable per tested area; ctest runs each as one process.
# NO_WIDGETS: the suite runs under a QGuiApplication and links no widgets.
function(qn_test name folder)
  cmake_parse_arguments(ARG "NO_WIDGETS" "" "DEPS" ${ARGN})
  if(QN_TSAN AND NOT name IN_LIST QN_TSAN_SUITES)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock qn_testsupport)
  if(ARG_NO_WIDGETS)
    target_link_libraries(${name} PRIVATE qn_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE qn_testmain_widgets Qt6::Widgets)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QN_SOURCE_DIR=${PROJECT_SOURCE_DIR};QN_BINARY_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 900)
endfunction()

# qn_cxx17(<sources>...): websocketpp 0.8 does not compile as C++20, so the
# translation units that include it are built as C++17 (the last -std wins).
function(qn_cxx17)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-std=c++17")
endfunction()

# Install layout. The program finds its helpers relative to its own folder
# (platform/InstallLayout), so these relative paths are compiled in.
include(GNUInstallDirs)
set(QN_HELPER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quillnote)
set(QN_LIBRARY_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quillnote)
file(RELATIVE_PATH QN_HELPER_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/quillnote)
file(RELATIVE_PATH QN_LIBRARY_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/quillnote)

# qn_helper_program(<target>): a program that Quillnote starts (clipboard
# keeper, crash reporter, ...). In the build tree it lands beside Quillnote
# (app/) and is built with it; installed, it goes to <prefix>/libexec/quillnote.
# Quillnote finds it in both places with InstallLayout::HelperProgram("<name>").
function(qn_helper_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
  install(TARGETS ${target} RUNTIME DESTINATION ${QN_HELPER_INSTALL_DIR})
  set_property(GLOBAL APPEND PROPERTY QN_HELPER_PROGRAMS ${target})
endfunction()

# qn_private_library(<target>): a shared library Quillnote loads at run time:
# beside Quillnote in the build tree, <prefix>/<libdir>/quillnote installed
# (InstallLayout::PrivateLibrary("lib<name>.so")).
function(qn_private_library target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
  install(TARGETS ${target} LIBRARY DESTINATION ${QN_LIBRARY_INSTALL_DIR} NAMELINK_SKIP)
  set_property(GLOBAL APPEND PROPERTY QN_HELPER_PROGRAMS ${target})
endfunction()

# Building Quillnote builds everything it starts or loads.
function(qn_program_needs_helpers)
  get_property(helpers GLOBAL PROPERTY QN_HELPER_PROGRAMS)
  if(TARGET Quillnote AND helpers)
    add_dependencies(Quillnote ${helpers})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qn_program_needs_helpers)
