# plainrun_add_runner(<target> <source folder>)
#
# Builds the kernel runner from the sources in <source folder>. The folder is
# recorded in the executable as the runner's source folder, from which it
# finds the kernel library at ../../examples/vector_add/vector_add.so. The
# product is built from examples/plainrun.
#
# plainrun_add_runner_copy(<target> <tree>)
#
# Builds a runner from a copy of examples/plainrun at <tree>/examples/plainrun,
# so that it looks for <tree>/examples/vector_add/vector_add.so: the tests and
# the benchmark use their own trees and never the source tree's library.

set(PLAINRUN_RUNNER_SOURCES
    entry.cpp
    failure_stop.cpp
    kernel_run.cpp
    leave_action.cpp
    library_path.cpp
    system_calls.cpp
    worker_trace.cpp)

# Linking the C++ runtime statically spares every run the loading and
# relocation of libstdc++ before main. Sanitizer builds turn it off: the
# sanitizers want the shared runtime.
option(PLAINRUN_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc into the runner" ON)

function(plainrun_add_runner target sourceFolder)
  list(TRANSFORM PLAINRUN_RUNNER_SOURCES PREPEND "${sourceFolder}/" OUTPUT_VARIABLE sources)
  add_executable(${target} ${sources})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    # Failure traces name the runner's own frames: no frame may be folded
    # into its caller by a tail call, nor split off into a .cold part that
    # has no exported name.
    -fno-optimize-sibling-calls -fno-reorder-blocks-and-partition)

  # The folder as a C string literal; the compiler sees it byte for byte.
  string(REPLACE "\\" "\\\\" literal "${sourceFolder}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  target_compile_definitions(${target} PRIVATE "PLAINRUN_SRC_DIR=\"${literal}\"")

  target_link_libraries(${target} PRIVATE cuda_runtime_10_1)
  target_link_options(${target} PRIVATE
    "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/examples/plainrun/exported_symbols.list")
  if(PLAINRUN_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # The dynamic linker finds libcudart.so.10.1 by its ordinary search only.
  set_target_properties(${target} PROPERTIES
    SKIP_BUILD_RPATH ON
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/examples/plainrun/exported_symbols.list")
endfunction()

function(plainrun_add_runner_copy target tree)
  # One copy per file, taken at configure time, so that an edit of the
  # runner copies that file again; CONFIGURE_DEPENDS brings in new files.
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/plainrun/*.h
                                    ${PROJECT_SOURCE_DIR}/examples/plainrun/*.cpp)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${tree}/examples/plainrun/${name} COPYONLY)
  endforeach()
  plainrun_add_runner(${target} ${tree}/examples/plainrun)
endfunction()
