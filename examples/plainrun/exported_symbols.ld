/* The runner's symbols in the dynamic symbol table, so that dladdr() can name
   them in a failure trace: only the runner's own namespace. The build exports
   every symbol and this version script keeps all the others local: with them
   exported, a kernel library could bind to the runner's copies of libstdc++
   and the unwinder.

   A linker script that the link takes as an input file, not an option such
   as --dynamic-list=<file>: CMake escapes an input's path for the shell, but
   mangles a '$' in the path inside an option. */
VERSION {
  {
    global:
      extern "C++" {
        plainrun::*;
      };
    local:
      *;
  };
}
