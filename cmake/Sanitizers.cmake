# PLAINRUN_SANITIZE: a list of sanitizers (address, undefined, thread) for
# every target of the build. A report fails at once: the runner ends through
# exit_group, so an end-of-run summary would never print.
set(PLAINRUN_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined or thread")

if(PLAINRUN_SANITIZE)
  list(JOIN PLAINRUN_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${sanitizers})
endif()
