# plainrun_project_flags: an interface target that every C and C++ target of
# the project's own links, so that its flags sit on targets and reach nothing
# else: the warnings, and the sanitizers PLAINRUN_SANITIZE names (address,
# undefined, thread). A sanitizer report fails at once: the runner ends
# through exit_group, so an end-of-run summary would never print. The example
# kernel library does not link it: it is the user's CUDA code, not the
# project's, and one copy of it serves every build of the tree.
set(PLAINRUN_SANITIZE "" CACHE STRING "Sanitizers for the C and C++ code: address;undefined or thread")

add_library(plainrun_project_flags INTERFACE)
target_compile_options(plainrun_project_flags INTERFACE -Wall -Wextra)

if(PLAINRUN_SANITIZE)
  list(JOIN PLAINRUN_SANITIZE "," sanitizers)
  target_compile_options(plainrun_project_flags INTERFACE
    -fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(plainrun_project_flags INTERFACE -fsanitize=${sanitizers})
endif()
