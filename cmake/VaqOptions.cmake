# SPDX-License-Identifier: MIT
# Checks the build options against what is installed, and stops with the
# package to install when an option asks for something that is missing.
#   VAQ_SOUND_OUTPUT      "ALSA" or "none", a compile definition for --version
#   VAQ_TESTS_ENABLED     tests are built
#   VAQ_BENCH_ENABLED     benchmarks are built

if(VAQ_SOUND)
  find_package(ALSA)
  if(NOT ALSA_FOUND)
    message(FATAL_ERROR
      "VAQ_SOUND is ON, but ALSA's development files were not found.\n"
      "Install them (Debian: apt-get install libasound2-dev), or configure with "
      "-DVAQ_SOUND=OFF to build programs without sound.")
  endif()
  set(VAQ_SOUND_OUTPUT ALSA)
else()
  set(VAQ_SOUND_OUTPUT none)
  message(STATUS "VAQ_SOUND is OFF: the programs are built without sound")
endif()
# Each program's --version names the sound output it was built with.
add_compile_definitions(VAQ_SOUND_OUTPUT="${VAQ_SOUND_OUTPUT}")

# vaq_optional_feature(OPTION PACKAGE TARGET DEB RESULT): OPTION is AUTO, ON or
# OFF. AUTO builds the feature where find_package(PACKAGE) gives TARGET; ON
# insists and stops the configure naming the Debian packages DEB; OFF leaves it
# out.
function(vaq_optional_feature option package target deb result)
  set(value "${${option}}")
  string(TOUPPER "${value}" value)
  if(value STREQUAL "AUTO")
    find_package(${package} QUIET)
    if(TARGET ${target})
      set(${result} ON PARENT_SCOPE)
    else()
      set(${result} OFF PARENT_SCOPE)
      message(STATUS "${option}: ${package} not found (Debian: ${deb}), so it is left out")
    endif()
  elseif(value)
    find_package(${package} QUIET)
    if(NOT TARGET ${target})
      message(FATAL_ERROR
        "${option} is ON, but ${package} was not found.\n"
        "Install it (Debian: apt-get install ${deb}), or configure with -D${option}=OFF.")
    endif()
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

vaq_optional_feature(VAQ_TESTS GTest GTest::gmock "libgtest-dev libgmock-dev" VAQ_TESTS_ENABLED)
vaq_optional_feature(VAQ_BENCH benchmark benchmark::benchmark libbenchmark-dev VAQ_BENCH_ENABLED)
# Imported targets belong to the folder, not the function; the packages'
# variables do not leave the function, so find them once more here.
if(VAQ_TESTS_ENABLED)
  find_package(GTest REQUIRED)
endif()
if(VAQ_BENCH_ENABLED)
  find_package(benchmark REQUIRED)
endif()
