# PLAINRUN_SANITIZE: a list of sanitizers (address, undefined, thread) for
# the project's C and C++ code. A report fails at once: the runner ends
# through exit_group, so an end-of-run summary would never print. CUDA code
# (the example kernel library) is left alone: it is the user's library, not
# the project's, and one copy of it serves every build of the tree.
set(PLAINRUN_SANITIZE "" CACHE STRING "Sanitizers for the C and C++ code: address;undefined or thread")

if(PLAINRUN_SANITIZE)
  list(JOIN PLAINRUN_SANITIZE "," sanitizers)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${sanitizers};-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
  add_link_options("$<$<LINK_LANGUAGE:C,CXX>:-fsanitize=${sanitizers}>")
endif()
