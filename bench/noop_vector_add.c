/* The benchmark's kernel library: the entry point the runner binds, doing
 * nothing, so that a measured run holds only the runner's own work and the
 * loading of a library as small as a library can be. Plain C, so it brings
 * no C++ runtime of its own for the loader to relocate. */

void VectorAdd(void);

void VectorAdd(void) {}
