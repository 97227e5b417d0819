# kestrune_module(<name> [UI] [DEPS targets...])
# Builds every .cpp below the calling folder into the static library
# kestrune_<name>. Headers are included as "<name>/file.hpp" from src/.
function(kestrune_module name)
    cmake_parse_arguments(M "UI" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(sources)
        add_library(kestrune_${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        # A module that has only headers so far.
        add_library(kestrune_${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(kestrune_${name} ${scope} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kestrune_${name} ${scope} ${M_DEPS} fmt::fmt Threads::Threads)
    if(M_UI)
        set_property(GLOBAL APPEND PROPERTY KESTRUNE_UI_MODULES kestrune_${name})
    else()
        set_property(GLOBAL APPEND PROPERTY KESTRUNE_CORE_MODULES kestrune_${name})
    endif()
endfunction()

# kestrune_guarded_test(<name> [OWN_DISPLAY] COMMAND <program> [args...])
# A CTest test run under run-guard (tests/support/run_guard.cpp): whatever the
# program leaves running when it ends is named, ended, and fails the test.
# OWN_DISPLAY gives it a virtual display of its own, for a test that moves
# the pointer or reads the screen back and so cannot share one.
function(kestrune_guarded_test name)
    cmake_parse_arguments(G "OWN_DISPLAY" "" "COMMAND" ${ARGN})
    set(guard $<TARGET_FILE:run-guard>)
    if(G_OWN_DISPLAY)
        list(APPEND guard --own-display)
    endif()
    add_test(NAME ${name} COMMAND ${guard} -- ${G_COMMAND})
    # What `make test` builds (the target test-programs): the programs the
    # tests run, not every tool and benchmark.
    list(GET G_COMMAND 0 program)
    if(program MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
        set_property(GLOBAL APPEND PROPERTY KESTRUNE_TEST_PROGRAMS ${CMAKE_MATCH_1})
    endif()
endfunction()

# kestrune_test(<name> [OWN_DISPLAY] [LIBS targets...] [ENV VAR=value...])
# One GoogleTest executable test_<name> from every .cpp in the calling folder,
# registered with CTest as one test so a crash anywhere fails the run.
function(kestrune_test name)
    cmake_parse_arguments(T "OWN_DISPLAY" "" "LIBS;ENV" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(test_${name} ${sources})
    target_link_libraries(test_${name} PRIVATE ${T_LIBS} kestrune_testsupport GTest::gtest)
    add_dependencies(test_${name} run-guard)
    if(T_OWN_DISPLAY)
        kestrune_guarded_test(${name} OWN_DISPLAY COMMAND $<TARGET_FILE:test_${name}>)
    else()
        kestrune_guarded_test(${name} COMMAND $<TARGET_FILE:test_${name}>)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()
