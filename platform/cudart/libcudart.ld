/* The three entry points the runner binds, under the version node that the
   CUDA runtime 10.1 gives them. Everything else stays local.

   A linker script that the link takes as an input file, not through
   --version-script=<file>: CMake escapes an input's path for the shell, but
   mangles a '$' in the path inside an option. */
VERSION {
  libcudart.so.10.1 {
    global:
      cudaProfilerStart;
      cudaProfilerStop;
      cudaDeviceSynchronize;
    local:
      *;
  };
}
