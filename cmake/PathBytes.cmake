# plainrun_refuse_path_byte(<folder> <path> <byte> <reason>)
#
# Stops the configure step, with one line that names the byte and the
# reason, when <path> (the source or the build folder's, as <folder> says)
# holds <byte>, a byte that a tool the build or its tests rely on can't
# carry. Every other byte a path may hold is carried through, so the build
# refuses only these, and only where the tool is used.
function(plainrun_refuse_path_byte folder path byte reason)
  string(FIND "${path}" "${byte}" at)
  if(NOT at EQUAL -1)
    # The leading blank keeps CMake from folding the line.
    message(FATAL_ERROR
            " the ${folder}'s path holds '${byte}', which ${reason}: clone or build the project elsewhere")
  endif()
endfunction()
