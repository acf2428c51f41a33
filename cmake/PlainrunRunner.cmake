# plainrun_add_runner(<target> <source folder>)
#
# Builds the kernel runner from the runner's files in <source folder>. The
# folder is recorded in the executable as the runner's source folder, from
# which it finds the kernel library at ../../examples/vector_add/vector_add.so.
# The product is built from examples/plainrun.
#
# plainrun_add_runner_copy(<target> <tree>)
#
# Builds a runner from a copy of examples/plainrun at <tree>/examples/plainrun,
# so that it looks for <tree>/examples/vector_add/vector_add.so: the tests and
# the benchmark use their own trees and never the source tree's library.

# The runner's files, in its source folder: what the build compiles and
# links, and what a copy takes.
set(PLAINRUN_RUNNER_FILES
    entry.cpp
    exported_symbols.ld
    failure_stop.cpp
    failure_stop.h
    kernel_run.cpp
    kernel_run.h
    leave_action.cpp
    leave_action.h
    library_path.cpp
    library_path.h
    system_calls.cpp
    system_calls.h
    wait_group.h
    worker_trace.cpp
    worker_trace.h)

# Linking the C++ runtime statically spares every run the loading and
# relocation of libstdc++ before main. Sanitizer builds turn it off: the
# sanitizers want the shared runtime.
option(PLAINRUN_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc into the runner" ON)

function(plainrun_add_runner target sourceFolder)
  list(TRANSFORM PLAINRUN_RUNNER_FILES PREPEND "${sourceFolder}/" OUTPUT_VARIABLE files)
  add_executable(${target} ${files})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE
    # Failure traces name the runner's own frames: no frame may be folded
    # into its caller by a tail call, nor split off into a .cold part that
    # has no exported name.
    -fno-optimize-sibling-calls -fno-reorder-blocks-and-partition)
  plainrun_add_string_header(${target} runner_source_folder.h PLAINRUN_SRC_DIR "${sourceFolder}")

  # Every symbol exported, then all but the runner's own namespace kept
  # local by the version script, which goes in as a linker input.
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE plainrun_project_flags cuda_runtime_10_1
                                          "${sourceFolder}/exported_symbols.ld")
  if(PLAINRUN_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # The dynamic linker finds libcudart.so.10.1 by its ordinary search only.
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
endfunction()

function(plainrun_add_runner_copy target tree)
  # One copy per file, taken at configure time, so that an edit of the
  # runner copies that file again.
  foreach(file IN LISTS PLAINRUN_RUNNER_FILES)
    configure_file("${PROJECT_SOURCE_DIR}/examples/plainrun/${file}"
                   "${tree}/examples/plainrun/${file}" COPYONLY)
  endforeach()
  plainrun_add_runner(${target} "${tree}/examples/plainrun")
endfunction()
