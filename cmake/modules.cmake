# speech_library(NAME [DEPS ...]): a static library made of every .cpp in the
# current source directory (one file pair per module).
function(speech_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A program's main file (NAME_main.cpp) is not part of the library.
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
  else()
    # No module yet: an interface target keeps the dependants configurable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# speech_unit_tests(LIBS ...): one GoogleTest program per *_test.cpp in the
# current source directory, registered with CTest.
function(speech_unit_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(tname ${src} NAME_WE)
    get_filename_component(dname ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(target ${dname}_${tname})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} speech_testsupport GTest::gtest_main)
    # Tests read the generated example files: make them first.
    foreach(ex example_models example_speech_data)
      if(TARGET ${ex})
        add_dependencies(${target} ${ex})
      endif()
    endforeach()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "SPEECH_BIN_DIR=${CMAKE_BINARY_DIR}/bin;SPEECH_EXAMPLES_DIR=${CMAKE_BINARY_DIR}/examples;SPEECH_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
